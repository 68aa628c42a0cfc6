// The small parts element builders put together again and again: a square icon, a Fit column
// that holds one part with some padding, a Fit text, and emptying a node before it is refilled.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "core/ui/ds/tree.h"

namespace ft::ds::parts {

// Empties the child list: the earlier children stay in the node table, detached, so that
// indices handed out before stay valid.
inline void detach_children(Tree& tree, std::uint32_t node) {
    for (std::uint32_t c : tree.at(node).children) tree.at(c).parent.reset();
    tree.at(node).children.clear();
}

// A square icon node of the size, growing with the text scale; its variant names the icon.
inline Node icon(std::string_view tag, std::string_view name, float size) {
    Node i;
    i.tag = tag;
    i.variant = name;
    i.layout.width = SizeSpec::fixed(size);
    i.layout.height = SizeSpec::fixed(size);
    i.layout.fixed_scales = true;
    return i;
}

// A Fit × Fit column around one part.
inline Node holder(Sides padding) {
    Node h;
    h.layout.direction = Direction::Column;
    h.layout.width = SizeSpec::fit();
    h.layout.height = SizeSpec::fit();
    h.layout.padding = padding;
    return h;
}

// A Fit × Fit text in the style, wrapping when asked.
inline Node text(std::string_view tag, NodeText content, text::Style style, bool wrap) {
    Node n;
    n.tag = tag;
    n.text = std::move(content);
    n.layout.width = SizeSpec::fit();
    n.layout.height = SizeSpec::fit();
    n.layout.text_style = style;
    n.layout.wrap_text = wrap;
    return n;
}

}  // namespace ft::ds::parts
