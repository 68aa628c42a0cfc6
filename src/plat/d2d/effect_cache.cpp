/*
 * Builds keys for computed effect pictures and keeps those pictures in a most-recently-used list.
 * image_words flattens the image into a vector of words: a closed command list's recorded words,
 * or an effect's kind, values and inputs, taken recursively. find and store hash that vector
 * themselves. Under the mutex, find compares hash, wanted area and the full words, moves a hit to
 * the front and gives back a second reference to its pixels. store adds at the front and evicts
 * from the back until the entry and byte limits hold.
 */
#include "plat/d2d/effect_cache.h"

#include <cairo.h>

#include <bit>
#include <type_traits>
#include <variant>

namespace ft::d2d {

namespace {

// A key longer than this (a command list with very many calls) is not worth comparing or keeping.
constexpr std::size_t MAX_WORDS = 4096;

// Tags that open each part of a key, so a list's words and an effect's words cannot line up the
// same; NO_INPUT_WORD marks a null input.
enum : std::uint64_t { LIST_WORD = 0x4c495354, EFFECT_WORD = 0x45464654, NO_INPUT_WORD = 0x4e4f4e45 };

std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

void value_words(const EffectValue& v, std::vector<std::uint64_t>& words) {
    // The variant index goes first, so values of different types whose bits happen to match still
    // give different keys.
    words.push_back(v.index());
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, float>) words.push_back(bits(x));
            else if constexpr (std::is_same_v<T, std::uint32_t>) words.push_back(x);
            else if constexpr (std::is_same_v<T, ColorF>)
                for (float f : {x.r, x.g, x.b, x.a}) words.push_back(bits(f));
            else if constexpr (std::is_same_v<T, Matrix3x2F>)
                for (float f : {x.m11, x.m12, x.m21, x.m22, x.dx, x.dy}) words.push_back(bits(f));
            else
                for (const auto& row : x.m)
                    for (float f : row) words.push_back(bits(f));
        },
        v);
}

// Mixes every word in order. The hash only lets mismatches be skipped cheaply; find still compares
// the whole vectors.
std::uint64_t hash_of(const std::vector<std::uint64_t>& words) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint64_t w : words) {
        h ^= w;
        h *= 0x100000001b3ull;
        h ^= h >> 29;
    }
    return h;
}

// A picture stored without a need covers any request. One stored for a rectangle covers only
// requests inside it: {0,0,100,100} covers {10,10,50,50} but not {-5,0,50,50}, and never a
// whole-picture request.
bool covers(const std::optional<PixelRect>& have, const PixelRect* want) {
    if (!have) return true;
    if (!want) return false;
    return have->left <= want->left && have->top <= want->top && have->right >= want->right &&
        have->bottom >= want->bottom;
}

// A second owner of the same pixels: the stored picture is never drawn on, only drawn from.
PixelImage shared(const PixelImage& image) {
    PixelImage copy;
    copy.x = image.x;
    copy.y = image.y;
    if (image.pixels.valid()) copy.pixels = Surface(cairo_surface_reference(image.pixels.get()));
    return copy;
}

}  // namespace

bool image_words(const Image& image, std::vector<std::uint64_t>& words) {
    // Also checked on entry, so recursion through deep effect inputs stops once the key is already
    // too long.
    if (words.size() > MAX_WORDS) return false;
    if (auto list = dynamic_cast<const CommandList*>(&image)) {
        const std::vector<std::uint64_t>* content = list->content_words();
        if (!list->closed() || !content) return false;
        words.push_back(LIST_WORD);
        // The length prefix keeps two lists' contents from running together into one ambiguous
        // sequence.
        words.push_back(content->size());
        words.insert(words.end(), content->begin(), content->end());
        return words.size() <= MAX_WORDS;
    }
    if (auto effect = dynamic_cast<const Effect*>(&image)) {
        words.push_back(EFFECT_WORD);
        words.push_back(static_cast<std::uint64_t>(effect->kind()));
        words.push_back(effect->values().size());
        for (const auto& [index, v] : effect->values()) {
            words.push_back(index);
            value_words(v, words);
        }
        words.push_back(effect->inputs().size());
        for (const ImageRef& input : effect->inputs()) {
            if (!input) words.push_back(NO_INPUT_WORD);
            else if (!image_words(*input, words)) return false;
        }
        return words.size() <= MAX_WORDS;
    }
    return false;
}

std::optional<PixelImage> EffectCache::find(const std::vector<std::uint64_t>& words, const PixelRect* need) {
    const std::uint64_t h = hash_of(words);
    const std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // Cheapest tests first: hash, then coverage, then the full comparison.
        if (it->hash != h || !covers(it->need, need) || it->words != words) continue;
        // splice relinks the node without copying it, making it the most recently used.
        entries_.splice(entries_.begin(), entries_, it);
        ++hits_;
        return shared(entries_.front().image);
    }
    ++misses_;
    return std::nullopt;
}

void EffectCache::store(std::vector<std::uint64_t> words, const PixelRect* need, const PixelImage& image) {
    const std::size_t bytes = image.pixels.valid()
        ? static_cast<std::size_t>(image.pixels.stride()) * static_cast<std::size_t>(image.height())
        : 0;
    // With MAX_BYTES at 16 MiB, the limit is 4 MiB: a 1024×1024 ARGB32 picture (stride 4096) is
    // exactly 4 MiB and is kept.
    if (bytes > MAX_BYTES / 4) return;
    const std::uint64_t h = hash_of(words);
    const std::lock_guard lock(mutex_);
    entries_.push_front({std::move(words), h, need ? std::optional(*need) : std::nullopt, shared(image), bytes});
    bytes_ += bytes;
    // Drops the least recently used from the back. The new entry is at most a quarter of the byte
    // limit, so it is never the one dropped.
    while (entries_.size() > MAX_ENTRIES || bytes_ > MAX_BYTES) {
        bytes_ -= entries_.back().bytes;
        entries_.pop_back();
    }
}

void EffectCache::clear() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
    bytes_ = 0;
}

std::size_t EffectCache::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

std::uint64_t EffectCache::hits() const {
    const std::lock_guard lock(mutex_);
    return hits_;
}

std::uint64_t EffectCache::misses() const {
    const std::lock_guard lock(mutex_);
    return misses_;
}

}  // namespace ft::d2d
