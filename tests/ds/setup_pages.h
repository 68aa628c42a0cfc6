// Two pages of the setup window assembled from the element constructors as the wizard assembles
// them: the install page (frame widened to 560, lockup, a title answer line, the update note line
// with its link, a notice slot showing an error message, Cancel and Install) and the progress page
// (lockup, title answer line, a progress bar with the step's label). Shared by the composite
// image tests and the page benchmark.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data.h"
#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/elements/popups.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::testing {

inline NodeText page_key(std::string_view k, std::vector<TextArg> args = {}) {
    return NodeText{NodeText::Key{k, std::move(args)}};
}

struct SetupPage {
    std::uint32_t frame = 0, body = 0, install = 0, cancel = 0;
};

// The chrome every page shares: the widened frame, its body restyled, the lockup on top.
inline SetupPage setup_frame(Tree& tree, std::uint32_t parent) {
    SetupPage page;
    page.frame = popup_window::add_frame(
        tree, parent, page_key("setup.window.title.label", {TextArg::text("app", "Ferntracker")}));
    tree.at(page.frame).layout.width = SizeSpec::fixed(560);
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
    title_line(tree, page.body, {page_key("setup.intro.line.body"), page_key("setup.done.installed.title")}, 0);
    const std::uint32_t note = note_line::build(tree, page.body, {});
    LayoutStyle& row = tree.at(note).layout;
    row.width = SizeSpec::fill();
    row.padding = {};
    row.wrap = true;
    note_line::set_text(tree, note, page_key("setup.update.line.body", {TextArg::text("from", "1.1.8"),
                                                                         TextArg::text("to", "1.2.0")}));
    Node& text = tree.at(tree.at(note).children.front());
    text.layout.width = SizeSpec::fill();
    text.layout.wrap_text = true;
    text.layout.break_natural = true;
    add_link_button(tree, note, page_key("common.action.release_notes.label"));
    std::vector<SlotAlt> notices = {SlotAlt{SlotAlt::Blank{}},
                                    SlotAlt{SlotAlt::InlineMessage{Tone::Error, page_key("setup.worker.failed.body"),
                                                                   std::nullopt}}};
    slot::add(tree, page.body, notices, 1, SizeKind::Fill, 0);
    Node actions;
    actions.tag = "actions";
    actions.layout.direction = Direction::Row;
    actions.layout.width = SizeSpec::fill();
    actions.layout.height = SizeSpec::fit();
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

}  // namespace ft::ds::testing
