// The desktop window manager's frame timing and the compositor clock, over a virtual vertical
// blank on the process clock (clock.h): blank n falls at n × period, 60 Hz unless a test sets
// another rate. DwmFlush waits for the next blank (on a virtual clock it moves the clock there, as
// a sleep does); DwmGetCompositionTimingInfo reports the rate, the period and the last blank in
// performance-counter ticks. A test may make the timing unavailable (the call succeeds without a
// refresh rate, as Windows does while composition has none), and either call fail ("DwmFlush",
// "DwmGetCompositionTimingInfo" injected, window.h).
//
// The system's dcomp.dll has no DCompositionWaitForCompositorClock here (older Windows): the
// lookup fails, unless a test supplies the export.
#pragma once

#include "plat/event.h"
#include "plat/module.h"  // ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND
#include "plat/errors.h"
#include "plat/result.h"
#include "plat/window.h"

#include <cstdint>
#include <string_view>

namespace ft::win {

struct UNSIGNED_RATIO {
    std::uint32_t uiNumerator = 0;
    std::uint32_t uiDenominator = 0;
};

// The size Windows expects in cbSize (the packed structure of every field).
inline constexpr std::uint32_t DWM_TIMING_INFO_SIZE = 292;

// The fields of DWM_TIMING_INFO this layer fills; the others stay 0.
struct DWM_TIMING_INFO {
    std::uint32_t cbSize = 0;
    UNSIGNED_RATIO rateRefresh;
    std::uint64_t qpcRefreshPeriod = 0;
    UNSIGNED_RATIO rateCompose;
    std::uint64_t qpcVBlank = 0;
    std::uint64_t cRefresh = 0;
};

inline constexpr std::uint32_t DWM_E_COMPOSITIONDISABLED = 0x80263001u;

// `window` 0: the whole desktop (the only form the layer knows). E_INVALIDARG for another cbSize.
Status DwmGetCompositionTimingInfo(HWND window, DWM_TIMING_INFO& info);
Status DwmFlush();

// DCompositionWaitForCompositorClock(count, handles, time-out): WAIT_OBJECT_0 + i when handle i
// is signalled, WAIT_OBJECT_0 + count at a compositor frame, WAIT_TIMEOUT, or WAIT_FAILED.
using DCompositionWaitForCompositorClockFn = std::uint32_t (*)(std::uint32_t count, const EventHandle* handles,
                                                               std::uint32_t timeout_ms);
inline constexpr std::uint32_t LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800u;
// LoadLibraryExW(library, LOAD_LIBRARY_SEARCH_SYSTEM32) and GetProcAddress(name) for a library of
// the system (which stays loaded): ERROR_MOD_NOT_FOUND for a library the system lacks,
// ERROR_PROC_NOT_FOUND for an export it lacks.
Result<void*> system_proc_address(std::string_view library, std::string_view name);

namespace dwm_testing {
// The refresh rate of the virtual display (60 by default).
void set_refresh_rate(std::uint32_t hertz);
// False: DwmGetCompositionTimingInfo succeeds with zero rates and period.
void set_timing_available(bool available);
// Supplies (or, with null, removes) an export of a system library.
void supply_system_proc(std::string_view library, std::string_view name, void* proc);
// Back to 60 Hz, timing available, no supplied exports.
void reset();
}  // namespace dwm_testing

}  // namespace ft::win
