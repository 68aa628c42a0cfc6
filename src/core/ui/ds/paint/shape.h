// Coverage masks of the shadow rasteriser: one byte a pixel of a rounded rectangle, of the
// element cut out of its shadow, and of a disc, placed in the layer's local pixel grid; and the
// spans that draw a short cached mask stretched over a long element.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ft::ds {

// A mask of coverage bytes: pixel (i, j) covers the unit square at (x0 + i, y0 + j).
struct ShadowMask {
    std::vector<std::uint8_t> pixels;  // row-major, stride = width
    std::int32_t x0 = 0, y0 = 0, width = 0, height = 0;
    std::uint8_t at(std::int32_t i, std::int32_t j) const {
        return pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i)];
    }
};

struct EdgeRect {
    float l = 0, t = 0, r = 0, b = 0;
};

// A mask larger than this many bytes is never made: such a shadow would not fit the bitmap cache
// and its allocation could end the process.
inline constexpr std::size_t MAX_MASK_BYTES = 0x6000000;

struct StretchSpan {
    std::int32_t src0 = 0, src1 = 0, dst0 = 0, dst1 = 0;
    bool operator==(const StretchSpan&) const = default;
};

namespace shape {

std::optional<ShadowMask> rounded_rect_coverage(EdgeRect rect, float radius);
std::optional<ShadowMask> cutout_coverage(EdgeRect rect, float radius);
std::optional<ShadowMask> disc_coverage(float cx, float cy, float radius);
std::vector<StretchSpan> stretch_spans(std::int32_t start, std::int32_t length, bool stretchable, std::int32_t split,
                                       std::int32_t extra);

// A zero mask over columns x0..x1 and rows y0..y1 (ends exclusive), or none when the range is
// empty or larger than MAX_MASK_BYTES.
std::optional<ShadowMask> empty_mask(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);

// Coverage bytes: trunc(clamp(c, 0, 1)·255 + 0.5).
inline std::uint8_t coverage_byte(float c) {
    const float v = c > 1 ? 1.0f : (c > 0 ? c : 0.0f);
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace shape
}  // namespace ft::ds
