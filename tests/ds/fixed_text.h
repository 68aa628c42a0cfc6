// A text back end of fixed advances for layout tests: every code point advances half the font
// size, a line is 1.5 sizes tall with the baseline one size down, and wrapping breaks at spaces.
// Texts holding U+007F fail to lay out. Installed for the life of the object; counts its layouts.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "core/ui/ds/text.h"

namespace ft::ds::testing {

class FixedText final : public text::TextBackend {
public:
    FixedText() : previous_(text::set_text_backend(this)) {}
    ~FixedText() override { text::set_text_backend(previous_); }
    FixedText(const FixedText&) = delete;
    FixedText& operator=(const FixedText&) = delete;

    int layouts = 0;
    std::vector<float> text_scales;  // of every layout, in order
    std::vector<std::string> texts;  // every text laid out, in order

    static std::size_t code_points(std::string_view s) {
        std::size_t n = 0;
        for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    }

    Result<text::TextLayout> layout(std::string_view s, const text::FontSpec& spec, const Environment& env,
                                    std::optional<float> max_width, bool wrap, const text::NameRanges& ranges,
                                    std::uint16_t) override {
        ++layouts;
        text_scales.push_back(env.text_scale);
        texts.emplace_back(s);
        if (s.find('\x7F') != std::string_view::npos) return Error::msg("CreateTextLayout");
        const float px = spec.fixed_size ? spec.size : spec.size * env.text_scale;
        const float advance = px / 2;
        // Greedy lines of words; a word wider than the room stands alone.
        std::vector<float> lines{0};
        float pending_space = 0;
        std::size_t i = 0;
        while (i <= s.size()) {
            const std::size_t end = std::min(s.find_first_of(" \n", i), s.size());
            const float word = static_cast<float>(code_points(s.substr(i, end - i))) * advance;
            float& line = lines.back();
            if (wrap && max_width && line > 0 && line + pending_space + word > *max_width) {
                lines.push_back(word);
            } else {
                line += pending_space + word;
            }
            pending_space = 0;
            if (end >= s.size()) break;
            if (s[end] == '\n') lines.push_back(0);
            else pending_space = advance;
            i = end + 1;
        }
        text::TextLayout l;
        for (float w : lines) l.width = std::max(l.width, w);
        l.line_count = static_cast<std::uint32_t>(lines.size());
        l.height = px * 1.5f * static_cast<float>(l.line_count);
        l.baseline = px;
        l.cap_height = px * 0.7f;
        l.dpi_scale = static_cast<float>(env.dpi) / 96.0f;
        l.generation = text::language_generation();
        std::size_t t = 0;
        for (auto [a, b] : ranges) {
            if (a < t || b > s.size() || a >= b) continue;
            if (t < a) l.pieces.push_back(static_cast<float>(code_points(s.substr(t, a - t))) * advance);
            l.pieces.push_back(static_cast<float>(code_points(s.substr(a, b - a))) * advance);
            t = b;
        }
        if (!l.pieces.empty() && t < s.size())
            l.pieces.push_back(static_cast<float>(code_points(s.substr(t))) * advance);
        return l;
    }

    // Whole characters and a one-advance ellipsis within the width.
    float fit_to_width(text::TextLayout& l, float x) override {
        if (x >= l.width) return l.width;
        const float advance = l.height / static_cast<float>(3 * std::max<std::uint32_t>(l.line_count, 1));
        l.fitted = true;
        const float kept = std::floor((x - advance) / advance);
        return std::min(std::max(kept, 0.0f) * advance + advance, x);
    }

private:
    text::TextBackend* previous_;
};

}  // namespace ft::ds::testing
