/*
 * Builds and paints three catalogue elements from fixed sample data: the detail list, the item row
 * and the results bar. It also holds the sample-word lookup for data_b. The detail list and the
 * results bar have builders that take a variant word. Their set_variant builds the element afresh
 * in a scratch tree, and rebuild_in_place copies it over the node together with the per-node
 * fields that a plain copy drops. The item row is changed in place instead, through interaction
 * flags or a new answer text and file name. The painters walk the built nodes by tag and choose
 * palette or high-contrast system colours.
 */
#include "core/ui/ds/elements/details.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::data_b {

// The matching literal from the list is returned, not the caller's view, so the result does not
// depend on the caller's buffer. Any other word gives an empty view.
std::string_view sample_for(std::string_view word) {
    for (std::string_view own : {"shown", "unknown", "hide-message", "export-message", "path-shortened",
                                 "hidden-processes", "with-explanation"})
        if (word == own) return own;
    return {};
}

}  // namespace ft::data_b

namespace ft::ds {

namespace {

// This one-element array exists only to give the span below a pointer. The span's length is 0, so
// list items declare no patterns.
constexpr std::uint8_t no_patterns[] = {0};

// Sample data of the catalogue.
constexpr std::string_view sample_program_folder = "C:\\Program Files (x86)\\Northwind Tools\\Sync Agent";  // 49
constexpr std::string_view detail_pid = "7316";
constexpr std::string_view detail_user = "alex";
constexpr std::string_view sample_created = "Sep 23, 2025, 13:58";
constexpr std::string_view sample_installer = "northwind-sync-setup-4.2.1.exe";
constexpr std::string_view detail_process = "browser-helper.exe";
constexpr std::string_view sample_archive_before = "photos-2019.zip";
constexpr std::string_view sample_archive_none = "invoices-old.7z";
constexpr std::string_view sample_text_file = "todo.txt";
constexpr std::string_view sample_hidden_process = "indexer.exe";
constexpr std::string_view sample_export_file = "history-export.csv";

text::Style detail_style() { return text::Style::custom(130, 145, 400); }

// Makes the node at `index` the scratch tree's element, keeping its index and parent link.
void rebuild_in_place(Tree& tree, std::uint32_t index, std::uint32_t (*build)(Tree&, std::uint32_t, std::string_view),
                      std::string_view word) {
    Tree scratch;
    // The scratch tree's root is index 0, and the builder hangs the fresh element under it.
    const std::uint32_t fresh = build(scratch, 0, word);
    tree.replace_with(index, scratch, fresh);
    // A copy keeps a node's content but not what the builders set per placement: which slot
    // alternative is hidden, the cut-text tooltip and the accessible name. Both walks are in the
    // same pre-order, so they are carried over node by node.
    const std::vector<std::uint32_t> from = scratch.descendants(fresh), to = tree.descendants(index);
    // descendants lists the element itself first, so k = 0 copies the root's own fields. The loop
    // stops at the shorter walk, so extra nodes on either side get nothing carried over.
    for (std::size_t k = 0; k < from.size() && k < to.size(); ++k) {
        const Node& a = scratch.at(from[k]);
        Node& b = tree.at(to[k]);
        b.hidden = a.hidden;
        b.tooltip_when_cut = a.tooltip_when_cut;
        b.clip = a.clip;
        b.name = a.name;
        b.tooltip = a.tooltip;
    }
}

// A pressed item row is drawn 8 % darker.
Color dimmed(Color c, float k) {
    // A k of 1 is the unpressed case and returns the colour unchanged. Otherwise each colour
    // channel is scaled, rounded and clamped, with alpha kept. At 0.92, a channel of 255 gives
    // 234.6, rounded to 235, and a channel of 100 gives 92.
    if (k == 1.0f) return c;
    const auto d = [k](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(v) * k), 0.0f, 255.0f));
    };
    return {c.alpha, d(c.r), d(c.g), d(c.b)};
}

}  // namespace

// ---- detail list -----------------------------------------------------------------------------------

std::uint32_t build_detail_list(Tree& tree, std::uint32_t parent, std::string_view word) {
    // path-shortened narrows the list from 400 to 260. Only in that form does the folder value
    // become a path cell, which is drawn cut when it is wider than its column.
    const bool shortened = word == "path-shortened";
    Node l = parts::sized("detail-list", SizeSpec::fixed(shortened ? 260 : 400), SizeSpec::fit(), Direction::Column);
    l.layout.gap = 6;
    const std::uint32_t list = tree.push_node(parent, std::move(l));

    struct Entry {
        std::string_view label;
        std::string_view value;  // empty: "Unknown"
        bool folder = false;
    };
    std::vector<Entry> entries;
    // with-explanation has one row, unknown has two rows without values, and every other word gets
    // the four sample rows. Only the folder row is marked as a path.
    if (word == "with-explanation") {
        entries = {{"history.table.created.label", sample_created}};
    } else if (word == "unknown") {
        entries = {{"lookup.details.process_folder.label", {}}, {"history.table.user.label", {}}};
    } else {
        entries = {{"lookup.details.process_folder.label", sample_program_folder, true},
                   {"history.table.pid.label", detail_pid},
                   {"history.table.user.label", detail_user},
                   {"history.table.created.label", sample_created}};
    }
    for (const Entry& e : entries) {
        Node r = parts::sized("dl-row", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
        r.layout.gap = 16;
        // Each row reads as a list item to UI Automation, with an empty pattern list.
        r.role = RoleOverride{static_cast<std::uint8_t>(ControlType::ListItem), std::span(no_patterns, 0)};
        const std::uint32_t row = tree.push_node(list, std::move(r));
        Node k = parts::fit_text("dl-k", detail_style());
        k.text = parts::key(e.label);
        // Every key cell's texts holds the labels of all rows, its own included: four entries each
        // in the default form.
        for (const Entry& all : entries) k.texts.push_back(parts::key(all.label));
        tree.push_node(row, std::move(k));
        if (e.folder && shortened) {
            // The cap of 10000 is far above the 260-wide list, so it does not bound the cell.
            // Instead, the cell's width is set to fill the row after the key cell.
            const std::uint32_t cell = data_b::append_path_cell(tree, row, e.value, 10000);
            tree.at(cell).layout.width = SizeSpec::fill();
            tree.at(cell).layout.text_style = detail_style();
            // The path cell takes the value's place, so no dl-v node is made for this row.
            continue;
        }
        Node v = parts::sized("dl-v", SizeSpec::fill(), SizeSpec::fit());
        v.layout.text_style = detail_style();
        v.layout.wrap_text = true;
        // An empty value shows the Unknown label, and its unknown variant makes paint draw it in
        // the muted colour.
        if (e.value.empty()) {
            v.text = parts::key("lookup.details.unknown.label");
            v.variant = "unknown";
        } else {
            v.text = parts::owned(e.value);
        }
        tree.push_node(row, std::move(v));
    }
    if (word == "with-explanation") {
        // A 4-high spacer separates the rows from the explanation, on top of the list's gap of 6.
        tree.push_node(list, parts::fixed_box("", 1, 4, false));
        Node x = parts::sized("dl-ex", SizeSpec::fill(), SizeSpec::fit());
        x.text = parts::key("lookup.explain.not_tracked.body");
        x.layout.text_style = detail_style();
        x.layout.wrap_text = true;
        tree.push_node(list, std::move(x));
    }
    return list;
}

namespace detail_list {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    return build_detail_list(tree, parent, "default");
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    // build already made the default form, so that word needs no rebuild.
    if (word == "default") return;
    rebuild_in_place(tree, node, &build_detail_list, word);
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    // Texts are painted from a pre-order walk of all descendants. k starts at 1 because the first
    // entry is the list itself. Keys and the explanation share the secondary colour.
    const std::vector<std::uint32_t> order = tree.descendants(node);
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::uint32_t d = order[k];
        const Node& n = tree.at(d);
        if (n.tag == "dl-k" || n.tag == "dl-ex") {
            paint::node_text(painter, tree, d, hc ? theme.window_text : p.text_secondary, 0);
        } else if (n.tag == "dl-v") {
            paint::node_text(painter, tree, d,
                             hc                           ? theme.window_text
                                 : n.variant == "unknown" ? p.text_muted
                                                          : p.text_primary,
                             0);
        } else if (n.tag == "c-path") {
            data_b::draw_path_cell(painter, tree, d, hc ? theme.window_text : p.text_primary);
        }
    }
    // The children then go to the generic painter, after the texts drawn above.
    for (std::uint32_t c : tree.at(node).children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace detail_list

// ---- item row --------------------------------------------------------------------------------------

namespace item_row {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    // A selectable row, 304 wide: the file name on top and the answer sentence below it, 2 apart.
    Node r = parts::sized("item-row", SizeSpec::fixed(304), SizeSpec::fit(), Direction::Column);
    r.layout.padding = {8, 10, 8, 10};
    r.layout.gap = 2;
    r.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::SelectableRow), true};
    r.cursor = cursor::Arrow;
    const std::uint32_t row = tree.push_node(parent, std::move(r));
    const std::uint32_t cell = data_b::append_path_cell(tree, row, sample_installer, 10000);
    Node& c = tree.at(cell);
    c.layout.width = SizeSpec::fill();
    c.layout.text_style = text::Style::custom(130, 130, 600);
    c.no_uia = true;  // the row is the element
    Node a = parts::sized("ir-answer", SizeSpec::fill(), SizeSpec::fit());
    // The default answer is the found sentence, which names the sample process.
    a.text = parts::key("lookup.answer.found.title", {TextArg::text("process", std::string(detail_process))});
    a.layout.text_style = text::Style::custom(120, 135, 400);
    a.layout.wrap_text = true;
    tree.push_node(row, std::move(a));
    return row;
}

void set_answer(Tree& tree, std::uint32_t row, std::string_view answer_key, std::string_view file) {
    // Only the key is replaced, and the new answer keys get no arguments. The file name becomes
    // owned text in the path cell.
    if (const auto a = tree.find_descendant(row, "ir-answer")) tree.at(*a).text = parts::key(answer_key);
    tree.set_owned_text(tree.find_descendant(row, "c-path"), file);
}

// State words add flags to the existing row and answer words replace its texts; any other word
// leaves the row unchanged. Flags are only ever added here, never cleared.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    Node& row = tree.at(node);
    if (word == "hover") row.flags |= flags::HOVER;
    else if (word == "pressed") row.flags |= flags::PRESSED;
    else if (word == "focus") row.flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    else if (word == "before") set_answer(tree, node, "lookup.answer.before.title", sample_archive_before);
    else if (word == "no-record") set_answer(tree, node, "lookup.answer.no_record.title", sample_archive_none);
    else if (word == "not-tracked") set_answer(tree, node, "lookup.answer.not_tracked.title", sample_text_file);
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& row = tree.at(node);
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    const bool disabled = look::disabled(row);
    const bool hot = look::has(row, flags::HOVER) || (look::has(row, flags::POINTER_INSIDE) && !disabled);
    const bool pressed = look::pressed(row);
    // Pressed rows are darkened by 8 % through dimmed, except in high contrast, where k stays 1.
    const float k = pressed && !hc ? 0.92f : 1.0f;
    // In high contrast, disabled rows get gray text; selected, on, active or hot rows get the
    // highlight pair; all other rows keep window colours.
    Color hc_bg = theme.window, hc_text = theme.window_text;
    if (disabled) hc_text = theme.gray_text;
    else if ((row.flags & (flags::SELECTED | flags::ON | flags::ACTIVE)) || hot)
        hc_bg = theme.highlight, hc_text = theme.highlight_text;
    // A background is drawn only when the row is pressed, or hot and enabled. A forced hover flag
    // on a disabled row therefore paints no background.
    if (pressed || (hot && !disabled))
        painter.fill_rect(row.rect, 8, Paint::solid(dimmed(hc ? hc_bg : p.hover_tint, k)));
    if (look::focus_visible(row))
        painter.stroke_rect(row.rect, 8, 2, Paint::solid(hc ? theme.highlight : p.focus_ring));
    // The path cell and the answer take the same dimming as the background.
    for (std::uint32_t c : row.children) {
        const Node& part = tree.at(c);
        if (part.tag == "c-path") data_b::draw_path_cell(painter, tree, c, dimmed(hc ? hc_text : p.text_primary, k));
        else if (part.tag == "ir-answer")
            paint::node_text(painter, tree, c, dimmed(hc ? hc_text : p.text_secondary, k), 0);
    }
}

}  // namespace item_row

// ---- results bar -----------------------------------------------------------------------------------

std::uint32_t build_results_bar(Tree& tree, std::uint32_t parent, std::string_view word) {
    // A 560-wide row at least 36 high: a slot filling the free width holds the status text, then a
    // group of action buttons follows.
    Node b = parts::sized("results-bar", SizeSpec::fixed(560), SizeSpec::fit(), Direction::Row);
    b.layout.min_height = 36;
    b.layout.gap = 12;
    b.layout.align = Align::Center;
    const std::uint32_t bar = tree.push_node(parent, std::move(b));

    const bool hide = word == "hide-message";
    // This is the count shown in the all-results label: 13 for the hide-message and
    // hidden-processes forms, 0 for export-disabled, and 14 otherwise.
    const std::int64_t total = hide || word == "hidden-processes" ? 13 : word == "export-disabled" ? 0 : 14;
    std::vector<SlotAlt> alts;
    // The slot alternatives by index: 0 is the total count, 1 is the filtered count of 3, 2 is
    // searching, and 3 and 4 are blank. Index 3 is later taken by the success message, while 4
    // stays blank for no-count.
    alts.push_back({SlotAlt::Hint{parts::key("history.results.count_all.label", {TextArg::integer("count", total)})}});
    alts.push_back({SlotAlt::Hint{parts::key("history.results.count.label", {TextArg::integer("count", 3)})}});
    alts.push_back({SlotAlt::Hint{parts::key("history.results.searching.label")}});
    alts.push_back({SlotAlt::Blank{}});
    alts.push_back({SlotAlt::Blank{}});
    std::uint32_t selected = 0;
    if (word == "filtered") selected = 1;
    else if (word == "searching") selected = 2;
    else if (word == "export-message" || hide) selected = 3;
    else if (word == "no-count") selected = 4;
    const std::uint32_t slot = slot::add(tree, bar, alts, selected, SizeKind::Fill, 0);
    slot::drop_alternatives(alts);

    // The message takes the third blank's place; the slot is selected again to match it.
    const NodeText text = hide
        ? parts::key("history.hide.done.body", {TextArg::text("process", std::string(sample_hidden_process))})
        : parts::key("history.export.done.body",
                     {TextArg::integer("count", 14), TextArg::text("file", std::string(sample_export_file))});
    const NodeText link = parts::key(hide ? "history.hide.undo.label" : "common.action.show_in_folder.label");
    const std::uint32_t message = inline_message::add(tree, slot, Tone::Success, text, link, true, SizeKind::Fill);
    // pop_back removes the last child entry, the one inline_message::add just appended, so the
    // message is listed only once: at index 3, in place of the blank, whose parent link is
    // cleared. A slot with three children or fewer does not list the message at all.
    std::vector<std::uint32_t>& kids = tree.at(slot).children;
    kids.pop_back();
    if (kids.size() > 3) {
        tree.at(kids[3]).parent.reset();
        kids[3] = message;
    }
    slot::select(tree, slot, selected);

    Node g = parts::sized("", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    g.layout.gap = 8;
    g.layout.align = Align::Center;
    const std::uint32_t actions = tree.push_node(bar, std::move(g));
    // In the hidden-processes form an eye-off icon button comes before export.
    if (word == "hidden-processes") {
        BuildProps hidden;
        hidden.name_key = "options.hidden.card.label";
        hidden.icon = "eye-off";
        button::add(tree, actions, hidden, "btn-icon");
    }
    BuildProps exp;
    // The export button lists both of its labels in texts. The exporting form shows the second
    // label and disables the button, and export-disabled disables it too.
    exp.texts = {parts::key("common.action.export_csv.label"), parts::key("common.progress.exporting.label")};
    const bool exporting = word == "exporting";
    exp.label = parts::key(exporting ? "common.progress.exporting.label" : "common.action.export_csv.label");
    const std::uint32_t export_button = button::add(tree, actions, exp, "btn-secondary");
    if (exporting || word == "export-disabled") tree.at(export_button).flags |= flags::DISABLED;
    // While a success message shows, the refresh button is left out.
    if (word != "export-message" && !hide) {
        BuildProps refresh;
        refresh.name_key = "common.action.refresh.name";
        refresh.icon = "refresh";
        button::add(tree, actions, refresh, "btn-icon");
    }
    return bar;
}

namespace results_bar {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    return build_results_bar(tree, parent, "default");
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    // Every word is rebuilt, default included, and rebuild_in_place carries over which slot
    // alternative is hidden.
    rebuild_in_place(tree, node, &build_results_bar, word);
}

}  // namespace results_bar

}  // namespace ft::ds
