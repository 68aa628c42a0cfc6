// Scroll bars and empty states: the thumb's colours and their transition, the glow while dragged,
// high contrast; the dashed outline's geometry (small boxes included), centred texts, sizes at
// text scale 2 and the four catalogue states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "core/ui/ds/elements/scrollbar.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/paint/op_trace.h"
#include "paint/fixture.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// The operation's name is everything before the first '(' of a traced call. A string without '('
// is kept whole, because find then returns npos and substr keeps everything.
std::string sb_name(const std::string& op) { return op.substr(0, op.find('(')); }

// Paints one scroll bar into a trace. The FrameTheme, and with it the transition store, lives as
// long as the BarFrame. So successive paint calls on one instance continue the same thumb fade,
// while a new BarFrame starts with none.
struct BarFrame {
    testing::FrameTheme frame;
    std::vector<std::string> paint(std::uint32_t state, double now) {
        // The clock is moved before painting, so the thumb's colour is read from its transition at
        // this time.
        frame.transitions.now = now;
        std::vector<std::string> ops;
        TracePainter tp;
        // ops is declared before tp, so it outlives the painter that points at it; each drawing
        // call appends one text line to it.
        tp.p.op_trace = &ops;
        const Theme theme = frame.theme();
        // These are the same track and thumb rectangles the specimen below lays out: a thumb 18
        // below a track at y 10 sits at y 28 and is 44 tall.
        paint_scrollbar(tp.p, {100, 10, 10, 120}, {100, 28, 10, 44}, state, theme, 7);
        return ops;
    }
};

TEST(Scrollbar, ThumbColoursAndTheGlowWhileDragged) {
    const Color accent = palette::dark().accent;
    struct Case {
        std::uint32_t state;
        std::vector<std::string> ops;
    };
    // Trace colours read #AARRGGBB. The track grey at alpha 0.08 gives 20.4, rounded to 0x14; the
    // idle thumb at 0.28 gives 71.4, so 0x47; hover at 0.5 gives 127.5, so 0x80. Dragging adds the
    // shadow between the two fills and turns the thumb to the accent.
    const Case cases[] = {
        {0,
         {"fill_rect(100.00,10.00,10.00,120.00,999.00 #14808080)",
          "fill_rect(100.00,28.00,10.00,44.00,999.00 #47808080)"}},
        {scrollbar_state::Hover,
         {"fill_rect(100.00,10.00,10.00,120.00,999.00 #14808080)",
          "fill_rect(100.00,28.00,10.00,44.00,999.00 #80808080)"}},
        {scrollbar_state::Dragging | scrollbar_state::Hover,
         {"fill_rect(100.00,10.00,10.00,120.00,999.00 #14808080)",
          "shadow(100.00,28.00,10.00,44.00,999.00,1.00 0,0,8,0 #80FF7A1A)",
          "fill_rect(100.00,28.00,10.00,44.00,999.00 " + trace_colour(accent) + ")"}},
    };
    // Each case gets its own BarFrame painted at time 0, so no fade carries over from the previous
    // case and the first paint already shows the case's own colour.
    for (const Case& c : cases) {
        BarFrame f;
        auto ops = f.paint(c.state, 0);
        // The shadow's layer words are the painter's; compare its name and rectangle.
        for (std::size_t i = 0; i < ops.size() && i < c.ops.size(); ++i)
            if (sb_name(ops[i]) == "shadow")
                ops[i] = ops[i].substr(0, ops[i].find(' ')) + c.ops[i].substr(c.ops[i].find(' '));
        // When the two traces differ in length, the rewrite above stops at the shorter one and
        // this comparison reports the extra or missing operations.
        EXPECT_EQ(ops, c.ops) << c.state;
    }
}

// Timeline: idle at 0 creates the transition, and hover at 10 starts the fade, so no time has
// passed and alpha is still 0x47. At 85, 75 ms in, it lies strictly between the two; at 160, 150
// ms after the start, it has reached 0x80. Leaving at 200 begins the way back, which is done by
// 350.
TEST(Scrollbar, HoverFadesIn150msAndTheDragGlowShowsAtOnce) {
    // Reads the alpha of the last operation, which is the thumb fill in every trace here: the
    // first two hex digits after '#'. If the scan fails, the result stays 0 and the comparisons
    // fail.
    const auto alpha_at = [](const std::vector<std::string>& ops) {
        unsigned a = 0;
        std::sscanf(ops.back().c_str() + ops.back().find('#') + 1, "%2x", &a);
        return a;
    };
    BarFrame f;
    EXPECT_EQ(alpha_at(f.paint(0, 0)), 0x47u);
    EXPECT_EQ(alpha_at(f.paint(scrollbar_state::Hover, 10)), 0x47u);
    const unsigned mid = alpha_at(f.paint(scrollbar_state::Hover, 85));
    EXPECT_GT(mid, 0x47u);
    EXPECT_LT(mid, 0x80u);
    EXPECT_EQ(alpha_at(f.paint(scrollbar_state::Hover, 160)), 0x80u);
    // Leaving goes back the same way.
    EXPECT_EQ(alpha_at(f.paint(0, 200)), 0x80u);
    EXPECT_EQ(alpha_at(f.paint(0, 350)), 0x47u);

    // The drag starts at 400, with the hover fade long settled back to idle. It gives three
    // operations with the glow already second, while the fill still shows the idle alpha.
    const auto drag = f.paint(scrollbar_state::Dragging, 400);
    ASSERT_EQ(drag.size(), 3u);
    EXPECT_EQ(sb_name(drag[1]), "shadow");
    EXPECT_EQ(drag[2].substr(drag[2].find('#')), "#47808080)") << "the colour moves, the glow does not wait";
    // 160 ms after the drag began, the thumb fill has reached the accent.
    const auto settled = f.paint(scrollbar_state::Dragging, 560);
    EXPECT_EQ(settled[2].substr(settled[2].find('#')), trace_colour(palette::dark().accent) + ")");
}

// With high contrast the track is not drawn at all. The thumb takes highlight for any state bit
// and window_text when idle, and a new BarFrame per state keeps each at time 0 with no fade.
TEST(Scrollbar, HighContrastDrawsOnlyTheThumb) {
    for (std::uint32_t state : {0u, scrollbar_state::Hover, scrollbar_state::Dragging}) {
        BarFrame f;
        f.frame.env.high_contrast = 1;
        // The expected colours come from a theme of the same frame the painter reads, taken after
        // high contrast is set.
        const Theme theme = f.frame.theme();
        const auto ops = f.paint(state, 0);
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0],
                  "fill_rect(100.00,28.00,10.00,44.00,999.00 " +
                      trace_colour(state ? theme.highlight : theme.window_text) + ")");
    }
}

// The registry's specimen is laid out in a 600 by 400 column, and its track and thumb must match
// the rectangles BarFrame paints with.
TEST(Scrollbar, SpecimenTreeAndStates) {
    Tree t;
    t.at(0).layout.direction = Direction::Column;
    const std::uint32_t s = scrollbar::build(t, 0, {});
    layout::layout_tree(t, Environment{}, 600, 400);
    const Node& track = t.at(*t.find_descendant(s, "track"));
    const Node& thumb = t.at(*t.find_descendant(s, "thumb"));
    EXPECT_EQ(track.rect.w, 10);
    EXPECT_EQ(track.rect.h, 120);
    EXPECT_EQ(thumb.rect.y - track.rect.y, 18);
    EXPECT_EQ(thumb.rect.h, 44);
    // Variant words map to node flags: idle clears them, dragging sets PRESSED, and hover is
    // expected as PRESSED together with HOVER.
    scrollbar::set_variant(t, s, "idle");
    EXPECT_EQ(t.at(s).flags, 0);
    scrollbar::set_variant(t, s, "dragging");
    EXPECT_EQ(t.at(s).flags, flags::PRESSED);
    scrollbar::set_variant(t, s, "hover");
    EXPECT_EQ(t.at(s).flags, flags::PRESSED | flags::HOVER);
}

// ---- the empty state ---------------------------------------------------------------------------

TEST(EmptyState, EdgeDashes) {
    // For each length: how many dashes edge_dashes returns and how far apart the first two start.
    struct Case {
        float length;
        std::size_t count;
        float step;
    };
    // Worked: 31 gives 6 dashes starting 5.6 apart, and 5 × 5.6 = 28, so the last runs from 28 to
    // 31. 291 gives 49 dashes at 6.0: 48 × 6 = 288, so the last ends at 291. Lengths 3, 2 and 0.5
    // give one dash over the whole edge; 0 and -9 give none.
    const Case cases[] = {{31, 6, 5.6f}, {291, 49, 6.0f}, {3, 1, 0}, {2, 1, 0}, {0.5f, 1, 0}, {0, 0, 0}, {-9, 0, 0}};
    for (const Case& c : cases) {
        const auto d = empty_state::edge_dashes(c.length);
        ASSERT_EQ(d.size(), c.count) << c.length;
        if (d.empty()) continue;
        // Every dash list starts at 0 and its last dash ends exactly at the length, so the pattern
        // covers the edge end to end. No dash may exceed 3, allowing float slack.
        EXPECT_EQ(d.front().from, 0);
        EXPECT_FLOAT_EQ(d.back().to, c.length);
        for (const auto& x : d) EXPECT_LE(x.to - x.from, 3.0f + 1e-5f);
        if (d.size() >= 2) {
            EXPECT_NEAR(d[1].from - d[0].from, c.step, 1e-4f);
        }
    }
}

// An empty state built under a column root. Contrast and text scale go into the environment in the
// constructor, before the first layout.
struct EmptyScene {
    Tree tree;
    testing::FrameTheme frame;
    std::uint32_t node = 0;
    explicit EmptyScene(bool contrast = false, float text_scale = 1.0f) {
        frame.env.high_contrast = contrast ? 1 : 0;
        frame.env.text_scale = text_scale;
        tree.at(0).layout.direction = Direction::Column;
        node = empty_state::build(tree, 0, {});
    }
    // Each call lays the tree out again at this width (height 2000), so layout changes made on the
    // tree after construction take effect.
    std::vector<std::string> ops(float room = 800) {
        layout::layout_tree(tree, frame.env, room, 2000);
        std::vector<std::string> out;
        TracePainter tp;
        tp.p.op_trace = &out;
        const Theme theme = frame.theme();
        empty_state::paint(tp.p, tree, node, theme);
        return out;
    }
};

// Pulls the four coordinates of each line_segment operation; any other operation scans fewer than
// four numbers and is skipped.
std::vector<std::array<float, 4>> sb_lines(const std::vector<std::string>& ops) {
    std::vector<std::array<float, 4>> out;
    for (const std::string& op : ops) {
        std::array<float, 4> l{};
        if (std::sscanf(op.c_str(), "line_segment(%f,%f,%f,%f", &l[0], &l[1], &l[2], &l[3]) == 4) out.push_back(l);
    }
    return out;
}

TEST(EmptyState, OutlineArcsAndDashes) {
    for (float height : {60.0f, 20.0f}) {
        EmptyScene s;
        // A box of a fixed height: 60 leaves 31 px vertical edges, 20 none at all.
        s.tree.at(s.node).layout.height = SizeSpec::fixed(height);
        const auto ops = s.ops();
        const Rect& r = s.tree.at(s.node).rect;
        ASSERT_EQ(r.h, height);
        // L, R, T and B sit half a pixel inside the box's edges, and the arcs and dashes are
        // measured from them.
        const float L = r.x + 0.5f, R = r.x + r.w - 0.5f, T = r.y + 0.5f, B = r.y + r.h - 0.5f;
        const std::string c = trace_colour(palette::dark().border_main);
        char buf[4][96];
        // The first four operations are the corner arcs. Each is centred 13.5 in from its inset
        // corner, in the order top-left 270, top-right 0, bottom-right 90, bottom-left 180.
        std::snprintf(buf[0], 96, "arc_segment(%.2f,%.2f,270.00 %s)", L + 13.5f, T + 13.5f, c.c_str());
        std::snprintf(buf[1], 96, "arc_segment(%.2f,%.2f,0.00 %s)", R - 13.5f, T + 13.5f, c.c_str());
        std::snprintf(buf[2], 96, "arc_segment(%.2f,%.2f,90.00 %s)", R - 13.5f, B - 13.5f, c.c_str());
        std::snprintf(buf[3], 96, "arc_segment(%.2f,%.2f,180.00 %s)", L + 13.5f, B - 13.5f, c.c_str());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ops[i], buf[i]);

        const auto lines = sb_lines(ops);
        std::size_t vertical = 0;
        for (const auto& l : lines) {
            // Every dash lies on its edge, between the arcs: never drawn backwards.
            EXPECT_GE(std::min(l[0], l[2]), L - 0.01f);
            EXPECT_LE(std::max(l[0], l[2]), R + 0.01f);
            // Equal x marks a vertical dash. It must stay 14 past the inset top and bottom, clear
            // of the arcs, and run downward.
            if (l[0] == l[2]) {
                ++vertical;
                EXPECT_GE(l[1], T + 14 - 0.01f);
                EXPECT_LE(l[3], B - 14 + 0.01f);
                EXPECT_LE(l[1], l[3]);
            }
        }
        // For 60, B - T is 59; less 2 × 14 that leaves 31, which edge_dashes splits into 6 per
        // side, so 12 for both. For 20 the span is negative and no side dashes appear. Every other
        // line is horizontal: 49 on top plus 49 on the bottom.
        EXPECT_EQ(vertical, height == 60 ? 12u : 0u);
        // The top edge of the 320-wide box: 291 px in 49 dashes.
        EXPECT_EQ(lines.size() - vertical, 98u);
    }
}

// At text scale 2 the box is as wide as the room, up to 640. The tile stays 80 square with a
// 40-wide icon in both rooms.
TEST(EmptyState, CentredTextsAndSizesAtTextScale2) {
    for (float room : {900.0f, 500.0f}) {
        EmptyScene s(false, 2.0f);
        const auto ops = s.ops(room);
        const Node& e = s.tree.at(s.node);
        EXPECT_EQ(e.rect.w, std::min(640.0f, room));
        const Node& tile = s.tree.at(*s.tree.find_descendant(s.node, "tile"));
        EXPECT_EQ(tile.rect.w, 80);
        EXPECT_EQ(tile.rect.h, 80);
        EXPECT_EQ(s.tree.at(tile.children[0]).rect.w, 40);
        std::vector<std::string> texts;
        for (const std::string& op : ops)
            if (sb_name(op) == "text") texts.push_back(op);
        ASSERT_EQ(texts.size(), 2u);
        // The two text operations are matched to title and then txt, in the order they are drawn.
        std::size_t i = 0;
        for (std::string_view tag : {"title", "txt"}) {
            const Node& n = s.tree.at(*s.tree.find_descendant(s.node, tag));
            float x, y, w;
            ASSERT_EQ(std::sscanf(texts[i++].c_str(), "text(%f,%f,%f", &x, &y, &w), 3);
            // Centring is checked against the text layout's own maximum width: the middle of that
            // width must fall within 0.02 of the box's middle.
            const float drawn = n.text_layout->dwrite_layout->GetMaxWidth();
            EXPECT_NEAR(x + drawn / 2, e.rect.x + e.rect.w / 2, 0.02f) << tag;
            EXPECT_NEAR(y, n.layout_rect.y, 0.01f);
        }
    }
}

// Each variant word sets the tile's icon, the body's message key and whether a secondary button
// exists (only the two error variants add it). Every word is checked in both contrast modes.
TEST(EmptyState, TheFourVariantsAndHighContrast) {
    struct Case {
        std::string_view word, icon, body;
        bool action;
    };
    const Case cases[] = {
        {"default", "search", "history.results.empty.body", false},
        {"nothing-recorded", "history", "history.results.nothing.body", false},
        {"error", "x-circle", "history.results.error.body", true},
        {"error-again", "x-circle", "history.results.error_again.body", true},
    };
    for (const Case& c : cases) {
        for (bool contrast : {false, true}) {
            EmptyScene s(contrast);
            empty_state::set_variant(s.tree, s.node, c.word);
            const Node& tile = s.tree.at(*s.tree.find_descendant(s.node, "tile"));
            EXPECT_EQ(s.tree.at(tile.children[0]).variant, c.icon);
            const Node& body = s.tree.at(*s.tree.find_descendant(s.node, "txt"));
            EXPECT_EQ(std::get<NodeText::Key>(body.text.value).key, c.body);
            EXPECT_EQ(s.tree.find_descendant(s.node, "btn-secondary").has_value(), c.action);
            const auto ops = s.ops();
            const Theme theme = s.frame.theme();
            // The tile's background is found as the fill_rect whose trace carries ",12.00 ". It is
            // expected only without high contrast.
            const auto tile_fill = std::find_if(ops.begin(), ops.end(), [](const std::string& op) {
                return op.rfind("fill_rect", 0) == 0 && op.find(",12.00 ") != std::string::npos;
            });
            EXPECT_EQ(tile_fill != ops.end(), !contrast);
            // The expected icon operation carries the icon node's laid-out rectangle and its name.
            // Its colour is window_text in high contrast, otherwise text_secondary.
            const std::string icon = trace_colour(contrast ? theme.window_text : theme.palette.text_secondary);
            EXPECT_NE(std::find(
                          ops.begin(), ops.end(),
                          std::string("icon(") +
                              [&] {
                                  const Rect& r = s.tree.at(tile.children[0]).rect;
                                  char b[64];
                                  std::snprintf(b, sizeof b, "%.2f,%.2f,%.2f,%.2f,0.00", r.x, r.y, r.w, r.h);
                                  return std::string(b);
                              }() +
                              " " + std::string(c.icon) + " " + icon + ")"),
                      ops.end());
        }
    }
}

}  // namespace
}  // namespace ft::ds
