// The X11 back end under a real X server (tools/with-xvfb.sh starts one): pixels presented into
// X windows read back with XGetImage, real input sent through the X test extension arriving as
// the right client messages, and the close request closing the window. Without a reachable
// display the tests are skipped.
#include "plat/testing/ui_driver.h"
#include "plat/ui_state.h"
#include "ui_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace ft {
namespace {

using namespace win;
using testing::Got;

class X11 : public testing::UiMachine {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        probe_ = name && *name ? XOpenDisplay(name) : nullptr;
        if (!probe_) GTEST_SKIP() << "no X display reachable (run the tests under tools/with-xvfb.sh)";
        UiMachine::SetUp();
        ::setenv("FT_DISPLAY", "x11", 1);  // the machine fixture puts it back
    }
    void TearDown() override {
        if (!probe_) return;
        UiMachine::TearDown();
        XCloseDisplay(probe_);
    }

    // Pumps until `done` says so (real input takes a round trip through the server).
    template <class F>
    std::vector<Got> pump_until(F done) {
        std::vector<Got> all;
        for (int i = 0; i < 5000 && !done(all); ++i) {
            auto got = pump();
            all.insert(all.end(), got.begin(), got.end());
            if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return all;
    }

    static bool has(const std::vector<Got>& got, UINT message) {
        for (auto& g : got)
            if (g.message == message) return true;
        return false;
    }

    ::Display* probe_ = nullptr;
};

TEST_F(X11, PresentedPixelsReadBackFromTheServer) {
    const HWND h = make({50, 60, 250, 160});
    // Four colour bands, left to right.
    std::vector<std::uint32_t> rows(200 * 100);
    const std::uint32_t bands[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) rows[static_cast<std::size_t>(y * 200 + x)] = bands[x / 50];
    BITMAPINFO info;
    info.bmiHeader.biWidth = 200;
    info.bmiHeader.biHeight = -100;
    const HDC dc = GetDC(h);
    ASSERT_EQ(StretchDIBits(dc, 0, 0, 200, 100, 0, 0, 200, 100, rows.data(), info, DIB_RGB_COLORS, SRCCOPY), 100);
    ReleaseDC(h, dc);
    ASSERT_NE(screen::native_window(h), 0u) << "a present maps the window";
    screen::display_sync();
    XImage* image = XGetImage(probe_, DefaultRootWindow(probe_), 50, 60, 200, 100, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (int band = 0; band < 4; ++band)
        for (POINT p : {POINT{band * 50 + 1, 1}, POINT{band * 50 + 48, 98}})
            EXPECT_EQ(XGetPixel(image, p.x, p.y) & 0xFFFFFF, bands[band] & 0xFFFFFF) << band;
    XDestroyImage(image);
}

// The colours of a rectangle of the root window, as a person sees the screen.
std::vector<std::uint32_t> root_pixels(::Display* d, RECT r) {
    screen::display_sync();
    XImage* image = XGetImage(d, DefaultRootWindow(d), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                              static_cast<unsigned>(r.bottom - r.top), AllPlanes, ZPixmap);
    std::vector<std::uint32_t> out;
    if (!image) return out;
    for (int y = 0; y < r.bottom - r.top; ++y)
        for (int x = 0; x < r.right - r.left; ++x)
            out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return out;
}

void present_colour(HWND h, std::int32_t width, std::int32_t height, std::uint32_t bgra) {
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(width * height), bgra);
    BITMAPINFO info;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    const HDC dc = GetDC(h);
    StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, rows.data(), info, DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(h, dc);
}

TEST_F(X11, AWindowIsMappedOnceItIsPainted) {
    // Its first visible pixels are the ones it painted: no blank frame comes before them.
    const HWND below = make({300, 300, 500, 500});
    present_colour(below, 200, 200, 0xFF0000FFu);
    pump();
    const HWND h = make({320, 320, 420, 420});
    answers()[h] = [h](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        BeginPaint(h, ps);
        present_colour(h, 100, 100, 0xFF00FF00u);
        EndPaint(h, ps);
        return 0;
    };
    EXPECT_EQ(screen::native_window(h), 0u) << "shown, but not painted yet";
    for (std::uint32_t p : root_pixels(probe_, {320, 320, 420, 420}))
        ASSERT_EQ(p, 0x0000FFu) << "the window below shows";
    pump();  // WM_PAINT
    ASSERT_NE(screen::native_window(h), 0u);
    for (std::uint32_t p : root_pixels(probe_, {320, 320, 420, 420})) ASSERT_EQ(p, 0x00FF00u) << "what it painted";

    // A window whose procedure takes its paint without drawing is shown as it is then.
    const HWND plain = make({600, 300, 700, 400});
    EXPECT_EQ(screen::native_window(plain), 0u);
    pump();
    EXPECT_NE(screen::native_window(plain), 0u);
}

TEST_F(X11, WindowsMeantToBeBlendedStayUnmapped) {
    // Without a compositor the server would show their transparent pixels as black: layered
    // windows and those without a redirection bitmap (a popup's halo) are not mapped at all.
    const HWND below = make({300, 300, 500, 500});
    present_colour(below, 200, 200, 0xFF0000FFu);
    pump();
    for (std::uint32_t ex : {WS_EX_LAYERED, WS_EX_NOREDIRECTIONBITMAP | WS_EX_TRANSPARENT}) {
        SCOPED_TRACE(ex);
        const HWND h = make({320, 320, 420, 420}, ex | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, below);
        // A shadow's kind of pixels: clear, and premultiplied black at a quarter.
        std::vector<std::uint32_t> rows(100 * 100, 0);
        for (std::size_t i = 0; i < rows.size(); i += 2) rows[i] = 0x40000000u;
        win::ui::present_rows(h, rows.data(), 100, 100);
        pump();
        EXPECT_EQ(screen::native_window(h), 0u);
        for (std::uint32_t p : root_pixels(probe_, {320, 320, 420, 420})) ASSERT_EQ(p, 0x0000FFu);
        ASSERT_TRUE(DestroyWindow(h).ok());
    }
}

// Whether the X window's bounding shape holds the pixel at (x, y) of the window.
bool in_shape(::Display* d, HWND h, int x, int y) {
    int count = 0, ordering = 0;
    XRectangle* rects =
        XShapeGetRectangles(d, static_cast<::Window>(screen::native_window(h)), ShapeBounding, &count, &ordering);
    bool in = false;
    for (int i = 0; i < count; ++i)
        in = in ||
            (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height);
    if (rects) XFree(rects);
    return in;
}

TEST_F(X11, RoundedCornersAreCutOutOfTheWindowsShape) {
    // A window that asks the window manager for rounded corners (a popup, the setup window) gets
    // that outline on the X server: its corners are outside its shape, so the window below shows
    // there instead of the corners' clear pixels as black. The radius follows the corner
    // preference and the DPI; square corners, and a maximised window, keep the whole rectangle.
    const struct {
        std::int64_t preference;  // DWMWA_WINDOW_CORNER_PREFERENCE
        std::uint32_t dpi;
        bool maximised;
        std::int32_t radius;  // 0: not shaped
    } cases[] = {{2, 96, false, 8}, {2, 144, false, 12}, {3, 96, false, 4}, {1, 96, false, 0}, {2, 96, true, 0}};
    const HWND below = make({300, 300, 500, 500});
    present_colour(below, 200, 200, 0xFF0000FFu);
    pump();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "preference " << c.preference << " at " << c.dpi << " DPI"
                                          << (c.maximised ? ", maximised" : ""));
        DisplaySettings display = display_settings();
        display.monitors.front().dpi = c.dpi;
        ASSERT_TRUE(set_display_settings(display).ok());
        const HWND h = make({320, 320, 420, 400});
        ASSERT_TRUE(DwmSetWindowAttribute(h, DWMWA_WINDOW_CORNER_PREFERENCE, c.preference).ok());
        if (c.maximised) ShowWindow(h, SW_MAXIMIZE);
        const RECT r = *GetWindowRect(h);
        const std::int32_t w = r.right - r.left, ht = r.bottom - r.top, k = c.radius;
        present_colour(h, w, ht, 0xFF00FF00u);
        pump();
        ASSERT_NE(screen::native_window(h), 0u);
        screen::display_sync();
        for (const POINT corner : {POINT{0, 0}, POINT{w - 1, 0}, POINT{0, ht - 1}, POINT{w - 1, ht - 1}})
            EXPECT_EQ(in_shape(probe_, h, corner.x, corner.y), k == 0) << corner.x << "," << corner.y;
        if (k) {
            // The outline's edges are whole from the radius on; a pixel one in from the corner is
            // outside the curve only for the larger radii.
            for (const POINT edge : {POINT{k, 0}, POINT{0, k}, POINT{w - 1 - k, ht - 1}, POINT{w / 2, ht / 2}})
                EXPECT_TRUE(in_shape(probe_, h, edge.x, edge.y)) << edge.x << "," << edge.y;
            EXPECT_EQ(in_shape(probe_, h, 1, 1), k < 8);
            // What a person sees at the corner: the window below, not black.
            EXPECT_EQ(root_pixels(probe_, {r.left, r.top, r.left + 1, r.top + 1}).front(), 0x0000FFu);
        }
        (void)DestroyWindow(h);
        pump();
    }
}

TEST_F(X11, RightClickAndMenuKeysAskForTheContextMenu) {
    const HWND h = make({100, 100, 400, 300});
    pump();
    testing::UiDriver drive(h);
    drive.move(150, 140).press(screen::Button::Right).release(screen::Button::Right);
    pump_until([](auto& all) { return has(all, WM_RBUTTONUP); });
    auto menus = received({WM_CONTEXTMENU});
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].wparam, h);
    EXPECT_EQ(menus[0].lparam, (140 << 16) | 150) << "the screen point";

    for (auto [vk, shift] : {std::pair{VK_APPS, false}, std::pair{VK_F10, true}}) {
        log().clear();
        drive.keys(static_cast<std::uint8_t>(vk), {.shift = shift});
        pump_until([](auto& all) { return has(all, WM_CONTEXTMENU) && (has(all, WM_KEYUP) || has(all, WM_SYSKEYUP)); });
        menus = received({WM_CONTEXTMENU});
        ASSERT_EQ(menus.size(), 1u) << int(vk);
        EXPECT_EQ(menus[0].wparam, h);
        EXPECT_EQ(menus[0].lparam, -1) << "from the keyboard";
    }
}

TEST_F(X11, RealClickWheelAndKeyArriveAsClientMessages) {
    const HWND h = make({100, 100, 400, 300});
    pump();
    log().clear();
    testing::UiDriver drive(h);
    drive.move(150, 140).press().release();
    auto got = pump_until([](auto& all) { return has(all, WM_LBUTTONUP); });
    ASSERT_TRUE(has(got, WM_LBUTTONDOWN));
    for (auto& g : got)
        if (g.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(g.hwnd, h);
            EXPECT_EQ(g.lparam, (40 << 16) | 50) << "client coordinates";
        }

    drive.wheel(-WHEEL_DELTA);
    got = pump_until([](auto& all) { return has(all, WM_MOUSEWHEEL); });
    ASSERT_TRUE(has(got, WM_MOUSEWHEEL));
    for (auto& g : got)
        if (g.message == WM_MOUSEWHEEL) {
            EXPECT_EQ(static_cast<std::int16_t>(g.wparam >> 16), -120);
        }

    drive.keys('A', {.shift = true});
    got = pump_until([](auto& all) { return has(all, WM_KEYUP) && has(all, WM_CHAR); });
    std::vector<std::pair<UINT, WPARAM>> keys;
    for (auto& g : got)
        if (g.message == WM_KEYDOWN || g.message == WM_CHAR || g.message == WM_KEYUP)
            keys.emplace_back(g.message, g.wparam);
    EXPECT_EQ(keys,
              (std::vector<std::pair<UINT, WPARAM>>{
                  {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_SHIFT}}));
}

TEST_F(X11, TheCloseRequestClosesTheWindow) {
    const HWND h = make({10, 10, 110, 110});
    pump();
    const auto xid = static_cast<::Window>(screen::native_window(h));
    ASSERT_NE(xid, 0u);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = XInternAtom(probe_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(probe_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(probe_, xid, False, NoEventMask, &e);
    XFlush(probe_);
    auto got = pump_until([&](auto&) { return !IsWindow(h); });
    EXPECT_TRUE(has(got, WM_CLOSE));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(received({WM_DESTROY}).size(), 1u);
}

TEST_F(X11, AnotherProgramTakingTheFocusDeactivates) {
    const HWND h = make({10, 10, 110, 110});
    pump();
    ASSERT_EQ(GetActiveWindow(), h);
    screen::display_sync();
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(probe_, &focus, &revert);
    EXPECT_EQ(focus, static_cast<::Window>(screen::native_window(h))) << "the active window holds the X focus";
    log().clear();
    // Another program's window takes the focus.
    XSetWindowAttributes a{};
    a.override_redirect = True;
    const ::Window other = XCreateWindow(probe_, DefaultRootWindow(probe_), 500, 500, 50, 50, 0, CopyFromParent,
                                         InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(probe_, other);
    XSync(probe_, False);
    XSetInputFocus(probe_, other, RevertToParent, CurrentTime);
    XFlush(probe_);
    pump_until([&](auto&) { return GetActiveWindow() == 0; });
    EXPECT_EQ(GetActiveWindow(), 0u);
    auto acts = received({WM_ACTIVATE, WM_ACTIVATEAPP});
    ASSERT_EQ(acts.size(), 2u);
    EXPECT_EQ(acts[0].wparam, WA_INACTIVE);
    EXPECT_EQ(acts[1].message, WM_ACTIVATEAPP);
    EXPECT_EQ(acts[1].wparam, 0u);
    XDestroyWindow(probe_, other);
    XSync(probe_, False);
}

}  // namespace
}  // namespace ft
