// The value box: a rounded box holding a number in the interface language's conventions,
// right-aligned in a cell of fixed width, followed by two 24 × 24 step buttons. The value is kept
// in a range and a step button is disabled at its end of the range. The slider pairs one with its
// track and drives it through `set_value`.
//
// The unit picker (MB or GB) that follows the box in the unit style is a dropdown; it is not
// appended yet, so the unit-style boxes below are the box and its steps alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

// The range and number format of a value box.
struct ValueSpec {
    float min = 0;
    float max = 0;  // never below min
    float step = 1;  // one step; a page is ten
    std::uint32_t decimals = 0;  // shown only when the value is not whole
    std::uint32_t digits = 1;  // digit places the number cell is wide
};

namespace valuebox {

// Days to keep history: 1 to 365 in whole days.
inline constexpr ValueSpec sample_spec{1, 365, 1, 0, 3};
// A size in MB or GB with one decimal.
inline constexpr ValueSpec unit_spec{0.1f, 931, 1, 1, 5};

// Appends a value box for the props' value (not clamped) and name key under the parent; with
// `unit` a compact MB / GB dropdown (GB selected) follows the box.
std::uint32_t add(Tree& tree, std::uint32_t parent, const BuildProps& props, const ValueSpec& spec, bool unit);
// Clamps the value into the spec's range (a NaN value becomes min), shows it and sets the step
// states. A spec whose min exceeds its max, or with a NaN bound, is a fatal fault.
void set_value(Tree& tree, std::uint32_t node, float value, const ValueSpec& spec);
// Disables each step that cannot move the value further (both when the box is disabled).
void set_step_states(Tree& tree, std::uint32_t node, float min, float max);
// The number text of a value with the spec's decimals when it has a fraction, else none.
std::string format_value(float value, const ValueSpec& spec);

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Replaces the node by a freshly built unit-style box for the value; the node keeps its index.
void rebuild(Tree& tree, std::uint32_t node, float value);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
std::string_view sample_for(std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace valuebox

}  // namespace ft::ds
