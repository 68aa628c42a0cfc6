// Paths written out as short text for table-driven tests: "M0,0 L5,5 Q1,2 3,4 C.. K<w> c e Z",
// every number in its shortest round-trip form, so comparing texts compares floats exactly.
#pragma once

#include "skpath/path.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace ft::skpath::testing {

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

inline std::string number_text(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

inline std::string point_text(Point p) { return number_text(p.x) + "," + number_text(p.y); }

inline std::string path_text(const Path& path) {
    std::string out;
    const auto points = path.points();
    // pi steps through the points apart from vi. A move or line takes one point, a quad or conic
    // two, a cubic three, and a close none.
    std::size_t pi = 0;
    for (std::size_t vi = 0; vi < path.verbs().size(); ++vi) {
        if (!out.empty()) out += ' ';
        switch (path.verbs()[vi]) {
        case Verb::Move: out += "M" + point_text(points[pi++]); break;
        case Verb::Line: out += "L" + point_text(points[pi++]); break;
        case Verb::Quad:
            out += "Q" + point_text(points[pi]) + " " + point_text(points[pi + 1]);
            pi += 2;
            break;
        case Verb::Cubic:
            out += "C" + point_text(points[pi]) + " " + point_text(points[pi + 1]) + " " + point_text(points[pi + 2]);
            pi += 3;
            break;
        case Verb::Conic:
            out +=
                "K" + number_text(path.weights()[vi]) + " " + point_text(points[pi]) + " " + point_text(points[pi + 1]);
            pi += 2;
            break;
        case Verb::Close: out += "Z"; break;
        }
    }
    return out;
}

// A builder that finished to no path prints as "none", which the test tables compare against.
inline std::string path_text(const std::optional<Path>& path) { return path ? path_text(*path) : "none"; }

}  // namespace ft::skpath::testing
