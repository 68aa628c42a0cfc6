// The running effects as painters read them from the theme: the orbit of the status orbs (code 5)
// and the entries the window host starts it from.
#pragma once

#include <cstdint>
#include <optional>

#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::orbit {

// The phase of the node's first running effect of the code; none when no such effect runs.
inline std::optional<float> running_phase(const Theme& theme, std::uint8_t code, std::uint32_t node) {
    for (const EffectPhase& e : theme.effects)
        if (e.effect == code && e.node == node) return e.phase;
    return std::nullopt;
}

// The two entries of a live orb: the orbit on appearing and again when the pointer enters.
inline void set_live_entries(Node& n) {
    n.effects = {{effect_kind::Orbit, effect_trigger::Creation, 0},
                 {effect_kind::Orbit, effect_trigger::PointerEntry, 0}};
}

}  // namespace ft::ds::orbit
