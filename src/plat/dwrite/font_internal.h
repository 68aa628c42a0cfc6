// Internals shared by the font and layout halves of the DirectWrite-shaped layer.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>

#include <hb.h>

#include "plat/dwrite/dwrite.h"

namespace ft::dwrite {

// The bytes of one font file: copied into memory, or mapped from a system font file.
struct FontFileData : std::enable_shared_from_this<FontFileData> {
    std::shared_ptr<FontFileLoader> loader;
    std::vector<std::uint8_t> key;  // reference key: a serial number, or the file path
    std::string path;  // system fonts only
    hb_blob_t* blob = nullptr;
    std::mutex faces_mutex;
    std::map<std::uint32_t, hb_face_t*> hb_faces;
    // Faces made from this file, by face index and axis values. The file owns its faces (a face
    // points back without owning), so faces live as long as the collection that holds the file.
    std::map<std::pair<std::uint32_t, std::vector<float>>, std::shared_ptr<FontFace>> faces;

    ~FontFileData();
    hb_face_t* hb_face(std::uint32_t index);
};

struct FontFace::Impl {
    // Code points below this have their nominal glyphs read once when the face is made: font
    // choice asks for every code point laid out, and interface text is nearly all Latin.
    static constexpr std::uint32_t kQuickGlyphs = 0x180;

    FontFileData* file = nullptr;  // the owner
    std::uint32_t index = 0;
    std::vector<FontAxisValue> axes;  // one per fvar axis, in the face's order
    hb_font_t* font = nullptr;  // scaled to design units, at the axis values
    std::uint16_t upem = 1000;
    FontMetrics1 metrics;  // fixed for the face's axis values
    std::array<std::uint16_t, kQuickGlyphs> quick_glyphs{};  // 0: none
    mutable FT_Face ft = nullptr;
    ~Impl();
    bool has_glyph(std::uint32_t cp) const { return cp < kQuickGlyphs ? quick_glyphs[cp] != 0 : has_glyph_slow(cp); }
    bool has_glyph_slow(std::uint32_t cp) const;
};

// One member of a family: a weight and style, served by one file or by several files that
// each cover part of Unicode (a font split by script); the first that has a glyph serves it.
struct FontEntry {
    std::string family;
    std::uint32_t weight = 400;
    FontStyle style = FontStyle::Normal;
    std::vector<std::pair<std::shared_ptr<FontFileData>, std::uint32_t>> components;
    bool variable_weight = false;
    float weight_min = 0, weight_max = 0;
};

struct Font::Impl {
    FontEntry entry;
    std::uint32_t instance_weight = 400;  // the weight asked for, for a variable font
};

struct FamilyEntry {
    std::string name;
    std::vector<FontEntry> fonts;
};

struct FontFamily::Impl {
    FamilyEntry family;
};

struct FontSet::Impl {
    std::vector<std::shared_ptr<FontFile>> files;
};

using FaceList = std::vector<std::shared_ptr<FontFace>>;

struct FontCollection::Impl {
    bool system = false;
    std::mutex mutex;
    std::vector<FamilyEntry> families;
    // The faces of a family's font at a weight, style and axis values, as layouts ask for them
    // (guarded by `mutex`; families found are never removed, so entries stay right).
    struct MatchedFaces {
        std::string family;
        std::uint32_t weight = 0;
        FontStyle style = FontStyle::Normal;
        std::vector<FontAxisValue> values;
        std::shared_ptr<const FaceList> faces;
    };
    std::vector<MatchedFaces> matched;
    // System collection: finds a family through fontconfig (or the test list) on first ask.
    std::optional<std::uint32_t> find(const std::string& name);
    // The faces of the family's best match for the weight and style at the axis values (the
    // weight is also the instance weight of a variable font); null when the family is missing.
    std::shared_ptr<const FaceList> matched_faces(const std::string& family, std::uint32_t weight, FontStyle style,
                                                  const std::vector<FontAxisValue>& values);
};

// Makes (or finds) the face of one component at the given axis values (tag, value); axes not
// given keep their defaults, and a variable weight axis defaults to `weight`.
std::shared_ptr<FontFace> face_for(const std::shared_ptr<FontFileData>& file, std::uint32_t index,
                                   const std::vector<FontAxisValue>& values);
// The face of a font entry that has a glyph for `cp`, else null.
std::shared_ptr<FontFace> component_face(const FontEntry& font, std::uint32_t instance_weight,
                                         const std::vector<FontAxisValue>& values, std::uint32_t cp, bool any_glyph);
// The faces of every component of a font entry at the weight and axis values.
std::vector<std::shared_ptr<FontFace>> component_faces(const FontEntry& font, std::uint32_t instance_weight,
                                                       const std::vector<FontAxisValue>& values);
const FontEntry* match_font(const FamilyEntry& family, std::uint32_t weight, FontStyle style);
std::shared_ptr<FontCollection> system_collection();
// The system fallback's font for a code point in a language, or none.
std::optional<std::pair<std::shared_ptr<FontFileData>, std::uint32_t>> system_fallback_font(
    std::uint32_t cp, const std::string& language);

std::string to_utf8(std::u16string_view text);

}  // namespace ft::dwrite
