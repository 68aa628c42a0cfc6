// The install page of the setup window (560 DIPs wide, built from the kit's controls) painted by a
// window host's frame into a headless window, at scales 1.0 and 1.5, light, dark and high
// contrast, against reviewed images (FT_UPDATE_GOLDEN=1 writes them anew).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/i18n/languages.h"
#include "core/ui/ds/layout.h"
#include "ds/frame_fixture.h"
#include "ds/setup_pages.h"
#include "plat/display.h"
#include "plat/image_compare.h"
#include "plat/screen.h"

namespace ft::ds {
namespace host_golden {

using testing::FrameMachine;

// The name is the suffix of the image file. `light` and `contrast` set both the environment and
// the display settings, and `scale` gives the DPI: 96 × 1.5 rounds to 144.
struct Look {
    const char* name;
    bool light, contrast;
    float scale;
};

class HostGolden : public FrameMachine {};

TEST_F(HostGolden, TheInstallPageAsTheHostPaintsIt) {
    const Look looks[] = {
        {"light", true, false, 1.0f},        {"dark", false, false, 1.0f},        {"hc", false, true, 1.0f},
        {"light-144dpi", true, false, 1.5f}, {"dark-144dpi", false, false, 1.5f}, {"hc-144dpi", false, true, 1.5f},
    };
    // The reviewed images live in the source tree, so the test cannot run without this variable.
    const char* source = std::getenv("FT_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::filesystem::path dir = std::filesystem::path(source) / "tests/ds/golden/host";
    const bool update = std::getenv("FT_UPDATE_GOLDEN") != nullptr;
    for (const Look& look : looks) {
        // High contrast is set in the display settings before the UI thread starts, as well as in
        // the environment.
        win::DisplaySettings display = win::display_settings();
        display.high_contrast = look.contrast;
        ASSERT_TRUE(win::set_display_settings(display).ok());
        on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace&) {
            Environment env;
            env.light = look.light ? 1 : 0;
            env.high_contrast = look.contrast ? 1 : 0;
            env.dpi = static_cast<std::uint32_t>(std::lround(96 * look.scale));
            env.generation = i18n::language_generation.load();
            auto tree = std::make_shared<Tree>();
            const testing::SetupPage page = testing::install_page(*tree, 0);
            // The layout gets a height of 2000, which is more than the page needs. The window
            // height is then taken from the bottom of the page frame.
            layout::layout_tree(*tree, env, 560, 2000);
            const Rect frame = tree->at(page.frame).rect;
            // At scale 1.5 the width is ceil(560 × 1.5) = 840. The height is rounded up the same
            // way, so no partial pixel row is lost.
            const auto w = static_cast<std::int32_t>(std::ceil(560 * look.scale));
            const auto h = static_cast<std::int32_t>(std::ceil((frame.y + frame.h) * look.scale));
            const win::HWND window =
                win::CreateWindowExW(0, "Recorder", "page", win::WS_POPUP | win::WS_VISIBLE, 0, 0, w, h).value();
            auto host = Host::create(tree, env).value();
            host->paint_frame(window);
            const screen::Image got = screen::window_pixels(window);
            const std::filesystem::path path = dir / (std::string("install-") + look.name + ".png");
            if (update) {
                std::filesystem::create_directories(dir);
                ASSERT_TRUE(screen::save_png(got, path.string()).ok()) << path;
                // This `return` leaves only the lambda, so in update mode every look is written
                // and none is compared.
                return;
            }
            auto want = screen::load_png(path.string());
            ASSERT_TRUE(want.ok()) << path;
            // An empty string means the two images match; any other text describes the
            // differences.
            EXPECT_EQ(ft::testing::image_differences(got, *want), "") << look.name;
        });
    }
}

}  // namespace host_golden
}  // namespace ft::ds
