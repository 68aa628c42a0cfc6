// Builds a Path while keeping the contour rules: every drawing verb belongs to a contour that
// starts with Move (one is injected when missing), consecutive moves collapse into one, and a
// drawing verb after Close starts a new contour at the closed one's start.
#pragma once

#include "skpath/path.h"
#include "skpath/rect.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace ft::skpath {

class PathBuilder {
public:
    PathBuilder() = default;

    void move_to(float x, float y);
    void move_to(Point p) { move_to(p.x, p.y); }
    void line_to(float x, float y);
    void line_to(Point p) { line_to(p.x, p.y); }
    void quad_to(Point control, Point end);
    void cubic_to(Point control1, Point control2, Point end);
    // Weight not above 0 (or NaN) draws a line to the end, an infinite weight the two legs through
    // the control point, weight 1 a quadratic curve; anything else a conic.
    void conic_to(Point control, Point end, float weight);
    void close();

    // The path, or none when it has fewer than two verbs, no point, a non-finite coordinate, or is
    // so large that its width or height reaches the largest finite f32. Consumes the builder.
    std::optional<Path> finish() &&;

    std::span<const Verb> verbs() const { return verbs_; }
    std::span<const Point> points() const { return points_; }
    std::optional<Point> last_point() const;
    // Replaces the end point of the last appended verb (used to land an arc exactly on its end).
    void set_last_point(Point p);

private:
    void inject_move_if_required();

    std::vector<Verb> verbs_;
    std::vector<float> weights_;
    std::vector<Point> points_;
    std::size_t last_move_index_ = 0;
    bool move_to_required_ = true;
};

}  // namespace ft::skpath
