/*
 * Builds the rows every menu is made of and three menu kinds from them: the context menu of a
 * history row, the text edit menu and a dropdown's option list, each with a catalogue state
 * setter. Action rows (append_item) and choice rows (append_option) share row_base, and every row
 * is tagged "menu-item" so that item_indices can find rows by position among the menu's direct
 * children. Each set_variant first records the state word on the node and then changes rows by
 * that position: it disables them, marks hover or focus, or rebuilds the rows. The dropdown
 * rebuilds its whole list in a scratch tree and swaps it in, so the node index that callers hold
 * stays valid.
 */
#include "core/ui/ds/elements/menus.h"

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "core/i18n/fmt.h"
#include "core/ui/ds/elements/parts.h"

namespace ft::ds {

namespace {

constexpr std::string_view row_tag = "menu-item";
constexpr std::uint8_t no_role = 255;

constexpr std::uint8_t invoke_patterns[] = {pattern::Invoke};
constexpr std::uint8_t selection_item_patterns[] = {pattern::SelectionItem};

using parts::key;

// Icons are fixed 16 × 16 boxes that scale with text, and they take the no_role override like the
// label node below.
Node fixed_icon(std::string_view tag, std::string_view name) {
    Node i = parts::icon(tag, name, 16);
    i.role = RoleOverride{no_role, {}};
    return i;
}

// What action rows and choice rows share: the row's box and its hover sweep.
Node row_base(std::uint32_t group, InteractionTag kind) {
    // The row's interaction group is the menu's own index, which is what ties each row to the menu
    // it sits in; replace_list has to reset this group after a copy for that reason.
    Node r;
    r.tag = row_tag;
    r.layout.direction = Direction::Row;
    r.layout.align = Align::Center;
    r.layout.width = SizeSpec::fill();
    r.layout.height = SizeSpec::fit();
    r.layout.min_height = 32;
    r.layout.min_height_scales_half = true;
    r.layout.gap = 10;
    r.layout.padding = {0, 10, 0, 10};
    r.interaction = Interaction{group, InteractionKind::of(kind), false};
    r.effects.push_back({effect_kind::HoverSweep, effect_trigger::Hover, 0});
    return r;
}

// The label fills the row's width, so a trailing count or check mark is pushed to the right end.
Node label_node(NodeText label) {
    Node l;
    l.tag = "lbl";
    l.text = std::move(label);
    l.layout.width = SizeSpec::fill();
    l.layout.height = SizeSpec::fit();
    l.layout.text_style = text::Style::custom(130, 130, 400);
    l.role = RoleOverride{no_role, {}};
    return l;
}

// Row n of the menu, when the menu has that many.
std::optional<std::uint32_t> row(const Tree& tree, std::uint32_t menu, std::size_t n) {
    // Positions count only direct children tagged "menu-item", so other children of the menu do
    // not take a position.
    const std::vector<std::uint32_t> rows = menu::item_indices(tree, menu);
    if (n >= rows.size()) return std::nullopt;
    return rows[n];
}

// A disabled row shows no effect, not even one armed earlier.
void disable(Tree& tree, std::uint32_t menu, std::size_t n) {
    // Out-of-range positions are ignored, so a state word aimed at a menu with fewer rows leaves
    // it unchanged.
    if (const auto r = row(tree, menu, n)) {
        tree.at(*r).flags |= flags::DISABLED;
        tree.at(*r).effects.clear();
    }
}

// Like disable, this only ORs the bits into an existing row; effects and earlier flags stay.
void set_flags(Tree& tree, std::uint32_t menu, std::size_t n, std::uint16_t bits) {
    if (const auto r = row(tree, menu, n)) tree.at(*r).flags |= bits;
}

}  // namespace

// ---- rows --------------------------------------------------------------------------------------------

namespace menu {

// check_index is called before anything is pushed, so a bad menu index fails before the tree
// changes. Children go in the order icon (when given) and then label.
std::uint32_t append_item(Tree& tree, std::uint32_t menu, NodeText label, std::optional<std::string_view> icon) {
    check_index(menu, tree.nodes.size());
    Node r = row_base(menu, InteractionTag::MenuItem);
    r.role = RoleOverride{static_cast<std::uint8_t>(ControlType::MenuItem), invoke_patterns};
    r.cursor = cursor::HandUnlessDisabled;
    const std::uint32_t item = tree.push_node(menu, std::move(r));
    if (icon) tree.push_node(item, fixed_icon("i", *icon));
    tree.push_node(item, label_node(std::move(label)));
    return item;
}

// Child order is label, then count, then check. The count is formatted with zero decimals in the
// current number format, for example 4 becomes "4". The SELECTED flag on the row and the check
// mark both come from the same `selected` argument.
std::uint32_t append_option(Tree& tree, std::uint32_t list, NodeText label, std::optional<std::int64_t> count,
                            bool selected) {
    check_index(list, tree.nodes.size());
    Node r = row_base(list, InteractionTag::SelectableRow);
    r.role = RoleOverride{static_cast<std::uint8_t>(ControlType::ListItem), selection_item_patterns};
    if (selected) r.flags = flags::SELECTED;
    const std::uint32_t option = tree.push_node(list, std::move(r));
    tree.push_node(option, label_node(std::move(label)));
    if (count) {
        Node c;
        c.tag = "count";
        c.text = parts::owned(fmt::format_number(fmt::current_fmt(), static_cast<double>(*count), 0));
        c.layout.width = SizeSpec::fit();
        c.layout.height = SizeSpec::fit();
        c.layout.text_style = text::Style::custom(130, 100, 400);
        tree.push_node(option, std::move(c));
    }
    if (selected) tree.push_node(option, fixed_icon("check", "check"));
    return option;
}

// Only the node's own children are scanned, not grandchildren, and they keep child order.
std::vector<std::uint32_t> item_indices(const Tree& tree, std::uint32_t node) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t c : tree.at(node).children)
        if (tree.at(c).tag == row_tag) out.push_back(c);
    return out;
}

}  // namespace menu

// ---- the context menu ---------------------------------------------------------------------------------

namespace ctx_menu {

namespace {

constexpr std::string_view default_name = "history.row_menu.menu.name";
// The file the catalogue's menu speaks of: the name's "{file}" must not stay empty.
constexpr std::string_view sample_file = "quarterly-report.xlsx";

// The options are location as given and user, process and starter on, with read_only off. So every
// filter row appears enabled, and only the open location row depends on `location`.
void append_all(Tree& tree, std::uint32_t menu, bool location) {
    (void)append_history_items(tree, menu, {location, true, true, true, false});
}

}  // namespace

// With every option false the result is copy path, a separator, then hide process. A separator
// comes before the filter rows whenever any of user, process, starter or read_only is set. The
// only_user row appears for user or read_only. read_only brings in all three filter rows and then
// disables them along with hide process, while copy path and open location stay enabled.
HistoryRows append_history_items(Tree& tree, std::uint32_t menu, const HistoryOptions& o) {
    HistoryRows rows;
    const auto item = [&](std::string_view label, std::string_view icon) {
        return menu::append_item(tree, menu, key(label), icon);
    };
    rows.copy_path = item("history.row_menu.copy_path.label", "copy");
    if (o.location) rows.open_location = item("history.row_menu.open_location.label", "external-link");
    if (o.user) {
        menu::append_separator(tree, menu);
        rows.only_user = item("history.row_menu.only_user.label", "user");
    } else if (o.process || o.starter || o.read_only) {
        menu::append_separator(tree, menu);
        if (o.read_only) rows.only_user = item("history.row_menu.only_user.label", "user");
    }
    if (o.process || o.read_only) rows.only_process = item("history.row_menu.only_process.label", "cpu");
    if (o.starter || o.read_only) rows.only_starter = item("history.row_menu.only_started_by.label", "layers");
    menu::append_separator(tree, menu);
    rows.hide_process = item("history.row_menu.hide_process.label", "eye-off");
    if (o.read_only)
        for (const auto& r : {rows.only_user, rows.only_process, rows.only_starter, rows.hide_process})
            if (r) tree.at(*r).flags |= flags::DISABLED;
    return rows;
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    // The root uses the given name key or falls back to the default name. Its text is cleared
    // right after, so the key only names the menu.
    const std::uint32_t m = menu::append_root(tree, parent, "ctx-menu", 260, props.name_key.value_or(default_name));
    Node& n = tree.at(m);
    n.text = NodeText{};
    // This is only when the caller gave no key: the accessible name is then rebuilt with the
    // sample file filled in.
    if (!props.name_key) n.name = key(default_name, {TextArg::text("file", std::string(sample_file))});
    append_all(tree, m, true);
    return m;
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    // Hover marks row 1 and also arms its hover effect, so it shows the same sweep a real pointer
    // would.
    if (word == "hover") {
        if (const auto r = row(tree, node, 1)) {
            tree.at(*r).flags |= flags::HOVER;
            tree.add_hover_effect(*r);
        }
    } else if (word == "focus") {
        set_flags(tree, node, 0, flags::FOCUS | flags::FOCUS_VISIBLE);
    } else if (word == "disabled") {
        // From position 2 onward every row is disabled, and the first two rows stay active. After
        // build those two are copy path and open location.
        const std::size_t rows = menu::item_indices(tree, node).size();
        for (std::size_t i = 2; i < rows; ++i) disable(tree, node, i);
    } else if (word == "removed") {
        // The old rows stay in the node table, detached, and the rebuilt set leaves out the open
        // location row.
        parts::detach_children(tree, node);
        append_all(tree, node, false);
    } else if (word == "read-only") {
        // The sixth row that item_indices finds is disabled and gets the read-only tooltip. Both
        // steps skip quietly when the menu has fewer rows.
        disable(tree, node, 5);
        if (const auto r = row(tree, node, 5)) tree.at(*r).tooltip = key("common.settings.read_only.body");
    }
}

}  // namespace ctx_menu

// ---- the edit menu ----------------------------------------------------------------------------------------

namespace edit_menu {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    const std::uint32_t m =
        menu::append_root(tree, parent, "edit-menu", 200, props.name_key.value_or("common.edit.menu.name"));
    tree.at(m).text = NodeText{};
    for (std::string_view label : {"common.edit.cut.label", "common.edit.copy.label", "common.edit.paste.label"})
        menu::append_item(tree, m, key(label), std::nullopt);
    menu::append_separator(tree, m);
    menu::append_item(tree, m, key("common.edit.select_all.label"), std::nullopt);
    return m;
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    if (word == "no-selection") {
        // Positions are cut 0, copy 1, paste 2 and select all 3, so no-selection disables cut and
        // copy.
        disable(tree, node, 0);
        disable(tree, node, 1);
    } else if (word == "no-clipboard") {
        disable(tree, node, 2);
    } else if (word == "empty") {
        // Empty disables cut, copy and select all, and leaves paste enabled.
        disable(tree, node, 0);
        disable(tree, node, 1);
        disable(tree, node, 3);
    }
}

}  // namespace edit_menu

// ---- the dropdown list --------------------------------------------------------------------------------------

namespace dropdown_menu {

namespace {

// Bit 0 of an extras entry's first word means its second word holds a count.
constexpr std::uint64_t count_flag = 1;

struct SampleOption {
    std::string_view name;
    std::int64_t count;
};

// Builds the list in a scratch tree and puts it in place of the node, which keeps its index and
// parent. The copy carries neither the rows' group links (they named the scratch list) nor their
// tooltips, so both are set again on the copy.
void replace_list(Tree& tree, std::uint32_t node, BuildProps props, std::optional<float> max_width,
                  std::span<const std::optional<NodeText>> tooltips) {
    // The list is built at parent 0 of an empty scratch tree, so its index there has nothing to do
    // with `node`.
    Tree scratch;
    const std::uint32_t list = build(scratch, 0, props);
    if (max_width) {
        scratch.at(list).layout.max_width = *max_width;
        scratch.at(list).layout.max_width_scales = true;
    }
    // props was taken by value, so this only frees the copy's texts and extras once the scratch
    // list has been built.
    drop_state(props);
    tree.replace_with(node, scratch, list);
    const std::vector<std::uint32_t> rows = menu::item_indices(tree, node);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        tree.at(rows[i]).interaction->group = node;
        // Tooltips line up with row positions, the "all" row included. In the long-name state,
        // entry 3 belongs to the fourth row, the long name.
        if (i < tooltips.size() && tooltips[i]) tree.at(rows[i]).tooltip = *tooltips[i];
    }
}

// The list starts with the "all" row, whose extras {0, 0} carry no count. Value 0 selects that
// first row, so it gets the check mark.
BuildProps sample_props(std::string_view name_key, std::string_view first_key, std::span<const SampleOption> names) {
    BuildProps p;
    p.name_key = name_key;
    p.texts.push_back(key(first_key));
    p.extras.push_back({0, 0});
    for (const SampleOption& o : names) {
        p.texts.push_back(parts::owned(std::string(o.name)));
        p.extras.push_back({count_flag, static_cast<std::uint64_t>(o.count)});
    }
    p.value = 0;
    return p;
}

}  // namespace

std::uint64_t selected_position(float value) {
    // Zero, negatives and NaN all fail `value > 0` and select position 0.
    if (!(value > 0)) return 0;
    constexpr float beyond = 18446744073709551616.0f;  // 2^64
    if (value >= beyond) return std::numeric_limits<std::uint64_t>::max();
    // Truncation toward zero, so 2.7 selects position 2.
    return static_cast<std::uint64_t>(value);
}

// check_index guards the parent before the list node is pushed.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    check_index(parent, tree.nodes.size());
    Node n;
    n.tag = "dropdown-menu";
    n.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::OptionList), true};
    n.name_key = props.name_key.value_or("history.filter.time.name");
    n.layout.width = SizeSpec::fit();
    n.layout.height = SizeSpec::fit();
    n.layout.min_width = 260;
    // Width fits its content between 260 and 320, and the maximum scales; replace_list can raise
    // it for a specimen.
    n.layout.max_width = 320;
    n.layout.max_width_scales = true;
    n.layout.padding = Sides::all(7);
    n.layout.direction = Direction::Column;
    n.layout.natural_width_floor = true;
    const std::uint32_t list = tree.push_node(parent, std::move(n));

    const std::uint64_t selected = selected_position(props.value);
    for (std::size_t i = 0; i < props.texts.size(); ++i) {
        std::optional<std::int64_t> count;
        // Rows beyond the extras, or whose flag bit is clear, get no count. The second word is
        // read back as a signed count.
        if (i < props.extras.size() && (props.extras[i][0] & count_flag) != 0)
            count = static_cast<std::int64_t>(props.extras[i][1]);
        // The row at the selected position is marked. A position past the last row, such as the
        // maximum from an out-of-range value, marks none.
        menu::append_option(tree, list, props.texts[i], count, i == selected);
    }
    return list;
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    if (word == "with-counts") {
        static constexpr SampleOption names[] = {{"photo-sync.exe", 4}, {"notes.exe", 2}, {"shell-host.exe", 1}};
        replace_list(tree, node, sample_props("history.filter.process.name", "history.filter.process_all.label", names),
                     std::nullopt, {});
        const std::vector<std::uint32_t> rows = menu::item_indices(tree, node);
        // The with-counts list has four rows, so rows[1] and rows[2] exist. The first process row
        // shows hover with its sweep and the second shows keyboard focus.
        tree.at(rows[1]).flags |= flags::HOVER;
        tree.add_hover_effect(rows[1]);
        tree.at(rows[2]).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    } else if (word == "long-name") {
        // 58 characters: a name that the 420-wide list cuts, shown whole in the row's tooltip.
        static constexpr std::string_view long_name = "nightly-archive-compressor-and-checksum-verifier-tools.exe";
        // Keeps the comment's character count true if the name is edited.
        static_assert(long_name.size() == 58);
        static constexpr SampleOption names[] = {{"indexer.exe", 8}, {"thumbnail-cache.exe", 1}, {long_name, 1}};
        const std::optional<NodeText> tooltips[] = {std::nullopt, std::nullopt, std::nullopt,
                                                    parts::owned(std::string(long_name))};
        replace_list(tree, node,
                     sample_props("history.filter.started_by.name", "history.filter.started_by_all.label", names), 420,
                     tooltips);
    }
}

void drop_state(BuildProps& props) {
    // The label is reset and both vectors give back their memory, not just their size.
    props.label = NodeText{};
    props.texts.clear();
    props.texts.shrink_to_fit();
    props.extras.clear();
    props.extras.shrink_to_fit();
}

}  // namespace dropdown_menu

}  // namespace ft::ds
