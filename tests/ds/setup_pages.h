// Pages of the setup window assembled from the element constructors as the wizard assembles them:
// the install page (frame widened to 560, lockup, a title answer line, the update note line with
// its link, a notice slot showing an error message, Cancel and Install), the progress page
// (lockup, title answer line, a progress bar with the step's label), the start page (the read-only
// folder field with Change, the terms sentence with its link, Cancel and the start button) and
// the uninstall survey (reasons, the text box with its counter, the consent line and the three
// buttons). Shared by the composite image tests and the page benchmark.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include <cwctype>
#include <memory>
#include <string>

#include "core/i18n/message.h"
#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/popups.h"
#include "core/ui/ds/elements/selection.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::testing {

// Keyed text with optional arguments, moved into the key.
inline NodeText page_key(std::string_view k, std::vector<TextArg> args = {}) {
    return NodeText{NodeText::Key{k, std::move(args)}};
}

// Node numbers a test needs from a page; those a page does not set stay 0 (the progress page sets
// neither button, and the survey sets only cancel).
struct SetupPage {
    std::uint32_t frame = 0, body = 0, install = 0, cancel = 0;
};

// The chrome every page shares: the widened frame, its body restyled, the lockup on top.
inline SetupPage setup_frame(Tree& tree, std::uint32_t parent) {
    // The frame is fixed at 560 wide, and its body is found by tag and given gap 16, its padding
    // and padding growth. A fixed 164 by 24 lockup is pushed first, so it is the body's top child.
    SetupPage page;
    page.frame = popup_window::add_frame(tree, parent,
                                         page_key("setup.window.title.label", {TextArg::text("app", "Ferntracker")}));
    tree.at(page.frame).layout.width = SizeSpec::fixed(560);
    // add_frame must give the frame a descendant tagged body, since the lookup result is
    // dereferenced.
    page.body = *tree.find_descendant(page.frame, "body");
    LayoutStyle& body = tree.at(page.body).layout;
    body.gap = 16;
    body.padding = {8, 32, 28, 32};
    body.padding_growth = {0, 24, 24, 24};
    Node lockup;
    lockup.tag = "lockup";
    lockup.layout.width = SizeSpec::fixed(164);
    lockup.layout.height = SizeSpec::fixed(24);
    tree.push_node(page.body, std::move(lockup));
    return page;
}

// An answer line as the wizard builds its page titles: alternatives in a stack, one shown.
inline std::uint32_t title_line(Tree& tree, std::uint32_t parent, std::vector<NodeText> answers, std::size_t shown) {
    // A stack node holds one "alt" row per answer, each with one wrapping "ans" text. Every alt
    // except the one at `shown` has no_uia set; a `shown` past the end sets it on all.
    Node line;
    line.tag = "answer-line";
    line.layout.direction = Direction::Stack;
    line.layout.width = SizeSpec::fit();
    line.layout.height = SizeSpec::fit();
    const std::uint32_t l = tree.push_node(parent, std::move(line));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        Node alt;
        alt.tag = "alt";
        alt.no_uia = i != shown;
        alt.layout.direction = Direction::Row;
        alt.layout.width = SizeSpec::fit();
        alt.layout.height = SizeSpec::fit();
        const std::uint32_t a = tree.push_node(l, std::move(alt));
        Node ans;
        ans.tag = "ans";
        // The answers vector is taken by value, so moving its texts out leaves the caller's list
        // intact.
        ans.text = std::move(answers[i]);
        ans.layout.width = SizeSpec::fit();
        ans.layout.height = SizeSpec::fit();
        ans.layout.text_style = text::Style::custom(200, 125, 600);
        ans.layout.wrap_text = true;
        tree.push_node(a, std::move(ans));
    }
    return l;
}

inline SetupPage install_page(Tree& tree, std::uint32_t parent) {
    SetupPage page = setup_frame(tree, parent);
    // The title shows its first answer. The note below is a full-width, unpadded wrapping row
    // whose text fills and breaks naturally, followed by the release notes link in the same row.
    title_line(tree, page.body, {page_key("setup.intro.line.body"), page_key("setup.done.installed.title")}, 0);
    const std::uint32_t note = note_line::build(tree, page.body, {});
    LayoutStyle& row = tree.at(note).layout;
    row.width = SizeSpec::fill();
    row.padding = {};
    row.wrap = true;
    note_line::set_text(
        tree, note, page_key("setup.update.line.body", {TextArg::text("from", "1.1.8"), TextArg::text("to", "1.2.0")}));
    // The note's first child is its text node, set by set_text just above; its layout is adjusted
    // before the link is added.
    Node& text = tree.at(tree.at(note).children.front());
    text.layout.width = SizeSpec::fill();
    text.layout.wrap_text = true;
    text.layout.break_natural = true;
    add_link_button(tree, note, page_key("common.action.release_notes.label"));
    // The notice slot holds a blank and an error message, and selecting index 1 shows the error.
    std::vector<SlotAlt> notices = {
        SlotAlt{SlotAlt::Blank{}},
        SlotAlt{SlotAlt::InlineMessage{Tone::Error, page_key("setup.worker.failed.body"), std::nullopt}}};
    slot::add(tree, page.body, notices, 1, SizeKind::Fill, 0);
    // Actions fill the width and pack to the end with gap 8; Cancel is pushed before Install, so
    // it comes first.
    Node actions = parts::sized("actions", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    actions.layout.gap = 8;
    actions.layout.justify = Justify::End;
    const std::uint32_t a = tree.push_node(page.body, std::move(actions));
    BuildProps cancel, install;
    cancel.label = page_key("common.action.cancel.label");
    install.label = page_key("setup.install.action.label");
    page.cancel = button::add(tree, a, cancel, "btn-secondary");
    page.install = button::add(tree, a, install, "btn-primary");
    return page;
}

inline SetupPage progress_page(Tree& tree, std::uint32_t parent, float fraction) {
    SetupPage page = setup_frame(tree, parent);
    title_line(tree, page.body, {page_key("setup.install.action.label"), page_key("setup.done.installed.title")}, 0);
    // A column bar holding `fraction` as its value: an 8-tall fill-width track, an untagged 1 by 8
    // spacer, and the step's label under it.
    Node bar;
    bar.tag = "usage-bar";
    bar.layout.direction = Direction::Column;
    bar.layout.width = SizeSpec::fill();
    bar.layout.height = SizeSpec::fit();
    bar.value = fraction;
    const std::uint32_t b = tree.push_node(page.body, std::move(bar));
    Node track;
    track.tag = "track";
    track.layout.width = SizeSpec::fill();
    track.layout.height = SizeSpec::fixed(8);
    tree.push_node(b, std::move(track));
    Node gap;
    gap.layout.width = SizeSpec::fixed(1);
    gap.layout.height = SizeSpec::fixed(8);
    tree.push_node(b, std::move(gap));
    Node sub;
    sub.tag = "usage-sub";
    sub.text = page_key("setup.step.copy.label");
    sub.layout.width = SizeSpec::fit();
    sub.layout.height = SizeSpec::fit();
    sub.layout.text_style = text::Style::custom(120, 100, 400);
    tree.push_node(b, std::move(sub));
    return page;
}

// ---- the start page and the survey ---------------------------------------------------------------

// A line of body text: a note line without padding whose text wraps at the page width.
inline std::uint32_t body_line(Tree& tree, std::uint32_t parent, NodeText text) {
    // The note line's first child is its text. It is made to fill the width and wrap, so long
    // sentences break at the page edge.
    const std::uint32_t line = note_line::build(tree, parent, {});
    Node& l = tree.at(line);
    l.layout.width = SizeSpec::fill();
    l.layout.padding = {};
    note_line::set_text(tree, line, std::move(text));
    Node& t = tree.at(tree.at(line).children.front());
    t.layout.width = SizeSpec::fill();
    t.layout.wrap_text = true;
    return line;
}

// The last element of every page: buttons packed to the right, wrapping when too narrow.
inline std::uint32_t action_row(Tree& tree, std::uint32_t parent, float top) {
    // The untagged row centres its buttons across, packs them to the end with gap 8 and wraps when
    // narrow. `top` goes into both the top padding and its growth.
    Node row;
    row.layout.direction = Direction::Row;
    row.layout.width = SizeSpec::fill();
    row.layout.height = SizeSpec::fit();
    row.layout.wrap = true;
    row.layout.align = Align::Center;
    row.layout.justify = Justify::End;
    row.layout.gap = 8;
    row.layout.padding = {top, 0, 0, 0};
    row.layout.padding_growth = {top, 0, 0, 0};
    return tree.push_node(parent, std::move(row));
}

// A button with a keyed label and the given tag; its key is set to `id` as a shared string.
inline std::uint32_t page_button(Tree& tree, std::uint32_t parent, std::string_view label, std::string_view tag,
                                 std::string_view id) {
    BuildProps props;
    props.label = page_key(label);
    const std::uint32_t b = button::add(tree, parent, props, tag);
    tree.at(b).key = std::make_shared<const std::string>(id);
    return b;
}

// An untagged Fill × Fit column: a page, a block of a page, the survey's foot.
inline std::uint32_t column(Tree& tree, std::uint32_t parent, float gap, Sides padding = {},
                            std::string_view tag = {}) {
    // The tag defaults to empty; padding defaults to no padding.
    Node c;
    c.tag = tag;
    c.layout.direction = Direction::Column;
    c.layout.width = SizeSpec::fill();
    c.layout.height = SizeSpec::fit();
    c.layout.gap = gap;
    c.layout.padding = padding;
    return tree.push_node(parent, std::move(c));
}

// A stack of alternatives of which one is shown; `reserve` keeps the room of the largest.
inline std::uint32_t alternatives(Tree& tree, std::uint32_t parent, std::size_t count, bool reserve) {
    // `count` empty zero-gap columns stacked in a slot-tagged node. cover_alternatives follows
    // `reserve`, and callers choose the shown one with slot::select.
    Node stack;
    stack.tag = "slot";
    stack.layout.direction = Direction::Stack;
    stack.layout.align = Align::Stretch;
    stack.layout.width = SizeSpec::fill();
    stack.layout.height = SizeSpec::fit();
    stack.layout.cover_alternatives = reserve;
    const std::uint32_t s = tree.push_node(parent, std::move(stack));
    for (std::size_t i = 0; i < count; ++i) column(tree, s, 0);
    return s;
}

// Every page's main column uses a gap of 14.
inline std::uint32_t page_column(Tree& tree, std::uint32_t body) { return column(tree, body, 14); }

// The terms sentence with the link where "{terms}" stands, in any language.
inline std::uint32_t terms_line(Tree& tree, std::uint32_t parent) {
    // The terms argument is resolved as "\x01", so the translated sentence can be split where the
    // link belongs, wherever the language puts it.
    const std::string sentence =
        i18n::resolve_text(page_key("setup.terms.line.body", {TextArg::text("terms", "\x01")}));
    const std::size_t mark = sentence.find('\x01');
    std::string before = sentence.substr(0, mark);
    while (!before.empty() && std::iswspace(static_cast<unsigned char>(before.back()))) before.pop_back();
    const std::string after = mark == std::string::npos ? std::string() : sentence.substr(mark + 1);
    const std::uint32_t line = body_line(tree, parent, NodeText{NodeText::Owned{std::move(before)}});
    Node& first = tree.at(tree.at(line).children.front());
    first.layout.width = SizeSpec::fit();
    first.layout.wrap_text = false;
    first.layout.padding = {0, 3.3f, 0, 0};
    // The first text's style is copied before more nodes are pushed, so the rest of the sentence
    // matches it.
    const std::optional<text::Style> style = first.layout.text_style;
    // With no gap and wrapping on, the text, the link and the rest flow as one sentence.
    tree.at(line).layout.gap = 0;
    tree.at(line).layout.wrap = true;
    const std::uint32_t link = add_link_button(tree, line, page_key("help.legal.terms.label"));
    tree.at(link).key = std::make_shared<const std::string>("lk-terms");
    Node rest;
    rest.variant = "text:muted";
    rest.text = NodeText{NodeText::Owned{after}};
    rest.layout.width = SizeSpec::fit();
    rest.layout.height = SizeSpec::fit();
    rest.layout.text_style = style;
    tree.push_node(line, std::move(rest));
    return link;
}

// The fresh install's start page: the intro line, the install folder (cut with "…" when long)
// with Change, the terms sentence, Cancel and Install.
inline SetupPage start_page(Tree& tree, std::uint32_t parent, std::string_view folder) {
    // The title offers intro, update and repair lines with the first shown. Below comes a gap-6
    // block with the folder label and a row holding the read-only field and Change.
    SetupPage page = setup_frame(tree, parent);
    const std::uint32_t p = page_column(tree, page.body);
    title_line(tree, p,
               {page_key("setup.intro.line.body"),
                page_key("setup.update.line.body", {TextArg::text("from", "1.1.8"), TextArg::text("to", "1.1.8")}),
                page_key("setup.repair.line.body", {TextArg::text("version", "1.1.8")})},
               0);

    const std::uint32_t b = column(tree, p, 6);
    body_line(tree, b, page_key("setup.folder.field.label"));
    Node row;
    row.layout.direction = Direction::Row;
    row.layout.align = Align::Center;
    row.layout.gap = 8;
    row.layout.width = SizeSpec::fill();
    row.layout.height = SizeSpec::fit();
    const std::uint32_t r = tree.push_node(b, std::move(row));
    static constexpr std::uint8_t value_pattern[] = {pattern::Value};
    Node field;
    field.tag = "input-text";
    field.variant = "readonly";
    // The field reports itself as an edit control with the value pattern and is read-only. It
    // carries the folder text and the label key as its name.
    field.role = RoleOverride{static_cast<std::uint8_t>(ControlType::Edit), value_pattern};
    field.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::ReadOnlyField), true};
    field.text = NodeText{NodeText::Owned{std::string(folder)}};
    field.name_key = "setup.folder.field.label";
    field.layout.direction = Direction::Row;
    field.layout.align = Align::Center;
    field.layout.gap = 8;
    field.layout.width = SizeSpec::fill();
    field.layout.height = SizeSpec::fit();
    field.layout.min_height = 40;
    field.layout.min_height_scales_half = true;
    field.layout.padding = {1, 9, 1, 13};
    const std::uint32_t f = tree.push_node(r, std::move(field));
    Node icon;
    icon.tag = "i";
    icon.variant = "folder";
    icon.layout.width = SizeSpec::fixed(16);
    icon.layout.height = SizeSpec::fixed(16);
    icon.layout.fixed_scales = true;
    tree.push_node(f, std::move(icon));
    // The path cell fills the rest of the field and is hidden from UI Automation, since the field
    // itself carries the text.
    const std::uint32_t path = data_b::append_path_cell(tree, f, folder, std::numeric_limits<float>::infinity());
    Node& cell = tree.at(path);
    cell.layout.width = SizeSpec::fill();
    cell.layout.text_style = text::Style::custom(130, 130, 400);
    cell.no_uia = true;
    page_button(tree, r, "setup.folder.change.label", "btn-secondary", "btn-change");

    // Four notices share room sized by the largest. Alternative 0 holds the terms line and 1 to 3
    // hold the error messages; 0 is selected.
    const std::uint32_t notices = alternatives(tree, p, 4, true);
    terms_line(tree, tree.at(notices).children[0]);
    for (const auto& [alt, key] : {std::pair{1, "setup.rights.refused.body"}, std::pair{2, "setup.worker.failed.body"},
                                   std::pair{3, "setup.folder.refused.body"}})
        inline_message::add(tree, tree.at(notices).children[static_cast<std::size_t>(alt)], Tone::Error, page_key(key),
                            std::nullopt, false, SizeKind::Fill);
    slot::select(tree, notices, 0);

    const std::uint32_t a = action_row(tree, p, 10);
    page.cancel = page_button(tree, a, "common.action.cancel.label", "btn-secondary", "btn-cancel");
    // The start buttons are three stacked alternatives (install, update, repair) with install
    // shown. page.install is the install button.
    const std::uint32_t starts = alternatives(tree, a, 3, false);
    const std::string_view labels[] = {"setup.install.action.label", "setup.update.action.label",
                                       "setup.repair.action.label"};
    const std::string_view ids[] = {"btn-install", "btn-update", "btn-repair"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint32_t alt = tree.at(starts).children[i];
        const std::uint32_t btn = page_button(tree, alt, labels[i], "btn-primary", ids[i]);
        if (i == 0) page.install = btn;
        // Each alternative, and then the stack itself, is set back from the column's fill width to
        // fit, so the row packs Cancel and the shown button at the end.
        tree.at(alt).layout.width = SizeSpec::fit();
    }
    tree.at(starts).layout.width = SizeSpec::fit();
    slot::select(tree, starts, 0);
    return page;
}

struct SurveyPage {
    SetupPage page;
    std::uint32_t reasons = 0, text = 0, consent = 0, next = 0;
};

// The uninstall survey with a reason chosen (none when `reason` is past the seven) and, when not
// empty, the words typed into the box.
inline SurveyPage survey_page(Tree& tree, std::uint32_t parent, std::uint32_t reason, std::string_view typed) {
    // The page has a title with one answer and the intro, then a gap-8 question block with the
    // seven reasons. A text box sits in a column padded {0, 0, 0, 28}, and a foot tagged sw-foot
    // holds the consent line and the buttons.
    SurveyPage s;
    s.page = setup_frame(tree, parent);
    const std::uint32_t p = page_column(tree, s.page.body);
    title_line(tree, p, {page_key("setup.survey.heading.title")}, 0);
    body_line(tree, p, page_key("setup.survey.intro.body"));

    const std::uint32_t q = column(tree, p, 8);
    body_line(tree, q, page_key("setup.survey.question.label"));
    const std::vector<NodeText> options = {
        page_key("setup.survey.reason_one_problem.label"), page_key("setup.survey.reason_price.label"),
        page_key("setup.survey.reason_missing.label"),     page_key("setup.survey.reason_broken.label"),
        page_key("setup.survey.reason_hard.label"),        page_key("setup.survey.reason_other_app.label"),
        page_key("setup.survey.reason_other.label"),
    };
    // `reason` is passed even when out of range; `has` is then false, so no option is selected.
    s.reasons =
        radio::add_group(tree, q, options, reason < options.size(), reason, page_key("setup.survey.question.label"));
    // The group's gap nodes are fixed at 8 tall.
    for (std::uint32_t c : tree.at(s.reasons).children)
        if (tree.at(c).tag == "gap") tree.at(c).layout.height = SizeSpec::fixed(8);
    const std::uint32_t i = column(tree, q, 0, {0, 0, 0, 28});
    s.text = textarea::add(tree, i, page_key("setup.survey.text.name"), page_key("setup.survey.text.placeholder"));
    tree.at(s.text).layout.width = SizeSpec::fill();
    // An empty `typed` leaves the box untouched.
    if (!typed.empty()) textarea::set_text(tree, s.text, typed);

    const std::uint32_t ft = column(tree, p, 0, {8, 0, 0, 0}, "sw-foot");
    tree.at(ft).layout.padding_growth = {8, 0, 0, 0};
    s.consent = body_line(tree, ft, page_key("setup.survey.consent.body"));
    const std::uint32_t a = action_row(tree, ft, 12);
    page_button(tree, a, "setup.survey.skip.label", "btn-link", "btn-sv-skip");
    s.page.cancel = page_button(tree, a, "common.action.cancel.label", "btn-secondary", "btn-sv-cancel");
    s.next = page_button(tree, a, "setup.survey.next.label", "btn-primary", "btn-sv-next");
    // Without a chosen reason the next button is disabled; Skip and Cancel stay enabled.
    if (reason >= options.size()) tree.at(s.next).flags |= flags::DISABLED;
    return s;
}

}  // namespace ft::ds::testing
