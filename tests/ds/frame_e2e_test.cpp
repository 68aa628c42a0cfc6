// Whole frames of the 560 x 400 test page through the stand-in frame routine on a headless
// window: the first frame is whole, an unchanged frame draws nothing, a hover repaints only the
// hovered button's record bounds, and software and composition leave the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/ui/ds/paint/damage.h"
#include "ds/frame_fixture.h"
#include "plat/screen.h"

namespace ft::ds {
namespace {

using testing::FrameDriver;
using testing::FrameMachine;
using testing::Scene;

class Frames : public FrameMachine {};

// The record bounds of a node in the last frame's record.
std::optional<DeviceRect> bounds_of(const FrameDriver& driver, std::uint32_t node) {
    for (const RecordEntry& e : driver.last_record())
        if (e.key == static_cast<std::int32_t>(node)) return e.bounds;
    return std::nullopt;
}

TEST_F(Frames, FirstFrameWholeUnchangedFrameSilentHoverOnlyItsBounds) {
    for (bool software : {false, true}) {
        for (std::uint32_t dpi : {96u, 144u}) {
            on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
                Environment env;
                env.dpi = dpi;
                const std::int32_t w = 560 * static_cast<std::int32_t>(dpi) / 96,
                                   h = 400 * static_cast<std::int32_t>(dpi) / 96;
                Scene scene(*this, {0, 0, w, h}, env);
                scene.host->painter.software = software ? 1 : 0;
                FrameDriver driver(*scene.host, scene.window);
                const auto first = driver.frame();
                EXPECT_TRUE(first.full);
                EXPECT_EQ(first.damage, (std::vector<DeviceRect>{{0, 0, w, h}}));
                EXPECT_TRUE(first.draw_errors.empty());
                EXPECT_FALSE(first.present_error);

                trace.clear();
                const auto still = driver.frame();
                EXPECT_FALSE(still.full);
                EXPECT_TRUE(still.damage.empty());
                EXPECT_TRUE(
                    trace.texts({"Fill", "Draw", "Clear", "BeginDraw", "EndDraw", "IDComposition", "Commit"}).empty())
                    << "an unchanged frame makes no drawing call";

                const std::uint32_t button = scene.page->buttons[1];
                scene.page->tree->at(button).flags |= flags::HOVER;
                driver.frame();  // the hover colour starts its transition
                scene.host->transitions.now = 1000;
                const auto hover = driver.frame();
                const auto bounds = bounds_of(driver, button);
                ASSERT_TRUE(bounds);
                EXPECT_EQ(hover.damage, (std::vector<DeviceRect>{*bounds})) << software << " " << dpi;
                // The record bounds are the button grown by 24 DIPs on every side.
                const Rect r = scene.page->tree->at(button).rect;
                const float s = static_cast<float>(dpi) / 96.0f;
                EXPECT_NEAR(bounds->left, (r.x - 24) * s, 1.0);
                EXPECT_NEAR(bounds->right, (r.x + r.w + 24) * s, 1.0);
                EXPECT_NEAR(bounds->top, (r.y - 24) * s, 1.0);
                EXPECT_NEAR(bounds->bottom, (r.y + r.h + 24) * s, 1.0);
            });
        }
    }
}

TEST_F(Frames, SoftwareAndCompositionLeaveTheSamePixels) {
    on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace&) {
        Scene composed(*this, {0, 0, 560, 400});
        Scene software(*this, {600, 0, 1160, 400});
        software.host->painter.software = 1;
        FrameDriver a(*composed.host, composed.window), b(*software.host, software.window);
        auto same = [&](const char* when) {
            const screen::Image pa = screen::window_pixels(composed.window),
                                pb = screen::window_pixels(software.window);
            ASSERT_EQ(pa.pixels.size(), pb.pixels.size());
            const auto diff = std::mismatch(pa.pixels.begin(), pa.pixels.end(), pb.pixels.begin());
            EXPECT_TRUE(diff.first == pa.pixels.end())
                << when << ": first difference at pixel " << (diff.first - pa.pixels.begin());
        };
        ASSERT_TRUE(a.frame().draw_errors.empty());
        ASSERT_TRUE(b.frame().draw_errors.empty());
        EXPECT_EQ(composed.host->painter.window_surface.mode, WindowSurface::Composition);
        EXPECT_EQ(software.host->painter.window_surface.mode, WindowSurface::Software);
        same("first frame");
        for (Scene* s : {&composed, &software}) s->page->tree->at(s->page->buttons[0]).flags |= flags::HOVER;
        a.frame();
        b.frame();
        composed.host->transitions.now = software.host->transitions.now = 60;
        a.frame();
        b.frame();
        same("hover frame");
        const screen::Image img = screen::window_pixels(composed.window);
        const Rect r = composed.page->tree->at(composed.page->buttons[0]).rect;
        EXPECT_NE(img.at(1, 1), img.at(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2)))
            << "the button is drawn over the background";
        if (const char* out = std::getenv("FT_FRAME_PNG")) {
            ASSERT_TRUE(screen::save_png(img, out).ok());
        }
    });
}

TEST_F(Frames, AFailedEndMakesTheNextFrameWhole) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Scene scene(*this, {0, 0, 560, 400});
        FrameDriver driver(*scene.host, scene.window);
        driver.frame();
        scene.page->tree->at(scene.page->buttons[0]).flags |= flags::HOVER;
        d2d::inject("IDCompositionSurface::EndDraw", d2d::E_FAIL);
        const auto failed = driver.frame();
        ASSERT_EQ(failed.draw_errors.size(), 1u);
        EXPECT_EQ(failed.draw_errors[0].call(), "EndDraw on the surface");
        const auto next = driver.frame();
        EXPECT_TRUE(next.full);
        EXPECT_TRUE(next.draw_errors.empty());
    });
}

}  // namespace
}  // namespace ft::ds
