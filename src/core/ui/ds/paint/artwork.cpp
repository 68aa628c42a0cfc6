/*
 * Names the embedded SVG artwork and draws it. The documents are byte arrays with sizes declared
 * extern "C" and resolved at link time, and they are viewed in place as string_views. In record
 * mode Painter's app_mark, logo and figure fingerprint their own arguments; otherwise they call
 * paint_svg. paint_svg rasterizes a document at the device size of its rectangle and keeps the
 * result in the bitmap cache, keyed by the document's address, that size and the tint. On a cache
 * miss the document is tinted by replacing "currentColor", then parsed, rendered, inserted and
 * drawn.
 */
#include "core/ui/ds/paint/artwork.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/ui/ds/paint/image.h"
#include "core/ui/ds/paint/op_trace.h"
#include "core/ui/ds/paint/svg_doc.h"
#include "core/ui/ds/siphash.h"

// Declares, for each symbol, the byte array ft_art_<sym> and its length ft_art_<sym>_size.
#define FT_ARTWORK(sym)                            \
    extern "C" const unsigned char ft_art_##sym[]; \
    extern "C" const unsigned long long ft_art_##sym##_size;
FT_ARTWORK(logo_on_dark)
FT_ARTWORK(logo_on_light)
FT_ARTWORK(logo_small_on_dark)
FT_ARTWORK(logo_small_on_light)
FT_ARTWORK(logo_plate_dark)
FT_ARTWORK(logo_plate_light)
FT_ARTWORK(logo_mono)
FT_ARTWORK(lockup_on_dark)
FT_ARTWORK(lockup_on_light)
FT_ARTWORK(lockup_mono)
FT_ARTWORK(figure)
#undef FT_ARTWORK

namespace ft::ds {

namespace artwork {

namespace {

// Views the bytes in place, so the view is valid for as long as the embedded array.
std::string_view doc(const unsigned char* bytes, unsigned long long size) {
    return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)};
}

}  // namespace

std::string_view logo_document(LogoForm form) {
    switch (form) {
    case LogoForm::MarkOnDark: return doc(ft_art_logo_on_dark, ft_art_logo_on_dark_size);
    case LogoForm::MarkOnLight: return doc(ft_art_logo_on_light, ft_art_logo_on_light_size);
    case LogoForm::SmallMarkOnDark: return doc(ft_art_logo_small_on_dark, ft_art_logo_small_on_dark_size);
    case LogoForm::SmallMarkOnLight: return doc(ft_art_logo_small_on_light, ft_art_logo_small_on_light_size);
    case LogoForm::PlateDark: return doc(ft_art_logo_plate_dark, ft_art_logo_plate_dark_size);
    case LogoForm::PlateLight: return doc(ft_art_logo_plate_light, ft_art_logo_plate_light_size);
    case LogoForm::MonoMark: return doc(ft_art_logo_mono, ft_art_logo_mono_size);
    case LogoForm::LockupOnDark: return doc(ft_art_lockup_on_dark, ft_art_lockup_on_dark_size);
    case LogoForm::LockupOnLight: return doc(ft_art_lockup_on_light, ft_art_lockup_on_light_size);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::string_view mono_mark() { return logo_document(LogoForm::MonoMark); }
std::string_view mono_lockup() { return doc(ft_art_lockup_mono, ft_art_lockup_mono_size); }
std::string_view figure() { return doc(ft_art_figure, ft_art_figure_size); }

}  // namespace artwork

namespace {

// A device length: halves rounded away from zero, negative and NaN taken as 0, saturated.
std::int64_t device_length(float v) {
    // The negated test also sends NaN to 0. std::round takes halves away from zero, so 2.5 gives 3
    // and 0.4 gives 0.
    if (!(v > 0)) return 0;
    const float r = std::round(v);
    return r >= 9.2e18f ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(r);
}

}  // namespace

std::string_view artwork::tinted(std::string_view text, Color tint, std::string& storage) {
    static constexpr std::string_view keyword = "currentColor";
    // Without the keyword the input view is returned and storage is left untouched.
    std::size_t at = text.find(keyword);
    if (at == std::string_view::npos) return text;
    static constexpr char digits[] = "0123456789abcdef";
    // Each channel becomes two lower-case digits from its high and low four bits, so a red of 0xA5
    // writes "a5".
    const char hex[7] = {'#',
                         digits[tint.r >> 4],
                         digits[tint.r & 15],
                         digits[tint.g >> 4],
                         digits[tint.g & 15],
                         digits[tint.b >> 4],
                         digits[tint.b & 15]};
    // Storage is overwritten; the returned view points into it and stays valid until storage
    // changes.
    storage.clear();
    storage.reserve(text.size());
    std::size_t from = 0;
    for (; at != std::string_view::npos; at = text.find(keyword, from)) {
        storage.append(text.substr(from, at - from));
        storage.append(hex, sizeof hex);
        // The search resumes after the replaced keyword, so every occurrence is replaced once.
        from = at + keyword.size();
    }
    storage.append(text.substr(from));
    return storage;
}

void Painter::paint_svg(std::string_view document, Rect r, Color tint) {
    // Record mode: the artwork operations that call this fingerprint their own arguments.
    if (record || !context) return;
    const d2d::Matrix3x2F m = context->GetTransform();
    // Only the scale and translation terms of the transform are used. The origin is rounded to the
    // nearest device pixel, and the size is the rounded transformed width and height.
    const float left = std::floor(m.m11 * r.x + m.dx + 0.5f), top = std::floor(m.m22 * r.y + m.dy + 0.5f);
    const std::int64_t w = device_length((m.m11 * (r.x + r.w) + m.dx) - (m.m11 * r.x + m.dx));
    const std::int64_t h = device_length((m.m22 * (r.y + r.h) + m.dy) - (m.m22 * r.y + m.dy));
    if (w == 0 || h == 0) return;
    // A device size beyond the cache's bound would allocate without limit: drawn as nothing.
    if (!bitmap_cache::fits(w, h, 4)) return;
    const auto W = static_cast<std::uint32_t>(w), H = static_cast<std::uint32_t>(h);

    SipHasher k(0, 0);
    k.write_u8(9);
    // The document's address, not its text, identifies it, so mono_mark and
    // logo_document(MonoMark) share entries. The tint's alpha is not in the key.
    sip_write(k, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(document.data())));
    sip_write(k, W);
    sip_write(k, H);
    k.write_u8(tint.r);
    k.write_u8(tint.g);
    k.write_u8(tint.b);
    const std::uint64_t key = k.finish();
    const std::int32_t x = to_i32(left), y = to_i32(top);
    if (const BitmapEntry* hit = bitmap_cache::find(*this, key)) {
        const BitmapEntry e = *hit;
        draw_cached_bitmap(e, x, y, tint);
        return;
    }

    std::string storage;
    auto parsed = svg_doc::parse(artwork::tinted(document, tint, storage), svg_doc::default_options());
    // A parse failure draws nothing and caches nothing, so the document is parsed again on the
    // next call.
    if (!parsed) return;
    const svg_doc::Document& d = *parsed;
    // Stretched to the device box: each axis scaled on its own, the aspect ratio not kept.
    const std::vector<std::uint8_t> rgba = svg_doc::render(
        d, W, H, d2d::Matrix3x2F::scale(static_cast<float>(W) / d.width(), static_cast<float>(H) / d.height()));
    if (rgba.empty()) return;
    // The rendered bytes are copied channel for channel into floats, with no reordering or
    // scaling.
    std::vector<std::array<float, 4>> pixels(static_cast<std::size_t>(W) * H);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        for (std::size_t c = 0; c < 4; ++c) pixels[i][c] = rgba[i * 4 + c];
    const BitmapEntry e =
        bitmap_cache::insert(*this, key, {pixels, 0, 0, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)});
    // Drawn only when the cache accepted the entry, and the tint is passed along with it.
    if (e.kind != BitmapEntry::None) draw_cached_bitmap(e, x, y, tint);
}

void Painter::app_mark(Rect r, Color tint) {
    // Traced in both passes; the record pass fingerprints only the rect and the tint.
    const OpTrace traced(*this, "app_mark", {r.x, r.y, r.w, r.h}, [&] { return trace_colour(tint); });
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::AppMark, [&](std::uint64_t& h) {
            rec.mix_rect(h, r);
            record::mix_color(h, tint);
        });
        return;
    }
    paint_svg(artwork::mono_mark(), r, tint);
}

void Painter::logo(LogoForm form, Rect r) {
    const OpTrace traced(*this, "logo", {r.x, r.y, r.w, r.h, static_cast<float>(form)});
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::Logo, [&](std::uint64_t& h) {
            const auto byte = static_cast<std::uint8_t>(form);
            record::mix_bytes(h, &byte, 1);
            rec.mix_rect(h, r);
        });
        return;
    }
    // The tint is a fixed opaque black, so each form's cache entries differ only by document and
    // size.
    paint_svg(artwork::logo_document(form), r, Color::hex(0x000000, 1.0f));
}

void Painter::figure(Rect r, float floor, Color colour, float opacity, bool no_floor) {
    // One operation in both passes: the floor light it draws directly is part of it.
    const OpTrace traced(*this, "figure", {r.x, r.y, r.w, r.h, floor, opacity, no_floor ? 1.0f : 0.0f},
                         [&] { return trace_colour(colour); });
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::Figure, [&](std::uint64_t& h) {
            rec.mix_rect(h, r);
            record::mix_f32(h, floor);
            record::mix_color(h, colour);
            record::mix_f32(h, opacity);
            const std::uint8_t flag = no_floor ? 1 : 0;
            record::mix_bytes(h, &flag, 1);
        });
        return;
    }
    // The largest square, centred across and standing on the rectangle's bottom edge.
    const float l = std::min(r.w, r.h);
    // For r = {0, 0, 100, 60}, l is 60 and the square is {20, 0, 60, 60}.
    const Rect square{r.x + (r.w - l) / 2, r.y + r.h - l, l, l};
    if (!no_floor && l > 0) {
        // The floor light: a flat ellipse centred on the square's bottom edge.
        const float radius = std::min(l, std::max(floor, 0.0f) / 2), u = radius / 4.5f;
        const ColorStop stops[] = {{Color{0.36f, colour.r, colour.g, colour.b}, 0},
                                   {Color{0.0f, colour.r, colour.g, colour.b}, 0.70710677f}};
        radial({square.x + l / 2 - radius / 2, square.y + l - u / 2, radius, u}, stops, 0, opacity);
    }
    // The figure is drawn after its floor light, so it is painted over it.
    paint_svg(artwork::figure(), square, Color::hex(0x000000, 1.0f));
}

}  // namespace ft::ds
