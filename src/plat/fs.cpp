#include "plat/fs.h"

#include "plat/fs_state.h"
#include "plat/std_handle.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/share.h"
#include "plat/text.h"
#include "plat/token.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ft::plat_internal {

std::string host_path_of(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace ft::plat_internal

namespace ft::win {

namespace security = plat_internal::access;
using plat_internal::errno_error;
using plat_internal::host_path_of;
using plat_internal::HostPath;
using plat_internal::resolve;
namespace share = plat_internal::share;

namespace {

share::FileKey key_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::uint64_t filetime(const struct timespec& ts) {
    return 116444736000000000ull + static_cast<std::uint64_t>(ts.tv_sec) * 10000000ull +
        static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

FileAttributeData attributes_of(const std::string& host, const struct stat& lst) {
    FileAttributeData d;
    if (S_ISLNK(lst.st_mode)) {
        d.attributes = FILE_ATTRIBUTE_REPARSE_POINT;
        d.reparse_tag = IO_REPARSE_TAG_SYMLINK;
        struct stat target;
        if (::stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) d.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(lst.st_mode)) {
        d.attributes = FILE_ATTRIBUTE_DIRECTORY;
    } else {
        d.attributes = FILE_ATTRIBUTE_ARCHIVE;
        d.size = static_cast<std::uint64_t>(lst.st_size);
    }
    if (!(lst.st_mode & S_IWUSR) && !S_ISLNK(lst.st_mode)) d.attributes |= FILE_ATTRIBUTE_READONLY;
    d.last_write_time = filetime(lst.st_mtim);
    return d;
}

// The Windows build the machine runs.
std::uint32_t windows_build() {
    auto s = machine::settings();
    return s ? s->value("build", 19045u) : 19045u;
}

// A file mode with the read-only attribute set (no one may write) or cleared (its owner may).
mode_t with_read_only(mode_t mode, bool read_only) {
    mode &= 07777;
    return read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
}

// Whether DeleteFileW and RemoveDirectoryW free a name at once while other handles still have
// its object open (POSIX delete semantics, from build 18362 on); before that the name stays,
// delete-pending, until the last handle closes.
bool deletes_name_at_once() { return windows_build() >= 18362u; }

// The errno of a removal done under the share table's lock (0 when it went).
int removal(int rc) { return rc == 0 ? 0 : errno; }

// Whether a folder has no entries, a delete-pending one counting: only an empty folder is
// deleted or marked for deleting (MS-FSA 2.1.5.15.3: STATUS_DIRECTORY_NOT_EMPTY). A pending
// delete whose holders all ended is completed first.
bool folder_empty(const std::string& host, bool settled = false) {
    DIR* d = ::opendir(host.c_str());
    if (!d) return true;
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
        const std::string_view n(e->d_name);
        if (n != "." && n != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    if (empty || settled) return empty;
    share::settle_now();
    return folder_empty(host, true);
}

Error missing(std::string_view call, const HostPath& p) {
    return Error::win32(call, p.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

Status injected(std::string_view op, std::string_view call, std::string_view subject) {
    if (auto code = machine::fault_error(op, subject, call)) return Error::win32(call, *code);
    return success();
}

void sync_parent(const std::string& host) {
    auto slash = host.rfind('/');
    if (slash == std::string::npos) return;
    int fd = ::open(host.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The checks of a rename from `src` to `dst` shared by MoveFileExW and the rename through a
// handle; `except` is the handle doing it.
Status check_rename(std::string_view call, const HostPath& src, const HostPath& dst, bool replace,
                    const std::string& except, bool posix = false) {
    struct stat sst, dstst;
    if (::lstat(src.host.c_str(), &sst) != 0) return missing(call, src);
    if (!dst.parent_exists) return Error::win32(call, ERROR_PATH_NOT_FOUND);
    if (src.drive != dst.drive) return Error::win32(call, ERROR_NOT_SAME_DEVICE);
    // The source leaves its folder (a handle doing the rename was opened with DELETE already) and
    // a name is made in the target's folder.
    if (except.empty()) TRY_STATUS(security::check_delete(call, src.host));
    const bool same_name = text::iequals_name(src.windows, dst.windows);
    if (!same_name) TRY(security::check_create(call, dst.host, S_ISDIR(sst.st_mode)));
    if (S_ISDIR(sst.st_mode)) {
        // The folder is opened for delete first (a handle on it that reads, writes or deletes
        // without sharing delete refuses that), then any open below it refuses the rename.
        if (auto code = share::forbids(key_of(sst), share::Use::rename_source, except, src.host))
            return Error::win32(call, *code);
        if (auto code = share::folder_in_use(src.host, except)) return Error::win32(call, *code);
        // A folder cannot be moved into itself.
        if (dst.host.rfind(src.host + "/", 0) == 0) return Error::win32(call, ERROR_SHARING_VIOLATION);
    } else {
        // A link opened itself meets sharing like any object.
        if (auto code = share::forbids(key_of(sst), share::Use::rename_source, except, src.host))
            return Error::win32(call, *code);
    }
    if (::lstat(dst.host.c_str(), &dstst) == 0) {
        const bool same_file = dstst.st_dev == sst.st_dev && dstst.st_ino == sst.st_ino;
        if (!same_file) {
            if (!replace) return Error::win32(call, ERROR_ALREADY_EXISTS);
            if (S_ISDIR(dstst.st_mode) || S_ISDIR(sst.st_mode)) return Error::win32(call, ERROR_ACCESS_DENIED);
            if (!(dstst.st_mode & S_IWUSR) && !S_ISLNK(dstst.st_mode)) return Error::win32(call, ERROR_ACCESS_DENIED);
            TRY_STATUS(security::check_delete(call, dst.host));
            // With POSIX semantics the target is unlinked as a POSIX delete would unlink it: its
            // openers keep the old file, and only an open that does not share delete refuses it.
            const auto use = posix ? share::Use::delete_file : share::Use::replace_target;
            if (auto code = share::forbids(key_of(dstst), use, except, dst.host)) return Error::win32(call, *code);
        }
    }
    return success();
}

Status do_rename(std::string_view call, const HostPath& src, const HostPath& dst, bool write_through) {
    // What it inherited goes with it.
    TRY_STATUS(security::keep_list_on_move(src.host, dst.host));
    machine::before_change();
    // A replaced target is gone, and its security with it.
    struct stat sst, dstst;
    const bool replaces = ::lstat(dst.host.c_str(), &dstst) == 0 && ::lstat(src.host.c_str(), &sst) == 0 &&
        (dstst.st_ino != sst.st_ino || dstst.st_dev != sst.st_dev);
    // A rename that changes only the case of the name lands on the same entry: rename to the new
    // name's case in the source's folder.
    if (::rename(src.host.c_str(), dst.host.c_str()) != 0) return errno_error(call, errno);
    if (replaces) security::removed(dstst);
    share::renamed(src.host, dst.host);
    if (write_through) sync_parent(dst.host);
    return success();
}

// The target host path for a rename: a name differing from the source only in case keeps the
// new case.
HostPath rename_target(const HostPath& src, HostPath dst) {
    if (text::iequals_name(src.windows, dst.windows) && !dst.leaf.empty()) {
        auto slash = src.host.rfind('/');
        auto bs = dst.windows.rfind('\\');
        dst.host = src.host.substr(0, slash + 1) + dst.leaf;
        dst.windows = dst.windows.substr(0, bs + 1) + dst.leaf;
    }
    return dst;
}

}  // namespace

FileHandle::State::~State() {
    if (fd >= 0) ::close(fd);
    if (listen_fd >= 0) ::close(listen_fd);
    if (local_only_fd >= 0) ::close(local_only_fd);
}

FileHandle::FileHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
std::unique_ptr<FileHandle::State> FileHandle::take_state() { return std::move(state_); }
FileHandle::FileHandle() = default;
FileHandle::FileHandle(FileHandle&& other) noexcept = default;
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (state_) (void)CloseHandle(*this);
        state_ = std::move(other.state_);
    }
    return *this;
}
FileHandle::~FileHandle() {
    if (state_) (void)CloseHandle(*this);
}

namespace {
// CreateFileW on a file or folder of the machine, past its checks of the arguments and its faults.
Result<FileHandle> open_object(std::string_view call, std::string_view path, std::uint32_t access,
                               std::uint32_t share_mode, std::uint32_t disposition, std::uint32_t flags);
}  // namespace

Result<FileHandle> CreateFileW(std::string_view path, std::uint32_t access, std::uint32_t share_mode,
                               std::uint32_t disposition, std::uint32_t flags) {
    constexpr std::string_view call = "CreateFileW";
    if (text::starts_with_ascii_ci(path, "\\\\.\\pipe\\")) return plat_internal::open_pipe_client(path, access, flags);
    // "\\SERVER\pipe\NAME": the same machine's pipe reached as a remote client is.
    if (path.starts_with("\\\\") && path.size() > 2) {
        const auto slash = path.find('\\', 2);
        if (slash != std::string_view::npos && slash > 2 && text::starts_with_ascii_ci(path.substr(slash), "\\pipe\\"))
            return plat_internal::open_pipe_client("\\\\.\\pipe\\" + std::string(path.substr(slash + 6)), access, flags,
                                                   true);
    }
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return Error::win32(call, ERROR_INVALID_PARAMETER);
    if ((flags & FILE_FLAG_DELETE_ON_CLOSE) && !(access & (DELETE | GENERIC_ALL)))
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    TRY_STATUS(injected("create", call, path));
    return open_object(call, path, access, share_mode, disposition, flags);
}

namespace {

Result<FileHandle> open_object(std::string_view call, std::string_view path, std::uint32_t access,
                               std::uint32_t share_mode, std::uint32_t disposition, std::uint32_t flags) {
    auto p = TRY(resolve(call, path));
    if (!p.parent_exists) return Error::win32(call, ERROR_PATH_NOT_FOUND);

    struct stat st;
    const bool follow = !(flags & FILE_FLAG_OPEN_REPARSE_POINT);
    bool exists = (follow ? ::stat(p.host.c_str(), &st) : ::lstat(p.host.c_str(), &st)) == 0;
    // An opener who may not add files to the object's folder shares reading whatever he asks.
    if (exists && !(share_mode & FILE_SHARE_READ) && !security::parent_grants(p.host, FILE_ADD_FILE))
        share_mode |= FILE_SHARE_READ;
    // A delete-pending name is taken by no new file (MS-FSA 2.1.5.1.2: STATUS_DELETE_PENDING); the
    // open of an existing one is refused by the share table the same way.
    if (exists && disposition == CREATE_NEW) {
        if (share::pending(key_of(st), p.host)) return Error::win32(call, ERROR_ACCESS_DENIED);
        // A pending delete whose holders ended has just been completed.
        exists = (follow ? ::stat(p.host.c_str(), &st) : ::lstat(p.host.c_str(), &st)) == 0;
    }
    const bool want_write = access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_ALL);
    // The backup and restore privileges count only for an open that asks for them.
    const bool backup_intent = flags & FILE_FLAG_BACKUP_SEMANTICS;

    auto state = std::make_unique<FileHandle::State>();
    state->host = p.host;
    state->windows = p.windows;
    state->access = access;
    state->delete_on_close = flags & FILE_FLAG_DELETE_ON_CLOSE;

    if (exists && S_ISLNK(st.st_mode)) {
        // The link itself: it can be looked at, secured, renamed or deleted, but holds no data.
        if (disposition == CREATE_NEW) return Error::win32(call, ERROR_FILE_EXISTS);
        if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) return Error::win32(call, ERROR_ACCESS_DENIED);
        TRY_STATUS(security::check_open(call, p.host, access, false, backup_intent, state->delete_on_close));
        state->reparse = true;
        state->fd = ::open(p.host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (state->fd < 0) return errno_error(call, errno);
        state->share_id = TRY(share::open(key_of(st), p.host, access, share_mode));
        return FileHandle(std::move(state));
    }
    if (exists && S_ISDIR(st.st_mode)) {
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_NEW || disposition == CREATE_ALWAYS ||
            disposition == TRUNCATE_EXISTING)
            return Error::win32(call, disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        TRY_STATUS(security::check_open(call, p.host, access, true, backup_intent, state->delete_on_close));
        state->kind = FileHandle::State::Kind::folder;
        // Not following: the name may have become a link since it was looked at.
        state->fd = ::open(p.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        if (state->fd < 0) return errno_error(call, errno);
        state->share_id = TRY(share::open(key_of(st), p.host, access, share_mode));
        return FileHandle(std::move(state));
    }
    if (exists && disposition == CREATE_NEW) return Error::win32(call, ERROR_FILE_EXISTS);
    if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING))
        return Error::win32(call, ERROR_FILE_NOT_FOUND);
    const bool truncate = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    if (exists && (want_write || truncate || state->delete_on_close) && !(st.st_mode & S_IWUSR))
        return Error::win32(call, ERROR_ACCESS_DENIED);
    security::Creation creation;
    if (exists) {
        TRY_STATUS(security::check_open(call, p.host, access | (truncate ? FILE_WRITE_DATA : 0), true, backup_intent,
                                        state->delete_on_close));
    } else {
        creation = TRY(security::check_create(call, p.host, false, backup_intent));
    }

    int oflags = O_CLOEXEC | (want_write || truncate ? O_RDWR : O_RDONLY) | (follow ? 0 : O_NOFOLLOW);
    if ((access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | FILE_WRITE_DATA | GENERIC_ALL))) oflags |= O_APPEND;
    if (exists) {
        state->share_id = TRY(share::open(key_of(st), p.host, access, share_mode));
        if (truncate) {
            machine::before_change();
            oflags |= O_TRUNC;
        }
        state->fd = ::open(p.host.c_str(), oflags);
        if (state->fd < 0) {
            // Taken before the share table's own file work can change it: a name renamed away
            // since it was looked at is not found.
            const int err = errno;
            share::close(state->share_id);
            state->share_id.clear();
            return errno_error(call, err);
        }
    } else {
        machine::before_change();
        state->fd = ::open(p.host.c_str(), oflags | O_CREAT | O_EXCL, 0666);
        // Another process made the file since it was looked at: open it as the one that exists.
        if (state->fd < 0 && errno == EEXIST && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS))
            return open_object(call, path, access, share_mode, disposition, flags);
        if (state->fd < 0) return errno_error(call, errno);
        security::created(p.host, creation);
        struct stat nst;
        ::fstat(state->fd, &nst);
        state->share_id = TRY(share::open(key_of(nst), p.host, access, share_mode));
    }
    if (flags & FILE_FLAG_WRITE_THROUGH) {
        // Writes reach the disk before WriteFile returns.
        int fl = ::fcntl(state->fd, F_GETFL);
        ::fcntl(state->fd, F_SETFL, fl | O_DSYNC);
    }
    return FileHandle(std::move(state));
}

}  // namespace

Result<std::uint32_t> WriteFile(FileHandle& file, std::span<const std::uint8_t> bytes) {
    constexpr std::string_view call = "WriteFile";
    auto* s = file.state();
    if (!s || s->fd < 0) return Error::win32(call, ERROR_INVALID_HANDLE);
    using Kind = FileHandle::State::Kind;
    if (s->reparse) return Error::win32(call, ERROR_ACCESS_DENIED);
    if (s->kind == Kind::file) {
        if (!(s->access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_ALL)))
            return Error::win32(call, ERROR_ACCESS_DENIED);
        TRY_STATUS(injected("write", call, s->windows));
        machine::before_change();
    } else if (s->kind == Kind::folder) {
        return Error::win32(call, ERROR_ACCESS_DENIED);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const bool plain = s->kind == Kind::file || s->kind == Kind::std_stream;
        ssize_t n = plain ? ::write(s->fd, bytes.data() + done, bytes.size() - done)
                          : ::send(s->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (s->kind != Kind::file && (errno == EPIPE || errno == ECONNRESET))
                return Error::win32(call, ERROR_NO_DATA);
            return errno_error(call, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::uint32_t>(done);
}

Result<FileHandle> GetStdHandle(std::uint32_t which) {
    constexpr std::string_view call = "GetStdHandle";
    int fd = -1;
    if (which == STD_INPUT_HANDLE) fd = 0;
    else if (which == STD_OUTPUT_HANDLE) fd = 1;
    else if (which == STD_ERROR_HANDLE) fd = 2;
    else return Error::win32(call, ERROR_INVALID_PARAMETER);
    // The handle owns a copy of the stream's descriptor: closing it leaves the stream open.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return Error::win32(call, ERROR_INVALID_HANDLE);
    auto state = std::make_unique<FileHandle::State>();
    state->kind = FileHandle::State::Kind::std_stream;
    state->fd = copy;
    state->access = fd == 0 ? GENERIC_READ : GENERIC_WRITE;
    return FileHandle(std::move(state));
}

Result<std::uint32_t> WriteFile(FileHandle& file, std::string_view bytes) {
    return WriteFile(file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::uint32_t> ReadFile(FileHandle& file, std::span<std::uint8_t> bytes) {
    constexpr std::string_view call = "ReadFile";
    auto* s = file.state();
    if (!s || s->fd < 0) return Error::win32(call, ERROR_INVALID_HANDLE);
    using Kind = FileHandle::State::Kind;
    if (s->kind == Kind::folder || s->reparse) return Error::win32(call, ERROR_ACCESS_DENIED);
    for (;;) {
        ssize_t n = ::read(s->fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (s->kind != Kind::file && errno == ECONNRESET) return Error::win32(call, ERROR_BROKEN_PIPE);
            return errno_error(call, errno);
        }
        if (n == 0 && s->kind != Kind::file && !bytes.empty()) return Error::win32(call, ERROR_BROKEN_PIPE);
        return static_cast<std::uint32_t>(n);
    }
}

Status FlushFileBuffers(FileHandle& file) {
    constexpr std::string_view call = "FlushFileBuffers";
    auto* s = file.state();
    if (!s || s->fd < 0) return Error::win32(call, ERROR_INVALID_HANDLE);
    if (s->kind != FileHandle::State::Kind::file) return success();
    TRY_STATUS(injected("flush", call, s->windows));
    if (::fsync(s->fd) != 0) return errno_error(call, errno);
    return success();
}

Status SetFilePointerEx(FileHandle& file, std::uint64_t offset) {
    auto* s = file.state();
    if (!s || s->fd < 0 || s->kind != FileHandle::State::Kind::file || s->reparse)
        return Error::win32("SetFilePointerEx", ERROR_INVALID_HANDLE);
    if (::lseek(s->fd, static_cast<off_t>(offset), SEEK_SET) < 0) return errno_error("SetFilePointerEx", errno);
    return success();
}

Result<std::uint64_t> GetFileSizeEx(FileHandle& file) {
    auto* s = file.state();
    if (!s || s->fd < 0) return Error::win32("GetFileSizeEx", ERROR_INVALID_HANDLE);
    struct stat st;
    if (::fstat(s->fd, &st) != 0) return errno_error("GetFileSizeEx", errno);
    return static_cast<std::uint64_t>(st.st_size);
}

Status CloseHandle(FileHandle& file) {
    auto owned = file.take_state();
    auto* s = owned.get();
    if (!s) return Error::win32("CloseHandle", ERROR_INVALID_HANDLE);
    Status result;
    struct stat st;
    if (s->delete_on_close && s->names_object() && ::fstat(s->fd, &st) == 0) {
        // Deleted under the name it has now, which a rename through the handle may have changed;
        // while other handles have it open the name stays, delete-pending, on every build (this
        // delete is not a POSIX one), and goes with the last of them.
        const std::string now = host_path_of(s->fd);
        std::string current = now.empty() ? s->host : now;
        bool folder = s->kind == FileHandle::State::Kind::folder;
        // A folder made a junction through another handle is another object of the host's (a link)
        // that the share table knows this handle by; the folder this handle still has is gone.
        if (folder && st.st_nlink == 0) {
            struct stat link;
            if (auto named = share::entry_of(s->share_id); named && ::lstat(named->host.c_str(), &link) == 0 &&
                static_cast<std::uint64_t>(link.st_ino) == named->key.ino &&
                static_cast<std::uint64_t>(link.st_dev) == named->key.dev) {
                current = named->host;
                st = link;
                folder = S_ISDIR(link.st_mode);
            }
        }
        // A folder that is no longer empty stays, and the close succeeds (MS-FSA 2.1.5.5 sets
        // Link.IsDeleted only for a file or an empty folder).
        bool kept = false;
        machine::before_change();
        auto gone = share::delete_name(
            "CloseHandle", key_of(st), current, false, s->share_id,
            [&] {
                const int rc = folder ? ::rmdir(current.c_str()) : ::unlink(current.c_str());
                if (rc != 0 && folder && (errno == ENOTEMPTY || errno == EEXIST)) {
                    kept = true;
                    return 0;
                }
                return rc != 0 && errno == ENOENT ? 0 : removal(rc);
            },
            true);
        if (!gone) result = gone.error();
        else if (*gone && !kept) security::removed(st);
    }
    if (s->kind == FileHandle::State::Kind::pipe_server) plat_internal::close_pipe_server(*s);
    share::close(s->share_id);
    return result;  // the state goes now, closing its descriptors
}

namespace {

// The name the object an open handle names has now: another process may have renamed or moved it
// since the handle was opened. ERROR_FILE_NOT_FOUND when it has none (it was deleted).
Result<HostPath> name_now(std::string_view call, const FileHandle::State& s) {
    const std::string host = host_path_of(s.fd);
    struct stat opened, now;
    if (host.empty() || ::fstat(s.fd, &opened) != 0) return Error::win32(call, ERROR_INVALID_HANDLE);
    if (::lstat(host.c_str(), &now) != 0 || now.st_ino != opened.st_ino || now.st_dev != opened.st_dev)
        return Error::win32(call, ERROR_FILE_NOT_FOUND);
    const auto windows = machine::windows_path(host);
    if (!windows) return Error::win32(call, ERROR_FILE_NOT_FOUND);
    return resolve(call, *windows);
}

}  // namespace

namespace {

// Renames what the handle names, by the name it has now, with the DELETE right it was opened with;
// the handle follows it. `posix`: a target others have open (sharing delete) is replaced too.
Status rename_by_handle(FileHandle& file, std::string_view new_path, bool replace_if_exists, bool posix) {
    constexpr std::string_view call = "SetFileInformationByHandle";
    auto* s = file.state();
    if (!(s->access & (DELETE | GENERIC_ALL))) return Error::win32(call, ERROR_ACCESS_DENIED);
    auto src = TRY(name_now(call, *s));
    TRY_STATUS(injected("rename", call, src.windows));
    auto dst = rename_target(src, TRY(resolve(call, new_path)));
    TRY_STATUS(check_rename(call, src, dst, replace_if_exists, s->share_id, posix));
    TRY_STATUS(do_rename(call, src, dst, false));
    s->host = dst.host;
    s->windows = dst.windows;
    return success();
}

}  // namespace

Status SetFileRenameInfo(FileHandle& file, std::string_view new_path, bool replace_if_exists) {
    auto* s = file.state();
    if (!s || s->fd < 0 || !s->names_object()) return Error::win32("SetFileInformationByHandle", ERROR_INVALID_HANDLE);
    return rename_by_handle(file, new_path, replace_if_exists, false);
}

Status SetFileRenameInfoEx(FileHandle& file, std::string_view new_path, std::uint32_t flags) {
    constexpr std::string_view call = "SetFileInformationByHandle";
    auto* s = file.state();
    if (!s || s->fd < 0 || !s->names_object()) return Error::win32(call, ERROR_INVALID_HANDLE);
    // The extended class came with build 14393; an older system does not know it.
    if (windows_build() < 14393u) return Error::win32(call, ERROR_INVALID_PARAMETER);
    if (flags & ~(FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS))
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    return rename_by_handle(file, new_path, flags & FILE_RENAME_FLAG_REPLACE_IF_EXISTS,
                            flags & FILE_RENAME_FLAG_POSIX_SEMANTICS);
}

Status SetFileDispositionInfo(FileHandle& file, bool delete_file) {
    constexpr std::string_view call = "SetFileInformationByHandle";
    auto* s = file.state();
    if (!s || s->fd < 0) return Error::win32(call, ERROR_INVALID_HANDLE);
    if (!(s->access & (DELETE | GENERIC_ALL))) return Error::win32(call, ERROR_ACCESS_DENIED);
    if (delete_file) {
        struct stat st;
        if (::fstat(s->fd, &st) == 0) {
            // A read-only file or folder is not marked (MS-FSA 2.1.5.15.3: STATUS_CANNOT_DELETE).
            if (!s->reparse && !(st.st_mode & S_IWUSR)) return Error::win32(call, ERROR_ACCESS_DENIED);
            if (auto code = share::forbids(key_of(st), share::Use::delete_file, s->share_id, host_path_of(s->fd));
                code && *code == ERROR_ACCESS_DENIED)
                return Error::win32(call, *code);
        }
        if (s->kind == FileHandle::State::Kind::folder && !s->reparse && !folder_empty(host_path_of(s->fd)))
            return Error::win32(call, ERROR_DIR_NOT_EMPTY);
    }
    // The name the handle was opened by is delete-pending from now on: no one opens it any more
    // (MS-FSA 2.1.5.15.3); the file's other names open as before.
    share::dispose(s->share_id, delete_file);
    s->delete_on_close = delete_file;
    return success();
}

Status SetFileBasicInfo(FileHandle& file, const FILE_BASIC_INFO& info) {
    constexpr std::string_view call = "SetFileInformationByHandle";
    auto* s = file.state();
    if (!s || s->fd < 0 || !s->names_object()) return Error::win32(call, ERROR_INVALID_HANDLE);
    if (!(security::map_generic(s->access) & FILE_WRITE_ATTRIBUTES)) return Error::win32(call, ERROR_ACCESS_DENIED);
    struct stat st;
    if (::fstat(s->fd, &st) != 0) return errno_error(call, errno);
    const std::uint32_t attributes = info.FileAttributes;
    // MS-FSA 2.1.5.15.2: a file cannot be made a directory.
    if (attributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) && !S_ISDIR(st.st_mode) && !s->reparse)
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    const bool read_only = attributes & FILE_ATTRIBUTE_READONLY;
    if (s->reparse) {
        if (attributes && read_only) return Error::win32(call, ERROR_NOT_SUPPORTED);
        return success();
    }
    machine::before_change();
    if (attributes) {
        const mode_t wanted = with_read_only(st.st_mode, read_only);
        if (wanted != (st.st_mode & 07777) && ::fchmod(s->fd, wanted) != 0) return errno_error(call, errno);
    }
    if (info.LastWriteTime > 0) {
        const std::int64_t since_1970 = info.LastWriteTime - 116444736000000000ll;
        std::int64_t seconds = since_1970 / 10000000ll;
        std::int64_t rest = since_1970 % 10000000ll;
        if (rest < 0) {
            seconds -= 1;
            rest += 10000000ll;
        }
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(seconds);
        times[1].tv_nsec = static_cast<long>(rest * 100);
        if (::futimens(s->fd, times) != 0) return errno_error(call, errno);
    }
    return success();
}

namespace {

constexpr std::uint64_t record_bits = 0x0000FFFFFFFFFFFFull;

// The 16-bit sequence number of the file `statx` names (relative to `dir`, or the open file itself
// with AT_EMPTY_PATH): NTFS gives a file record a new one each time it holds another file, so a
// file id never names a later file that took a deleted one's record. The host reuses inode numbers
// as soon as they are free; the inode's birth time stands in for the sequence number (0 where the
// host keeps none).
std::uint16_t sequence_of(int dir, const char* path, int flags) {
    struct statx sx {};
    if (::statx(dir, path, flags | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return 0;
    std::uint64_t h = static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1'000'000'007ull + sx.stx_btime.tv_nsec;
    h ^= h >> 32;
    h ^= h >> 16;
    const auto sequence = static_cast<std::uint16_t>(h);
    return sequence == 0 ? 1 : sequence;
}

// The file reference Windows shows as the file id (nFileIndex, FILE_ID_INFO's low 8 bytes, the
// listings' FileId): the record number in the low 48 bits, the sequence number above it.
std::uint64_t file_reference(std::uint64_t ino, std::uint16_t sequence) {
    return (ino & record_bits) | (static_cast<std::uint64_t>(sequence) << 48);
}

std::uint64_t file_reference_of_open(int fd, const struct stat& st) {
    return file_reference(static_cast<std::uint64_t>(st.st_ino), sequence_of(fd, "", AT_EMPTY_PATH));
}

}  // namespace

Result<FileIdInfo> GetFileIdInfo(FileHandle& file) {
    auto* s = file.state();
    if (!s || s->fd < 0) return Error::win32("GetFileInformationByHandleEx", ERROR_INVALID_HANDLE);
    struct stat st;
    if (::fstat(s->fd, &st) != 0) return errno_error("GetFileInformationByHandleEx", errno);
    FileIdInfo info;
    info.volume_serial = static_cast<std::uint64_t>(st.st_dev);
    const std::uint64_t reference = file_reference_of_open(s->fd, st);
    for (int i = 0; i < 8; ++i) info.file_id[i] = static_cast<std::uint8_t>(reference >> (8 * i));
    auto dev = static_cast<std::uint64_t>(st.st_dev);
    for (int i = 0; i < 8; ++i) info.file_id[8 + i] = static_cast<std::uint8_t>(dev >> (8 * i));
    return info;
}

Result<FileAttributeTagInfo> GetFileAttributeTagInfo(FileHandle& file) {
    constexpr std::string_view call = "GetFileInformationByHandleEx";
    auto* s = file.state();
    if (!s || s->fd < 0 || !s->names_object()) return Error::win32(call, ERROR_INVALID_HANDLE);
    struct stat st;
    if (::fstat(s->fd, &st) != 0) return errno_error(call, errno);
    const std::string now = host_path_of(s->fd);
    const auto a = attributes_of(now.empty() ? s->host : now, st);
    return FileAttributeTagInfo{a.attributes, a.reparse_tag};
}

Result<BY_HANDLE_FILE_INFORMATION> GetFileInformationByHandle(FileHandle& file) {
    constexpr std::string_view call = "GetFileInformationByHandle";
    auto* s = file.state();
    if (!s || s->fd < 0 || s->kind == FileHandle::State::Kind::pipe_client ||
        s->kind == FileHandle::State::Kind::pipe_server)
        return Error::win32(call, ERROR_INVALID_HANDLE);
    struct stat st;
    if (::fstat(s->fd, &st) != 0) return errno_error(call, errno);
    const std::string now = host_path_of(s->fd);
    const auto a = attributes_of(now.empty() ? s->host : now, st);
    BY_HANDLE_FILE_INFORMATION info;
    info.dwFileAttributes = a.attributes;
    info.ftLastWriteTime = a.last_write_time;
    info.dwVolumeSerialNumber = static_cast<std::uint32_t>(st.st_dev);
    info.nFileSize = a.size;
    // A folder's count on the host counts its subfolders' ".." entries: Windows shows one name.
    info.nNumberOfLinks = S_ISDIR(st.st_mode) ? 1u : static_cast<std::uint32_t>(st.st_nlink);
    info.nFileIndex = file_reference_of_open(s->fd, st);
    return info;
}

Result<std::vector<FILE_ID_BOTH_DIR_INFO>> GetFileIdBothDirectoryInfo(FileHandle& folder, bool restart,
                                                                      std::size_t max_entries) {
    constexpr std::string_view call = "GetFileInformationByHandleEx";
    auto* s = folder.state();
    if (!s || s->fd < 0 || !s->names_object()) return Error::win32(call, ERROR_INVALID_HANDLE);
    if (s->kind != FileHandle::State::Kind::folder || s->reparse) return Error::win32(call, ERROR_INVALID_PARAMETER);
    if (!(s->access & (FILE_LIST_DIRECTORY | GENERIC_READ | GENERIC_ALL)))
        return Error::win32(call, ERROR_ACCESS_DENIED);
    if (max_entries == 0) return Error::win32(call, ERROR_MORE_DATA);
    if (restart || !s->listing_started) {
        std::vector<std::string> names;
        DIR* d = ::fdopendir(::dup(s->fd));
        if (!d) return errno_error(call, errno);
        ::rewinddir(d);
        while (dirent* e = ::readdir(d)) {
            std::string_view n(e->d_name);
            if (n != "." && n != "..") names.emplace_back(n);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        names.insert(names.begin(), {".", ".."});
        s->listing = std::move(names);
        s->listed = 0;
        s->listing_started = true;
    }
    const std::string now = host_path_of(s->fd);
    const std::string& here = now.empty() ? s->host : now;
    std::vector<FILE_ID_BOTH_DIR_INFO> out;
    while (s->listed < s->listing.size() && out.size() < max_entries) {
        const std::string& name = s->listing[s->listed++];
        struct stat st;
        if (::fstatat(s->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const auto a = attributes_of(here + "/" + name, st);
        out.push_back({file_reference(static_cast<std::uint64_t>(st.st_ino), sequence_of(s->fd, name.c_str(), 0)),
                       a.attributes, a.size, a.reparse_tag, name});
    }
    if (out.empty()) return Error::win32(call, ERROR_NO_MORE_FILES);
    return out;
}

namespace {

// The file whose record and sequence number `reference` gives, below `dir`: the one inode of that
// number, and only while it is still the file the id was taken from.
std::optional<std::string> find_by_reference(const std::string& dir, std::uint64_t reference, int depth) {
    if (depth > 64) return std::nullopt;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> subdirs;
    std::optional<std::string> found;
    bool gone = false;
    while (dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        std::string p = dir + "/" + std::string(n);
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) continue;
        if ((static_cast<std::uint64_t>(st.st_ino) & record_bits) == (reference & record_bits)) {
            if (file_reference(static_cast<std::uint64_t>(st.st_ino), sequence_of(AT_FDCWD, p.c_str(), 0)) == reference)
                found = p;
            else gone = true;  // the record holds another file now
            break;
        }
        if (S_ISDIR(st.st_mode)) subdirs.push_back(p);
    }
    ::closedir(d);
    if (found || gone) return found;
    for (auto& sd : subdirs)
        if (auto f = find_by_reference(sd, reference, depth + 1)) return f;
    return std::nullopt;
}

}  // namespace

Result<FileHandle> OpenFileById(FileHandle& volume_hint, const std::array<std::uint8_t, 16>& file_id,
                                std::uint32_t access, std::uint32_t share_mode, std::uint32_t flags) {
    constexpr std::string_view call = "OpenFileById";
    auto* s = volume_hint.state();
    if (!s || s->fd < 0) return Error::win32(call, ERROR_INVALID_HANDLE);
    auto root = TRY(machine::root());
    std::string drives = root + "/drives/";
    if (s->host.rfind(drives, 0) != 0 || s->host.size() <= drives.size())
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    std::string volume = s->host.substr(0, drives.size() + 1);
    std::uint64_t reference = 0, dev = 0;
    for (int i = 0; i < 8; ++i) reference |= static_cast<std::uint64_t>(file_id[i]) << (8 * i);
    for (int i = 0; i < 8; ++i) dev |= static_cast<std::uint64_t>(file_id[8 + i]) << (8 * i);
    struct stat vst;
    if (::stat(volume.c_str(), &vst) != 0 || static_cast<std::uint64_t>(vst.st_dev) != dev)
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    std::optional<std::string> host =
        file_reference(static_cast<std::uint64_t>(vst.st_ino), sequence_of(AT_FDCWD, volume.c_str(), 0)) == reference
        ? std::optional(volume)
        : find_by_reference(volume, reference, 0);
    if (!host) return Error::win32(call, ERROR_INVALID_PARAMETER);
    auto win = machine::windows_path(*host);
    if (!win) return Error::win32(call, ERROR_INVALID_PARAMETER);
    return CreateFileW(*win, access, share_mode, OPEN_EXISTING, flags);
}

Result<std::string> GetFinalPathNameByHandleW(FileHandle& file) {
    constexpr std::string_view call = "GetFinalPathNameByHandleW";
    auto* s = file.state();
    if (!s || s->fd < 0) return Error::win32(call, ERROR_INVALID_HANDLE);
    const std::string now = host_path_of(s->fd);
    if (now.empty()) return errno_error(call, errno);
    auto win = machine::windows_path(now);
    if (!win) return Error::win32(call, ERROR_PATH_NOT_FOUND);
    return "\\\\?\\" + *win;
}

Status MoveFileExW(std::string_view from, std::optional<std::string_view> to, std::uint32_t flags) {
    constexpr std::string_view call = "MoveFileExW";
    // A move at the restart is a rename there, never a copy (MoveFileExW's reference page: the two
    // flags cannot be combined).
    if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) && (flags & MOVEFILE_COPY_ALLOWED))
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        // The restart list lives in HKLM: only an elevated caller may add to it.
        if (!current_identity().elevated) return Error::win32(call, ERROR_ACCESS_DENIED);
        TRY_STATUS(injected("rename", call, from));
        auto src = TRY(resolve(call, from));
        std::optional<std::string> dst;
        if (to) dst = TRY(resolve(call, *to)).windows;
        // A rename at the restart replaces a file at its target only when asked to now: the list
        // records it ("!" before the target in the Session Manager's value).
        nlohmann::json entry = {{"from", src.windows}, {"to", dst ? nlohmann::json(*dst) : nlohmann::json(nullptr)}};
        if (dst) entry["replace"] = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
        machine::before_change();
        TRY_STATUS(machine::update_store("pending.json", nlohmann::json::array(), [&](nlohmann::json& list) {
            if (!list.is_array()) list = nlohmann::json::array();
            list.push_back(entry);
            return true;
        }));
        machine::journal("restart-list", entry);
        return success();
    }
    if (!to) return Error::win32(call, ERROR_INVALID_PARAMETER);
    TRY_STATUS(injected("rename", call, from));
    auto src = TRY(resolve(call, from));
    auto dst = rename_target(src, TRY(resolve(call, *to)));
    if (src.drive != dst.drive && (flags & MOVEFILE_COPY_ALLOWED)) {
        TRY_STATUS(CopyFileExW(from, *to));
        return DeleteFileW(from);
    }
    TRY_STATUS(check_rename(call, src, dst, flags & MOVEFILE_REPLACE_EXISTING, {}));
    return do_rename(call, src, dst, flags & MOVEFILE_WRITE_THROUGH);
}

Status MoveFileW(std::string_view from, std::string_view to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

Status DeleteFileW(std::string_view path) {
    constexpr std::string_view call = "DeleteFileW";
    TRY_STATUS(injected("delete", call, path));
    auto p = TRY(resolve(call, path));
    struct stat st;
    if (::lstat(p.host.c_str(), &st) != 0) return missing(call, p);
    if (S_ISDIR(st.st_mode)) return Error::win32(call, ERROR_ACCESS_DENIED);
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) return Error::win32(call, ERROR_ACCESS_DENIED);
    TRY_STATUS(security::check_delete(call, p.host));
    // A link opened itself is deleted only as its opens share delete, like any object.
    if (auto code = share::forbids(key_of(st), share::Use::delete_file, {}, p.host)) return Error::win32(call, *code);
    machine::before_change();
    const bool gone = TRY(share::delete_name(call, key_of(st), p.host, deletes_name_at_once(), {},
                                             [&] { return removal(::unlink(p.host.c_str())); }));
    if (gone) security::removed(st);
    return success();
}

Status CopyFileExW(std::string_view from, std::string_view to) {
    constexpr std::string_view call = "CopyFileExW";
    TRY_STATUS(injected("copy", call, from));
    auto src = TRY(resolve(call, from));
    auto dst = TRY(resolve(call, to));
    struct stat sst, dstst;
    if (::stat(src.host.c_str(), &sst) != 0) return missing(call, src);
    if (S_ISDIR(sst.st_mode) || share::pending(key_of(sst), src.host)) return Error::win32(call, ERROR_ACCESS_DENIED);
    TRY_STATUS(security::check_read(call, src.host, FILE_READ_DATA));
    if (!dst.parent_exists) return Error::win32(call, ERROR_PATH_NOT_FOUND);
    security::Creation creation;
    const bool replaces = ::stat(dst.host.c_str(), &dstst) == 0;
    if (replaces) {
        if (S_ISDIR(dstst.st_mode) || !(dstst.st_mode & S_IWUSR)) return Error::win32(call, ERROR_ACCESS_DENIED);
        TRY_STATUS(security::check_write(call, dst.host, FILE_WRITE_DATA));
        if (auto code = share::forbids(key_of(dstst), share::Use::write, {}, dst.host))
            return Error::win32(call, *code);
    } else {
        creation = TRY(security::check_create(call, dst.host, false));
    }
    auto bytes = TRY(plat_internal::read_host_file(src.host).context(std::string(from)));
    machine::before_change();
    int fd = ::open(dst.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, sst.st_mode & 0777);
    if (fd < 0) return errno_error(call, errno);
    if (!replaces) security::created(dst.host, creation);
    if (int e = plat_internal::write_all(fd, bytes)) {
        ::close(fd);
        return errno_error(call, e);
    }
    ::close(fd);
    return success();
}

Status CopyFileW(std::string_view from, std::string_view to, bool fail_if_exists) {
    if (fail_if_exists && fs::exists(to)) return Error::win32("CopyFileW", ERROR_FILE_EXISTS);
    return CopyFileExW(from, to);
}

Status CreateDirectoryW(std::string_view path) {
    constexpr std::string_view call = "CreateDirectoryW";
    TRY_STATUS(injected("mkdir", call, path));
    auto p = TRY(resolve(call, path));
    struct stat st;
    if (::lstat(p.host.c_str(), &st) == 0) {
        if (share::pending(key_of(st), p.host)) return Error::win32(call, ERROR_ACCESS_DENIED);
        if (::lstat(p.host.c_str(), &st) == 0) return Error::win32(call, ERROR_ALREADY_EXISTS);
    }
    if (!p.parent_exists) return Error::win32(call, ERROR_PATH_NOT_FOUND);
    const auto creation = TRY(security::check_create(call, p.host, true));
    machine::before_change();
    if (::mkdir(p.host.c_str(), 0777) != 0) return errno_error(call, errno);
    security::created(p.host, creation);
    return success();
}

Status RemoveDirectoryW(std::string_view path) {
    constexpr std::string_view call = "RemoveDirectoryW";
    TRY_STATUS(injected("rmdir", call, path));
    auto p = TRY(resolve(call, path));
    struct stat st;
    if (::lstat(p.host.c_str(), &st) != 0) return missing(call, p);
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (::stat(p.host.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
            return Error::win32(call, ERROR_DIRECTORY);
    } else if (!S_ISDIR(st.st_mode)) {
        return Error::win32(call, ERROR_DIRECTORY);
    }
    TRY_STATUS(security::check_delete(call, p.host));
    if (auto code = share::forbids(key_of(st), share::Use::delete_file, {}, p.host)) return Error::win32(call, *code);
    const bool link = S_ISLNK(st.st_mode);
    // The folder is marked for deletion through its open, which a read-only one refuses before
    // its entries are looked at (MS-FSA 2.1.5.15.3: STATUS_CANNOT_DELETE).
    if (!link && !(st.st_mode & S_IWUSR)) return Error::win32(call, ERROR_ACCESS_DENIED);
    if (!link && !folder_empty(p.host)) return Error::win32(call, ERROR_DIR_NOT_EMPTY);
    machine::before_change();
    const bool gone = TRY(share::delete_name(call, key_of(st), p.host, deletes_name_at_once(), {}, [&] {
        return removal(link ? ::unlink(p.host.c_str()) : ::rmdir(p.host.c_str()));
    }));
    if (gone) security::removed(st);
    return success();
}

Result<std::uint32_t> GetFileAttributesW(std::string_view path) {
    auto d = TRY(GetFileAttributesExW(path));
    return d.attributes;
}

Status SetFileAttributesW(std::string_view path, std::uint32_t attributes) {
    constexpr std::string_view call = "SetFileAttributesW";
    auto p = TRY(resolve(call, path));
    struct stat st;
    if (::stat(p.host.c_str(), &st) != 0) return missing(call, p);
    // The file is opened for FILE_WRITE_ATTRIBUTES to set them (FILE_BASIC_INFORMATION; MS-FSA
    // 2.1.5.15.2): its list must grant that right, or the caller may not mark it read-only.
    TRY_STATUS(security::check_write(call, p.host, FILE_WRITE_ATTRIBUTES));
    machine::before_change();
    if (::chmod(p.host.c_str(), with_read_only(st.st_mode, attributes & FILE_ATTRIBUTE_READONLY)) != 0)
        return errno_error(call, errno);
    return success();
}

Result<FileAttributeData> GetFileAttributesExW(std::string_view path) {
    constexpr std::string_view call = "GetFileAttributesExW";
    auto p = TRY(resolve(call, path));
    struct stat st;
    if (::lstat(p.host.c_str(), &st) != 0) return missing(call, p);
    // The attributes are read through an open of the name, which a name waiting for deletion
    // refuses to everyone (DeleteFileW remarks; MS-FSA 2.1.5.1.2: STATUS_DELETE_PENDING). The
    // delete marks that one name (MS-FSA 2.1.5.15.3: Open.Link.IsDeleted): the file's other
    // hard-linked names read as before.
    if (share::pending(key_of(st), p.host)) return Error::win32(call, ERROR_ACCESS_DENIED);
    // A pending delete whose holders ended has just been completed.
    if (::lstat(p.host.c_str(), &st) != 0) return missing(call, p);
    return attributes_of(p.host, st);
}

Result<DiskSpace> GetDiskFreeSpaceExW(std::string_view path) {
    constexpr std::string_view call = "GetDiskFreeSpaceExW";
    auto p = TRY(resolve(call, path));
    struct stat st;
    if (::stat(p.host.c_str(), &st) != 0) return missing(call, p);
    if (!p.drive.empty()) {
        if (auto s = machine::settings()) {
            auto vols = s->value("volumes", nlohmann::json::object());
            if (vols.contains(p.drive)) {
                auto& v = vols[p.drive];
                DiskSpace d;
                d.total_bytes = v.value("total_bytes", std::uint64_t{0});
                d.total_free_bytes = v.value("free_bytes", std::uint64_t{0});
                d.free_bytes_available = d.total_free_bytes;
                return d;
            }
        }
    }
    struct statvfs vf;
    if (::statvfs(p.host.c_str(), &vf) != 0) return errno_error(call, errno);
    DiskSpace d;
    d.total_bytes = static_cast<std::uint64_t>(vf.f_blocks) * vf.f_frsize;
    d.total_free_bytes = static_cast<std::uint64_t>(vf.f_bfree) * vf.f_frsize;
    d.free_bytes_available = static_cast<std::uint64_t>(vf.f_bavail) * vf.f_frsize;
    return d;
}

std::uint32_t GetDriveTypeW(std::string_view root_path) {
    auto p = resolve("GetDriveTypeW", root_path);
    // Only a root names a drive; a folder below one (without a volume mounted there) does not.
    if (!p || p->windows.empty() || p->windows.back() != '\\') return DRIVE_NO_ROOT_DIR;
    if (p->drive.empty()) return DRIVE_REMOTE;
    if (auto settings = machine::settings(); settings && settings->contains("network_drives")) {
        for (const auto& letter : (*settings)["network_drives"])
            if (letter.is_string() && text::iequals_ascii(letter.get<std::string>(), p->drive)) return DRIVE_REMOTE;
    }
    return DRIVE_FIXED;
}

Status CreateSymbolicLinkW(std::string_view link, std::string_view target, bool directory) {
    constexpr std::string_view call = "CreateSymbolicLinkW";
    auto l = TRY(resolve(call, link));
    auto t = TRY(resolve(call, target));
    struct stat st;
    if (::lstat(l.host.c_str(), &st) == 0) return Error::win32(call, ERROR_ALREADY_EXISTS);
    if (!l.parent_exists) return Error::win32(call, ERROR_PATH_NOT_FOUND);
    const auto creation = TRY(security::check_create(call, l.host, directory));
    machine::before_change();
    if (::symlink(t.host.c_str(), l.host.c_str()) != 0) return errno_error(call, errno);
    security::created(l.host, creation);
    return success();
}

Status CreateHardLinkW(std::string_view new_name, std::string_view existing) {
    constexpr std::string_view call = "CreateHardLinkW";
    TRY_STATUS(injected("link", call, new_name));
    auto l = TRY(resolve(call, new_name));
    auto t = TRY(resolve(call, existing));
    struct stat tst, lst;
    if (::stat(t.host.c_str(), &tst) != 0) return missing(call, t);
    if (S_ISDIR(tst.st_mode)) return Error::win32(call, ERROR_ACCESS_DENIED);
    // The existing file is opened, which a name waiting for deletion refuses (MS-FSA 2.1.5.1.2:
    // STATUS_DELETE_PENDING); a link named by `existing` leads to a name of its target's.
    const bool via_link = ::lstat(t.host.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    if (share::pending(key_of(tst), via_link ? std::string() : t.host)) return Error::win32(call, ERROR_ACCESS_DENIED);
    if (!l.parent_exists) return Error::win32(call, ERROR_PATH_NOT_FOUND);
    if (::lstat(l.host.c_str(), &lst) == 0) return Error::win32(call, ERROR_ALREADY_EXISTS);
    if (l.drive != t.drive) return Error::win32(call, ERROR_NOT_SAME_DEVICE);
    // Windows opens the existing file for FILE_WRITE_ATTRIBUTES to add a name to it.
    TRY_STATUS(security::check_write(call, t.host, FILE_WRITE_ATTRIBUTES));
    (void)TRY(security::check_create(call, l.host, false));
    // Its list is the file's own from now on, whichever folder a name of it is in.
    TRY_STATUS(security::keep_list_with_file(t.host));
    machine::before_change();
    char real[4096];
    if (!::realpath(t.host.c_str(), real)) return errno_error(call, errno);
    if (::link(real, l.host.c_str()) != 0) return errno_error(call, errno);
    machine::journal("hard-link", {{"path", l.windows}, {"target", t.windows}});
    return success();
}

}  // namespace ft::win

namespace ft::fs {

using namespace ft::win;

namespace {

// The entries of the open folder `fd` (at host path `here`), in name order.
std::vector<FindData> entries_of(int fd, const std::string& here) {
    std::vector<FindData> out;
    DIR* d = ::fdopendir(::dup(fd));
    if (!d) return out;
    ::rewinddir(d);
    while (dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        auto a = attributes_of(here + "/" + std::string(n), st);
        out.push_back({std::string(n), a.attributes, a.size, a.reparse_tag});
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const FindData& a, const FindData& b) { return a.name < b.name; });
    return out;
}

// The name a path leads to: itself, or the name a link there points at, as an open following the
// link parses its target again. Empty (any name of the object) past a link that leads to another.
std::string name_reached(const std::string& host, const struct stat& lst) {
    if (!S_ISLNK(lst.st_mode)) return host;
    char target[4096];
    const ssize_t n = ::readlink(host.c_str(), target, sizeof target - 1);
    if (n <= 0 || target[0] != '/') return {};
    const std::string named(target, static_cast<std::size_t>(n));
    struct stat next;
    if (::lstat(named.c_str(), &next) != 0 || S_ISLNK(next.st_mode)) return {};
    return named;
}

}  // namespace

Result<std::vector<FindData>> list_directory(std::string_view folder) {
    constexpr std::string_view call = "FindFirstFileW";
    auto p = TRY(plat_internal::resolve(call, folder));
    struct stat st;
    if (::stat(p.host.c_str(), &st) != 0) return Error::win32(call, ERROR_PATH_NOT_FOUND);
    if (!S_ISDIR(st.st_mode)) return Error::win32(call, ERROR_DIRECTORY);
    // Windows opens the folder for listing (with backup intent), sharing everything: the list must
    // grant listing, and an open of the folder that does not share reading refuses it.
    auto opened = open_object(call, folder, FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_SHARE_ALL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
    if (!opened) return std::move(opened).error();
    const std::string now = host_path_of(opened->state()->fd);
    return entries_of(opened->state()->fd, now.empty() ? p.host : now);
}

Result<std::vector<FindData>> machine_listing(std::string_view folder) {
    constexpr std::string_view call = "FindFirstFileW";
    auto p = TRY(plat_internal::resolve(call, folder));
    const int fd = ::open(p.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        struct stat st;
        if (::stat(p.host.c_str(), &st) == 0) return Error::win32(call, ERROR_DIRECTORY);
        return Error::win32(call, ERROR_PATH_NOT_FOUND);
    }
    auto out = entries_of(fd, p.host);
    ::close(fd);
    return out;
}

Result<FileAttributeData> metadata(std::string_view path) {
    constexpr std::string_view call = "GetFileAttributesExW";
    auto p = TRY(plat_internal::resolve(call, path));
    struct stat st, lst;
    // Opened as GetFileAttributesExW opens it: a name waiting for deletion, or a link to an object
    // whose name is, opens for no one. Only that name: the file's other hard-linked names read as
    // before (MS-FSA 2.1.5.15.3: Open.Link.IsDeleted).
    const bool named = ::lstat(p.host.c_str(), &lst) == 0;
    const bool reached = ::stat(p.host.c_str(), &st) == 0;
    if ((named && share::pending(key_of(lst), p.host)) ||
        (reached && share::pending(key_of(st), named ? name_reached(p.host, lst) : p.host)))
        return Error::win32(call, ERROR_ACCESS_DENIED);
    if (::stat(p.host.c_str(), &st) != 0) {
        if (::lstat(p.host.c_str(), &lst) == 0) return Error::win32(call, ERROR_FILE_NOT_FOUND);
        return Error::win32(call, p.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    }
    FileAttributeData d;
    d.attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) d.attributes |= FILE_ATTRIBUTE_READONLY;
    d.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    d.last_write_time = 116444736000000000ull + static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 10000000ull;
    return d;
}

bool exists(std::string_view path) {
    auto read = GetFileAttributesExW(path);
    if (read) return true;
    const auto code = read.error().win32_code();
    return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
}

bool is_directory(std::string_view path) {
    auto m = metadata(path);
    return m && (m->attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

std::string_view parent_of(std::string_view path) {
    auto bs = path.find_last_of("\\/");
    if (bs == std::string_view::npos) return {};
    return path.substr(0, bs);
}

}  // namespace

Status create_dir_all(std::string_view path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    if (path.empty() || (path.size() == 2 && path[1] == ':')) return success();
    if (is_directory(path)) return success();
    auto parent = parent_of(path);
    if (!parent.empty() && !(parent.size() == 2 && parent[1] == ':') && parent != "\\\\?" && parent != "\\\\.")
        TRY_STATUS(create_dir_all(parent));
    auto made = CreateDirectoryW(path);
    if (!made && !(made.error().win32_code() == ERROR_ALREADY_EXISTS && is_directory(path))) return made;
    return success();
}

namespace {

// A folder is listed as FindFirstFileW lists it: its list must grant listing, and an open of it
// that does not share reading refuses the listing's open.
Status listing_allowed(const std::string& host, const struct stat& folder) {
    constexpr std::string_view call = "FindFirstFileW";
    TRY_STATUS(security::check_read(call, host, FILE_LIST_DIRECTORY));
    // The listing's open lasts only as long as this call: it is checked against the opens there,
    // not added to them.
    if (auto refused = share::would_refuse(key_of(folder), FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_SHARE_ALL))
        return Error::win32(call, *refused);
    return success();
}

// Clears the read-only attribute of the entry `name` of the open folder `dir` (seen as `st`), as
// its owner does through an open of the entry itself (CreateFileW for FILE_WRITE_ATTRIBUTES with
// FILE_FLAG_OPEN_REPARSE_POINT, then SetFileBasicInfo): the list must grant that right, and a
// name swapped meanwhile for something else is left alone. An open for attributes alone takes no
// part in sharing.
Status clear_read_only_at(int dir, const std::string& name, const std::string& host, struct stat& st) {
    constexpr std::string_view call = "SetFileInformationByHandle";
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return success();
    TRY_STATUS(security::check_write("CreateFileW", host, FILE_WRITE_ATTRIBUTES, false));
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno_error("CreateFileW", errno);
    struct stat opened;
    Status cleared;
    if (::fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
        cleared = Error::win32(call, ERROR_SHARING_VIOLATION);
    } else {
        machine::before_change();
        if (::fchmod(fd, with_read_only(opened.st_mode, false)) != 0) cleared = errno_error(call, errno);
        else st.st_mode |= S_IWUSR;
    }
    ::close(fd);
    return cleared;
}

// Deletes the entry `name` of the open folder `dir` with the checks of DeleteFileW or
// RemoveDirectoryW; a folder is emptied first through its own handle. Nothing is looked up by
// a path from the volume root again, so a folder swapped for a link meanwhile is never entered.
Status remove_entry_at(int dir, const std::string& name, ReadOnly read_only) {
    const std::string folder_host = host_path_of(dir);
    const std::string host = folder_host + "/" + name;
    const auto windows = machine::windows_path(host).value_or(host);
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return success();
        return errno_error("DeleteFileW", errno);
    }
    if (read_only == ReadOnly::clear) TRY_STATUS(clear_read_only_at(dir, name, host, st));
    if (S_ISDIR(st.st_mode)) {
        constexpr std::string_view call = "RemoveDirectoryW";
        const int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) return errno_error(call, errno);
        struct stat opened;
        Status emptied;
        if (::fstat(child, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
            emptied = Error::win32(call, ERROR_SHARING_VIOLATION);
        } else if (emptied = listing_allowed(host, opened); emptied) {
            std::vector<std::string> names;
            if (DIR* d = ::fdopendir(::dup(child))) {
                while (dirent* e = ::readdir(d)) {
                    std::string_view n(e->d_name);
                    if (n != "." && n != "..") names.emplace_back(n);
                }
                ::closedir(d);
            }
            std::sort(names.begin(), names.end());
            for (const auto& n : names) {
                emptied = remove_entry_at(child, n, read_only);
                if (!emptied) break;
            }
        }
        ::close(child);
        TRY_STATUS(std::move(emptied));
        TRY_STATUS(injected("rmdir", call, windows));
        struct stat now;
        if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != st.st_ino ||
            now.st_dev != st.st_dev)
            return Error::win32(call, ERROR_SHARING_VIOLATION);
        TRY_STATUS(security::check_delete(call, host));
        if (auto code = share::forbids(key_of(st), share::Use::delete_file, {}, host)) return Error::win32(call, *code);
        // As RemoveDirectoryW: a read-only folder is not marked for deletion, whether or not it
        // was emptied (MS-FSA 2.1.5.15.3: STATUS_CANNOT_DELETE).
        if (!(now.st_mode & S_IWUSR)) return Error::win32(call, ERROR_ACCESS_DENIED);
        if (!folder_empty(host)) return Error::win32(call, ERROR_DIR_NOT_EMPTY);
        machine::before_change();
        const bool gone = TRY(share::delete_name(call, key_of(st), host, deletes_name_at_once(), {},
                                                 [&] { return removal(::unlinkat(dir, name.c_str(), AT_REMOVEDIR)); }));
        if (gone) security::removed(st);
    } else {
        constexpr std::string_view call = "DeleteFileW";
        TRY_STATUS(injected("delete", call, windows));
        if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) return Error::win32(call, ERROR_ACCESS_DENIED);
        TRY_STATUS(security::check_delete(call, host));
        // A link opened itself is deleted only as its opens share delete, like any object.
        if (auto code = share::forbids(key_of(st), share::Use::delete_file, {}, host)) return Error::win32(call, *code);
        machine::before_change();
        const bool gone = TRY(share::delete_name(call, key_of(st), host, deletes_name_at_once(), {},
                                                 [&] { return removal(::unlinkat(dir, name.c_str(), 0)); }));
        if (gone) security::removed(st);
    }
    return success();
}

}  // namespace

Status remove_dir_all(std::string_view path, ReadOnly read_only) {
    constexpr std::string_view call = "RemoveDirectoryW";
    auto attrs = TRY(GetFileAttributesExW(path));
    if (!(attrs.attributes & FILE_ATTRIBUTE_DIRECTORY)) return Error::win32(call, ERROR_DIRECTORY);
    auto p = TRY(plat_internal::resolve(call, path));
    const auto slash = p.host.rfind('/');
    const int parent = ::open(p.host.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return errno_error(call, errno);
    // A link or junction is removed itself, never followed.
    Status removed = remove_entry_at(parent, p.host.substr(slash + 1), read_only);
    ::close(parent);
    return removed;
}

Result<std::string> read_file(std::string_view path) {
    auto f = TRY(CreateFileW(path, GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING));
    // Sized once from the file (a whole program is read this way), then read on to the end in
    // case the file grew since.
    std::string out;
    if (auto size = GetFileSizeEx(f)) out.reserve(static_cast<std::size_t>(*size) + 1);
    std::uint8_t buf[65536];
    for (;;) {
        auto n = TRY(ReadFile(f, buf));
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(buf), n);
    }
    return out;
}

Status write_all(FileHandle& file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::uint32_t written = TRY(WriteFile(file, bytes));
        if (written == 0) return Error::msg("failed to write whole buffer");
        bytes = bytes.subspan(written);
    }
    return success();
}

Status write_all(FileHandle& file, std::string_view bytes) {
    return write_all(file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Status write_file(std::string_view path, std::string_view bytes) {
    auto f = TRY(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_ALL, CREATE_ALWAYS));
    TRY_STATUS(write_all(f, bytes));
    return CloseHandle(f);
}

std::string join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '\\' && out.back() != '/' && !(out.size() == 2 && out[1] == ':')) out += '\\';
    out += name;
    return out;
}

}  // namespace ft::fs
