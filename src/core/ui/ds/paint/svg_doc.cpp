/*
 * Parses and renders the kit's SVG artwork through librsvg, reached via the platform binding, and
 * cairo. parse reads the text from memory into a handle shared by every copy of the Document, and
 * fails unless the document's own size can be found. render sets up a cairo ARGB32 image surface
 * with the caller's affine transform and has librsvg draw the whole document into a viewport of
 * that size. It then repacks cairo's native-order words into red, green, blue, alpha bytes. The
 * handle is released through the binding when the last Document copy goes.
 */
#include "core/ui/ds/paint/svg_doc.h"

#include "plat/rsvg.h"

#include <cairo.h>

#include <cstring>
#include <string>

namespace ft::ds::svg_doc {

// Holds one librsvg handle and drops its single reference on destruction; copying is deleted so
// that sharing happens only through Document's shared_ptr.
struct Document::Handle {
    RsvgHandle* rsvg = nullptr;
    explicit Handle(RsvgHandle* h) : rsvg(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { plat::rsvg()->object_unref(rsvg); }
};

namespace {

// The document's own size: absolute width and height when it gives them, else its view box.
bool intrinsic_size(const plat::Rsvg& svg, RsvgHandle* h, float& w, float& h_out) {
    // The pixel size is tried first; when librsvg cannot give it, or either side is not positive,
    // the view box supplies the size.
    gdouble pw = 0, ph = 0;
    if (svg.handle_get_intrinsic_size_in_pixels(h, &pw, &ph) && pw > 0 && ph > 0) {
        w = static_cast<float>(pw);
        h_out = static_cast<float>(ph);
        return true;
    }
    gboolean has_w = FALSE, has_h = FALSE, has_vb = FALSE;
    RsvgLength lw{}, lh{};
    RsvgRectangle vb{};
    svg.handle_get_intrinsic_dimensions(h, &has_w, &lw, &has_h, &lh, &has_vb, &vb);
    // Written as !(x > 0) so that a NaN side is rejected along with zero and negative ones.
    if (!has_vb || !(vb.width > 0) || !(vb.height > 0)) return false;
    w = static_cast<float>(vb.width);
    h_out = static_cast<float>(vb.height);
    return true;
}

// These own the cairo objects so every early return in render frees them; the context is declared
// after the surface and is therefore destroyed first.
struct CairoSurface {
    cairo_surface_t* s;
    ~CairoSurface() { cairo_surface_destroy(s); }
};
struct CairoContext {
    cairo_t* cr;
    ~CairoContext() { cairo_destroy(cr); }
};

}  // namespace

Options default_options() { return {}; }

Result<Document> parse(std::string_view text, const Options& options) {
    const plat::Rsvg* svg = plat::rsvg();
    if (!svg) return Error::msg("parsing the SVG document: the SVG renderer (librsvg) cannot be loaded");
    GError* error = nullptr;
    // Read from memory without a base file: nothing the document names outside itself is loaded.
    GInputStream* stream =
        svg->memory_input_stream_new_from_data(text.data(), static_cast<gssize>(text.size()), nullptr);
    // The stream is read synchronously here, so it can be released right after the call.
    RsvgHandle* h = svg->handle_new_from_stream_sync(
        stream, nullptr, options.unlimited ? RSVG_HANDLE_FLAG_UNLIMITED : RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    svg->object_unref(stream);
    if (!h) {
        // The message is copied into a std::string before the GError is freed.
        std::string why = error ? error->message : "unknown failure";
        if (error) svg->error_free(error);
        return Error::msg("parsing the SVG document: " + why);
    }
    Document doc;
    // The handle is wrapped before the size check so that a document without a size still has its
    // handle released.
    doc.handle_ = std::make_shared<Document::Handle>(h);
    if (!intrinsic_size(*svg, h, doc.width_, doc.height_))
        return Error::msg("parsing the SVG document: it has no size");
    return doc;
}

std::vector<std::uint8_t> render(const Document& document, std::uint32_t w, std::uint32_t h, const d2d::Matrix3x2F& t) {
    // A default-constructed Document has no handle, so it renders as an empty buffer.
    if (!document.handle_ || w == 0 || h == 0) return {};
    CairoSurface surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h))};
    if (cairo_surface_status(surface.s) != CAIRO_STATUS_SUCCESS) return {};
    CairoContext cr{cairo_create(surface.s)};
    cairo_matrix_t m;
    // cairo_matrix_init takes xx, yx, xy, yy, x0, y0, which matches the Direct2D order m11, m12,
    // m21, m22, dx, dy.
    cairo_matrix_init(&m, t.m11, t.m12, t.m21, t.m22, t.dx, t.dy);
    cairo_set_matrix(cr.cr, &m);
    const RsvgRectangle viewport{0, 0, document.width(), document.height()};
    GError* error = nullptr;
    // A document exists only once the renderer was bound.
    const plat::Rsvg& svg = *plat::rsvg();
    const bool drawn = svg.handle_render_document(document.handle_->rsvg, cr.cr, &viewport, &error);
    // The error is freed even when drawing succeeded, so no GError leaks either way.
    if (error) svg.error_free(error);
    if (!drawn) return {};
    cairo_surface_flush(surface.s);
    // Cairo keeps premultiplied 0xAARRGGBB words; hand them out as bytes red, green, blue, alpha.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    const std::uint8_t* data = cairo_image_surface_get_data(surface.s);
    // A row can be longer than w × 4 bytes, so rows are addressed by the stride while the output
    // is packed tight.
    const int stride = cairo_image_surface_get_stride(surface.s);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* o = out.data() + static_cast<std::size_t>(y) * w * 4;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t px;
            // The word is read in native order, so the channel shifts hold on any byte order; for
            // example, 0x80800000 becomes the bytes 0x80, 0, 0, 0x80.
            std::memcpy(&px, row + x * 4, 4);
            o[x * 4 + 0] = static_cast<std::uint8_t>(px >> 16);
            o[x * 4 + 1] = static_cast<std::uint8_t>(px >> 8);
            o[x * 4 + 2] = static_cast<std::uint8_t>(px);
            o[x * 4 + 3] = static_cast<std::uint8_t>(px >> 24);
        }
    }
    return out;
}

}  // namespace ft::ds::svg_doc
