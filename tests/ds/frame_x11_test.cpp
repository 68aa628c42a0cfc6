// The same frames in a window shown through the X11 back end (a virtual display in CI, started
// by tools/with-xvfb.sh): what the X server shows reads back equal to the window's own pixels,
// in composition and in software. Without a reachable display the test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ds/frame_fixture.h"
#include "plat/screen.h"

// Last: the X headers define macros (None, Status) that the kit's own names would meet.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ft::ds {
namespace {

using testing::FrameDriver;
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
        on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace&) {
            Scene scene(*this, {40, 30, 600, 430});
            ASSERT_NE(screen::native_window(scene.window), 0u);
            scene.host->painter.software = software ? 1 : 0;
            FrameDriver driver(*scene.host, scene.window);
            ASSERT_TRUE(driver.frame().draw_errors.empty());
            scene.page->tree->at(scene.page->buttons[2]).flags |= flags::HOVER;
            driver.frame();
            scene.host->transitions.now = 1000;
            ASSERT_FALSE(driver.frame().damage.empty());
            screen::display_sync();
            const screen::Image own = screen::window_pixels(scene.window);
            XImage* image = XGetImage(probe_, static_cast<::Window>(screen::native_window(scene.window)), 0, 0, 560, 400,
                                      AllPlanes, ZPixmap);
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

}  // namespace
}  // namespace ft::ds
