// The opaque-coverage bookkeeping that text reads to choose its antialiasing, across layers and
// animated areas.
#include <gtest/gtest.h>

#include "paint/fixture.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// Fully opaque solid paint shared by the tests; the trace prints it as 0x20/255 = 0.1254902 per
// channel with alpha 1.
const Paint kOpaque = Paint::solid(Color::hex(0x202020));

TEST(Coverage, OpaqueFillsNoteTheirInnerRectangle) {
    // Scale 1.5, so the radius of 4 trims 6 device pixels from the rounded ends.
    TracePainter t(1.5f);
    // The band that keeps more area: a wide fill loses its rounded ends, a tall one its rounded
    // top and bottom.
    t.p.fill_rect({10, 10, 40, 20}, 4, kOpaque);
    // Worked: the wide fill spans device 15..75 by 15..45 and keeps x 21..69 at full height; this
    // tall one spans 15..45 by 15..75 and keeps y 21..69.
    t.p.fill_rect({10, 10, 20, 40}, 4, kOpaque);
    t.p.fill_rect({0, 0, 10, 10}, 0, Paint::solid(Color::hex(0x202020, 0.9f)));  // translucent: nothing
    // A gradient with a half-transparent stop is not opaque either, so only the two opaque fills
    // above are noted.
    t.p.fill_rect({0, 0, 10, 10}, 0, Paint::linear_angle(0, {{Color::hex(0), 0}, {Color::hex(0, 0.5f), 1}}));
    EXPECT_EQ(t.p.opacity_groups.back().opaque, (std::vector<DeviceRect>{{21, 15, 69, 45}, {15, 21, 45, 69}}));
}

TEST(Coverage, RoundedLayerForgetsWhatWasCoveredInsideIt) {
    // A default TracePainter is used, so fill rectangles and noted rectangles are compared without
    // the 1.5 scale of the first test.
    TracePainter t;
    t.p.fill_rect({0, 0, 100, 100}, 0, kOpaque);
    // A radius of 8 makes this layer rounded, so a fill inside it is noted while the layer is open
    // and dropped when it pops.
    t.p.push_layer({MaskKind::Rectangle, {10, 10, 50, 50}, 8}, 1.0f);
    t.p.fill_rect({10, 10, 50, 50}, 0, kOpaque);
    EXPECT_EQ(t.p.opacity_groups.back().opaque.size(), 2u);
    t.p.pop_layer();
    EXPECT_EQ(t.p.opacity_groups.back().opaque.size(), 1u);

    // A plain rectangle layer keeps it.
    t.p.push_layer({MaskKind::Rectangle, {10, 10, 50, 50}, 0}, 1.0f);
    t.p.fill_rect({10, 10, 50, 50}, 0, kOpaque);
    t.p.pop_layer();
    EXPECT_EQ(t.p.opacity_groups.back().opaque.size(), 2u);
}

TEST(Coverage, OpacityLayersOpenAGroupOfTheirOwn) {
    TracePainter t;
    t.p.fill_rect({0, 0, 100, 100}, 0, kOpaque);
    // An opacity below 1 opens a fresh, empty group and raises group_depth; the unbounded layer
    // shows in the trace with bounds at the float limits.
    t.p.push_layer({MaskKind::None, {}, 0}, 0.5f);
    EXPECT_EQ(t.p.group_depth, 1u);
    ASSERT_EQ(t.p.opacity_groups.size(), 2u);
    EXPECT_TRUE(t.p.opacity_groups.back().opaque.empty());
    t.p.fill_rect({0, 0, 10, 10}, 0, kOpaque);
    EXPECT_EQ(t.p.opacity_groups.back().opaque.size(), 1u);
    // A rounded layer with opacity 0.25 nests a second group, so group_depth reaches 2.
    t.p.push_layer({MaskKind::Rectangle, {0, 0, 20, 20}, 6}, 0.25f);
    EXPECT_EQ(t.p.group_depth, 2u);
    t.p.pop_layer();
    t.p.pop_layer();
    EXPECT_EQ(t.p.group_depth, 0u);
    ASSERT_EQ(t.p.opacity_groups.size(), 1u);
    // Popping a group discards what it noted, so only the base group's first fill survives.
    EXPECT_EQ(t.p.opacity_groups.back().opaque.size(), 1u);  // the base group's own fill
    EXPECT_EQ(t.draws(),
              (std::vector<std::string>{
                  "FillRectangle(0,0,100,100 solid(0.1254902,0.1254902,0.1254902,1))",
                  "PushLayer(bounds=-3.4028235e+38,-3.4028235e+38,3.4028235e+38,3.4028235e+38 mask=none "
                  "per-primitive opacity=0.5)",
                  "FillRectangle(0,0,10,10 solid(0.1254902,0.1254902,0.1254902,1))",
                  "PushLayer(bounds=0,0,20,20 mask=rounded(0,0,20,20 r=6,6) per-primitive opacity=0.25)", "PopLayer",
                  "PopLayer"}));
}

TEST(Coverage, AnimatedAreaStartsTheOverlayList) {
    TracePainter t;
    t.p.fill_rect({0, 0, 100, 100}, 0, kOpaque);
    // Marking an area as animated changes how later fills are noted, not fills already recorded.
    t.p.opacity_groups.back().animated.push_back({50, 50, 60, 60});
    t.p.fill_rect({0, 0, 40, 40}, 0, kOpaque);  // does not touch the animated area
    EXPECT_FALSE(t.p.opacity_groups.back().overlay_opaque);
    // Any fill touching the animated area, even a translucent one, creates the overlay list, empty
    // at first.
    t.p.fill_rect({55, 55, 20, 20}, 0, Paint::solid(Color::hex(0, 0.5f)));  // touches it, translucent
    ASSERT_TRUE(t.p.opacity_groups.back().overlay_opaque);
    EXPECT_TRUE(t.p.opacity_groups.back().overlay_opaque->empty());
    // After that, each opaque fill is noted both in the overlay list and in the group's opaque
    // list.
    t.p.fill_rect({0, 0, 30, 30}, 0, kOpaque);
    EXPECT_EQ(t.p.opacity_groups.back().overlay_opaque->size(), 1u);
    EXPECT_EQ(t.p.opacity_groups.back().opaque.size(), 2u);
}

TEST(Coverage, HighContrastNotesOnlyTheTouchOfSolidFills) {
    TracePainter t;
    t.p.high_contrast = 1;
    t.p.opacity_groups.back().animated.push_back({0, 0, 10, 10});
    // In high contrast a rounded fill notes nothing, not even the start of the overlay list.
    t.p.fill_rect({0, 0, 20, 20}, 4, kOpaque);
    EXPECT_FALSE(t.p.opacity_groups.back().overlay_opaque);
    // A solid fill touching the animated area starts the overlay list, but high contrast still
    // adds nothing to opaque.
    t.p.fill_solid({0, 0, 20, 20}, Color::hex(0));
    EXPECT_TRUE(t.p.opacity_groups.back().overlay_opaque);
    EXPECT_TRUE(t.p.opacity_groups.back().opaque.empty());
}

TEST(Coverage, ClipsAndLayersPopOnlyTheirOwnKind) {
    TracePainter t;
    t.p.push_layer({MaskKind::Rectangle, {0, 0, 10, 10}, 2}, 1.0f);
    t.p.pop_clip();  // the innermost entry is a layer: nothing
    EXPECT_EQ(t.p.layer_stack.size(), 1u);
    t.p.push_clip({0, 0, 5, 5});
    t.p.pop_layer();  // the innermost entry is a clip: nothing
    EXPECT_EQ(t.p.layer_stack.size(), 2u);
    t.p.pop_clip();
    t.p.pop_layer();
    EXPECT_TRUE(t.p.layer_stack.empty());
    // Only the two matching pops reach the drawing layer; the mismatched pops emit no call.
    EXPECT_EQ(t.calls({"Pop"}), (std::vector<std::string>{"PopAxisAlignedClip", "PopLayer"}));
}

// A layer told the extent of what it holds opens a group of those device pixels (rounded
// outwards) instead of the whole target, and leaves the same pixels as an unbounded one.
TEST(Coverage, ALayerWithAnExtentOpensNoLargerAGroupAndDrawsTheSame) {
    TracePainter t(1.5f);
    // Worked: x 10.2 to 40.2 and y 10 to 30.5, times 1.5, give 15.3..60.3 and 15..45.75, which
    // round outwards to 15,15,61,46.
    t.p.push_layer({MaskKind::None, {}, 0}, 0.5f, Rect{10.2f, 10, 30, 20.5f});
    t.p.pop_layer();
    // Whole numbers need no rounding: 15,15,60,45. The mask itself is still traced in DIPs as
    // left, top, right, bottom.
    t.p.push_layer({MaskKind::Rectangle, {12, 12, 20, 10}, 0}, 0.5f, Rect{10, 10, 30, 20});
    t.p.pop_layer();
    EXPECT_EQ(
        t.calls({"PushLayer"}),
        (std::vector<std::string>{"PushLayer(bounds=15,15,61,46 mask=none per-primitive opacity=0.5)",
                                  "PushLayer(bounds=15,15,60,45 mask=rect(12,12,32,22) per-primitive opacity=0.5)"}));

    const auto paint = [](bool bounded) {
        testing::PixelPainter pp(60, 40, 1.5f);
        pp.p.fill_rect({0, 0, 60, 40}, 0, Paint::solid(Color::hex(0x336699)));
        for (MaskKind kind : {MaskKind::None, MaskKind::Rectangle}) {
            // The mask reaches 38 by 27.5, inside the 10..40 by 10..30 extent, so bounding the
            // layer cuts nothing the mask lets through.
            const LayerMask mask{kind, {11, 11.5f, 27, 16}, 0};
            if (bounded) pp.p.push_layer(mask, 0.45f, Rect{10, 10, 30, 20});
            else pp.p.push_layer(mask, 0.45f);
            pp.p.fill_rect({12.3f, 12.7f, 20, 10}, 3, Paint::solid(Color::hex(0xFF7A1A)));
            pp.p.stroke_rect({11.5f, 11.5f, 26, 15}, 4, 1.5f, Paint::solid(Color::hex(0xFFFFFF, 0.6f)));
            pp.p.pop_layer();
        }
        const d2d::Surface& s = pp.finish();
        // Stride times height compares the whole buffer, padding included, so any stray pixel
        // anywhere shows.
        return std::vector<std::uint8_t>(s.data(), s.data() + static_cast<std::size_t>(s.stride()) * s.height());
    };
    EXPECT_EQ(paint(true), paint(false));
}

TEST(Coverage, EmptyRoundedMaskClipsEverything) {
    TracePainter t;
    // A 0.2-wide rectangle cannot hold a radius of 4; the trace shows it becomes an empty
    // rectangle mask with zero-width bounds.
    t.p.push_layer({MaskKind::Rectangle, {10, 10, 0.2f, 20}, 4}, 1.0f);
    EXPECT_EQ(
        t.calls({"PushLayer"}),
        (std::vector<std::string>{"PushLayer(bounds=10,10,10,30 mask=rect(10,10,10,10) per-primitive opacity=1)"}));
    t.p.pop_layer();
}

}  // namespace
}  // namespace ft::ds
