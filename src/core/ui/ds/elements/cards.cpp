/*
 * Paints cards and builds the setting card kind with its specimens. `data::paint_card` draws the
 * 1-unit outline and the surface. `paint_card_content` draws the text of descendants whose nearest
 * registered ancestor is the card. Specimens are picked by word: a row of the toggle table, one of
 * several named layouts, or the folder card as the fallback. `setting_card::set_variant` rebuilds
 * the specimen in a scratch tree and swaps it in. `setting_card::paint` draws the card, its path
 * or moving row and its children, handing the children to their own kind's painters.
 */
#include "core/ui/ds/elements/cards.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/choice.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/selection.h"
#include "core/ui/ds/elements/slider.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds {

namespace {

// Primary text takes text_primary and Secondary takes text_secondary. A tag on neither list is not
// drawn by `paint_card_content`.
enum class TextRole : std::uint8_t { None, Primary, Secondary };

TextRole role_of(std::string_view tag) {
    for (std::string_view t : {"c-title", "id-name", "id-tag", "vh-title", "sec", "usage-note"})
        if (t == tag) return TextRole::Primary;
    for (std::string_view t :
         {"c-desc", "meta", "note", "id-ver", "stat-k", "stat-s", "links-h", "usage-top", "usage-sub"})
        if (t == tag) return TextRole::Secondary;
    return TextRole::None;
}

// A HOVER flag counts even on a disabled card; a pointer inside counts only while the card is
// enabled.
bool card_hovered(const Node& n) {
    return look::has(n, flags::HOVER) || (look::has(n, flags::POINTER_INSIDE) && !look::disabled(n));
}

// The nearest ancestor whose tag names a registered kind; unregistered and untagged ones are
// looked through.
std::optional<std::uint32_t> registered_ancestor(const Tree& tree, std::uint32_t node) {
    // Starts at the parent, so the node itself never counts. Untagged nodes are passed over,
    // because `find_spec` finds nothing for an empty tag. Gives none at the root.
    for (std::optional<std::uint32_t> a = tree.at(node).parent; a; a = tree.at(*a).parent)
        if (registry::find_spec(tree.at(*a).tag)) return a;
    return std::nullopt;
}

enum class SpecFilter : std::uint8_t { SlotsOnly, AllButSlots };

// Goes down through unregistered children until it meets registered ones and does not enter those.
// Their own painter draws their insides. The equality paints only "slot" nodes under SlotsOnly and
// only the others under AllButSlots.
void paint_by_spec(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme, SpecFilter filter) {
    for (std::uint32_t c : tree.at(node).children) {
        const Node& child = tree.at(c);
        const ElementSpec* spec = registry::find_spec(child.tag);
        if (!spec) {
            paint_by_spec(painter, tree, c, theme, filter);
            continue;
        }
        const bool slot = child.tag == "slot";
        if (slot == (filter == SpecFilter::SlotsOnly)) spec->paint(painter, tree, c, theme);
    }
}

}  // namespace

// ---- the shared card operations ----------------------------------------------------------------

namespace data {

// HOVER or POINTER_INSIDE counts as hovered. High contrast fills with button_face and strokes the
// edge, gray for disabled and highlight for hovered.
void paint_card(Painter& painter, Rect r, const Theme& theme, std::uint16_t state, bool strong) {
    const bool disabled = (state & flags::DISABLED) != 0;
    const bool hovered = (state & (flags::HOVER | flags::POINTER_INSIDE)) != 0;
    if (look::high_contrast(theme)) {
        painter.fill_rect(r, card_radius, Paint::solid(theme.button_face));
        const Color edge = disabled ? theme.gray_text : hovered ? theme.highlight : theme.button_text;
        painter.stroke_rect(r, card_radius, 1, Paint::solid(edge));
        return;
    }
    const Palette& p = theme.palette;
    const bool lifted = hovered && !disabled;
    // Only a hovered, enabled card is lifted; it gets the shadow and the surface_2 surface.
    if (lifted) painter.shadow(r, card_radius, p.sh_1, false);
    painter.fill_rect(r, card_radius, strong ? p.gborder : p.gborder_quiet);
    // The border paint fills the whole rect, and the surface is drawn inset by 1 with a radius 1
    // smaller, leaving a 1-unit ring. For example, 640 by 64 gives a 638 by 62 surface.
    painter.fill_rect({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, card_radius - 1, lifted ? p.surface_2 : p.surface_1);
}

// Disabled gives gray. The four card tags follow hover, and any other tag gets window_text.
Color card_text_hc(const Tree& tree, std::uint32_t card, const Theme& theme) {
    const Node& n = tree.at(card);
    if (look::disabled(n)) return theme.gray_text;
    for (std::string_view kind : {"setting-card", "featured-card", "identity-card", "stat-tile"})
        if (n.tag == kind) return card_hovered(n) ? theme.highlight : theme.button_text;
    return theme.window_text;
}

// Text inside a nested registered kind is left to that kind's painter. Only text whose nearest
// registered ancestor is this card is drawn here, and the high-contrast colour is worked out once
// for all of it.
void paint_card_content(Painter& painter, const Tree& tree, std::uint32_t card, const Theme& theme) {
    std::vector<std::pair<std::uint32_t, TextRole>> kept;
    for (std::uint32_t d : tree.descendants(card)) {
        if (d == card) continue;
        const TextRole role = role_of(tree.at(d).tag);
        if (role == TextRole::None) continue;
        if (registered_ancestor(tree, d) == card) kept.emplace_back(d, role);
    }
    const bool hc = look::high_contrast(theme);
    const Color hc_colour = hc ? card_text_hc(tree, card, theme) : Color{};
    for (const auto& [node, role] : kept) {
        const Color c = hc              ? hc_colour
            : role == TextRole::Primary ? theme.palette.text_primary
                                        : theme.palette.text_secondary;
        paint::node_text(painter, tree, node, c, 0);
    }
}

// A right-justified row that wraps, at least 240 wide and at most the full width, which holds the
// card's controls.
std::uint32_t append_card_action(Tree& tree, std::uint32_t parent) {
    Node a = parts::sized("c-action", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    a.layout.wrap = true;
    a.layout.max_width_fraction = 1.0f;
    a.layout.min_width = 240;
    a.layout.gap = 10;
    a.layout.align = Align::Center;
    a.layout.justify = Justify::End;
    return tree.push_node(parent, std::move(a));
}

}  // namespace data

void paint_slots_by_spec(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    paint_by_spec(painter, tree, node, theme, SpecFilter::SlotsOnly);
}

void paint_children_by_spec(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    paint_by_spec(painter, tree, node, theme, SpecFilter::AllButSlots);
}

// ---- the setting card ----------------------------------------------------------------------------

namespace setting_card {

// Always 640 wide. The row form wraps, centres and pushes its controls to the end. The stacked
// form is a column aligned to the start, with gap 12 instead of 16.
std::uint32_t append(Tree& tree, std::uint32_t parent, bool stacked) {
    Node c = parts::sized("setting-card", SizeSpec::fixed(640), SizeSpec::fit(),
                          stacked ? Direction::Column : Direction::Row);
    c.layout.wrap = !stacked;
    c.layout.min_height = 64;
    c.layout.gap = stacked ? 12 : 16;
    c.layout.padding = {15, 17, 15, 17};
    c.layout.align = stacked ? Align::Start : Align::Center;
    c.layout.justify = stacked ? Justify::Start : Justify::End;
    return tree.push_node(parent, std::move(c));
}

// Either line may be absent; a missing title or description adds no node. The title uses style
// (130, 130, 500) and the description (120, 140, 400). Returns the column, not a line.
std::uint32_t append_text_column(Tree& tree, std::uint32_t parent, std::optional<NodeText> title,
                                 std::optional<NodeText> description) {
    Node col = parts::sized("c-info", SizeSpec::fill(), SizeSpec::fit(), Direction::Column);
    col.layout.min_width = 200;
    col.layout.min_width_scales = true;
    col.layout.min_width_capped = true;
    col.layout.gap = 2;
    const std::uint32_t column = tree.push_node(parent, std::move(col));
    const auto line = [&](std::string_view tag, NodeText text, text::Style style) {
        Node t = parts::text(tag, std::move(text), style, true);
        t.layout.width = SizeSpec::fill();
        tree.push_node(column, std::move(t));
    };
    if (title) line("c-title", std::move(*title), text::Style::custom(130, 130, 500));
    if (description) line("c-desc", std::move(*description), text::Style::custom(120, 140, 400));
    return column;
}

// Ignores its props and always builds the "default" specimen.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    return build_setting_card_specimen(tree, parent, "default");
}

// "default" changes nothing, so a card already set to another word keeps it. Any other word is
// built in a scratch tree, and the node's old children are detached before `replace_with` takes
// the scratch card. An unknown word gives the folder card.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word == "default") return;
    Tree scratch;
    const std::uint32_t card = build_setting_card_specimen(scratch, 0, word);
    parts::detach_children(tree, node);
    tree.replace_with(node, scratch, card);
}

namespace {

// The "moving" row of a folder card: its note, and the spinner centred on the note's first line.
void paint_moving(Painter& painter, const Tree& tree, std::uint32_t moving, const Theme& theme, Color colour) {
    // The note is found first, so the spinner can be placed against it whether it comes before or
    // after the note.
    std::optional<std::uint32_t> note;
    for (std::uint32_t c : tree.at(moving).children)
        if (tree.at(c).tag == "moving-note") {
            note = c;
            break;
        }
    for (std::uint32_t c : tree.at(moving).children) {
        const Node& n = tree.at(c);
        if (n.tag == "moving-note") {
            paint::node_text(painter, tree, c, colour, 0);
        } else if (n.tag == "i") {
            Rect r = n.rect;
            // The icon keeps its own y when the row has no note; otherwise it is centred on the
            // note's first line.
            if (note) r.y = paint::first_line_center(tree, *note, r.h, painter.scale);
            const float angle = button::spin_angle(theme, c);
            if (angle != 0) painter.mark_animating(r);
            painter.icon_rotated(n.variant, r, colour, angle);
        }
    }
}

}  // namespace

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& card = tree.at(node);
    const bool hc = look::high_contrast(theme);
    const bool hovered = card_hovered(card);
    // High contrast shows a disabled card through its colours instead of the dimming layer.
    const bool dimmed = look::disabled(card) && !hc;
    {
        const look::DisabledLayer layer(painter, theme, dimmed, look::disabled_field,
                                        look::DisabledLayer::Extent{look::paint_bounds(card.rect)});
        // HOVER is added when `card_hovered` holds, so `paint_card`'s own hover test matches the
        // card's.
        const std::uint16_t state = hovered ? std::uint16_t(card.flags | flags::HOVER) : card.flags;
        data::paint_card(painter, card.rect, theme, state, false);
        data::paint_card_content(painter, tree, node, theme);
        const Color hc_colour = hc ? data::card_text_hc(tree, node, theme) : Color{};
        for (std::uint32_t d : tree.descendants(node)) {
            const Node& n = tree.at(d);
            // A "hidden" path and any moving row not "shown" are skipped; `folder_card` sets the
            // two in turn.
            if (n.tag == "c-path" && n.variant != "hidden") {
                data_b::draw_path_cell(painter, tree, d, hc ? hc_colour : theme.palette.text_primary);
            } else if (n.tag == "moving" && n.variant == "shown") {
                paint_moving(painter, tree, d, theme, hc ? hc_colour : theme.palette.text_secondary);
            }
        }
        // When dimmed, slot children are drawn inside the layer and dimmed. All other children are
        // drawn by spec after the layer closes, so they are not dimmed.
        if (dimmed) paint_slots_by_spec(painter, tree, node, theme);
    }
    if (dimmed) {
        paint_children_by_spec(painter, tree, node, theme);
        return;
    }
    // An enabled card, or any card in high contrast, hands every child to the general node
    // painter.
    for (std::uint32_t c : card.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace setting_card

// ---- the specimens -------------------------------------------------------------------------------

namespace {

using parts::key;

// The role override of the folder path: reported as an Edit with the Value pattern.
constexpr std::uint8_t edit_value_patterns[] = {pattern::Value};
constexpr std::string_view history_folder_sample = "C:\\ProgramData\\Ferntracker\\History";

// The name key doubles as the toggle's accessible name; on gives value 1 and off gives 0.
std::uint32_t add_toggle(Tree& tree, std::uint32_t parent, std::string_view name_key, bool on) {
    BuildProps p;
    p.name_key = name_key;
    p.value = on ? 1.0f : 0.0f;
    return toggle::build(tree, parent, p);
}

std::uint32_t add_secondary(Tree& tree, std::uint32_t parent, std::string_view label_key) {
    BuildProps p;
    p.label = key(label_key);
    return button::add(tree, parent, p, "btn-secondary");
}

// Both the slider and its "track" must fill, or the track keeps its own width inside a wide
// slider.
void fill_width(Tree& tree, std::uint32_t slider) {
    tree.at(slider).layout.width = SizeSpec::fill();
    if (const auto track = tree.find_descendant(slider, "track")) tree.at(*track).layout.width = SizeSpec::fill();
}

// The folder line: the path and the "moving" row stacked on one another, the painter showing one.
void append_folder_line(Tree& tree, std::uint32_t cell) {
    // Both rows are pushed into one Stack holder; `folder_card` and `paint` decide which is shown.
    // The moving row starts hidden from UI Automation.
    Node h = parts::sized("folder-where", SizeSpec::fill(), SizeSpec::fit(), Direction::Stack);
    h.layout.align = Align::Center;
    h.layout.justify = Justify::Center;
    const std::uint32_t holder = tree.push_node(cell, std::move(h));

    const std::uint32_t path = data_b::append_path_cell(tree, holder, history_folder_sample, 10000);
    Node& p = tree.at(path);
    p.layout.width = SizeSpec::fill();
    p.layout.text_style = text::Style::custom(120, 140, 400);
    p.name_key = "options.storage.folder_path.name";
    // The path cell is reported as an Edit with a text-input interaction.
    p.role = RoleOverride{static_cast<std::uint8_t>(ControlType::Edit), edit_value_patterns};
    p.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::TextInput), true};

    Node m = parts::sized("moving", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    m.layout.gap = 8;
    m.layout.align = Align::Center;
    m.layout.justify = Justify::Center;
    m.no_uia = true;
    const std::uint32_t moving = tree.push_node(holder, std::move(m));
    Node spinner = parts::icon("i", "loader", 16);
    // The window host starts effects only from entries: without one the spinner would never turn.
    spinner.effects.push_back({effect_kind::Spin, effect_trigger::Creation, 0});
    tree.push_node(moving, std::move(spinner));
    tree.push_node(moving,
                   parts::text("moving-note", key("options.storage.moving.label", {TextArg::integer("percent", 42)}),
                               text::Style::custom(120, 140, 400), false));
}

// A stacked card with its title and hint, and the wide cell under them that holds its control.
struct StackedCard {
    // The card and the wide cell under its text column, where the card's control goes.
    std::uint32_t card = 0, cell = 0;
};
StackedCard stacked_card(Tree& tree, std::uint32_t parent, std::string_view title, std::string_view hint) {
    const std::uint32_t card = setting_card::append(tree, parent, true);
    setting_card::append_text_column(tree, card, key(title), key(hint));
    return {card, data_b::append_wide_cell(tree, card)};
}

// "folder-moving" hides the path from view and UI Automation, shows the moving row and disables
// each secondary button in the cell. "folder-disabled" disables the whole card. Any other word
// gives the plain card.
std::uint32_t folder_card(Tree& tree, std::uint32_t parent, std::string_view word) {
    const auto [card, cell] = stacked_card(tree, parent, "options.storage.folder.label", "options.storage.folder.hint");
    append_folder_line(tree, cell);
    add_secondary(tree, cell, "common.action.show_in_folder.label");
    add_secondary(tree, cell, "options.storage.change_folder.label");
    if (word == "folder-moving") {
        for (std::uint32_t d : tree.descendants(cell)) {
            Node& n = tree.at(d);
            if (n.tag == "c-path") {
                n.variant = "hidden";
                n.no_uia = true;
            } else if (n.tag == "moving") {
                n.variant = "shown";
                n.no_uia = false;
            } else if (n.tag == "btn-secondary") {
                n.flags |= flags::DISABLED;
            }
        }
    } else if (word == "folder-disabled") {
        tree.at(card).flags |= flags::DISABLED;
    }
    return card;
}

// One row of a toggle card specimen: its word, title and hint keys, the toggle's starting state,
// and flags added to the card and to the toggle.
struct ToggleCard {
    std::string_view word, title, description;
    bool on;
    std::uint16_t card_flags, toggle_flags;
};

// An empty description leaves out the hint line. "dependency-disabled" disables only the toggle,
// and "disabled" the whole card.
constexpr ToggleCard toggle_cards[] = {
    {"default", "options.tray.autostart.label", "options.tray.autostart.hint", true, 0, 0},
    {"hover", "options.tray.close_to_tray.label", "options.tray.close_to_tray.hint", true, flags::HOVER, 0},
    {"disabled", "options.updates.auto.label", "options.updates.auto.hint", false, flags::DISABLED, 0},
    {"dependency-disabled", "options.notify.history_full.label", "options.notify.history_full_off.hint", true, 0,
     flags::DISABLED},
    {"title-only", "options.storage.forever.label", {}, false, 0, 0},
};

}  // namespace

// Toggle table rows are matched first, then the named layouts. Every other word, "folder-moving"
// and "folder-disabled" included, ends at `folder_card`.
std::uint32_t build_setting_card_specimen(Tree& tree, std::uint32_t parent, std::string_view word) {
    for (const ToggleCard& t : toggle_cards) {
        if (t.word != word) continue;
        const std::uint32_t card = setting_card::append(tree, parent, false);
        std::optional<NodeText> description;
        if (!t.description.empty()) description = key(t.description);
        setting_card::append_text_column(tree, card, key(t.title), std::move(description));
        const std::uint32_t action = data::append_card_action(tree, card);
        const std::uint32_t toggle = add_toggle(tree, action, t.title, t.on);
        tree.at(toggle).flags |= t.toggle_flags;
        tree.at(card).flags |= t.card_flags;
        return card;
    }
    if (word == "text-actions") {
        const std::uint32_t card = setting_card::append(tree, parent, false);
        setting_card::append_text_column(tree, card, std::nullopt, key("options.backup.card.body"));
        const std::uint32_t action = data::append_card_action(tree, card);
        add_secondary(tree, action, "options.backup.export.label");
        add_secondary(tree, action, "options.backup.import.label");
        return card;
    }
    if (word == "slider") {
        const auto [card, cell] =
            stacked_card(tree, parent, "options.storage.retention.label", "options.storage.retention.hint");
        BuildProps p;
        // Builds a slider with a starting value of 90 and makes it fill the cell.
        p.value = 90;
        fill_width(tree, slider::add(tree, cell, p, false));
        return card;
    }
    if (word == "switch-slider") {
        const std::uint32_t card = setting_card::append(tree, parent, true);
        // The untagged row is passed over by `registered_ancestor`, so its text still counts as
        // the card's.
        Node first = parts::sized({}, SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
        first.layout.gap = 16;
        first.layout.align = Align::Center;
        const std::uint32_t line = tree.push_node(card, std::move(first));
        setting_card::append_text_column(tree, line, key("options.storage.size_limit.label"),
                                         key("options.storage.size_limit.hint"));
        add_toggle(tree, line, "options.storage.size_limit.label", true);
        const std::uint32_t cell = data_b::append_wide_cell(tree, card);
        Tree scratch;
        // The stepped slider is made in a scratch tree and copied over: its root by clone and its
        // children by `copy_children`.
        const std::uint32_t made = slider::add(scratch, 0, BuildProps{}, false);
        slider::set_variant(scratch, made, "stepped");
        const std::uint32_t copy = tree.push_node(cell, scratch.at(made).clone());
        Tree::copy_children(scratch, made, tree, copy);
        fill_width(tree, copy);
        return card;
    }
    if (word == "segmented-wide") {
        const auto [card, cell] =
            stacked_card(tree, parent, "options.storage.over_limit.label", "options.storage.over_limit.hint");
        BuildProps p;
        p.texts = {key("options.storage.over_limit_warn.label"), key("options.storage.over_limit_remove.label")};
        p.value = 0;
        p.name_key = "options.storage.over_limit.label";
        const std::uint32_t control = segmented::build(tree, cell, p);
        tree.at(control).layout.width = SizeSpec::fill();
        // Each segment fills its share of the row but stops at a max width of 220, which scales.
        for (std::uint32_t m : tree.at(control).children) {
            LayoutStyle& l = tree.at(m).layout;
            l.width = SizeSpec::fill();
            l.max_width = 220;
            l.max_width_scales = true;
        }
        return card;
    }
    return folder_card(tree, parent, word);
}

}  // namespace ft::ds
