// Text of the UI kit: the named text styles and their font parameters, the process-wide font
// set of the two stored fonts, and laying texts out with the kit's line placement, language
// fallback fonts, emphasised names, visible soft hyphens and its own glyph placement.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/ui/ds/kern.h"
#include "core/ui/ds/environment.h"
#include "plat/dwrite/dwrite.h"
#include "plat/result.h"
#include "plat/text.h"

namespace ft::text {

// ---- styles and fonts ------------------------------------------------------------------------

// A resolved text style.
struct FontSpec {
    float size = 14;  // DIPs before the text scale
    float line_height = 1;  // multiple of the size
    float tracking = 0;  // em
    std::uint16_t weight = 400;
    bool serif = false;  // "Instrument Serif" italic instead of "Manrope"
    bool tabular = false;  // "tnum" on the whole text
    bool fixed_size = false;  // the size ignores the text scale
    bool italic = false;

    bool operator==(const FontSpec&) const = default;
};

struct Style {
    enum class Kind : std::uint8_t {
        Custom,
        CustomExact,
        Caption,
        Body,
        BodyStrong,
        Label,
        SectionTitle,
        ViewSubtitle,
        PageTitle,
        PageTitleSerif,
        Chip,
        LogoName,
    };
    Kind kind = Kind::Body;
    // The custom variants' values (ignored by the named ones).
    std::uint16_t size_tenths = 0;
    std::uint16_t line_height_hundredths = 0;
    std::uint16_t weight = 400;
    bool tabular = false;
    bool fixed_size = false;
    bool italic = false;

    static Style custom(std::uint16_t size_tenths, std::uint16_t line_height_hundredths, std::uint16_t weight,
                        bool tabular = false, bool fixed_size = false, bool italic = false) {
        return {Kind::Custom, size_tenths, line_height_hundredths, weight, tabular, fixed_size, italic};
    }
    static Style custom_exact(std::uint16_t size_tenths, std::uint16_t line_height_hundredths, std::uint16_t weight,
                              bool tabular = false, bool fixed_size = false, bool italic = false) {
        return {Kind::CustomExact, size_tenths, line_height_hundredths, weight, tabular, fixed_size, italic};
    }
    static Style named(Kind kind) { return {kind, 0, 0, 400, false, false, false}; }

    FontSpec font_spec() const;
    // The row name in the type specimen ("caption", "body", ...), empty for unnamed rows.
    std::string_view specimen_name() const;

    bool operator==(const Style&) const = default;
};

// Face metrics as fractions of the em.
struct FaceMetrics {
    float ascent = 0;
    float descent = 0;
    float cap_height = 0;
};

struct FontSet {
    std::shared_ptr<dwrite::Factory> factory;
    std::shared_ptr<dwrite::FontCollection> collection;
    FaceMetrics sans;  // ascent 0.95 and descent 0.26 fixed; cap height from "Manrope"
    FaceMetrics serif;  // from "Instrument Serif" italic
};

// The font set, or the text of the failure that stopped it being built. Built once per process.
const std::variant<FontSet, std::string>& font_set();

Result<FaceMetrics> find_font_face(const dwrite::FontCollection& collection, std::string_view family,
                                   dwrite::FontStyle style);

// ---- the interface language ----------------------------------------------------------------

// What layout needs of the current interface language (its tag and the fallback families for
// East Asian text) and the process-wide language generation. The localisation module installs
// the source; until then English with no fallback families and generation 0 are used.
struct LanguageInfo {
    std::string tag = "en-US";
    std::vector<std::string> fallback_fonts;
};
struct LanguageSource {
    LanguageInfo (*current)() = nullptr;
    std::uint64_t (*generation)() = nullptr;
};
void set_language_source(LanguageSource source);
LanguageInfo current_language();
std::uint64_t language_generation();

// ---- layouts ---------------------------------------------------------------------------------

// The kerned runs of a layout and the layout state they were made for.
struct RunsCache {
    float max_width = 0;
    std::uint32_t alignment = 0;
    float shift = 0;
    kern::KernedRuns kerned;
};

struct TextLayout {
    std::vector<float> pieces;  // widths of the plain and named pieces (only with name ranges)
    std::shared_ptr<dwrite::TextLayout> dwrite_layout;
    std::uint64_t generation = 0;
    mutable RunsCache runs;
    float width = 0;
    float height = 0;
    std::uint32_t line_count = 0;
    float baseline = 0;
    float cap_height = 0;
    float underline_thickness = 0;
    float tracking = 0;
    float dpi_scale = 1;
    float ellipsis_shift = 0;
    bool fitted = false;

    // The runs to draw for the layout's current width, alignment and ellipsis shift.
    kern::KernedRuns draw_runs() const;
};

struct LayoutMeasure {
    float width = 0;
    float snapped_width = 0;
    float height = 0;
    std::uint32_t line_count = 0;
    bool operator==(const LayoutMeasure&) const = default;
};

using NameRanges = std::vector<std::pair<std::size_t, std::size_t>>;

// The key of the per-thread layout cache; floats compare by bit pattern.
struct TextLayoutKey {
    std::string content;
    std::array<std::uint32_t, 8> font{};
    std::optional<std::uint32_t> max_width;
    bool wrap = false;
    NameRanges name_ranges;
    std::uint16_t emphasis_weight = 0;
    std::uint32_t text_scale = 0;
    std::uint32_t dpi = 0;
    std::uint64_t generation = 0;
    std::string fallback;
    bool operator==(const TextLayoutKey&) const = default;
};

inline constexpr std::size_t kLayoutCacheLimit = 8192;

Result<TextLayout> layout_text(std::string_view text, const FontSpec& spec, const ds::Environment& env,
                               std::optional<float> max_width, bool wrap,
                               const std::vector<std::string>& fallback_fonts, std::string_view language_tag,
                               const NameRanges& name_ranges, std::uint16_t emphasis_weight);

std::optional<LayoutMeasure> layout_cached(std::string_view text, const FontSpec& spec, const ds::Environment& env,
                                           std::optional<float> max_width, bool wrap,
                                           const std::vector<std::string>& fallback_fonts,
                                           std::string_view language_tag, const NameRanges& name_ranges,
                                           std::uint16_t emphasis_weight);

Result<TextLayout> layout_styled(std::string_view text, const Style& style, const ds::Environment& env,
                                 std::optional<float> max_width, bool wrap);

float measure_digit_width();

// The text laid out in the style's font with the current language's tag and fallback fonts:
// through the per-thread size cache (sizes only), or directly (a full layout).
std::optional<LayoutMeasure> layout_styled_cached(std::string_view text, const Style& style, const ds::Environment& env,
                                                  std::optional<float> max_width, bool wrap, const NameRanges& ranges,
                                                  std::uint16_t emphasis_weight);
Result<TextLayout> layout_styled_direct(std::string_view text, const Style& style, const ds::Environment& env,
                                        std::optional<float> max_width, bool wrap, const NameRanges& ranges,
                                        std::uint16_t emphasis_weight);

// The seam under `layout_text` and `layout_for_width`: DirectWrite by default; tests of layout
// install a back end of fixed advances so that their numbers are exact.
class TextBackend {
public:
    virtual ~TextBackend() = default;
    virtual Result<TextLayout> layout(std::string_view text, const FontSpec& spec, const ds::Environment& env,
                                      std::optional<float> max_width, bool wrap, const NameRanges& name_ranges,
                                      std::uint16_t emphasis_weight) = 0;
    virtual float fit_to_width(TextLayout& layout, float width) = 0;
};
// Installs a back end (none: DirectWrite) and gives back the one it replaced.
TextBackend* set_text_backend(TextBackend* backend);

// Fits a one-line layout to a width with a trailing ellipsis; gives the width it then takes.
float layout_for_width(TextLayout& layout, float width);
// Undoes what `layout_for_width` did: the maximum width goes back to `max_width` and trimming is
// removed (nothing when the layout was not fitted).
void undo_fitting(TextLayout& layout, float max_width);

std::vector<char16_t> to_utf16(std::string_view text);
bool utf16_contains(std::span<const char16_t> units, char16_t unit);

// The line placement of a size and line height at a DPI scale: the line pitch and the
// baseline below the line top, both in DIPs.
struct LinePlacement {
    float line_px = 0;  // device pixels, in 1/64 steps
    float ascent_px = 0;
    float descent_px = 0;
    float half_leading_px = 0;
    float pitch = 0;  // DIPs
    float baseline = 0;  // DIPs
};
LinePlacement line_placement(float size, float line_height, float scale, const FaceMetrics& metrics);
// ceil(v × N − 0.001) / N with N = 64 device pixels per DIP × scale.
float snap_width(float v, float dpi_scale);

namespace detail {
// The number of entries in this thread's layout cache.
std::size_t layout_cache_size();
// Replaces the stored fonts before the font set is first built (tests of a failing set).
void set_stored_fonts_for_testing(std::vector<std::vector<std::uint8_t>> woff2_files);
// How many times the font set was built in this process.
int font_set_builds();
}  // namespace detail

}  // namespace ft::text
