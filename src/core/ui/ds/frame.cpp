// The frame paint of a kit window: one WM_PAINT, one frame. Every element painter first runs in
// record mode, which only fingerprints what would be drawn; the fingerprint is compared with the
// previous frame's, and only the rectangles that changed are drawn, in direct mode. A scroll of
// the dialog scroll area moves the retained pixels instead of redrawing them, unless the area is
// split into a layer of its own, which the layer compositor draws and scrolls after the window's
// pass. Failures never leave the frame: a failing call is dropped and the frame goes on with what
// still works.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <unordered_set>

#include "core/ui/ds/host.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/paint/damage.h"
#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/popup/layer.h"
#include "plat/clock.h"
#include "plat/display.h"
#include "plat/region.h"

namespace ft::ds {

namespace {

// A float to a device pixel, rounded to the nearest whole number (halfway away from zero), with
// saturation.
std::int32_t nearest(float v) { return to_i32(std::round(v)); }

bool covers(const DeviceRect& r, std::int32_t w, std::int32_t h) {
    return r.left <= 0 && r.top <= 0 && r.right >= w && r.bottom >= h;
}

win::RECT to_rect(const DeviceRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The update region's rectangles: none when the region is empty, its data changes between the
// two calls, or it holds more than four rectangles (the paint rectangle stands in for them).
std::vector<DeviceRect> update_rects(win::HWND window) {
    std::vector<DeviceRect> out;
    const win::HRGN region = win::CreateRectRgn(0, 0, 0, 0);
    win::GetUpdateRgn(window, region, false);
    const std::uint32_t size = win::GetRegionData(region, 0, nullptr);
    if (size > 32) {
        std::vector<std::uint8_t> data(size);
        if (win::GetRegionData(region, size, data.data()) == size) {
            std::uint32_t count = 0;
            std::memcpy(&count, data.data() + 8, 4);
            if (count <= 4 && 32 + 16ull * count <= size) {
                for (std::uint32_t i = 0; i < count; ++i) {
                    std::int32_t v[4];
                    std::memcpy(v, data.data() + 32 + 16 * i, 16);
                    out.push_back({v[0], v[1], v[2], v[3]});
                }
            }
        }
    }
    win::DeleteObject(region);
    return out;
}

// Copies the area's retained rows `dy` rows down (up when negative) inside the software bitmap.
// False when the pixels cannot be moved there.
bool move_software_pixels(Painter& painter, DeviceRect area, std::int32_t dy) {
    WindowSurface& ws = painter.window_surface;
    if (!ws.software || !ws.software->content_valid || !painter.own_context) return false;
    const SoftwareTargets& t = *ws.software;
    const DeviceRect clipped{std::max(area.left, 0), std::max(area.top, 0),
                             std::min(area.right, static_cast<std::int32_t>(t.width)),
                             std::min(area.bottom, static_cast<std::int32_t>(t.height))};
    const std::int32_t height = clipped.bottom - clipped.top;
    if (clipped.right <= clipped.left || height <= 0 || std::abs(dy) >= height) return true;
    const DeviceRect source{clipped.left, clipped.top + std::max(-dy, 0), clipped.right,
                            clipped.bottom - std::max(dy, 0)};
    const d2d::SizeU size{static_cast<std::uint32_t>(source.right - source.left),
                          static_cast<std::uint32_t>(source.bottom - source.top)};
    d2d::BitmapProperties1 props;
    props.pixel_format = {d2d::DxgiFormat::B8G8R8A8_UNORM,
                          t.transparent ? d2d::AlphaMode::Premultiplied : d2d::AlphaMode::Ignore};
    auto temp = painter.own_context->CreateBitmap(size, nullptr, 0, props);
    if (!temp) return true;
    const d2d::RectU from{static_cast<std::uint32_t>(source.left), static_cast<std::uint32_t>(source.top),
                          static_cast<std::uint32_t>(source.right), static_cast<std::uint32_t>(source.bottom)};
    if (d2d::failed((*temp)->CopyFromBitmap({0, 0}, *t.target_bitmap, from))) return true;
    (void)t.target_bitmap->CopyFromBitmap({static_cast<float>(source.left), static_cast<float>(source.top + dy)},
                                          **temp, {0, 0, size.width, size.height});
    return true;
}

// The veil of a disabled window in composition: one 8 x 8 surface of the veil colour, stretched
// over the client by its visual, so that the veil shows, hides and changes colour without
// repainting content. A failing call leaves the state unmarked, and the next frame tries again.
Status keep_scrim(Painter& painter, std::optional<Color> veil, std::int32_t w, std::int32_t h) {
    WindowSurface& ws = painter.window_surface;
    if (ws.mode != WindowSurface::Composition || !ws.composition) return success();
    CompositionState& c = *ws.composition;
    auto check = [](const char* call, d2d::HRESULT hr) -> Status {
        if (d2d::failed(hr)) return Error::hresult(call, hr);
        return success();
    };
    if (!veil) {
        if (c.scrim_visual && c.scrim) {
            TRY_STATUS(check("RemoveVisual", c.root_visual->RemoveVisual(c.scrim_visual)));
            c.scrim.reset();
            painter.commit_requested = 1;
        }
        return success();
    }
    if (c.scrim && c.scrim->colour == *veil && c.scrim->width == w && c.scrim->height == h) return success();
    if (!c.scrim_visual) {
        if (!c.device || !c.device->composition_device) return Error::msg("no composition device");
        d2d::CompositionDevice& device = *c.device->composition_device;
        auto visual = TRY(device.CreateVisual());
        auto surface = TRY(device.CreateSurface(8, 8, d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Premultiplied));
        TRY_STATUS(check("SetContent", visual->SetContent(surface)));
        TRY_STATUS(check("SetBitmapInterpolationMode",
                         visual->SetBitmapInterpolationMode(d2d::InterpolationMode::NearestNeighbor)));
        c.scrim_visual = std::move(visual);
        c.scrim_surface = std::move(surface);
        c.scrim_painted.reset();
    }
    if (c.scrim_painted != veil) {
        std::shared_ptr<d2d::DeviceContext> context;
        d2d::PointL at;
        TRY_STATUS(check("BeginDraw", c.scrim_surface->BeginDraw(nullptr, &context, &at)));
        const auto x = static_cast<float>(at.x), y = static_cast<float>(at.y);
        context->PushAxisAlignedClip({x, y, x + 8, y + 8}, d2d::AntialiasMode::Aliased);
        const float a = veil->alpha;
        context->Clear({veil->r / 255.0f * a, veil->g / 255.0f * a, veil->b / 255.0f * a, a});
        context->PopAxisAlignedClip();
        TRY_STATUS(check("EndDraw", c.scrim_surface->EndDraw()));
        c.scrim_painted = veil;
    }
    TRY_STATUS(check("SetTransform",
                     c.scrim_visual->SetTransform(d2d::Matrix3x2F::scale(static_cast<float>(std::max(w, 1)) / 8,
                                                                         static_cast<float>(std::max(h, 1)) / 8))));
    if (!c.scrim) TRY_STATUS(check("AddVisual", c.root_visual->AddVisual(c.scrim_visual, false, nullptr)));
    c.scrim = ScrimState{*veil, w, h};
    painter.commit_requested = 1;
    return success();
}

}  // namespace

std::int64_t caret_elapsed_ms(std::uint64_t since) {
    const std::uint64_t now = win::GetTickCount64();
    return now < since
        ? 0
        : static_cast<std::int64_t>(std::min<std::uint64_t>(now - since, std::numeric_limits<std::int64_t>::max()));
}

bool caret_phase_visible(std::int64_t elapsed_ms, std::uint32_t blink_ms) {
    if (blink_ms == 0 || blink_ms == 0xFFFFFFFF || elapsed_ms >= 5000) return true;
    return (std::max<std::int64_t>(elapsed_ms, 0) / blink_ms) % 2 == 0;
}

std::optional<std::uint32_t> Host::focused_text_field() const {
    return tree ? input::focused_text_field(*tree, keyboard.focus) : std::nullopt;
}

void Host::restart_caret_blink(win::HWND window) {
    const auto field = focused_text_field();
    if (!field) {
        caret.caret_since.reset();
        return;
    }
    caret.caret_element = *field;
    caret.caret_since = win::GetTickCount64();
    const std::uint32_t blink = win::GetCaretBlinkTime();
    if (blink != 0 && blink != 0xFFFFFFFF) (void)win::SetTimer(window, TIMER_CARET, blink);
}

// What one frame works out for the phases after the one that found it.
struct Host::FramePass {
    float s = 1;  // device pixels per DIP
    // The dialog scroll area draws on its own layer in this frame.
    bool split = false;
    // Begin: the update region's rectangles, the paint, the client in device pixels and in DIPs.
    std::vector<DeviceRect> updates;
    win::PAINTSTRUCT ps;
    std::int32_t w = 0, h = 0;
    DeviceRect whole;
    float width = 1, height = 1;
    bool laid_out = false;
    std::uint8_t caret = 1;
    // Record: whether everything is damaged, the veil of a disabled window, this frame's record.
    bool full = false;
    std::optional<Color> veil;
    std::vector<RecordEntry> entries;
    std::vector<DeviceRect> damage;
    std::int64_t pixels = 0;
};

namespace {

// The probe lines of one frame (FT_PROBE): every phase is stamped on the kit's clock as it ends,
// and the lines are written once, when the frame has been presented.
class FrameProbe {
public:
    enum Stamp : std::size_t {
        Start,
        Moved,
        Begun,
        Prepared,
        Recorded,
        Damaged,
        Drawn,
        Layered,
        Scrimmed,
        Presented,
        Count
    };

    FrameProbe() : on_(probe::enabled()) { stamp(Start); }
    bool on() const { return on_; }
    void stamp(Stamp at) {
        if (on_) at_[at] = clock::now();
    }
    // The record entries that are new or changed against the previous frame's.
    void changed(const std::vector<RecordEntry>& previous, const std::vector<RecordEntry>& entries, const Tree* tree) {
        if (!on_) return;
        std::map<std::pair<std::int32_t, std::uint32_t>, const RecordEntry*> before;
        for (const RecordEntry& e : previous) before[{e.key, e.occurrence}] = &e;
        for (const RecordEntry& e : entries) {
            auto it = before.find({e.key, e.occurrence});
            if (it != before.end() && it->second->hash == e.hash && it->second->bounds == e.bounds) continue;
            const std::string tag = e.key >= 0 && tree && static_cast<std::uint32_t>(e.key) < tree->size()
                ? std::string(tree->at(static_cast<std::uint32_t>(e.key)).tag)
                : "window";
            line("PROBE root changed: (%d, %u) %s %s\n", e.key, e.occurrence, tag.c_str(), rect_text(e.bounds).c_str());
        }
    }
    void merged(const std::vector<DeviceRect>& damage, const DeviceRect& painted) {
        if (!on_) return;
        std::string list;
        for (const DeviceRect& r : damage) list += (list.empty() ? "" : ", ") + rect_text(r);
        line("PROBE merged: [%s] forced+marked from %s\n", list.c_str(), rect_text(painted).c_str());
    }
    void print(bool laid_out, std::size_t parts, std::int64_t pixels, std::size_t groups) {
        if (!on_) return;
        line("PROBE split: root parts %.2f layer %.2f\n", span(Damaged, Drawn), span(Drawn, Layered));
        line(
            "PROBE paint: move %.2f begin %.2f layout %.2f%s record %.2f damage %.2f draw %.2f (%zu parts, %lld px) "
            "present %.2f total %.2f groups %zu\n",
            span(Start, Moved), span(Moved, Begun), span(Begun, Prepared), laid_out ? "*" : "",
            span(Prepared, Recorded), span(Recorded, Damaged), span(Damaged, Scrimmed), parts,
            static_cast<long long>(pixels), span(Scrimmed, Presented), span(Start, Presented), groups);
        std::fputs(text_.c_str(), stderr);
        text_.clear();
    }

private:
    double span(Stamp from, Stamp to) const { return at_[to] - at_[from]; }
    [[gnu::format(printf, 2, 3)]] void line(const char* format, ...) {
        std::va_list args, again;
        va_start(args, format);
        va_copy(again, args);
        const int n = std::vsnprintf(nullptr, 0, format, args);
        va_end(args);
        if (n > 0) {
            std::string out(static_cast<std::size_t>(n) + 1, '\0');
            std::vsnprintf(out.data(), out.size(), format, again);
            out.pop_back();
            text_ += out;
        }
        va_end(again);
    }

    bool on_;
    std::array<double, Count> at_{};
    std::string text_;
};

}  // namespace

void Host::paint_frame(win::HWND window) {
    FrameProbe probe;
    FramePass pass;
    pass.s = static_cast<float>(environment.dpi) / 96.0f;
    split_layer(pass);
    if (scroll.pending_move) move_scrolled_pixels(window, pass.s);
    probe.stamp(FrameProbe::Moved);
    begin_frame(window, pass);
    probe.stamp(FrameProbe::Begun);
    pass.laid_out = lay_out(pass.width, pass.height);
    painter.scale = pass.s;
    advance_effects();
    pass.caret = caret_phase(window);
    probe.stamp(FrameProbe::Prepared);
    record_frame(window, pass);
    probe.stamp(FrameProbe::Recorded);
    find_damage(pass);
    probe.changed(frame.previous_record, pass.entries, tree.get());
    pass.damage = damage::merge_rects(std::move(pass.damage), pass.whole);
    probe.stamp(FrameProbe::Damaged);
    probe.merged(pass.damage,
                 {pass.ps.rcPaint.left, pass.ps.rcPaint.top, pass.ps.rcPaint.right, pass.ps.rcPaint.bottom});
    draw_damage(window, pass);
    probe.stamp(FrameProbe::Drawn);
    if (pass.split) compose_layer(window, pass);
    probe.stamp(FrameProbe::Layered);
    (void)keep_scrim(painter, pass.veil, pass.w, pass.h);
    probe.stamp(FrameProbe::Scrimmed);
    win::EndPaint(window, pass.ps);
    (void)surface::present(painter, window);
    probe.stamp(FrameProbe::Presented);
    probe.print(pass.laid_out, pass.damage.size(), pass.pixels, pass.entries.size());
    keep_frame(pass);
    if (halo) paint_halo(window, pass.s);
    // Frame clock: keep ticking while something moves; the tick handling stops it.
    if (effects::animating(effect_state, transitions)) clock.start(window);
}

// Layer split: only while a layer is asked for, and only over a complete composed picture, the
// dialog scroll area goes on a layer of its own. The layer scrolls its content itself, so a
// pending move of the area's pixels is dropped. A frame without the split parks the layer's
// bookkeeping (the same area split again later gets its rows back) and takes the layer's visuals
// off the window, which then shows the area again: that frame repaints the whole client.
void Host::split_layer(FramePass& pass) {
    WindowSurface& ws = painter.window_surface;
    const bool composed = ws.mode == WindowSurface::Composition && ws.composition && ws.composition->content_valid;
    pass.split = layer.request && scroll.dialog_scroll.active && composed && layer::split_dialog_scroll(*this);
    layer.this_frame = pass.split ? 1 : 0;
    if (pass.split) {
        scroll.pending_move.reset();
        return;
    }
    const bool had_state = layer.state != nullptr;
    if (had_state) layer.parked_state = std::move(layer.state);
    if (ws.mode != WindowSurface::Composition || !ws.composition) return;
    CompositionState& c = *ws.composition;
    Layer& objects = c.layer;
    if (objects.state != Layer::Attached) return;
    if (had_state) {
        // Detached but kept, for the parked state's rows.
        if (!d2d::failed(c.root_visual->RemoveVisual(objects.bars_visual)) &&
            !d2d::failed(c.root_visual->RemoveVisual(objects.layer_visual)))
            objects.state = Layer::Made;
        const LayerPlacement& at = objects.placement;
        painter.pending_present.push_back({at.left, at.top, at.right, at.bottom});
    } else {
        layer::set_layer_visuals(*this, false);
    }
    frame.full_repaint = 1;
}

// Scroll move: the retained pixels of the dialog scroll area follow its content.
void Host::move_scrolled_pixels(win::HWND window, float s) {
    const PendingMove move = *scroll.pending_move;
    scroll.pending_move.reset();
    if (tree && move.element < tree->size()) {
        const Rect r = tree->at(move.element).rect;
        const DeviceRect area{nearest(s * r.x), nearest(s * r.y), nearest(s * (r.x + r.w)), nearest(s * (r.y + r.h))};
        const win::RECT area_rect = to_rect(area);
        const std::int32_t dy = -nearest(s * move.delta);
        if (std::abs(static_cast<std::int64_t>(dy)) >= area.bottom - area.top) {
            win::InvalidateRect(window, &area_rect, false);
            frame.forced_damage.push_back(area);
        } else if (dy != 0) {
            const win::HRGN update = win::CreateRectRgn(0, 0, 0, 0);
            win::GetUpdateRgn(window, update, false);
            const win::HRGN moved = win::CreateRectRgnIndirect(area_rect);
            win::CombineRgn(moved, moved, update, win::RGN_AND);
            win::OffsetRgn(moved, 0, dy);
            const WindowSurface& ws = painter.window_surface;
            bool kept = false;
            if (ws.mode == WindowSurface::Composition && ws.composition && ws.composition->content_valid &&
                ws.composition->surface) {
                const d2d::RectL rect{area.left, area.top, area.right, area.bottom};
                kept = !d2d::failed(ws.composition->surface->Scroll(&rect, &rect, 0, dy));
            } else if (ws.mode == WindowSurface::Software) {
                kept = move_software_pixels(painter, area, dy);
            }
            if (kept) {
                painter.pending_present.push_back(area);
                const DeviceRect strip = dy < 0 ? DeviceRect{area.left, area.bottom + dy, area.right, area.bottom}
                                                : DeviceRect{area.left, area.top, area.right, area.top + dy};
                const win::RECT strip_rect = to_rect(strip);
                win::InvalidateRect(window, &strip_rect, false);
                const std::size_t forced = frame.forced_damage.size();
                for (std::size_t i = 0; i < forced; ++i)
                    frame.forced_damage.push_back(PaintRecord::shifted_into(frame.forced_damage[i], area, dy));
                frame.forced_damage.push_back(strip);
                scroll.scroll_move = ScrollMove{area, dy};
            } else {
                win::InvalidateRect(window, &area_rect, false);
                frame.forced_damage.push_back(area);
            }
            win::InvalidateRgn(window, update, false);
            win::InvalidateRgn(window, moved, false);
            win::DeleteObject(update);
            win::DeleteObject(moved);
        }
    }
    scroll.invalidate_scrollbars(window, scroll_context());
}

// Begin: the update region is read before BeginPaint validates it.
void Host::begin_frame(win::HWND window, FramePass& pass) {
    pass.updates = update_rects(window);
    win::BeginPaint(window, pass.ps);
    if (auto client = win::GetClientRect(window))
        pass.w = client->right - client->left, pass.h = client->bottom - client->top;
    pass.whole = {0, 0, pass.w, pass.h};
    pass.width = static_cast<float>(std::max(pass.w, 1)) / pass.s;
    pass.height = static_cast<float>(std::max(pass.h, 1)) / pass.s;
}

// Layout, unless a scroll moved the geometry since the last one; the dialog scroll area keeps its
// offset inside its new content. Whether the tree was laid out.
bool Host::lay_out(float width, float height) {
    bool laid_out = false;
    if (frame.geometry_moved) {
        frame.geometry_moved = 0;
    } else if (!frame.layout_valid && tree) {
        layout::layout_tree(*tree, environment, width, height);
        laid_out = true;
        if (scroll.dialog_scroll.active && scroll.dialog_scroll.node < tree->size()) {
            Tree& t = *tree;
            const std::uint32_t area = scroll.dialog_scroll.node;
            const Rect r = t.at(area).rect;
            const std::vector<std::uint32_t> below = t.descendants(area);
            float bottom = r.y;
            for (std::size_t i = 1; i < below.size(); ++i)
                bottom = std::max(bottom, t.at(below[i]).rect.y + t.at(below[i]).rect.h);
            const float room = bottom + layout::insets(t.at(area), environment).bottom - (r.y + r.h);
            const float laid = t.layout_env ? static_cast<float>(t.layout_env->dpi) / 96.0f : 1.0f;
            float offset = std::min(std::max(room, 0.0f), std::max(scroll.dialog_scroll.offset, 0.0f));
            offset = static_cast<float>(nearest(offset * laid)) / laid;
            for (std::size_t i = 1; i < below.size(); ++i) {
                t.at(below[i]).rect.y -= offset;
                t.at(below[i]).layout_rect.y -= offset;
            }
            scroll.dialog_scroll.offset = offset;
        }
    }
    frame.layout_valid = 1;
    return laid_out;
}

// Frame time and effects: the phases the painters see, and the finished runs dropped.
void Host::advance_effects() {
    double now = frame_time ? *frame_time : clock::now();
    frame_time.reset();
    // Frame times handed to painters never decrease.
    if (std::isnan(now) || now < last_frame_time) now = last_frame_time;
    last_frame_time = now;
    transitions.now = now;
    static const std::unordered_set<std::uint32_t> no_held;
    const std::unordered_set<std::uint32_t>& held = effect_state.app_inactive ? no_held : effect_state.held_elements;
    const std::uint8_t settle = effect_state.app_inactive ? 1 : 0;
    frame.phases.clear();
    std::vector<bool> finished;
    for (const EffectRun& run : effect_state.effects) {
        const motion::EffectProgress p = motion::effect_finished(held, settle, run, now, environment.reduce_motion);
        frame.phases.push_back({run.kind, run.node, p.phase});
        finished.push_back(p.finished);
    }
    std::size_t at = 0;
    std::erase_if(effect_state.effects, [&](const EffectRun&) { return finished[at++]; });
    last_effect_time = now;
}

// Caret: whether the focused text field's caret shows in this frame (1) or not (0).
std::uint8_t Host::caret_phase(win::HWND window) {
    std::uint8_t shown = 1;
    if (const auto field = focused_text_field()) {
        if (!caret.caret_since || caret.caret_element != *field) restart_caret_blink(window);
        if (caret.caret_since)
            shown = caret_phase_visible(caret_elapsed_ms(*caret.caret_since), win::GetCaretBlinkTime()) ? 1 : 0;
    }
    return shown;
}

// Record: the frame's content fingerprinted, nothing drawn.
void Host::record_frame(win::HWND window, FramePass& pass) {
    const WindowSurface& ws = painter.window_surface;
    const bool valid = ws.mode == WindowSurface::Composition ? ws.composition && ws.composition->content_valid
        : ws.mode == WindowSurface::Software                 ? ws.software && ws.software->content_valid
                                                             : false;
    pass.full = frame.full_repaint || ClientSize{pass.w, pass.h} != frame.last_client_size || !valid;
    frame.full_repaint = 0;
    PaintRecord::begin(painter, pass.whole, scroll.dialog_scroll.active ? -scroll.dialog_scroll.offset : -0.0f);
    pass.veil = paint_content(window, pass.caret, pass.width, pass.height);
    pass.entries = PaintRecord::finish(painter);
}

// Damage: what changed against the previous record, the forced rectangles, the update region
// unless it covers the client, and the dialog scroll area when its offset changed unmoved. Not yet
// merged.
void Host::find_damage(FramePass& pass) {
    const std::optional<ScrollMove> moved = std::exchange(scroll.scroll_move, std::nullopt);
    std::vector<DeviceRect>& damage = pass.damage;
    if (pass.full) {
        damage = {pass.whole};
    } else {
        std::optional<PaintRecord::Moved> shift;
        if (moved) shift = PaintRecord::Moved{moved->area, moved->dy};
        damage = damage::merge_rects(PaintRecord::damage(frame.previous_record, pass.entries, pass.whole, shift),
                                     pass.whole);
    }
    damage.insert(damage.end(), frame.forced_damage.begin(), frame.forced_damage.end());
    frame.forced_damage.clear();
    const win::RECT& paint = pass.ps.rcPaint;
    const std::vector<DeviceRect> painted = pass.updates.empty()
        ? std::vector<DeviceRect>{{paint.left, paint.top, paint.right, paint.bottom}}
        : pass.updates;
    if (std::none_of(painted.begin(), painted.end(), [&](const DeviceRect& r) { return covers(r, pass.w, pass.h); })) {
        // The layer draws its scroll bars itself: what Windows marked on them alone is not the window's.
        const std::vector<DeviceRect> bars =
            pass.split ? scroll.scrollbar_rects(tree.get(), environment.dpi) : std::vector<DeviceRect>{};
        for (const DeviceRect& r : painted)
            if (!pass.split || damage::outside_rects(bars, r)) damage.push_back(r);
    }
    // A split area scrolls on its layer: the window holds none of its pixels.
    if (!pass.split && scroll.dialog_scroll.active && scroll.painted_scroll.active &&
        scroll.painted_scroll.node == scroll.dialog_scroll.node &&
        scroll.painted_scroll.offset != scroll.dialog_scroll.offset && !moved && tree &&
        scroll.dialog_scroll.node < tree->size()) {
        const Rect r = tree->at(scroll.dialog_scroll.node).rect;
        const float s = pass.s;
        damage.push_back({to_i32(std::floor(s * r.x)), to_i32(std::floor(s * r.y)), to_i32(std::ceil(s * (r.x + r.w))),
                          to_i32(std::ceil(s * (r.y + r.h)))});
    }
}

// Draw: each damaged rectangle in direct mode (the whole client when one covers it).
void Host::draw_damage(win::HWND window, FramePass& pass) {
    const std::int32_t w = pass.w, h = pass.h;
    for (const DeviceRect& r : pass.damage) {
        pass.pixels += static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
        DeviceRect rect = covers(r, w, h) ? DeviceRect{0, 0, std::max(w, 1), std::max(h, 1)} : r;
        if (!surface::begin_window_draw(painter, window, rect)) continue;
        (void)paint_content(window, pass.caret, pass.width, pass.height);
        if (surface::end_draw(painter)) continue;
        // The device is gone or the surface broke: a new painter on the thread's current device,
        // and the whole window again in the next frame.
        auto device = gpu::device();
        if (!device) continue;
        auto fresh = Painter::create(*device, false);
        if (!fresh) continue;
        painter = std::move(*fresh);
        painter.scale = pass.s;
        frame.full_repaint = 1;
        win::InvalidateRect(window, nullptr, false);
    }
}

// Layer: the split area's own pass, after the window's; it asks for another frame while rows it
// wants are left undrawn.
void Host::compose_layer(win::HWND window, const FramePass& pass) {
    layer.blank_height = 0;
    if (layer::compose_layers(*this, pass.caret != 0, pass.full)) win::InvalidateRect(window, nullptr, false);
}

// Bookkeeping: what the next frame compares with.
void Host::keep_frame(FramePass& pass) {
    frame.previous_record = std::move(pass.entries);
    frame.last_client_size = {pass.w, pass.h};
    scroll.painted_scroll = scroll.dialog_scroll;
}

// Halo: the popup's tree once more, behind it and reaching past its edges.
void Host::paint_halo(win::HWND window, float s) {
    const auto placed = win::GetWindowRect(window);
    if (!placed) return;
    const float reach = std::ceil(halo->extent * s);
    const std::int32_t m = std::isnan(reach) ? 0
        : reach > 2147483520.0f              ? 2147483647
                                             : static_cast<std::int32_t>(reach);
    const std::int64_t hw = std::int64_t{placed->right} - placed->left + 2ll * m;
    const std::int64_t hh = std::int64_t{placed->bottom} - placed->top + 2ll * m;
    if (!(hw > 2ll * m && hh > 2ll * m && hw <= INT32_MAX && hh <= INT32_MAX)) return;
    const Theme theme = theme::for_frame(environment, frame.phases, transitions);
    std::uint32_t flags = win::SWP_NOACTIVATE;
    if (win::IsWindowVisible(window)) flags |= win::SWP_SHOWWINDOW;
    (void)win::SetWindowPos(halo->window, window, placed->left - m, placed->top - m, static_cast<std::int32_t>(hw),
                            static_cast<std::int32_t>(hh), flags);
    Painter& hp = halo->painter;
    hp.scale = s;
    DeviceRect rect{0, 0, static_cast<std::int32_t>(hw), static_cast<std::int32_t>(hh)};
    if (!surface::begin_window_draw(hp, halo->window, rect)) return;
    // The tree lands m pixels inside the halo on every side.
    hp.origin.x += static_cast<float>(m) / s;
    hp.origin.y += static_cast<float>(m) / s;
    if (hp.target) hp.target->SetTransform({s, 0, 0, s, s * hp.origin.x, s * hp.origin.y});
    hp.visible.reset();
    hp.high_contrast = theme.high_contrast == 1 ? 1 : 0;
    if (tree) {
        const std::optional<std::uint32_t> clip =
            scroll.dialog_scroll.active ? std::optional<std::uint32_t>(scroll.dialog_scroll.node) : std::nullopt;
        paint::paint_tree(hp, *tree, theme, clip);
    }
    (void)surface::end_draw(hp);
    (void)surface::present(hp, halo->window);
}

}  // namespace ft::ds
