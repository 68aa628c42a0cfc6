// The stored Manrope face opened by FreeType and wrapped for Cairo, for the raw-Cairo side of the
// kit's drawing benchmarks.
#pragma once

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "stored_font.h"

namespace ft::bench {

class RawFont {
public:
    RawFont() {
        ttf_ = manrope_ttf();
        if (FT_Init_FreeType(&library_) ||
            FT_New_Memory_Face(library_, ttf_.data(), static_cast<FT_Long>(ttf_.size()), 0, &face_))
            std::abort();
        cairo_face_ = cairo_ft_font_face_create_for_ft_face(face_, 0);
    }
    ~RawFont() {
        cairo_font_face_destroy(cairo_face_);
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    RawFont(const RawFont&) = delete;
    RawFont& operator=(const RawFont&) = delete;
    cairo_font_face_t* face() const { return cairo_face_; }

private:
    std::vector<std::uint8_t> ttf_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    cairo_font_face_t* cairo_face_ = nullptr;
};

}  // namespace ft::bench
