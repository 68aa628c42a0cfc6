// Named mutexes shared by every process of the simulated machine ("Global\FerntrackerSetup").
// The mutex exists while any process holds a handle to it; a handle is never inherited by a
// started program. A mutex whose owner ended without releasing it is abandoned: the next wait
// gets it with WAIT_ABANDONED.
#pragma once

#include "plat/errors.h"
#include "plat/result.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace ft::win {

inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_ABANDONED = 0x80;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;

class MutexHandle {
public:
    MutexHandle();
    MutexHandle(MutexHandle&&) noexcept;
    MutexHandle& operator=(MutexHandle&&) noexcept;
    ~MutexHandle();
    bool valid() const { return state_ != nullptr; }
    // True when CreateMutexW found the mutex already there (GetLastError() == ERROR_ALREADY_EXISTS).
    bool already_existed() const;

    struct State;
    explicit MutexHandle(std::unique_ptr<State> state);
    State* state() const { return state_.get(); }
    std::unique_ptr<State> take_state();

private:
    std::unique_ptr<State> state_;
};

struct SecurityDescriptor;

inline constexpr std::uint32_t MUTEX_ALL_ACCESS = 0x001F0001u;

// CreateMutexW(security attributes, initial_owner, name). The handle's already_existed() tells
// whether it was there before. A new mutex keeps `descriptor` (none: its creator's default, which
// lets LocalSystem, Administrators and the creator open it); opening an existing one that its
// list does not open to the caller fails with ERROR_ACCESS_DENIED, as does a descriptor whose
// owner the caller may not set (ERROR_INVALID_OWNER). With a fault rule on "mutex" it fails with
// the rule's code.
Result<MutexHandle> CreateMutexW(std::string_view name, bool initial_owner,
                                 const SecurityDescriptor* descriptor = nullptr);
// Waits at most `timeout_ms` (INFINITE to wait for ever) on the process clock: WAIT_OBJECT_0,
// WAIT_ABANDONED (owned now; the previous owner died) or WAIT_TIMEOUT. A thread that owns the
// mutex may wait again (recursive ownership).
Result<std::uint32_t> WaitForSingleObject(MutexHandle& mutex, std::uint32_t timeout_ms);
Status ReleaseMutex(MutexHandle& mutex);
Status CloseHandle(MutexHandle& mutex);

}  // namespace ft::win
