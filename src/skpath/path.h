// An immutable vector path (verbs, one weight per verb, points) and the iterator that reads it back
// as typed segments. Paths are made only by PathBuilder::finish, which guarantees the invariants
// the rest of the kit relies on: at least two verbs, a Move first, every coordinate finite.
#pragma once

#include "skpath/rect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace ft::skpath {

enum class Verb : std::uint8_t {
    Move = 0,  // 1 point
    Line = 1,  // 1 point
    Quad = 2,  // 2 points: control, end
    Cubic = 3,  // 3 points: two controls, end
    Close = 4,  // no point
    Conic = 5,  // 2 points: control, end; the weight is in the path's weights
};

// How many points a verb takes from the point list.
constexpr std::size_t points_of(Verb verb) {
    switch (verb) {
    case Verb::Move:
    case Verb::Line: return 1;
    case Verb::Quad:
    case Verb::Conic: return 2;
    case Verb::Cubic: return 3;
    case Verb::Close: return 0;
    }
    return 0;
}

class PathBuilder;

class Path {
public:
    std::span<const Verb> verbs() const { return verbs_; }
    // Indexed by verb index: the conic weight for Conic, 1.0 for every other verb.
    std::span<const float> weights() const { return weights_; }
    std::span<const Point> points() const { return points_; }
    // The smallest rectangle holding every point, control points included.
    const Rect& bounds() const { return bounds_; }

private:
    friend class PathBuilder;
    Path(std::vector<Verb> verbs, std::vector<float> weights, std::vector<Point> points, Rect bounds)
        : verbs_(std::move(verbs)), weights_(std::move(weights)), points_(std::move(points)), bounds_(bounds) {}

    std::vector<Verb> verbs_;
    std::vector<float> weights_;
    std::vector<Point> points_;
    Rect bounds_;
};

struct PathSegment {
    enum class Kind : std::uint8_t { MoveTo, LineTo, QuadTo, CubicTo, Close, ConicTo };

    Kind kind = Kind::Close;
    // MoveTo and LineTo use p[0]; QuadTo and ConicTo p[0] (control) and p[1] (end); CubicTo all three.
    std::array<Point, 3> p{};
    float weight = 1.0f;  // ConicTo only

    static PathSegment move_to(Point a) { return {Kind::MoveTo, {a, {}, {}}, 1.0f}; }
    static PathSegment line_to(Point a) { return {Kind::LineTo, {a, {}, {}}, 1.0f}; }
    static PathSegment quad_to(Point c, Point e) { return {Kind::QuadTo, {c, e, {}}, 1.0f}; }
    static PathSegment cubic_to(Point c1, Point c2, Point e) { return {Kind::CubicTo, {c1, c2, e}, 1.0f}; }
    static PathSegment conic_to(float w, Point c, Point e) { return {Kind::ConicTo, {c, e, {}}, w}; }
    static PathSegment close() { return {}; }

    friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

// Reads a path back segment by segment. With `auto_close`, a Close whose contour did not end at its
// start first yields the closing line, so consumers that cannot close implicitly see every edge.
// Borrows the path: it must outlive the iterator.
class Segments {
public:
    explicit Segments(const Path& path, bool auto_close = false) : path_(&path), auto_close_(auto_close) {}

    std::optional<PathSegment> next();

    // The verb the next call will read, none after the last one.
    std::optional<Verb> next_verb() const;

private:
    const Path* path_;
    std::size_t verb_index_ = 0;
    std::size_t point_index_ = 0;
    Point contour_start_{};
    Point last_point_{};
    bool auto_close_ = false;
    bool closing_line_given_ = false;
};

}  // namespace ft::skpath
