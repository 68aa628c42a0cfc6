/*
 * Records a path as three parallel vectors: one verb and one weight per verb, plus one to three
 * points per drawing verb and none for Close. Each drawing call first runs
 * inject_move_if_required, which after close() or on a fresh builder adds a Move at the last
 * contour's start. finish() consumes the builder, checks the points and computes their bounds
 * before handing the vectors to Path.
 */
#include "skpath/path_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ft::skpath {

void PathBuilder::move_to(float x, float y) {
    // A Move right after a Move only replaces its point, so last_move_index_ still points at the
    // kept Move.
    if (!verbs_.empty() && verbs_.back() == Verb::Move) {
        points_.back() = {x, y};
        return;
    }
    last_move_index_ = points_.size();
    move_to_required_ = false;
    verbs_.push_back(Verb::Move);
    weights_.push_back(1.0f);
    points_.push_back({x, y});
}

void PathBuilder::inject_move_if_required() {
    if (!move_to_required_) return;
    // On a fresh builder points_ is empty, so the injected Move lands at (0, 0).
    const Point start = last_move_index_ < points_.size() ? points_[last_move_index_] : Point{0.0f, 0.0f};
    move_to(start);
}

void PathBuilder::line_to(float x, float y) {
    inject_move_if_required();
    verbs_.push_back(Verb::Line);
    weights_.push_back(1.0f);
    points_.push_back({x, y});
}

void PathBuilder::quad_to(Point control, Point end) {
    inject_move_if_required();
    verbs_.push_back(Verb::Quad);
    weights_.push_back(1.0f);
    points_.push_back(control);
    points_.push_back(end);
}

void PathBuilder::cubic_to(Point control1, Point control2, Point end) {
    inject_move_if_required();
    verbs_.push_back(Verb::Cubic);
    weights_.push_back(1.0f);
    points_.push_back(control1);
    points_.push_back(control2);
    points_.push_back(end);
}

void PathBuilder::conic_to(Point control, Point end, float weight) {
    // A NaN weight also fails this test and becomes a line to the end.
    if (!(weight > 0.0f)) {
        line_to(end);
    } else if (std::isinf(weight)) {
        line_to(control);
        line_to(end);
    } else if (weight == 1.0f) {
        quad_to(control, end);
    } else {
        inject_move_if_required();
        verbs_.push_back(Verb::Conic);
        weights_.push_back(weight);
        points_.push_back(control);
        points_.push_back(end);
    }
}

void PathBuilder::close() {
    // Close on an empty builder, or twice in a row, adds no verb but still forces a Move before
    // the next drawing verb.
    if (!verbs_.empty() && verbs_.back() != Verb::Close) {
        verbs_.push_back(Verb::Close);
        weights_.push_back(1.0f);
    }
    move_to_required_ = true;
}

std::optional<Point> PathBuilder::last_point() const {
    if (points_.empty()) return std::nullopt;
    return points_.back();
}

void PathBuilder::set_last_point(Point p) {
    if (!points_.empty()) points_.back() = p;
}

std::optional<Path> PathBuilder::finish() && {
    // Moving the vectors out releases them in every case, as a consumed builder must.
    std::vector<Verb> verbs = std::move(verbs_);
    std::vector<float> weights = std::move(weights_);
    std::vector<Point> points = std::move(points_);
    // A lone move_to gives one verb and is refused here.
    if (verbs.size() < 2 || points.empty()) return std::nullopt;

    Rect bounds{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
        bounds.left = std::min(bounds.left, p.x);
        bounds.top = std::min(bounds.top, p.y);
        bounds.right = std::max(bounds.right, p.x);
        bounds.bottom = std::max(bounds.bottom, p.y);
    }
    // Differences of coordinates must stay finite in f32, or measuring and flattening overflow.
    constexpr double largest = std::numeric_limits<float>::max();
    // Computed in double so the difference itself cannot overflow: left -3e38 and right 3e38 give
    // 6e38, which is refused although both coordinates are finite.
    const double width = double(bounds.right) - double(bounds.left);
    const double height = double(bounds.bottom) - double(bounds.top);
    if (!(width < largest) || !(height < largest)) return std::nullopt;

    return Path(std::move(verbs), std::move(weights), std::move(points), bounds);
}

}  // namespace ft::skpath
