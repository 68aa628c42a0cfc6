// A DirectWrite-shaped text layer: the factory, in-memory font loading with WOFF2 unpacking,
// font collections and faces, text formats and layouts, font fallback and the renderer
// callback, one operation per DirectWrite call the kit makes, with DirectWrite's semantics
// (UTF-16 positions, HRESULT results). Faces are FreeType/HarfBuzz faces, lines are broken
// with ICU, and the system fonts come from fontconfig.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "plat/d2d/glyph_face.h"

namespace ft::dwrite {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT E_NOT_SUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007A);
inline constexpr HRESULT DWRITE_E_FILEFORMAT = static_cast<HRESULT>(0x88985000);
inline constexpr HRESULT DWRITE_E_NOFONT = static_cast<HRESULT>(0x88985002);
inline bool failed(HRESULT hr) { return hr < 0; }

using UINT32 = std::uint32_t;

enum class FontStyle : std::uint32_t { Normal = 0, Oblique = 1, Italic = 2 };
enum class FontSimulations : std::uint32_t { None = 0 };
enum class WordWrapping : std::uint32_t { Wrap = 0, NoWrap = 1 };
enum class TextAlignment : std::uint32_t { Leading = 0, Trailing = 1, Center = 2, Justified = 3 };
enum class LineSpacingMethod : std::uint32_t { Default = 0, Uniform = 1 };
enum class TrimmingGranularity : std::uint32_t { None = 0, Character = 1, Word = 2 };
enum class MeasuringMode : std::uint32_t { Natural = 0 };
enum class ContainerType : std::uint32_t { Unknown = 0, Woff = 1, Woff2 = 2 };
enum class FactoryType : std::uint32_t { Shared = 0, Isolated = 1 };

inline constexpr std::uint32_t make_tag(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) << 24 | std::uint32_t(std::uint8_t(b)) << 16 |
        std::uint32_t(std::uint8_t(c)) << 8 | std::uint32_t(std::uint8_t(d));
}

struct TextRange {
    UINT32 startPosition = 0;
    UINT32 length = 0;
};
struct FontAxisValue {
    std::uint32_t axisTag = 0;
    float value = 0;
};
struct UnicodeRange {
    UINT32 first = 0;
    UINT32 last = 0;
};
struct FontFeature {
    std::uint32_t nameTag = 0;
    UINT32 parameter = 0;
};
struct GlyphOffset {
    float advanceOffset = 0;
    float ascenderOffset = 0;
};
struct Trimming {
    TrimmingGranularity granularity = TrimmingGranularity::None;
    UINT32 delimiter = 0;
    UINT32 delimiterCount = 0;
};
struct Matrix {
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// IDWriteFontFace1::GetMetrics form, in design units.
struct FontMetrics1 {
    std::uint16_t designUnitsPerEm = 0;
    std::uint16_t ascent = 0, descent = 0;
    std::int16_t lineGap = 0;
    std::uint16_t capHeight = 0, xHeight = 0;
};

struct TextMetrics {
    float left = 0, top = 0, width = 0, widthIncludingTrailingWhitespace = 0, height = 0;
    float layoutWidth = 0, layoutHeight = 0;
    UINT32 maxBidiReorderingDepth = 1, lineCount = 0;
};

struct LineMetrics {
    UINT32 length = 0, trailingWhitespaceLength = 0, newlineLength = 0;
    float height = 0, baseline = 0;
    bool isTrimmed = false;
};

struct ClusterMetrics {
    float width = 0;
    std::uint16_t length = 0;
    bool canWrapLineAfter = false, isWhitespace = false, isNewline = false, isSoftHyphen = false, isRightToLeft = false;
};

struct HitTestMetrics {
    UINT32 textPosition = 0, length = 0;
    float left = 0, top = 0, width = 0, height = 0;
    UINT32 bidiLevel = 0;
    bool isText = false, isTrimmed = false;
};

struct InlineObjectMetrics {
    float width = 0, height = 0, baseline = 0;
    bool supportsSideways = false;
};

class FontFace;
class FontCollection;
class FontFallback;
class TextFormat;
class TextLayout;
class TextRenderer;
class Typography;
class InlineObject;
class FontFileLoader;

// One glyph run as the layout hands it to a renderer.
struct GlyphRun {
    std::shared_ptr<FontFace> fontFace;
    float fontEmSize = 0;
    std::vector<std::uint16_t> glyphIndices;
    std::vector<float> glyphAdvances;
    std::vector<GlyphOffset> glyphOffsets;
    bool isSideways = false;
    UINT32 bidiLevel = 0;
};

// IDWriteTextRenderer with its IDWritePixelSnapping base.
class TextRenderer {
public:
    virtual ~TextRenderer() = default;
    virtual HRESULT IsPixelSnappingDisabled(void* context, bool* disabled) = 0;
    virtual HRESULT GetCurrentTransform(void* context, Matrix* transform) = 0;
    virtual HRESULT GetPixelsPerDip(void* context, float* pixels_per_dip) = 0;
    virtual HRESULT DrawGlyphRun(void* context, float baselineOriginX, float baselineOriginY, MeasuringMode mode,
                                 const GlyphRun* run, const void* description, void* effect) = 0;
    virtual HRESULT DrawUnderline(void* context, float x, float y, const void* underline, void* effect) = 0;
    virtual HRESULT DrawStrikethrough(void* context, float x, float y, const void* strike, void* effect) = 0;
    virtual HRESULT DrawInlineObject(void* context, float originX, float originY, InlineObject* object, bool isSideways,
                                     bool isRightToLeft, void* effect) = 0;
};

// IDWriteInlineObject: here only the ellipsis trimming sign.
class InlineObject {
public:
    virtual ~InlineObject() = default;
    virtual HRESULT Draw(void* context, TextRenderer* renderer, float originX, float originY, bool isSideways,
                         bool isRightToLeft, void* effect) = 0;
    virtual HRESULT GetMetrics(InlineObjectMetrics* metrics) = 0;
};

// The bytes of one font file, shared by every face made from it.
struct FontFileData;

class FontFileLoader : public std::enable_shared_from_this<FontFileLoader> {
public:
    virtual ~FontFileLoader() = default;
};

// IDWriteFontFile: a reference key and the loader that understands it.
class FontFile {
public:
    FontFile(std::shared_ptr<FontFileData> data);
    HRESULT GetReferenceKey(const void** key, UINT32* size) const;
    HRESULT GetLoader(std::shared_ptr<FontFileLoader>* loader) const;
    const std::shared_ptr<FontFileData>& data() const { return data_; }

private:
    std::shared_ptr<FontFileData> data_;
};

// IDWriteFontFileStream over an unpacked font.
class FontFileStream {
public:
    explicit FontFileStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    HRESULT GetFileSize(std::uint64_t* size) const;
    HRESULT ReadFileFragment(const void** start, std::uint64_t offset, std::uint64_t size, void** context) const;
    void ReleaseFileFragment(void* context) const;

private:
    std::vector<std::uint8_t> bytes_;
};

class InMemoryFontFileLoader : public FontFileLoader {
public:
    // Copies the bytes (DirectWrite keeps its own copy when no owner object is given).
    HRESULT CreateInMemoryFontFileReference(const void* data, UINT32 size, std::shared_ptr<FontFile>* file);
};

// The system fonts: found through fontconfig, or a fixed list a test puts in place.
struct SystemFontEntry {
    std::string family;
    std::string path;
    std::uint32_t index = 0;
};
void set_system_fonts_for_testing(std::vector<SystemFontEntry> fonts);

// IDWriteFontFace at one set of variation axis values. A face belongs to its font file and is
// valid as long as the collection that holds the file (the stored fonts and the system fonts
// live until the process ends).
class FontFace final : public ft::d2d::GlyphFace, public std::enable_shared_from_this<FontFace> {
public:
    ~FontFace() override;
    void GetMetrics(FontMetrics1* metrics) const;
    HRESULT GetDesignGlyphAdvances(UINT32 count, const std::uint16_t* glyphs, std::int32_t* advances,
                                   bool isSideways = false) const;
    HRESULT GetGlyphIndices(const UINT32* codepoints, UINT32 count, std::uint16_t* glyphs) const;
    HRESULT GetFiles(std::shared_ptr<FontFile>* file) const;
    UINT32 GetIndex() const;
    FontSimulations GetSimulations() const { return FontSimulations::None; }
    UINT32 GetFontAxisValueCount() const;
    HRESULT GetFontAxisValues(FontAxisValue* values, UINT32 count) const;
    // Gives a view of a table; `exists` is false when the face has none.
    HRESULT TryGetFontTable(std::uint32_t tag, const void** data, UINT32* size, void** context, bool* exists) const;
    void ReleaseFontTable(void* context) const;

    // ft::d2d::GlyphFace: a FreeType face at this face's variation instance, for drawing.
    FT_Face ft_face() const override;
    std::uint64_t id() const override { return id_; }

    struct Impl;
    explicit FontFace(std::unique_ptr<Impl> impl);
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
    std::uint64_t id_;
};

class Font {
public:
    HRESULT CreateFontFace(std::shared_ptr<FontFace>* face) const;
    UINT32 GetWeight() const;
    FontStyle GetStyle() const;
    struct Impl;
    explicit Font(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

class FontFamily {
public:
    HRESULT GetFirstMatchingFont(UINT32 weight, UINT32 stretch, FontStyle style, std::shared_ptr<Font>* font) const;
    struct Impl;
    explicit FontFamily(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

private:
    std::shared_ptr<Impl> impl_;
};

class FontSet {
public:
    struct Impl;
    explicit FontSet(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

class FontSetBuilder {
public:
    HRESULT AddFontFile(const std::shared_ptr<FontFile>& file);
    HRESULT CreateFontSet(std::shared_ptr<FontSet>* set);

private:
    std::vector<std::shared_ptr<FontFile>> files_;
};

class FontCollection {
public:
    // The family name as a NUL-terminated UTF-16 string.
    HRESULT FindFamilyName(const char16_t* name, UINT32* index, bool* exists) const;
    HRESULT GetFontFamily(UINT32 index, std::shared_ptr<FontFamily>* family) const;
    struct Impl;
    explicit FontCollection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

class FontFallback {
public:
    struct Mapping {
        std::vector<UnicodeRange> ranges;
        std::vector<std::u16string> families;
        std::shared_ptr<FontCollection> collection;  // none = the system collection
        std::u16string locale;
        bool system = false;  // the system's own fallback
    };
    explicit FontFallback(std::vector<Mapping> mappings) : mappings_(std::move(mappings)) {}
    const std::vector<Mapping>& mappings() const { return mappings_; }

private:
    std::vector<Mapping> mappings_;
};

class FontFallbackBuilder {
public:
    HRESULT AddMapping(const UnicodeRange* ranges, UINT32 rangeCount, const char16_t* const* families,
                       UINT32 familyCount, const std::shared_ptr<FontCollection>& collection, const char16_t* locale,
                       const char16_t* baseFamily, float scale);
    HRESULT AddMappings(const std::shared_ptr<FontFallback>& fallback);
    HRESULT CreateFontFallback(std::shared_ptr<FontFallback>* fallback);

private:
    std::vector<FontFallback::Mapping> mappings_;
};

class Typography {
public:
    HRESULT AddFontFeature(FontFeature feature);
    const std::vector<FontFeature>& features() const { return features_; }

private:
    std::vector<FontFeature> features_;
};

class TextFormat {
public:
    HRESULT SetFontFallback(const std::shared_ptr<FontFallback>& fallback);
    HRESULT SetWordWrapping(WordWrapping wrapping);
    HRESULT SetTextAlignment(TextAlignment alignment);
    TextAlignment GetTextAlignment() const;
    struct Impl;
    explicit TextFormat(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    const std::shared_ptr<Impl>& impl() const { return impl_; }

protected:
    std::shared_ptr<Impl> impl_;
};

class TextLayout {
public:
    ~TextLayout();
    HRESULT SetFontAxisValues(const FontAxisValue* values, UINT32 count, TextRange range);
    HRESULT SetFontWeight(UINT32 weight, TextRange range);
    HRESULT SetLineSpacing(LineSpacingMethod method, float lineSpacing, float baseline);
    HRESULT SetCharacterSpacing(float leading, float trailing, float minimumAdvance, TextRange range);
    HRESULT SetTypography(const std::shared_ptr<Typography>& typography, TextRange range);
    HRESULT SetMaxWidth(float width);
    HRESULT SetMaxHeight(float height);
    HRESULT SetTrimming(const Trimming* trimming, const std::shared_ptr<InlineObject>& sign);
    HRESULT SetTextAlignment(TextAlignment alignment);
    HRESULT SetWordWrapping(WordWrapping wrapping);
    float GetMaxWidth() const;
    float GetMaxHeight() const;
    TextAlignment GetTextAlignment() const;
    HRESULT GetMetrics(TextMetrics* metrics);
    // With a null array only the count is given (and E_NOT_SUFFICIENT_BUFFER when there are any).
    HRESULT GetLineMetrics(LineMetrics* metrics, UINT32 maxCount, UINT32* actualCount);
    HRESULT GetClusterMetrics(ClusterMetrics* metrics, UINT32 maxCount, UINT32* actualCount);
    HRESULT HitTestPoint(float x, float y, bool* isTrailingHit, bool* isInside, HitTestMetrics* metrics);
    HRESULT HitTestTextPosition(UINT32 position, bool isTrailingHit, float* x, float* y, HitTestMetrics* metrics);
    HRESULT HitTestTextRange(UINT32 position, UINT32 length, float originX, float originY, HitTestMetrics* metrics,
                             UINT32 maxCount, UINT32* actualCount);
    HRESULT Draw(void* context, TextRenderer* renderer, float originX, float originY);

    struct Impl;
    explicit TextLayout(std::unique_ptr<Impl> impl);
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class Factory {
public:
    HRESULT CreateInMemoryFontFileLoader(std::shared_ptr<InMemoryFontFileLoader>* loader);
    HRESULT RegisterFontFileLoader(const std::shared_ptr<FontFileLoader>& loader);
    HRESULT CreateFontSetBuilder(std::shared_ptr<FontSetBuilder>* builder);
    // Unpacks a WOFF or WOFF2 container into a stream over the plain font.
    HRESULT UnpackFontFile(ContainerType type, const void* data, UINT32 size, std::shared_ptr<FontFileStream>* stream);
    HRESULT CreateFontCollectionFromFontSet(const std::shared_ptr<FontSet>& set,
                                            std::shared_ptr<FontCollection>* collection);
    HRESULT GetSystemFontCollection(std::shared_ptr<FontCollection>* collection);
    HRESULT CreateFontFallbackBuilder(std::shared_ptr<FontFallbackBuilder>* builder);
    HRESULT GetSystemFontFallback(std::shared_ptr<FontFallback>* fallback);
    HRESULT CreateTextFormat(const char16_t* family, const std::shared_ptr<FontCollection>& collection, UINT32 weight,
                             FontStyle style, UINT32 stretch, float size, const char16_t* locale,
                             std::shared_ptr<TextFormat>* format);
    HRESULT CreateTextLayout(const char16_t* text, UINT32 length, const std::shared_ptr<TextFormat>& format,
                             float maxWidth, float maxHeight, std::shared_ptr<TextLayout>* layout);
    HRESULT CreateTypography(std::shared_ptr<Typography>* typography);
    HRESULT CreateEllipsisTrimmingSign(const TextFormat& format, std::shared_ptr<InlineObject>* sign);
    HRESULT CreateEllipsisTrimmingSign(const TextLayout& layout, std::shared_ptr<InlineObject>* sign);
};

// DWriteCreateFactory: the shared factory of the process.
HRESULT DWriteCreateFactory(FactoryType type, std::shared_ptr<Factory>* factory);

namespace testing {
// Failure injection, in this process: the named call of every text layout ("HitTestTextPosition",
// "HitTestTextRange") gives `hr` after `skip` successful calls, `times` times (negative: for ever),
// leaving its outputs untouched.
void inject_failure(std::string call, HRESULT hr, int times = 1, int skip = 0);
void clear_injected_failures();
}  // namespace testing

}  // namespace ft::dwrite
