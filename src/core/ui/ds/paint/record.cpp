/*
 * Records a frame's drawing as a flat list of node entries and compares two such lists to find the
 * screen areas that need repainting. Each entry hash starts from a seed made of the current clip
 * and frame state, and every drawing operation is then folded into the innermost open node.
 * Closing a child reopens its parent as a new entry with the next occurrence number. `damage`
 * matches entries between frames by key and occurrence.
 */
#include "core/ui/ds/paint/record.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "plat/panic.h"

namespace ft::ds {

namespace record {

// Measures the offset from `origin` in 1/32 steps. For example, y = 10.5 with origin 2 gives 272.
// NaN maps to 0, and values outside the int64 range saturate, so the cast is always defined.
std::int64_t quantise_y(float y, float origin) {
    const double v = std::round(static_cast<double>(y - origin) * 32.0);
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

}  // namespace record

void Paint::hash_into(std::uint64_t& h) const {
    // Mixing the kind tag first keeps, for example, `RadialAt` and `RadialRelative` with equal
    // centres from hashing alike.
    record::mix_tag(h, static_cast<std::uint32_t>(kind));
    switch (kind) {
    // A solid paint has no stops, so it returns before the stop hashing below.
    case Kind::Solid: record::mix_color(h, color); return;
    case Kind::LinearAngle: record::mix_f32(h, angle); break;
    case Kind::RadialAt:
        record::mix_f32(h, cx);
        record::mix_f32(h, cy);
        break;
    case Kind::LinearPoints:
        record::mix_f32(h, x0);
        record::mix_f32(h, y0);
        record::mix_f32(h, x1);
        record::mix_f32(h, y1);
        break;
    case Kind::RadialRelative:
        record::mix_f32(h, cx);
        record::mix_f32(h, cy);
        record::mix_f32(h, radius);
        break;
    }
    PaintRecord::hash_stops(h, stops);
}

// Clip hashes are folded before frame words, then the moving flag is folded in. The same key drawn
// under a different clip, frame or motion state therefore starts from a different hash.
std::uint64_t PaintRecord::seed() const {
    std::uint64_t h = record::FNV_BASIS;
    for (std::uint64_t c : clip_hashes) record::mix_u64(h, c);
    for (std::uint64_t w : frame_words) record::mix_u64(h, w);
    return (h ^ (moving_depth > 0 ? 1u : 0u)) * record::TAG_MULTIPLIER;
}

std::string rect_text(const DeviceRect& r) {
    return "RECT { left: " + std::to_string(r.left) + ", top: " + std::to_string(r.top) +
        ", right: " + std::to_string(r.right) + ", bottom: " + std::to_string(r.bottom) + " }";
}

// `occurrence` counts earlier entries with the same key in this record. For example, key 7 pushed
// twice gets occurrences 0 and 1. `op_counts` is pushed alongside so it stays index-parallel to
// `entries`.
std::uint32_t PaintRecord::push_node(std::int32_t key, DeviceRect bounds, bool moving) {
    const std::uint32_t occurrence = occurrences[key]++;
    entries.push_back({key, occurrence, seed(), bounds, static_cast<std::uint8_t>(moving ? 1 : 0)});
    op_counts.push_back(0);
    return static_cast<std::uint32_t>(entries.size() - 1);
}

void PaintRecord::mix_op(RecordOp tag, std::uint64_t value) {
    // An operation with no open node is dropped here; `op_target` is the path that creates an
    // entry for such operations.
    if (open_nodes.empty()) return;
    const std::uint32_t i = open_nodes.back();
    require(i < entries.size(), "open record node beyond the entry list");
    record::mix_tag(entries[i].hash, static_cast<std::uint32_t>(tag));
    record::mix_u64(entries[i].hash, value);
    ++op_counts[i];
}

void PaintRecord::hash_stops(std::uint64_t& h, std::span<const ColorStop> stops) {
    // The stop count is mixed first, so stop lists of different lengths cannot run together into
    // the same hash stream.
    record::mix_u32(h, static_cast<std::uint32_t>(stops.size()));
    for (const ColorStop& s : stops) {
        record::mix_color(h, s.color);
        record::mix_f32(h, s.offset);
    }
}

std::uint32_t PaintRecord::op_target() {
    if (!open_nodes.empty()) {
        const std::uint32_t i = open_nodes.back();
        require(i < entries.size(), "open record node beyond the entry list");
        return i;
    }
    // With nothing open, each call pushes a fresh surface-wide entry under key -2 with the next
    // occurrence number. That entry is not added to `open_nodes`.
    return push_node(-2, surface, moving_depth > 0);
}

void PaintRecord::open_node(std::int32_t key, DeviceRect b) {
    // Clamps the bounds to the surface before recording. For example, with a surface spanning
    // 0–800, a left edge of -20 becomes 0.
    b.left = std::clamp(b.left, surface.left, surface.right);
    b.right = std::clamp(b.right, surface.left, surface.right);
    b.top = std::clamp(b.top, surface.top, surface.bottom);
    b.bottom = std::clamp(b.bottom, surface.top, surface.bottom);
    open_nodes.push_back(push_node(key, b, moving_depth > 0));
}

// An extra close is ignored. After popping, the parent is replaced by a new entry with the same
// key, bounds and moving flag, so operations after the child get their own hash and occurrence.
void PaintRecord::close_node() {
    if (open_nodes.empty()) return;
    open_nodes.pop_back();
    if (open_nodes.empty()) return;
    const RecordEntry outer = entries[open_nodes.back()];
    open_nodes.back() = push_node(outer.key, outer.bounds, outer.moving != 0);
}

// Shifts `r` vertically by `dy` and clips it to `area`. For example, top 100 and bottom 140 with
// dy = -30 and an area starting at 0 become 70–110.
DeviceRect PaintRecord::shifted_into(DeviceRect r, DeviceRect area, std::int32_t dy) {
    return {std::max(r.left, area.left), std::max(r.top + dy, area.top), std::min(r.right, area.right),
            std::min(r.bottom + dy, area.bottom)};
}

std::vector<DeviceRect> PaintRecord::damage(std::span<const RecordEntry> previous, std::span<const RecordEntry> current,
                                            DeviceRect surface, const std::optional<Moved>& moved) {
    std::map<std::pair<std::int32_t, std::uint32_t>, std::size_t> index;
    for (std::size_t i = 0; i < previous.size(); ++i) index[{previous[i].key, previous[i].occurrence}] = i;
    std::vector<bool> seen(previous.size(), false);
    std::vector<DeviceRect> out;
    auto old_bounds = [&](const RecordEntry& old) {
        return moved && old.moving ? shifted_into(old.bounds, moved->area, moved->dy) : old.bounds;
    };
    // Matched previous indices must rise through `current`. For example, previous [A, B] and
    // current [B, A] matches B at 1, then A at 0 ≤ 1, so the whole surface is returned.
    std::ptrdiff_t latest = -1;
    for (const RecordEntry& e : current) {
        auto it = index.find({e.key, e.occurrence});
        if (it == index.end()) {
            // A node with no match in the previous frame damages only its new bounds.
            out.push_back(e.bounds);
            continue;
        }
        const auto p = static_cast<std::ptrdiff_t>(it->second);
        if (latest >= p) return {surface};  // the paint order changed
        seen[it->second] = true;
        latest = p;
        const RecordEntry& old = previous[it->second];
        if (old.hash == e.hash && old.moving == e.moving) {
            // When the hash and moving flag are unchanged and a move happened, the entry adds
            // nothing. Without a move, equal bounds add nothing, while changed bounds add both the
            // old and the new rectangle.
            if (moved || old.bounds == e.bounds) continue;
            out.push_back(old.bounds);
        } else {
            // Changed content damages the old area, shifted by the move when the old entry was
            // moving, and then the new bounds.
            out.push_back(old_bounds(old));
        }
        out.push_back(e.bounds);
    }
    // Previous entries that were never matched damage their old area. Rectangles are returned
    // unmerged and may overlap.
    for (std::size_t i = 0; i < previous.size(); ++i)
        if (!seen[i]) out.push_back(old_bounds(previous[i]));
    return out;
}

}  // namespace ft::ds
