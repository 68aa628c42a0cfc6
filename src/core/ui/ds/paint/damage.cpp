/*
 * Keeps a frame's damage as a short list of device rectangles: `merge_rects` clips and joins them,
 * and `outside_rects` asks whether a rectangle escapes a set of cutters by subtracting each cutter
 * in turn with `subtract_next`. It also reads the probe switch once per process and keeps span
 * lists sorted and disjoint. `push_part_node` and `close_part_node` open and close part entries in
 * the paint record; the two must be called in pairs, because the open-node stack is shared.
 */
#include "core/ui/ds/paint/damage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ui/ds/paint/painter.h"

namespace ft::ds {

namespace damage {

namespace {

// A rectangle with zero or negative width or height counts as empty, so one that clipping has
// turned inside out is dropped.
bool empty(const DeviceRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// The comparisons are strict, so rectangles that share only an edge or a corner count as touching:
// {0,0,10,10} and {10,0,20,10} merge into {0,0,20,10}.
bool overlap_or_touch(const DeviceRect& j, const DeviceRect& k) {
    return !(k.right < j.left || j.right < k.left || k.bottom < j.top || j.bottom < k.top);
}

DeviceRect bounding(const DeviceRect& a, const DeviceRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

std::vector<DeviceRect> merge_rects(std::vector<DeviceRect> rects, DeviceRect surface) {
    std::vector<DeviceRect> list;
    list.reserve(rects.size());
    for (DeviceRect r : rects) {
        r = {std::max(r.left, surface.left), std::max(r.top, surface.top), std::min(r.right, surface.right),
             std::min(r.bottom, surface.bottom)};
        if (!empty(r)) list.push_back(r);
    }
    // The passes repeat until one makes no merge, because a rectangle that has grown can now touch
    // one that an earlier pass found apart from it.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t j = 0; j < list.size(); ++j) {
            std::size_t k = j + 1;
            while (k < list.size()) {
                if (overlap_or_touch(list[j], list[k])) {
                    list[j] = bounding(list[j], list[k]);
                    list[k] = list.back();  // the moved one is looked at next, in the same place
                    list.pop_back();
                    merged = true;
                } else {
                    ++k;
                }
            }
        }
    }
    // An empty list returns here, so `front()` below always has an element. Nine or more disjoint
    // rectangles collapse into a single bounding box, which can cover pixels that none of them
    // covered.
    if (list.size() <= 8) return list;
    DeviceRect all = list.front();
    for (const DeviceRect& r : list) all = bounding(all, r);
    return {all};
}

// Touching edges do not count as overlap here, so `r` is then appended whole. For example, r
// {0,0,10,10} minus c {2,2,5,5} gives {0,0,10,2}, {0,5,10,10}, {0,2,2,5} and {5,2,10,5}.
void subtract_next(DeviceRect r, DeviceRect c, std::vector<DeviceRect>& out) {
    const bool overlaps = c.left < r.right && r.left < c.right && c.top < r.bottom && r.top < c.bottom;
    if (!overlaps) {
        out.push_back(r);
        return;
    }
    const DeviceRect pieces[] = {
        {r.left, r.top, r.right, c.top},
        {r.left, c.bottom, r.right, r.bottom},
        {r.left, std::max(r.top, c.top), c.left, std::min(r.bottom, c.bottom)},
        {c.right, std::max(r.top, c.top), r.right, std::min(r.bottom, c.bottom)},
    };
    for (const DeviceRect& p : pieces)
        if (!empty(p)) out.push_back(p);
}

// Every piece left after one cutter is cut by the next. With no cutters the answer is true for any
// `rect`, even an empty one.
bool outside_rects(std::span<const DeviceRect> cutters, DeviceRect rect) {
    std::vector<DeviceRect> list{rect}, next;
    for (const DeviceRect& c : cutters) {
        next.clear();
        for (const DeviceRect& r : list) subtract_next(r, c, next);
        list.swap(next);
    }
    return !list.empty();
}

}  // namespace damage

namespace probe {

bool enabled() {
    static const bool on = std::getenv("FT_PROBE") != nullptr;  // thread-safe once-only initialisation
    return on;
}

}  // namespace probe

namespace spans {

// The new span is sorted in by (start, end) and then merged in one sweep. For example, {[0,5),
// [10,12)} plus [4,11) sorts to [0,5), [4,11), [10,12) and merges to [0,12).
void insert(SpanList& list, std::int32_t a, std::int32_t b) {
    if (a >= b) return;
    list.push_back({a, b});
    std::stable_sort(list.begin(), list.end(), [](const Span& x, const Span& y) {
        return x.start != y.start ? x.start < y.start : x.end < y.end;
    });
    SpanList merged;
    merged.reserve(list.size());
    for (const Span& s : list) {
        if (!merged.empty() && s.start <= merged.back().end) merged.back().end = std::max(merged.back().end, s.end);
        else merged.push_back(s);
    }
    list.swap(merged);
}

}  // namespace spans

// The bounds are clamped to the surface without a check for emptiness. The new entry gets key −1,
// the record's current seed and its own zero in `op_counts`, and its index goes on `open_nodes`.
void Painter::push_part_node(std::uint32_t kind, DeviceRect bounds) {
    if (!record) return;
    PaintRecord& rec = *record;
    const DeviceRect& s = rec.surface;
    const DeviceRect clamped{std::max(bounds.left, s.left), std::max(bounds.top, s.top),
                             std::min(bounds.right, s.right), std::min(bounds.bottom, s.bottom)};
    rec.entries.push_back({-1, kind, rec.seed(), clamped, 0});
    rec.op_counts.push_back(0);
    rec.open_nodes.push_back(static_cast<std::uint32_t>(rec.entries.size() - 1));
}

void Painter::close_part_node() {
    // An unmatched close does nothing.
    if (record && !record->open_nodes.empty()) record->open_nodes.pop_back();
}

}  // namespace ft::ds
