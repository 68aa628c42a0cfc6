/*
 * Implements the node arena: bounds-checked access, appending under a parent, pre-order walks,
 * state words, hover specimens, subtree copying and two menu builders. push_node links both ways:
 * it sets the child's parent and appends its index to the parent's children, so children keep
 * insertion order. Copying first clones a whole subtree into a Snapshot, whose entries name their
 * parent by slot, and only then appends it, so a copy within one tree never reads nodes it adds.
 */
#include "core/ui/ds/tree.h"

#include <algorithm>
#include <string>

namespace ft::ds {

// Valid indices are 0 to count − 1: with 5 nodes, index 5 panics and reports the caller's place.
void check_index(std::uint32_t index, std::size_t count, SourcePlace where) {
    if (index >= count)
        panic("node index " + std::to_string(index) + " out of range for a tree of " + std::to_string(count) + " nodes",
              where);
}

// ---- nodes ---------------------------------------------------------------------------------------

Node Node::clone() const {
    // Fields not assigned below keep a fresh Node's defaults, among them children, parent, rect
    // and the text caches, so the copy starts unlinked and unmeasured.
    Node n;
    n.texts = texts;  // NodeText copies are deep: owned strings and Str arguments are new strings
    n.effects = effects;
    n.text = text;
    n.interaction = interaction;
    n.role = role;
    n.tag = tag;
    n.variant = variant;
    n.name_key = name_key;
    n.anchor = anchor;
    n.caret = caret;
    n.hit_grow = hit_grow;
    n.key = key;  // shared, not copied
    n.layout = layout;
    n.layout.cover_alternatives = false;
    n.layout.center_on_text = false;
    n.value = value;
    n.flags = flags;
    n.no_uia = no_uia;
    n.press_repeat = press_repeat;
    n.cursor = cursor;
    n.list_matches_width = list_matches_width;
    return n;
}

// Rvalue-qualified so it can end a builder expression on a temporary node, which it moves out.
Node Node::with_id(std::string_view id) && {
    key = std::make_shared<const std::string>(id);
    return std::move(*this);
}

// ---- the tree --------------------------------------------------------------------------------------

Tree::Tree() { nodes.emplace_back(); }

Node& Tree::at(std::uint32_t index, SourcePlace where) {
    check_index(index, nodes.size(), where);
    return nodes[index];
}

const Node& Tree::at(std::uint32_t index, SourcePlace where) const {
    check_index(index, nodes.size(), where);
    return nodes[index];
}

// The new index is the old size: a tree of 3 nodes gives 3. The parent is reached by index after
// push_back, since a reallocation would invalidate a reference taken before it.
std::uint32_t Tree::push_node(std::uint32_t parent, Node node) {
    check_index(parent, nodes.size());
    const auto index = static_cast<std::uint32_t>(nodes.size());
    node.parent = parent;
    nodes.push_back(std::move(node));
    nodes[parent].children.push_back(index);
    return index;
}

// Children go onto the stack reversed so that the first child pops first. For root 0 with children
// [1, 2] and node 1 with child [3], the order is 0, 1, 3, 2. The reserve is an upper bound: a walk
// never yields more than every node.
std::vector<std::uint32_t> Tree::descendants(std::uint32_t start) const {
    std::vector<std::uint32_t> out;
    out.reserve(nodes.size());
    std::vector<std::uint32_t> stack{start};
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        out.push_back(i);
        const Node& n = at(i);
        stack.insert(stack.end(), n.children.rbegin(), n.children.rend());
    }
    return out;
}

std::optional<std::uint32_t> Tree::find_descendant(std::uint32_t start, std::string_view tag) const {
    const auto all = descendants(start);
    // Entry 0 is always `start` itself, so the search begins at 1.
    for (std::size_t k = 1; k < all.size(); ++k)
        if (nodes[all[k]].tag == tag) return all[k];
    return std::nullopt;
}

bool Tree::set_state_variant(std::uint32_t index, std::string_view word) {
    struct WordBits {
        std::string_view word;
        std::uint16_t bits;
    };
    // Several words share bits; "focus" sets two at once, and "default" and "off" are known words
    // that set nothing.
    static constexpr WordBits table[] = {
        {"on", flags::ON},
        {"checked", flags::ON},
        {"hover", flags::HOVER},
        {"pressed", flags::PRESSED},
        {"focus", flags::FOCUS | flags::FOCUS_VISIBLE},
        {"disabled", flags::DISABLED},
        {"selected", flags::SELECTED},
        {"mixed", flags::MIXED},
        {"indeterminate", flags::MIXED},
        {"open", flags::OPEN},
        {"expanded", flags::OPEN},
        {"error", flags::ERROR},
        {"done", flags::DONE},
        {"active", flags::ACTIVE},
        {"default", 0},
        {"off", 0},
    };
    for (const auto& [w, bits] : table) {
        if (w != word) continue;
        // Bits are only ORed in, so "off" after "on" leaves ON set.
        if (bits != 0) at(index).flags |= bits;
        return true;
    }
    return false;
}

void Tree::add_hover_effect(std::uint32_t index) {
    std::vector<NodeEffect>& effects = at(index).effects;
    const auto armed = [](const NodeEffect& e) { return e.trigger == effect_trigger::Hover; };
    // A node with no pointer-armed entry is left exactly as it was and gets no sweep.
    if (std::none_of(effects.begin(), effects.end(), armed)) return;
    std::erase_if(effects, armed);
    effects.push_back({effect_kind::Sweep, effect_trigger::Creation, 0});
}

namespace {

// A subtree taken apart before anything is appended, so that copying within one tree never reads
// nodes that the copy itself appends or replaces.
struct Snapshot {
    std::vector<Node> nodes;  // clones, in pre-order
    std::vector<std::uint32_t> parent_slot;  // index into `nodes` of each one's parent; npos = the top
};
// The parent slot of the start node's own children, which have no parent inside the snapshot.
constexpr std::uint32_t kTop = 0xFFFFFFFFu;

// The start node is not cloned. Pre-order visits each parent before its children, so its slot is
// already in `slot_of`. Start 4 with children 7 and 9, and 8 under 7, gives nodes [7, 8, 9] with
// parent slots [top, 0, top].
Snapshot take_below(const Tree& tree, std::uint32_t start) {
    Snapshot s;
    const auto order = tree.descendants(start);
    std::unordered_map<std::uint32_t, std::uint32_t> slot_of;
    slot_of.reserve(order.size());
    slot_of[start] = kTop;
    for (std::size_t k = 1; k < order.size(); ++k) {
        const Node& n = tree.nodes[order[k]];
        s.parent_slot.push_back(slot_of.at(*n.parent));
        slot_of[order[k]] = static_cast<std::uint32_t>(s.nodes.size());
        s.nodes.push_back(n.clone());
    }
    return s;
}

// Each parent is appended before its children, so `placed` already holds its new index. With the
// example above under parent 2 in a tree of 10 nodes: 7 becomes 10, 8 becomes 11 under 10, 9
// becomes 12 under 2.
void append_snapshot(Tree& tree, std::uint32_t parent, Snapshot&& s) {
    std::vector<std::uint32_t> placed(s.nodes.size());
    for (std::size_t k = 0; k < s.nodes.size(); ++k) {
        const std::uint32_t p = s.parent_slot[k] == kTop ? parent : placed[s.parent_slot[k]];
        placed[k] = tree.push_node(p, std::move(s.nodes[k]));
    }
}

}  // namespace

void Tree::copy_children(const Tree& source, std::uint32_t source_node, Tree& destination,
                         std::uint32_t destination_parent) {
    check_index(source_node, source.nodes.size());
    check_index(destination_parent, destination.nodes.size());
    append_snapshot(destination, destination_parent, take_below(source, source_node));
}

void Tree::replace_with(std::uint32_t index, const Tree& source, std::uint32_t source_node) {
    check_index(index, nodes.size());
    check_index(source_node, source.nodes.size());
    // The clone and the snapshot are both taken before `nodes[index]` is overwritten, so a source
    // inside this tree is read unchanged. The parent's children list still holds `index`, which
    // keeps the node's place.
    Node copy = source.nodes[source_node].clone();
    Snapshot below = take_below(source, source_node);
    copy.parent = nodes[index].parent;
    nodes[index] = std::move(copy);
    append_snapshot(*this, index, std::move(below));
}

// ---- menus ------------------------------------------------------------------------------------------

namespace menu {

std::uint32_t append_root(Tree& tree, std::uint32_t parent, std::string_view tag, float min_width,
                          std::optional<std::string_view> name_key) {
    Node n;
    n.tag = tag;
    // No group, the Menu kind, and a tab stop.
    n.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Menu), true};
    n.name_key = name_key;
    n.layout.width = SizeSpec::fit();
    n.layout.height = SizeSpec::fit();
    n.layout.min_width = min_width;
    n.layout.max_width = 320;
    n.layout.max_width_scales = true;
    n.layout.padding = Sides::all(7);
    n.layout.direction = Direction::Column;
    n.layout.natural_width_floor = true;
    return tree.push_node(parent, std::move(n));
}

std::uint32_t append_separator(Tree& tree, std::uint32_t parent) {
    Node n;
    n.tag = "sep";
    n.layout.width = SizeSpec::fill();
    n.layout.height = SizeSpec::fixed(13);
    n.layout.direction = Direction::Row;
    n.no_uia = true;
    return tree.push_node(parent, std::move(n));
}

}  // namespace menu

// Starting from the node's own top means a node with no descendants gives its bottom padding plus
// the offset. With top 100, lowest bottom 340, padding 7 and offset 20: 340 + 7 − 100 + 20 = 267.
float Tree::scroll_extent(std::uint32_t node, float offset) const {
    // The node's own box is the view, not content: only what lies inside it counts.
    float bottom = at(node).rect.y;
    for (std::uint32_t d : descendants(node))
        if (d != node) bottom = std::max(bottom, at(d).rect.y + at(d).rect.h);  // NaN leaves it
    return bottom + at(node).layout.padding.bottom - at(node).rect.y + offset;
}

void Tree::set_owned_text(std::optional<std::uint32_t> index, std::string_view text) {
    // The text is copied into an owned string, so the view need not outlive the call.
    if (index) at(*index).text = NodeText{NodeText::Owned{std::string(text)}};
}

}  // namespace ft::ds
