#include "skpath/path.h"

namespace ft::skpath {

std::optional<Verb> Segments::next_verb() const {
    if (verb_index_ >= path_->verbs().size()) return std::nullopt;
    return path_->verbs()[verb_index_];
}

std::optional<PathSegment> Segments::next() {
    const auto verbs = path_->verbs();
    if (verb_index_ >= verbs.size()) return std::nullopt;

    const Verb verb = verbs[verb_index_];
    const auto pts = path_->points().subspan(point_index_, points_of(verb));
    const float weight = path_->weights()[verb_index_];

    if (verb == Verb::Close) {
        // A coordinate that differs or is NaN counts as "not at the start". The flag, not a second
        // comparison, decides that the Close follows, so a NaN can never repeat the closing line.
        const bool away = !(last_point_.x == contour_start_.x) || !(last_point_.y == contour_start_.y);
        last_point_ = contour_start_;
        if (auto_close_ && away && !closing_line_given_) {
            closing_line_given_ = true;
            return PathSegment::line_to(contour_start_);
        }
        closing_line_given_ = false;
        ++verb_index_;
        return PathSegment::close();
    }

    ++verb_index_;
    point_index_ += pts.size();
    last_point_ = pts.back();
    switch (verb) {
    case Verb::Move: contour_start_ = pts[0]; return PathSegment::move_to(pts[0]);
    case Verb::Line: return PathSegment::line_to(pts[0]);
    case Verb::Quad: return PathSegment::quad_to(pts[0], pts[1]);
    case Verb::Cubic: return PathSegment::cubic_to(pts[0], pts[1], pts[2]);
    case Verb::Conic: return PathSegment::conic_to(weight, pts[0], pts[1]);
    case Verb::Close: break;
    }
    return std::nullopt;
}

}  // namespace ft::skpath
