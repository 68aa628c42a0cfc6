// Buttons: what the constructor builds per kind, the state words, the painter's steps through the
// drawing trace, the press and colour motion, the spinning icon and the label placement.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/paint/text_paint.h"
#include "core/ui/ds/registry.h"
#include "ds/element_fixture.h"
#include "paint/fixture.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// Fills every BuildProps field the tests inspect: label (default "Save"), optional icon, texts,
// name_key, extras, value and flag. The add tests then check which of these stay on the button
// node and which move to its children.
BuildProps props(std::optional<std::string_view> icon = std::nullopt,
                 NodeText label = NodeText{NodeText::Static{"Save"}}) {
    BuildProps p;
    p.label = std::move(label);
    p.icon = icon;
    p.texts = {NodeText{NodeText::Static{"Saved"}}};
    p.name_key = "common.save.name";
    p.extras = {{1, 2}};
    p.value = 3;
    p.flag = true;
    return p;
}

using testing::effect_pairs;

// Returns the tags of the direct children of n, in their stored order.
std::vector<std::string_view> child_tags(const Tree& t, std::uint32_t n) {
    std::vector<std::string_view> out;
    for (std::uint32_t c : t.at(n).children) out.push_back(t.at(c).tag);
    return out;
}

TEST(ButtonAdd, EveryKindAsItsTableSays) {
    struct Case {
        std::string_view tag;
        ButtonKind kind;
        float min_height;
        Sides padding;
        float gap, icon;
        bool icon_last, fixed_box, half_height;
        float hc_border, grow_y;
        std::vector<std::pair<int, int>> effects;
    };
    using K = ButtonKind;
    // The last row expects the unrecognised tag "btn-foo" to classify and build exactly like
    // btn-link.
    const Case cases[] = {
        {"btn-primary", K::Primary, 40, {0, 18, 0, 18}, 8, 16, false, false, true, 1, 0, {{0, 3}, {1, 3}}},
        {"btn-primary-icon", K::Primary, 40, {0, 18, 0, 18}, 8, 16, false, false, true, 1, 0, {{0, 3}, {1, 3}}},
        {"btn-secondary", K::Secondary, 40, {1, 19, 1, 19}, 8, 16, false, false, true, 0, 0, {{2, 4}}},
        {"btn-secondary-icon", K::Secondary, 40, {1, 19, 1, 19}, 8, 16, false, false, true, 0, 0, {{2, 4}}},
        {"btn-ghost", K::Ghost, 40, {1, 19, 1, 19}, 8, 16, false, false, true, 0, 0, {{2, 4}}},
        {"btn-danger", K::Danger, 40, {1, 19, 1, 19}, 8, 16, false, false, true, 0, 0, {}},
        {"btn-icon", K::Icon, 40, {1, 1, 1, 1}, 8, 16, false, true, false, 0, 0, {{2, 4}}},
        {"btn-small", K::Small, 32, {1, 13, 1, 13}, 8, 16, false, false, true, 0, 0, {{2, 4}}},
        {"btn-link", K::Link, 40, {3, 1, 3, 1}, 6, 14, true, false, false, 0, 2, {}},
        {"btn-foo", K::Link, 40, {3, 1, 3, 1}, 6, 14, true, false, false, 0, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(button::kind_of(c.tag), c.kind);
        Tree t;
        // Parent 0 is the tree's root, so the button is added directly under it.
        const std::uint32_t b = button::add(t, 0, props("check"), c.tag);
        const Node& n = t.at(b);
        EXPECT_EQ(n.tag, c.tag);
        EXPECT_EQ(n.parent, 0u);
        ASSERT_TRUE(n.interaction);
        EXPECT_EQ(n.interaction->kind.tag, InteractionTag::Button);
        EXPECT_TRUE(n.interaction->tab_stop);
        EXPECT_FALSE(n.interaction->group);
        EXPECT_EQ(n.name_key, "common.save.name");
        // The button keeps name_key, but its own text, extras and value come out empty or zero.
        // The label text and the texts list go to the "lbl" child.
        EXPECT_TRUE(std::holds_alternative<NodeText::None>(n.text.value));
        EXPECT_TRUE(n.extras.empty());
        EXPECT_EQ(n.value, 0);
        EXPECT_EQ(n.layout.direction, Direction::Row);
        EXPECT_EQ(n.layout.align, Align::Center);
        EXPECT_EQ(n.layout.justify, Justify::Center);
        // Only the Icon kind gets a fixed 40×40 box; every other kind sizes to fit its content.
        EXPECT_EQ(n.layout.width.kind, c.fixed_box ? SizeKind::Fixed : SizeKind::Fit);
        EXPECT_EQ(n.layout.height.kind, c.fixed_box ? SizeKind::Fixed : SizeKind::Fit);
        if (c.fixed_box) {
            EXPECT_EQ(n.layout.width.value, 40);
        }
        EXPECT_EQ(n.layout.fixed_scales_half, c.fixed_box);
        EXPECT_EQ(n.layout.min_height, c.min_height);
        EXPECT_EQ(n.layout.min_height_scales_half, c.half_height);
        EXPECT_EQ(n.layout.padding.top, c.padding.top);
        EXPECT_EQ(n.layout.padding.right, c.padding.right);
        EXPECT_EQ(n.layout.padding.bottom, c.padding.bottom);
        EXPECT_EQ(n.layout.padding.left, c.padding.left);
        EXPECT_EQ(n.layout.gap, c.gap);
        EXPECT_EQ(n.layout.hc_border, c.hc_border);
        EXPECT_EQ(n.layout.min_width, 0);
        EXPECT_TRUE(std::isinf(n.layout.max_width));
        EXPECT_EQ(n.hit_grow[0], 0);
        // Only the Link kind grows its hit area, and only vertically, by 2.
        EXPECT_EQ(n.hit_grow[1], c.grow_y);
        EXPECT_EQ(effect_pairs(n), c.effects);

        // The Link kind puts the icon after the label; every other kind puts it before.
        const auto expected =
            c.icon_last ? std::vector<std::string_view>{"lbl", "i"} : std::vector<std::string_view>{"i", "lbl"};
        EXPECT_EQ(child_tags(t, b), expected);
        const Node& icon = t.at(*t.find_descendant(b, "i"));
        EXPECT_EQ(icon.variant, "check");
        EXPECT_EQ(icon.layout.width.kind, SizeKind::Fixed);
        EXPECT_EQ(icon.layout.width.value, c.icon);
        EXPECT_EQ(icon.layout.height.value, c.icon);
        EXPECT_TRUE(icon.layout.fixed_scales);
        EXPECT_FALSE(icon.interaction);
        const Node& label = t.at(*t.find_descendant(b, "lbl"));
        EXPECT_EQ(std::get<NodeText::Static>(label.text.value).text, "Save");
        ASSERT_EQ(label.texts.size(), 1u);
        EXPECT_TRUE(label.layout.wrap_text);
        EXPECT_TRUE(label.layout.shrinkable);
        EXPECT_EQ(label.layout.width.kind, SizeKind::Fit);
        ASSERT_TRUE(label.layout.text_style);
        // Small alone uses the exact custom style with arguments 130, 130 and 500; every other
        // kind uses the named Label style.
        EXPECT_EQ(*label.layout.text_style,
                  c.kind == K::Small ? text::Style::custom_exact(130, 130, 500)
                                     : text::Style::named(text::Style::Kind::Label));
    }
}

TEST(ButtonAdd, TheWizardWayGivesTheButtonAndItsLabelOnly) {
    Tree t;
    BuildProps p;
    p.label = NodeText{NodeText::Key{"setup.install.action.label", {}}};
    // These props carry only a keyed label: no icon, no name_key and none of the other fields.
    const std::uint32_t b = button::add(t, 0, p, "btn-primary");
    // The count includes the root, so no icon node was made when no icon was given.
    EXPECT_EQ(t.size(), 3u);  // the root, the button and its label
    EXPECT_EQ(child_tags(t, b), std::vector<std::string_view>{"lbl"});
    EXPECT_FALSE(t.at(b).name_key);
    // Without label and icon a button is a lone node.
    const std::uint32_t bare = button::add(t, 0, BuildProps{}, "btn-icon");
    EXPECT_TRUE(t.at(bare).children.empty());
}

// Each of the nine tags must resolve to a spec whose paint and set_variant are the button
// functions. Building each with a "loader" icon must give the icon and label children.
TEST(ButtonRegistry, TheNineRecordsUseTheButtonFunctions) {
    for (std::string_view tag : {"btn-primary", "btn-secondary", "btn-ghost", "btn-danger", "btn-icon", "btn-small",
                                 "btn-link", "btn-primary-icon", "btn-secondary-icon"}) {
        const ElementSpec* spec = registry::find_spec(tag);
        ASSERT_NE(spec, nullptr) << tag;
        EXPECT_EQ(spec->paint, &button::paint);
        EXPECT_EQ(spec->set_variant, &button::set_variant);
        Tree t;
        const std::uint32_t b = spec->build(t, 0, props("loader"));
        EXPECT_EQ(t.at(b).tag, tag);
        EXPECT_EQ(t.at(b).children.size(), 2u);
        // Only these four tags offer their own "loading" sample. No tag offers one for "hover".
        const bool own_samples =
            tag == "btn-icon" || tag == "btn-small" || tag == "btn-primary-icon" || tag == "btn-secondary-icon";
        EXPECT_EQ(spec->sample_for("loading"), own_samples ? "loading" : "") << tag;
        EXPECT_EQ(spec->sample_for("hover"), "");
    }
    EXPECT_EQ(button::sample_for("done"), "done");
    EXPECT_EQ(button::sample_for("back"), "back");
    EXPECT_EQ(button::sample_for("default"), "");
}

std::string_view key_of(const NodeText& t) {
    if (const auto* k = std::get_if<NodeText::Key>(&t.value)) return k->key;
    if (const auto* s = std::get_if<NodeText::Static>(&t.value)) return s->text;
    return "<none>";
}

TEST(ButtonVariant, EveryWordOnSeveralKindsWithAndWithoutAnIcon) {
    struct Case {
        std::string_view tag, word;
        bool with_icon;
        std::uint16_t flags;
        std::uint8_t cursor;
        std::vector<std::string_view> children;  // "i:<name>" or "lbl:<text>"
        std::string_view name_key;
        std::vector<std::pair<int, int>> effects, icon_effects;
    };
    // Busy words ("loading", "checking") set cursor 5. "loading" swaps in the loader icon with
    // effect (6,0), even when the button had no icon. Primary-icon gets the saving label; the
    // others get the exporting label. "back" changes the name key. The unknown word "sparkle"
    // leaves the same result as "default".
    const Case cases[] = {
        {"btn-secondary",
         "loading",
         false,
         flags::BUSY,
         5,
         {"i:loader", "lbl:common.progress.exporting.label"},
         "common.save.name",
         {{2, 4}},
         {{6, 0}}},
        {"btn-secondary",
         "loading",
         true,
         flags::BUSY,
         5,
         {"i:loader", "lbl:common.progress.exporting.label"},
         "common.save.name",
         {{2, 4}},
         {{6, 0}}},
        {"btn-primary-icon",
         "loading",
         true,
         flags::BUSY,
         5,
         {"i:loader", "lbl:common.progress.saving.label"},
         "common.save.name",
         {{0, 3}, {1, 3}},
         {{6, 0}}},
        {"btn-link",
         "loading",
         false,
         flags::BUSY,
         5,
         {"lbl:common.progress.exporting.label", "i:loader"},
         "common.save.name",
         {},
         {{6, 0}}},
        {"btn-small",
         "done",
         false,
         flags::DONE,
         0,
         {"i:check", "lbl:help.about.copied.label"},
         "common.save.name",
         {{2, 4}},
         {}},
        {"btn-link",
         "done",
         false,
         flags::DONE,
         0,
         {"lbl:help.about.copied.label", "i:check"},
         "common.save.name",
         {},
         {}},
        {"btn-icon",
         "checking",
         true,
         flags::BUSY | flags::DISABLED,
         5,
         {"i:search", "lbl:Save"},
         "common.save.name",
         {},
         {{6, 0}}},
        {"btn-icon", "checking", false, flags::BUSY | flags::DISABLED, 5, {"lbl:Save"}, "common.save.name", {}, {}},
        {"btn-icon", "back", true, 0, 0, {"i:arrow-left", "lbl:Save"}, "lookup.back.action.name", {{2, 4}}, {}},
        {"btn-icon", "back", false, 0, 0, {"lbl:Save"}, "lookup.back.action.name", {{2, 4}}, {}},
        {"btn-ghost", "hover", false, flags::HOVER, 0, {"lbl:Save"}, "common.save.name", {{1, 0}}, {}},
        {"btn-primary", "hover", false, flags::HOVER, 0, {"lbl:Save"}, "common.save.name", {{0, 3}, {1, 3}}, {}},
        {"btn-primary", "disabled", true, flags::DISABLED, 0, {"i:search", "lbl:Save"}, "common.save.name", {}, {}},
        {"btn-danger", "pressed", false, flags::PRESSED, 0, {"lbl:Save"}, "common.save.name", {}, {}},
        {"btn-small",
         "focus",
         false,
         flags::FOCUS | flags::FOCUS_VISIBLE,
         0,
         {"lbl:Save"},
         "common.save.name",
         {{2, 4}},
         {}},
        {"btn-small", "default", false, 0, 0, {"lbl:Save"}, "common.save.name", {{2, 4}}, {}},
        {"btn-small", "sparkle", false, 0, 0, {"lbl:Save"}, "common.save.name", {{2, 4}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::string(c.word) + (c.with_icon ? " with icon" : ""));
        Tree t;
        // When with_icon is set, the starting icon is "search". A child "i:search" in a row
        // therefore means the word kept the existing icon.
        const std::uint32_t b =
            button::add(t, 0, props(c.with_icon ? std::optional<std::string_view>("search") : std::nullopt), c.tag);
        button::set_variant(t, b, c.word);
        const Node& n = t.at(b);
        EXPECT_EQ(n.flags, c.flags);
        EXPECT_EQ(n.cursor, c.cursor);
        EXPECT_EQ(n.name_key, c.name_key);
        EXPECT_EQ(effect_pairs(n), c.effects);
        std::vector<std::string> got, want;
        for (std::uint32_t ch : n.children) {
            const Node& part = t.at(ch);
            // Records each child in order as "i:<variant>" or "lbl:<key or text>", matching the
            // table's children notation.
            got.push_back(part.tag == "i" ? "i:" + std::string(part.variant) : "lbl:" + std::string(key_of(part.text)));
            if (part.tag == "i") {
                EXPECT_EQ(effect_pairs(part), c.icon_effects);
                // After a word swaps the icon, its size stays 14 for Link and 16 for every other
                // kind, as at construction.
                EXPECT_EQ(part.layout.width.value, button::kind_of(c.tag) == ButtonKind::Link ? 14 : 16);
            }
        }
        for (std::string_view w : c.children) want.emplace_back(w);
        EXPECT_EQ(got, want);
    }
}

TEST(ButtonVariant, IconLabelWithoutALabelChildDropsTheText) {
    Tree t;
    // The empty NodeText gives a button with an icon child and no label child.
    const std::uint32_t b = button::add(t, 0, props("search", NodeText{}), "btn-icon");
    // There is no label child to receive this text, so the test expects the text to be dropped,
    // not a label created.
    button::set_icon_label(t, b, "check", NodeText{NodeText::Owned{"dropped"}});
    EXPECT_EQ(child_tags(t, b), std::vector<std::string_view>{"i"});
    EXPECT_EQ(t.at(t.at(b).children[0]).variant, "check");
}

}  // namespace
}  // namespace ft::ds

namespace ft::ds {
namespace {

// A button of the tag laid out in a padded column at 96 DPI, with its frame's theme.
struct ButtonScene {
    // The root is child slot 0. The scene turns it into a 16-padded column, so the button's
    // rectangle starts at (16,16) — the prefix the paint tests search for.
    Tree tree;
    testing::FrameTheme frame;
    std::uint32_t button = 0;

    explicit ButtonScene(std::string_view tag, BuildProps p = props(), bool light = false, bool contrast = false,
                         float scale = 1.0f) {
        frame.env.light = light ? 1 : 0;
        frame.env.high_contrast = contrast ? 1 : 0;
        // The scene's DPI is 96 scaled and rounded; for example, a scale of 1.5 gives 144.
        frame.env.dpi = static_cast<std::uint32_t>(std::lround(96 * scale));
        Node& root = tree.at(0);
        root.layout.direction = Direction::Column;
        root.layout.padding = Sides::all(16);
        button = button::add(tree, 0, p, tag);
        layout::layout_tree(tree, frame.env, 400, 300);
    }
    // Replaces the whole flag word; any flags not passed are cleared.
    void set(std::uint16_t f) { tree.at(button).flags = f; }
    // One frame at rest, so that later state changes start transitions.
    void paint_at_rest() {
        TracePainter tp;
        tp.p.record.emplace();
        paint(tp);
    }
    // Builds the theme from the frame's environment afresh on each paint, so light, contrast and
    // DPI changes apply.
    void paint(TracePainter& tp) {
        Theme theme = frame.theme();
        button::paint(tp.p, tree, button, theme);
    }
};

// Formats a colour as the trace prints a solid brush: r, g and b divided by 255, and alpha as is.
std::string solid(Color c) {
    return "solid(" + d2d::num(c.r / 255.0f) + "," + d2d::num(c.g / 255.0f) + "," + d2d::num(c.b / 255.0f) + "," +
        d2d::num(c.alpha) + ")";
}

// rfind starting at 0 can only match at position 0, which makes it a prefix test.
bool starts(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }
bool holds(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The index of the first call at or after `from` that starts with the prefix and holds `part`.
std::optional<std::size_t> find_call(const std::vector<std::string>& calls, std::string_view prefix,
                                     const std::string& part = {}, std::size_t from = 0) {
    // An empty part matches any call, because find("") returns 0.
    for (std::size_t i = from; i < calls.size(); ++i)
        if (starts(calls[i], prefix) && holds(calls[i], part)) return i;
    return std::nullopt;
}

constexpr std::uint16_t keyboard_focus = flags::FOCUS | flags::FOCUS_VISIBLE;

TEST(ButtonPaint, PrimaryShadowFillHighlightGlowThenLabelOrTheRingInstead) {
    const Color orange = Color::hex(0xFF7A1A, 0.6f);
    {
        TracePainter tp;
        ButtonScene s("btn-primary");
        s.paint(tp);
        const auto d = tp.draws();
        // The shadow is the orange opacity mask at alpha 0.6. The fill is the gradient rectangle
        // at the scene's (16,16) origin. The highlight is the white 0.18 excluded ring, and the
        // glow is a layer masked by the button's rounded shape.
        const auto shadow = find_call(d, "FillOpacityMask", solid(orange));
        const auto fill = find_call(d, "FillRoundedRectangle(16,16,", "linear");
        const auto highlight = find_call(d, "FillGeometry(exclude(rounded(16,16,", solid(Color::hex(0xFFFFFF, 0.18f)));
        const auto glow = find_call(d, "PushLayer(", "mask=rounded(16,16,");
        const auto label = find_call(d, "DrawGlyphRun", solid(s.frame.theme().palette.text_on_accent));
        ASSERT_TRUE(shadow && fill && highlight && glow && label);
        // The shadow must be the very first draw and the label the very last.
        EXPECT_EQ(*shadow, 0u);
        EXPECT_LT(*shadow, *fill);
        EXPECT_LT(*fill, *highlight);
        EXPECT_LT(*highlight, *glow);
        EXPECT_EQ(*label, d.size() - 1);
    }
    {
        TracePainter tp;
        ButtonScene s("btn-primary");
        s.set(keyboard_focus);
        s.paint(tp);
        const auto d = tp.draws();
        const Palette& p = s.frame.theme().palette;
        // Keyboard focus replaces the primary's orange shadow and its top highlight with the focus
        // ring.
        EXPECT_FALSE(find_call(d, "FillOpacityMask", solid(orange)));
        EXPECT_FALSE(find_call(d, "FillGeometry(exclude"));
        const auto ring = find_call(d, "FillOpacityMask", solid(p.focus_ring));
        const auto gap = find_call(d, "FillOpacityMask", solid(p.bg));
        const auto fill = find_call(d, "FillRoundedRectangle(16,16,", "linear");
        ASSERT_TRUE(ring && gap && fill);
        EXPECT_LT(*ring, *gap);  // the wide ring first, the background gap over it
        EXPECT_LT(*gap, *fill);
    }
    {
        TracePainter tp;
        ButtonScene s("btn-danger");
        s.set(keyboard_focus);
        s.paint(tp);
        // A danger button keeps its own red shadow under keyboard focus and draws no focus-ring
        // mask.
        EXPECT_TRUE(find_call(tp.draws(), "FillOpacityMask", solid(Color::hex(0xE5484D, 0.6f))));
        EXPECT_FALSE(find_call(tp.draws(), "FillOpacityMask", solid(s.frame.theme().palette.focus_ring)));
    }
}

TEST(ButtonPaint, DisabledLayerOutsideHighContrastOnly) {
    for (std::string_view tag :
         {"btn-primary", "btn-secondary", "btn-ghost", "btn-danger", "btn-icon", "btn-small", "btn-link"})
        for (bool contrast : {false, true}) {
            SCOPED_TRACE(std::string(tag) + (contrast ? " high contrast" : ""));
            TracePainter tp;
            ButtonScene s(tag, props("check"), false, contrast);
            s.set(flags::DISABLED | flags::HOVER | flags::PRESSED);
            s.paint(tp);
            const auto d = tp.draws();
            ASSERT_FALSE(d.empty());
            // Outside high contrast, the first draw must open an unmasked layer at 0.45 opacity,
            // and the last draw must close it.
            const bool layered = starts(d.front(), "PushLayer(") && holds(d.front(), "mask=none") &&
                holds(d.front(), "opacity=0.45") && d.back() == "PopLayer";
            EXPECT_EQ(layered, !contrast);
            // Searching from index 1 checks that no second 0.45 layer is nested inside the first.
            EXPECT_FALSE(find_call(d, "PushLayer(", "opacity=0.45", 1));
            if (contrast) {
                const Theme t = s.frame.theme();
                // In high contrast, the disabled label uses gray_text, except the link, which uses
                // hot_light. The border is stroked in gray_text.
                EXPECT_TRUE(find_call(d, "DrawGlyphRun", solid(tag == "btn-link" ? t.hot_light : t.gray_text)));
                EXPECT_TRUE(find_call(d, "DrawRoundedRectangle", solid(t.gray_text)));
            }
        }
}

TEST(ButtonPaint, HighContrastColoursAndTheFocusStroke) {
    struct Case {
        std::string_view tag;
        std::uint16_t flags;
        // These are pointers to Theme colour members, read through t.*c.fill and the like.
        Color Theme::*fill;  // none: no fill drawn
        Color Theme::*label;
        Color Theme::*border;
    };
    const Case cases[] = {
        {"btn-secondary", 0, &Theme::button_face, &Theme::button_text, &Theme::button_text},
        {"btn-secondary", flags::HOVER, &Theme::button_face, &Theme::highlight, &Theme::highlight},
        {"btn-ghost", 0, &Theme::button_face, &Theme::button_text, &Theme::button_face},
        {"btn-primary", flags::ACTIVE, &Theme::highlight, &Theme::highlight_text, &Theme::highlight},
        {"btn-small", flags::SELECTED | flags::DISABLED, &Theme::highlight, &Theme::gray_text, &Theme::gray_text},
        {"btn-danger", flags::DISABLED | flags::ACTIVE, &Theme::highlight, &Theme::gray_text, &Theme::gray_text},
        {"btn-link", flags::HOVER, nullptr, &Theme::highlight, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        TracePainter tp;
        ButtonScene s(c.tag, props(), false, true);
        s.set(c.flags);
        s.paint(tp);
        const Theme t = s.frame.theme();
        const auto d = tp.draws();
        if (c.fill) {
            EXPECT_TRUE(find_call(d, "FillRoundedRectangle", solid(t.*c.fill)));
        } else {
            EXPECT_FALSE(find_call(d, "FillRoundedRectangle"));
        }
        EXPECT_TRUE(find_call(d, "DrawGlyphRun", solid(t.*c.label)));
        if (c.border) {
            EXPECT_TRUE(find_call(d, "DrawRoundedRectangle", solid(t.*c.border) + " w=1"));
        }
        // High-contrast painting uses no opacity masks and no layers.
        EXPECT_FALSE(find_call(d, "FillOpacityMask"));  // no shadows, glows or sweeps
        EXPECT_FALSE(find_call(d, "PushLayer"));
    }
    TracePainter tp;
    ButtonScene s("btn-primary", props(), false, true);
    s.set(keyboard_focus);
    s.paint(tp);
    const Rect r = s.tree.at(s.button).rect;
    // The focus stroke's rectangle starts 3 units up and left of the button's laid-out rect.
    const std::string ring = "DrawRoundedRectangle(" + d2d::num(r.x - 3) + "," + d2d::num(r.y - 3) + ",";
    const auto d = tp.draws();
    ASSERT_TRUE(find_call(d, ring, "r=13,13 " + solid(s.frame.theme().highlight) + " w=2"));
    // The high-contrast focus stroke is the first draw of the button.
    EXPECT_EQ(*find_call(d, ring), 0u);
}

TEST(ButtonPaint, DoneCheckIsGreenWhileTheLabelKeepsItsColour) {
    for (bool light : {false, true}) {
        TracePainter tp;
        ButtonScene s("btn-small", props(), light);
        button::set_variant(s.tree, s.button, "done");
        // "done" changes the children, so the tree is laid out again before painting.
        layout::layout_tree(s.tree, s.frame.env, 400, 300);
        s.paint(tp);
        const Palette& p = s.frame.theme().palette;
        // The light theme expects a fixed green; the dark theme expects the palette's success
        // colour. Either one is searched across every call, not only draws.
        const Color green = light ? Color::hex(0x1E7A38) : p.success;
        const auto calls = tp.calls();
        EXPECT_TRUE(
            std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return holds(c, solid(green)); }));
        EXPECT_TRUE(find_call(tp.draws(), "DrawGlyphRun", solid(p.btn2_text)));
    }
}

// Paints the scene at `now` in record mode and gives the number of animation marks.
std::uint64_t marks_at(ButtonScene& s, double now) {
    TracePainter tp;
    // Record mode must be on for record to exist. The transitions clock is set before painting, so
    // marks reflect the state at `now`.
    tp.p.record.emplace();
    s.frame.transitions.now = now;
    s.paint(tp);
    return tp.p.record->frame_words[3];
}

// The top of the button's fill (or border, for kinds without one) drawn at `now`.
float drawn_top(ButtonScene& s, double now) {
    TracePainter tp;
    s.frame.transitions.now = now;
    s.paint(tp);
    for (const std::string& c : tp.draws())
        if (starts(c, "FillRoundedRectangle(") || starts(c, "DrawGlyphRun(")) {
            // Reads the second argument of the call, the top y. For example,
            // "FillRoundedRectangle(16,17,…" gives 17. It returns -1 when neither call is drawn.
            const std::size_t comma = c.find(',');
            const std::size_t end = c.find_first_of(", ", comma + 1);
            return std::stof(c.substr(comma + 1, end - comma - 1));
        }
    return -1;
}

TEST(ButtonMotion, PressSlidesDownAndBackButNeverALink) {
    ButtonScene s("btn-secondary");
    const float rest = drawn_top(s, 0);
    s.set(flags::PRESSED | flags::HOVER);
    // Pressing after a rest frame starts the translate-y transition, so the frame marks one
    // animation.
    EXPECT_EQ(marks_at(s, 0), 1u);
    const float mid = s.frame.transitions.find(s.button, "translate-y")->sample(50)[0];
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 1);
    // By time 100 the slide has finished 1 unit lower, and nothing is marked any more.
    EXPECT_EQ(drawn_top(s, 100), rest + 1);
    EXPECT_EQ(marks_at(s, 100), 0u);
    s.set(flags::HOVER);
    // Releasing starts the return slide; by 300 the button is back at its resting top.
    EXPECT_EQ(marks_at(s, 200), 1u);
    EXPECT_EQ(drawn_top(s, 300), rest);

    ButtonScene link("btn-link");
    const float at_rest = drawn_top(link, 0);
    link.set(flags::PRESSED);
    // A pressed link starts no transition and never moves.
    EXPECT_EQ(marks_at(link, 10), 0u);
    EXPECT_EQ(drawn_top(link, 50), at_rest);
}

TEST(ButtonMotion, GhostTintFadesOutOver150ms) {
    ButtonScene g("btn-ghost");
    g.set(flags::HOVER);
    const Color tint = g.frame.theme().palette.hover_tint;
    auto fills = [&](double now) {
        TracePainter tp;
        g.frame.transitions.now = now;
        g.paint(tp);
        std::vector<std::string> out;
        for (const std::string& c : tp.draws())
            if (starts(c, "FillRoundedRectangle")) out.push_back(c);
        return out;
    };
    ASSERT_EQ(fills(0).size(), 1u);
    EXPECT_TRUE(holds(fills(0)[0], solid(tint)));
    g.set(0);
    // At 1000 the tint is still fully drawn. At 1075, halfway through 150 ms, it has changed. By
    // 1150 the fill is gone, and at 1200 nothing is marked.
    ASSERT_EQ(fills(1000).size(), 1u);  // the pointer left: the fade starts at full tint
    const auto middle = fills(1075);
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_FALSE(holds(middle[0], solid(tint)));
    EXPECT_TRUE(fills(1150).empty());
    EXPECT_EQ(marks_at(g, 1200), 0u);
}

TEST(ButtonMotion, SpinAngleFromThePhaseAndMarksOnlyWhileTurned) {
    ButtonScene s("btn-secondary-icon", props("loader"));
    button::set_variant(s.tree, s.button, "loading");
    layout::layout_tree(s.tree, s.frame.env, 400, 300);
    const std::uint32_t icon = *s.tree.find_descendant(s.button, "i");
    struct Case {
        float phase;
        bool turned;
    };
    // Phases 0 and 1 count as unturned and mark nothing; the phases in between mark one animation.
    for (const Case& c : {Case{0.1f, true}, Case{0.5f, true}, Case{0.0f, false}, Case{1.0f, false}}) {
        s.frame.effects = {EffectPhase{6, icon, c.phase}};
        EXPECT_EQ(marks_at(s, 0), c.turned ? 1u : 0u) << c.phase;
    }
    s.frame.effects.clear();
    EXPECT_EQ(marks_at(s, 0), 0u);
    // The turned icon is drawn under a rotation; 0.1 of the run is half a turn.
    auto rotated = [&](float phase) {
        TracePainter tp;
        s.frame.effects = {EffectPhase{6, icon, phase}};
        s.paint(tp);
        for (const std::string& c : tp.calls({"SetTransform"}))
            if (starts(c, "SetTransform(-")) return true;  // turned half round: the x axis reversed
        return false;
    };
    EXPECT_TRUE(rotated(0.1f));
    EXPECT_FALSE(rotated(0.0f));
}

TEST(LabelOrigin, PaddedCornerWithoutLayoutAndBaselinesOnDevicePixels) {
    Tree t;
    Node row;
    row.layout_rect = {10.3f, 20.6f, 100, 40.2f};
    const std::uint32_t r = t.push_node(0, std::move(row));
    Node bare;
    bare.layout_rect = {12.25f, 21.7f, 50, 20};
    bare.layout.padding = {1.5f, 0, 0, 2.25f};
    const std::uint32_t b = t.push_node(r, std::move(bare));
    // A node without a text layout starts at its layout corner plus its left and top padding: x =
    // 12.25 + 2.25 = 14.5, y = 21.7 + 1.5 = 23.2.
    const auto corner = paint::label_origin(t, r, b, 1, 1.5f);
    EXPECT_FLOAT_EQ(corner[0], 14.5f);
    EXPECT_FLOAT_EQ(corner[1], 23.2f);

    for (const char* label : {"Save", "Save all of the changes made to these settings now"}) {
        ButtonScene s("btn-secondary", props(std::nullopt, NodeText{NodeText::Static{label}}), false, false, 1.5f);
        // The long label is capped at 160 and laid out again, so it wraps onto several lines.
        if (std::string_view(label).size() > 10) {
            s.tree.at(s.button).layout.max_width = 160;
            layout::layout_tree(s.tree, s.frame.env, 400, 300);
        }
        const std::uint32_t l = *s.tree.find_descendant(s.button, "lbl");
        const text::TextLayout& layout = *s.tree.at(l).text_layout;
        const auto [x, y] = paint::label_origin(s.tree, s.button, l, 1, 1.5f);
        const float lines = static_cast<float>(layout.line_count);
        // Assumes the lines share height equally: the top, plus (lines − 1) line heights, plus the
        // first baseline. At scale 1.5 this must land on a whole device pixel.
        const float last_baseline = y + (lines - 1) * layout.height / lines + layout.baseline;
        EXPECT_NEAR(last_baseline * 1.5f, std::round(last_baseline * 1.5f), 1e-3) << label;
        EXPECT_FLOAT_EQ(x, s.tree.at(l).layout_rect.x);
        // The cap-to-last-baseline band sits in the middle of the row, to a device pixel.
        const Rect& row = s.tree.at(s.button).layout_rect;
        const float band_mid = (y + layout.baseline - layout.cap_height + last_baseline) / 2;
        // The tolerance is one device pixel at scale 1.5, i.e. 1/1.5 layout units.
        EXPECT_NEAR(band_mid, row.y + row.h / 2, 1 / 1.5f) << label;
        if (lines > 1) {
            // Centred line by line: the second line starts further right than the first.
            TracePainter tp(1.5f);
            s.paint(tp);
            const auto runs = tp.calls({"DrawGlyphRun"});
            ASSERT_GE(runs.size(), 2u);
            // The text before the first comma holds a glyph run's x, so different x values show
            // that each line is centred separately.
            EXPECT_NE(runs[0].substr(0, runs[0].find(',')), runs[1].substr(0, runs[1].find(',')));
        }
    }
}

TEST(LabelOrigin, HoveredLinkUnderlinedUnderItsLabel) {
    ButtonScene s("btn-link");
    s.set(flags::HOVER);
    TracePainter tp;
    s.paint(tp);
    const auto d = tp.draws();
    const std::uint32_t l = *s.tree.find_descendant(s.button, "lbl");
    const text::TextLayout& layout = *s.tree.at(l).text_layout;
    const auto [x, y] = paint::label_origin(s.tree, s.button, l, 1, 1.0f);
    // The underline is one unit tall, from baseline + 3 to baseline + 4, and spans the label's
    // width from its origin.
    const std::string rect = "FillRectangle(" + d2d::num(x) + "," + d2d::num(y + layout.baseline + 3) + "," +
        d2d::num(x + layout.width) + "," + d2d::num(y + layout.baseline + 4) + " ";
    const auto underline = find_call(d, rect);
    ASSERT_TRUE(underline) << rect;
    // The underline must be drawn after the label text.
    EXPECT_GT(*underline, *find_call(d, "DrawGlyphRun"));
    s.set(0);
    TracePainter again;
    s.paint(again);
    EXPECT_FALSE(find_call(again.draws(), "FillRectangle"));
}

TEST(ButtonPaint, OddLabelsAndIconsBuildAndPaint) {
    const std::string long_label(300, 'w');
    std::string words;
    for (int i = 0; i < 30; ++i) words += "translated ";
    struct Case {
        NodeText label;
        std::optional<std::string_view> icon;
    };
    // The cases are an empty label with an icon, many words, one unbroken 300-character word, and
    // an icon name that resolves to nothing.
    const Case cases[] = {
        {NodeText{NodeText::Static{""}}, "check"},
        {NodeText{NodeText::Owned{words}}, std::nullopt},
        {NodeText{NodeText::Owned{long_label}}, std::nullopt},
        {NodeText{NodeText::Static{"Go"}}, "no-such-icon"},
    };
    for (const Case& c : cases)
        for (std::string_view tag : {"btn-primary", "btn-link", "btn-icon"}) {
            ButtonScene s(tag, props(c.icon, c.label));
            s.tree.at(s.button).layout.max_width = 300;
            layout::layout_tree(s.tree, s.frame.env, 400, 300);
            TracePainter tp;
            s.paint(tp);
            EXPECT_FALSE(tp.draws().empty());
            // An unknown icon name must draw no icon geometry, while the rest of the button still
            // paints.
            if (c.icon == std::optional<std::string_view>("no-such-icon")) {
                EXPECT_TRUE(tp.calls({"DrawGeometryRealization", "DrawGeometry"}).empty());
            }
        }
    // The icon of a known name does draw.
    ButtonScene s("btn-secondary", props("check"));
    TracePainter tp;
    s.paint(tp);
    EXPECT_FALSE(tp.calls({"DrawGeometryRealization", "DrawGeometry"}).empty());
}

}  // namespace
}  // namespace ft::ds

namespace ft::ds {
namespace {

// The painter's own operation list, the same in both passes: a Primary's steps by name.
TEST(ButtonPaint, OperationOrderOfAPrimaryInBothPasses) {
    struct Case {
        std::uint16_t flags;
        std::vector<std::string> names;
    };
    // Keyboard focus drops only top_highlight. Disabled paints just the layer, the fill and the
    // text. Pressing after a rest frame starts motion, so mark_animating comes first.
    const Case cases[] = {
        {0, {"shadow", "fill_rect", "top_highlight", "glow_border", "sweep", "text"}},
        {keyboard_focus, {"shadow", "fill_rect", "glow_border", "sweep", "text"}},
        {flags::DISABLED, {"push_layer", "fill_rect", "text", "pop_layer"}},
        {flags::PRESSED, {"mark_animating", "shadow", "fill_rect", "top_highlight", "glow_border", "sweep", "text"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> passes[2];
        // Pass 0 paints in record mode and pass 1 does not; the operation lists of both passes
        // must match.
        for (int pass = 0; pass < 2; ++pass) {
            ButtonScene s("btn-primary");
            s.paint_at_rest();
            s.set(c.flags);
            TracePainter tp;
            if (pass == 0) tp.p.record.emplace();
            tp.p.op_trace = &passes[pass];
            s.paint(tp);
        }
        EXPECT_EQ(passes[0], passes[1]);
        std::vector<std::string> names;
        // Keeps each operation's name, cutting its arguments off at the first '('.
        for (const std::string& op : passes[1]) names.push_back(op.substr(0, op.find('(')));
        EXPECT_EQ(names, c.names) << c.flags;
    }
}

}  // namespace
}  // namespace ft::ds
