/*
 * Computes UI Automation's view of an element tree afresh on every call. A node is exposed when it
 * lacks no_uia, neither it nor any ancestor is hidden, and it has a role, taken from its own
 * override or else from its tag's registered spec. access_info builds one exposed node's report
 * from its flags, texts, interaction and catalog keys. Navigation treats nodes without an element
 * of their own as transparent, so their exposed descendants appear under the nearest exposed
 * ancestor. The searches walk tree.descendants, whose first entry is skipped. Role and pattern
 * codes are also mapped to UI Automation's numeric ids and back.
 */
#include "core/ui/ds/uia/view.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/i18n/catalog.h"
#include "core/i18n/languages.h"
#include "core/ui/ds/element_spec.h"

namespace ft::ds::uia {

namespace {

// Indexed by role code: control_type_id returns the entry at position r for role r, so reordering
// entries changes what every role reports.
constexpr std::array<std::int32_t, 25> kControlTypes = {
    50000, 50005, 50002, 50013, 50019, 50018, 50003, 50004, 50016, 50015, 50008, 50007, 50023,
    50024, 50036, 50035, 50029, 50009, 50011, 50032, 50033, 50020, 50026, 50006, 50012,
};

// The catalog text of a key in the interface language (English when that lacks it): a plain
// message's text, a plural message's "other" form; empty when no catalog has the key.
std::string catalog_text(std::string_view key) {
    const auto found = catalog::find_message(catalog::catalogs(), i18n::current_language.load(), key);
    // A key no catalog holds gives an empty string, which access_info then stores as the name or
    // help unchanged.
    return found.message ? std::string(found.message->raw_text()) : std::string();
}

// Walks parent links from the node itself up to the root, where parent is empty; a hidden flag
// anywhere on that chain hides the node.
bool hidden_in_chain(const Tree& tree, std::uint32_t node) {
    for (std::optional<std::uint32_t> i = node; i; i = tree.at(*i).parent)
        if (tree.at(*i).hidden) return true;
    return false;
}

// Appends in child order, so the result is the order navigation reports siblings in.
void collect_children(const Tree& tree, std::uint32_t node, std::vector<std::uint32_t>& out) {
    for (const std::uint32_t c : tree.at(node).children) {
        const Node& n = tree.at(c);
        // A hidden child is dropped together with its whole subtree, as hidden_in_chain would also
        // reject everything below it.
        if (n.hidden) continue;
        // A child with an element of its own is taken and its subtree left to it; one without
        // (no_uia or no role) is passed through, e.g. a role-less group holding two buttons gives
        // this node both buttons as children.
        if (!n.no_uia && role_of(tree, c)) out.push_back(c);
        else collect_children(tree, c, out);
    }
}

// None when the node has no role or its patterns lack SelectionItem, so only selectable items can
// report a SELECTED flag.
std::optional<bool> selected_field(const Tree& tree, std::uint32_t node) {
    const auto role = role_of(tree, node);
    if (!role) return std::nullopt;
    const auto& p = role->second;
    if (std::find(p.begin(), p.end(), pattern::SelectionItem) == p.end()) return std::nullopt;
    return (tree.at(node).flags & flags::SELECTED) != 0;
}

}  // namespace

bool AccessInfo::has(std::uint8_t pattern_code) const {
    return std::find(patterns.begin(), patterns.end(), pattern_code) != patterns.end();
}

std::optional<std::pair<std::uint8_t, std::span<const std::uint8_t>>> role_of(const Tree& tree, std::uint32_t node) {
    const Node& n = tree.at(node);
    if (n.role) return std::pair{n.role->control_type, n.role->patterns};
    const ElementSpec* spec = registry::find_spec(n.tag);
    if (!spec) return std::nullopt;
    return std::pair{static_cast<std::uint8_t>(spec->role), spec->patterns};
}

bool exposed(const Tree& tree, std::uint32_t node) {
    const Node& n = tree.at(node);
    // The same three tests that access_info starts with, without building the report.
    return !n.no_uia && !hidden_in_chain(tree, node) && role_of(tree, node).has_value();
}

std::string name_from_texts(const Tree& tree, std::uint32_t node) {
    std::string own = i18n::resolve_text(tree.at(node).text);
    if (!own.empty()) return own;
    std::string joined;
    const auto all = tree.descendants(node);
    // Index 0 is skipped because the node's own text was already tried; e.g. descendant texts
    // "Save", "" and "file" join to "Save file", and empty texts add no extra spaces.
    for (std::size_t k = 1; k < all.size(); ++k) {
        const std::string t = i18n::resolve_text(tree.at(all[k]).text);
        if (t.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += t;
    }
    return joined;
}

std::optional<AccessInfo> access_info(const Tree& tree, std::uint32_t node) {
    const Node& n = tree.at(node);
    if (n.no_uia || hidden_in_chain(tree, node)) return std::nullopt;
    const auto role = role_of(tree, node);
    if (!role) return std::nullopt;

    AccessInfo info;
    info.role = role->first;
    info.patterns.assign(role->second.begin(), role->second.end());
    // Name priority: an explicit name, then a catalog key, then texts; an Edit with neither gets
    // an empty name rather than the texts it holds.
    if (n.name) info.name = i18n::resolve_text(*n.name);
    else if (n.name_key) info.name = catalog_text(*n.name_key);
    else if (info.role != static_cast<std::uint8_t>(ControlType::Edit)) info.name = name_from_texts(tree, node);

    const bool range_kind = n.interaction && n.interaction->kind.tag == InteractionTag::Range;
    // Without a Range interaction the bounds fall back to 0 and 100 around the node's value.
    if (info.has(pattern::RangeValue))
        info.range = RangeInfo{n.value, range_kind ? n.interaction->kind.min : 0.0,
                               range_kind ? n.interaction->kind.max : 100.0};
    if (info.has(pattern::Value)) {
        // A textarea's value is the text of its "ta-text" descendant, empty when there is none.
        if (n.tag == "textarea") {
            const auto text = tree.find_descendant(node, "ta-text");
            info.value_text = text ? i18n::resolve_text(tree.at(*text).text) : std::string();
        } else if (info.role == static_cast<std::uint8_t>(ControlType::ComboBox) && !n.texts.empty()) {
            // The value picks an entry of texts: NaN or negative counts as 0 and fractions are
            // cut, e.g. 2.7 picks index 2; with only two texts that index is out of range and the
            // value text is empty.
            const float v = std::isnan(n.value) || n.value < 0 ? 0.0f : std::trunc(n.value);
            info.value_text = v < static_cast<float>(n.texts.size())
                ? i18n::resolve_text(n.texts[static_cast<std::size_t>(v)])
                : std::string();
        } else {
            info.value_text = i18n::resolve_text(n.text);
        }
    }
    if (n.help_key) info.help = catalog_text(*n.help_key);
    if (n.tag == "view-heading") info.heading = 1;
    else if (n.tag == "section-heading") info.heading = 2;
    info.enabled = (n.flags & flags::DISABLED) == 0;
    info.live = n.tag == "slot" || n.tag == "banner" || n.tag == "inline-message";
    if (info.has(pattern::ExpandCollapse)) info.expanded = (n.flags & flags::OPEN) != 0;
    if (info.has(pattern::SelectionItem)) info.selected = (n.flags & flags::SELECTED) != 0;
    if (info.has(pattern::Selection)) info.multi_select = n.multi_select ? 1 : 0;
    // MIXED takes precedence over ON, so a node with both flags reports 2.
    if (info.has(pattern::Toggle)) info.toggle = (n.flags & flags::MIXED) ? 2 : (n.flags & flags::ON) ? 1 : 0;
    info.read_only =
        n.variant == "readonly" || (n.interaction && n.interaction->kind.tag == InteractionTag::ReadOnlyField);
    return info;
}

std::vector<std::uint32_t> exposed_children(const Tree& tree, std::uint32_t node) {
    std::vector<std::uint32_t> out;
    collect_children(tree, node, out);
    return out;
}

std::optional<std::uint32_t> exposed_parent(const Tree& tree, std::uint32_t node) {
    std::optional<std::uint32_t> p = tree.at(node).parent;
    while (p) {
        // Node 0 is returned without the exposed test, so every exposed node ends at the fragment
        // root when nothing closer is exposed.
        if (*p == 0 || exposed(tree, *p)) return p;
        p = tree.at(*p).parent;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> relation(const Tree& tree, std::uint32_t node, std::int32_t direction) {
    // The root has no parent or siblings within the window; only the child directions apply to it.
    if (node == 0 && direction != 3 && direction != 4) return std::nullopt;
    switch (direction) {
    case 0: return exposed_parent(tree, node);
    case 1:
    case 2: {
        const auto parent = exposed_parent(tree, node);
        if (!parent) return std::nullopt;
        const auto siblings = exposed_children(tree, *parent);
        const auto it = std::find(siblings.begin(), siblings.end(), node);
        // A node that is not itself exposed is not among its parent's exposed children, so it has
        // no siblings.
        if (it == siblings.end()) return std::nullopt;
        if (direction == 1) return it + 1 == siblings.end() ? std::nullopt : std::optional(*(it + 1));
        return it == siblings.begin() ? std::nullopt : std::optional(*(it - 1));
    }
    case 3:
    case 4: {
        const auto children = exposed_children(tree, node);
        if (children.empty()) return std::nullopt;
        return direction == 3 ? children.front() : children.back();
    }
    default: return std::nullopt;
    }
}

std::optional<std::uint32_t> hit(const Tree& tree, float x, float y) {
    const auto order = tree.descendants(0);
    // Walks backwards so the latest-painted node wins; rectangles are half-open, e.g. x 10 and
    // width 20 hold 10 but not 30.
    for (std::size_t k = order.size(); k-- > 1;) {
        const Rect& r = tree.at(order[k]).rect;
        if (r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h && exposed(tree, order[k])) return order[k];
    }
    return std::nullopt;
}

std::optional<std::uint32_t> focused(const Tree& tree) {
    const auto order = tree.descendants(0);
    // Only the first match in pre-order is reported, even if several nodes carry FOCUS.
    for (std::size_t k = 1; k < order.size(); ++k)
        if ((tree.at(order[k]).flags & flags::FOCUS) && exposed(tree, order[k])) return order[k];
    return std::nullopt;
}

std::vector<std::uint32_t> selected_items(const Tree& tree, std::uint32_t container) {
    std::vector<std::uint32_t> out;
    const auto order = tree.descendants(container);
    for (std::size_t k = 1; k < order.size(); ++k)
        if (selected_field(tree, order[k]).value_or(false) && exposed(tree, order[k])) out.push_back(order[k]);
    return out;
}

std::optional<std::uint32_t> selection_container(const Tree& tree, std::uint32_t item) {
    // Stops before node 0, so the root is never reported as a container.
    for (auto p = exposed_parent(tree, item); p && *p != 0; p = exposed_parent(tree, *p)) {
        const auto role = role_of(tree, *p);
        if (role && std::find(role->second.begin(), role->second.end(), pattern::Selection) != role->second.end())
            return p;
    }
    return std::nullopt;
}

double small_change(const Tree& tree, std::uint32_t node) {
    const Node& n = tree.at(node);
    return n.interaction && n.interaction->kind.tag == InteractionTag::Range ? n.interaction->kind.step : 1.0;
}

double large_change(const Tree& tree, std::uint32_t node) {
    const Node& n = tree.at(node);
    return n.interaction && n.interaction->kind.tag == InteractionTag::Range ? n.interaction->kind.page : 10.0;
}

// A role past the table's end gets the fixed fallback id.
std::int32_t control_type_id(std::uint8_t role) { return role < kControlTypes.size() ? kControlTypes[role] : 50026; }

std::int32_t pattern_id(std::uint8_t pattern_code) {
    switch (pattern_code) {
    case pattern::Invoke: return 10000;
    case pattern::Toggle: return 10015;
    case pattern::SelectionItem: return 10010;
    case pattern::Selection: return 10001;
    case pattern::ExpandCollapse: return 10005;
    case pattern::Value: return 10002;
    case pattern::RangeValue: return 10003;
    case pattern::ScrollItem: return 10017;
    default: return 0;
    }
}

std::optional<std::uint8_t> code_for_pattern_id(std::int32_t id) {
    // Widening before subtracting keeps the difference from overflowing for ids near the int32
    // minimum.
    const std::int64_t bit = std::int64_t{id} - 10000;
    // A fast rejection by bit mask; the loop then finds the code whose pattern_id equals the id,
    // making this the inverse of pattern_id.
    if (bit < 0 || bit > 17 || !((0x2842F >> bit) & 1)) return std::nullopt;
    for (const std::uint8_t c : {pattern::Invoke, pattern::Toggle, pattern::SelectionItem, pattern::Selection,
                                 pattern::ExpandCollapse, pattern::Value, pattern::RangeValue, pattern::ScrollItem})
        if (pattern_id(c) == id) return c;
    return std::nullopt;
}

}  // namespace ft::ds::uia
