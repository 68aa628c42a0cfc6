// The value and selection controls' tests: an element scene painted whole through the node painter
// at a frame time.
#pragma once

#include <string>
#include <vector>

#include "ds/element_scene.h"
#include "ds/op_reader.h"

namespace ft::ds::testing {

struct ControlScene : Scene {
    explicit ControlScene(bool contrast = false) : Scene(false, contrast) {
        tree.at(0).layout.padding = Sides::all(30);
    }
    Theme theme() { return frame.theme(); }
    void lay_out(float width = 900) { Scene::lay_out(width); }
    // Every operation of a frame painted at `now` (ms), as the window host paints a frame.
    std::vector<std::string> frame_ops(double now = 0) {
        frame.transitions.now = now;
        TracePainter tp;
        std::vector<std::string> out;
        tp.p.op_trace = &out;
        paint::paint_tree(tp.p, tree, theme(), std::nullopt);
        return out;
    }
};

inline std::string colour_of(Color c) { return trace_colour(c); }

}  // namespace ft::ds::testing
