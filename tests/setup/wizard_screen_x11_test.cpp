// The setup window on X servers whose screens are not the machine's default monitor: a private
// Xvfb for each case, one screen of 1600x1000, and a wider screen that the server splits into two
// monitors (RandR), the primary on the right, under a window manager's panel. The window opens
// centred in the real primary monitor's work area and stays inside it when the text scale grows
// to 2.25 while it is open; the X server shows it where the layer placed it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "plat/display.h"
#include "plat/screen.h"
#include "plat/testing/x_server.h"
#include "plat/window.h"
#include "wizard_window.h"

// Last: the X headers define macros (None, Status) that the project's own names would meet.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace ft::wizard {
namespace {

using testing::model_on;

struct XMonitor {
    const char* name;
    win::RECT rect;
    bool primary;
    bool takes_output;  // the server's one output (so that its own whole-screen monitor goes)
};

// Sets the server's monitors and a window manager's work area as a desktop would.
void arrange(::Display* d, const std::vector<XMonitor>& monitors, std::optional<win::RECT> work) {
    const ::Window root = DefaultRootWindow(d);
    XRRScreenResources* resources = XRRGetScreenResources(d, root);
    ASSERT_TRUE(resources && resources->noutput > 0);
    RROutput output = resources->outputs[0];
    for (const XMonitor& m : monitors) {
        XRRMonitorInfo info;
        std::memset(&info, 0, sizeof info);
        info.name = XInternAtom(d, m.name, False);
        info.primary = m.primary ? True : False;
        info.x = m.rect.left;
        info.y = m.rect.top;
        info.width = m.rect.right - m.rect.left;
        info.height = m.rect.bottom - m.rect.top;
        info.noutput = m.takes_output ? 1 : 0;
        info.outputs = m.takes_output ? &output : nullptr;
        XRRSetMonitor(d, root, &info);
    }
    XRRFreeScreenResources(resources);
    if (work) {
        const long area[4] = {work->left, work->top, work->right - work->left, work->bottom - work->top};
        XChangeProperty(d, root, XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(area), 4);
    }
    XSync(d, False);
}

// Where the X server shows the window, in root coordinates.
std::optional<win::RECT> shown_at(::Display* d, win::HWND window) {
    screen::display_sync();
    const auto xid = static_cast<::Window>(screen::native_window(window));
    if (!xid) return std::nullopt;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, xid, &a)) return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return win::RECT{x, y, x + a.width, y + a.height};
}

class WizardOnAScreen : public testing::WizardWindow {
protected:
    // A private X server of the size given, with the monitors and the work area given, becomes the
    // wizard's display; probe_ is the test's own connection to it.
    void open_screen(const char* size, const std::vector<XMonitor>& monitors, std::optional<win::RECT> work) {
        auto server = ft::testing::PrivateXServer::start(size);
        ASSERT_TRUE(server.ok()) << server.error().text();
        server_ = std::move(*server);
        probe_ = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(probe_, nullptr);
        arrange(probe_, monitors, work);
        ::setenv("FT_DISPLAY", "x11", 1);  // the machine fixture puts it back
    }

    // Closes the window and the test's connection, ready for the next row's screen.
    void close_screen() {
        close_window();
        window = 0;
        result = {};
        script_input();
        if (probe_) XCloseDisplay(probe_);
        probe_ = nullptr;
        server_.reset();
    }

    void TearDown() override {
        if (probe_) XCloseDisplay(probe_);
        testing::WizardWindow::TearDown();
    }

    std::unique_ptr<ft::testing::PrivateXServer> server_;
    ::Display* probe_ = nullptr;
};

TEST_F(WizardOnAScreen, CentredOnTheRealPrimaryMonitorAndKeptInsideIt) {
    struct Row {
        const char* name;
        const char* screen;
        std::vector<XMonitor> monitors;
        std::optional<win::RECT> announced_work;
        win::RECT work;  // the primary monitor's work area the window belongs in
    };
    const Row rows[] = {
        {"one screen of 1600x1000", "1600x1000", {}, std::nullopt, {0, 0, 1600, 1000}},
        {"two monitors, the primary on the right, under a panel",
         "2600x1000",
         {{"left", {0, 0, 1000, 800}, false, true}, {"right", {1000, 0, 2600, 1000}, true, false}},
         win::RECT{0, 0, 2600, 960},
         {1000, 0, 2600, 960}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open_screen(row.screen, row.monitors, row.announced_work);
        if (HasFatalFailure()) return;
        start(model_on(PageKind::install));

        win::MONITORINFO info{};
        ASSERT_TRUE(win::GetMonitorInfoW(win::MonitorFromWindow(window, win::MONITOR_DEFAULTTONEAREST), info));
        EXPECT_EQ(info.rcWork, row.work);
        EXPECT_EQ(info.dwFlags, win::MONITORINFOF_PRIMARY);
        const win::RECT r = *win::GetWindowRect(window);
        const std::int32_t w = r.right - r.left, h = r.bottom - r.top;
        EXPECT_EQ(w, 560);
        EXPECT_EQ(r.left, row.work.left + (row.work.right - row.work.left - w) / 2);
        EXPECT_EQ(r.top, row.work.top + (row.work.bottom - row.work.top - h) / 2);
        EXPECT_EQ(shown_at(probe_, window), r) << "the X server shows it where it is";

        drive.settings([](win::DisplaySettings& s) { s.text_scale = 2.25; });
        for (int i = 0; i < 20000 && win::GetWindowRect(window)->right - win::GetWindowRect(window)->left != 1260; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        drive.wait_idle();
        const win::RECT grown = *win::GetWindowRect(window);
        EXPECT_EQ(grown.right - grown.left, 1260);
        EXPECT_GT(grown.bottom - grown.top, h);
        EXPECT_GE(grown.left, row.work.left);
        EXPECT_GE(grown.top, row.work.top);
        EXPECT_LE(grown.right, row.work.right);
        EXPECT_LE(grown.bottom, row.work.bottom);
        EXPECT_EQ(shown_at(probe_, window), grown);

        // The text scale's listeners hear it back at 1 before the next window opens.
        drive.settings([](win::DisplaySettings& s) { s.text_scale = 1; });
        drive.wait_idle();
        close_screen();
    }
}

// A primary monitor that is not at the origin: the monitor at (0,0) is another one, narrower than
// the window or at another DPI. The window is laid out for the primary, where it opens, from its
// first layout on: its width is the page's (560 grown with the text scale, the heading on one
// line), not the monitor at the origin's, and its DPI is the primary's.
TEST_F(WizardOnAScreen, LaidOutForThePrimaryMonitorNotTheOneAtTheOrigin) {
    struct Row {
        const char* name;
        const char* screen;
        std::int32_t origin_width;  // of the monitor at the origin; the primary, 1600x1000, is right of it
        std::uint32_t origin_dpi;  // the machine's DPI for it (the primary's is 96)
        double text_scale;
        std::int32_t width, height;  // the window's
    };
    const Row rows[] = {
        {"a 480-px monitor at the origin", "2080x1000", 480, 96, 1.0, 560, 334},
        {"a 1000-px monitor at the origin, text scale 2.25", "2600x1000", 1000, 96, 2.25, 1260, 582},
        {"a monitor at the origin at 192 DPI", "2600x1000", 1000, 192, 1.0, 560, 334},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const win::RECT primary{row.origin_width, 0, row.origin_width + 1600, 1000};
        open_screen(row.screen,
                    {{"origin", {0, 0, row.origin_width, 1000}, false, true}, {"primary", primary, true, false}},
                    std::nullopt);
        if (HasFatalFailure()) return;
        drive.settings([&](win::DisplaySettings& s) {
            // The machine's DPIs go to the server's monitors in their order, the primary first.
            s.monitors = {win::MonitorSetting{}, win::MonitorSetting{}};
            s.monitors[1].dpi = row.origin_dpi;
            s.text_scale = row.text_scale;
        });
        start(model_on(PageKind::install));

        EXPECT_EQ(win::GetDpiForWindow(window), 96u);
        const win::RECT r = *win::GetWindowRect(window);
        EXPECT_EQ(r.right - r.left, row.width);
        EXPECT_EQ(r.bottom - r.top, row.height);
        EXPECT_EQ(r.left, primary.left + (1600 - row.width) / 2);
        EXPECT_EQ(r.top, (1000 - row.height) / 2);
        EXPECT_EQ(shown_at(probe_, window), r) << "the X server shows it where it is";

        drive.settings([](win::DisplaySettings& s) { s = win::DisplaySettings{}; });
        drive.wait_idle();
        close_screen();
    }
}

}  // namespace
}  // namespace ft::wizard
