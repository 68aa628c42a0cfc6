// The shadow rasteriser: coverage masks, the element cut out of its shadow, the cached mask
// shared across colours and whole-pixel positions, long shadows drawn from a short mask in
// stretched spans, inset rings and the layer order; and the bitmap cache's flush rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/ui/ds/paint/blur.h"
#include "core/ui/ds/paint/image.h"
#include "core/ui/ds/paint/shape.h"
#include "fixture.h"

namespace ft::ds {
namespace {

using testing::PixelPainter;
using testing::TracePainter;

TEST(Coverage, HalfLevelOnTheOutlineAndSymmetric) {
    const auto m = shape::rounded_rect_coverage({10.5f, 4.5f, 30.5f, 20.5f}, 4);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->x0, 10);
    EXPECT_EQ(m->width, 21);  // floor(10) .. ceil(31), end exclusive
    // Pixel centre (10.5, 12.5) lies on the left edge; (20.5, 4.5) on the top edge.
    EXPECT_EQ(m->at(0, 12 - m->y0), 128);
    EXPECT_EQ(m->at(20 - m->x0, 0), 128);
    EXPECT_EQ(m->at(20 - m->x0, 12 - m->y0), 255);
    for (std::int32_t j = 0; j < m->height; ++j)
        for (std::int32_t i = 0; i < m->width; ++i) ASSERT_EQ(m->at(i, j), m->at(m->width - 1 - i, j));
    // The corner is round: its diagonal pixel is less covered than the edge's middle.
    EXPECT_LT(m->at(1, 1), 128);
    const auto d = shape::disc_coverage(10, 10, 4);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->at(10 - d->x0, 10 - d->y0), 255);
    EXPECT_FALSE(shape::disc_coverage(10, 10, 0));
    EXPECT_FALSE(shape::rounded_rect_coverage({5, 5, 5, 9}, 0));
}

TEST(Coverage, StretchSpansSplitAtOneColumn) {
    EXPECT_EQ(shape::stretch_spans(-3, 20, true, 8, 100),
              (std::vector<StretchSpan>{{-3, 8, -3, 8}, {8, 9, 8, 109}, {9, 17, 109, 117}}));
    EXPECT_EQ(shape::stretch_spans(-3, 20, false, 8, 100), (std::vector<StretchSpan>{{-3, 17, -3, 17}}));
    EXPECT_EQ(shape::stretch_spans(-3, 20, true, 16, 100), (std::vector<StretchSpan>{{-3, 17, -3, 17}}));
}

std::uint32_t alpha(const d2d::Surface& s, int x, int y) { return s.pixel(x, y) >> 24; }

TEST(Shadow, CutOutWithAndWithoutAnOpaqueElement) {
    const ShadowLayer ring[] = {{0, 0, 0, 4, Color::hex(0x000000), 0}};
    {
        PixelPainter pp(80, 60);
        pp.p.shadow({20, 20, 40, 20}, 0, ring, false);
        const d2d::Surface& s = pp.finish();
        EXPECT_EQ(alpha(s, 17, 30), 255u);  // the spread ring
        EXPECT_EQ(alpha(s, 20, 30), 0u);  // under the element: nothing
        EXPECT_EQ(alpha(s, 40, 30), 0u);
    }
    {
        PixelPainter pp(80, 60);
        pp.p.shadow({20, 20, 40, 20}, 0, ring, true);
        const d2d::Surface& s = pp.finish();
        EXPECT_EQ(alpha(s, 20, 30), 255u);  // one pixel under the opaque element's edge
        EXPECT_EQ(alpha(s, 21, 30), 0u);
        EXPECT_EQ(alpha(s, 40, 30), 0u);
    }
}

TEST(Shadow, OneMaskForEveryColourAndWholePixelPosition) {
    TracePainter tp(1.0f);
    const ShadowLayer a[] = {{0, 2, 8, 0, Color::hex(0x000000, 0.3f), 0}};
    const ShadowLayer b[] = {{0, 2, 8, 0, Color::hex(0xff7a1a, 0.6f), 0}};
    tp.p.shadow({10.25f, 10, 60, 30}, 8, a, false);
    tp.p.shadow({57.25f, 33, 60, 30}, 8, b, false);
    EXPECT_EQ(tp.p.bitmap_cache.size(), 1u);
    EXPECT_EQ(tp.calls({"CreateBitmap"}).size(), 1u);
    EXPECT_EQ(tp.calls({"FillOpacityMask"}).size(), 6u);  // three column pieces each
    // Another size makes another mask.
    tp.p.shadow({57.5f, 33, 60, 31}, 8, b, false);
    EXPECT_EQ(tp.p.bitmap_cache.size(), 2u);
}

TEST(Shadow, LongElementCachesAShortMaskDrawnInStretchedSpans) {
    TracePainter tp(1.0f);
    const ShadowLayer glow[] = {{0, 6, 18, -6, Color::hex(0xff7a1a, 0.6f), 0}};
    tp.p.shadow({10, 10, 2000, 40}, 10, glow, false);
    ASSERT_EQ(tp.p.bitmap_cache.size(), 1u);
    const BitmapEntry& e = tp.p.bitmap_cache.begin()->second;
    const float sigma = 9;
    const std::int32_t mx = static_cast<std::int32_t>(std::ceil(std::max(3 * sigma + 4, 6.0f + 10 + 1)));
    EXPECT_LT(e.width, 2 * mx + 6 + 2 * static_cast<std::int32_t>(std::ceil(3 * sigma)) + 2);
    const auto fills = tp.calls({"FillOpacityMask"});
    EXPECT_EQ(fills.size(), 3u);  // three column pieces, one row piece
    // Long both ways: nine pieces less the stretched middle, which lies under the element where
    // the mask is zero.
    tp.clear();
    tp.p.shadow({10, 10, 2000, 1500}, 10, glow, false);
    EXPECT_EQ(tp.calls({"FillOpacityMask"}).size(), 8u);
}

// Under a clip (a damaged rectangle of a window, say) only the pieces that reach it and are not
// zero there are drawn, and the pixels inside it are those of the whole shadow.
TEST(Shadow, ClippedShadowDrawsOnlyThePiecesThatShow) {
    const ShadowLayer layer[] = {{0, 8, 40, 0, Color::hex(0x102030, 0.5f), 0}};
    const Rect element{40, 40, 500, 400};
    PixelPainter whole(600, 500);
    whole.p.shadow(element, 12, layer, true);
    const std::size_t all = whole.calls({"FillOpacityMask"}).size();
    const d2d::Surface& w = whole.finish();
    // Inside the element's middle nothing shows; across its lower right corner one piece does.
    for (const Rect clip : {Rect{200, 200, 120, 80}, Rect{500, 400, 70, 60}}) {
        PixelPainter part(600, 500);
        part.p.push_clip(clip);
        part.p.shadow(element, 12, layer, true);
        part.p.pop_clip();
        const std::size_t drawn = part.calls({"FillOpacityMask"}).size();
        EXPECT_LT(drawn, all);
        const d2d::Surface& s = part.finish();
        for (int y = static_cast<int>(clip.y); y < static_cast<int>(clip.y + clip.h); ++y)
            for (int x = static_cast<int>(clip.x); x < static_cast<int>(clip.x + clip.w); ++x)
                ASSERT_EQ(s.pixel(x, y), w.pixel(x, y)) << x << "," << y;
        if (clip.x == 200) EXPECT_EQ(drawn, 0u);
        else EXPECT_GT(alpha(s, 505, 452), 0u);
    }
}

// The stretched drawing shows the same shadow as the mask made at full size (both large enough
// for the corner-patch path, so the masks are made the same way).
TEST(Shadow, StretchedShadowEqualsTheFullSizeMask) {
    const ShadowLayer layer[] = {{0, 0, 8, 0, Color::hex(0x000000), 0}};
    PixelPainter pp(400, 100);
    pp.p.shadow({20, 20, 360, 60}, 6, layer, false);
    const d2d::Surface& s = pp.finish();
    ASSERT_EQ(blur::shadow_mask_path({20, 20, 380, 80}, 6, 4), blur::MaskPath::Large);
    auto full = blur::shadow_mask({20, 20, 380, 80}, 6, 4);
    auto cut = shape::cutout_coverage({20, 20, 380, 80}, 6);
    ASSERT_TRUE(full && cut);
    int worst = 0;
    for (std::int32_t j = 0; j < full->height; ++j)
        for (std::int32_t i = 0; i < full->width; ++i) {
            const int X = full->x0 + i, Y = full->y0 + j;
            if (X < 0 || Y < 0 || X >= 400 || Y >= 100) continue;
            float v = full->at(i, j);
            const int ci = X - cut->x0, cj = Y - cut->y0;
            if (ci >= 0 && cj >= 0 && ci < cut->width && cj < cut->height)
                v = std::round(v * (1 - cut->at(ci, cj) / 255.0f));
            worst = std::max(worst, std::abs(static_cast<int>(alpha(s, X, Y)) - static_cast<int>(v)));
        }
    EXPECT_LE(worst, 2);
    EXPECT_GT(alpha(s, 200, 17), 60u);  // a real shadow above the middle
}

TEST(Shadow, InsetRingsAndTheLayerOrder) {
    TracePainter tp(1.0f);
    const ShadowLayer layers[] = {{0, 0, 0, 1, Color::hex(0x112233), 1},  // inset ring
                                  {0, 0, 2, 1, Color::hex(0x445566), 1},  // blurred inset: nothing
                                  {0, 0, 0, 2, Color::hex(0xff0000), 0},  // drawn last of the outer: on top
                                  {0, 0, 0, 4, Color::hex(0x00ff00), 0}};
    tp.p.shadow({10, 10, 40, 20}, 8, layers, false);
    const auto draws = tp.calls({"FillOpacityMask", "FillGeometry"});
    ASSERT_EQ(draws.size(), 7u);  // three pieces of each outer layer, then the ring
    for (int i = 0; i < 3; ++i) EXPECT_NE(draws[static_cast<std::size_t>(i)].find("solid(0,1,0,1)"), std::string::npos);
    for (int i = 3; i < 6; ++i) EXPECT_NE(draws[static_cast<std::size_t>(i)].find("solid(1,0,0,1)"), std::string::npos);
    EXPECT_EQ(draws[6],
              "FillGeometry(exclude(rounded(10,10,50,30 r=8,8) rounded(11,11,49,29 r=7,7)) "
              "solid(0.06666667,0.13333334,0.2,1))");
    // A spread beyond half the element fills the whole rounded rectangle.
    tp.clear();
    const ShadowLayer wide[] = {{0, 0, 0, 11, Color::hex(0x000000), 1}};
    tp.p.shadow({10, 10, 40, 20}, 8, wide, false);
    EXPECT_EQ(tp.calls({"FillGeometry"}),
              (std::vector<std::string>{"FillGeometry(rounded(10,10,50,30 r=8,8) solid(0,0,0,1))"}));
}

TEST(Shadow, NothingForAnEmptyElementOrAVanishedLayer) {
    TracePainter tp(1.0f);
    const ShadowLayer shrink[] = {{0, 0, 4, -30, Color::hex(0x000000), 0}};
    tp.p.shadow({10, 10, 40, 20}, 8, shrink, false);
    tp.p.shadow({10, 10, 0.2f, 20}, 8, shrink, false);
    EXPECT_TRUE(tp.calls({"Fill", "CreateBitmap"}).empty());
}

TEST(Shadow, RecordModeOnlyFingerprints) {
    TracePainter tp(1.0f);
    const ShadowLayer a[] = {{0, 2, 8, 0, Color::hex(0x000000, 0.3f), 0}};
    const ShadowLayer b[] = {{0, 2, 8, 0, Color::hex(0x000000, 0.4f), 0}};
    auto hash_of = [&](std::span<const ShadowLayer> layers, bool opaque) {
        PaintRecord::begin(tp.p, {0, 0, 100, 100}, 0);
        tp.p.shadow({10, 10, 40, 20}, 8, layers, opaque);
        const auto entries = PaintRecord::finish(tp.p);
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? 0 : entries[0].hash;
    };
    const std::uint64_t h = hash_of(a, false);
    EXPECT_NE(h, hash_of(b, false));
    EXPECT_NE(h, hash_of(a, true));
    EXPECT_EQ(h, hash_of(a, false));
    EXPECT_TRUE(tp.calls({"Fill", "CreateBitmap"}).empty());
    EXPECT_TRUE(tp.p.bitmap_cache.empty());
}

TEST(BitmapCache, FlushesByCountAndBytes) {
    TracePainter tp(1.0f);
    auto entry = [](std::int32_t w, std::int32_t h, std::uint8_t kind) {
        return BitmapEntry{nullptr, 0, 0, w, h, kind, {}};
    };
    for (std::uint64_t k = 0; k < 256; ++k) bitmap_cache::store(tp.p, k, entry(1, 1, BitmapEntry::AlphaMask));
    EXPECT_EQ(tp.p.bitmap_cache.size(), 256u);
    bitmap_cache::store(tp.p, 999, entry(1, 1, BitmapEntry::AlphaMask));
    EXPECT_EQ(tp.p.bitmap_cache.size(), 1u);
    EXPECT_EQ(tp.p.bitmap_bytes, 1u);

    tp.p.bitmap_cache.clear();
    tp.p.bitmap_bytes = 0;
    bitmap_cache::store(tp.p, 1, entry(7000, 2500, BitmapEntry::Colour));  // 70,000,000 bytes
    bitmap_cache::store(tp.p, 2, entry(4000, 2500, BitmapEntry::Colour));  // 40,000,000 more: flush first
    EXPECT_EQ(tp.p.bitmap_cache.size(), 1u);
    EXPECT_TRUE(tp.p.bitmap_cache.contains(2));
    tp.p.bitmap_cache.clear();
    tp.p.bitmap_bytes = 0;
    bitmap_cache::store(tp.p, 3, entry(10000, 2600, BitmapEntry::Colour));  // alone above the bound: kept
    EXPECT_EQ(tp.p.bitmap_cache.size(), 1u);
}

TEST(BitmapCache, OversizedPicturesAreNeverMade) {
    TracePainter tp(1.0f);
    std::vector<std::array<float, 4>> none;
    // 16,385 wide, or more than 0x6000000 bytes: nothing is allocated, created or stored.
    EXPECT_EQ(bitmap_cache::insert(tp.p, 1, {none, 0, 0, 16385, 1}).kind, BitmapEntry::None);
    EXPECT_EQ(bitmap_cache::insert(tp.p, 2, {none, 0, 0, 6000, 5000}).kind, BitmapEntry::None);
    EXPECT_TRUE(tp.calls({"CreateBitmap"}).empty());
    EXPECT_TRUE(tp.p.bitmap_cache.empty());
    std::vector<std::array<float, 4>> two{{10.5f, 20.4f, 300, 128}, {0, 0, 0, 0}};
    const BitmapEntry e = bitmap_cache::insert(tp.p, 3, {two, 1, 2, 2, 1});
    EXPECT_EQ(e.kind, BitmapEntry::Colour);
    EXPECT_EQ(tp.calls({"CreateBitmap"}), (std::vector<std::string>{"CreateBitmap(2x1 format=87 alpha=1 options=0)"}));
}

TEST(BitmapCache, AlphaMasksAreDrawnInTheirColour) {
    PixelPainter pp(8, 8);
    ShadowMask m;
    m.x0 = 1, m.y0 = 2, m.width = 2, m.height = 1;
    m.pixels = {255, 128};
    const BitmapEntry e = bitmap_cache::insert_mask(pp.p, 5, m);
    pp.p.context->SetTransform(d2d::Matrix3x2F::scale(2, 2));  // ignored: masks draw pixel for pixel
    pp.p.draw_cached_bitmap(e, 3, 3, Color::hex(0xff0000));
    const d2d::Surface& s = pp.finish();
    EXPECT_EQ(s.pixel(4, 5), 0xffff0000u);
    EXPECT_EQ(s.pixel(5, 5), 0x80800000u);
    EXPECT_EQ(s.pixel(6, 5), 0u);
}

}  // namespace
}  // namespace ft::ds
