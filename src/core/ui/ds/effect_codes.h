// The codes of node effects: what an effect does (its kind, stored in `NodeEffect::effect`, a
// running effect's kind and a frame's effect phase) and when a declared effect starts (its
// trigger, stored in `NodeEffect::trigger`). The byte values are the stored ones; the tree, the
// effect timing of motion and the painters all read these names.
#pragma once

#include <cstdint>

namespace ft::ds {

// What a node effect does: the code stored in `NodeEffect::effect`, a running effect's kind and a
// frame's effect phase.
namespace effect_kind {
inline constexpr std::uint8_t GlowBorder = 0;
inline constexpr std::uint8_t Sweep = 1;
inline constexpr std::uint8_t HoverSweep = 2;  // the sweep on hover: cycles unless it runs once
inline constexpr std::uint8_t Reveal = 3;  // its parameter is the step count
inline constexpr std::uint8_t Instant = 4;  // finished as soon as it starts
inline constexpr std::uint8_t Orbit = 5;
inline constexpr std::uint8_t Spin = 6;
}  // namespace effect_kind

// When a declared effect starts: the code stored in `NodeEffect::trigger`.
namespace effect_trigger {
inline constexpr std::uint8_t Creation = 0;
inline constexpr std::uint8_t State = 1;
inline constexpr std::uint8_t PointerEntry = 2;
inline constexpr std::uint8_t FocusOrHeld = 3;
inline constexpr std::uint8_t Hover = 4;  // armed for the pointer: the hover sweep
inline constexpr std::uint8_t None = 255;
}  // namespace effect_trigger

}  // namespace ft::ds
