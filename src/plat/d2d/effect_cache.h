// The pixel back end's store of computed effect pictures. A blurred glow drawn in every frame is
// the same picture each time: the same drawing recorded into a fresh command list, through the
// same effects. Computing it on the processor costs far more than a graphics device would, so the
// pictures that DrawImage computes are kept per device under the exact values they came from (the
// recorded drawing calls, the effects' kinds, properties and inputs) and the pixels they were
// wanted for, and given back when the same values come again. A picture is reused only when every
// value is bit for bit the same, so a hit draws exactly what computing it would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "plat/d2d/objects.h"
#include "plat/d2d/pixels.h"

namespace ft::d2d {

// The values an image is computed from, appended to `words`: false (and `words` unusable) when the
// image's pixels depend on more than values (a bitmap, whose pixels can change; a command list
// still open, or one that recorded a call the key cannot hold).
bool image_words(const Image& image, std::vector<std::uint64_t>& words);

class EffectCache {
public:
    // Within these, the least recently used pictures make room for new ones.
    static constexpr std::size_t MAX_ENTRIES = 32;
    static constexpr std::size_t MAX_BYTES = std::size_t{16} << 20;

    // The picture stored for these words whose wanted area covers `need` (none: the whole
    // picture), sharing its pixels; none when there is no such picture.
    std::optional<PixelImage> find(const std::vector<std::uint64_t>& words, const PixelRect* need);
    // Stores a picture computed for `need` (none: the whole picture). Too large a one is not kept.
    void store(std::vector<std::uint64_t> words, const PixelRect* need, const PixelImage& image);
    void clear();

    std::size_t size() const;
    std::uint64_t hits() const;
    std::uint64_t misses() const;

private:
    struct Entry {
        std::vector<std::uint64_t> words;
        std::uint64_t hash = 0;
        std::optional<PixelRect> need;
        PixelImage image;
        std::size_t bytes = 0;
    };
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::size_t bytes_ = 0;
    std::uint64_t hits_ = 0, misses_ = 0;
};

}  // namespace ft::d2d
