/*
 * Simulates desktop window manager frame timing on a virtual vertical blank, and looks up system
 * library exports that tests supply. One process-wide Display, behind one mutex, holds the refresh
 * rate, whether timing is available, and the supplied exports keyed by case-folded library name
 * and exact export name. DwmGetCompositionTimingInfo reports the last blank and DwmFlush sleeps
 * until the next, both from the rate and the performance counter. The dwm_testing functions change
 * that state under the same mutex.
 */
#include "plat/dwm.h"

#include "plat/clock.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace ft::win {
namespace {

// Counter ticks per second, used for the refresh period and for DwmFlush's millisecond conversion.
constexpr std::int64_t kQpcFrequency = 10'000'000;

struct Display {
    std::mutex m;
    std::uint32_t hertz = 60;
    bool timing = true;
    std::map<std::pair<std::string, std::string>, void*> procs;
};

Display& display() {
    static Display* d = new Display;  // process-wide, never freed
    return *d;
}

std::uint32_t refresh_rate() {
    auto& d = display();
    std::lock_guard lock(d.m);
    return d.hertz;
}

// Rounds to the nearest tick, e.g. 60 Hz gives (10,000,000 + 30) / 60 = 166,667; hertz is never 0
// because set_refresh_rate maps 0 to 60.
std::int64_t period_ticks(std::uint32_t hertz) { return (kQpcFrequency + hertz / 2) / hertz; }

std::int64_t qpc_now() {
    std::int64_t now = 0;
    (void)QueryPerformanceCounter(now);
    return now;
}

std::string fold(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

Status DwmGetCompositionTimingInfo(HWND window, DWM_TIMING_INFO& info) {
    constexpr std::string_view call = "DwmGetCompositionTimingInfo";
    if (auto code = ui_fault(call)) return Error::hresult(call, *code);
    if (info.cbSize != DWM_TIMING_INFO_SIZE || window != 0) return Error::hresult(call, E_INVALIDARG);
    auto& d = display();
    std::uint32_t hertz;
    bool timing;
    {
        std::lock_guard lock(d.m);
        hertz = d.hertz;
        timing = d.timing;
    }
    // Clears every field but cbSize, so a result without timing has zero rates and period.
    const std::uint32_t size = info.cbSize;
    info = DWM_TIMING_INFO{};
    info.cbSize = size;
    if (!timing) return success();
    const std::int64_t period = period_ticks(hertz);
    const std::int64_t now = qpc_now();
    info.rateRefresh = {hertz, 1};
    info.rateCompose = {hertz, 1};
    info.qpcRefreshPeriod = static_cast<std::uint64_t>(period);
    // The last blank at or before now, e.g. now 500,000 and period 166,667 give cRefresh 2 and
    // qpcVBlank 333,334.
    info.cRefresh = static_cast<std::uint64_t>(now / period);
    info.qpcVBlank = info.cRefresh * static_cast<std::uint64_t>(period);
    return success();
}

Status DwmFlush() {
    if (auto code = ui_fault("DwmFlush")) return Error::hresult("DwmFlush", *code);
    const std::int64_t period = period_ticks(refresh_rate());
    const std::int64_t now = qpc_now();
    // Strictly after now: at exactly a blank it waits one whole period.
    const std::int64_t next = (now / period + 1) * period;
    // Whole milliseconds, rounded up, so that the wait never ends before the blank.
    const std::int64_t ticks_per_ms = kQpcFrequency / 1000;
    // E.g. 166,667 ticks to wait at 10,000 ticks per ms gives 17 ms.
    clock::current().sleep_ms(static_cast<std::uint64_t>((next - now + ticks_per_ms - 1) / ticks_per_ms));
    return success();
}

Result<void*> system_proc_address(std::string_view library, std::string_view name) {
    auto& d = display();
    std::lock_guard lock(d.m);
    bool has_library = false;
    for (auto& [key, proc] : d.procs) {
        // The library matches without regard to ASCII case, while the export name must match
        // exactly.
        if (key.first != fold(library)) continue;
        has_library = true;
        if (key.second == name) return proc;
    }
    // Which error is returned depends on whether any export of that library was supplied.
    if (!has_library) return Error::win32("LoadLibraryExW", ERROR_MOD_NOT_FOUND);
    return Error::win32("GetProcAddress", ERROR_PROC_NOT_FOUND);
}

namespace dwm_testing {

void set_refresh_rate(std::uint32_t hertz) {
    auto& d = display();
    std::lock_guard lock(d.m);
    d.hertz = hertz ? hertz : 60;
}

void set_timing_available(bool available) {
    auto& d = display();
    std::lock_guard lock(d.m);
    d.timing = available;
}

void supply_system_proc(std::string_view library, std::string_view name, void* proc) {
    auto& d = display();
    std::lock_guard lock(d.m);
    const auto key = std::make_pair(fold(library), std::string(name));
    // A null proc removes the export instead of storing it.
    if (proc) d.procs[key] = proc;
    else d.procs.erase(key);
}

void reset() {
    auto& d = display();
    std::lock_guard lock(d.m);
    d.hertz = 60;
    d.timing = true;
    d.procs.clear();
}

}  // namespace dwm_testing

}  // namespace ft::win
