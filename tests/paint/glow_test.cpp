// The glow border and the sweep in the trace, with effect phases and the frame time injected;
// the animation marks in record mode and, clipped, in direct mode.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "core/ui/ds/paint/theme.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// The glow ellipses drawn, as "cx,cy r=rx,ry".
std::vector<std::string> ellipses(const TracePainter& tp) {
    std::vector<std::string> out;
    for (const std::string& s : tp.calls({"FillEllipse("})) out.push_back(s.substr(12, s.find(" radial") - 12));
    return out;
}

TEST(GlowBorder, RestPlayingReducedMotionAndHighContrast) {
    const Paint fill = Paint::solid(Color::hex(0x202020));
    {
        TracePainter tp;
        testing::FrameTheme f;
        tp.p.glow_border({10, 20, 200, 80}, 12, f.theme(), 7, fill, false, true);
        // At rest, centred: both glow boxes start at the element's top centre (110, 20).
        EXPECT_EQ(ellipses(tp), (std::vector<std::string>{"140,37.5 r=30,17.5", "127.5,50 r=17.5,30"}));
        EXPECT_TRUE(tp.p.opacity_groups.back().animated.empty());
        EXPECT_EQ(tp.calls({"PushLayer"}).size(), 1u);
        EXPECT_EQ(tp.calls({"PopLayer"}).size(), 1u);
    }
    {
        TracePainter tp;
        testing::FrameTheme f;
        f.effects = {{1, 7, 0.45f}, {0, 9, 0.45f}, {0, 7, 0.45f}};  // only code 0 of node 7 counts
        tp.p.glow_border({10, 20, 200, 80}, 12, f.theme(), 7, fill, false, false);
        // Phase 0.45: the first highlight at (175, −25) of the element, the second at (−25, 55).
        EXPECT_EQ(ellipses(tp), (std::vector<std::string>{"215,12.5 r=30,17.5", "2.5,105 r=17.5,30"}));
        // Each box marked, grown by three blur radii; clipped by the rounded layer's rectangle.
        const auto& marks = tp.p.opacity_groups.back().animated;
        ASSERT_EQ(marks.size(), 2u);
        EXPECT_EQ(marks[0], (DeviceRect{161, 20, 210, 54}));
        EXPECT_EQ(marks[1], (DeviceRect{10, 51, 44, 100}));
    }
    {
        TracePainter tp;
        testing::FrameTheme f;
        f.env.reduce_motion = 1;
        f.effects = {{0, 7, 0.45f}};
        tp.p.glow_border({10, 20, 200, 80}, 12, f.theme(), 7, fill, false, false);
        EXPECT_TRUE(ellipses(tp).empty());
        EXPECT_EQ(tp.calls({"FillRoundedRectangle"}).size(), 2u);  // border and inner fill only
        EXPECT_TRUE(tp.p.opacity_groups.back().animated.empty());
    }
    {
        TracePainter tp;
        testing::FrameTheme f;
        f.env.high_contrast = 1;
        tp.p.glow_border({10, 20, 200, 80}, 12, f.theme(), 7, fill, false, false);
        EXPECT_TRUE(tp.draws().empty());
    }
    {
        TracePainter tp;
        testing::FrameTheme f;
        f.effects = {{0, 7, 0.0f}};  // the run's start: alpha 0, nothing glows but the boxes are marked
        tp.p.glow_border({10, 20, 200, 80}, 12, f.theme(), 7, fill, true, false);
        EXPECT_TRUE(ellipses(tp).empty());
        EXPECT_EQ(tp.p.opacity_groups.back().animated.size(), 2u);
    }
}

TEST(Sweep, CodesPhasesHoverAndSettling) {
    {
        TracePainter tp;
        testing::FrameTheme f;
        f.effects = {{1, 3, 0.5f}};
        tp.p.sweep({0, 0, 300, 40}, 8, 0, f.theme(), 3, 40, false, std::nullopt);
        // Code 1 at phase 0.5: the band is centred on the element, whether hovered or not.
        const auto e = ellipses(tp);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0], "150.5,20 r=67.5,28");  // band 135 wide from 82.5, snapped to 83..218
        EXPECT_EQ(tp.p.opacity_groups.back().animated.size(), 1u);
    }
    {
        TracePainter tp;
        testing::FrameTheme f;
        f.effects = {{2, 3, 0.5f}};
        tp.p.sweep({0, 0, 300, 40}, 8, 0, f.theme(), 3, 40, false, std::nullopt);  // settled at 0
        EXPECT_TRUE(tp.draws().empty());
        tp.p.sweep({0, 0, 300, 40}, 8, 0, f.theme(), 3, 40, true, std::nullopt);  // hovered: fades in
        f.transitions.now = 100;
        tp.clear();
        tp.p.sweep({0, 0, 300, 40}, 8, 0, f.theme(), 3, 40, true, std::nullopt);
        EXPECT_EQ(ellipses(tp).size(), 1u);
        EXPECT_EQ(tp.p.opacity_groups.back().animated.size(), 1u);
        f.transitions.now = 1000;  // settled at its hovered value: drawn, but no longer marked
        tp.p.opacity_groups.back().animated.clear();
        tp.p.sweep({0, 0, 300, 40}, 8, 0, f.theme(), 3, 40, true, std::nullopt);
        EXPECT_TRUE(tp.p.opacity_groups.back().animated.empty());
    }
    {
        TracePainter tp;
        testing::FrameTheme f;
        f.env.reduce_motion = 1;
        f.effects = {{1, 3, 0.5f}};
        tp.p.sweep({0, 0, 300, 40}, 8, 0, f.theme(), 3, 40, true, std::nullopt);
        f.env.reduce_motion = 0;
        f.env.high_contrast = 1;
        tp.p.sweep({0, 0, 300, 40}, 8, 0, f.theme(), 3, 40, true, std::nullopt);
        EXPECT_TRUE(tp.draws().empty());
    }
}

TEST(MarkAnimating, CountsInRecordModeAndIsClippedInDirectMode) {
    TracePainter tp(1.5f);
    PaintRecord::begin(tp.p, {0, 0, 100, 100}, 0);
    tp.p.mark_animating({0, 0, 10, 10});
    tp.p.mark_animating({0, 0, 10, 10});
    EXPECT_EQ(tp.p.record->frame_words[3], 2u);
    PaintRecord::finish(tp.p);

    tp.p.push_clip({10, 10, 20, 20});
    tp.p.mark_animating({0, 0, 15.2f, 100});
    tp.p.mark_animating({40, 40, 5, 5});  // wholly outside the clip: nothing
    tp.p.pop_clip();
    const auto& marks = tp.p.opacity_groups.back().animated;
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0], (DeviceRect{15, 15, 23, 45}));
}

}  // namespace
}  // namespace ft::ds
