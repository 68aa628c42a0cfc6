// Raw HarfBuzz shaping with the stored Manrope font (weight 400, kerning on) at one pixel size:
// what the text benchmarks compare the kit's text layout with.
#pragma once

#include <benchmark/benchmark.h>
#include <harfbuzz/hb.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stored_font.h"

namespace ft::bench {

class RawShaper {
public:
    explicit RawShaper(int px = 14) : ttf_(manrope_ttf()) {
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(ttf_.data()), static_cast<unsigned>(ttf_.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        face_ = hb_face_create(blob, 0);
        hb_blob_destroy(blob);
        font_ = hb_font_create(face_);
        const hb_variation_t weight{HB_TAG('w', 'g', 'h', 't'), 400};
        hb_font_set_variations(font_, &weight, 1);
        hb_font_set_scale(font_, px * 64, px * 64);
        buffer_ = hb_buffer_create();
    }
    ~RawShaper() {
        hb_buffer_destroy(buffer_);
        hb_font_destroy(font_);
        hb_face_destroy(face_);
    }
    // One shaper at 14 px for the whole benchmark program.
    static RawShaper& shared() {
        static RawShaper s;
        return s;
    }
    RawShaper(const RawShaper&) = delete;
    RawShaper& operator=(const RawShaper&) = delete;

    // Shapes one text with kerning; gives its advance.
    std::int64_t shape(std::string_view text) {
        hb_buffer_clear_contents(buffer_);
        hb_buffer_add_utf8(buffer_, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buffer_);
        hb_shape(font_, buffer_, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &n);
        std::int64_t advance = 0;
        for (unsigned i = 0; i < n; ++i) advance += pos[i].x_advance;
        return advance;
    }

    // The wall time of shaping every text once.
    double seconds(const std::vector<std::string>& texts) {
        const auto start = std::chrono::steady_clock::now();
        std::int64_t sum = 0;
        for (const auto& t : texts) sum += shape(t);
        benchmark::DoNotOptimize(sum);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    std::vector<std::uint8_t> ttf_;
    hb_face_t* face_ = nullptr;
    hb_font_t* font_ = nullptr;
    hb_buffer_t* buffer_ = nullptr;
};

}  // namespace ft::bench
