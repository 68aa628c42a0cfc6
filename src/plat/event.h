// Event objects and threads of this program, as Windows has them. An event handle is a value that
// names one event: copies name the same event (as a duplicated handle would), and the event lives
// while any copy does. A thread handle owns the thread's record: waiting on it with INFINITE joins
// the thread; closing it without a wait lets the thread run on by itself.
//
// Waits run on the process clock (clock.h): on a virtual clock a timed wait that nothing ends
// moves the clock by its time-out, as a sleep does.
#pragma once

#include "plat/mutex.h"  // INFINITE, WAIT_*
#include "plat/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace ft::win {

class EventHandle {
public:
    EventHandle();
    bool valid() const { return state_ != nullptr; }
    friend bool operator==(const EventHandle& a, const EventHandle& b) { return a.state_ == b.state_; }

    struct State;
    explicit EventHandle(std::shared_ptr<State> state);
    State* state() const { return state_.get(); }

private:
    std::shared_ptr<State> state_;
};

// CreateEventW(no security attributes, manual_reset, initial_state, no name). Fails when made to
// ("CreateEventW" injected, window.h).
Result<EventHandle> CreateEventW(bool manual_reset, bool initial_state);
Status SetEvent(const EventHandle& event);
Status ResetEvent(const EventHandle& event);
// WAIT_OBJECT_0 when signalled (an auto-reset event is reset by the wait), WAIT_TIMEOUT after
// `timeout_ms` (0: only a look; INFINITE: for ever).
Result<std::uint32_t> WaitForSingleObject(const EventHandle& event, std::uint32_t timeout_ms);
Status CloseHandle(EventHandle& event);

class ThreadHandle {
public:
    ThreadHandle();
    ThreadHandle(ThreadHandle&&) noexcept;
    ThreadHandle& operator=(ThreadHandle&&) noexcept;
    ~ThreadHandle();
    bool valid() const { return state_ != nullptr; }

    struct State;
    explicit ThreadHandle(std::shared_ptr<State> state);
    State* state() const { return state_.get(); }

private:
    std::shared_ptr<State> state_;  // the thread holds the other reference while it runs
};

// CreateThread with the stack size, followed by SetThreadDescription(name). Fails when made to
// ("CreateThread" injected, window.h) or when the system has no thread to give.
Result<ThreadHandle> CreateThread(std::size_t stack_size, std::function<void()> body, std::string_view name);
// WAIT_OBJECT_0 once the thread has ended (INFINITE waits for that), else WAIT_TIMEOUT.
Result<std::uint32_t> WaitForSingleObject(ThreadHandle& thread, std::uint32_t timeout_ms);
Status CloseHandle(ThreadHandle& thread);

}  // namespace ft::win
