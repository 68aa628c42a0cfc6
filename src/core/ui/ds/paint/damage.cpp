#include "core/ui/ds/paint/damage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ui/ds/paint/painter.h"

namespace ft::ds {

namespace damage {

namespace {

bool empty(const DeviceRect& r) { return r.left >= r.right || r.top >= r.bottom; }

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
    if (list.size() <= 8) return list;
    DeviceRect all = list.front();
    for (const DeviceRect& r : list) all = bounding(all, r);
    return {all};
}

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

void insert(SpanList& list, std::int32_t a, std::int32_t b) {
    if (a >= b) return;
    list.push_back({a, b});
    std::stable_sort(list.begin(), list.end(),
                     [](const Span& x, const Span& y) { return x.start != y.start ? x.start < y.start : x.end < y.end; });
    SpanList merged;
    merged.reserve(list.size());
    for (const Span& s : list) {
        if (!merged.empty() && s.start <= merged.back().end) merged.back().end = std::max(merged.back().end, s.end);
        else merged.push_back(s);
    }
    list.swap(merged);
}

}  // namespace spans

namespace layer {

bool span_wanted(const std::unordered_set<std::uint64_t>& excluded, std::int32_t band_start, std::int32_t band_end,
                 const std::unordered_set<std::uint64_t>& whole_only, std::uint64_t key, std::int32_t top,
                 std::int32_t bottom) {
    if (excluded.contains(key)) return false;
    if (!(top < band_end && band_start < bottom)) return false;
    if (whole_only.contains(key)) return band_start <= top && bottom <= band_end;
    return true;
}

}  // namespace layer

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
    if (record && !record->open_nodes.empty()) record->open_nodes.pop_back();
}

}  // namespace ft::ds

namespace ft::motion {

EffectProgress effect_finished(const std::unordered_set<std::uint32_t>& held, std::uint8_t settle,
                               const EffectRun& run, double now, std::uint8_t animations_off) {
    double length = 0;
    switch (run.kind) {
    case 0: length = run.long_run ? 5000 : 3500; break;
    case 1:
    case 2: length = 3000; break;
    case 3: length = 600 + 60.0 * run.steps; break;
    case 4: length = 0; break;
    case 5: length = 4000; break;
    case 6: length = 4500; break;
    default: length = 0; break;
    }
    if (run.kind == 4 || animations_off || length <= 0) return {true, 1.0f};
    const double elapsed = run.stopped == 1 ? run.stop_time - run.start : now - run.start;
    double period = 0;
    if (run.kind == 2 && !run.finite && (run.stopped == 1 || settle == 0)) period = 3000;
    else if ((run.kind == 0 || run.kind == 1) && held.contains(run.node)) period = run.kind == 0 ? length : 3000;
    if (period > 0) return {false, static_cast<float>(std::fmod(std::max(elapsed, 0.0), period) / period)};
    return {elapsed >= length, static_cast<float>(std::clamp(elapsed / length, 0.0, 1.0))};
}

}  // namespace ft::motion

