#include "plat/pipe.h"

#include "plat/fs_state.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ft::win {
namespace {

using plat_internal::errno_error;
using plat_internal::FileLock;

// The name of a pipe's socket, after the machine and the pipe's name (case-insensitive, as
// Windows pipe names are).
Result<std::string> socket_name(std::string_view call, std::string_view path) {
    if (!text::starts_with_ascii_ci(path, "\\\\.\\pipe\\") || path.size() <= 9)
        return Error::win32(call, ERROR_INVALID_NAME);
    auto root = TRY(machine::root());
    std::string key = root + "|" + text::fold_name(path.substr(9));
    char name[64];
    std::snprintf(name, sizeof name, "ftpipe-%016zx-%zu", std::hash<std::string>{}(key), key.size());
    return std::string(name);
}

// A pipe is a Unix stream socket in the abstract namespace, under its socket name.
Result<sockaddr_un> address(std::string_view call, std::string_view path, socklen_t& len) {
    const std::string name = TRY(socket_name(call, path));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    addr.sun_path[0] = '\0';
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return addr;
}

// Beside the socket, in the machine's pipes folder: the pipe's descriptor ("<socket>.sd", written
// by its server) and the guard that servers hold while they take the name and write it, and
// clients while they check it, so that a client reads the descriptor of the server that holds
// the name, never one an earlier server of the name left behind.
struct PipeFiles {
    std::string descriptor;
    FileLock guard;
};

Result<PipeFiles> guarded(std::string_view call, std::string_view path) {
    const std::string folder = TRY(machine::root()) + "/pipes";
    (void)::mkdir(folder.c_str(), 0777);
    const std::string base = folder + "/" + TRY(socket_name(call, path));
    return PipeFiles{base + ".sd", TRY(FileLock::take(base + ".guard"))};
}

// Whether a server holds the pipe's name now: the name cannot be bound. Asked under the guard,
// while no server can take or give up the name but by ending.
Result<bool> served(std::string_view call, std::string_view path) {
    socklen_t len = 0;
    auto addr = TRY(address(call, path, len));
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return errno_error(call, errno);
    const bool taken = ::bind(probe, reinterpret_cast<sockaddr*>(&addr), len) != 0 && errno == EADDRINUSE;
    ::close(probe);
    return taken;
}

// A listening socket bound to the pipe's name. At most one client waits to be taken; a further
// one is told that the pipe is busy.
Result<int> listen_on(std::string_view call, std::string_view name, std::uint32_t open_mode) {
    socklen_t len = 0;
    auto addr = TRY(address(call, name, len));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_error(call, errno);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EADDRINUSE)
            return Error::win32(call,
                                (open_mode & FILE_FLAG_FIRST_PIPE_INSTANCE) ? ERROR_ACCESS_DENIED : ERROR_PIPE_BUSY);
        return errno_error(call, e);
    }
    if (::listen(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        return errno_error(call, e);
    }
    return fd;
}

// The name a server that rejects remote clients holds beside its pipe's, for such a client to find.
std::string local_only_mark(std::string_view name) { return std::string(name) + "\x01local-only"; }

}  // namespace

Result<FileHandle> CreateNamedPipeW(std::string_view name, std::uint32_t open_mode, std::uint32_t pipe_mode,
                                    std::uint32_t, std::uint32_t, std::uint32_t, std::string_view sddl) {
    constexpr std::string_view call = "CreateNamedPipeW";
    // Byte or message type and read mode, no-wait, and the remote-client bit; nothing else.
    if (pipe_mode & ~0xFu) return Error::win32(call, ERROR_INVALID_PARAMETER);
    if (auto code = machine::fault_error("pipe", name, call)) return Error::win32(call, *code);
    // The pipe's list: the one given, or the default one ("Named Pipe Security and Access Rights").
    std::string descriptor;
    if (sddl.empty()) {
        descriptor = TRY(plat_internal::access::pipe_descriptor(call, nullptr));
    } else {
        auto given = TRY(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1));
        descriptor = TRY(plat_internal::access::pipe_descriptor(call, &given.descriptor()));
    }
    auto files = TRY(guarded(call, name));
    auto state = std::make_unique<FileHandle::State>();
    state->kind = FileHandle::State::Kind::pipe_server;
    state->windows = std::string(name);
    state->access = GENERIC_READ;
    state->listen_fd = TRY(listen_on(call, name, open_mode));
    const bool local_only = pipe_mode & PIPE_REJECT_REMOTE_CLIENTS;
    if (local_only) state->local_only_fd = TRY(listen_on(call, local_only_mark(name), 0));
    TRY_STATUS(plat_internal::write_host_file(files.descriptor, descriptor));
    // Closing the server takes its descriptor away with the name.
    state->host = files.descriptor;
    machine::journal("pipe", {{"name", name}, {"sddl", sddl}, {"reject_remote_clients", local_only}});
    return FileHandle(std::move(state));
}

Result<FileHandle> CreateNamedPipeW(std::string_view name, std::uint32_t open_mode, std::uint32_t pipe_mode,
                                    std::uint32_t max_instances, std::uint32_t out_buffer_size,
                                    std::uint32_t in_buffer_size, const SECURITY_ATTRIBUTES& attributes) {
    if (attributes.nLength != sizeof_security_attributes || !attributes.lpSecurityDescriptor ||
        !attributes.lpSecurityDescriptor->valid())
        return Error::win32("CreateNamedPipeW", ERROR_INVALID_PARAMETER);
    return CreateNamedPipeW(name, open_mode, pipe_mode, max_instances, out_buffer_size, in_buffer_size,
                            attributes.lpSecurityDescriptor->sddl());
}

Status ConnectNamedPipe(FileHandle& server) {
    constexpr std::string_view call = "ConnectNamedPipe";
    auto* s = server.state();
    if (!s || s->kind != FileHandle::State::Kind::pipe_server) return Error::win32(call, ERROR_INVALID_HANDLE);
    if (s->fd >= 0) return Error::win32(call, ERROR_PIPE_CONNECTED);
    if (s->listen_fd < 0) return Error::win32(call, ERROR_INVALID_HANDLE);
    int fd = -1;
    for (;;) {
        fd = ::accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) break;
        if (errno != EINTR) return errno_error(call, errno);
    }
    s->fd = fd;
    // One instance: while connected, the name takes no other client, yet stays this server's.
    ::shutdown(s->listen_fd, SHUT_RD);
    ucred cred{};
    socklen_t cl = sizeof cred;
    s->peer_pid = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cl) == 0 ? static_cast<std::uint32_t>(cred.pid) : 0;
    return success();
}

Status DisconnectNamedPipe(FileHandle& server) {
    constexpr std::string_view call = "DisconnectNamedPipe";
    auto* s = server.state();
    if (!s || s->kind != FileHandle::State::Kind::pipe_server || s->listen_fd < 0)
        return Error::win32(call, ERROR_INVALID_HANDLE);
    if (s->fd >= 0) {
        ::close(s->fd);
        s->fd = -1;
        s->peer_pid = 0;
    }
    // The listener that refused clients gives way to one that takes the next, under the pipe's
    // guard: no other server can take the name, nor a client find it free, in between.
    auto files = TRY(guarded(call, s->windows));
    ::close(s->listen_fd);
    s->listen_fd = -1;
    s->listen_fd = TRY(listen_on(call, s->windows, FILE_FLAG_FIRST_PIPE_INSTANCE));
    return success();
}

Result<std::uint32_t> GetNamedPipeClientProcessId(FileHandle& server) {
    auto* s = server.state();
    if (!s || s->kind != FileHandle::State::Kind::pipe_server || s->fd < 0)
        return Error::win32("GetNamedPipeClientProcessId", ERROR_INVALID_HANDLE);
    return s->peer_pid;
}

}  // namespace ft::win

namespace ft::plat_internal {

Result<win::FileHandle> open_pipe_client(std::string_view path, std::uint32_t access, std::uint32_t flags,
                                         bool remote) {
    constexpr std::string_view call = "CreateFileW";
    if (auto code = machine::fault_error("pipe", path, call)) return Error::win32(call, *code);
    if (remote) {
        // A server made with PIPE_REJECT_REMOTE_CLIENTS turns a remote client away.
        socklen_t mark_len = 0;
        auto mark = TRY(win::address(call, win::local_only_mark(path), mark_len));
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (probe < 0) return errno_error(call, errno);
        const bool marked = ::connect(probe, reinterpret_cast<sockaddr*>(&mark), mark_len) == 0 || errno == EAGAIN;
        ::close(probe);
        if (marked) return Error::win32(call, win::ERROR_ACCESS_DENIED);
    }
    // The pipe's list decides who opens it for what (CreateNamedPipeW; "Named Pipe Security and
    // Access Rights": the client's open is checked against it); a name nobody serves is not found.
    auto files = TRY(win::guarded(call, path));
    if (TRY(win::served(call, path))) {
        auto kept = read_host_file(files.descriptor);
        if (kept && !plat_internal::access::kernel_access(*kept, access))
            return Error::win32(call, win::ERROR_ACCESS_DENIED);
    }
    socklen_t len = 0;
    auto addr = TRY(win::address(call, path, len));
    auto state = std::make_unique<win::FileHandle::State>();
    state->kind = win::FileHandle::State::Kind::pipe_client;
    state->windows = std::string(path);
    state->access = access;
    // Connecting does not wait: a server that already has a client waiting is busy.
    state->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state->fd < 0) return errno_error(call, errno);
    while (::connect(state->fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        if (errno == EINTR) continue;
        if (errno == ECONNREFUSED || errno == ENOENT) return Error::win32(call, win::ERROR_FILE_NOT_FOUND);
        if (errno == EAGAIN) return Error::win32(call, win::ERROR_PIPE_BUSY);
        return errno_error(call, errno);
    }
    ::fcntl(state->fd, F_SETFL, ::fcntl(state->fd, F_GETFL) & ~O_NONBLOCK);
    // The client only writes: a one-way pipe.
    ::shutdown(state->fd, SHUT_RD);
    // Without a quality of service the server may act as the client in full.
    const std::uint32_t level = (flags & win::SECURITY_SQOS_PRESENT) ? (flags >> 16) & 3u : 2u;
    static constexpr const char* level_names[] = {"anonymous", "identification", "impersonation", "delegation"};
    machine::journal("pipe-open",
                     {{"path", std::string(path)}, {"impersonation", level_names[level]}, {"remote", remote}});
    return win::FileHandle(std::move(state));
}

}  // namespace ft::plat_internal
