// Text formats and layouts of the DirectWrite-shaped layer: font selection with fallback,
// shaping (HarfBuzz), line breaking (ICU), uniform line spacing, trimming with an inline
// ellipsis, character spacing, per-range weight and axis values, typography features, line
// and cluster metrics, hit tests and drawing through a renderer.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include "plat/dwrite/font_internal.h"

namespace ft::dwrite {

// Format settings; each layout copies the whole struct when it is created, so later format setters
// do not reach existing layouts.
struct TextFormat::Impl {
    std::string family;
    std::shared_ptr<FontCollection> collection;
    UINT32 weight = 400;
    FontStyle style = FontStyle::Normal;
    UINT32 stretch = 5;
    float size = 12;
    std::string locale;
    std::shared_ptr<FontFallback> fallback;
    WordWrapping wrapping = WordWrapping::Wrap;
    TextAlignment alignment = TextAlignment::Leading;
};

namespace {

// Lets a line whose width equals the maximum within float rounding still count as fitting.
constexpr float kFitTolerance = 1e-4f;

// One setter call over a range; lists keep every call in call order, and value_at gives later
// calls priority.
template <class T>
struct RangeValue {
    TextRange range;
    T value;
};

// The value in force at a position: the last range set over it, else the fallback.
template <class T>
const T* value_at(const std::vector<RangeValue<T>>& list, UINT32 pos) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (pos >= it->range.startPosition && pos - it->range.startPosition < it->range.length) return &it->value;
    return nullptr;
}

// Character spacing of one range; equality decides whether adjacent text can share a run.
struct Spacing {
    float leading = 0, trailing = 0, minimum = 0;
    bool operator==(const Spacing&) const = default;
};

// One shaped item: advances and offsets are in layout units (em / upem), with character spacing
// already folded in.
struct ShapedRun {
    std::shared_ptr<FontFace> face;
    float em = 0;
    std::vector<std::uint16_t> glyphs;
    std::vector<float> advances;
    std::vector<GlyphOffset> offsets;
};

// A cluster covers text units [start, start + length) and glyph_count glyphs of its run starting
// at glyph_start.
struct Cluster {
    UINT32 start = 0, length = 0;
    std::int32_t run = -1;  // -1: no glyphs (a line break)
    UINT32 glyph_start = 0, glyph_count = 0;
    float width = 0;
    bool whitespace = false, newline = false, soft_hyphen = false, break_after = false, hard_after = false;
};

// Built by break_lines; positions and lengths are in UTF-16 units.
struct Line {
    UINT32 first = 0, end = 0;  // clusters [first, end)
    UINT32 visible_end = 0;  // clusters drawn (trimming drops the rest)
    float width = 0;  // without trailing whitespace (with the sign when trimmed)
    float trailing_width = 0;  // width of the trailing whitespace
    float x = 0, top = 0, height = 0, baseline = 0;
    bool trimmed = false;
    float sign_x = 0;
    UINT32 start_pos = 0, length = 0, trailing_length = 0, newline_length = 0;
};

bool is_newline(std::uint32_t cp) {
    // LF, CR, VT, FF, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
    return cp == 0x0A || cp == 0x0D || cp == 0x0B || cp == 0x0C || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool is_space(std::uint32_t cp) {
    // ASCII answered here: White_Space is TAB to CR and SPACE, and only SPACE is a separator.
    if (cp < 0x80) return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20;
    // Outside ASCII, tab, ICU's White_Space property and the space-separator category all count as
    // space.
    return cp == 0x09 || u_isUWhiteSpace(static_cast<UChar32>(cp)) ||
        u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

// Code points that stay with the run before them instead of choosing a font of their own.
bool joins_previous(std::uint32_t cp) {
    // Soft hyphen, zero-width space, joiners, word joiner, BOM, variation selectors and combining
    // marks never start a run of their own.
    if (cp < 0x80) return false;  // no marks in ASCII
    if (cp == 0xAD || cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0x2060 || cp == 0xFEFF) return true;
    if (cp >= 0xFE00 && cp <= 0xFE0F) return true;
    auto cat = u_charType(static_cast<UChar32>(cp));
    return cat == U_NON_SPACING_MARK || cat == U_ENCLOSING_MARK || cat == U_COMBINING_SPACING_MARK;
}

inline std::uint32_t code_point_at(const std::u16string& t, UINT32 i, UINT32* len) {
    // A valid high-low surrogate pair becomes one code point of length 2; a lone surrogate is
    // returned as itself with length 1. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    char16_t c = t[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
        *len = 2;
        return 0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) + (t[i + 1] - 0xDC00);
    }
    *len = 1;
    return c;
}

bool locale_matches(const std::u16string& mapping, const std::string& layout) {
    // An empty mapping locale matches every layout; otherwise the language subtags are compared
    // case-insensitively, so "en-GB" matches "en-US" but "ja-JP" does not.
    if (mapping.empty()) return true;
    std::string m = to_utf8(mapping);
    auto lang = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s.substr(0, s.find('-'));
    };
    return lang(m) == lang(layout);
}

// Line break iterators are costly to open; one per locale is kept for the thread.
UBreakIterator* line_breaker(const std::string& locale) {
    // A per-thread map, so an iterator is never shared between threads; all of them are closed
    // when the thread exits. A failed open returns null and is not cached.
    struct Breakers {
        std::map<std::string, UBreakIterator*> by_locale;
        ~Breakers() {
            for (auto& [l, bi] : by_locale) ubrk_close(bi);
        }
    };
    thread_local Breakers breakers;
    auto it = breakers.by_locale.find(locale);
    if (it != breakers.by_locale.end()) return it->second;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* bi = ubrk_open(UBRK_LINE, locale.c_str(), nullptr, 0, &status);
    if (U_FAILURE(status)) {
        if (bi) ubrk_close(bi);
        return nullptr;
    }
    breakers.by_locale.emplace(locale, bi);
    return bi;
}

}  // namespace

// A layout's settings plus its cached work: shaped and broken are cleared by setters and rebuilt
// by ensure, and breaks_found tracks whether clusters carry ICU break opportunities.
struct TextLayout::Impl {
    TextFormat::Impl format;
    std::u16string text;
    float max_width = 0, max_height = 0;
    std::vector<RangeValue<UINT32>> weights;
    std::vector<RangeValue<std::vector<FontAxisValue>>> axes;
    std::vector<RangeValue<std::shared_ptr<Typography>>> typographies;
    std::vector<RangeValue<Spacing>> spacings;
    LineSpacingMethod spacing_method = LineSpacingMethod::Default;
    float line_spacing = 0, line_baseline = 0;
    Trimming trimming;
    std::shared_ptr<InlineObject> sign;

    // Clearing shaped forces both reshaping and line breaking; clearing broken redoes only the
    // lines.
    bool shaped = false, broken = false, breaks_found = false;
    std::vector<ShapedRun> runs;
    std::vector<Cluster> clusters;
    std::vector<Line> lines;
    // Set by shape from the primary face for 'x', and used by every line unless uniform spacing is
    // on.
    float default_height = 0, default_baseline = 0;
    // The format's faces by weight and axis-value range (the range entry itself, which lives
    // as long); null faces: the format's family is missing.
    struct Primary {
        // Cache key: a weight plus the identity of an axis-values range entry (null for none).
        UINT32 weight = 0;
        const std::vector<FontAxisValue>* axes = nullptr;
        std::shared_ptr<const FaceList> faces;
    };
    std::vector<Primary> primary;

    // The last weight range over pos, else the format's weight.
    UINT32 weight_at(UINT32 pos) const {
        const UINT32* w = value_at(weights, pos);
        return w ? *w : format.weight;
    }
    const FaceList* primary_faces(UINT32 weight, const std::vector<FontAxisValue>* axis_values);
    std::shared_ptr<FontFace> fallback_face(std::uint32_t cp, UINT32 weight) const;
    const std::shared_ptr<FontFace>* face_ref(std::uint32_t cp, UINT32 pos, std::shared_ptr<FontFace>& spare);
    std::shared_ptr<FontFace> face_for_code_point(std::uint32_t cp, UINT32 pos) {
        std::shared_ptr<FontFace> spare;
        const std::shared_ptr<FontFace>* face = face_ref(cp, pos, spare);
        return face ? *face : nullptr;
    }
    void shape();
    // Break opportunities after each cluster (ICU's line breaking), found when first needed.
    void find_breaks();
    void break_lines();
    // The order matters: reshaping clears broken because lines index into clusters, which shape
    // rebuilds.
    void ensure() {
        if (!shaped) {
            shape();
            shaped = true;
            broken = false;
        }
        if (!broken) {
            break_lines();
            broken = true;
        }
    }
    // Sums cluster widths from the line's start; clusters past the line's end are not counted.
    float cluster_x(const Line& line, UINT32 cluster) const {
        float x = line.x;
        for (UINT32 c = line.first; c < cluster && c < line.end; ++c) x += clusters[c].width;
        return x;
    }
};

const FaceList* TextLayout::Impl::primary_faces(UINT32 weight, const std::vector<FontAxisValue>* axis_values) {
    // Axis values are matched by entry pointer, so two SetFontAxisValues calls with equal values
    // are separate keys. A missing family is cached as a null list. The returned pointer stays
    // valid across later pushes because the FaceList sits behind a shared_ptr.
    for (const auto& p : primary)
        if (p.weight == weight && p.axes == axis_values) return p.faces.get();
    static const std::vector<FontAxisValue> none;
    std::shared_ptr<const FaceList> faces;
    if (format.collection)
        faces = format.collection->impl()->matched_faces(format.family, weight, format.style,
                                                         axis_values ? *axis_values : none);
    primary.push_back({weight, axis_values, std::move(faces)});
    return primary.back().faces.get();
}

std::shared_ptr<FontFace> TextLayout::Impl::fallback_face(std::uint32_t cp, UINT32 weight) const {
    // Tries mappings in order, skipping those whose locale or ranges miss cp. A system mapping
    // takes fontconfig's first font with the glyph, with wght set to the weight; face_for drops
    // that value for faces without a wght axis. Other mappings try their families in the mapping's
    // collection, or the system one, matched by weight and the format's style.
    if (!format.fallback) return nullptr;
    for (const auto& m : format.fallback->mappings()) {
        if (!locale_matches(m.locale, format.locale)) continue;
        bool in = std::any_of(m.ranges.begin(), m.ranges.end(),
                              [&](const UnicodeRange& r) { return cp >= r.first && cp <= r.last; });
        if (!in) continue;
        if (m.system) {
            if (auto font = system_fallback_font(cp, format.locale))
                return face_for(font->first, font->second,
                                {{make_tag('w', 'g', 'h', 't'), static_cast<float>(weight)}});
            continue;
        }
        auto coll = m.collection ? m.collection : system_collection();
        for (const auto& fam : m.families) {
            auto index = coll->impl()->find(to_utf8(fam));
            if (!index) continue;
            FamilyEntry family;
            {
                std::lock_guard lock(coll->impl()->mutex);
                // The family is copied under the collection lock, since a concurrent find may grow
                // the families vector.
                family = coll->impl()->families[*index];
            }
            const FontEntry* e = match_font(family, weight, format.style);
            if (!e) continue;
            // Only a component face that has the glyph is accepted; otherwise the next family is
            // tried.
            if (auto face = component_face(*e, weight, {}, cp, false)) return face;
        }
    }
    return nullptr;
}

// The face for a code point at a position: the first primary face there with a glyph for it,
// else a fallback font's face (kept in `spare`), else the first primary face; null when there
// is no font at all. Primary faces are pointed at where the layout keeps them.
const std::shared_ptr<FontFace>* TextLayout::Impl::face_ref(std::uint32_t cp, UINT32 pos,
                                                            std::shared_ptr<FontFace>& spare) {
    // The pointer returned may point into the primary cache or at spare, so spare must outlive its
    // use.
    const UINT32 weight = weight_at(pos);
    const FaceList* faces = primary_faces(weight, value_at(axes, pos));
    if (faces) {
        for (const auto& face : *faces)
            if (face->impl().has_glyph(cp)) return &face;
    }
    spare = fallback_face(cp, weight);
    if (spare) return &spare;
    // When no font has the glyph, the first primary face is used, so the character shapes to that
    // face's .notdef instead of vanishing.
    if (faces && !faces->empty()) return &faces->front();
    return nullptr;
}

void TextLayout::Impl::shape() {
    // Itemises the text into runs of one face, typography and spacing, shapes each with HarfBuzz
    // into clusters, then marks whitespace and soft hyphens and resets break opportunities.
    runs.clear();
    clusters.clear();
    primary.clear();  // keyed by range entries, which may have moved
    const UINT32 n = static_cast<UINT32>(text.size());
    float size = format.size;

    // Default line height from the primary face.
    default_height = size * 1.2f;
    default_baseline = size * 0.9f;
    {
        // Line metrics come from the face chosen for 'x' at position 0. Example: upem 1000, ascent
        // 800, descent 200, gap 0, size 20 give a scale of 0.02, a height of 20 and a baseline of
        // 16.
        std::shared_ptr<FontFace> face = face_for_code_point('x', 0);
        if (face) {
            FontMetrics1 m;
            face->GetMetrics(&m);
            float scale = size / m.designUnitsPerEm;
            default_height = (m.ascent + m.descent + m.lineGap) * scale;
            default_baseline = m.ascent * scale;
        }
    }

    clusters.reserve(n);

    // Itemise: one item per stretch of one face, typography and spacing; line breaks alone.
    struct Item {
        UINT32 start, end;
        std::shared_ptr<FontFace> face;  // null: line break
    };
    std::vector<Item> items;
    // Where the weight or axis values in force may next change after a position: only range
    // ends and starts change what is in force.
    const auto next_change = [&](UINT32 pos) {
        std::uint64_t next = n;
        const auto consider = [&](const TextRange& r) {
            const std::uint64_t start = r.startPosition, end = start + r.length;
            if (start > pos && start < next) next = start;
            if (end > pos && end < next) next = end;
        };
        for (const auto& w : weights) consider(w.range);
        for (const auto& a : axes) consider(a.range);
        return static_cast<UINT32>(next);
    };
    // The primary list is reused until faces_end, saving a cache search for every code point.
    const FaceList* faces = nullptr;  // the primary faces in force before `faces_end`
    UINT32 faces_end = 0;
    for (UINT32 i = 0; i < n;) {
        UINT32 len = 1;
        std::uint32_t cp = code_point_at(text, i, &len);
        if (is_newline(cp)) {
            // CR LF is one break.
            if (cp == 0x0D && i + 1 < n && text[i + 1] == 0x0A) len = 2;
            items.push_back({i, i + len, nullptr});
            i += len;
            continue;
        }
        std::shared_ptr<FontFace> spare;
        const std::shared_ptr<FontFace>* face = nullptr;
        // Marks and joiners stay in the previous item; spaces do too when its face has them, so a
        // line of fallback text is not split at every space.
        bool joins = !items.empty() && items.back().face && items.back().end == i &&
            (joins_previous(cp) || (is_space(cp) && items.back().face->impl().has_glyph(cp)));
        if (joins) {
            face = &items.back().face;
        } else {
            if (i >= faces_end) {
                faces = primary_faces(weight_at(i), value_at(axes, i));
                faces_end = next_change(i);
            }
            if (faces) {
                for (const auto& f : *faces)
                    if (f->impl().has_glyph(cp)) {
                        face = &f;
                        break;
                    }
            }
            // face_ref repeats the primary search and then tries fallback fonts.
            if (!face) face = face_ref(cp, i, spare);  // fallback
        }
        // Returns before shaping, so the items gathered so far are dropped and the layout has no
        // clusters.
        if (!face) return;  // no font at all: nothing can be shaped
        // Merges into the previous item only when it is adjacent and has the same face, the same
        // typography range entry (compared by pointer) and equal spacing.
        bool same = !items.empty() && items.back().face == *face && items.back().end == i &&
            value_at(typographies, i) == value_at(typographies, items.back().start) && [&] {
                const Spacing* a = value_at(spacings, i);
                const Spacing* b = value_at(spacings, items.back().start);
                return (a ? *a : Spacing{}) == (b ? *b : Spacing{});
            }();
        if (same) items.back().end = i + len;
        else items.push_back({i, i + len, *face});
        i += len;
    }

    // One shaping buffer per thread: creating one per layout costs as much as shaping a label.
    struct Buffer {
        hb_buffer_t* b = hb_buffer_create();
        ~Buffer() { hb_buffer_destroy(b); }
    };
    // One buffer per thread, cleared between items and after the last one.
    thread_local Buffer shaping;
    hb_buffer_t* buf = shaping.b;
    for (const auto& item : items) {
        if (!item.face) {
            Cluster c;
            c.start = item.start;
            c.length = item.end - item.start;
            c.newline = true;
            c.whitespace = true;
            clusters.push_back(c);
            continue;
        }
        hb_buffer_clear_contents(buf);
        // The whole text goes in as context, so shaping at an item's edges sees its neighbours,
        // and the cluster values are indices into the whole text.
        hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(n), item.start,
                            static_cast<int>(item.end - item.start));
        hb_buffer_guess_segment_properties(buf);
        // The script and language are guessed first, then the direction is forced to
        // left-to-right.
        hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
        hb_buffer_set_language(buf, hb_language_from_string(format.locale.c_str(), -1));
        // Default-ignorable characters such as joiners produce no glyphs, so their units fold into
        // neighbouring clusters.
        hb_buffer_set_flags(buf, static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES));
        std::vector<hb_feature_t> features;
        // Every feature of the item's typography applies to the whole item.
        if (const auto* typo = value_at(typographies, item.start); typo && *typo) {
            for (const auto& f : (*typo)->features())
                features.push_back({f.nameTag, f.parameter, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
        }
        FontFace::Impl& fi = item.face->impl();
        hb_shape(fi.font, buf, features.data(), static_cast<unsigned>(features.size()));
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        // The hb font's scale is upem, so size / upem converts to layout units. Example: size 16,
        // upem 2048, advance 1229 gives about 9.6.
        float scale = size / fi.upem;
        const Spacing* sp = value_at(spacings, item.start);
        Spacing spacing = sp ? *sp : Spacing{};

        ShapedRun run;
        run.face = item.face;
        run.em = size;
        run.glyphs.resize(count);
        run.advances.resize(count);
        run.offsets.resize(count);
        for (unsigned k = 0; k < count; ++k) {
            run.glyphs[k] = static_cast<std::uint16_t>(info[k].codepoint);
            run.advances[k] = static_cast<float>(pos[k].x_advance) * scale;
            run.offsets[k] = {static_cast<float>(pos[k].x_offset) * scale, static_cast<float>(pos[k].y_offset) * scale};
        }
        const bool spaced = spacing.leading != 0 || spacing.trailing != 0 || spacing.minimum != 0;
        const std::int32_t run_index = static_cast<std::int32_t>(runs.size());
        // Glyphs with equal cluster values form one Cluster; with left-to-right shaping, cluster
        // values never decrease along the buffer.
        for (unsigned g = 0; g < count;) {
            const UINT32 cl = info[g].cluster;
            float w = 0;
            unsigned g_end = g;
            for (; g_end < count && info[g_end].cluster == cl; ++g_end) w += run.advances[g_end];
            // A cluster extends to the next cluster's start, or to the item's end for the last
            // one.
            UINT32 next = g_end < count ? info[g_end].cluster : item.end;
            // Made in place: a copy from the stack stalls on its partial writes.
            Cluster& c = clusters.emplace_back();
            // The first cluster starts at the item's start, so units that produced no glyphs still
            // belong to some cluster.
            c.start = (g == 0) ? item.start : cl;
            c.length = next - c.start;
            c.run = run_index;
            c.glyph_start = g;
            c.glyph_count = g_end - g;
            // Leading is added as an offset to the cluster's first glyph, and leading plus
            // trailing to its last glyph's advance; a width below the minimum is padded. Example:
            // width 5, leading 1, trailing 1, minimum 10: the width becomes 7 and is padded to 10,
            // so the last advance grows by 5.
            if (spaced) {
                // The cluster's last glyph takes the spacing.
                float& last = run.advances[g_end - 1];
                run.offsets[g].advanceOffset += spacing.leading;
                last += spacing.leading + spacing.trailing;
                w += spacing.leading + spacing.trailing;
                if (w < spacing.minimum) {
                    last += spacing.minimum - w;
                    w = spacing.minimum;
                }
            }
            c.width = w;
            g = g_end;
        }
        runs.push_back(std::move(run));
    }
    hb_buffer_clear_contents(buf);

    for (auto& c : clusters) {
        // A cluster is whitespace only if every code point in it is a space or a line break; a
        // soft hyphen must be its last unit.
        bool ws = true;
        for (UINT32 i = c.start; i < c.start + c.length && ws; ++i) {
            UINT32 l = 1;
            std::uint32_t cp = code_point_at(text, i, &l);
            if (!is_space(cp) && !is_newline(cp)) ws = false;
        }
        c.whitespace = ws;
        c.soft_hyphen = c.length > 0 && text[c.start + c.length - 1] == 0xAD;
        // Until the break opportunities are found: a line break character always ends its line,
        // and no other character ever forces a break.
        c.break_after = false;
        c.hard_after = c.newline;
    }
    // Cleared so the next find_breaks recomputes over the new clusters.
    breaks_found = false;
}

void TextLayout::Impl::find_breaks() {
    // Runs ICU line breaking once per shaping. Boundaries are marked at the position before which
    // they fall, 2 for hard breaks, and read at each cluster's end. Without an iterator no soft
    // breaks exist, and line break clusters still end their lines.
    if (breaks_found) return;
    breaks_found = true;
    const UINT32 n = static_cast<UINT32>(text.size());
    if (n == 0) return;
    // n + 1 entries, because ICU reports a boundary at the end of the text.
    std::vector<std::uint8_t> breaks(n + 1, 0);  // 1 soft, 2 hard, before position
    UBreakIterator* bi = line_breaker(format.locale);
    UErrorCode status = U_ZERO_ERROR;
    if (bi) ubrk_setText(bi, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(n), &status);
    if (bi && U_SUCCESS(status)) {
        for (int32_t b = ubrk_next(bi); b != UBRK_DONE; b = ubrk_next(bi)) {
            int32_t rule = ubrk_getRuleStatus(bi);
            breaks[static_cast<UINT32>(b)] = (rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT) ? 2 : 1;
        }
        // The iterator is cached per thread and outlives the layout, so the text is detached here.
        ubrk_setText(bi, nullptr, 0, &status);  // the text goes away with the layout
    }
    for (auto& c : clusters) {
        const UINT32 end = c.start + c.length;
        c.break_after = breaks[end] != 0;
        c.hard_after = breaks[end] == 2 || c.newline;
    }
}

void TextLayout::Impl::break_lines() {
    // Greedy breaking: each line takes clusters until a line break cluster, a hard break or an
    // overflow, then positions, trims and aligns every line.
    lines.clear();
    const bool wrap = format.wrapping == WordWrapping::Wrap;
    // A line that may not wrap ends only at line break characters: the opportunities are not needed.
    if (wrap) find_breaks();
    const UINT32 count = static_cast<UINT32>(clusters.size());
    auto finish = [&](UINT32 first, UINT32 end) {
        Line line;
        line.first = first;
        line.end = end;
        line.visible_end = end;
        lines.push_back(line);
    };
    UINT32 first = 0;
    while (first < count) {
        float width = 0;
        std::optional<UINT32> last_break;
        UINT32 c = first;
        UINT32 end = count;
        for (; c < count; ++c) {
            const Cluster& cl = clusters[c];
            if (cl.newline) {
                end = c + 1;
                break;
            }
            // Only a non-whitespace cluster can overflow, so trailing spaces hang past the edge,
            // and never the first cluster of a line, so every line takes at least one. Example:
            // max 50 with "ab"(30), " "(5), "cd"(30): at "cd" the width 35 + 30 exceeds 50, the
            // break after the space is taken, and "cd" starts the next line.
            if (wrap && !cl.whitespace && c > first && width + cl.width > max_width + kFitTolerance) {
                end = last_break ? *last_break + 1 : c;
                break;
            }
            width += cl.width;
            // A hard break ends the line except after the last cluster, where an extra empty line
            // would follow.
            if (cl.hard_after && c + 1 < count) {
                end = c + 1;
                break;
            }
            if (cl.break_after) last_break = c;
        }
        // The loop ran to the end of the text, so the line does too.
        if (c == count) end = count;
        finish(first, end);
        first = end;
    }
    // An empty text, or one that ends with a line break, has a last empty line.
    if (lines.empty() || clusters.back().newline) finish(count, count);

    float top = 0;
    InlineObjectMetrics sign_metrics;
    if (sign) sign->GetMetrics(&sign_metrics);
    for (auto& line : lines) {
        // One pass: the width up to the last inked cluster is the running total just after it.
        float total = 0;
        line.width = 0;
        UINT32 ink_length = 0;  // units up to the last inked cluster
        for (UINT32 c = line.first; c < line.end; ++c) {
            const Cluster& cl = clusters[c];
            total += cl.width;
            // length, trailing_length and newline_length start from 0 in each freshly built line.
            line.length += cl.length;
            if (!cl.whitespace) {
                line.width = total;
                ink_length = line.length;
            }
            if (cl.newline) line.newline_length += cl.length;
        }
        line.trailing_length = line.length - ink_length;
        line.trailing_width = total - line.width;
        line.start_pos = line.first < count ? clusters[line.first].start : static_cast<UINT32>(text.size());
        // Trimming happens only when the inked width exceeds the maximum. Clusters are kept while
        // they fit beside the sign, trailing whitespace is dropped, and the sign follows them.
        // Example: max 100, sign 10 and clusters 40, 40, 40 keep two, so sign_x is 80 and the
        // width is 90.
        if (trimming.granularity != TrimmingGranularity::None && line.width > max_width + kFitTolerance) {
            float e = sign ? sign_metrics.width : 0;
            // Keep the clusters that fit beside the sign.
            float kept = 0;
            UINT32 c = line.first;
            for (; c < line.end; ++c) {
                if (kept + clusters[c].width > max_width - e + 0.001f) break;
                kept += clusters[c].width;
            }
            UINT32 visible = c;
            while (visible > line.first && clusters[visible - 1].whitespace) --visible;
            line.visible_end = visible;
            line.sign_x = 0;
            for (UINT32 k = line.first; k < visible; ++k) line.sign_x += clusters[k].width;
            line.width = line.sign_x + e;
            line.trimmed = true;
        }
        // Uniform spacing gives every line the same height and baseline; otherwise the face
        // defaults from shaping are used.
        if (spacing_method == LineSpacingMethod::Uniform) {
            line.height = line_spacing;
            line.baseline = line_baseline;
        } else {
            line.height = default_height;
            line.baseline = default_baseline;
        }
        // Alignment is measured against max_width, so a line wider than that gets a negative x
        // when trailing or centred.
        switch (format.alignment) {
        case TextAlignment::Trailing: line.x = max_width - line.width; break;
        case TextAlignment::Center: line.x = (max_width - line.width) * 0.5f; break;
        default: line.x = 0; break;
        }
        // Lines stack from 0 with no gaps.
        line.top = top;
        top += line.height;
    }
}

// ---- the ellipsis sign -----------------------------------------------------------------------

namespace {

// Draws fixed glyphs of one face at one em size; its width is the sum of their scaled advances.
class EllipsisSign final : public InlineObject {
public:
    EllipsisSign(std::shared_ptr<FontFace> face, float em, std::vector<std::uint16_t> glyphs)
        : face_(std::move(face)), em_(em), glyphs_(std::move(glyphs)) {
        FontMetrics1 m;
        face_->GetMetrics(&m);
        // Advances come in design units and are scaled by em / upem.
        float scale = em_ / m.designUnitsPerEm;
        std::vector<std::int32_t> adv(glyphs_.size());
        face_->GetDesignGlyphAdvances(static_cast<UINT32>(glyphs_.size()), glyphs_.data(), adv.data());
        for (auto a : adv) {
            advances_.push_back(static_cast<float>(a) * scale);
            width_ += static_cast<float>(a) * scale;
        }
        baseline_ = m.ascent * scale;
        height_ = (m.ascent + m.descent) * scale;
    }
    HRESULT Draw(void* context, TextRenderer* renderer, float x, float y, bool, bool, void* effect) override {
        GlyphRun run;
        run.fontFace = face_;
        run.fontEmSize = em_;
        run.glyphIndices = glyphs_;
        run.glyphAdvances = advances_;
        run.glyphOffsets.assign(glyphs_.size(), GlyphOffset{});
        // x and y give the object's top left corner, so the baseline offset is added before
        // drawing the glyphs.
        return renderer->DrawGlyphRun(context, x, y + baseline_, MeasuringMode::Natural, &run, nullptr, effect);
    }
    HRESULT GetMetrics(InlineObjectMetrics* m) override {
        *m = {width_, height_, baseline_, false};
        return S_OK;
    }

private:
    std::shared_ptr<FontFace> face_;
    float em_;
    std::vector<std::uint16_t> glyphs_;
    std::vector<float> advances_;
    float width_ = 0, baseline_ = 0, height_ = 0;
};

std::shared_ptr<InlineObject> make_sign(TextLayout::Impl& impl) {
    // Uses the face the layout would choose for U+2026 at position 0; when that face has no glyph
    // for it, three periods stand in.
    std::shared_ptr<FontFace> face = impl.face_for_code_point(0x2026, 0);
    if (!face) return nullptr;
    std::uint32_t cp = 0x2026;
    std::uint16_t g = 0;
    face->GetGlyphIndices(&cp, 1, &g);
    std::vector<std::uint16_t> glyphs;
    if (g != 0) {
        glyphs.push_back(g);
    } else {
        cp = '.';
        face->GetGlyphIndices(&cp, 1, &g);
        glyphs.assign(3, g);
    }
    return std::make_shared<EllipsisSign>(face, impl.format.size, std::move(glyphs));
}

}  // namespace

// ---- formats and layouts -----------------------------------------------------------------------

HRESULT Factory::CreateTextFormat(const char16_t* family, const std::shared_ptr<FontCollection>& collection,
                                  UINT32 weight, FontStyle style, UINT32 stretch, float size, const char16_t* locale,
                                  std::shared_ptr<TextFormat>* format) {
    // Written as !(size > 0) so a NaN size is also rejected; weights must lie between 1 and 999.
    if (!family || !(size > 0) || weight < 1 || weight > 999) return E_INVALIDARG;
    auto impl = std::make_shared<TextFormat::Impl>();
    impl->family = to_utf8(family);
    // A null collection means the system collection, and a null locale means "en-US".
    impl->collection = collection ? collection : system_collection();
    impl->weight = weight;
    impl->style = style;
    impl->stretch = stretch;
    impl->size = size;
    impl->locale = locale ? to_utf8(locale) : std::string("en-US");
    *format = std::make_shared<TextFormat>(std::move(impl));
    return S_OK;
}

HRESULT TextFormat::SetFontFallback(const std::shared_ptr<FontFallback>& fallback) {
    impl_->fallback = fallback;
    return S_OK;
}
HRESULT TextFormat::SetWordWrapping(WordWrapping w) {
    impl_->wrapping = w;
    return S_OK;
}
HRESULT TextFormat::SetTextAlignment(TextAlignment a) {
    impl_->alignment = a;
    return S_OK;
}
TextAlignment TextFormat::GetTextAlignment() const { return impl_->alignment; }

HRESULT Factory::CreateTextLayout(const char16_t* text, UINT32 length, const std::shared_ptr<TextFormat>& format,
                                  float maxWidth, float maxHeight, std::shared_ptr<TextLayout>* layout) {
    // NaN maximums are rejected; null text is allowed only with a length of 0.
    if (!format || (!text && length > 0) || !(maxWidth >= 0) || !(maxHeight >= 0)) return E_INVALIDARG;
    auto impl = std::make_unique<TextLayout::Impl>();
    // The layout copies the format's settings.
    impl->format = *format->impl();
    impl->text.assign(text ? text : u"", length);
    impl->max_width = maxWidth;
    impl->max_height = maxHeight;
    *layout = std::make_shared<TextLayout>(std::move(impl));
    return S_OK;
}

HRESULT Factory::CreateEllipsisTrimmingSign(const TextFormat& format, std::shared_ptr<InlineObject>* sign) {
    // A layout with only the format, and no text or ranges, so the sign uses the format's family
    // and weight with no axis values.
    TextLayout::Impl impl;
    impl.format = *format.impl();
    *sign = make_sign(impl);
    return *sign ? S_OK : E_FAIL;
}

HRESULT Factory::CreateEllipsisTrimmingSign(const TextLayout& layout, std::shared_ptr<InlineObject>* sign) {
    *sign = make_sign(layout.impl());
    return *sign ? S_OK : E_FAIL;
}

TextLayout::TextLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextLayout::~TextLayout() = default;

namespace {
// A start past the text's end is allowed only for an empty range.
bool range_ok(const std::u16string& text, TextRange r) { return r.startPosition <= text.size() || r.length == 0; }
}  // namespace

HRESULT TextLayout::SetFontAxisValues(const FontAxisValue* values, UINT32 count, TextRange range) {
    if (!range_ok(impl_->text, range) || (!values && count)) return E_INVALIDARG;
    // Setters append range entries and clear shaped, so the next query reshapes and rebreaks
    // through ensure.
    impl_->axes.push_back({range, std::vector<FontAxisValue>(values, values + count)});
    impl_->shaped = false;
    return S_OK;
}
HRESULT TextLayout::SetFontWeight(UINT32 weight, TextRange range) {
    if (!range_ok(impl_->text, range) || weight < 1 || weight > 999) return E_INVALIDARG;
    impl_->weights.push_back({range, weight});
    impl_->shaped = false;
    return S_OK;
}
HRESULT TextLayout::SetLineSpacing(LineSpacingMethod method, float spacing, float baseline) {
    // Uniform spacing needs a positive height; for other methods the values are stored but
    // break_lines does not use them.
    if (method == LineSpacingMethod::Uniform && !(spacing > 0)) return E_INVALIDARG;
    impl_->spacing_method = method;
    impl_->line_spacing = spacing;
    impl_->line_baseline = baseline;
    impl_->broken = false;
    return S_OK;
}
HRESULT TextLayout::SetCharacterSpacing(float leading, float trailing, float minimum, TextRange range) {
    if (!range_ok(impl_->text, range) || minimum < 0) return E_INVALIDARG;
    impl_->spacings.push_back({range, Spacing{leading, trailing, minimum}});
    impl_->shaped = false;
    return S_OK;
}
HRESULT TextLayout::SetTypography(const std::shared_ptr<Typography>& typography, TextRange range) {
    if (!range_ok(impl_->text, range)) return E_INVALIDARG;
    impl_->typographies.push_back({range, typography});
    impl_->shaped = false;
    return S_OK;
}
HRESULT TextLayout::SetMaxWidth(float width) {
    if (!(width >= 0)) return E_INVALIDARG;
    impl_->max_width = width;
    impl_->broken = false;
    return S_OK;
}
HRESULT TextLayout::SetMaxHeight(float height) {
    if (!(height >= 0)) return E_INVALIDARG;
    impl_->max_height = height;
    impl_->broken = false;
    return S_OK;
}
HRESULT TextLayout::SetTrimming(const Trimming* trimming, const std::shared_ptr<InlineObject>& sign) {
    if (!trimming) return E_INVALIDARG;
    impl_->trimming = *trimming;
    impl_->sign = sign;
    impl_->broken = false;
    return S_OK;
}
HRESULT TextLayout::SetTextAlignment(TextAlignment a) {
    impl_->format.alignment = a;
    impl_->broken = false;
    return S_OK;
}
HRESULT TextLayout::SetWordWrapping(WordWrapping w) {
    impl_->format.wrapping = w;
    impl_->broken = false;
    return S_OK;
}
float TextLayout::GetMaxWidth() const { return impl_->max_width; }
float TextLayout::GetMaxHeight() const { return impl_->max_height; }
TextAlignment TextLayout::GetTextAlignment() const { return impl_->format.alignment; }

HRESULT TextLayout::GetMetrics(TextMetrics* m) {
    // Width is the widest line's width and height is the sum of line heights, not clipped by
    // max_height; left is the smallest line x.
    impl_->ensure();
    *m = {};
    float left = impl_->lines.empty() ? 0 : impl_->lines[0].x;
    for (const auto& line : impl_->lines) {
        m->width = std::max(m->width, line.width);
        m->widthIncludingTrailingWhitespace =
            std::max(m->widthIncludingTrailingWhitespace, line.width + line.trailing_width);
        m->height += line.height;
        left = std::min(left, line.x);
    }
    m->left = left;
    m->layoutWidth = impl_->max_width;
    m->layoutHeight = impl_->max_height;
    m->lineCount = static_cast<UINT32>(impl_->lines.size());
    return S_OK;
}

HRESULT TextLayout::GetLineMetrics(LineMetrics* metrics, UINT32 maxCount, UINT32* actualCount) {
    impl_->ensure();
    *actualCount = static_cast<UINT32>(impl_->lines.size());
    // actualCount is set even on failure, so the caller can size its buffer and call again.
    if (!metrics || maxCount < *actualCount) return E_NOT_SUFFICIENT_BUFFER;
    for (UINT32 i = 0; i < *actualCount; ++i) {
        const Line& l = impl_->lines[i];
        metrics[i] = {l.length, l.trailing_length, l.newline_length, l.height, l.baseline, l.trimmed};
    }
    return S_OK;
}

HRESULT TextLayout::GetClusterMetrics(ClusterMetrics* metrics, UINT32 maxCount, UINT32* actualCount) {
    impl_->ensure();
    // Needed because a layout that does not wrap skips find_breaks in break_lines; cluster lengths
    // are narrowed to 16 bits.
    impl_->find_breaks();
    *actualCount = static_cast<UINT32>(impl_->clusters.size());
    if (!metrics || maxCount < *actualCount) return E_NOT_SUFFICIENT_BUFFER;
    for (UINT32 i = 0; i < *actualCount; ++i) {
        const Cluster& c = impl_->clusters[i];
        metrics[i] = {
            c.width, static_cast<std::uint16_t>(c.length), c.break_after, c.whitespace, c.newline, c.soft_hyphen,
            false};
    }
    return S_OK;
}

namespace {

// hr is returned after skip calls pass untouched; times counts the failures, and a value of 0 or
// less never runs out.
struct InjectedFault {
    HRESULT hr = S_OK;
    int skip = 0;
    int times = 0;
};

struct Injection {
    std::mutex m;
    std::map<std::string, InjectedFault, std::less<>> faults;
};

Injection& injection() {
    static Injection i;
    return i;
}

// The failure due now for the call, which it uses up.
std::optional<HRESULT> injected(std::string_view call) {
    // Example: skip 1 and times 2 let the first call pass, fail the next two, then remove the
    // fault so later calls pass.
    Injection& i = injection();
    std::lock_guard lock(i.m);
    auto it = i.faults.find(call);
    if (it == i.faults.end()) return std::nullopt;
    InjectedFault& f = it->second;
    if (f.skip > 0) {
        --f.skip;
        return std::nullopt;
    }
    const HRESULT hr = f.hr;
    if (f.times > 0 && --f.times == 0) i.faults.erase(it);
    return hr;
}

}  // namespace

namespace testing {

void inject_failure(std::string call, HRESULT hr, int times, int skip) {
    Injection& i = injection();
    std::lock_guard lock(i.m);
    // Replaces any earlier fault registered for the same call.
    i.faults[std::move(call)] = InjectedFault{hr, skip, times};
}

void clear_injected_failures() {
    Injection& i = injection();
    std::lock_guard lock(i.m);
    i.faults.clear();
}

}  // namespace testing

HRESULT TextLayout::HitTestTextPosition(UINT32 position, bool trailing, float* x, float* y, HitTestMetrics* m) {
    if (const auto hr = injected("HitTestTextPosition")) return *hr;
    impl_->ensure();
    const auto& lines = impl_->lines;
    const auto& clusters = impl_->clusters;
    // break_lines always makes at least one line, so lines.back() exists; the line is the first
    // whose end lies past position, else the last.
    const Line* line = &lines.back();
    for (const auto& l : lines)
        if (position < l.start_pos + l.length) {
            line = &l;
            break;
        }
    *m = {};
    m->top = line->top;
    m->height = line->height;
    m->textPosition = position;
    float cx = line->x;
    for (UINT32 c = line->first; c < line->end; ++c) {
        const Cluster& cl = clusters[c];
        if (position >= cl.start && position < cl.start + cl.length) {
            m->textPosition = cl.start;
            m->length = cl.length;
            m->left = cx;
            m->width = cl.width;
            m->isText = !cl.newline;
            // Clusters past the visible end were cut by trimming.
            m->isTrimmed = c >= line->visible_end;
            *x = trailing ? cx + cl.width : cx;
            *y = line->top;
            return S_OK;
        }
        cx += cl.width;
    }
    // A position with no cluster on the line, such as the text's end, maps to the line's end with
    // zero width.
    m->left = cx;
    *x = cx;
    *y = line->top;
    return S_OK;
}

HRESULT TextLayout::HitTestPoint(float x, float y, bool* trailing, bool* inside, HitTestMetrics* m) {
    impl_->ensure();
    const auto& lines = impl_->lines;
    const auto& clusters = impl_->clusters;
    const Line* line = &lines.back();
    // y picks the first line whose bottom lies below it, so points above the text hit the first
    // line and points below hit the last.
    bool y_inside = y >= 0 && y < lines.back().top + lines.back().height;
    for (const auto& l : lines)
        if (y < l.top + l.height) {
            line = &l;
            break;
        }
    *m = {};
    m->top = line->top;
    m->height = line->height;
    *trailing = false;
    float cx = line->x;
    UINT32 last = line->end;
    while (last > line->first && clusters[last - 1].newline) --last;
    for (UINT32 c = line->first; c < last; ++c) {
        const Cluster& cl = clusters[c];
        if (x < cx + cl.width || c + 1 == last) {
            m->textPosition = cl.start;
            m->length = cl.length;
            m->left = cx;
            m->width = cl.width;
            m->isText = true;
            *trailing = x >= cx + cl.width * 0.5f;
            *inside = y_inside && x >= line->x && x < cx + cl.width;
            return S_OK;
        }
        cx += cl.width;
    }
    // A line with no hit targets (an empty or break-only line) reports its start position.
    m->textPosition = line->start_pos;
    m->left = line->x;
    *inside = false;
    return S_OK;
}

HRESULT TextLayout::HitTestTextRange(UINT32 position, UINT32 length, float ox, float oy, HitTestMetrics* metrics,
                                     UINT32 maxCount, UINT32* actualCount) {
    if (const auto hr = injected("HitTestTextRange")) return *hr;
    impl_->ensure();
    std::vector<HitTestMetrics> out;
    // Each line that the range touches gives one rectangle spanning the selected clusters; an
    // empty range gives a caret on the line holding position, or on the last line.
    const UINT32 end = position + length;
    for (const auto& line : impl_->lines) {
        UINT32 ls = line.start_pos, le = line.start_pos + line.length;
        if (length == 0 ? !(position >= ls && (position < le || &line == &impl_->lines.back()))
                        : (end <= ls || position >= le))
            continue;
        float x0 = -1, x1 = line.x;
        float cx = line.x;
        UINT32 first_pos = 0, last_pos = 0;
        for (UINT32 c = line.first; c < line.end; ++c) {
            const Cluster& cl = impl_->clusters[c];
            // Clusters overlapping the range are selected, so a range that starts inside a cluster
            // selects all of it.
            bool in = cl.start + cl.length > position && cl.start < std::max(end, position + 1);
            if (in && length > 0) {
                if (x0 < 0) x0 = cx, first_pos = cl.start;
                x1 = cx + cl.width;
                last_pos = cl.start + cl.length;
            }
            cx += cl.width;
        }
        if (length == 0) {
            float x = 0, y = 0;
            HitTestMetrics hm;
            // Injected failures of HitTestTextPosition pass through to this caller.
            if (const HRESULT hr = HitTestTextPosition(position, false, &x, &y, &hm); hr < 0) return hr;
            x0 = x1 = x;
            first_pos = last_pos = position;
        }
        // A line with no selected cluster adds no rectangle.
        if (x0 < 0) continue;
        HitTestMetrics hm;
        hm.textPosition = first_pos;
        hm.length = last_pos - first_pos;
        hm.left = x0 + ox;
        hm.top = line.top + oy;
        hm.width = x1 - x0;
        hm.height = line.height;
        hm.isText = true;
        out.push_back(hm);
    }
    *actualCount = static_cast<UINT32>(out.size());
    if (!metrics || maxCount < out.size()) return E_NOT_SUFFICIENT_BUFFER;
    std::copy(out.begin(), out.end(), metrics);
    return S_OK;
}

HRESULT TextLayout::Draw(void* context, TextRenderer* renderer, float ox, float oy) {
    if (!renderer) return E_INVALIDARG;
    // Draws each line's visible clusters, grouping consecutive clusters of one run into one glyph
    // run, then the sign after the kept clusters; the first renderer failure stops drawing.
    impl_->ensure();
    const auto& clusters = impl_->clusters;
    for (const auto& line : impl_->lines) {
        float baseline_y = oy + line.top + line.baseline;
        float x = ox + line.x;
        UINT32 c = line.first;
        while (c < line.visible_end) {
            // Line breaks and clusters with no glyphs only move x forward.
            if (clusters[c].run < 0 || clusters[c].glyph_count == 0) {
                x += clusters[c].width;
                ++c;
                continue;
            }
            const ShapedRun& shaped = impl_->runs[static_cast<std::size_t>(clusters[c].run)];
            GlyphRun run;
            run.fontFace = shaped.face;
            run.fontEmSize = shaped.em;
            float start_x = x;
            std::int32_t r = clusters[c].run;
            // A run's clusters hold consecutive glyphs, so the stretch drawn is one slice.
            const UINT32 first_glyph = clusters[c].glyph_start;
            UINT32 end_glyph = first_glyph;
            while (c < line.visible_end && clusters[c].run == r) {
                end_glyph = clusters[c].glyph_start + clusters[c].glyph_count;
                x += clusters[c].width;
                ++c;
            }
            run.glyphIndices.assign(shaped.glyphs.begin() + first_glyph, shaped.glyphs.begin() + end_glyph);
            run.glyphAdvances.assign(shaped.advances.begin() + first_glyph, shaped.advances.begin() + end_glyph);
            run.glyphOffsets.assign(shaped.offsets.begin() + first_glyph, shaped.offsets.begin() + end_glyph);
            // An empty slice is skipped; x has already moved past its clusters.
            if (run.glyphIndices.empty()) continue;
            HRESULT hr =
                renderer->DrawGlyphRun(context, start_x, baseline_y, MeasuringMode::Natural, &run, nullptr, nullptr);
            if (failed(hr)) return hr;
        }
        if (line.trimmed && impl_->sign) {
            InlineObjectMetrics sm;
            impl_->sign->GetMetrics(&sm);
            // The sign's top is set so that its baseline meets the line's baseline, since
            // EllipsisSign::Draw adds its baseline back.
            HRESULT hr = renderer->DrawInlineObject(context, ox + line.x + line.sign_x, baseline_y - sm.baseline,
                                                    impl_->sign.get(), false, false, nullptr);
            if (failed(hr)) return hr;
        }
    }
    return S_OK;
}

}  // namespace ft::dwrite
