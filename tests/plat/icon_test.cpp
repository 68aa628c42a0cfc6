// Icon resources of a program that links one in (this test program embeds the setup program's
// icon as its resource 1): loading at the sizes asked for, the errors of the calls, and the icons a
// window is given shown on the X window as _NET_WM_ICON (skipped without a reachable display).
#include "plat/display.h"
#include "plat/icon.h"
#include "ui_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace ft {
namespace {

using namespace win;

// Fixture on the UI machine that can change the simulated display's DPI and can name the running
// program's module, which holds the icon resource these tests load.
class Icons : public testing::UiMachine {
protected:
    // Changes only the first monitor's DPI and asserts that the change took, so system metrics
    // read afterwards follow the new value.
    void set_dpi(std::uint32_t dpi) {
        DisplaySettings d = display_settings();
        d.monitors.front().dpi = dpi;
        ASSERT_TRUE(set_display_settings(d).ok());
    }
    // A failed module lookup falls back to a null handle instead of ending the test here.
    HINSTANCE program() { return GetModuleHandleW(std::nullopt).value_or(0); }
};

TEST_F(Icons, LoadedAtTheSystemMetricsOfTheDpi) {
    const struct {
        std::uint32_t dpi;
        std::int32_t big, small;
    } cases[] = {{96, 32, 16}, {144, 48, 24}, {192, 64, 32}};
    for (const auto& c : cases) {
        set_dpi(c.dpi);
        EXPECT_EQ(GetSystemMetrics(SM_CXICON), c.big) << c.dpi;
        EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), c.small) << c.dpi;
        // LoadIconW takes no size, so it must come out at SM_CXICON. LoadImageW is asked for the
        // small-icon metrics outright. Both must give square images of the expected edge.
        for (auto [cx, loaded] : {std::pair{c.big, LoadIconW(program(), 1)},
                                  std::pair{c.small,
                                            LoadImageW(program(), 1, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                       GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)}}) {
            ASSERT_TRUE(loaded.ok()) << loaded.error().text();
            const auto image = icon_image(*loaded);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width, cx);
            EXPECT_EQ(image->height, cx);
            // The plate's rounded corner is clear and its middle is drawn opaque.
            EXPECT_EQ(image->argb.front() >> 24, 0u);
            // Row-major index of the middle pixel: for cx = 32 it is 16 × 32 + 16 = 528. The top
            // byte of each ARGB value is alpha.
            EXPECT_EQ(image->argb[static_cast<std::size_t>(cx / 2 * cx + cx / 2)] >> 24, 0xFFu);
            EXPECT_TRUE(DestroyIcon(*loaded));
            // Once destroyed, the handle no longer resolves to an image.
            EXPECT_FALSE(icon_image(*loaded));
        }
    }
}

TEST_F(Icons, ErrorsOfTheLoadingCalls) {
    // A module that is not loaded cannot be found by name.
    EXPECT_EQ(GetModuleHandleW("other.dll").error().win32_code(), ERROR_MOD_NOT_FOUND);
    const struct {
        HINSTANCE instance;
        std::uint32_t id;
        UINT type;
        std::int32_t size;
        std::uint32_t error;
    } cases[] = {
        {0, 1, IMAGE_ICON, 32, ERROR_RESOURCE_NAME_NOT_FOUND},
        {1, 2, IMAGE_ICON, 32, ERROR_RESOURCE_NAME_NOT_FOUND},
        {1, 1, 0, 32, ERROR_INVALID_PARAMETER},
        {1, 1, IMAGE_ICON, -4, ERROR_INVALID_PARAMETER},
        {1, 1, IMAGE_ICON, 5000, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // The case's instance field is a flag: 1 means the program's module, 0 a null instance,
        // which holds no resource 1.
        const HINSTANCE instance = c.instance ? program() : 0;
        // Each case must fail: an unknown id, type 0, a negative edge or an oversized one.
        auto loaded = LoadImageW(instance, c.id, c.type, c.size, c.size, LR_DEFAULTCOLOR);
        ASSERT_FALSE(loaded.ok()) << c.id << " " << c.size;
        EXPECT_EQ(loaded.error().win32_code(), c.error) << c.id << " " << c.size;
    }
    EXPECT_EQ(LoadIconW(program(), 7).error().win32_code(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // The injected failure hits only the next LoadImageW, since the call right after it succeeds.
    inject_failure("LoadImageW", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(LoadImageW(program(), 1, IMAGE_ICON, 0, 0, 0).error().win32_code(), ERROR_NOT_ENOUGH_MEMORY);
    // Size 0 with flags 0 falls back to the big-icon metric, which is 32 at the fixture's starting
    // DPI.
    EXPECT_EQ(icon_image(*LoadImageW(program(), 1, IMAGE_ICON, 0, 0, 0))->width, 32);  // 0: SM_CXICON
}

TEST_F(Icons, AWindowsIconsShowOnItsXWindow) {
    const char* name = std::getenv("DISPLAY");
    ::Display* probe = name && *name ? XOpenDisplay(name) : nullptr;
    if (!probe) GTEST_SKIP() << "no X display reachable (run the tests under tools/with-xvfb.sh)";
    ::setenv("FT_DISPLAY", "x11", 1);  // the machine fixture puts it back
    // Made after the backend switch, so the window lives on the X server.
    const HWND window = make({40, 40, 240, 200});
    pump();  // its first paint maps it
    const ::Window xid = static_cast<::Window>(screen::native_window(window));
    ASSERT_NE(xid, 0u);
    const Atom property = XInternAtom(probe, "_NET_WM_ICON", False);
    // Syncs the platform's own display connection first, so its pending property changes have
    // reached the server. It then reads up to 1 << 20 32-bit CARDINALs. Xlib returns format-32
    // data as an array of long. An absent property leaves the vector empty.
    auto read = [&] {
        screen::display_sync();
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(probe, xid, property, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
            XFree(data);
        }
        return values;
    };
    // A fresh window carries no icon property.
    EXPECT_TRUE(read().empty());
    const HICON big = *LoadImageW(program(), 1, IMAGE_ICON, 32, 32, 0);
    const HICON small = *LoadImageW(program(), 1, IMAGE_ICON, 16, 16, 0);
    SendMessageW(window, WM_SETICON, ICON_BIG, static_cast<LPARAM>(big));
    SendMessageW(window, WM_SETICON, ICON_SMALL, static_cast<LPARAM>(small));
    EXPECT_EQ(window_icon(window, ICON_BIG), big);
    EXPECT_EQ(window_icon(window, ICON_SMALL), small);
    const std::vector<long> values = read();
    // _NET_WM_ICON stores each icon as width, height, then width × height ARGB pixels, the big one
    // first here: 2 + 1024 + 2 + 256 = 1284 values.
    ASSERT_EQ(values.size(), 2u + 32 * 32 + 2u + 16 * 16);
    EXPECT_EQ(values[0], 32);
    EXPECT_EQ(values[1], 32);
    // Middle pixel of the big icon: 2 header values, plus row 16 × 32, plus column 16. It must
    // equal the loaded icon's own ARGB value.
    EXPECT_EQ(static_cast<std::uint32_t>(values[2 + 16 * 32 + 16]), icon_image(big)->argb[16 * 32 + 16]);
    // Index 2 + 1024 is where the second icon starts, and its width must be 16.
    EXPECT_EQ(values[2 + 32 * 32], 16);
    // Taking the icons back takes the property away.
    SendMessageW(window, WM_SETICON, ICON_BIG, 0);
    SendMessageW(window, WM_SETICON, ICON_SMALL, 0);
    EXPECT_TRUE(read().empty());
    // The probe connection is closed only when the test runs to its end.
    XCloseDisplay(probe);
}

}  // namespace
}  // namespace ft
