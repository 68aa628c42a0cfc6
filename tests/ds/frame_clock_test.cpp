/*
 * Tests FrameClock's ticking thread on a simulated machine. The thread waits on a compositor
 * clock, or falls back to DwmFlush when none is supplied, and at each wake-up posts WM_KIT_FRAME
 * to the window at most once per vertical blank, then posts nothing until take_tick collects the
 * pending tick's blank time. The stepped compositor puts stepped_wait in place of the dcomp
 * export, so the test decides when each wait returns while it advances the simulated clock by
 * hand. Expected times are blank numbers on a 60 Hz grid converted with clock::from_qpc, or plain
 * milliseconds when no timing is available. Setup and teardown clear injected failures and DWM
 * test state and call clock::forget_compositor_clock_wait, so each test sees the wait looked up
 * afresh.
 */
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/ui/ds/frame_clock.h"
#include "plat/dwm.h"
#include "plat/testing/sim_machine.h"

namespace ft::ds {
namespace {

// Blank n lies at n × 166,667 ticks; at 10,000 ticks per ms, blank 60 is 10,000,020 ticks =
// 1000.002 ms.
constexpr std::int64_t kPeriodTicks = 166'667;  // 60 Hz in 100-ns counter ticks

// A bare window procedure; the window is used as the target of posted ticks.
win::LRESULT clock_window_proc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    return win::DefWindowProcW(h, m, w, l);
}

// A compositor clock the test steps by hand: each wait returns a frame once the test releases
// one, or 0 as soon as the stop event is signalled.
struct Compositor {
    // The mutex guards every field, which the test thread and the clock thread share; the
    // condition variable is notified after each change.
    std::mutex m;
    std::condition_variable cv;
    int released = 0;
    int calls = 0;  // waits entered
    int consumed = 0;  // frames handed out
    int entered_with = -1;  // frames handed out when the latest wait was entered
    std::set<std::thread::id> threads;
};

Compositor& compositor() {
    // A single static, since stepped_wait is reached through a plain function pointer with no
    // context of its own; SetUp resets it.
    static Compositor c;
    return c;
}

// handles[0] is the stop event; a frame is reported as WAIT_OBJECT_0 + count and a stop as
// WAIT_OBJECT_0, and the third argument is ignored.
std::uint32_t stepped_wait(std::uint32_t count, const win::EventHandle* handles, std::uint32_t) {
    Compositor& c = compositor();
    std::unique_lock lock(c.m);
    ++c.calls;
    // Recording the frames handed out so far lets frame() tell that the thread has finished with
    // its frame and entered its next wait.
    c.entered_with = c.consumed;
    c.threads.insert(std::this_thread::get_id());
    c.cv.notify_all();
    for (;;) {
        // Stop is checked before released frames, so a stop ends the wait even while frames are
        // waiting to be handed out.
        auto stop = win::WaitForSingleObject(handles[0], 0);
        if (stop && *stop == win::WAIT_OBJECT_0) return win::WAIT_OBJECT_0;
        if (c.released > 0) {
            --c.released;
            ++c.consumed;
            c.cv.notify_all();
            return win::WAIT_OBJECT_0 + count;
        }
        // The stop event does not notify the condition variable, so the loop polls it every
        // millisecond.
        c.cv.wait_for(lock, std::chrono::milliseconds(1));
    }
}

class FrameClockTest : public testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        win::clear_injected_failures();
        win::dwm_testing::reset();
        clock::forget_compositor_clock_wait();
        {
            std::lock_guard lock(compositor().m);
            compositor().released = compositor().calls = compositor().consumed = 0;
            compositor().entered_with = -1;
            compositor().threads.clear();
        }
        (void)win::RegisterClassExW({.lpszClassName = "ClockWindow", .lpfnWndProc = &clock_window_proc});
        auto h = win::CreateWindowExW(0, "ClockWindow", "clock", win::WS_POPUP, 0, 0, 200, 100);
        ASSERT_TRUE(h.ok());
        window = *h;
    }
    void TearDown() override {
        // The clock is destroyed before the thread's windows end and the DWM test state is reset.
        frames.reset();
        win::end_thread_windows();
        win::dwm_testing::reset();
        clock::forget_compositor_clock_wait();
        win::clear_injected_failures();
        SimMachine::TearDown();
    }

    void use_stepped_compositor() {
        win::dwm_testing::supply_system_proc("dcomp.dll", "DCompositionWaitForCompositorClock",
                                             reinterpret_cast<void*>(&stepped_wait));
    }

    // The stepped compositor, the clock 1 ms after blank 60 (1000.002 ms), the thread in its first
    // wait.
    void start_after_blank_60() {
        use_stepped_compositor();
        // 1001 ms is one millisecond after blank 60 at 1000.002 ms, so the first frame belongs to
        // blank 60.
        clock().advance_ms(1001);
        frames->start(window);
        // Waiting for the first call makes later frame() counts start from that wait.
        wait_for_calls(1);
    }

    // Lets one compositor frame through and waits until the thread is back in its next wait.
    void frame() {
        Compositor& c = compositor();
        std::unique_lock lock(c.m);
        // Done once this frame has been handed out and the thread has entered another wait having
        // seen it.
        const int target = c.consumed + 1;
        ++c.released;
        c.cv.notify_all();
        ASSERT_TRUE(c.cv.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return c.consumed == target && c.entered_with == target; }));
    }

    void wait_for_calls(int n) {
        Compositor& c = compositor();
        std::unique_lock lock(c.m);
        ASSERT_TRUE(c.cv.wait_for(lock, std::chrono::seconds(10), [&] { return c.calls >= n; }));
    }

    // The WM_KIT_FRAME messages queued now (taken).
    int ticks_queued() {
        int n = 0;
        win::MSG m;
        // Drains the whole queue; messages other than ticks for this window are discarded.
        while (win::PeekMessageW(m, 0, 0, 0, win::PM_REMOVE))
            if (m.message == WM_KIT_FRAME && m.hwnd == window) ++n;
        return n;
    }

    // Waits (in real time) until a condition holds.
    template <class F>
    bool eventually(F f) {
        // Up to 10,000 one-millisecond sleeps, about ten seconds of real time.
        for (int i = 0; i < 10'000; ++i) {
            if (f()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static double blank(std::int64_t n) { return clock::from_qpc(n * kPeriodTicks); }
    // Milliseconds become counter ticks at 10,000 per ms before going through from_qpc.
    static double at_ms(double ms) { return clock::from_qpc(static_cast<std::int64_t>(ms * 10'000)); }

    win::HWND window = 0;
    std::unique_ptr<FrameClock> frames = std::make_unique<FrameClock>();
};

TEST_F(FrameClockTest, TwoWakeUpsInOneBlankMakeOneTick) {
    start_after_blank_60();
    frame();
    EXPECT_EQ(ticks_queued(), 1);
    EXPECT_EQ(frames->take_tick(), blank(60));

    // 1004 ms is still before blank 61 at 1016.669 ms, so this wake-up gives no tick.
    clock().advance_ms(3);  // still blank 60
    frame();
    EXPECT_EQ(ticks_queued(), 0) << "the same blank ticks once";

    clock().advance_ms(14);  // 1018 ms: blank 61 (1016.669 ms)
    frame();
    EXPECT_EQ(ticks_queued(), 1);
    EXPECT_EQ(frames->take_tick(), blank(61));
}

TEST_F(FrameClockTest, NothingIsPostedWhileATickIsPendingAndTicksResumeOnceHandled) {
    start_after_blank_60();
    frame();
    EXPECT_EQ(ticks_queued(), 1);
    clock().advance_ms(17);
    // The wake-ups for blanks 61 and 62 come while the first tick is pending, so neither posts.
    frame();
    clock().advance_ms(17);
    frame();
    EXPECT_EQ(ticks_queued(), 0) << "the first tick is not handled yet";
    EXPECT_EQ(frames->take_tick(), blank(60)) << "the time is that of the tick being handled";

    // 1001 + 3 × 17 = 1052 ms is past blank 63 at 1050.002 ms.
    clock().advance_ms(17);  // 1052 ms: blank 63 (1050.002 ms)
    frame();
    EXPECT_EQ(ticks_queued(), 1);
    EXPECT_EQ(frames->take_tick(), blank(63));
}

TEST_F(FrameClockTest, WithoutTimingTicksFollowASixtyHertzGridFromTheWakeUp) {
    use_stepped_compositor();
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "timing call failing" : "timing unavailable");
        // The first pass has timing unavailable; the second has it available but the timing call
        // failing.
        win::dwm_testing::set_timing_available(failing);
        if (failing) win::inject_failure("DwmGetCompositionTimingInfo", win::DWM_E_COMPOSITIONDISABLED, -1);
        // Stopping between passes makes each pass start a fresh thread.
        frames->stop();
        clock().advance_ms(1000);
        const double t0 = static_cast<double>(clock().now_ms());
        frames->start(window);
        frame();
        EXPECT_EQ(ticks_queued(), 1);
        EXPECT_EQ(frames->take_tick(), at_ms(t0)) << "the blank is the wake-up itself";
        // Without timing a wake-up counts as a new frame only once more than half a period, about
        // 8.33 ms, has passed since the last tick: 8 ms does not, 9 ms does.
        clock().advance_ms(8);  // under half of 16.67 ms: the same frame
        frame();
        EXPECT_EQ(ticks_queued(), 0);
        clock().advance_ms(1);  // 9 ms: past half a period
        frame();
        EXPECT_EQ(ticks_queued(), 1);
        EXPECT_EQ(frames->take_tick(), at_ms(t0 + 9));
        win::clear_injected_failures();
    }
}

TEST_F(FrameClockTest, WithoutTheCompositorClockDwmFlushPacesTicksOnBlanks) {
    // No stepped compositor is supplied, so the thread paces itself with DwmFlush.
    frames->start(window);
    // The flag is set before the post: only the message says the tick is there to be taken.
    int got = 0;
    ASSERT_TRUE(eventually([&] { return (got += ticks_queued()) > 0; }));
    const std::uint64_t posted_at = clock().now_ms();
    // The thread goes on flushing frames while the tick waits; it posts no second one.
    ASSERT_TRUE(eventually([&] { return clock().now_ms() > posted_at + 100; }));
    EXPECT_EQ(got + ticks_queued(), 1);
    const double first = frames->take_tick();
    got = 0;
    ASSERT_TRUE(eventually([&] { return (got += ticks_queued()) > 0; }));
    EXPECT_EQ(got, 1);
    const double second = frames->take_tick();
    EXPECT_GT(second, first);
    for (double t : {first, second}) {
        // Converts the tick back to counter ticks from the origin and divides by the period; a
        // whole number means it lies on a blank.
        const double n = (t * clock::qpc_ticks_per_ms() + static_cast<double>(clock::qpc_origin())) / kPeriodTicks;
        EXPECT_NEAR(n, std::round(n), 1e-6) << "a tick at " << t << " ms lies on a blank";
    }
    frames->stop();
    EXPECT_FALSE(frames->has_thread());
}

TEST_F(FrameClockTest, StopJoinsWithinOneWaitAndTwoStartsLeaveOneThread) {
    use_stepped_compositor();
    frames->start(window);
    // A second start before the thread's first wait must not start another thread.
    frames->start(window);
    wait_for_calls(1);
    frame();
    frames->start(window);
    frame();
    EXPECT_TRUE(frames->running());
    frames->stop();
    EXPECT_FALSE(frames->has_thread());
    std::lock_guard lock(compositor().m);
    // Three waits: the first, and one after each of the two frames; the stop ends the third.
    EXPECT_EQ(compositor().calls, 3) << "the stop ended the wait the thread was in";
    // All waits came from one thread, so neither repeated start replaced it.
    EXPECT_EQ(compositor().threads.size(), 1u);
}

TEST_F(FrameClockTest, AFailedPostOrAGoneWindowEndsTheThreadAndTheNextStartMakesAFreshOne) {
    start_after_blank_60();
    // The next tick post fails, and releasing one frame makes the thread try it.
    win::inject_failure("PostMessageW", win::ERROR_NOT_ENOUGH_QUOTA);
    {
        std::lock_guard lock(compositor().m);
        ++compositor().released;
    }
    ASSERT_TRUE(eventually([&] { return !frames->running(); }));
    EXPECT_TRUE(frames->has_thread()) << "the record stays until the next start or stop";

    frames->start(window);
    EXPECT_TRUE(frames->running()) << "a fresh thread";
    // The fresh thread's first wait is the second call overall.
    wait_for_calls(2);
    clock().advance_ms(17);
    frame();
    EXPECT_EQ(ticks_queued(), 1);
    // The tick posted for 770 is drained from the queue but never taken with take_tick, so it is
    // still pending when the window is destroyed.
    ASSERT_TRUE(win::DestroyWindow(window).ok());
    clock().advance_ms(17);
    {
        std::lock_guard lock(compositor().m);
        ++compositor().released;
    }
    ASSERT_TRUE(eventually([&] { return !frames->running(); })) << "a pending tick for a gone window ends it";
}

}  // namespace
}  // namespace ft::ds
