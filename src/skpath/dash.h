// Contour measuring and dashing. A ContourMeasure turns one contour into a table of cumulative arc
// lengths (curves flattened only for measuring; the stretches cut out keep their curves), so any
// stretch between two distances can be appended to a builder; dash_path splits a path into
// alternating on and off intervals with it.
#pragma once

#include "skpath/path.h"
#include "skpath/path_builder.h"
#include "skpath/rect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ft::skpath {

enum class SegmentKind : std::uint8_t { Line = 0, Quad = 1, Cubic = 2, Conic = 3 };

// The curve parameter is kept as 30-bit fixed point so that piece boundaries of one curve are
// exact and a distance can be mapped across pieces without drift.
inline constexpr std::uint32_t kMaxT = (std::uint32_t{1} << 30) - 1;

struct MeasureSegment {
    float distance = 0.0f;  // cumulative length at the end of this piece
    std::size_t point_index = 0;  // first point of the curve this piece belongs to
    std::uint32_t t_value = 0;  // curve parameter at the piece's end, t = t_value * 2^-30
    SegmentKind kind = SegmentKind::Line;

    friend bool operator==(const MeasureSegment&, const MeasureSegment&) = default;
};

// The position of a distance on a contour: the piece it falls in and the curve parameter there.
struct SegmentPosition {
    std::size_t index = 0;
    float t = 0.0f;
};

struct ContourMeasure {
    std::vector<MeasureSegment> segments;
    // The start point, then each kept piece's points; a conic stores its weight as the point
    // (w, 0) ahead of its control and end points.
    std::vector<Point> points;
    float length = 0.0f;
    bool is_closed = false;

    // Appends the stretch between the two distances (clamped to the contour) to `out`, beginning
    // with a move to the stretch's start when asked. Appends nothing when the stretch is empty,
    // reversed or NaN, or a distance cannot be mapped onto the contour.
    void get_segment(float start, float stop, bool start_with_move, PathBuilder& out) const;

    // The points of the curve a piece belongs to: 2 for a line, 3 for a quadratic, 4 for a cubic
    // and 4 for a conic (start, weight point, control, end).
    std::span<const Point> curve_points(const MeasureSegment& segment) const;
};

// Measures a path contour by contour. Contours whose length is not finite are passed over.
// Borrows the path: it must outlive the iterator.
class ContourMeasureIter {
public:
    // `force_closed` is the auto-close switch of the segment reader (a Close away from the start
    // is read as a closing line of its own); `resolution_scale` sets
    // the flattening tolerance to 0.5 / resolution_scale.
    ContourMeasureIter(const Path& path, bool force_closed, float resolution_scale);

    std::optional<ContourMeasure> next();

private:
    enum class Outcome { Measured, NotFinite, Exhausted };
    Outcome measure_contour(ContourMeasure& out);

    Segments segments_;
    float tolerance_;
};

namespace dash {

// Maps a distance (at most the contour's length) to its piece and curve parameter; none when it
// falls outside the table or the parameter is not a finite value in [0, 1].
std::optional<SegmentPosition> distance_to_segment(const ContourMeasure& measure, float distance);

// Appends the part of one curve between t0 and t1 (t0 <= t1), starting from the builder's current
// point; `points` are the curve's points as ContourMeasure::curve_points gives them.
void segment_to(std::span<const Point> points, SegmentKind kind, float t0, float t1, PathBuilder& out);

// The path cut into dashes of `intervals` (on, off) starting `phase` into the pattern; none for
// invalid intervals or phase, more than 1,000,000 dashes, or when nothing is left.
std::optional<Path> dash_path(const Path& path, std::array<float, 2> intervals, float phase, float resolution_scale);

}  // namespace dash
}  // namespace ft::skpath
