#include "setup/log.h"

#include "plat/clock.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/security.h"
#include "setup/engine.h"
#include "setup/secure_folder.h"
#include "setup/token.h"
#include "setup/version.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace ft::log {
namespace {

std::atomic<bool> logging_on{true};
std::once_flag old_logs_moved;

constexpr std::string_view product_folder_name = "Ferntracker";

struct Location {
    std::string folder;
    bool machine_wide = false;
    // The user's own location: the local application-data folder its folder lies in.
    std::string known;
};

std::optional<Location> machine_location() {
    auto data = engine::data_folder_path();
    if (!data) return std::nullopt;
    return Location{fs::join(*data, "logs"), true, {}};
}

// The user's own folder as the system gives it: LOCALAPPDATA in the environment is whatever a
// process of the same user set, and an elevated process would write where it points. Looked up
// only for a line the machine's log did not take.
std::optional<Location> user_location() {
    auto local = win::SHGetKnownFolderPath(win::FOLDERID_LocalAppData);
    if (!local) return std::nullopt;
    return Location{fs::join(*local, product_folder_name), false, *local};
}

// A folder under %ProgramData% belongs to whoever made it, and the elevated worker and the
// LocalSystem resume task keep files below it; so only such a process may create it.
bool may_create_machine_folders() { return token::is_elevated() || token::is_local_system(); }

bool is_old_log_name(std::string_view name) {
    if (name == "setup.log") return true;
    constexpr std::string_view prefix = "setup.log.";
    return name.starts_with(prefix) && version::parse_u32(name.substr(prefix.size())).has_value();
}

// The machine-wide log folder, held from ProgramData down so that no folder on the way is, or can
// become, a link while the line is written: an elevated writer must not be sent elsewhere.
std::optional<engine::PinnedPath> pin_machine_folder(const Location& at, bool may_create) {
    auto program_data = win::SHGetKnownFolderPath(win::FOLDERID_ProgramData);
    auto data = engine::data_folder_path();
    if (!program_data || !data) return std::nullopt;
    // A data folder the elevated side makes gets the product's list from the start.
    if (may_create && !win::GetFileAttributesExW(*data))
        (void)win::CreateDirectoryW(*data, engine::protected_folder_descriptor());
    const auto relative = std::string_view(at.folder).substr(std::min(at.folder.size(), program_data->size() + 1));
    std::vector<std::string> names;
    for (std::size_t from = 0; from <= relative.size();) {
        const auto slash = std::min(relative.find('\\', from), relative.size());
        names.emplace_back(relative.substr(from, slash - from));
        from = slash + 1;
    }
    auto pinned = engine::pin_folders(*program_data, names, may_create);
    if (!pinned) return std::nullopt;
    return std::move(*pinned);
}

// With `make_machine_log` false the machine-wide log is written only where it is already there.
bool try_location(const Location& at, std::string_view message, bool make_machine_log = true) {
    const bool may_create = !at.machine_wide || (make_machine_log && may_create_machine_folders());
    std::optional<engine::PinnedPath> pinned;
    if (at.machine_wide) {
        pinned = pin_machine_folder(at, may_create);
        if (!pinned) return false;
    } else if (may_create_machine_folders()) {
        // The user's own folder, written by an elevated run: any process of the user may have put
        // a link on the way, or named a folder outside his profile as his local one, to a folder
        // only the elevated run may write in. Such a line is lost, as when no location takes it.
        const std::string name(product_folder_name);
        auto held = engine::pin_in_profile(at.known, std::span(&name, 1), true);
        if (!held) return false;
        pinned = std::move(*held);
    } else {
        (void)fs::create_dir_all(at.folder);
    }
    const std::string file = fs::join(at.folder, "setup.log");
    // A log too large goes aside and is deleted there, so that its name is free for the new one
    // even while a program reads it (a deleted name stays until then on builds before 18362).
    if (auto attrs = win::GetFileAttributesExW(file); attrs && attrs->size >= too_large_bytes)
        (void)fs::retire_file(file);
    // The file itself is opened, never a link in its place.
    auto handle =
        win::CreateFileW(file, win::FILE_APPEND_DATA, win::FILE_SHARE_ALL,
                         may_create ? win::OPEN_ALWAYS : win::OPEN_EXISTING, win::FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle) return false;
    if (auto tag = win::GetFileAttributeTagInfo(*handle); !tag || (tag->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // Nor another name of a file elsewhere, which the line would be appended to.
    if (auto info = win::GetFileInformationByHandle(*handle); !info || info->nNumberOfLinks != 1) return false;
    const auto now = win::GetLocalTime();
    std::string line = stamp(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    line += ' ';
    line += message;
    line += '\n';
    // One write per line keeps lines of concurrent writers whole.
    auto written = win::WriteFile(*handle, line);
    (void)win::CloseHandle(*handle);
    return written.ok() && *written == line.size();
}

}  // namespace

std::string stamp(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour, std::uint16_t minute,
                  std::uint16_t second) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u%02u%02u-%02u%02u%02u", unsigned{year}, unsigned{month}, unsigned{day},
                  unsigned{hour}, unsigned{minute}, unsigned{second});
    return buf;
}

void move_old_logs(std::string_view data_folder) {
    auto entries = fs::list_directory(data_folder);
    if (!entries) return;
    const std::string logs = fs::join(data_folder, "logs");
    for (const auto& entry : *entries) {
        if (!is_old_log_name(entry.name) || entry.is_reparse_point()) continue;
        const std::string from = fs::join(data_folder, entry.name);
        auto meta = fs::metadata(from);
        if (!meta || (meta->attributes & win::FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (may_create_machine_folders()) (void)win::CreateDirectoryW(logs);
        // Moved only into the folder itself, never through a link in its place.
        auto held = engine::open_folder_pinned(logs);
        if (!held) continue;
        const std::string to = fs::join(logs, entry.name);
        if (win::GetFileAttributesExW(to).ok()) continue;
        (void)win::MoveFileW(from, to);
    }
}

void switch_off() { logging_on.store(false); }

void write_line(std::string_view message) {
    std::call_once(old_logs_moved, [] {
        if (auto data = engine::data_folder_path()) move_old_logs(*data);
    });
    const auto machine_wide = machine_location();
    if (!logging_on.load()) return;
    if (machine_wide && try_location(*machine_wide, message)) return;
    if (const auto user = user_location()) (void)try_location(*user, message);
}

void write_lasting_line(std::string_view message) {
    if (logging_on.load()) return write_line(message);
    if (const auto machine_wide = machine_location(); machine_wide && try_location(*machine_wide, message, false))
        return;
    if (const auto user = user_location()) (void)try_location(*user, message);
}

}  // namespace ft::log
