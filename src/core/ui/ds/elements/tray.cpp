/*
 * Builds the tray menu specimen and keeps its header in step with a monitoring state. The header
 * is a row holding the app mark and a column with the name over a line of orb and status text;
 * ordinary menu rows from the shared menu helpers follow it. set_variant maps a state word either
 * to set_status, which finds header parts and the "monitoring" row by tag and variant, or to state
 * flags on the History row. paint draws the menu through menu::paint, then paints the header parts
 * by their tags. Because parts are found by tag, build must have run on the node first.
 */
#include "core/ui/ds/elements/tray.h"

#include <utility>

#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/menus.h"
#include "core/ui/ds/elements/orbit.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/shell.h"
#include "core/ui/ds/paint/orb.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds::tray_menu {

namespace {

using parts::key;

// The History row, third of the specimen's rows, shows the row states.
constexpr std::size_t state_row = 2;

// The label key goes through key() before the row is appended; the new row's index is not needed,
// so it is dropped.
void append_action(Tree& tree, std::uint32_t menu, std::string_view label_key, std::string_view icon) {
    menu::append_item(tree, menu, key(label_key), icon);
}

}  // namespace

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    // The menu root is 260 wide and is named by the same key the header's name shows.
    const std::uint32_t menu = menu::append_root(tree, parent, "tray-menu", 260, "common.app.name.label");

    Node h = parts::sized("head", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    h.layout.align = Align::Center;
    h.layout.gap = 10;
    h.layout.padding = {8, 10, 10, 10};
    const std::uint32_t head = tree.push_node(menu, std::move(h));
    // The app mark is decorative, so it is kept out of UI Automation with no_uia.
    Node mark = parts::fixed_box("app-mark", 28, 28, false);
    mark.no_uia = true;
    tree.push_node(head, std::move(mark));
    // The column fills the width left after the mark, so the name and status texts can take the
    // rest of the header.
    Node c = parts::sized({}, SizeSpec::fill(), SizeSpec::fit(), Direction::Column);
    c.layout.gap = 2;
    const std::uint32_t column = tree.push_node(head, std::move(c));
    Node name = parts::text("name", key("common.app.name.label"), text::Style::custom(130, 120, 600), false);
    name.layout.width = SizeSpec::fill();
    tree.push_node(column, std::move(name));
    Node l = parts::sized({}, SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    l.layout.align = Align::Center;
    l.layout.gap = 6;
    const std::uint32_t line = tree.push_node(column, std::move(l));
    // The orb starts live; set_status switches its variant between "live" and "off", and paint
    // reads that variant.
    Node orb = parts::fixed_box("orb", 12, 12, true);
    orb.variant = "live";
    orb.no_uia = true;
    tree.push_node(line, std::move(orb));
    Node status = parts::text("status", key("tray.menu.status_on.label"), text::Style::custom(110, 130, 400), false);
    status.layout.width = SizeSpec::fill();
    tree.push_node(line, std::move(status));

    menu::append_separator(tree, menu);
    const std::uint32_t open = menu::append_item(tree, menu, key("tray.menu.open.label"), "eye");
    // The default item is drawn bold, as the system menu's default item is.
    if (const auto label = tree.find_descendant(open, "lbl"))
        tree.at(*label).layout.text_style = text::Style::custom(130, 130, 600);
    menu::append_separator(tree, menu);
    append_action(tree, menu, "rail.item.tracked.label", "folder-tree");
    append_action(tree, menu, "rail.item.history.label", "history");
    append_action(tree, menu, "rail.item.options.label", "sliders");
    append_action(tree, menu, "rail.item.help.label", "help");
    menu::append_separator(tree, menu);
    // The variant "monitoring" is how set_status finds this row again, because its label changes
    // with the state.
    const std::uint32_t monitoring = menu::append_item(tree, menu, key("tray.menu.turn_off.label"), "power");
    tree.at(monitoring).variant = "monitoring";
    menu::append_separator(tree, menu);
    append_action(tree, menu, "tray.menu.exit.label", "x");
    return menu;
}

// Every lookup is optional, so a menu without a header or without a monitoring row just skips that
// part. Only the first row with the variant is relabelled.
void set_status(Tree& tree, std::uint32_t menu, std::string_view status_key, bool live,
                std::string_view monitoring_key) {
    if (const auto status = tree.find_descendant(menu, "status")) tree.at(*status).text = key(status_key);
    if (const auto orb = tree.find_descendant(menu, "orb")) tree.at(*orb).variant = live ? "live" : "off";
    for (std::uint32_t row : menu::item_indices(tree, menu)) {
        if (tree.at(row).variant != "monitoring") continue;
        if (const auto label = tree.find_descendant(row, "lbl")) tree.at(*label).text = key(monitoring_key);
        break;
    }
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    // "off" and "stopped" only change texts and the orb; every other word marks the History row.
    if (word == "off") {
        set_status(tree, node, "tray.menu.status_off.label", false, "tray.menu.turn_on.label");
        return;
    }
    if (word == "stopped") {
        set_status(tree, node, "tray.menu.status_stopped.label", false, "options.status.start_again.label");
        return;
    }
    const std::vector<std::uint32_t> rows = menu::item_indices(tree, node);
    // A menu with three rows or fewer has no state row to mark, so the word is ignored. Unknown
    // words also fall through and change nothing.
    if (rows.size() <= state_row) return;
    const std::uint32_t row = rows[state_row];
    if (word == "hover") {
        tree.at(row).flags |= flags::HOVER;
        // Setting the flag alone does not start the hover effect, so it is added as if the pointer
        // had arrived.
        tree.add_hover_effect(row);
    } else if (word == "pressed") {
        tree.at(row).flags |= flags::PRESSED;
    } else if (word == "focus") {
        tree.at(row).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    }
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    menu::paint(painter, tree, node, theme);
    // Without a header, only the menu rows are painted.
    const auto head = tree.find_descendant(node, "head");
    if (!head) return;
    const bool hc = look::high_contrast(theme);
    const Color text = hc ? theme.button_text : theme.palette.text_primary;
    const Color status = hc ? theme.button_text : theme.palette.text_secondary;
    // The phase is present only while an orbit effect runs on this node; the orb then gets the
    // running flag and that phase.
    const std::optional<float> phase = orbit::running_phase(theme, effect_kind::Orbit, node);
    for (std::uint32_t d : tree.descendants(*head)) {
        // descendants includes the head itself, which has nothing of its own to paint.
        if (d == *head) continue;
        const Node& n = tree.at(d);
        if (n.tag == "orb") {
            paint::status_orb(painter, n.rect, n.variant == "live" ? 1 : 0, phase ? 1 : 0, phase.value_or(0), theme);
        } else if (n.tag == "name") {
            paint::node_text(painter, tree, d, text, 0);
        } else if (n.tag == "status") {
            paint::node_text(painter, tree, d, status, 0);
        } else if (n.tag == "app-mark") {
            // High contrast draws a one-colour mark in the window text colour; otherwise the logo
            // form is picked from the mark's width and whether the theme is light.
            if (hc) painter.app_mark(n.rect, theme.window_text);
            else painter.logo(mark_form(n.rect.w, look::light(theme)), n.rect);
        }
    }
}

}  // namespace ft::ds::tray_menu
