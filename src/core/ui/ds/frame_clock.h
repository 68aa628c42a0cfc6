// The kit's time base and the per-window frame clock.
//
// Kit time is milliseconds (64-bit float) since one performance-counter reading taken the first
// time any kit time is needed; every frame time, effect start and transition time is measured in
// it. The frame clock of a window is a thread named "kit-frames" that, while something animates,
// posts one WM_KIT_FRAME per compositor frame, snapped to the display's vertical blank, and never
// a second one before the first was handled. The thread and the window's UI thread share exactly
// two cells: the tick-pending flag and the frame time (the bits of a 64-bit float). The thread
// sets the flag, and only when it was clear writes the time and posts; the UI thread reads the
// time and then clears the flag (`FrameClock::take_tick`), so at most one tick is ever queued and
// the time read is that of the tick being handled.
#pragma once

#include "plat/dwm.h"
#include "plat/event.h"
#include "plat/window.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace ft::ds {

inline constexpr win::UINT WM_KIT_FRAME = 0x8052;

namespace clock {

// The performance-counter reading all kit times count from, and the counter's ticks per
// millisecond (a frequency below 2 counts as 1); both read once per process.
std::int64_t qpc_origin();
double qpc_ticks_per_ms();
// The current kit time; 0 when the counter cannot be read.
double now();
// A kit time from a counter reading.
double from_qpc(std::int64_t counter);

inline constexpr double kFallbackPeriod = 1000.0 / 60.0;  // 16.666666666666668 ms

struct CompositionTiming {
    double period = kFallbackPeriod;  // ms
    double blank = 0;  // kit time of the last vertical blank
};
// The desktop's frame period and last blank; 60 Hz with the blank at the current time when the
// timing cannot be read or has no refresh rate.
CompositionTiming composition_timing();
// The frame time of a wake-up at kit time `t`: the blank grid point nearest to t, rounding up
// from a quarter period before it.
double snap_to_blank(double t, const CompositionTiming& timing);

// DCompositionWaitForCompositorClock from the system's dcomp.dll, looked up once per process;
// null on older Windows, where frames are paced by DwmFlush.
win::DCompositionWaitForCompositorClockFn compositor_clock_wait();
// Forgets the looked-up function, so that a test can offer another one (tests only).
void forget_compositor_clock_wait();

using PendingCell = std::shared_ptr<std::atomic<std::uint8_t>>;
using TimeCell = std::shared_ptr<std::atomic<std::uint64_t>>;

// The body of the "kit-frames" thread; returns when the stop event is signalled, a post fails, or
// a tick is pending for a window that is gone.
void frame_clock_loop(PendingCell tick_pending, TimeCell frame_time, win::EventHandle stop, win::HWND window);

}  // namespace clock

class FrameClock {
public:
    // Stopped, with fresh cells: tick pending false, frame time 0.
    FrameClock();
    // Stops the thread and waits for it before the cells go.
    ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // Makes sure the clock's thread runs for `window`. A failure leaves the clock stopped: the
    // window does not animate until the next start.
    void start(win::HWND window);
    // Ends the thread and waits for it (within one compositor wait, DwmFlush or 16 ms sleep).
    void stop();
    // A thread that has not ended by itself is running.
    bool running() const;
    // A thread record exists (running, or ended by itself and not yet cleaned up).
    bool has_thread() const { return thread_.has_value(); }

    // The UI thread's side of a WM_KIT_FRAME: the tick's frame time, then the pending flag cleared.
    double take_tick();
    // The shared cells, for the UI thread's bookkeeping and for tests.
    const clock::PendingCell& tick_pending() const { return tick_pending_; }
    const clock::TimeCell& frame_time() const { return frame_time_; }

private:
    struct Thread {
        win::ThreadHandle handle;
        std::shared_ptr<std::uint8_t> result;  // the thread holds the second reference until it ends
    };
    clock::PendingCell tick_pending_;
    clock::TimeCell frame_time_;
    win::EventHandle stop_event_;
    std::optional<Thread> thread_;
};

}  // namespace ft::ds
