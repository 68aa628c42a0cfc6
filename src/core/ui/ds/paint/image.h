// The painter's bitmap cache: bitmaps made from premultiplied pixels or from coverage masks,
// stored under 64-bit keys and emptied whole at 256 entries or 0x6000000 bytes.
#pragma once

#include <cstdint>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/shape.h"

namespace ft::ds::bitmap_cache {

inline constexpr std::size_t MAX_ENTRIES = 256;
inline constexpr std::uint64_t MAX_BYTES = 0x6000000;
inline constexpr std::int32_t MAX_SIDE = 16384;

// Whether a picture of w × h device pixels at `bytes_per_pixel` may be made at all: larger ones
// would not fit the cache and could exhaust memory, so they are drawn as nothing.
bool fits(std::int64_t w, std::int64_t h, std::uint32_t bytes_per_pixel);

// Creates a colour bitmap from the pixels and stores it; kind None when nothing was made.
BitmapEntry insert(Painter& painter, std::uint64_t key, const PixelBlock& pixels);
// Creates an A8 bitmap of the mask and stores it; kind None when nothing was made.
BitmapEntry insert_mask(Painter& painter, std::uint64_t key, const ShadowMask& mask);
// The map insertion with the flush rule.
void store(Painter& painter, std::uint64_t key, BitmapEntry entry);
// The entry under the key, or none.
const BitmapEntry* find(const Painter& painter, std::uint64_t key);

}  // namespace ft::ds::bitmap_cache
