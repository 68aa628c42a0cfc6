/*
 * Starts, restarts, freezes and removes the effect runs of a window's elements in an EffectState,
 * driven by the tree's declarations and by pointer, focus, activation and toggle events. Starts go
 * through start_effect, which erases any earlier run of the same element and kind and records held
 * kinds in `held_effects`. resume_held replays those records, appending only where no run of that
 * element and kind exists, so these paths leave at most one run per element and kind.
 * interaction_effects fills `held_elements`, and set_active reads it. A frozen hover glow stays in
 * the list with its stop time, and any_active counts only runs that are not frozen.
 */
#include "core/ui/ds/effects.h"

#include <algorithm>

namespace ft::ds::effects {

namespace {

// GlowBorder and Sweep are the held kinds, whose starts start_effect records.
bool held_kind(std::uint8_t kind) { return kind == effect_kind::GlowBorder || kind == effect_kind::Sweep; }

bool has(const Node& node, std::uint16_t flag) { return (node.flags & flag) != 0; }

bool has_run(const EffectState& state, std::uint32_t node, std::uint8_t kind) {
    return std::any_of(state.effects.begin(), state.effects.end(),
                       [&](const EffectRun& r) { return r.node == node && r.kind == kind; });
}

bool has_trigger(const Node& node, std::uint8_t trigger) {
    return std::any_of(node.effects.begin(), node.effects.end(),
                       [&](const NodeEffect& e) { return e.trigger == trigger; });
}

bool high_contrast_kind(std::uint8_t kind) { return kind == effect_kind::Reveal || kind == effect_kind::Spin; }

// Copies the start's fields into a fresh run, with kind_option becoming long_run; the stopped and
// finite flags keep EffectRun's defaults.
EffectRun run_from(const EffectStart& s) {
    EffectRun run;
    run.kind = s.kind;
    run.long_run = s.kind_option;
    run.steps = s.steps;
    run.start = s.start;
    run.node = s.node;
    return run;
}

// Freezes every running hover glow of the node instead of erasing it; a run that is already frozen
// keeps its first stop time.
void freeze_hover_glow(EffectState& state, std::uint32_t node, double now) {
    for (EffectRun& r : state.effects)
        if (r.node == node && r.kind == effect_kind::HoverSweep && !r.stopped) {
            r.stopped = 1;
            r.stop_time = now;
        }
}

// Held effects of the element restart from their recorded starts, so they go on in phase.
void resume_held(EffectState& state, std::uint32_t node) {
    // Skips a kind that already has a run, so repeated calls while the pointer stays inside do not
    // stack runs.
    for (auto& [key, start] : state.held_effects)
        if (key.first == node && !has_run(state, node, key.second)) state.effects.push_back(run_from(start));
}

// The hover glow as a run of its own: once when only the keyboard focus shows it.
void start_hover_glow(EffectState& state, std::uint32_t node, double now, bool once) {
    // start_effect erases any earlier hover glow of the node, frozen or not, and appends the new
    // run last, which is why back() is the run marked finite.
    start_effect(state, EffectStart{effect_kind::HoverSweep, 0, 0, now, node});
    if (once) state.effects.back().finite = 1;
}

// False for no node and for an index past the tree's size, so a focus index beyond the tree is
// ignored.
bool in_tree(const Tree& tree, std::optional<std::uint32_t> node) { return node && *node < tree.size(); }

}  // namespace

EffectStart start_of(const NodeEffect& entry, double now, std::uint32_t node) {
    // Only a GlowBorder with a nonzero parameter gets option 1; for example, parameter 3 on a
    // Sweep gives option 0 and steps 3.
    const std::uint8_t option = entry.effect == effect_kind::GlowBorder && entry.parameter != 0 ? 1 : 0;
    return EffectStart{entry.effect, option, entry.parameter, now, node};
}

void start_effect(EffectState& state, const EffectStart& start) {
    // Restarting replaces the earlier run: it is erased before the new one is appended, so the
    // element and kind sit at the position of their latest start.
    std::erase_if(state.effects, [&](const EffectRun& r) { return r.node == start.node && r.kind == start.kind; });
    // Overwrites any earlier record, so the start replayed later is always the most recent one.
    if (held_kind(start.kind)) state.held_effects[{start.node, start.kind}] = start;
    state.effects.push_back(run_from(start));
}

bool monitoring_on(const Tree& tree, std::uint32_t node) {
    if (tree.at(node).tag != "monitoring") return true;
    const auto toggle = tree.find_descendant(node, "toggle");
    // A monitoring element without a toggle, or with a toggle not flagged ON, may not run an
    // orbit; a missing orb does not block it.
    if (!toggle || !has(tree.at(*toggle), flags::ON)) return false;
    const auto orb = tree.find_descendant(node, "orb");
    return !(orb && tree.at(*orb).variant == "off");
}

EffectWalk::EffectWalk(const Tree& tree, std::vector<std::uint32_t> nodes, bool high_contrast, double start, Rule rule)
    : tree_(tree), nodes_(std::move(nodes)), high_contrast_(high_contrast), start_(start), rule_(rule) {}

std::optional<EffectStart> EffectWalk::next() {
    // Refills pending_ one node at a time until it holds something or the nodes run out, so a node
    // with no matching declarations yields nothing.
    while (pending_at_ == pending_.size()) {
        if (position_ == nodes_.size()) return std::nullopt;
        pending_.clear();
        pending_at_ = 0;
        const std::uint32_t node = nodes_[position_++];
        for (const NodeEffect& e : tree_.at(node).effects) {
            // Creation and FocusOrHeld pass under both rules; State passes only under
            // Rule::StateChange.
            const bool trigger = e.trigger == effect_trigger::Creation || e.trigger == effect_trigger::FocusOrHeld ||
                (rule_ == Rule::StateChange && e.trigger == effect_trigger::State);
            if (!trigger) continue;
            // Under high contrast only Reveal and Spin pass, and the monitoring check is skipped;
            // otherwise every kind passes except an Orbit that monitoring_on rejects.
            const bool kind = high_contrast_ ? high_contrast_kind(e.effect)
                                             : e.effect != effect_kind::Orbit || monitoring_on(tree_, node);
            // Every start from one walk carries the same time start_, not the moment next() is
            // called.
            if (kind) pending_.push_back(start_of(e, start_, node));
        }
    }
    return pending_[pending_at_++];
}

void start_state_effects(EffectState& state, const Tree& tree, const Environment& environment, double now) {
    if (environment.reduce_motion) return;
    std::vector<EffectStart> starts;
    EffectWalk walk(tree, tree.descendants(0), environment.high_contrast != 0, now, EffectWalk::Rule::StateChange);
    while (auto s = walk.next()) starts.push_back(*s);
    for (const EffectStart& s : starts) {
        // An orbit already running keeps its phase across state changes; every other kind goes
        // through start_effect and restarts from now.
        if (s.kind == effect_kind::Orbit && has_run(state, s.node, effect_kind::Orbit)) continue;
        start_effect(state, s);
    }
}

void interaction_effects(EffectState& state, const Tree& tree, const Environment& environment,
                         std::vector<std::uint32_t>& entered, std::vector<std::uint32_t>& left,
                         std::optional<std::uint32_t> focus_before, std::optional<std::uint32_t> focus_now,
                         double now) {
    // The caller's vectors are left empty, so the next call sees only elements entered or left
    // after this one.
    const std::vector<std::uint32_t> in = std::exchange(entered, {});
    const std::vector<std::uint32_t> out = std::exchange(left, {});
    const bool still = environment.reduce_motion != 0;
    const bool contrast = environment.high_contrast != 0;

    for (std::uint32_t node : in) {
        if (node >= tree.size()) continue;
        const Node& n = tree.at(node);
        for (const NodeEffect& e : n.effects) {
            // Under high contrast only Reveal and Spin declarations react to an entry.
            if (e.trigger == effect_trigger::None || (contrast && !high_contrast_kind(e.effect))) continue;
            if (e.trigger == effect_trigger::Hover) {
                // The glow restarts at every entry.
                if (!has(n, flags::DISABLED) && !still) start_hover_glow(state, node, now, false);
            } else if (e.trigger == effect_trigger::PointerEntry && !still) {
                if (e.effect == effect_kind::Orbit && !monitoring_on(tree, node)) continue;
                // Unlike the hover glow, a pointer-entry effect that is already running is not
                // restarted.
                if (has_run(state, node, e.effect)) continue;
                start_effect(state, start_of(e, now, node));
            }
        }
    }

    // Leaving freezes the hover glow instead of removing it.
    for (std::uint32_t node : out)
        if (node < tree.size() && has_trigger(tree.at(node), effect_trigger::Hover))
            freeze_hover_glow(state, node, now);

    // Focus effects react only to a change of focus, not to every call.
    if (focus_before != focus_now) {
        if (in_tree(tree, focus_now)) {
            const std::uint32_t node = *focus_now;
            const Node& n = tree.at(node);
            const bool pointer = has(n, flags::POINTER_INSIDE);
            // Only a visible focus ring starts effects here; with the pointer also inside, the
            // glow cycles, and FocusOrHeld effects are left to the held pass below.
            if (has(n, flags::FOCUS_VISIBLE) && !has(n, flags::DISABLED) && !still && !contrast) {
                for (const NodeEffect& e : n.effects) {
                    // The scan stops at the first declaration whose trigger is None, so
                    // declarations after it are not looked at.
                    if (e.trigger == effect_trigger::None) break;
                    if (e.trigger == effect_trigger::Hover) start_hover_glow(state, node, now, !pointer);
                    else if (e.trigger == effect_trigger::FocusOrHeld && !pointer)
                        start_effect(state, start_of(e, now, node));
                }
            }
        }
        if (in_tree(tree, focus_before)) {
            const Node& n = tree.at(*focus_before);
            // The previously focused element keeps its glow while the pointer is still on it.
            if (!has(n, flags::POINTER_INSIDE) && has_trigger(n, effect_trigger::Hover))
                freeze_hover_glow(state, *focus_before, now);
        }
    }

    // Each call brings held_elements in line with POINTER_INSIDE for every element declaring
    // FocusOrHeld, and replays held starts while the pointer is inside.
    for (std::uint32_t node : tree.descendants(0)) {
        const Node& n = tree.at(node);
        if (!has_trigger(n, effect_trigger::FocusOrHeld)) continue;
        if (has(n, flags::POINTER_INSIDE)) {
            state.held_elements.insert(node);
            resume_held(state, node);
        } else {
            state.held_elements.erase(node);
        }
    }
}

void set_active(EffectState& state, bool active) {
    // Deactivating only sets the flag; no run is stopped here.
    state.app_inactive = !active;
    if (!active) return;
    std::vector<std::uint32_t> held(state.held_elements.begin(), state.held_elements.end());
    // Sorted so that replays append in ascending element order, whatever the iteration order of
    // the hash set.
    std::sort(held.begin(), held.end());
    for (std::uint32_t node : held) resume_held(state, node);
}

void rearm_effects(EffectState& state, const Tree& tree, const Environment& environment, double now) {
    if (environment.reduce_motion || environment.high_contrast) return;
    for (std::uint32_t node : tree.descendants(0)) {
        const Node& n = tree.at(node);
        const bool pointer = has(n, flags::POINTER_INSIDE);
        // Only enabled elements that are under the pointer or show a focus ring are rearmed.
        if (has(n, flags::DISABLED) || !(pointer || has(n, flags::FOCUS_VISIBLE))) continue;
        if (has_trigger(n, effect_trigger::Hover) && !has_run(state, node, effect_kind::HoverSweep))
            start_hover_glow(state, node, now, !pointer);
        // Under the pointer, FocusOrHeld effects are not started fresh here; the held replay
        // covers them.
        if (pointer) continue;
        for (const NodeEffect& e : n.effects)
            if (e.trigger == effect_trigger::FocusOrHeld && !has_run(state, node, e.effect))
                start_effect(state, start_of(e, now, node));
    }
}

void monitoring_switch(EffectState& state, const Tree& tree, const Environment& environment,
                       std::span<const std::uint32_t> event_elements, double now) {
    for (std::uint32_t element : event_elements) {
        if (element >= tree.size()) continue;
        const Node& toggle = tree.at(element);
        // Only a toggle whose direct parent is a monitoring element counts; every other event
        // element is ignored.
        if (toggle.tag != "toggle" || !toggle.parent || tree.at(*toggle.parent).tag != "monitoring") continue;
        const std::uint32_t sw = *toggle.parent;
        if (has(toggle, flags::ON)) {
            // Switching on starts nothing under reduced motion or high contrast, and an orbit that
            // is already running is not restarted.
            if (!environment.reduce_motion && !environment.high_contrast && !has_run(state, sw, effect_kind::Orbit))
                start_effect(state, EffectStart{effect_kind::Orbit, 0, 0, now, sw});
        } else {
            // Switching off erases the orbit outright rather than freezing it, and does so even
            // under reduced motion.
            std::erase_if(state.effects,
                          [&](const EffectRun& r) { return r.node == sw && r.kind == effect_kind::Orbit; });
        }
    }
}

bool any_active(const EffectState& state) {
    // A frozen run does not count, so frozen hover glows alone do not keep the clock running.
    return std::any_of(state.effects.begin(), state.effects.end(), [](const EffectRun& r) { return r.stopped == 0; });
}

bool animating(const EffectState& state, const motion::Transitions& transitions) {
    return any_active(state) || transitions.any_running();
}

void keep_animating(const EffectState& state, const motion::Transitions& transitions, FrameClock& clock,
                    win::HWND window) {
    // When nothing moves, this returns without touching the clock or the window.
    if (!animating(state, transitions)) return;
    clock.start(window);
    win::InvalidateRect(window, nullptr, false);
}

}  // namespace ft::ds::effects
