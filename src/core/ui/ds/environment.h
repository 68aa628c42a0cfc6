// The per-window conditions the window host probes for each window (DPI, text scale, theme,
// contrast, motion, language generation). Text layout and the measured-text caches are keyed on
// it, and a tree keeps a copy of the one it was last laid out with.
#pragma once

#include <cstdint>

namespace ft::ds {

struct Environment {
    std::uint64_t generation = 0;  // the language generation the window last saw
    std::uint32_t dpi = 96;  // 96 = 100 %
    float text_scale = 1.0f;  // the Windows text size factor, 1.0 to 2.25
    std::uint8_t high_contrast = 0;
    std::uint8_t reduce_motion = 0;
    std::uint8_t light = 0;

    bool operator==(const Environment&) const = default;
};

}  // namespace ft::ds
