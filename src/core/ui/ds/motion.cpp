/*
 * Computes the current values of property transitions kept per window in a Transitions map keyed
 * by node and property, along with easing curves, keyframe sampling and the length and phase of
 * element effects. A painter calls value or color with the target each frame. The first call
 * stores a settled run. A new target restarts the run from the value sampled at `now`. A target
 * equal to the run's reverse_start reverses it with a shortened duration. All sampling reads
 * `now`, so the host sets it before the frame's queries. value and insert hold a busy flag for
 * their whole call, so a nested call ends the process.
 */
#include "core/ui/ds/motion.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "plat/panic.h"

namespace ft::motion {

namespace {

// 1 − 2^−25: a run this close to its end counts as finished (float progress never quite reaches 1
// for some durations).
constexpr double kFinished = 1.0 - 1.0 / 33554432.0;

// Comparisons with NaN are false, so NaN falls through both tests.
float clamp01(float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; }  // NaN stays NaN

bool same_lanes(const Lanes& a, const Lanes& b) {
    // A NaN lane never equals itself, so lanes holding NaN always count as changed.
    for (int i = 0; i < 4; ++i)
        if (!(a[i] == b[i])) return false;  // an unordered lane differs
    return true;
}

// Marks the store busy for one query; a nested query ends the process.
class Busy {
public:
    // RAII guard: it sets the flag for the scope of one call and clears it on exit, including on
    // exceptions.
    explicit Busy(bool& flag) : flag_(flag) {
        if (flag_) panic("motion::Transitions used re-entrantly");
        flag_ = true;
    }
    ~Busy() { flag_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& flag_;
};

}  // namespace

std::array<float, 4> control_points(const Easing& e) {
    switch (e.kind) {
    case EasingKind::Ease: return {0.25f, 0.1f, 0.25f, 1.0f};
    case EasingKind::EaseIn: return {0.42f, 0.0f, 1.0f, 1.0f};
    case EasingKind::EaseOut: return {0.0f, 0.0f, 0.58f, 1.0f};
    case EasingKind::EaseInOut: return {0.42f, 0.0f, 0.58f, 1.0f};
    case EasingKind::CubicBezier: return {e.x1, e.y1, e.x2, e.y2};
    case EasingKind::Linear: break;
    }
    return {0, 0, 1, 1};
}

float ease(const Easing& e, float p) {
    // Linear is the identity, clamped. The other kinds pin 0 and 1 exactly and map NaN to 0.
    if (e.kind == EasingKind::Linear) return clamp01(p);
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    if (std::isnan(p)) return 0;
    const auto [x1, y1, x2, y2] = control_points(e);
    const auto bez = [](float a, float b, float s) {
        const float r = 1.0f - s;
        return 3.0f * a * s * r * r + 3.0f * b * s * s * r + s * s * s;
    };
    float low = 0, high = 1;
    // Bisects for the curve parameter whose x equals p, then returns y at that parameter. The
    // endpoints (0,0) and (1,1) are built into bez.
    for (int i = 0; i < 30; ++i) {
        const float m = (low + high) * 0.5f;
        if (p > bez(x1, x2, m)) low = m;
        else high = m;
    }
    return bez(y1, y2, (low + high) * 0.5f);
}

namespace {

// t and d of a run at `time`.
std::pair<double, double> run_time(const Transition& t, double time) {
    // A negative delay is shortened along with the duration. For example, delay −200 with
    // shortening 0.5 starts the run 100 ms in.
    const double k = t.delay < 0 ? static_cast<double>(t.shortening) : 1.0;
    return {time - t.start - k * t.delay, t.duration * static_cast<double>(t.shortening)};
}

}  // namespace

float progress(const Transition& t, double time) {
    const auto [elapsed, d] = run_time(t, time);
    // Also catches NaN. A zero-length run jumps from 0 to 1 once its delay has passed.
    if (!(d > 0)) return elapsed >= 0 ? 1.0f : 0.0f;
    const double p = elapsed / d;
    return static_cast<float>(p < 0 ? 0.0 : p > 1 ? 1.0 : p);
}

bool finished(const Transition& t, double time) {
    const auto [elapsed, d] = run_time(t, time);
    if (!(d > 0)) return elapsed >= 0;
    double p = elapsed / d;
    p = p < 0 ? 0.0 : p > 1 ? 1.0 : p;
    return p >= kFinished;
}

Lanes Transition::sample(double time) const {
    const float e = ease(easing, progress(*this, time));
    Lanes out;
    for (int i = 0; i < 4; ++i) out[i] = from[i] + (to[i] - from[i]) * e;
    return out;
}

std::size_t TransitionKeyHash::operator()(const TransitionKey& k) const {
    return std::hash<std::string_view>{}(k.property) * 31u + k.node;
}

Lanes Transitions::value(std::uint32_t node, std::string_view property, const Lanes& target,
                         const TransitionSpec& spec) {
    Busy busy(busy_);
    const double t_now = now;
    auto [it, inserted] = map_.try_emplace(TransitionKey{node, property});
    Transition& tr = it->second;
    if (inserted) {
        tr = Transition{spec.duration, spec.delay, spec.easing, target, target, t_now, target, 1.0f};
        return target;
    }
    // The same target again keeps the run going untouched.
    if (same_lanes(target, tr.to)) return tr.sample(t_now);

    const Lanes current = tr.sample(t_now);
    // A new target, or any target after the run has finished, restarts normally from the current
    // value, which becomes the point a later reversal returns to.
    if (finished(tr, t_now) || !same_lanes(target, tr.reverse_start)) {
        tr.reverse_start = current;
        tr.shortening = 1.0f;
    } else {
        // Back towards where the run came from: the way back takes as long as the way so far.
        const float s = tr.shortening;
        const float p = progress(tr, t_now);
        tr.reverse_start = tr.to;
        // For example, with shortening 1 and eased progress 0.4, the return run lasts 0.4 of the
        // duration.
        tr.shortening = std::clamp(1.0f - s + ease(tr.easing, p) * s, 0.0f, 1.0f);
    }
    tr.duration = spec.duration;
    tr.delay = spec.delay;
    tr.easing = spec.easing;
    tr.from = current;
    tr.to = target;
    tr.start = t_now;
    return tr.sample(t_now);
}

ds::Color Transitions::color(std::uint32_t node, std::string_view property, ds::Color target,
                             const TransitionSpec& spec) {
    const float a = target.alpha;
    const Lanes lanes = value(node, property, {target.r * a, target.g * a, target.b * a, a}, spec);
    const float alpha = clamp01(lanes[3]);
    // Zero or NaN alpha gives a transparent colour with zero channels, avoiding division by zero.
    if (!(alpha > 0)) return ds::Color{std::isnan(alpha) ? 0.0f : alpha, 0, 0, 0};
    const auto channel = [alpha](float v) {
        // Undoes the premultiplication. For example, a lane of 100 at alpha 0.5 gives channel 200,
        // clamped to 0..255.
        const float c = std::round(v / alpha);
        return static_cast<std::uint8_t>(c < 0 ? 0.0f : c > 255 ? 255.0f : c);
    };
    return ds::Color{alpha, channel(lanes[0]), channel(lanes[1]), channel(lanes[2])};
}

bool Transitions::is_running(std::uint32_t node, std::string_view property) const {
    const auto it = map_.find(TransitionKey{node, property});
    if (it == map_.end()) return false;
    if (same_lanes(it->second.from, it->second.to)) return false;
    return !finished(it->second, now);
}

bool Transitions::any_running() const {
    return std::any_of(map_.begin(), map_.end(), [this](const auto& e) { return !finished(e.second, now); });
}

std::optional<Transition> Transitions::insert(TransitionKey key, const Transition& transition) {
    Busy busy(busy_);
    auto [it, inserted] = map_.try_emplace(key, transition);
    if (inserted) return std::nullopt;
    Transition old = it->second;
    it->second = transition;
    return old;
}

const Transition* Transitions::find(std::uint32_t node, std::string_view property) const {
    const auto it = map_.find(TransitionKey{node, property});
    return it == map_.end() ? nullptr : &it->second;
}

bool Transitions::holds_node(std::uint32_t node) const {
    for (const auto& [key, t] : map_)
        if (key.node == node) return true;
    return false;
}

float sample_track(const KeyframeTrack& track, float x, const Easing& e) {
    // count must lie between 1 and the five slots, or the process ends.
    if (track.count == 0 || track.count > track.keys.size()) panic("a keyframe track holds 1 to 5 keys");
    const auto& k = track.keys;
    const std::uint32_t n = track.count;
    if (x <= k[0].first) return k[0].second;
    std::uint32_t i = 1;
    while (i < n && !(x <= k[i].first)) ++i;
    if (i == n) return k[n - 1].second;
    const float span = k[i].first - k[i - 1].first;
    // Two keys at the same time give the later key's value. For example, keys (0,10) and (1,20)
    // with linear easing give 15 at x = 0.5.
    const float eased = span > 0 ? ease(e, (x - k[i - 1].first) / span) : 1.0f;
    return k[i - 1].second + (k[i].second - k[i - 1].second) * eased;
}

std::vector<std::pair<TransitionKey, Transition>> Transitions::take_all() {
    std::vector<std::pair<TransitionKey, Transition>> out(map_.begin(), map_.end());
    map_.clear();
    return out;
}

EffectProgress effect_finished(const std::unordered_set<std::uint32_t>& held, std::uint8_t settle, const EffectRun& run,
                               double now, std::uint8_t animations_off) {
    double length = 0;
    namespace kind = ds::effect_kind;
    switch (run.kind) {
    case kind::GlowBorder: length = run.long_run ? 5000 : 3500; break;
    case kind::Sweep:
    case kind::HoverSweep: length = 3000; break;
    case kind::Reveal: length = 600 + 60.0 * run.steps; break;
    case kind::Instant: length = 0; break;
    case kind::Orbit: length = 4000; break;
    case kind::Spin: length = 4500; break;
    default: length = 0; break;
    }
    // Instant, animations turned off, or a kind with no length finish at once with phase 1.
    if (run.kind == kind::Instant || animations_off || length <= 0) return {true, 1.0f};
    // A stopped run freezes its elapsed time at stop_time.
    const double elapsed = run.stopped == 1 ? run.stop_time - run.start : now - run.start;
    double period = 0;
    // An endless hover sweep that is stopped or unsettled, or a glow border or sweep whose node is
    // held, repeats. It never finishes, and its phase wraps each period.
    if (run.kind == kind::HoverSweep && !run.finite && (run.stopped == 1 || settle == 0)) period = 3000;
    else if ((run.kind == kind::GlowBorder || run.kind == kind::Sweep) && held.contains(run.node))
        period = run.kind == kind::GlowBorder ? length : 3000;
    if (period > 0) return {false, static_cast<float>(std::fmod(std::max(elapsed, 0.0), period) / period)};
    // For example, Reveal with 5 steps lasts 900 ms, so 450 ms elapsed gives phase 0.5.
    return {elapsed >= length, static_cast<float>(std::clamp(elapsed / length, 0.0, 1.0))};
}

}  // namespace ft::motion
