// The rectangle arithmetic of a frame's damage, the diagnostics switch, and the row spans the
// layer compositor keeps. All of it is plain computation on integers.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/ui/ds/paint/record.h"

namespace ft::ds {

// The frame parts: record entries with key −1 whose occurrence names the part.
namespace part {
inline constexpr std::uint32_t Background = 1;
inline constexpr std::uint32_t DialogBar = 2;
inline constexpr std::uint32_t FirstAreaBar = 3;
inline constexpr std::uint32_t SecondAreaBar = 4;
inline constexpr std::uint32_t ListBar = 5;
inline constexpr std::uint32_t Veil = 6;
}  // namespace part

namespace damage {

// Clips the rectangles to the surface, merges those that overlap or touch, and gives at most
// eight rectangles (one bounding them all when more are left).
std::vector<DeviceRect> merge_rects(std::vector<DeviceRect> rects, DeviceRect surface);
// Appends the pieces of `rect` that `cutter` does not cover: the bands above and below it first,
// then the parts to its left and right. A rectangle it does not overlap is appended whole.
void subtract_next(DeviceRect rect, DeviceRect cutter, std::vector<DeviceRect>& out);
// Whether part of `rect` lies outside every cutter.
bool outside_rects(std::span<const DeviceRect> cutters, DeviceRect rect);

}  // namespace damage

namespace probe {
// Whether the diagnostic "PROBE" lines are written: FT_PROBE is set (to anything, empty too).
// Read once per process.
bool enabled();
}  // namespace probe

// Half-open row intervals [start, end) of the layer's content.
struct Span {
    std::int32_t start = 0, end = 0;
    bool operator==(const Span&) const = default;
};
using SpanList = std::vector<Span>;

namespace spans {
// Adds [a, b) and keeps the list sorted and disjoint (touching spans merge); an empty span
// changes nothing.
void insert(SpanList& list, std::int32_t a, std::int32_t b);
}  // namespace spans

}  // namespace ft::ds
