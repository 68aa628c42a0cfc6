#include "plat/mutex.h"

#include "plat/clock.h"
#include "plat/fs.h"
#include "plat/fs_state.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/security.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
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
    std::uint32_t granted = MUTEX_ALL_ACCESS;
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

// The aliases of the private namespaces this process holds open, each with its namespace's key.
struct Aliases {
    std::mutex lock;
    std::map<std::string, std::string> keys;
};
// Never destroyed: handles kept in statics close after every other static is gone.
Aliases& aliases() {
    static Aliases* a = new Aliases;
    return *a;
}

// The file name of an object: "<alias>\\<name>" in a namespace this process opened lies under the
// namespace's key, which starts with a "%" that no escaped plain name can have before a letter, so
// no name outside the namespace reaches it; every other name is the name escaped.
std::string object_file(std::string_view name) {
    const auto slash = name.find('\\');
    if (slash != std::string_view::npos) {
        auto& a = aliases();
        std::lock_guard guard(a.lock);
        if (auto found = a.keys.find(std::string(name.substr(0, slash))); found != a.keys.end())
            return found->second + "~" + file_name(name.substr(slash + 1));
    }
    return file_name(name);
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
    state->base = root + "/mutex/" + object_file(name);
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

Result<MutexHandle> OpenMutexW(std::uint32_t desired_access, bool, std::string_view name) {
    constexpr std::string_view call = "OpenMutexW";
    if (auto code = machine::fault_error("mutex", name, call)) return Error::win32(call, *code);
    auto root = TRY(machine::root());
    auto state = std::make_unique<MutexHandle::State>();
    state->base = root + "/mutex/" + object_file(name);
    state->existed = true;
    state->granted = desired_access;
    auto guard = TRY(FileLock::take(state->base + ".guard"));
    state->handle_fd = ::open((state->base + ".handle").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (state->handle_fd < 0) return errno_error(call, errno);
    // Nobody holds a handle: there is no such mutex.
    if (::flock(state->handle_fd, LOCK_EX | LOCK_NB) == 0) return Error::win32(call, ERROR_FILE_NOT_FOUND);
    if (errno != EWOULDBLOCK) return errno_error(call, errno);
    auto kept = plat_internal::read_host_file(state->base + ".sd");
    if (kept && !plat_internal::access::kernel_access(*kept, desired_access))
        return Error::win32(call, ERROR_ACCESS_DENIED);
    if (::flock(state->handle_fd, LOCK_SH) != 0) return errno_error(call, errno);
    return MutexHandle(std::move(state));
}

Result<MUTANT_BASIC_INFORMATION> NtQueryMutant(MutexHandle& mutex) {
    constexpr std::string_view call = "NtQueryMutant";
    auto* s = mutex.state();
    if (!s) return Error::win32(call, ERROR_INVALID_HANDLE);
    if (!(s->granted & MUTANT_QUERY_STATE)) return Error::win32(call, ERROR_ACCESS_DENIED);
    MUTANT_BASIC_INFORMATION info;
    if (s->owned) {
        info.CurrentCount = 1 - static_cast<std::int32_t>(s->owned);
        info.OwnedByCaller = s->owner == std::this_thread::get_id();
        return info;
    }
    // A look at the ownership lock from a handle of its own: held means a live owner; free with an
    // owner's process id left in the file means the owner ended without releasing it.
    const int fd = ::open((s->base + ".owner").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return errno_error(call, errno);
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e != EWOULDBLOCK) return errno_error(call, e);
        info.CurrentCount = 0;
        return info;
    }
    char buf[8] = {};
    info.AbandonedState = ::pread(fd, buf, sizeof buf, 0) > 0;
    ::close(fd);
    return info;
}

Result<SecurityDescriptor> GetSecurityInfo(MutexHandle& mutex, std::uint32_t object_type,
                                           std::uint32_t security_information) {
    constexpr std::string_view call = "GetSecurityInfo";
    auto* s = mutex.state();
    if (!s) return Error::win32(call, ERROR_INVALID_HANDLE);
    if (object_type != SE_KERNEL_OBJECT || security_information != OWNER_SECURITY_INFORMATION)
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    if (!(s->granted & READ_CONTROL)) return Error::win32(call, ERROR_ACCESS_DENIED);
    auto kept = TRY(plat_internal::read_host_file(s->base + ".sd"));
    SecurityDescriptor sd;
    sd.owner = TRY(ConvertStringSidToSidW(plat_internal::access::kernel_owner(kept)));
    return sd;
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

// --- Private namespaces. A namespace is found (by OpenPrivateNamespaceW, and so refuses a second
// creation) only while its creator's handle is open: "<key>.live" carries that handle's exclusive
// lock. Each creation is a new namespace, "<key>.gen" naming it, and the objects named through a
// handle lie under that name: a handle opened earlier keeps reaching the objects of the namespace it
// opened, while a namespace made again after the creator closed its handle has objects of its own.
// "<key>.sd" holds the descriptor of the live one.

struct NamespaceHandle::State {
    std::string alias;
    int live_fd = -1;  // the creator's: holds the namespace findable
    ~State() {
        if (live_fd >= 0) ::close(live_fd);
        auto& a = aliases();
        std::lock_guard guard(a.lock);
        a.keys.erase(alias);
    }
};

NamespaceHandle::NamespaceHandle() = default;
NamespaceHandle::NamespaceHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
NamespaceHandle::NamespaceHandle(NamespaceHandle&&) noexcept = default;
NamespaceHandle& NamespaceHandle::operator=(NamespaceHandle&&) noexcept = default;
NamespaceHandle::~NamespaceHandle() = default;
std::unique_ptr<NamespaceHandle::State> NamespaceHandle::take_state() { return std::move(state_); }

Result<BoundaryDescriptor> CreateBoundaryDescriptorW(std::string_view name, std::uint32_t flags) {
    if (name.empty() || flags != 0) return Error::win32("CreateBoundaryDescriptorW", ERROR_INVALID_PARAMETER);
    return BoundaryDescriptor{std::string(name), {}};
}

Status AddSIDToBoundaryDescriptor(BoundaryDescriptor& boundary, std::span<const std::uint8_t> sid) {
    auto text = ConvertSidToStringSidW(sid);
    if (!text) return Error::win32("AddSIDToBoundaryDescriptor", ERROR_INVALID_SID);
    boundary.sids.push_back(std::move(*text));
    return success();
}

namespace {

constexpr std::uint32_t DIRECTORY_QUERY = 0x0001u;
constexpr std::uint32_t DIRECTORY_TRAVERSE = 0x0002u;

// The namespace is the boundary: its name and its SIDs, in any order.
std::string namespace_key(const BoundaryDescriptor& boundary) {
    auto sids = boundary.sids;
    std::sort(sids.begin(), sids.end());
    std::string whole = boundary.name;
    for (const auto& sid : sids) whole += "|" + sid;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%%ns-%016zx-%zu", std::hash<std::string>{}(whole), whole.size());
    return buf;
}

// The alias must be given, and free in this process.
Status check_alias(std::string_view call, const BoundaryDescriptor& boundary, std::string_view alias) {
    if (boundary.name.empty() || alias.empty() || alias.find('\\') != std::string_view::npos)
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    auto& a = aliases();
    std::lock_guard guard(a.lock);
    if (a.keys.count(std::string(alias))) return Error::win32(call, ERROR_INVALID_PARAMETER);
    return success();
}

NamespaceHandle registered(std::unique_ptr<NamespaceHandle::State> state, const std::string& key) {
    auto& a = aliases();
    std::lock_guard guard(a.lock);
    a.keys[state->alias] = key;
    return NamespaceHandle(std::move(state));
}

// The namespace's files, with its guard held while the caller decides whether it is live.
struct NamespaceFiles {
    std::string base;
    FileLock guard;
    int live_fd = -1;
    ~NamespaceFiles() {
        if (live_fd >= 0) ::close(live_fd);
    }
};

Result<std::unique_ptr<NamespaceFiles>> open_namespace_files(std::string_view call,
                                                             const BoundaryDescriptor& boundary) {
    auto files = std::make_unique<NamespaceFiles>();
    files->base = TRY(machine::root()) + "/mutex/" + namespace_key(boundary);
    files->guard = TRY(FileLock::take(files->base + ".guard"));
    files->live_fd = ::open((files->base + ".live").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (files->live_fd < 0) return errno_error(call, errno);
    return files;
}

// A name no earlier namespace of this machine had: the creator's process id and a count of its own.
std::string new_generation() {
    static std::atomic<std::uint64_t> next{0};
    return std::to_string(::getpid()) + "." + std::to_string(next++) + "." +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

Result<NamespaceHandle> CreatePrivateNamespaceW(const SECURITY_ATTRIBUTES* attributes,
                                                const BoundaryDescriptor& boundary, std::string_view alias_prefix) {
    constexpr std::string_view call = "CreatePrivateNamespaceW";
    if (auto code = machine::fault_error("namespace", boundary.name, call)) return Error::win32(call, *code);
    TRY_STATUS(check_alias(call, boundary, alias_prefix));
    // Only creating needs the caller within the boundary ("Object Namespaces").
    for (const auto& sid : boundary.sids)
        if (!plat_internal::access::caller_has_sid(sid)) return Error::win32(call, ERROR_ACCESS_DENIED);
    const SecurityDescriptor* given = nullptr;
    if (attributes) {
        if (attributes->nLength != sizeof_security_attributes ||
            (attributes->lpSecurityDescriptor && !attributes->lpSecurityDescriptor->valid()))
            return Error::win32(call, ERROR_INVALID_PARAMETER);
        if (attributes->lpSecurityDescriptor) given = &attributes->lpSecurityDescriptor->descriptor();
    }
    const std::string wanted = TRY(plat_internal::access::kernel_descriptor(call, given));
    auto files = TRY(open_namespace_files(call, boundary));
    if (::flock(files->live_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return Error::win32(call, ERROR_ALREADY_EXISTS);
        return errno_error(call, errno);
    }
    const std::string generation = new_generation();
    TRY_STATUS(plat_internal::write_host_file(files->base + ".sd", wanted));
    TRY_STATUS(plat_internal::write_host_file(files->base + ".gen", generation));
    auto state = std::make_unique<NamespaceHandle::State>();
    state->alias = std::string(alias_prefix);
    state->live_fd = std::exchange(files->live_fd, -1);
    return registered(std::move(state), namespace_key(boundary) + "-" + generation);
}

Result<NamespaceHandle> OpenPrivateNamespaceW(const BoundaryDescriptor& boundary, std::string_view alias_prefix) {
    constexpr std::string_view call = "OpenPrivateNamespaceW";
    if (auto code = machine::fault_error("namespace", boundary.name, call)) return Error::win32(call, *code);
    TRY_STATUS(check_alias(call, boundary, alias_prefix));
    auto files = TRY(open_namespace_files(call, boundary));
    // Free of the creator's lock: never made, or its creator's handle is closed (CreatePrivateNamespace:
    // "After the namespace handle is closed, subsequent calls to OpenPrivateNamespace fail").
    if (::flock(files->live_fd, LOCK_SH | LOCK_NB) == 0) return Error::win32(call, ERROR_FILE_NOT_FOUND);
    if (errno != EWOULDBLOCK) return errno_error(call, errno);
    // A process outside the boundary opens it too, when the namespace's list lets it; a list that
    // cannot be read lets no one in.
    auto kept = plat_internal::read_host_file(files->base + ".sd");
    if (!kept || !plat_internal::access::kernel_access(*kept, DIRECTORY_QUERY | DIRECTORY_TRAVERSE))
        return Error::win32(call, ERROR_ACCESS_DENIED);
    const std::string generation = TRY(plat_internal::read_host_file(files->base + ".gen"));
    auto state = std::make_unique<NamespaceHandle::State>();
    state->alias = std::string(alias_prefix);
    return registered(std::move(state), namespace_key(boundary) + "-" + generation);
}

Status ClosePrivateNamespace(NamespaceHandle& handle, std::uint32_t) {
    auto owned = handle.take_state();
    if (!owned) return Error::win32("ClosePrivateNamespace", ERROR_INVALID_HANDLE);
    return success();
}

}  // namespace ft::win
