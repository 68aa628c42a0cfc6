/*
 * Windows-style events and threads built on std::mutex, std::condition_variable and pthreads. An
 * event handle shares one State: SetEvent sets its flag under the lock and wakes all waiters, and
 * a wait that finds it set clears it again on an auto-reset event, so each signal is taken by one
 * waiter. CreateThread hands thread_main a heap Start holding a reference to the State;
 * thread_main runs the body and marks it ended. A thread handle that is dropped or overwritten
 * before an INFINITE wait has joined the thread detaches it. Timed waits go through the process
 * clock, so virtual and scaled clocks change how long they last.
 */
#include "plat/event.h"

#include "plat/clock.h"
#include "plat/window.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace ft::win {

// signalled is read and written only under m; manual_reset is fixed at creation and decides
// whether a successful wait clears signalled.
struct EventHandle::State {
    std::mutex m;
    std::condition_variable cv;
    bool manual_reset = true;
    bool signalled = false;
};

EventHandle::EventHandle() = default;
EventHandle::EventHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<EventHandle> CreateEventW(bool manual_reset, bool initial_state) {
    if (auto code = ui_fault("CreateEventW")) return Error::win32("CreateEventW", *code);
    auto s = std::make_shared<EventHandle::State>();
    s->manual_reset = manual_reset;
    s->signalled = initial_state;
    return EventHandle(std::move(s));
}

Status SetEvent(const EventHandle& event) {
    auto* s = event.state();
    if (!s) return Error::win32("SetEvent", ERROR_INVALID_HANDLE);
    {
        std::lock_guard lock(s->m);
        s->signalled = true;
    }
    // Notified after the lock is released; notify_all wakes every waiter, and on an auto-reset
    // event the first to retake the lock clears the flag, so the others see it unset and keep
    // waiting.
    s->cv.notify_all();
    return success();
}

Status ResetEvent(const EventHandle& event) {
    auto* s = event.state();
    if (!s) return Error::win32("ResetEvent", ERROR_INVALID_HANDLE);
    std::lock_guard lock(s->m);
    s->signalled = false;
    return success();
}

Result<std::uint32_t> WaitForSingleObject(const EventHandle& event, std::uint32_t timeout_ms) {
    auto* s = event.state();
    if (!s) return Error::win32("WaitForSingleObject", ERROR_INVALID_HANDLE);
    std::unique_lock lock(s->m);
    // Runs with the lock held, so clearing an auto-reset event and reporting WAIT_OBJECT_0 happen
    // as one step.
    const auto take = [s] {
        if (!s->manual_reset) s->signalled = false;
        return WAIT_OBJECT_0;
    };
    if (s->signalled) return take();
    if (timeout_ms == 0) return WAIT_TIMEOUT;
    if (timeout_ms == INFINITE) {
        s->cv.wait(lock, [s] { return s->signalled; });
        return take();
    }
    clock::Clock& c = clock::current();
    if (dynamic_cast<clock::VirtualClock*>(&c)) {
        // Virtual time passes only when moved: the wait is a sleep that a signal may pre-empt.
        lock.unlock();
        c.sleep_ms(timeout_ms);
        lock.lock();
        // The result is read only once the lock is retaken after the whole sleep: for example, a
        // 100 ms wait on a set-at-10 ms event still returns WAIT_OBJECT_0, but only after 100 ms.
        return s->signalled ? take() : WAIT_TIMEOUT;
    }
    double scale = 1.0;
    if (auto* scaled = dynamic_cast<clock::ScaledClock*>(&c)) scale = scaled->scale();
    // Real time is the time-out divided by the clock's scale: 500 ms at scale 2.0 waits 250000
    // microseconds.
    const auto real = std::chrono::microseconds(static_cast<std::int64_t>(timeout_ms * 1000.0 / scale));
    // The predicate form handles spurious wake-ups; it returns false only when the event is still
    // unset at the deadline.
    if (!s->cv.wait_for(lock, real, [s] { return s->signalled; })) return WAIT_TIMEOUT;
    return take();
}

Status CloseHandle(EventHandle& event) {
    if (!event.valid()) return Error::win32("CloseHandle", ERROR_INVALID_HANDLE);
    // Only this copy becomes empty; the event lives on while other copies hold its State.
    event = EventHandle();
    return success();
}

// ended is guarded by m; joined records that pthread_join or pthread_detach has already run, so
// neither is called twice on one thread.
struct ThreadHandle::State {
    pthread_t thread{};
    std::function<void()> body;
    std::string name;
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    bool joined = false;
};

namespace {

// Heap box passed through pthread_create's void* argument; its shared_ptr keeps the State alive
// while the thread runs, even after every handle is gone.
struct Start {
    std::shared_ptr<ThreadHandle::State> state;
};

void* thread_main(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    auto& s = *start->state;
    // Linux keeps at most 15 characters of a thread's name.
    (void)pthread_setname_np(pthread_self(), s.name.substr(0, 15).c_str());
    s.body();
    // The body is destroyed on the thread itself, so objects it captured are released before ended
    // is published.
    s.body = nullptr;
    {
        std::lock_guard lock(s.m);
        s.ended = true;
    }
    s.cv.notify_all();
    return nullptr;
}

// A thread nobody waited for runs on by itself and frees its resources when it ends.
void let_go(ThreadHandle::State* s) {
    if (s && !s->joined) {
        pthread_detach(s->thread);
        s->joined = true;
    }
}

}  // namespace

ThreadHandle::ThreadHandle() = default;
ThreadHandle::ThreadHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
ThreadHandle::ThreadHandle(ThreadHandle&&) noexcept = default;
// The thread this handle owned is let go before the other handle's State takes its place.
ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
    if (this != &other) {
        let_go(state());
        state_ = std::move(other.state_);
    }
    return *this;
}
ThreadHandle::~ThreadHandle() { let_go(state()); }

Result<ThreadHandle> CreateThread(std::size_t stack_size, std::function<void()> body, std::string_view name) {
    if (auto code = ui_fault("CreateThread")) return Error::win32("CreateThread", *code);
    auto s = std::make_shared<ThreadHandle::State>();
    s->body = std::move(body);
    s->name = std::string(name);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return Error::win32("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
    // A stack size of 0 keeps the system default; a size pthread_attr_setstacksize refuses is
    // ignored.
    if (stack_size) (void)pthread_attr_setstacksize(&attr, stack_size);
    auto start = std::make_unique<Start>(Start{s});
    const int rc = pthread_create(&s->thread, &attr, &thread_main, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return Error::win32("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
    (void)start.release();  // the thread owns it now
    return ThreadHandle(std::move(s));
}

Result<std::uint32_t> WaitForSingleObject(ThreadHandle& thread, std::uint32_t timeout_ms) {
    auto* s = thread.state();
    if (!s) return Error::win32("WaitForSingleObject", ERROR_INVALID_HANDLE);
    // INFINITE joins the thread, and setting joined stops the destructor from detaching a joined
    // thread.
    if (timeout_ms == INFINITE) {
        if (!s->joined) {
            pthread_join(s->thread, nullptr);
            s->joined = true;
        }
        return WAIT_OBJECT_0;
    }
    {
        std::lock_guard lock(s->m);
        if (s->ended) return WAIT_OBJECT_0;
    }
    // A timed wait sleeps its whole time-out and then looks once: a thread that ends 10 ms into a
    // 100 ms wait is reported as WAIT_OBJECT_0 only after 100 ms.
    if (timeout_ms > 0) clock::current().sleep_ms(timeout_ms);
    std::lock_guard lock(s->m);
    return s->ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

Status CloseHandle(ThreadHandle& thread) {
    auto* s = thread.state();
    if (!s) return Error::win32("CloseHandle", ERROR_INVALID_HANDLE);
    // Moving into a local empties the caller's handle; the local's destructor then detaches the
    // thread unless it was already joined.
    ThreadHandle gone = std::move(thread);
    return success();
}

}  // namespace ft::win
