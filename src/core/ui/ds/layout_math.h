// Helpers shared by the layout passes (not part of the module's interface).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ft::layout {

// Minimum and maximum that ignore a NaN operand, as everywhere in layout.
inline float fmin_nan(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}
inline float fmax_nan(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}
inline float clamp_nan(float x, float lo, float hi) { return fmin_nan(fmax_nan(x, lo), hi); }

// The lines [start, end) of a wrapping Row from its break widths: a line closes before an item
// that would take it past the room (with 0.01 of slack); a line never starts empty.
inline std::vector<std::pair<std::size_t, std::size_t>> break_lines(std::span<const float> b, float gap, float room) {
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    if (b.empty()) return lines;
    std::size_t start = 0;
    float run = b[0];
    for (std::size_t i = 1; i < b.size(); ++i) {
        if (gap + run + b[i] > room + 0.01f) {
            lines.emplace_back(start, i);
            start = i;
            run = b[i];
        } else {
            run += gap + b[i];
        }
    }
    lines.emplace_back(start, b.size());
    return lines;
}

}  // namespace ft::layout
