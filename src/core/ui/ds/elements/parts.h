// Small node makers the element builders share: a node of a tag and two sizes (and a direction),
// a fixed box, a Fit × Fit text node in a style, and a keyed text.
#pragma once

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

inline Node fit_text(std::string_view tag, text::Style style) {
    Node n = sized(tag, SizeSpec::fit(), SizeSpec::fit());
    n.layout.text_style = style;
    return n;
}

inline NodeText key(std::string_view k, std::vector<TextArg> args = {}) {
    return NodeText{NodeText::Key{k, std::move(args)}};
}

}  // namespace ft::ds::parts
