// Tooltips: the box and its text limits, the break hints of path texts (with odd, huge and
// separator-only paths), the arrow's exact geometry and placement, and the painting after the
// rest of the tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/ui/ds/elements/tooltip.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/op_trace.h"
#include "paint/fixture.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// These are the two marks hinted_path inserts. The cases show tt_wj between units inside a segment
// and tt_zw after a separator.
constexpr std::string_view tt_wj = "\xE2\x81\xA0";
constexpr std::string_view tt_zw = "\xE2\x80\x8B";

NodeText tt_static(std::string_view s) { return NodeText{NodeText::Static{s}}; }

// Removes every occurrence of both marks, restarting the search after each erase. This recovers
// the plain path so hinted output can be compared with its input.
std::string tt_strip(std::string s) {
    for (std::string_view mark : {tt_wj, tt_zw})
        for (std::size_t at; (at = s.find(mark)) != std::string::npos;) s.erase(at, mark.size());
    return s;
}

// A non-owned text yields a fixed string, so comparing it with a path fails instead of reaching
// into the wrong variant.
std::string tt_text(const NodeText& t) {
    if (const auto* o = std::get_if<NodeText::Owned>(&t.value)) return o->text;
    return "(not owned)";
}

// The text limit is the box's 360 minus 11 padding on each side: 338. With the error icon, the
// text also gives up the 14-wide icon and the 6 gap: 338 - 20 = 318. In fill, the fourth argument
// true gives "below" and the fifth sets the error style.
TEST(Tooltip, FillWithAndWithoutTheErrorStyle) {
    Tree t;
    const std::uint32_t tip = tooltip::add(t, 0, tt_static("Refresh"), true);
    const Node& n = t.at(tip);
    EXPECT_EQ(n.tag, "tooltip");
    EXPECT_EQ(n.variant, "below");
    EXPECT_EQ(n.layout.direction, Direction::Row);
    EXPECT_EQ(n.layout.max_width, 360);
    EXPECT_EQ(n.layout.padding.top, 8);
    EXPECT_EQ(n.layout.padding.left, 11);
    EXPECT_EQ(n.layout.gap, 6);
    ASSERT_EQ(n.children.size(), 1u);
    EXPECT_EQ(t.at(n.children[0]).tag, "txt");
    EXPECT_EQ(t.at(n.children[0]).layout.max_width, 338);
    EXPECT_TRUE(t.at(n.children[0]).layout.wrap_text);
    EXPECT_EQ(n.flags & flags::ERROR, 0);

    tooltip::fill(t, tip, tt_static("Couldn't open your browser."), false, true);
    EXPECT_EQ(t.at(tip).variant, "above");
    EXPECT_EQ(t.at(tip).flags & flags::ERROR, flags::ERROR);
    ASSERT_EQ(t.at(tip).children.size(), 2u);
    const Node& holder = t.at(t.at(tip).children[0]);
    EXPECT_EQ(holder.layout.padding.top, 2);
    EXPECT_EQ(t.at(holder.children.at(0)).variant, "x-circle");
    EXPECT_EQ(t.at(holder.children.at(0)).layout.width.value, 14);
    EXPECT_EQ(t.at(t.at(tip).children[1]).layout.max_width, 318);

    // Refilling without the error style drops the icon holder. fill rebuilds the children rather
    // than appending to them.
    tooltip::fill(t, tip, tt_static("Refresh"), true, false);
    EXPECT_EQ(t.at(tip).flags & flags::ERROR, 0);
    EXPECT_EQ(t.at(tip).children.size(), 1u);

    // Laid out, a long text wraps inside the limits: 338 plain, 318 beside the icon.
    for (bool error : {false, true}) {
        Tree w;
        const std::uint32_t x = tooltip::add(w, 0, tt_static(""), true);
        tooltip::fill(w, x,
                      tt_static("A message long enough to wrap onto several lines in a tooltip of the kit, so that "
                                "its lines reach the text limit of the tooltip's box."),
                      true, error);
        // An 800 DIP room leaves only the tooltip's own limits to constrain the text. The lower
        // bound shows the text actually reached close to its limit.
        layout::layout_tree(w, Environment{}, 800, 600);
        const Node& txt = w.at(*w.find_descendant(x, "txt"));
        EXPECT_LE(txt.rect.w, error ? 318 : 338);
        EXPECT_GT(txt.rect.w, error ? 280 : 300);
        EXPECT_LE(w.at(x).rect.w, 360);
    }
}

// Inside a segment, each pair of units is joined by tt_wj, and a multibyte character counts as one
// unit. A separator is followed by tt_zw only when another unit comes after it: "\\\\" gets one
// mark, between the two separators. Braces also break between "}" and "{", but "a}b{c" has no such
// pair and stays joined.
TEST(TooltipPath, SegmentsAndHints) {
    const std::string wj(tt_wj), zw(tt_zw);
    struct Case {
        std::string path, hinted;
    };
    const Case cases[] = {
        {"", ""},
        {"ab", "a" + wj + "b"},
        {"C:\\a\\bc", "C" + wj + ":" + wj + "\\" + zw + "a" + wj + "\\" + zw + "b" + wj + "c"},
        {"\\\\", "\\" + zw + "\\"},
        {"{A}{B}\\x", "{" + wj + "A" + wj + "}" + zw + "{" + wj + "B" + wj + "}" + wj + "\\" + zw + "x"},
        {"}{", "}" + zw + "{"},
        {"a}b{c", "a" + wj + "}" + wj + "b" + wj + "{" + wj + "c"},
        {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9" + wj + "\xF0\x9F\x98\x80"},
        // Bytes that start no sequence stay as they are, each one a unit.
        {"\xFF\xC3", "\xFF" + wj + "\xC3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tooltip::hinted_path(c.path, Environment{}, 1000), c.hinted) << c.path;
    }

    // A component wider than the limit keeps its ordinary breaks; the others are joined.
    const std::string path = "C:\\" + std::string(60, 'w') + "\\short.txt";
    // Sixty w's are wider than a 100 DIP limit. That segment gets no tt_wj and keeps tt_zw on both
    // sides, while "short.txt" is still joined.
    const std::string hinted = tooltip::hinted_path(path, Environment{}, 100);
    EXPECT_NE(hinted.find(zw + std::string(60, 'w') + "\\" + zw), std::string::npos);
    EXPECT_NE(hinted.find("s" + wj + "h" + wj + "o"), std::string::npos);
}

TEST(TooltipPath, LimitsByTextScaleAndRoom) {
    struct Case {
        float scale;
        bool limited;
        float room, limit;
    };
    const Case cases[] = {
        {1, true, 300, 278}, {1, false, 0, 338}, {1.5f, false, 0, 518}, {1.5f, true, 600, 518}, {1, true, 10, -12}};
    // The limit is 360 times the scale, minus the 22 of horizontal padding. When limited, the room
    // caps it: at scale 1, 360 - 22 = 338; at 1.5, 540 - 22 = 518; room 300 gives 278; room 600 at
    // 1.5 stays 518; room 10 gives -12.
    for (const Case& c : cases) {
        Environment env;
        env.text_scale = c.scale;
        EXPECT_FLOAT_EQ(tooltip::segment_limit(env, c.limited, c.room), c.limit);
    }
    // Below a limit of 0 every segment is too wide: nothing is joined.
    EXPECT_EQ(tooltip::hinted_path("ab\\c", Environment{}, -12), "ab\\" + std::string(tt_zw) + "c");
}

// path_text sets the key "path-tip" and keeps the plain path as the node's and the text's name.
// Only the displayed text carries hints. The text child has no width limit of its own, so lines
// break at the hints against the box's scaling width. The box ends up between 300 and 360 times
// the scale.
TEST(TooltipPath, FillsTheNodeAndGrowsWithTheTextScale) {
    const std::string path =
        "C:\\Users\\avery.lindqvist\\AppData\\Local\\Programs\\Ferntracker\\versions\\1.1.8\\resources\\"
        "locales\\translations\\fr-FR\\catalog-with-a-long-name.toml";
    for (float scale : {1.0f, 1.5f}) {
        Environment env;
        env.text_scale = scale;
        Tree t;
        const std::uint32_t tip = tooltip::add(t, 0, tt_static(""), false);
        // Passing false as the limited flag makes the room argument 0 irrelevant, as in
        // segment_limit's unlimited case.
        tooltip::path_text(t, tip, path, env, false, 0);
        const Node& n = t.at(tip);
        ASSERT_TRUE(n.key);
        EXPECT_EQ(*n.key, "path-tip");
        EXPECT_EQ(n.variant, "below");
        EXPECT_TRUE(n.layout.max_width_scales);
        EXPECT_EQ(tt_text(*n.name), path);
        const Node& txt = t.at(*t.find_descendant(tip, "txt"));
        EXPECT_EQ(tt_text(*txt.name), path);
        EXPECT_EQ(tt_strip(tt_text(txt.text)), path);
        EXPECT_TRUE(std::isinf(txt.layout.max_width));
        layout::layout_tree(t, env, 2000, 2000);
        EXPECT_LE(t.at(tip).rect.w, 360 * scale);
        EXPECT_GT(t.at(tip).rect.w, 300 * scale);
        EXPECT_GE(txt.text_layout->line_count, 2u);
    }
}

// Every path is compared after stripping marks from both sides, since the odd path already
// contains tt_wj. The hinted result may only add marks, never change or drop other bytes.
TEST(TooltipPath, BadPathsComeBackWhole) {
    std::string huge = "C:";
    while (huge.size() < 32000) huge += "\\folder-" + std::to_string(huge.size());
    std::string odd = "D:\\\xF0\x9F\x93\x81\\e\xCC\x81\\\xFE\xFF\x80\\\xE2\x81\xA0x\\{}{}\\";
    for (const std::string& path : {huge, std::string(5000, 'x'), std::string(300, '\\'), odd, std::string("{}{}{}")}) {
        const std::string hinted = tooltip::hinted_path(path, Environment{}, 338);
        EXPECT_EQ(tt_strip(hinted), tt_strip(path));
    }
}

// The operations of the arrow, with an exact copy of its geometry.
TEST(TooltipPaint, ArrowGeometry) {
    // s = 1 and s = -1 mirror the arrow about y = 50. There are twelve operations: one cover
    // rectangle 2 high at y 48 or 50, nine fill lines, and two border lines. Fill line k has
    // half-width 0.5(k+1) and steps 0.5 from 3.9926405 toward the box edge. For example, k = 0
    // runs from 99.5 to 100.5.
    for (float s : {-1.0f, 1.0f}) {
        std::vector<std::string> ops;
        TracePainter tp;
        tp.p.op_trace = &ops;
        tooltip::paint_arrow(tp.p, 100, 50, s, Color::hex(0x202020), Color::hex(0x404040));
        ASSERT_EQ(ops.size(), 12u);
        char buf[120];
        std::snprintf(buf, sizeof buf, "fill_rect(94.76,%s,10.49,2.00,0.00 #FF202020)", s < 0 ? "50.00" : "48.00");
        EXPECT_EQ(ops[0], buf);
        for (int k = 0; k <= 8; ++k) {
            const float h = 0.5f * (k + 1), y = 50 + s * (3.9926405f - 0.5f * k);
            std::snprintf(buf, sizeof buf, "line_segment(%.2f,%.2f,%.2f,%.2f #FF202020)", 100 - h, y, 100 + h, y);
            EXPECT_EQ(ops[1 + k], buf);
        }
        std::snprintf(buf, sizeof buf, "line_segment(94.40,%.2f,100.35,%.2f #FF404040)", 50 - 0.6464466f * s,
                      50 + 5.303301f * s);
        EXPECT_EQ(ops[10], buf);
        std::snprintf(buf, sizeof buf, "line_segment(105.60,%.2f,99.65,%.2f #FF404040)", 50 - 0.6464466f * s,
                      50 + 5.303301f * s);
        EXPECT_EQ(ops[11], buf);
    }
}

// A tooltip under a column root padded by 20, with the environment's high_contrast set to 1 or 0.
// ops() lays the tree out at 600x400 and traces only tooltip::paint.
struct TipScene {
    Tree tree;
    testing::FrameTheme frame;
    std::uint32_t tip = 0;
    explicit TipScene(bool contrast) {
        frame.env.high_contrast = contrast ? 1 : 0;
        tree.at(0).layout.direction = Direction::Column;
        tree.at(0).layout.padding = Sides::all(20);
        tip = tooltip::add(tree, 0, tt_static("Refresh the list"), true);
    }
    std::vector<std::string> ops() {
        layout::layout_tree(tree, frame.env, 600, 400);
        std::vector<std::string> out;
        TracePainter tp;
        tp.p.op_trace = &out;
        const Theme theme = frame.theme();
        tooltip::paint(tp.p, tree, tip, theme);
        return out;
    }
};

std::string tt_name(const std::string& op) { return op.substr(0, op.find('(')); }

TEST(TooltipPaint, ArrowPlacementColoursAndHighContrast) {
    struct Case {
        std::string_view variant;
        float offset;
        bool error, contrast;
    };
    const Case cases[] = {
        {"below", 0, false, false}, {"below", 20, false, false}, {"above", 0, false, false},
        {"above", -5, true, false}, {"below", 0, true, true},
    };
    for (const Case& c : cases) {
        TipScene s(c.contrast);
        if (c.error) tooltip::fill(s.tree, s.tip, tt_static("Couldn't open it."), true, true);
        s.tree.at(s.tip).variant = c.variant;
        // The node's value holds the arrow's horizontal offset from the box's left edge.
        s.tree.at(s.tip).value = c.offset;
        const auto ops = s.ops();
        const Rect& r = s.tree.at(s.tip).rect;
        const Theme theme = s.frame.theme();
        const Palette& p = theme.palette;
        EXPECT_EQ(tt_name(ops[0]), c.contrast ? "fill_rect" : "shadow");
        // Without high contrast a shadow comes first, so the box fill is operation 1. In high
        // contrast there is no shadow, and the fill is operation 0 in the window colour.
        const std::size_t box = c.contrast ? 0 : 1;
        const Color fill = c.contrast ? theme.window : p.surface_2_flat;
        // The error border is a fixed hex colour at 0.55 alpha rather than a palette entry. High
        // contrast overrides it with window_text.
        const Color border = c.contrast ? theme.window_text : c.error ? Color::hex(0xE5484D, 0.55f) : p.border_main;
        EXPECT_NE(ops[box].find(trace_colour(fill)), std::string::npos) << ops[box];
        EXPECT_EQ(tt_name(ops[box + 1]), "stroke_rect");
        EXPECT_NE(ops[box + 1].find(trace_colour(border)), std::string::npos) << ops[box + 1];
        // The cover rectangle of the arrow: centred on the arrow's x, on the edge it leaves.
        float x, y, w, h;
        ASSERT_EQ(std::sscanf(ops[box + 2].c_str(), "fill_rect(%f,%f,%f,%f", &x, &y, &w, &h), 4);
        // An offset above zero places the arrow there. Zero and -5 both fall back to the box's
        // centre.
        const float want_x = r.x + (c.offset > 0 ? c.offset : r.w / 2);
        EXPECT_NEAR(x + w / 2, want_x, 0.01f);
        const bool down = c.variant == "above";
        EXPECT_NEAR(y, down ? r.y + r.h - 2 : r.y, 0.01f);
        float x0, y0;
        ASSERT_EQ(std::sscanf(ops[box + 3].c_str(), "line_segment(%f,%f", &x0, &y0), 2);
        EXPECT_NEAR(y0, down ? r.y + r.h + 3.99f : r.y - 3.99f, 0.01f);
        // The error icon takes window_text in high contrast and the palette's danger colour
        // otherwise.
        if (c.error) {
            const auto icon =
                std::find_if(ops.begin(), ops.end(), [](const std::string& op) { return tt_name(op) == "icon"; });
            ASSERT_NE(icon, ops.end());
            EXPECT_NE(icon->find(trace_colour(c.contrast ? theme.window_text : p.danger)), std::string::npos);
        }
    }
}

// The later node is pushed after the tooltip in tree order, yet its text is painted before the
// tooltip's shadow. The tooltip is drawn last, so the final operation is the tooltip's text in
// text_primary.
TEST(TooltipPaint, PaintedAfterTheRestOfTheTree) {
    TipScene s(false);
    // A node after the tooltip that the node painter draws: a text in a colour variant.
    Node later;
    later.text = tt_static("Later");
    later.variant = "text";
    later.layout.width = SizeSpec::fit();
    later.layout.height = SizeSpec::fit();
    s.tree.push_node(0, std::move(later));
    layout::layout_tree(s.tree, s.frame.env, 600, 400);
    std::vector<std::string> ops;
    TracePainter tp;
    tp.p.op_trace = &ops;
    const Theme theme = s.frame.theme();
    paint::paint_tree(tp.p, s.tree, theme, std::nullopt);
    ASSERT_GE(ops.size(), 3u);
    const Color primary = theme.palette.text_primary;
    const auto first_text =
        std::find_if(ops.begin(), ops.end(), [](const std::string& op) { return tt_name(op) == "text"; });
    const auto shadow =
        std::find_if(ops.begin(), ops.end(), [](const std::string& op) { return tt_name(op) == "shadow"; });
    ASSERT_NE(first_text, ops.end());
    ASSERT_NE(shadow, ops.end());
    EXPECT_LT(first_text, shadow) << "the later node's text comes before the tooltip";
    EXPECT_NE(ops.back().find(trace_colour(primary)), std::string::npos);
}

// build starts as "above". set_variant maps "error" to "below" with the error flag. Both "below"
// words give a keyed path tooltip, whose plain names are 83 and 215 bytes long.
TEST(TooltipSpecimen, TheFourVariants) {
    struct Case {
        std::string_view word, variant;
        bool error, path;
    };
    const Case cases[] = {
        {"above", "above", false, false},
        {"error", "below", true, false},
        {"below", "below", false, true},
        {"below-wrapped", "below", false, true},
    };
    for (const Case& c : cases) {
        Tree t;
        const std::uint32_t tip = tooltip::build(t, 0, {});
        EXPECT_EQ(t.at(tip).variant, "above");
        tooltip::set_variant(t, tip, c.word);
        EXPECT_EQ(t.at(tip).variant, c.variant);
        EXPECT_EQ((t.at(tip).flags & flags::ERROR) != 0, c.error);
        EXPECT_EQ(t.at(tip).key != nullptr, c.path);
        if (c.path) {
            const std::string plain = tt_text(*t.at(tip).name);
            EXPECT_EQ(plain.size(), c.word == "below" ? 83u : 215u);
        }
    }
}

}  // namespace
}  // namespace ft::ds
