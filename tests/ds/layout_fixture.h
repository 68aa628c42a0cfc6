// Small builders for layout tests.
#pragma once

#include <string_view>

#include "core/ui/ds/layout.h"
#include "ds/fixed_text.h"

namespace ft::ds::testing {

inline Node box(SizeSpec w, SizeSpec h, Direction d = Direction::Stack) {
    Node n;
    n.layout.width = w;
    n.layout.height = h;
    n.layout.direction = d;
    return n;
}

// A Fit × Fit text in the body style: 7 DIPs a character and 21 tall with the fixed back end.
inline Node label(std::string_view s) {
    Node n = box(SizeSpec::fit(), SizeSpec::fit());
    n.text = NodeText{NodeText::Static{s}};
    return n;
}

inline Environment at_scale(float dpi_scale, float text_scale = 1.0f) {
    Environment e;
    e.dpi = static_cast<std::uint32_t>(std::lround(96 * dpi_scale));
    e.text_scale = text_scale;
    return e;
}

}  // namespace ft::ds::testing
