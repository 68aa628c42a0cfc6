// The slider: a horizontal track with a filled part and a round thumb, followed by a value box
// with the same value and, in the plain form, a unit text ("days"). The stepped form maps a fixed
// list of stops onto equal shares of the track and marks each inner stop with a tick.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::slider {

// Appends "slider", its "track", its value box and (plain) its "unit" under the parent.
std::uint32_t add(Tree& tree, std::uint32_t parent, const BuildProps& props, bool stepped);
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Stores the value and brings the value box and the unit's plural in step with it.
void set_value(Tree& tree, std::uint32_t node, float value);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
std::string_view sample_for(std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

// The stops of a stepped slider whose maximum is `max`.
std::vector<float> stops(float max);
// The filled share of the track, 0 to 1: 0 without a range, for an empty or reversed range and
// for a NaN value; an out-of-range or infinite value is held at the nearer end.
float fraction(const Tree& tree, std::uint32_t node);

}  // namespace ft::ds::slider
