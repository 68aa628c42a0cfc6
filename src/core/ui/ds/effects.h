// Running element effects: the runs a window's elements have going (a glow border, a sweep, a
// hover glow, the orbit of a status orb), how declarations in `Node.effects` start them, and the
// triggers that follow interaction (the pointer entering and leaving, keyboard focus, the window
// becoming active again, a monitoring switch's toggle).
//
// `EffectState` is the window host's effect part; every function here works on it with the tree
// and environment of the window, on the window's UI thread. Whether the frame clock must then run
// is `effects::animating`; `effects::keep_animating` starts the clock and repaints when it must.
//
// Effect kinds: 0 and 1 are held (their start is recorded in `held_effects` so that they go on in
// phase while the pointer stays on their element), 2 is the hover glow (cycles unless it runs
// once), 3 and 6 are the only kinds that start under high contrast, 5 is the orbit, which starts
// only while `monitoring_on` holds for its element and never runs twice at once on one element.
#pragma once

#include "core/ui/ds/environment.h"
#include "core/ui/ds/frame_clock.h"
#include "core/ui/ds/motion.h"
#include "core/ui/ds/tree.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ft::ds {

using EffectRun = motion::EffectRun;

// What a run is made from.
struct EffectStart {
    std::uint8_t kind = 0;
    std::uint8_t kind_option = 0;
    std::uint32_t steps = 0;
    double start = 0;  // kit time, ms
    std::uint32_t node = 0;
};

struct EffectState {
    std::vector<EffectRun> effects;  // start order
    // The start of every held effect, by element and kind.
    std::map<std::pair<std::uint32_t, std::uint8_t>, EffectStart> held_effects;
    // Elements whose held effects keep cycling (the pointer is inside them).
    std::unordered_set<std::uint32_t> held_elements;
    bool app_inactive = false;
};

namespace effects {

// The start a declaration gives: its kind, and its one parameter as the step count (and, for
// kind 0, as the long-run option).
EffectStart start_of(const NodeEffect& entry, double now, std::uint32_t node);

// Starts or restarts one effect: earlier runs of the element and kind go, a held kind's start is
// recorded, and a running run is appended.
void start_effect(EffectState& state, const EffectStart& start);

// Whether an orbit may run on the node: a "monitoring" switch whose "toggle" is on and whose
// "orb" is not "off"; every other node may.
bool monitoring_on(const Tree& tree, std::uint32_t node);

// The declarations to start over a list of nodes, one at a time: at window creation (triggers 0
// and 3) or after a state change (triggers 0, 1 and 3); under high contrast only kinds 3 and 6,
// otherwise every kind but the orbit, which needs `monitoring_on`.
class EffectWalk {
public:
    enum class Rule { Creation, StateChange };
    EffectWalk(const Tree& tree, std::vector<std::uint32_t> nodes, bool high_contrast, double start, Rule rule);
    std::optional<EffectStart> next();

private:
    const Tree& tree_;
    std::vector<std::uint32_t> nodes_;
    std::size_t position_ = 0;
    bool high_contrast_;
    double start_;
    Rule rule_;
    std::vector<EffectStart> pending_;
    std::size_t pending_at_ = 0;
};

// Starts what the tree asks for after a state change (nothing under reduced motion); an orbit
// already running on its element is left alone.
void start_state_effects(EffectState& state, const Tree& tree, const Environment& environment, double now);

// The pointer and keyboard-focus triggers after a message: `entered` and `left` (emptied here)
// are the elements the pointer entered and left since the last call; the focus before and now.
void interaction_effects(EffectState& state, const Tree& tree, const Environment& environment,
                         std::vector<std::uint32_t>& entered, std::vector<std::uint32_t>& left,
                         std::optional<std::uint32_t> focus_before, std::optional<std::uint32_t> focus_now, double now);

// The window became active (its held effects go on from their recorded start) or inactive.
void set_active(EffectState& state, bool active);

// On activation: the hover glow and the focus effects of elements under the pointer or
// keyboard-focused come back (nothing under reduced motion or high contrast).
void rearm_effects(EffectState& state, const Tree& tree, const Environment& environment, double now);

// A monitoring switch's toggle among the elements of the Activate and Change events of a message:
// switched on, its orbit starts; switched off, the orbit goes at once.
void monitoring_switch(EffectState& state, const Tree& tree, const Environment& environment,
                       std::span<const std::uint32_t> event_elements, double now);

// Some run is not frozen.
bool any_active(const EffectState& state);
// Something moves: an active run, or a transition in flight.
bool animating(const EffectState& state, const motion::Transitions& transitions);
// Starts the frame clock and repaints the whole window (without erasing) when something moves.
void keep_animating(const EffectState& state, const motion::Transitions& transitions, FrameClock& clock,
                    win::HWND window);

}  // namespace effects

}  // namespace ft::ds
