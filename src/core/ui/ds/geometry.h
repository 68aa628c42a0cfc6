// Rectangles in device-independent pixels, shared by the tree, layout and painting.
#pragma once

namespace ft::ds {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

}  // namespace ft::ds
