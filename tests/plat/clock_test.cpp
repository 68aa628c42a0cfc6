/*
 * Tests the process-wide clock that the win:: time calls read. The fixture swaps in a virtual
 * clock for each test, then puts back the previous clock and clears any fixed local time, so no
 * test leaks its time into the next.
 */
#include "plat/clock.h"

#include <gtest/gtest.h>

namespace ft {
namespace {

class ClockSwap : public ::testing::Test {
protected:
    // clock::set returns the clock it replaced, and TearDown restores that clock.
    void SetUp() override { previous_ = clock::set(virtual_); }
    void TearDown() override {
        clock::set(previous_);
        clock::set_fixed_local_time(std::nullopt);
    }
    std::shared_ptr<clock::VirtualClock> virtual_ = std::make_shared<clock::VirtualClock>(1'700'000'000'000);
    std::shared_ptr<clock::Clock> previous_;
};

TEST_F(ClockSwap, SleepAdvancesVirtualTimeAtOnce) {
    const auto t0 = win::GetTickCount64();
    win::Sleep(120'000);
    EXPECT_EQ(win::GetTickCount64() - t0, 120'000u);
    virtual_->advance_ms(250);
    EXPECT_EQ(win::GetTickCount64() - t0, 120'250u);
    // 2023-11-14 22:13:20 UTC plus the 120.25 s slept.
    auto st = win::GetSystemTime();
    EXPECT_EQ(st.wYear, 2023);
    EXPECT_EQ(st.wHour, 22);
    EXPECT_EQ(st.wMinute, 15);
    EXPECT_EQ(st.wSecond, 20);
    EXPECT_EQ(st.wMilliseconds, 250);
    // FILETIME counts 100 ns ticks since 1601, so the value is the Unix-epoch offset plus the
    // virtual milliseconds times 10,000.
    EXPECT_EQ(win::GetSystemTimePreciseAsFileTime(), 116444736000000000ull + (1'700'000'000'000ull + 120'250) * 10'000);
}

TEST_F(ClockSwap, FixedLocalTimeIsWhatGetLocalTimeShows) {
    clock::set_fixed_local_time(std::int64_t{1'709'210'096'007});  // 2024-02-29 12:34:56.007
    auto st = win::GetLocalTime();
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 2);
    EXPECT_EQ(st.wDay, 29);
    EXPECT_EQ(st.wHour, 12);
    EXPECT_EQ(st.wMinute, 34);
    EXPECT_EQ(st.wSecond, 56);
    EXPECT_EQ(st.wMilliseconds, 7);
    // SYSTEMTIME numbers weekdays from Sunday as 0, so 4 is Thursday.
    EXPECT_EQ(st.wDayOfWeek, 4);
}

TEST(ScaledClock, RunsFasterByItsScale) {
    clock::ScaledClock fast(1000);
    const auto t0 = fast.now_ms();
    fast.sleep_ms(2000);  // 2 ms of real time
    // The check is at least, not equal, because the real sleep may overrun, and each extra real
    // millisecond shows as 1000 scaled ones.
    EXPECT_GE(fast.now_ms() - t0, 2000u);
}

}  // namespace
}  // namespace ft
