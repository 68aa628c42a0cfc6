#include "plat/pipe.h"

#include "plat/fs_state.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <string>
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
// by its first instance's server), its instance count ("<socket>.instances", the same) and the
// guard that servers hold while they take the name and write them, and clients while they check
// it, so that a client reads the descriptor of the servers that hold the name, never one an
// earlier server of the name left behind.
struct PipeFiles {
    std::string descriptor;
    std::string instances;
    FileLock guard;
};

Result<PipeFiles> guarded(std::string_view call, std::string_view path) {
    const std::string folder = TRY(machine::root()) + "/pipes";
    (void)::mkdir(folder.c_str(), 0777);
    const std::string base = folder + "/" + TRY(socket_name(call, path));
    return PipeFiles{base + ".sd", base + ".instances", TRY(FileLock::take(base + ".guard"))};
}

// The most instances a pipe may have ("PIPE_UNLIMITED_INSTANCES").
constexpr std::uint32_t unlimited_instances = 255;

// The socket name of a pipe's instance: the pipe's own for the first place, a name of its own
// beside it for each further one.
std::string instance_name(std::string_view path, std::uint32_t place) {
    if (place == 0) return std::string(path);
    return std::string(path) + "\x01instance-" + std::to_string(place);
}

// How many instances the pipe's first server allowed (one when none is recorded). Read under the
// guard.
std::uint32_t instance_count(const PipeFiles& files) {
    auto kept = plat_internal::read_host_file(files.instances);
    if (!kept) return 1;
    const unsigned long n = std::strtoul(kept->c_str(), nullptr, 10);
    return n < 1 ? 1 : n > unlimited_instances ? unlimited_instances : static_cast<std::uint32_t>(n);
}

// Whether a server holds that socket name now: it cannot be bound.
Result<bool> bound(std::string_view call, std::string_view socket_path) {
    socklen_t len = 0;
    auto addr = TRY(address(call, socket_path, len));
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return errno_error(call, errno);
    const bool taken = ::bind(probe, reinterpret_cast<sockaddr*>(&addr), len) != 0 && errno == EADDRINUSE;
    ::close(probe);
    return taken;
}

// Whether any server instance holds the pipe now. Asked under the guard, while no server can take
// or give up an instance but by ending.
Result<bool> served(std::string_view call, std::string_view path, const PipeFiles& files) {
    const std::uint32_t count = instance_count(files);
    for (std::uint32_t place = 0; place < count; ++place)
        if (TRY(bound(call, instance_name(path, place)))) return true;
    return false;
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
                                    std::uint32_t max_instances, std::uint32_t, std::uint32_t, std::string_view sddl) {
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
    if (TRY(served(call, name, files))) {
        // Another instance of a pipe that exists: it keeps the list and the instance count its
        // first server gave it, and its list must grant the caller the server end's rights and
        // FILE_CREATE_PIPE_INSTANCE ("Named Pipe Security and Access Rights"); a list that cannot
        // be read grants nothing.
        if (open_mode & FILE_FLAG_FIRST_PIPE_INSTANCE) return Error::win32(call, ERROR_ACCESS_DENIED);
        const std::uint32_t server_end = ((open_mode & PIPE_ACCESS_INBOUND) ? FILE_GENERIC_READ : 0u) |
            ((open_mode & PIPE_ACCESS_OUTBOUND) ? FILE_GENERIC_WRITE : 0u);
        auto kept = plat_internal::read_host_file(files.descriptor);
        if (!kept || !plat_internal::access::pipe_access(*kept, server_end | FILE_CREATE_PIPE_INSTANCE))
            return Error::win32(call, ERROR_ACCESS_DENIED);
        // The first free place up to the count; every one taken: the pipe is busy.
        const std::uint32_t count = instance_count(files);
        for (std::uint32_t place = 0; place < count && state->listen_fd < 0; ++place) {
            auto listening = listen_on(call, instance_name(name, place), 0);
            if (listening) {
                state->listen_fd = *listening;
                state->pipe_instance = place;
            } else if (listening.error().win32_code() != ERROR_PIPE_BUSY) {
                return std::move(listening).error();
            }
        }
        if (state->listen_fd < 0) return Error::win32(call, ERROR_PIPE_BUSY);
    } else {
        state->listen_fd = TRY(listen_on(call, name, open_mode));
        const std::uint32_t count = max_instances < 1 ? 1 : std::min(max_instances, unlimited_instances);
        TRY_STATUS(plat_internal::write_host_file(files.instances, std::to_string(count)));
        TRY_STATUS(plat_internal::write_host_file(files.descriptor, descriptor));
    }
    const bool local_only = pipe_mode & PIPE_REJECT_REMOTE_CLIENTS;
    if (local_only)
        state->local_only_fd = TRY(listen_on(call, local_only_mark(instance_name(name, state->pipe_instance)), 0));
    // Closing the pipe's last server takes its descriptor away with the name.
    state->host = files.descriptor;
    machine::journal(
        "pipe",
        {{"name", name}, {"sddl", sddl}, {"reject_remote_clients", local_only}, {"instance", state->pipe_instance}});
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
    s->listen_fd = TRY(listen_on(call, instance_name(s->windows, s->pipe_instance), FILE_FLAG_FIRST_PIPE_INSTANCE));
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
    // The pipe's list decides who opens it for what (CreateNamedPipeW; "Named Pipe Security and
    // Access Rights": the client's open is checked against it), and a list that cannot be read
    // lets no one in; a name nobody serves is not found.
    auto files = TRY(win::guarded(call, path));
    if (TRY(win::served(call, path, files))) {
        auto kept = read_host_file(files.descriptor);
        if (!kept || !plat_internal::access::pipe_access(*kept, access))
            return Error::win32(call, win::ERROR_ACCESS_DENIED);
    }
    auto state = std::make_unique<win::FileHandle::State>();
    state->kind = win::FileHandle::State::Kind::pipe_client;
    state->windows = std::string(path);
    state->access = access;
    // The client takes the first instance whose server waits. Connecting does not wait: an
    // instance whose server already has a client waiting is busy.
    const std::uint32_t count = win::instance_count(files);
    bool busy = false, refused_remote = false, connected = false;
    for (std::uint32_t place = 0; place < count && !connected; ++place) {
        const std::string instance = win::instance_name(path, place);
        if (remote) {
            // A server made with PIPE_REJECT_REMOTE_CLIENTS turns a remote client away.
            socklen_t mark_len = 0;
            auto mark = TRY(win::address(call, win::local_only_mark(instance), mark_len));
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (probe < 0) return errno_error(call, errno);
            const bool marked = ::connect(probe, reinterpret_cast<sockaddr*>(&mark), mark_len) == 0 || errno == EAGAIN;
            ::close(probe);
            if (marked) {
                refused_remote = true;
                continue;
            }
        }
        socklen_t len = 0;
        auto addr = TRY(win::address(call, instance, len));
        if (state->fd >= 0) ::close(state->fd);
        state->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (state->fd < 0) return errno_error(call, errno);
        for (;;) {
            if (::connect(state->fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
                connected = true;
                break;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN) busy = true;
            else if (errno != ECONNREFUSED && errno != ENOENT) return errno_error(call, errno);
            break;
        }
    }
    if (!connected) {
        if (refused_remote) return Error::win32(call, win::ERROR_ACCESS_DENIED);
        return Error::win32(call, busy ? win::ERROR_PIPE_BUSY : win::ERROR_FILE_NOT_FOUND);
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

void close_pipe_server(win::FileHandle::State& server) {
    constexpr std::string_view call = "CloseHandle";
    if (server.host.empty()) return;
    // Under the guard: no client reads the list, and no server makes an instance, while this one
    // goes and the pipe may go with it.
    auto files = win::guarded(call, server.windows);
    for (int* fd : {&server.listen_fd, &server.local_only_fd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    if (!files) return;
    auto still = win::served(call, server.windows, *files);
    if (still && !*still) {
        ::unlink(files->descriptor.c_str());
        ::unlink(files->instances.c_str());
    }
}

}  // namespace ft::plat_internal
