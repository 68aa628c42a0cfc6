/*
 * Wraps Cairo image surfaces as owned pixel buffers. A surface is either made at a size and format
 * or adopted from Cairo, and each owner destroys its handle exactly once, with moves leaving the
 * source empty. Reading a single pixel and writing PNG flush first so that pending Cairo drawing
 * is included, and reading PNG turns Cairo's error surface into an Error.
 */
#include "plat/d2d/pixels.h"

#include "plat/panic.h"

#include <cairo.h>

#include <cstring>
#include <utility>

namespace ft::d2d {

namespace {
cairo_format_t cairo_format(Surface::Format f) {
    switch (f) {
    case Surface::Format::Bgra: return CAIRO_FORMAT_ARGB32;
    case Surface::Format::Bgrx: return CAIRO_FORMAT_RGB24;
    case Surface::Format::A8: return CAIRO_FORMAT_A8;
    }
    // Reached only for a value outside the enum; falls back to premultiplied ARGB.
    return CAIRO_FORMAT_ARGB32;
}
}  // namespace

Surface::Surface(int width, int height, Format format)
    : s_(cairo_image_surface_create(cairo_format(format), width < 1 ? 1 : width, height < 1 ? 1 : height)),
      format_(format) {
    require(cairo_surface_status(s_) == CAIRO_STATUS_SUCCESS, "pixel buffer could not be made");
}

// Takes ownership of the handle; the format is read back from Cairo, and anything other than RGB24
// or A8 is treated as Bgra.
Surface::Surface(cairo_surface_t* adopted) : s_(adopted) {
    switch (cairo_image_surface_get_format(s_)) {
    case CAIRO_FORMAT_RGB24: format_ = Format::Bgrx; break;
    case CAIRO_FORMAT_A8: format_ = Format::A8; break;
    default: format_ = Format::Bgra; break;
    }
}

Surface::Surface(Surface&& o) noexcept : s_(std::exchange(o.s_, nullptr)), format_(o.format_) {}

Surface& Surface::operator=(Surface&& o) noexcept {
    if (this != &o) {
        if (s_) cairo_surface_destroy(s_);
        s_ = std::exchange(o.s_, nullptr);
        format_ = o.format_;
    }
    return *this;
}

Surface::~Surface() {
    if (s_) cairo_surface_destroy(s_);
}

int Surface::width() const { return cairo_image_surface_get_width(s_); }
int Surface::height() const { return cairo_image_surface_get_height(s_); }
int Surface::stride() const { return cairo_image_surface_get_stride(s_); }
std::uint8_t* Surface::data() { return cairo_image_surface_get_data(s_); }
const std::uint8_t* Surface::data() const { return cairo_image_surface_get_data(s_); }
void Surface::flush() const { cairo_surface_flush(s_); }
void Surface::mark_dirty() { cairo_surface_mark_dirty(s_); }

std::uint32_t Surface::pixel(int x, int y) const {
    // Out-of-range coordinates and an empty surface read as 0 rather than failing.
    if (!s_ || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    flush();
    const std::uint8_t* row = data() + static_cast<std::ptrdiff_t>(y) * stride();
    // An alpha-only pixel puts its alpha in the top byte, e.g. alpha 128 gives 0x80000000.
    if (format_ == Format::A8) return std::uint32_t(row[x]) << 24;
    std::uint32_t v;
    // The bytes B, G, R, A are read as one native word, which on little-endian machines is
    // 0xAARRGGBB.
    std::memcpy(&v, row + 4 * x, 4);
    // The fourth byte of an RGB24 pixel has no defined value, so it is forced to opaque.
    if (format_ == Format::Bgrx) v |= 0xff000000u;
    return v;
}

Status Surface::write_png(const std::string& path) const {
    flush();
    if (cairo_surface_write_to_png(s_, path.c_str()) != CAIRO_STATUS_SUCCESS)
        return Error::msg("could not write " + path);
    return success();
}

Result<Surface> Surface::read_png(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // Cairo returns an error surface instead of null when reading fails, and that surface still
    // has to be destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return Error::msg("could not read " + path);
    }
    return Surface(s);
}

}  // namespace ft::d2d
