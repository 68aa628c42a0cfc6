/*
 * Keeps a dialog's scroll area in its own composition layer: a virtual surface as tall as the
 * scrolled content, drawn band by band in device rows, shown through a clipped visual that moves
 * by the scroll offset. Each compose_layers pass finds the placement (split_dialog_scroll), makes
 * or resizes the objects, records the tree's paint and diffs it against the entries kept in
 * LayerState, then turns dropped rows and the host's requests into a Schedule. Visible rows are
 * drawn at once, off-screen chunks while a 1 ms budget lasts, undrawable visible rows get only
 * background, and far rows are trimmed. The scroll bars live in a separate surface redrawn only
 * when their hash changes, and queued mini trees are painted over their bands for one pass.
 */
#include "core/ui/ds/popup/layer.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/ui/ds/host.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/gpu.h"
#include "plat/panic.h"

namespace ft::ds {

namespace {

// The multiplier every hash in this file mixes with, shared with record's tag mixing.
constexpr std::uint64_t K = record::TAG_MULTIPLIER;
// The tallest layer, in device rows, that prepare_objects will make a surface for; taller content
// makes it fail, so compose_layers drops the requests and returns false.
constexpr std::int32_t MAX_LAYER_HEIGHT = 16777215;
// Milliseconds for off-screen chunks per pass; visible rows are drawn whatever they cost, and the
// budget is measured from the start of the chunk loop.
constexpr double BUDGET_MS = 1.0;

// The kit's clock (the process clock through the performance counter), as every other time the
// kit reads.
double kit_ms() { return clock::now(); }
// Per thread and replaceable through set_budget_clock, so the budget and the probe timings can
// come from another clock; a null clock brings back kit_ms.
thread_local layer::BudgetClock budget_clock = &kit_ms;

// Round halves away from zero, floor and ceil, each saturated to i32 (NaN gives 0).
std::int32_t round_i(float v) { return to_i32(std::round(v)); }
// Floor and ceil instead of round where a rectangle must cover every partly touched pixel, as the
// scroll bar surface does.
std::int32_t floor_i(float v) { return to_i32(std::floor(v)); }
std::int32_t ceil_i(float v) { return to_i32(std::ceil(v)); }

// The text hash: each byte mixed as a tag, then 0xff.
std::uint64_t text_hash(std::uint64_t h, std::string_view text) {
    // Each byte is xored in and multiplied by K; the closing 0xff mix ends the text, so callers
    // such as layer_key can chain more bytes after it.
    for (unsigned char b : text) h = (h ^ b) * K;
    return (h ^ 0xffu) * K;
}

// DIP rectangle to device pixels at scale s; right and bottom come from the scaled far edges, not
// the scaled size, so touching rects keep touching. Example: x 10.2, w 5 at s 1.5 gives left
// round(15.3) = 15 and right round(22.8) = 23.
DeviceRect device_rect(const Rect& r, float s) {
    return {round_i(r.x * s), round_i(r.y * s), round_i((r.x + r.w) * s), round_i((r.y + r.h) * s)};
}

// Intersects r with c in place; the result may be empty or inverted (right <= left), which callers
// test for.
void clip_to(DeviceRect& r, const DeviceRect& c) {
    r.left = std::max(r.left, c.left);
    r.top = std::max(r.top, c.top);
    r.right = std::min(r.right, c.right);
    r.bottom = std::min(r.bottom, c.bottom);
}

// Output goes to stderr only while probing is on; callers still build the string.
void probe_line(const std::string& line) {
    if (probe::enabled()) std::fputs(line.c_str(), stderr);
}

std::string pair_text(std::int64_t a, std::int64_t b) {
    return "(" + std::to_string(a) + ", " + std::to_string(b) + ")";
}

// Formats a span list as [(a, b), (c, d)] for the probe lines.
std::string spans_text(const SpanList& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + pair_text(list[i].start, list[i].end);
    return out + "]";
}

std::string ms_text(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", ms);
    return buf;
}

// The bars the layer draws, each with the state word and the colour it paints its thumb in.
struct LayerBar {
    // Track and thumb rectangles in DIPs plus the element the bar belongs to.
    ScrollbarGeometry geometry;
    // Bit 1 selects the accent colour and bit 0 a stronger grey; in high contrast either bit makes
    // the bar use the highlight colour.
    std::uint16_t state = 0;
    Color colour;
};

std::vector<LayerBar> layer_bars(Host& host, const Theme& theme) {
    std::vector<LayerBar> bars;
    // Adds a bar only when its geometry exists. Outside high contrast the colour comes from
    // host.transitions for the element's background-color, aiming at the target chosen below.
    auto add = [&](const std::optional<ScrollbarGeometry>& g, std::uint16_t state) {
        if (!g) return;
        const bool active = (state & 3) != 0;
        Color c;
        if (theme.high_contrast == 1) {
            c = active ? theme.highlight : theme.window_text;
        } else {
            // Bit 1 wins over bit 0: state 3 gives the accent, state 1 the 0.5 grey, state 0 the
            // fainter 0.28 grey.
            const Color target = (state & 2) ? theme.palette.accent
                : (state & 1)                ? Color{0.5f, 128, 128, 128}
                                             : Color{0.28f, 128, 128, 128};
            c = host.transitions.color(g->element, "background-color", target, {150, 0, {}});
        }
        bars.push_back({*g, state, c});
    };
    // Order is the dialog bar, the two areas (only while active), then the list bar; bar_state
    // indexes 0 to 3 follow the same order.
    add(host.scroll.dialog_scrollbar(host.tree.get()), host.scroll.bar_state[0]);
    if (host.scroll.first_area.active)
        add(host.scroll.area_scrollbar(host.tree.get(), host.scroll.first_area), host.scroll.bar_state[1]);
    if (host.scroll.second_area.active)
        add(host.scroll.area_scrollbar(host.tree.get(), host.scroll.second_area), host.scroll.bar_state[2]);
    add(host.scroll.list_scrollbar(host.tree.get()), host.scroll.bar_state[3]);
    return bars;
}

// The error each step returns when the composition has no layer objects.
Status no_layer() { return Error::msg("no layer"); }

// A mini tree is released after its pass; the texts it measured go to the thread's cache, so that
// the next mini tree of the same content lays nothing out again. Shrunk texts never enter it.
void hand_texts_to_cache(Tree& mini) {
    // Without a layout environment there is nothing to hand the cache, so the texts are freed with
    // the tree.
    if (!mini.layout_env) return;
    for (Node& n : mini.nodes) {
        // Nodes lacking either the measured layout or its key, or with a non-zero fitted_scale
        // (shrunk), stay out.
        if (!n.text_layout || !n.layout_key || n.fitted_scale != 0) continue;
        // Nodes without their own text style are keyed with the Body style.
        const text::Style style = n.layout.text_style.value_or(text::Style::named(text::Style::Kind::Body));
        // The key is tag, style, wrapping and text, so a later node with the same four values
        // finds this layout.
        ds::TextCacheKey key{n.tag, style, n.layout.wrap_text, n.layout_key->text};
        layout::cached_text_layout(std::move(key), std::move(*n.layout_key), std::move(*n.text_layout),
                                   *mini.layout_env);
        // Both were moved out, so they are reset to leave the node without moved-from optionals.
        n.text_layout.reset();
        n.layout_key.reset();
    }
}

// The background of a range of layer rows: the window's, or the list frame's inner surface.
void fill_range_background(Host& host, const Theme& theme, const LayerPlacement& at, std::int32_t y0, std::int32_t y1,
                           std::int32_t scroll_px) {
    Painter& p = host.painter;
    // DPI over 96 is device pixels per DIP, e.g. 144 DPI gives 1.5.
    const float s = static_cast<float>(host.environment.dpi) / 96.0f;
    // Layer row y sits at window device row at.top + y - scroll_px, divided by the scale into
    // DIPs. Example: at.top 100, scroll_px 300, y0 400 at s 1.5 puts the span's top at 200 / 1.5,
    // about 133.3 DIPs.
    const Rect span{static_cast<float>(at.left) / s, static_cast<float>(y0 + at.top - scroll_px) / s,
                    static_cast<float>(at.right - at.left) / s, static_cast<float>(y1 - y0) / s};
    const Paint& surface_paint = theme.palette.surface_1;
    Color colour;
    // Unframed layers take the window background; framed ones take the frame's inner surface
    // colour, the last gradient stop when surface_1 is not a plain solid, since this fill takes
    // one solid colour.
    if (!at.framed) {
        colour = theme.high_contrast == 1 ? theme.window : theme.palette.bg;
    } else if (theme.high_contrast == 1) {
        colour = theme.button_face;
    } else {
        colour = surface_paint.kind == Paint::Kind::Solid || surface_paint.stops.empty()
            ? surface_paint.color
            : surface_paint.stops.back().color;
    }
    p.fill_rect(span, 0, Paint::solid(colour));
    // A framed layer outside high contrast then repaints the frame's inner area, inset 1 DIP for
    // its border, with the full surface paint clipped to the span, so the span shows the paint as
    // laid across the whole frame and not only its flat colour.
    if (at.framed && theme.high_contrast != 1 && host.tree && at.frame < host.tree->size()) {
        const Rect& f = host.tree->at(at.frame).rect;
        p.push_clip(span);
        // The frame rect is shifted by the dialog scroll offset, the same shift the span carries.
        p.fill_rect({f.x + 1, f.y + 1 - host.scroll.dialog_scroll.offset, f.w - 2, f.h - 2}, 0, surface_paint);
        p.pop_clip();
    }
}

// Step 2 of the pass: the layer's objects made, resized or kept. Whether they were made now.
Result<bool> prepare_objects(Host& host, const LayerPlacement& at) {
    CompositionState& c = *host.painter.window_surface.composition;
    Layer& layer = c.layer;
    const std::int32_t w = at.right - at.left;
    // Fast path when objects exist and the width is unchanged: an identical placement needs
    // nothing, a new height resizes the virtual surface (at least 1 row), and otherwise the
    // visuals are only moved and re-clipped. Each of these returns false, so take_state keeps the
    // drawn rows.
    if (layer.state != Layer::NoObjects && w == layer.placement.right - layer.placement.left) {
        const LayerPlacement& old = layer.placement;
        if (old.left == at.left && old.top == at.top && old.right == at.right && old.bottom == at.bottom &&
            old.bottom_left_radius == at.bottom_left_radius && old.bottom_right_radius == at.bottom_right_radius &&
            old.height == at.height)
            return false;
        if (old.height != at.height) {
            if (d2d::HRESULT hr = layer.virtual_surface->Resize(static_cast<std::uint32_t>(w),
                                                                static_cast<std::uint32_t>(std::max(at.height, 1)));
                d2d::failed(hr))
                return Error::hresult("Resize", hr);
        }
        layer.placement = at;
        TRY_STATUS(layer::place_layer(layer, at));
        return false;
    }
    // Otherwise (no objects, or a new width) old objects are detached from the root when attached
    // and released before new ones are made.
    if (layer.state != Layer::NoObjects) {
        if (layer.state == Layer::Attached) {
            (void)c.root_visual->RemoveVisual(layer.bars_visual);
            (void)c.root_visual->RemoveVisual(layer.layer_visual);
        }
        layer::release_bundle(layer);
    }
    // A zero width, zero height or one above MAX_LAYER_HEIGHT gives an error, and compose_layers
    // then drops the requests.
    if (w < 1 || at.height < 1 || at.height > MAX_LAYER_HEIGHT) return Error::msg("no room for a layer");
    auto bundle = TRY(gpu::device());
    d2d::CompositionDevice& dev = *bundle->composition_device;
    // Built in a local Layer and moved into place only after every call succeeded, so a failing
    // step leaves no partly wired objects in the composition state.
    Layer made;
    made.layer_visual = TRY(dev.CreateVisual());
    // layer_visual carries the offset and the rounded clip; content_visual inside it shows the
    // virtual surface and is moved by the scroll; bars_visual is no child of either and joins the
    // root later in set_layer_visuals.
    made.content_visual = TRY(dev.CreateVisual());
    made.bars_visual = TRY(dev.CreateVisual());
    made.virtual_surface =
        TRY(dev.CreateVirtualSurface(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(at.height),
                                     d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Ignore));
    made.clip = TRY(dev.CreateRectangleClip());
    if (d2d::HRESULT hr = made.content_visual->SetContent(made.virtual_surface); d2d::failed(hr))
        return Error::hresult("SetContent", hr);
    if (d2d::HRESULT hr = made.layer_visual->AddVisual(made.content_visual, false, nullptr); d2d::failed(hr))
        return Error::hresult("AddVisual", hr);
    if (d2d::HRESULT hr = made.layer_visual->SetClip(made.clip); d2d::failed(hr)) return Error::hresult("SetClip", hr);
    TRY_STATUS(layer::place_layer(made, at));
    made.placement = at;
    // Made, not Attached: the visuals join the root only in set_layer_visuals at the end of the
    // pass.
    made.state = Layer::Made;
    layer = std::move(made);
    // True tells take_state the surface is new and empty, so every drawn row and entry is
    // forgotten.
    return true;
}

// Draws layer rows [y0, y1): background, the window's tree and the mini trees over them.
bool draw_range(Host& host, const Theme& theme, const LayerPlacement& at, const std::vector<MiniTree>& minis,
                std::int32_t y0, std::int32_t y1, std::int32_t scroll_px) {
    // Each stage is timed by budget_clock for the probe line; a failed begin (no objects or
    // BeginDraw failing) returns false so the rows are not counted as drawn.
    const auto t0 = budget_clock();
    if (auto begun = layer::begin_layer_draw(host, y0, y1, scroll_px); !begun) return false;
    const auto t1 = budget_clock();
    Painter& p = host.painter;
    const std::uint32_t hc = theme.high_contrast == 1 ? 1 : 0;
    // A painter that is recording also gets the high-contrast flag mixed in and stored in frame
    // word 2.
    if (p.record) {
        p.record->mix_op(RecordOp::HighContrast, hc);
        p.record->frame_words[2] = hc;
    }
    p.high_contrast = static_cast<std::uint8_t>(hc);
    fill_range_background(host, theme, at, y0, y1, scroll_px);
    const auto t2 = budget_clock();
    paint::paint_layer_tree(p, *host.tree, host.scroll.dialog_scroll.node, theme);
    const auto t3 = budget_clock();
    for (const MiniTree& m : minis)
        if (m.band_start < y1 && y0 < m.band_end) paint::paint_layer_tree(p, m.tree, m.root, theme);
    const auto t4 = budget_clock();
    // Only a successful end_draw counts; the caller adds the rows to drawn on true.
    const bool ok = surface::end_draw(p).ok();
    const auto t5 = budget_clock();
    probe_line("PROBE range " + std::to_string(y0) + ".." + std::to_string(y1) + ": begin " + ms_text(t1 - t0) +
               " bg " + ms_text(t2 - t1) + " main " + ms_text(t3 - t2) + " minis " + ms_text(t4 - t3) + " end " +
               ms_text(t5 - t4) + "\n");
    return ok;
}

// Step 5 of the pass: the scroll bars in their own surface, redrawn only when they changed.
Status draw_bars(Host& host, LayerState& state, const Theme& theme) {
    const std::vector<LayerBar> bars = layer_bars(host, theme);
    const float s = static_cast<float>(host.environment.dpi) / 96.0f;
    // Starts at the FNV basis even with no bars, so the empty set has a fixed hash too.
    std::uint64_t h = record::FNV_BASIS;
    DeviceRect rect;
    bool any = false;
    for (const LayerBar& b : bars) {
        const Rect& t = b.geometry.track;
        const Rect& m = b.geometry.thumb;
        for (float v : {t.x, t.y, t.w, t.h, m.x, m.y, m.w, m.h}) record::mix_f32(h, v);
        record::mix_u32(h, b.state);
        record::mix_color(h, b.colour);
        // The union rect grows each track by 12 DIPs on every side, floored and ceiled outward.
        // Example at s 1: a track at x 500, y 0, 12 by 400 gives (488, -12, 524, 412).
        const DeviceRect r{floor_i((t.x - 12) * s), floor_i((t.y - 12) * s), ceil_i((t.x + t.w + 12) * s),
                           ceil_i((t.y + t.h + 12) * s)};
        rect = any ? DeviceRect{std::min(rect.left, r.left), std::min(rect.top, r.top), std::max(rect.right, r.right),
                                std::max(rect.bottom, r.bottom)}
                   : r;
        any = true;
    }
    // Switching high contrast on or off forces a redraw even when geometry, state and colour hash
    // the same.
    h = (h ^ (theme.high_contrast == 1 ? 1u : 0u)) * K;
    // Unchanged bars skip every GPU call; take_state resets bars_hash, so a new or reset layer
    // redraws them.
    if (state.bars_hash == h) return success();
    CompositionState& c = *host.painter.window_surface.composition;
    Layer& layer = c.layer;
    // No bars now and no surface before: nothing to draw or clear.
    if (!any && !layer.bars_surface) {
        state.bars_hash = h;
        return success();
    }
    if (layer.state == Layer::NoObjects) return no_layer();
    if (!any) rect = layer.bars_rect;  // the bars went: their old place is cleared
    // A surface is made again only when none exists or the rect moved or resized; the visual's
    // offset places it in window device pixels.
    if (!(layer.bars_surface && rect == layer.bars_rect)) {
        const std::int32_t bw = rect.right - rect.left, bh = rect.bottom - rect.top;
        if (bw < 1 || bh < 1) return Error::msg("no room for the bars");
        auto made =
            c.device->composition_device->CreateSurface(static_cast<std::uint32_t>(bw), static_cast<std::uint32_t>(bh),
                                                        d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Premultiplied);
        if (!made) return std::move(made).error();
        if (d2d::HRESULT hr = layer.bars_visual->SetContent(*made); d2d::failed(hr))
            return Error::hresult("SetContent", hr);
        if (d2d::HRESULT hr = layer.bars_visual->SetOffsetX(static_cast<float>(rect.left)); d2d::failed(hr))
            return Error::hresult("SetOffsetX", hr);
        if (d2d::HRESULT hr = layer.bars_visual->SetOffsetY(static_cast<float>(rect.top)); d2d::failed(hr))
            return Error::hresult("SetOffsetY", hr);
        layer.bars_surface = std::move(*made);
        layer.bars_rect = rect;
    }
    std::shared_ptr<d2d::DeviceContext> context;
    d2d::PointL offset;
    // Device loss is reported to the painter before the error is returned.
    if (d2d::HRESULT hr = layer.bars_surface->BeginDraw(nullptr, &context, &offset); d2d::failed(hr)) {
        if (gpu::is_device_loss(hr)) gpu::device_lost(host.painter);
        return Error::hresult("BeginDraw", hr);
    }
    Painter& p = host.painter;
    surface::use_surface_context(p, std::move(context), SurfaceKind::LayerBars);
    // The painter draws in window device pixels; the origin shift maps rect.left and rect.top onto
    // the offset BeginDraw gave inside the surface.
    p.begin_target(rect, rect.left - offset.x, rect.top - offset.y, 1);
    // Cleared to transparent, since the premultiplied bars surface lies over the layer content.
    p.target->Clear({0, 0, 0, 0});
    // Without a scrollbar_painter the surface is only cleared, which is also how vanished bars are
    // wiped.
    for (const LayerBar& b : bars)
        if (host.scrollbar_painter)
            host.scrollbar_painter(p, b.geometry.track, b.geometry.thumb, b.state, theme, b.geometry.element);
    TRY_STATUS(surface::end_draw(p));
    // Stored only after a good end_draw, so a failure is retried on the next pass.
    state.bars_hash = h;
    return success();
}

}  // namespace

// The state is made only here (take_state), so it is deleted only here.
void LayerStateDelete::operator()(LayerState* state) const noexcept { delete state; }

// ---- spans ------------------------------------------------------------------------------------

namespace spans {

// Both lists must be sorted by start; b may hold overlaps and empty spans, as cur only moves
// forward and empties are skipped. Example: [0, 100) minus [10, 20), [50, 60) gives [0, 10), [20,
// 50), [60, 100).
SpanList subtract(const SpanList& a, const SpanList& b) {
    SpanList out;
    for (const Span& s : a) {
        std::int32_t cur = s.start;
        for (const Span& c : b) {
            // Stops once s is used up, or at a c past s's end, since later ones in b start no
            // earlier.
            if (cur >= s.end) break;
            if (c.end <= cur || c.start >= c.end) continue;
            if (c.start >= s.end) break;
            if (c.start > cur) out.push_back({cur, c.start});
            cur = std::max(cur, c.end);
        }
        if (cur < s.end) out.push_back({cur, s.end});
    }
    return out;
}

// Clips each span on its own; order is kept and empty results are dropped.
SpanList intersect(const SpanList& a, Span span) {
    SpanList out;
    for (const Span& s : a) {
        const Span c{std::max(s.start, span.start), std::min(s.end, span.end)};
        if (c.start < c.end) out.push_back(c);
    }
    return out;
}

std::int64_t total(const SpanList& list) {
    std::int64_t sum = 0;
    // Summed in 64 bits because spans may start at INT32_MIN or end at INT32_MAX.
    for (const Span& s : list) sum += static_cast<std::int64_t>(s.end) - s.start;
    return sum;
}

}  // namespace spans

// ---- bookkeeping --------------------------------------------------------------------------------

namespace layer {

bool span_wanted(const std::unordered_set<std::uint64_t>& excluded, std::int32_t band_start, std::int32_t band_end,
                 const std::unordered_set<std::uint64_t>& whole_only, std::uint64_t key, std::int32_t top,
                 std::int32_t bottom) {
    // In apply_request, excluded holds the ids recorded this pass and whole_only the mini tree
    // ids: an entry is wanted when not excluded and its rows overlap the band, and a mini entry
    // only when the band holds all of its rows.
    if (excluded.contains(key)) return false;
    if (!(top < band_end && band_start < bottom)) return false;
    if (whole_only.contains(key)) return band_start <= top && bottom <= band_end;
    return true;
}

void set_budget_clock(BudgetClock clock) { budget_clock = clock ? clock : &kit_ms; }

// Identity of the scroll node shown: its variant text, then its key bytes, closed by 0xff;
// take_state starts afresh when it changes.
std::uint64_t layer_key(const Tree& tree, std::uint32_t node) {
    const Node& n = tree.at(node);
    std::uint64_t h = text_hash(record::FNV_BASIS, n.variant);
    if (n.key)
        for (unsigned char b : *n.key) h = (h ^ b) * K;
    return (h ^ 0xffu) * K;
}

// An entry's key is a node index; its identity is the nearest keyed node at or above it (by key
// text), the index distance from that node and the occurrence. A moved subtree keeps its ids:
// keyed node 40 with entry node 43 gives d 3, as do 60 and 63 after a move. Keys outside the tree
// mix the raw key into the plain FNV basis.
std::uint64_t entry_identity(const Tree& tree, const RecordEntry& entry) {
    std::uint64_t basis = record::FNV_BASIS;
    // Negative keys wrap to large values and so fall outside the tree.
    std::uint32_t d = static_cast<std::uint32_t>(entry.key);
    const std::uint32_t index = static_cast<std::uint32_t>(entry.key);
    if (index < tree.size()) {
        d = index;
        for (std::optional<std::uint32_t> at = index; at && *at < tree.size(); at = tree.at(*at).parent) {
            if (tree.at(*at).key) {
                basis = text_hash(record::FNV_BASIS, *tree.at(*at).key);
                d = index - *at;
                break;
            }
        }
    }
    std::uint64_t h = basis;
    record::mix_u32(h, d);
    record::mix_u32(h, entry.occurrence);
    return h;
}

LayerState& take_state(Host& host, std::uint64_t key, bool created, bool full_repaint) {
    if (!host.layer.state && host.layer.parked_state) {
        LayerStatePtr parked = std::move(host.layer.parked_state);
        // A parked state comes back only when no state is current, it shows the same node and the
        // objects were not just made; it is dropped in every case.
        if (parked->key == key && !created) host.layer.state = std::move(parked);
    }
    host.layer.parked_state.reset();
    bool key_changed = false;
    if (host.layer.state) {
        key_changed = host.layer.state->key != key;
    } else {
        host.layer.state = LayerStatePtr(new LayerState());
        host.layer.state->key = key;
    }
    LayerState& s = *host.layer.state;
    // A new surface, another node or a full repaint make every drawn row and entry meaningless, so
    // all are cleared and the bars are redrawn.
    if (full_repaint || created || key_changed) {
        s.drawn.clear();
        s.entries.clear();
        s.frame_flags.clear();
        s.mini_ids.clear();
        s.bars_hash.reset();
        s.key = key;
    }
    return s;
}

void diff_record(LayerState& state, const Tree& tree, std::span<const RecordEntry> entries, DeviceRect origin,
                 float scale, const motion::Transitions& transitions, std::unordered_set<std::uint64_t>& seen) {
    // Ids recorded now go into seen and leave mini_ids, since the main tree draws them; the rows
    // of changed or new entries collect in invalid and are taken out of drawn.
    SpanList invalid;
    for (const RecordEntry& e : entries) {
        const std::uint64_t id = entry_identity(tree, e);
        seen.insert(id);
        state.mini_ids.erase(id);
        // Bounds made relative to origin, i.e. layer rows: a record at window row origin.top is
        // layer row 0.
        const DeviceRect r{e.bounds.left - origin.left, e.bounds.top - origin.top, e.bounds.right - origin.left,
                           e.bounds.bottom - origin.top};
        const auto index = static_cast<std::uint32_t>(e.key);
        // Frame entries not held by a running transition have their flags tracked; any other entry
        // drops old flags.
        const bool frame = e.key >= 0 && index < tree.size() && tree.at(index).variant.starts_with("frame:") &&
            !transitions.holds_node(index);
        bool had_flags = false, flags_changed = false;
        if (frame) {
            const std::uint16_t flags = tree.at(index).flags;
            auto it = state.frame_flags.find(id);
            had_flags = it != state.frame_flags.end();
            flags_changed = had_flags && it->second != flags;
            state.frame_flags[id] = flags;
        } else {
            state.frame_flags.erase(id);
        }
        auto it = state.entries.find(id);
        if (it != state.entries.end()) {
            const DeviceRect& r0 = it->second.rect;
            // Same hash and rect: nothing. A tracked frame whose flags, left, top and right
            // stayed, only its bottom moving, invalidates its bottom strip from the lower bottom
            // less 64 DIPs to the higher. Example at s 1.5, bottoms 800 to 900: [704, 900). Any
            // other change invalidates the old and the new rows.
            if (it->second.hash == e.hash && r0 == r) {
                // unchanged
            } else if (frame && had_flags && !flags_changed && r0.left == r.left && r0.top == r.top &&
                       r0.right == r.right) {
                // A scroll frame that only grew or shrank: its bottom edge region alone changed.
                invalid.push_back({std::min(r0.bottom, r.bottom) - ceil_i(64 * scale), std::max(r0.bottom, r.bottom)});
            } else {
                if (probe::enabled()) {
                    // Clamped so a key past the tree still names a node for the probe.
                    const std::uint32_t tag_node = std::min<std::uint32_t>(index, tree.size() - 1);
                    probe_line("PROBE layer changed: " + pair_text(e.key, e.occurrence) + " " +
                               std::string(tree.at(tag_node).tag) + " " + rect_text(r0) + " -> " + rect_text(r) + "\n");
                }
                invalid.push_back({r0.top, r0.bottom});
                invalid.push_back({r.top, r.bottom});
            }
        } else {
            if (probe::enabled() && r.bottom - r.top >= 201) {
                const Node& n = tree.at(std::min<std::uint32_t>(index, tree.size() - 1));
                probe_line("PROBE layer new: " + pair_text(e.key, e.occurrence) + " el " + std::string(n.tag) +
                           " tag " + std::string(n.variant) + " key " +
                           (n.key ? "Some(\"" + *n.key + "\")" : std::string("None")) + " " + rect_text(r) + "\n");
            }
            // A new entry's rows are invalid even if drawn before, since nothing records what they
            // showed.
            invalid.push_back({r.top, r.bottom});
        }
        state.entries[id] = {e.hash, r};
    }
    // Sorted by start, as subtract requires of its second list.
    std::sort(invalid.begin(), invalid.end(),
              [](const Span& a, const Span& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    state.drawn = spans::subtract(state.drawn, invalid);
}

void apply_request(LayerState& state, const std::unordered_set<std::uint64_t>& seen, Span requested) {
    SpanList collected;
    // Drops kept entries in the requested band that this pass did not record (mini ones only when
    // wholly inside) and takes their rows out of drawn, so the request repaints what earlier
    // passes left there.
    for (auto it = state.entries.begin(); it != state.entries.end();) {
        const DeviceRect& r = it->second.rect;
        if (span_wanted(seen, requested.start, requested.end, state.mini_ids, it->first, r.top, r.bottom)) {
            collected.push_back({r.top, r.bottom});
            it = state.entries.erase(it);
        } else {
            ++it;
        }
    }
    // Sorted for subtract.
    std::stable_sort(collected.begin(), collected.end(), [](const Span& a, const Span& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    state.drawn = spans::subtract(state.drawn, collected);
}

SpanList requested_bands(const Host& host, float scale) {
    SpanList out;
    // The DIP request becomes device rows by floor and ceil; without one a {0, 0} placeholder
    // holds the front slot for request_below. Example: request (100, 200) at s 2 gives [200, 400);
    // request_below 150 gives y 300, not past 400, so the front span then runs to INT32_MAX.
    if (host.layer.request)
        out.push_back({floor_i(host.layer.request->first * scale), ceil_i(host.layer.request->second * scale)});
    else out.push_back({0, 0});
    if (host.layer.request_below) {
        const std::int32_t y = floor_i(*host.layer.request_below * scale);
        if (out.front().end < y) out.push_back({y, INT32_MAX});
        else out.front().end = INT32_MAX;
    }
    // Each queued mini tree's band is requested as well, so its rows are due this pass.
    for (const MiniTree& m : host.layer.mini_trees) spans::insert(out, m.band_start, m.band_end);
    return out;
}

Schedule schedule(const LayerState& state, const LayerPlacement& at, std::int32_t scroll_px, const SpanList& requested,
                  const SpanList& drawn_before) {
    Schedule out;
    const std::int32_t view = at.bottom - at.top, height = at.height;
    const Span visible{scroll_px, scroll_px + view};
    // wanted is the view plus half a view on either side, clamped to the content; missing rows
    // split into due (requested) and rest (not).
    out.wanted = {std::max(0, scroll_px - view / 2), std::min(height, scroll_px + view + view / 2)};
    const SpanList missing = spans::subtract({out.wanted}, state.drawn);
    SpanList sorted_requested = requested;
    std::stable_sort(sorted_requested.begin(), sorted_requested.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    out.rest = spans::subtract(missing, sorted_requested);
    out.due = spans::subtract(missing, out.rest);
    // Rows drawn before this pass's diff are not blanked even when invalidated: they keep their
    // last pixels until a request covers them.
    out.blank = spans::intersect(spans::subtract(out.rest, drawn_before), visible);
    out.visible_due = spans::intersect(out.due, visible);
    // Chunks of an eighth of the view, at least 32 rows. Below the view they walk down with even
    // priority 2 × distance; above they walk up with odd priority, so at equal distance below goes
    // first. Example: view 800 at scroll 1000 gives [1800, 1900) 0, [900, 1000) 1, [1900, 2000)
    // 200.
    const std::int32_t chunk = std::max(32, view / 8);
    // With the view taken out, each piece lies wholly above or wholly below it.
    for (const Span& s : spans::subtract(out.due, {visible})) {
        if (s.start >= visible.end) {
            for (std::int32_t a = s.start; a < s.end; a += chunk)
                out.chunks.push_back(
                    {{a, std::min(a + chunk, s.end)}, 2 * (static_cast<std::int64_t>(a) - visible.end)});
        } else {
            for (std::int32_t e = s.end; e > s.start; e -= chunk)
                out.chunks.push_back(
                    {{std::max(e - chunk, s.start), e}, 2 * (static_cast<std::int64_t>(scroll_px) - e) + 1});
        }
    }
    std::stable_sort(out.chunks.begin(), out.chunks.end(),
                     [](const Schedule::Chunk& a, const Schedule::Chunk& b) { return a.priority < b.priority; });
    return out;
}

void record_mini(LayerState& state, const Tree& mini, std::span<const RecordEntry> entries, DeviceRect origin) {
    // Mini entries are stored like main ones and marked in mini_ids; apply_request drops them only
    // when a request holds them whole, and the next diff_record unmarks any id the main tree
    // records.
    for (const RecordEntry& e : entries) {
        const std::uint64_t id = entry_identity(mini, e);
        state.entries[id] = {e.hash,
                             {e.bounds.left - origin.left, e.bounds.top - origin.top, e.bounds.right - origin.left,
                              e.bounds.bottom - origin.top}};
        state.mini_ids.insert(id);
    }
}

std::optional<Span> trim(LayerState& state, const LayerPlacement& at, std::int32_t scroll_px) {
    const std::int64_t view = at.bottom - at.top;
    // Nothing is trimmed until more than eight views of rows are drawn; then rows and entries
    // outside three views above the scroll to four views past it are given up. Example: view 800,
    // scroll 5000 keeps [2600, 8200).
    if (spans::total(state.drawn) <= 8 * view) return std::nullopt;
    const Span keep{static_cast<std::int32_t>(std::max<std::int64_t>(0, scroll_px - 3 * view)),
                    static_cast<std::int32_t>(std::min<std::int64_t>(at.height, scroll_px + 4 * view))};
    state.drawn = spans::subtract(state.drawn, {{INT32_MIN, keep.start}, {keep.end, INT32_MAX}});
    std::erase_if(state.entries, [&](const auto& item) {
        return item.second.rect.bottom <= keep.start || item.second.rect.top >= keep.end;
    });
    // Mini ids without an entry go too; the returned span lets the caller trim the surface the
    // same way.
    if (state.entries.empty()) state.mini_ids.clear();
    else std::erase_if(state.mini_ids, [&](std::uint64_t id) { return !state.entries.contains(id); });
    return keep;
}

// ---- the compositor ---------------------------------------------------------------------------------

std::optional<LayerPlacement> split_dialog_scroll(const Host& host) {
    // None when no scroll area is active, there is no tree or its node lies outside it.
    if (!host.scroll.dialog_scroll.active || !host.tree || host.scroll.dialog_scroll.node >= host.tree->size())
        return std::nullopt;
    const Tree& tree = *host.tree;
    const float s = static_cast<float>(host.environment.dpi) / 96.0f;
    DeviceRect r = device_rect(tree.at(host.scroll.dialog_scroll.node).rect, s);
    std::optional<std::uint32_t> frame;
    // Walking up, each clip ancestor narrows the rect, and the nearest list or tree frame is
    // noted.
    for (std::optional<std::uint32_t> a = tree.at(host.scroll.dialog_scroll.node).parent; a && *a < tree.size();
         a = tree.at(*a).parent) {
        const Node& n = tree.at(*a);
        if (n.variant == "clip" || n.clip) clip_to(r, device_rect(n.rect, s));
        if (!frame && (n.variant == "frame:entry-list" || n.variant == "frame:view-tree" || n.variant == "frame:tree"))
            frame = *a;
    }
    LayerPlacement at;
    bool bottom_short = false, left_in = false, right_in = false;
    // Inside a frame the layer stays within its 1 DIP border; the flags note whether it falls
    // short of the inner bottom, left or right edge by more than a pixel.
    if (frame) {
        const Rect& f = tree.at(*frame).rect;
        const DeviceRect inner{round_i((f.x + 1) * s), round_i((f.y + 1) * s), round_i((f.x + f.w - 1) * s),
                               round_i((f.y + f.h - 1) * s)};
        clip_to(r, inner);
        at.framed = true;
        at.frame = *frame;
        bottom_short = r.bottom < inner.bottom - 1;
        left_in = r.left > inner.left + 1;
        right_in = r.right < inner.right - 1;
    }
    // Clipped away entirely: no layer.
    if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
    // Bottom corners get a 13 DIP radius only when the layer reaches the frame's bottom, and on
    // each side only when it also reaches that side.
    if (at.framed && !bottom_short) {
        at.bottom_left_radius = left_in ? 0 : 13 * s;
        at.bottom_right_radius = right_in ? 0 : 13 * s;
    }
    at.left = r.left;
    at.top = r.top;
    at.right = r.right;
    at.bottom = r.bottom;
    // The full scroll extent in device rows, never less than the visible part.
    at.height =
        std::max(ceil_i(tree.scroll_extent(host.scroll.dialog_scroll.node, host.scroll.dialog_scroll.offset) * s),
                 r.bottom - r.top);
    return at;
}

Status place_layer(Layer& objects, const LayerPlacement& at) {
    // Errors carry an empty label; the first failing setter ends the placement and leaves the rest
    // unset.
    auto check = [](d2d::HRESULT hr) -> Status {
        if (d2d::failed(hr)) return Error::hresult("", hr);
        return success();
    };
    // The layer visual sits at the view's top left in window device pixels; the clip is in the
    // visual's own coordinates, 0 to width by 0 to view height.
    TRY_STATUS(check(objects.layer_visual->SetOffsetX(static_cast<float>(at.left))));
    TRY_STATUS(check(objects.layer_visual->SetOffsetY(static_cast<float>(at.top))));
    d2d::RectangleClip& c = *objects.clip;
    TRY_STATUS(check(c.SetLeft(0)));
    TRY_STATUS(check(c.SetTop(0)));
    TRY_STATUS(check(c.SetRight(static_cast<float>(at.right - at.left))));
    TRY_STATUS(check(c.SetBottom(static_cast<float>(at.bottom - at.top))));
    TRY_STATUS(check(c.SetBottomLeftRadiusX(at.bottom_left_radius)));
    TRY_STATUS(check(c.SetBottomLeftRadiusY(at.bottom_left_radius)));
    TRY_STATUS(check(c.SetBottomRightRadiusX(at.bottom_right_radius)));
    TRY_STATUS(check(c.SetBottomRightRadiusY(at.bottom_right_radius)));
    return success();
}

// Replaces every object and field with a default Layer.
void release_bundle(Layer& objects) { objects = Layer{}; }

Status begin_layer_draw(Host& host, std::int32_t y0, std::int32_t y1, std::int32_t scroll_px) {
    WindowSurface& ws = host.painter.window_surface;
    // Only a composition surface holding layer objects can be drawn into.
    if (ws.mode != WindowSurface::Composition || !ws.composition) return Error::msg("no surface");
    Layer& layer = ws.composition->layer;
    if (layer.state == Layer::NoObjects) return no_layer();
    const LayerPlacement& at = layer.placement;
    const std::int32_t w = at.right - at.left;
    std::shared_ptr<d2d::DeviceContext> context;
    d2d::PointL offset;
    // The update covers rows [y0, y1) across the full width; BeginDraw returns the offset where
    // that region lands in the surface.
    const d2d::RectL update{0, y0, w, y1};
    if (d2d::HRESULT hr = layer.virtual_surface->BeginDraw(&update, &context, &offset); d2d::failed(hr)) {
        if (gpu::is_device_loss(hr)) gpu::device_lost(host.painter);
        return Error::hresult("BeginDraw", hr).context("BeginDraw on the layer");
    }
    Painter& p = host.painter;
    surface::use_surface_context(p, std::move(context), SurfaceKind::LayerVirtual);
    // Row y0 maps to window row at.top + y0 - scroll_px; the painter draws in window pixels,
    // shifted so they land at the offset BeginDraw gave.
    const std::int32_t top = y0 + at.top - scroll_px;
    p.begin_target({at.left, top, at.right, y1 + at.top - scroll_px}, at.left - offset.x, top - offset.y, 1);
    p.drawn_rect = {at.left, top, at.right, y1 + at.top - scroll_px};
    // Partial, as only this band was begun.
    p.full_draw = DrawCoverage::Partial;
    return success();
}

void set_layer_visuals(Host& host, bool on) {
    WindowSurface& ws = host.painter.window_surface;
    if (ws.mode != WindowSurface::Composition || !ws.composition) return;
    CompositionState& c = *ws.composition;
    Layer& layer = c.layer;
    if (layer.state == Layer::NoObjects) return;
    // Attaching adds the layer visual, then the bars relative to it; detaching removes the bars
    // first. The state changes only when both calls succeed.
    const bool attached = layer.state == Layer::Attached;
    if (on != attached) {
        if (on) {
            const bool ok = !d2d::failed(c.root_visual->AddVisual(layer.layer_visual, true, nullptr)) &&
                !d2d::failed(c.root_visual->AddVisual(layer.bars_visual, true, layer.layer_visual));
            if (ok) layer.state = Layer::Attached;
        } else {
            const bool ok = !d2d::failed(c.root_visual->RemoveVisual(layer.bars_visual)) &&
                !d2d::failed(c.root_visual->RemoveVisual(layer.layer_visual));
            if (ok) layer.state = Layer::Made;
        }
    }
    const LayerPlacement& at = layer.placement;
    // The layer's rect is presented in either case, and turning off also releases the objects.
    host.painter.pending_present.push_back({at.left, at.top, at.right, at.bottom});
    if (!on) release_bundle(layer);
}

bool compose_layers(Host& host, bool caret_visible, bool full_repaint) {
    const std::optional<LayerPlacement> found = split_dialog_scroll(host);
    // Without a placement nothing changes and the requests stay for a later pass.
    if (!found) return false;
    const LayerPlacement at = *found;
    WindowSurface& ws = host.painter.window_surface;
    // Without a composition surface, or when the objects cannot be made, the requests are dropped
    // and false is returned.
    if (ws.mode != WindowSurface::Composition || !ws.composition) {
        host.layer.request.reset();
        host.layer.request_below.reset();
        return false;
    }
    auto prepared = prepare_objects(host, at);
    if (!prepared) {
        host.layer.request.reset();
        host.layer.request_below.reset();
        return false;
    }
    const bool created = *prepared;
    // split_dialog_scroll already required an active scroll area.
    require(host.scroll.dialog_scroll.active != 0, "a scroll area");
    const Tree& tree = *host.tree;
    const std::uint64_t key = layer_key(tree, host.scroll.dialog_scroll.node);
    LayerState& state = take_state(host, key, created, full_repaint);

    Painter& p = host.painter;
    const float s = static_cast<float>(host.environment.dpi) / 96.0f;
    Theme theme = theme::for_frame(host.environment, host.frame.phases, host.transitions);
    theme.caret_visible = caret_visible ? 1 : 0;
    // Scroll offset in device rows; it places rows in window space and moves the content visual at
    // the end.
    const std::int32_t scroll_px = round_i(host.scroll.dialog_scroll.offset * s);
    const double t_record = budget_clock();

    // Record the layer's content and find what changed.
    const DeviceRect surface_rect{at.left, at.top - scroll_px, at.right, at.top - scroll_px + at.height};
    // surface_rect spans the whole content in window device pixels, so a record's bounds minus its
    // origin are layer rows.
    PaintRecord::begin(p, surface_rect, -host.scroll.dialog_scroll.offset);
    paint::paint_layer_tree(p, tree, host.scroll.dialog_scroll.node, theme);
    const std::vector<RecordEntry> entries = PaintRecord::finish(p);
    // Copied before the diff, so schedule can tell rows never drawn from rows invalidated now.
    const SpanList drawn_before = state.drawn;
    std::unordered_set<std::uint64_t> seen;
    diff_record(state, tree, entries, surface_rect, s, host.transitions, seen);
    if (host.layer.request)
        apply_request(state, seen, {floor_i(host.layer.request->first * s), ceil_i(host.layer.request->second * s)});
    const SpanList requested = requested_bands(host, s);
    const Schedule plan = schedule(state, at, scroll_px, requested, drawn_before);
    // Total blank rows, clamped to i32.
    host.layer.blank_height = static_cast<std::int32_t>(std::min<std::int64_t>(spans::total(plan.blank), INT32_MAX));
    if (!plan.blank.empty())
        probe_line("PROBE blank " + spans_text(plan.blank) + " view " +
                   pair_text(scroll_px, scroll_px + at.bottom - at.top) + " covered " + spans_text(requested) +
                   " drawn " + spans_text(state.drawn) + " content_h " + std::to_string(at.height) + "\n");
    // The queue is taken out so the next pass starts empty; these mini trees are recorded and
    // painted in this pass only.
    std::vector<MiniTree> minis = std::move(host.layer.mini_trees);
    // Cleared explicitly, since a moved-from vector's contents are not guaranteed.
    host.layer.mini_trees.clear();
    const double t_minis = budget_clock();
    for (const MiniTree& m : minis) {
        PaintRecord::begin(p, surface_rect, -host.scroll.dialog_scroll.offset);
        paint::paint_layer_tree(p, m.tree, m.root, theme);
        const std::vector<RecordEntry> mini_entries = PaintRecord::finish(p);
        // Recorded after the diff, so mini entries never invalidate rows themselves; their bands
        // were requested instead.
        record_mini(state, m.tree, mini_entries, surface_rect);
    }
    if (probe::enabled()) {
        std::string todo = spans_text(plan.due);
        probe_line("PROBE layer: new " + std::string(created ? "true" : "false") + " todo " + todo + " queue " +
                   std::to_string(minis.size()) + " need " + pair_text(plan.wanted.start, plan.wanted.end) + " off " +
                   std::to_string(scroll_px) + "\n");
    }

    // Draw: the visible rows at once, then chunks nearest first while the budget lasts.
    const double t_draw = budget_clock();
    bool stopped = false;
    // Visible due rows ignore the budget; only ranges whose draw succeeded join drawn.
    for (const Span& v : plan.visible_due)
        if (draw_range(host, theme, at, minis, v.start, v.end, scroll_px)) spans::insert(state.drawn, v.start, v.end);
    const double loop_start = budget_clock();
    for (const Schedule::Chunk& c : plan.chunks) {
        // Checked before each chunk, so the first chunk is drawn even after slow visible rows;
        // stopping sets the result.
        if (budget_clock() - loop_start >= BUDGET_MS) {
            stopped = true;
            break;
        }
        if (draw_range(host, theme, at, minis, c.rows.start, c.rows.end, scroll_px))
            spans::insert(state.drawn, c.rows.start, c.rows.end);
    }

    // Blank the visible rows that could not be drawn, give back far rows.
    const double t_blank = budget_clock();
    // Blank rows get only background so the view shows no stale pixels; a band that cannot begin
    // is skipped.
    for (const Span& b : plan.blank) {
        if (!begin_layer_draw(host, b.start, b.end, scroll_px)) continue;
        fill_range_background(host, theme, at, b.start, b.end, scroll_px);
        (void)surface::end_draw(p);
    }
    // The mini trees are done: their measured texts go to the cache before the trees are freed.
    for (MiniTree& m : minis) hand_texts_to_cache(m.tree);
    minis.clear();
    if (const std::optional<Span> keep = trim(state, at, scroll_px)) {
        // The kept band tells the virtual surface which rows to hold on to.
        const d2d::RectL kept{0, keep->start, at.right - at.left, keep->end};
        (void)ws.composition->layer.virtual_surface->Trim({&kept, 1});
    }

    // Scroll by moving the content, then the bars and the attachment.
    const double t_scroll = budget_clock();
    Layer& layer = ws.composition->layer;
    // Moving the content up by scroll_px shows layer row scroll_px at the layer's top; the rect is
    // presented only when the move took.
    if (!d2d::failed(layer.content_visual->SetOffsetY(static_cast<float>(-scroll_px))))
        p.pending_present.push_back({at.left, at.top, at.right, at.bottom});
    (void)draw_bars(host, state, theme);
    // Attached last, once the content and the bars are drawn.
    set_layer_visuals(host, true);
    const double t_end = budget_clock();
    probe_line("PROBE layer split: record " + ms_text(t_minis - t_record) + " record minis " +
               ms_text(t_draw - t_minis) + " draw " + ms_text(t_blank - t_draw) + " blank+trim " +
               ms_text(t_scroll - t_blank) + " bars " + ms_text(t_end - t_scroll) + "\n");
    // Only the budget asks for another frame: rows no request names stay missing until one does,
    // so asking for frames while they are missing would repaint at display rate for ever.
    return stopped;
}

}  // namespace layer

}  // namespace ft::ds
