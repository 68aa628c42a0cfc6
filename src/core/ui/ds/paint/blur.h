// Blurred shadow masks (a rectangle and a disc in closed form, a rounded rectangle by size:
// supersampled and blurred with integer kernels when small, as a float image when medium, from
// one blurred corner patch when large) and the Gaussian blur of four-channel float images they
// use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/ui/ds/paint/shape.h"

namespace ft::ds::blur {

// Four floats a pixel (red, green, blue, alpha, 0..255), row-major; pixel (i, j) sits at
// (x0 + i, y0 + j) of the caller's grid.
struct FloatImage {
    std::vector<std::array<float, 4>> pixels;
    std::int32_t x0 = 0, y0 = 0, width = 0, height = 0;

    static FloatImage blank(std::int32_t x0, std::int32_t y0, std::int32_t width, std::int32_t height);
    std::array<float, 4>& at(std::int32_t i, std::int32_t j) {
        return pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i)];
    }
    const std::array<float, 4>& at(std::int32_t i, std::int32_t j) const {
        return pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i)];
    }
};

// Half-open pixel rectangle.
struct PixelRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const PixelRect&) const = default;
};

// Blurs `source` read within `src_rect` and gives the pixels of `dest` (origin dest.x0, y0).
FloatImage blur_mask(const FloatImage& source, PixelRect src_rect, PixelRect dest, float sigma_x, float sigma_y);
std::vector<float> gaussian_kernel(float sigma_x, float sigma_y, std::int32_t rx, std::int32_t ry);
// (offset, weight) pairs that sample two taps at once through bilinear filtering.
std::vector<std::pair<float, float>> linear_sample_pairs(float sigma, std::int32_t r);
std::array<float, 4> sample_bilinear(const FloatImage& image, float x, float y, EdgeRect bounds);
std::array<float, 4> fetch_pixel(const FloatImage& image, std::int32_t i, std::int32_t j);

// The three blurred masks of the shadow rasteriser, in the layer's local grid.
std::optional<ShadowMask> rect_shadow_mask(EdgeRect rect, float sigma);
std::optional<ShadowMask> disc_shadow_mask(float cx, float cy, float r, float sigma);
std::optional<ShadowMask> shadow_mask(EdgeRect rect, float radius, float sigma);

// Which way `shadow_mask` makes its mask (tests and benchmarks name the paths).
enum class MaskPath { None, Tiny, Medium, Large };
MaskPath shadow_mask_path(EdgeRect rect, float radius, float sigma);

// The integer line blurs of the small path.
struct BoxBlur {
    std::uint64_t multiplier = 0;
    std::int32_t ring[3] = {0, 0, 0};  // ring lengths of s2, s1 and the input
    std::int32_t extension = 0;  // e: pixels added on each side
};
BoxBlur box_blur_params(float sigma);
void box_blur_line(const BoxBlur& params, std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
// The discrete Gaussian kernel T(n, t) = e^-t·I_n(t) with t = σ², as 16-bit weights w[0..m].
std::vector<std::uint32_t> discrete_gaussian(float sigma);
void discrete_gaussian_line(std::span<const std::uint32_t> weights, std::span<const std::uint8_t> in,
                            std::span<std::uint8_t> out);

}  // namespace ft::ds::blur
