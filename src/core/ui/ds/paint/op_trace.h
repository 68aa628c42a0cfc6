// The painter's operation trace: when a painter carries a trace list, every primitive an element
// painter issues is listed with its arguments rounded to hundredths, in record mode and in direct
// mode alike, so that the two passes of a frame can be compared and a painter's steps checked.
// Primitives called from inside another primitive are not listed.
#pragma once

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/ui/ds/paint/painter.h"

namespace ft::ds {

inline std::string trace_colour(Color c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%08X", c.packed());
    return buf;
}

// A solid paint as its colour; a gradient as its kind, its geometry (angle, centre, end points or
// radius and centre, as the kind has them) and its stops' colours.
inline std::string trace_paint(const Paint& p) {
    if (p.kind == Paint::Kind::Solid) return trace_colour(p.color);
    std::string s = "gradient" + std::to_string(static_cast<int>(p.kind));
    char buf[96] = "";
    switch (p.kind) {
    case Paint::Kind::Solid: break;
    case Paint::Kind::LinearAngle: std::snprintf(buf, sizeof buf, " a=%g", double(p.angle)); break;
    case Paint::Kind::RadialAt: std::snprintf(buf, sizeof buf, " c=%g,%g", double(p.cx), double(p.cy)); break;
    case Paint::Kind::LinearPoints:
        std::snprintf(buf, sizeof buf, " p=%g,%g,%g,%g", double(p.x0), double(p.y0), double(p.x1), double(p.y1));
        break;
    case Paint::Kind::RadialRelative:
        std::snprintf(buf, sizeof buf, " r=%g,%g,%g", double(p.radius), double(p.cx), double(p.cy));
        break;
    }
    s += buf;
    for (const ColorStop& st : p.stops) s += " " + trace_colour(st.color);
    return s;
}

class OpTrace {
public:
    OpTrace(Painter& painter, std::string_view name, std::initializer_list<float> args, std::string_view extra = {})
        : painter_(painter) {
        if (!painter_.op_trace) return;
        if (painter_.op_depth++ > 0) return;
        add(name, args, extra);
    }
    // The extra text made by `extra()` only when the operation is listed, so that painting
    // without a trace builds no strings.
    template <typename MakeExtra>
    requires std::is_invocable_r_v<std::string, MakeExtra> OpTrace(Painter& painter, std::string_view name,
                                                                   std::initializer_list<float> args, MakeExtra&& extra)
        : painter_(painter) {
        if (!painter_.op_trace) return;
        if (painter_.op_depth++ > 0) return;
        add(name, args, extra());
    }
    ~OpTrace() {
        if (painter_.op_trace) --painter_.op_depth;
    }
    OpTrace(const OpTrace&) = delete;
    OpTrace& operator=(const OpTrace&) = delete;

private:
    void add(std::string_view name, std::initializer_list<float> args, std::string_view extra) {
        std::string line(name);
        line += '(';
        bool first = true;
        for (float a : args) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.2f", std::round(a * 100) / 100 + 0.0f);
            line += first ? "" : ",";
            line += buf;
            first = false;
        }
        if (!extra.empty()) line += (first ? "" : " ") + std::string(extra);
        line += ')';
        painter_.op_trace->push_back(std::move(line));
    }

    Painter& painter_;
};

}  // namespace ft::ds
