#include "plat/mutex.h"

#include "plat/clock.h"
#include "plat/fs.h"
#include "plat/fs_state.h"
#include "plat/internal.h"
#include "plat/machine.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace ft::win {

using plat_internal::errno_error;
using plat_internal::FileLock;

// A named mutex is two files in the machine's mutex folder: "<name>.handle", on which every
// handle holds a shared lock (so the mutex exists while someone holds one), and "<name>.owner",
// whose exclusive lock is the ownership and whose text is the owner's process id while it owns
// it (left behind by an owner that died, which makes the mutex abandoned).
struct MutexHandle::State {
    std::string base;
    int handle_fd = -1;
    int owner_fd = -1;
    bool existed = false;
    std::uint32_t owned = 0;  // recursion count of the owning thread
    std::thread::id owner;
    ~State() {
        if (owner_fd >= 0) ::close(owner_fd);
        if (handle_fd >= 0) ::close(handle_fd);
    }
};

namespace {

std::string file_name(std::string_view name) {
    // Object names are case-sensitive; only characters a file name cannot hold are escaped.
    std::string out;
    for (char c : name) {
        if (c == '\\') out += "~";
        else if (c == '/' || c == '%' || c == '~') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        } else out += c;
    }
    return out;
}

// Tries to take ownership now: WAIT_OBJECT_0 or WAIT_ABANDONED, or nullopt when another holds it.
Result<std::optional<std::uint32_t>> try_own(MutexHandle::State& s, bool block) {
    if (s.owner_fd < 0) {
        s.owner_fd = ::open((s.base + ".owner").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (s.owner_fd < 0) return errno_error("WaitForSingleObject", errno);
    }
    while (::flock(s.owner_fd, LOCK_EX | (block ? 0 : LOCK_NB)) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::optional<std::uint32_t>();
        return errno_error("WaitForSingleObject", errno);
    }
    char buf[32] = {};
    ssize_t n = ::pread(s.owner_fd, buf, sizeof buf - 1, 0);
    const bool abandoned = n > 0;
    std::string me = std::to_string(::getpid());
    if (::ftruncate(s.owner_fd, 0) != 0 || ::pwrite(s.owner_fd, me.data(), me.size(), 0) < 0) {
        ::flock(s.owner_fd, LOCK_UN);
        return errno_error("WaitForSingleObject", errno);
    }
    s.owned = 1;
    s.owner = std::this_thread::get_id();
    return std::optional<std::uint32_t>(abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0);
}

}  // namespace

MutexHandle::MutexHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
std::unique_ptr<MutexHandle::State> MutexHandle::take_state() { return std::move(state_); }
MutexHandle::MutexHandle() = default;
MutexHandle::MutexHandle(MutexHandle&&) noexcept = default;
MutexHandle& MutexHandle::operator=(MutexHandle&& other) noexcept {
    if (this != &other) {
        if (state_) (void)CloseHandle(*this);
        state_ = std::move(other.state_);
    }
    return *this;
}
MutexHandle::~MutexHandle() {
    if (state_) (void)CloseHandle(*this);
}
bool MutexHandle::already_existed() const { return state_ && state_->existed; }

Result<MutexHandle> CreateMutexW(std::string_view name, bool initial_owner, const SecurityDescriptor* descriptor) {
    constexpr std::string_view call = "CreateMutexW";
    if (auto code = machine::fault_error("mutex", name, call)) return Error::win32(call, *code);
    const std::string wanted = TRY(plat_internal::access::kernel_descriptor(call, descriptor));
    auto root = TRY(machine::root());
    auto state = std::make_unique<MutexHandle::State>();
    state->base = root + "/mutex/" + file_name(name);
    {
        // Creation is one step for every process: the guard keeps two creators from both
        // seeing the mutex as new.
        auto guard = TRY(FileLock::take(state->base + ".guard"));
        state->handle_fd = ::open((state->base + ".handle").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (state->handle_fd < 0) return errno_error(call, errno);
        if (::flock(state->handle_fd, LOCK_EX | LOCK_NB) == 0) {
            state->existed = false;
        } else if (errno == EWOULDBLOCK) {
            state->existed = true;
        } else {
            return errno_error(call, errno);
        }
        const std::string sd_file = state->base + ".sd";
        if (state->existed) {
            // The list of the mutex as its creator made it decides who else may open it.
            auto kept = plat_internal::read_host_file(sd_file);
            if (kept && !plat_internal::access::kernel_access(*kept, MUTEX_ALL_ACCESS))
                return Error::win32(call, ERROR_ACCESS_DENIED);
        } else {
            TRY_STATUS(plat_internal::write_host_file(sd_file, wanted));
        }
        if (::flock(state->handle_fd, LOCK_SH) != 0) return errno_error(call, errno);
        if (!state->existed) {
            // A fresh mutex has no history: forget an owner of an earlier life of the name.
            int fd = ::open((state->base + ".owner").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd >= 0) {
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    (void)::ftruncate(fd, 0);
                }
                ::close(fd);
            }
        }
    }
    if (initial_owner && !state->existed) TRY(try_own(*state, true));
    return MutexHandle(std::move(state));
}

Result<std::uint32_t> WaitForSingleObject(MutexHandle& mutex, std::uint32_t timeout_ms) {
    auto* s = mutex.state();
    if (!s) return Error::win32("WaitForSingleObject", ERROR_INVALID_HANDLE);
    if (s->owned && s->owner == std::this_thread::get_id()) {
        ++s->owned;
        return WAIT_OBJECT_0;
    }
    if (timeout_ms == INFINITE) {
        auto r = TRY(try_own(*s, true));
        return r.value_or(WAIT_FAILED);
    }
    auto& clock = clock::current();
    const std::uint64_t deadline = clock.now_ms() + timeout_ms;
    for (;;) {
        if (auto r = TRY(try_own(*s, false))) return *r;
        const std::uint64_t now = clock.now_ms();
        if (now >= deadline) return WAIT_TIMEOUT;
        clock.sleep_ms(std::min<std::uint64_t>(10, deadline - now));
    }
}

Status ReleaseMutex(MutexHandle& mutex) {
    auto* s = mutex.state();
    if (!s) return Error::win32("ReleaseMutex", ERROR_INVALID_HANDLE);
    if (!s->owned || s->owner != std::this_thread::get_id()) return Error::win32("ReleaseMutex", 288);
    if (--s->owned == 0) {
        (void)::ftruncate(s->owner_fd, 0);
        ::flock(s->owner_fd, LOCK_UN);
    }
    return success();
}

Status CloseHandle(MutexHandle& mutex) {
    auto owned = mutex.take_state();
    if (!owned) return Error::win32("CloseHandle", ERROR_INVALID_HANDLE);
    // A handle closed while owning leaves its process id in the owner file: the next owner finds
    // the mutex abandoned, as when the owning thread ends.
    return success();
}

}  // namespace ft::win
