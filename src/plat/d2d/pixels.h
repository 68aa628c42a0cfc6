// Pixel buffers of the Cairo back end: premultiplied B8G8R8A8 (Cairo's ARGB32 on little-endian
// machines, which is Direct2D's B8G8R8A8 premultiplied) or 8-bit alpha, owned through RAII.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/result.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ft::d2d {

class Surface {
public:
    enum class Format { Bgra, Bgrx, A8 };

    Surface() = default;
    Surface(int width, int height, Format format = Format::Bgra);  // zero-filled
    explicit Surface(cairo_surface_t* adopted);
    Surface(Surface&&) noexcept;
    Surface& operator=(Surface&&) noexcept;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();

    bool valid() const { return s_ != nullptr; }
    cairo_surface_t* get() const { return s_; }
    int width() const;
    int height() const;
    int stride() const;
    Format format() const { return format_; }
    std::uint8_t* data();
    const std::uint8_t* data() const;
    // Premultiplied B, G, R, A of one pixel (A8: 0, 0, 0, A; Bgrx: A = 255).
    std::uint32_t pixel(int x, int y) const;  // 0xAARRGGBB
    void flush() const;
    void mark_dirty();

    Status write_png(const std::string& path) const;
    static Result<Surface> read_png(const std::string& path);

private:
    cairo_surface_t* s_ = nullptr;
    Format format_ = Format::Bgra;
};

// An area of device pixels: [left, right) × [top, bottom).
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A pixel picture placed in device space: pixel (0, 0) of `pixels` lies at (x, y).
struct PixelImage {
    int x = 0, y = 0;
    Surface pixels;
    int width() const { return pixels.valid() ? pixels.width() : 0; }
    int height() const { return pixels.valid() ? pixels.height() : 0; }
};

}  // namespace ft::d2d
