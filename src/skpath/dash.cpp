/*
 * Measures each contour of a path as a table of cumulative chord lengths and uses that table to
 * cut stretches and dashes out of the path while keeping their curves. ContourMeasureIter reads
 * segments up to the next Move. LengthPass splits each curve recursively until its pieces are flat
 * and records one table entry per piece that adds length, with the piece's end parameter in 30-bit
 * fixed point. distance_to_segment binary-searches that table and interpolates a parameter.
 * get_segment then emits whole or chopped curves through segment_to. dash_path normalises the
 * phase, walks each contour through alternating on and off intervals, and on a closed contour
 * draws the dash across the start last.
 */
#include "skpath/dash.h"

#include "skpath/path_geometry.h"

#include <algorithm>
#include <cmath>

namespace ft::skpath {
namespace {

// Below this parameter span a piece is never split further, so a table stays bounded.
constexpr std::uint32_t kMinSpan = 1024;
// A curve is split at most this deep, so one curve yields at most 2^8 = 256 table entries. From
// the full parameter range this depth limit is reached before the kMinSpan limit.
constexpr int kMaxDepth = 8;

float t_of(std::uint32_t t_value) { return float(t_value) * 0x1p-30f; }

Point lerp(Point p, Point q, float t) { return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t}; }
Point midpoint(Point p, Point q) { return lerp(p, q, 0.5f); }

float distance(Point a, Point b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float squared = dx * dx + dy * dy;
    if (std::isfinite(squared)) return std::sqrt(squared);
    // Far-apart points overflow the square in f32 although their distance may still fit.
    const double ddx = double(b.x) - double(a.x);
    const double ddy = double(b.y) - double(a.y);
    return float(std::sqrt(ddx * ddx + ddy * ddy));
}

float max_abs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

// The rational form of a conic evaluated at t: numerator and denominator.
Point conic_numerator(const Conic& c, float t) {
    const float w = c.weight;
    const float ax = c.p2.x - 2.0f * w * c.p1.x + c.p0.x;
    const float ay = c.p2.y - 2.0f * w * c.p1.y + c.p0.y;
    const float bx = 2.0f * (w * c.p1.x - c.p0.x);
    const float by = 2.0f * (w * c.p1.y - c.p0.y);
    return {(ax * t + bx) * t + c.p0.x, (ay * t + by) * t + c.p0.y};
}

// Equals 1 at t = 0 and t = 1 and (w + 1) / 2 at t = 0.5, so w = 1 makes the conic an ordinary
// quadratic.
float conic_denominator(float w, float t) { return 2.0f * (w - 1.0f) * t * (1.0f - t) + 1.0f; }

Point conic_point(const Conic& c, float t) {
    const Point n = conic_numerator(c, t);
    const float d = conic_denominator(c.weight, t);
    return {n.x / d, n.y / d};
}

// The length passes: each adds the chord lengths of a curve's flat pieces to `length` and records
// a table entry for every piece that made the length grow.
class LengthPass {
public:
    LengthPass(std::vector<MeasureSegment>& out, std::size_t point_index, float tolerance)
        : out_(out), point_index_(point_index), tolerance_(tolerance) {}

    // The test value p1/2 - (p0 + p2)/4 is the offset of the curve's midpoint (p0 + 2p1 + p2)/4
    // from the chord midpoint. It is checked per axis against the tolerance.
    float quad(Point p0, Point p1, Point p2, float length, std::uint32_t ta, std::uint32_t tb, int depth) {
        const bool curvy =
            max_abs(p1.x * 0.5f - (p0.x + p2.x) * 0.25f, p1.y * 0.5f - (p0.y + p2.y) * 0.25f) > tolerance_;
        if (curvy && splittable(ta, tb, depth)) {
            // ta + tb is at most 2·kMaxT < 2^31, so the sum cannot overflow uint32.
            const std::uint32_t tm = (ta + tb) / 2;
            const Point ab = midpoint(p0, p1);
            const Point bc = midpoint(p1, p2);
            const Point abc = midpoint(ab, bc);
            length = quad(p0, ab, abc, length, ta, tm, depth + 1);
            return quad(abc, bc, p2, length, tm, tb, depth + 1);
        }
        return flat(p0, p2, length, tb, SegmentKind::Quad);
    }

    // The cubic counts as flat when each control point lies within tolerance, per axis, of the
    // matching third point of the chord.
    float cubic(Point p0, Point p1, Point p2, Point p3, float length, std::uint32_t ta, std::uint32_t tb, int depth) {
        const Point q1 = lerp(p0, p3, 0.33333334f);
        const Point q2 = lerp(p0, p3, 0.6666667f);
        const bool curvy =
            max_abs(q1.x - p1.x, q1.y - p1.y) > tolerance_ || max_abs(q2.x - p2.x, q2.y - p2.y) > tolerance_;
        if (curvy && splittable(ta, tb, depth)) {
            const std::uint32_t tm = (ta + tb) / 2;
            // Both recursive calls share halves[3], the split point. The second half starts there,
            // so the chords join without a gap.
            const auto halves = path_geometry::chop_cubic_at(p0, p1, p2, p3, 0.5f);
            length = cubic(halves[0], halves[1], halves[2], halves[3], length, ta, tm, depth + 1);
            return cubic(halves[3], halves[4], halves[5], halves[6], length, tm, tb, depth + 1);
        }
        return flat(p0, p3, length, tb, SegmentKind::Cubic);
    }

    // Conic pieces are evaluated on the whole conic (the halves of a conic are not conics of the
    // same form), from piece start s to piece end e.
    float conic(const Conic& c, Point s, Point e, float length, std::uint32_t ta, std::uint32_t tb, int depth) {
        const std::uint32_t tm = (ta + tb) / 2;
        const Point h = conic_point(c, t_of(tm));
        // A midpoint that overflows or is NaN drops the whole piece: length comes back unchanged
        // and no entry is recorded.
        if (!std::isfinite(h.x * h.y)) return length;
        const bool curvy = max_abs(h.x - (s.x + e.x) * 0.5f, h.y - (s.y + e.y) * 0.5f) > tolerance_;
        if (curvy && splittable(ta, tb, depth)) {
            length = conic(c, s, h, length, ta, tm, depth + 1);
            return conic(c, h, e, length, tm, tb, depth + 1);
        }
        return flat(s, e, length, tb, SegmentKind::Conic);
    }

private:
    // Example: a piece spanning 1000 parameter units, or one at depth 8, is treated as flat
    // however curved it is.
    static bool splittable(std::uint32_t ta, std::uint32_t tb, int depth) {
        return tb - ta >= kMinSpan && depth < kMaxDepth;
    }

    // Because an entry is pushed only when the sum grows, table distances rise strictly from a
    // value above 0. Zero-length chords, additions lost to rounding and NaN add no entry.
    // distance_to_segment's division relies on this.
    float flat(Point start, Point end, float length, std::uint32_t tb, SegmentKind kind) {
        const float grown = length + distance(start, end);
        if (grown > length) out_.push_back({grown, point_index_, tb, kind});
        return grown;
    }

    std::vector<MeasureSegment>& out_;
    std::size_t point_index_;
    float tolerance_;
};

// A quadratic split at t, the same way cubics are: a, ab, abc, bc, c.
std::array<Point, 5> chop_quad_at(Point a, Point b, Point c, float t) {
    const Point ab = lerp(a, b, t);
    const Point bc = lerp(b, c, t);
    return {a, ab, lerp(ab, bc, t), bc, c};
}

// Chopping exactly at a curve's end would make a degenerate piece, so inner cuts stay a float
// step away from 0 and 1.
float clamp_t(float t) { return std::clamp(t, 0x1p-23f, 1.0f - 0x1p-23f); }

// Where t1 falls on the part of a curve that remains after cutting it at t0.
float remaining_t(float t0, float t1) { return clamp_t((t1 - t0) / (1.0f - t0)); }

// The span length starting at a piece's point_index. For a conic it counts the start point, the
// (w, 0) weight point, the control and the end.
std::size_t curve_point_count(SegmentKind kind) {
    switch (kind) {
    case SegmentKind::Line: return 2;
    case SegmentKind::Quad: return 3;
    case SegmentKind::Cubic:
    case SegmentKind::Conic: return 4;
    }
    return 2;
}

struct Homogeneous {
    float x, y, z;
};

Homogeneous hlerp(Homogeneous p, Homogeneous q, float t) {
    return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t};
}

// Divides by the weight coordinate to return from homogeneous to ordinary coordinates.
Point project(Homogeneous p) { return {p.x / p.z, p.y / p.z}; }

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// De Casteljau in homogeneous coordinates: Q0, Q1 and the split point R.
struct ConicSplit {
    Homogeneous q0, q1, r;
};

// The control point is lifted to (w·c, w) and the end points get weight 1. r projects to the curve
// point at t; q0 and q1 are the homogeneous controls of the first and second halves.
ConicSplit split_conic(Point p0, Point c, Point e, float w, float t) {
    const Homogeneous P0{p0.x, p0.y, 1.0f};
    const Homogeneous P1{w * c.x, w * c.y, w};
    const Homogeneous P2{e.x, e.y, 1.0f};
    const Homogeneous q0 = hlerp(P0, P1, t);
    const Homogeneous q1 = hlerp(P1, P2, t);
    return {q0, q1, hlerp(q0, q1, t)};
}

Point point_on_curve(std::span<const Point> pts, SegmentKind kind, float t) {
    switch (kind) {
    case SegmentKind::Line: return lerp(pts[0], pts[1], t);
    case SegmentKind::Quad: return chop_quad_at(pts[0], pts[1], pts[2], t)[2];
    case SegmentKind::Cubic: return path_geometry::chop_cubic_at(pts[0], pts[1], pts[2], pts[3], t)[3];
    // pts[1].x holds the weight, and pts[2] and pts[3] the control and end.
    case SegmentKind::Conic: return project(split_conic(pts[0], pts[2], pts[3], pts[1].x, t).r);
    }
    return pts[0];
}

// Appends the conic from t0 to t1 as a single conic, starting from the builder's current point.
void conic_part(std::span<const Point> pts, float t0, float t1, PathBuilder& out) {
    const Point p0 = pts[0];
    const float w = pts[1].x;
    const Point c = pts[2];
    const Point e = pts[3];
    const float lo = clamp_t(t0);
    const float hi = clamp_t(t1);

    // The exact homogeneous split is used only when the part touches a true end of the conic. The
    // sub-conic weight q.z / sqrt(r.z) normalises the split point's weight to 1. Non-finite
    // results fall through to the general construction.
    if (t0 == 0.0f || t1 == 1.0f) {
        const bool first_part = t0 == 0.0f;
        const ConicSplit s = split_conic(p0, c, e, w, first_part ? hi : lo);
        const Homogeneous q = first_part ? s.q0 : s.q1;
        const Point control = project(q);
        const Point end = first_part ? project(s.r) : e;
        const float weight = q.z / std::sqrt(s.r.z);
        if (finite(control) && finite(end) && std::isfinite(weight)) {
            out.conic_to(control, end, weight);
            return;
        }
    }

    const Conic whole{p0, c, e, w};
    const float mid = (lo + hi) * 0.5f;
    const Point n0 = conic_numerator(whole, lo);
    const Point nm = conic_numerator(whole, mid);
    const Point n1 = conic_numerator(whole, hi);
    const float d0 = conic_denominator(w, lo);
    const float dm = conic_denominator(w, mid);
    const float d1 = conic_denominator(w, hi);
    // On [lo, hi] a quadratic polynomial f has the Bezier control 2·f(mid) - (f(lo) + f(hi))/2.
    // This applies to numerator and denominator alike; dividing by the geometric mean of the end
    // weights then gives the standard-form weight.
    const float dc = 2.0f * dm - (d0 + d1) * 0.5f;
    const Point control{(2.0f * nm.x - (n0.x + n1.x) * 0.5f) / dc, (2.0f * nm.y - (n0.y + n1.y) * 0.5f) / dc};
    out.conic_to(control, {n1.x / d1, n1.y / d1}, dc / std::sqrt(d0 * d1));
}

}  // namespace

// A curve's points begin at point_index, which is the end point of the previous kept curve, so
// consecutive curves share one point.
std::span<const Point> ContourMeasure::curve_points(const MeasureSegment& segment) const {
    return std::span<const Point>(points).subspan(segment.point_index, curve_point_count(segment.kind));
}

void ContourMeasure::get_segment(float start, float stop, bool start_with_move, PathBuilder& out) const {
    // !(stop >= start) also rejects a NaN distance after this clamping.
    if (start < 0.0f) start = 0.0f;
    if (stop > length) stop = length;
    if (!(stop >= start) || segments.empty()) return;
    const auto from = dash::distance_to_segment(*this, start);
    const auto to = dash::distance_to_segment(*this, stop);
    if (!from || !to) return;

    const MeasureSegment& first = segments[from->index];
    const MeasureSegment& last = segments[to->index];
    if (start_with_move) out.move_to(point_on_curve(curve_points(first), first.kind, from->t));

    // Both distances fall on the same curve, so one partial curve covers the whole stretch.
    if (first.point_index == last.point_index) {
        dash::segment_to(curve_points(first), first.kind, from->t, to->t, out);
        return;
    }
    dash::segment_to(curve_points(first), first.kind, from->t, 1.0f, out);
    std::size_t drawn = first.point_index;
    for (std::size_t i = from->index + 1; i < segments.size(); ++i) {
        const MeasureSegment& s = segments[i];
        // Curves at or past the last one are left for the final partial draw below.
        if (s.point_index >= last.point_index) break;
        if (s.point_index == drawn) continue;  // a later piece of a curve already drawn whole
        dash::segment_to(curve_points(s), s.kind, 0.0f, 1.0f, out);
        drawn = s.point_index;
    }
    dash::segment_to(curve_points(last), last.kind, 0.0f, to->t, out);
}

// Example: resolution_scale 1 gives tolerance 0.5, and 4 gives 0.125.
ContourMeasureIter::ContourMeasureIter(const Path& path, bool force_closed, float resolution_scale)
    : segments_(path, force_closed), tolerance_(0.5f * (1.0f / resolution_scale)) {}

std::optional<ContourMeasure> ContourMeasureIter::next() {
    // A contour that cannot be measured is passed over rather than ending the iteration, so the
    // contours after it are still measured and dashed.
    for (;;) {
        // Each attempt starts a fresh measure, so the table of a skipped contour is discarded.
        ContourMeasure measure;
        switch (measure_contour(measure)) {
        case Outcome::Measured: return measure;
        case Outcome::NotFinite: continue;
        case Outcome::Exhausted: return std::nullopt;
        }
    }
}

ContourMeasureIter::Outcome ContourMeasureIter::measure_contour(ContourMeasure& m) {
    float length = 0.0f;
    // i advances only when a segment adds length. A zero-length segment keeps no points, and the
    // next kept curve starts from the same point.
    std::size_t i = 0;  // index of the last kept point, where the next kept curve starts
    Point last{};

    // Reads segments until the next verb is a Move, leaving that Move for the next call.
    while (auto segment = segments_.next()) {
        switch (segment->kind) {
        case PathSegment::Kind::MoveTo:
            m.points.push_back(segment->p[0]);
            last = segment->p[0];
            break;
        case PathSegment::Kind::LineTo: {
            const Point p = segment->p[0];
            const float grown = length + distance(last, p);
            if (grown > length) {
                m.segments.push_back({grown, i, kMaxT, SegmentKind::Line});
                m.points.push_back(p);
                i += 1;
            }
            length = grown;
            last = p;
            break;
        }
        case PathSegment::Kind::QuadTo: {
            const auto [c, e, unused] = segment->p;
            LengthPass pass(m.segments, i, tolerance_);
            const float grown = pass.quad(last, c, e, length, 0, kMaxT, 0);
            if (grown > length) {
                m.points.insert(m.points.end(), {c, e});
                i += 2;
            }
            length = grown;
            last = e;
            break;
        }
        case PathSegment::Kind::CubicTo: {
            const auto [c1, c2, e] = segment->p;
            LengthPass pass(m.segments, i, tolerance_);
            const float grown = pass.cubic(last, c1, c2, e, length, 0, kMaxT, 0);
            if (grown > length) {
                m.points.insert(m.points.end(), {c1, c2, e});
                i += 3;
            }
            length = grown;
            last = e;
            break;
        }
        case PathSegment::Kind::ConicTo: {
            const auto [c, e, unused] = segment->p;
            const Conic conic{last, c, e, segment->weight};
            LengthPass pass(m.segments, i, tolerance_);
            const float grown = pass.conic(conic, last, e, length, 0, kMaxT, 0);
            if (grown > length) {
                // The weight goes in as the point (w, 0) ahead of the control and end, the layout
                // curve_points and segment_to read back.
                m.points.insert(m.points.end(), {Point{segment->weight, 0.0f}, c, e});
                i += 3;
            }
            length = grown;
            last = e;
            break;
        }
        case PathSegment::Kind::Close: m.is_closed = true; break;
        }
        if (segments_.next_verb() == Verb::Move) break;
    }

    // No point means no segment was left to read, which ends the iteration.
    if (m.points.empty()) return Outcome::Exhausted;
    if (!std::isfinite(length)) return Outcome::NotFinite;
    if (m.is_closed) {
        // The closing line runs from the last kept point back to the contour's first point.
        const float grown = length + distance(m.points[i], m.points[0]);
        if (grown > length) {
            m.segments.push_back({grown, i, kMaxT, SegmentKind::Line});
            m.points.push_back(m.points[0]);
        }
        length = grown;
        // The closing line of a contour spanning nearly the whole f32 range can still overflow.
        if (!std::isfinite(length)) return Outcome::NotFinite;
    }
    m.length = length;
    return Outcome::Measured;
}

namespace dash {

// lower_bound finds the first piece whose end distance is at least the requested distance.
std::optional<SegmentPosition> distance_to_segment(const ContourMeasure& measure, float distance) {
    const auto& segments = measure.segments;
    const auto found = std::lower_bound(segments.begin(), segments.end(), distance,
                                        [](const MeasureSegment& s, float d) { return s.distance < d; });
    if (found == segments.end()) return std::nullopt;
    const std::size_t index = std::size_t(found - segments.begin());

    float d0 = 0.0f;
    float t0 = 0.0f;
    if (index > 0) {
        const MeasureSegment& previous = segments[index - 1];
        d0 = previous.distance;
        // Within one curve, a piece starts at the previous piece's end parameter. A piece that
        // begins a new curve starts at t = 0.
        if (previous.point_index == found->point_index) t0 = t_of(previous.t_value);
    }
    // Linear interpolation inside the piece. Example: the previous entry is (10, 0.25) on the same
    // curve, this one is (20, 0.5), distance 15 gives t = 0.25 + 5·0.25/10 = 0.375. A NaN distance
    // gives a NaN t here and is rejected.
    const float t = t0 + (distance - d0) * (t_of(found->t_value) - t0) / (found->distance - d0);
    if (!std::isfinite(t) || t < 0.0f || t > 1.0f) return std::nullopt;
    return SegmentPosition{index, t};
}

void segment_to(std::span<const Point> pts, SegmentKind kind, float t0, float t1, PathBuilder& out) {
    if (t0 == t1) {
        // A zero-length dash still draws (as a dot under round caps).
        if (const auto last = out.last_point()) out.line_to(*last);
        return;
    }
    // Clamped values serve only as inner cut points; the end tests below use the raw values so
    // that an exact 0 or 1 keeps the original control points.
    const float lo = clamp_t(t0);
    const float hi = clamp_t(t1);
    const bool whole_start = t0 == 0.0f;
    const bool whole_end = t1 == 1.0f;

    switch (kind) {
    // The builder's current point already marks the start, so a line needs only its end.
    case SegmentKind::Line: out.line_to(whole_end ? pts[1] : lerp(pts[0], pts[1], t1)); return;
    case SegmentKind::Quad: {
        if (whole_start && whole_end) {
            out.quad_to(pts[1], pts[2]);
        } else if (whole_start) {
            const auto q = chop_quad_at(pts[0], pts[1], pts[2], hi);
            out.quad_to(q[1], q[2]);
        } else {
            const auto q = chop_quad_at(pts[0], pts[1], pts[2], lo);
            if (whole_end) {
                out.quad_to(q[3], q[4]);
            } else {
                // After the cut at lo, hi is mapped onto the remaining curve. Example: lo 0.25 and
                // hi 0.5 give (0.5 - 0.25)/(1 - 0.25) = 1/3.
                const auto r = chop_quad_at(q[2], q[3], q[4], remaining_t(lo, hi));
                out.quad_to(r[1], r[2]);
            }
        }
        return;
    }
    case SegmentKind::Cubic: {
        if (whole_start && whole_end) {
            out.cubic_to(pts[1], pts[2], pts[3]);
        } else if (whole_start) {
            const auto c = path_geometry::chop_cubic_at(pts[0], pts[1], pts[2], pts[3], hi);
            out.cubic_to(c[1], c[2], c[3]);
        } else {
            const auto c = path_geometry::chop_cubic_at(pts[0], pts[1], pts[2], pts[3], lo);
            if (whole_end) {
                out.cubic_to(c[4], c[5], c[6]);
            } else {
                const auto d = path_geometry::chop_cubic_at(c[3], c[4], c[5], c[6], remaining_t(lo, hi));
                out.cubic_to(d[1], d[2], d[3]);
            }
        }
        return;
    }
    case SegmentKind::Conic:
        if (whole_start && whole_end) {
            out.conic_to(pts[2], pts[3], pts[1].x);
        } else {
            conic_part(pts, t0, t1, out);
        }
        return;
    }
}

std::optional<Path> dash_path(const Path& path, std::array<float, 2> intervals, float phase, float resolution_scale) {
    const float on = intervals[0];
    const float off = intervals[1];
    const float period = on + off;
    // A NaN or infinite sum is rejected here as well, since !(period > 0) is true for NaN.
    if (!std::isfinite(phase) || on < 0.0f || off < 0.0f || !(period > 0.0f) || !std::isfinite(period)) {
        return std::nullopt;
    }

    // A negative phase counts back from the period's end. Example: period 10 and phase -3 give 7.
    // Phase -20 wraps to 0 and then hits period, which is reset to 0.
    if (phase < 0.0f) {
        float back = -phase;
        if (back > period) back = std::fmod(back, period);
        phase = period - back;
        if (phase == period) phase = 0.0f;
    } else if (phase >= period) {
        phase = std::fmod(phase, period);
    }

    // Where the pattern starts: the interval the phase falls in and what is left of it.
    std::size_t first_index = 0;
    float first_remaining = on;
    {
        bool found = false;
        for (std::size_t i = 0; i < 2; ++i) {
            const float interval = intervals[i];
            // A phase exactly at the end of a non-zero interval starts the next one. Example: on
            // 4, off 6, phase 5 gives index 1 with 5 left; phase 4 gives index 1 with 6 left.
            if (phase > interval || (phase == interval && interval != 0.0f)) {
                phase -= interval;
                continue;
            }
            first_index = i;
            first_remaining = interval - phase;
            found = true;
            break;
        }
        // When the phase passes both intervals, the pattern starts at the beginning of the on
        // interval.
        if (!found) {
            first_index = 0;
            first_remaining = on;
        }
    }

    PathBuilder out;
    ContourMeasureIter contours(path, false, resolution_scale);
    float dash_count = 0.0f;
    while (auto contour = contours.next()) {
        // The count accumulates over all contours, so the limit applies to the whole path, not to
        // each contour.
        dash_count += contour->length / period;
        if (dash_count > 1'000'000.0f) return std::nullopt;

        // Every contour restarts the pattern at the same phase position.
        float distance = 0.0f;
        std::size_t index = first_index;
        float remaining = first_remaining;
        // On a closed contour the dash across the start is drawn last, joined to the final one.
        bool skip_first = contour->is_closed;
        bool last_step_appended = false;
        while (distance < contour->length) {
            const std::size_t before = out.verbs().size();
            // Only on intervals draw, each beginning with a move. On a closed contour the first
            // step is skipped whatever interval it is.
            if (index == 0 && !skip_first) contour->get_segment(distance, distance + remaining, true, out);
            // Records whether this step appended verbs; after the loop it tells whether the
            // contour's final step drew.
            last_step_appended = out.verbs().size() != before;
            distance += remaining;
            skip_first = false;
            index ^= 1;
            remaining = intervals[index];
        }
        // When the final step drew, the wrapped first dash is appended without a move, so it
        // continues the last dash across the start point.
        if (contour->is_closed && first_index == 0 && first_remaining >= 0.0f) {
            contour->get_segment(0.0f, first_remaining, !last_step_appended, out);
        }
    }
    return std::move(out).finish();
}

}  // namespace dash
}  // namespace ft::skpath
