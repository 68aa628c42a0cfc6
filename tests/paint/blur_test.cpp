// The blurred shadow masks and the float-image blur: each path taken where its bounds say, the
// masks' symmetry, half level on the edge and mass, and the line blurs and blur_mask's paths
// against straightforward double-precision convolutions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/ui/ds/paint/blur.h"

namespace ft::ds::blur {
namespace {

double mass(const ShadowMask& m) {
    double s = 0;
    for (std::uint8_t b : m.pixels) s += b / 255.0;
    return s;
}

// The byte of the pixel whose centre is (X, Y), 0 outside the mask.
int value_at(const ShadowMask& m, float X, float Y) {
    const int i = static_cast<int>(std::floor(X)) - m.x0, j = static_cast<int>(std::floor(Y)) - m.y0;
    if (i < 0 || j < 0 || i >= m.width || j >= m.height) return 0;
    return m.at(i, j);
}

std::uint64_t digest(const ShadowMask& m) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::int32_t v : {m.x0, m.y0, m.width, m.height})
        for (int k = 0; k < 4; ++k) h = (h ^ ((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xff)) * 0x100000001b3ull;
    for (std::uint8_t b : m.pixels) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

TEST(ShadowMaskPaths, EachSizeTakesItsPath) {
    struct Case {
        EdgeRect r;
        float radius, sigma;
        MaskPath path;
    };
    const Case cases[] = {
        {{0, 0, 30, 20}, 10, 0.03f, MaskPath::None},
        {{0, 0, 30, 20}, 10, 0.031f, MaskPath::Tiny},
        {{0, 0, 30, 20}, 10, 1, MaskPath::Tiny},
        {{0, 0, 30, 20}, 10, 3, MaskPath::Tiny},
        {{0, 0, 64, 20}, 4, 3, MaskPath::Tiny},  // 64 columns: still tiny
        {{0, 0, 64.5f, 20}, 4, 3, MaskPath::Medium},  // 65 columns
        {{0, 0, 60, 60}, 4, 32, MaskPath::Tiny},
        {{0, 0, 60, 60}, 4, 32.5f, MaskPath::Medium},
        {{0, 0, 200, 20}, 4, 10, MaskPath::Medium},
        {{0, 0, 300, 200}, 12, 6, MaskPath::Large},
        // 2G = 2·(3·6 + 12) = 60: a rectangle 60 high is small, 61 is large.
        {{0, 0, 300, 60}, 12, 6, MaskPath::Medium},
        {{0, 0, 300, 61}, 12, 6, MaskPath::Large},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shadow_mask_path(c.r, c.radius, c.sigma), c.path)
            << c.r.r << "x" << c.r.b << " radius " << c.radius << " sigma " << c.sigma;
        EXPECT_EQ(shadow_mask(c.r, c.radius, c.sigma).has_value(), c.path != MaskPath::None && c.sigma >= 1.0f / 3);
    }
    // Too little blur for the integer kernels: the tiny path gives no mask.
    EXPECT_FALSE(shadow_mask({0, 0, 30, 20}, 10, 0.2f));
    EXPECT_FALSE(rect_shadow_mask({0, 0, 10, 10}, 0.03f));
    EXPECT_TRUE(rect_shadow_mask({0, 0, 10, 10}, 0.031f));
    EXPECT_FALSE(disc_shadow_mask(5, 5, 1.0f / 8192, 1));
}

TEST(ShadowMaskPaths, BoxBlurSizesFollowTheDeviation) {
    const BoxBlur b = box_blur_params(3);  // d = floor(3·3·2.5066/4 + 0.5) = 6: boxes 6, 6, 7
    EXPECT_EQ(b.extension, 8);
    EXPECT_EQ(b.ring[2], 6);
    EXPECT_EQ(b.multiplier, static_cast<std::uint64_t>(std::llround(4294967296.0 / (6 * 6 * 7))));
    const BoxBlur odd = box_blur_params(2.4f);  // d = 5: three boxes of 5
    EXPECT_EQ(odd.extension, 6);
    EXPECT_EQ(odd.ring[0], 4);
    EXPECT_EQ(odd.ring[2], 4);
}

struct MaskCase {
    const char* name;
    EdgeRect r;
    float radius, sigma;
};

// Each way of making a mask: symmetric about the shape's centre, half level on a straight edge
// and the mass of the shape kept (to 1 %).
TEST(ShadowMasks, SymmetricHalfOnTheEdgeAndMassKept) {
    const MaskCase cases[] = {
        {"rect", {10, 10, 70, 50}, 0, 3},
        {"rect-narrow", {10, 10, 14, 50}, 0, 3},
        {"tiny-gauss", {10, 10, 40, 30}, 6, 1},
        {"tiny-box", {10, 10, 40, 30}, 6, 3},
        {"medium", {10, 10, 210, 30}, 4, 10},
        {"large", {10, 10, 310, 210}, 12, 6},
        {"large-fraction", {10, 10, 310, 210}, 7.5f, 4},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = c.radius == 0 ? rect_shadow_mask(c.r, c.sigma) : shadow_mask(c.r, c.radius, c.sigma);
        ASSERT_TRUE(m);
        const float cx = (c.r.l + c.r.r) / 2, cy = (c.r.t + c.r.b) / 2;
        int worst = 0;
        for (std::int32_t j = 0; j < m->height; ++j)
            for (std::int32_t i = 0; i < m->width; ++i) {
                const float X = static_cast<float>(m->x0 + i) + 0.5f, Y = static_cast<float>(m->y0 + j) + 0.5f;
                worst = std::max({worst, std::abs(m->at(i, j) - value_at(*m, 2 * cx - X, Y)),
                                  std::abs(m->at(i, j) - value_at(*m, X, 2 * cy - Y))});
            }
        EXPECT_LE(worst, 1);
        const double area = (c.r.r - c.r.l) * (c.r.b - c.r.t) - (4 - std::numbers::pi) * c.radius * c.radius;
        EXPECT_NEAR(mass(*m), area, area * 0.01);
        // The middle of the left edge: half covered (the edge lies on a pixel boundary, so the
        // two pixels beside it share the level).
        const int inside = value_at(*m, c.r.l + 0.5f, cy), outside = value_at(*m, c.r.l - 0.5f, cy);
        if (c.r.b - c.r.t >= 6 * c.sigma && c.r.r - c.r.l >= 6 * c.sigma) {
            EXPECT_NEAR((inside + outside) / 2.0, 127.5, 4);
        }
    }
}

TEST(ShadowMasks, DiscsKeepHalfLevelHalfAPixelInside) {
    for (float sigma : {0.5f, 2.0f, 6.0f}) {  // narrow (e ≤ 0.1) and wide forms
        SCOPED_TRACE(sigma);
        const float r = 20;
        const auto m = disc_shadow_mask(50, 50, r, sigma);
        ASSERT_TRUE(m);
        // Along the row through the centre: half level at d = r − 0.5 while the blur is narrow
        // beside the radius; a wide blur lowers the edge, but never raises it above half.
        if (sigma / r <= 0.1f) {
            EXPECT_NEAR(value_at(*m, 50 + r - 0.5f, 50.5f), 128, 3);
        } else {
            EXPECT_LT(value_at(*m, 50 + r - 0.5f, 50.5f), 128);
        }
        for (int d = 0; d < 30; ++d) EXPECT_GE(value_at(*m, 50.5f + d, 50.5f), value_at(*m, 51.5f + d, 50.5f));
        const double area = std::numbers::pi * (r - 0.5) * (r - 0.5);
        EXPECT_NEAR(mass(*m), area, area * 0.015);
        EXPECT_EQ(value_at(*m, 30.5f, 50.5f), value_at(*m, 69.5f, 50.5f));
    }
}

TEST(ShadowMasks, PinnedDigests) {
    // Reviewed once (symmetry, edge level and mass above hold for them); they pin the exact bytes.
    EXPECT_EQ(digest(*rect_shadow_mask({3.25f, 2.5f, 40.75f, 30}, 2)), 13641834930014768454ull);
    EXPECT_EQ(digest(*shadow_mask({1.5f, 1.5f, 30.5f, 20.5f}, 8, 3)), 591469634944722747ull);
    EXPECT_EQ(digest(*shadow_mask({0, 0, 300, 200}, 12, 6)), 15746366727168409230ull);
    EXPECT_EQ(digest(*disc_shadow_mask(20, 20, 12, 4)), 632484627585072161ull);
}

// The three-box kernel as the convolution of its boxes, applied to a zero-padded line.
std::vector<double> naive_box(const BoxBlur& p, const std::vector<std::uint8_t>& in) {
    std::vector<double> k{1};
    for (int b = 0; b < 3; ++b) {
        const int len = p.ring[b] + 1;
        std::vector<double> next(k.size() + static_cast<std::size_t>(len) - 1, 0);
        for (std::size_t i = 0; i < k.size(); ++i)
            for (int j = 0; j < len; ++j) next[i + static_cast<std::size_t>(j)] += k[i] / len;
        k = next;
    }
    const std::size_t n = in.size(), e = static_cast<std::size_t>(p.extension);
    std::vector<double> out(n + 2 * e, 0);
    for (std::size_t o = 0; o < out.size(); ++o)
        for (std::size_t t = 0; t < k.size(); ++t) {
            const std::ptrdiff_t src = static_cast<std::ptrdiff_t>(o) - static_cast<std::ptrdiff_t>(t);
            if (src >= 0 && src < static_cast<std::ptrdiff_t>(n)) out[o] += k[t] * in[static_cast<std::size_t>(src)];
        }
    return out;
}

TEST(LineBlurs, BoxBlurLineIsTheFullConvolution) {
    for (float sigma : {2.0f, 3.0f, 5.5f, 20.0f}) {
        for (std::size_t n : {std::size_t{3}, std::size_t{17}, std::size_t{90}}) {
            std::vector<std::uint8_t> in(n);
            for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<std::uint8_t>((i * 97 + 13) % 256);
            const BoxBlur p = box_blur_params(sigma);
            std::vector<std::uint8_t> out(n + 2 * static_cast<std::size_t>(p.extension));
            box_blur_line(p, in, out);
            const std::vector<double> want = naive_box(p, in);
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], want[i], 1.0) << "sigma " << sigma << " n " << n << " at " << i;
        }
    }
}

TEST(LineBlurs, DiscreteGaussianWeightsSumToOneAndSmooth) {
    const std::vector<std::uint32_t> w = discrete_gaussian(1);
    ASSERT_GE(w.size(), 3u);
    std::uint32_t sum = w[0];
    for (std::size_t j = 1; j < w.size(); ++j) sum += 2 * w[j];
    EXPECT_NEAR(sum, 65536, 3);
    // e^-1·I0(1) = 0.4658, e^-1·I1(1) = 0.2079 before the tail is cut.
    EXPECT_NEAR(w[0] / 65536.0, 0.4658, 0.01);
    EXPECT_NEAR(w[1] / 65536.0, 0.2079, 0.01);
    std::vector<std::uint8_t> in{0, 0, 255, 0, 0}, out(in.size() + 2 * (w.size() - 1));
    discrete_gaussian_line(w, in, out);
    const std::size_t mid = out.size() / 2;
    EXPECT_EQ(out[mid - 1], out[mid + 1]);
    EXPECT_NEAR(out[mid], 255 * w[0] / 65536.0, 1.5);
}

// A Gaussian of σx, σy truncated at ceil(3σ), edges repeated, in double precision, every channel.
FloatImage naive_blur(const FloatImage& img, PixelRect D, float sx, float sy) {
    const int rx = sx > 0.03f ? static_cast<int>(std::ceil(3 * sx)) : 0;
    const int ry = sy > 0.03f ? static_cast<int>(std::ceil(3 * sy)) : 0;
    FloatImage out = FloatImage::blank(D.x0, D.y0, D.x1 - D.x0, D.y1 - D.y0);
    for (int y = D.y0; y < D.y1; ++y)
        for (int x = D.x0; x < D.x1; ++x) {
            double acc[4] = {0, 0, 0, 0}, wsum = 0;
            for (int j = -ry; j <= ry; ++j)
                for (int i = -rx; i <= rx; ++i) {
                    const double w = std::exp(-(rx ? i * i / (2.0 * sx * sx) : 0) - (ry ? j * j / (2.0 * sy * sy) : 0));
                    for (int c = 0; c < 4; ++c)
                        acc[c] += w * fetch_pixel(img, x + i, y + j)[static_cast<std::size_t>(c)];
                    wsum += w;
                }
            for (int c = 0; c < 4; ++c)
                out.at(x - D.x0, y - D.y0)[static_cast<std::size_t>(c)] = static_cast<float>(acc[c] / wsum);
        }
    return out;
}

TEST(BlurMask, EveryPathMatchesTheNaiveConvolution) {
    // Each channel its own level or shape (blue empty), so a channel blurred from another's data shows.
    FloatImage img = FloatImage::blank(0, 0, 120, 90);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            img.at(x, y)[0] = (x >= 30 && x < 80 && y >= 25 && y < 60) ? 200.0f : 0.0f;
            img.at(x, y)[1] = x >= 70 ? 90.0f : 0.0f;
            img.at(x, y)[3] = (x >= 30 && x < 80 && y >= 25 && y < 60) ? 255.0f : 0.0f;
        }
    struct Case {
        float sx, sy, tolerance;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 1.01f},  // direct 5 × 5
        {1, 1, 2.01f},  // separable, odd radius
        {2, 0, 1.01f},  // horizontal only, even radius
        {0, 1.5f, 1.01f},  // vertical only
        {3, 4, 2.01f},  // separable
        {10, 10, 4.01f},  // downsampled
        {6, 2, 4.01f},  // downsampled on one axis
    };
    const PixelRect D{5, 5, 115, 85};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sx << "," << c.sy);
        const FloatImage got = blur_mask(img, {0, 0, 120, 90}, D, c.sx, c.sy);
        const FloatImage want = naive_blur(img, D, c.sx, c.sy);
        ASSERT_EQ(got.width, 110);
        ASSERT_EQ(got.height, 80);
        for (std::size_t ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE(::testing::Message() << "channel " << ch);
            float worst = 0;
            for (std::size_t p = 0; p < got.pixels.size(); ++p) {
                worst = std::max(worst, std::abs(got.pixels[p][ch] - want.pixels[p][ch]));
                ASSERT_EQ(got.pixels[p][ch], std::round(got.pixels[p][ch]));  // every pass rounds
            }
            EXPECT_LE(worst, c.tolerance);
        }
    }
    // σ = 0.03: no blur, a rounded copy.
    const FloatImage copy = blur_mask(img, {0, 0, 120, 90}, D, 0.03f, 0.03f);
    EXPECT_EQ(copy.at(25, 20)[3], 255.0f);
    EXPECT_EQ(copy.at(24, 20)[3], 0.0f);
}

TEST(BlurMask, LinearPairsFoldTheKernel) {
    const auto odd = linear_sample_pairs(1, 3);  // 2 split centre pairs and 1 pair a side
    EXPECT_EQ(odd.size(), 4u);
    const auto even = linear_sample_pairs(2, 6);
    EXPECT_EQ(even.size(), 7u);
    float sum = 0;
    for (const auto& [off, w] : even) sum += w;
    EXPECT_NEAR(sum, 1.0f, 1e-5);
}

TEST(BlurMask, FarDestinationReadsTheNearestEdge) {
    FloatImage img = FloatImage::blank(0, 0, 10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) img.at(x, y) = {0, 0, 0, static_cast<float>(y * 20 + (x == 9 ? 5 : 0))};
    // Far to the right: only column 9 is read, so every row keeps that column's value.
    const FloatImage out = blur_mask(img, {0, 0, 10, 10}, {200, 0, 204, 10}, 1, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out.at(x, y)[3], static_cast<float>(y * 20 + 5));
}

}  // namespace
}  // namespace ft::ds::blur
