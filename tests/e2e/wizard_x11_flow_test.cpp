// The setup window's install flow in a real X window (a virtual display in CI, started by
// tools/with-xvfb.sh): the program's interactive role runs in this process as the signed-in user on
// a fresh machine, the elevated worker is the real setup program, and every pointer step and key
// goes to the X server as real input, so the back end's translation of X events is what the window
// sees. Each page is read back from the X server and compared with its reviewed image
// (FT_UPDATE_GOLDEN=1 writes them anew). Without a reachable display the test is skipped, except in
// tools/test.sh's run, which has one.
#include "e2e/e2e_machine.h"
#include "plat/display.h"
#include "plat/image_compare.h"
#include "plat/screen.h"
#include "plat/testing/ui_driver.h"
#include "plat/testing/x_capture.h"
#include "plat/window.h"
#include "setup/main.h"
#include "setup/window_thread.h"
#include "setup/wizard/host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

// Last: the X headers define macros (None, Status) that the project's own names would meet.
#include <X11/Xlib.h>

namespace ft::e2e {
namespace {

using wizard::PageKind;
using wizard::host::WizardState;

// The worker stops at its first write of the app into the install folder (in its copy step) until
// the test lets it on, so that the progress page is read at one known step.
constexpr const char* copy_pause = "x11-flow-copy";

class WizardX11Flow : public SetupMachine, public wizard::testing::WindowThread<main::ExitCode> {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        probe_ = name && *name ? XOpenDisplay(name) : nullptr;
        // The full test run starts its own X server: there a missing display is a fault, not a
        // reason to skip.
        if (!probe_ && std::getenv("FT_TEST_XVFB")) FAIL() << "the test run's X server is not reachable";
        if (!probe_) GTEST_SKIP() << "no X display reachable (run the tests under tools/with-xvfb.sh)";
        SetupMachine::SetUp();
        ::setenv("FT_DISPLAY", "x11", 1);  // the machine fixture puts it back
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", "100").ok());
        // This process plays the setup program the user started: the worker is that program again.
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_IMAGE", setup_exe).ok());
        // Without animations the window goes idle after each message and every page is drawn in
        // its final state.
        win::DisplaySettings display = win::display_settings();
        display.client_area_animation = false;
        ASSERT_TRUE(win::set_display_settings(display).ok());
    }
    void TearDown() override {
        if (!probe_) return;
        if (ui.joinable()) (void)machine::release_pause(copy_pause);
        close_window();
        (void)win::SetEnvironmentVariableW("FT_IMAGE", std::nullopt);
        (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", std::nullopt);
        SetupMachine::TearDown();
        XCloseDisplay(probe_);
    }

    // Runs the interactive role on a thread of its own, as the program does when started plainly.
    void open() {
        open_window([] { return main::run_interactive({}); });
        ASSERT_TRUE(window);
        ASSERT_TRUE(until([this] { return screen::native_window(window) != 0; }, "the window mapped on the X server"));
        // With both, the driver's steps go to the X server, never straight into the window's queue.
        ASSERT_NE(ft::testing::test_display(), nullptr);
        // The pointer of an earlier test may rest anywhere: put it beside the window, which the
        // window never hears of, so that no element starts hovered.
        drive.move(0, 0);
        drive.wait_idle();
    }
    // Input through the X server comes back to the window in the server's own time: waits (two
    // minutes at most, for the worker's steps too) until the window's thread shows `done`.
    bool until(const std::function<bool()>& done, std::string_view what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!drive.wait_idle()) break;
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "waited in vain for " << what;
        return false;
    }
    bool on_page(PageKind kind) {
        return on_state([](WizardState& s) { return s.model.page.kind; }) == kind;
    }

    // The centre of the shown element with id `id`, or of the first node tagged `id`, in screen
    // pixels.
    std::optional<win::POINT> centre_of(std::string_view id) {
        return on_state([&](WizardState& s) -> std::optional<win::POINT> {
            const ds::Tree& t = *s.host->tree;
            for (std::uint32_t i = 0; i < t.size(); ++i) {
                const ds::Node& n = t.at(i);
                if (n.hidden || !((n.key && *n.key == id) || n.tag == id)) continue;
                const float scale = static_cast<float>(s.host->environment.dpi) / 96.0f;
                win::POINT p{static_cast<std::int32_t>((n.rect.x + n.rect.w / 2) * scale),
                             static_cast<std::int32_t>((n.rect.y + n.rect.h / 2) * scale)};
                if (!win::ClientToScreen(window, p)) return std::nullopt;
                return p;
            }
            return std::nullopt;
        });
    }
    void click(std::string_view id) {
        const auto p = centre_of(id);
        ASSERT_TRUE(p) << "no element " << id;
        drive.click(p->x, p->y);
    }
    // Rests the pointer on the product lockup, which reacts to nothing, and waits until the window
    // took the move: no hover glow depends on where the last click was.
    void rest_pointer() {
        const auto p = centre_of("lockup");
        ASSERT_TRUE(p);
        drive.move(p->x, p->y);
        until(
            [&] {
                const win::POINT at = win::GetCursorPos();
                return at.x == p->x && at.y == p->y;
            },
            "the pointer on the lockup");
    }
    // A key through the X server; waits until the window shows `done`.
    void key(std::uint8_t vk, ft::testing::Modifiers mods, const std::function<bool(WizardState&)>& done,
             std::string_view what) {
        drive.keys(vk, mods);
        until([&] { return on_state(done); }, what);
    }

    // Compares what the X server shows of the window with the reviewed image `name`.
    void check(const std::string& name) {
        SCOPED_TRACE(name);
        rest_pointer();
        // Whatever still runs (a focus ring, a colour fading) runs to its end. The frame clock
        // ticks in real time, each tick painting at the machine's (virtual) time: time moves on and
        // ticks come until the last painted frame had nothing left running, so its pixels are the
        // final ones.
        bool still = false;
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !still && std::chrono::steady_clock::now() < deadline;) {
            drive.time(100);
            drive.wait_idle();
            still = on_state(
                [](WizardState& s) { return !ds::effects::animating(s.host->effect_state, s.host->transitions); });
            if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(still) << "the window kept animating";
        drive.wait_idle();
        auto shown = ft::testing::capture_from_x(window);
        ASSERT_TRUE(shown.ok()) << shown.error().text();
        // Inside its rounded outline the server shows exactly what the window last drew; its
        // corners are cut away (the capture leaves them clear).
        screen::Image own = drive.run_on_ui([this] { return screen::window_pixels(window); });
        for (std::uint32_t& pixel : own.pixels) pixel |= 0xFF000000u;
        ASSERT_EQ(own.width, shown->width);
        ASSERT_EQ(own.height, shown->height);
        std::size_t differing = 0, cut = 0;
        for (std::size_t i = 0; i < own.pixels.size(); ++i) {
            if (shown->pixels[i] == 0) ++cut;
            else differing += own.pixels[i] != shown->pixels[i];
        }
        EXPECT_EQ(differing, 0u) << "the X server shows other pixels than the window drew";
        EXPECT_EQ(shown->at(0, 0), 0u) << "a corner outside the outline";
        EXPECT_LT(cut, 100u) << "only the corners are cut";
        const char* source = std::getenv("FT_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        const std::filesystem::path path =
            std::filesystem::path(source) / "tests/e2e/golden/wizard_x11" / (name + ".png");
        if (std::getenv("FT_UPDATE_GOLDEN")) {
            std::filesystem::create_directories(path.parent_path());
            ASSERT_TRUE(screen::save_png(*shown, path.string()).ok()) << path;
            return;
        }
        auto want = screen::load_png(path.string());
        ASSERT_TRUE(want.ok()) << path;
        EXPECT_EQ(ft::testing::image_differences(*shown, *want), "") << name;
    }

    ::Display* probe_ = nullptr;
};

TEST_F(WizardX11Flow, FreshInstallThroughTheXServer) {
    ASSERT_TRUE(machine::add_fault({{"op", "create"},
                                    {"match", "C:\\Program Files\\Ferntracker\\*FerntrackerUI.exe*"},
                                    {"pause", copy_pause},
                                    {"times", 1}})
                    .ok());
    open();
    ASSERT_TRUE(on_page(PageKind::install));
    check("install");

    click("btn-install");
    ASSERT_TRUE(machine::wait_for_pause(copy_pause, 120'000).ok()) << "the worker never reached its copy";
    ASSERT_TRUE(until(
        [&] {
            return on_state([](WizardState& s) {
                return s.model.page.kind == PageKind::progress && s.model.page.step == SetupStep::copy;
            });
        },
        "the progress page at the copy step"));
    check("progress");
    EXPECT_FALSE(fs::exists(std::string(install_dir) + "\\FerntrackerUI.exe"));
    ASSERT_TRUE(machine::release_pause(copy_pause).ok());

    ASSERT_TRUE(until([&] { return on_page(PageKind::done); }, "the done page"));
    for (const auto& file : seven) EXPECT_TRUE(fs::exists(std::string(install_dir) + "\\" + file)) << file;
    EXPECT_EQ(version(), "1.1.8");
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    EXPECT_FALSE(app_started());
    check("done");

    // The keyboard: back to "Open Ferntracker", untick and tick it again, on to Close and press it.
    key(
        win::VK_TAB, {.shift = true}, [](WizardState& s) { return s.host->keyboard.focus == s.pages.open_app; },
        "the focus on the check box");
    key(
        win::VK_SPACE, {}, [](WizardState& s) { return !s.model.open_app; }, "the check box unticked");
    check("done-unticked-by-keyboard");
    key(
        win::VK_SPACE, {}, [](WizardState& s) { return s.model.open_app; }, "the check box ticked again");
    key(
        win::VK_TAB, {}, [](WizardState& s) { return s.host->keyboard.focus == s.pages.done; }, "the focus on Close");
    drive.keys(win::VK_RETURN);

    EXPECT_EQ(finished(), main::ExitCode::success);
    EXPECT_TRUE(app_started());
}

}  // namespace
}  // namespace ft::e2e
