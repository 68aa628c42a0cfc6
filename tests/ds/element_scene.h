// A scene for element tests: a tree laid out in a column, its frame's theme, and the element's
// painter run on a tracing painter, read back as drawing calls or as the painter's operations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/op_trace.h"
#include "core/ui/ds/registry.h"
#include "paint/fixture.h"

namespace ft::ds::testing {

inline NodeText stat(std::string_view s) { return NodeText{NodeText::Static{s}}; }

// A colour as the drawing trace writes a solid brush.
inline std::string fb_solid(Color c) {
    return "solid(" + d2d::num(c.r / 255.0f) + "," + d2d::num(c.g / 255.0f) + "," + d2d::num(c.b / 255.0f) + "," +
        d2d::num(c.alpha) + ")";
}
inline bool fb_holds(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
inline bool any_call(const std::vector<std::string>& calls, std::string_view prefix, const std::string& part) {
    for (const std::string& c : calls)
        if (c.rfind(prefix, 0) == 0 && fb_holds(c, part)) return true;
    return false;
}
inline long count_calls(const std::vector<std::string>& calls, std::string_view prefix, const std::string& part = {}) {
    long n = 0;
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 && fb_holds(c, part);
    return n;
}

inline std::vector<std::string_view> tags_of(const Tree& t, std::uint32_t n) {
    std::vector<std::string_view> out;
    for (std::uint32_t c : t.at(n).children) out.push_back(t.at(c).tag);
    return out;
}

// "x,y,w,h" of a rectangle as the operation trace writes its arguments.
inline std::string rect_args(Rect r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.2f,%.2f,%.2f,%.2f", r.x, r.y, r.w, r.h);
    return buf;
}

struct Scene {
    Tree tree;
    FrameTheme frame;
    explicit Scene(bool light = false, bool contrast = false, float text_scale = 1.0f) {
        frame.env.light = light ? 1 : 0;
        frame.env.high_contrast = contrast ? 1 : 0;
        frame.env.text_scale = text_scale;
        tree.at(0).layout.direction = Direction::Column;
    }
    void lay_out(float width) { layout::layout_tree(tree, frame.env, width, 600); }
    // The drawing calls of the node's painter.
    std::vector<std::string> paint(std::uint32_t node) { return run(node, false).first; }
    // The painter's operations (its own and those of the painters it hands parts to).
    std::vector<std::string> ops(std::uint32_t node, bool record = false) { return run(node, record).second; }

private:
    std::pair<std::vector<std::string>, std::vector<std::string>> run(std::uint32_t node, bool record) {
        TracePainter tp;
        std::vector<std::string> ops;
        tp.p.op_trace = &ops;
        if (record) tp.p.record.emplace();
        const Theme theme = frame.theme();
        const ElementSpec* spec = registry::find_spec(tree.at(node).tag);
        spec->paint(tp.p, tree, node, theme);
        return {tp.draws(), ops};
    }
};

}  // namespace ft::ds::testing
