// Feedback elements: the inline message and banner trees, their layout at both text scales and
// widths, their colours through the drawing trace; the slot's selection, its one height and the
// painter's choice of what to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/registry.h"
#include "core/ui/ds/samples.h"
#include "ds/element_scene.h"

namespace ft::ds {
namespace {

using testing::any_call;
using testing::fb_holds;
using testing::fb_solid;
using testing::Scene;
using testing::stat;
using testing::tags_of;

// ---- inline message ------------------------------------------------------------------------------

TEST(InlineMessage, SimpleAndRowFormsWithTheirParts) {
    // main_tags lists the tags under the message's second child in the row form: the text, then
    // the link button when there is one, then an untagged holder for the dismiss button.
    struct Case {
        bool link, dismissible;
        SizeKind width;
        std::vector<std::string_view> main_tags;  // empty: the simple form
    };
    // A link or a dismiss button turns the message into the row form; with neither, the second
    // child is the text itself, whatever the width kind.
    const Case cases[] = {
        {false, false, SizeKind::Fill, {}},
        {false, false, SizeKind::Fit, {}},
        {true, false, SizeKind::Fill, {"txt", "btn-link"}},
        {false, true, SizeKind::Fit, {"txt", ""}},
        {true, true, SizeKind::Fill, {"txt", "btn-link", ""}},
    };
    for (const Case& c : cases) {
        Tree t;
        const std::optional<NodeText> link = c.link ? std::optional(stat("Open")) : std::nullopt;
        const std::uint32_t m =
            inline_message::add(t, 0, Tone::Error, stat("Couldn't save."), link, c.dismissible, c.width);
        const Node& n = t.at(m);
        EXPECT_EQ(n.tag, "inline-message");
        EXPECT_EQ(n.variant, "error");
        // Wrapping is on for every width kind except Fit, and both the gap and the line gap are 8.
        EXPECT_EQ(n.layout.wrap, c.width != SizeKind::Fit);
        EXPECT_EQ(n.layout.gap, 8);
        EXPECT_EQ(n.layout.line_gap, 8);
        ASSERT_EQ(n.children.size(), 2u);
        const Node& box = t.at(n.children[0]);
        ASSERT_EQ(box.children.size(), 1u);
        EXPECT_EQ(t.at(box.children[0]).variant, "x-circle");
        const Node& second = t.at(n.children[1]);
        if (c.main_tags.empty()) {
            EXPECT_EQ(second.tag, "txt");
            // The simple form's text gets a minimum width of 130 unless the message fits its
            // content, where the minimum is 0.
            EXPECT_EQ(second.layout.min_width, c.width == SizeKind::Fit ? 0 : 130);
            continue;
        }
        ASSERT_TRUE(second.key);
        EXPECT_EQ(*second.key, "imsg-main");
        EXPECT_EQ(tags_of(t, n.children[1]), c.main_tags);
        // The text gets 4 px of right padding only when a link button follows it.
        EXPECT_EQ(t.at(second.children[0]).layout.padding.right, c.link ? 4 : 0);
        EXPECT_EQ(t.at(second.children[0]).layout.min_width, 0);
        if (c.dismissible) {
            // The dismiss button is the only child of the holder, which is the row's last child;
            // it is 28 wide with no minimum height.
            const Node& x = t.at(t.at(second.children.back()).children.at(0));
            EXPECT_EQ(x.tag, "btn-icon");
            EXPECT_EQ(x.name_key, "common.action.dismiss.name");
            EXPECT_EQ(x.layout.width.value, 28);
            EXPECT_EQ(x.layout.min_height, 0);
        }
    }
    // Each tone maps to one icon name, Neutral included.
    const std::pair<Tone, std::string_view> icons[] = {{Tone::Info, "info"},
                                                       {Tone::Success, "check-circle"},
                                                       {Tone::Warning, "alert"},
                                                       {Tone::Error, "x-circle"},
                                                       {Tone::Neutral, "power"}};
    for (auto [tone, icon] : icons) EXPECT_EQ(inline_message::icon_of(tone), icon);
}

// At text scale 2, once in a 600 room and once in a 200 room too narrow for the 260 minimum.
TEST(InlineMessage, SizesGrowWithTheTextScaleAndTheMinimumStaysInsideTheRoom) {
    for (float room : {600.0f, 200.0f}) {
        Scene s(false, false, 2.0f);
        const std::uint32_t m =
            inline_message::add(s.tree, 0, Tone::Info, stat("Hi"), std::nullopt, false, SizeKind::Fill);
        s.lay_out(room);
        const Node& n = s.tree.at(m);
        const Node& box = s.tree.at(n.children[0]);
        // The icon box stays 32 wide at scale 2 while its layout height comes to 33.6; the icon
        // inside fills 32 by 32.
        EXPECT_FLOAT_EQ(box.rect.w, 32);
        EXPECT_NEAR(box.layout_rect.h, 33.6f, 0.01f);
        EXPECT_FLOAT_EQ(s.tree.at(box.children[0]).rect.w, 32);
        EXPECT_FLOAT_EQ(s.tree.at(box.children[0]).rect.h, 32);
        const Node& text = s.tree.at(n.children[1]);
        // A short text fills what is left, never under 260 nor beyond the room.
        EXPECT_GE(text.rect.w, std::min(260.0f, room) - 0.5f);
        // The text's right edge stays inside the room (half a pixel allowed), so at 200 the room
        // wins over the 260 minimum.
        EXPECT_LE(text.rect.x + text.rect.w, room + 0.5f);
    }
}

TEST(InlineMessage, FitNeverWrapsFillWrapsTheLinkUnderTheText) {
    const NodeText long_text = stat("Settings were saved by a newer version. Update the app to change them.");
    {
        // Fit form in a 300 room: it never wraps, so the link stays on the text's line, centred on
        // it vertically and placed to its right.
        Scene s;
        const std::uint32_t m = inline_message::add(s.tree, 0, Tone::Warning, long_text, stat("Open Windows settings"),
                                                    false, SizeKind::Fit);
        s.lay_out(300);
        const Node& row = s.tree.at(s.tree.at(m).children[1]);
        const Node& text = s.tree.at(row.children[0]);
        const Node& link = s.tree.at(row.children[1]);
        EXPECT_FLOAT_EQ(link.rect.y + link.rect.h / 2, text.rect.y + text.rect.h / 2) << "on the text's line";
        EXPECT_GT(link.rect.x, text.rect.x + text.rect.w);
    }
    // Fill form: at 700 the link starts above the text's bottom, on its line; at 320 it wraps
    // under the text with 4 px between them.
    for (float room : {700.0f, 320.0f}) {
        Scene s;
        const std::uint32_t m = inline_message::add(s.tree, 0, Tone::Warning, long_text, stat("Open Windows settings"),
                                                    false, SizeKind::Fill);
        s.lay_out(room);
        const Node& n = s.tree.at(m);
        const Node& box = s.tree.at(n.children[0]);
        const Node& row = s.tree.at(n.children[1]);
        const Node& text = s.tree.at(row.children[0]);
        const Node& link = s.tree.at(row.children[1]);
        // The row starts 8 px past the icon box, the message's own gap.
        EXPECT_FLOAT_EQ(row.rect.x - (box.rect.x + box.rect.w), 8);
        if (room > 600) {
            EXPECT_LT(link.rect.y, text.rect.y + text.rect.h);
        } else {
            EXPECT_FLOAT_EQ(link.rect.y - (text.rect.y + text.rect.h), 4) << "wrapped 4 px under the text";
        }
    }
}

// The link button's hit area grows by (24 − 24·scale)/2 horizontally and (24 − 14·scale)/2
// vertically, never below 0: at scale 1 that is 0 and 5, at 1.5 it is 0 and 1.5, at 2 both are 0
// since 24 − 28 is negative.
TEST(InlineMessage, LinkButtonPaddingAndTargetGrowth) {
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        Scene s(false, false, scale);
        const std::uint32_t b = add_link_button(s.tree, 0, stat("Set limit"));
        s.lay_out(400);
        const Node& n = s.tree.at(b);
        EXPECT_EQ(n.tag, "btn-link");
        EXPECT_EQ(n.layout.min_height, 0);
        EXPECT_EQ(n.layout.padding.top, 0);
        EXPECT_EQ(n.layout.padding.left, 1);
        EXPECT_FLOAT_EQ(n.hit_grow[0], std::max(0.0f, (24 - 24 * scale) / 2));
        EXPECT_FLOAT_EQ(n.hit_grow[1], std::max(0.0f, (24 - 14 * scale) / 2));
        EXPECT_EQ(tags_of(s.tree, b), std::vector<std::string_view>{"lbl"});
    }
}

// Expected colours: the text is always text_primary; the icon is a fixed hex for Success in light
// and p.success in dark, danger for Error, warning for Warning, and text_primary for Info and
// Neutral; high contrast puts both in window_text.
TEST(InlineMessagePaint, IconColourPerToneAndThemeTextInTextPrimary) {
    struct Case {
        Tone tone;
        bool light, contrast;
    };
    for (const Case c :
         {Case{Tone::Success, true, false}, Case{Tone::Success, false, false}, Case{Tone::Error, false, false},
          Case{Tone::Warning, true, false}, Case{Tone::Info, false, false}, Case{Tone::Neutral, true, false},
          Case{Tone::Error, false, true}}) {
        Scene s(c.light, c.contrast);
        const std::uint32_t m =
            inline_message::add(s.tree, 0, c.tone, stat("Done."), stat("Open"), false, SizeKind::Fill);
        s.lay_out(500);
        const Theme theme = s.frame.theme();
        const Palette& p = theme.palette;
        Color icon = p.text_primary, text = p.text_primary;
        if (c.contrast) icon = text = theme.window_text;
        else if (c.tone == Tone::Success) icon = c.light ? Color::hex(0x1E7A38) : p.success;
        else if (c.tone == Tone::Error) icon = p.danger;
        else if (c.tone == Tone::Warning) icon = p.warning;
        const auto d = s.paint(m);
        SCOPED_TRACE(int(c.tone));
        // An icon may be filled or stroked, so either call prefix counts as long as the brush
        // matches.
        EXPECT_TRUE(any_call(d, "Fill", fb_solid(icon)) || any_call(d, "Draw", fb_solid(icon)));
        EXPECT_TRUE(any_call(d, "DrawGlyphRun", fb_solid(text)));
        // An inline message draws no rounded rectangle, in any tone or theme.
        EXPECT_FALSE(any_call(d, "FillRoundedRectangle", "")) << "no background";
    }
}

// ---- banner --------------------------------------------------------------------------------------

Color mixed(Color tone, Color bg, float a, float b) {
    // Each channel is t·a + g·b, rounded and clamped to 0..255, with alpha fixed at 1; for example
    // t 200, g 20, a 0.10, b 0.90 gives 20 + 18 = 38.
    const auto ch = [&](int t, int g) { return std::uint8_t(std::clamp<long>(std::lround(t * a + g * b), 0, 255)); };
    return {1.0f, ch(tone.r, bg.r), ch(tone.g, bg.g), ch(tone.b, bg.b)};
}

TEST(Banner, FillBorderAndIconOfEveryToneInBothThemesNeutralAndContrast) {
    for (bool light : {false, true}) {
        Scene s(light);
        const Theme theme = s.frame.theme();
        const Palette& p = theme.palette;
        struct Case {
            std::string_view word;
            Color fill, border, icon;
        };
        // Info mixes 10% of its tone into the background, the other tones 9%; borders are fixed
        // hexes at 0.35 alpha; neutral uses card_right, border_main and text_secondary; an unknown
        // word such as "whatever" falls back to the info colours.
        const Case cases[] = {
            {"info", mixed(p.info, p.bg, 0.10f, 0.90f), Color::hex(0x0078D4, 0.35f),
             Color::hex(light ? 0x0067B8 : 0x4BA3F0)},
            {"success", mixed(p.success, p.bg, 0.09f, 0.91f), Color::hex(0x2FA84F, 0.35f),
             light ? Color::hex(0x1F7A38) : p.success},
            {"warning", mixed(p.warning, p.bg, 0.09f, 0.91f), Color::hex(0xF5A524, 0.35f),
             light ? Color::hex(0xA86500) : p.warning},
            {"error", mixed(p.danger, p.bg, 0.09f, 0.91f), Color::hex(0xE5484D, 0.35f), p.danger},
            {"neutral", p.card_right, p.border_main, p.text_secondary},
            {"whatever", mixed(p.info, p.bg, 0.10f, 0.90f), Color::hex(0x0078D4, 0.35f),
             Color::hex(light ? 0x0067B8 : 0x4BA3F0)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.word);
            const banner::Colours got = banner::colours_of(c.word, theme);
            EXPECT_EQ(got.fill, c.fill);
            EXPECT_EQ(got.border, c.border);
            EXPECT_EQ(got.icon, c.icon);
            // Whatever the tone, the title stays in text_primary.
            EXPECT_EQ(got.title, p.text_primary);
        }
    }
    // High contrast ignores the tone: fill, border, icon and title all come from the system button
    // colours.
    Scene hc(false, true);
    const Theme t = hc.frame.theme();
    const banner::Colours got = banner::colours_of("error", t);
    EXPECT_EQ(got.fill, t.button_face);
    EXPECT_EQ(got.border, t.button_text);
    EXPECT_EQ(got.icon, t.button_text);
    EXPECT_EQ(got.title, t.button_text);
}

TEST(BannerPaint, RoundedFillThenBorderThenIconAndTitle) {
    for (bool contrast : {false, true}) {
        Scene s(false, contrast);
        const std::uint32_t b = banner::add(s.tree, 0, Tone::Warning, "alert", stat("No folders are tracked."),
                                            stat("Choose folders"), SizeKind::Fixed);
        s.lay_out(800);
        EXPECT_FLOAT_EQ(s.tree.at(b).rect.w, 640);
        const banner::Colours c = banner::colours_of("warning", s.frame.theme());
        const auto d = s.paint(b);
        ASSERT_GE(d.size(), 3u);
        // Paint order: the rounded fill in the banner's fill colour is the first call, then the
        // rounded border in its border colour, then text.
        EXPECT_TRUE(d[0].rfind("FillRoundedRectangle", 0) == 0 && fb_holds(d[0], fb_solid(c.fill))) << d[0];
        // The fill call carries 12,12 among its arguments, the rounded corner radii as the trace
        // writes them.
        EXPECT_TRUE(fb_holds(d[0], ",12,12)") || fb_holds(d[0], "12,12")) << d[0];
        EXPECT_TRUE(d[1].rfind("DrawRoundedRectangle", 0) == 0 && fb_holds(d[1], fb_solid(c.border))) << d[1];
        EXPECT_TRUE(any_call(d, "DrawGlyphRun", fb_solid(c.title)));
    }
}

TEST(Banner, ActionWrapsUnderTheTitleAndTheTitleKeepsItsMinimum) {
    const NodeText title = stat("Settings were saved by a newer version. Update the app to change them.");
    for (float scale : {1.0f, 1.5f}) {
        for (float room : {900.0f, 330.0f}) {
            Scene s(false, false, scale);
            const std::uint32_t b =
                banner::add(s.tree, 0, Tone::Error, "x-circle", title, stat("Choose folders"), SizeKind::Fill);
            s.lay_out(room);
            const Node& n = s.tree.at(b);
            ASSERT_EQ(tags_of(s.tree, b), (std::vector<std::string_view>{"i", "txt", "btn-small"}));
            const Node& t = s.tree.at(n.children[1]);
            const Node& a = s.tree.at(n.children[2]);
            // The title must get at least min(content, max(200·scale, content/2)); for example,
            // with 600 of content at scale 1 that is min(600, max(200, 300)) = 300.
            const float content = n.rect.w - 30;
            SCOPED_TRACE(room);
            EXPECT_GE(t.rect.w, std::min(content, std::max(200 * scale, content / 2)) - 0.5f);
            // Below 500 the action drops onto its own line, starting at the title's left edge; in
            // wider rooms it sits to the title's right.
            if (room < 500) {
                EXPECT_GE(a.rect.y, t.rect.y + t.rect.h) << "on its own line";
                EXPECT_FLOAT_EQ(a.rect.x, t.rect.x) << "starting under the title";
            } else {
                EXPECT_GT(a.rect.x, t.rect.x + t.rect.w);
            }
        }
    }
}

TEST(FeedbackBadInput, EmptyAndVeryLongTextsBuildEveryNodeAndPaint) {
    // 300 W's make one unbreakable word, the long end of the bad inputs beside an empty text.
    static const std::string long_text(300, 'W');
    for (std::string_view text : {std::string_view{}, std::string_view(long_text)}) {
        Scene s;
        // An empty link text together with a dismiss button still builds every part, as the count
        // below shows.
        const std::uint32_t m = inline_message::add(s.tree, 0, Tone::Error, stat(text), stat(""), true, SizeKind::Fill);
        const std::uint32_t b = banner::add(s.tree, 0, Tone::Info, "info", stat(text), stat(""), SizeKind::Fill);
        s.lay_out(400);
        // message, icon box, icon, row, text, link and its label, holder, dismiss and its icon
        EXPECT_EQ(s.tree.descendants(m).size(), 10u);
        EXPECT_EQ(tags_of(s.tree, b), (std::vector<std::string_view>{"i", "txt", "btn-small"}));
        for (std::uint32_t n : {m, b}) {
            // Neither element grows past the 400 room by more than half a pixel, and each still
            // paints something.
            EXPECT_LE(s.tree.at(n).rect.w, 400.5f) << "long words are cut or wrapped inside the room";
            EXPECT_FALSE(s.paint(n).empty());
        }
    }
}

// ---- slot ----------------------------------------------------------------------------------------

std::vector<SlotAlt> mixed_alternatives() {
    // Five alternatives, one of each kind, at indices 0 to 4; index 3 is Blank and has nothing to
    // read.
    return {SlotAlt{SlotAlt::Hint{stat("A hint.")}},
            SlotAlt{SlotAlt::InlineMessage{Tone::Error, stat("Couldn't save. Try again, the disk was full."),
                                           std::nullopt}},
            SlotAlt{SlotAlt::Button{stat("Try again"), "btn-secondary"}}, SlotAlt{SlotAlt::Blank{}},
            SlotAlt{SlotAlt::Banner{Tone::Info, "info", stat("Monitoring is off."), std::nullopt}}};
}

std::string text_of(const NodeText& t) {
    // Only static texts are read back; any other kind of text gives an empty string.
    if (const auto* s = std::get_if<NodeText::Static>(&t.value)) return std::string(s->text);
    return {};
}

TEST(Slot, SelectHidesTheOthersAndTakesTheShownText) {
    Tree t;
    // Built with alternative 0 selected and a Fill width, which takes no width value.
    const std::uint32_t s = slot::add(t, 0, mixed_alternatives(), 0, SizeKind::Fill, 0);
    const Node& n = t.at(s);
    EXPECT_EQ(n.layout.direction, Direction::Stack);
    EXPECT_EQ(tags_of(t, s), (std::vector<std::string_view>{"hint", "inline-message", "btn-secondary", "", "banner"}));
    const std::pair<std::uint32_t, std::string> cases[] = {
        {0, "A hint."},  // its own text
        {1, "Couldn't save. Try again, the disk was full."},  // the "txt" below it
        {2, "Try again"},  // the "lbl" below it
        {3, ""},  // nothing to read
        {4, "Monitoring is off."},
        {5, ""},  // past the last: all hidden
    };
    for (const auto& [k, text] : cases) {
        // select hides every child but k, copies the shown alternative's readable text into the
        // slot (or None when there is none), and stores k in value; k = 5 lies past the last and
        // leaves everything hidden.
        slot::select(t, s, k);
        SCOPED_TRACE(k);
        for (std::size_t i = 0; i < n.children.size(); ++i) EXPECT_EQ(t.at(n.children[i]).hidden, i != k);
        EXPECT_EQ(text_of(t.at(s).text), text);
        EXPECT_EQ(std::holds_alternative<NodeText::None>(t.at(s).text.value), text.empty());
        EXPECT_EQ(t.at(s).value, float(k));
    }
}

TEST(Slot, EmptyListOnlySelectsASecondSetReplacesTheFirst) {
    Tree t;
    const std::uint32_t s = slot::add(t, 0, mixed_alternatives(), 0, SizeKind::Fit, 0);
    const std::vector<std::uint32_t> first = t.at(s).children;
    // An empty list only changes the selection: the children and the Fit width stay, and the text
    // becomes alternative 2's "Try again".
    slot::add_alternatives(t, s, {}, 2, SizeKind::Fixed, 300);
    EXPECT_EQ(t.at(s).children, first);
    EXPECT_EQ(t.at(s).layout.width.kind, SizeKind::Fit);
    EXPECT_EQ(text_of(t.at(s).text), "Try again");

    // set_variant swaps in the sample set for the word, as slot::sample_alternatives gives it.
    slot::set_variant(t, s, "buttons");
    const std::vector<std::uint32_t> second = t.at(s).children;
    slot::set_variant(t, s, "warning-link");
    const std::vector<std::uint32_t> third = t.at(s).children;
    EXPECT_EQ(tags_of(t, s), (std::vector<std::string_view>{"hint", "inline-message"}));
    // Replaced nodes stay in the tree's table but lose their parent and are no longer reached from
    // the slot.
    for (std::uint32_t old : second) {
        EXPECT_LT(old, t.size()) << "still in the table";
        EXPECT_FALSE(t.at(old).parent) << "but detached";
        for (std::uint32_t d : t.descendants(s)) EXPECT_NE(d, old);
    }
    // The "warning-link" sample brings its Fixed width of 320 and selects alternative 1, as the
    // sample table test also records.
    EXPECT_EQ(t.at(s).layout.width.kind, SizeKind::Fixed);
    EXPECT_EQ(t.at(s).layout.width.value, 320);
    EXPECT_EQ(t.at(s).value, 1);
}

TEST(Slot, KeepsTheHeightOfItsTallestAlternative) {
    Scene sc;
    std::vector<SlotAlt> alts = {
        SlotAlt{SlotAlt::Hint{stat("One line.")}},
        SlotAlt{SlotAlt::InlineMessage{Tone::Error,
                                       stat("A message long enough to wrap onto a second and even a third line in "
                                            "this narrow room, whichever alternative is shown."),
                                       std::nullopt}}};
    // A fixed width of 260 in a 400 room makes the message wrap onto several lines.
    const std::uint32_t s = slot::add(sc.tree, 0, alts, 0, SizeKind::Fixed, 260);
    sc.lay_out(400);
    const float with_hint = sc.tree.at(s).rect.h;
    const float message = sc.tree.at(sc.tree.at(s).children[1]).rect.h;
    EXPECT_GT(message, sc.tree.at(sc.tree.at(s).children[0]).rect.h);
    // Even with the one-line hint shown, the slot is already as tall as the wrapped message.
    EXPECT_FLOAT_EQ(with_hint, message);
    // Selecting the message, or index 2 past the last of two alternatives, keeps the height
    // unchanged.
    for (std::uint32_t k : {1u, 2u}) {
        slot::select(sc.tree, s, k);
        sc.lay_out(400);
        EXPECT_FLOAT_EQ(sc.tree.at(s).rect.h, with_hint);
    }
}

TEST(SlotPaint, DrawsOnlyTheAlternativeInUseNeverPastTheEnd) {
    for (bool contrast : {false, true}) {
        Scene sc(false, contrast);
        const std::uint32_t s = slot::add(sc.tree, 0, mixed_alternatives(), 0, SizeKind::Fill, 0);
        sc.lay_out(500);
        const Theme theme = sc.frame.theme();
        const Palette& p = theme.palette;
        const Color quiet = contrast ? theme.window_text : p.text_secondary;
        const Color danger = contrast ? theme.window_text : p.danger;
        const Color banner_fill = banner::colours_of("info", theme).fill;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        struct Case {
            float value;
            std::string_view drawn;  // "hint", "message", "button", "banner" or "" for nothing
        };
        // value is read as a float: 0, −1, NaN and 0.7 all paint the hint; 3 (Blank), 5, 1e12 and
        // infinity paint nothing.
        const Case cases[] = {{0, "hint"},
                              {-1, "hint"},
                              {nan, "hint"},
                              {0.7f, "hint"},
                              {1, "message"},
                              {2, "button"},
                              {3, ""},
                              {4, "banner"},
                              {5, ""},
                              {1e12f, ""},
                              {std::numeric_limits<float>::infinity(), ""}};
        for (const Case& c : cases) {
            sc.tree.at(s).value = c.value;
            const auto d = sc.paint(s);
            SCOPED_TRACE(std::to_string(c.value) + (contrast ? " hc" : ""));
            if (c.drawn.empty()) {
                EXPECT_TRUE(d.empty());
            } else if (c.drawn == "hint") {
                ASSERT_FALSE(d.empty());
                // The hint draws only glyph runs, all in the quiet colour.
                for (const std::string& call : d)
                    EXPECT_TRUE(call.rfind("DrawGlyphRun", 0) == 0 && fb_holds(call, fb_solid(quiet))) << call;
            } else if (c.drawn == "message") {
                // The message uses the danger colour somewhere and draws no rounded rectangle; the
                // button does draw one.
                EXPECT_TRUE(any_call(d, "", fb_solid(danger)));
                EXPECT_FALSE(any_call(d, "FillRoundedRectangle", ""));
            } else if (c.drawn == "button") {
                EXPECT_TRUE(any_call(d, "FillRoundedRectangle", ""));
            } else if (!contrast) {
                EXPECT_TRUE(any_call(d, "FillRoundedRectangle", fb_solid(banner_fill)));
            }
        }
    }
}

TEST(SlotPaint, OwnTextWithoutChildrenAndPlainContainersThroughTheNodePainter) {
    Scene sc;
    // With no alternatives the slot paints its own text, in text_secondary.
    const std::uint32_t s = slot::add(sc.tree, 0, {}, 0, SizeKind::Fill, 0);
    sc.tree.at(s).text = stat("Nothing yet.");
    // A container alternative built by hand: its registered child is painted by its own painter.
    const std::uint32_t s2 = slot::add(sc.tree, 0, {SlotAlt{SlotAlt::Blank{}}}, 0, SizeKind::Fill, 0);
    const std::uint32_t holder = sc.tree.at(s2).children[0];
    BuildProps props;
    props.label = stat("Retry");
    // The button is added inside the Blank alternative's holder, so the slot's painter hands it on
    // to the button's registered painter.
    button::add(sc.tree, holder, props, "btn-secondary");
    sc.lay_out(500);
    const auto own = sc.paint(s);
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(any_call(own, "DrawGlyphRun", fb_solid(sc.frame.theme().palette.text_secondary)));
    const auto contained = sc.paint(s2);
    EXPECT_TRUE(any_call(contained, "FillRoundedRectangle", ""));
    EXPECT_TRUE(any_call(contained, "DrawGlyphRun", ""));
}

TEST(Slot, SampleTableAndRegistryRecords) {
    struct Case {
        std::string_view word;
        std::size_t count;
        std::uint32_t shown;
        SizeKind width;
        float value;
    };
    // The sample for each word: how many alternatives, which one is shown, and its width; unknown
    // words fall back to two alternatives with 0 shown and a Fit width.
    const Case cases[] = {{"default", 2, 0, SizeKind::Fit, 0}, {"error", 2, 1, SizeKind::Fit, 0},
                          {"success", 2, 1, SizeKind::Fit, 0}, {"warning-link", 2, 1, SizeKind::Fixed, 320},
                          {"live", 3, 0, SizeKind::Fit, 0},    {"buttons", 4, 0, SizeKind::Fit, 0},
                          {"other", 2, 0, SizeKind::Fit, 0}};
    for (const Case& c : cases) {
        const slot::Sample s = slot::sample_alternatives(c.word);
        SCOPED_TRACE(c.word);
        EXPECT_EQ(s.alternatives.size(), c.count);
        EXPECT_EQ(s.selected, c.shown);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.width_value, c.value);
    }
    // The second "warning-link" alternative is a Warning inline message with a link, and "buttons"
    // keeps a Blank as its fourth alternative.
    const auto link = std::get<SlotAlt::InlineMessage>(slot::sample_alternatives("warning-link").alternatives[1].value);
    EXPECT_EQ(link.tone, Tone::Warning);
    EXPECT_TRUE(link.link.has_value());
    EXPECT_TRUE(std::holds_alternative<SlotAlt::Blank>(slot::sample_alternatives("buttons").alternatives[3].value));

    const ElementSpec* sl = registry::find_spec("slot");
    const ElementSpec* im = registry::find_spec("inline-message");
    const ElementSpec* bn = registry::find_spec("banner");
    ASSERT_TRUE(sl && im && bn);
    // The registry ties the slot, inline message and banner tags to their own functions; all three
    // share the feedback sample and report the Text role.
    EXPECT_EQ(sl->paint, &slot::paint);
    EXPECT_EQ(sl->build, &slot::build);
    EXPECT_EQ(sl->set_variant, &slot::set_variant);
    EXPECT_EQ(im->paint, &inline_message::paint);
    EXPECT_EQ(im->set_variant, &inline_message::set_variant);
    EXPECT_EQ(bn->paint, &banner::paint);
    EXPECT_EQ(bn->build, &banner::build);
    for (const ElementSpec* e : {sl, im, bn}) {
        EXPECT_EQ(e->sample_for, &feedback::sample_for);
        EXPECT_EQ(e->role, ControlType::Text);
    }
}

}  // namespace
}  // namespace ft::ds
