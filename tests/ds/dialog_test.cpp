// The confirmation dialog, the catalogue's popup-window frames and the scrim: the trees their
// builders make, their layout at text scales 1 and 2, the catalogue words rebuilt in place, and
// what their painters draw per tone, theme and contrast.
#include <gtest/gtest.h>

#include <string>

#include "core/i18n/message.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/popups.h"
#include "core/ui/ds/elements/selection.h"
#include "ds/element_scene.h"
#include "ds/op_reader.h"

namespace ft::ds::dialog_tests {
namespace {

using testing::count_calls;
using testing::op_is;
using testing::ops_named;
using testing::rect_args;
using testing::Scene;
using testing::stat;
using testing::tags_of;

// Returns the index of child `i` of node `n`; `at()` throws when `i` is out of range.
std::uint32_t child(const Tree& t, std::uint32_t n, std::size_t i) { return t.at(n).children.at(i); }

// Builds under node 0 with the "alert" icon and, by default, a single body line.
std::uint32_t sample_dialog(Tree& t, DialogTone tone, std::vector<NodeText> body = {stat("One line.")}) {
    return dialog_confirm::add_body(t, 0, tone, "alert", stat("Remove this?"), body, stat("Remove"));
}

// Returns an empty string for any text that is not a catalogue key, so static or owned text
// compares equal to "".
std::string key_of(const NodeText& text) {
    const auto* k = std::get_if<NodeText::Key>(&text.value);
    return k ? std::string(k->key) : std::string();
}

// The label key of a button (its "lbl" child).
std::string label_key(const Tree& t, std::uint32_t button) {
    const auto l = t.find_descendant(button, "lbl");
    return l ? key_of(t.at(*l).text) : std::string();
}

// The seven children are the icon tile, a spacer, the title, a spacer, the body box, a spacer and
// the actions. Spacers have empty tags, and the tests below look children up by these positions.
TEST(Dialog, AddBodyBuildsTheTreeInOrder) {
    Tree t;
    const std::uint32_t d = sample_dialog(t, DialogTone::Warning, {stat("First."), stat("Second.")});
    const Node& dialog = t.at(d);
    EXPECT_EQ(dialog.tag, "dialog-confirm");
    EXPECT_EQ(dialog.variant, "warning");
    EXPECT_FALSE(dialog.interaction);
    EXPECT_EQ(tags_of(t, d), (std::vector<std::string_view>{"tile", "", "title", "", "", "", "actions"}));
    const Node& tile = t.at(child(t, d, 0));
    ASSERT_EQ(tile.children.size(), 1u);
    EXPECT_EQ(t.at(tile.children[0]).tag, "i");
    EXPECT_EQ(t.at(tile.children[0]).variant, "alert");
    EXPECT_EQ(t.at(child(t, d, 2)).layout.text_style, text::Style::custom(160, 130, 600));
    EXPECT_EQ(t.at(child(t, d, 2)).layout.emphasis_weight, 800);
    // The body box at index 4 holds one "body" node for each body line, 8 px apart.
    const std::uint32_t box = child(t, d, 4);
    EXPECT_EQ(tags_of(t, box), (std::vector<std::string_view>{"body", "body"}));
    EXPECT_EQ(t.at(box).layout.gap, 8);
    EXPECT_EQ(t.at(child(t, box, 0)).layout.text_style, text::Style::custom(130, 145, 400));
    EXPECT_TRUE(t.at(child(t, box, 1)).layout.wrap_text);
    const std::uint32_t actions = child(t, d, 6);
    EXPECT_EQ(tags_of(t, actions), (std::vector<std::string_view>{"btn-secondary", "btn-primary"}));
    EXPECT_EQ(label_key(t, child(t, actions, 0)), "common.action.cancel.label");
    // Wrapping and end justification are what `ButtonsWrapToASecondLineAtTheEnd` depends on.
    EXPECT_TRUE(t.at(actions).layout.wrap);
    EXPECT_EQ(t.at(actions).layout.justify, Justify::End);
}

TEST(Dialog, ConfirmingButtonFollowsTheTone) {
    struct Case {
        DialogTone tone;
        std::string_view word, button;
    };
    // Only the Danger tone swaps the confirming button to "btn-danger"; Info and Warning both keep
    // "btn-primary".
    for (const Case c :
         {Case{DialogTone::Info, "info", "btn-primary"}, Case{DialogTone::Danger, "danger", "btn-danger"},
          Case{DialogTone::Warning, "warning", "btn-primary"}}) {
        Tree t;
        const std::uint32_t d = sample_dialog(t, c.tone);
        EXPECT_EQ(t.at(d).variant, c.word);
        EXPECT_EQ(tags_of(t, *t.find_descendant(d, "actions")),
                  (std::vector<std::string_view>{"btn-secondary", c.button}));
    }
}

TEST(Dialog, SizesAtTextScalesOneAndTwo) {
    struct Case {
        float scale, width, padding, tile, icon, last_spacer;
    };
    // Text scale 2 doubles the width, tile, icon and last spacer, but the padding goes from 25 to
    // 49, not 50. The spacers at indices 1 and 3 stay at 14 and 6 at both scales.
    for (const Case c : {Case{1, 380, 25, 40, 20, 24}, Case{2, 760, 49, 80, 40, 48}}) {
        SCOPED_TRACE(c.scale);
        // No body lines: the body box stays, empty and of no height, between the 6 and 24 px spacers.
        Scene s(false, false, c.scale);
        const std::uint32_t d = sample_dialog(s.tree, DialogTone::Info, {});
        // The 2000 px available width is far more than the dialog needs, so its width comes from
        // its own size rule.
        s.lay_out(2000);
        const Tree& t = s.tree;
        const Rect r = t.at(d).rect;
        EXPECT_FLOAT_EQ(r.w, c.width);
        const Rect tile = t.at(child(t, d, 0)).rect;
        EXPECT_FLOAT_EQ(tile.x - r.x, c.padding);
        EXPECT_FLOAT_EQ(tile.y - r.y, c.padding);
        EXPECT_FLOAT_EQ(tile.w, c.tile);
        EXPECT_FLOAT_EQ(tile.h, c.tile);
        EXPECT_FLOAT_EQ(t.at(child(t, child(t, d, 0), 0)).rect.w, c.icon);
        EXPECT_FLOAT_EQ(t.at(child(t, d, 1)).rect.h, 14);
        EXPECT_FLOAT_EQ(t.at(child(t, d, 3)).rect.h, 6);
        EXPECT_TRUE(t.at(child(t, d, 4)).children.empty());
        EXPECT_FLOAT_EQ(t.at(child(t, d, 4)).rect.h, 0);
        EXPECT_FLOAT_EQ(t.at(child(t, d, 5)).rect.h, c.last_spacer);
        const Rect actions = t.at(child(t, d, 6)).rect;
        // The right and bottom edges are measured from the end of the actions row, which checks
        // that the padding on the far side is the same as on the near side.
        EXPECT_FLOAT_EQ(r.x + r.w - (actions.x + actions.w), c.padding);
        EXPECT_FLOAT_EQ(r.y + r.h - (actions.y + actions.h), c.padding);
    }
}

TEST(Dialog, ButtonsWrapToASecondLineAtTheEnd) {
    Scene s(false, false, 2.0f);
    // At text scale 2, this long confirming label makes the two buttons too wide to share one
    // line, so the actions row has to wrap.
    const std::uint32_t d =
        dialog_confirm::add_body(s.tree, 0, DialogTone::Info, "lock", stat("Lock?"), {},
                                 stat("Lock this folder now and keep every program from changing its files"));
    s.lay_out(2000);
    const Tree& t = s.tree;
    const std::uint32_t actions = *t.find_descendant(d, "actions");
    const Rect a = t.at(actions).rect, cancel = t.at(child(t, actions, 0)).rect, ok = t.at(child(t, actions, 1)).rect;
    EXPECT_GE(ok.y, cancel.y + cancel.h) << "the confirming button on a line of its own";
    EXPECT_NEAR(cancel.x + cancel.w, a.x + a.w, 0.01) << "the first line ends at the end";
    EXPECT_NEAR(ok.x + ok.w, a.x + a.w, 0.01) << "the second line too";
}

TEST(Dialog, DontShowPairComesBeforeTheLastSpacerAndTheActions) {
    Tree t;
    const auto [d, box] =
        dialog_confirm::add_body_with_dont_show(t, "lock", stat("Lock?"), {stat("Body.")}, stat("Lock"));
    EXPECT_EQ(t.at(d).parent, 0u);
    EXPECT_EQ(t.at(d).variant, "info");
    // The checkbox takes position 6 and pushes the actions to 8. A new spacer at 7 is 24 tall, and
    // the spacer at 5 drops to 14.
    EXPECT_EQ(tags_of(t, d),
              (std::vector<std::string_view>{"tile", "", "title", "", "", "", "checkbox", "", "actions"}));
    EXPECT_EQ(child(t, d, 6), box);
    EXPECT_FLOAT_EQ(t.at(child(t, d, 5)).layout.height.value, 14);
    EXPECT_FLOAT_EQ(t.at(child(t, d, 7)).layout.height.value, 24);
    const Node& c = t.at(box);
    ASSERT_TRUE(c.key);
    EXPECT_EQ(*c.key, "dont-show");
    EXPECT_EQ(c.layout.width.kind, SizeKind::Fill);
    EXPECT_EQ(c.name_key, "common.dialog.dont_show.label");
    const Node& label = t.at(*t.find_descendant(box, "txt"));
    EXPECT_EQ(key_of(label.text), "common.dialog.dont_show.label");
    EXPECT_EQ(label.layout.width.kind, SizeKind::Fill);
    EXPECT_TRUE(label.layout.wrap_text);
}

// Every catalogue word that rebuilds the dialog does it in place: the specimen keeps its index and
// its parent, and its tone, icon, title and buttons are the word's.
TEST(Dialog, CatalogueWordsRebuildInPlace) {
    // Each row gives a word's expected tone, icon, title key, confirming label key and tag,
    // whether a "dont-show" checkbox exists, and the checkbox's flags.
    struct Case {
        std::string_view word, tone, icon, title, confirm, confirm_tag;
        bool checkbox;
        std::uint16_t box_flags;
    };
    // The checkbox for "alerts-on" is expected to be focused with a visible ring.
    constexpr std::uint16_t focus = flags::FOCUS | flags::FOCUS_VISIBLE;
    const Case cases[] = {
        {"move", "info", "folder", "options.storage.move_confirm.title", "options.storage.move.label", "btn-primary",
         false, 0},
        {"lock", "info", "lock", "tracked.lock.confirm.title", "tracked.lock.confirm_lock.label", "btn-primary", true,
         0},
        {"unlock", "info", "lock-open", "tracked.unlock.confirm.title", "tracked.unlock.confirm_unlock.label",
         "btn-primary", true, flags::ON},
        {"alerts-on", "info", "bell-ring", "tracked.alerts_on.confirm.title", "tracked.alerts_on.confirm_on.label",
         "btn-primary", true, focus},
        {"alerts-off", "info", "bell-off", "tracked.alerts_off.confirm.title", "tracked.alerts_off.confirm_off.label",
         "btn-primary", true, 0},
        {"warning", "warning", "alert", "tracked.lock_warn.confirm.title", "tracked.lock_warn.confirm_lock.label",
         "btn-primary", false, 0},
        {"warning-alerts", "warning", "alert", "tracked.alerts_on.confirm.title", "tracked.alerts_on.confirm_on.label",
         "btn-primary", false, 0},
        {"remove-records", "danger", "trash", "options.storage.prune_confirm.title",
         "options.storage.remove_records.label", "btn-danger", false, 0},
        {"with-list", "info", "eye-off", "options.hidden.card.label", "common.action.close.label", "btn-primary", false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Tree t;
        // An extra holder node makes the parent check meaningful: a rebuild that wrongly
        // re-parented the dialog to node 0 would fail.
        const std::uint32_t holder = t.push_node(0, Node{});
        const std::uint32_t d = dialog_confirm::build(t, holder, BuildProps{});
        dialog_confirm::set_variant(t, d, c.word);
        EXPECT_EQ(t.at(d).parent, holder);
        EXPECT_EQ(t.at(holder).children, std::vector<std::uint32_t>{d});
        EXPECT_EQ(t.at(d).tag, "dialog-confirm");
        EXPECT_EQ(t.at(d).variant, c.tone);
        EXPECT_EQ(t.at(*t.find_descendant(d, "i")).variant, c.icon);
        EXPECT_EQ(key_of(t.at(*t.find_descendant(d, "title")).text), c.title);
        const std::uint32_t actions = *t.find_descendant(d, "actions");
        ASSERT_FALSE(t.at(actions).children.empty());
        // The confirming button is the last action, after Cancel, whether or not Cancel is
        // present.
        const std::uint32_t ok = t.at(actions).children.back();
        EXPECT_EQ(t.at(ok).tag, c.confirm_tag);
        EXPECT_EQ(label_key(t, ok), c.confirm);
        const auto box = t.find_descendant(d, "checkbox");
        ASSERT_EQ(box.has_value(), c.checkbox);
        if (box) {
            EXPECT_EQ(t.at(*box).flags, c.box_flags);
        }
        // `parent` is optional, so this tests whether it has a value: a parent index of 0 still
        // counts as linked. Only the dialog itself is exempt.
        for (std::uint32_t n : t.descendants(d)) EXPECT_TRUE(n == d || t.at(n).parent) << "every new node linked";
    }
}

// None of the words "default", "nonsense" or "hover" adds any nodes, and afterwards every node
// under the dialog still has flags 0.
TEST(Dialog, DefaultFocusCancelAndUnknownWords) {
    Tree t;
    const std::uint32_t d = dialog_confirm::build(t, 0, BuildProps{});
    EXPECT_EQ(key_of(t.at(*t.find_descendant(d, "title")).text), "options.backup.confirm.title");
    const std::uint32_t size = t.size();
    for (std::string_view word : {"default", "nonsense", "hover"}) dialog_confirm::set_variant(t, d, word);
    EXPECT_EQ(t.size(), size) << "nothing rebuilt";
    for (std::uint32_t n : t.descendants(d)) EXPECT_EQ(t.at(n).flags, 0);
    // "focus-cancel" puts focus and a visible ring on the first action (Cancel) only, and leaves
    // the confirming button at 0.
    dialog_confirm::set_variant(t, d, "focus-cancel");
    const std::uint32_t actions = *t.find_descendant(d, "actions");
    EXPECT_EQ(t.at(child(t, actions, 0)).flags, flags::FOCUS | flags::FOCUS_VISIBLE);
    EXPECT_EQ(t.at(child(t, actions, 1)).flags, 0);
}

TEST(Dialog, WithListHoldsTheHintSlotThreeRowsAndOnlyClose) {
    Scene s;
    const std::uint32_t d = dialog_confirm::build(s.tree, 0, BuildProps{});
    // "with-list" widens the dialog to 440. It puts a hint slot in the body box, an entry list at
    // index 6 with a spacer after it, and a single Close button at index 8.
    dialog_confirm::set_variant(s.tree, d, "with-list");
    s.lay_out(2000);
    const Tree& t = s.tree;
    EXPECT_FLOAT_EQ(t.at(d).rect.w, 440);
    EXPECT_EQ(tags_of(t, d),
              (std::vector<std::string_view>{"tile", "", "title", "", "", "", "entry-list", "", "actions"}));
    const std::uint32_t box = child(t, d, 4);
    ASSERT_EQ(tags_of(t, box), std::vector<std::string_view>{"slot"});
    const std::uint32_t slot = child(t, box, 0);
    EXPECT_EQ(tags_of(t, slot), (std::vector<std::string_view>{"hint", "inline-message"}));
    // A slot value of 0 means the hint is shown and the error message is hidden.
    EXPECT_EQ(t.at(slot).value, 0);
    EXPECT_FALSE(t.at(child(t, slot, 0)).hidden);
    EXPECT_TRUE(t.at(child(t, slot, 1)).hidden);
    EXPECT_EQ(key_of(t.at(child(t, slot, 0)).text), "options.hidden.card.hint");
    EXPECT_EQ(t.at(child(t, slot, 1)).variant, "error");

    const std::uint32_t list = child(t, d, 6);
    ASSERT_EQ(t.at(list).children.size(), 3u);
    // The first two rows are hidden processes and the third is shown. Each row's button name is
    // the opposite action: "show" for a hidden row, "hide" for the shown one.
    const std::string_view statuses[] = {"options.hidden.hidden.label", "options.hidden.hidden.label",
                                         "options.hidden.shown.label"};
    const std::string_view names[] = {"options.hidden.show.name", "options.hidden.show.name",
                                      "options.hidden.hide.name"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint32_t row = child(t, list, i);
        EXPECT_EQ(t.at(row).tag, "entry-row");
        EXPECT_EQ(t.at(row).layout.width.kind, SizeKind::Fill);
        EXPECT_EQ(key_of(t.at(*t.find_descendant(row, "er-meta")).text), statuses[i]);
        const std::uint32_t b = *t.find_descendant(row, "btn-small");
        ASSERT_TRUE(t.at(b).name);
        EXPECT_EQ(key_of(*t.at(b).name), names[i]);
        // The name reads the row's process: no argument is left out.
        const std::string value = i18n::resolve_text(t.at(*t.find_descendant(row, "er-val")).text);
        // If the button name's message were missing an argument, the resolved name would not
        // contain the row's process text.
        EXPECT_NE(i18n::resolve_text(*t.at(b).name).find(value), std::string::npos);
        EXPECT_NEAR(t.at(row).rect.w, t.at(list).rect.w, 0.01);
    }
    const std::uint32_t actions = child(t, d, 8);
    ASSERT_EQ(tags_of(t, actions), std::vector<std::string_view>{"btn-primary"});
    EXPECT_EQ(label_key(t, child(t, actions, 0)), "common.action.close.label");
}

struct ToneColours {
    Color tile, icon;
};

// High contrast ignores the tone and uses the button face and button text colours. Otherwise each
// tone tints its tile with a fixed colour at 0.14 alpha. The warning icon uses a fixed darker
// colour in the light theme and `p.warning` otherwise. Info breaks out of the switch into the
// final return.
ToneColours expected(DialogTone tone, const Theme& theme) {
    const Palette& p = theme.palette;
    if (look::high_contrast(theme)) return {theme.button_face, theme.button_text};
    switch (tone) {
    case DialogTone::Danger: return {look::with_alpha(Color::hex(0xE5484D), 0.14f), p.danger};
    case DialogTone::Warning:
        return {look::with_alpha(Color::hex(0xF5A524), 0.14f), look::light(theme) ? Color::hex(0xA86500) : p.warning};
    case DialogTone::Info: break;
    }
    return {look::with_alpha(Color::hex(0xFF7A1A), 0.14f), p.accent_ink};
}

TEST(DialogPaint, SurfaceTileAndTextsPerToneAndTheme) {
    // Covers every combination: 2 themes × 2 contrast settings × 3 tones, 12 dialogs in all.
    for (const bool light : {false, true})
        for (const bool hc : {false, true})
            for (const DialogTone tone : {DialogTone::Info, DialogTone::Danger, DialogTone::Warning}) {
                SCOPED_TRACE(::testing::Message() << light << hc << int(tone));
                Scene s(light, hc);
                const std::uint32_t d = sample_dialog(s.tree, tone);
                s.lay_out(1000);
                const Theme theme = s.frame.theme();
                const std::vector<std::string> ops = s.ops(d);
                const Rect r = s.tree.at(d).rect;
                // High contrast draws no shadow: the first op is a radius-16 fill in the button
                // face colour. Otherwise the first op is a radius-16 shadow whose next argument is
                // the element count of `sh_3`.
                if (hc) {
                    EXPECT_EQ(ops.at(0),
                              "fill_rect(" + rect_args(r) + ",16.00 " + trace_colour(theme.button_face) + ")");
                    EXPECT_EQ(count_calls(ops, "shadow("), 0);
                } else {
                    EXPECT_EQ(ops.at(0).rfind("shadow(" + rect_args(r) + ",16.00," +
                                                  std::to_string(theme.palette.sh_3.size()) + ".00",
                                              0),
                              0u)
                        << ops.at(0);
                }
                const ToneColours c = expected(tone, theme);
                const Rect tile = s.tree.at(child(s.tree, d, 0)).rect;
                const Rect icon = s.tree.at(child(s.tree, child(s.tree, d, 0), 0)).rect;
                // Exactly one radius-12 tile fill and exactly one "alert" icon op, both in this
                // tone's colours.
                EXPECT_EQ(count_calls(ops, "fill_rect(" + rect_args(tile) + ",12.00 " + trace_colour(c.tile) + ")"), 1);
                EXPECT_EQ(count_calls(ops, "icon(" + rect_args(icon) + ",0.00 alert " + trace_colour(c.icon) + ")"), 1);
                const Color title = hc ? theme.button_text : theme.palette.text_primary;
                const Color body = hc ? theme.button_text : theme.palette.text_secondary;
                const Rect tr = s.tree.at(child(s.tree, d, 2)).rect;
                const auto texts = ops_named(ops, "text");
                ASSERT_GE(texts.size(), 2u);
                EXPECT_NE(texts[0].find(trace_colour(title)), std::string::npos) << texts[0];
                // The title's text op must start within 8 px of the title rect's top. Its second
                // argument is the y position.
                EXPECT_NEAR(testing::op_args(texts[0])[1], tr.y, 8);
                EXPECT_NE(texts[1].find(trace_colour(body)), std::string::npos) << texts[1];
                EXPECT_EQ(count_calls(ops, "push_clip("), 0) << "no scroll area, no clip";
            }
}

TEST(DialogPaint, IconlessTileIsFilledOnly) {
    Scene s;
    // An empty icon name still builds the tile but gives it no icon child, so the tile is filled
    // and nothing is drawn inside it.
    const std::uint32_t d = dialog_confirm::add_body(s.tree, 0, DialogTone::Info, "", stat("Title"), {}, stat("OK"));
    s.lay_out(1000);
    const std::vector<std::string> ops = s.ops(d);
    EXPECT_EQ(count_calls(ops, "fill_rect(" + rect_args(s.tree.at(child(s.tree, d, 0)).rect) + ",12.00"), 1);
    EXPECT_EQ(count_calls(ops, "icon("), 0);
}

// The window host moves a tall body into "dialog-scroll": only the texts inside it are clipped.
TEST(DialogPaint, BodyClippedOnlyInsideTheScrollArea) {
    Scene s;
    const std::uint32_t d = sample_dialog(s.tree, DialogTone::Info, {stat("Outside the scroll area.")});
    // Stands in for the window host: a column 30 px tall that holds one more body line, appended
    // to the body box after the line that is already there.
    Node area = Node{};
    area.tag = "dialog-scroll";
    area.layout.width = SizeSpec::fill();
    area.layout.height = SizeSpec::fixed(30);
    area.layout.direction = Direction::Column;
    const std::uint32_t scroll = s.tree.push_node(child(s.tree, d, 4), std::move(area));
    Node inner;
    inner.tag = "body";
    inner.text = stat("Inside the scroll area, clipped to it.");
    inner.layout.width = SizeSpec::fill();
    inner.layout.height = SizeSpec::fit();
    inner.layout.text_style = text::Style::custom(130, 145, 400);
    s.tree.push_node(scroll, std::move(inner));
    s.lay_out(1000);
    const std::vector<std::string> ops = s.ops(d);
    std::vector<std::string> around;
    // Records, for each text op, the op drawn just before it, or an empty string if the text op
    // comes first. A clip shows up as the preceding op.
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (op_is(ops[i], "text")) around.push_back(i > 0 ? ops[i - 1] : std::string());
    // In draw order the texts are the title, the body line outside the scroll area, the line
    // inside it, and the two button labels.
    ASSERT_EQ(around.size(), 5u) << "title, two body lines and the two button labels";
    EXPECT_EQ(count_calls(ops, "push_clip(" + rect_args(s.tree.at(scroll).rect) + ")"), 1);
    // Only the line inside "dialog-scroll" is preceded by a clip push, and there is exactly one
    // clip, sized to the scroll area's rect.
    EXPECT_FALSE(op_is(around[1], "push_clip")) << "the line outside drawn unclipped";
    EXPECT_TRUE(op_is(around[2], "push_clip")) << around[2];
}

TEST(DialogPaint, RecordAndDirectPassesIssueTheSameCalls) {
    Scene s;
    const std::uint32_t d = dialog_confirm::build(s.tree, 0, BuildProps{});
    // "with-list" gives the richest tree, with its slot, list rows and buttons. The two passes
    // selected by the flag must produce identical op lists.
    dialog_confirm::set_variant(s.tree, d, "with-list");
    s.lay_out(1000);
    EXPECT_EQ(s.ops(d, false), s.ops(d, true));
}

// ---- the popup-window specimens and the scrim --------------------------------------------------------

TEST(PopupSpecimen, BuildPutsTheHeadingAndNoteIntoTheBody) {
    Tree t;
    const std::uint32_t f = popup_window::build(t, 0, BuildProps{});
    // The popup frame's "body" holds an owned-text heading first and a wrapped note with a
    // catalogue key second.
    const std::uint32_t body = *t.find_descendant(f, "body");
    EXPECT_EQ(tags_of(t, body), (std::vector<std::string_view>{"head", "note"}));
    const Node& head = t.at(child(t, body, 0));
    EXPECT_TRUE(std::holds_alternative<NodeText::Owned>(head.text.value));
    EXPECT_EQ(head.layout.text_style, text::Style::custom(150, 130, 600));
    const Node& note = t.at(child(t, body, 1));
    EXPECT_EQ(key_of(note.text), "options.status.on.body");
    EXPECT_EQ(note.layout.text_style, text::Style::custom(120, 140, 400));
    EXPECT_TRUE(note.layout.wrap_text);
    EXPECT_EQ(key_of(t.at(*t.find_descendant(f, "title")).text), "lookup.window.title.label");
}

TEST(PopupSpecimen, CloseWordsAndInactive) {
    struct Case {
        std::string_view word;
        std::uint16_t close_flags;
        std::string_view frame_variant;
    };
    // Close words set flags only on the Close button. "inactive" changes the frame's variant
    // instead and leaves Close at 0.
    for (const Case c : {Case{"default", 0, ""}, Case{"close-hover", flags::HOVER, ""},
                         Case{"close-pressed", flags::PRESSED, ""}, Case{"inactive", 0, "inactive"}}) {
        SCOPED_TRACE(c.word);
        Tree t;
        const std::uint32_t f = popup_window::build(t, 0, BuildProps{});
        popup_window::set_variant(t, f, c.word);
        EXPECT_EQ(t.at(*t.find_descendant(f, "close")).flags, c.close_flags);
        EXPECT_EQ(t.at(f).variant, c.frame_variant);
    }
    // A frame without its Close button: the close words change nothing.
    Tree t;
    const std::uint32_t f = popup_window::build(t, 0, BuildProps{});
    const std::uint32_t bar = *t.find_descendant(f, "bar");
    const std::uint32_t close = *t.find_descendant(f, "close");
    auto& bar_children = t.at(bar).children;
    // Detaches Close completely: it is removed from the bar's children and its parent is cleared,
    // so `set_variant` cannot reach it by walking down from the frame.
    bar_children.erase(std::find(bar_children.begin(), bar_children.end(), close));
    t.at(close).parent.reset();
    std::vector<std::uint16_t> before;
    // Snapshots the flags of every node in the tree, including the detached Close, so a stray
    // write anywhere would show up.
    for (std::uint32_t n = 0; n < t.size(); ++n) before.push_back(t.at(n).flags);
    for (std::string_view w : {"close-hover", "close-pressed"}) popup_window::set_variant(t, f, w);
    for (std::uint32_t n = 0; n < t.size(); ++n) EXPECT_EQ(t.at(n).flags, before[n]);
    // A word that is not a close word falls through to the generic state handling, which sets
    // `DISABLED` on the frame itself.
    popup_window::set_variant(t, f, "disabled");
    EXPECT_EQ(t.at(f).flags, flags::DISABLED) << "other words are state words";
}

TEST(PopupSpecimen, ExitConfirmationRebuiltInPlaceWithExitFocused) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        Tree t;
        const std::uint32_t holder = t.push_node(0, Node{});
        const std::uint32_t f = popup_window::build(t, holder, BuildProps{});
        // "dialog" and "dialog-off" differ only in the body text key. Both rebuild the frame under
        // the holder without moving it.
        popup_window::set_variant(t, f, on ? "dialog" : "dialog-off");
        EXPECT_EQ(t.at(f).parent, holder);
        EXPECT_EQ(t.at(holder).children, std::vector<std::uint32_t>{f});
        EXPECT_EQ(key_of(t.at(*t.find_descendant(f, "title")).text), "common.app.name.label");
        const std::uint32_t body = *t.find_descendant(f, "body");
        EXPECT_EQ(tags_of(t, body), (std::vector<std::string_view>{"head", "text", "checkbox", "actions"}));
        const Node& head = t.at(child(t, body, 0));
        EXPECT_EQ(i18n::resolve_text(head.text), "Exit Ferntracker?");
        EXPECT_EQ(key_of(t.at(child(t, body, 1)).text), on ? "dialog.exit.on.body" : "dialog.exit.off.body");
        const std::uint32_t actions = child(t, body, 3);
        EXPECT_EQ(tags_of(t, actions), (std::vector<std::string_view>{"btn-secondary", "btn-primary"}));
        EXPECT_EQ(t.at(actions).layout.padding.top, 10);
        EXPECT_EQ(t.at(actions).layout.padding_growth.top, 24);
        const std::uint32_t exit = child(t, actions, 1);
        EXPECT_EQ(label_key(t, exit), "common.action.exit.label");
        // Exit is the focused button, with a visible ring; Cancel stays at 0.
        EXPECT_EQ(t.at(exit).flags, flags::FOCUS | flags::FOCUS_VISIBLE);
        EXPECT_EQ(t.at(child(t, actions, 0)).flags, 0);
    }
}

TEST(PopupSpecimen, ExitButtonShowsItsRing) {
    Scene s;
    const std::uint32_t f = popup_window::build(s.tree, 0, BuildProps{});
    popup_window::set_variant(s.tree, f, "dialog-off");
    s.lay_out(1000);
    const std::uint32_t exit = *s.tree.find_descendant(*s.tree.find_descendant(f, "actions"), "btn-primary");
    const std::vector<std::string> ops = s.ops(f);
    const Rect r = s.tree.at(exit).rect;
    // The focus token: spread shadows around the button.
    EXPECT_GE(count_calls(ops, "shadow(" + rect_args(r)), 1) << "the focus ring around Exit";
}

TEST(ScrimPaint, MockWindowBarsAndVeil) {
    Scene s;
    const std::uint32_t n = scrim::build(s.tree, 0, BuildProps{});
    // At a width of 600 the scrim is 300 tall, half its width. The expected op list below is the
    // first part of what it paints.
    s.lay_out(600);
    const Theme theme = s.frame.theme();
    const Palette& p = theme.palette;
    const Rect r = s.tree.at(n).rect;
    EXPECT_FLOAT_EQ(r.w, 600);
    EXPECT_FLOAT_EQ(r.h, 300);
    ASSERT_EQ(tags_of(s.tree, n), std::vector<std::string_view>{"dialog-confirm"});
    const std::vector<std::string> ops = s.ops(n);
    std::vector<std::string> expect = {
        "push_layer(1.00," + rect_args(r) + ",12.00,1.00)",
        "fill_rect(" + rect_args(r) + ",12.00 " + trace_colour(p.bg) + ")",
        "fill_rect(" + rect_args({r.x, r.y, 120, r.h}) + ",0.00 " + trace_paint(p.surface_1) + ")",
    };
    // The bars run from x+144 and leave 24 px at the right, so the full length is w−168. At 600
    // wide that is 432, which gives bar lengths of 172.8, 432, 345.6, 432 and 259.2, stepped 22 px
    // apart starting at 24.
    const float c = r.w - 168;
    const float tops[] = {24, 46, 68, 90, 112}, shares[] = {0.4f, 1, 0.8f, 1, 0.6f};
    for (int i = 0; i < 5; ++i)
        expect.push_back("fill_rect(" + rect_args({r.x + 144, r.y + tops[i], shares[i] * c, 12}) + ",6.00 " +
                         trace_colour(p.card_right) + ")");
    // The veil covers the whole mock window after the bars, then the layer is popped, and the
    // outline is stroked outside the layer.
    expect.push_back("fill_rect(" + rect_args(r) + ",0.00 " + trace_colour(p.scrim) + ")");
    expect.push_back("pop_layer()");
    expect.push_back("stroke_rect(" + rect_args(r) + ",12.00,1.00 " + trace_colour(p.border_subtle) + ")");
    // Only the scrim's own prefix is compared; the centred dialog's ops follow after it.
    ASSERT_GT(ops.size(), expect.size());
    EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(expect.size())), expect);
    // The dialog comes after, centred.
    const Rect d = s.tree.at(child(s.tree, n, 0)).rect;
    // The margins on opposite sides must match within half a pixel, which places the dialog in the
    // centre horizontally and vertically.
    EXPECT_NEAR(d.x - r.x, r.x + r.w - (d.x + d.w), 0.5);
    EXPECT_NEAR(d.y - r.y, r.y + r.h - (d.y + d.h), 0.5);
}

TEST(ScrimPaint, HighContrastOnlyWindowFillAndOutline) {
    Scene s(false, true);
    const std::uint32_t n = scrim::build(s.tree, 0, BuildProps{});
    s.lay_out(600);
    const Theme theme = s.frame.theme();
    const Rect r = s.tree.at(n).rect;
    const std::vector<std::string> ops = s.ops(n);
    // High contrast drops the sidebar, the bars and the veil: only the window fill inside the
    // layer and the outline in `window_text` remain.
    const std::vector<std::string> expect = {
        "push_layer(1.00," + rect_args(r) + ",12.00,1.00)",
        "fill_rect(" + rect_args(r) + ",12.00 " + trace_colour(theme.window) + ")",
        "pop_layer()",
        "stroke_rect(" + rect_args(r) + ",12.00,1.00 " + trace_colour(theme.window_text) + ")",
    };
    ASSERT_GT(ops.size(), expect.size());
    EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 4), expect);
}

}  // namespace
}  // namespace ft::ds::dialog_tests
