/*
 * Keeps a per-painter cache of device bitmaps keyed by 64-bit values. insert packs float pixel
 * blocks into BGRA bitmaps and insert_mask turns byte coverage masks into A8 bitmaps. Both reject
 * sizes that fails to accept and pass what they create to store. store keeps a running byte total
 * and empties the whole cache before adding when the entry count or the byte budget would be
 * exceeded. draw_cached_bitmap places an entry at device-pixel coordinates: colour bitmaps are
 * drawn directly and masks are filled with a solid colour.
 */
#include "core/ui/ds/paint/image.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ft::ds {

namespace bitmap_cache {

bool fits(std::int64_t w, std::int64_t h, std::uint32_t bytes_per_pixel) {
    // The product is taken in 64 bits, so it cannot overflow; e.g. 5000×5000×4 = 100,000,000 bytes
    // passes, while 5100×5100×4 = 104,040,000 exceeds MAX_BYTES.
    return w >= 1 && h >= 1 && w <= MAX_SIDE && h <= MAX_SIDE &&
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * bytes_per_pixel <= MAX_BYTES;
}

void store(Painter& painter, std::uint64_t key, BitmapEntry entry) {
    // Masks count 1 byte per pixel and colour bitmaps 4; negative sizes count as 0.
    const std::uint64_t size = static_cast<std::uint64_t>(std::max(entry.width, 0)) *
        static_cast<std::uint64_t>(std::max(entry.height, 0)) * (entry.kind == BitmapEntry::AlphaMask ? 1u : 4u);
    // The cache is emptied whole, with no eviction order, when it already holds 256 entries or
    // when this entry would push the total over budget. An oversized entry going into an empty
    // cache is still kept.
    if (painter.bitmap_cache.size() >= MAX_ENTRIES ||
        (painter.bitmap_bytes + size > MAX_BYTES && !painter.bitmap_cache.empty())) {
        painter.bitmap_cache.clear();
        painter.bitmap_bytes = 0;
    }
    painter.bitmap_bytes += size;
    painter.bitmap_cache.insert_or_assign(key, std::move(entry));
}

const BitmapEntry* find(const Painter& painter, std::uint64_t key) {
    auto it = painter.bitmap_cache.find(key);
    // The pointer refers into the map, so a later store that clears the cache destroys what it
    // points to.
    return it == painter.bitmap_cache.end() ? nullptr : &it->second;
}

BitmapEntry insert(Painter& painter, std::uint64_t key, const PixelBlock& block) {
    // Returns a default (None) entry when there is no context, the size is rejected, or there are
    // fewer pixels than width × height.
    if (!painter.context || !fits(block.width, block.height, 4) ||
        block.pixels.size() < static_cast<std::size_t>(block.width) * static_cast<std::size_t>(block.height))
        return {};
    std::vector<std::uint32_t> packed(static_cast<std::size_t>(block.width) * static_cast<std::size_t>(block.height));
    // Rounded half away from zero and clamped; NaN counts as 0.
    const auto byte = [](float v) {
        // E.g. 127.5 becomes 128, -3 becomes 0 and 300 becomes 255.
        return std::isnan(v) ? 0u : static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0f, 255.0f));
    };
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const auto& p = block.pixels[i];
        const auto b = [&](int c) { return byte(p[static_cast<std::size_t>(c)]); };
        // Channels 0, 1, 2 and 3 become R, G, B and A, packed as A<<24|R<<16|G<<8|B. On a
        // little-endian machine this lays out the bytes as B, G, R, A, which matches B8G8R8A8.
        packed[i] = b(3) << 24 | b(0) << 16 | b(1) << 8 | b(2);
    }
    auto made = painter.context->CreateBitmap(
        {static_cast<std::uint32_t>(block.width), static_cast<std::uint32_t>(block.height)}, packed.data(),
        static_cast<std::uint32_t>(block.width) * 4,
        {{d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Premultiplied}, 96, 96, d2d::BITMAP_OPTIONS_NONE});
    if (!made) return {};
    BitmapEntry e{*made, block.dx, block.dy, block.width, block.height, BitmapEntry::Colour, {}};
    store(painter, key, e);
    return e;
}

BitmapEntry insert_mask(Painter& painter, std::uint64_t key, const ShadowMask& m) {
    if (!painter.context || !fits(m.width, m.height, 1)) return {};
    auto made = painter.context->CreateBitmap(
        {static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height)}, m.pixels.data(),
        static_cast<std::uint32_t>(m.width),
        {{d2d::DxgiFormat::A8_UNORM, d2d::AlphaMode::Premultiplied}, 96, 96, d2d::BITMAP_OPTIONS_NONE});
    if (!made) return {};
    // The entry keeps the mask's origin as its offset, so drawing at (x, y) places it at (x + x0,
    // y + y0).
    BitmapEntry e{*made, m.x0, m.y0, m.width, m.height, BitmapEntry::AlphaMask, {}};
    store(painter, key, e);
    return e;
}

}  // namespace bitmap_cache

void Painter::draw_cached_bitmap(const BitmapEntry& e, std::int32_t x, std::int32_t y, Color color) {
    if (!context || !e.bitmap || e.kind == BitmapEntry::None) return;
    // The sum is taken in 64 bits before conversion, so a large x plus dx cannot overflow int32.
    const float l = static_cast<float>(static_cast<std::int64_t>(x) + e.dx);
    const float t = static_cast<float>(static_cast<std::int64_t>(y) + e.dy);
    const d2d::RectF dest{l, t, l + static_cast<float>(e.width), t + static_cast<float>(e.height)};
    const d2d::Matrix3x2F saved = context->GetTransform();
    // An identity transform makes dest plain device pixels; the saved transform is restored
    // afterwards.
    context->SetTransform(d2d::Matrix3x2F::identity());
    if (e.kind == BitmapEntry::Colour) {
        // dest has the bitmap's own size, so nearest-neighbour sampling copies pixels one to one.
        context->DrawBitmap(e.bitmap, dest, 1.0f, d2d::InterpolationMode::NearestNeighbor, nullptr);
    } else if (d2d::BrushRef brush = solid_brush(color)) {
        const d2d::AntialiasMode aa = context->GetAntialiasMode();
        // FillOpacityMask needs the aliased antialias mode, so the previous mode is saved and
        // restored. If no brush can be made, nothing is drawn.
        context->SetAntialiasMode(d2d::AntialiasMode::Aliased);
        context->FillOpacityMask(e.bitmap, brush, d2d::OpacityMaskContent::Graphics, dest,
                                 {0, 0, static_cast<float>(e.width), static_cast<float>(e.height)});
        context->SetAntialiasMode(aa);
    }
    context->SetTransform(saved);
}

}  // namespace ft::ds
