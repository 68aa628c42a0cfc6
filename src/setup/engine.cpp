#include "setup/engine.h"

#include "plat/env.h"
#include "plat/fs.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/text.h"
#include "setup/install.h"
#include "setup/install_folder.h"
#include "setup/log.h"
#include "setup/resume.h"
#include "setup/secure_folder.h"
#include "setup/uninstall.h"

namespace ft::engine {
namespace {

// A registry string as the installed-state reads it: REG_SZ or REG_EXPAND_SZ, not expanded,
// trailing NUL units removed, and valid UTF-16 (no unpaired surrogate).
std::optional<std::string> read_string_value(const win::RegKey& key, std::string_view name) {
    auto value = win::RegQueryValueExW(key, name);
    if (!value) return std::nullopt;
    if (value->type != win::REG_SZ && value->type != win::REG_EXPAND_SZ) return std::nullopt;
    std::u16string units = text::from_utf16le(value->data);
    while (!units.empty() && units.back() == 0) units.pop_back();
    return text::from_wide_strict(units);
}

std::optional<win::RegKey> open_product_key() {
    auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, product_key, 0, win::KEY_READ);
    if (!key) return std::nullopt;
    return *key;
}

}  // namespace

Result<std::string> data_folder_path() {
    // The system's own answer: an elevated run must not take the folder from an environment that
    // its starter chose.
    auto program_data = win::SHGetKnownFolderPath(win::FOLDERID_ProgramData);
    if (!program_data) return Error::msg("ProgramData not set");
    std::string folder = *program_data;
    if (!folder.ends_with('\\')) folder += '\\';
    return folder + "Ferntracker";
}

bool same_folder(std::string_view a, std::string_view b) {
    const auto trimmed = [](std::string_view s) {
        while (s.size() > 3 && s.ends_with('\\')) s.remove_suffix(1);
        return s;
    };
    return text::iequals_name(trimmed(a), trimmed(b));
}

namespace {

std::optional<win::FileHandle>& held_image() {
    static std::optional<win::FileHandle> handle;
    return handle;
}

Status check_owners_below(const std::string& folder, FolderRefusal& why) {
    why = FolderRefusal::files;
    for (const auto& entry : TRY(fs::list_directory(folder))) {
        const std::string path = fs::join(folder, entry.name);
        if (entry.is_reparse_point()) {
            why = FolderRefusal::link;
            return Error::msg(path + " is a link");
        }
        auto sd = TRY(win::GetNamedSecurityInfoW(path, win::SE_FILE_OBJECT, win::OWNER_SECURITY_INFORMATION));
        const auto owner = win::ConvertSidToStringSidW(sd.owner).value_or("");
        if (!is_trusted_owner(owner)) {
            why = FolderRefusal::owners;
            return Error::msg(path + " belongs to " + owner);
        }
        if (entry.is_directory()) TRY_STATUS(check_owners_below(path, why));
    }
    return success();
}

}  // namespace

void hold_running_image() {
    if (held_image()) return;
    auto self = win::GetModuleFileNameW();
    if (!self) return;
    // Shared for reading and for renaming (a running uninstaller renames itself), never for writing.
    auto handle =
        win::CreateFileW(*self, win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_DELETE, win::OPEN_EXISTING);
    if (handle) held_image() = std::move(*handle);
}

Result<std::string> running_image_bytes() {
    hold_running_image();
    if (!held_image()) return Error::msg("the running program cannot be read");
    auto& file = *held_image();
    TRY_STATUS(win::SetFilePointerEx(file, 0));
    std::string out;
    if (auto size = win::GetFileSizeEx(file)) out.reserve(static_cast<std::size_t>(*size));
    std::uint8_t buffer[65536];
    for (;;) {
        const auto n = TRY(win::ReadFile(file, buffer));
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(buffer), n);
    }
    return out;
}

Status check_install_folder_owners(std::string_view folder, FolderRefusal* why) {
    FolderRefusal kind = FolderRefusal::files;
    Status checked = [&]() -> Status {
        // Held while it is looked at, so that what is checked is what stays there.
        auto pinned = open_folder_pinned(folder);
        if (!pinned) {
            kind = unopened_folder_refusal(folder);
            return std::move(pinned).error();
        }
        auto sd = TRY(win::GetSecurityInfo(*pinned, win::SE_FILE_OBJECT, win::OWNER_SECURITY_INFORMATION));
        const auto owner = win::ConvertSidToStringSidW(sd.owner).value_or("");
        if (!is_trusted_owner(owner)) {
            kind = FolderRefusal::owners;
            return Error::msg(std::string(folder) + " belongs to " + owner);
        }
        return check_owners_below(std::string(folder), kind);
    }();
    if (!checked && why) *why = kind;
    return checked;
}

bool is_drive_path(std::string_view path) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return path.size() >= 3 && letter(path[0]) && path[1] == ':' && path[2] == '\\';
}

bool is_absolute_folder(std::string_view dir) {
    if (is_drive_path(dir)) return true;
    // \\server\share: a server and a share name, both non-empty.
    if (dir.size() > 2 && dir.starts_with("\\\\") && !dir.starts_with("\\\\?\\") && !dir.starts_with("\\\\.\\")) {
        const auto rest = dir.substr(2);
        const auto slash = rest.find('\\');
        return slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size();
    }
    return false;
}

std::optional<std::string> registered_install_dir() {
    auto key = open_product_key();
    if (!key) return std::nullopt;
    return read_string_value(*key, "InstallDir");
}

std::optional<InstalledState> installed_state() {
    auto key = open_product_key();
    if (!key) return std::nullopt;
    auto folder = read_string_value(*key, "InstallDir");
    auto version_text = read_string_value(*key, "Version");
    if (!folder || !version_text) return std::nullopt;
    auto parsed = version::parse(*version_text);
    if (!parsed) return std::nullopt;
    // The service program must be there as a file; a link counts by its target.
    auto daemon = fs::metadata(fs::join(*folder, daemon_program));
    if (!daemon || (daemon->attributes & win::FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return InstalledState{std::move(*folder), *parsed};
}

void log_step(const void* /*context*/, SetupStep step) {
    if (step_number(step) >= step_label_keys.size()) return;
    log::write_line("step " + std::string(step_label_key(step)));
}

namespace {

constexpr std::string_view check_name = ".ferntracker-check";
constexpr std::string_view check_name_2 = ".ferntracker-check.2";
constexpr std::string_view check_text = "Ferntracker setup checks this folder.";

Status check_in(std::string_view folder) {
    const std::string first = fs::join(folder, check_name);
    const std::string second = fs::join(folder, check_name_2);
    auto file = TRY(win::CreateFileW(first, win::GENERIC_WRITE | win::DELETE, win::FILE_SHARE_ALL, win::CREATE_NEW,
                                     win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_DELETE_ON_CLOSE));
    TRY_STATUS(fs::write_all(file, check_text));
    TRY_STATUS(win::FlushFileBuffers(file));
    TRY_STATUS(win::MoveFileExW(first, second, win::MOVEFILE_REPLACE_EXISTING));
    return win::DeleteFileW(second);
}

// Takes the install folder (see take_install_folder), then creates, renames and deletes a file
// in it; a folder made for the test goes again when the test fails. Passed: the folder, held for
// the rest of the run; refused: why.
std::optional<HeldInstallFolder> folder_test(std::string_view folder, bool holds_product, FolderRefusal& why) {
    // A relative folder would be taken from the process's current folder, which is no local drive's.
    why = FolderRefusal::not_local;
    if (!is_absolute_folder(folder)) return std::nullopt;
    auto taken = take_install_folder(folder, holds_product, why);
    if (!taken) {
        log::write_line("folder not trusted: " + taken.error().text());
        return std::nullopt;
    }
    if (!taken->made) {
        if (auto owned = check_install_folder_owners(folder, &why); !owned) {
            log::write_line("folder not trusted: " + owned.error().text());
            give_back_made_folder(*taken);
            return std::nullopt;
        }
    }
    why = FolderRefusal::files;
    (void)fs::retire_file(fs::join(folder, check_name));
    (void)fs::retire_file(fs::join(folder, check_name_2));
    if (!check_in(folder)) {
        give_back_made_folder(*taken);
        return std::nullopt;
    }
    return std::move(*taken);
}

JobError refused(main::ExitCode code, std::string message) {
    return JobError{code, std::move(message), false, false, SetupStep::backup};
}

}  // namespace

JobResult run_job(const main::JobRequest& request, const Progress& progress) {
    if (request.uninstall) return run_uninstall(request, progress);

    std::optional<resume::Record> earlier;
    if (auto folder = resume::ensure_dir()) {
        if (auto record = resume::load_record(*folder)) {
            const auto live = resume::live_attempts();
            if (!live) {
                // A run that ended and could not delete its record: it is not carried out again.
                log::write_line("an earlier run has ended: its record goes");
                resume::clear(*folder);
            } else if (auto held = hold_existing_folder(record->dir); !held) {
                // Nothing in the record's folder is looked at or put back before the walk from the
                // drive root holds it: a link in its place would lead all of it elsewhere.
                log::write_line("an earlier run's folder is refused (" + held.error().text() + "): " + record->dir);
                resume::clear(*folder);
            } else {
                log::write_line("an earlier run was cut: its files go back");
                resume::put_back_moved(record->dir, *record);
                if (auto again = resume::ensure_dir()) (void)resume::save_record(*again, *record);
                // The resume role counted this run's attempt in the mark.
                record->attempts = request.resume ? *live : 0;
                // Pairs that could not be put back stay with the new run, so that their old copies
                // are neither dropped from the record nor taken by new aside names.
                earlier = std::move(*record);
            }
        }
    }

    bool downgrade = false;
    const auto installed = installed_state();
    const auto own = *version::parse(product_version_text);
    if (installed && own < installed->version) {
        if (!request.allow_downgrade) {
            log::write_line("downgrade refused");
            return JobResult::failure(refused(main::ExitCode::newer_installed, "A newer version is installed."));
        }
        downgrade = true;
    }

    std::string folder;
    if (installed) folder = installed->folder;
    else if (request.dir) folder = *request.dir;
    else if (auto registered = registered_install_dir()) folder = *registered;
    else folder = std::string(default_install_dir);

    // The folder of this product's installation or of its interrupted run: its list may be set.
    const auto registered = registered_install_dir();
    const bool holds_product =
        installed || (earlier && same_folder(earlier->dir, folder)) || (registered && same_folder(*registered, folder));
    // Held until the run ends, so that no folder on the way can be renamed meanwhile.
    FolderRefusal why = FolderRefusal::files;
    auto taken = folder_test(folder, holds_product, why);
    if (!taken) {
        log::write_line("folder refused: " + std::string(folder_refusal_text(why).log_reason));
        JobError error = refused(main::ExitCode::folder_refused, "folder_refused");
        error.folder_refusal = why;
        return JobResult::failure(std::move(error));
    }
    log::write_line("install " + std::string(product_version_text) + " into " + folder);

    auto result = install_steps(folder, downgrade, earlier, progress);
    if (!result.failure) {
        log::write_line("done");
        return JobResult::success(result.app_closed);
    }
    const auto& f = *result.failure;
    // A first install that failed leaves no empty folder of its own, which a user could replace
    // by a link to his own folder where the product's folder was; but while anything the run
    // registered still names the folder (the service, which LocalSystem starts from it), the
    // folder stays, the administrators' own, so that no one else can make it and fill it.
    if (taken->made && !f.registrations_left) give_back_made_folder(*taken);
    else if (taken->made) log::write_line(folder + " stays: what the run registered there could not all be removed");
    log::write_line("failed at " + std::string(step_label_key(f.step)) +
                    " (rolled back: " + (f.rolled_back ? "true" : "false") + "): " + f.message);
    const main::ExitCode code = f.rolled_back ? main::ExitCode::rolled_back : main::ExitCode::failed;
    return JobResult::failure(JobError{code, f.message, f.rolled_back, f.app_closed, f.step});
}

}  // namespace ft::engine
