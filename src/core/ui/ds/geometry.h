// Rectangles in device-independent pixels, shared by the tree, layout and painting, and the kit's
// one conversion of a float to a device integer.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace ft::ds {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// Truncates toward zero, saturating at the 32-bit range; NaN gives 0.
inline std::int32_t to_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace ft::ds
