// The node painter: what it skips and culls, tooltips painted last under their clip, clips and
// the scrolled body's rounded layer, frame decorations in both columns, text-variant colours, node
// images resampled and cached, and the alignment functions.
#include <gtest/gtest.h>

#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/registry.h"
#include "ds/layout_fixture.h"
#include "paint/fixture.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

struct NodePaintScene {
    Tree tree;
    testing::FrameTheme frame;
    std::uint32_t add(std::uint32_t parent, std::string_view tag, Rect r, std::string_view variant = {}) {
        Node n;
        n.tag = tag;
        n.variant = variant;
        n.rect = r;
        n.layout_rect = r;
        return tree.push_node(parent, std::move(n));
    }
};

// The generic painter outlines a registered node: its stroke names the node's rectangle.
std::string outline(Rect r) {
    return "DrawRoundedRectangle(" + d2d::num(r.x + 0.5f) + "," + d2d::num(r.y + 0.5f) + "," +
        d2d::num(r.x + r.w - 0.5f) + "," + d2d::num(r.y + r.h - 0.5f);
}

std::size_t count_prefix(const std::vector<std::string>& calls, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

TEST(NodePainter, CollapsedSkippedAndCulledNodes) {
    TracePainter tp;
    NodePaintScene s;
    s.tree.at(0).rect = {0, 0, 400, 300};
    const std::uint32_t box = s.add(0, "", {0, 0, 400, 300}, "clip");
    const std::uint32_t a = s.add(box, "banner", {10, 10, 50, 20});
    const std::uint32_t hidden = s.add(box, "banner", {10, 40, 50, 20});
    s.tree.at(hidden).collapsed = true;
    const std::uint32_t skipped = s.add(box, "", {0, 70, 100, 50});
    s.add(skipped, "banner", {10, 80, 50, 20});
    s.add(box, "banner", {400, 10, 50, 20});  // touches the clip's right edge: culled (strict)
    s.add(box, "banner", {399, 40, 50, 20});  // overlaps by one: painted
    s.add(box, "banner", {10, 350, 50, 20});  // outside the clip
    paint::skipped_node() = skipped;
    paint::paint_tree(tp.p, s.tree, s.frame.theme(), std::nullopt);
    paint::skipped_node().reset();
    const auto calls = tp.calls({"DrawRoundedRectangle"});
    EXPECT_EQ(count_prefix(calls, outline(s.tree.at(a).rect)), 1u);
    EXPECT_EQ(count_prefix(calls, outline({10, 40, 50, 20})), 0u);
    EXPECT_EQ(count_prefix(calls, outline({10, 80, 50, 20})), 0u);
    EXPECT_EQ(count_prefix(calls, outline({400, 10, 50, 20})), 0u);
    EXPECT_EQ(count_prefix(calls, outline({399, 40, 50, 20})), 1u);
    EXPECT_EQ(calls.size(), 2u);

    // The visible rectangle, grown by 24 on every side.
    tp.clear();
    NodePaintScene v;
    v.add(0, "banner", {223, 10, 50, 20});
    v.add(0, "banner", {225, 10, 50, 20});
    tp.p.visible = Rect{0, 0, 200, 200};
    paint::paint_tree(tp.p, v.tree, v.frame.theme(), std::nullopt);
    const auto seen = tp.calls({"DrawRoundedRectangle"});
    EXPECT_EQ(count_prefix(seen, outline({223, 10, 50, 20})), 1u);
    EXPECT_EQ(count_prefix(seen, outline({225, 10, 50, 20})), 0u);
}

TEST(NodePainter, TooltipsLastUnderTheirClipAlsoWhenNested) {
    TracePainter tp;
    NodePaintScene s;
    const std::uint32_t box = s.add(0, "", {0, 0, 300, 200});
    s.tree.at(box).clip = true;
    s.tree.at(box).layout.clip_grow_x = 4;
    s.add(box, "tooltip", {10, 10, 80, 20});
    s.add(box, "banner", {10, 50, 80, 20});
    paint::paint_tree(tp.p, s.tree, s.frame.theme(), std::nullopt);
    const auto calls = tp.calls({"DrawRoundedRectangle", "PushAxis", "PopAxis"});
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], "PushAxisAlignedClip(-4,0,304,200 per-primitive)");  // grown by clip_grow_x
    EXPECT_EQ(count_prefix({calls[1]}, outline({10, 50, 80, 20})), 1u);
    EXPECT_EQ(calls[2], "PopAxisAlignedClip");
    EXPECT_EQ(calls[3], "PushAxisAlignedClip(0,0,300,200 per-primitive)");  // the children's clip, not grown
    EXPECT_EQ(count_prefix({calls[4]}, outline({10, 10, 80, 20})), 1u);
    EXPECT_EQ(calls[5], "PopAxisAlignedClip");

    // A walk nested in another keeps its own overlays.
    tp.clear();
    NodePaintScene inner;
    inner.add(0, "tooltip", {5, 5, 10, 10});
    const auto outer_list = paint::gather_deferred([&] {
        EXPECT_TRUE(paint::defer_paint(99, PaintScope{}));
        paint::paint_tree(tp.p, inner.tree, inner.frame.theme(), std::nullopt);
    });
    ASSERT_EQ(outer_list.size(), 1u);
    EXPECT_EQ(outer_list[0].node, 99u);
    EXPECT_EQ(count_prefix(tp.calls({"DrawRoundedRectangle"}), outline({5, 5, 10, 10})), 1u);
}

TEST(NodePainter, ScrolledBodyGetsTheRoundedLayerOfItsFrame) {
    TracePainter tp;
    NodePaintScene s;
    const std::uint32_t frame = s.add(0, "", {20, 20, 300, 200}, "frame:tree");
    const std::uint32_t body = s.add(frame, "", {21, 21, 298, 198});
    s.add(body, "banner", {30, 30, 50, 20});
    paint::paint_tree(tp.p, s.tree, s.frame.theme(), body);
    const auto layers = tp.calls({"PushLayer", "PopLayer"});
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0], "PushLayer(bounds=21,21,319,219 mask=rounded(21,21,319,219 r=13,13) per-primitive opacity=1)");
    // In record mode the body is fingerprinted as moving.
    PaintRecord::begin(tp.p, {0, 0, 400, 300}, 0);
    paint::paint_tree(tp.p, s.tree, s.frame.theme(), body);
    const auto entries = PaintRecord::finish(tp.p);
    EXPECT_TRUE(
        std::any_of(entries.begin(), entries.end(), [](const RecordEntry& e) { return e.key == 3 && e.moving == 1; }));
    EXPECT_TRUE(
        std::any_of(entries.begin(), entries.end(), [](const RecordEntry& e) { return e.key == 1 && e.moving == 0; }));
}

TEST(NodePainter, FrameDecorationsInBothColumns) {
    for (std::uint8_t hc : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(hc));
        TracePainter tp;
        NodePaintScene s;
        s.frame.env.high_contrast = hc;
        s.add(0, "", {0, 0, 100, 40}, "frame:rail");
        s.add(0, "", {0, 50, 100, 40}, "frame:view-tree");
        s.add(0, "", {0, 100, 30, 30}, "frame:winbtn");
        s.add(0, "", {0, 140, 60, 100}, "frame:app-rail");
        paint::paint_tree(tp.p, s.tree, s.frame.theme(), std::nullopt);
        const auto fills = tp.calls({"FillRoundedRectangle", "FillRectangle", "DrawRoundedRectangle"});
        if (hc) {
            // view-tree: button-face fill and button-text stroke; app-rail: its edge line.
            EXPECT_EQ(fills.size(), 3u);
        } else {
            // rail 1, view-tree 2, winbtn 1, app-rail 2 (its glow drawn through an effect group).
            EXPECT_EQ(fills.size(), 6u);
        }
        // The window button's layer is pushed by the decoration and popped when the node unwinds.
        EXPECT_EQ(tp.calls({"PushLayer"}).size(), hc ? 1u : 2u);
        EXPECT_EQ(tp.calls({"PopLayer"}).size(), tp.calls({"PushLayer"}).size());
    }
}

TEST(NodePainter, TextVariantColours) {
    const Palette& light = palette::light();
    EXPECT_EQ(paint::text_variant_color(light, true, "text"), light.text_primary);
    EXPECT_EQ(paint::text_variant_color(light, true, "text:muted"), light.text_secondary);
    EXPECT_EQ(paint::text_variant_color(light, true, "text:ok"), Color::hex(0x1A7033));
    EXPECT_EQ(paint::text_variant_color(light, false, "text:ok"), Color::hex(0x38B95A));
    EXPECT_EQ(paint::text_variant_color(light, true, "text:bad"), Color::hex(0xBA282D));
    EXPECT_EQ(paint::text_variant_color(light, false, "text:warn"), Color::hex(0xF5A524));
    EXPECT_EQ(paint::text_variant_color(light, true, "text:other"), std::nullopt);
}

TEST(NodePainter, NodeImageResampledToPremultipliedBytesThenCached) {
    testing::PixelPainter pp(8, 8);
    NodePaintScene s;
    const std::uint32_t n = s.add(0, "", {2, 2, 2, 2});
    auto img = std::make_shared<NodeImage>();
    img->pixels = {10, 20, 30, 128};  // blue, green, red, alpha (straight)
    img->width = img->height = 1;
    s.tree.at(n).image = img;
    paint::paint_tree(pp.p, s.tree, s.frame.theme(), std::nullopt);
    paint::paint_tree(pp.p, s.tree, s.frame.theme(), std::nullopt);
    EXPECT_EQ(pp.p.bitmap_cache.size(), 1u);
    const d2d::Surface& out = pp.finish();
    // The second frame drew from the cache, over the same two by two pixels only.
    EXPECT_EQ(out.pixel(2, 2), out.pixel(3, 3));
    EXPECT_EQ(out.pixel(1, 1), 0u);
    EXPECT_EQ(out.pixel(4, 4), 0u);
    // One draw alone gives the exact premultiplied bytes: 30·128/255 = 15.06, 20·128/255 = 10.04,
    // 10·128/255 = 5.02.
    testing::PixelPainter once(8, 8);
    paint::paint_tree(once.p, s.tree, s.frame.theme(), std::nullopt);
    EXPECT_EQ(once.finish().pixel(2, 2), 0x800f0a05u);

    // A huge device size is drawn as nothing and stores nothing.
    TracePainter tp;
    s.tree.at(n).rect = {0, 0, 20000, 10};
    paint::paint_tree(tp.p, s.tree, s.frame.theme(), std::nullopt);
    EXPECT_TRUE(tp.p.bitmap_cache.empty());
    EXPECT_TRUE(tp.calls({"CreateBitmap"}).empty());
}

TEST(NodePainter, AlignmentFunctions) {
    NodePaintScene s;
    const std::uint32_t row = s.add(0, "", {0, 0, 200, 40});
    const std::uint32_t icon = s.add(row, "i-alone", {0, 10, 16, 16}, "check");
    const std::uint32_t label = s.add(row, "", {20, 4, 100, 30});
    // Without text layouts: the own y, and the centre of the box for first_line_center.
    s.tree.at(icon).layout.align_to_next_text = true;
    EXPECT_EQ(paint::next_sibling_text_y(s.tree, icon, 1.0f), 10.0f);
    EXPECT_EQ(paint::first_line_center(s.tree, label, 16, 1.0f), 4 + (30 - 16) * 0.5f);
    EXPECT_EQ(paint::first_text_descendant(s.tree, row), std::nullopt);
    s.tree.at(label).text_layout.emplace();
    s.tree.at(label).text_layout->baseline = 15;
    s.tree.at(label).text_layout->cap_height = 10;
    s.tree.at(label).text_layout->height = 20;
    s.tree.at(label).layout.padding.top = 2;
    EXPECT_EQ(paint::first_text_descendant(s.tree, row), label);
    // round((4 + 2 + 15 − 5 − 8)·1.5)/1.5 = 8.
    EXPECT_FLOAT_EQ(paint::next_sibling_text_y(s.tree, icon, 1.5f), 8.0f);
    s.tree.at(label).layout.cap_height_box = true;
    EXPECT_FLOAT_EQ(paint::first_line_center(s.tree, label, 16, 1.0f), 3.0f);  // 6 + 5 − 8
    s.tree.at(label).hidden = true;
    EXPECT_EQ(paint::next_sibling_text_y(s.tree, icon, 1.0f), 10.0f);
}

// A text measured as a cap-height box is placed as one: the icon aligned to it is centred on the
// box the measuring gave it, not on the first line of a full-height layout.
TEST(NodePainter, ACapHeightBoxIsMeasuredAndPlacedAlike) {
    testing::FixedText text;
    Tree t;
    const std::uint32_t row = t.push_node(0, testing::box(SizeSpec::fit(), SizeSpec::fit(), Direction::Row));
    Node icon = testing::box(SizeSpec::fixed(16), SizeSpec::fixed(16));
    icon.layout.align_to_next_text = true;
    const std::uint32_t i = t.push_node(row, std::move(icon));
    Node label = testing::label("Ferntracker");
    label.layout.cap_height_box = true;
    const std::uint32_t l = t.push_node(row, std::move(label));
    layout::layout_tree(t, Environment{}, 400, 300);

    const Node& measured = t.at(l);
    ASSERT_TRUE(measured.text_layout);
    // Measured: 14 px text, capitals 9.8 tall, snapped to whole pixels (the full layout is 21).
    EXPECT_FLOAT_EQ(measured.rect.h, 10.0f);
    // Placed: the icon's middle on the box's middle, up to the pixel rounding of the icon's top.
    const float icon_y = paint::next_sibling_text_y(t, i, 1.0f);
    EXPECT_NEAR(icon_y + 8, measured.rect.y + measured.rect.h / 2, 0.5f);
}

// ---- record entries and the deferred list ---------------------------------------------------------

struct RecordPainter : testing::TracePainter {
    explicit RecordPainter(float scale) : TracePainter(scale) {
        p.target_rect = {0, 0, 400, 300};
        PaintRecord::begin(p, p.target_rect, 0);
    }
};

TEST(NodePainter, RecordBoundsGrowByTheMarginAndClampToTheSurface) {
    struct Case {
        float scale;
        Rect rect;
        float origin_x;
        DeviceRect bounds;
    };
    const Case cases[] = {
        // (10, 10, 20, 20) at 1.5: (−21, −21, 81, 81) before clamping.
        {1.5f, {10, 10, 20, 20}, 0, {0, 0, 81, 81}},
        {1.0f, {100, 50, 20.5f, 10}, 0, {76, 26, 145, 84}},
        {2.0f, {30.25f, 40, 10, 10}, 0.5f, {13, 32, 130, 148}},
        {2.0f, {180, 130, 40, 40}, 0, {312, 212, 400, 300}},  // clamped right and bottom
        {1.0f, {-1e30f, 0, 10, 10}, 0, {0, 0, std::numeric_limits<std::int32_t>::min(), 34}},  // saturating
    };
    for (const Case& c : cases) {
        RecordPainter rp(c.scale);
        rp.p.origin.x = c.origin_x;
        paint::record_bounds(rp.p, 3, c.rect);
        const PaintRecord& rec = *rp.p.record;
        ASSERT_EQ(rec.open_nodes.size(), 1u);
        EXPECT_EQ(rec.entries[rec.open_nodes.back()].key, 3);
        EXPECT_EQ(rec.entries[rec.open_nodes.back()].bounds, c.bounds) << c.rect.x << " at " << c.scale;
    }
}

void paint_one_fill(Painter& p, const Tree& t, std::uint32_t node, const Theme&) {
    p.fill_solid(t.nodes[node].rect, Color::hex(0x112233));
}

TEST(NodePainter, PaintedNodesGetARecordEntryAndTheirParentContinuesInANewOne) {
    Tree t;
    const auto parent = t.push_node(0, Node{});
    const auto child = t.push_node(parent, Node{});
    t.nodes[parent].rect = {0, 0, 100, 100};
    t.nodes[child].rect = {10, 10, 20, 20};
    motion::Transitions transitions;
    const Environment env;
    const Theme theme = theme::for_frame(env, {}, transitions);

    RecordPainter rp(1.0f);
    paint::record_bounds(rp.p, parent, t.nodes[parent].rect);
    rp.p.fill_solid({0, 0, 5, 5}, Color::hex(0));
    paint::paint_registered(rp.p, t, child, theme, &paint_one_fill);
    rp.p.fill_solid({0, 0, 5, 5}, Color::hex(0));
    const auto entries = PaintRecord::finish(rp.p);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, 1);
    EXPECT_EQ(entries[1].key, 2);
    EXPECT_EQ(entries[2].key, 1);
    EXPECT_EQ(entries[2].occurrence, 1u);

    // Direct mode: the same painting opens no record node and draws.
    testing::TracePainter direct;
    paint::paint_registered(direct.p, t, child, theme, &paint_one_fill);
    EXPECT_FALSE(direct.p.record);
    EXPECT_EQ(direct.draws().size(), 1u);
}

TEST(NodePainter, DeferredPaintingHappensOnlyInsideATreePaint) {
    EXPECT_FALSE(paint::defer_paint(4, PaintScope{}));
    std::vector<std::uint32_t> drained;
    paint::with_deferred_list(
        [] {
            EXPECT_TRUE(paint::defer_paint(4, PaintScope{7u, Rect{1, 2, 3, 4}}));
            EXPECT_TRUE(paint::defer_paint(9, PaintScope{}));
        },
        [&](const DeferredPaint& d) {
            drained.push_back(d.node);
            if (d.node == 4) {
                EXPECT_EQ(d.scroll_node, 7u);
                EXPECT_EQ(d.clip, (Rect{1, 2, 3, 4}));
            }
        });
    EXPECT_EQ(drained, (std::vector<std::uint32_t>{4, 9}));
    EXPECT_FALSE(paint::defer_paint(4, PaintScope{}));
}

TEST(NodePainterDeathTest, ReentrantUseOfTheDeferredListIsFatal) {
    EXPECT_DEATH(paint::with_deferred_list([] { paint::defer_paint(1, PaintScope{}); },
                                           [](const DeferredPaint&) { paint::defer_paint(2, PaintScope{}); }),
                 "deferred-paint list used while it is drained");
}

}  // namespace
}  // namespace ft::ds
