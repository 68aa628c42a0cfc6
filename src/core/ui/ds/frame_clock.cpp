/*
 * Keeps the kit's millisecond clock on the performance counter and runs each window's frame
 * thread. `base` reads the frequency and the origin once, and `now` and `from_qpc` turn counter
 * readings into milliseconds since that origin. `frame_clock_loop` waits for each frame through
 * the compositor clock or DwmFlush, snaps the wake time to the blank grid, and posts WM_KIT_FRAME
 * only when it flips the pending flag from 0 to 1. `FrameClock` owns the thread, its stop event
 * and a result cell whose reference count shows whether the thread body is still running.
 */
#include "core/ui/ds/frame_clock.h"

#include "plat/clock.h"

#include <bit>
#include <cmath>
#include <mutex>

namespace ft::ds {

namespace clock {

namespace {

struct Base {
    std::int64_t origin = 0;
    double ticks_per_ms = 1;
};

const Base& base() {
    // A function-local static is initialised once, even when several threads call this first.
    static const Base b = [] {
        Base out;
        std::int64_t frequency = 0;
        // With a frequency below 2, the counter is treated as 1 tick per millisecond.
        if (win::QueryPerformanceFrequency(frequency) && frequency >= 2)
            out.ticks_per_ms = static_cast<double>(frequency) / 1000.0;
        (void)win::QueryPerformanceCounter(out.origin);
        return out;
    }();
    return b;
}

struct Lookup {
    std::mutex m;
    bool done = false;
    win::DCompositionWaitForCompositorClockFn fn = nullptr;
};

Lookup& lookup() {
    static Lookup* l = new Lookup;  // process-wide, never freed
    return *l;
}

}  // namespace

std::int64_t qpc_origin() { return base().origin; }

double qpc_ticks_per_ms() { return base().ticks_per_ms; }

double from_qpc(std::int64_t counter) {
    const Base& b = base();
    // For example, at 10000 ticks per ms, a reading 25000 ticks after the origin gives 2.5 ms.
    return static_cast<double>(counter - b.origin) / b.ticks_per_ms;
}

double now() {
    (void)base();  // the origin is the first reading, so it comes before this one
    std::int64_t counter = 0;
    if (!win::QueryPerformanceCounter(counter)) return 0;
    return from_qpc(counter);
}

CompositionTiming composition_timing() {
    win::DWM_TIMING_INFO info;
    info.cbSize = win::DWM_TIMING_INFO_SIZE;
    if (win::DwmGetCompositionTimingInfo(0, info).ok() && info.rateRefresh.uiNumerator != 0 &&
        info.rateRefresh.uiDenominator != 0 && info.qpcRefreshPeriod != 0) {
        const double ticks = qpc_ticks_per_ms();
        // The refresh period arrives in counter ticks; for example, 166667 ticks at 10000 per ms
        // is about 16.67 ms.
        return {static_cast<double>(info.qpcRefreshPeriod) / ticks,
                from_qpc(static_cast<std::int64_t>(info.qpcVBlank))};
    }
    return {kFallbackPeriod, now()};
}

double snap_to_blank(double t, const CompositionTiming& timing) {
    // With period 16 and blank 0: t = 12 gives floor(0.75 + 0.25) = 1, so 16; t = 11.9 gives
    // floor(0.99) = 0, so 0.
    return std::floor((t - timing.blank) / timing.period + 0.25) * timing.period + timing.blank;
}

win::DCompositionWaitForCompositorClockFn compositor_clock_wait() {
    Lookup& l = lookup();
    std::lock_guard lock(l.m);
    // `done` is set before the lookup, so a missing function is not looked up again until
    // `forget_compositor_clock_wait`.
    if (!l.done) {
        l.done = true;
        if (auto proc = win::system_proc_address("dcomp.dll", "DCompositionWaitForCompositorClock"))
            l.fn = reinterpret_cast<win::DCompositionWaitForCompositorClockFn>(*proc);
    }
    return l.fn;
}

void forget_compositor_clock_wait() {
    Lookup& l = lookup();
    std::lock_guard lock(l.m);
    l.done = false;
    l.fn = nullptr;
}

namespace {

constexpr std::uint32_t kCompositorWaitMs = 100;

enum class Wake { Frame, Stop };

// Waits for the next compositor frame: the compositor clock when the system has it, else DwmFlush
// (or a 16 ms sleep when that fails) followed by a look at the stop event.
Wake wait_for_frame(const win::EventHandle& stop, win::DCompositionWaitForCompositorClockFn wait) {
    if (wait) {
        // The only handle is the stop event, so WAIT_OBJECT_0 means stop. The 100 ms limit bounds
        // how long a stop can wait.
        const std::uint32_t r = wait(1, &stop, kCompositorWaitMs);
        if (r == win::WAIT_OBJECT_0) return Wake::Stop;
        // A compositor frame or the time-out counts as a frame; a failure falls back for this one.
        if (r != win::WAIT_FAILED) return Wake::Frame;
    }
    // When DwmFlush fails, a 16 ms sleep stands in for one frame.
    if (!win::DwmFlush()) win::Sleep(16);
    auto signalled = win::WaitForSingleObject(stop, 0);
    return signalled && *signalled == win::WAIT_OBJECT_0 ? Wake::Stop : Wake::Frame;
}

}  // namespace

void frame_clock_loop(PendingCell tick_pending, TimeCell frame_time, win::EventHandle stop, win::HWND window) {
    const auto wait = compositor_clock_wait();
    bool ticked = false;
    double expected = 0;
    for (;;) {
        if (wait_for_frame(stop, wait) == Wake::Stop) return;
        const CompositionTiming timing = composition_timing();
        const double tick = snap_to_blank(now(), timing);
        // A second wake-up within the blank of the previous tick.
        if (ticked && tick < expected - timing.period / 2) continue;
        expected = tick + timing.period;
        ticked = true;
        if (tick_pending->exchange(1) == 0) {
            // The time is stored before the post, so the UI thread finds it when the message
            // arrives.
            frame_time->exchange(std::bit_cast<std::uint64_t>(tick));
            if (!win::PostMessageW(window, WM_KIT_FRAME, 0, 0)) return;
        } else if (!win::IsWindow(window)) {
            return;
        }
    }
}

}  // namespace clock

FrameClock::FrameClock()
    : tick_pending_(std::make_shared<std::atomic<std::uint8_t>>(0)),
      frame_time_(std::make_shared<std::atomic<std::uint64_t>>(std::bit_cast<std::uint64_t>(0.0))) {}

FrameClock::~FrameClock() { stop(); }

// The body resets its `slot` copy when the loop returns, which drops the count to 1.
bool FrameClock::running() const { return thread_ && thread_->result.use_count() > 1; }

void FrameClock::start(win::HWND window) {
    if (running()) return;
    // Cleans up a thread that ended by itself before a new one starts.
    stop();
    auto event = win::CreateEventW(true, false);
    if (!event) return;
    // A flag left set by an earlier thread would otherwise block every post from the new one.
    tick_pending_->exchange(0);
    auto result = std::make_shared<std::uint8_t>(0);
    auto body = [pending = tick_pending_, time = frame_time_, stop = *event, window, slot = result]() mutable {
        clock::frame_clock_loop(std::move(pending), std::move(time), stop, window);
        *slot = 1;
        slot.reset();
    };
    auto handle = win::CreateThread(2u << 20, std::move(body), "kit-frames");
    if (!handle) {
        (void)win::CloseHandle(*event);
        return;
    }
    stop_event_ = *event;
    thread_ = Thread{std::move(*handle), std::move(result)};
}

void FrameClock::stop() {
    if (!thread_) return;
    // The record is taken out first, so the clock reads as stopped. Signalling the event then
    // wakes the loop, and the infinite wait returns within one frame wait.
    Thread thread = std::move(*thread_);
    thread_.reset();
    (void)win::SetEvent(stop_event_);
    (void)win::WaitForSingleObject(thread.handle, win::INFINITE);
    (void)win::CloseHandle(thread.handle);
    thread.result.reset();
    (void)win::CloseHandle(stop_event_);
}

double FrameClock::take_tick() {
    // The time is read before the flag is cleared. In the other order, the thread could store a
    // newer tick's time that this message does not belong to.
    const double time = std::bit_cast<double>(frame_time_->load());
    tick_pending_->exchange(0);
    return time;
}

}  // namespace ft::ds
