#include "setup/aside.h"

#include "plat/clock.h"
#include "plat/fs.h"
#include "plat/text.h"
#include "setup/held_file.h"
#include "setup/install_folder.h"
#include "setup/procs.h"
#include "setup/registry_entries.h"
#include "setup/service.h"

namespace ft::engine {
namespace {

constexpr std::uint32_t restore_stop_timeout_seconds = 120;

bool retryable(const Error& error) {
    const auto code = error.win32_code();
    return code && (*code == win::ERROR_SHARING_VIOLATION || *code == win::ERROR_ACCESS_DENIED);
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string old_name(std::string_view path, std::uint32_t n) {
    std::string name(path);
    name += ".old";
    if (n > 0) name += "." + std::to_string(n);
    return name;
}

std::string free_old_name(std::string_view path, std::span<const std::string> in_use) {
    for (std::uint32_t n = 0; n <= 999; ++n) {
        std::string candidate = old_name(path, n);
        bool used = false;
        for (const auto& u : in_use) used = used || text::iequals_ascii(u, candidate);
        if (used) continue;
        // Only a name with nothing there is free. One whose attributes cannot be read for another
        // reason is taken: a deleted name that a program still has open stays, waiting for
        // deletion, on builds before 18362, and refuses every open and rename onto it, its
        // attribute read included, for as long as he keeps it.
        if (!fs::exists(candidate)) return candidate;
        // An aside copy of an earlier run that is not needed any more gives its name up, unless
        // something holds it without sharing delete (or it is a folder); one held sharing delete
        // goes aside first, since a deleted name stays while it is open on builds before 18362.
        if (fs::retire_file(candidate) && !fs::exists(candidate)) return candidate;
    }
    return old_name(path, 1000);
}

Status rename_retrying(std::string_view from, std::string_view to) {
    const std::uint64_t start = win::GetTickCount64();
    for (;;) {
        auto renamed = win::MoveFileExW(from, to, win::MOVEFILE_REPLACE_EXISTING);
        if (renamed) return renamed;
        if (win::GetTickCount64() - start >= rename_deadline_ms || !retryable(renamed.error())) return renamed;
        win::Sleep(rename_retry_sleep_ms);
    }
}

Status undo_moves(const MoveSet& moves) {
    const std::size_t count = std::min(moves.names.size(), moves.asides.size());
    std::vector<std::string> not_back;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string target = fs::join(moves.folder, moves.names[i]);
        // The new file goes aside before it is deleted: open (sharing delete) it would keep its
        // name on builds before 18362, and no rename replaces an open file. One that cannot go
        // (held without delete sharing) keeps the previous one from its name as well.
        Status retired = fs::retire_file(target);
        Status back = moves.asides[i] ? replace_file(*moves.asides[i], target)
                                      : std::move(retired).context("removing the new " + moves.names[i]);
        if (!back) {
            Error failed = std::move(back).error();
            if (moves.asides[i])
                failed = std::move(failed).context("putting " + *moves.asides[i] + " back as " + moves.names[i]);
            not_back.push_back(naming_holders(std::move(failed), target).text());
        }
    }
    // The staging folder holds nothing of the previous state: one that stays is removed by the
    // next copy step, the finish task or the clean-up of a successful run.
    const std::string staging = fs::join(moves.folder, staging_folder_name);
    if (fs::exists(staging)) (void)fs::remove_dir_all(staging);
    if (not_back.empty()) return success();
    std::string text;
    for (const auto& one : not_back) text += (text.empty() ? "" : "; ") + one;
    return Error::msg(std::move(text));
}

Status restore_previous(const MoveSet& moves, bool fresh) {
    // The new service runs from the files that go back: a running image can be neither deleted
    // nor replaced, and would stay new among the old files. A stop that failed for any reason but
    // the service not being there or not running leaves it running, whatever the files say.
    Status stopped = service::stop_daemon(restore_stop_timeout_seconds);
    if (!stopped) {
        const auto code = stopped.error().win32_code();
        if (code == win::ERROR_SERVICE_DOES_NOT_EXIST || code == win::ERROR_SERVICE_NOT_ACTIVE) stopped = success();
    }
    Status undone = undo_moves(moves).context("the files are not all back");
    if (!stopped) undone = std::move(stopped).context("stopping the service " + std::string(service::daemon_name));
    if (fresh) {
        // Each of these names the folder, which LocalSystem or every user's Explorer would run
        // from: one that stays keeps the folder from going, so every removal is tried and the
        // first failure is what the caller hears, a file not removed first.
        Status deleted = service::delete_daemon(service::Notice::none)
                             .context("deleting the service " + std::string(service::daemon_name));
        // The backup step made sure of the data folder before any step that can fail here.
        if (deleted) (void)service::leave_notice();
        Status extension = remove_shell_extension_keys().context("removing the Explorer extension");
        Status class_key = remove_class_key().context("removing the class key");
        for (Status* removed : {&deleted, &extension, &class_key})
            if (undone && !*removed) undone = std::move(*removed);
        return undone;
    }
    // A folder that mixes the two versions starts nothing: the previous service among new files (or
    // the new one among the previous) is neither version. The finish task puts the rest back.
    TRY_STATUS(std::move(undone));
    const std::string daemon = fs::join(moves.folder, "FerntrackerDaemon.exe");
    const std::string menu = fs::join(moves.folder, "Ferntracker.exe");
    TRY_STATUS(procs::run_and_wait(daemon, "install"));
    TRY_STATUS(procs::run_and_wait(daemon, "start"));
    return procs::run_and_wait(menu, "--register");
}

bool is_leftover(std::string_view file_name, std::span<const std::string> payload_names) {
    for (const auto& name : payload_names) {
        if (file_name.size() < name.size() + 4 || !text::iequals_ascii(file_name.substr(0, name.size()), name))
            continue;
        const std::string_view rest = file_name.substr(name.size());
        if (text::iequals_ascii(rest, ".old")) return true;
        if (rest.size() > 5 && text::iequals_ascii(rest.substr(0, 5), ".old.") && all_digits(rest.substr(5)))
            return true;
    }
    return false;
}

Status remove_old_leftovers(std::string_view folder, std::span<const std::string> payload_names) {
    auto entries = TRY(fs::list_directory(folder));
    for (const auto& entry : entries) {
        const std::string path = fs::join(folder, entry.name);
        auto attributes = fs::metadata(path);
        if (!attributes) continue;
        if (attributes->attributes & win::FILE_ATTRIBUTE_DIRECTORY) continue;
        if (entry.is_reparse_point()) continue;
        if (!is_leftover(entry.name, payload_names)) continue;
        if (!win::DeleteFileW(path)) (void)delete_at_restart(path);
    }
    return success();
}

Status finish_cleanup(std::string_view folder, std::span<const std::string> payload_names) {
    (void)remove_old_leftovers(folder, payload_names);
    const std::string staging = fs::join(folder, staging_folder_name);
    if (!fs::exists(staging)) return success();
    Status removed = fs::remove_dir_all(staging);
    // What is left of it goes at the next restart rather than stay beside the install.
    if (!removed) (void)delete_at_restart(staging);
    return removed;
}

}  // namespace ft::engine
