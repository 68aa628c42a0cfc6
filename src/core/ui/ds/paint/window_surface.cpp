/*
 * Begins, ends and presents drawing on a window's target. begin_window_draw chooses composition or
 * software mode and makes the composition objects or software bitmaps when they are missing, stale
 * or the wrong size. It widens the damaged rectangle to the whole client while the target holds no
 * complete picture, then calls Painter::begin_target for the transform, clip and visible area.
 * end_draw pops the layer and clip, ends the surface or target draw and queues the rectangle in
 * pending_present; present then copies the queued rectangles with GDI or commits the composition.
 * Device loss goes through gpu::device_lost, while other composition failures switch the painter
 * to software.
 */
#include "core/ui/ds/paint/window_surface.h"

#include <algorithm>
#include <bit>

#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/paint/painter.h"

namespace ft::ds {

namespace {

// The error returned when EndDraw on the target or surface reports device loss.
Error device_lost_error() { return Error::msg("the graphics device was lost"); }

// True when the rectangle reaches every edge of a w by h client. For example, {0,0,800,600} with
// w=800 and h=600 counts as a whole-client draw, which lets end_draw mark the content valid.
bool covers_client(const DeviceRect& r, std::int32_t w, std::int32_t h) {
    return r.left <= 0 && r.top <= 0 && r.right >= w && r.bottom >= h;
}

// The composition objects' alpha mode: a transparent painter's pixels carry alpha.
d2d::AlphaMode alpha_for(bool transparent) {
    return transparent ? d2d::AlphaMode::Premultiplied : d2d::AlphaMode::Ignore;
}

// Reuses the software bitmaps when the painter is already in software mode and they are large
// enough; otherwise it makes new ones on the painter's own context. A full draw, with no clip and
// the whole client as the rectangle, happens when the bitmaps hold no complete picture or the
// damage covers the client. Otherwise the rectangle is drawn clipped, with offset 0, because the
// bitmap is addressed in client pixels.
Status software_draw(Painter& painter, DeviceRect& rect, std::int32_t w, std::int32_t h) {
    TRY_STATUS(surface::renew_device_context(painter));
    WindowSurface& ws = painter.window_surface;
    // std::max(w, 0) keeps a negative client size from wrapping to a huge unsigned value; for
    // example, w = -1 compares as 0.
    const bool keep = ws.mode == WindowSurface::Software && ws.software &&
        ws.software->width >= static_cast<std::uint32_t>(std::max(w, 0)) &&
        ws.software->height >= static_cast<std::uint32_t>(std::max(h, 0));
    if (!keep) {
        if (!painter.own_context) return Error::msg("no device context");
        std::uint32_t width = static_cast<std::uint32_t>(std::max(w, 0));
        std::uint32_t height = static_cast<std::uint32_t>(std::max(h, 0));
        // The bitmaps only grow: a window shrunk and grown back keeps them.
        if (ws.mode == WindowSurface::Software && ws.software) {
            // For example, bitmaps 1000 wide and a client now 1100 wide give new bitmaps max(1100,
            // 1000) = 1100 wide, so the bitmaps never get smaller than before.
            width = std::max(width, ws.software->width);
            height = std::max(height, ws.software->height);
        }
        auto targets = TRY(gpu::software_targets(*painter.own_context, width, height, painter.transparent != 0));
        // Resetting the whole WindowSurface also drops any composition state before the software
        // targets are installed.
        ws = WindowSurface{};
        ws.software = std::move(targets);
        ws.mode = WindowSurface::Software;
    }
    surface::target_software_bitmap(painter);
    if (!ws.software->content_valid || covers_client(rect, w, h)) {
        rect = {0, 0, w, h};
        painter.begin_target(rect, 0, 0, 0);
        // With the whole client being drawn, clearing the visible rectangle means nothing is
        // culled against it.
        painter.visible.reset();
        painter.full_draw = DrawCoverage::WholeClient;
    } else {
        painter.begin_target(rect, 0, 0, 1);
        painter.full_draw = DrawCoverage::Partial;
    }
    painter.drawn_rect = rect;
    return success();
}

// Makes the window's composition objects anew on the bundle. The call that failed and its code.
struct RebuildFailure {
    const char* call;
    Error error;
};

// Clears the window surface, then creates the target, visual and surface in that order, sets the
// surface as the visual's content and the visual as the target's root. It returns the first call
// that fails, with its error. Surface sizes are clamped to at least one pixel. The state is tagged
// with the bundle's generation so a later begin_window_draw can tell that it belongs to an older
// device, and content_valid starts false so the first draw covers the whole client.
std::optional<RebuildFailure> rebuild_composition(Painter& painter, const std::shared_ptr<GpuDevice>& bundle,
                                                  win::HWND window, std::int32_t w, std::int32_t h) {
    WindowSurface& ws = painter.window_surface;
    ws = WindowSurface{};
    d2d::CompositionDevice& dev = *bundle->composition_device;
    auto target = dev.CreateTargetForHwnd(window, true);
    if (!target) return RebuildFailure{"CreateTargetForHwnd", std::move(target).error()};
    auto visual = dev.CreateVisual();
    if (!visual) return RebuildFailure{"CreateVisual", std::move(visual).error()};
    auto made =
        dev.CreateSurface(static_cast<std::uint32_t>(std::max(w, 1)), static_cast<std::uint32_t>(std::max(h, 1)),
                          d2d::DxgiFormat::B8G8R8A8_UNORM, alpha_for(painter.transparent != 0));
    if (!made) return RebuildFailure{"CreateSurface", std::move(made).error()};
    if (d2d::HRESULT hr = (*visual)->SetContent(*made); d2d::failed(hr))
        return RebuildFailure{"SetContent", Error::hresult("SetContent", hr)};
    if (d2d::HRESULT hr = (*target)->SetRoot(*visual); d2d::failed(hr))
        return RebuildFailure{"SetRoot", Error::hresult("SetRoot", hr)};
    CompositionState c;
    c.width = w;
    c.height = h;
    c.generation = bundle->generation;
    c.composition_target = std::move(*target);
    c.root_visual = std::move(*visual);
    c.surface = std::move(*made);
    c.device = bundle;
    c.transparent = painter.transparent != 0;
    c.content_valid = false;
    ws.composition = std::move(c);
    ws.mode = WindowSurface::Composition;
    return std::nullopt;
}

std::uint32_t code_of(const Error& e) { return e.hresult_code(); }

}  // namespace

// The offset is where client pixel (0,0) sits in the target, counted negatively. origin is
// -offset/scale in scaled units, so the transform's translation s*origin comes back to -offset
// device pixels. For example, scale 2 and offset (10,4) give origin (-5,-2) and a translation of
// (-10,-4). visible is the rectangle in scaled units, so {0,0,200,100} at scale 2 gives
// {0,0,100,50}.
void Painter::begin_target(DeviceRect rect, std::int32_t offset_x, std::int32_t offset_y, std::uint8_t clip) {
    const float s = scale;
    origin.x = static_cast<float>(-offset_x) / s;
    origin.y = static_cast<float>(-offset_y) / s;
    target_rect = {rect.left - offset_x, rect.top - offset_y, rect.right - offset_x, rect.bottom - offset_y};
    target_offset.x = offset_x;
    target_offset.y = offset_y;
    clip_pushed = clip;
    // Only the painter's own context is begun here; a surface context is already drawing, because
    // the surface's BeginDraw handed it out.
    if (on_surface == 0 && target) target->BeginDraw();
    if (target) {
        if (clip) {
            // The clip is pushed under the identity transform, so target_rect is in the target's
            // device pixels.
            target->SetTransform(d2d::Matrix3x2F::identity());
            target->PushAxisAlignedClip({static_cast<float>(target_rect.left), static_cast<float>(target_rect.top),
                                         static_cast<float>(target_rect.right), static_cast<float>(target_rect.bottom)},
                                        d2d::AntialiasMode::Aliased);
        }
        // A transparent painter clears the target to zero alpha before anything is painted.
        if (transparent) target->Clear({0, 0, 0, 0});
        target->SetTransform({s, 0, 0, s, s * origin.x, s * origin.y});
    }
    // Resets the per-target drawing state: no layers, no groups and a single base opacity group.
    layer_stack.clear();
    group_depth = 0;
    opacity_groups.assign(1, OpacityGroup{});
    visible = Rect{static_cast<float>(rect.left) / s, static_cast<float>(rect.top) / s,
                   static_cast<float>(rect.right - rect.left) / s, static_cast<float>(rect.bottom - rect.top) / s};
}

namespace surface {

Status begin_window_draw(Painter& painter, win::HWND window, DeviceRect& rect) {
    const win::RECT client = TRY(win::GetClientRect(window));
    const std::int32_t w = client.right, h = client.bottom;
    // Software mode skips the empty-client check below; software_draw clamps negative sizes
    // itself.
    if (painter.software) return software_draw(painter, rect, w, h);

    if (w <= 0 || h <= 0) return Error::msg("the window has no client area");
    auto bundle = TRY(gpu::device());
    // A painter with no device, or with one from an older bundle generation, drops every
    // device-bound object before a new context is made.
    if (!painter.device || painter.device->generation != bundle->generation) drop_window_surface(painter);
    TRY_STATUS(renew_device_context(painter));

    WindowSurface& ws = painter.window_surface;
    bool rebuild = true;
    // A surface of the same size is kept as it is. A different size gets a new surface on the
    // existing root visual, and only if that fails is the whole composition rebuilt.
    if (ws.mode == WindowSurface::Composition && ws.composition && ws.composition->generation == bundle->generation) {
        if (ws.composition->width == w && ws.composition->height == h) rebuild = false;
        else rebuild = !create_surface(ws, w, h).ok();  // a failed resize rebuilds everything
    }
    if (rebuild) {
        if (auto failure = rebuild_composition(painter, bundle, window, w, h)) {
            painter.window_surface = WindowSurface{};
            // On device loss the painter goes through gpu::device_lost and returns the error;
            // painter.software is left unset.
            if (gpu::is_device_loss(code_of(failure->error))) {
                gpu::device_lost(painter);
                return std::move(failure->error);
            }
            // Composition does not work for this window: it draws in software from now on.
            painter.software = 1;
            // painter.software is now set, so this call takes the software branch at the top and
            // recurses only once.
            return begin_window_draw(painter, window, rect);
        }
    }

    CompositionState& c = *ws.composition;
    // As in software mode, the draw is full while the surface holds no complete picture or when
    // the damage covers the client.
    const bool full = !c.content_valid || covers_client(rect, w, h);
    if (full) rect = {0, 0, w, h};
    std::shared_ptr<d2d::DeviceContext> context;
    d2d::PointL offset;
    const d2d::RectL update{rect.left, rect.top, rect.right, rect.bottom};
    // BeginDraw hands out a context and the point in its backing where the update rectangle
    // starts.
    if (d2d::HRESULT hr = c.surface->BeginDraw(&update, &context, &offset); d2d::failed(hr)) {
        if (gpu::is_device_loss(hr)) gpu::device_lost(painter);
        return Error::hresult("BeginDraw on the surface", hr);
    }
    use_surface_context(painter, std::move(context), SurfaceKind::Window);
    // The offset passed is rect.left - offset.x, so target_rect.left becomes offset.x and client x
    // rect.left draws at the surface point BeginDraw gave. For example, rect.left=100 and
    // offset.x=0 give a target offset of 100.
    painter.begin_target(rect, rect.left - offset.x, rect.top - offset.y, 1);
    if (full) painter.visible.reset();
    painter.drawn_rect = rect;
    painter.full_draw = full ? DrawCoverage::WholeClient : DrawCoverage::Partial;
    return success();
}

// In record mode, the end of the target is mixed into the fingerprint instead of popping a layer.
// In normal drawing, a layer still pushed is popped along with its group depth and its opacity
// group. The clip is popped after that.
Status end_draw(Painter& painter) {
    if (painter.record) {
        // bit_cast gives the bits of the float 1.0f, which are widened to the 64-bit word that
        // gets recorded.
        const std::uint64_t word = std::bit_cast<std::uint32_t>(1.0f);
        painter.record->mix_op(RecordOp::EndOfTarget, word);
        painter.record->frame_words[1] = word;
    } else if (painter.layer_pushed) {
        if (painter.target) painter.target->PopLayer();
        painter.layer_pushed = 0;
        if (painter.group_depth > 0) --painter.group_depth;
        if (painter.opacity_groups.size() > 1) painter.opacity_groups.pop_back();
    }
    if (painter.clip_pushed) {
        if (painter.target) painter.target->PopAxisAlignedClip();
        painter.clip_pushed = 0;
    }

    d2d::HRESULT target_hr = d2d::S_OK, surface_hr = d2d::S_OK;
    WindowSurface& ws = painter.window_surface;
    // A surface draw ends on the surface whose BeginDraw handed out the context, as surface_kind
    // records it, and surface_kind goes back to Window. A layer surface is ended only while the
    // layer has objects, and a draw on the painter's own context ends through the target.
    if (painter.on_surface) {
        painter.on_surface = 0;
        const SurfaceKind kind = painter.surface_kind;
        painter.surface_kind = SurfaceKind::Window;
        if (ws.mode == WindowSurface::Composition && ws.composition) {
            Layer& layer = ws.composition->layer;
            d2d::CompositionSurface* s = nullptr;
            if (kind == SurfaceKind::Window) s = ws.composition->surface.get();
            else if (layer.state != Layer::NoObjects)
                s = kind == SurfaceKind::LayerVirtual ? layer.virtual_surface.get() : layer.bars_surface.get();
            if (s) surface_hr = s->EndDraw();
        }
    } else if (painter.target) {
        target_hr = painter.target->EndDraw();
    }

    const DeviceRect drawn = painter.drawn_rect;
    const DrawCoverage full = painter.full_draw;
    painter.full_draw = DrawCoverage::NotBegun;
    // Only a draw that was begun and ended without failure is queued. Resetting full_draw to
    // NotBegun first means a second end_draw queues nothing.
    if (!d2d::failed(target_hr) && !d2d::failed(surface_hr) && full != DrawCoverage::NotBegun) {
        if (ws.mode == WindowSurface::Software && ws.software) {
            painter.pending_present.push_back(drawn);
            if (full == DrawCoverage::WholeClient) ws.software->content_valid = true;
        } else if (ws.mode == WindowSurface::Composition && ws.composition) {
            painter.pending_present.push_back(drawn);
            if (full == DrawCoverage::WholeClient) ws.composition->content_valid = true;
        }
    }

    // After any draw the painter returns to its own context, including after a draw on a surface
    // context.
    painter.context = painter.own_context;
    painter.target = painter.own_context;

    // Device loss is checked before the plain failures so that it drops the device state.
    if (gpu::is_device_loss(target_hr) || gpu::is_device_loss(surface_hr)) {
        gpu::device_lost(painter);
        return device_lost_error();
    }
    if (d2d::failed(target_hr)) return Error::hresult("EndDraw", target_hr);
    if (d2d::failed(surface_hr)) return Error::hresult("EndDraw on the surface", surface_hr);
    return success();
}

Status present(Painter& painter, win::HWND window) {
    // A commit request alone forces a present, even when no rectangles are queued.
    const bool commit = painter.commit_requested != 0;
    painter.commit_requested = 0;
    if (painter.pending_present.empty() && !commit) return success();
    // The queue is taken into a local vector and cleared, so it is empty even when an error is
    // returned below; clearing after the move leaves the vector in a known empty state.
    const std::vector<DeviceRect> pending = std::move(painter.pending_present);
    painter.pending_present.clear();

    WindowSurface& ws = painter.window_surface;
    if (ws.mode == WindowSurface::Software) {
        const win::RECT client = TRY(win::GetClientRect(window));
        const win::HDC dc = win::GetDC(window);
        if (!dc) return Error::msg("GetDC failed");
        // Each rectangle is clamped to the current client, and empty ones are skipped.
        for (DeviceRect r : pending) {
            r.left = std::max(r.left, 0);
            r.top = std::max(r.top, 0);
            r.right = std::min(r.right, client.right);
            r.bottom = std::min(r.bottom, client.bottom);
            if (r.left < r.right && r.top < r.bottom) blit_rect(ws, dc, r);
        }
        win::ReleaseDC(window, dc);
    } else if (ws.mode == WindowSurface::Composition && ws.composition) {
        // The rectangles only said that something changed: the compositor shows the whole tree.
        if (d2d::HRESULT hr = ws.composition->device->composition_device->Commit(); d2d::failed(hr)) {
            if (gpu::is_device_loss(hr)) gpu::device_lost(painter);
            return Error::hresult("Commit", hr);
        }
    }
    return success();
}

// Copies the rectangle from the target bitmap to the same place in the readback bitmap, maps the
// readback bitmap and hands StretchDIBits a pointer to the rectangle's first pixel. If the copy or
// the map fails, it returns without drawing. The rectangle is clamped to the bitmap size first.
void blit_rect(WindowSurface& ws, win::HDC dc, DeviceRect r) {
    if (!ws.software) return;
    SoftwareTargets& t = *ws.software;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, static_cast<std::int32_t>(t.width));
    r.bottom = std::min(r.bottom, static_cast<std::int32_t>(t.height));
    if (r.left >= r.right || r.top >= r.bottom) return;
    const d2d::RectU source{static_cast<std::uint32_t>(r.left), static_cast<std::uint32_t>(r.top),
                            static_cast<std::uint32_t>(r.right), static_cast<std::uint32_t>(r.bottom)};
    if (d2d::failed(t.readback_bitmap->CopyFromBitmap({static_cast<float>(r.left), static_cast<float>(r.top)},
                                                      *t.target_bitmap, source)))
        return;
    d2d::MappedRect mapped;
    if (d2d::failed(t.readback_bitmap->Map(d2d::MapOptions::Read, &mapped))) return;
    win::BITMAPINFO info;
    // The DIB width is the row pitch in pixels, so each row advances by a full pitch; for example,
    // a pitch of 4096 bytes gives 1024. A negative height makes the DIB top-down.
    info.bmiHeader.biWidth = static_cast<std::int32_t>(mapped.pitch / 4);
    info.bmiHeader.biHeight = -(r.bottom - r.top);
    const std::uint8_t* bits =
        mapped.bits + static_cast<std::size_t>(r.top) * mapped.pitch + static_cast<std::size_t>(r.left) * 4;
    const int width = r.right - r.left, height = r.bottom - r.top;
    win::StretchDIBits(dc, r.left, r.top, width, height, 0, 0, width, height, bits, info, win::DIB_RGB_COLORS,
                       win::SRCCOPY);
    t.readback_bitmap->Unmap();
}

// Needs ws.composition to be present. It replaces only the surface on the existing root visual,
// keeping the state's transparency, and sets content_valid false so the next draw covers the whole
// client.
Status create_surface(WindowSurface& ws, std::int32_t w, std::int32_t h) {
    CompositionState& c = *ws.composition;
    auto made = c.device->composition_device->CreateSurface(static_cast<std::uint32_t>(std::max(w, 1)),
                                                            static_cast<std::uint32_t>(std::max(h, 1)),
                                                            d2d::DxgiFormat::B8G8R8A8_UNORM, alpha_for(c.transparent));
    if (!made) return std::move(made).error();
    if (d2d::HRESULT hr = c.root_visual->SetContent(*made); d2d::failed(hr)) return Error::hresult("SetContent", hr);
    c.surface = std::move(*made);
    c.width = w;
    c.height = h;
    c.content_valid = false;
    return success();
}

void drop_window_surface(Painter& painter) {
    WindowSurface& ws = painter.window_surface;
    // Detaching the root and committing takes the old surface out of the compositor's tree before
    // the objects are released.
    if (ws.composition && ws.composition->composition_target) {
        // Errors are of no use here: the objects go whatever the compositor says.
        (void)ws.composition->composition_target->SetRoot(nullptr);
        if (ws.composition->device) (void)ws.composition->device->composition_device->Commit();
    }
    ws = WindowSurface{};
    painter.device.reset();
    painter.own_context.reset();
    painter.solid_brushes.clear();
    painter.stop_collections.clear();
    painter.context_pool.clear();
    // Bitmaps, geometries, realizations and stroke styles belong to the old device and factory.
    painter.bitmap_cache.clear();
    painter.bitmap_bytes = 0;
    painter.icon_cache.clear();
    painter.realization_cache.clear();
    painter.icon_style.reset();
    painter.path_style.reset();
    painter.on_surface = 0;
    painter.pending_present.clear();
    painter.commit_requested = 0;
}

void use_surface_context(Painter& painter, std::shared_ptr<d2d::DeviceContext> context, SurfaceKind kind) {
    context->SetDpi(96, 96);
    painter.target = context;
    painter.context = std::move(context);
    painter.on_surface = 1;
    painter.surface_kind = kind;
}

void target_software_bitmap(Painter& painter) {
    WindowSurface& ws = painter.window_surface;
    // Does nothing unless the painter is in software mode, has its targets and has its own
    // context.
    if (ws.mode != WindowSurface::Software || !ws.software || !painter.own_context) return;
    painter.own_context->SetTarget(ws.software->target_bitmap);
    painter.target = painter.own_context;
    painter.context = painter.own_context;
}

}  // namespace surface

}  // namespace ft::ds
