/*
 * Paints a laid-out tree onto a Painter, recursing from node 0 or from a layer root's children
 * through paint_node. A node whose tag has a registered spec is culled and handed to that kind's
 * painter, with the thread's current scope set for it. Other nodes get frame decorations, fill
 * tokens, lone icons, coloured text or a resampled image, and this code walks their children with
 * any clip, scrolled-body layer and record moving depth pushed around them and popped in reverse.
 * Tooltips go onto a thread-local deferred list during the walk and are painted after it by
 * paint_overlays. In record mode each painted node opens a record entry over its grown device
 * bounds.
 */
#include "core/ui/ds/node_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/paint/image.h"
#include "core/ui/ds/paint/text_paint.h"
#include "core/ui/ds/siphash.h"
#include "plat/panic.h"

namespace ft::ds {

namespace paint {

namespace {

// Thread-local, so each thread's painting sees its own scope; it starts default-constructed.
PaintScope& scope_slot() {
    thread_local PaintScope s;
    return s;
}

// Sets the thread's current scope for the life of the guard.
struct ScopeGuard {
    // The previous scope is copied before it is overwritten, so nested guards restore each outer
    // scope in turn as they unwind.
    explicit ScopeGuard(const PaintScope& s) : saved(scope_slot()) { scope_slot() = s; }
    ~ScopeGuard() { scope_slot() = saved; }
    PaintScope saved;
};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The deferred-paint list of the UI thread: present only while a tree is painted.
struct DeferredList {
    // Engaged only between opening and closing a walk. borrowed is set while with_deferred_list
    // drains, and defer_paint and gather_deferred panic while it is set.
    std::optional<std::vector<DeferredPaint>> list;
    bool borrowed = false;
};

DeferredList& deferred() {
    thread_local DeferredList d;
    return d;
}

// Falls back unless strtof consumed the whole text: "0.5" gives 0.5, while "", "0.5x" or "abc"
// give the fallback.
float number_or(const std::string& text, float fallback) {
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() ? v : fallback;
}

// The decoration of a "frame:" variant.
void frame_decoration(Painter& p, const Node& n, const Theme& theme) {
    // Chooses by variant name only, so any other "frame:" variant draws nothing. In high contrast
    // the rail, brand and tree frames draw nothing, and only the view-tree and entry-list frames
    // get a button-face fill with a button-text outline.
    const Rect R = n.rect;
    const std::string_view v = n.variant;
    const Palette& c = theme.palette;
    const bool hc = theme.high_contrast == 1;
    if (v == "frame:rail" || v == "frame:brand") {
        if (!hc) p.fill_rect(R, 12, c.surface_1);
    } else if (v == "frame:tree" || v == "frame:view-tree" || v == "frame:entry-list") {
        if (!hc) {
            // A border-coloured fill with a surface fill inset by one on top, its radius one
            // smaller, so only a one-unit rim shows the border.
            p.fill_rect(R, 14, c.gborder_quiet);
            p.fill_rect({R.x + 1, R.y + 1, R.w - 2, R.h - 2}, 13, c.surface_1);
        } else if (v != "frame:tree") {
            p.fill_rect(R, 14, Paint::solid(theme.button_face));
            // The stroke rectangle is inset by half a unit so the one-unit line falls inside R.
            p.stroke_rect({R.x + 0.5f, R.y + 0.5f, R.w - 1, R.h - 1}, 13.5f, 1, Paint::solid(theme.button_text));
        }
    } else if (v == "frame:winbtn") {
        if (!hc) {
            p.fill_rect(R, 8, Paint::solid(c.bg));
            const ShadowLayer ring[] = {{0, 0, 0, 1, c.border_subtle, 1}};
            p.shadow(R, 8, ring, false);
        }
        // Pushed in both contrast modes; paint_node pops it after the children, so the window
        // button's whole subtree is masked to the rounded rectangle.
        p.push_layer({MaskKind::Rectangle, R, 8}, 1.0f);  // popped when the node unwinds
    } else if (v == "frame:app-rail") {
        if (!hc) {
            p.fill_rect(R, 0, c.surface_1);
            // The layer confines the glow to the rail; the glow box starts 80 left of and 90 above
            // R. Its opacity is 0.18 times glow_alpha, or 0.18 when that text is not a plain
            // number.
            p.push_layer({MaskKind::Rectangle, R, 0}, 1.0f);
            const std::vector<ColorStop> stops = {
                {c.glow_core, 0}, {c.glow_hot, 0.18f}, {c.accent, 0.34f}, {c.glow_ember, 0.52f}, {Color{}, 0.72f}};
            p.radial_glow({R.x - 80, R.y - 90, 220, 160}, 0.55f, stops, 60, 0.18f * number_or(c.glow_alpha, 1.0f));
            p.pop_layer();
            // A one-unit line along the right edge, inside R.
            p.fill_rect({R.x + R.w - 1, R.y, 1, R.h}, 0, Paint::solid(c.border_subtle));
        } else {
            p.fill_rect({R.x + R.w - 1, R.y, 1, R.h}, 0, Paint::solid(theme.window_text));
        }
    }
}

bool visible(const Painter& p, const Rect& r) {
    // With a record, or without a visible rectangle, every node counts as visible. Otherwise a
    // node counts when it overlaps the view after being grown by 24 on each side, so a node 20
    // units outside the view still paints.
    if (p.record || !p.visible) return true;
    const Rect& v = *p.visible;
    return v.x + v.w > r.x - 24 && r.x + r.w + 24 > v.x && v.y + v.h > r.y - 24 && r.y + r.h + 24 > v.y;
}

void close_entry(Painter& p) {
    // Does nothing outside record mode or when no entry is open.
    if (p.record && !p.record->open_nodes.empty()) p.record->close_node();
}

}  // namespace

// The scope set by the innermost ScopeGuard on this thread, or a default one outside any guard.
const PaintScope& current_scope() { return scope_slot(); }

void record_bounds(Painter& painter, std::uint32_t node, const Rect& r) {
    if (!painter.record) return;
    PaintRecord& rec = *painter.record;
    // Maps r, grown by 24, to device pixels as (coordinate + origin) × scale, with floor on the
    // near edges and ceil on the far ones, then clamps to the target rectangle. With scale 1.5,
    // zero origin and r.x 10, the left edge is floor(-14 × 1.5) = -21, which is then raised to
    // surface.left.
    const float s = painter.scale, ox = painter.origin.x, oy = painter.origin.y;
    const DeviceRect& surface = painter.target_rect;
    DeviceRect b;
    b.left = std::max(surface.left, to_i32(std::floor((r.x - 24 + ox) * s)));
    b.top = std::max(surface.top, to_i32(std::floor((r.y - 24 + oy) * s)));
    b.right = std::min(surface.right, to_i32(std::ceil((r.x + r.w + 24 + ox) * s)));
    b.bottom = std::min(surface.bottom, to_i32(std::ceil((r.y + r.h + 24 + oy) * s)));
    // The entry's index goes onto open_nodes, and the entry is marked moving while a scrolled node
    // or a layer tree has raised moving_depth.
    rec.open_nodes.push_back(rec.push_node(static_cast<std::int32_t>(node), b, rec.moving_depth > 0));
}

void paint_registered(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme,
                      ElementPainter kind_paint) {
    const Node& n = tree.at(node);
    // The entry is opened before and closed after the kind painter, so everything it draws,
    // including children it paints through paint_node, nests inside it.
    record_bounds(painter, node, n.rect);
    kind_paint(painter, tree, node, theme);
    if (painter.record && !painter.record->open_nodes.empty()) painter.record->close_node();
}

bool defer_paint(std::uint32_t node, const PaintScope& scope) {
    DeferredList& d = deferred();
    // Appending while with_deferred_list drains is fatal.
    if (d.borrowed) panic("the deferred-paint list used while it is drained");
    // With no open list the caller paints the tooltip inline.
    if (!d.list) return false;
    d.list->push_back({scope.scroll_node, node, scope.clip});
    return true;
}

bool frame_paint_open() {
    const DeferredList& d = deferred();
    return d.list.has_value() || d.borrowed;
}

std::vector<DeferredPaint> gather_deferred(const std::function<void()>& paint) {
    DeferredList& d = deferred();
    if (d.borrowed) panic("the deferred-paint list used while it is drained");
    // The outer list, if any, is set aside so that this walk's entries go only into out; it is
    // restored afterwards.
    std::optional<std::vector<DeferredPaint>> saved = std::move(d.list);
    d.list.emplace();
    paint();
    std::vector<DeferredPaint> out = std::move(*d.list);
    d.list = std::move(saved);
    return out;
}

void with_deferred_list(const std::function<void()>& paint_tree,
                        const std::function<void(const DeferredPaint&)>& drain) {
    DeferredList& d = deferred();
    // Only one list per thread: opening while any list exists panics, including one opened by
    // gather_deferred.
    if (d.borrowed || d.list) panic("the deferred-paint list opened twice");
    d.list.emplace();
    paint_tree();
    // The entries are moved out and borrowed is set before draining, so drain can neither append
    // to the list nor reopen it. The list is closed only after every entry has been drained.
    d.borrowed = true;
    const std::vector<DeferredPaint> entries = std::move(*d.list);
    for (const DeferredPaint& e : entries) drain(e);
    d.borrowed = false;
    d.list.reset();
}

// Thread-local. paint_node returns at once for the node equal to it, which skips its whole
// subtree.
std::optional<std::uint32_t>& skipped_node() {
    thread_local std::optional<std::uint32_t> s;
    return s;
}

// Only these five variants have a text colour; for any other variant this gives nullopt, and
// paint_node then paints no text. The three status colours have separate light and dark values.
std::optional<Color> text_variant_color(const Palette& palette, bool light, std::string_view v) {
    if (v == "text") return palette.text_primary;
    if (v == "text:muted") return palette.text_secondary;
    if (v == "text:ok") return Color::hex(light ? 0x1A7033 : 0x38B95A);
    if (v == "text:bad") return Color::hex(light ? 0xBA282D : 0xF4797E);
    if (v == "text:warn") return Color::hex(light ? 0x8F5700 : 0xF5A524);
    return std::nullopt;
}

// Depth-first in child order. A hidden or collapsed node ends its branch, while a text node of
// zero width is passed over and its children are still searched.
std::optional<std::uint32_t> first_text_descendant(const Tree& tree, std::uint32_t node) {
    const Node& n = tree.at(node);
    if (n.hidden || n.collapsed) return std::nullopt;
    if (n.text_layout && n.rect.w > 0) return node;
    for (std::uint32_t c : n.children)
        if (auto found = first_text_descendant(tree, c)) return found;
    return std::nullopt;
}

// Gives the y of a box of height h centred on the cap middle of the node's first line, snapped by
// round(v × s) / s. A node without a text layout is centred in its rect instead. With top 10,
// baseline 14, cap height 10, h 16 and s 1, the default case gives 10 + 14 − 5 − 8 = 11.
float first_line_center(const Tree& tree, std::uint32_t node, float h, float s) {
    const Node& n = tree.at(node);
    if (!n.text_layout) return n.rect.y + (n.rect.h - h) * 0.5f;
    const float top = n.layout_rect.y + n.layout.padding.top;
    const float B = n.text_layout->baseline, C = n.text_layout->cap_height, L = n.text_layout->height;
    if (n.layout.cap_height_box) return std::round((top + C / 2 - h / 2) * s) / s;
    // For lbl the baseline is first snapped as if the caps were centred in the line height L, and
    // the box is then centred on that snapped cap middle.
    if (n.tag == "lbl") {
        const float top2 = std::round((top + (L + C) / 2) * s) / s - B;
        return std::round((top2 + B - C / 2 - h / 2) * s) / s;
    }
    return std::round((top + B - C / 2 - h / 2) * s) / s;
}

float next_sibling_text_y(const Tree& tree, std::uint32_t node, float s) {
    const Node& n = tree.at(node);
    // The node keeps its own y unless align_to_next_text is set, it has a parent, and the sibling
    // right after it exists and is shown.
    if (!n.layout.align_to_next_text || !n.parent) return n.rect.y;
    const std::vector<std::uint32_t>& siblings = tree.at(*n.parent).children;
    const auto it = std::find(siblings.begin(), siblings.end(), node);
    if (it == siblings.end() || it + 1 == siblings.end()) return n.rect.y;
    const std::uint32_t next = *(it + 1);
    const Node& sib = tree.at(next);
    if (sib.hidden || sib.collapsed) return n.rect.y;
    std::optional<std::uint32_t> target;
    // The target is the sibling itself if it is a text node of non-zero width, otherwise the first
    // text found among its children.
    if (sib.text_layout && sib.rect.w > 0) {
        target = next;
    } else {
        for (std::uint32_t c : sib.children)
            if ((target = first_text_descendant(tree, c))) break;
    }
    return target ? first_line_center(tree, *target, n.rect.h, s) : n.rect.y;
}

void node_icon(Painter& p, const Tree& tree, std::uint32_t node, bool centre, std::uint32_t sibling, Color color) {
    const Node& n = tree.at(node);
    if (n.variant.empty()) return;
    float y = n.rect.y;
    const Node& sib = tree.at(sibling);
    // The icon is centred on the sibling's first line only when its bottom reaches more than half
    // a unit below the sibling's top; otherwise it keeps its own y.
    if (centre && n.rect.y + n.rect.h > sib.rect.y + 0.5f) y = first_line_center(tree, sibling, n.rect.h, p.scale);
    p.icon(n.variant, {n.rect.x, y, n.rect.w, n.rect.h}, color);
}

std::uint64_t pixel_digest(std::span<const std::uint8_t> px) {
    // Full eight-byte words are read with memcpy in host byte order and each is mixed in one step;
    // the leftover bytes are mixed one at a time. An empty span returns the starting value.
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::size_t i = 0;
    for (; i + 8 <= px.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, px.data() + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
    }
    for (; i < px.size(); ++i) h = (h ^ px[i]) * 0x100000001b3ull;
    return h;
}

void node_image(Painter& p, const Tree& tree, std::uint32_t node, Rect r) {
    const Node& n = tree.at(node);
    // Requires n.image; paint_node calls this only when it is set.
    const NodeImage& img = *n.image;
    // Both the buffer's address and a digest of its bytes go into the fingerprint and the cache
    // key, so the same bytes at another address, or changed bytes at the same address, make
    // distinct entries.
    const std::uint64_t digest = pixel_digest(img.pixels);
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(img.pixels.data()));
    if (p.record) {
        PaintRecord& rec = *p.record;
        rec.op(RecordOp::NodeImage, [&](std::uint64_t& h) {
            record::mix_u64(h, address);
            record::mix_u32(h, img.width);
            record::mix_u32(h, img.height);
            record::mix_u64(h, digest);
            rec.mix_rect(h, r);
        });
        return;
    }
    if (!p.context) return;
    const d2d::Matrix3x2F m = p.context->GetTransform();
    // Only the scale and translation terms of the transform are applied. Each edge is rounded to
    // the nearest device pixel, and the size is the difference of the rounded edges.
    const float left = std::floor(m.m11 * r.x + m.dx + 0.5f), top = std::floor(m.m22 * r.y + m.dy + 0.5f);
    const float right = std::floor(m.m11 * (r.x + r.w) + m.dx + 0.5f);
    const float bottom = std::floor(m.m22 * (r.y + r.h) + m.dy + 0.5f);
    const std::int32_t W = to_i32(std::round(right - left)), H = to_i32(std::round(bottom - top));
    if (W < 1 || H < 1 || img.width == 0 || img.height == 0) return;
    // A device size beyond the cache's bound is drawn as nothing rather than allocated.
    if (!bitmap_cache::fits(W, H, 4)) return;
    // A buffer shorter than width × height × 4 bytes is not read.
    if (img.pixels.size() < static_cast<std::size_t>(img.width) * img.height * 4) return;
    // The key covers the address, the digest, the source size and the device size, so a resize
    // makes a new entry.
    SipHasher k(0, 0);
    sip_write(k, std::uint64_t{5});
    k.write("image", 5);
    sip_write(k, address);
    sip_write(k, digest);
    for (std::uint32_t v : {img.width, img.height, static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H)})
        sip_write(k, v);
    const std::uint64_t key = k.finish();
    const std::int32_t X = to_i32(left), Y = to_i32(top);
    if (const BitmapEntry* hit = bitmap_cache::find(p, key)) {
        const BitmapEntry e = *hit;
        p.draw_cached_bitmap(e, X, Y, Color{});
        return;
    }
    // Bilinear resampling with pixel centres at +0.5: source x = (i + 0.5) × width / W − 0.5.
    // Shrinking 4 pixels to 2, output 0 samples at 0.5, halfway between source columns 0 and 1.
    std::vector<std::array<float, 4>> out(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    const float kx = static_cast<float>(img.width) / static_cast<float>(W);
    const float ky = static_cast<float>(img.height) / static_cast<float>(H);
    const auto source = [&](std::int64_t x, std::int64_t y) {
        // Samples past an edge clamp to it, so index −1 or width repeats the outermost pixel.
        x = std::clamp<std::int64_t>(x, 0, img.width - 1);
        y = std::clamp<std::int64_t>(y, 0, img.height - 1);
        const std::uint8_t* q =
            img.pixels.data() + (static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 4;
        const float a = q[3];
        // Reorders blue, green, red, alpha into red, green, blue, alpha and premultiplies by
        // alpha, staying in the 0–255 range.
        return std::array<float, 4>{q[2] * a / 255, q[1] * a / 255, q[0] * a / 255, a};
    };
    for (std::int32_t j = 0; j < H; ++j) {
        const float sy = (static_cast<float>(j) + 0.5f) * ky - 0.5f, fy0 = std::floor(sy), fy = sy - fy0;
        for (std::int32_t i = 0; i < W; ++i) {
            const float sx = (static_cast<float>(i) + 0.5f) * kx - 0.5f, fx0 = std::floor(sx), fx = sx - fx0;
            const auto x0 = static_cast<std::int64_t>(fx0), y0 = static_cast<std::int64_t>(fy0);
            const auto a = source(x0, y0), b = source(x0 + 1, y0), c = source(x0, y0 + 1), d = source(x0 + 1, y0 + 1);
            auto& o = out[static_cast<std::size_t>(j) * static_cast<std::size_t>(W) + static_cast<std::size_t>(i)];
            for (int ch = 0; ch < 4; ++ch)
                o[static_cast<std::size_t>(ch)] = a[static_cast<std::size_t>(ch)] * (1 - fx) * (1 - fy) +
                    b[static_cast<std::size_t>(ch)] * fx * (1 - fy) + c[static_cast<std::size_t>(ch)] * (1 - fx) * fy +
                    d[static_cast<std::size_t>(ch)] * fx * fy;
        }
    }
    const BitmapEntry e = bitmap_cache::insert(p, key, {out, 0, 0, W, H});
    if (e.kind != BitmapEntry::None) p.draw_cached_bitmap(e, X, Y, Color{});
}

void paint_node(Painter& p, const Tree& tree, std::uint32_t node, const Theme& theme, const PaintScope& scope) {
    const Node& n = tree.at(node);
    // A collapsed or skipped node paints nothing, and neither does its subtree.
    if (n.collapsed || (skipped_node() && *skipped_node() == node)) return;
    const Rect& r = n.rect;
    const bool is_visible = visible(p, r);
    // A registered kind is culled against the view and, inside a clip, against the clip rectangle.
    // Its painter paints its own children, so this path returns without walking them.
    if (const ElementSpec* spec = registry::find_spec(n.tag)) {
        if (scope.clip) {
            const Rect& c = *scope.clip;
            if (!(is_visible && r.x < c.x + c.w && r.y < c.y + c.h && r.x + r.w > c.x && r.y + r.h > c.y)) return;
        } else if (!is_visible) {
            return;
        }
        // A tooltip goes onto the deferred list when one is open and is painted after the tree;
        // otherwise it paints here.
        if (n.tag == "tooltip" && defer_paint(node, scope)) return;
        ScopeGuard guard(scope);
        paint_registered(p, tree, node, theme, spec->paint);
        return;
    }
    // Frames skip the visibility test; the winbtn layer pushed by frame_decoration is popped at
    // the end of this function.
    const bool frame = starts_with(n.variant, "frame:");
    if (frame) {
        record_bounds(p, node, r);
        frame_decoration(p, n, theme);
        close_entry(p);
    } else if (is_visible) {
        // Non-frame decorations are drawn only when in view, but the children of an unregistered
        // node are walked either way.
        record_bounds(p, node, r);
        const bool hc = theme.high_contrast == 1;
        if (starts_with(n.variant, "fill:")) {
            // The token is the variant after "fill:". A colour or gradient token fills the rect,
            // and high contrast replaces either with the window colour.
            if (auto t = theme.palette.token(n.variant.substr(5))) {
                if (t->kind == TokenValue::Kind::Color) p.fill_rect(r, 0, Paint::solid(hc ? theme.window : t->color));
                else if (t->kind == TokenValue::Kind::Gradient && t->gradient)
                    p.fill_rect(r, 0, hc ? Paint::solid(theme.window) : *t->gradient);
            }
        } else if (n.tag == "i-alone") {
            p.icon(n.variant, {r.x, next_sibling_text_y(tree, node, p.scale), r.w, r.h},
                   hc ? theme.window_text : theme.palette.text_secondary);
        } else if (n.text_layout) {
            // Text is placed at the layout rect's padded origin, and only for variants that have a
            // text colour.
            if (auto c = text_variant_color(theme.palette, theme.environment.light == 1, n.variant))
                text_at(p, tree, node, hc ? theme.window_text : *c, n.layout_rect.x + n.layout.padding.left,
                        n.layout_rect.y + n.layout.padding.top);
        }
        // An image gets the same next-sibling alignment as a lone icon.
        if (n.image) node_image(p, tree, node, {r.x, next_sibling_text_y(tree, node, p.scale), r.w, r.h});
        close_entry(p);
    }

    const bool scrolled = scope.scroll_node && *scope.scroll_node == node;
    // Children are clipped by the scrolled node, a "clip" variant or the node's clip flag. The
    // pushed clip is widened by clip_grow_x on each side, while the clip handed down for culling
    // is the unwidened rect.
    const bool clips = scrolled || n.variant == "clip" || n.clip;
    PaintScope children{scope.scroll_node, scope.clip};
    if (clips) {
        const float g = n.layout.clip_grow_x;
        p.push_clip({r.x - g, r.y, r.w + 2 * g, r.h});
        children.clip = r;
    }
    bool layered = false, moving = false;
    if (scrolled) {
        // The scrolled node is also masked to the inner area of its nearest tree, view-tree or
        // entry-list frame ancestor: inset by one with radius 13, the same as that frame's surface
        // fill.
        for (std::optional<std::uint32_t> a = n.parent; a; a = tree.at(*a).parent) {
            const Node& an = tree.at(*a);
            if (an.variant == "frame:tree" || an.variant == "frame:view-tree" || an.variant == "frame:entry-list") {
                const Rect inner{an.rect.x + 1, an.rect.y + 1, an.rect.w - 2, an.rect.h - 2};
                p.push_layer({MaskKind::Rectangle, inner, 13}, 1.0f);
                layered = true;
                break;
            }
        }
        // In record mode everything recorded under the scrolled node is marked moving.
        if (p.record) {
            ++p.record->moving_depth;
            moving = true;
        }
    }
    // The pops run in reverse order of the pushes: moving depth, then the layer, then the clip,
    // then the frame's closing entry.
    for (std::uint32_t c : n.children) paint_node(p, tree, c, theme, children);
    if (moving && p.record && p.record->moving_depth > 0) --p.record->moving_depth;
    if (layered) p.pop_layer();
    if (clips) p.pop_clip();
    if (frame) {
        // A frame opens a second record entry after its children, so its closing step, including
        // the winbtn layer pop, has an entry of its own.
        record_bounds(p, node, r);
        if (n.variant == "frame:winbtn") p.pop_layer();
        close_entry(p);
    }
}

namespace {

// Each deferred tooltip is painted under the clip and scroll node it was deferred with, inside its
// own guard; an entry whose tag has no spec is skipped.
void paint_overlays(Painter& p, const Tree& tree, const Theme& theme, const std::vector<DeferredPaint>& gathered) {
    for (const DeferredPaint& e : gathered) {
        if (e.clip) p.push_clip(*e.clip);
        {
            ScopeGuard guard(PaintScope{e.scroll_node, e.clip});
            if (const ElementSpec* spec = registry::find_spec(tree.at(e.node).tag))
                paint_registered(p, tree, e.node, theme, spec->paint);
        }
        if (e.clip) p.pop_clip();
    }
}

}  // namespace

// Node 0 is painted with the given scroll node and no clip. The tooltips it deferred are painted
// afterwards, so they lie over the whole tree.
void paint_tree(Painter& p, const Tree& tree, const Theme& theme, std::optional<std::uint32_t> scroll_node) {
    const std::vector<DeferredPaint> gathered = gather_deferred([&] {
        paint_node(p, tree, 0, theme, PaintScope{scroll_node, std::nullopt});
    });
    paint_overlays(p, tree, theme, gathered);
}

// The layer root itself is not painted, only its children, each with an empty scope. Moving depth
// is raised before the walk and lowered only after the overlays, so both are recorded as moving.
void paint_layer_tree(Painter& p, const Tree& tree, std::uint32_t layer_root, const Theme& theme) {
    const std::vector<DeferredPaint> gathered = gather_deferred([&] {
        if (p.record) ++p.record->moving_depth;
        for (std::uint32_t c : tree.at(layer_root).children) paint_node(p, tree, c, theme, PaintScope{});
    });
    paint_overlays(p, tree, theme, gathered);
    if (p.record && p.record->moving_depth > 0) --p.record->moving_depth;
}

}  // namespace paint

}  // namespace ft::ds
