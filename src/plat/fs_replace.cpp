#include "plat/fs.h"

#include "plat/process.h"

#include <atomic>

namespace ft::fs {

namespace {

// A name beside `path` that no earlier call of this process took: "<name>.replaced.<pid>.<n>".
std::string aside_name(std::string_view path) {
    static std::atomic<std::uint64_t> next{0};
    return std::string(path) + ".replaced." + std::to_string(win::GetCurrentProcessId()) + "." + std::to_string(next++);
}

// Renames `path` to a free name beside it; gives that name.
Result<std::string> rename_aside(std::string_view path, std::uint32_t flags) {
    for (;;) {
        std::string aside = aside_name(path);
        Status moved = win::MoveFileExW(path, aside, flags);
        if (moved) return aside;
        if (moved.error().win32_code() != win::ERROR_ALREADY_EXISTS) return std::move(moved).error();
    }
}

}  // namespace

Result<Replaced> replace_file(std::string_view from, std::string_view to, std::uint32_t flags) {
    Status replaced = win::MoveFileExW(from, to, flags | win::MOVEFILE_REPLACE_EXISTING);
    if (replaced) return Replaced{};
    if (replaced.error().win32_code() != win::ERROR_ACCESS_DENIED || !win::GetFileAttributesW(to))
        return std::move(replaced).error();
    // The target is open (or refused for another reason, which the rename aside meets too).
    auto aside = rename_aside(to, flags);
    if (!aside) return std::move(aside).error().context("moving " + std::string(to) + " aside to replace it");
    if (Status moved = win::MoveFileExW(from, to, flags); !moved) {
        // Put back as it was; the new file stays under its own name.
        if (Status back = win::MoveFileExW(*aside, to, flags); !back)
            return std::move(moved).error().context("putting " + *aside + " back as " + std::string(to) + " failed (" +
                                                    back.error().text() + ")");
        return std::move(moved).error();
    }
    // The old file's openers keep it; its name goes with the last of them at the latest. One that
    // cannot be deleted at all (a running image) takes nothing back: the new file is in place.
    if (!win::DeleteFileW(*aside)) return Replaced{std::move(*aside)};
    return Replaced{};
}

Status retire_file(std::string_view path) {
    // Only a name with nothing there is done with: one whose attributes are refused (waiting for
    // deletion, say) is still taken, and meets the rename's own refusal below.
    if (!exists(path)) return success();
    auto aside = TRY(rename_aside(path, 0));
    Status deleted = win::DeleteFileW(aside);
    // One that cannot be deleted (read-only, a running image) goes back: nothing changed.
    if (!deleted) (void)win::MoveFileExW(aside, path, 0);
    return deleted;
}

}  // namespace ft::fs
