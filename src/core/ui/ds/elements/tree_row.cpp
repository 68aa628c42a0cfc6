/*
 * Builds, changes and paints the rows of the tracked-folders catalogue specimen. A row holds an
 * indent spacer, a chevron, a checkbox, an icon, a label and optionally an action group with an
 * alerts toggle and a lock toggle; set_variant, set_expanded and paint all find these parts by
 * their tags. In a flat tree group every row is a direct child of the group node and carries its
 * level in `value`. set_expanded rebuilds the group's visible children from those levels and the
 * rows' OPEN flags. paint derives one RowLook from the row's flags and hands it to the part
 * painters, so the chevron, box and toggles agree with the row's state.
 */
#include "core/ui/ds/elements/tree_row.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/selection.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds::tree_row {

namespace {

// These tags are the only way the painters and set_variant find a row's parts, so a part built
// under another tag is not painted.
constexpr std::string_view chev_tag = "chev";
constexpr std::string_view box_tag = "cbx";
constexpr std::string_view icon_tag = "row-ic";
constexpr std::string_view label_tag = "row-lbl";
constexpr std::string_view meta_tag = "row-meta";
constexpr std::string_view acts_tag = "row-acts";
constexpr std::string_view toggle_tag = "row-tg";

// Sample entries of the catalogue.
constexpr std::string_view sample_drive = "Local Disk (C:)";
constexpr std::string_view sample_folder = "Projects";
constexpr std::string_view sample_subfolder = "Invoices";
constexpr std::string_view sample_parent = "Documents";
constexpr std::string_view sample_network_drive = "Team Share (Z:)";
constexpr std::string_view sample_share = "Public";

// The chevron's rotation transition, read by paint_chevron when the chevron turns open or closed.
constexpr motion::TransitionSpec turn{200, 0, look::move_ease};
constexpr std::uint8_t toggle_patterns[] = {pattern::Toggle};

// Italic is used only for the loading row's label.
text::Style label_style(bool italic) { return text::Style::custom(130, 120, 400, false, false, italic); }

// A spacer is 1 high, so it takes up width without raising the row's height.
Node spacer(float width) {
    Node s = parts::sized("", SizeSpec::fixed(width), SizeSpec::fixed(1));
    return s;
}

// Nodes without an interaction, or without a group, never count as members.
bool names_group(const Node& n, std::uint32_t key) { return n.interaction && n.interaction->group == key; }

NodeText folder_key(std::string_view key, std::string_view folder) {
    return parts::key(key, {TextArg::text("folder", std::string(folder))});
}

// Builds one 28 × 28 action toggle exposed as a button with the toggle pattern. Its hover sweep
// effect and its icon child tagged "i" are what paint_toggle draws; a disabled toggle shows the
// arrow cursor instead of the hand.
std::uint32_t add_toggle(Tree& tree, std::uint32_t acts, std::string_view variant, bool on, bool disabled,
                         bool tab_stop, std::string_view icon, NodeText name, NodeText tooltip) {
    Node b = parts::fixed_box(toggle_tag, 28, 28, false);
    b.layout.fixed_scales_half = true;
    b.layout.direction = Direction::Row;
    b.layout.align = Align::Center;
    b.layout.justify = Justify::Center;
    b.variant = variant;
    b.role = RoleOverride{static_cast<std::uint8_t>(ControlType::Button), toggle_patterns};
    b.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), tab_stop};
    if (on) b.flags |= flags::ON;
    if (disabled) b.flags |= flags::DISABLED;
    b.cursor = disabled ? cursor::Arrow : cursor::Hand;
    b.effects.push_back(NodeEffect{effect_kind::HoverSweep, effect_trigger::Hover, 0});
    b.name = std::move(name);
    b.tooltip = std::move(tooltip);
    const std::uint32_t node = tree.push_node(acts, std::move(b));
    tree.push_node(node, parts::icon("i", icon, 16));
    return node;
}

// Content of the catalogue rows (`build_tree_row_body` with the label kept for the actions).
void content(Tree& tree, std::uint32_t row, float indent, std::string_view icon, std::string_view label,
             bool can_open) {
    build_tree_row_body(tree, row, indent, icon, label, can_open);
}

void disable_box(Tree& tree, std::uint32_t row) {
    // Rows without a checkbox are left as they are.
    if (const auto b = tree.find_descendant(row, box_tag)) tree.at(*b).flags |= flags::DISABLED;
}

// Rebuilds the row as a mixed-state folder at indent 20 with both toggles, and returns the pair
// (alerts, lock) so callers can mark one of them.
std::pair<std::uint32_t, std::uint32_t> buttons_row(Tree& tree, std::uint32_t row, RowActionOptions options) {
    content(tree, row, 20, "folder", sample_parent, false);
    tree.at(row).flags |= flags::MIXED;
    return build_tree_row_actions(tree, row, sample_parent, options);
}

}  // namespace

// ---- flat groups ---------------------------------------------------------------------------------

bool is_flat_group(const Tree& tree, std::uint32_t key) {
    // True only when at least one node names the group and each one that does is a direct child of
    // it; one member nested deeper makes the group not flat, and a group with no members is not
    // flat either.
    bool any = false;
    for (const Node& n : tree.nodes) {
        if (!names_group(n, key)) continue;
        if (n.parent != key) return false;
        any = true;
    }
    return any;
}

std::vector<std::uint32_t> group_members(const Tree& tree, std::uint32_t key) {
    // Members come out in node index order; the level searches in parent_in_group and set_expanded
    // rely on that order.
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < tree.size(); ++i) {
        const Node& n = tree.nodes[i];
        if (n.parent == key && names_group(n, key)) out.push_back(i);
    }
    return out;
}

std::optional<std::uint32_t> parent_in_group(const Tree& tree, std::uint32_t key, std::uint32_t row) {
    const std::vector<std::uint32_t> members = group_members(tree, key);
    // `at` ends as the member's position; a row that is not a member keeps members.size() and
    // yields no parent.
    std::size_t at = members.size();
    for (std::size_t k = 0; k < members.size(); ++k)
        if (members[k] == row) at = k;
    if (at == members.size()) return std::nullopt;
    // Searches backwards for the nearest earlier member one level up. Example: levels 0, 1, 2, 1
    // at positions 0 to 3; the row at position 3 wants level 0 and finds position 0. A level-0 row
    // wants -1 and finds nothing.
    const float wanted = tree.at(row).value - 1.0f;
    for (std::size_t k = at; k-- > 0;)
        if (tree.at(members[k]).value == wanted) return members[k];
    return std::nullopt;
}

// ---- building --------------------------------------------------------------------------------------

void build_tree_row_body(Tree& tree, std::uint32_t row, float indent, std::string_view icon, std::string_view label,
                         bool can_open) {
    // Existing parts are detached first, so set_variant can rebuild a row that build already
    // filled.
    parts::detach_children(tree, row);
    tree.push_node(row, parts::sized("indent", SizeSpec::fixed(indent), SizeSpec::fixed(1)));

    Node c = parts::fixed_box(chev_tag, 20, 20, true);
    c.layout.direction = Direction::Row;
    c.layout.align = Align::Center;
    c.layout.justify = Justify::Center;
    c.no_uia = true;
    // A "none" chevron is skipped by paint_chevron and is never switched by set_expanded.
    c.variant = can_open ? "closed" : "none";
    // Only an openable chevron takes clicks.
    if (can_open) {
        c.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), false};
        c.hit_grow = {2, 2};  // a 24 x 24 target around the 20 x 20 chevron
    }
    const std::uint32_t chev = tree.push_node(row, std::move(c));
    tree.push_node(chev, parts::icon("i", "chevron-right", 14));

    tree.push_node(row, spacer(8));
    Node b = parts::fixed_box(box_tag, 18, 18, false);
    b.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), false};
    // Growing the hit area by 3 on each side gives a 24 × 24 target around the 18 × 18 box.
    b.hit_grow = {3, 3};
    b.no_uia = true;
    tree.push_node(row, std::move(b));
    tree.push_node(row, spacer(10));
    tree.push_node(row, parts::icon(icon_tag, icon, 16));
    tree.push_node(row, spacer(8));

    Node l = parts::sized(label_tag, SizeSpec::fill(), SizeSpec::fit());
    l.text = NodeText{NodeText::Owned{std::string(label)}};
    l.layout.text_style = label_style(false);
    // A label cut by the row width offers its full text as its tooltip.
    l.tooltip_when_cut = true;
    tree.push_node(row, std::move(l));
}

std::pair<std::uint32_t, std::uint32_t> build_tree_row_actions(Tree& tree, std::uint32_t row, std::string_view label,
                                                               const RowActionOptions& o) {
    Node a = parts::sized(acts_tag, SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    a.layout.gap = 4;
    a.layout.padding = {0, 0, 0, 12};
    a.layout.align = Align::Center;
    const std::uint32_t acts = tree.push_node(row, std::move(a));

    // Alerts inherited from a parent force this toggle on and disabled.
    const bool alerts_on = o.alerts_parent.has_value() || o.alerts_on;
    const bool alerts_disabled = o.alerts_parent.has_value() || o.disabled;
    std::string_view alerts_key = "tracked.tree.alerts_off.tooltip";
    std::string_view alerts_folder = label;
    // The tooltip is chosen in this order: inherited from a parent, on, network, off. Example:
    // alerts_on with network gives the alerts_on_network key; an inherited tooltip names the
    // parent folder, not this row.
    if (o.alerts_parent) {
        alerts_key = "tracked.tree.alerts_parent.tooltip";
        alerts_folder = *o.alerts_parent;
    } else if (o.alerts_on) {
        alerts_key = o.network ? "tracked.tree.alerts_on_network.tooltip" : "tracked.tree.alerts_on.tooltip";
    } else if (o.network) {
        alerts_key = "tracked.tree.alerts_off_network.tooltip";
    }

    const bool lock_on = o.lock_parent.has_value() || o.lock_on;
    // The lock is disabled when it is inherited, when the row is disabled, or when it was refused
    // or is on a network drive and not already on; a lock that is already on stays usable.
    const bool lock_disabled = o.lock_parent.has_value() || o.disabled || ((o.lock_refused || o.network) && !o.lock_on);
    std::string_view lock_key = "tracked.tree.lock_off.tooltip";
    std::string_view lock_folder = label;
    // The order is inherited, refused (with its own tooltip key when one is given), network, on,
    // and otherwise off.
    if (o.lock_parent) {
        lock_key = "tracked.tree.lock_parent.tooltip";
        lock_folder = *o.lock_parent;
    } else if (o.lock_refused && !o.lock_on) {
        lock_key = o.refused_tooltip.value_or("tracked.tree.lock_refused.tooltip");
    } else if (o.network && !o.lock_on) {
        lock_key = "tracked.tree.lock_network.tooltip";
    } else if (o.lock_on) {
        lock_key = "tracked.tree.lock_on.tooltip";
    }

    // The icon follows the on state; the accessible name always names this row's folder, while the
    // tooltip names the folder its key is about.
    const std::uint32_t alerts =
        add_toggle(tree, acts, "alert", alerts_on, alerts_disabled, o.tab_stop, alerts_on ? "bell-ring" : "bell-off",
                   folder_key("tracked.tree.alerts.name", label), folder_key(alerts_key, alerts_folder));
    const std::uint32_t lock =
        add_toggle(tree, acts, "lock", lock_on, lock_disabled, o.tab_stop, lock_on ? "lock" : "lock-open",
                   folder_key("tracked.tree.lock.name", label), folder_key(lock_key, lock_folder));
    return {alerts, lock};
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    // The sample row is 506 wide with a minimum height of 34, and is a tree item that takes a tab
    // stop.
    Node r = parts::sized("tree-row", SizeSpec::fixed(506), SizeSpec::fit(), Direction::Row);
    r.layout.min_height = 34;
    r.layout.min_height_scales_half = true;
    r.layout.padding = {0, 10, 0, 10};
    r.layout.align = Align::Center;
    r.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::TreeItem), true};
    const std::uint32_t row = tree.push_node(parent, std::move(r));
    build_tree_row_body(tree, row, 0, "drive", sample_drive, true);
    return row;
}

// ---- opening and closing -------------------------------------------------------------------------

void set_expanded(Tree& tree, std::uint32_t row, bool open) {
    Node& r = tree.at(row);
    if (open) r.flags |= flags::OPEN;
    else r.flags &= static_cast<std::uint16_t>(~flags::OPEN);
    if (const auto c = tree.find_descendant(row, chev_tag)) {
        Node& chev = tree.at(*c);
        // A "none" chevron stays "none", so a row that cannot open never shows an open chevron.
        if (chev.variant != "none") chev.variant = open ? "open" : "closed";
    }
    const Node& rn = tree.at(row);
    // A row outside any group only changes its flag and chevron.
    if (!rn.interaction || !rn.interaction->group) return;
    const std::uint32_t g = *rn.interaction->group;
    const Node& group = tree.at(g);
    // Visibility is recomputed only for a tree group whose members are all its direct children.
    if (!group.interaction || group.interaction->kind.tag != InteractionTag::TreeGroup) return;
    if (!is_flat_group(tree, g)) return;

    // Members are found by their parent links, which hidden rows keep, so that a row hidden by an
    // earlier close is still a member and comes back once its ancestors open. One pass in index
    // order: the latest member seen at each level answers "nearest earlier member one level up",
    // and a member is shown when its tree parent is open and shown itself.
    const std::vector<std::uint32_t> members = group_members(tree, g);
    std::unordered_map<float, std::uint32_t> latest;  // level -> position in `members`
    std::vector<char> shown(members.size(), 0);
    std::vector<std::uint32_t> kept;
    kept.reserve(members.size());
    for (std::uint32_t k = 0; k < members.size(); ++k) {
        const float level = tree.at(members[k]).value;
        const float wanted = level - 1.0f;
        bool keep = true;
        // wanted == wanted is false only for NaN, and a NaN level has no parent to look up.
        if (wanted == wanted) {  // no member's level equals NaN
            // -0.0 is mapped to 0.0 so that both land on one hash key; a level-1 row then finds
            // the level-0 members.
            const auto p = latest.find(wanted == 0.0f ? 0.0f : wanted);
            // A member with no earlier member one level up, such as a top-level row, is kept.
            // Example: levels 0 (open), 1 (closed), 2; the level-2 row is hidden because the
            // level-1 row lacks OPEN.
            if (p != latest.end()) keep = shown[p->second] && look::has(tree.at(members[p->second]), flags::OPEN);
        }
        shown[k] = keep ? 1 : 0;
        if (keep) kept.push_back(members[k]);
        // NaN levels are never recorded, so no row can find them as a parent.
        if (level == level) latest[level == 0.0f ? 0.0f : level] = k;
    }
    // Hidden rows leave the group's children but keep their parent link, so group_members still
    // finds them on the next call.
    tree.at(g).children = std::move(kept);
}

// ---- variants --------------------------------------------------------------------------------------

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    Node& row = tree.at(node);
    if (word == "expanded") {
        set_expanded(tree, node, true);
    } else if (word == "hover") {
        row.flags |= flags::HOVER;
    } else if (word == "focus") {
        row.flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    } else if (word == "pressed") {
        row.flags |= flags::PRESSED;
    } else if (word == "checked") {
        row.flags |= flags::ON;
    } else if (word == "indeterminate") {
        row.flags |= flags::MIXED;
    } else if (word == "disabled") {
        row.flags |= flags::DISABLED;
        // The chevron and the box are disabled too, so their own hover and painting read as
        // disabled.
        for (std::string_view part : {chev_tag, box_tag})
            if (const auto p = tree.find_descendant(node, part)) tree.at(*p).flags |= flags::DISABLED;
    } else if (word == "leaf") {
        // The row is rebuilt as a folder that cannot open, at indent 60; flags set earlier on the
        // row stay.
        content(tree, node, 60, "folder", sample_folder, false);
    } else if (word == "locked" || word == "lock-parent") {
        // A checked subfolder whose checkbox is disabled and whose lock is inherited from the
        // parent folder.
        content(tree, node, 40, "folder", sample_subfolder, false);
        tree.at(node).flags |= flags::ON;
        disable_box(tree, node);
        RowActionOptions o;
        o.lock_parent = sample_parent;
        build_tree_row_actions(tree, node, sample_subfolder, o);
    } else if (word == "alerts-parent") {
        content(tree, node, 40, "folder", sample_subfolder, false);
        tree.at(node).flags |= flags::ON;
        RowActionOptions o;
        o.alerts_parent = sample_parent;
        build_tree_row_actions(tree, node, sample_subfolder, o);
    } else if (word == "buttons-on") {
        // Both toggles are on and the checkbox is disabled.
        content(tree, node, 60, "folder", sample_folder, false);
        tree.at(node).flags |= flags::ON;
        disable_box(tree, node);
        RowActionOptions o;
        o.alerts_on = true;
        o.lock_on = true;
        build_tree_row_actions(tree, node, sample_folder, o);
    } else if (word == "buttons") {
        buttons_row(tree, node, {});
    } else if (word == "button-hover") {
        // Only the alerts toggle is marked; the hover effect is added so the sweep shows as if the
        // pointer had arrived.
        const auto [alerts, lock] = buttons_row(tree, node, {});
        (void)lock;
        tree.at(alerts).flags |= flags::HOVER;
        tree.add_hover_effect(alerts);
    } else if (word == "button-focus") {
        // The lock toggle gets the visible focus while the alerts toggle is on.
        RowActionOptions o;
        o.alerts_on = true;
        const auto [alerts, lock] = buttons_row(tree, node, o);
        (void)alerts;
        tree.at(lock).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    } else if (word == "button-pressed") {
        const auto [alerts, lock] = buttons_row(tree, node, {});
        (void)alerts;
        tree.at(lock).flags |= flags::PRESSED;
    } else if (word == "lock-refused" || word == "lock-network") {
        content(tree, node, 20, "folder", sample_folder, false);
        tree.at(node).flags |= flags::ON;
        RowActionOptions o;
        // The two words differ only in which option explains why the lock is disabled.
        o.lock_refused = word == "lock-refused";
        o.network = word == "lock-network";
        build_tree_row_actions(tree, node, sample_folder, o);
    } else if (word == "network-drive") {
        content(tree, node, 0, "drive-network", sample_network_drive, true);
    } else if (word == "shared-folder") {
        content(tree, node, 20, "folder-shared", sample_share, true);
    } else if (word == "with-count") {
        // The count text and its spacer are appended after the row's existing parts, and the row
        // is shown mixed.
        tree.at(node).flags |= flags::MIXED;
        tree.push_node(node, spacer(12));
        Node m = parts::text(meta_tag, parts::key("tracked.tree.count.label", {TextArg::integer("count", 2)}),
                             text::Style::custom(110, 130, 400), false);
        tree.push_node(node, std::move(m));
    } else if (word == "loading") {
        // Every part is replaced by a spacer and an italic loading label; the interaction is
        // removed, so the row no longer takes clicks or focus.
        parts::detach_children(tree, node);
        tree.push_node(node, spacer(74));
        Node l = parts::sized(label_tag, SizeSpec::fill(), SizeSpec::fit());
        l.text = parts::key("tracked.tree.loading.label");
        l.variant = "loading";
        l.layout.text_style = label_style(true);
        tree.push_node(node, std::move(l));
        tree.at(node).interaction.reset();
    }
}

// ---- painting --------------------------------------------------------------------------------------

namespace {

// The row's state as painted, computed once per paint and shared by the part painters.
struct RowLook {
    std::uint16_t s = 0;  // the row's state as painted
    bool muted = false;
    bool selected_look = false;
    bool hovering = false;
    Color hc_background, hc_text;
};

// States that paint the row as highlighted in high contrast.
constexpr std::uint16_t hot_bits = flags::HOVER | flags::PRESSED | flags::SELECTED | flags::ACTIVE;

RowLook row_look(const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& row = tree.at(node);
    RowLook l;
    l.s = row.flags;
    // A pointer inside a row that is not disabled counts as hover even without the HOVER flag.
    if ((l.s & flags::POINTER_INSIDE) && !(l.s & flags::DISABLED)) l.s |= flags::HOVER;
    l.hovering = (l.s & flags::HOVER) && !(l.s & flags::DISABLED);
    l.muted = look::disabled(row) || row.variant == "no-access";
    const bool under_view_tree = row.parent && tree.at(*row.parent).variant == "frame:view-tree";
    // A row looks selected when it has actions or sits in a view-tree frame, and is checked but
    // not mixed. Such a row shows SELECTED and drops DISABLED, so a checked row with a locked box
    // still reads as selected; any other row drops SELECTED and is disabled only when muted, for
    // example with the "no-access" variant.
    l.selected_look = (tree.find_descendant(node, acts_tag).has_value() || under_view_tree) &&
        look::has(row, flags::ON) && !look::has(row, flags::MIXED);
    if (l.selected_look) {
        l.s = static_cast<std::uint16_t>((l.s | flags::SELECTED) & ~flags::DISABLED);
    } else {
        l.s = static_cast<std::uint16_t>(l.s & ~(flags::SELECTED | flags::DISABLED));
        if (l.muted) l.s |= flags::DISABLED;
    }
    const bool hot = (l.s & hot_bits) != 0 && !(l.s & flags::DISABLED);
    l.hc_background = hot ? theme.highlight : theme.button_face;
    // Disabled wins over hot: a disabled row uses gray text even when hovered.
    l.hc_text = (l.s & flags::DISABLED) ? theme.gray_text : (l.s & hot_bits) ? theme.highlight_text : theme.button_text;
    return l;
}

// Example: scale 1.25 gives 120.
std::uint32_t dpi_of(const Painter& painter) { return static_cast<std::uint32_t>(std::lround(painter.scale * 96.0f)); }

void paint_chevron(Painter& painter, const Tree& tree, std::uint32_t c, const RowLook& l, const Theme& theme) {
    const Node& chev = tree.at(c);
    if (chev.variant == "none") return;
    Color glyph;
    if (look::high_contrast(theme)) {
        glyph = l.hc_text;
        // In high contrast, a selected row that is not hovered gets a button-face plate behind the
        // chevron, so the glyph does not vanish into the highlight fill.
        if (l.selected_look && !l.hovering) {
            painter.fill_rect(chev.rect, 6, Paint::solid(theme.button_face));
            glyph = theme.button_text;
        }
    } else if (look::hovered(chev)) {
        painter.fill_rect(chev.rect, 6, Paint::solid(theme.palette.card_right));
        glyph = theme.palette.text_primary;
    } else {
        glyph = theme.palette.text_secondary;
    }
    const auto i = tree.find_descendant(c, "i");
    if (!i) return;
    const float target = chev.variant == "open" ? 90.0f : 0.0f;
    // The transition moves toward the target angle; while it has not reached it, the chevron's
    // bounds are marked as animating so that painting goes on.
    const float angle = theme.transitions.value(c, "rotate", {target, 0, 0, 0}, turn)[0];
    if (angle != target) painter.mark_animating(look::paint_bounds(chev.rect));
    painter.icon_rotated("chevron-right", tree.at(*i).rect, glyph, angle);
}

void paint_box(Painter& painter, const Tree& tree, std::uint32_t node, std::uint32_t b, const RowLook& l,
               const Theme& theme) {
    const Node& row = tree.at(node);
    const Node& box = tree.at(b);
    // The box state comes from the row's checked and mixed flags and the box's own hover; the box
    // is disabled when it is itself, when the row is muted, or when the row's variant is "locked".
    std::uint16_t state = static_cast<std::uint16_t>(row.flags & (flags::ON | flags::MIXED));
    if (look::hovered(box)) state |= flags::HOVER;
    if (look::disabled(box) || l.muted || row.variant == "locked") state |= flags::DISABLED;
    const auto [fill, border] = checkbox::paint_box(theme, b, state);
    // The disabled layer covers everything painted up to the end of the function: the fill, the
    // border and the mark.
    const look::DisabledLayer layer(painter, theme, (state & flags::DISABLED) != 0, look::disabled_choice,
                                    look::paint_bounds(box.rect));
    painter.fill_rect(box.rect, 6, Paint::solid(fill));
    painter.stroke_rect(box.rect, 6, look::hairline(dpi_of(painter)), Paint::solid(border));
    // The 12 × 12 mark is inset by 3 inside the 18 × 18 box.
    if (row.flags & (flags::ON | flags::MIXED))
        checkbox::paint_mark(painter, look::has(row, flags::MIXED) ? "minus" : "check",
                             {box.rect.x + 3, box.rect.y + 3, 12, 12},
                             look::high_contrast(theme) ? theme.highlight_text : theme.palette.text_on_accent);
}

void paint_toggle(Painter& painter, const Tree& tree, std::uint32_t t, const RowLook& l, const Theme& theme) {
    const Node& b = tree.at(t);
    const bool pressed = look::pressed(b);
    const bool disabled = look::disabled(b);
    const bool on = look::has(b, flags::ON);
    const bool hovering = look::has(b, flags::HOVER) || (look::has(b, flags::POINTER_INSIDE) && !disabled);
    // A pressed toggle and its icon are moved down by 1.
    const float down = pressed ? 1.0f : 0.0f;
    const Rect r{b.rect.x, b.rect.y + down, b.rect.w, b.rect.h};
    const auto i = tree.find_descendant(t, "i");
    const auto draw_icon = [&](Color colour) {
        if (!i) return;
        const Node& in = tree.at(*i);
        painter.icon_rotated(in.variant, {in.rect.x, in.rect.y + down, in.rect.w, in.rect.h}, colour, 0);
    };
    // High contrast paints with system colours and returns before the normal style.
    if (look::high_contrast(theme)) {
        if (look::focus_visible(b)) painter.stroke_rect(look::grown(r, 4), 14, 2, Paint::solid(theme.highlight));
        Color fill = theme.button_face, border = hovering ? theme.highlight : theme.button_text, icon = border;
        if (disabled) {
            fill = theme.button_face;
            border = icon = theme.gray_text;
        } else if (on) {
            // Inside a selected row an on toggle swaps its colours, so it stays visible against
            // the highlight fill.
            fill = border = l.selected_look ? theme.highlight_text : theme.highlight;
            icon = l.selected_look ? theme.highlight : theme.highlight_text;
        } else if (b.flags & (flags::SELECTED | flags::MIXED | flags::ACTIVE)) {
            fill = border = theme.highlight;
            icon = theme.highlight_text;
        }
        painter.fill_rect(r, 10, Paint::solid(fill));
        painter.stroke_rect(r, 10, 1, Paint::solid(border));
        if (!disabled) painter.sweep(r, 10, 1, theme, t, 40, hovering || look::focus_visible(b), std::nullopt);
        draw_icon(icon);
        return;
    }
    const look::DisabledLayer layer(painter, theme, disabled, look::disabled_control, look::paint_bounds(r));
    if (look::focus_visible(b)) {
        const auto rings = look::focus_ring_layers(theme, theme.palette.focus_ring);
        painter.shadow(r, 10, rings, false);
    }
    // The pressed fill wins over the on fill, but an on toggle still gets its border.
    if (pressed) painter.fill_rect(r, 10, Paint::solid(theme.palette.card_right));
    else if (on) painter.fill_rect(r, 10, Paint::solid(look::with_alpha(look::glow_orange, 0.14f)));
    if (on) painter.stroke_rect(r, 10, 1, Paint::solid(look::with_alpha(look::glow_orange, 0.35f)));
    if (!disabled) painter.sweep(r, 10, 1, theme, t, 40, hovering || look::focus_visible(b), std::nullopt);
    // The icon colour is the accent when the toggle is on, the primary text when it is hovered and
    // enabled, and otherwise the secondary text.
    draw_icon(on                          ? theme.palette.accent_ink
                  : hovering && !disabled ? theme.palette.text_primary
                                          : theme.palette.text_secondary);
}

}  // namespace

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& row = tree.at(node);
    const bool hc = look::high_contrast(theme);
    const RowLook l = row_look(tree, node, theme);
    const Color muted_colour = hc ? l.hc_text : theme.palette.text_muted;

    bool pressed = look::pressed(row);
    // A press on the chevron or the box also shows the row's pressed fill.
    for (std::string_view part : {chev_tag, box_tag})
        if (const auto p = tree.find_descendant(node, part); p && look::has(tree.at(*p), flags::PRESSED))
            pressed = true;

    // Muted rows get no press or hover fill in the normal style.
    if (!hc) {
        if (pressed && !l.muted) painter.fill_rect(row.rect, 8, Paint::solid(theme.palette.card_right));
        else if (!pressed && l.hovering && !l.muted)
            painter.fill_rect(row.rect, 8, Paint::solid(theme.palette.card_hover));
    } else if ((pressed && !(l.muted && !l.hovering)) || (!pressed && l.hovering) || (l.s & flags::SELECTED)) {
        painter.fill_rect(row.rect, 8, Paint::solid(l.hc_background));
    }
    if (look::focus_visible(row))
        painter.stroke_rect(row.rect, 8, 2, Paint::solid(hc ? theme.highlight : theme.palette.focus_ring));

    const float s = painter.scale;
    // Parts are painted in child order; spacers and untagged parts match no branch and draw
    // nothing.
    for (std::uint32_t c : row.children) {
        const Node& part = tree.at(c);
        if (part.tag == chev_tag) {
            paint_chevron(painter, tree, c, l, theme);
        } else if (part.tag == box_tag) {
            paint_box(painter, tree, node, c, l, theme);
        } else if (part.tag == icon_tag) {
            // An icon with no variant has no glyph to draw.
            if (part.variant.empty()) continue;
            Color colour = hc                                                ? l.hc_text
                : l.muted                                                    ? muted_colour
                : part.variant == "drive" || part.variant == "drive-network" ? theme.palette.icon_drive
                                                                             : theme.palette.icon_folder;
            if (hc && l.muted) colour = muted_colour;
            painter.icon(part.variant, part.rect, colour);
        } else if (part.tag == label_tag) {
            const bool loading = part.variant == "loading";
            const Color colour = l.muted ? muted_colour
                : hc                     ? l.hc_text
                : loading                ? theme.palette.text_secondary
                                         : theme.palette.text_primary;
            // Loading text is drawn as it is; the other labels are fitted to the room they have,
            // starting at the same y.
            const auto [x, y] = paint::label_origin(tree, node, c, 0, s);
            if (loading) paint::text_at(painter, tree, c, colour, x, y);
            else data_b::draw_fitted_text(painter, tree, c, colour, y);
        } else if (part.tag == meta_tag) {
            // A collapsed count text takes no space and is not drawn.
            if (part.collapsed) continue;
            const auto [x, y] = paint::label_origin(tree, node, c, 0, s);
            paint::text_at(painter, tree, c, hc ? l.hc_text : theme.palette.text_secondary, x, y);
        } else if (part.tag == acts_tag) {
            for (std::uint32_t t : part.children)
                if (tree.at(t).tag == toggle_tag) paint_toggle(painter, tree, t, l, theme);
        }
    }
}

}  // namespace ft::ds::tree_row
