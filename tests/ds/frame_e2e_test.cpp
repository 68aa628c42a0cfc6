// Whole frames of the 560 x 400 test page through the window host's frame routine on a headless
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

using testing::FrameMachine;
using testing::paint;
using testing::Scene;

class Frames : public FrameMachine {};

// The record bounds of a node in the last frame's record.
std::optional<DeviceRect> bounds_of(const Host& host, std::uint32_t node) {
    for (const RecordEntry& e : host.frame.previous_record)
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
                Host& host = *scene.host;
                const auto first = paint(host, scene.window, trace);
                EXPECT_TRUE(first.whole(w, h));
                EXPECT_EQ(host.painter.window_surface.mode,
                          software ? WindowSurface::Software : WindowSurface::Composition);

                trace.clear();
                const auto still = paint(host, scene.window, trace);
                EXPECT_TRUE(still.drawn.empty());
                EXPECT_TRUE(
                    trace.texts({"Fill", "Draw", "Clear", "BeginDraw", "EndDraw", "IDComposition", "Commit"}).empty())
                    << "an unchanged frame makes no drawing call";

                const std::uint32_t button = scene.page->buttons[1];
                scene.page->tree->at(button).flags |= flags::HOVER;
                paint(host, scene.window, trace);  // the hover colour starts its transition
                host.frame_time = host.last_frame_time + 1000;
                const auto hover = paint(host, scene.window, trace);
                const auto bounds = bounds_of(host, button);
                ASSERT_TRUE(bounds);
                EXPECT_EQ(hover.drawn, (std::vector<DeviceRect>{*bounds})) << software << " " << dpi;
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
    on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace& trace) {
        Scene composed(*this, {0, 0, 560, 400});
        Scene software(*this, {600, 0, 1160, 400});
        software.host->painter.software = 1;
        const auto a = [&] { return paint(*composed.host, composed.window, trace); };
        const auto b = [&] { return paint(*software.host, software.window, trace); };
        auto same = [&](const char* when) {
            const screen::Image pa = screen::window_pixels(composed.window),
                                pb = screen::window_pixels(software.window);
            ASSERT_EQ(pa.pixels.size(), pb.pixels.size());
            const auto diff = std::mismatch(pa.pixels.begin(), pa.pixels.end(), pb.pixels.begin());
            EXPECT_TRUE(diff.first == pa.pixels.end())
                << when << ": first difference at pixel " << (diff.first - pa.pixels.begin());
        };
        ASSERT_TRUE(a().whole(560, 400));
        ASSERT_TRUE(b().whole(560, 400));
        EXPECT_EQ(composed.host->painter.window_surface.mode, WindowSurface::Composition);
        EXPECT_EQ(software.host->painter.window_surface.mode, WindowSurface::Software);
        same("first frame");
        for (Scene* s : {&composed, &software}) s->page->tree->at(s->page->buttons[0]).flags |= flags::HOVER;
        a();
        b();
        // Each 60 ms into its hover transition.
        for (Scene* s : {&composed, &software}) s->host->frame_time = s->host->last_frame_time + 60;
        a();
        b();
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

}  // namespace
}  // namespace ft::ds
