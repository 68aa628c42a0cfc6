// Small node makers the element builders share: a node of a tag and two sizes (and a direction),
// a fixed box, a square icon, a Fit column holding one part, Fit texts, a keyed text, and
// emptying a node before it is refilled.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ui/ds/tree.h"

namespace ft::ds::parts {

inline Node sized(std::string_view tag, SizeSpec width, SizeSpec height, Direction direction = Direction::Stack) {
    Node n;
    n.tag = tag;
    n.layout.width = width;
    n.layout.height = height;
    n.layout.direction = direction;
    return n;
}

// A box of a fixed size, growing with the text scale when `scales`.
inline Node fixed_box(std::string_view tag, float w, float h, bool scales) {
    Node n = sized(tag, SizeSpec::fixed(w), SizeSpec::fixed(h));
    n.layout.fixed_scales = scales;
    return n;
}

// A square icon node of the size, growing with the text scale; its variant names the icon.
inline Node icon(std::string_view tag, std::string_view name, float size) {
    Node i = fixed_box(tag, size, size, true);
    i.variant = name;
    return i;
}

// A Fit × Fit column around one part.
inline Node holder(Sides padding) {
    Node h = sized("", SizeSpec::fit(), SizeSpec::fit(), Direction::Column);
    h.layout.padding = padding;
    return h;
}

inline Node fit_text(std::string_view tag, text::Style style) {
    Node n = sized(tag, SizeSpec::fit(), SizeSpec::fit());
    n.layout.text_style = style;
    return n;
}

// A Fit × Fit text in the style, wrapping when asked.
inline Node text(std::string_view tag, NodeText content, text::Style style, bool wrap) {
    Node n = fit_text(tag, style);
    n.text = std::move(content);
    n.layout.wrap_text = wrap;
    return n;
}

inline NodeText key(std::string_view k, std::vector<TextArg> args = {}) {
    return NodeText{NodeText::Key{k, std::move(args)}};
}

// Text the node owns as it stands (a name, a number), not a catalogue key.
inline NodeText owned(std::string_view s) { return NodeText{NodeText::Owned{std::string(s)}}; }

// Empties the child list: the earlier children stay in the node table, detached, so that
// indices handed out before stay valid.
inline void detach_children(Tree& tree, std::uint32_t node) {
    for (std::uint32_t c : tree.at(node).children) tree.at(c).parent.reset();
    tree.at(node).children.clear();
}

// Puts the node built at `fresh` (anywhere in the same tree) in place of `node`: `node` keeps its
// index, its parent and its place among the parent's children and takes over everything else of
// `fresh`, its children included; its earlier children stay in the node table, detached, and
// `fresh` is left empty and unlinked. Unlike a copy through `Node::clone` nothing of the built
// form is reset (hidden alternatives, accessible names).
inline void adopt(Tree& tree, std::uint32_t node, std::uint32_t fresh) {
    if (const std::optional<std::uint32_t> p = tree.at(fresh).parent) {
        std::vector<std::uint32_t>& siblings = tree.at(*p).children;
        std::erase(siblings, fresh);
    }
    detach_children(tree, node);
    Node moved = std::move(tree.at(fresh));
    tree.at(fresh) = Node{};
    moved.parent = tree.at(node).parent;
    tree.at(node) = std::move(moved);
    for (std::uint32_t c : tree.at(node).children) tree.at(c).parent = node;
}

}  // namespace ft::ds::parts
