// The layer compositor of the dialog scroll area: the scrollable content lives in one composition
// virtual surface, one row of surface per device row of content, that a content visual shows
// moved up by the scroll offset, so that scrolling redraws nothing. Each frame the layer's
// content is recorded and compared with the last record; only rows that changed or are about to
// come into view are drawn (visible ones first, the rest in chunks nearest first under a time
// budget), visible rows that cannot be drawn yet are blanked, far rows are given back, and the
// scroll bars live in a small surface of their own above the layer.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ui/ds/motion.h"
#include "core/ui/ds/paint/damage.h"
#include "core/ui/ds/paint/record.h"
#include "core/ui/ds/paint/window_surface.h"
#include "core/ui/ds/tree.h"
#include "plat/result.h"

namespace ft::ds {

class Host;

// What the layer remembers of one dialog scroll area between frames.
struct LayerState {
    struct Item {
        std::uint64_t hash = 0;
        DeviceRect rect;  // layer rows
    };
    std::optional<std::uint64_t> bars_hash;
    SpanList drawn;  // rows whose surface pixels are valid
    std::unordered_map<std::uint64_t, Item> entries;
    std::unordered_map<std::uint64_t, std::uint16_t> frame_flags;
    std::unordered_set<std::uint64_t> mini_ids;
    std::uint64_t key = 0;
};

namespace spans {
SpanList subtract(const SpanList& a, const SpanList& b);
SpanList intersect(const SpanList& a, Span span);
std::int64_t total(const SpanList& list);
}  // namespace spans

namespace layer {

// Whether a recorded item is to be forgotten for a requested band: not excluded, overlapping the
// band, and wholly inside it when it is whole-only.
bool span_wanted(const std::unordered_set<std::uint64_t>& excluded, std::int32_t band_start, std::int32_t band_end,
                 const std::unordered_set<std::uint64_t>& whole_only, std::uint64_t key, std::int32_t top,
                 std::int32_t bottom);

// The row work of one pass.
struct Schedule {
    SpanList due, rest, blank, visible_due;
    struct Chunk {
        Span rows;
        std::int64_t priority = 0;
    };
    std::vector<Chunk> chunks;
    Span wanted;
};

std::uint64_t layer_key(const Tree& tree, std::uint32_t node);
std::uint64_t entry_identity(const Tree& tree, const RecordEntry& entry);
// The current state for the key, restored from the parked slot or made anew, and emptied when
// everything must be drawn again.
LayerState& take_state(Host& host, std::uint64_t key, bool created, bool full_repaint);
// Compares one frame's layer record with the state's and invalidates the rows that changed.
// `origin` is the record's surface corner (placement.left, placement.top − scroll_px).
void diff_record(LayerState& state, const Tree& tree, std::span<const RecordEntry> entries, DeviceRect origin,
                 float scale, const motion::Transitions& transitions, std::unordered_set<std::uint64_t>& seen);
void apply_request(LayerState& state, const std::unordered_set<std::uint64_t>& seen, Span requested);
SpanList requested_bands(const Host& host, float scale);
Schedule schedule(const LayerState& state, const LayerPlacement& placement, std::int32_t scroll_px,
                  const SpanList& requested, const SpanList& drawn_before);
void record_mini(LayerState& state, const Tree& mini, std::span<const RecordEntry> entries, DeviceRect origin);
std::optional<Span> trim(LayerState& state, const LayerPlacement& placement, std::int32_t scroll_px);

// Where the dialog scroll area's layer goes, or none when the area is inactive or clipped away.
std::optional<LayerPlacement> split_dialog_scroll(const Host& host);
// One layer pass after the window's own; true when more work is pending (another frame wanted).
bool compose_layers(Host& host, bool caret_visible, bool full_repaint);
void set_layer_visuals(Host& host, bool on);
Status begin_layer_draw(Host& host, std::int32_t y0, std::int32_t y1, std::int32_t scroll_px);
Status place_layer(Layer& objects, const LayerPlacement& placement);
void release_bundle(Layer& objects);

// The clock the calling thread measures the chunk budget with (tests slow it down or stop it);
// milliseconds. None: the kit's clock.
using BudgetClock = double (*)();
void set_budget_clock(BudgetClock clock);

}  // namespace layer

}  // namespace ft::ds
