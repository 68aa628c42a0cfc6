/*
 * Computes horizontal kerning for DirectWrite glyph runs from a font's OpenType GPOS
 * pair-adjustment lookups under the "kern" feature, including the variation deltas of variable
 * fonts. kern_runs draws a layout into a glyph collector, then for each run face_data finds or
 * builds the face's FaceKernData: copies of GPOS and GDEF, the kern lookup indices, and axis
 * coordinates normalized through fvar and avar. design_advances caches glyph advances,
 * pair_adjustment walks the lookups and stores each pair's answer in a PairCache, and the pen then
 * adds each glyph's step. All table reads go through Reader, which answers nothing for any read
 * past the end. The caches are thread_local, so each thread builds its own face data.
 */
#include "core/ui/ds/kern.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "core/ui/ds/glyph.h"

namespace ft::kern {

namespace {

// Bounds-checked big-endian reads over one table; a read outside gives none.
struct Reader {
    // The bytes of one table or subtable; every offset given to the reads counts from its start.
    std::span<const std::uint8_t> t;
    std::optional<std::uint16_t> u16(std::size_t at) const {
        // Writing the check as a subtraction avoids overflowing at + 2 when at is near the top of
        // size_t.
        if (at > t.size() || t.size() - at < 2) return std::nullopt;
        return static_cast<std::uint16_t>(t[at] << 8 | t[at + 1]);
    }
    std::optional<std::int16_t> i16(std::size_t at) const {
        auto v = u16(at);
        if (!v) return std::nullopt;
        return static_cast<std::int16_t>(*v);
    }
    std::optional<std::uint32_t> u32(std::size_t at) const {
        // Both halves are read separately, so a 32-bit value that runs past the end gives none.
        auto hi = u16(at), lo = u16(at + 2);
        if (!hi || !lo) return std::nullopt;
        return static_cast<std::uint32_t>(*hi) << 16 | *lo;
    }
    std::optional<std::int32_t> i32(std::size_t at) const {
        auto v = u32(at);
        if (!v) return std::nullopt;
        return static_cast<std::int32_t>(*v);
    }
    std::optional<std::int8_t> i8(std::size_t at) const {
        if (at >= t.size()) return std::nullopt;
        return static_cast<std::int8_t>(t[at]);
    }
};

// Packs four characters big-endian, the same way u32 reads a tag from the table, so the two
// compare directly.
constexpr std::uint32_t tag(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
        std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// Coverage index of a glyph, by bisection over a format 1 array or format 2 ranges.
std::optional<std::uint32_t> coverage_index(const Reader& r, std::size_t cov, std::uint16_t glyph) {
    // Format 1 is a sorted glyph array, and the index is the glyph's position in it. Format 2 is
    // sorted range records of 6 bytes each (start, end, start index), so glyph 13 in the range 10
    // to 20 with start index 5 gives 8. Any other format, an unreadable field or a glyph not
    // covered gives none.
    auto format = r.u16(cov);
    auto count = r.u16(cov + 2);
    if (!format || !count) return std::nullopt;
    std::size_t lo = 0, hi = *count;
    if (*format == 1) {
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            auto g = r.u16(cov + 4 + mid * 2);
            if (!g) return std::nullopt;
            if (*g == glyph) return static_cast<std::uint32_t>(mid);
            if (*g < glyph) lo = mid + 1;
            else hi = mid;
        }
    } else if (*format == 2) {
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            std::size_t rec = cov + 4 + mid * 6;
            auto start = r.u16(rec), end = r.u16(rec + 2), index = r.u16(rec + 4);
            if (!start || !end || !index) return std::nullopt;
            if (glyph < *start) hi = mid;
            else if (glyph > *end) lo = mid + 1;
            else return static_cast<std::uint32_t>(*index) + (glyph - *start);
        }
    }
    return std::nullopt;
}

// Class of a glyph; glyphs not listed are class 0.
std::uint16_t glyph_class(const Reader& r, std::size_t at, std::uint16_t glyph) {
    // Format 1 lists the classes of consecutive glyphs from a start glyph: with start 50 and count
    // 3, glyph 52 reads the entry at at + 6 + 4. Format 2 bisects range records for the class. Any
    // failed read counts as class 0.
    auto format = r.u16(at);
    if (!format) return 0;
    if (*format == 1) {
        auto start = r.u16(at + 2), count = r.u16(at + 4);
        if (!start || !count || glyph < *start || glyph - *start >= *count) return 0;
        return r.u16(at + 6 + std::size_t(glyph - *start) * 2).value_or(0);
    }
    if (*format == 2) {
        auto count = r.u16(at + 2);
        if (!count) return 0;
        std::size_t lo = 0, hi = *count;
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            std::size_t rec = at + 4 + mid * 6;
            auto start = r.u16(rec), end = r.u16(rec + 2), cls = r.u16(rec + 4);
            if (!start || !end || !cls) return 0;
            if (glyph < *start) hi = mid;
            else if (glyph > *end) lo = mid + 1;
            else return *cls;
        }
    }
    return 0;
}

// Each set bit of a ValueFormat adds one 2-byte field, so format 0x0045 gives 3 fields and 6
// bytes.
std::size_t value_record_size(std::uint16_t format) { return 2 * static_cast<std::size_t>(std::popcount(format)); }

// The delta of (outer, inner) of an item variation store at the coordinates.
double item_variation_delta(const Reader& r, std::size_t store, std::uint16_t outer, std::uint16_t inner,
                            std::span<const std::int16_t> coords) {
    // Only store format 1 is read. Both the region list and the data offsets count from the
    // store's start, and any unreadable field or index out of range makes the whole delta 0.
    auto format = r.u16(store);
    auto regions_off = r.u32(store + 2);
    auto data_count = r.u16(store + 6);
    if (!format || *format != 1 || !regions_off || !data_count || outer >= *data_count) return 0;
    auto data_off = r.u32(store + 8 + std::size_t(outer) * 4);
    if (!data_off) return 0;
    std::size_t data = store + *data_off;
    std::size_t regions = store + *regions_off;
    auto item_count = r.u16(data), word_field = r.u16(data + 2), region_index_count = r.u16(data + 4);
    auto axis_count = r.u16(regions), region_count = r.u16(regions + 2);
    if (!item_count || !word_field || !region_index_count || !axis_count || !region_count || inner >= *item_count)
        return 0;
    // The high bit of the word-count field doubles both delta sizes: wide deltas become 4 bytes
    // and narrow ones 2, instead of 2 and 1.
    bool long_words = (*word_field & 0x8000) != 0;
    std::size_t word_count = *word_field & 0x7FFF;
    std::size_t n = *region_index_count;
    if (word_count > n) return 0;
    std::size_t big = long_words ? 4 : 2, small = long_words ? 2 : 1;
    // Example: 2 wide and 3 narrow deltas in short mode give 2×2 + 3×1 = 7 bytes a row.
    std::size_t row_size = word_count * big + (n - word_count) * small;
    // Rows follow the 6-byte header and the n region indices of 2 bytes each.
    std::size_t row = data + 6 + n * 2 + std::size_t(inner) * row_size;
    double total = 0;
    for (std::size_t k = 0; k < n; ++k) {
        auto region = r.u16(data + 6 + k * 2);
        if (!region || *region >= *region_count) return 0;
        // A region's scalar is the product of one tent factor per axis, and coordinates past the
        // given list count as 0.
        double scalar = 1.0;
        for (std::size_t a = 0; a < *axis_count; ++a) {
            std::size_t rec = regions + 4 + (std::size_t(*region) * *axis_count + a) * 6;
            auto start = r.i16(rec), peak = r.i16(rec + 2), end = r.i16(rec + 4);
            if (!start || !peak || !end) return 0;
            int c = a < coords.size() ? coords[a] : 0;
            // An axis with a malformed range, one that crosses zero with a nonzero peak, or a zero
            // peak leaves the scalar unchanged, as does a coordinate exactly at the peak.
            if (*start > *peak || *peak > *end) continue;
            if (*start < 0 && *end > 0 && *peak != 0) continue;
            if (*peak == 0 || c == *peak) continue;
            if (c <= *start || c >= *end) {
                scalar = 0;
                break;
            }
            // Example: start 0, peak 16384, end 16384 and coordinate 8192 give 8192 / 16384 = 0.5.
            if (c < *peak) scalar *= double(c - *start) / double(*peak - *start);
            else scalar *= double(*end - c) / double(*end - *peak);
        }
        if (scalar == 0) continue;
        // The first `word_count` deltas of a row are wide, the rest narrow.
        const bool wide = k < word_count;
        const std::size_t at = row + (wide ? k * big : word_count * big + (k - word_count) * small);
        const std::size_t bytes = wide ? big : small;
        std::optional<std::int32_t> delta;
        if (bytes == 4) {
            delta = r.i32(at);
        } else if (bytes == 2) {
            if (auto v = r.i16(at)) delta = *v;
        } else if (auto v = r.i8(at)) {
            delta = *v;
        }
        if (!delta) return 0;
        total += *delta * scalar;
    }
    return total;
}

// The item variation store of a GDEF table of version 1.3 or later.
std::optional<std::size_t> gdef_store(const Reader& gdef) {
    // The 32-bit item variation store offset at byte 14 exists only from version 1.3, and an
    // offset of 0 means there is no store.
    auto major = gdef.u16(0), minor = gdef.u16(2);
    if (!major || !minor || *major != 1 || *minor < 3) return std::nullopt;
    auto off = gdef.u32(14);
    if (!off || *off == 0) return std::nullopt;
    return *off;
}

// Piecewise-linear segment map of avar, on a 16.16 value.
std::int32_t apply_segment_map(const Reader& r, std::size_t at, std::uint16_t count, std::int32_t v) {
    // The map's F2Dot14 pairs become 16.16 by multiplying by 4. Below the first point and above
    // the last, the value shifts by that point's offset. Between two points it is interpolated and
    // rounded. Example: the points (0,0) and (32768,49152) map 16384 to 24576. Two points with the
    // same input give the later output, which avoids dividing by zero.
    if (count == 0) return v;
    std::vector<std::pair<std::int32_t, std::int32_t>> maps;
    for (std::size_t i = 0; i < count; ++i) {
        auto from = r.i16(at + 2 + i * 4), to = r.i16(at + 4 + i * 4);
        if (!from || !to) return v;
        maps.emplace_back(std::int32_t(*from) * 4, std::int32_t(*to) * 4);  // F2Dot14 -> 16.16
    }
    if (v <= maps.front().first) return v - maps.front().first + maps.front().second;
    for (std::size_t i = 1; i < maps.size(); ++i) {
        if (v <= maps[i].first) {
            auto [f0, t0] = maps[i - 1];
            auto [f1, t1] = maps[i];
            if (f1 == f0) return t1;
            return t0 +
                static_cast<std::int32_t>(std::llround(double(std::int64_t(v - f0) * (t1 - t0)) / double(f1 - f0)));
        }
    }
    return v - maps.back().first + maps.back().second;
}

}  // namespace

// The bytes are copied before the table is released, so the result does not depend on the face's
// own buffer. A missing table or a failed call gives an empty vector.
std::vector<std::uint8_t> font_table(const dwrite::FontFace& face, std::uint32_t table_tag) {
    const void* data = nullptr;
    dwrite::UINT32 size = 0;
    void* context = nullptr;
    bool exists = false;
    if (dwrite::failed(face.TryGetFontTable(table_tag, &data, &size, &context, &exists)) || !exists) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> copy(bytes, bytes + size);
    face.ReleaseFontTable(context);
    return copy;
}

// A face with no axes, or a failed read, gives an empty list.
std::vector<std::pair<std::uint32_t, float>> axis_values(const dwrite::FontFace& face) {
    std::vector<dwrite::FontAxisValue> values(face.GetFontAxisValueCount());
    if (values.empty() ||
        dwrite::failed(face.GetFontAxisValues(values.data(), static_cast<dwrite::UINT32>(values.size()))))
        return {};
    std::vector<std::pair<std::uint32_t, float>> out;
    for (const auto& v : values) out.emplace_back(v.axisTag, v.value);
    return out;
}

// Adds only x-advance adjustments. The XAdvance field (bit 0x0004) sits after the fields for bits
// 0x0003, so format 0x0005 puts it at offset 2. The XAdvDevice offset (bit 0x0040) sits after the
// fields for bits 0x003F and counts from base's start. Only a VariationIndex device (delta format
// 0x8000) is used, with its delta taken from the GDEF store at the coordinates and rounded to
// 1/65536.
double value_record_x(std::span<const std::uint8_t> base, std::size_t record, std::uint16_t format,
                      std::span<const std::uint8_t> gdef, std::span<const std::int16_t> coords) {
    Reader r{base};
    double x = 0;
    if (format & 0x0004) x += r.i16(record + 2 * std::popcount(std::uint16_t(format & 0x0003))).value_or(0);
    if (format & 0x0040) {
        auto off = r.u16(record + 2 * std::popcount(std::uint16_t(format & 0x003F)));
        Reader g{gdef};
        auto store = gdef_store(g);
        if (off && *off != 0 && store) {
            auto outer = r.u16(*off), inner = r.u16(std::size_t(*off) + 2), delta_format = r.u16(std::size_t(*off) + 4);
            if (outer && inner && delta_format && *delta_format == 0x8000) {
                double d = item_variation_delta(g, *store, *outer, *inner, coords);
                x += std::round(d * 65536.0) / 65536.0;
            }
        }
    }
    return x;
}

// Gathers the lookup indices of "kern" features reachable from the default language system of the
// DFLT and latn scripts. A script's first field is its default language system offset, and 0 means
// it has none. Feature indices start at offset 6 of a language system, after its required-feature
// index, which is not used. The result is sorted and has no duplicates, so lookups apply in
// ascending index order. A table shorter than 10 bytes gives none.
std::vector<std::uint16_t> kern_lookups(std::span<const std::uint8_t> gpos) {
    std::vector<std::uint16_t> out;
    if (gpos.size() < 10) return out;
    Reader r{gpos};
    // The header holds the script list offset at 4 and the feature list offset at 6; records in
    // both lists are a 4-byte tag and a 2-byte offset.
    std::size_t scripts = r.u16(4).value_or(0), features = r.u16(6).value_or(0);
    auto script_count = r.u16(scripts);
    auto feature_count = r.u16(features);
    if (!script_count || !feature_count) return out;
    for (std::size_t s = 0; s < *script_count; ++s) {
        auto stag = r.u32(scripts + 2 + s * 6);
        auto soff = r.u16(scripts + 6 + s * 6);
        if (!stag || !soff) break;
        if (*stag != tag("DFLT") && *stag != tag("latn")) continue;
        std::size_t script = scripts + *soff;
        auto lang_off = r.u16(script);
        if (!lang_off || *lang_off == 0) continue;
        std::size_t lang = script + *lang_off;
        auto index_count = r.u16(lang + 4);
        if (!index_count) continue;
        for (std::size_t i = 0; i < *index_count; ++i) {
            auto fi = r.u16(lang + 6 + i * 2);
            if (!fi) break;
            if (*fi >= *feature_count) continue;
            auto ftag = r.u32(features + 2 + std::size_t(*fi) * 6);
            auto foff = r.u16(features + 6 + std::size_t(*fi) * 6);
            if (!ftag || !foff || *ftag != tag("kern")) continue;
            std::size_t feature = features + *foff;
            auto lookup_count = r.u16(feature + 2);
            if (!lookup_count) continue;
            for (std::size_t k = 0; k < *lookup_count; ++k) {
                auto li = r.u16(feature + 4 + k * 2);
                if (!li) break;
                out.push_back(*li);
            }
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Turns the face's axis values into normalized F2Dot14 coordinates, one per fvar axis. A value is
// clamped into [min, max] and scaled against the default to lie in [-1, 1] as 16.16. Example: min
// 100, default 400, max 900 and value 650 give 250/500, that is 0.5 or 32768. Axes the face gives
// no value for stay at 0. avar then remaps each axis, and a final rounding step converts 16.16 to
// F2Dot14. An unreadable fvar header or axis record gives an empty result.
std::vector<std::int16_t> normalized_coords(std::span<const std::uint8_t> fvar, std::span<const std::uint8_t> avar,
                                            std::span<const std::pair<std::uint32_t, float>> axes) {
    Reader f{fvar};
    auto axes_off = f.u16(4), axis_count = f.u16(8), axis_size = f.u16(10);
    if (!axes_off || !axis_count || !axis_size) return {};
    std::vector<std::int32_t> norm(*axis_count, 0);  // 16.16
    for (std::size_t a = 0; a < *axis_count; ++a) {
        std::size_t rec = *axes_off + a * *axis_size;
        auto atag = f.u32(rec);
        auto min = f.i32(rec + 4), def = f.i32(rec + 8), max = f.i32(rec + 12);
        if (!atag || !min || !def || !max) return {};
        for (const auto& [t, value] : axes) {
            if (t != *atag) continue;
            std::int64_t v = std::llround(double(value) * 65536.0);
            std::int64_t lo = *min, hi = std::max(*min, *max), d = std::clamp<std::int64_t>(*def, lo, hi);
            v = std::clamp(v, lo, hi);
            std::int64_t n = 0;
            if (v < d && d > lo) n = std::llround(double((v - d) * 65536) / double(d - lo));
            else if (v > d && hi > d) n = std::llround(double((v - d) * 65536) / double(hi - d));
            norm[a] = static_cast<std::int32_t>(n);
        }
    }
    Reader av{avar};
    auto major = av.u16(0), av_axes = av.u16(6);
    if (major && av_axes && (*major == 1 || *major == 2)) {
        // avar's header is 8 bytes; each axis map is a 2-byte count followed by count pairs of 4
        // bytes.
        std::size_t at = 8;
        for (std::size_t a = 0; a < *av_axes; ++a) {
            auto count = av.u16(at);
            if (!count) break;
            if (a < norm.size()) norm[a] = apply_segment_map(av, at, *count, norm[a]);
            at += 2 + std::size_t(*count) * 4;
        }
        if (*major == 2) {
            // Version 2: deltas of its item variation store at the mapped coordinates.
            auto map_off = av.u32(at), store_off = av.u32(at + 4);
            if (store_off && *store_off != 0) {
                std::vector<std::int16_t> f2;
                // The store's deltas are looked up at the remapped coordinates in F2Dot14, rounded
                // to nearest by (v + 2) >> 2.
                for (auto v : norm) f2.push_back(static_cast<std::int16_t>((v + 2) >> 2));
                for (std::size_t a = 0; a < norm.size(); ++a) {
                    // Without an index map, axis a uses outer 0 and inner a.
                    std::uint16_t outer = 0, inner = static_cast<std::uint16_t>(a);
                    if (map_off && *map_off != 0) {
                        std::size_t m = *map_off;
                        auto fmt = av.t.size() > m ? std::optional<std::uint8_t>(av.t[m]) : std::nullopt;
                        auto entry = av.t.size() > m + 1 ? std::optional<std::uint8_t>(av.t[m + 1]) : std::nullopt;
                        if (!fmt || !entry) break;
                        std::size_t count = *fmt == 0 ? av.u16(m + 2).value_or(0) : av.u32(m + 2).value_or(0);
                        std::size_t data = m + (*fmt == 0 ? 4 : 6);
                        // The entry format gives the entry size in bits 4 and 5 plus one, and the
                        // inner index width in the low four bits plus one. Example: 0x10 means
                        // 2-byte entries with 1 inner bit, so entry 5 gives outer 2 and inner 1.
                        std::size_t size = ((*entry & 0x30) >> 4) + 1;
                        unsigned inner_bits = (*entry & 0x0F) + 1;
                        if (count == 0) break;
                        // Axes past the last map entry use the last entry.
                        std::size_t i = std::min(a, count - 1);
                        std::uint32_t e = 0;
                        for (std::size_t b = 0; b < size; ++b) {
                            if (data + i * size + b >= av.t.size()) return {};
                            e = e << 8 | av.t[data + i * size + b];
                        }
                        outer = static_cast<std::uint16_t>(e >> inner_bits);
                        inner = static_cast<std::uint16_t>(e & ((1u << inner_bits) - 1));
                    }
                    double d = item_variation_delta(av, *store_off, outer, inner, f2);
                    // The delta is in F2Dot14 units, so it is multiplied by 4 into 16.16, and the
                    // sum is kept within [-1, 1].
                    norm[a] = std::clamp<std::int32_t>(norm[a] + static_cast<std::int32_t>(std::llround(d * 4)), -65536,
                                                       65536);
                }
            }
        }
    }
    std::vector<std::int16_t> out;
    for (auto v : norm) out.push_back(static_cast<std::int16_t>((v + 2) >> 2));
    return out;
}

// Grows the table before it would be more than half full. The size doubles, never dropping below
// 256, and shift_ becomes 32 minus log2 of the size, so 256 slots give 24 and 512 give 23. All
// used slots are placed again by slot_of at the new size. Example: with 128 keys in 256 slots, a
// 129th key grows the table to 512. The chosen slot is then overwritten, and size_ counts only
// slots that were unused.
void PairCache::insert(std::uint32_t pair, std::pair<double, double> value) {
    if (2 * (size_ + 1) > slots_.size()) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(256, old.size() * 2), Slot{});
        shift_ = 32 - std::countr_zero(slots_.size());
        for (const Slot& s : old)
            if (s.used) slots_[slot_of(s.key)] = s;
    }
    Slot& slot = slots_[slot_of(pair)];
    if (!slot.used) ++size_;
    slot = {pair, true, value};
}

FaceKernData make_face_data(std::vector<std::uint8_t> gpos, std::vector<std::uint8_t> gdef,
                            std::span<const std::uint8_t> fvar, std::span<const std::uint8_t> avar,
                            std::span<const std::pair<std::uint32_t, float>> axes) {
    FaceKernData d;
    // The lookups are read before gpos is moved into the result, since reading them needs the
    // bytes.
    d.lookups = kern_lookups(gpos);
    d.gpos = std::move(gpos);
    d.coords = normalized_coords(fvar, avar, axes);
    d.gdef = std::move(gdef);
    return d;
}

// Sums the x-advance adjustments of the first glyph (a1) and the second (a2) over every kern
// lookup, using each lookup's first subtable that covers the pair. Only pair adjustment lookups
// (type 2) count, directly or wrapped in an extension (type 9). The answer is cached under first
// << 16 | second, zeros included, so each pair is worked out once per face.
std::pair<double, double> pair_adjustment(FaceKernData& data, std::uint16_t first, std::uint16_t second) {
    const std::uint32_t pair = static_cast<std::uint32_t>(first) << 16 | second;
    if (const auto* cached = data.pair_cache.find(pair)) return *cached;
    double a1 = 0, a2 = 0;
    Reader r{data.gpos};
    // The lookup list offset is at byte 8 of the header.
    std::size_t list = r.u16(8).value_or(0);
    auto lookup_count = r.u16(list);
    for (std::uint16_t li : data.lookups) {
        // The indices are sorted, so once one is past the lookup count, or unreadable, all the
        // later ones are too.
        if (!lookup_count || li >= *lookup_count) break;
        auto loff = r.u16(list + 2 + std::size_t(li) * 2);
        if (!loff) break;
        std::size_t lookup = list + *loff;
        auto type = r.u16(lookup), sub_count = r.u16(lookup + 4);
        if (!type || !sub_count) continue;
        bool extension = false;
        // An extension lookup is taken as pair adjustment only if its first readable subtable's
        // extension type, at offset 2, is 2. Each subtable then adds the 32-bit offset at its byte
        // 4 to reach the real subtable.
        if (*type == 9) {
            // The extension's own type, from its first readable subtable.
            std::optional<std::uint16_t> inner;
            for (std::size_t s = 0; s < *sub_count && !inner; ++s) {
                auto so = r.u16(lookup + 6 + s * 2);
                if (so) inner = r.u16(lookup + *so + 2);
            }
            if (!inner || *inner != 2) continue;
            extension = true;
        } else if (*type != 2) {
            continue;
        }
        for (std::size_t s = 0; s < *sub_count; ++s) {
            auto so = r.u16(lookup + 6 + s * 2);
            if (!so) break;
            std::size_t sub = lookup + *so;
            if (extension) {
                auto ext = r.u32(sub + 4);
                if (!ext) continue;
                sub += *ext;
            }
            if (sub > data.gpos.size()) continue;
            // The subtable's own offsets count from its start, so the reader is rebased there.
            Reader t{std::span<const std::uint8_t>(data.gpos).subspan(sub)};
            auto format = t.u16(0);
            if (!format) continue;
            // Format 1 needs 10 header bytes and format 2 needs 16. Once the length is checked,
            // the header fields read below are all present.
            std::size_t need = *format == 1 ? 10 : *format == 2 ? 16 : SIZE_MAX;
            if (need == SIZE_MAX || t.t.size() < need) continue;
            auto cov = t.u16(2), vf1 = t.u16(4), vf2 = t.u16(6);
            auto ci = coverage_index(t, *cov, first);
            if (!ci) continue;
            std::size_t s1 = value_record_size(*vf1), s2 = value_record_size(*vf2);
            std::optional<std::size_t> rec;
            // Format 1 holds one pair set per covered first glyph and scans its records (second
            // glyph, value 1, value 2) in order; rec points just past the second glyph.
            if (*format == 1) {
                auto set_count = t.u16(8);
                if (*ci >= *set_count) continue;
                auto set_off = t.u16(10 + std::size_t(*ci) * 2);
                if (!set_off) continue;
                std::size_t set = *set_off;
                auto pv_count = t.u16(set);
                if (!pv_count) continue;
                std::size_t rec_size = 2 + s1 + s2;
                for (std::size_t k = 0; k < *pv_count; ++k) {
                    auto g2 = t.u16(set + 2 + k * rec_size);
                    if (!g2) break;
                    if (*g2 == second) {
                        rec = set + 2 + k * rec_size + 2;
                        break;
                    }
                }
            } else {
                auto cd1 = t.u16(8), cd2 = t.u16(10), c1n = t.u16(12), c2n = t.u16(14);
                std::uint16_t c1 = glyph_class(t, *cd1, first), c2 = glyph_class(t, *cd2, second);
                // Format 2 indexes a class matrix: with class 1 equal to 2, class 2 equal to 3, 5
                // second classes and a 2-byte first record, rec is 16 + (2×5 + 3)×2 = 42.
                if (c1 < *c1n && c2 < *c2n) rec = 16 + (std::size_t(c1) * *c2n + c2) * (s1 + s2);
            }
            if (!rec) continue;
            a1 += value_record_x(t.t, *rec, *vf1, data.gdef, data.coords);
            // The second glyph's value record follows the first one by s1 bytes.
            a2 += value_record_x(t.t, *rec + s1, *vf2, data.gdef, data.coords);
            break;  // the first matching subtable ends the lookup
        }
    }
    data.pair_cache.insert(pair, {a1, a2});
    return {a1, a2};
}

namespace {

// Per-thread caches: ids numbers face keys in the order they are first seen, data holds one
// FaceKernData per number, and by_object gives quick access to them from a face object's unique
// number.
struct ThreadCaches {
    // Two face objects with equal keys get the same number and so share one FaceKernData.
    std::map<FaceKey, std::uint32_t> ids;
    std::map<std::uint32_t, std::shared_ptr<FaceKernData>> data;
    // What a face object was last found to be, by its process-unique number: working out its
    // key takes copies of its file key and axis values.
    struct Known {
        std::uint32_t id = 0;
        // Points into the shared_ptr held in data of the same thread's caches, which nothing here
        // erases.
        FaceKernData* data = nullptr;
    };
    std::unordered_map<std::uint64_t, Known> by_object;
};

ThreadCaches& caches() {
    // Being thread_local, the caches need no locking, but each thread reads the tables and builds
    // its data again.
    thread_local ThreadCaches c;
    return c;
}

// Reused buffers that keep their capacity across calls. design_advances uses the glyph and advance
// buffers while kern_runs holds the run-advance and step buffers, so the two sets never overwrite
// each other.
std::vector<std::uint16_t>& scratch_glyphs() {
    thread_local std::vector<std::uint16_t> v;
    return v;
}

std::vector<std::int32_t>& scratch_advances() {
    thread_local std::vector<std::int32_t> v;
    return v;
}

std::vector<std::int32_t>& scratch_run_advances() {
    thread_local std::vector<std::int32_t> v;
    return v;
}

std::vector<float>& scratch_steps() {
    thread_local std::vector<float> v;
    return v;
}

// The key is built from the font file's reference key and loader, the face index, the simulations
// and the axis values in the face's order. emplace keeps the number already given to an equal key;
// a new key gets the current count, so numbers run 0, 1, 2 and so on.
std::uint32_t face_key_id(const dwrite::FontFace& face) {
    FaceKey key;
    std::shared_ptr<dwrite::FontFile> file;
    if (!dwrite::failed(face.GetFiles(&file)) && file) {
        const void* ref = nullptr;
        dwrite::UINT32 size = 0;
        if (!dwrite::failed(file->GetReferenceKey(&ref, &size)))
            key.reference_key.assign(static_cast<const std::uint8_t*>(ref),
                                     static_cast<const std::uint8_t*>(ref) + size);
        (void)file->GetLoader(&key.loader);
    }
    key.index = face.GetIndex();
    key.simulations = static_cast<std::uint32_t>(face.GetSimulations());
    for (const auto& [t, v] : axis_values(face)) key.axis_values.push_back(v);
    auto& ids = caches().ids;
    auto [it, added] = ids.emplace(std::move(key), static_cast<std::uint32_t>(ids.size()));
    return it->second;
}

// The face's number and kerning data in this thread.
ThreadCaches::Known face_data(const dwrite::FontFace& face) {
    // A face object seen before returns at once. Otherwise its key decides the number, the face
    // data is built from the four tables only if that number has none yet, and the object is
    // remembered.
    auto& c = caches();
    auto known = c.by_object.find(face.id());
    if (known != c.by_object.end()) return known->second;
    const std::uint32_t id = face_key_id(face);
    auto& slot = c.data[id];
    if (!slot) {
        auto axes = axis_values(face);
        slot = std::make_shared<FaceKernData>(make_face_data(font_table(face, dwrite::make_tag('G', 'P', 'O', 'S')),
                                                             font_table(face, dwrite::make_tag('G', 'D', 'E', 'F')),
                                                             font_table(face, dwrite::make_tag('f', 'v', 'a', 'r')),
                                                             font_table(face, dwrite::make_tag('a', 'v', 'a', 'r')),
                                                             axes));
    }
    const ThreadCaches::Known found{id, slot.get()};
    c.by_object.emplace(face.id(), found);
    return found;
}

// The design advances of the glyphs, read from the face once per glyph; false when the face
// cannot give them.
bool design_advances(const dwrite::FontFace& face, FaceKernData& data, std::span<const std::uint16_t> glyphs,
                     std::span<std::int32_t> out) {
    // Only glyphs with no cached advance, because they lie past the vector or hold the unknown
    // marker, are read from the face, in a single call. A glyph listed twice is simply read twice.
    // On failure the cache and out are left unwritten.
    std::vector<std::uint16_t>& missing = scratch_glyphs();
    missing.clear();
    for (std::uint16_t g : glyphs)
        if (g >= data.advances.size() || data.advances[g] == FaceKernData::kUnknownAdvance) missing.push_back(g);
    if (!missing.empty()) {
        std::vector<std::int32_t>& read = scratch_advances();
        read.assign(missing.size(), 0);
        if (dwrite::failed(
                face.GetDesignGlyphAdvances(static_cast<dwrite::UINT32>(missing.size()), missing.data(), read.data())))
            return false;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            const std::uint16_t g = missing[i];
            // The vector grows to reach the glyph, and the new entries in between are marked
            // unknown.
            if (g >= data.advances.size()) data.advances.resize(std::size_t(g) + 1, FaceKernData::kUnknownAdvance);
            data.advances[g] = read[i];
        }
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i) out[i] = data.advances[glyphs[i]];
    return true;
}

}  // namespace

// Lays out each drawn run. Its glyph steps are worked out from design advances, kerning and
// tracking, and the pen then places the glyphs, continuing across runs that share a baseline. A
// face with no usable units per em, or whose advances cannot be read, gets zero advances and a
// units-per-em of 1, so only kerning and tracking move its pen.
std::vector<KernedRun> kern_runs(dwrite::TextLayout& layout, float tracking) {
    auto list = std::make_shared<std::vector<glyph::GlyphRun>>();
    glyph::GlyphCollector collector(list);
    (void)layout.Draw(nullptr, &collector, 0, 0);  // a failed draw keeps the runs drawn so far
    std::vector<glyph::GlyphRun> runs = std::move(*list);

    std::vector<KernedRun> out;
    float pen = 0;
    std::optional<float> previous_baseline;
    for (auto& run : runs) {
        dwrite::FontMetrics1 metrics;
        run.face->GetMetrics(&metrics);
        const auto [id, found] = face_data(*run.face);
        FaceKernData& data = *found;
        std::vector<std::int32_t>& advances = scratch_run_advances();
        advances.assign(run.indices.size(), 0);
        float upem = metrics.designUnitsPerEm;
        if (upem <= 0 || !design_advances(*run.face, data, run.indices, advances)) {
            std::fill(advances.begin(), advances.end(), 0);
            upem = 1;
        }

        // A run on the same baseline as the previous one continues from that run's kerned end; any
        // other run starts at its own baseline_x.
        if (previous_baseline && *previous_baseline == run.baseline_y) {
            // continues the line from the previous run's kerned end
        } else {
            pen = run.baseline_x;
        }
        KernedRun k;
        k.face = run.face;
        k.face_id = id;
        k.em_size = run.em_size;
        const std::size_t count = run.indices.size();
        // Each glyph's step (its advance, the kerning with its neighbours and the tracking) does
        // not depend on the pen, so the steps are worked out first and the pen then only adds.
        std::vector<float>& steps = scratch_steps();
        steps.resize(count);
        // Most pairs have no kerning: a zero sum scales to the same zero without rounding.
        const bool plain_scale = run.em_size > 0 && std::isfinite(run.em_size);
        // previous_a2 carries the second glyph's adjustment of the pair (i-1, i) into glyph i's
        // step, which also takes the first glyph's adjustment of the pair (i, i+1).
        double previous_a2 = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::pair<double, double> adj{0, 0};
            // The last glyph has no pair, and a face with no kern lookups skips the lookup
            // altogether.
            if (i + 1 < count && !data.lookups.empty()) {
                const auto* known =
                    data.pair_cache.find(static_cast<std::uint32_t>(run.indices[i]) << 16 | run.indices[i + 1]);
                adj = known ? *known : pair_adjustment(data, run.indices[i], run.indices[i + 1]);
            }
            // Design units are scaled to the em size and truncated to 1/65536: advance 600 at em
            // size 13 with 1000 units per em gives 7.8, truncated to 511180/65536.
            float design = std::trunc(static_cast<float>(advances[i]) * run.em_size / upem * 65536.0f) / 65536.0f;
            const double sum = previous_a2 + adj.first;
            double kerning = sum == 0 && plain_scale
                ? sum
                : std::round(sum * double(run.em_size) / double(upem) * 65536.0) / 65536.0;
            steps[i] = design + static_cast<float>(kerning) + tracking;
            previous_a2 = adj.second;
        }
        k.glyphs.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Each glyph sits at the pen plus its advance offset, and the ascender offset raises
            // it above the baseline.
            k.glyphs[i] = {pen + run.offsets[i].advanceOffset, run.indices[i],
                           run.baseline_y - run.offsets[i].ascenderOffset};
            pen += steps[i];
        }
        // end_x is the pen after the last step, which is where a following run on the same
        // baseline begins.
        k.end_x = pen;
        previous_baseline = run.baseline_y;
        out.push_back(std::move(k));
    }
    return out;
}

}  // namespace ft::kern
