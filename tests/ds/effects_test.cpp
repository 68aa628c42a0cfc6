/*
 * Tests for the effect starter: the walk that starts effects from node state
 * (start_state_effects), the creation walk (EffectWalk with Rule::Creation), pointer and focus
 * triggers (interaction_effects), the monitoring switch's orbit, re-arming after the app becomes
 * active again, and the running check of motion::Transitions. Each test builds a small Tree whose
 * nodes carry NodeEffect entries and state flags, runs one or more of these calls into an
 * EffectState with a time, then reads the EffectRun list back by node and kind. Several calls are
 * repeated at a later time to check that a run already going is kept and not started again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/ui/ds/effects.h"

namespace ft::ds {
namespace {

// Builds a bare node with a tag, its effect entries and its state flags, stored as given, so
// callers pass flags::ON, DISABLED, FOCUS_VISIBLE and the like directly.
Node effect_node(std::string_view tag, std::vector<NodeEffect> effects, std::uint16_t state = 0) {
    Node n;
    n.tag = tag;
    n.effects = std::move(effects);
    n.flags = state;
    return n;
}

// Collects the kinds of every run on one node and sorts them, so comparisons don't depend on the
// order the runs were appended; duplicates stay, so a kind started twice would show up twice and
// fail the expected list.
std::vector<std::uint8_t> kinds_of(const EffectState& s, std::uint32_t node) {
    std::vector<std::uint8_t> out;
    for (const EffectRun& r : s.effects)
        if (r.node == node) out.push_back(r.kind);
    std::sort(out.begin(), out.end());
    return out;
}

// First run on the node with that kind, or nullptr when there is none; callers check it for null,
// or dereference it only where the case has already proved a run exists.
const EffectRun* run_of(const EffectState& s, std::uint32_t node, std::uint8_t kind) {
    for (const EffectRun& r : s.effects)
        if (r.node == node && r.kind == kind) return &r;
    return nullptr;
}

// A monitoring switch: "monitoring" holding its "toggle" and "orb".
struct Switch {
    Tree tree;
    std::uint32_t sw = 0, toggle = 0, orb = 0;
    // The orbit entries sit on the "monitoring" node, once for pointer entry and once for
    // creation; whether either may start depends on the toggle's ON flag and on the orb's variant,
    // which the orbit test varies.
    Switch(bool on, std::string_view orb_variant) {
        sw = tree.push_node(0,
                            effect_node("monitoring",
                                        {{effect_kind::Orbit, effect_trigger::PointerEntry, 0},
                                         {effect_kind::Orbit, effect_trigger::Creation, 0}}));
        toggle = tree.push_node(sw, effect_node("toggle", {}, on ? flags::ON : 0));
        Node o = effect_node("orb", {});
        o.variant = orb_variant;
        orb = tree.push_node(sw, std::move(o));
    }
};

TEST(EffectStarts, StateWalkFollowsMotionContrastAndTheOrbitRule) {
    struct Case {
        std::uint8_t reduce_motion, high_contrast;
        bool switch_on;
        std::vector<std::uint8_t> expected;  // kinds started on the plain node, then the orbit
        bool orbit;
        const char* why;
    };
    // Each case shares one "card" entry list: kinds 0 and 6 on Creation, 1 on State, 3 on
    // FocusOrHeld, plus a Hover entry of kind 2 and a PointerEntry entry of kind 1. The expected
    // list holds kind 1 only once and never kind 2, so the hover and pointer-entry entries add no
    // run in the state walk.
    const Case cases[] = {
        {0, 0, true, {0, 1, 3, 6}, true, "everything, the orbit with its switch on"},
        {0, 0, false, {0, 1, 3, 6}, false, "no orbit while the toggle is off"},
        {1, 0, true, {}, false, "reduced motion starts nothing"},
        {0, 1, true, {3, 6}, false, "high contrast starts only kinds 3 and 6"},
    };
    for (const Case& c : cases) {
        Switch s(c.switch_on, "on");
        const std::uint32_t plain = s.tree.push_node(0,
                                                     effect_node("card",
                                                                 {{0, effect_trigger::Creation, 0},
                                                                  {1, effect_trigger::State, 0},
                                                                  {3, effect_trigger::FocusOrHeld, 4},
                                                                  {6, effect_trigger::Creation, 0},
                                                                  {2, effect_trigger::Hover, 0},
                                                                  {1, effect_trigger::PointerEntry, 0}}));
        Environment env;
        env.reduce_motion = c.reduce_motion;
        env.high_contrast = c.high_contrast;
        EffectState state;
        // The second walk at time 20 must add nothing: each expected kind appears once, and the
        // orbit keeps its start of 10 from the first walk.
        effects::start_state_effects(state, s.tree, env, 10);
        effects::start_state_effects(state, s.tree, env, 20);
        EXPECT_EQ(kinds_of(state, plain), c.expected) << c.why;
        EXPECT_EQ(kinds_of(state, s.sw).size(), c.orbit ? 1u : 0u) << c.why;
        if (c.orbit) {
            EXPECT_EQ(run_of(state, s.sw, effect_kind::Orbit)->start, 10) << "a running orbit is not restarted";
        }
    }
}

TEST(EffectStarts, CreationWalkTakesTriggersZeroAndThreeOnly) {
    Tree tree;
    const std::uint32_t a =
        tree.push_node(0, effect_node("a", {{0, effect_trigger::Creation, 0}, {1, effect_trigger::State, 0}}));
    const std::uint32_t b =
        tree.push_node(0, effect_node("b", {{3, effect_trigger::FocusOrHeld, 2}, {0, effect_trigger::Creation, 1}}));
    // Walks every descendant of the root with start time 5; every run the walk yields must carry
    // that start.
    effects::EffectWalk walk(tree, tree.descendants(0), false, 5, effects::EffectWalk::Rule::Creation);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> got;
    while (auto s = walk.next()) {
        EXPECT_EQ(s->start, 5);
        got.push_back({s->node, s->kind});
    }
    // Order follows the nodes, then each node's own entry order: a's Creation entry, then b's
    // FocusOrHeld entry (kind 3) before its Creation entry (kind 0); a's State entry yields
    // nothing.
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> expected = {{a, 0}, {b, 3}, {b, 0}};
    EXPECT_EQ(got, expected);
    // Once exhausted, the walk keeps returning empty.
    EXPECT_FALSE(walk.next());
}

TEST(EffectStarts, OrbitNeverTwiceNorWhileItsSwitchIsOff) {
    struct Case {
        bool on;
        std::string_view orb;
        bool starts;
    };
    // Only the switch on with an orb whose variant is "on" starts the orbit; a toggle without ON,
    // or an orb with variant "off", starts nothing.
    for (const Case& c : {Case{true, "on", true}, Case{false, "on", false}, Case{true, "off", false}}) {
        Switch s(c.on, c.orb);
        EffectState state;
        std::vector<std::uint32_t> entered = {s.sw}, left;
        // The pointer enters the switch at time 1 and again at 2; with the first orbit still
        // running the second entry adds no run, so the count stays 1 rather than 2. entered is
        // refilled before the second call because interaction_effects empties it, as the hover
        // test checks.
        effects::interaction_effects(state, s.tree, {}, entered, left, std::nullopt, std::nullopt, 1);
        entered = {s.sw};
        effects::interaction_effects(state, s.tree, {}, entered, left, std::nullopt, std::nullopt, 2);
        EXPECT_EQ(kinds_of(state, s.sw).size(), c.starts ? 1u : 0u) << c.on << " " << c.orb;
    }

    // The switch's toggle: on starts the orbit once, off removes it at once.
    Switch s(true, "on");
    EffectState state;
    // The same toggle is listed twice in one call, yet only one orbit results.
    const std::uint32_t events[] = {s.toggle, s.toggle};
    effects::monitoring_switch(state, s.tree, {}, events, 3);
    EXPECT_EQ(kinds_of(state, s.sw), std::vector<std::uint8_t>{effect_kind::Orbit});
    Environment contrast;
    contrast.high_contrast = 1;
    // Clearing the toggle's ON flag and reporting it again removes the orbit at once, at time 4,
    // without leaving a stopped run behind.
    s.tree.at(s.toggle).flags = 0;
    effects::monitoring_switch(state, s.tree, contrast, events, 4);
    EXPECT_TRUE(state.effects.empty());
    s.tree.at(s.toggle).flags = flags::ON;
    // The toggle is on again, but with high contrast set the orbit is not started.
    effects::monitoring_switch(state, s.tree, contrast, events, 5);
    EXPECT_TRUE(state.effects.empty()) << "no orbit under high contrast";
}

TEST(EffectTriggers, HoverGlowRestartsOnEntryAndFreezesOnLeave) {
    Tree tree;
    const std::uint32_t glow = tree.push_node(0, effect_node("btn", {{2, effect_trigger::Hover, 0}}));
    const std::uint32_t off = tree.push_node(0, effect_node("btn", {{2, effect_trigger::Hover, 0}}, flags::DISABLED));
    EffectState state;
    std::vector<std::uint32_t> entered = {glow, off}, left;
    // The disabled button is skipped, so only the enabled one gets a glow run starting at 10.
    effects::interaction_effects(state, tree, {}, entered, left, std::nullopt, std::nullopt, 10);
    EXPECT_TRUE(entered.empty());
    ASSERT_EQ(state.effects.size(), 1u) << "a disabled element gets no glow";
    EXPECT_EQ(state.effects[0].start, 10);

    left = {glow};
    // Leaving does not remove the run: it is marked stopped with stop_time 20, and any_active then
    // reports nothing active.
    effects::interaction_effects(state, tree, {}, entered, left, std::nullopt, std::nullopt, 20);
    EXPECT_EQ(state.effects[0].stopped, 1u);
    EXPECT_EQ(state.effects[0].stop_time, 20);
    EXPECT_FALSE(effects::any_active(state));

    entered = {glow};
    // Entering again reuses the same run instead of adding one: its start moves to 30 and stopped
    // is cleared, so the list still holds a single run.
    effects::interaction_effects(state, tree, {}, entered, left, std::nullopt, std::nullopt, 30);
    ASSERT_EQ(state.effects.size(), 1u);
    EXPECT_EQ(state.effects[0].start, 30);
    EXPECT_EQ(state.effects[0].stopped, 0u);

    Environment still;
    still.reduce_motion = 1;
    EffectState none;
    entered = {glow};
    // A fresh state under reduced motion: the same pointer entry starts no run at all.
    effects::interaction_effects(none, tree, still, entered, left, std::nullopt, std::nullopt, 40);
    EXPECT_TRUE(none.effects.empty()) << "reduced motion starts no pointer effect";
}

TEST(EffectTriggers, KeyboardFocusRunsTheGlowOnceAndFocusEffectsOnlyWithoutThePointer) {
    struct Case {
        std::uint16_t state;
        Environment env;
        bool glow, once, focus_effect;
        const char* why;
    };
    Environment contrast;
    contrast.high_contrast = 1;
    // Each case gives focus to the button from no previous focus and checks the glow, whether it
    // runs a single cycle, and the kind-3 FocusOrHeld run. Pointer focus (FOCUS without
    // FOCUS_VISIBLE), the pointer already inside, or high contrast all suppress the focus effect.
    const Case cases[] = {
        {flags::FOCUS_VISIBLE, {}, true, true, true, "keyboard focus alone: one glow cycle and the focus effect"},
        {flags::FOCUS_VISIBLE | flags::POINTER_INSIDE, {}, true, false, false, "the pointer is on it"},
        {flags::FOCUS, {}, false, false, false, "focus by the pointer shows nothing"},
        {flags::FOCUS_VISIBLE, contrast, false, false, false, "high contrast: nothing from the focus"},
    };
    for (const Case& c : cases) {
        Tree tree;
        const std::uint32_t n = tree.push_node(
            0, effect_node("btn", {{2, effect_trigger::Hover, 0}, {3, effect_trigger::FocusOrHeld, 2}}, c.state));
        EffectState state;
        std::vector<std::uint32_t> entered, left;
        effects::interaction_effects(state, tree, c.env, entered, left, std::nullopt, n, 7);
        const EffectRun* glow = run_of(state, n, effect_kind::HoverSweep);
        EXPECT_EQ(glow != nullptr, c.glow) << c.why;
        if (glow) {
            // finite is 1 for a glow that runs one cycle and 0 for an open-ended one.
            EXPECT_EQ(glow->finite, c.once ? 1 : 0) << c.why;
        }
        EXPECT_EQ(run_of(state, n, 3) != nullptr, c.focus_effect) << c.why;
    }

    // Focus moving on freezes the glow of the element it left.
    Tree tree;
    const std::uint32_t a =
        tree.push_node(0, effect_node("btn", {{2, effect_trigger::Hover, 0}}, flags::FOCUS_VISIBLE));
    const std::uint32_t b = tree.push_node(0, effect_node("btn", {}, flags::FOCUS_VISIBLE));
    EffectState state;
    std::vector<std::uint32_t> entered, left;
    effects::interaction_effects(state, tree, {}, entered, left, std::nullopt, a, 1);
    // Focus moves from a to b at time 2, so a's glow, started when a got focus at 1, is marked
    // stopped rather than removed.
    effects::interaction_effects(state, tree, {}, entered, left, a, b, 2);
    ASSERT_NE(run_of(state, a, effect_kind::HoverSweep), nullptr);
    EXPECT_EQ(run_of(state, a, effect_kind::HoverSweep)->stopped, 1u);
}

TEST(EffectTriggers, HeldEffectsGoOnFromTheirRecordedStartAfterReactivation) {
    Tree tree;
    const std::uint32_t held =
        tree.push_node(0, effect_node("card", {{0, effect_trigger::FocusOrHeld, 0}}, flags::POINTER_INSIDE));
    const std::uint32_t focused = tree.push_node(
        0,
        effect_node("btn", {{2, effect_trigger::Hover, 0}, {1, effect_trigger::FocusOrHeld, 0}}, flags::FOCUS_VISIBLE));
    EffectState state;
    // The state walk at 5 starts the card's FocusOrHeld run with start 5; the interaction pass at
    // 6 then records held elements: the card under the pointer is held, the keyboard-focused
    // button is not.
    effects::start_state_effects(state, tree, {}, 5);
    std::vector<std::uint32_t> entered, left;
    effects::interaction_effects(state, tree, {}, entered, left, std::nullopt, std::nullopt, 6);
    EXPECT_TRUE(state.held_elements.contains(held));
    EXPECT_FALSE(state.held_elements.contains(focused));

    effects::set_active(state, false);
    EXPECT_TRUE(state.app_inactive);
    state.effects.clear();  // while inactive the frames let the held runs end

    effects::set_active(state, true);
    // Re-arming at 900 restores the held card's run with its recorded start 5, so it stays in
    // phase; the focused button gets its glow back as one cycle and its FocusOrHeld run restarted
    // at 900.
    effects::rearm_effects(state, tree, {}, 900);
    ASSERT_NE(run_of(state, held, 0), nullptr);
    EXPECT_EQ(run_of(state, held, 0)->start, 5) << "in phase with the recorded start";
    ASSERT_NE(run_of(state, focused, effect_kind::HoverSweep), nullptr);
    EXPECT_EQ(run_of(state, focused, effect_kind::HoverSweep)->finite, 1);
    ASSERT_NE(run_of(state, focused, 1), nullptr);
    EXPECT_EQ(run_of(state, focused, 1)->start, 900) << "focus effects come back at the activation";

    // The pointer leaving the held element takes it out of the set.
    tree.at(held).flags = 0;
    // The card lost POINTER_INSIDE, so the next interaction pass drops it from held_elements.
    effects::interaction_effects(state, tree, {}, entered, left, std::nullopt, std::nullopt, 901);
    EXPECT_FALSE(state.held_elements.contains(held));
}

TEST(Transitions, AnyRunningAtItsThresholdAndWithZeroDuration) {
    struct Case {
        double duration, delay, now;
        bool running;
        const char* why;
    };
    // A transition counts as running while it stays short of 1 − 2^−25 of its duration: at 100·(1
    // − 2^−24) it is still short, at 100·(1 − 2^−26) it is past. With zero duration it runs only
    // before its delay ends, and now equal to the delay already counts as ended.
    const Case cases[] = {
        {100, 0, 50, true, "half way"},
        {100, 0, 100 * (1 - 1.0 / (1 << 24)), true, "just under the threshold"},
        {100, 0, 100 * (1 - 1.0 / (1 << 26)), false, "past 1 − 2^−25 counts as ended"},
        {0, 10, 5, true, "zero duration before its delay"},
        {0, 10, 10, false, "zero duration once the delay passed"},
        {0, 0, 0, false, "zero duration, no delay"},
    };
    for (const Case& c : cases) {
        motion::Transitions t;
        motion::Transition tr;
        tr.duration = c.duration;
        tr.delay = c.delay;
        // One transition under an arbitrary key; only its timing matters to any_running.
        t.insert({1, "x"}, tr);
        t.now = c.now;
        EXPECT_EQ(t.any_running(), c.running) << c.why;
    }
    // A table with no transitions never reports running.
    EXPECT_FALSE(motion::Transitions{}.any_running()) << "an empty table";
}

}  // namespace
}  // namespace ft::ds
