#include "plat/sys_color.h"

#include "plat/display.h"

#include <array>
#include <atomic>
#include <mutex>

namespace ft::win {

namespace {

constexpr int kCount = 31;

// Windows 10's default colours, by index.
constexpr std::array<COLORREF, kCount> kDefault = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
    RGB(240, 240, 240),
};

// "High Contrast Black".
constexpr std::array<COLORREF, kCount> kHighContrast = {
    RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(128, 0, 128),   RGB(0, 128, 0),     RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
    RGB(128, 0, 128),   RGB(0, 128, 0),     RGB(0, 0, 0),       RGB(26, 235, 255),  RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(128, 128, 128), RGB(63, 242, 63),   RGB(255, 255, 255), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 0),   RGB(128, 0, 128),   RGB(0, 128, 0),     RGB(128, 0, 128),
    RGB(0, 0, 0),
};

// Colours a test set in this process; while set, they stand in for the machine's display settings.
struct Override {
    std::mutex mutex;
    bool active = false;
    bool high_contrast = false;
    std::array<COLORREF, kCount> colors = kDefault;
};

Override& override_scheme() {
    static Override o;
    return o;
}

std::atomic<std::uint64_t> reads{0};

}  // namespace

COLORREF high_contrast_black(int index) {
    return index < 0 || index >= kCount ? 0 : kHighContrast[static_cast<std::size_t>(index)];
}

COLORREF GetSysColor(int index) {
    reads.fetch_add(1, std::memory_order_relaxed);
    if (index < 0 || index >= kCount) return 0;
    {
        Override& o = override_scheme();
        std::lock_guard lock(o.mutex);
        if (o.active) return o.colors[static_cast<std::size_t>(index)];
    }
    const DisplaySettings settings = display_settings();
    return settings.high_contrast ? high_contrast_color(settings, index) : kDefault[static_cast<std::size_t>(index)];
}

namespace testing {

void set_high_contrast(bool on) {
    Override& o = override_scheme();
    std::lock_guard lock(o.mutex);
    o.active = on;
    o.high_contrast = on;
    o.colors = on ? kHighContrast : kDefault;
}

bool high_contrast() {
    {
        Override& o = override_scheme();
        std::lock_guard lock(o.mutex);
        if (o.active) return o.high_contrast;
    }
    return display_settings().high_contrast;
}

void set_sys_color(int index, COLORREF color) {
    if (index < 0 || index >= kCount) return;
    Override& o = override_scheme();
    std::lock_guard lock(o.mutex);
    o.active = true;
    o.colors[static_cast<std::size_t>(index)] = color;
}

std::uint64_t sys_color_reads() { return reads.load(std::memory_order_relaxed); }

}  // namespace testing

}  // namespace ft::win
