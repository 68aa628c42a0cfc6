// The raw side of the kit's page benchmarks: the kit's operation list (as the operation trace
// writes it) replayed with plain Cairo calls: rounded fills and strokes (gradients as vertical
// gradients over their stops), lines, opacity layers no larger than what they hold, clips, the
// glyph runs of every laid-out text, the stroke icons as Cairo paths made once, each shadow layer
// as a blurred A8 mask made once and composited where the kit puts it, and the glow borders with
// their two radial glows drawn and blurred on every pass (as the kit must). What the pages do not
// draw is counted rather than drawn (the counter `left_out`).
#pragma once

#include <cairo.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ui/ds/tree.h"
#include "kit_raw.h"
#include "ds/op_reader.h"
#include "raw_cairo.h"
#include "raw_font.h"

namespace ft::bench {

using SurfacePtr = std::shared_ptr<cairo_surface_t>;
using PathPtr = std::shared_ptr<cairo_path_t>;

inline SurfacePtr own(cairo_surface_t* s) { return SurfacePtr(s, cairo_surface_destroy); }

// Three box passes a direction (radius `rad`, zero beyond the edges) over `ch` interleaved float
// channels, as a hand-written painter would blur: running sums, one line at a time.
inline void box_blur_planes(std::vector<float>& a, std::vector<float>& t, int w, int h, int ch, int rad) {
    const float inv = 1.0f / static_cast<float>(2 * rad + 1);
    const auto line = [&](const float* in, float* out, int n, std::size_t step) {
        for (int c = 0; c < ch; ++c) {
            float sum = 0;
            for (int k = 0; k < std::min(rad, n); ++k) sum += in[static_cast<std::size_t>(k) * step + c];
            for (int i = 0; i < n; ++i) {
                if (i + rad < n) sum += in[static_cast<std::size_t>(i + rad) * step + c];
                out[static_cast<std::size_t>(i) * step + c] = sum * inv;
                if (i - rad >= 0) sum -= in[static_cast<std::size_t>(i - rad) * step + c];
            }
        }
    };
    const auto row_step = static_cast<std::size_t>(ch), col_step = static_cast<std::size_t>(w) * ch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) line(&a[y * col_step], &t[y * col_step], w, row_step);
        for (int x = 0; x < w; ++x) line(&t[x * row_step], &a[x * row_step], h, col_step);
    }
}

// The box radius of three passes that come close to a Gaussian of deviation `sigma`.
inline int box_radius(double sigma) { return std::max(1, static_cast<int>(sigma * 0.87)); }

// A paint as the trace gives it: one colour, or a gradient's kind (as the kit numbers them), its
// geometry and its stops' colours (spread evenly).
struct RawPaint {
    std::vector<ds::Color> colours;
    int kind = 0;
    std::array<float, 4> geometry{};
};

// One shadow layer of a rounded rectangle (DIPs) as an A8 mask in device pixels, blurred once.
struct RawMask {
    SurfacePtr surface;
    int x = 0, y = 0;  // device position of its top-left pixel
};

inline RawMask shadow_mask(float x, float y, float w, float h, float radius, float dx, float dy, float blur,
                           float spread, float scale) {
    const double s = scale, sigma = blur / 2 * s;
    const int pad = sigma > 0.03 ? static_cast<int>(std::ceil(3 * sigma)) + 1 : 1;
    const double l = (x + dx - spread) * s, t = (y + dy - spread) * s;
    const double sw = (w + 2 * spread) * s, sh = (h + 2 * spread) * s;
    RawMask m;
    if (!(sw > 0) || !(sh > 0)) return m;
    m.x = static_cast<int>(std::floor(l)) - pad, m.y = static_cast<int>(std::floor(t)) - pad;
    const int mw = static_cast<int>(std::ceil(l + sw)) + pad - m.x,
              mh = static_cast<int>(std::ceil(t + sh)) + pad - m.y;
    m.surface = own(cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh));
    cairo_t* cr = cairo_create(m.surface.get());
    rounded(cr, l - m.x, t - m.y, sw, sh, std::max(0.0, double(radius + spread) * s));
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(m.surface.get());
    if (sigma > 0.03) {
        unsigned char* px = cairo_image_surface_get_data(m.surface.get());
        const int stride = cairo_image_surface_get_stride(m.surface.get());
        std::vector<float> a(static_cast<std::size_t>(mw) * mh), tmp(a.size());
        for (int j = 0; j < mh; ++j)
            for (int i = 0; i < mw; ++i) a[static_cast<std::size_t>(j) * mw + i] = px[j * stride + i];
        box_blur_planes(a, tmp, mw, mh, 1, box_radius(sigma));
        for (int j = 0; j < mh; ++j)
            for (int i = 0; i < mw; ++i)
                px[j * stride + i] =
                    static_cast<unsigned char>(std::clamp(a[static_cast<std::size_t>(j) * mw + i] + 0.5f, 0.f, 255.f));
        cairo_surface_mark_dirty(m.surface.get());
    }
    return m;
}

// A glow border's two radial glows: each drawn into a scratch image and blurred on every pass.
struct RawGlow {
    struct Box {
        SurfacePtr surface;
        int x = 0, y = 0;  // device position of the scratch image
        double cx = 0, cy = 0;  // the ellipse's centre in the image
        double rx = 0, ry = 0;  // and its radii
    };
    std::array<Box, 2> boxes;
    RawPaint border;  // the frame's paint
    std::vector<std::pair<ds::Color, float>> stops;
    int rad = 1;
    float opacity = 1;
    std::vector<float> a, t;  // float scratch of the blur, kept
};

// One step of the raw drawing, read from the kit's operation list.
struct RawOp {
    enum class Kind {
        Fill,
        Stroke,
        Line,
        PushLayer,
        PopLayer,
        PushClip,
        PopClip,
        Glyphs,
        Mask,
        Icon,
        Glow,
        Highlight,
        Image
    };
    Kind kind = Kind::Fill;
    float x = 0, y = 0, w = 0, h = 0, radius = 0, width = 0, opacity = 1, angle = 0;
    std::vector<ds::Color> colours;  // one: solid; more: gradient stops
    int gradient = 0;  // the gradient's kind and geometry (see RawPaint)
    std::array<float, 4> geometry{};
    std::vector<cairo_glyph_t> glyphs;
    float em = 14;
    RawMask mask;
    PathPtr path;
    std::shared_ptr<RawGlow> glow;
};

inline RawOp make(RawOp::Kind kind, std::vector<float> box = {}, float width = 0, float opacity = 1,
                  std::vector<ds::Color> colours = {}) {
    RawOp o;
    o.kind = kind;
    box.resize(5, 0.0f);
    o.x = box[0], o.y = box[1], o.w = box[2], o.h = box[3], o.radius = box[4];
    o.width = width;
    o.opacity = opacity;
    o.colours = std::move(colours);
    return o;
}

inline ds::Color colour_of(std::string_view hex) {
    std::uint32_t v = 0;
    std::from_chars(hex.data(), hex.data() + std::min<std::size_t>(hex.size(), 8), v, 16);
    return ds::Color{float(v >> 24) / 255, std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

inline std::vector<ds::Color> colours(const std::string& op) {
    std::vector<ds::Color> out;
    for (std::size_t at = op.find('#'); at != std::string::npos; at = op.find('#', at + 1))
        out.push_back(colour_of(std::string_view(op).substr(at + 1, 8)));
    return out;
}

inline RawPaint raw_paint(const ds::Paint& p) {
    RawPaint out;
    if (p.kind == ds::Paint::Kind::Solid) {
        out.colours = {p.color};
        return out;
    }
    for (const ds::ColorStop& s : p.stops) out.colours.push_back(s.color);
    out.kind = static_cast<int>(p.kind);
    switch (p.kind) {
    case ds::Paint::Kind::Solid: break;
    case ds::Paint::Kind::LinearAngle: out.geometry = {p.angle, 0, 0, 0}; break;
    case ds::Paint::Kind::RadialAt: out.geometry = {p.cx, p.cy, 0, 0}; break;
    case ds::Paint::Kind::LinearPoints: out.geometry = {p.x0, p.y0, p.x1, p.y1}; break;
    case ds::Paint::Kind::RadialRelative: out.geometry = {p.radius, p.cx, p.cy, 0}; break;
    }
    return out;
}

// The words of an operation after its numbers (icon names, shadow layers, colours).
inline std::vector<std::string> op_words(const std::string& op) {
    std::vector<std::string> out;
    const std::size_t open = op.find('('), close = op.rfind(')');
    std::size_t at = op.find(' ', open);
    while (at != std::string::npos && at < close) {
        const std::size_t next = std::min(op.find(' ', at + 1), close);
        if (next > at + 1) out.push_back(op.substr(at + 1, next - at - 1));
        at = next < close ? next : std::string::npos;
    }
    return out;
}

inline std::vector<float> numbers(const std::string& word) {
    std::vector<float> out;
    for (const char* p = word.c_str(); *p;) {
        char* end = nullptr;
        out.push_back(std::strtof(p, &end));
        if (end == p) break;
        p = *end == ',' ? end + 1 : end;
    }
    return out;
}

// The gradient of an operation's paint: "gradientN" and the word of its geometry after it.
inline void read_gradient(const std::string& op, RawOp& o) {
    const std::vector<std::string> words = op_words(op);
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i].rfind("gradient", 0) == 0) {
            o.gradient = std::atoi(words[i].c_str() + 8);
            const std::string& g = words[i + 1];
            if (g.size() > 2 && g[1] == '=') {
                const std::vector<float> v = numbers(g.substr(2));
                for (std::size_t k = 0; k < v.size() && k < 4; ++k) o.geometry[k] = v[k];
            }
            return;
        }
}

// The glyphs of every laid-out text, in tree order, matched to the kit's text operations in turn.
inline std::vector<RawOp> glyph_runs(const ds::Tree& tree) {
    std::vector<RawOp> out;
    for (std::uint32_t d : tree.descendants(0)) {
        const ds::Node& n = tree.at(d);
        if (!n.text_layout) continue;
        RawOp g = make(RawOp::Kind::Glyphs);
        for (const auto& run : *n.text_layout->draw_runs()) {
            g.em = run.em_size;
            for (const auto& k : run.glyphs)
                g.glyphs.push_back({k.index, n.layout_rect.x + n.layout.padding.left + k.x,
                                    n.layout_rect.y + n.layout.padding.top + n.text_layout->baseline + k.y});
        }
        out.push_back(std::move(g));
    }
    return out;
}

inline float palette_glow_alpha(const ds::Palette& p) {
    float v = 0;
    const std::string& t = p.glow_alpha;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc{} && end == t.data() + t.size() ? v : 1.0f;
}

// The glow border at rest as the kit draws it: frame fill, then inside the shape two radial glows
// (boxes of 60 × 35 and 35 × 60 DIPs, 140 × 80 for a large card) blurred by 8 (16) DIPs, and the
// inner fill.
inline RawGlow make_glow(const std::vector<float>& a, const ds::Theme& theme, float scale) {
    const ds::Palette& c = theme.palette;
    const bool large = a.size() > 6 && a[6] != 0, centred = a.size() > 7 && a[7] != 0;
    const float t = large ? 16.0f : 8.0f, bw = large ? 140.0f : 60.0f, bh = large ? 80.0f : 35.0f;
    RawGlow g;
    g.border = raw_paint(c.gborder);
    ds::Color faded = c.glow_ember;
    faded.alpha = 0;
    g.stops = {{c.glow_core, 0}, {c.glow_hot, 0.3f}, {c.glow_ember, 0.55f}, {faded, 0.8f}};
    g.opacity = palette_glow_alpha(c);
    const double sigma = t * scale;
    g.rad = box_radius(sigma);
    const int pad = static_cast<int>(std::ceil(3 * sigma));
    const float x = a[0] + (centred ? a[2] / 2 : 0), y = a[1];
    const std::array<std::array<float, 2>, 2> sizes = {{{bw, bh}, {bh, bw}}};
    std::size_t floats = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        RawGlow::Box& b = g.boxes[i];
        const double l = std::floor(x * scale + 0.5), tp = std::floor(y * scale + 0.5);
        const double w = std::floor(sizes[i][0] * scale + 0.5), h = std::floor(sizes[i][1] * scale + 0.5);
        b.x = static_cast<int>(l) - pad, b.y = static_cast<int>(tp) - pad;
        b.cx = pad + w / 2, b.cy = pad + h / 2, b.rx = w / 2, b.ry = h / 2;
        const int iw = static_cast<int>(w) + 2 * pad, ih = static_cast<int>(h) + 2 * pad;
        b.surface = own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iw, ih));
        floats = std::max(floats, static_cast<std::size_t>(iw) * ih * 4);
    }
    g.a.resize(floats);
    g.t.resize(floats);
    return g;
}

// One radial glow drawn and blurred into its scratch image.
inline void render_glow_box(RawGlow& g, RawGlow::Box& b) {
    cairo_surface_t* s = b.surface.get();
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_translate(cr, b.cx, b.cy);
    cairo_scale(cr, b.rx, b.ry);
    cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    for (const auto& [col, at] : g.stops)
        cairo_pattern_add_color_stop_rgba(p, at, col.r / 255.0, col.g / 255.0, col.b / 255.0, col.alpha);
    cairo_set_source(cr, p);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* px = cairo_image_surface_get_data(s);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < 4 * w; ++i) g.a[static_cast<std::size_t>(j) * w * 4 + i] = px[j * stride + i];
    box_blur_planes(g.a, g.t, w, h, 4, g.rad);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < 4 * w; ++i)
            px[j * stride + i] =
                static_cast<unsigned char>(std::clamp(g.a[static_cast<std::size_t>(j) * w * 4 + i] + 0.5f, 0.f, 255.f));
    cairo_surface_mark_dirty(s);
}

// What the raw side keeps from the kit's warm painter: the stroke icons as Cairo paths.
struct RawResources {
    std::map<std::string, PathPtr> icons;
    PathPtr icon(const ds::Painter& p, const std::string& name) {
        if (auto it = icons.find(name); it != icons.end()) return it->second;
        PathPtr path;
        if (auto it = p.icon_cache.find(name); it != p.icon_cache.end() && it->second)
            path = PathPtr(icon_path(*it->second), cairo_path_destroy);
        icons.emplace(name, path);
        return path;
    }
};

struct RawPage {
    std::vector<RawOp> ops;
    std::size_t left_out = 0;  // kit operations the raw side has no counterpart for
};

inline RawPage raw_ops(const ds::Tree& tree, const std::vector<std::string>& trace, const ds::Painter& warm,
                       const ds::Theme& theme, float scale) {
    RawPage page;
    std::vector<RawOp>& out = page.ops;
    RawResources res;
    const std::vector<RawOp> runs = glyph_runs(tree);
    std::size_t next_run = 0;
    for (const std::string& op : trace) {
        const std::vector<float> a = ds::testing::op_args(op);
        if (ds::testing::op_is(op, "fill_rect") || ds::testing::op_is(op, "stroke_rect")) {
            const bool fill = ds::testing::op_is(op, "fill_rect");
            RawOp o = make(fill ? RawOp::Kind::Fill : RawOp::Kind::Stroke, {a[0], a[1], a[2], a[3], a[4]},
                           fill ? 0 : a[5], 1, colours(op));
            read_gradient(op, o);
            out.push_back(std::move(o));
        } else if (ds::testing::op_is(op, "fill_solid")) {
            out.push_back(make(RawOp::Kind::Fill, {a[0], a[1], a[2], a[3], 0}, 0, 1, colours(op)));
        } else if (ds::testing::op_is(op, "fill_stroke_rect")) {
            const std::vector<ds::Color> c = colours(op);
            if (c.size() == 2)
                out.push_back(make(RawOp::Kind::Fill, {a[0] + 1, a[1] + 1, a[2] - 2, a[3] - 2, a[4]}, 0, 1, {c[0]}));
            out.push_back(make(RawOp::Kind::Stroke, {a[0], a[1], a[2], a[3], a[4]}, 1, 1, {c.back()}));
        } else if (ds::testing::op_is(op, "line_segment")) {
            out.push_back(make(RawOp::Kind::Line, {a[0], a[1], a[2], a[3]}, 1, 1, colours(op)));
        } else if (ds::testing::op_is(op, "push_layer")) {
            out.push_back(make(RawOp::Kind::PushLayer, {}, 0, a.back()));
        } else if (ds::testing::op_is(op, "pop_layer")) {
            out.push_back(make(RawOp::Kind::PopLayer));
        } else if (ds::testing::op_is(op, "push_clip")) {
            out.push_back(make(RawOp::Kind::PushClip, a));
        } else if (ds::testing::op_is(op, "pop_clip")) {
            out.push_back(make(RawOp::Kind::PopClip));
        } else if (ds::testing::op_is(op, "text") && next_run < runs.size()) {
            RawOp g = runs[next_run++];
            g.colours = colours(op);
            out.push_back(std::move(g));
        } else if (ds::testing::op_is(op, "icon") || ds::testing::op_is(op, "mark")) {
            // icon(x,y,w,h,angle name #colour); mark(x,y,w,h,stroke name #colour)
            const std::vector<std::string> words = op_words(op);
            const bool mark = ds::testing::op_is(op, "mark");
            RawOp o = make(RawOp::Kind::Icon, {a[0], a[1], a[2], a[3]}, mark ? a[4] : 1.5f, 1, colours(op));
            o.angle = mark ? 0 : a[4];
            if (!words.empty()) o.path = res.icon(warm, words[0]);
            if (o.path) out.push_back(std::move(o));
        } else if (ds::testing::op_is(op, "shadow")) {
            // shadow(x,y,w,h,radius,n [inset ]dx,dy,blur,spread ... #colour ...): each outer
            // layer a mask of its own, the last layer first as the kit draws them.
            const std::vector<std::string> words = op_words(op);
            std::vector<std::vector<float>> params;
            std::vector<bool> inset;
            std::vector<ds::Color> cs;
            bool next_inset = false;
            for (const std::string& w : words) {
                if (w == "inset") {
                    next_inset = true;
                } else if (w[0] == '#') {
                    cs.push_back(colour_of(w.substr(1)));
                } else {
                    params.push_back(numbers(w));
                    inset.push_back(next_inset);
                    next_inset = false;
                }
            }
            std::vector<RawOp> layers;
            for (std::size_t i = 0; i < params.size() && i < cs.size(); ++i) {
                const std::vector<float>& v = params[i];
                if (inset[i] || v.size() != 4) {
                    ++page.left_out;
                    continue;
                }
                RawOp m = make(RawOp::Kind::Mask, {}, 0, 1, {cs[i]});
                m.mask = shadow_mask(a[0], a[1], a[2], a[3], a[4], v[0], v[1], v[2], v[3], scale);
                if (m.mask.surface) layers.push_back(std::move(m));
            }
            out.insert(out.end(), std::make_move_iterator(layers.rbegin()), std::make_move_iterator(layers.rend()));
        } else if (ds::testing::op_is(op, "glow_border")) {
            if (theme.high_contrast) continue;
            RawOp o = make(RawOp::Kind::Glow, {a[0], a[1], a[2], a[3], a[4]}, 0, 1, colours(op));
            read_gradient(op, o);
            o.glow = std::make_shared<RawGlow>(make_glow(a, theme, scale));
            if (theme.environment.reduce_motion) o.glow->stops.clear();
            out.push_back(std::move(o));
        } else if (ds::testing::op_is(op, "top_highlight")) {
            out.push_back(make(RawOp::Kind::Highlight, {a[0], a[1], a[2], a[3], a[4]}, 0, 1, colours(op)));
        } else if (ds::testing::op_is(op, "logo")) {
            // The artwork comes from the kit's bitmap cache: an image of the same device size,
            // made once and composited where the kit puts it.
            const int w = static_cast<int>(std::lround(a[2] * scale)), h = static_cast<int>(std::lround(a[3] * scale));
            if (w <= 0 || h <= 0) continue;
            RawOp o = make(RawOp::Kind::Image, {a[0], a[1], a[2], a[3]});
            o.mask.surface = own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
            cairo_t* art = cairo_create(o.mask.surface.get());
            cairo_set_source_rgba(art, 0.9, 0.5, 0.1, 0.8);
            cairo_arc(art, w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * M_PI);
            cairo_fill(art);
            cairo_destroy(art);
            o.mask.x = static_cast<int>(std::floor(a[0] * scale + 0.5f)),
            o.mask.y = static_cast<int>(std::floor(a[1] * scale + 0.5f));
            out.push_back(std::move(o));
        } else if (ds::testing::op_is(op, "sweep") || ds::testing::op_is(op, "mark_animating")) {
            // The sweep draws only while its effect runs (these pages run none); marking draws nothing.
        } else {
            ++page.left_out;
        }
    }
    // Each layer's bounds: the union of what is drawn inside it, grown by a pixel for antialiasing.
    std::vector<std::size_t> open;
    std::vector<std::array<float, 4>> bounds;
    for (std::size_t i = 0; i < out.size(); ++i) {
        RawOp& o = out[i];
        if (o.kind == RawOp::Kind::PushLayer) {
            open.push_back(i);
            bounds.push_back({1e9f, 1e9f, -1e9f, -1e9f});
        } else if (o.kind == RawOp::Kind::PopLayer && !open.empty()) {
            RawOp& push = out[open.back()];
            const auto b = bounds.back();
            push.x = b[0] - 1, push.y = b[1] - 1, push.w = std::max(0.0f, b[2] - b[0] + 2),
            push.h = std::max(0.0f, b[3] - b[1] + 2);
            o.opacity = push.opacity;
            open.pop_back();
            bounds.pop_back();
            if (!bounds.empty()) {
                auto& outer = bounds.back();
                outer = {std::min(outer[0], push.x), std::min(outer[1], push.y), std::max(outer[2], push.x + push.w),
                         std::max(outer[3], push.y + push.h)};
            }
        } else if (!bounds.empty()) {
            float x0 = o.x, y0 = o.y, x1 = o.x + o.w, y1 = o.y + o.h;
            if (o.kind == RawOp::Kind::Line) {
                x0 = std::min(o.x, o.w), x1 = std::max(o.x, o.w), y0 = std::min(o.y, o.h), y1 = std::max(o.y, o.h);
            } else if (o.kind == RawOp::Kind::Mask || o.kind == RawOp::Kind::Image) {
                x0 = float(o.mask.x) / scale, y0 = float(o.mask.y) / scale;
                x1 = x0 + float(cairo_image_surface_get_width(o.mask.surface.get())) / scale;
                y1 = y0 + float(cairo_image_surface_get_height(o.mask.surface.get())) / scale;
            } else if (o.kind == RawOp::Kind::Glyphs) {
                x0 = y0 = 1e9f, x1 = y1 = -1e9f;
                for (const cairo_glyph_t& g : o.glyphs) {
                    x0 = std::min(x0, float(g.x)), x1 = std::max(x1, float(g.x) + o.em);
                    y0 = std::min(y0, float(g.y) - o.em), y1 = std::max(y1, float(g.y) + o.em / 3);
                }
            }
            auto& b = bounds.back();
            b = {std::min(b[0], x0), std::min(b[1], y0), std::max(b[2], x1), std::max(b[3], y1)};
        }
    }
    return page;
}

inline const RawFont& raw_font() {
    static const RawFont font;
    return font;
}

// A fill or stroke paint over the box: one colour, or the gradient of the kind and geometry the
// kit's paint has (as its brushes place them), through the stops spread evenly.
inline cairo_pattern_t* set_paint(cairo_t* cr, const std::vector<ds::Color>& cs, int kind,
                                  const std::array<float, 4>& g, double x, double y, double w, double h) {
    if (cs.size() <= 1) {
        if (!cs.empty()) source(cr, cs.front());
        return nullptr;
    }
    cairo_pattern_t* pat = nullptr;
    cairo_matrix_t m;
    switch (kind) {
    case 1: {
        const double a = g[0] * M_PI / 180, sn = std::sin(a), cs_ = std::cos(a);
        const double extent = (std::abs(sn * w) + std::abs(cs_ * h)) / 2, kx = extent * sn, ky = -extent * cs_;
        pat = cairo_pattern_create_linear(x + w / 2 - kx, y + h / 2 - ky, x + w / 2 + kx, y + h / 2 + ky);
        break;
    }
    case 2: {
        const double tx = g[0] * w, ty = g[1] * h;
        const double rx = std::max(1e-3, 1.4142135 * std::max(tx, (1 - g[0]) * w));
        const double ry = std::max(1e-3, 1.4142135 * std::max(ty, (1 - g[1]) * h));
        pat = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
        cairo_matrix_init(&m, rx, 0, 0, ry, x + tx, y + ty);
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(pat, &m);
        break;
    }
    case 3: pat = cairo_pattern_create_linear(x + g[0] * w, y + g[1] * h, x + g[2] * w, y + g[3] * h); break;
    case 4: {
        pat = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
        cairo_matrix_init(&m, std::max(1e-3, double(g[0]) * w), 0, 0, std::max(1e-3, double(g[0]) * h), x + g[1] * w,
                          y + g[2] * h);
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(pat, &m);
        break;
    }
    default: pat = cairo_pattern_create_linear(0, y, 0, y + h); break;
    }
    for (std::size_t i = 0; i < cs.size(); ++i) {
        const ds::Color& c = cs[i];
        cairo_pattern_add_color_stop_rgba(pat, double(i) / double(cs.size() - 1), c.r / 255.0, c.g / 255.0, c.b / 255.0,
                                          c.alpha);
    }
    cairo_set_source(cr, pat);
    return pat;
}

inline void fill_rounded(cairo_t* cr, const std::vector<ds::Color>& cs, int kind, const std::array<float, 4>& geometry,
                         double x, double y, double w, double h, double r) {
    rounded(cr, x, y, w, h, std::max(0.0, r));
    cairo_pattern_t* g = set_paint(cr, cs, kind, geometry, x, y, w, h);
    cairo_fill(cr);
    if (g) cairo_pattern_destroy(g);
}

inline void draw_glow(cairo_t* cr, const RawOp& o) {
    RawGlow& g = *o.glow;
    fill_rounded(cr, g.border.colours, g.border.kind, g.border.geometry, o.x, o.y, o.w, o.h, o.radius);
    cairo_save(cr);
    rounded(cr, o.x, o.y, o.w, o.h, std::max(0.0f, o.radius));
    cairo_clip(cr);
    if (!g.stops.empty())
        for (RawGlow::Box& b : g.boxes) {
            render_glow_box(g, b);
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, b.surface.get(), b.x, b.y);
            cairo_paint_with_alpha(cr, g.opacity);
            cairo_restore(cr);
        }
    fill_rounded(cr, o.colours, o.gradient, o.geometry, o.x + 1.5, o.y + 1.5, o.w - 3, o.h - 3, o.radius);
    cairo_restore(cr);
}

inline double raw_seconds(cairo_t* cr, const std::vector<RawOp>& ops, const RawFont& font) {
    const auto start = std::chrono::steady_clock::now();
    cairo_set_font_face(cr, font.face());
    for (const RawOp& o : ops) {
        switch (o.kind) {
        case RawOp::Kind::Fill:
            fill_rounded(cr, o.colours, o.gradient, o.geometry, o.x, o.y, o.w, o.h, o.radius);
            break;
        case RawOp::Kind::Stroke: {
            const float in = o.width / 2;
            rounded(cr, o.x + in, o.y + in, o.w - 2 * in, o.h - 2 * in, std::max(0.0f, o.radius - in));
            cairo_pattern_t* g = set_paint(cr, o.colours, o.gradient, o.geometry, o.x, o.y, o.w, o.h);
            cairo_set_line_width(cr, o.width);
            cairo_stroke(cr);
            if (g) cairo_pattern_destroy(g);
            break;
        }
        case RawOp::Kind::Line:
            cairo_move_to(cr, o.x, o.y);
            cairo_line_to(cr, o.w, o.h);
            if (!o.colours.empty()) source(cr, o.colours.front());
            cairo_set_line_width(cr, o.width);
            cairo_stroke(cr);
            break;
        case RawOp::Kind::PushLayer:
            // A group only as large as what it holds, as the kit's layer.
            cairo_save(cr);
            cairo_rectangle(cr, o.x, o.y, o.w, o.h);
            cairo_clip(cr);
            cairo_push_group(cr);
            break;
        case RawOp::Kind::PopLayer:
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, o.opacity);
            cairo_restore(cr);
            break;
        case RawOp::Kind::PushClip:
            cairo_save(cr);
            cairo_rectangle(cr, o.x, o.y, o.w, o.h);
            cairo_clip(cr);
            break;
        case RawOp::Kind::PopClip: cairo_restore(cr); break;
        case RawOp::Kind::Glyphs:
            if (o.glyphs.empty()) break;
            cairo_set_font_size(cr, o.em);
            if (!o.colours.empty()) source(cr, o.colours.front());
            cairo_show_glyphs(cr, o.glyphs.data(), static_cast<int>(o.glyphs.size()));
            break;
        case RawOp::Kind::Mask:
            cairo_save(cr);
            cairo_identity_matrix(cr);
            source(cr, o.colours.front());
            cairo_mask_surface(cr, o.mask.surface.get(), o.mask.x, o.mask.y);
            cairo_restore(cr);
            break;
        case RawOp::Kind::Icon:
            cairo_save(cr);
            cairo_translate(cr, o.x + o.w / 2, o.y + o.h / 2);
            if (o.angle != 0) cairo_rotate(cr, o.angle * M_PI / 180);
            cairo_scale(cr, o.w / 24, o.h / 24);
            cairo_translate(cr, -12, -12);
            cairo_new_path(cr);
            cairo_append_path(cr, o.path.get());
            source(cr, o.colours.front());
            cairo_set_line_width(cr, o.width);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
            cairo_restore(cr);
            break;
        case RawOp::Kind::Glow: draw_glow(cr, o); break;
        case RawOp::Kind::Highlight:
            // The top light: the shape less itself moved down a pixel.
            cairo_save(cr);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            rounded(cr, o.x, o.y, o.w, o.h, o.radius);
            rounded(cr, o.x, o.y + 1, o.w, o.h, o.radius);
            source(cr, o.colours.front());
            cairo_fill(cr);
            cairo_restore(cr);
            break;
        case RawOp::Kind::Image:
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, o.mask.surface.get(), o.mask.x, o.mask.y);
            cairo_paint(cr);
            cairo_restore(cr);
            break;
        }
    }
    cairo_surface_flush(cairo_get_target(cr));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A laid-out page painted by the kit at `scale` (the record pass or the direct pass) against raw
// Cairo drawing the same operations, timed together in every iteration; reports the ratio.
inline void page_against_cairo(benchmark::State& state, const ds::Tree& tree, const ds::Environment& env, float width,
                               float height, float scale, bool record) {
    KitPainter kp(width, height, scale);
    motion::Transitions transitions;
    const ds::Theme theme = ds::theme::for_frame(env, {}, transitions);

    // The kit's operations, once, for the raw side to replay; a direct pass first fills the
    // painter's icon cache, whose shapes the raw side turns into its own paths.
    kit_pass(kp, tree, theme, false);
    std::vector<std::string> trace;
    kp.p.op_trace = &trace;
    kp.p.record.emplace();
    ds::paint::paint_tree(kp.p, tree, theme, std::nullopt);
    kp.p.record.reset();
    kp.p.op_trace = nullptr;
    const RawPage raw = raw_ops(tree, trace, kp.p, theme, scale);

    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    double kit = 0, cairo = 0;
    for (auto _ : state) {
        kit += kit_pass(kp, tree, theme, record);
        cairo += raw_seconds(cr, raw.ops, raw_font());
    }
    report_ratio(state, kit, cairo);
    state.counters["raw_ops"] = static_cast<double>(raw.ops.size());
    state.counters["left_out"] = static_cast<double>(raw.left_out);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace ft::bench
