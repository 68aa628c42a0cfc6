// The kit window's click and wheel with the window shown through the X11 back end (a virtual
// display in CI, started by tools/with-xvfb.sh): the pointer steps go to the X server as real
// input, so the back end's translation is what the host sees. Without a display it is skipped.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "ds/kit_window.h"
#include "plat/screen.h"

// Last: the X headers define macros (None, Status) that the kit's own names would meet.
#include <X11/Xlib.h>

namespace ft::ds {
namespace {

class X11KitWindow : public testing::KitWindow {
protected:
    bool over_x11() const override { return true; }
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        probe_ = name && *name ? XOpenDisplay(name) : nullptr;
        if (!probe_) GTEST_SKIP() << "no X display reachable (run the tests under tools/with-xvfb.sh)";
        KitWindow::SetUp();
    }
    void TearDown() override {
        if (!probe_) return;
        KitWindow::TearDown();
        XCloseDisplay(probe_);
    }
    ::Display* probe_ = nullptr;
};

TEST_F(X11KitWindow, ClickAndWheel) {
    ASSERT_TRUE(drive.wait_idle());
    drive.run_on_ui([] { screen::display_sync(); });
    click("next");
    // The X server hands the press and release back in its own time, after the driver is done:
    // wait for them (five seconds at most). A pointer move may follow the press through X (a Drag
    // at the same point); one click only.
    std::vector<HostEvent> clicks;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (clicks.empty() && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(drive.wait_idle());
        for (const HostEvent& e : events())
            if (e.kind != HostEventKind::Drag) clicks.push_back(e);
        if (clicks.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(drive.wait_idle());
    for (const HostEvent& e : events())
        if (e.kind != HostEventKind::Drag) clicks.push_back(e);
    EXPECT_EQ(clicks, (std::vector<HostEvent>{{HostEventKind::Activate, index_of("next"), 0, 0}}));
    drive.move(testing::LEFT + 100, testing::TOP + 150).wheel(-120);
    float offset = 0;
    for (const auto until_wheel = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         offset == 0 && std::chrono::steady_clock::now() < until_wheel;) {
        ASSERT_TRUE(drive.wait_idle());
        offset = drive.run_on_ui([&] { return app.host->scroll.dialog_scroll.offset; });
        if (offset == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(offset, 100.0f);
}

}  // namespace
}  // namespace ft::ds
