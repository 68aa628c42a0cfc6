// The popup-window frame: the tree `add_frame` builds and its layout at two text scales; the frame
// painter's operations at rest, with the Close button hovered, pressed and focused, inactive and in
// high contrast; the artwork forms it picks; which body texts it draws and how.
#include <gtest/gtest.h>

#include <string>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/popups.h"
#include "core/ui/ds/paint/artwork.h"
#include "ds/element_scene.h"

namespace ft::ds {
namespace {

using testing::count_calls;
using testing::rect_args;
using testing::Scene;
using testing::stat;
using testing::tags_of;

// Index of the i-th child of node n. The frame is walked by position because the bar's third child
// has an empty tag and cannot be found with `find_descendant`.
std::uint32_t child(const Tree& t, std::uint32_t n, std::size_t i) { return t.at(n).children.at(i); }

// Checks the frame's shape. It is a column holding a bar and then a body. The bar holds the mark,
// the title, an untagged child and the Close button, and only the Close button takes interaction.
TEST(PopupFrame, AddFrameBuildsTheBarAndBodyInOrder) {
    Tree t;
    // Parent 0 is the tree's root; the returned index is the frame node itself.
    const std::uint32_t f = popup_window::add_frame(t, 0, stat("Ferntracker Setup"));
    const Node& frame = t.at(f);
    EXPECT_EQ(frame.tag, "popup-window");
    ASSERT_TRUE(frame.key);
    EXPECT_EQ(*frame.key, "popup");
    EXPECT_FALSE(frame.interaction);
    EXPECT_EQ(frame.layout.direction, Direction::Column);
    EXPECT_EQ(tags_of(t, f), (std::vector<std::string_view>{"bar", "body"}));
    const std::uint32_t bar = child(t, f, 0);
    // The later lookups `child(t, bar, 1)` for the title and `child(t, bar, 3)` for Close depend
    // on this exact order.
    EXPECT_EQ(tags_of(t, bar), (std::vector<std::string_view>{"app-mark", "title", "", "close"}));
    EXPECT_EQ(t.at(bar).layout.padding.left, 14);
    EXPECT_EQ(t.at(bar).layout.gap, 8);
    const Node& title = t.at(child(t, bar, 1));
    EXPECT_EQ(std::get<NodeText::Static>(title.text.value).text, "Ferntracker Setup");
    EXPECT_EQ(title.layout.text_style, text::Style::custom(120, 130, 400));
    const Node& close = t.at(child(t, bar, 3));
    ASSERT_TRUE(close.interaction);
    EXPECT_EQ(close.interaction->kind.tag, InteractionTag::Button);
    EXPECT_FALSE(close.interaction->group);
    EXPECT_TRUE(close.interaction->tab_stop);
    ASSERT_TRUE(close.role);
    EXPECT_EQ(close.role->control_type, static_cast<std::uint8_t>(ControlType::Button));
    // Copied into a vector so that both order and count are compared: Invoke must be the only
    // pattern.
    EXPECT_EQ(std::vector<std::uint8_t>(close.role->patterns.begin(), close.role->patterns.end()),
              std::vector<std::uint8_t>{pattern::Invoke});
    EXPECT_EQ(close.name_key, "common.window.close.name");
    EXPECT_EQ(tags_of(t, child(t, bar, 3)), std::vector<std::string_view>{"i"});
    // Close holds a single "i" child, and the child's variant chooses the window-close glyph.
    EXPECT_EQ(t.at(child(t, child(t, bar, 3), 0)).variant, "win-close");
    // The body can be found either by its tag or as the frame's second child; both must give the
    // same index.
    EXPECT_EQ(t.find_descendant(f, "body"), child(t, f, 1));
    // None of the frame, the bar or the body is interactive, so Close is the frame's only control.
    for (std::uint32_t n : {f, bar, child(t, f, 1)}) EXPECT_FALSE(t.at(n).interaction);
}

// Frame width, app-mark width and body padding scale with the text scale, while the Close button
// stays 46 by 36 at every scale.
TEST(PopupFrame, SizesAtTwoTextScales) {
    struct Case {
        float scale;
        float width, mark, body_side, body_bottom;
    };
    // Each row is the 1.0 row times the scale. For example, at 1.5 the width is 440×1.5 = 660, the
    // mark is 16×1.5 = 24 and the side and bottom padding are 24×1.5 = 36.
    for (const Case c : {Case{1.0f, 440, 16, 24, 24}, Case{1.5f, 660, 24, 36, 36}, Case{2.0f, 880, 32, 48, 48}}) {
        // The third argument is the text scale; the first two are the light and high-contrast
        // flags used by `FrameScene` below.
        Scene s(false, false, c.scale);
        const std::uint32_t f = popup_window::add_frame(s.tree, 0, stat("Setup"));
        // 1200 of room is more than the widest expected frame (880), so the available width never
        // clamps the frame's width.
        s.lay_out(1200);
        const Tree& t = s.tree;
        const std::uint32_t bar = child(t, f, 0), body = child(t, f, 1);
        const Node& close = t.at(child(t, bar, 3));
        SCOPED_TRACE(c.scale);
        EXPECT_FLOAT_EQ(t.at(f).rect.w, c.width);
        EXPECT_GE(t.at(bar).rect.h, 36);
        EXPECT_FLOAT_EQ(t.at(child(t, bar, 0)).rect.w, c.mark);
        EXPECT_FLOAT_EQ(close.rect.w, 46);
        EXPECT_FLOAT_EQ(close.rect.h, 36);
        // Close sits flush with the frame's right edge.
        EXPECT_FLOAT_EQ(close.rect.x + close.rect.w, t.at(f).rect.x + t.at(f).rect.w) << "in the top-right corner";
        const Node& icon = t.at(child(t, child(t, bar, 3), 0));
        // The icon is offset 16 from the button's left edge at every scale, so the glyph does not
        // grow with the text scale.
        EXPECT_FLOAT_EQ(icon.rect.x - close.rect.x, 16) << "centred";
        // The body's padding grows with the text scale on every side but the top.
        Node probe;
        probe.layout.width = SizeSpec::fill();
        probe.layout.height = SizeSpec::fixed(10);
        const std::uint32_t p = s.tree.push_node(body, std::move(probe));
        // The tree is laid out again so that the newly pushed probe gets a rect.
        s.lay_out(1200);
        EXPECT_FLOAT_EQ(t.at(p).rect.x - t.at(body).rect.x, c.body_side);
        EXPECT_FLOAT_EQ(t.at(body).rect.x + t.at(body).rect.w - (t.at(p).rect.x + t.at(p).rect.w), c.body_side);
        // The top padding stays 4 at every scale; only the sides and the bottom grow.
        EXPECT_FLOAT_EQ(t.at(p).rect.y - t.at(body).rect.y, 4);
        EXPECT_FLOAT_EQ(t.at(body).rect.y + t.at(body).rect.h - (t.at(p).rect.y + t.at(p).rect.h), c.body_bottom);
        // Only a mark wider than 24 gets the full mark form. Here 16 and 24 both give the small
        // form, and 32 gives the full form.
        EXPECT_EQ(popup_window::app_mark_form(t.at(child(t, bar, 0)).rect.w, false),
                  c.mark > 24 ? LogoForm::MarkOnDark : LogoForm::SmallMarkOnDark);
    }
}

// A frame with its close button in a state, laid out 440 wide.
struct FrameScene : Scene {
    // Node indices of the frame and its Close button, set by the constructor.
    std::uint32_t win = 0, close = 0;
    // Builds the frame, overwrites Close's flags with the given state, sets the frame's variant
    // (for example "inactive") and then lays everything out.
    FrameScene(bool light, bool contrast, std::uint16_t close_flags, std::string_view variant = {})
        : Scene(light, contrast) {
        win = popup_window::add_frame(tree, 0, stat("Ferntracker Setup"));
        // Dereferenced without a check; `add_frame` is shown above to always create a "close"
        // node.
        close = *tree.find_descendant(win, "close");
        // The flags are assigned as a whole, so any flags `add_frame` had set on Close are
        // replaced.
        tree.at(close).flags = close_flags;
        tree.at(win).variant = variant;
        lay_out(600);
    }
};

// Checks the painter's operations for the frame's background, the title colour, and the Close
// fill, ring and glyph in each state.
TEST(PopupFramePaint, ShadowFillTitleAndCloseByState) {
    using namespace flags;
    struct Case {
        std::string_view name;
        bool light, contrast;
        std::uint16_t close;
        std::string_view variant;
    };
    const Case cases[] = {
        {"rest", false, false, 0, {}},
        {"rest light", true, false, 0, {}},
        {"hovered", false, false, HOVER, {}},
        {"pressed", false, false, HOVER | PRESSED, {}},
        {"hovered but disabled", false, false, HOVER | DISABLED, {}},
        {"inactive", false, false, 0, "inactive"},
        {"focus", false, false, FOCUS | FOCUS_VISIBLE, {}},
        {"focus without keyboard", false, false, FOCUS, {}},
        {"hc rest", false, true, 0, {}},
        {"hc hovered", false, true, HOVER, {}},
        {"hc pressed focus", false, true, PRESSED | FOCUS | FOCUS_VISIBLE, "inactive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameScene s(c.light, c.contrast, c.close, c.variant);
        const Theme theme = s.frame.theme();
        const Palette& p = theme.palette;
        const Rect fr = s.tree.at(s.win).rect, cr = s.tree.at(s.close).rect;
        const Rect icon = s.tree.at(s.tree.at(s.close).children[0]).rect;
        // Hover counts only when Close is not disabled, so "hovered but disabled" paints like
        // rest. Pressed counts even without hover.
        const bool hot = (c.close & HOVER) && !(c.close & DISABLED), down = (c.close & PRESSED) != 0;
        const bool inactive = c.variant == "inactive";
        // `ops` is the painter's trace for the frame's subtree, with each operation as one string.
        const std::vector<std::string> ops = s.ops(s.win);
        ASSERT_GE(ops.size(), 3u);
        std::size_t i = 0;
        // High contrast draws no shadow: it fills with the window colour and outlines the frame 1
        // wide in window text, with radius 8 in both cases.
        if (c.contrast) {
            EXPECT_EQ(ops[i++], "fill_rect(" + rect_args(fr) + ",8.00 " + trace_colour(theme.window) + ")");
            EXPECT_EQ(ops[i++], "stroke_rect(" + rect_args(fr) + ",8.00,1.00 " + trace_colour(theme.window_text) + ")");
        } else {
            // `rfind(x, 0) == 0` is a starts-with test, so the shadow's arguments after the radius
            // are not checked.
            EXPECT_EQ(ops[i++].rfind("shadow(" + rect_args(fr) + ",8.00,", 0), 0u) << ops[0];
            EXPECT_EQ(ops[i++], "fill_rect(" + rect_args(fr) + ",8.00 " + trace_colour(p.bg) + ")");
        }
        // Title colour: window text in high contrast, otherwise muted when inactive and secondary
        // when active.
        const Color title = c.contrast ? theme.window_text : inactive ? p.text_muted : p.text_secondary;
        // The body is empty, so the title is the only text operation.
        EXPECT_EQ(count_calls(ops, "text("), 1);
        EXPECT_EQ(count_calls(ops, "text(", trace_colour(title)), 1);

        std::optional<Color> fill;
        // At rest, the glyph takes the same colour as the title.
        Color glyph = c.contrast ? theme.window_text : inactive ? p.text_muted : p.text_secondary;
        // In high contrast the hot or pressed fill is the highlight colour, so "hc pressed focus"
        // uses the highlight colours even though it is inactive.
        if (c.contrast && (hot || down)) fill = theme.highlight, glyph = theme.highlight_text;
        // Otherwise the fill is danger, or danger_active when pressed, under a white glyph.
        if (!c.contrast && (hot || down)) fill = down ? p.danger_active : p.danger, glyph = Color::hex(0xFFFFFF);
        if (fill) {
            // The fill is a square rect (radius 0) inside a layer masked to the frame's rounded
            // rect (radius 8). This way the top-right corner of the fill follows the frame's
            // rounding.
            const std::vector<std::string> want = {"push_layer(1.00," + rect_args(fr) + ",8.00,1.00)",
                                                   "fill_rect(" + rect_args(cr) + ",0.00 " + trace_colour(*fill) + ")",
                                                   "pop_layer()"};
            // `std::search` needs the three operations to be consecutive in the trace.
            const auto at = std::search(ops.begin(), ops.end(), want.begin(), want.end());
            EXPECT_NE(at, ops.end()) << "a square fill inside the frame's rounded mask";
        } else {
            // With no fill, no layer is pushed at all.
            EXPECT_EQ(count_calls(ops, "push_layer("), 0);
        }
        // The ring needs both FOCUS and FOCUS_VISIBLE, so "focus without keyboard" draws none. It
        // is a 2-wide square stroke, in highlight under high contrast and in the focus-ring colour
        // otherwise.
        const bool ring = (c.close & FOCUS) && (c.close & FOCUS_VISIBLE);
        EXPECT_EQ(count_calls(ops,
                              "stroke_rect(" + rect_args(cr) + ",0.00,2.00 " +
                                  trace_colour(c.contrast ? theme.highlight : p.focus_ring) + ")"),
                  ring ? 1 : 0);
        // The glyph is the last operation, so it lies above both the fill and the ring.
        EXPECT_EQ(ops.back(), "icon(" + rect_args(icon) + ",0.00 win-close " + trace_colour(glyph) + ")");
    }
}

TEST(PopupFramePaint, ArtworkFormsByWidthThemeAndContrast) {
    // The frame's artwork is drawn through the bitmap cache: drawing the expected form again on the
    // same painter finds its entry, any other form makes a new one.
    struct Case {
        bool light, contrast;
        float text_scale;
        LogoForm mark, lockup;
    };
    // The mark's form depends on theme and scale (small at 1.0, full at 2.0). The lockup's form
    // depends only on the theme. High contrast uses the mono mark for both.
    const Case cases[] = {{false, false, 1.0f, LogoForm::SmallMarkOnDark, LogoForm::LockupOnDark},
                          {true, false, 1.0f, LogoForm::SmallMarkOnLight, LogoForm::LockupOnLight},
                          {false, false, 2.0f, LogoForm::MarkOnDark, LogoForm::LockupOnDark},
                          {true, false, 2.0f, LogoForm::MarkOnLight, LogoForm::LockupOnLight},
                          {false, true, 1.0f, LogoForm::MonoMark, LogoForm::MonoMark}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.light) + std::to_string(c.contrast) + std::to_string(c.text_scale));
        Scene s(c.light, c.contrast, c.text_scale);
        const std::uint32_t f = popup_window::add_frame(s.tree, 0, stat("Setup"));
        // A 160×24 node tagged "lockup" in the body, which the frame paints as its lockup artwork;
        // its rect is where the lockup is redrawn below.
        Node lockup;
        lockup.tag = "lockup";
        lockup.layout.width = SizeSpec::fixed(160);
        lockup.layout.height = SizeSpec::fixed(24);
        const std::uint32_t l = s.tree.push_node(*s.tree.find_descendant(f, "body"), std::move(lockup));
        s.lay_out(1200);
        const Rect mark = s.tree.at(*s.tree.find_descendant(f, "app-mark")).rect, lr = s.tree.at(l).rect;
        testing::TracePainter tp;
        const Theme theme = s.frame.theme();
        popup_window::paint(tp.p, s.tree, f, theme);
        // The cache size right after the frame's own paint; the redraws below are measured against
        // it.
        const std::size_t drawn = tp.p.bitmap_cache.size();
        // Each expected form is redrawn at the same rect. If the frame had used that form, the
        // redraw is a cache hit and the size stays the same.
        if (c.contrast) {
            tp.p.app_mark(mark, theme.window_text);
            tp.p.paint_svg(artwork::mono_lockup(), lr, theme.window_text);
        } else {
            tp.p.logo(c.mark, mark);
            tp.p.logo(c.lockup, lr);
        }
        EXPECT_EQ(tp.p.bitmap_cache.size(), drawn) << "the same forms were drawn";
        // The opposite theme's lockup must add one entry. This shows that the cache tells forms
        // apart, so the equality check above is not passed trivially.
        tp.p.logo(c.light ? LogoForm::LockupOnDark : LogoForm::LockupOnLight, lr);
        EXPECT_EQ(tp.p.bitmap_cache.size(), drawn + 1) << "the other form is another entry";

        // Record mode: the one-colour lockup is an operation of its own; nothing is drawn.
        const std::vector<std::string> rec = s.ops(f, true);
        EXPECT_EQ(count_calls(rec, "mono_lockup(" + rect_args(lr) + " " + trace_colour(theme.window_text) + ")"),
                  c.contrast ? 1 : 0);
    }
}

// Body texts are skipped when they are marked `no_uia`, when they sit under a hidden node, or when
// they sit under an "answer-line" node.
TEST(PopupFramePaint, BodyTextsSkippedWhenUnreadHiddenOrOwnedByAKind) {
    enum class Where { Plain, NoUia, HiddenParent, KindParent };
    for (bool contrast : {false, true}) {
        for (Where w : {Where::Plain, Where::NoUia, Where::HiddenParent, Where::KindParent}) {
            Scene s(false, contrast);
            const std::uint32_t f = popup_window::add_frame(s.tree, 0, stat("Setup"));
            const std::uint32_t body = *s.tree.find_descendant(f, "body");
            std::uint32_t holder = body;
            // For the two parent cases, the texts go into an extra column container instead of
            // directly into the body.
            if (w == Where::HiddenParent || w == Where::KindParent) {
                Node h;
                // The hidden holder gets an empty tag, so being hidden is its only difference from
                // a plain container.
                h.tag = w == Where::KindParent ? "answer-line" : "";
                h.hidden = w == Where::HiddenParent;
                h.layout.width = SizeSpec::fill();
                h.layout.height = SizeSpec::fit();
                h.layout.direction = Direction::Column;
                holder = s.tree.push_node(body, std::move(h));
            }
            // Adds a fit-sized static text under the current holder, marked `no_uia` only in the
            // NoUia case.
            const auto text = [&](std::string_view tag, std::string_view what, std::string_view variant = {}) {
                Node n;
                n.tag = tag;
                n.variant = variant;
                n.text = stat(what);
                n.no_uia = w == Where::NoUia;
                n.layout.width = SizeSpec::fit();
                n.layout.height = SizeSpec::fit();
                s.tree.push_node(holder, std::move(n));
            };
            text("head", "Install Ferntracker");
            text("note", "A note.");
            text("text", "Some text.");
            // A path cell with the "head" variant is drawn as a body text. The one on the next
            // line, which has no variant, is not counted.
            text("c-path", "C:\\Program Files\\Ferntracker", "head");
            text("c-path", "C:\\Program Files\\Ferntracker");  // a path cell of another look: not the frame's
            s.lay_out(600);
            const Theme theme = s.frame.theme();
            const Color primary = contrast ? theme.window_text : theme.palette.text_primary;
            const Color secondary = contrast ? theme.window_text : theme.palette.text_secondary;
            const std::vector<std::string> ops = s.ops(f);
            SCOPED_TRACE(std::to_string(int(w)) + (contrast ? " hc" : ""));
            // The title is drawn in every case, so it is counted as one text.
            const long title = 1;
            // Plain case: four body texts are drawn. In high contrast all of them, plus the title,
            // use window text (1 + 4 = 5). Otherwise two are primary, and two are secondary along
            // with the secondary title.
            if (w == Where::Plain) {
                if (contrast) {
                    EXPECT_EQ(count_calls(ops, "text(", trace_colour(primary)), title + 4);
                } else {
                    EXPECT_EQ(count_calls(ops, "text(", trace_colour(primary)), 2);
                    EXPECT_EQ(count_calls(ops, "text(", trace_colour(secondary)), title + 2);
                }
            } else {
                // In the other cases only the title is drawn.
                EXPECT_EQ(count_calls(ops, "text("), title);
            }
        }
    }
}

// A note inside a "dialog-scroll" area is drawn between a clip to that area and the clip's
// removal, even when it is nested. A note outside the area is not clipped.
TEST(PopupFramePaint, NotesInsideTheScrollAreaAreClippedToIt) {
    Scene s;
    const std::uint32_t f = popup_window::add_frame(s.tree, 0, stat("Setup"));
    const std::uint32_t body = *s.tree.find_descendant(f, "body");
    // The scroll area is only 30 high, so its clip rect is smaller than the body.
    Node scroll;
    scroll.tag = "dialog-scroll";
    scroll.layout.width = SizeSpec::fill();
    scroll.layout.height = SizeSpec::fixed(30);
    scroll.layout.direction = Direction::Column;
    const std::uint32_t area = s.tree.push_node(body, std::move(scroll));
    // The wrapper puts the inner note two levels below the scroll area.
    Node wrapper;
    wrapper.layout.width = SizeSpec::fill();
    wrapper.layout.height = SizeSpec::fit();
    const std::uint32_t inner = s.tree.push_node(area, std::move(wrapper));
    const auto note = [&](std::uint32_t parent, std::string_view what) {
        Node n;
        n.tag = "note";
        n.text = stat(what);
        n.layout.width = SizeSpec::fill();
        n.layout.height = SizeSpec::fit();
        return s.tree.push_node(parent, std::move(n));
    };
    note(inner, "Inside the scrolled part, nested.");
    note(body, "Outside it.");
    s.lay_out(600);
    const std::vector<std::string> ops = s.ops(f);
    const Color secondary = s.frame.theme().palette.text_secondary;
    // For each secondary text operation, the first 9 characters of the previous operation
    // ("push_clip") and the first 8 of the next ("pop_clip") are recorded, joined by "|".
    std::vector<std::string> notes;
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (ops[i].rfind("text(", 0) == 0 && testing::fb_holds(ops[i], trace_colour(secondary)))
            notes.push_back((i > 0 ? ops[i - 1].substr(0, 9) : "") + "|" +
                            (i + 1 < ops.size() ? ops[i + 1].substr(0, 8) : ""));
    // The title is also secondary: it is drawn first, between no clip.
    ASSERT_EQ(notes.size(), 3u);
    // The entries are in drawing order: the title, the nested note, then the outer note.
    EXPECT_EQ(notes[1], "push_clip|pop_clip");
    EXPECT_NE(notes[2].substr(0, 9), "push_clip");
    // The clip is pushed exactly once, and its rect is the scroll area's.
    EXPECT_EQ(count_calls(ops, "push_clip(" + rect_args(s.tree.at(area).rect) + ")"), 1);

    // Without a scroll area nothing is clipped.
    Scene plain;
    const std::uint32_t g = popup_window::add_frame(plain.tree, 0, stat("Setup"));
    Node n;
    n.tag = "note";
    n.text = stat("A note.");
    n.layout.width = SizeSpec::fill();
    n.layout.height = SizeSpec::fit();
    plain.tree.push_node(*plain.tree.find_descendant(g, "body"), std::move(n));
    plain.lay_out(600);
    EXPECT_EQ(count_calls(plain.ops(g), "push_clip("), 0);
}

// A button and a note line added through their own builders are painted by their own painters
// inside the frame.
TEST(PopupFramePaint, RegisteredChildrenDrawThemselves) {
    Scene s;
    const std::uint32_t f = popup_window::add_frame(s.tree, 0, stat("Setup"));
    const std::uint32_t body = *s.tree.find_descendant(f, "body");
    BuildProps props;
    props.label = stat("Install");
    // The button's trace is matched by a "glow_border" operation with the button's rect as a
    // prefix; the closing argument is left open.
    const std::uint32_t b = button::add(s.tree, body, props, "btn-primary");
    const std::uint32_t line = note_line::build(s.tree, body, {});
    s.lay_out(600);
    const std::vector<std::string> ops = s.ops(f);
    EXPECT_GE(count_calls(ops, "glow_border(" + rect_args(s.tree.at(b).rect)), 1) << "the button's own painter";
    const Color secondary = s.frame.theme().palette.text_secondary;
    // The title and the note line's text, each drawn once.
    EXPECT_EQ(count_calls(ops, "text(", trace_colour(secondary)), 2);
    // Three texts in total and two of them secondary, so exactly one text, drawn by the button's
    // painter, uses another colour.
    EXPECT_EQ(count_calls(ops, "text("), 3);
    (void)line;
}

// Pixels in the rectangle that differ from the frame's fill (read at a reference point).
long marked(const d2d::Surface& px, Rect r, int ref_x, int ref_y) {
    // The colour at the reference point stands for the frame's fill.
    const std::uint32_t bg = px.pixel(ref_x, ref_y);
    long n = 0;
    // Only whole pixels inside r are scanned: the start is rounded up and the end truncated. For
    // example, x = 10.5 with w = 3 scans columns 11 and 12.
    for (int y = int(std::ceil(r.y)); y < int(r.y + r.h); ++y)
        for (int x = int(std::ceil(r.x)); x < int(r.x + r.w); ++x) n += px.pixel(x, y) != bg;
    return n;
}

// An empty title, a 300-character title, emptied answers and a 260-character folder must keep the
// frame at its size and leave no marks outside their boxes.
TEST(PopupFrameBadInput, EmptyAndLongTitlesAnswersAndFolders) {
    static const std::string long_title(300, 'W');
    // The folder is 3 + 241 + 16 = 260 characters, as the assertion on the next line confirms.
    static const std::string long_folder = "C:\\" + std::string(241, 'f') + "\\Ferntracker\\app";
    ASSERT_EQ(long_folder.size(), 260u);
    for (std::string_view title : {std::string_view{}, std::string_view(long_title)}) {
        for (bool contrast : {false, true}) {
            SCOPED_TRACE(std::to_string(title.size()) + (contrast ? " hc" : ""));
            Scene s(false, contrast);
            // The title is stored as owned text, a copy of the string.
            const std::uint32_t f = popup_window::add_frame(s.tree, 0, NodeText{NodeText::Owned{std::string(title)}});
            const std::uint32_t body = *s.tree.find_descendant(f, "body");
            // Every alternative's "ans" text is emptied, leaving the answer line with nothing to
            // show but its icon.
            const std::uint32_t answer = answer_line::build(s.tree, body, {});
            for (std::uint32_t alt : s.tree.at(answer).children)
                s.tree.at(*s.tree.find_descendant(alt, "ans")).text = NodeText{NodeText::Owned{}};
            const std::uint32_t cell = data_b::append_path_cell(s.tree, body, long_folder, 392);
            // The "head" variant makes the frame draw the cell, as shown in the body-text test.
            s.tree.at(cell).variant = "head";
            s.lay_out(600);
            const Node& t = s.tree.at(*s.tree.find_descendant(f, "title"));
            const Node& c = s.tree.at(cell);
            EXPECT_FLOAT_EQ(s.tree.at(f).rect.w, 440) << "the frame keeps its width";
            EXPECT_LE(t.rect.x + t.rect.w, s.tree.at(*s.tree.find_descendant(f, "close")).rect.x);
            // The half pixel over 392 allows for rounding in the layout.
            EXPECT_LE(c.rect.w, 392.5f);
            EXPECT_FLOAT_EQ(s.tree.at(answer).rect.w, 28) << "only the error icon and its gap keep room";
            // The title is cut to its box with an ellipsis and the folder before the part it keeps:
            // nothing is drawn between the title and the close button, nor right of the folder.
            testing::PixelPainter pp(600, 400);
            popup_window::paint(pp.p, s.tree, f, s.frame.theme());
            const d2d::Surface& px = pp.finish();
            const Node& close = s.tree.at(*s.tree.find_descendant(f, "close"));
            const Rect body_rect = s.tree.at(body).rect;
            // The reference point is 4 inside the body's left and bottom edges, within its
            // padding, where only the fill lies.
            const int ref_x = int(body_rect.x + 4), ref_y = int(body_rect.y + body_rect.h - 4);
            // The strip runs from 1 past the title's right edge to 1 before Close, at the title's
            // height.
            EXPECT_EQ(marked(px, {t.rect.x + t.rect.w + 1, t.rect.y, close.rect.x - t.rect.x - t.rect.w - 2, t.rect.h},
                             ref_x, ref_y),
                      0);
            // The strip runs from 1 past the folder cell to the start of the body's 24-wide right
            // padding.
            EXPECT_EQ(marked(px,
                             {c.rect.x + c.rect.w + 1, c.rect.y,
                              body_rect.x + body_rect.w - 24 - c.rect.x - c.rect.w - 1, c.rect.h},
                             ref_x, ref_y),
                      0);
            EXPECT_GT(marked(px, c.rect, ref_x, ref_y), 0) << "the folder is drawn";
            // An empty title draws nothing, so its box is checked for marks only when the title is
            // non-empty.
            if (!title.empty()) {
                EXPECT_GT(marked(px, t.rect, ref_x, ref_y), 0) << "and the title";
            }
        }
    }
}

}  // namespace
}  // namespace ft::ds
