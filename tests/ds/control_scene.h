// A laid-out tree with its frame's theme, painted through the node painter with the operation
// trace on, and readers for the traced operations ("fill_rect(x,y,w,h,r #AARRGGBB)").
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/op_trace.h"
#include "paint/fixture.h"

namespace ft::ds::testing {

struct ControlScene {
    Tree tree;
    FrameTheme frame;
    explicit ControlScene(bool contrast = false, float text_scale = 1.0f) {
        frame.env.high_contrast = contrast ? 1 : 0;
        frame.env.text_scale = text_scale;
        tree.at(0).layout.direction = Direction::Column;
        tree.at(0).layout.padding = Sides::all(30);
    }
    Theme theme() { return frame.theme(); }
    void lay_out(float width = 900) { layout::layout_tree(tree, frame.env, width, 2000); }
    // Paints the whole tree at frame time `now` and gives the traced operations.
    std::vector<std::string> ops(double now = 0) {
        frame.transitions.now = now;
        TracePainter tp;
        std::vector<std::string> out;
        tp.p.op_trace = &out;
        registry::paint_tree(tp.p, tree, theme(), std::nullopt);
        return out;
    }
};

inline bool op_is(const std::string& op, std::string_view name) {
    return op.size() > name.size() && op.compare(0, name.size(), name) == 0 && op[name.size()] == '(';
}
inline std::vector<std::string> ops_named(const std::vector<std::string>& ops, std::string_view name,
                                          std::string_view part = {}) {
    std::vector<std::string> out;
    for (const std::string& op : ops)
        if (op_is(op, name) && op.find(part) != std::string::npos) out.push_back(op);
    return out;
}
// The numbers of an operation, in order.
inline std::vector<float> op_args(const std::string& op) {
    std::vector<float> out;
    const char* p = op.c_str() + op.find('(') + 1;
    while (*p && *p != ')' && *p != ' ' && *p != '#') {
        char* end = nullptr;
        out.push_back(std::strtof(p, &end));
        if (end == p) break;
        p = end;
        if (*p == ',') ++p;
    }
    return out;
}
inline std::string colour_of(Color c) { return trace_colour(c); }

}  // namespace ft::ds::testing
