// The setup window's own frame: its icons (this test program carries the setup program's icon as
// its resource 1), an icon that fails to load, and the client area of a maximised window; and the
// folder picker's window over it, used as a person would.
#include <gtest/gtest.h>

#include "plat/display.h"
#include "plat/file_dialog.h"
#include "plat/fs.h"
#include "plat/icon.h"
#include "plat/window.h"
#include "setup/wizard/host.h"
#include "plat/picker_points.h"
#include "wizard_window.h"

namespace ft::wizard {
namespace {

using testing::model_on;

class WizardChrome : public testing::WizardWindow {
protected:
    void SetUp() override {
        WizardWindow::SetUp();
        // A class left from an earlier case would keep that case's icon.
        (void)win::UnregisterClassW("FerntrackerSetup");
    }
    void set_dpi(std::uint32_t dpi) {
        win::DisplaySettings d = win::display_settings();
        d.monitors.front().dpi = dpi;
        ASSERT_TRUE(win::set_display_settings(d).ok());
    }
    std::int32_t icon_width(win::WPARAM which) {
        const auto image = win::icon_image(win::window_icon(window, which));
        return image ? image->width : 0;
    }
};

TEST_F(WizardChrome, TheWindowHasBothIconsAtTheSystemDpisSizes) {
    set_dpi(144);
    start(model_on(PageKind::install));
    EXPECT_EQ(icon_width(win::ICON_BIG), 48);
    EXPECT_EQ(icon_width(win::ICON_SMALL), 24);
}

TEST_F(WizardChrome, IconsThatFailToLoadAreSkipped) {
    const struct {
        int class_icon_failures, image_failures;
        std::int32_t big, small;
    } cases[] = {
        // The big icon falls back to the class's; the small one is loaded.
        {0, 1, 32, 16},
        // Nothing loads: the window opens without icons.
        {1, 2, 0, 0},
    };
    for (const auto& c : cases) {
        (void)win::UnregisterClassW("FerntrackerSetup");
        if (c.class_icon_failures)
            win::inject_failure("LoadIconW", win::ERROR_NOT_ENOUGH_MEMORY, c.class_icon_failures);
        win::inject_failure("LoadImageW", win::ERROR_NOT_ENOUGH_MEMORY, c.image_failures);
        start(model_on(PageKind::install));
        EXPECT_TRUE(win::IsWindowVisible(window));
        EXPECT_EQ(icon_width(win::ICON_BIG), c.big);
        EXPECT_EQ(icon_width(win::ICON_SMALL), c.small);
        drive.run_on_ui([this] { (void)win::DestroyWindow(window); });
        EXPECT_TRUE(finished().ok());
        window = 0;
        result = std::promise<Status>();
        win::clear_injected_failures();
    }
}

TEST_F(WizardChrome, AMaximisedWindowKeepsItsClientInsideTheFrame) {
    const struct {
        bool maximised;
        std::uint32_t dpi;
        std::int32_t inset;  // SM_CXFRAME + SM_CXPADDEDBORDER at the window's DPI
    } cases[] = {{false, 96, 0}, {true, 96, 8}, {false, 144, 0}, {true, 144, 12}};
    start(model_on(PageKind::install));
    for (const auto& c : cases) {
        set_dpi(c.dpi);
        const auto [answer, rect] = drive.run_on_ui([&] {
            (void)win::ShowWindow(window, c.maximised ? win::SW_MAXIMIZE : win::SW_RESTORE);
            win::NCCALCSIZE_PARAMS params{};
            params.rgrc[0] = {-8, -8, 1928, 1048};
            const win::LRESULT r =
                host::wnd_proc(window, win::WM_NCCALCSIZE, 1, reinterpret_cast<win::LPARAM>(&params));
            return std::pair{r, params.rgrc[0]};
        });
        EXPECT_EQ(answer, 0) << c.maximised << " " << c.dpi;
        EXPECT_EQ(rect, (win::RECT{-8 + c.inset, -8 + c.inset, 1928 - c.inset, 1048 - c.inset}))
            << c.maximised << " " << c.dpi;
    }
}

TEST_F(WizardChrome, ChangingTheFolderInThePickersWindow) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Apps\\Tools").ok());
    win::file_dialog::on_screen(true);
    start(model_on(PageKind::install));
    namespace at = ft::testing::picker_points;
    for (const bool cancel : {true, false}) {
        // The change button's activation runs the picker's loop on the window's thread.
        std::thread clicker([this] {
            on_state([this](host::WizardState& s) {
                s.host->events.push_back({ds::HostEventKind::Activate, *s.pages.change, 0, 0});
                host::handle_events(s, window);
                return 0;
            });
        });
        win::HWND picker = 0;
        while (!(picker = win::FindWindowW("FtFolderPicker"))) std::this_thread::yield();
        drive.wait_idle();
        EXPECT_FALSE(win::IsWindowEnabled(window));
        EXPECT_EQ(win::GetWindowTextW(picker), "Install folder");
        if (!cancel) {
            // The window's own messages are still handled meanwhile.
            queue_worker_event({worker::EventKind::folder_refused, {}, false, {}});
            EXPECT_TRUE(on_state([](host::WizardState& s) { return s.model.folder_refused; }));
        }
        // It opens where the shown folder's existing part ends: C:\Program Files; Up goes to C:\.
        EXPECT_EQ(win::file_dialog::last_folder(), "C:\\Program Files");
        const win::POINT up = at::up(picker);
        drive.click(up.x, up.y);
        const win::POINT apps = at::row(picker, static_cast<std::size_t>(at::row_of("C:\\", "Apps")));
        drive.click(apps.x, apps.y).click(apps.x, apps.y);  // opens C:\Apps, where Tools is the one row
        const win::POINT tools = at::row(picker, 0), button = cancel ? at::cancel(picker) : at::ok(picker);
        drive.click(tools.x, tools.y).click(button.x, button.y);
        clicker.join();
        EXPECT_TRUE(win::IsWindowEnabled(window));
        EXPECT_EQ(on_state([](host::WizardState& s) { return s.model.folder; }),
                  cancel ? "C:\\Program Files\\Ferntracker" : "C:\\Apps\\Tools\\Ferntracker");
    }
}

}  // namespace
}  // namespace ft::wizard
