// The same frames in a window shown through the X11 back end (a virtual display in CI, started
// by tools/with-xvfb.sh): what the X server shows reads back equal to the window's own pixels,
// in composition and in software, and a tooltip over its owner shows no box around it, nor square
// corners outside its rounded outline. Without a
// reachable display the tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/popup/host_popups.h"
#include "core/ui/ds/popup/popup.h"
#include "core/ui/ds/probe.h"
#include "ds/frame_fixture.h"
#include "plat/display.h"
#include "plat/screen.h"
#include "plat/testing/x_capture.h"

// Last: the X headers define macros (None, Status) that the kit's own names would meet.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ft::ds {
namespace {

using testing::paint;
using testing::Scene;

class X11Frames : public testing::FrameMachine {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        probe_ = name && *name ? XOpenDisplay(name) : nullptr;
        if (!probe_) GTEST_SKIP() << "no X display reachable (run the tests under tools/with-xvfb.sh)";
        FrameMachine::SetUp();
        ::setenv("FT_DISPLAY", "x11", 1);  // the machine fixture puts it back
    }
    void TearDown() override {
        if (!probe_) return;
        FrameMachine::TearDown();
        XCloseDisplay(probe_);
    }
    ::Display* probe_ = nullptr;
};

TEST_F(X11Frames, FramesReadBackFromTheServerAsDrawn) {
    for (bool software : {false, true}) {
        on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace& trace) {
            Scene scene(*this, {40, 30, 600, 430});
            // Shown, but no blank frame goes to the server: it is mapped with its first frame.
            EXPECT_EQ(screen::native_window(scene.window), 0u);
            scene.host->painter.software = software ? 1 : 0;
            Host& host = *scene.host;
            ASSERT_TRUE(paint(host, scene.window, trace).whole(560, 400));
            ASSERT_NE(screen::native_window(scene.window), 0u);
            scene.page->tree->at(scene.page->buttons[2]).flags |= flags::HOVER;
            paint(host, scene.window, trace);
            host.frame_time = host.last_frame_time + 1000;
            ASSERT_FALSE(paint(host, scene.window, trace).drawn.empty());
            screen::display_sync();
            const screen::Image own = screen::window_pixels(scene.window);
            XImage* image = XGetImage(probe_, static_cast<::Window>(screen::native_window(scene.window)), 0, 0, 560,
                                      400, AllPlanes, ZPixmap);
            ASSERT_NE(image, nullptr);
            int differing = 0;
            for (int y = 0; y < 400; ++y)
                for (int x = 0; x < 560; ++x)
                    if ((XGetPixel(image, x, y) & 0xFFFFFF) != (own.at(x, y) & 0xFFFFFF)) ++differing;
            XDestroyImage(image);
            EXPECT_EQ(differing, 0) << (software ? "software" : "composition");
        });
    }
}

TEST_F(X11Frames, ATooltipShowsNoBoxAroundIt) {
    // The halo behind a popup is meant to be blended over what lies below: the server, which has
    // no compositor, must not show its clear pixels as black. Around the tooltip the screen shows
    // its owner's own pixels; on it, the tooltip's.
    win::DisplaySettings display = win::display_settings();
    display.client_area_animation = false;
    ASSERT_TRUE(win::set_display_settings(display).ok());
    on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace&) {
        popup::set_theme_mode(ThemeMode::Light);
        const win::RECT owner_rect{100, 100, 600, 400};
        const win::HWND owner =
            *win::CreateWindowExW(0, "Recorder", "owner", win::WS_POPUP | win::WS_VISIBLE, 100, 100, 500, 300);
        Environment env;
        probe_environment(env, owner, ThemeMode::Light);
        auto tree = std::make_shared<Tree>();
        tree->at(0).layout.direction = Direction::Column;
        tree->at(0).layout.padding = Sides::all(110);
        BuildProps p;
        p.label = NodeText{NodeText::Static{"Refresh"}};
        const std::uint32_t b = button::add(*tree, 0, p, "btn-secondary");
        tree->at(b).tooltip = NodeText{NodeText::Static{"Look for changes again"}};
        layout::layout_tree(*tree, env, 500, 300);
        std::unique_ptr<Host> host = Host::create(tree, env).value();
        host->paint_frame(owner);
        host->popups.tooltip_armed = 1;
        host->popups.tooltip_candidate = b;
        popup::show_tooltip(*host, owner);
        ASSERT_FALSE(host->popups.tooltip_popup.empty());
        const win::HWND tip = host->popups.tooltip_popup.window;
        popup::PopupHost* ph = popup::host_of(tip);
        ASSERT_NE(ph, nullptr);
        ASSERT_TRUE(ph->host->halo) << "the tooltip has its halo";
        ph->host->paint_frame(tip);
        ASSERT_NE(screen::native_window(owner), 0u);
        ASSERT_NE(screen::native_window(tip), 0u);
        const win::RECT tr = *win::GetWindowRect(tip);
        const win::RECT hr = *win::GetWindowRect(ph->host->halo->window);
        ASSERT_LT(hr.left, tr.left) << "the halo reaches past the tooltip";
        ASSERT_TRUE(hr.left >= owner_rect.left && hr.top >= owner_rect.top && hr.right <= owner_rect.right &&
                    hr.bottom <= owner_rect.bottom)
            << "the halo lies over the owner";

        const screen::Image owner_own = screen::window_pixels(owner);
        const screen::Image tip_own = screen::window_pixels(tip);
        // Clear outside the tooltip's rounded outline, where the owner shows through.
        const auto tip_shown = ft::testing::capture_from_x(tip);
        ASSERT_TRUE(tip_shown.ok()) << tip_shown.error().text();
        EXPECT_EQ(tip_shown->at(0, 0), 0u) << "the tooltip's corner is outside its outline";
        screen::display_sync();
        XImage* image =
            XGetImage(probe_, DefaultRootWindow(probe_), hr.left, hr.top, static_cast<unsigned>(hr.right - hr.left),
                      static_cast<unsigned>(hr.bottom - hr.top), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        int around = 0, on = 0, black = 0;
        for (std::int32_t y = hr.top; y < hr.bottom; ++y)
            for (std::int32_t x = hr.left; x < hr.right; ++x) {
                const std::uint32_t shown =
                    static_cast<std::uint32_t>(XGetPixel(image, x - hr.left, y - hr.top)) & 0xFFFFFF;
                const bool inside = x >= tr.left && x < tr.right && y >= tr.top && y < tr.bottom &&
                    tip_shown->at(x - tr.left, y - tr.top) != 0;
                const std::uint32_t want = inside ? tip_own.at(x - tr.left, y - tr.top) & 0xFFFFFF
                                                  : owner_own.at(x - owner_rect.left, y - owner_rect.top) & 0xFFFFFF;
                if (shown != want) ++(inside ? on : around);
                if (!inside && shown == 0) ++black;
            }
        XDestroyImage(image);
        EXPECT_EQ(around, 0) << "pixels around the tooltip that are not the owner's (" << black << " black)";
        EXPECT_EQ(on, 0) << "pixels of the tooltip that are not its own";
        popup::set_theme_mode(ThemeMode::FollowSystem);
    });
}

}  // namespace
}  // namespace ft::ds
