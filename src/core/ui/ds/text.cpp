/*
 * Lays out interface text with DirectWrite over a font collection that is built once from the
 * stored WOFF2 fonts, then measures, caches, kerns and trims the results. layout_text is the
 * central path: it resolves the font set, a per-thread font fallback for the language, the snapped
 * line placement and the emphasis ranges converted to UTF-16, then builds a layout and settles
 * soft hyphens over repeated layouts. layout_cached keys a thread-local map on every input that
 * affects a measure and calls layout_text on a miss. The styled entry points take the fallback
 * fonts and tag from the installed language source. A TextBackend set through set_text_backend
 * takes over layout and fitting, and layout_for_width and undo_fitting trim one line to a width
 * with an ellipsis and restore it.
 */
#include "core/ui/ds/text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

// Byte arrays and their lengths defined outside this file; only stored_fonts reads them, and only
// when no override is set.
extern "C" const unsigned char ft_font_manrope[];
extern "C" const unsigned long long ft_font_manrope_size;
extern "C" const unsigned char ft_font_manrope_ext[];
extern "C" const unsigned long long ft_font_manrope_ext_size;
extern "C" const unsigned char ft_font_instrument_serif[];
extern "C" const unsigned long long ft_font_instrument_serif_size;

namespace ft::text {

using dwrite::failed;
using dwrite::HRESULT;

namespace {

// Variable-font weight axis tag; make_layout sets it together with the font weight so the sans
// face's axis matches the requested weight.
constexpr std::uint32_t kWght = dwrite::make_tag('w', 'g', 'h', 't');
// Always used as the layout height, and as the width when no max width is given, so only an
// explicit max width makes lines wrap.
constexpr float kNoLimit = 1000000.0f;

// system_error wraps an HRESULT under the failing call's name; named_failure also attaches that
// name as context, for the factory, loader, unpacking and collection steps.
Error system_error(std::string_view call, HRESULT hr) { return Error::hresult(call, static_cast<std::uint32_t>(hr)); }
Error named_failure(std::string_view call, HRESULT hr) { return system_error(call, hr).context(std::string(call)); }

float nearest(float v) { return std::round(v); }  // halves away from zero

// ---- the stored fonts ----------------------------------------------------------------------

std::mutex stored_mutex;
// When set by detail::set_stored_fonts_for_testing, it replaces the linked fonts; because font_set
// builds only once, it matters only if set before the first font_set call.
std::optional<std::vector<std::vector<std::uint8_t>>> stored_override;
// Counts font set builds; font_set's one-time initializer increments it under stored_mutex and
// detail::font_set_builds reads it.
int builds = 0;

// Override spans point into stored_override's vectors, so the override must not be replaced while
// the returned spans are in use.
std::vector<std::span<const std::uint8_t>> stored_fonts() {
    std::lock_guard lock(stored_mutex);
    if (stored_override) {
        std::vector<std::span<const std::uint8_t>> out;
        for (const auto& f : *stored_override) out.emplace_back(f);
        return out;
    }
    // Manrope (its Latin part, then the Latin Extended part that serves Polish), then
    // Instrument Serif italic.
    return {{ft_font_manrope, static_cast<std::size_t>(ft_font_manrope_size)},
            {ft_font_manrope_ext, static_cast<std::size_t>(ft_font_manrope_ext_size)},
            {ft_font_instrument_serif, static_cast<std::size_t>(ft_font_instrument_serif_size)}};
}

// Creates a factory, registers an in-memory loader, unpacks each stored WOFF2 font into a raw font
// file, adds it to one font set and turns that set into a collection. Any failing step returns its
// error and no partial set. Each font's bytes are copied out of the unpacked stream before its
// fragment is released.
Result<FontSet> build_font_set() {
    FontSet set;
    if (HRESULT hr = dwrite::DWriteCreateFactory(dwrite::FactoryType::Shared, &set.factory); failed(hr) || !set.factory)
        return named_failure("DWriteCreateFactory", failed(hr) ? hr : dwrite::E_FAIL);
    std::shared_ptr<dwrite::InMemoryFontFileLoader> loader;
    if (HRESULT hr = set.factory->CreateInMemoryFontFileLoader(&loader); failed(hr) || !loader)
        return named_failure("CreateInMemoryFontFileLoader", failed(hr) ? hr : dwrite::E_FAIL);
    if (HRESULT hr = set.factory->RegisterFontFileLoader(loader); failed(hr))
        return named_failure("RegisterFontFileLoader", hr);
    std::shared_ptr<dwrite::FontSetBuilder> builder;
    if (HRESULT hr = set.factory->CreateFontSetBuilder(&builder); failed(hr) || !builder)
        return system_error("CreateFontSetBuilder", failed(hr) ? hr : dwrite::E_FAIL);
    for (auto font : stored_fonts()) {
        std::shared_ptr<dwrite::FontFileStream> stream;
        if (HRESULT hr = set.factory->UnpackFontFile(dwrite::ContainerType::Woff2, font.data(),
                                                     static_cast<dwrite::UINT32>(font.size()), &stream);
            failed(hr) || !stream)
            return named_failure("UnpackFontFile", failed(hr) ? hr : dwrite::E_FAIL);
        std::uint64_t size = 0;
        if (HRESULT hr = stream->GetFileSize(&size); failed(hr)) return system_error("GetFileSize", hr);
        const void* start = nullptr;
        void* context = nullptr;
        if (HRESULT hr = stream->ReadFileFragment(&start, 0, size, &context); failed(hr))
            return system_error("ReadFileFragment", hr);
        std::vector<std::uint8_t> buffer(static_cast<const std::uint8_t*>(start),
                                         static_cast<const std::uint8_t*>(start) + size);
        stream->ReleaseFileFragment(context);
        std::shared_ptr<dwrite::FontFile> file;
        if (HRESULT hr = loader->CreateInMemoryFontFileReference(buffer.data(),
                                                                 static_cast<dwrite::UINT32>(buffer.size()), &file);
            failed(hr) || !file)
            return system_error("CreateInMemoryFontFileReference", failed(hr) ? hr : dwrite::E_FAIL);
        if (HRESULT hr = builder->AddFontFile(file); failed(hr)) return system_error("AddFontFile", hr);
    }
    std::shared_ptr<dwrite::FontSet> fonts;
    if (HRESULT hr = builder->CreateFontSet(&fonts); failed(hr) || !fonts)
        return system_error("CreateFontSet", failed(hr) ? hr : dwrite::E_FAIL);
    if (HRESULT hr = set.factory->CreateFontCollectionFromFontSet(fonts, &set.collection);
        failed(hr) || !set.collection)
        return named_failure("CreateFontCollectionFromFontSet", failed(hr) ? hr : dwrite::E_FAIL);
    // The sans face supplies only its cap height, and its ascent and descent are fixed at 0.95 and
    // 0.26 of the size below; the serif uses all of its face's metrics.
    FaceMetrics sans = TRY(find_font_face(*set.collection, "Manrope", dwrite::FontStyle::Normal));
    set.serif = TRY(find_font_face(*set.collection, "Instrument Serif", dwrite::FontStyle::Italic));
    set.sans = {0.95f, 0.26f, sans.cap_height};
    return set;
}

// ---- the interface language -------------------------------------------------------------------

LanguageSource language_source;

// When non-null, layout_text and layout_for_width hand all their work to it instead of
// DirectWrite.
TextBackend* backend = nullptr;

// ---- per-thread caches ----------------------------------------------------------------------

struct FallbackEntry {
    // One built fallback, keyed by the exact family list, in order, and the language tag.
    std::vector<std::string> families;
    std::string tag;
    std::shared_ptr<dwrite::FontFallback> fallback;
};

// Code point ranges over which each listed fallback family is mapped in fallback_for; characters
// outside them are not matched by those family mappings.
constexpr dwrite::UnicodeRange kFallbackRanges[] = {
    {0x1100, 0x11FF}, {0x2E80, 0x2FFF}, {0x3000, 0x30FF}, {0x3100, 0x31FF}, {0x3200, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA960, 0xA97F}, {0xAC00, 0xD7AF}, {0xF900, 0xFAFF}, {0xFF00, 0xFFEF}, {0x20000, 0x2FA1F},
};

// Scans a thread-local list first. On a miss it builds a fallback that maps each family in turn
// over kFallbackRanges, with the tag as locale, followed by the system's mappings, and appends it.
// Entries are never removed, so the list grows by one for each distinct family list and tag seen
// on the thread.
Result<std::shared_ptr<dwrite::FontFallback>> fallback_for(dwrite::Factory& factory,
                                                           const std::vector<std::string>& families,
                                                           std::string_view tag) {
    thread_local std::vector<FallbackEntry> cache;
    for (const auto& e : cache)
        if (e.families == families && e.tag == tag) return e.fallback;
    std::shared_ptr<dwrite::FontFallbackBuilder> builder;
    if (HRESULT hr = factory.CreateFontFallbackBuilder(&builder); failed(hr) || !builder)
        return system_error("CreateFontFallbackBuilder", failed(hr) ? hr : dwrite::E_FAIL);
    auto locale = to_wide(tag);
    for (const auto& family : families) {
        auto name = to_wide(family);
        const char16_t* names[] = {name.data()};
        if (HRESULT hr = builder->AddMapping(kFallbackRanges, std::size(kFallbackRanges), names, 1, nullptr,
                                             locale.data(), nullptr, 1.0f);
            failed(hr))
            return system_error("AddMapping", hr);
    }
    std::shared_ptr<dwrite::FontFallback> system;
    if (HRESULT hr = factory.GetSystemFontFallback(&system); failed(hr) || !system)
        return system_error("GetSystemFontFallback", failed(hr) ? hr : dwrite::E_FAIL);
    if (HRESULT hr = builder->AddMappings(system); failed(hr)) return system_error("AddMappings", hr);
    std::shared_ptr<dwrite::FontFallback> fallback;
    if (HRESULT hr = builder->CreateFontFallback(&fallback); failed(hr) || !fallback)
        return system_error("CreateFontFallback", failed(hr) ? hr : dwrite::E_FAIL);
    cache.push_back({families, std::string(tag), fallback});
    return fallback;
}

struct KeyHash {
    // Folds each field into the content hash in turn; equal hashes are only a bucket match, and
    // the key's own equality decides hits.
    std::size_t operator()(const TextLayoutKey& k) const {
        std::size_t h = std::hash<std::string>{}(k.content);
        auto mix = [&h](std::uint64_t v) {
            h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        };
        for (auto f : k.font) mix(f);
        // An absent max width mixes a value with its high 32 bits set, which no 32-bit width bit
        // pattern equals, so "no limit" and every given width mix different values.
        mix(k.max_width ? *k.max_width : 0xFFFFFFFF00000000ULL);
        mix(k.wrap);
        // Each range is folded to one number; two ranges whose a * 1000003 + b are equal only
        // collide in the hash, and key equality still separates them.
        for (auto [a, b] : k.name_ranges) mix(a * 1000003u + b);
        mix(k.emphasis_weight);
        mix(k.text_scale);
        mix(k.dpi);
        mix(k.generation);
        mix(std::hash<std::string>{}(k.fallback));
        return h;
    }
};

std::unordered_map<TextLayoutKey, LayoutMeasure, KeyHash>& layout_cache() {
    // Thread-local, so each thread measures and caches on its own, and clearing affects only the
    // calling thread's map.
    thread_local std::unordered_map<TextLayoutKey, LayoutMeasure, KeyHash> cache;
    return cache;
}

// Builds the fallback part of the cache key, e.g. tag "en" with families A and B gives en["A",
// "B"]; family order is kept, so reordered lists are distinct keys.
std::string fallback_key(std::string_view tag, const std::vector<std::string>& families) {
    std::string s(tag);
    s += '[';
    for (std::size_t i = 0; i < families.size(); ++i) {
        if (i) s += ", ";
        s += '"';
        s += families[i];
        s += '"';
    }
    s += ']';
    return s;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The valid name ranges: non-empty, in order of the text, on the text.
NameRanges valid_ranges(const NameRanges& ranges, std::size_t length) {
    NameRanges out;
    // Drops empty, reversed and past-the-end ranges, e.g. (3,3), (5,2) and (4,99) on 10 bytes; the
    // rest keep their given order and may still overlap.
    for (auto [s, e] : ranges)
        if (s < e && e <= length) out.emplace_back(s, e);
    return out;
}

// Counts the UTF-16 units of a UTF-8 slice; layout_text uses it to turn byte offsets into unit
// offsets.
std::uint32_t utf16_length(std::string_view utf8) { return static_cast<std::uint32_t>(to_utf16(utf8).size()); }

// The UTF-16 units of a text, without a terminator; ASCII (most interface text) is widened
// directly.
std::u16string utf16_units(std::string_view utf8) {
    // Each byte below 0x80 is the same value as a UTF-16 unit, so the general conversion is
    // skipped; empty text also takes this path and yields no units.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::u16string out(utf8.size(), u'\0');
        std::transform(utf8.begin(), utf8.end(), out.begin(), [](char c) { return static_cast<char16_t>(c); });
        return out;
    }
    std::u16string out = to_wide(utf8);
    out.pop_back();  // the terminator
    return out;
}

// Per-call layout inputs resolved in layout_text: the scaled size, which family, that family's
// normalized metrics and the snapped line placement.
struct Placement {
    float size;
    bool serif;
    FaceMetrics metrics;
    LinePlacement line;
};

// One DirectWrite layout of UTF-16 units with everything of the style applied.
Result<std::shared_ptr<dwrite::TextLayout>> make_layout(
    const FontSet& fs, const std::u16string& units, const FontSpec& spec, const Placement& p,
    const std::shared_ptr<dwrite::FontFallback>& fallback, std::string_view language_tag,
    std::optional<float> max_width, bool wrap, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges16,
    std::uint16_t emphasis) {
    const char16_t* family = p.serif ? u"Instrument Serif" : u"Manrope";
    const std::u16string locale = utf16_units(language_tag);
    // The serif family is always laid out italic, matching the italic face that find_font_face
    // looked up for it.
    dwrite::FontStyle style = (p.serif || spec.italic) ? dwrite::FontStyle::Italic : dwrite::FontStyle::Normal;
    std::shared_ptr<dwrite::TextFormat> format;
    if (HRESULT hr =
            fs.factory->CreateTextFormat(family, fs.collection, spec.weight, style, 5, p.size, locale.data(), &format);
        failed(hr) || !format)
        return system_error("CreateTextFormat", failed(hr) ? hr : dwrite::E_FAIL);
    if (HRESULT hr = format->SetFontFallback(fallback); failed(hr)) return system_error("SetFontFallback", hr);
    if (HRESULT hr = format->SetWordWrapping(wrap ? dwrite::WordWrapping::Wrap : dwrite::WordWrapping::NoWrap);
        failed(hr))
        return system_error("SetWordWrapping", hr);
    std::shared_ptr<dwrite::TextLayout> layout;
    const auto length = static_cast<dwrite::UINT32>(units.size());
    if (HRESULT hr =
            fs.factory->CreateTextLayout(units.data(), length, format, max_width.value_or(kNoLimit), kNoLimit, &layout);
        failed(hr) || !layout)
        return system_error("CreateTextLayout", failed(hr) ? hr : dwrite::E_FAIL);
    // Only the sans face gets axis values. The whole text gets them first, then each emphasis
    // range below overrides them, so a range's axis and weight both read the emphasis weight.
    if (!p.serif) {
        dwrite::FontAxisValue axis{kWght, static_cast<float>(spec.weight)};
        if (HRESULT hr = layout->SetFontAxisValues(&axis, 1, {0, length}); failed(hr))
            return system_error("SetFontAxisValues", hr);
    }
    for (auto [start, len] : ranges16) {
        if (HRESULT hr = layout->SetFontWeight(emphasis, {start, len}); failed(hr))
            return system_error("SetFontWeight", hr);
        if (!p.serif) {
            dwrite::FontAxisValue axis{kWght, static_cast<float>(emphasis)};
            if (HRESULT hr = layout->SetFontAxisValues(&axis, 1, {start, len}); failed(hr))
                return system_error("SetFontAxisValues", hr);
        }
    }
    // Uniform spacing makes every line exactly pitch tall, with the baseline at the snapped offset
    // from line_placement, whichever fallback font a line uses.
    if (HRESULT hr = layout->SetLineSpacing(dwrite::LineSpacingMethod::Uniform, p.line.pitch, p.line.baseline);
        failed(hr))
        return system_error("SetLineSpacing", hr);
    if (spec.tracking != 0) {
        // Tracking is a fraction of the size, e.g. -0.02 at size 32 adds -0.64 after each
        // character.
        if (HRESULT hr = layout->SetCharacterSpacing(0, p.size * spec.tracking, 0, {0, length}); failed(hr))
            return system_error("SetCharacterSpacing", hr);
    }
    if (spec.tabular) {
        std::shared_ptr<dwrite::Typography> typography;
        if (HRESULT hr = fs.factory->CreateTypography(&typography); failed(hr) || !typography)
            return system_error("CreateTypography", failed(hr) ? hr : dwrite::E_FAIL);
        // Turns on tabular figures over the whole text so digits share one advance.
        if (HRESULT hr = typography->AddFontFeature({dwrite::make_tag('t', 'n', 'u', 'm'), 1}); failed(hr))
            return system_error("AddFontFeature", hr);
        if (HRESULT hr = layout->SetTypography(typography, {0, length}); failed(hr))
            return system_error("SetTypography", hr);
    }
    return layout;
}

// Positions (UTF-16) of the units just before each line end but the last.
Result<std::vector<std::uint32_t>> line_end_units(dwrite::TextLayout& layout) {
    // The first call asks only for the line count; the buffer is then sized and filled.
    dwrite::UINT32 count = 0;
    layout.GetLineMetrics(nullptr, 0, &count);
    std::vector<dwrite::LineMetrics> lines(count);
    if (HRESULT hr = layout.GetLineMetrics(lines.data(), count, &count); failed(hr))
        return system_error("GetLineMetrics", hr);
    std::vector<std::uint32_t> ends;
    std::uint32_t pos = 0;
    // Sums line lengths to find each line's last unit, e.g. lengths 5, 4, 3 give ends 4 and 8. The
    // result is ascending, which the binary_search in layout_text needs, and a zero-length first
    // line adds no entry.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        pos += lines[i].length;
        if (pos > 0) ends.push_back(pos - 1);
    }
    return ends;
}

// Treats consecutive runs whose first glyphs share an exact y as one line, measured from the first
// glyph's x to the last run's end_x, and returns the widest line. Runs without glyphs are skipped
// and neither start nor end a line; with no glyphs at all the result is 0.
float kerned_width(const std::vector<kern::KernedRun>& runs) {
    float widest = 0;
    std::size_t i = 0;
    while (i < runs.size()) {
        if (runs[i].glyphs.empty()) {
            ++i;
            continue;
        }
        float y = runs[i].glyphs.front().y;
        float start = runs[i].glyphs.front().x;
        float end = runs[i].end_x;
        std::size_t j = i + 1;
        for (; j < runs.size(); ++j) {
            if (runs[j].glyphs.empty()) continue;
            if (runs[j].glyphs.front().y != y) break;
            end = runs[j].end_x;
        }
        widest = std::max(widest, end - start);
        i = j;
    }
    return std::max(widest, 0.0f);
}

}  // namespace

// ---- styles ------------------------------------------------------------------------------------

FontSpec Style::font_spec() const {
    using K = Kind;
    // Preset rows set only size, line height, weight, tracking and serif; tabular, fixed size and
    // italic keep FontSpec's defaults for every preset.
    auto row = [](float size, float lh, std::uint16_t weight, float tracking, bool serif = false) {
        FontSpec s;
        s.size = size;
        s.line_height = lh;
        s.weight = weight;
        s.tracking = tracking;
        s.serif = serif;
        return s;
    };
    switch (kind) {
    case K::Caption: return row(11, 1.3f, 400, 0);
    case K::Body: return row(14, 1.45f, 400, 0);
    case K::BodyStrong: return row(14, 1.4f, 600, 0);
    case K::Label: return row(14, 1.3f, 500, 0);
    case K::SectionTitle: return row(20, 1.2f, 600, -0.01f);
    case K::ViewSubtitle: return row(16, 1.4f, 400, 0);
    case K::PageTitle: return row(32, 1.1f, 600, -0.02f);
    case K::PageTitleSerif: return row(32, 1.0f, 400, 0, true);
    case K::Chip: return row(13, 1.3f, 500, 0);
    case K::LogoName: return row(16, 1.2f, 700, -0.01f);
    case K::Custom:
    case K::CustomExact: break;
    }
    // Custom kinds decode stored integers, e.g. size_tenths 125 gives 12.5 and
    // line_height_hundredths 145 gives 1.45; custom tracking is always zero.
    FontSpec s;
    s.size = static_cast<float>(size_tenths) / 10.0f;
    s.line_height = static_cast<float>(line_height_hundredths) / 100.0f;
    s.weight = weight;
    s.tracking = 0;
    s.tabular = tabular;
    s.fixed_size = fixed_size;
    s.italic = italic;
    // Only exactly 12 and 13 are bumped, so 12.5 stays 12.5, and CustomExact keeps every size as
    // given.
    if (kind == K::Custom) {
        // The small custom sizes read one step larger; one step at most.
        if (s.size == 13.0f) s.size = 14.0f;
        else if (s.size == 12.0f) s.size = 13.0f;
    }
    return s;
}

// Returns an empty view for the kinds without a specimen: the serif page title, chip, logo name
// and both custom kinds.
std::string_view Style::specimen_name() const {
    switch (kind) {
    case Kind::Caption: return "caption";
    case Kind::Body: return "body";
    case Kind::BodyStrong: return "body-strong";
    case Kind::Label: return "label";
    case Kind::SectionTitle: return "section-title";
    case Kind::ViewSubtitle: return "view-subtitle";
    case Kind::PageTitle: return "page-title";
    default: return {};
    }
}

// ---- the font set ----------------------------------------------------------------------------

const std::variant<FontSet, std::string>& font_set() {
    // Built on the first call only, under the static initialization rule; a failure is kept as its
    // message, so every later call sees the same error with no retry.
    static const std::variant<FontSet, std::string> set = [] {
        {
            std::lock_guard lock(stored_mutex);
            // The counter is raised before building, so a failed build still counts.
            ++builds;
        }
        auto built = build_font_set();
        if (built.ok()) return std::variant<FontSet, std::string>(std::move(built).value());
        return std::variant<FontSet, std::string>(built.error().text());
    }();
    return set;
}

// Picks the first font of the family that matches weight 400 and the given style, and returns its
// ascent, descent and cap height as fractions of the em; e.g. an ascent of 1900 units on a
// 2000-unit em gives 0.95. A family missing from the collection is an error.
Result<FaceMetrics> find_font_face(const dwrite::FontCollection& collection, std::string_view family,
                                   dwrite::FontStyle style) {
    auto name = to_wide(family);
    dwrite::UINT32 index = 0;
    bool exists = false;
    if (HRESULT hr = collection.FindFamilyName(name.data(), &index, &exists); failed(hr))
        return system_error("FindFamilyName", hr);
    if (!exists) return Error::msg(std::string(family) + " missing from the unpacked fonts");
    std::shared_ptr<dwrite::FontFamily> fam;
    if (HRESULT hr = collection.GetFontFamily(index, &fam); failed(hr) || !fam)
        return system_error("GetFontFamily", failed(hr) ? hr : dwrite::E_FAIL);
    std::shared_ptr<dwrite::Font> font;
    if (HRESULT hr = fam->GetFirstMatchingFont(400, 5, style, &font); failed(hr) || !font)
        return system_error("GetFirstMatchingFont", failed(hr) ? hr : dwrite::E_FAIL);
    std::shared_ptr<dwrite::FontFace> face;
    if (HRESULT hr = font->CreateFontFace(&face); failed(hr) || !face)
        return system_error("CreateFontFace", failed(hr) ? hr : dwrite::E_FAIL);
    dwrite::FontMetrics1 m;
    face->GetMetrics(&m);
    float upem = m.designUnitsPerEm;
    return FaceMetrics{m.ascent / upem, m.descent / upem, m.capHeight / upem};
}

// ---- language ---------------------------------------------------------------------------------

void set_language_source(LanguageSource source) { language_source = source; }
// With no source installed, the language is a default LanguageInfo and the generation is 0.
LanguageInfo current_language() { return language_source.current ? language_source.current() : LanguageInfo{}; }
std::uint64_t language_generation() { return language_source.generation ? language_source.generation() : 0; }

// ---- conversions -------------------------------------------------------------------------------

std::vector<char16_t> to_utf16(std::string_view text) {
    // to_wide's result ends in a terminator, which the copy leaves out.
    std::u16string s = to_wide(text);
    return {s.begin(), s.end() - 1};
}

bool utf16_contains(std::span<const char16_t> units, char16_t unit) {
    return std::find(units.begin(), units.end(), unit) != units.end();
}

LinePlacement line_placement(float size, float line_height, float s, const FaceMetrics& metrics) {
    LinePlacement p;
    p.line_px = std::floor(size * line_height * s * 64.0f) / 64.0f;
    p.ascent_px = nearest(metrics.ascent * size * s);
    p.descent_px = nearest(metrics.descent * size * s);
    p.half_leading_px = std::floor((p.line_px - (p.ascent_px + p.descent_px)) * 0.5f);
    p.baseline = (p.ascent_px + p.half_leading_px) / s;
    p.pitch = p.line_px / s;
    return p;
}

// Rounds up to the next 1/64 device pixel; the 0.001 keeps a value already on that grid, or a hair
// past it from float error, from moving up a step. E.g. 10.3 at scale 1.5: 10.3 * 96 = 988.8,
// ceiling 989, / 96 = 10.302083.
float snap_width(float v, float dpi_scale) {
    float n = dpi_scale * 64.0f;
    return std::ceil(v * n - 0.001f) / n;
}

// ---- layout -----------------------------------------------------------------------------------

Result<TextLayout> layout_text(std::string_view text, const FontSpec& spec, const ds::Environment& env,
                               std::optional<float> max_width, bool wrap,
                               const std::vector<std::string>& fallback_fonts, std::string_view language_tag,
                               const NameRanges& name_ranges, std::uint16_t emphasis_weight) {
    // An installed backend receives neither the fallback fonts nor the language tag.
    if (backend) return backend->layout(text, spec, env, max_width, wrap, name_ranges, emphasis_weight);
    const auto& stored = font_set();
    // A failed font set becomes an error carrying its stored message on every call.
    if (const auto* failure = std::get_if<std::string>(&stored)) return Error::msg(*failure);
    const FontSet& fs = std::get<FontSet>(stored);

    auto fallback = TRY(fallback_for(*fs.factory, fallback_fonts, language_tag));

    Placement p;
    // Fixed-size specs ignore the environment's text scale.
    p.size = spec.fixed_size ? spec.size : spec.size * env.text_scale;
    p.serif = spec.serif;
    p.metrics = spec.serif ? fs.serif : fs.sans;
    // Device pixels per unit, e.g. 144 dpi gives 1.5.
    const float s = static_cast<float>(env.dpi) / 96.0f;
    p.line = line_placement(p.size, spec.line_height, s, p.metrics);

    const NameRanges ranges = valid_ranges(name_ranges, text.size());
    // Without an explicit emphasis weight, emphasis is at least 600: Body (400) emphasizes at 600
    // and LogoName (700) at 700.
    const std::uint16_t emphasis = emphasis_weight != 0 ? emphasis_weight : std::max<std::uint16_t>(spec.weight, 600);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges16;
    // Byte offsets become a UTF-16 start and length; e.g. in "żab" the byte range (0,2) covers the
    // two-byte ż and becomes start 0, length 1.
    for (auto [a, b] : ranges)
        ranges16.emplace_back(utf16_length(text.substr(0, a)), utf16_length(text.substr(a, b - a)));

    std::u16string units = utf16_units(text);
    auto layout = TRY(make_layout(fs, units, spec, p, fallback, language_tag, max_width, wrap, ranges16, emphasis));
    dwrite::TextMetrics metrics;
    if (HRESULT hr = layout->GetMetrics(&metrics); failed(hr)) return system_error("GetMetrics", hr);

    // Soft hyphens that end a line are shown as hyphen-minus. Showing one widens its line and
    // can move the breaks, so the set is settled over rounds: a shown hyphen that no longer ends
    // a line becomes a word joiner (invisible and unbreakable, same length), so its word moves
    // whole instead of keeping a hyphen inside a line, and newly line-ending soft hyphens are
    // shown. Each position changes at most twice, so the rounds end.
    if (wrap && ranges.empty() && metrics.lineCount >= 2 &&
        utf16_contains(std::span(units.data(), units.size()), 0x00AD)) {
        // The original tells a shown hyphen that came from a soft hyphen apart from a real
        // hyphen-minus, which is never changed.
        const std::u16string original = units;
        const std::size_t soft_count =
            static_cast<std::size_t>(std::count(original.begin(), original.end(), u'\u00AD'));
        // Rounds are capped at twice the soft hyphen count plus one, and never more than 16; e.g.
        // 3 soft hyphens allow 7 rounds and 10 allow 16. If the cap is reached unsettled, the last
        // layout stands.
        const std::size_t max_rounds = std::min<std::size_t>(2 * soft_count + 1, 16);
        for (std::size_t round = 0; round < max_rounds; ++round) {
            auto ends = TRY(line_end_units(*layout));
            bool changed = false;
            for (std::size_t i = 0; i < units.size(); ++i) {
                const bool ends_line = std::binary_search(ends.begin(), ends.end(), static_cast<std::uint32_t>(i));
                if (units[i] == u'-' && original[i] == 0x00AD && !ends_line) {
                    units[i] = 0x2060;
                    changed = true;
                } else if (units[i] == 0x00AD && ends_line) {
                    units[i] = u'-';
                    changed = true;
                }
            }
            if (!changed) break;
            // Every substitution replaces one unit with one unit, so positions in units, original
            // and ranges16 stay aligned across rounds.
            layout = TRY(make_layout(fs, units, spec, p, fallback, language_tag, max_width, wrap, ranges16, emphasis));
            if (HRESULT hr = layout->GetMetrics(&metrics); failed(hr)) return system_error("GetMetrics", hr);
        }
    }

    TextLayout out;
    out.dwrite_layout = layout;
    // Runs are kerned once here, recorded with the layout's current max width and alignment and
    // zero shift, so draw_runs can reuse them until fitting changes one of those.
    auto runs = std::make_shared<const std::vector<kern::KernedRun>>(kern::kern_runs(*layout, p.size * spec.tracking));
    // Width is the widest kerned line rather than the layout's own metric, except for empty text.
    out.width = units.empty() ? metrics.width : kerned_width(*runs);
    out.height = metrics.height;
    out.line_count = metrics.lineCount;
    out.baseline = p.line.baseline;
    out.runs.max_width = layout->GetMaxWidth();
    out.runs.alignment = static_cast<std::uint32_t>(layout->GetTextAlignment());
    out.runs.shift = 0;
    out.runs.kerned = std::move(runs);
    out.generation = language_generation();

    if (!ranges.empty()) {
        // Each plain and emphasized piece of a named text is measured apart, unwrapped and without
        // ranges, through layout_cached, so repeated pieces hit the cache.
        auto measure = [&](std::string_view piece, std::uint16_t weight) -> Result<float> {
            FontSpec piece_spec = spec;
            piece_spec.weight = weight;
            auto m = layout_cached(piece, piece_spec, env, std::nullopt, false, fallback_fonts, language_tag, {}, 0);
            // layout_cached discards its error, so a failed piece reports only this generic
            // message.
            if (!m) return Error::msg("a piece of a named text");
            return m->width;
        };
        // E.g. 10 bytes with ranges (2,5) and (4,8) give [0,2) plain, [2,5) emphasized, then (4,8)
        // is skipped and [5,10) is plain.
        std::size_t t = 0;
        for (auto [start, end] : ranges) {
            if (start < t) continue;  // overlapping ranges: the earlier one holds
            if (t < start) out.pieces.push_back(TRY(measure(text.substr(t, start - t), spec.weight)));
            out.pieces.push_back(TRY(measure(text.substr(start, end - start), emphasis)));
            t = end;
        }
        if (t < text.size()) out.pieces.push_back(TRY(measure(text.substr(t), spec.weight)));
    }

    out.cap_height = p.metrics.cap_height * p.size;
    // One tenth of the size, never below 1: size 14 gives 1.4 and size 8 gives 1.
    out.underline_thickness = std::max(p.size / 10.0f, 1.0f);
    out.tracking = p.size * spec.tracking;
    out.dpi_scale = s;
    out.ellipsis_shift = 0;
    out.fitted = false;
    return out;
}

// Builds a key from every input that can change the measure, with floats as raw bits, and returns
// the cached measure on a hit. On a miss it lays out, keeps only the measure and caches it.
// Failures return nullopt and are not cached, so they are retried on the next call.
std::optional<LayoutMeasure> layout_cached(std::string_view text, const FontSpec& spec, const ds::Environment& env,
                                           std::optional<float> max_width, bool wrap,
                                           const std::vector<std::string>& fallback_fonts,
                                           std::string_view language_tag, const NameRanges& name_ranges,
                                           std::uint16_t emphasis_weight) {
    TextLayoutKey key;
    key.content = std::string(text);
    key.font = {bits(spec.size),     bits(spec.line_height), spec.weight,     spec.serif,
                bits(spec.tracking), spec.tabular,           spec.fixed_size, spec.italic};
    if (max_width) key.max_width = bits(*max_width);
    key.wrap = wrap;
    key.name_ranges = name_ranges;
    key.emphasis_weight = emphasis_weight;
    key.text_scale = bits(env.text_scale);
    key.dpi = env.dpi;
    // The later of the environment's and the language source's generations, so old entries miss
    // when either one advances.
    key.generation = std::max(env.generation, language_generation());
    key.fallback = fallback_key(language_tag, fallback_fonts);
    {
        auto& cache = layout_cache();
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
    }
    // The cache is not held across the layout: a named text measures its pieces through it.
    auto layout =
        layout_text(text, spec, env, max_width, wrap, fallback_fonts, language_tag, name_ranges, emphasis_weight);
    if (!layout.ok()) return std::nullopt;
    LayoutMeasure m;
    m.width = layout->width;
    m.height = layout->height;
    m.line_count = layout->line_count;
    // A single-line named text snaps each piece and sums them, so the result can exceed snapping
    // the whole; e.g. pieces 10.3 and 5.3 at scale 1 give 10.3125 + 5.3125 = 15.625, against
    // 15.609375 for a whole of 15.6.
    if (!layout->pieces.empty() && layout->line_count == 1) {
        for (float piece : layout->pieces) m.snapped_width += snap_width(piece, layout->dpi_scale);
    } else {
        m.snapped_width = snap_width(layout->width, layout->dpi_scale);
    }
    auto& cache = layout_cache();
    // At the limit the whole map is dropped rather than single entries, so the next lookups all
    // miss.
    if (cache.size() >= kLayoutCacheLimit) cache.clear();
    cache.emplace(std::move(key), m);
    return m;
}

Result<TextLayout> layout_styled(std::string_view text, const Style& style, const ds::Environment& env,
                                 std::optional<float> max_width, bool wrap) {
    // Fallback fonts and tag come from the language source at call time, with no name ranges and
    // no explicit emphasis.
    LanguageInfo language = current_language();
    return layout_text(text, style.font_spec(), env, max_width, wrap, language.fallback_fonts, language.tag, {}, 0);
}

std::optional<LayoutMeasure> layout_styled_cached(std::string_view text, const Style& style, const ds::Environment& env,
                                                  std::optional<float> max_width, bool wrap, const NameRanges& ranges,
                                                  std::uint16_t emphasis_weight) {
    LanguageInfo language = current_language();
    return layout_cached(text, style.font_spec(), env, max_width, wrap, language.fallback_fonts, language.tag, ranges,
                         emphasis_weight);
}

// Takes the same inputs as layout_styled_cached but skips the cache and returns the full layout.
Result<TextLayout> layout_styled_direct(std::string_view text, const Style& style, const ds::Environment& env,
                                        std::optional<float> max_width, bool wrap, const NameRanges& ranges,
                                        std::uint16_t emphasis_weight) {
    LanguageInfo language = current_language();
    return layout_text(text, style.font_spec(), env, max_width, wrap, language.fallback_fonts, language.tag, ranges,
                       emphasis_weight);
}

// Returns the previous backend so the caller can restore it; only the calling thread's layout
// cache is cleared, so other threads keep their cached measures.
TextBackend* set_text_backend(TextBackend* b) {
    TextBackend* old = backend;
    backend = b;
    layout_cache().clear();  // sizes of the other back end
    return old;
}

float measure_digit_width() {
    // Measured once per process with a fixed custom style at 96 dpi and scale 1; later language or
    // DPI changes do not update it, and a failed layout keeps 7.5 for good.
    static const float width = [] {
        ds::Environment env;
        env.generation = language_generation();
        env.dpi = 96;
        env.text_scale = 1.0f;
        auto layout = layout_styled("0", Style::custom(130, 100, 500), env, std::nullopt, false);
        return layout.ok() ? layout->width : 7.5f;
    }();
    return width;
}

// ---- runs for drawing and fitting to a width ---------------------------------------------

kern::KernedRuns TextLayout::draw_runs() const {
    // Reuses the cached runs only while max width, alignment and ellipsis shift match, bit for
    // bit, the values they were kerned with. Otherwise it kerns again, moves every glyph of the
    // last run by the ellipsis shift and stores the new runs.
    float max_width = dwrite_layout->GetMaxWidth();
    auto alignment = static_cast<std::uint32_t>(dwrite_layout->GetTextAlignment());
    if (runs.kerned && bits(runs.max_width) == bits(max_width) && runs.alignment == alignment &&
        bits(runs.shift) == bits(ellipsis_shift))
        return runs.kerned;
    auto kerned = kern::kern_runs(*dwrite_layout, tracking);
    if (ellipsis_shift != 0 && !kerned.empty()) {
        auto& last = kerned.back();
        for (auto& g : last.glyphs) g.x += ellipsis_shift;
        last.end_x += ellipsis_shift;
    }
    runs = {max_width, alignment, ellipsis_shift,
            std::make_shared<const std::vector<kern::KernedRun>>(std::move(kerned))};
    return runs.kerned;
}

// Fits a single-line layout to width x. Wider text gets character trimming with an ellipsis sign
// at max width x, and narrower text gets no trimming and a max width just past its own width.
// Multi-line layouts come back unchanged, and a missing layout or font set falls back to the
// current width. The layout is marked fitted so undo_fitting can restore it.
float layout_for_width(TextLayout& layout, float x) {
    if (layout.line_count >= 2) return layout.width;
    if (backend) return backend->fit_to_width(layout, x);
    if (!layout.dwrite_layout) return layout.width;
    const auto* fs = std::get_if<FontSet>(&font_set());
    if (!fs || !fs->factory) return layout.width;
    dwrite::TextLayout& dl = *layout.dwrite_layout;
    std::shared_ptr<dwrite::InlineObject> sign;
    if (x < layout.width && failed(fs->factory->CreateEllipsisTrimmingSign(dl, &sign))) sign.reset();
    layout.fitted = true;
    // The layout is first widened to width + 1 with no trimming, e.g. 121 for a 120-wide line, so
    // the untrimmed runs below are kerned on one full line.
    dwrite::Trimming none;
    (void)dl.SetMaxWidth(std::max(layout.width, 1.0f) + 1.0f);
    (void)dl.SetTrimming(&none, nullptr);
    dwrite::Trimming trimming;
    float m = std::max(layout.width, 1.0f) + 1.0f;
    std::vector<kern::KernedRun> untrimmed;
    if (x < layout.width) {
        untrimmed = kern::kern_runs(dl, layout.tracking);
        trimming.granularity = dwrite::TrimmingGranularity::Character;
        // The max width is at least 1, even for x at or below zero.
        m = std::max(x, 1.0f);
    }
    (void)dl.SetMaxWidth(m);
    (void)dl.SetTrimming(&trimming, sign);

    layout.ellipsis_shift = 0;
    // The shift that draw_runs applies to the last run has two parts: s, the width of the
    // whitespace clusters just before the cut, and f, the gap between where the trimmed last run
    // starts and where the same glyph sat untrimmed.
    if (sign && x < layout.width) {
        float s = 0;
        dwrite::InlineObjectMetrics sm;
        if (!failed(sign->GetMetrics(&sm))) {
            float e = sm.width;
            dwrite::UINT32 count = 0;
            dl.GetClusterMetrics(nullptr, 0, &count);
            std::vector<dwrite::ClusterMetrics> clusters(count);
            if (!failed(dl.GetClusterMetrics(clusters.data(), count, &count))) {
                float total = 0;
                // Walks clusters until their running total passes x minus the sign's width, with
                // 0.001 slack; whitespace widths add up and any other cluster resets s to 0, e.g.
                // x 80 with a 6-wide sign sums clusters until the total exceeds 74.
                for (const auto& c : clusters) {
                    total += c.width;
                    if (x - e + 0.001f < total) break;
                    if (c.isWhitespace) s += c.width;
                    else s = 0;
                }
            } else {
                s = 0;
            }
        }
        auto trimmed = kern::kern_runs(dl, layout.tracking);
        float f = 0;
        if (!trimmed.empty()) {
            std::size_t n = 0;
            // n counts the glyphs in all trimmed runs but the last, which is the index of the last
            // run's first glyph in the untrimmed glyph sequence.
            for (std::size_t i = 0; i + 1 < trimmed.size(); ++i) n += trimmed[i].glyphs.size();
            const kern::KernedGlyph* found = nullptr;
            std::size_t seen = 0;
            for (const auto& run : untrimmed) {
                if (n < seen + run.glyphs.size()) {
                    found = &run.glyphs[n - seen];
                    break;
                }
                seen += run.glyphs.size();
            }
            if (found && !trimmed.back().glyphs.empty()) f = found->x - trimmed.back().glyphs.front().x;
        }
        layout.ellipsis_shift = s + f;
    }

    dwrite::TextMetrics metrics;
    if (failed(dl.GetMetrics(&metrics))) return layout.width;
    // Targets at or above the width keep the full width; narrower ones return the trimmed width
    // capped at x, e.g. at most 80 for x 80 on a 120-wide line.
    if (x >= layout.width) return layout.width;
    return std::min(metrics.width, x);
}

// Does nothing unless layout_for_width fitted the layout; otherwise it restores the given max
// width, removes trimming and clears the shift, so draw_runs kerns again.
void undo_fitting(TextLayout& layout, float max_width) {
    if (!layout.fitted) return;
    if (layout.dwrite_layout) {
        dwrite::Trimming none;
        (void)layout.dwrite_layout->SetMaxWidth(max_width);
        (void)layout.dwrite_layout->SetTrimming(&none, nullptr);
    }
    layout.ellipsis_shift = 0;
    layout.fitted = false;
}

namespace detail {
// Reports the calling thread's cache only.
std::size_t layout_cache_size() { return layout_cache().size(); }
// Takes effect only if called before the first font_set call, since the set is built once.
void set_stored_fonts_for_testing(std::vector<std::vector<std::uint8_t>> files) {
    std::lock_guard lock(stored_mutex);
    stored_override = std::move(files);
}
int font_set_builds() {
    std::lock_guard lock(stored_mutex);
    return builds;
}
}  // namespace detail

}  // namespace ft::text
