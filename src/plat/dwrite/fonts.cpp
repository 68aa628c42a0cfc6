// Fonts of the DirectWrite-shaped layer: the factory's font loading (WOFF2 unpacking, the
// in-memory loader, font sets and collections), the system collection on fontconfig, and
// font faces on HarfBuzz (metrics, advances, tables) and FreeType (drawing).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <hb-ot.h>
#include <woff2/decode.h>

#include "plat/dwrite/font_internal.h"
#include "plat/text.h"

namespace ft::dwrite {

namespace {

// Each FontFace constructor takes the next value, so face ids start at 1 and every face made in
// the process gets its own id.
std::atomic<std::uint64_t> next_face_id{1};
// Each in-memory file reference takes the next serial, and its 8 bytes become the file's reference
// key, so two references made from identical bytes still get different keys.
std::atomic<std::uint64_t> next_file_serial{1};

// Serialises FreeType work in this file: opening faces in ft_face, closing them in
// FontFace::Impl's destructor, and closing the library at exit, so a face is never closed while
// the library is being torn down.
std::mutex ft_mutex;
// Whether the FreeType library still exists: at process exit it is closed (which closes every
// face left) and faces destroyed after that must not close theirs again.
bool ft_library_alive = false;

// Owns the process's single FreeType library; it is built on the first call to ft_library and
// destroyed at process exit.
struct FtLibrary {
    FT_Library lib = nullptr;
    // FT_Init_FreeType returns 0 on success, so the flag is set only when a library actually
    // exists.
    FtLibrary() { ft_library_alive = FT_Init_FreeType(&lib) == 0; }
    ~FtLibrary() {
        std::lock_guard lock(ft_mutex);
        // The flag is cleared under ft_mutex, so a face destructor on another thread either closes
        // its face before this point or sees false and leaves the face to FT_Done_FreeType.
        if (ft_library_alive) FT_Done_FreeType(lib);
        ft_library_alive = false;
    }
};

// The function-local static is built once, thread-safely, on first use; if initialisation failed,
// the returned handle is whatever FT_Init_FreeType left, and ft_library_alive stays false.
FT_Library ft_library() {
    static FtLibrary library;
    return library.lib;
}

// Reads one English name record into a fixed 256-byte buffer and returns an empty string when the
// call reports no name; used for the subfamily names of named instances.
std::string name_string(hb_face_t* face, hb_ot_name_id_t id) {
    char buf[256];
    // In/out: the buffer's capacity on entry, and on return the number of bytes written, which
    // sizes the result.
    unsigned int size = sizeof buf;
    if (hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &size, buf) == 0) return {};
    return std::string(buf, size);
}

// A variable font names its default instance in the legacy family name ("Manrope ExtraLight");
// like DirectWrite's font set, the family is the name without that instance's style.
std::string without_default_instance(hb_face_t* face, const std::string& family) {
    // A face with no variation axes is not variable, so its legacy family name is returned
    // unchanged.
    unsigned int axis_count = hb_ot_var_get_axis_count(face);
    if (axis_count == 0) return family;
    std::vector<hb_ot_var_axis_info_t> axes(axis_count);
    // The axis defaults are needed to recognise the default instance among the named instances.
    hb_ot_var_get_axis_infos(face, 0, &axis_count, axes.data());
    unsigned int instances = hb_ot_var_get_named_instance_count(face);
    // Looks for a named instance whose design coordinates all equal the axis defaults; only that
    // instance's style can appear in the legacy family name.
    for (unsigned int i = 0; i < instances; ++i) {
        std::vector<float> coords(axis_count);
        unsigned int n = axis_count;
        hb_ot_var_named_instance_get_design_coords(face, i, &n, coords.data());
        bool is_default = true;
        for (unsigned int a = 0; a < n && a < axis_count; ++a)
            if (coords[a] != axes[a].default_value) is_default = false;
        if (!is_default) continue;
        std::string style = name_string(face, hb_ot_var_named_instance_get_subfamily_name_id(face, i));
        // Strips " <style>" from the end only when the family is longer than the suffix, so the
        // result is never empty. Example: family "Manrope ExtraLight" (18 bytes) and style
        // "ExtraLight" (10): the compare starts at 18 - 10 - 1 = 7, matches " ExtraLight", and
        // returns the first 7 bytes, "Manrope".
        if (!style.empty() && family.size() > style.size() + 1 &&
            family.compare(family.size() - style.size() - 1, std::string::npos, " " + style) == 0)
            return family.substr(0, family.size() - style.size() - 1);
    }
    // No default instance, or its style is not a suffix of the name: the family is kept as is.
    return family;
}

// Prefers the typographic family name over the legacy family name, and runs only the legacy name
// through without_default_instance; an empty result means the face names no family.
std::string face_family(hb_face_t* face) {
    for (hb_ot_name_id_t id : {HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY, HB_OT_NAME_ID_FONT_FAMILY}) {
        // The length is probed with a null buffer, first for English and then with no language, so
        // the name is found in whatever language the face has.
        unsigned int len = hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), nullptr, nullptr);
        if (len == 0) len = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, nullptr, nullptr);
        if (len == 0) continue;
        // One extra byte because the UTF-8 call writes a terminating NUL that it does not count;
        // resizing to the returned size drops it again.
        std::string s(len + 1, '\0');
        unsigned int size = len + 1;
        // The fetch tries the languages in the same order as the probe, so the text read matches
        // the length found.
        if (hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &size, s.data()) == 0) {
            size = len + 1;
            hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, s.data());
        }
        s.resize(size);
        if (id == HB_OT_NAME_ID_FONT_FAMILY) s = without_default_instance(face, s);
        return s;
    }
    // Callers rely on this empty value: CreateFontCollectionFromFontSet rejects a file whose
    // family comes back empty.
    return {};
}

// Reads weight, style and the weight axis of one face into a font entry.
FontEntry describe(const std::shared_ptr<FontFileData>& file, std::uint32_t index, hb_face_t* face) {
    // Builds a FontEntry for one face of a file: its family name, its OS/2-style weight and italic
    // flag, any weight axis range, and the file and index as the entry's first component.
    FontEntry e;
    e.family = face_family(face);
    // A throwaway font with no variations set, so the style values read are those of the default
    // instance.
    hb_font_t* font = hb_font_create(face);
    e.weight = static_cast<std::uint32_t>(std::lround(hb_style_get_value(font, HB_STYLE_TAG_WEIGHT)));
    // The italic style value is compared with 0.5, so any italic or slanted-as-italic face counts
    // as Italic.
    e.style = hb_style_get_value(font, HB_STYLE_TAG_ITALIC) > 0.5f ? FontStyle::Italic : FontStyle::Normal;
    hb_font_destroy(font);
    hb_ot_var_axis_info_t axis;
    // A wght axis overrides the static weight: the entry is marked variable, its range is kept for
    // match_font, and the weight becomes the axis default. Example: an axis of 100 to 900 with
    // default 400 gives weight 400 and range 100 to 900.
    if (hb_ot_var_find_axis_info(face, HB_TAG('w', 'g', 'h', 't'), &axis)) {
        e.variable_weight = true;
        e.weight_min = axis.min_value;
        e.weight_max = axis.max_value;
        e.weight = static_cast<std::uint32_t>(std::lround(axis.default_value));
    }
    // Each entry starts with exactly one component; CreateFontCollectionFromFontSet may append
    // more files of the same weight and style.
    e.components.emplace_back(file, index);
    return e;
}

// Byte-wise lowercasing for the case-insensitive family comparisons throughout this file.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Guards test_fonts, system_files and fallback_lists; the helpers below that touch them expect the
// caller to already hold it.
std::mutex system_mutex;
// When set, this list replaces fontconfig for both family lookup and fallback.
std::optional<std::vector<SystemFontEntry>> test_fonts;
// Caches one FontFileData per path, so every system family and fallback list shares a single blob
// and hb face cache per file.
std::map<std::string, std::shared_ptr<FontFileData>> system_files;

// Caller holds system_mutex. On a load failure it returns null and leaves the map slot empty, so a
// later call for the same path tries the file again.
std::shared_ptr<FontFileData> system_file(const std::string& path) {
    auto& slot = system_files[path];
    if (!slot) {
        auto data = std::make_shared<FontFileData>();
        // System fonts are files: one local loader serves them all.
        static const auto local_loader = std::make_shared<FontFileLoader>();
        data->loader = local_loader;
        data->path = path;
        // The reference key is the path's bytes.
        data->key.assign(path.begin(), path.end());
        // The _or_fail variant returns null for an unreadable file instead of an empty blob, which
        // makes the null check below possible.
        data->blob = hb_blob_create_from_file_or_fail(path.c_str());
        if (!data->blob) return nullptr;
        slot = data;
    }
    return slot;
}

// Every font file of a family, from the test list or fontconfig.
std::vector<SystemFontEntry> system_family_files(const std::string& name) {
    // Caller holds system_mutex. Returns the files to try for a family name, matched
    // case-insensitively in test mode, or as fontconfig lists them otherwise.
    std::vector<SystemFontEntry> out;
    if (test_fonts) {
        for (const auto& f : *test_fonts)
            if (lower(f.family) == lower(name)) out.push_back(f);
        return out;
    }
    FcPattern* pat = FcPatternCreate();
    // Only the family is in the pattern, so FcFontList returns every installed face of that
    // family, whatever its style.
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            // Entries without a file are skipped; a missing FC_INDEX leaves index at 0.
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            // Records the requested name as the family, not the name found in the file.
            out.push_back({name, reinterpret_cast<const char*>(file), static_cast<std::uint32_t>(index)});
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return out;
}

// Fallback files paired with their face indices, in the order fontconfig prefers them.
struct FallbackList {
    std::vector<std::pair<std::shared_ptr<FontFileData>, std::uint32_t>> fonts;
};
// One list per fontconfig language, built on first use and dropped by
// set_system_fonts_for_testing.
std::map<std::string, FallbackList> fallback_lists;

// fontconfig's language names for the layout locales.
std::string fc_language(const std::string& locale) {
    // Examples: "zh-Hant-TW" gives "zh-tw", "zh-HK" gives "zh-hk", any other "zh..." gives
    // "zh-cn", "en-US" gives "en", and an empty locale stays empty, which later adds no language
    // to the pattern.
    std::string l = lower(locale);
    if (l.rfind("zh-hant", 0) == 0 || l == "zh-tw") return "zh-tw";
    if (l.rfind("zh-hk", 0) == 0) return "zh-hk";
    if (l.rfind("zh", 0) == 0) return "zh-cn";
    auto dash = l.find('-');
    return dash == std::string::npos ? l : l.substr(0, dash);
}

// Caller holds system_mutex; the returned reference stays valid while it is held, since only
// set_system_fonts_for_testing erases lists and it takes the same lock.
const FallbackList& fallback_list(const std::string& language) {
    auto it = fallback_lists.find(language);
    if (it != fallback_lists.end()) return it->second;
    FallbackList list;
    // In test mode every test font is a candidate, in list order, whatever the language.
    if (test_fonts) {
        for (const auto& f : *test_fonts)
            if (auto data = system_file(f.path)) list.fonts.emplace_back(data, f.index);
    } else {
        FcPattern* pat = FcPatternCreate();
        // The pattern is "sans-serif" plus the language, completed by the config and default
        // substitutions; FcFontSort then orders all fonts by closeness to it.
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        if (!language.empty()) FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result;
        // FcFalse keeps fonts even when they add no coverage, so every candidate stays in
        // fontconfig's order.
        FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
        if (set) {
            // At most 64 files are kept; files that fail to load are skipped and do not count
            // toward the 64.
            for (int i = 0; i < set->nfont && list.fonts.size() < 64; ++i) {
                FcChar8* file = nullptr;
                int index = 0;
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
                FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
                if (auto data = system_file(reinterpret_cast<const char*>(file)))
                    list.fonts.emplace_back(data, static_cast<std::uint32_t>(index));
            }
            FcFontSetDestroy(set);
        }
        FcPatternDestroy(pat);
    }
    // Inserted after building; the caller's lock means no other thread can insert the same
    // language meanwhile.
    return fallback_lists.emplace(language, std::move(list)).first->second;
}

}  // namespace

// ASCII text is copied unit by unit; anything else goes through text::from_wide_lossy.
std::string to_utf8(std::u16string_view text) {
    // Family names and locales are ASCII.
    if (std::all_of(text.begin(), text.end(), [](char16_t u) { return u < 0x80; })) {
        std::string out(text.size(), '\0');
        std::transform(text.begin(), text.end(), out.begin(), [](char16_t u) { return static_cast<char>(u); });
        return out;
    }
    return text::from_wide_lossy(text);
}

// Drops the system collection's cached families, then replaces the test list and the fallback
// lists. The two locks are taken one after the other, never nested, so there is no conflict with
// find, which holds the collection lock while taking system_mutex.
void set_system_fonts_for_testing(std::vector<SystemFontEntry> fonts) {
    auto sys = system_collection();
    {
        // The same order as lookups take them: the collection, then the system tables.
        std::lock_guard lock(sys->impl()->mutex);
        sys->impl()->families.clear();
    }
    std::lock_guard lock(system_mutex);
    test_fonts = std::move(fonts);
    fallback_lists.clear();
}

// ---- files, streams, loaders -----------------------------------------------------------

FontFileData::~FontFileData() {
    // Releases every cached hb face and then the blob.
    for (auto& [i, f] : hb_faces) hb_face_destroy(f);
    hb_blob_destroy(blob);
}

// Creates the hb face for an index on first request and caches it under faces_mutex. Callers test
// the glyph count for 0 to turn away an index that gives no usable face.
hb_face_t* FontFileData::hb_face(std::uint32_t index) {
    std::lock_guard lock(faces_mutex);
    auto& f = hb_faces[index];
    if (!f) f = hb_face_create(blob, index);
    return f;
}

FontFile::FontFile(std::shared_ptr<FontFileData> data) : data_(std::move(data)) {}

// The key points into the file data, so it stays valid as long as that data lives.
HRESULT FontFile::GetReferenceKey(const void** key, UINT32* size) const {
    *key = data_->key.data();
    *size = static_cast<UINT32>(data_->key.size());
    return S_OK;
}

// Fails when the file data has no loader.
HRESULT FontFile::GetLoader(std::shared_ptr<FontFileLoader>* loader) const {
    *loader = data_->loader;
    return *loader ? S_OK : E_FAIL;
}

// The stream owns the unpacked bytes; its size is their count.
HRESULT FontFileStream::GetFileSize(std::uint64_t* size) const {
    *size = bytes_.size();
    return S_OK;
}

HRESULT FontFileStream::ReadFileFragment(const void** start, std::uint64_t offset, std::uint64_t size,
                                         void** context) const {
    // Checked as size > total - offset, so the test cannot wrap the way offset + size could.
    // Fragments point straight into the stream's own vector, so the context is null and there is
    // nothing to release.
    if (offset > bytes_.size() || size > bytes_.size() - offset) return E_FAIL;
    *start = bytes_.data() + offset;
    *context = nullptr;
    return S_OK;
}

// Fragments are views into the stream's vector, so releasing one does nothing.
void FontFileStream::ReleaseFileFragment(void*) const {}

HRESULT InMemoryFontFileLoader::CreateInMemoryFontFileReference(const void* data, UINT32 size,
                                                                std::shared_ptr<FontFile>* file) {
    // Null or empty data is rejected before anything is allocated.
    if (!data || size == 0) return E_INVALIDARG;
    auto d = std::make_shared<FontFileData>();
    // The blob owns a heap copy of the bytes.
    auto* copy = new std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(data),
                                               static_cast<const std::uint8_t*>(data) + size);
    // The blob is read-only and its destroy callback deletes the vector when the blob's last
    // reference goes away, so the caller's buffer is not needed after this call.
    d->blob = hb_blob_create(reinterpret_cast<const char*>(copy->data()), size, HB_MEMORY_MODE_READONLY, copy,
                             [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
    // shared_from_this requires the loader to be owned by a shared_ptr, as
    // Factory::CreateInMemoryFontFileLoader makes it.
    d->loader = shared_from_this();
    // The key is the 8 bytes of a fresh serial.
    std::uint64_t serial = next_file_serial++;
    d->key.resize(sizeof serial);
    std::memcpy(d->key.data(), &serial, sizeof serial);
    *file = std::make_shared<FontFile>(std::move(d));
    return S_OK;
}

// ---- faces --------------------------------------------------------------------------------

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)), id_(next_face_id++) {}
FontFace::~FontFace() = default;

// The hb font goes first; the FreeType face is closed only while the library is still alive, and
// under ft_mutex.
FontFace::Impl::~Impl() {
    hb_font_destroy(font);
    if (ft) {
        std::lock_guard lock(ft_mutex);
        if (ft_library_alive) FT_Done_Face(ft);
    }
}

// Glyph 0 is .notdef, so a face that maps a code point to it counts as lacking that glyph.
bool FontFace::Impl::has_glyph_slow(std::uint32_t cp) const {
    hb_codepoint_t g = 0;
    return hb_font_get_nominal_glyph(font, cp, &g) && g != 0;
}

namespace {

// Metrics of a face at its axis values, in design units.
FontMetrics1 face_metrics(hb_font_t* f, std::uint16_t upem) {
    FontMetrics1 out;
    FontMetrics1* m = &out;
    m->designUnitsPerEm = upem;
    hb_font_extents_t ext{};
    hb_font_get_h_extents(f, &ext);
    m->ascent = static_cast<std::uint16_t>(std::max<hb_position_t>(ext.ascender, 0));
    m->descent = static_cast<std::uint16_t>(std::max<hb_position_t>(-ext.descender, 0));
    m->lineGap = static_cast<std::int16_t>(ext.line_gap);
    hb_position_t cap = 0, xh = 0;
    hb_ot_metrics_get_position(f, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap);
    hb_ot_metrics_get_position(f, HB_OT_METRICS_TAG_X_HEIGHT, &xh);
    m->capHeight = static_cast<std::uint16_t>(std::max<hb_position_t>(cap, 0));
    m->xHeight = static_cast<std::uint16_t>(std::max<hb_position_t>(xh, 0));
    return out;
}

}  // namespace

// Returns the face for a file, a face index and axis values, shared through a cache. Each of the
// face's axes takes its default or a given value clamped to its range, and given tags the face
// lacks are dropped. Faces are cached per index and resolved values. Example: for wght 100 to 900,
// a given 950 gives 900, and no given wght gives the default.
std::shared_ptr<FontFace> face_for(const std::shared_ptr<FontFileData>& file, std::uint32_t index,
                                   const std::vector<FontAxisValue>& values) {
    hb_face_t* hbface = file->hb_face(index);
    unsigned int axis_count = hb_ot_var_get_axis_count(hbface);
    std::vector<hb_ot_var_axis_info_t> infos(axis_count);
    hb_ot_var_get_axis_infos(hbface, 0, &axis_count, infos.data());
    std::vector<FontAxisValue> axes;
    std::vector<float> key;
    for (const auto& info : infos) {
        float v = info.default_value;
        // When several given values share a tag, the last one wins.
        for (const auto& given : values)
            if (given.axisTag == info.tag)
                v = std::clamp(given.value, info.min_value, std::max(info.min_value, info.max_value));
        axes.push_back({info.tag, v});
        key.push_back(v);
    }
    // The lookup and the creation share one lock, so two threads asking for the same key get the
    // same face.
    std::lock_guard lock(file->faces_mutex);
    auto& slot = file->faces[{index, key}];
    if (slot) return slot;
    auto impl = std::make_unique<FontFace::Impl>();
    // A raw pointer back to the file; the face itself is owned by the file's faces map.
    impl->file = file.get();
    impl->index = index;
    impl->axes = axes;
    impl->upem = static_cast<std::uint16_t>(hb_face_get_upem(hbface));
    impl->font = hb_font_create(hbface);
    // Scale equals upem, so HarfBuzz returns design units; layout code scales them by em / upem.
    hb_font_set_scale(impl->font, impl->upem, impl->upem);
    if (!axes.empty()) {
        std::vector<hb_variation_t> vars;
        for (const auto& a : axes) vars.push_back({a.axisTag, a.value});
        hb_font_set_variations(impl->font, vars.data(), static_cast<unsigned>(vars.size()));
    }
    impl->metrics = face_metrics(impl->font, impl->upem);
    // Glyphs for code points below kQuickGlyphs are looked up once here, so GetGlyphIndices can
    // answer them from a table; code points not found leave their entry untouched.
    for (std::uint32_t cp = 0; cp < FontFace::Impl::kQuickGlyphs; ++cp) {
        hb_codepoint_t g = 0;
        if (hb_font_get_nominal_glyph(impl->font, cp, &g)) impl->quick_glyphs[cp] = static_cast<std::uint16_t>(g);
    }
    slot = std::make_shared<FontFace>(std::move(impl));
    return slot;
}

// Returns the metrics computed when the face was created.
void FontFace::GetMetrics(FontMetrics1* m) const { *m = impl_->metrics; }

// Advances are in design units because the hb font's scale is upem; sideways advances are refused.
HRESULT FontFace::GetDesignGlyphAdvances(UINT32 count, const std::uint16_t* glyphs, std::int32_t* advances,
                                         bool isSideways) const {
    if (isSideways) return E_INVALIDARG;
    for (UINT32 i = 0; i < count; ++i) advances[i] = hb_font_get_glyph_h_advance(impl_->font, glyphs[i]);
    return S_OK;
}

// Code points below kQuickGlyphs come from the precomputed table, others from HarfBuzz with g
// starting at 0; glyph ids are narrowed to 16 bits.
HRESULT FontFace::GetGlyphIndices(const UINT32* codepoints, UINT32 count, std::uint16_t* glyphs) const {
    for (UINT32 i = 0; i < count; ++i) {
        if (codepoints[i] < Impl::kQuickGlyphs) {
            glyphs[i] = impl_->quick_glyphs[codepoints[i]];
            continue;
        }
        hb_codepoint_t g = 0;
        hb_font_get_nominal_glyph(impl_->font, codepoints[i], &g);
        glyphs[i] = static_cast<std::uint16_t>(g);
    }
    return S_OK;
}

// Each call wraps the same file data in a new FontFile; shared_from_this needs that data to be
// owned by a shared_ptr, as it always is in this file.
HRESULT FontFace::GetFiles(std::shared_ptr<FontFile>* file) const {
    *file = std::make_shared<FontFile>(impl_->file->shared_from_this());
    return S_OK;
}

UINT32 FontFace::GetIndex() const { return impl_->index; }
UINT32 FontFace::GetFontAxisValueCount() const { return static_cast<UINT32>(impl_->axes.size()); }

HRESULT FontFace::GetFontAxisValues(FontAxisValue* values, UINT32 count) const {
    // The caller's buffer must hold every axis; values come in the face's axis order.
    if (count < impl_->axes.size()) return E_INVALIDARG;
    std::copy(impl_->axes.begin(), impl_->axes.end(), values);
    return S_OK;
}

// A table of length 0 counts as missing. For a present table, the context holds the blob
// reference, so the data stays valid until ReleaseFontTable is called with that context.
HRESULT FontFace::TryGetFontTable(std::uint32_t tag, const void** data, UINT32* size, void** context,
                                  bool* exists) const {
    hb_blob_t* blob = hb_face_reference_table(impl_->file->hb_face(impl_->index), tag);
    unsigned int len = 0;
    const char* bytes = hb_blob_get_data(blob, &len);
    *exists = len > 0;
    if (!*exists) {
        hb_blob_destroy(blob);
        *data = nullptr;
        *size = 0;
        *context = nullptr;
        return S_OK;
    }
    *data = bytes;
    *size = len;
    *context = blob;
    return S_OK;
}

// For a missing table the context is null, which hb_blob_destroy accepts.
void FontFace::ReleaseFontTable(void* context) const { hb_blob_destroy(static_cast<hb_blob_t*>(context)); }

// Opens the FreeType face lazily from the file's blob in memory; FreeType reads those bytes in
// place, so the blob must stay alive while the face does.
FT_Face FontFace::ft_face() const {
    if (impl_->ft) return impl_->ft;
    std::lock_guard lock(ft_mutex);
    unsigned int len = 0;
    const char* bytes = hb_blob_get_data(impl_->file->blob, &len);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(ft_library(), reinterpret_cast<const FT_Byte*>(bytes), static_cast<FT_Long>(len),
                           static_cast<FT_Long>(impl_->index), &face) != 0)
        return nullptr;
    // Variation coordinates are set only when the face has axis values and FreeType reports it as
    // a multiple-master or variable face.
    if (!impl_->axes.empty() && (face->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS)) {
        std::vector<FT_Fixed> coords;
        // Converts to 16.16 fixed point in the same axis order as impl_->axes. Example: 700
        // becomes 700 × 65536 = 45,875,200.
        for (const auto& a : impl_->axes) coords.push_back(static_cast<FT_Fixed>(std::lround(a.value * 65536.0)));
        FT_Set_Var_Design_Coordinates(face, static_cast<FT_UInt>(coords.size()), coords.data());
    }
    impl_->ft = face;
    return face;
}

// ---- fonts, families, collections ---------------------------------------------------------

const FontEntry* match_font(const FamilyEntry& family, std::uint32_t weight, FontStyle style) {
    // Lowest score wins and ties keep the earlier font; an empty family returns null. A style
    // mismatch costs 100000, italic against oblique costs 1000, and the weight distance is added
    // unless a variable font's range covers the request. Example: asking for 700 italic, an italic
    // 400 scores 300 and beats a normal 700 at 100000.
    const FontEntry* best = nullptr;
    long best_score = 0;
    for (const auto& f : family.fonts) {
        long score = (f.style == style)                                    ? 0
            : (style != FontStyle::Normal && f.style != FontStyle::Normal) ? 1000
                                                                           : 100000;
        // A variable font whose range covers the request adds no weight distance.
        if (f.variable_weight && weight >= f.weight_min && weight <= f.weight_max) {
            // any weight inside the axis
        } else {
            score += std::labs(static_cast<long>(f.weight) - static_cast<long>(weight));
        }
        if (!best || score < best_score) {
            best = &f;
            best_score = score;
        }
    }
    return best;
}

// Returns the first component face with a glyph for cp, or the first component face outright when
// any_glyph is set; null when no component qualifies.
std::shared_ptr<FontFace> component_face(const FontEntry& font, std::uint32_t instance_weight,
                                         const std::vector<FontAxisValue>& values, std::uint32_t cp, bool any_glyph) {
    for (auto& face : component_faces(font, instance_weight, values))
        if (any_glyph || face->impl().has_glyph(cp)) return face;
    return nullptr;
}

std::vector<std::shared_ptr<FontFace>> component_faces(const FontEntry& font, std::uint32_t instance_weight,
                                                       const std::vector<FontAxisValue>& values) {
    // A variable font gets wght from the instance weight first; caller values with the same tag
    // then replace it, and other tags are appended.
    std::vector<FontAxisValue> all;
    if (font.variable_weight) all.push_back({make_tag('w', 'g', 'h', 't'), static_cast<float>(instance_weight)});
    for (const auto& v : values) {
        bool replaced = false;
        for (auto& a : all)
            if (a.axisTag == v.axisTag) a.value = v.value, replaced = true;
        if (!replaced) all.push_back(v);
    }
    std::vector<std::shared_ptr<FontFace>> faces;
    // One face per component, in component order, which is the order that component_face tries
    // them in.
    for (const auto& [file, index] : font.components) faces.push_back(face_for(file, index, all));
    return faces;
}

HRESULT Font::CreateFontFace(std::shared_ptr<FontFace>* face) const {
    *face = component_face(impl_->entry, impl_->instance_weight, {}, 0, true);
    return *face ? S_OK : E_FAIL;
}

// Variable fonts report the instance weight chosen by GetFirstMatchingFont rather than the axis
// default.
UINT32 Font::GetWeight() const { return impl_->entry.variable_weight ? impl_->instance_weight : impl_->entry.weight; }
FontStyle Font::GetStyle() const { return impl_->entry.style; }

// The stretch argument is ignored. For a variable font the requested weight is clamped to the
// axis: 950 on 100 to 900 gives 900.
HRESULT FontFamily::GetFirstMatchingFont(UINT32 weight, UINT32, FontStyle style, std::shared_ptr<Font>* font) const {
    const FontEntry* e = match_font(impl_->family, weight, style);
    if (!e) return DWRITE_E_NOFONT;
    auto impl = std::make_shared<Font::Impl>();
    impl->entry = *e;
    impl->instance_weight = e->variable_weight
        ? static_cast<std::uint32_t>(std::clamp<float>(static_cast<float>(weight), e->weight_min, e->weight_max))
        : e->weight;
    *font = std::make_shared<Font>(std::move(impl));
    return S_OK;
}

HRESULT FontSetBuilder::AddFontFile(const std::shared_ptr<FontFile>& file) {
    if (!file) return E_INVALIDARG;
    // Only face 0 is probed; a file whose face 0 has no glyphs, such as bytes that are not a font,
    // is rejected.
    hb_face_t* face = file->data()->hb_face(0);
    if (hb_face_get_glyph_count(face) == 0) return DWRITE_E_FILEFORMAT;
    files_.push_back(file);
    return S_OK;
}

HRESULT FontSetBuilder::CreateFontSet(std::shared_ptr<FontSet>* set) {
    auto impl = std::make_shared<FontSet::Impl>();
    // The set takes a copy of the files added so far, and the builder can go on adding more.
    impl->files = files_;
    *set = std::make_shared<FontSet>(std::move(impl));
    return S_OK;
}

std::optional<std::uint32_t> FontCollection::Impl::find(const std::string& name) {
    // Holds the collection lock throughout and takes system_mutex inside it only briefly. A family
    // already loaded matches case-insensitively. The system collection then asks fontconfig or the
    // test list, keeps every face that has glyphs, and caches the family; a miss is not cached, so
    // it is tried again next time.
    std::lock_guard lock(mutex);
    for (std::uint32_t i = 0; i < families.size(); ++i)
        if (lower(families[i].name) == lower(name)) return i;
    if (!system) return std::nullopt;
    std::vector<SystemFontEntry> files;
    {
        std::lock_guard l2(system_mutex);
        files = system_family_files(name);
    }
    FamilyEntry fam;
    fam.name = name;
    for (const auto& f : files) {
        std::shared_ptr<FontFileData> data;
        {
            std::lock_guard l2(system_mutex);
            data = system_file(f.path);
        }
        // A file that cannot be loaded, or a face index with no glyphs, is skipped rather than
        // failing the family.
        if (!data) continue;
        hb_face_t* face = data->hb_face(f.index);
        if (hb_face_get_glyph_count(face) == 0) continue;
        FontEntry e = describe(data, f.index, face);
        // The entry takes the requested spelling of the family name instead of the one read from
        // the file.
        e.family = name;
        fam.fonts.push_back(std::move(e));
    }
    // A family with no usable face is reported as missing.
    if (fam.fonts.empty()) return std::nullopt;
    families.push_back(std::move(fam));
    // Families are only ever appended, except by the test hook, so an index returned here keeps
    // naming the same family.
    return static_cast<std::uint32_t>(families.size() - 1);
}

std::shared_ptr<const FaceList> FontCollection::Impl::matched_faces(const std::string& family, std::uint32_t weight,
                                                                    FontStyle style,
                                                                    const std::vector<FontAxisValue>& values) {
    // Values are compared in order, so the same axis values given in a different order count as a
    // different request.
    const auto same_values = [&values](const std::vector<FontAxisValue>& other) {
        return std::equal(values.begin(), values.end(), other.begin(), other.end(),
                          [](const FontAxisValue& a, const FontAxisValue& b) {
                              return a.axisTag == b.axisTag && a.value == b.value;
                          });
    };
    {
        // Cache hits return under the lock; the lock is released before find, which takes the same
        // non-recursive mutex itself.
        std::lock_guard lock(mutex);
        for (const auto& m : matched)
            if (m.weight == weight && m.style == style && m.family == family && same_values(m.values)) return m.faces;
    }
    // A missing family is not remembered: the system collection may find it later.
    auto index = find(family);
    if (!index) return nullptr;
    std::optional<FontEntry> entry;
    {
        std::lock_guard lock(mutex);
        // The entry is copied under the lock because a concurrent find may push_back and move
        // families' elements.
        if (const FontEntry* e = match_font(families[*index], weight, style)) entry = *e;
    }
    if (!entry) return nullptr;
    // The faces are built outside the lock, so two callers may both build them; both entries are
    // pushed, and lookups return the earlier one.
    auto faces = std::make_shared<const FaceList>(component_faces(*entry, weight, values));
    std::lock_guard lock(mutex);
    // Layouts ask for a handful of weights and styles; a bound keeps odd callers from growing it.
    if (matched.size() >= 256) matched.clear();
    matched.push_back({family, weight, style, values, faces});
    return faces;
}

HRESULT FontCollection::FindFamilyName(const char16_t* name, UINT32* index, bool* exists) const {
    // A family that is not found still returns S_OK, with exists false and index 0xFFFFFFFF.
    auto found = impl_->find(to_utf8(name));
    *exists = found.has_value();
    *index = found.value_or(0xFFFFFFFFu);
    return S_OK;
}

HRESULT FontCollection::GetFontFamily(UINT32 index, std::shared_ptr<FontFamily>* family) const {
    // The family entry is copied out under the lock, so the FontFamily no longer depends on the
    // collection.
    std::lock_guard lock(impl_->mutex);
    if (index >= impl_->families.size()) return E_INVALIDARG;
    auto impl = std::make_shared<FontFamily::Impl>();
    impl->family = impl_->families[index];
    *family = std::make_shared<FontFamily>(std::move(impl));
    return S_OK;
}

std::shared_ptr<FontCollection> system_collection() {
    // One system collection per process, built on first call; its system flag lets find consult
    // fontconfig.
    static std::shared_ptr<FontCollection> sys = [] {
        auto impl = std::make_shared<FontCollection::Impl>();
        impl->system = true;
        return std::make_shared<FontCollection>(std::move(impl));
    }();
    return sys;
}

std::optional<std::pair<std::shared_ptr<FontFileData>, std::uint32_t>> system_fallback_font(std::uint32_t cp,
                                                                                            const std::string& locale) {
    // Returns the file and face index of the first fallback font with a glyph for cp, probing with
    // default axis values, so the caller can make the face with its own axis values.
    std::lock_guard lock(system_mutex);
    const FallbackList& list = fallback_list(fc_language(locale));
    for (const auto& [file, index] : list.fonts)
        if (face_for(file, index, {})->impl().has_glyph(cp)) return std::make_pair(file, index);
    return std::nullopt;
}

// ---- the factory --------------------------------------------------------------------------

HRESULT DWriteCreateFactory(FactoryType, std::shared_ptr<Factory>* factory) {
    // One factory for the whole process; the factory type is ignored.
    static std::shared_ptr<Factory> shared = std::make_shared<Factory>();
    *factory = shared;
    return S_OK;
}

HRESULT Factory::CreateInMemoryFontFileLoader(std::shared_ptr<InMemoryFontFileLoader>* loader) {
    *loader = std::make_shared<InMemoryFontFileLoader>();
    return S_OK;
}

HRESULT Factory::RegisterFontFileLoader(const std::shared_ptr<FontFileLoader>& loader) {
    // Any non-null loader is accepted; nothing is recorded.
    return loader ? S_OK : E_INVALIDARG;
}

HRESULT Factory::CreateFontSetBuilder(std::shared_ptr<FontSetBuilder>* builder) {
    *builder = std::make_shared<FontSetBuilder>();
    return S_OK;
}

HRESULT Factory::UnpackFontFile(ContainerType type, const void* data, UINT32 size,
                                std::shared_ptr<FontFileStream>* stream) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Only WOFF2 data starting with the "wOF2" signature is accepted.
    if (type != ContainerType::Woff2 || size < 4 || std::memcmp(bytes, "wOF2", 4) != 0) return DWRITE_E_FILEFORMAT;
    std::size_t final_size = woff2::ComputeWOFF2FinalSize(bytes, size);
    // A computed size of 0 means the header could not be read.
    if (final_size == 0) return DWRITE_E_FILEFORMAT;
    std::vector<std::uint8_t> out(final_size);
    // The unpacked bytes move into the stream, which owns them from then on.
    if (!woff2::ConvertWOFF2ToTTF(out.data(), out.size(), bytes, size)) return DWRITE_E_FILEFORMAT;
    *stream = std::make_shared<FontFileStream>(std::move(out));
    return S_OK;
}

HRESULT Factory::CreateFontCollectionFromFontSet(const std::shared_ptr<FontSet>& set,
                                                 std::shared_ptr<FontCollection>* collection) {
    // Only face 0 of each file is used. A file with no family name fails the whole collection.
    // Families are grouped case-insensitively and keep the spelling of the first file seen.
    if (!set) return E_INVALIDARG;
    auto impl = std::make_shared<FontCollection::Impl>();
    for (const auto& file : set->impl()->files) {
        hb_face_t* face = file->data()->hb_face(0);
        FontEntry e = describe(file->data(), 0, face);
        if (e.family.empty()) return DWRITE_E_FILEFORMAT;
        FamilyEntry* fam = nullptr;
        for (auto& f : impl->families)
            if (lower(f.name) == lower(e.family)) fam = &f;
        if (!fam) {
            impl->families.push_back({e.family, {}});
            // The pointer is taken right after push_back, and no pointer from an earlier iteration
            // is kept, so vector growth does not leave it dangling.
            fam = &impl->families.back();
        }
        // A second file of the same weight and style covers more of Unicode for that font.
        FontEntry* same = nullptr;
        // Matching on weight, style and variability; when several entries match, the last one
        // takes the file.
        for (auto& f : fam->fonts)
            if (f.style == e.style && f.weight == e.weight && f.variable_weight == e.variable_weight) same = &f;
        // The added file becomes a later component, so component_face still prefers the file added
        // first.
        if (same) same->components.push_back(e.components.front());
        else fam->fonts.push_back(std::move(e));
    }
    *collection = std::make_shared<FontCollection>(std::move(impl));
    return S_OK;
}

HRESULT Factory::GetSystemFontCollection(std::shared_ptr<FontCollection>* collection) {
    *collection = system_collection();
    return S_OK;
}

HRESULT Factory::CreateFontFallbackBuilder(std::shared_ptr<FontFallbackBuilder>* builder) {
    *builder = std::make_shared<FontFallbackBuilder>();
    return S_OK;
}

HRESULT Factory::GetSystemFontFallback(std::shared_ptr<FontFallback>* fallback) {
    // A single mapping covering all of Unicode and marked system, which fallback_face answers
    // through system_fallback_font.
    FontFallback::Mapping m;
    m.ranges.push_back({0, 0x10FFFF});
    m.system = true;
    *fallback = std::make_shared<FontFallback>(std::vector<FontFallback::Mapping>{m});
    return S_OK;
}

HRESULT Factory::CreateTypography(std::shared_ptr<Typography>* typography) {
    *typography = std::make_shared<Typography>();
    return S_OK;
}

HRESULT FontFallbackBuilder::AddMapping(const UnicodeRange* ranges, UINT32 rangeCount, const char16_t* const* families,
                                        UINT32 familyCount, const std::shared_ptr<FontCollection>& collection,
                                        const char16_t* locale, const char16_t*, float) {
    // The base-family and scale arguments are ignored. A null collection is kept and resolved to
    // the system collection at lookup; a null locale leaves the mapping matching every locale.
    if (!ranges || rangeCount == 0 || !families || familyCount == 0) return E_INVALIDARG;
    FontFallback::Mapping m;
    m.ranges.assign(ranges, ranges + rangeCount);
    for (UINT32 i = 0; i < familyCount; ++i) m.families.emplace_back(families[i]);
    m.collection = collection;
    if (locale) m.locale = locale;
    mappings_.push_back(std::move(m));
    return S_OK;
}

HRESULT FontFallbackBuilder::AddMappings(const std::shared_ptr<FontFallback>& fallback) {
    if (!fallback) return E_INVALIDARG;
    // Copies the other fallback's mappings after the current ones; fallback_face tries mappings in
    // this order.
    for (const auto& m : fallback->mappings()) mappings_.push_back(m);
    return S_OK;
}

HRESULT FontFallbackBuilder::CreateFontFallback(std::shared_ptr<FontFallback>* fallback) {
    *fallback = std::make_shared<FontFallback>(mappings_);
    return S_OK;
}

HRESULT Typography::AddFontFeature(FontFeature feature) {
    // Features keep their order, duplicates included, and each one is applied over whole runs.
    features_.push_back(feature);
    return S_OK;
}

}  // namespace ft::dwrite
