// Motion: per-window property transitions that follow the CSS rules for interrupted and
// reversed transitions, the easing functions, and short keyframe tracks. Painters ask the
// window's store for the current value of a property with a new target; the window host sets the
// frame time before each frame and keeps its frame clock running while anything is in flight.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ui/ds/color.h"
#include "core/ui/ds/effect_codes.h"

namespace ft::motion {

using Lanes = std::array<float, 4>;

enum class EasingKind : std::uint32_t { Linear = 0, Ease = 1, EaseIn = 2, EaseOut = 3, EaseInOut = 4, CubicBezier = 5 };

struct Easing {
    EasingKind kind = EasingKind::Linear;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // CubicBezier only

    static constexpr Easing of(EasingKind k) { return {k, 0, 0, 0, 0}; }
    static constexpr Easing cubic(float x1, float y1, float x2, float y2) {
        return {EasingKind::CubicBezier, x1, y1, x2, y2};
    }
};

struct TransitionSpec {
    double duration = 0;  // ms
    double delay = 0;  // ms; negative starts the run part-way
    Easing easing;
};

struct Transition {
    double duration = 0, delay = 0;
    Easing easing;
    Lanes from{}, to{};
    double start = 0;  // frame time of the (re)start, ms
    Lanes reverse_start{};  // what a reversal returns to
    float shortening = 1;  // applied to the duration and to a negative delay

    Lanes sample(double time) const;
};

// The control points of a kind, (x1, y1, x2, y2); CubicBezier takes the easing's own.
std::array<float, 4> control_points(const Easing& e);
// The eased progress: f32 with exactly 30 bisection steps, so results are reproducible.
float ease(const Easing& e, float p);
float progress(const Transition& t, double time);
// Whether the transition has finished at `time` (progress within 2^−25 of 1, or a zero-length
// run whose delay has passed).
bool finished(const Transition& t, double time);

struct TransitionKey {
    std::uint32_t node = 0;
    std::string_view property;  // static text
    bool operator==(const TransitionKey&) const = default;
};
struct TransitionKeyHash {
    std::size_t operator()(const TransitionKey& k) const;
};

class Transitions {
public:
    double now = 0;  // ms, the frame time every query uses; set by the window host

    // The current value of the property eased towards `target`. The first query of a property
    // shows its target at once.
    Lanes value(std::uint32_t node, std::string_view property, const Lanes& target, const TransitionSpec& spec);
    // The same for a colour, through premultiplied lanes.
    ds::Color color(std::uint32_t node, std::string_view property, ds::Color target, const TransitionSpec& spec);
    // A transition exists, its from and to differ and it has not finished at `now`.
    bool is_running(std::uint32_t node, std::string_view property) const;
    // Any stored transition not finished at `now`, whether or not its from and to differ.
    bool any_running() const;
    // Stores a transition, giving back the one it replaced.
    std::optional<Transition> insert(TransitionKey key, const Transition& transition);
    const Transition* find(std::uint32_t node, std::string_view property) const;
    // Whether any transition is stored for the node, whatever its property.
    bool holds_node(std::uint32_t node) const;
    std::size_t size() const { return map_.size(); }
    // Takes every stored transition out, leaving the table empty (its time unchanged).
    std::vector<std::pair<TransitionKey, Transition>> take_all();

private:
    std::unordered_map<TransitionKey, Transition, TransitionKeyHash> map_;
    bool busy_ = false;  // a query in progress: re-entrant use is a programming error
};

// Up to five keys in ascending time order; at least one in use.
struct KeyframeTrack {
    std::array<std::pair<float, float>, 5> keys{};
    std::uint32_t count = 1;
};

float sample_track(const KeyframeTrack& track, float x, const Easing& e);

// A running effect of a window's element, as far as its length and phase go: the form the
// window's effect list keeps and the frame's phase computation reads.
struct EffectRun {
    std::uint32_t stopped = 0;  // 1 = stopped at `stop_time`
    double stop_time = 0;  // ms
    std::uint8_t kind = 0;
    std::uint8_t long_run = 0;  // kind 0 lasts 5,000 ms instead of 3,500
    std::uint32_t steps = 0;  // kind 3
    double start = 0;  // ms
    std::uint32_t node = 0;
    std::uint8_t finite = 0;  // kind 2 ends after 3,000 ms instead of repeating
};

struct EffectProgress {
    bool finished = false;
    float phase = 0;  // 0..1
};

// Whether the effect has run its length at `now`, and how far it is. Effects held by their node
// (kinds 0 and 1) and endless sweeps (kind 2) repeat and never finish.
EffectProgress effect_finished(const std::unordered_set<std::uint32_t>& held, std::uint8_t settle, const EffectRun& run,
                               double now, std::uint8_t animations_off);

}  // namespace ft::motion
