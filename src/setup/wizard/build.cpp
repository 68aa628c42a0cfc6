/*
 * Builds the setup wizard's window as one ds::Tree: a frame with a bar and a body holding a logo
 * and a stack with one page for every PageKind, of which only the page for the model's current
 * wizard page is shown. make_context derives the versions and the start line from the model.
 * build_page fills each page and records its controls in the PageRecord. build_window then lays
 * the tree out, moves the shown page's buttons down to a shared line, and moves a too-tall
 * survey's foot out of a scrolling body. The helpers at the end read answers back from radio
 * groups and text areas.
 */
#include "setup/wizard/build.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/config/unicode.h"
#include "core/i18n/catalog.h"
#include "core/i18n/languages.h"
#include "core/i18n/message.h"
#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/popups.h"
#include "core/ui/ds/elements/selection.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/element_spec.h"
#include "plat/panic.h"
#include "setup/engine.h"

namespace ft::wizard::build {

namespace {

using ds::Align;
using ds::Direction;
using ds::Justify;
using ds::Node;
using ds::NodeText;
using ds::SizeSpec;
using ds::TextArg;
using ds::Tree;

// Shown in the uninstalled page's kept-data line when engine::data_folder_path gives no path.
constexpr std::string_view product_folder_text = "C:\\ProgramData\\Ferntracker";

using ds::parts::key;
// Wraps a runtime string as node text, unlike key(), which names a catalog message to resolve.
NodeText owned(std::string text) { return NodeText{NodeText::Owned{std::move(text)}}; }

// An untagged Column, Fill × Fit.
std::uint32_t column(Tree& tree, std::uint32_t parent, float gap = 0) {
    Node c = ds::parts::sized("", SizeSpec::fill(), SizeSpec::fit(), Direction::Column);
    // The gap is not scaled here; callers that want it to grow with the text pass it already
    // multiplied by text_scale.
    c.layout.gap = gap;
    return tree.push_node(parent, std::move(c));
}

// A stack of `count` alternatives; `reserve` keeps the room of the largest whichever is shown.
std::uint32_t alternatives(Tree& tree, std::uint32_t parent, std::size_t count, bool reserve) {
    // The stack's children are the alternatives in order. alternative() and show_alternative()
    // address them by that index, so nothing else may be pushed into the stack.
    Node stack = ds::parts::sized("slot", SizeSpec::fill(), SizeSpec::fit());
    stack.layout.align = Align::Stretch;
    stack.layout.cover_alternatives = reserve;
    const std::uint32_t s = tree.push_node(parent, std::move(stack));
    for (std::size_t i = 0; i < count; ++i) column(tree, s);
    return s;
}

std::uint32_t alternative(const Tree& tree, std::uint32_t stack, std::size_t i) {
    // Goes through vector::at, so an index past the stack's alternatives throws instead of reading
    // outside the vector.
    return tree.at(stack).children.at(i);
}

// The last element of every page: buttons packed to the right, wrapping when the row is narrow.
std::uint32_t action_row(Tree& tree, std::uint32_t parent, float top = 10) {
    Node row = ds::parts::sized("", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    // wrap also marks this row: buttons_line and action_row_of take a page's first direct child
    // with wrap set to be its action row, so no other direct child of a page may set wrap.
    row.layout.wrap = true;
    row.layout.align = Align::Center;
    row.layout.justify = Justify::End;
    row.layout.gap = 8;
    // equalise later grows this top padding to move the buttons down without touching the rest of
    // the page.
    row.layout.padding = {top, 0, 0, 0};
    row.layout.padding_growth = {top, 0, 0, 0};
    return tree.push_node(parent, std::move(row));
}

// A body line: a note line without padding whose text wraps at the page width.
std::uint32_t body_line(Tree& tree, std::uint32_t parent, NodeText text) {
    const std::uint32_t line = wizard::tree::set_text(tree, parent, std::move(text));
    // set_text leaves the note line with its own padding; a body line clears it, so only the
    // parent's gap spaces it.
    tree.at(line).layout.padding = {};
    return line;
}

std::uint32_t single_title(Tree& tree, std::uint32_t parent, NodeText text, bool error_icon = false) {
    std::vector<wizard::tree::AnswerAlternative> alts;
    alts.push_back({std::move(text), error_icon});
    // A one-entry answer line with entry 0 selected; error_icon puts the error icon before the
    // title text.
    return wizard::tree::insert_answer_line(tree, parent, std::move(alts), 0);
}

TextArg version_arg(std::string_view name, const version::Version& v) { return TextArg::text(name, version_text(v)); }

// The terms sentence with its link where "{terms}" stands, in any language: the text before
// the placeholder, the link, the text after it, flowing and wrapping like one sentence.
std::uint32_t terms_line(Tree& tree, std::uint32_t parent) {
    // The message is resolved with "\x01" as the terms argument, and split_at_link cuts at that
    // byte. For example "Read the {terms} now." gives "Read the" and " now.", with the link placed
    // between them.
    auto [before, after] =
        split_at_link(i18n::resolve_text(key("setup.terms.line.body", {TextArg::text("terms", "\x01")})));
    const std::uint32_t line = body_line(tree, parent, owned(before));
    Node& first = tree.at(tree.at(line).children.front());
    first.layout.width = SizeSpec::fit();
    first.layout.wrap_text = false;
    // The split drops the space before the link, so this right padding keeps a gap. Fitting the
    // width and not wrapping keeps the first piece whole beside the link.
    first.layout.padding = {0, 3.3f, 0, 0};
    // Copied so that the text after the link uses the same style as the text before it.
    const std::optional<text::Style> style = first.layout.text_style;
    // With no gap and wrapping on, the three pieces flow and break like words of one sentence.
    tree.at(line).layout.gap = 0;
    tree.at(line).layout.wrap = true;
    const std::uint32_t link = ds::add_link_button(tree, line, key("help.legal.terms.label"));
    // Like the ids that add_button sets, this key identifies the link.
    tree.at(link).key = std::make_shared<const std::string>("lk-terms");
    Node rest = ds::parts::sized("", SizeSpec::fit(), SizeSpec::fit());
    rest.variant = "text:muted";
    rest.text = owned(after);
    rest.layout.text_style = style;
    tree.push_node(line, std::move(rest));
    return link;
}

// One-entry pattern lists for RoleOverride: Value for the read-only folder field and RangeValue
// for the progress bar.
constexpr std::uint8_t value_pattern[] = {ds::pattern::Value};
constexpr std::uint8_t range_pattern[] = {ds::pattern::RangeValue};

void start_page(BuildContext& c, Tree& tree, std::uint32_t page) {
    const WizardModel& m = c.model;
    std::vector<wizard::tree::AnswerAlternative> lines;
    // c.start_line indexes these lines and also the labels and ids below, so all three lists must
    // keep the same order.
    lines.push_back({key("setup.intro.line.body"), false});
    lines.push_back(
        {key("setup.update.line.body", {version_arg("from", c.from_version), version_arg("to", c.own_version)}),
         false});
    lines.push_back({key("setup.repair.line.body", {version_arg("version", c.own_version)}), false});
    const auto shown_line = static_cast<std::uint32_t>(c.start_line);
    wizard::tree::insert_answer_line(tree, page, std::move(lines), shown_line);

    const std::uint32_t block = column(tree, page, 6 * c.text_scale);
    body_line(tree, block, key("setup.folder.field.label"));
    Node row = ds::parts::sized("", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    row.layout.align = Align::Center;
    row.layout.gap = 8 * c.text_scale;
    const std::uint32_t r = tree.push_node(block, std::move(row));
    Node field = ds::parts::sized("input-text", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    field.variant = "readonly";
    // Exposed as a read-only Edit control with a Value pattern; the interaction kind makes it a
    // read-only field instead of an input.
    field.role = ds::RoleOverride{static_cast<std::uint8_t>(ds::ControlType::Edit), value_pattern};
    field.interaction = ds::Interaction{std::nullopt, ds::InteractionKind::of(ds::InteractionTag::ReadOnlyField), true};
    field.text = owned(m.folder);
    field.name_key = "setup.folder.field.label";
    field.layout.align = Align::Center;
    field.layout.gap = 8;
    field.layout.min_height = 40;
    field.layout.min_height_scales_half = true;
    field.layout.padding = {1, 9, 1, 13};
    const std::uint32_t f = tree.push_node(r, std::move(field));
    tree.push_node(f, ds::parts::icon("i", "folder", 16));
    const std::uint32_t path = data_b::append_path_cell(tree, f, m.folder, std::numeric_limits<float>::infinity());
    Node& cell = tree.at(path);
    cell.layout.width = SizeSpec::fill();
    cell.layout.text_style = text::Style::custom(130, 130, 400);
    // With no_uia set, the path cell itself is not exposed, and the field, whose text is m.folder,
    // stands alone.
    cell.no_uia = true;
    // Only when m.installed is false is there a Change button, and only then is c.pages.change
    // set.
    if (!m.installed) c.pages.change = add_button(tree, r, "setup.folder.change.label", "btn-secondary", "btn-change");

    // Four alternatives with the room of the tallest reserved, so switching notices never moves
    // the buttons: 0 is the terms line, and 1 to 3 are the error notices in notice_keys order.
    const std::uint32_t notices = alternatives(tree, page, 4, true);
    c.pages.terms_link = terms_line(tree, alternative(tree, notices, 0));
    const std::array<std::string_view, 3> notice_keys = {"setup.rights.refused.body", "setup.worker.failed.body",
                                                         engine::folder_refusal_text(m.folder_refusal).notice_key};
    for (std::size_t i = 0; i < notice_keys.size(); ++i)
        ds::inline_message::add(tree, alternative(tree, notices, i + 1), ds::Tone::Error, key(notice_keys[i]),
                                std::nullopt, false, ds::SizeKind::Fill);
    // Rights refusal wins over a worker failure, which wins over a folder refusal; with none of
    // them set, the terms line shows.
    const std::uint32_t shown = m.rights_refused ? 1 : m.worker_failed ? 2 : m.folder_refused ? 3 : 0;
    show_alternative(tree, notices, shown);

    const std::uint32_t actions = action_row(tree, page);
    c.pages.cancel = add_button(tree, actions, "common.action.cancel.label", "btn-secondary", "btn-cancel");
    // Without reserve, the stack takes only the room of the button it shows.
    const std::uint32_t starts = alternatives(tree, actions, 3, false);
    constexpr std::array<std::string_view, 3> labels = {"setup.install.action.label", "setup.update.action.label",
                                                        "setup.repair.action.label"};
    constexpr std::array<std::string_view, 3> ids = {"btn-install", "btn-update", "btn-repair"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint32_t alt = alternative(tree, starts, i);
        const std::uint32_t button = add_button(tree, alt, labels[i], "btn-primary", ids[i]);
        // Fit widths let the shown button hug its label, so the row can pack it to the right.
        tree.at(alt).layout.width = SizeSpec::fit();
        // Only the shown start button is recorded as c.pages.start, which build_window gives the
        // default focus.
        if (i == shown_line) c.pages.start = button;
    }
    tree.at(starts).layout.width = SizeSpec::fit();
    show_alternative(tree, starts, shown_line);
}

void downgrade_page(BuildContext& c, Tree& tree, std::uint32_t page) {
    const WizardPage& p = c.model.page;
    // Outside the downgrade page there is no installed version to show, so the own version fills
    // both arguments.
    const version::Version installed = p.kind == wizard::PageKind::downgrade ? p.installed_version : c.own_version;
    single_title(tree, page,
                 key("setup.downgrade.question.title",
                     {version_arg("installed", installed), version_arg("version", c.own_version)}));
    body_line(tree, page, key("setup.downgrade.question.body"));
    const std::uint32_t actions = action_row(tree, page);
    c.pages.anyway = add_button(tree, actions, "setup.downgrade.action.label", "btn-secondary", "btn-anyway");
    c.pages.down_cancel = add_button(tree, actions, "common.action.cancel.label", "btn-primary", "btn-down-cancel");
}

void progress_page(BuildContext& c, Tree& tree, std::uint32_t page) {
    const WizardModel& m = c.model;
    float fraction = 0;
    SetupStep step = wizard::first_step(m);
    if (m.page.kind == wizard::PageKind::progress) {
        step = m.page.step;
        // The fraction counts the current step as done; for example the third step of a five-step
        // order gives 3/5 = 0.6. A step missing from the order, or any page other than progress,
        // leaves 0.
        const std::span<const SetupStep> order = m.uninstall ? std::span<const SetupStep>(engine::uninstall_order)
                                                             : std::span<const SetupStep>(engine::install_order);
        const auto at = std::find(order.begin(), order.end(), step);
        if (at != order.end())
            fraction = std::min(1.0f, static_cast<float>(at - order.begin() + 1) / static_cast<float>(order.size()));
    }
    Node bar = ds::parts::sized("usage-bar", SizeSpec::fill(), SizeSpec::fit(), Direction::Column);
    bar.role = ds::RoleOverride{static_cast<std::uint8_t>(ds::ControlType::ProgressBar), range_pattern};
    // The bar's accessible name and its visible subline both give the current step's label.
    bar.name = key(engine::step_label_key(step));
    bar.value = fraction;
    const std::uint32_t b = tree.push_node(page, std::move(bar));
    tree.push_node(b, ds::parts::sized("track", SizeSpec::fill(), SizeSpec::fixed(8)));
    Node fill = ds::parts::sized("", SizeSpec::fixed(1), SizeSpec::fixed(8));
    // The fill carries the same fraction as the bar.
    fill.value = fraction;
    tree.push_node(b, std::move(fill));
    Node sub = ds::parts::sized("usage-sub", SizeSpec::fill(), SizeSpec::fit());
    sub.text = key(engine::step_label_key(step));
    sub.layout.text_style = text::Style::custom(120, 140, 400);
    sub.layout.wrap_text = true;
    tree.push_node(b, std::move(sub));

    // An install cannot be cancelled: the button only shows where Cancel was.
    const std::uint32_t actions = action_row(tree, page);
    const std::uint32_t cancel =
        add_button(tree, actions, "common.action.cancel.label", "btn-secondary", "btn-p-cancel");
    // The button is disabled and its interaction cleared, so it can be neither focused nor
    // pressed, yet it is still recorded.
    tree.at(cancel).flags |= ds::flags::DISABLED;
    tree.at(cancel).interaction.reset();
    c.pages.progress_cancel = cancel;
}

void done_page(BuildContext& c, Tree& tree, std::uint32_t page) {
    const WizardModel& m = c.model;
    // On other pages the model's own done_kind picks the title, so the hidden page stays
    // consistent with it.
    const DoneKind kind = m.page.kind == wizard::PageKind::done ? m.page.done_kind : m.done_kind;
    std::vector<wizard::tree::AnswerAlternative> titles;
    titles.push_back({key("setup.done.installed.title"), false});
    titles.push_back({key("setup.done.updated.title"), false});
    titles.push_back({key("setup.done.repaired.title"), false});
    titles.push_back({key("setup.done.downgraded.title", {version_arg("version", c.own_version)}), false});
    // The titles are indexed by the DoneKind value, so their order (installed, updated, repaired,
    // downgraded) must follow that enum.
    wizard::tree::insert_answer_line(tree, page, std::move(titles), static_cast<std::uint32_t>(kind));
    c.pages.open_app = add_checkbox(tree, page, "setup.done.open.label", m.open_app, "cb-open");
    const std::uint32_t actions = action_row(tree, page);
    c.pages.done = add_button(tree, actions, "common.action.close.label", "btn-primary", "btn-done");
}

void error_page(BuildContext& c, Tree& tree, std::uint32_t page) {
    const WizardPage& p = c.model.page;
    const bool current = p.kind == wizard::PageKind::error;
    // When the error page is not current, it is built with an empty message, with no rolled-back
    // line and with the backup step's label.
    const std::string message = current ? p.message : std::string();
    const bool put_back = current && p.put_back;
    const SetupStep step = current ? p.step : SetupStep::backup;
    single_title(tree, page,
                 key("setup.error.stopped.title", {TextArg::text("step", plain_text(engine::step_label_key(step)))}),
                 true);
    body_line(tree, page, owned(message));
    // Two reserved alternatives: 0 is the rolled-back line and 1 is empty. The page keeps the same
    // height whether or not the change was put back.
    const std::uint32_t back = alternatives(tree, page, 2, true);
    body_line(tree, alternative(tree, back, 0), key("setup.error.rolled_back.body"));
    show_alternative(tree, back, put_back ? 0 : 1);
    const std::uint32_t actions = action_row(tree, page);
    c.pages.copy = add_button(tree, actions, "setup.error.copy.label", "btn-secondary", "btn-err-copy");
    c.pages.error_close = add_button(tree, actions, "common.action.close.label", "btn-primary", "btn-err-close");
}

void uninstall_confirm_page(BuildContext& c, Tree& tree, std::uint32_t page) {
    single_title(tree, page, key("setup.uninstall.confirm.title"));
    c.pages.purge = add_checkbox(tree, page, "setup.uninstall.purge.label", c.model.purge, "cb-purge");
    const std::uint32_t actions = action_row(tree, page);
    c.pages.remove = add_button(tree, actions, "setup.uninstall.action.label", "btn-secondary", "btn-remove");
    c.pages.uninstall_cancel = add_button(tree, actions, "common.action.cancel.label", "btn-primary", "btn-un-cancel");
}

void uninstalled_page(BuildContext& c, Tree& tree, std::uint32_t page) {
    single_title(tree, page, key("setup.uninstall.done.title"));
    std::string folder = engine::data_folder_path().value_or(std::string(product_folder_text));
    const std::uint32_t kept = alternatives(tree, page, 2, true);
    body_line(tree, alternative(tree, kept, 0),
              key("setup.uninstall.kept.body", {TextArg::text("path", std::move(folder))}));
    const WizardPage& p = c.model.page;
    // The kept-data line shows everywhere except on a current uninstalled page whose data was not
    // kept.
    show_alternative(tree, kept, p.kind != wizard::PageKind::uninstalled || p.data_kept ? 0 : 1);
    const std::uint32_t actions = action_row(tree, page);
    c.pages.uninstalled_close = add_button(tree, actions, "common.action.close.label", "btn-primary", "btn-un-close");
}

void another_running_page(BuildContext& c, Tree& tree, std::uint32_t page) {
    single_title(tree, page, key("setup.running.already.title"));
    const std::uint32_t actions = action_row(tree, page);
    c.pages.running_close = add_button(tree, actions, "common.action.close.label", "btn-primary", "btn-run-close");
}

void too_old_page(BuildContext& c, Tree& tree, std::uint32_t page) {
    single_title(tree, page, key("setup.windows.too_old.title"));
    body_line(tree, page, key("setup.windows.too_old.body"));
    const std::uint32_t actions = action_row(tree, page);
    c.pages.too_old_close = add_button(tree, actions, "common.action.close.label", "btn-primary", "btn-too-old-close");
}

// The position here is the survey's reason index: m.survey_reason selects by position, and
// select_other_choice picks index 6, the last entry.
constexpr std::array<std::string_view, 7> reason_keys = {
    "setup.survey.reason_one_problem.label", "setup.survey.reason_price.label", "setup.survey.reason_missing.label",
    "setup.survey.reason_broken.label",      "setup.survey.reason_hard.label",  "setup.survey.reason_other_app.label",
    "setup.survey.reason_other.label",
};

void survey_page(BuildContext& c, Tree& tree, std::uint32_t page) {
    const WizardModel& m = c.model;
    const float ts = c.text_scale;
    c.pages.survey_page = page;
    single_title(tree, page, key("setup.survey.heading.title"));
    body_line(tree, page, key("setup.survey.intro.body"));

    const std::uint32_t question = column(tree, page, 8 * ts);
    body_line(tree, question, key("setup.survey.question.label"));
    std::vector<NodeText> options;
    for (std::string_view k : reason_keys) options.push_back(key(k));
    // survey::no_reason means nothing is picked yet; the group is then given index 0 and told that
    // no choice is made.
    const bool chosen = m.survey_reason != survey::no_reason;
    c.pages.reasons = ds::radio::add_group(tree, question, options, chosen, chosen ? m.survey_reason : 0,
                                           key("setup.survey.question.label"));
    // Sets the group's own "gap" children to a fixed height of 8.
    for (std::uint32_t child : tree.at(c.pages.reasons).children)
        if (tree.at(child).tag == "gap") tree.at(child).layout.height = SizeSpec::fixed(8);
    const std::uint32_t indent = column(tree, question);
    // The left padding of 28 indents the text area under the radio options.
    tree.at(indent).layout.padding = {0, 0, 0, 28};
    c.pages.survey_text =
        ds::textarea::add(tree, indent, key("setup.survey.text.name"), key("setup.survey.text.placeholder"));
    tree.at(c.pages.survey_text).layout.width = SizeSpec::fill();
    if (!m.survey_text.empty()) ds::textarea::set_text(tree, c.pages.survey_text, m.survey_text);

    const std::uint32_t foot = column(tree, page);
    tree.at(foot).tag = "sw-foot";
    tree.at(foot).layout.padding = {8, 0, 0, 0};
    tree.at(foot).layout.padding_growth = {8, 0, 0, 0};
    // fit_survey finds the foot as this line's parent, so the consent line must stay a direct
    // child of the foot.
    c.pages.consent = body_line(tree, foot, key("setup.survey.consent.body"));
    // This row sits inside the foot rather than directly in the page, so buttons_line finds no
    // action row on the survey page; equalise skips the survey anyway.
    const std::uint32_t actions = action_row(tree, foot, 12);
    c.pages.skip = add_button(tree, actions, "setup.survey.skip.label", "btn-link", "btn-sv-skip");
    c.pages.survey_cancel = add_button(tree, actions, "common.action.cancel.label", "btn-secondary", "btn-sv-cancel");
    c.pages.next = add_button(tree, actions, "setup.survey.next.label", "btn-primary", "btn-sv-next");
    // Next is enabled only once a reason is chosen.
    if (chosen) tree.at(c.pages.next).flags &= static_cast<std::uint16_t>(~ds::flags::DISABLED);
    else tree.at(c.pages.next).flags |= ds::flags::DISABLED;
}

// The bottom of a page's first direct child with `wrap` set (its action row), from the page's
// top; 0 without one.
float buttons_line(const Tree& tree, std::uint32_t page) {
    const Node& p = tree.at(page);
    for (std::uint32_t child : p.children) {
        const Node& n = tree.at(child);
        // Measured from the page's top; for example a page at y 100 with its row at y 380 and 40
        // high gives 320.
        if (n.layout.wrap) return n.layout_rect.y + n.layout_rect.h - p.layout_rect.y;
    }
    return 0;
}

std::optional<std::uint32_t> action_row_of(const Tree& tree, std::uint32_t page) {
    for (std::uint32_t child : tree.at(page).children)
        if (tree.at(child).layout.wrap) return child;
    return std::nullopt;
}

std::uint32_t require_part(const Tree& tree, std::uint32_t start, std::string_view tag, const char* what) {
    const std::optional<std::uint32_t> found = tree.find_descendant(start, tag);
    // A frame without one of these parts cannot be used, so the build stops through panic.
    if (!found) panic(what);
    return *found;
}

// Pushes the current page's buttons down to where they sit on the tallest install-flow page; the
// uninstall and the closing pages come part of the way. Whether anything moved.
bool equalise(Tree& tree, const PageRecord& pages, const WizardModel& model, float ts) {
    const std::vector<std::uint32_t>& kids = tree.at(pages.page_stack).children;
    // Indexing kids by PageKind works because build_window pushes the pages in PageKind order.
    auto b = [&](PageKind k) { return buttons_line(tree, kids[static_cast<std::size_t>(k)]); };
    std::uint32_t current = 0;
    // The first page that is not hidden is the shown one; if every page is hidden, page 0 is
    // taken.
    for (std::uint32_t i = 0; i < kids.size(); ++i)
        if (!tree.at(kids[i]).hidden) {
            current = i;
            break;
        }
    const auto kind = static_cast<PageKind>(current);
    // The lowest button line among the install-flow pages, which those pages all move down to.
    const float w = std::max(
        {b(PageKind::start), b(PageKind::downgrade), b(PageKind::progress), b(PageKind::done), b(PageKind::error)});
    const float q = 24 * ts;
    float target = 0;
    if (kind == PageKind::survey) return false;
    if (kind == PageKind::uninstall_confirm || kind == PageKind::uninstalled ||
        (kind == PageKind::progress && model.uninstall)) {
        const float confirm = b(PageKind::uninstall_confirm);
        // Moves 70% of the way from the confirm page's line toward w, after adding q; for example
        // w 300, confirm 200 and q 24 give max(86.8, 24) + 176 = 262.8. With w equal to confirm
        // the result is confirm itself.
        const float l = std::max((w - confirm + q) * 0.7f, q) + (confirm - q);
        target = std::max({l, b(PageKind::progress), b(PageKind::uninstalled)});
    } else if (kind == PageKind::another_running || kind == PageKind::windows_too_old) {
        const float own = b(kind);
        // The same 70% rule, taken from the page's own line.
        target = std::max((w - own + q) * 0.7f, q) + (own - q);
    } else {
        target = w;
    }
    const float bc = b(kind);
    const float h = tree.at(pages.frame).layout_rect.h - bc;
    // The extra is chosen so that the frame's height comes out whole; for example a frame of 400.4
    // with bc 200.2 and target 262.8 gives round(463) - 200.2 - 200.2 = 62.6.
    const float extra = std::round(target + h) - h - bc;
    // Written as !(extra > 0.01f), the test also rejects NaN. A page already at or below its
    // target is left alone.
    if (!(extra > 0.01f)) return false;
    const std::optional<std::uint32_t> row = action_row_of(tree, kids[current]);
    if (!row) return false;
    // Adds to the padding that action_row set, so the caller must lay the tree out again to see
    // the move.
    tree.at(*row).layout.padding.top += extra;
    return true;
}

// Moves the survey's consent and buttons into a foot under the frame and lets the body scroll,
// so that a survey taller than the work area keeps them in view.
void fit_survey(Tree& tree, PageRecord& pages, const ds::Environment& env, float width, float work_dips) {
    const float ts = env.text_scale;
    const std::uint32_t foot = *tree.at(pages.consent).parent;
    Node& page = tree.at(pages.survey_page);
    const auto at = std::find(page.children.begin(), page.children.end(), foot);
    if (at == page.children.end()) return;
    // Removes the foot and every child after it from the page. When the foot has already moved,
    // the find fails and a second call does nothing.
    page.children.erase(at, page.children.end());

    Node holder = ds::parts::sized("foot", SizeSpec::fill(), SizeSpec::fit(), Direction::Column);
    holder.layout.padding = {0, 24, 24, 24};
    holder.layout.padding_growth = {0, 24, 24, 24};
    // Pushed last, so the holder sits in the frame after the body, outside the body's clipping.
    const std::uint32_t h = tree.push_node(pages.frame, std::move(holder));
    tree.at(h).children.push_back(foot);
    tree.at(foot).parent = h;

    Node& body = tree.at(pages.body);
    body.layout.padding = {8, 24, 14, 24};
    body.layout.padding_growth = {8, 24, 14, 24};
    body.variant = "clip";
    layout::layout_tree(tree, env, width, 100000);
    const float body_h = tree.at(pages.body).layout_rect.h;
    const float frame_h = tree.at(pages.frame).layout_rect.h;
    // Shrinks the body by the frame's overflow so that the frame fits the work area; for example
    // body 700, frame 820 and work area 600 give 480. The body is never smaller than 40.
    tree.at(pages.body).layout.height = SizeSpec::fixed(std::max(40.0f, body_h - frame_h + work_dips));
    (void)ts;
}

}  // namespace

// Returns the text before the first "\x01" with its trailing white space removed and its leading
// white space kept, and the text after the mark unchanged. Without a mark, the whole sentence is
// returned, trimmed at the end, and the second text is empty.
std::pair<std::string, std::string> split_at_link(std::string_view sentence) {
    const std::size_t mark = sentence.find('\x01');
    const std::string_view head = mark == std::string_view::npos ? sentence : sentence.substr(0, mark);
    const std::string_view kept = config::unicode::trim_white_space(head);
    // The end of the trimmed view, measured from head's start; an all-white-space head keeps
    // nothing.
    const std::size_t keep = kept.empty() ? 0 : static_cast<std::size_t>(kept.data() - head.data()) + kept.size();
    return {std::string(head.substr(0, keep)),
            mark == std::string_view::npos ? std::string() : std::string(sentence.substr(mark + 1))};
}

PageKind kind_of(wizard::PageKind page) {
    // One build page for each wizard page in enum order; the first three share the start page. Any
    // value past the table also maps to start.
    static constexpr std::array<PageKind, 12> table = {
        PageKind::start,       PageKind::start,           PageKind::start,
        PageKind::downgrade,   PageKind::progress,        PageKind::done,
        PageKind::error,       PageKind::survey,          PageKind::uninstall_confirm,
        PageKind::uninstalled, PageKind::another_running, PageKind::windows_too_old,
    };
    const auto i = static_cast<std::size_t>(page);
    return i < table.size() ? table[i] : PageKind::start;
}

BuildContext make_context(const WizardModel& model, float text_scale, PageRecord& pages) {
    // If own_text fails to parse, the version is 0.0.0.
    const version::Version own = version::parse(version::own_text).value_or(version::Version{});
    const wizard::PageKind page = model.page.kind;
    // The start line follows the current page. On pages without one, the model's done_kind picks
    // it: repaired gives repair, installed gives install, and anything else gives update. A
    // downgrade page shows the update line.
    StartLine line = StartLine::install;
    if (page == wizard::PageKind::update || page == wizard::PageKind::downgrade) line = StartLine::update;
    else if (page == wizard::PageKind::repair) line = StartLine::repair;
    else
        line = model.done_kind == DoneKind::repaired ? StartLine::repair
            : model.done_kind == DoneKind::installed ? StartLine::install
                                                     : StartLine::update;
    // The "from" version is the installed one only on the update page; elsewhere it equals the own
    // version.
    return BuildContext{
        page == wizard::PageKind::update ? model.page.installed_version : own, own, line, text_scale, model, pages};
}

void build_page(BuildContext& context, ds::Tree& tree, std::uint32_t page, PageKind kind) {
    switch (kind) {
    // A kind outside these cases leaves the page empty.
    case PageKind::start: return start_page(context, tree, page);
    case PageKind::downgrade: return downgrade_page(context, tree, page);
    case PageKind::progress: return progress_page(context, tree, page);
    case PageKind::done: return done_page(context, tree, page);
    case PageKind::error: return error_page(context, tree, page);
    case PageKind::uninstall_confirm: return uninstall_confirm_page(context, tree, page);
    case PageKind::uninstalled: return uninstalled_page(context, tree, page);
    case PageKind::another_running: return another_running_page(context, tree, page);
    case PageKind::windows_too_old: return too_old_page(context, tree, page);
    case PageKind::survey: return survey_page(context, tree, page);
    }
}

std::uint32_t add_button(ds::Tree& tree, std::uint32_t parent, std::string_view label_key, std::string_view style,
                         std::string_view id) {
    ds::BuildProps props;
    props.label = key(label_key);
    const std::uint32_t b = ds::button::add(tree, parent, props, style);
    // The key is the button's id and is shared between node copies.
    tree.at(b).key = std::make_shared<const std::string>(id);
    return b;
}

std::uint32_t add_checkbox(ds::Tree& tree, std::uint32_t parent, std::string_view label_key, bool ticked,
                           std::string_view id) {
    ds::BuildProps props;
    props.label = key(label_key);
    props.name_key = label_key;
    const std::uint32_t b = ds::checkbox::build(tree, parent, props);
    Node& n = tree.at(b);
    // Both sets and clears ON, so the box matches ticked whatever the checkbox build left.
    if (ticked) n.flags |= ds::flags::ON;
    else n.flags &= static_cast<std::uint16_t>(~ds::flags::ON);
    n.key = std::make_shared<const std::string>(id);
    return b;
}

void show_alternative(ds::Tree& tree, std::uint32_t stack, std::uint32_t n) {
    // After selecting alternative n, every descendant of the other alternatives loses its
    // interaction, so controls that are not shown cannot be reached. An n past the stack leaves
    // all of them without interaction.
    ds::slot::select(tree, stack, n);
    const std::vector<std::uint32_t> kids = tree.at(stack).children;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (i == n) continue;
        for (std::uint32_t d : tree.descendants(kids[i])) tree.at(d).interaction.reset();
    }
}

std::string plain_text(std::string_view k) {
    // Looks the message up in the current language's catalogs without filling in any arguments; a
    // missing message gives an empty string.
    const auto found = catalog::find_message(catalog::catalogs(), i18n::current_language.load(), k);
    if (!found.message) return {};
    if (const auto* one = std::get_if<catalog::Message::Text>(&found.message->value)) return one->text;
    const auto& plural = std::get<catalog::Message::Plural>(found.message->value);
    // A plural message gives its Other form, or nothing when that form is absent.
    return plural.form(i18n::PluralCategory::Other).value_or(std::string());
}

std::string version_text(const version::Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::string error_details(const WizardModel& model) {
    const WizardPage& p = model.page;
    // Empty on any page but the error page.
    if (p.kind != wizard::PageKind::error) return {};
    std::string out = i18n::resolve_text(
        key("setup.error.stopped.title", {TextArg::text("step", plain_text(engine::step_label_key(p.step)))}));
    // Lines are joined with "\r\n": the stopped title, the message, the rolled-back line when the
    // change was put back, and a last line with the setup's name and own version.
    out += "\r\n";
    out += p.message;
    if (p.put_back) {
        out += "\r\n";
        out += plain_text("setup.error.rolled_back.body");
    }
    out += "\r\nFerntracker Setup ";
    out += version::own_text;
    return out;
}

float work_area_dips(std::int32_t height_px, std::uint32_t dpi) {
    // Converts pixels to device-independent units at 96 per inch; for example 1080 px at 144 dpi
    // gives 720.
    const float s = static_cast<float>(height_px) / (static_cast<float>(dpi) / 96.0f);
    // NaN, zero and negative heights give 10000.
    return std::isnan(s) || s <= 0 ? 10000.0f : s;
}

std::int32_t device_size(float dips, std::uint32_t dpi) {
    // Rounds up so that the window is never smaller than asked; for example 560 at 120 dpi gives
    // 700. The result is clamped to the int32 range, and NaN gives 0.
    const double v = std::ceil(static_cast<double>(dips) * dpi / 96.0);
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

WindowTree build_window(const WizardModel& model, const ds::Environment& environment, float work_dips,
                        float work_width_dips) {
    const float ts = environment.text_scale;
    // The window is 560 wide, grown with the text scale, but never wider than its monitor's work
    // area: there the page wraps its texts and rows instead of running off the screen.
    const float width = std::min(560 * ts, work_width_dips);
    WindowTree out;
    Tree& tree = out.tree;
    PageRecord& pages = out.pages;
    const std::string app = plain_text("common.app.name.label");
    pages.frame = ds::popup_window::add_frame(tree, 0, key("setup.window.title.label", {TextArg::text("app", app)}));
    // A screen reader names the window by its title; without a name of its own the frame would be
    // named by every text of every page, the hidden ones included.
    tree.at(pages.frame).name = key("setup.window.title.label", {TextArg::text("app", app)});
    // The fixed width is given before scaling, width / ts, so that it comes out at width; a text
    // scale at or below zero falls back to 560.
    tree.at(pages.frame).layout.width = SizeSpec::fixed(ts > 0 ? width / ts : 560);
    // Each part must exist in the frame's template; require_part stops the program otherwise.
    pages.bar = require_part(tree, pages.frame, "bar", "the bar");
    pages.app_mark = require_part(tree, pages.bar, "app-mark", "the logo");
    pages.close = require_part(tree, pages.bar, "close", "Close");
    pages.body = require_part(tree, pages.frame, "body", "the body");

    ds::LayoutStyle& body = tree.at(pages.body).layout;
    body.gap = 16 * ts;
    // The top padding is 8 and the other sides are 24.
    body.padding = {8, 24, 24, 24};
    body.padding_growth = {8, 24, 24, 24};
    Node lockup = ds::parts::fixed_box("lockup", 219.10205f, 32, false);
    lockup.role = ds::RoleOverride{static_cast<std::uint8_t>(ds::ControlType::Image), {}};
    lockup.name_key = "common.app.name.label";
    tree.push_node(pages.body, std::move(lockup));

    BuildContext context = make_context(model, ts, pages);
    Node stack = ds::parts::sized("slot", SizeSpec::fill(), SizeSpec::fit());
    stack.layout.align = Align::Stretch;
    pages.page_stack = tree.push_node(pages.body, std::move(stack));
    // Every PageKind gets a page, pushed in enum order, which is what equalise and
    // show_alternative index by.
    for (std::uint32_t k = 0; k < page_kind_count; ++k) {
        const std::uint32_t page = column(tree, pages.page_stack, 14 * ts);
        build_page(context, tree, page, static_cast<PageKind>(k));
    }
    // The shown page comes from the wizard page through kind_of; the rest stay built but
    // unreachable.
    show_alternative(tree, pages.page_stack, static_cast<std::uint32_t>(kind_of(model.page.kind)));

    switch (model.page.kind) {
    case wizard::PageKind::install:
    case wizard::PageKind::update:
    case wizard::PageKind::repair: pages.default_focus = pages.start; break;
    case wizard::PageKind::downgrade: pages.default_focus = pages.down_cancel; break;
    // The progress page has no usable control, so nothing takes focus.
    case wizard::PageKind::progress: pages.default_focus.reset(); break;
    case wizard::PageKind::done: pages.default_focus = pages.done; break;
    case wizard::PageKind::error: pages.default_focus = pages.error_close; break;
    case wizard::PageKind::survey:
        // Focus goes to the reasons group until a reason is chosen, and then to Next.
        pages.default_focus = model.survey_reason == survey::no_reason ? pages.reasons : pages.next;
        break;
    case wizard::PageKind::uninstall_confirm: pages.default_focus = pages.uninstall_cancel; break;
    case wizard::PageKind::uninstalled: pages.default_focus = pages.uninstalled_close; break;
    case wizard::PageKind::another_running: pages.default_focus = pages.running_close; break;
    case wizard::PageKind::windows_too_old: pages.default_focus = pages.too_old_close; break;
    }

    // A first layout gives every page's button line; equalise needs it, and the tree is laid out
    // again only if a row moved.
    layout::layout_tree(tree, environment, width, 100000);
    if (equalise(tree, pages, model, ts)) layout::layout_tree(tree, environment, width, 100000);
    const bool survey_shown = !tree.at(pages.survey_page).hidden;
    // Only a shown survey taller than the work area moves its foot and scrolls.
    if (survey_shown && tree.at(pages.frame).layout_rect.h > work_dips) {
        fit_survey(tree, pages, environment, width, work_dips);
        out.scrolls = true;
    }
    // A final layout sets the frame height that becomes out.height.
    layout::layout_tree(tree, environment, width, 10000);
    out.width = width;
    out.height = tree.at(pages.frame).layout_rect.h;
    return out;
}

}  // namespace ft::wizard::build

namespace ft::wizard::tree {

std::uint32_t insert_answer_line(ds::Tree& tree, std::uint32_t parent, std::vector<AnswerAlternative> alternatives,
                                 std::uint32_t selected) {
    ds::Node line = ds::parts::sized("answer-line", ds::SizeSpec::fill(), ds::SizeSpec::fit());
    line.layout.align = ds::Align::Stretch;
    // The line itself carries the selected alternative's text; an out-of-range selection leaves it
    // without text.
    if (selected < alternatives.size()) line.text = alternatives[selected].text;
    const std::uint32_t l = tree.push_node(parent, std::move(line));
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
        ds::Node alt = ds::parts::sized("alt", ds::SizeSpec::fill(), ds::SizeSpec::fit(), ds::Direction::Row);
        // Only the selected alternative is exposed; every other one has no_uia set.
        alt.no_uia = i != selected;
        alt.layout.align = ds::Align::Center;
        alt.layout.gap = 8;
        const std::uint32_t a = tree.push_node(l, std::move(alt));
        if (alternatives[i].error_icon) {
            tree.push_node(a, ds::parts::icon("ic-err", "x-circle", 20));
        }
        ds::Node ans = ds::parts::sized("ans", ds::SizeSpec::fill(), ds::SizeSpec::fit());
        ans.text = std::move(alternatives[i].text);
        ans.layout.text_style = text::Style::custom(200, 125, 600);
        ans.layout.wrap_text = true;
        tree.push_node(a, std::move(ans));
    }
    return l;
}

std::uint32_t set_text(ds::Tree& tree, std::uint32_t parent, ds::NodeText text) {
    // Builds a note line, then makes it and its first child span the parent's width, so that the
    // text wraps instead of widening the page.
    const std::uint32_t line = ds::note_line::build(tree, parent, {});
    tree.at(line).layout.width = ds::SizeSpec::fill();
    ds::note_line::set_text(tree, line, std::move(text));
    ds::Node& first = tree.at(tree.at(line).children.front());
    first.layout.width = ds::SizeSpec::fill();
    first.layout.wrap_text = true;
    return line;
}

std::string textarea_text(const ds::Tree& tree, std::uint32_t row) {
    // Reads the row's "ta-text" descendant; a row without one gives an empty string.
    const std::optional<std::uint32_t> text = tree.find_descendant(row, "ta-text");
    return text ? i18n::resolve_text(tree.at(*text).text) : std::string();
}

std::optional<std::uint32_t> selected_choice(const ds::Tree& tree, std::uint32_t group) {
    const std::vector<std::uint32_t> options = ds::radio::option_nodes(tree, group);
    // The index of the first option flagged SELECTED, or nothing when no option is.
    for (std::size_t i = 0; i < options.size(); ++i)
        if (tree.at(options[i]).flags & ds::flags::SELECTED) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

void select_other_choice(ds::Tree& tree, std::uint32_t group) {
    const std::vector<std::uint32_t> options = ds::radio::option_nodes(tree, group);
    for (std::uint32_t o : options) tree.at(o).flags &= static_cast<std::uint16_t>(~ds::flags::SELECTED);
    // Clears every option, then selects index 6, the last of reason_keys; a group with fewer than
    // seven options is left with none selected.
    if (options.size() >= 7) tree.at(options[6]).flags |= ds::flags::SELECTED;
}

}  // namespace ft::wizard::tree
