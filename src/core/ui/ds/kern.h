// The kit's own glyph placement: design advances, GPOS pair kerning (with font-variation
// deltas) and letter spacing, over the glyph runs a layout draws.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plat/dwrite/dwrite.h"

namespace ft::kern {

// A glyph's position relative to the layout origin.
struct KernedGlyph {
    float x = 0;
    std::uint16_t index = 0;
    float y = 0;
};

struct KernedRun {
    std::vector<KernedGlyph> glyphs;
    std::shared_ptr<dwrite::FontFace> face;
    std::uint32_t face_id = 0;
    float em_size = 0;
    float end_x = 0;  // pen position after the last glyph
};

// Shared and immutable once made; faces are released with the last reference.
using KernedRuns = std::shared_ptr<const std::vector<KernedRun>>;

// Identity of a face across layouts.
struct FaceKey {
    std::shared_ptr<dwrite::FontFileLoader> loader;
    std::vector<std::uint8_t> reference_key;
    std::uint32_t index = 0;
    std::uint32_t simulations = 0;
    std::vector<float> axis_values;
    auto operator<=>(const FaceKey&) const = default;
};

// Pair adjustments by (first glyph << 16 | second glyph), in open addressing: it is asked for
// every glyph pair laid out, and most pairs repeat.
class PairCache {
public:
    const std::pair<double, double>* find(std::uint32_t pair) const {
        if (slots_.empty()) return nullptr;
        const Slot& slot = slots_[slot_of(pair)];
        return slot.used ? &slot.value : nullptr;
    }
    void insert(std::uint32_t pair, std::pair<double, double> value);
    std::size_t size() const { return size_; }

private:
    struct Slot {
        std::uint32_t key = 0;
        bool used = false;
        std::pair<double, double> value;
    };
    std::size_t slot_of(std::uint32_t pair) const {
        // Fibonacci hashing: the top bits of the product spread neighbouring glyph numbers.
        std::size_t i = static_cast<std::uint32_t>(pair * 0x9E3779B1u) >> shift_;
        while (slots_[i].used && slots_[i].key != pair) i = (i + 1) & (slots_.size() - 1);
        return i;
    }
    std::vector<Slot> slots_;  // a power of two, at most half used
    int shift_ = 32;  // 32 - log2 of the slot count
    std::size_t size_ = 0;
};

// What kerning needs of one face; made once per face per thread.
struct FaceKernData {
    std::vector<std::uint8_t> gpos;
    std::vector<std::uint8_t> gdef;
    std::vector<std::int16_t> coords;  // F2Dot14, one per fvar axis
    std::vector<std::uint16_t> lookups;
    PairCache pair_cache;
    // Design advances by glyph, read from the face as glyphs are first laid out (kUnknownAdvance:
    // not read yet).
    static constexpr std::int32_t kUnknownAdvance = INT32_MIN;
    std::vector<std::int32_t> advances;
};

// Kerns the runs the layout draws; `tracking` (DIPs) is added after every glyph.
std::vector<KernedRun> kern_runs(dwrite::TextLayout& layout, float tracking);

// A copy of a table of the face; empty when it has none.
std::vector<std::uint8_t> font_table(const dwrite::FontFace& face, std::uint32_t tag);
// The face's variation axis values as (tag, value); empty without any.
std::vector<std::pair<std::uint32_t, float>> axis_values(const dwrite::FontFace& face);

// The x adjustment of a value record, in design units: XAdvance plus the XAdvDevice variation
// delta. `base` is the table the record's device offsets count from.
double value_record_x(std::span<const std::uint8_t> base, std::size_t record, std::uint16_t value_format,
                      std::span<const std::uint8_t> gdef, std::span<const std::int16_t> coords);

// The building blocks below are exposed for tests that check them on synthetic tables.
FaceKernData make_face_data(std::vector<std::uint8_t> gpos, std::vector<std::uint8_t> gdef,
                            std::span<const std::uint8_t> fvar, std::span<const std::uint8_t> avar,
                            std::span<const std::pair<std::uint32_t, float>> axes);
std::vector<std::uint16_t> kern_lookups(std::span<const std::uint8_t> gpos);
std::vector<std::int16_t> normalized_coords(std::span<const std::uint8_t> fvar, std::span<const std::uint8_t> avar,
                                            std::span<const std::pair<std::uint32_t, float>> axes);
std::pair<double, double> pair_adjustment(FaceKernData& data, std::uint16_t first, std::uint16_t second);

}  // namespace ft::kern
