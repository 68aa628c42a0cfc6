// Cards, headings and the badge, the shell pieces, the status orb and the monitoring card, the tray
// menu and the specimen builders they share: their trees, variant words and what their painters
// issue through the operation trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/i18n/languages.h"
#include "core/ui/ds/elements/cards.h"
#include "core/ui/ds/elements/data_cards.h"
#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/elements/headings.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/menus.h"
#include "core/ui/ds/elements/selection.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/shell.h"
#include "core/ui/ds/elements/tray.h"
#include "core/ui/ds/elements/type_rows.h"
#include "core/ui/ds/samples.h"
#include "ds/element_fixture.h"
#include "ds/element_scene.h"

namespace ft::ds {
namespace {

using testing::effect_pairs;
using testing::has_op;
using testing::rect_args;
using testing::Scene;
using testing::stat;
using testing::tags_of;

// Returns the key of a key-valued text and an empty view for any other kind of text, so a test can
// compare a node that has no key against "". The view points into the node's text, so it is valid
// only while that node is alive and unchanged.
std::string_view key_of(const NodeText& t) {
    const auto* k = std::get_if<NodeText::Key>(&t.value);
    return k ? k->key : std::string_view{};
}

// Distinct system colours, so that a high-contrast check can tell them apart.
Theme with_system_colours(Theme t) {
    // Gives each of the eight system colours a different value, so a colour found in a trace
    // string shows which system colour the painter chose. Commas keep three assignments on each
    // line; each one still runs in order.
    t.window = Color::hex(0x000000), t.window_text = Color::hex(0xFFFFFF), t.hot_light = Color::hex(0xFFFF00);
    t.gray_text = Color::hex(0x3FF23F), t.highlight = Color::hex(0x1AEBFF), t.highlight_text = Color::hex(0x101010);
    t.button_face = Color::hex(0x202020), t.button_text = Color::hex(0xEEEEEE);
    return t;
}

// What one traced paint left behind: `ops` holds the trace strings in issue order. `entries` is
// filled only when `run` is called in record mode and stays empty otherwise.
struct Painted {
    std::vector<std::string> ops;
    std::vector<RecordEntry> entries;
};

// The node's painter inside its own record entry (as the node painter calls it), on a tracing
// painter; in record mode the entries it left.
Painted run(Scene& s, std::uint32_t node, bool record = false, std::vector<EffectPhase> effects = {}) {
    // A fresh tracing painter for each call, so no trace or record state carries over from an
    // earlier run.
    testing::TracePainter tp;
    Painted out;
    tp.p.op_trace = &out.ops;
    // A 4000 by 4000 target, large enough to hold any node laid out in these tests at widths up to
    // 900.
    tp.p.target_rect = {0, 0, 4000, 4000};
    if (record) {
        // Record mode starts an empty record whose surface is the whole target, so entry bounds
        // are measured against that same 4000 square.
        tp.p.record.emplace();
        tp.p.record->surface = tp.p.target_rect;
    }
    // Replaces the frame's effect phases on every call. A run with no effects therefore paints the
    // resting state even after a previous run that had an effect running.
    s.frame.effects = std::move(effects);
    // Each run uses the scene's theme with the distinct system colours, so high-contrast scenes
    // can be told apart by colour.
    const Theme theme = with_system_colours(s.frame.theme());
    // Paints through `paint_registered` with the spec found for the node's tag, which is how the
    // node painter calls it. The `find_spec` result is dereferenced, so the node's tag must be
    // registered.
    paint::paint_registered(tp.p, s.tree, node, theme, registry::find_spec(s.tree.at(node).tag)->paint);
    // Copies the entries out before the tracing painter and its record go out of scope.
    if (record) out.entries = tp.p.record->entries;
    return out;
}

// Keeps, in order, the ops that start with `prefix`. `rfind(prefix, 0) == 0` is a starts-with test
// because the search may only begin at position 0.
std::vector<std::string> only(const std::vector<std::string>& ops, std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& o : ops)
        if (o.rfind(prefix, 0) == 0) out.push_back(o);
    return out;
}

// Colours are compared through their trace text, which is the same form in which they appear
// inside the op strings.
std::string colour_of(Color c) { return trace_colour(c); }

// The operations one painting call issues on a tracing painter.
template <class Paint>
std::vector<std::string> traced(Paint&& paint) {
    // Unlike `run`, no target rect, record or registry lookup is set up: only the operations
    // issued by the given call are captured.
    testing::TracePainter tp;
    std::vector<std::string> ops;
    tp.p.op_trace = &ops;
    paint(tp.p);
    return ops;
}

// ---- card painting ----------------------------------------------------------------------------------

TEST(Cards, PanelOperationsForEachState) {
    // The expected strings follow from this rect. The outer fill covers the whole rect with radius
    // 14. The inner fill is inset by 1 on each side with radius 13: x 10+1=11, y 20+1=21, w
    // 300-2=298, h 80-2=78.
    const Rect r{10, 20, 300, 80};
    // Builds a fresh dark scene with or without high contrast and traces `paint_card` alone for
    // the given state flags and border strength.
    const auto ops_for = [&](bool contrast, std::uint16_t state, bool strong) {
        Scene s(false, contrast);
        return traced([&](Painter& p) { data::paint_card(p, r, with_system_colours(s.frame.theme()), state, strong); });
    };
    // A separate dark scene supplies the expected palette; `ops_for(false, …)` also builds a dark
    // scene, so both palettes are the same.
    Scene dark;
    const Palette& p = dark.frame.theme().palette;
    const std::string outer = "fill_rect(10.00,20.00,300.00,80.00,14.00 ";
    const std::string inner = "fill_rect(11.00,21.00,298.00,78.00,13.00 ";
    // Only the shadow's rect and radius are pinned. The rest of its arguments are cut off before
    // comparing.
    const std::string shadow = "shadow(10.00,20.00,300.00,80.00,14.00";
    struct Case {
        const char* why;
        std::uint16_t state;
        bool strong;
        std::vector<std::string> expected;
    };
    // Hover, or pointer-inside alone, adds a leading shadow and raises the inner fill from
    // `surface_1` to `surface_2`. `strong` changes only the outer border paint. Disabled cancels
    // the hover look entirely.
    const Case cases[] = {
        {"normal, quiet border",
         0,
         false,
         {outer + trace_paint(p.gborder_quiet) + ")", inner + trace_paint(p.surface_1) + ")"}},
        {"normal, strong border",
         0,
         true,
         {outer + trace_paint(p.gborder) + ")", inner + trace_paint(p.surface_1) + ")"}},
        {"hovered",
         flags::HOVER,
         false,
         {shadow, outer + trace_paint(p.gborder_quiet) + ")", inner + trace_paint(p.surface_2) + ")"}},
        {"pointer inside alone counts as hovered",
         flags::POINTER_INSIDE,
         false,
         {shadow, outer + trace_paint(p.gborder_quiet) + ")", inner + trace_paint(p.surface_2) + ")"}},
        {"hovered while disabled is painted unhovered",
         flags::HOVER | flags::DISABLED,
         false,
         {outer + trace_paint(p.gborder_quiet) + ")", inner + trace_paint(p.surface_1) + ")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> ops = ops_for(false, c.state, c.strong);
        for (std::string& o : ops)
            if (o.rfind("shadow(", 0) == 0) o = o.substr(0, shadow.size());
        EXPECT_EQ(ops, c.expected);
    }
    // In high contrast a card is one button-face fill plus a 1px stroke on the same rect, with no
    // shadow and no inner fill.
    const Theme hc = with_system_colours(Scene(false, true).frame.theme());
    const std::string face = "fill_rect(10.00,20.00,300.00,80.00,14.00 " + colour_of(hc.button_face) + ")";
    const auto edge = [](Color c) { return "stroke_rect(10.00,20.00,300.00,80.00,14.00,1.00 " + colour_of(c) + ")"; };
    // The stroke colour follows the state: `button_text` when resting, `highlight` when hovered,
    // and `gray_text` when hovered while disabled, so disabled wins over hover here too.
    EXPECT_EQ(ops_for(true, 0, true), (std::vector<std::string>{face, edge(hc.button_text)}));
    EXPECT_EQ(ops_for(true, flags::HOVER, false), (std::vector<std::string>{face, edge(hc.highlight)}));
    EXPECT_EQ(ops_for(true, flags::HOVER | flags::DISABLED, false),
              (std::vector<std::string>{face, edge(hc.gray_text)}));
}

// A setting card holding its own texts, a badge with a title of its own, and a button with a note.
struct ContentCard {
    // `card` is the index of the setting card that the constructor builds and `texts` repaints.
    Scene s;
    std::uint32_t card = 0;
    // Builds a card with a title/description column, a badge carrying a `c-title` of its own, and
    // an untagged fit-sized wrapper holding a `meta` text. It is laid out at width 900 so the
    // texts have rects.
    explicit ContentCard(bool contrast = false) : s(false, contrast) {
        card = setting_card::append(s.tree, 0, false);
        setting_card::append_text_column(s.tree, card, stat("Title"), stat("Description"));
        const std::uint32_t badge = badge::append(s.tree, card, "update");
        s.tree.push_node(badge,
                         parts::text("c-title", stat("Inside the badge"), text::Style::custom(130, 130, 500), false));
        Node wrapper = parts::sized({}, SizeSpec::fit(), SizeSpec::fit());
        const std::uint32_t w = s.tree.push_node(card, std::move(wrapper));
        s.tree.push_node(w, parts::text("meta", stat("Meta"), text::Style::custom(120, 140, 400), false));
        s.lay_out(900);
    }
    // Sets the card's state flags in place before each trace, so one laid-out tree serves every
    // state.
    std::vector<std::string> texts(std::uint16_t card_flags = 0) {
        s.tree.at(card).flags = card_flags;
        return traced(
            [&](Painter& p) { data::paint_card_content(p, s.tree, card, with_system_colours(s.frame.theme())); });
    }
};

// The card's own title comes first and is painted in the primary text colour. The description and
// the meta inside the untagged wrapper follow in pre-order, both in the secondary colour.
TEST(Cards, ContentDrawsTheCardsOwnTextsInPreOrderByRole) {
    ContentCard c;
    const Palette& p = c.s.frame.theme().palette;
    const std::vector<std::string> ops = c.texts();
    // Three texts, not four: the walk does not go into the badge, so the badge's `c-title` is not
    // counted as the card's title.
    ASSERT_EQ(ops.size(), 3u) << "the title inside the badge is left to the badge";
    EXPECT_TRUE(ops[0].find(colour_of(p.text_primary)) != std::string::npos);  // c-title
    EXPECT_TRUE(ops[1].find(colour_of(p.text_secondary)) != std::string::npos);  // c-desc
    EXPECT_TRUE(ops[2].find(colour_of(p.text_secondary)) != std::string::npos);  // meta, under an untagged node
}

// In high contrast all three card texts take one colour chosen from the card's flags, with the
// same rules as the card's stroke.
TEST(Cards, HighContrastTextColourFollowsTheCardsState) {
    ContentCard c(true);
    const Theme t = with_system_colours(c.s.frame.theme());
    // Pointer-inside counts as hovered, and disabled overrides both hover and pointer-inside with
    // `gray_text`.
    const std::pair<std::uint16_t, Color> cases[] = {
        {0, t.button_text},
        {flags::HOVER, t.highlight},
        {flags::POINTER_INSIDE, t.highlight},
        {flags::POINTER_INSIDE | flags::DISABLED, t.gray_text},
        {flags::HOVER | flags::DISABLED, t.gray_text},
    };
    // The same laid-out card is reused and only its flags change between cases.
    for (const auto& [state, colour] : cases) {
        const std::vector<std::string> ops = c.texts(state);
        ASSERT_EQ(ops.size(), 3u);
        for (const std::string& o : ops) EXPECT_TRUE(o.find(colour_of(colour)) != std::string::npos) << o;
    }
    // Any kind outside the four card kinds takes the window text colour.
    Tree t2;
    // A bare tree with one `help-links` node, which is not one of the card kinds, is enough to
    // reach the fallback branch of `card_text_hc`.
    const std::uint32_t plain = t2.push_node(0, parts::sized("help-links", SizeSpec::fit(), SizeSpec::fit()));
    EXPECT_EQ(data::card_text_hc(t2, plain, t), t.window_text);
}

// The card holds an untagged row wrapper with a slot and a switch inside. The two child walks must
// look through that wrapper and split the work: slots in one walk, the other registered kinds in
// the other.
TEST(Cards, SlotsAndOtherRegisteredKindsPaintApart) {
    Scene s;
    const std::uint32_t card = setting_card::append(s.tree, 0, false);
    const std::uint32_t wrapper =
        s.tree.push_node(card, parts::sized({}, SizeSpec::fit(), SizeSpec::fit(), Direction::Row));
    // One hint alternative is enough for the slot to paint something, which the non-empty
    // assertions below rely on.
    std::vector<SlotAlt> alts = {SlotAlt{SlotAlt::Hint{stat("A hint")}}};
    const std::uint32_t slot_node = slot::add(s.tree, wrapper, alts, 0, SizeKind::Fit, 0);
    // `value = 1` builds the switch turned on.
    BuildProps on;
    on.value = 1;
    const std::uint32_t toggle = toggle::build(s.tree, wrapper, on);
    s.lay_out(900);
    const Theme t = s.frame.theme();
    // Each walk is traced on its own and then compared with the registered painter of a single
    // node, so any extra or missing draw shows up as a mismatch.
    const std::vector<std::string> slots = traced([&](Painter& p) { paint_slots_by_spec(p, s.tree, card, t); });
    const std::vector<std::string> others = traced([&](Painter& p) { paint_children_by_spec(p, s.tree, card, t); });
    const std::vector<std::string> slot_alone =
        traced([&](Painter& p) { registry::find_spec("slot")->paint(p, s.tree, slot_node, t); });
    const std::vector<std::string> toggle_alone =
        traced([&](Painter& p) { registry::find_spec("toggle")->paint(p, s.tree, toggle, t); });
    ASSERT_FALSE(slot_alone.empty());
    ASSERT_FALSE(toggle_alone.empty());
    EXPECT_EQ(slots, slot_alone) << "the slot under an unregistered node, and nothing else";
    EXPECT_EQ(others, toggle_alone);
}

// ---- setting card -----------------------------------------------------------------------------------

TEST(SettingCard, TheTwelveSpecimens) {
    // Each row gives a specimen word, whether its control sits on a line of its own, the text keys
    // expected (empty when there is none), the control's tag and the card's state flags.
    struct Case {
        std::string_view word;
        bool stacked;
        std::string_view title, description, control;
        std::uint16_t card_flags;
    };
    // The last word is unknown and is expected to build exactly like `folder`.
    const Case cases[] = {
        {"default", false, "options.tray.autostart.label", "options.tray.autostart.hint", "toggle", 0},
        {"hover", false, "options.tray.close_to_tray.label", "options.tray.close_to_tray.hint", "toggle", flags::HOVER},
        {"disabled", false, "options.updates.auto.label", "options.updates.auto.hint", "toggle", flags::DISABLED},
        {"dependency-disabled", false, "options.notify.history_full.label", "options.notify.history_full_off.hint",
         "toggle", 0},
        {"title-only", false, "options.storage.forever.label", "", "toggle", 0},
        {"text-actions", false, "", "options.backup.card.body", "btn-secondary", 0},
        {"slider", true, "options.storage.retention.label", "options.storage.retention.hint", "slider", 0},
        {"switch-slider", true, "options.storage.size_limit.label", "options.storage.size_limit.hint", "slider", 0},
        {"segmented-wide", true, "options.storage.over_limit.label", "options.storage.over_limit.hint", "segmented", 0},
        {"folder", true, "options.storage.folder.label", "options.storage.folder.hint", "folder-where", 0},
        {"folder-moving", true, "options.storage.folder.label", "options.storage.folder.hint", "folder-where", 0},
        {"folder-disabled", true, "options.storage.folder.label", "options.storage.folder.hint", "folder-where",
         flags::DISABLED},
        {"no-such-word", true, "options.storage.folder.label", "options.storage.folder.hint", "folder-where", 0},
    };
    // Each case builds into a fresh tree under the root, so no case sees another case's nodes.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word));
        Tree t;
        const std::uint32_t card = build_setting_card_specimen(t, 0, c.word);
        const Node& n = t.at(card);
        EXPECT_EQ(n.tag, "setting-card");
        // A stacked card is a column with gap 12; any other card is a row with gap 16.
        EXPECT_EQ(n.layout.direction, c.stacked ? Direction::Column : Direction::Row);
        EXPECT_EQ(n.layout.gap, c.stacked ? 12 : 16);
        EXPECT_EQ(n.flags, c.card_flags);
        const auto title = t.find_descendant(card, "c-title");
        const auto desc = t.find_descendant(card, "c-desc");
        // A missing title or description compares as "", which matches the empty key in the
        // title-only and text-actions rows.
        EXPECT_EQ(title ? key_of(t.at(*title).text) : "", c.title);
        EXPECT_EQ(desc ? key_of(t.at(*desc).text) : "", c.description);
        // The control is searched for by tag among all descendants, and its holder is its parent.
        // The parent is dereferenced, so the control must not be the card itself.
        const auto control = t.find_descendant(card, c.control);
        ASSERT_TRUE(control);
        const std::string_view holder = t.at(*t.at(*control).parent).tag;
        EXPECT_EQ(holder, c.stacked ? "c-wide" : "c-action");
    }
    // The switch of the dependent card is on but disabled; the slider card's slider fills its line.
    Tree t;
    // This card's own flags stay 0; only its switch is both on and disabled.
    const std::uint32_t dep = build_setting_card_specimen(t, 0, "dependency-disabled");
    EXPECT_EQ(t.at(*t.find_descendant(dep, "toggle")).flags, flags::ON | flags::DISABLED);
    const std::uint32_t slider_card = build_setting_card_specimen(t, 0, "slider");
    const Node& slider = t.at(*t.find_descendant(slider_card, "slider"));
    // The slider specimen starts at value 90, and both the slider and its track take fill width.
    EXPECT_EQ(slider.value, 90);
    EXPECT_EQ(slider.layout.width.kind, SizeKind::Fill);
    EXPECT_EQ(t.at(*t.find_descendant(slider_card, "track")).layout.width.kind, SizeKind::Fill);
}

// `set_variant` keeps the same card node, tag and position under the root, and only swaps its
// children and its layout and flags.
TEST(SettingCard, SetVariantRebuildsInPlaceAndDetachesTheOldChildren) {
    Tree t;
    const std::uint32_t card = build_setting_card_specimen(t, 0, "slider");
    // A copy of the old child list, because the rebuild replaces the card's list.
    const std::vector<std::uint32_t> old = t.at(card).children;
    const std::uint32_t count = t.size();
    // Going from the slider specimen to `default` leaves the tree's node count unchanged.
    setting_card::set_variant(t, card, "default");
    EXPECT_EQ(t.size(), count);
    setting_card::set_variant(t, card, "hover");
    EXPECT_EQ(t.at(card).tag, "setting-card");
    EXPECT_EQ(t.at(card).layout.direction, Direction::Row);
    EXPECT_EQ(t.at(card).flags, flags::HOVER);
    // The root still has exactly one child, the same card index, so callers holding that index
    // keep a valid handle.
    EXPECT_EQ(t.at(0).children, std::vector<std::uint32_t>{card});
    // Every former child is left without a parent, so no walk from the root reaches it any more.
    for (std::uint32_t c : old) EXPECT_FALSE(t.at(c).parent.has_value());
    EXPECT_EQ(tags_of(t, card), (std::vector<std::string_view>{"c-info", "c-action"}));
}

// While a move is under way the path line is hidden and out of the accessibility tree, the moving
// row is shown, and every secondary button in the card is disabled.
TEST(SettingCard, FolderMovingHidesThePathAndTurnsItsSpinner) {
    Scene s;
    const std::uint32_t card = build_setting_card_specimen(s.tree, 0, "folder-moving");
    s.lay_out(900);
    const Node& path = s.tree.at(*s.tree.find_descendant(card, "c-path"));
    EXPECT_EQ(path.variant, "hidden");
    EXPECT_TRUE(path.no_uia);
    const Node& moving = s.tree.at(*s.tree.find_descendant(card, "moving"));
    EXPECT_EQ(moving.variant, "shown");
    EXPECT_FALSE(moving.no_uia);
    for (std::uint32_t d : s.tree.descendants(card)) {
        if (s.tree.at(d).tag == "btn-secondary") {
            EXPECT_TRUE(look::disabled(s.tree.at(d)));
        }
    }
    // The spinner is the `i` node inside the moving row.
    const std::uint32_t spinner = *s.tree.find_descendant(*s.tree.find_descendant(card, "moving"), "i");
    // The window host starts effects only from entries: the spinner carries its own.
    EXPECT_EQ(effect_pairs(s.tree.at(spinner)), (std::vector<std::pair<int, int>>{{6, 0}}));

    // With no effect phase the spinner is drawn once as a still icon, and nothing marks the frame
    // as animating.
    const Painted still = run(s, card);
    EXPECT_FALSE(has_op(still.ops, "mark_animating"));
    EXPECT_EQ(only(still.ops, "icon(").size(), 1u);
    // With effect 6 running on the spinner at phase 0.1, the card marks itself animating and the
    // loader icon is traced with the value 180.00.
    const Painted turning = run(s, card, false, {{6, spinner, 0.1f}});
    EXPECT_TRUE(has_op(turning.ops, "mark_animating"));
    EXPECT_TRUE(has_op(turning.ops, ",180.00 loader"));

    // The plain folder card shows the path and not the moving row.
    Scene f;
    const std::uint32_t folder = build_setting_card_specimen(f.tree, 0, "folder");
    f.lay_out(900);
    EXPECT_TRUE(f.tree.at(*f.tree.find_descendant(folder, "moving")).no_uia);
    EXPECT_FALSE(has_op(run(f, folder).ops, "loader"));
}

// A disabled card draws its panel, texts and slots inside a half-opacity layer, then draws the
// switch after the layer is popped, at full opacity.
TEST(SettingCard, ADisabledCardDimsItsPanelTextsAndSlotsButNotItsControls) {
    Scene s;
    const std::uint32_t card = build_setting_card_specimen(s.tree, 0, "disabled");
    const std::uint32_t action = *s.tree.find_descendant(card, "c-action");
    std::vector<SlotAlt> alts = {SlotAlt{SlotAlt::Hint{stat("A hint")}}};
    // A slot is added to the action area after building, so the dimmed group also has a slot in
    // it.
    slot::add(s.tree, action, alts, 0, SizeKind::Fit, 0);
    s.lay_out(900);
    const std::vector<std::string> ops = run(s, card).ops;
    ASSERT_FALSE(ops.empty());
    // The very first op must open the layer; the `,0.50)` ending is its opacity.
    EXPECT_TRUE(ops.front().rfind("push_layer(", 0) == 0 && ops.front().find(",0.50)") != std::string::npos)
        << ops.front();
    const auto pop = std::find(ops.begin(), ops.end(), "pop_layer()");
    ASSERT_NE(pop, ops.end());
    const Rect toggle = s.tree.at(*s.tree.find_descendant(card, "toggle")).rect;
    // Keeps `rect_args` up to its second comma, that is the toggle's x and y. For example,
    // "312.00,44.00,40.00,20.00" becomes "312.00,44.00", which matches any op drawn at the
    // switch's origin.
    const std::string at_toggle =
        rect_args(toggle).substr(0, rect_args(toggle).find(',', rect_args(toggle).find(',') + 1));
    const auto is_toggle = [&](const std::string& o) { return o.find(at_toggle) != std::string::npos; };
    // Nothing at the switch's origin may come before the pop, and something must come after it.
    EXPECT_TRUE(std::none_of(ops.begin(), pop, is_toggle)) << "the switch is drawn at full opacity";
    EXPECT_TRUE(std::any_of(pop, ops.end(), is_toggle));
    EXPECT_TRUE(std::any_of(ops.begin(), pop, [](const std::string& o) { return o.rfind("text(", 0) == 0; }));

    // High contrast uses no opacity layer at all for a disabled card.
    Scene hc(false, true);
    const std::uint32_t hc_card = build_setting_card_specimen(hc.tree, 0, "disabled");
    hc.lay_out(900);
    EXPECT_FALSE(has_op(run(hc, hc_card).ops, "push_layer"));
}

// ---- headings and badge -----------------------------------------------------------------------------

TEST(Headings, SectionHeadingDefaultTextAndShrinkFloor) {
    // With empty props the heading takes its default key, a shrink floor of 13 and the named
    // section-title style.
    Tree t;
    const Node& plain = t.at(section_heading::build(t, 0, {}));
    EXPECT_EQ(key_of(plain.text), "options.section.history.title");
    EXPECT_EQ(plain.layout.fit_min, 13);
    EXPECT_EQ(plain.layout.text_style, text::Style::named(text::Style::Kind::SectionTitle));
    BuildProps p;
    // A given label replaces the default text and is stored as static text.
    p.label = stat("Given");
    EXPECT_EQ(std::get<NodeText::Static>(t.at(section_heading::build(t, 0, p)).text.value).text, "Given");
}

TEST(Headings, SectionHeadingShrinksToFitButNotBelowThirteen) {
    // The heading sits in a column fixed at 120 wide, so a long label has to shrink to fit.
    const auto fitted = [](std::string_view label) {
        Scene s;
        const std::uint32_t column =
            s.tree.push_node(0, parts::sized({}, SizeSpec::fixed(120), SizeSpec::fit(), Direction::Column));
        BuildProps p;
        p.label = stat(label);
        const std::uint32_t h = section_heading::build(s.tree, column, p);
        s.lay_out(400);
        return s.tree.at(h).fitted_scale * 20;  // the drawn size in px (0: not shrunk)
    };
    // A scale of 0 means no shrinking was needed.
    EXPECT_EQ(fitted("Saved"), 0) << "fits at 20 px";
    // A medium label shrinks to a size strictly between the floor and 20.
    const float smaller = fitted("Notifications");
    EXPECT_GT(smaller, 13);
    EXPECT_LT(smaller, 20);
    // A label too long for any size stops at exactly the floor of 13.
    EXPECT_FLOAT_EQ(fitted("Incomprehensibilities-and-more"), 13) << "the floor";
}

// The `action` variant rebuilds the heading with its default key, whatever label it was built
// with. It becomes a title, an untagged spacer at least 16 wide, and a secondary button, in a
// wrapping row 553 wide.
TEST(Headings, ViewHeadingActionAndNotice) {
    Tree t;
    BuildProps p;
    p.label = stat("Whatever it was built with");
    const std::uint32_t h = view_heading::build(t, 0, p);
    view_heading::set_variant(t, h, "action");
    EXPECT_EQ(key_of(t.at(t.at(h).children[0]).text), "rail.item.history.label");
    EXPECT_EQ(tags_of(t, h), (std::vector<std::string_view>{"vh-title", "", "btn-secondary"}));
    EXPECT_EQ(t.at(t.at(h).children[1]).layout.min_width, 16);
    EXPECT_EQ(t.at(h).layout.width.value, 553);
    EXPECT_TRUE(t.at(h).layout.wrap);

    // The `notice` variant puts a slot in third place with value 1.
    const std::uint32_t n = view_heading::build(t, 0, {});
    view_heading::set_variant(t, n, "notice");
    EXPECT_EQ(tags_of(t, n), (std::vector<std::string_view>{"vh-title", "", "slot"}));
    EXPECT_EQ(t.at(t.at(n).children[2]).value, 1);
    // A state word such as `hover` rebuilds the heading with the title alone.
    const std::uint32_t other = view_heading::build(t, 0, {});
    view_heading::set_variant(t, other, "hover");
    EXPECT_EQ(t.at(other).children.size(), 1u);
}

// Badge colours in the dark and light themes, and in high contrast, which ignores the variant.
TEST(Badge, ColourTableInBothThemesAndHighContrast) {
    Scene dark, light(true), contrast(false, true);
    const Theme d = dark.frame.theme(), l = light.frame.theme(), hc = with_system_colours(contrast.frame.theme());
    struct Case {
        std::string_view variant;
        Color fill, border, light_label, dark_label;
    };
    // Fill and border are the same in both themes; only the label differs. Any unknown word takes
    // the `not-running` colours.
    const Case cases[] = {
        {"update", Color::hex(0xFF7A1A, 0.12f), Color::hex(0xFF7A1A, 0.35f), Color::hex(0x9E4506), d.palette.accent},
        {"running", Color::hex(0x2FA84F, 0.12f), Color::hex(0x2FA84F, 0.35f), Color::hex(0x1B6E32), d.palette.success},
        {"not-running", Color::hex(0xE5484D, 0.12f), Color::hex(0xE5484D, 0.35f), Color::hex(0xB42328),
         Color::hex(0xF26B6F)},
        {"anything", Color::hex(0xE5484D, 0.12f), Color::hex(0xE5484D, 0.35f), Color::hex(0xB42328),
         Color::hex(0xF26B6F)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant));
        const badge::Colours dc = badge::colours(c.variant, d), lc = badge::colours(c.variant, l);
        EXPECT_EQ(colour_of(dc.fill), colour_of(c.fill));
        EXPECT_EQ(colour_of(dc.border), colour_of(c.border));
        EXPECT_EQ(colour_of(dc.label), colour_of(c.dark_label));
        EXPECT_EQ(colour_of(lc.label), colour_of(c.light_label));
        // In high contrast every variant uses `button_face` for the fill and `button_text` for
        // both the border and the label.
        const badge::Colours hcc = badge::colours(c.variant, hc);
        EXPECT_EQ(colour_of(hcc.fill), colour_of(hc.button_face));
        EXPECT_EQ(colour_of(hcc.border), colour_of(hc.button_text));
        EXPECT_EQ(colour_of(hcc.label), colour_of(hc.button_text));
    }
    // `unavailable` draws from the palette instead of fixed colours; it is checked in the light
    // theme.
    const badge::Colours u = badge::colours("unavailable", l);
    EXPECT_EQ(colour_of(u.fill), colour_of(l.palette.card_right));
    EXPECT_EQ(colour_of(u.border), colour_of(l.palette.border_main));
    EXPECT_EQ(colour_of(u.label), colour_of(l.palette.text_secondary));
}

// An unknown word is stored as `not-running` with that status's label and no orb. `running` adds
// the orb and two effect entries on the badge itself.
TEST(Badge, UnknownWordGivesNotRunningAndOnlyARunningOrbitOrbits) {
    Scene s;
    const std::uint32_t b = badge::build(s.tree, 0, {});
    badge::set_variant(s.tree, b, "sparkling");
    EXPECT_EQ(s.tree.at(b).variant, "not-running");
    EXPECT_EQ(key_of(s.tree.at(*s.tree.find_descendant(b, "lbl")).text), "common.status.not_running.label");
    EXPECT_FALSE(s.tree.find_descendant(b, "orb"));
    badge::set_variant(s.tree, b, "running");
    EXPECT_EQ(effect_pairs(s.tree.at(b)), (std::vector<std::pair<int, int>>{{5, 0}, {5, 2}}));
    ASSERT_TRUE(s.tree.find_descendant(b, "orb"));
    s.lay_out(900);
    // Without a running effect phase the running badge is drawn lit (orb dot only). Arcs appear
    // only when effect 5 is running on this badge's own node.
    EXPECT_FALSE(has_op(run(s, b).ops, "orbit_arcs")) << "lit, not orbiting";
    EXPECT_TRUE(has_op(run(s, b).ops, "orb_dot"));
    EXPECT_TRUE(has_op(run(s, b, false, {{5, b, 0.3f}}).ops, "orbit_arcs"));
    // A phase for another node index leaves the badge still, so the painter matches the effect to
    // its node.
    EXPECT_FALSE(has_op(run(s, b, false, {{5, b + 100, 0.3f}}).ops, "orbit_arcs")) << "another node's orbit";
}

// ---- shell ------------------------------------------------------------------------------------------

TEST(Shell, RailItemVariantsAndDisabledHover) {
    // An entry pushed before `active` is gone afterwards: the variant replaces the item's effect
    // list with its own single pair.
    Tree t;
    const std::uint32_t item = rail_item::build(t, 0, {});
    t.at(item).effects.push_back({1, 0, 0});
    rail_item::set_variant(t, item, "active");
    EXPECT_EQ(effect_pairs(t.at(item)), (std::vector<std::pair<int, int>>{{0, 3}}));
    EXPECT_TRUE(look::has(t.at(item), flags::ACTIVE));
    const std::uint32_t hovered = rail_item::build(t, 0, {});
    rail_item::set_variant(t, hovered, "hover");
    EXPECT_EQ(effect_pairs(t.at(hovered)), (std::vector<std::pair<int, int>>{{1, 0}}));

    // Hovered and disabled together: no hover tint, a secondary-colour label, and an op naming
    // `idle`.
    Scene s;
    const std::uint32_t off = rail_item::build(s.tree, 0, {});
    s.tree.at(off).flags = flags::HOVER | flags::DISABLED;
    s.lay_out(300);
    const Palette& p = s.frame.theme().palette;
    const Painted r = run(s, off);
    EXPECT_FALSE(has_op(r.ops, colour_of(p.hover_tint)));
    EXPECT_TRUE(has_op(only(r.ops, "text("), colour_of(p.text_secondary)));
    EXPECT_TRUE(has_op(r.ops, "idle"));
}

// In both themes the active item's history icon uses a colour with non-zero alpha: `accent_edge`
// when light, `accent` when dark.
TEST(Shell, ActiveRailItemIconKeepsAVisibleColour) {
    for (const bool light : {false, true}) {
        Scene s(light);
        const std::uint32_t item = rail_item::build(s.tree, 0, {});
        rail_item::set_variant(s.tree, item, "active");
        s.lay_out(300);
        const Palette& p = s.frame.theme().palette;
        const Color expected = light ? p.accent_edge : p.accent;
        EXPECT_GT(expected.alpha, 0);
        EXPECT_TRUE(has_op(only(run(s, item).ops, "icon("), "history " + colour_of(expected))) << light;
    }
}

// Targets for each caption button: the tag, the state flags and the theme pick the background and
// glyph colours.
TEST(Shell, CaptionButtonColours) {
    Scene dark, light(true), contrast(false, true);
    const Theme d = dark.frame.theme(), l = light.frame.theme(), hc = with_system_colours(contrast.frame.theme());
    const Color white = Color::hex(0xFFFFFF);
    struct Case {
        std::string_view tag;
        std::uint16_t state;
        const Theme* theme;
        Color background, glyph;
    };
    // Disabled overrides hover with a transparent background and the secondary glyph. Pressed wins
    // over hover, as the dark `max` row shows. An idle `restore` is transparent. In high contrast
    // a hovered close takes `highlight`, while a pressed minimize stays on `button_face`.
    const Case cases[] = {
        {"winbtn-close", flags::HOVER, &d, d.palette.danger, white},
        {"winbtn-close", flags::PRESSED, &l, l.palette.danger_active, white},
        {"winbtn-close", flags::HOVER | flags::DISABLED, &d, look::with_alpha(d.palette.text_primary, 0),
         d.palette.text_secondary},
        {"winbtn-min", flags::HOVER, &l, Color::hex(0x000000, 0.07f), l.palette.text_primary},
        {"winbtn-min", flags::HOVER, &d, d.palette.card_hover, d.palette.text_primary},
        {"winbtn-max", flags::PRESSED, &l, Color::hex(0x000000, 0.14f), l.palette.text_secondary},
        {"winbtn-max", flags::PRESSED | flags::HOVER, &d, d.palette.card_right, d.palette.text_primary},
        {"winbtn-restore", 0, &d, look::with_alpha(d.palette.text_primary, 0), d.palette.text_secondary},
        {"winbtn-close", flags::HOVER, &hc, hc.highlight, hc.highlight_text},
        {"winbtn-min", flags::PRESSED, &hc, hc.button_face, hc.button_text},
    };
    for (const Case& c : cases) {
        const winbtn::Targets t = winbtn::targets(c.tag, c.state, *c.theme);
        EXPECT_EQ(colour_of(t.background), colour_of(c.background)) << c.tag << " " << c.state;
        EXPECT_EQ(colour_of(t.glyph), colour_of(c.glyph)) << c.tag << " " << c.state;
    }
}

// An idle minimize button issues no `fill_rect`. An unknown `winbtn-` tag is kept as it is but
// gets the close button's name key and glyph.
TEST(Shell, CaptionButtonIdleDrawsNoFillAndAnUnknownTagIsAClose) {
    Scene s;
    const std::uint32_t b = winbtn::add(s.tree, 0, "winbtn-min");
    const std::uint32_t odd = winbtn::add(s.tree, 0, "winbtn-odd");
    s.lay_out(300);
    EXPECT_EQ(only(run(s, b).ops, "fill_rect").size(), 0u);
    EXPECT_EQ(s.tree.at(odd).tag, "winbtn-odd");
    EXPECT_EQ(*s.tree.at(odd).name_key, "common.window.close.name");
    EXPECT_EQ(s.tree.at(s.tree.at(odd).children[0]).variant, "win-close");
    // Clearing the glyph node's variant leaves no icon name, and the idle button then issues no
    // operations at all.
    s.tree.at(s.tree.at(b).children[0]).variant = {};
    EXPECT_TRUE(run(s, b).ops.empty()) << "no glyph for an empty icon name";
}

// The drawing calls of a painter run against those of the logo drawn directly.
std::vector<std::string> draws_of(const Tree& tree, std::uint32_t node, const Theme& theme) {
    testing::TracePainter tp;
    registry::find_spec(tree.at(node).tag)->paint(tp.p, tree, node, theme);
    return tp.draws();
}
std::vector<std::string> logo_draws(LogoForm form, Rect r) {
    testing::TracePainter tp;
    tp.p.logo(form, r);
    return tp.draws();
}

// `mark_form` switches at the boundary between 24 and 25: 24 and below gives the small mark, 25
// and above the full mark, each with an on-light or on-dark form chosen by the theme.
TEST(Shell, MarkFormsByLaidOutWidthInTheLogoAndTheTrayHead) {
    EXPECT_EQ(mark_form(24, true), LogoForm::SmallMarkOnLight);
    EXPECT_EQ(mark_form(24, false), LogoForm::SmallMarkOnDark);
    EXPECT_EQ(mark_form(25, true), LogoForm::MarkOnLight);
    EXPECT_EQ(mark_form(25, false), LogoForm::MarkOnDark);
    for (const bool light : {false, true})
        for (const float w : {24.0f, 25.0f}) {
            Scene s(light);
            // A hand-built logo whose only child is a `mark` box of width w, so the width actually
            // laid out decides the form.
            const std::uint32_t l = s.tree.push_node(0, parts::sized("logo", SizeSpec::fit(), SizeSpec::fit()));
            s.tree.push_node(l, parts::fixed_box("mark", w, w, false));
            s.lay_out(300);
            const Rect r = s.tree.at(s.tree.at(l).children[0]).rect;
            const LogoForm expected = w <= 24 ? (light ? LogoForm::SmallMarkOnLight : LogoForm::SmallMarkOnDark)
                                              : (light ? LogoForm::MarkOnLight : LogoForm::MarkOnDark);
            // The logo painter's draws must be exactly the direct logo draws for the expected form
            // at the mark's rect.
            EXPECT_EQ(draws_of(s.tree, l, s.frame.theme()), logo_draws(expected, r)) << w << " " << light;
        }
    // The tray head's mark, made 24 or 25 wide.
    for (const float w : {24.0f, 25.0f}) {
        Scene s;
        // The tray head's mark is resized to w by w. The menu paints many other things, so the
        // mark's draws only need to appear as one unbroken run inside the menu's draws.
        const std::uint32_t m = tray_menu::build(s.tree, 0, {});
        const std::uint32_t mark = *s.tree.find_descendant(m, "app-mark");
        s.tree.at(mark).layout.width = SizeSpec::fixed(w);
        s.tree.at(mark).layout.height = SizeSpec::fixed(w);
        s.lay_out(400);
        const std::vector<std::string> all = draws_of(s.tree, m, s.frame.theme());
        const std::vector<std::string> mark_draws =
            logo_draws(w <= 24 ? LogoForm::SmallMarkOnDark : LogoForm::MarkOnDark, s.tree.at(mark).rect);
        EXPECT_TRUE(std::search(all.begin(), all.end(), mark_draws.begin(), mark_draws.end()) != all.end()) << w;
    }
    // In high contrast the app mark in the window text colour.
    Scene hc(false, true);
    // In high contrast the logo draws its app mark in `window_text`, which is checked by comparing
    // against a direct `app_mark` call at the mark's rect.
    const std::uint32_t l = logo::build(hc.tree, 0, {});
    hc.lay_out(300);
    const Theme t = with_system_colours(hc.frame.theme());
    testing::TracePainter direct;
    direct.p.app_mark(hc.tree.at(*hc.tree.find_descendant(l, "mark")).rect, t.window_text);
    const std::vector<std::string> all = draws_of(hc.tree, l, t);
    const std::vector<std::string> mark = direct.draws();
    EXPECT_TRUE(std::search(all.begin(), all.end(), mark.begin(), mark.end()) != all.end());
}

// ---- status orb and monitoring card -----------------------------------------------------------------

TEST(StatusOrb, SetVariantTable) {
    struct Case {
        std::string_view word, variant;
        float size;
        bool live;
    };
    // Each word's stored variant, size and whether it carries live entries. The `small-` words and
    // `default` give size 12, the rest 14. `default` stores `off`.
    const Case cases[] = {
        {"live", "live", 14, true}, {"small-live", "live", 12, true}, {"orbiting", "orbiting", 14, false},
        {"off", "off", 14, false},  {"small-off", "off", 12, false},  {"default", "off", 12, false},
    };
    for (const Case& c : cases) {
        Tree t;
        const std::uint32_t o = status_orb::build(t, 0, {});
        // Switching to `orbiting` first lets each case show that the next variant does not keep
        // entries from an earlier one.
        status_orb::set_variant(t, o, "orbiting");  // releases the entries first
        status_orb::set_variant(t, o, c.word);
        EXPECT_EQ(t.at(o).variant, c.variant) << c.word;
        EXPECT_EQ(t.at(o).layout.width.value, c.size) << c.word;
        EXPECT_EQ(t.at(o).layout.height.value, c.size) << c.word;
        const std::vector<std::pair<int, int>> live_entries = {{5, 0}, {5, 2}};
        const std::vector<std::pair<int, int>> none;
        // Only the live variants carry the pairs {5,0} and {5,2}; all the others carry none.
        EXPECT_EQ(effect_pairs(t.at(o)), c.live ? live_entries : none) << c.word;
    }
    // `sample_for` returns `small` for `small` and for words starting with `small-`. A shorter
    // prefix, or an unrelated word, gives an empty string.
    EXPECT_EQ(status_orb::sample_for("small"), "small");
    EXPECT_EQ(status_orb::sample_for("small-off"), "small");
    EXPECT_EQ(status_orb::sample_for("smal"), "");
    EXPECT_EQ(status_orb::sample_for("live"), "");
}

// The `orbiting` variant draws arcs with no effect phase running. A freshly built orb draws none.
TEST(StatusOrb, OrbitingWithoutARunningEntryStillOrbits) {
    Scene s;
    const std::uint32_t o = status_orb::build(s.tree, 0, {});
    status_orb::set_variant(s.tree, o, "orbiting");
    s.lay_out(300);
    EXPECT_TRUE(has_op(run(s, o).ops, "orbit_arcs"));
    Scene live;
    const std::uint32_t l = status_orb::build(live.tree, 0, {});
    live.lay_out(300);
    EXPECT_FALSE(has_op(run(live, l).ops, "orbit_arcs"));
}

TEST(Monitoring, LiveRuleOwnRecordEntryAndAnimationMarks) {
    Scene s;
    // Root padding of 40 places the card 40 in from each edge, so the orb's bounds grown by 24
    // still lie at positive coordinates.
    s.tree.at(0).layout.padding = Sides::all(40);
    BuildProps on;
    // `value = 1` builds the card with its switch on.
    on.value = 1;
    const std::uint32_t card = monitoring::build(s.tree, 0, on);
    s.lay_out(300);
    const std::uint32_t orb = *s.tree.find_descendant(card, "orb");
    const std::uint32_t toggle = *s.tree.find_descendant(card, "toggle");
    // Live needs the switch on and an orb that is not `off`. Turning only the orb off is enough to
    // end it, and restoring the orb's empty variant makes the card live again.
    EXPECT_TRUE(monitoring::live(s.tree, card));
    s.tree.at(orb).variant = "off";
    EXPECT_FALSE(monitoring::live(s.tree, card)) << "switch on, orb off";
    s.tree.at(orb).variant = {};
    monitoring::set_variant(s.tree, card, "off");
    EXPECT_FALSE(monitoring::live(s.tree, card));
    // `hover` on the card sets hover on its switch and keeps the switch on.
    monitoring::set_variant(s.tree, card, "hover");
    EXPECT_EQ(s.tree.at(toggle).flags, flags::HOVER | flags::ON);

    // The orb's entry with bounds grown by 24, then the card continuing in an entry of its own key.
    const Painted rec = run(s, card, true);
    ASSERT_GE(rec.entries.size(), 3u);
    EXPECT_EQ(rec.entries[0].key, static_cast<std::int32_t>(card));
    EXPECT_EQ(rec.entries[1].key, static_cast<std::int32_t>(orb));
    const Rect r = s.tree.at(orb).rect;
    // The orb's bounds are its rect widened by 24 on each side, rounded outwards. For example, x
    // 52.5 gives a left edge of floor(28.5) = 28.
    EXPECT_EQ(rec.entries[1].bounds.left, static_cast<std::int32_t>(std::floor(r.x - 24)));
    EXPECT_EQ(rec.entries[1].bounds.right, static_cast<std::int32_t>(std::ceil(r.x + r.w + 24)));
    EXPECT_EQ(rec.entries[2].key, static_cast<std::int32_t>(card));
    EXPECT_EQ(rec.entries[2].bounds, rec.entries[0].bounds);

    // Whether one paint with the given effect phases marks the frame as animating.
    const auto marks = [&](Scene& sc, std::vector<EffectPhase> fx) {
        return has_op(run(sc, card, false, fx).ops, "mark_animating");
    };
    // Effect 5 on the card at phase 0.5 marks the frame. At phase 1.0, with no phase, or with the
    // phase on the orb instead of the card, nothing is marked.
    EXPECT_TRUE(marks(s, {{5, card, 0.5f}}));
    EXPECT_FALSE(marks(s, {{5, card, 1.0f}})) << "the orbit has ended";
    EXPECT_FALSE(marks(s, {})) << "not orbiting";
    EXPECT_FALSE(marks(s, {{5, orb, 0.5f}})) << "the card carries the effects";
    Scene off;
    const std::uint32_t off_card = monitoring::build(off.tree, 0, {});
    off.lay_out(300);
    // A card built switched off, and a high-contrast card, never mark the frame, even while the
    // effect is running on them.
    EXPECT_FALSE(has_op(run(off, off_card, false, {{5, off_card, 0.5f}}).ops, "mark_animating")) << "not live";
    Scene hc(false, true);
    const std::uint32_t hc_card = monitoring::build(hc.tree, 0, on);
    hc.lay_out(300);
    EXPECT_FALSE(has_op(run(hc, hc_card, false, {{5, hc_card, 0.5f}}).ops, "mark_animating"));
}

// Registered kinds built without their usual parts still paint what they have, and none of these
// calls fails.
TEST(Shell, KindsMissingAPartDrawWhatTheyHave) {
    Scene s;
    const std::uint32_t logo = s.tree.push_node(0, parts::sized("logo", SizeSpec::fixed(40), SizeSpec::fixed(40)));
    Node card = parts::sized("monitoring", SizeSpec::fixed(184), SizeSpec::fixed(40), Direction::Row);
    const std::uint32_t bare = s.tree.push_node(0, std::move(card));
    const std::uint32_t menu = menu::append_root(s.tree, 0, "tray-menu", 260, std::nullopt);
    s.tree.push_node(menu, parts::sized("head", SizeSpec::fill(), SizeSpec::fixed(20)));
    const std::uint32_t orbless = badge::append(s.tree, 0, "running");
    // Retagging the badge's first child means no `orb` is found, so no orb operation is drawn.
    s.tree.at(s.tree.at(orbless).children[0]).tag = "unknown";
    s.lay_out(600);
    // A logo with no `mark` child issues no operations.
    EXPECT_TRUE(run(s, logo).ops.empty());
    // A bare monitoring card draws only its panel's two fills.
    EXPECT_EQ(run(s, bare).ops.size(), 2u) << "the card's two fills";
    EXPECT_FALSE(run(s, menu).ops.empty());
    EXPECT_FALSE(has_op(run(s, orbless).ops, "orb_"));
}

// ---- tray menu --------------------------------------------------------------------------------------

TEST(TrayMenu, ChildOrderAndTheBoldOpenRow) {
    // The tray menu's children in order: the head, then seven items grouped by separators.
    Tree t;
    const std::uint32_t m = tray_menu::build(t, 0, {});
    EXPECT_EQ(t.at(m).tag, "tray-menu");
    EXPECT_EQ(tags_of(t, m),
              (std::vector<std::string_view>{"head", "sep", "menu-item", "sep", "menu-item", "menu-item", "menu-item",
                                             "menu-item", "sep", "menu-item", "sep", "menu-item"}));
    // `item_indices` returns just the seven `menu-item` rows, so `rows[5]` is the monitoring row.
    const std::vector<std::uint32_t> rows = menu::item_indices(t, m);
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Node& label = t.at(*t.find_descendant(rows[i], "lbl"));
        // Only the first row's label, `open`, has a style with weight 600. The other labels have
        // no style or another weight.
        EXPECT_EQ(label.layout.text_style && label.layout.text_style->weight == 600, i == 0) << i;
    }
    EXPECT_EQ(key_of(t.at(*t.find_descendant(rows[0], "lbl")).text), "tray.menu.open.label");
    EXPECT_EQ(t.at(rows[5]).variant, "monitoring");
    EXPECT_EQ(t.at(*t.find_descendant(m, "orb")).variant, "live");
    EXPECT_EQ(tags_of(t, *t.find_descendant(m, "head")), (std::vector<std::string_view>{"app-mark", ""}));
}

TEST(TrayMenu, StatusWords) {
    struct Case {
        std::string_view word, status, orb, monitoring;
    };
    // Each status word sets the status text's key, the orb's variant and the monitoring row's
    // label together. `stopped` offers to start again rather than to turn on.
    const Case cases[] = {
        {"on", "tray.menu.status_on.label", "live", "tray.menu.turn_off.label"},
        {"off", "tray.menu.status_off.label", "off", "tray.menu.turn_on.label"},
        {"stopped", "tray.menu.status_stopped.label", "off", "options.status.start_again.label"},
    };
    for (const Case& c : cases) {
        Tree t;
        const std::uint32_t m = tray_menu::build(t, 0, {});
        tray_menu::set_variant(t, m, c.word);
        EXPECT_EQ(key_of(t.at(*t.find_descendant(m, "status")).text), c.status);
        EXPECT_EQ(t.at(*t.find_descendant(m, "orb")).variant, c.orb);
        EXPECT_EQ(key_of(t.at(*t.find_descendant(menu::item_indices(t, m)[5], "lbl")).text), c.monitoring);
    }
    Tree t;
    const std::uint32_t m = tray_menu::build(t, 0, {});
    // `hover` and `focus` both act on the third item row.
    tray_menu::set_variant(t, m, "hover");
    EXPECT_TRUE(look::has(t.at(menu::item_indices(t, m)[2]), flags::HOVER));
    tray_menu::set_variant(t, m, "focus");
    EXPECT_TRUE(look::focus_visible(t.at(menu::item_indices(t, m)[2])));
}

TEST(TrayMenu, SetStatusWithoutAMonitoringRowChangesOnlyStatusAndOrb) {
    Tree t;
    const std::uint32_t m = tray_menu::build(t, 0, {});
    // Clearing row 5's variant leaves the menu with no row marked as the monitoring row.
    t.at(menu::item_indices(t, m)[5]).variant = {};
    const std::string before = key_of(t.at(*t.find_descendant(menu::item_indices(t, m)[5], "lbl")).text).data();
    // `set_status` still updates the status text and the orb, but with no monitoring row it writes
    // the given label into no row at all.
    tray_menu::set_status(t, m, "tray.menu.status_off.label", false, "tray.menu.turn_on.label");
    EXPECT_EQ(key_of(t.at(*t.find_descendant(m, "status")).text), "tray.menu.status_off.label");
    EXPECT_EQ(t.at(*t.find_descendant(m, "orb")).variant, "off");
    for (std::uint32_t row : menu::item_indices(t, m))
        EXPECT_NE(key_of(t.at(*t.find_descendant(row, "lbl")).text), "tray.menu.turn_on.label");
}

// The operations of menu::paint alone on the node.
std::vector<std::string> menu_ops(Scene& s, std::uint32_t m) {
    return traced([&](Painter& p) { menu::paint(p, s.tree, m, with_system_colours(s.frame.theme())); });
}

// A tray menu with no head paints exactly what a plain menu paints.
TEST(TrayMenu, MenuPaintFirstAndWithoutAHeadAPlainMenu) {
    Scene s;
    const std::uint32_t headless = menu::append_root(s.tree, 0, "tray-menu", 260, std::nullopt);
    menu::append_item(s.tree, headless, stat("Open"), "eye");
    s.lay_out(600);
    EXPECT_EQ(run(s, headless).ops, menu_ops(s, headless));

    Scene full;
    const std::uint32_t m = tray_menu::build(full.tree, 0, {});
    full.lay_out(600);
    const std::vector<std::string> plain = menu_ops(full, m);
    const std::vector<std::string> tray_ops = run(full, m).ops;
    ASSERT_GT(tray_ops.size(), plain.size());
    // With a head, the plain menu's operations come first, unchanged, and the head's operations,
    // which include an orb dot, follow them.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), tray_ops.begin())) << "the menu first, then the head";
    EXPECT_TRUE(has_op(std::vector<std::string>(tray_ops.begin() + long(plain.size()), tray_ops.end()), "orb_dot"));
}

// ---- featured card, stat tile, identity card, help links --------------------------------------------

TEST(FeaturedCard, TileFillAndIconOnlyWhenNamed) {
    // `eye` names an icon, `""` names none, and `none` retags the icon node so that it is no
    // longer an icon node.
    for (const std::string_view icon : {"eye", "", "none"}) {
        Scene s;
        const std::uint32_t c = featured_card::build(s.tree, 0, {});
        const std::uint32_t tile = *s.tree.find_descendant(c, "tile");
        const std::uint32_t i = s.tree.at(tile).children[0];
        if (icon == "none") s.tree.at(i).tag = "unused";
        else s.tree.at(i).variant = icon;
        s.lay_out(900);
        const Painted r = run(s, c);
        // The tile's fill (radius 12, the success green at alpha 0.14) is drawn in every case;
        // only the icon op depends on the name.
        EXPECT_TRUE(has_op(r.ops,
                           "fill_rect(" + rect_args(s.tree.at(tile).rect) + ",12.00 " +
                               colour_of(look::with_alpha(look::success_green, 0.14f)) + ")"))
            << icon;
        EXPECT_EQ(has_op(only(r.ops, "icon("), "eye"), icon == "eye") << icon;
    }
}

// A row of three tiles is a `stat-tile` node with variant `row`. It keeps `hover` on itself, not
// on its tiles.
TEST(StatTile, RowOfThreeDrawsNoPanelAndEachTileReadsItsOwnFlags) {
    Scene s(false, true);
    const std::uint32_t row = stat_tile::build(s.tree, 0, {});
    stat_tile::set_variant(s.tree, row, "row-of-three");
    stat_tile::set_variant(s.tree, row, "hover");
    s.lay_out(900);
    EXPECT_EQ(s.tree.at(row).tag, "stat-tile");
    EXPECT_EQ(s.tree.at(row).variant, "row");
    ASSERT_EQ(s.tree.at(row).children.size(), 3u);
    // The sample value is preformatted owned text with a thousands separator.
    EXPECT_EQ(std::get<NodeText::Owned>(s.tree.at(*s.tree.find_descendant(row, "stat-v")).text.value).text, "128,406");
    const Theme t = with_system_colours(s.frame.theme());
    const Painted r = run(s, row);
    // No op at the row's own rect, and exactly one stroke per tile in high contrast.
    EXPECT_FALSE(has_op(r.ops, rect_args(s.tree.at(row).rect))) << "no panel of the row's own";
    EXPECT_EQ(only(r.ops, "stroke_rect").size(), 3u);
    // No highlight anywhere, because each tile reads its own flags and none of the tiles is
    // hovered.
    EXPECT_FALSE(has_op(r.ops, colour_of(t.highlight))) << "the row's hover is not the tiles'";
}

// The `missed` tile draws three texts. The third is in the warning colour: a fixed value in the
// light theme, the palette's `warning` in the dark one.
TEST(StatTile, MissedCaptionAndHighContrastStates) {
    for (const bool light : {false, true}) {
        Scene s(light);
        const std::uint32_t tile = stat_tile::build(s.tree, 0, {});
        stat_tile::set_variant(s.tree, tile, "missed");
        s.lay_out(900);
        EXPECT_EQ(s.tree.at(tile).tag, "stat-tile");
        const Color warning = light ? Color::hex(0x8A5300) : s.frame.theme().palette.warning;
        const std::vector<std::string> texts = only(run(s, tile).ops, "text(");
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_TRUE(has_op({texts[2]}, colour_of(warning))) << light;
    }
    Scene hc(false, true);
    const std::uint32_t tile = stat_tile::build(hc.tree, 0, {});
    hc.lay_out(900);
    const Theme t = with_system_colours(hc.frame.theme());
    // Sets the tile's flags in place and repaints, so every state uses the same laid-out tile.
    const auto state = [&](std::uint16_t f) {
        hc.tree.at(tile).flags = f;
        return run(hc, tile).ops;
    };
    // Disabled wins over hover: the stroke stays `button_text` and every text turns `gray_text`.
    // Pointer-inside alone turns both the stroke and the texts to `highlight`.
    const std::vector<std::string> hovered_disabled = state(flags::HOVER | flags::DISABLED);
    EXPECT_TRUE(has_op(only(hovered_disabled, "stroke_rect"), colour_of(t.button_text)));
    for (const std::string& o : only(hovered_disabled, "text(")) EXPECT_TRUE(has_op({o}, colour_of(t.gray_text)));
    const std::vector<std::string> inside = state(flags::POINTER_INSIDE);
    EXPECT_TRUE(has_op(only(inside, "stroke_rect"), colour_of(t.highlight)));
    for (const std::string& o : only(inside, "text(")) EXPECT_TRUE(has_op({o}, colour_of(t.highlight)));
}

TEST(DataCards, SampleLookups) {
    // `stat_tile::sample_for` answers `error` itself, gives "" for state words and unknown words,
    // and passes the other words to `data::sample_for`.
    const std::pair<std::string_view, std::string_view> stat[] = {
        {"error", "error"},
        {"hover", ""},
        {"extra", ""},
        {"missed", data::sample_for("missed")},
        {"row-of-three", data::sample_for("row-of-three")},
        {"folder", data::sample_for("folder")},
    };
    for (const auto& [word, sample] : stat) EXPECT_EQ(stat_tile::sample_for(word), sample) << word;
    // The registry's sample functions are compared by address, which pins which function each kind
    // uses.
    EXPECT_EQ(registry::find_spec("featured-card")->sample_for, &registry::sample_none);
    EXPECT_EQ(registry::find_spec("identity-card")->sample_for, &registry::sample_none);
    EXPECT_EQ(registry::find_spec("help-links")->sample_for, &data::sample_for);
    EXPECT_EQ(registry::find_spec("stat-tile")->sample_for, &stat_tile::sample_for);
}

// An identity card draws no shadow even when hovered with the pointer inside. Only `copied` marks
// its small button as done.
TEST(IdentityCard, NeverHoveredAndCopiedIsDone) {
    Scene s;
    const std::uint32_t c = identity_card::build(s.tree, 0, {});
    s.tree.at(c).flags = flags::HOVER | flags::POINTER_INSIDE;
    s.lay_out(900);
    EXPECT_FALSE(has_op(run(s, c).ops, "shadow("));
    identity_card::set_variant(s.tree, c, "copied");
    EXPECT_TRUE(look::has(s.tree.at(*s.tree.find_descendant(c, "btn-small")), flags::DONE));
    Tree t;
    const std::uint32_t other = identity_card::build(t, 0, {});
    identity_card::set_variant(t, other, "hover");
    EXPECT_FALSE(look::has(t.at(*t.find_descendant(other, "btn-small")), flags::DONE));
}

TEST(HelpLinks, PlaceholderFocusAndErrorForms) {
    // Collects every `btn-link` under the root in pre-order, so the last one is the licenses link.
    const auto links = [](const Tree& t, std::uint32_t root) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t d : t.descendants(root))
            if (t.at(d).tag == "btn-link") out.push_back(d);
        return out;
    };
    Tree t;
    const std::uint32_t root = help_links::build(t, 0, {});
    help_links::set_variant(t, root, "placeholder");
    const std::vector<std::uint32_t> all = links(t, root);
    ASSERT_EQ(all.size(), 8u);
    long disabled = 0, notes = 0;
    // `disabled` and `notes` count disabled links and `meta` nodes; the bool from `look::disabled`
    // adds as 0 or 1.
    for (std::uint32_t l : all) disabled += look::disabled(t.at(l));
    for (std::uint32_t d : t.descendants(root)) notes += t.at(d).tag == "meta";
    // Seven of the eight links are disabled and seven notes are shown; the last link, the
    // licenses, stays enabled.
    EXPECT_EQ(disabled, 7);
    EXPECT_EQ(notes, 7);
    EXPECT_FALSE(look::disabled(t.at(all.back()))) << "the licenses stay enabled";

    help_links::set_variant(t, root, "link-focus");
    const std::vector<std::uint32_t> focus = links(t, root);
    // In `link-focus` only the second link shows focus.
    for (std::size_t i = 0; i < focus.size(); ++i) EXPECT_EQ(look::focus_visible(t.at(focus[i])), i == 1) << i;

    // The `error` form rebuilds the root as two cards, and only the first carries an inline
    // message.
    help_links::set_variant(t, root, "error");
    const std::vector<std::uint32_t> cards = t.at(root).children;
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_TRUE(t.find_descendant(cards[0], "inline-message"));
    EXPECT_FALSE(t.find_descendant(cards[1], "inline-message"));
}

// ---- specimen builders ------------------------------------------------------------------------------

TEST(Specimens, RailItemPropsAndPaddingAtTextScaleTwo) {
    // With empty props the item shows the history icon and label key and carries a single effect
    // pair {2,4}.
    Tree t;
    const std::uint32_t plain = rail_item::build(t, 0, {});
    EXPECT_EQ(t.at(t.at(plain).children[0]).variant, "history");
    EXPECT_EQ(key_of(t.at(t.at(plain).children[1]).text), "rail.item.history.label");
    EXPECT_EQ(effect_pairs(t.at(plain)), (std::vector<std::pair<int, int>>{{2, 4}}));
    BuildProps p;
    p.icon = "sliders";
    p.label = stat("Options");
    p.name_key = "rail.item.options.label";
    // Given props replace the icon, give a static label and set the accessible name key.
    const std::uint32_t given = rail_item::build(t, 0, p);
    EXPECT_EQ(t.at(t.at(given).children[0]).variant, "sliders");
    EXPECT_EQ(std::get<NodeText::Static>(t.at(t.at(given).children[1]).text.value).text, "Options");
    EXPECT_EQ(*t.at(given).name_key, "rail.item.options.label");

    // The third `Scene` argument, 2.0, is the text scale used for the insets checked below.
    Scene s(false, false, 2.0f);
    const std::uint32_t item = rail_item::build(s.tree, 0, {});
    s.lay_out(400);
    const Sides in = ::ft::layout::insets(s.tree.at(item), s.frame.env);
    // At text scale 2 the side insets are 12 − 1.6 = 10.4 and the top stays 11. The icon box lays
    // out at 36 wide, to within 0.01.
    EXPECT_FLOAT_EQ(in.left, 12 - 1.6f);
    EXPECT_FLOAT_EQ(in.right, 12 - 1.6f);
    EXPECT_FLOAT_EQ(in.top, 11);
    EXPECT_NEAR(s.tree.at(s.tree.at(item).children[0]).rect.w, 36, 0.01f);
}

TEST(Specimens, FeaturedCardTreeAndEffect) {
    Tree t;
    const std::uint32_t c = featured_card::build(t, 0, {});
    // A featured card is a tile, an untagged middle part and an action area holding a running
    // badge and a secondary button.
    EXPECT_EQ(tags_of(t, c), (std::vector<std::string_view>{"tile", "", "c-action"}));
    // Exactly one entry: effect 0 with parameter 1 and trigger 3.
    ASSERT_EQ(t.at(c).effects.size(), 1u);
    EXPECT_EQ(t.at(c).effects[0].effect, 0);
    EXPECT_EQ(t.at(c).effects[0].parameter, 1u);
    EXPECT_EQ(t.at(c).effects[0].trigger, 3);
    EXPECT_EQ(t.at(t.at(t.at(c).children[0]).children[0]).variant, "eye");
    EXPECT_EQ(tags_of(t, t.at(c).children[2]), (std::vector<std::string_view>{"badge", "btn-secondary"}));
    EXPECT_EQ(t.at(t.at(t.at(c).children[2]).children[0]).variant, "running");
    // The description is a keyed text with two string arguments filled from the sample counts.
    const auto& args = std::get<NodeText::Key>(t.at(*t.find_descendant(c, "c-desc")).text.value).args;
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(std::get<ArgValue::Str>(args[0].value.value).text, "4 folders");
    EXPECT_EQ(std::get<ArgValue::Str>(args[1].value.value).text, "2 drives");
}

// Switches the current language for one scope and sets English on destruction, so later tests
// format numbers in English whatever language was current before.
struct InLanguage {
    explicit InLanguage(std::string_view code) { i18n::write_current_language(i18n::language_index(code)); }
    ~InLanguage() { i18n::write_current_language(i18n::ENGLISH); }
};

TEST(Specimens, StatTilesWithAndWithoutSubLineAndTheirNumberFormat) {
    Tree t;
    // A tile without a sub line has three children; with one it has five (an untagged node comes
    // before the sub line). Either way it is tagged `tile` and carries the pair {0,3}.
    const std::uint32_t three = stat_tile::append_tile(t, 0, "options.stats.missed.title", stat("0"), std::nullopt);
    EXPECT_EQ(tags_of(t, three), (std::vector<std::string_view>{"stat-k", "", "stat-v"}));
    const std::uint32_t five = stat_tile::append_tile(t, 0, "options.stats.missed.title", stat("0"), stat("None"));
    EXPECT_EQ(tags_of(t, five), (std::vector<std::string_view>{"stat-k", "", "stat-v", "", "stat-s"}));
    EXPECT_EQ(t.at(five).tag, "tile");
    EXPECT_EQ(effect_pairs(t.at(five)), (std::vector<std::pair<int, int>>{{0, 3}}));
    // Builds a stat tile in the given language and returns its formatted value text.
    const auto value = [](std::string_view code) {
        const InLanguage in(code);
        Tree tree;
        const std::uint32_t tile = stat_tile::build(tree, 0, {});
        EXPECT_EQ(tree.at(tile).tag, "stat-tile");
        return std::get<NodeText::Owned>(tree.at(*tree.find_descendant(tile, "stat-v")).text.value).text;
    };
    // The same number is formatted with a comma in English and a period in German.
    EXPECT_EQ(value("en"), "128,406");
    EXPECT_EQ(value("de"), "128.406");
}

// A type specimen as its builder makes it: the name and font line, and the sample part.
std::uint32_t type_specimen_node(Tree& t) {
    // The node shape the type specimen's rows expect: a `meta` holding `name` and `font`, followed
    // by a `sample`.
    const std::uint32_t spec = t.push_node(0, parts::sized("type-specimen", SizeSpec::fill(), SizeSpec::fit()));
    const std::uint32_t meta = t.push_node(spec, parts::sized("meta", SizeSpec::fit(), SizeSpec::fit()));
    t.push_node(meta, parts::sized("name", SizeSpec::fit(), SizeSpec::fit()));
    t.push_node(meta, parts::sized("font", SizeSpec::fit(), SizeSpec::fit()));
    t.push_node(spec, parts::sized("sample", SizeSpec::fit(), SizeSpec::fit()));
    return spec;
}

// Reads a node's static text; `std::get` throws if the text holds another alternative.
std::string_view static_text(const Node& n) { return std::get<NodeText::Static>(n.text.value).text; }

TEST(Specimens, TypeSpecimenRows) {
    Tree t;
    const std::uint32_t spec = type_specimen_node(t);
    const std::uint32_t meta = t.at(spec).children[0], sample = t.at(spec).children[1];
    struct Case {
        std::string_view style, shown, font_line;
        std::vector<std::string_view> samples;
        float bottom;
    };
    // An unknown style is shown as Body. The caption row uses bottom padding 14, the others 15.
    // The page title is split into two samples.
    const Case cases[] = {
        {"no-such-style", "Body", "Manrope 400 · 14px", {"Who created report-final.xlsx?"}, 15},
        {"caption", "Caption", "Manrope 400 · 11px", {"Minimizing hides the window to the tray."}, 14},
        {"page-title", "Page title", "Instrument Serif italic 32 + Manrope 600 32", {"Design", " System"}, 15},
        {"label", "Label", "Manrope 500 · 14px", {"Start with Windows"}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style));
        // Rows are appended to the same specimen again and again, so each call must replace the
        // meta texts and the samples rather than add to them.
        type_specimen::append_row(t, spec, c.style);
        EXPECT_EQ(static_text(t.at(t.at(meta).children[0])), c.shown);
        EXPECT_EQ(static_text(t.at(t.at(meta).children[1])), c.font_line);
        std::vector<std::string_view> texts;
        for (std::uint32_t k : t.at(sample).children) {
            // Every sample child is a `txt` node holding static text.
            EXPECT_EQ(t.at(k).tag, "txt");
            texts.push_back(static_text(t.at(k)));
        }
        EXPECT_EQ(texts, c.samples) << "only the last style's samples";
        EXPECT_EQ(t.at(spec).layout.padding.bottom, c.bottom);
    }
    // The samples keep their exact sizes at any text scale.
    type_specimen::append_row(t, spec, "section-title");
    const text::Style& s = *t.at(t.at(sample).children[0]).layout.text_style;
    EXPECT_EQ(s, (text::Style::custom(200, 120, 600, false, true)));
    // The first page-title sample is the `em` part in the named serif style.
    type_specimen::append_row(t, spec, "page-title");
    EXPECT_EQ(t.at(t.at(sample).children[0]).variant, "em");
    EXPECT_EQ(*t.at(t.at(sample).children[0]).layout.text_style, text::Style::named(text::Style::Kind::PageTitleSerif));
}

}  // namespace
}  // namespace ft::ds
