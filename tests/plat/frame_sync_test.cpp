/*
 * Checks the platform layer's Windows-style counter, compositor timing, flush, event, thread and
 * library-lookup calls against a virtual clock that the fixture installs as the process clock. The
 * counter, the blank timing, flushes and timed waits read or move that clock, so every expected
 * value is exact. Failures are injected by call name. The DWM test state and the injected failures
 * are cleared both before and after each test, so a refresh rate or a failure set by one test does
 * not reach the next.
 */
#include "plat/clock.h"
#include "plat/dwm.h"
#include "plat/event.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ft {
namespace {

class FrameSync : public ::testing::Test {
protected:
    void SetUp() override {
        // clock::set returns the clock it replaces; TearDown puts it back last, after the DWM
        // state and the failures are cleared.
        previous_ = clock::set(virtual_);
        win::dwm_testing::reset();
        win::clear_injected_failures();
    }
    void TearDown() override {
        win::dwm_testing::reset();
        win::clear_injected_failures();
        clock::set(previous_);
    }
    // Uses EXPECT rather than ASSERT because the helper returns a value, and ASSERT can only
    // return from a void function.
    std::int64_t counter() {
        std::int64_t c = 0;
        EXPECT_TRUE(win::QueryPerformanceCounter(c));
        return c;
    }
    // With a status pointer the caller inspects the failure itself; without one, any failure fails
    // the test here.
    win::DWM_TIMING_INFO timing(Status* status = nullptr) {
        win::DWM_TIMING_INFO info;
        info.cbSize = win::DWM_TIMING_INFO_SIZE;
        auto s = win::DwmGetCompositionTimingInfo(0, info);
        if (status) *status = s;
        else EXPECT_TRUE(s.ok()) << s.error().text();
        return info;
    }
    std::shared_ptr<clock::VirtualClock> virtual_ = std::make_shared<clock::VirtualClock>();
    std::shared_ptr<clock::Clock> previous_;
};

TEST_F(FrameSync, PerformanceCounterRunsOnTheProcessClockAtTenMegahertz) {
    std::int64_t frequency = 0;
    ASSERT_TRUE(win::QueryPerformanceFrequency(frequency));
    EXPECT_EQ(frequency, 10'000'000);
    const std::int64_t before = counter();
    virtual_->advance_ms(1234);
    // At 10,000 ticks per millisecond, 1234 ms gives 12,340,000 ticks.
    EXPECT_EQ(counter() - before, 12'340'000);
}

TEST_F(FrameSync, TimingReportsTheRateAndTheLastBlankOfTheVirtualDisplay) {
    struct Case {
        std::uint32_t hertz;
        std::uint64_t period;
    };
    virtual_->advance_ms(1001);
    // Periods are ten million ticks divided by the rate, rounded to the nearest tick: 166,666.67
    // becomes 166,667, and 69,444.44 becomes 69,444. At 1001 ms (10,010,000 ticks) the 144 Hz
    // display's latest blank is number 144, at 9,999,936 ticks.
    for (const Case c : {Case{60, 166'667}, Case{144, 69'444}}) {
        win::dwm_testing::set_refresh_rate(c.hertz);
        const win::DWM_TIMING_INFO info = timing();
        EXPECT_EQ(info.rateRefresh.uiNumerator, c.hertz);
        EXPECT_EQ(info.rateRefresh.uiDenominator, 1u);
        EXPECT_EQ(info.qpcRefreshPeriod, c.period);
        EXPECT_EQ(info.qpcVBlank % c.period, 0u) << "blanks lie on the grid";
        const auto now = static_cast<std::uint64_t>(counter());
        EXPECT_LE(info.qpcVBlank, now);
        EXPECT_GT(info.qpcVBlank + c.period, now) << "the latest blank";
        EXPECT_EQ(info.cRefresh * c.period, info.qpcVBlank);
    }
}

TEST_F(FrameSync, TimingCanBeUnavailableOrFailAndRejectsAWrongSize) {
    // An unavailable timing still returns success; only the rate and the period come back as zero.
    win::dwm_testing::set_timing_available(false);
    const win::DWM_TIMING_INFO none = timing();
    EXPECT_EQ(none.rateRefresh.uiNumerator, 0u);
    EXPECT_EQ(none.qpcRefreshPeriod, 0u);

    win::inject_failure("DwmGetCompositionTimingInfo", win::DWM_E_COMPOSITIONDISABLED);
    Status failed = success();
    (void)timing(&failed);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().hresult_code(), win::DWM_E_COMPOSITIONDISABLED);

    win::DWM_TIMING_INFO info;
    // Any size other than DWM_TIMING_INFO_SIZE is refused with E_INVALIDARG.
    info.cbSize = 40;
    auto wrong = win::DwmGetCompositionTimingInfo(0, info);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().hresult_code(), win::E_INVALIDARG);
}

TEST_F(FrameSync, FlushWaitsForTheNextBlankAndCanFail) {
    virtual_->advance_ms(1001);  // blank 60 was at 1000.0020 ms, blank 61 comes at 1016.6687 ms
    ASSERT_TRUE(win::DwmFlush().ok());
    // Blank 61 falls at 10,166,687 ticks. The virtual clock counts whole milliseconds, so the
    // flush lands on the first millisecond at or after the blank.
    EXPECT_EQ(virtual_->now_ms(), 1017u);
    ASSERT_TRUE(win::DwmFlush().ok());
    EXPECT_EQ(virtual_->now_ms(), 1034u) << "blank 62 at 1033.3354 ms";

    win::inject_failure("DwmFlush", win::DWM_E_COMPOSITIONDISABLED);
    EXPECT_FALSE(win::DwmFlush().ok());
    EXPECT_EQ(virtual_->now_ms(), 1034u) << "a failed flush does not wait";
}

TEST_F(FrameSync, EventsResetAsTheirKindSaysAndTimedWaitsMoveVirtualTime) {
    auto manual = win::CreateEventW(true, false);
    auto automatic = win::CreateEventW(false, true);
    ASSERT_TRUE(manual.ok() && automatic.ok());
    EXPECT_EQ(*win::WaitForSingleObject(*manual, 0), win::WAIT_TIMEOUT);
    ASSERT_TRUE(win::SetEvent(*manual).ok());
    EXPECT_EQ(*win::WaitForSingleObject(*manual, 0), win::WAIT_OBJECT_0);
    EXPECT_EQ(*win::WaitForSingleObject(*manual, 0), win::WAIT_OBJECT_0) << "a manual-reset event stays signalled";
    ASSERT_TRUE(win::ResetEvent(*manual).ok());
    EXPECT_EQ(*win::WaitForSingleObject(*manual, 0), win::WAIT_TIMEOUT);

    EXPECT_EQ(*win::WaitForSingleObject(*automatic, 0), win::WAIT_OBJECT_0);
    EXPECT_EQ(*win::WaitForSingleObject(*automatic, 0), win::WAIT_TIMEOUT)
        << "an auto-reset event is taken by one wait";

    const std::uint64_t t0 = virtual_->now_ms();
    // The timed wait moves the virtual clock forward by the full timeout instead of sleeping.
    EXPECT_EQ(*win::WaitForSingleObject(*manual, 100), win::WAIT_TIMEOUT);
    EXPECT_EQ(virtual_->now_ms() - t0, 100u);

    // A copy of the handle names the same event, from any thread.
    std::thread setter([copy = *manual] { (void)win::SetEvent(copy); });
    // The wait returns signalled whether the setter thread runs before or after it starts, because
    // a manual-reset event stays set.
    EXPECT_EQ(*win::WaitForSingleObject(*manual, win::INFINITE), win::WAIT_OBJECT_0);
    setter.join();

    win::inject_failure("CreateEventW", win::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(win::CreateEventW(true, false).ok());
}

TEST_F(FrameSync, ThreadsRunTheirBodyAndAreJoinedByAnEndlessWait) {
    auto go = win::CreateEventW(true, false);
    ASSERT_TRUE(go.ok());
    std::atomic<int> ran{0};
    auto thread = win::CreateThread(
        2u << 20,
        [&, go = *go] {
            (void)win::WaitForSingleObject(go, win::INFINITE);
            ran = 1;
        },
        "test-thread");
    ASSERT_TRUE(thread.ok());
    // The body is blocked on go, so the thread is not yet signalled.
    EXPECT_EQ(*win::WaitForSingleObject(*thread, 0), win::WAIT_TIMEOUT);
    ASSERT_TRUE(win::SetEvent(*go).ok());
    EXPECT_EQ(*win::WaitForSingleObject(*thread, win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 1);
    // A finished thread stays signalled, so later waits do not consume it the way an auto-reset
    // event's are.
    EXPECT_EQ(*win::WaitForSingleObject(*thread, 0), win::WAIT_OBJECT_0);
    EXPECT_TRUE(win::CloseHandle(*thread).ok());
    // CloseHandle clears the handle it is given, so valid() reports false afterwards.
    EXPECT_FALSE(thread->valid());

    win::inject_failure("CreateThread", win::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(win::CreateThread(
                     0, [] {}, "never")
                     .ok());
}

// Only this function's address is compared below; its body never runs in this test.
std::uint32_t supplied_wait(std::uint32_t count, const win::EventHandle*, std::uint32_t) { return count; }

TEST_F(FrameSync, TheCompositorClockIsAbsentUnlessSupplied) {
    auto absent = win::system_proc_address("dcomp.dll", "DCompositionWaitForCompositorClock");
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error().win32_code(), win::ERROR_MOD_NOT_FOUND);

    win::dwm_testing::supply_system_proc("dcomp.dll", "DCompositionWaitForCompositorClock",
                                         reinterpret_cast<void*>(&supplied_wait));
    // Supplying one function makes the library known. A different name in it then fails with
    // ERROR_PROC_NOT_FOUND rather than ERROR_MOD_NOT_FOUND.
    auto found = win::system_proc_address("DCOMP.DLL", "DCompositionWaitForCompositorClock");
    ASSERT_TRUE(found.ok()) << "library names are case-insensitive";
    EXPECT_EQ(*found, reinterpret_cast<void*>(&supplied_wait));
    auto other = win::system_proc_address("dcomp.dll", "DCompositionCreateDevice");
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().win32_code(), win::ERROR_PROC_NOT_FOUND);
}

}  // namespace
}  // namespace ft
