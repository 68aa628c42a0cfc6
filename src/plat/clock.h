// Time of the simulated machine. Every wait and timestamp of the layer goes through one process-wide
// clock, so tests can drive it by hand (a virtual clock whose sleeps advance time at once) and
// end-to-end runs can scale it (the machine's time scale makes 10 s pass in 10 s / scale). The
// system time that programs see is the clock's calendar time plus the machine's time offset
// (machine::advance_time), so all processes of a machine agree on it and see it jump together. A
// fixed local time can be set for log stamps and file names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace ft::clock {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale (only differences mean anything).
    virtual std::uint64_t now_ms() = 0;
    // Microseconds on the same scale, for the performance counter (by default now_ms × 1000).
    virtual std::uint64_t now_us() { return now_ms() * 1000; }
    virtual void sleep_ms(std::uint64_t ms) = 0;
    // Milliseconds since 1970-01-01 UTC, in the clock's own time.
    virtual std::int64_t unix_ms() = 0;
};

// Real time divided by `scale` (1 = real time): a sleep of 10,000 ms with scale 50 takes 200 ms.
// Only waits and the monotonic time run faster; the calendar time stays the host's, so that a
// time a scaled program writes down (a task's start boundary) means the same to every process.
class ScaledClock : public Clock {
public:
    explicit ScaledClock(double scale);
    std::uint64_t now_ms() override;
    std::uint64_t now_us() override;
    void sleep_ms(std::uint64_t ms) override;
    std::int64_t unix_ms() override;
    double scale() const { return scale_; }

private:
    double scale_;
};

// Time that moves only when told to: sleep_ms advances it at once, and tests may advance it by
// hand. Thread-safe.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(std::int64_t unix_ms_start = 1'780'000'000'000);
    std::uint64_t now_ms() override;
    void sleep_ms(std::uint64_t ms) override;
    std::int64_t unix_ms() override;
    void advance_ms(std::uint64_t ms);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The process-wide clock. By default a ScaledClock with the scale of the environment variable
// FT_TIME_SCALE (else 1). `set` replaces it and returns the previous one.
Clock& current();
std::shared_ptr<Clock> set(std::shared_ptr<Clock> clock);

// The machine's system time in milliseconds since 1970-01-01 UTC: the process clock's calendar
// time plus the machine's time offset.
std::int64_t system_unix_ms();

// A fixed local time for GetLocalTime (nullopt: the clock's time in the machine's time zone).
// By default it is read from FT_LOCAL_TIME ("YYYY-MM-DDTHH:MM:SS") when set.
void set_fixed_local_time(std::optional<std::int64_t> local_unix_ms);
std::optional<std::int64_t> fixed_local_time();

}  // namespace ft::clock

namespace ft::win {

struct SYSTEMTIME {
    std::uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// Milliseconds since an arbitrary start, from the process clock (monotonic).
std::uint64_t GetTickCount64();
// The performance counter: the process clock in 100-ns ticks (frequency 10,000,000).
bool QueryPerformanceCounter(std::int64_t& count);
bool QueryPerformanceFrequency(std::int64_t& frequency);
void Sleep(std::uint32_t ms);
// Local time: the fixed local time when set, else the machine's system time in the host's time
// zone (TZ applies).
SYSTEMTIME GetLocalTime();
// The machine's system time in UTC (clock::system_unix_ms).
SYSTEMTIME GetSystemTime();
// 100-ns intervals since 1601-01-01 UTC.
std::uint64_t GetSystemTimePreciseAsFileTime();

}  // namespace ft::win
