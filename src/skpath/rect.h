// The plain geometry values every path module shares: a point and an axis-aligned rectangle, both
// in f32 as the rest of the kit draws them.
#pragma once

namespace ft::skpath {

struct Point {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const Point&, const Point&) = default;
};

// Edges rather than origin and size, so a degenerate path (a horizontal line) keeps exact bounds.
struct Rect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    float width() const { return right - left; }
    float height() const { return bottom - top; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace ft::skpath
