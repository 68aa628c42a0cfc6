// The paint record: the fingerprint of one frame's painting. In record mode every painter
// operation mixes a tag and its parameters into the 64-bit hash of the record node open at the
// time; comparing two frames' entries tells which device rectangles changed.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ui/ds/color.h"

namespace ft::ds {

class Painter;

// A rectangle in device pixels (RECT).
struct DeviceRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const DeviceRect&) const = default;
};
// "RECT { left: 1, top: 2, right: 3, bottom: 4 }", as the frame and layer probes print it.
std::string rect_text(const DeviceRect& r);

struct RecordEntry {
    std::int32_t key = 0;  // node index; −1 a frame part; −2 a root node for a lone operation
    std::uint32_t occurrence = 0;  // entries with the same key opened before this one
    std::uint64_t hash = 0;
    DeviceRect bounds;
    std::uint8_t moving = 0;  // opened while content moving with the dialog scroll area was painted
    bool operator==(const RecordEntry&) const = default;
};

// The tag every painter operation mixes into the record before its parameters. The values are
// part of a record's fingerprint: two frames' entries compare equal only when their painters
// agree on them, so each operation has its own value and a new operation takes a new one.
enum class RecordOp : std::uint32_t {
    FillSolid = 1,
    FillRect = 2,
    StrokeRect = 3,
    LineSegment = 4,
    OrbDot = 5,
    FillStrokeRect = 6,
    Shadow = 7,
    Logo = 8,
    AppMark = 9,
    MonoLockup = 10,
    Figure = 12,
    Radial = 13,
    RadialGlow = 14,
    TopHighlight = 16,
    AnimationMark = 17,
    PushLayer = 0x14,
    PopLayer = 0x15,
    PushClip = 0x16,
    PopClip = 0x17,
    EndOfTarget = 0x18,
    HighContrast = 26,
    Text = 27,
    NodeImage = 29,
    Icon = 0x1e,
    IconRotated = 0x1f,
    SelectionMark = 0x20,
    OrbitArcs = 0x21,
    ArcSegment = 0x22,
    OrbRing = 0x23,
    BeginEffect = 36,
    EndEffect = 37,
};

namespace record {

inline constexpr std::uint64_t TAG_MULTIPLIER = 0x9ffaac085635bc91ull;
inline constexpr std::uint64_t FNV_BASIS = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t FNV_PRIME = 0x100000001b3ull;

inline void mix_bytes(std::uint64_t& h, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * FNV_PRIME;
}
// Little-endian bytes of the value (the machine is little-endian, as the target is).
inline void mix_u32(std::uint64_t& h, std::uint32_t v) { mix_bytes(h, &v, 4); }
inline void mix_u64(std::uint64_t& h, std::uint64_t v) { mix_bytes(h, &v, 8); }
inline void mix_f32(std::uint64_t& h, float v) { mix_bytes(h, &v, 4); }
inline void mix_tag(std::uint64_t& h, std::uint32_t tag) { h = (h ^ tag) * TAG_MULTIPLIER; }
// The colour word: red, green, blue, a zero byte, then the alpha's bits.
inline void mix_color(std::uint64_t& h, Color c) {
    const std::uint8_t rgb0[4] = {c.r, c.g, c.b, 0};
    mix_bytes(h, rgb0, 4);
    mix_f32(h, c.alpha);
}
// round((y − origin) × 32), halves away from zero, saturated to i64 (NaN → 0).
std::int64_t quantise_y(float y, float origin);

}  // namespace record

class PaintRecord {
public:
    std::vector<RecordEntry> entries;
    std::vector<std::uint32_t> op_counts;
    std::vector<std::uint32_t> open_nodes;
    std::vector<std::uint64_t> clip_hashes;
    std::unordered_map<std::int32_t, std::uint32_t> occurrences;
    // Target origin, end-of-target marker, high-contrast state, animation-mark count.
    std::array<std::uint64_t, 4> frame_words{};
    DeviceRect surface;
    float scroll_origin = 0;
    std::uint32_t moving_depth = 0;

    // The seed of a node opened now: the clip hashes, the frame words and the moving state.
    std::uint64_t seed() const;
    // Appends an entry (the opener pushes it on the open-node stack) and returns its index.
    std::uint32_t push_node(std::int32_t key, DeviceRect bounds, bool moving);
    // Mixes tag and value into the open node; nothing when no node is open.
    void mix_op(RecordOp tag, std::uint64_t value);
    static void hash_stops(std::uint64_t& h, std::span<const ColorStop> stops);

    // Mixes y′ (the low 4 bytes of the quantised y) of a y coordinate.
    void mix_y(std::uint64_t& h, float y) const {
        const std::int64_t q = record::quantise_y(y, moving_depth > 0 ? scroll_origin : 0.0f);
        record::mix_u32(h, static_cast<std::uint32_t>(q));
    }

    // Mixes a rectangle: x, y′, width and height.
    template <class R>
    void mix_rect(std::uint64_t& h, const R& r) const {
        record::mix_f32(h, r.x);
        mix_y(h, r.y);
        record::mix_f32(h, r.w);
        record::mix_f32(h, r.h);
    }

    // One painter operation: the tag and what `mix` adds go into the open node or, when none is
    // open, into a root entry of its own (key −2); the entry's operation count rises by one.
    template <class Mix>
    void op(RecordOp tag, Mix&& mix) {
        const std::uint32_t i = op_target();
        std::uint64_t h = entries[i].hash;
        record::mix_tag(h, static_cast<std::uint32_t>(tag));
        mix(h);
        entries[i].hash = h;
        ++op_counts[i];
    }

    // Opens an element node over its device bounds (clamped to the surface).
    void open_node(std::int32_t key, DeviceRect bounds);
    // Closes the innermost node; an outer node still open continues in a fresh entry.
    void close_node();

    // The device rectangles that differ between two frames' entry lists: new and vanished
    // entries, entries whose hash or moving flag changed (old and new bounds) and entries that
    // moved; the whole surface when the paint order changed. Not merged. With `moved` (the
    // retained pixels of an area were shifted by `dy` rows this frame) an unchanged entry adds
    // nothing wherever it lies, and the old bounds of moving entries are taken where their pixels
    // now are: shifted and clipped to the area.
    struct Moved {
        DeviceRect area;
        std::int32_t dy = 0;
    };
    static std::vector<DeviceRect> damage(std::span<const RecordEntry> previous, std::span<const RecordEntry> current,
                                          DeviceRect surface, const std::optional<Moved>& moved = std::nullopt);
    // `r` shifted by `dy` rows and clipped to `area`.
    static DeviceRect shifted_into(DeviceRect r, DeviceRect area, std::int32_t dy);

    // Starts a record pass on the painter (record mode) over the surface rectangle.
    static void begin(Painter& painter, DeviceRect surface, float scroll_origin);
    // Ends it: the painter is in direct mode again; the entries without operations are dropped.
    static std::vector<RecordEntry> finish(Painter& painter);

private:
    std::uint32_t op_target();
};

}  // namespace ft::ds
