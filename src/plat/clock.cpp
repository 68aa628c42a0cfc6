/*
 * Implements the process clock and the Windows time calls built on it. A single heap-allocated
 * Global holds the current Clock and an optional fixed local time, both behind one mutex. By
 * default the Clock is a ScaledClock from FT_TIME_SCALE and the fixed time is parsed from
 * FT_LOCAL_TIME. ScaledClock multiplies host steady time by its scale and divides sleeps by it,
 * leaving calendar time alone, while VirtualClock keeps a counter that only sleeps and advance_ms
 * move. The ft::win functions read clock::current() for ticks and counters, and add
 * machine::time_offset_ms for calendar times.
 */
#include "plat/clock.h"

#include "plat/machine.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

namespace ft::clock {
namespace {

std::uint64_t real_us() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::int64_t real_unix_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// atof gives 0 for text that is not a number, so garbage, zero and negative values all fall back
// to 1.0.
double env_scale() {
    const char* v = std::getenv("FT_TIME_SCALE");
    if (!v) return 1.0;
    double s = std::atof(v);
    return s > 0 ? s : 1.0;
}

std::optional<std::int64_t> env_local_time() {
    const char* v = std::getenv("FT_LOCAL_TIME");
    if (!v) return std::nullopt;
    std::tm tm{};
    if (!strptime(v, "%Y-%m-%dT%H:%M:%S", &tm)) return std::nullopt;
    // Parsed as UTC with timegm, so the value is the wall-clock reading itself, which GetLocalTime
    // later renders with gmtime_r and no time zone; "1970-01-01T00:00:01" gives 1000.
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

struct Global {
    std::mutex m;
    std::shared_ptr<Clock> clock = std::make_shared<ScaledClock>(env_scale());
    std::optional<std::int64_t> fixed_local = env_local_time();
};

Global& global() {
    static Global* g = new Global;  // process-wide, never freed
    return *g;
}

}  // namespace

ScaledClock::ScaledClock(double scale) : scale_(scale > 0 ? scale : 1.0) {}

std::uint64_t ScaledClock::now_ms() {
    // Host steady microseconds times the scale, then to milliseconds: 2,000,000 µs at scale 50
    // gives 100,000 ms.
    return static_cast<std::uint64_t>(static_cast<double>(real_us()) * scale_ / 1000.0);
}

std::uint64_t ScaledClock::now_us() { return static_cast<std::uint64_t>(static_cast<double>(real_us()) * scale_); }

void ScaledClock::sleep_ms(std::uint64_t ms) {
    // The real wait is ms / scale: 10,000 ms at scale 50 sleeps 200,000 µs.
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::uint64_t>(ms * 1000.0 / scale_)));
}

std::int64_t ScaledClock::unix_ms() { return real_unix_ms(); }

struct VirtualClock::State {
    std::mutex m;
    std::uint64_t now = 0;
    std::int64_t unix_start = 0;
};

// The state sits behind a shared_ptr, so copies of a VirtualClock share one time.
VirtualClock::VirtualClock(std::int64_t unix_ms_start) : state_(std::make_shared<State>()) {
    state_->unix_start = unix_ms_start;
}

// Starts at 0 and moves only through advance_ms, which sleep_ms also calls.
std::uint64_t VirtualClock::now_ms() {
    std::lock_guard lock(state_->m);
    return state_->now;
}

void VirtualClock::sleep_ms(std::uint64_t ms) {
    advance_ms(ms);
    // Let other threads run, as a real sleep would.
    std::this_thread::yield();
}

std::int64_t VirtualClock::unix_ms() {
    std::lock_guard lock(state_->m);
    return state_->unix_start + static_cast<std::int64_t>(state_->now);
}

void VirtualClock::advance_ms(std::uint64_t ms) {
    std::lock_guard lock(state_->m);
    state_->now += ms;
}

Clock& current() {
    auto& g = global();
    std::lock_guard lock(g.m);
    return *g.clock;
}

// A null clock installs a fresh ScaledClock, reading FT_TIME_SCALE again; the replaced clock is
// handed back to the caller.
std::shared_ptr<Clock> set(std::shared_ptr<Clock> clock) {
    auto& g = global();
    std::lock_guard lock(g.m);
    auto old = std::move(g.clock);
    g.clock = clock ? std::move(clock) : std::make_shared<ScaledClock>(env_scale());
    return old;
}

// With a VirtualClock started at S and advanced 500 ms, and a machine offset of 1000 ms, this
// gives S + 1500.
std::int64_t system_unix_ms() { return current().unix_ms() + machine::time_offset_ms(); }

void set_fixed_local_time(std::optional<std::int64_t> local_unix_ms) {
    auto& g = global();
    std::lock_guard lock(g.m);
    g.fixed_local = local_unix_ms;
}

std::optional<std::int64_t> fixed_local_time() {
    auto& g = global();
    std::lock_guard lock(g.m);
    return g.fixed_local;
}

}  // namespace ft::clock

namespace ft::win {
namespace {

// tm counts years from 1900 and months from 0, while SYSTEMTIME counts years from 0 and months
// from 1.
SYSTEMTIME from_tm(const std::tm& tm, int ms) {
    SYSTEMTIME st{};
    st.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    st.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    st.wDay = static_cast<std::uint16_t>(tm.tm_mday);
    st.wHour = static_cast<std::uint16_t>(tm.tm_hour);
    st.wMinute = static_cast<std::uint16_t>(tm.tm_min);
    st.wSecond = static_cast<std::uint16_t>(tm.tm_sec);
    st.wMilliseconds = static_cast<std::uint16_t>(ms);
    return st;
}

}  // namespace

std::uint64_t GetTickCount64() { return clock::current().now_ms(); }

void Sleep(std::uint32_t ms) { clock::current().sleep_ms(ms); }

bool QueryPerformanceCounter(std::int64_t& count) {
    // Microseconds times 10 are 100-ns ticks, matching the frequency of 10,000,000 per second.
    count = static_cast<std::int64_t>(clock::current().now_us() * 10);
    return true;
}

bool QueryPerformanceFrequency(std::int64_t& frequency) {
    frequency = 10'000'000;
    return true;
}

SYSTEMTIME GetLocalTime() {
    // The fixed time already is a local wall-clock reading, so it is split with gmtime_r;
    // otherwise the system time goes through localtime_r and the TZ rules.
    if (auto fixed = clock::fixed_local_time()) {
        std::time_t t = static_cast<std::time_t>(*fixed / 1000);
        std::tm tm{};
        gmtime_r(&t, &tm);
        return from_tm(tm, static_cast<int>(*fixed % 1000));
    }
    std::int64_t ms = clock::system_unix_ms();
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return from_tm(tm, static_cast<int>(ms % 1000));
}

SYSTEMTIME GetSystemTime() {
    std::int64_t ms = clock::system_unix_ms();
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return from_tm(tm, static_cast<int>(ms % 1000));
}

std::uint64_t GetSystemTimePreciseAsFileTime() {
    constexpr std::uint64_t epoch_diff_100ns = 116444736000000000ull;
    // Unix milliseconds times 10,000 are 100-ns units, shifted by the 100-ns count from 1601 to
    // 1970; unix time 0 gives epoch_diff_100ns itself.
    return epoch_diff_100ns + static_cast<std::uint64_t>(clock::system_unix_ms()) * 10000ull;
}

}  // namespace ft::win
