/*
 * Builds and paints the history table's pieces: a header row, record rows and an empty-state
 * block, all on a fixed-width grid of six columns taken from `columns`. Rows come from
 * `append_fixed_row` and cells from `append_table_cell`. Record rows are filled with sample texts,
 * and `fill_cells` rewrites texts by position plus the path cell found by tag. The `set_variant`
 * functions turn a built subtree into a demo state through flags, texts and structural changes.
 * The paint functions read those flags, tags and variants back, fade through theme transitions and
 * call `mark_animating` while a fade runs.
 */
#include "core/ui/ds/elements/tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/i18n/message.h"
#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds {

namespace {

// One column: its fixed width in layout units and the message key of its header label.
struct Column {
    float width;
    std::string_view header_key;
};
// Created, file, user, process, started by, PID: 818 together.
constexpr std::array<Column, 6> columns{{{150, "history.table.created.label"},
                                         {218, "history.table.file.label"},
                                         {110, "history.table.user.label"},
                                         {130, "history.table.process.label"},
                                         {130, "history.table.started_by.label"},
                                         {80, "history.table.pid.label"}}};
// Must equal the sum of the column widths (150 + 218 + 110 + 130 + 130 + 80); rows and the empty
// block use it as their fixed width, so changing a column means changing this too.
constexpr float table_width = 818;

constexpr std::uint8_t header_patterns[] = {pattern::Invoke};
// Fade for a record row's background overlay, used by `theme.transitions.color` in
// `table_row::paint`.
constexpr motion::TransitionSpec row_fade{120, 0, motion::Easing::of(motion::EasingKind::Ease)};

// Sample records of the catalogue.
struct Sample {
    std::string_view path, process, started_by, pid;
};
constexpr std::string_view sample_time = "Sep 23, 13:58:40";
constexpr std::string_view sample_path = "C:\\Users\\alex\\Downloads\\meeting-notes.pdf";
constexpr std::string_view sample_user = "alex";
constexpr std::string_view sample_process = "fetch-tool.exe";
constexpr std::string_view sample_pid = "4812";
constexpr Sample debug_sample{"C:\\Users\\alex\\Projects\\atlas\\build\\Debug\\atlas.pdb", "linker.exe",
                              "build-runner.exe", "23716"};
// A long path and long texts, used by the variants that show path shortening and selection.
constexpr Sample long_sample{
    "C:\\Users\\alex\\Documents\\Reports\\2024\\Quarterly\\Finance\\Regional\\q3-summary-all.xlsx", "sheets.exe",
    "explorer.exe", "30952"};
constexpr std::string_view removed_path = "C:\\build\\tmp\\old-setup-1.0.4-x64.exe";
constexpr std::string_view removed_time = "Sep 12, 09:41:00";

// A text cell that fills its cell's width and fits its height.
Node cell_text(std::string_view tag, NodeText text) {
    Node n = parts::sized(tag, SizeSpec::fill(), SizeSpec::fit());
    n.text = std::move(text);
    n.layout.text_style = text::Style::custom(130, 130, 400);
    return n;
}

// Rounds each edge to the device-pixel grid at scale s, not the size, so neighbouring rows share a
// boundary. E.g. x 10.3, w 20.3 at s 2 gives x0 = 21/2 = 10.5 and x1 = round(61.2)/2 = 30.5, so w
// = 20.
Rect snapped(Rect r, float s) {
    const float x0 = std::round(r.x * s) / s, y0 = std::round(r.y * s) / s;
    const float x1 = std::round((r.x + r.w) * s) / s, y1 = std::round((r.y + r.h) * s) / s;
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// A full-width row whose height fits its content but never drops below `min_height`; the tag
// decides whether it is a header or a record row.
std::uint32_t append_fixed_row(Tree& tree, std::uint32_t parent, std::string_view tag, float min_height) {
    Node r = parts::sized(tag, SizeSpec::fixed(table_width), SizeSpec::fit(), Direction::Row);
    r.layout.align = Align::Center;
    r.layout.min_height = min_height;
    r.layout.min_height_scales_half = true;
    return tree.push_node(parent, std::move(r));
}

// A fixed-width cell with 14 padding on each side; it fills the row's height so its content
// centres vertically.
std::uint32_t append_table_cell(Tree& tree, std::uint32_t row, float width) {
    Node c = parts::sized("td", SizeSpec::fixed(width), SizeSpec::fill(), Direction::Row);
    c.layout.align = Align::Center;
    c.layout.gap = 4;
    c.layout.padding = {0, 14, 0, 14};
    return tree.push_node(row, std::move(c));
}

// The separator goes only between items: an empty span gives an empty string and a single item
// comes back unchanged.
std::string strings::join(std::span<const std::string> texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += separator;
        out += texts[i];
    }
    return out;
}

// ---- header ----------------------------------------------------------------------------------------

namespace table_header {

// One "th" per column, each an activatable header item holding a label and a chevron icon; `paint`
// fades the chevron in only for emphasised cells.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    const std::uint32_t header = append_fixed_row(tree, parent, "table-header", 36);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        Node th = parts::sized("th", SizeSpec::fixed(columns[i].width), SizeSpec::fill(), Direction::Row);
        th.layout.align = Align::Center;
        th.layout.gap = 4;
        th.layout.padding = {0, 14, 0, 14};
        th.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), true};
        th.role = RoleOverride{static_cast<std::uint8_t>(ControlType::HeaderItem), header_patterns};
        th.cursor = cursor::Arrow;  // although the cell can be activated
        if (i == 0) th.flags = flags::SELECTED;  // sorted by creation time
        const std::uint32_t cell = tree.push_node(header, std::move(th));
        tree.push_node(
            cell,
            parts::text("lbl", parts::key(columns[i].header_key), text::Style::custom_exact(120, 130, 500), false));
        tree.push_node(cell, parts::icon("i", "chevron-down", 12));
    }
    return header;
}

// Demo states act on the third header cell (index 2), and a header with fewer than three cells is
// left unchanged. The child list is copied, not referenced.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    const std::vector<std::uint32_t> cells = tree.at(node).children;
    if (cells.size() < 3) return;
    Node& example = tree.at(cells[2]);
    if (word == "hover") {
        example.flags |= flags::HOVER;
    } else if (word == "pressed") {
        example.flags |= flags::PRESSED;
    } else if (word == "focus") {
        example.flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    } else if (word == "sorted-asc") {
        tree.at(cells[0]).flags &= static_cast<std::uint16_t>(~flags::SELECTED);
        example.flags |= flags::SELECTED;
        example.variant = "asc";
    }
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    const Rect r = snapped(tree.at(node).rect, painter.scale);
    const Paint surface = hc ? Paint::solid(theme.button_face) : p.surface_1;
    // Round top corners, square bottom ones: the rounded fill shows only through the top band.
    const float band = std::min(r.h, 13.0f);
    painter.push_layer(LayerMask{MaskKind::Rectangle, {r.x, r.y, r.w, band}, 0}, 1);
    painter.fill_rect({r.x, r.y, r.w, std::max(r.h, 26.0f)}, 13, surface);
    painter.pop_layer();
    painter.fill_rect({r.x, r.y + band, r.w, r.h - band}, 0, surface);
    // A 1-high rule along the bottom edge.
    painter.fill_rect({r.x, r.y + r.h - 1, r.w, 1}, 0, Paint::solid(hc ? theme.window_text : p.border_subtle));

    for (std::uint32_t c : tree.at(node).children) {
        const Node& th = tree.at(c);
        if (th.tag != "th") continue;
        const bool hovered = look::hovered(th), pressed = look::pressed(th);
        const bool selected = look::has(th, flags::SELECTED);
        const bool emphasised = selected || hovered || pressed;
        // Text colour priority: pressed, then high-contrast hover, then high contrast, then
        // emphasised (selected, hovered or pressed), then secondary.
        Color text = p.text_secondary;
        if (pressed) {
            painter.fill_rect(th.rect, 0, Paint::solid(hc ? theme.highlight : p.card_hover));
            text = hc ? theme.highlight_text : p.text_primary;
        } else if (hc && hovered) {
            painter.fill_rect(th.rect, 0, Paint::solid(theme.highlight));
            text = theme.highlight_text;
        } else if (hc) {
            text = theme.button_text;
        } else if (emphasised) {
            text = p.text_primary;
        }
        for (std::uint32_t part : th.children) {
            const Node& n = tree.at(part);
            if (n.tag == "lbl") {
                paint::node_text(painter, tree, part, text, 0);
            } else if (n.tag == "i") {
                // The chevron's opacity fades per header cell, keyed by the cell's id. The area is
                // marked as animating until the fade reaches its target, and a fully transparent
                // chevron is skipped.
                const float target = emphasised ? 1.0f : 0.0f;
                const float opacity = theme.transitions.value(c, "opacity", {target, 0, 0, 0}, look::colour_fade)[0];
                if (opacity != target) painter.mark_animating(look::paint_bounds(th.rect));
                if (opacity <= 0) continue;
                painter.push_layer(LayerMask{}, opacity);
                // A selected cell's chevron uses the accent outside high contrast; otherwise it
                // takes the label's colour.
                painter.icon(th.variant == "asc" ? "chevron-up" : "chevron-down", n.rect,
                             selected && !hc ? p.accent : text);
                painter.pop_layer();
            }
        }
        if (look::focus_visible(th))
            painter.stroke_rect(th.rect, 0, 2, Paint::solid(hc ? theme.highlight : p.focus_ring));
    }
}

}  // namespace table_header

// ---- record row ------------------------------------------------------------------------------------

namespace table_row {

namespace {

// The path cell is found by its "c-path" tag and may be absent.
std::optional<std::uint32_t> path_cell_of(const Tree& tree, std::uint32_t row) {
    return tree.find_descendant(row, "c-path");
}

void fill_with(Tree& tree, std::uint32_t row, const Sample& s) {
    fill_cells(tree, row, path_cell_of(tree, row), s.path, s.process, s.started_by, s.pid);
}

// A node without text gives an empty string, which callers use to skip it.
std::string text_of(const Tree& tree, std::uint32_t node) {
    const NodeText& t = tree.at(node).text;
    if (std::holds_alternative<NodeText::None>(t.value)) return {};
    return i18n::resolve_text(t);
}

// The nearest ancestor of `node` with a registered tag, the row itself included.
bool belongs_to(const Tree& tree, std::uint32_t row, std::uint32_t node) {
    // True once the walk up reaches the row. False at the first other ancestor whose tag has a
    // registered spec (such as the nested "more" button), or at the root.
    for (auto p = tree.at(node).parent; p; p = tree.at(*p).parent) {
        if (*p == row) return true;
        const std::string_view tag = tree.at(*p).tag;
        if (!tag.empty() && registry::find_spec(tag)) return false;
    }
    return false;
}

}  // namespace

// Cells follow `columns` in order: time, path, user, process, started by, PID. `fill_cells`
// reaches cells 3 to 5 by position, so this order must hold.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    const std::uint32_t row = append_fixed_row(tree, parent, "table-row", 40);
    Node& r = tree.at(row);
    r.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::SelectableRow), true};
    r.cursor = cursor::Arrow;
    std::array<std::uint32_t, 6> cells{};
    for (std::size_t i = 0; i < columns.size(); ++i) cells[i] = append_table_cell(tree, row, columns[i].width);
    tree.push_node(cells[0], cell_text("td-num", parts::owned(sample_time)));
    const std::uint32_t path = data_b::append_path_cell(tree, cells[1], sample_path, 10000);
    // The path cell stretches over its column instead of keeping its own width.
    tree.at(path).layout.width = SizeSpec::fill();
    tree.push_node(cells[2], cell_text("td-text", parts::owned(sample_user)));
    tree.push_node(cells[3], cell_text("td-text", parts::owned(sample_process)));
    // "Started by" begins as a translated placeholder; `fill_cells` replaces it with owned text.
    tree.push_node(cells[4], cell_text("td-text", parts::key("lookup.details.unknown.label")));
    tree.push_node(cells[5], cell_text("td-num", parts::owned(sample_pid)));
    return row;
}

// Rewrites the path cell (skipped via the optional when absent) and the first child of cells 3, 4
// and 5. The user and time cells keep their texts.
void fill_cells(Tree& tree, std::uint32_t row, std::optional<std::uint32_t> path_cell, std::string_view path,
                std::string_view process, std::string_view started_by, std::string_view pid) {
    tree.set_owned_text(path_cell, path);
    const std::vector<std::uint32_t>& cells = tree.at(row).children;
    // Cell 5 is indexed below, so the row needs at least six cells; `check_index` is called with
    // that index first, and again for each cell's first child.
    check_index(5, cells.size());
    const auto first = [&](std::size_t cell) {
        const std::vector<std::uint32_t>& kids = tree.at(cells[cell]).children;
        check_index(0, kids.size());
        return kids[0];
    };
    tree.set_owned_text(first(3), process);
    const std::uint32_t by = first(4);
    tree.set_owned_text(by, started_by);
    tree.at(by).tag = "td-text";
    tree.set_owned_text(first(5), pid);
}

// Each state changes the row in place. Several swap in sample texts through `fill_with` before
// setting flags.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word == "hover") {
        tree.at(node).flags |= flags::HOVER;
    } else if (word == "focus") {
        fill_with(tree, node, debug_sample);
        tree.at(node).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    } else if (word == "selected") {
        fill_with(tree, node, long_sample);
        tree.at(node).flags |= flags::SELECTED;
    } else if (word == "path-shortened") {
        fill_with(tree, node, long_sample);
    } else if (word == "with-overflow") {
        // `button::add` appends the "more" button to the row itself. It is then moved into the
        // last cell: removed from the row's child list, given the cell as parent and appended
        // there, so both links stay consistent.
        fill_with(tree, node, long_sample);
        tree.at(node).flags |= flags::HOVER;
        const std::uint32_t last = tree.at(node).children.back();
        tree.at(last).layout.padding.right = 8;
        tree.at(last).layout.gap = 12;
        BuildProps props;
        props.name_key = "history.row_menu.menu.name";
        props.icon = "more-horizontal";
        const std::uint32_t more = button::add(tree, node, props, "btn-icon");
        Node& b = tree.at(more);
        // The name says which file the menu acts on.
        b.name = parts::key("history.row_menu.menu.name", {TextArg::text("file", std::string(long_sample.path))});
        b.layout.width = SizeSpec::fixed(28);
        b.layout.height = SizeSpec::fixed(28);
        b.layout.fixed_scales = false;
        b.layout.fixed_scales_half = true;
        b.layout.min_height = 0;
        b.variant = "row-more";
        // The button is taken out of the tab order.
        if (b.interaction) b.interaction->tab_stop = false;
        auto& kids = tree.at(node).children;
        kids.erase(std::find(kids.begin(), kids.end(), more));
        tree.at(more).parent = last;
        tree.at(last).children.push_back(more);
    } else if (word == "removed") {
        const auto path = path_cell_of(tree, node);
        tree.set_owned_text(path, removed_path);
        const std::uint32_t first_cell = tree.at(node).children.at(0);
        tree.set_owned_text(tree.at(first_cell).children.at(0), removed_time);
        tree.at(node).variant = "removed";
        const std::string removed = i18n::resolve_text(parts::key("history.table.removed.name"));
        std::vector<std::string> texts;
        const std::vector<std::uint32_t> order = tree.descendants(node);
        // Starts at 1, as the paint walk does, leaving out the first entry of the descendant list.
        for (std::size_t k = 1; k < order.size(); ++k) {
            std::string t = text_of(tree, order[k]);
            if (!t.empty()) texts.push_back(std::move(t));
            if (path && order[k] == *path && !removed.empty()) texts.push_back(removed);
        }
        tree.at(node).name = parts::owned(strings::join(texts, " "));
    } else if (word == "loading-more") {
        // Replaces every cell with one centred muted text. The "more" variant stops `paint` from
        // drawing the bottom rule, and dropping the interaction makes the row unselectable.
        parts::detach_children(tree, node);
        Node c = parts::sized("td", SizeSpec::fill(), SizeSpec::fill(), Direction::Row);
        c.layout.align = Align::Center;
        c.layout.justify = Justify::Center;
        const std::uint32_t cell = tree.push_node(node, std::move(c));
        Node m = parts::text("td-muted", parts::key("history.results.loading_more.label"),
                             text::Style::custom(130, 130, 400), false);
        tree.push_node(cell, std::move(m));
        tree.at(node).variant = "more";
        tree.at(node).interaction.reset();
    }
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& row = tree.at(node);
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    const std::uint16_t f = row.flags;
    const bool disabled = look::disabled(row);
    const bool selected = look::has(row, flags::SELECTED);
    // Hot means the HOVER flag is set, or the pointer is inside a row that is not disabled.
    const bool hot = look::has(row, flags::HOVER) || (look::has(row, flags::POINTER_INSIDE) && !disabled);
    const Rect r = snapped(row.rect, painter.scale);

    painter.fill_rect(r, 0, hc ? Paint::solid(theme.button_face) : p.surface_1);
    Color target;
    // Overlay target: selected rows get a mix of 10% accent and 90% card colour per channel, e.g.
    // accent r 200 and card r 40 give 20 + 36 = 56. Rows neither selected nor hot get a fully
    // transparent colour, so leaving a state fades out.
    if (selected) {
        if (hc) {
            target = disabled ? theme.button_face : theme.highlight;
        } else {
            const auto mix = [](std::uint8_t a, std::uint8_t b) {
                return static_cast<std::uint8_t>(std::clamp(std::round(0.1f * a + 0.9f * b), 0.0f, 255.0f));
            };
            target = {1, mix(p.accent.r, p.card_left.r), mix(p.accent.g, p.card_left.g),
                      mix(p.accent.b, p.card_left.b)};
        }
    } else if (hot && !disabled) {
        target = hc ? theme.highlight : p.card_hover;
    } else if (hc) {
        target = look::with_alpha(
            (f & (flags::PRESSED | flags::ACTIVE)) && !disabled ? theme.highlight : theme.button_face, 0);
    } else {
        target = look::with_alpha(p.card_hover, 0);
    }
    // The overlay eases toward the target with `row_fade`; while it differs the row is marked as
    // animating, and a fully transparent overlay is not painted.
    const Color overlay = theme.transitions.color(node, "background-color", target, row_fade);
    if (overlay != target) painter.mark_animating(look::paint_bounds(r));
    if (overlay.alpha > 0) painter.fill_rect(r, 0, Paint::solid(overlay));
    if (look::focus_visible(row)) painter.stroke_rect(r, 10, 2, Paint::solid(hc ? theme.highlight : p.focus_ring));

    // Texts: one walk over the row; those inside registered elements (the "more" button) are theirs.
    const bool removed = row.variant == "removed";
    const bool lit = hot || (f & (flags::PRESSED | flags::SELECTED | flags::ACTIVE));
    Color hc_text = disabled ? theme.gray_text : lit ? theme.highlight_text : theme.button_text;
    // Removed rows use grey text in high contrast unless they are selected or hot.
    if (removed && !selected && !hot) hc_text = theme.gray_text;
    // Culling applies only when the painter is not recording and has a visible rect; a text whose
    // rect, grown by 24, misses that rect is skipped.
    const bool culling = !painter.recording() && painter.visible.has_value();
    const std::vector<std::uint32_t> order = tree.descendants(node);
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::uint32_t d = order[k];
        const Node& n = tree.at(d);
        // Time, text and path cells are primary; "td-muted" (the loading text) is painted in the
        // secondary colour.
        const bool primary = n.tag == "td-num" || n.tag == "td-text" || n.tag == "c-path";
        if (!primary && n.tag != "td-muted") continue;
        // Texts inside a nested registered element are left to that element's own paint.
        if (!belongs_to(tree, node, d)) continue;
        if (culling) {
            const Rect g = look::grown(n.rect, 24);
            const Rect& v = *painter.visible;
            if (g.x > v.x + v.w || g.x + g.w < v.x || g.y > v.y + v.h || g.y + g.h < v.y) continue;
        }
        // Outside high contrast, removed rows show all their texts in the secondary colour.
        const Color colour = hc ? hc_text : primary && !removed ? p.text_primary : p.text_secondary;
        if (n.tag == "c-path") data_b::draw_path_cell(painter, tree, d, colour);
        else paint::node_text(painter, tree, d, colour, 0);
    }

    // The loading row has no bottom rule.
    if (row.variant != "more") {
        const Color rule = !hc ? p.border_subtle : (hot && !disabled) || selected ? theme.highlight : theme.window_text;
        painter.fill_rect({r.x, r.y + r.h - 1, r.w, 1}, 0, Paint::solid(rule));
    }

    // The scan includes the row itself, so a focused row also counts.
    bool focus_inside = false;
    for (std::uint32_t d : order) focus_inside |= look::has(tree.at(d), flags::FOCUS);
    // Child subtrees, including the "more" button, are painted only while the row is selected, hot
    // or holds focus.
    if (selected || (hot && !disabled) || focus_inside)
        for (std::uint32_t c : row.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace table_row

// ---- empty state -----------------------------------------------------------------------------------

namespace table_empty {

// A column holding a 40×40 icon tile, a 12-high spacer, the title, a 6-high spacer and the body
// text; the spacers are 1-wide boxes with an empty tag.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node e = parts::sized("table-empty", SizeSpec::fixed(table_width), SizeSpec::fit(), Direction::Column);
    e.layout.padding = {32, 16, 32, 16};
    e.layout.align = Align::Center;
    const std::uint32_t node = tree.push_node(parent, std::move(e));
    Node ic = parts::fixed_box("e-ic", 40, 40, true);
    ic.layout.direction = Direction::Row;
    ic.layout.align = Align::Center;
    ic.layout.justify = Justify::Center;
    const std::uint32_t tile = tree.push_node(node, std::move(ic));
    tree.push_node(tile, parts::icon("i", "search", 20));
    tree.push_node(node, parts::fixed_box("", 1, 12, false));
    tree.push_node(
        node,
        parts::text("e-title", parts::key("history.results.empty.title"), text::Style::custom(130, 130, 500), false));
    tree.push_node(node, parts::fixed_box("", 1, 6, false));
    tree.push_node(
        node,
        parts::text("e-text", parts::key("history.results.empty.body"), text::Style::custom(120, 140, 400), false));
    return node;
}

namespace {

// One line at its laid-out place; two or more centred line by line in the content box, the
// layout's alignment put back to leading afterwards.
void draw_block(Painter& painter, const Tree& tree, std::uint32_t node, Color colour) {
    const Node& n = tree.at(node);
    if (!n.text_layout || n.text_layout->line_count < 2) {
        paint::node_text(painter, tree, node, colour, 0);
        return;
    }
    const text::TextLayout& layout = *n.text_layout;
    // Uses the text layout's own maximum width when one exists; a value that is not below 100000
    // (such as an unbounded width or NaN) falls back to the measured width.
    float max_width = layout.dwrite_layout ? layout.dwrite_layout->GetMaxWidth() : layout.width;
    if (!(max_width < 100000)) max_width = layout.width;
    const float left = n.layout_rect.x + n.layout.padding.left;
    // Centres the wrap box in the padded content box, e.g. a content box at x 0 that is 818 wide
    // with a 400-wide box gives x = 209.
    const float x = left + (n.layout_rect.w - n.layout.padding.right - n.layout.padding.left - max_width) / 2;
    const float y = n.layout_rect.y + n.layout.padding.top;
    const look::AlignedText centred(layout, dwrite::TextAlignment::Center);
    paint::text_at(painter, tree, node, colour, x, y);
}

}  // namespace

// The icon is drawn from the "i" node's variant, and only when that variant is not empty; the
// title and body go through `draw_block`, so multi-line texts are centred.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    painter.fill_rect(tree.at(node).rect, 0, hc ? Paint::solid(theme.button_face) : p.surface_1);
    if (const auto tile = tree.find_descendant(node, "e-ic")) {
        painter.fill_rect(tree.at(*tile).rect, 10, Paint::solid(hc ? theme.button_face : p.card_right));
        if (const auto i = tree.find_descendant(*tile, "i"); i && !tree.at(*i).variant.empty())
            painter.icon(tree.at(*i).variant, tree.at(*i).rect, hc ? theme.button_text : p.text_secondary);
    }
    if (const auto t = tree.find_descendant(node, "e-title"))
        draw_block(painter, tree, *t, hc ? theme.button_text : p.text_primary);
    if (const auto t = tree.find_descendant(node, "e-text"))
        draw_block(painter, tree, *t, hc ? theme.button_text : p.text_secondary);
}

}  // namespace table_empty

}  // namespace ft::ds
