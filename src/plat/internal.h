// Helpers shared by the layer's sources only (not for use outside src/plat).
#pragma once

#include "plat/result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct stat;

namespace ft::plat_internal {

// A Win32 code for an errno value.
std::uint32_t win32_from_errno(int err);
Error errno_error(std::string_view call, int err);

// A Windows path taken apart: where it lands on the host and what it is.
struct HostPath {
    std::string host;  // the host path (existing components in their case on disk)
    std::string windows;  // the normalised Windows path ("C:\A\b")
    std::string drive;  // "C" for a drive path, empty for a network path
    std::string leaf;  // the last component as the caller wrote it
    bool parent_exists = false;
};
Result<HostPath> resolve(std::string_view call, std::string_view windows_path);
// The host path an open descriptor names now (another process may have renamed or moved it since
// it was opened); empty when it cannot be told.
std::string host_path_of(int fd);

// What identifies one version of a file on disk: a file replaced whole by a rename gets another.
struct FileStamp {
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_of(const struct stat& st);

// An exclusive (or shared) flock on a file of the machine; released when destroyed.
class FileLock {
public:
    FileLock() = default;
    static Result<FileLock> take(const std::string& path, bool exclusive = true);
    FileLock(FileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    FileLock& operator=(FileLock&& o) noexcept;
    ~FileLock();

private:
    int fd_ = -1;
};

// Whether a process of this host is still running (not ended, not a zombie) and was started at
// `start_ticks` (its start time in clock ticks since boot, 0 = not checked).
bool process_alive(std::uint32_t pid, std::uint64_t start_ticks = 0);
std::uint64_t process_start_ticks(std::uint32_t pid);
// This process's id, asked of the host once (again after a fork).
std::uint32_t own_pid();

// The machine's fault rules (faults.json, an array) as last read, or null when it has none. The
// rules change rarely while every fallible call of every program asks after them, so they are
// read again only when the file changed; writers replace it whole (a new file renamed over it),
// so its identity, size and times name its content.
std::shared_ptr<const nlohmann::json> fault_rules();

// Writes a whole file atomically (temporary name, then rename).
Status write_host_file(const std::string& path, std::string_view bytes);
// Writes all of `bytes` to an open descriptor (retrying short and interrupted writes); the errno
// of a failure, or 0.
int write_all(int fd, std::string_view bytes);
Result<std::string> read_host_file(const std::string& path);

// The image path of this process as the machine knows it (may be empty).
std::string current_image();

// Starts a service as the machine does (the caller's rights are not asked).
Status start_service(const std::string& name);

bool glob_match(std::string_view pattern, std::string_view text);

// REG_EXPAND_SZ text expanded as Windows expands it for a user: each %NAME% (compared ignoring
// case) that `variables` holds is replaced by its value; others stay as they are.
std::string expand_variables(std::string_view text, const std::vector<std::pair<std::string, std::string>>& variables);

// Whether the current process's token holds the named privilege (plat/token.h) and it is enabled
// now.
bool privilege_enabled(std::string_view name);
// Disables every privilege of the process's token (a test that takes on an identity starts with
// a new token).
void reset_privileges();

}  // namespace ft::plat_internal
