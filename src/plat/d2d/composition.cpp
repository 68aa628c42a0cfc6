/*
 * Simulates DirectComposition on cairo. Surfaces keep their pixels in bands of BAND_ROWS rows,
 * created on first write. A draw copies the update rectangle into a scratch bitmap in BeginDraw
 * and back into the bands in EndDraw, and every change is recorded as damage on the surface.
 * Visuals form trees with offsets, transforms, clips and content, targets tie a root visual to a
 * window, and the device keeps weak references to its targets. Commit walks each live target,
 * recomposing the whole window or only the damaged rectangles, then clears the damage of every
 * surface it met.
 */
#include "plat/d2d/composition.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "plat/d2d/device.h"
#include "plat/ui_state.h"
#include "plat/window.h"

namespace ft::d2d {

namespace {

// Gives left,top,right,bottom, for trace lines.
std::string rect_text(const RectL& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
        std::to_string(r.bottom);
}

// Name for trace lines; Unknown and any value outside the enum give "unknown".
const char* alpha_text(AlphaMode a) {
    switch (a) {
    case AlphaMode::Premultiplied: return "premultiplied";
    case AlphaMode::Ignore: return "ignore";
    case AlphaMode::Straight: return "straight";
    case AlphaMode::Unknown: break;
    }
    return "unknown";
}

std::string id_text(std::uint64_t id) { return "#" + std::to_string(id); }

// The version of every visual tree: any change to a visual, clip, root or a virtual surface's
// size moves it on, and the next Commit then composes its targets whole.
std::atomic<std::uint64_t> tree_version{1};
// CompositionTarget::present compares this with the version it last composed, and any difference
// forces a full composition.
void tree_changed() { tree_version.fetch_add(1, std::memory_order_relaxed); }

// A change of more rectangles than this is kept as their union.
constexpr std::size_t MAX_DAMAGE_RECTS = 8;

// Empty or inverted rectangles are dropped. Up to MAX_DAMAGE_RECTS are kept apart; the next one
// folds the list and itself into one union at the front, so a ninth rectangle leaves a single
// rectangle covering all nine.
void add_damage(std::vector<RectL>& list, RectL r) {
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (list.size() < MAX_DAMAGE_RECTS) {
        list.push_back(r);
        return;
    }
    RectL& u = list.front();
    for (const RectL& d : list)
        u = {std::min(u.left, d.left), std::min(u.top, d.top), std::max(u.right, d.right),
             std::max(u.bottom, d.bottom)};
    u = {std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right), std::max(u.bottom, r.bottom)};
    list.resize(1);
}

// A rectangle whose bottom corners are quarter ellipses (a radius of 0 leaves a corner square).
void bottom_rounded_path(cairo_t* cr, RectF r, Point2F bl, Point2F br) {
    const double w = static_cast<double>(r.right) - r.left, h = static_cast<double>(r.bottom) - r.top;
    // Radii are clamped to half the width or height so the two corners never overlap: a
    // bottom-left radius of 8 on a 10-wide rectangle becomes 5.
    auto clamp_x = [&](float v) { return std::clamp<double>(v, 0, w / 2); };
    auto clamp_y = [&](float v) { return std::clamp<double>(v, 0, h / 2); };
    const double blx = clamp_x(bl.x), bly = clamp_y(bl.y), brx = clamp_x(br.x), bry = clamp_y(br.y);
    // The usual cubic Bézier factor for approximating a quarter ellipse, 4(√2 − 1)/3.
    constexpr double k = 0.5522847498307936;
    const double l = r.left, t = r.top, rt = r.right, b = r.bottom;
    cairo_move_to(cr, l, t);
    cairo_line_to(cr, rt, t);
    cairo_line_to(cr, rt, b - bry);
    // Curves from the right edge round to the bottom edge; with either radius 0 the corner is a
    // plain line.
    if (brx > 0 && bry > 0) cairo_curve_to(cr, rt, b - bry + k * bry, rt - brx + k * brx, b, rt - brx, b);
    else cairo_line_to(cr, rt, b);
    cairo_line_to(cr, l + blx, b);
    if (blx > 0 && bly > 0) cairo_curve_to(cr, l + blx - k * blx, b, l, b - bly + k * bly, l, b - bly);
    else cairo_line_to(cr, l, b);
    cairo_close_path(cr);
}

// Only BGRA with 8 bits per channel is accepted, and only with premultiplied or ignored alpha.
bool valid_format(DxgiFormat format, AlphaMode alpha) {
    return format == DxgiFormat::B8G8R8A8_UNORM && (alpha == AlphaMode::Premultiplied || alpha == AlphaMode::Ignore);
}

}  // namespace

// ---- surfaces ---------------------------------------------------------------------------------

CompositionSurface::CompositionSurface(std::shared_ptr<Device> rendering, std::uint32_t width, std::uint32_t height,
                                       AlphaMode alpha, bool is_virtual, PointL atlas_margin)
    : rendering_(std::move(rendering)),
      width_(width),
      height_(height),
      alpha_(alpha),
      virtual_(is_virtual),
      pixels_(rendering_ && rendering_->backend() == Backend::Pixels),
      margin_(atlas_margin),
      id_(next_object_id()) {}

// Copies the scroll rectangle's pixels by (dx, dy), writing only where the destination falls
// inside the moved scroll rectangle, the clip and the surface. With a 100x100 surface, no
// rectangles and dy = 10, `to` is {0, 10, 100, 100} and row 10 receives row 0.
HRESULT CompositionSurface::Scroll(const RectL* scroll, const RectL* clip, std::int32_t dx, std::int32_t dy) {
    const RectL whole{0, 0, static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_)};
    RectL s = scroll ? *scroll : whole;
    const RectL c = clip ? *clip : whole;
    trace_call(id_,
               "IDCompositionSurface::Scroll(" + rect_text(s) + " clip " + rect_text(c) + " by " + std::to_string(dx) +
                   "," + std::to_string(dy) + ")");
    if (HRESULT hr = fault_for("IDCompositionSurface::Scroll"); failed(hr)) return hr;
    // A surface between BeginDraw and EndDraw cannot scroll.
    if (drawing()) return DCOMPOSITION_ERROR_SURFACE_BEING_RENDERED;
    // Only the surface's own pixels move.
    s = {std::max(s.left, 0), std::max(s.top, 0), std::min(s.right, whole.right), std::min(s.bottom, whole.bottom)};
    // Where moved pixels land: the scroll rectangle moved, inside both rectangles and the surface.
    const RectL to{std::max({s.left + dx, s.left, c.left, 0}), std::max({s.top + dy, s.top, c.top, 0}),
                   std::min({s.right + dx, s.right, c.right, whole.right}),
                   std::min({s.bottom + dy, s.bottom, c.bottom, whole.bottom})};
    if (to.right <= to.left || to.bottom <= to.top) return S_OK;
    add_damage(damage_, to);
    const auto w = static_cast<std::size_t>(to.right - to.left);
    // Every source row is read into this buffer before any is written, so overlapping source and
    // destination rows are not overwritten before they are read.
    std::vector<std::uint32_t> rows(w * static_cast<std::size_t>(to.bottom - to.top), 0);
    for (std::int32_t y = to.top; y < to.bottom; ++y) {
        const std::int32_t from_y = y - dy;
        auto it = bands_.find(from_y / BAND_ROWS);
        // A source band never written leaves zeros in the buffer, so its rows land transparent.
        if (it == bands_.end()) continue;
        // Each band is flushed before its bytes are read directly and marked dirty after the
        // direct writes below, so cairo and the raw bytes agree.
        it->second.flush();
        const auto* from =
            reinterpret_cast<const std::uint32_t*>(it->second.data() + (from_y % BAND_ROWS) * it->second.stride());
        // Destination column to.left comes from column to.left - dx of row y - dy.
        std::copy_n(from + (to.left - dx), w, rows.data() + static_cast<std::size_t>(y - to.top) * w);
    }
    for (std::int32_t y = to.top; y < to.bottom; ++y) {
        Surface& b = band(y / BAND_ROWS);
        auto* dest = reinterpret_cast<std::uint32_t*>(b.data() + (y % BAND_ROWS) * b.stride());
        std::copy_n(rows.data() + static_cast<std::size_t>(y - to.top) * w, w, dest + to.left);
        b.mark_dirty();
    }
    return S_OK;
}

// A band spans the surface's full width and BAND_ROWS rows, and exists only once written; pixel
// and compose treat a missing band as transparent.
Surface& CompositionSurface::band(std::int32_t index) {
    auto it = bands_.find(index);
    if (it == bands_.end())
        it = bands_.emplace(index, Surface(static_cast<int>(width_), BAND_ROWS, Surface::Format::Bgra)).first;
    return it->second;
}

// Hands out a context on a fresh scratch bitmap the size of the update rectangle plus the
// surface's margin, and the margin as the drawing offset. With margin {12, 6} and update {0, 0,
// 50, 20}, the scratch is 62x26 and the caller must draw at (12, 6).
HRESULT CompositionSurface::BeginDraw(const RectL* update, std::shared_ptr<DeviceContext>* context, PointL* offset) {
    const RectL r =
        update ? *update : RectL{0, 0, static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_)};
    if (tracing()) trace_call(id_, "IDCompositionSurface::BeginDraw(" + rect_text(r) + ")");
    if (HRESULT hr = fault_for("IDCompositionSurface::BeginDraw"); failed(hr)) return hr;
    if (!context || !offset) return E_POINTER;
    // scratch_ marks an open draw, so a second BeginDraw before EndDraw is refused.
    if (scratch_) return DCOMPOSITION_ERROR_SURFACE_BEING_RENDERED;
    if (r.left < 0 || r.top < 0 || r.right > static_cast<std::int64_t>(width_) ||
        r.bottom > static_cast<std::int64_t>(height_) || r.left >= r.right || r.top >= r.bottom)
        return E_INVALIDARG;
    const auto w = static_cast<std::uint32_t>(r.right - r.left), h = static_cast<std::uint32_t>(r.bottom - r.top);
    BitmapProperties1 props{{DxgiFormat::B8G8R8A8_UNORM, alpha_}, 96, 96, BITMAP_OPTIONS_TARGET};
    scratch_ = std::make_shared<Bitmap>(
        SizeU{w + static_cast<std::uint32_t>(margin_.x), h + static_cast<std::uint32_t>(margin_.y)}, props);
    // Only the Pixels backend keeps band contents, so only it copies pixels in here and back out
    // in EndDraw.
    if (pixels_) {
        // The old pixels of the update rectangle, so that what is not drawn over stays.
        Surface& s = scratch_->pixels();
        s.flush();
        for (std::int32_t y = r.top; y < r.bottom; ++y) {
            auto it = bands_.find(y / BAND_ROWS);
            if (it == bands_.end()) continue;
            const Surface& b = it->second;
            b.flush();
            const auto* from = reinterpret_cast<const std::uint32_t*>(b.data() + (y % BAND_ROWS) * b.stride()) + r.left;
            auto* to = reinterpret_cast<std::uint32_t*>(s.data() + (y - r.top + margin_.y) * s.stride()) + margin_.x;
            std::copy_n(from, w, to);
        }
        s.mark_dirty();
    }
    // Each draw gets a new context, aimed at the scratch bitmap.
    scratch_context_ = std::make_shared<DeviceContext>(rendering_, rendering_->backend());
    scratch_context_->SetTarget(scratch_);
    // update_ tells EndDraw where to copy the scratch back.
    update_ = r;
    *context = scratch_context_;
    *offset = margin_;
    return S_OK;
}

// Copies the scratch rows, minus the margin, into the bands at the update rectangle, creating
// bands as needed. It then records the rectangle as damage and ends the draw.
HRESULT CompositionSurface::EndDraw() {
    if (tracing()) trace_call(id_, "IDCompositionSurface::EndDraw");
    if (HRESULT hr = fault_for("IDCompositionSurface::EndDraw"); failed(hr)) {
        // A failed EndDraw still ends the draw, whose pixels are lost.
        scratch_context_.reset();
        scratch_.reset();
        return hr;
    }
    if (!scratch_) return DCOMPOSITION_ERROR_SURFACE_NOT_BEING_RENDERED;
    if (pixels_) {
        const Surface& s = scratch_->pixels();
        s.flush();
        const auto w = static_cast<std::size_t>(update_.right - update_.left);
        for (std::int32_t y = update_.top; y < update_.bottom; ++y) {
            Surface& b = band(y / BAND_ROWS);
            const auto* from =
                reinterpret_cast<const std::uint32_t*>(s.data() + (y - update_.top + margin_.y) * s.stride()) +
                margin_.x;
            auto* to = reinterpret_cast<std::uint32_t*>(b.data() + (y % BAND_ROWS) * b.stride()) + update_.left;
            std::copy_n(from, w, to);
            b.mark_dirty();
        }
    }
    // Damage is added for every backend, so Commit redraws the region even when no pixels were
    // copied.
    add_damage(damage_, update_);
    scratch_context_.reset();
    scratch_.reset();
    return S_OK;
}

// Only virtual surfaces resize, and not during a draw. The band stride follows the width, so a new
// width drops every band; otherwise only bands starting at or past the new height go.
HRESULT CompositionSurface::Resize(std::uint32_t width, std::uint32_t height) {
    if (tracing()) trace_call(id_, "Resize(" + std::to_string(width) + "," + std::to_string(height) + ")");
    if (HRESULT hr = fault_for("Resize"); failed(hr)) return hr;
    if (!virtual_ || scratch_) return D2DERR_WRONG_STATE;
    tree_changed();
    if (width != width_) bands_.clear();
    width_ = width;
    height_ = height;
    // The band count, rounded up: a height of exactly 2 × BAND_ROWS keeps bands 0 and 1, and one
    // row more keeps band 2 as well. A kept band may reach past the height, and compose clips it.
    const auto last = static_cast<std::int32_t>((static_cast<std::int64_t>(height) + BAND_ROWS - 1) / BAND_ROWS);
    std::erase_if(bands_, [last](const auto& b) { return b.first >= last; });
    return S_OK;
}

// Drops every band whose rows meet no kept rectangle that is non-empty horizontally. An empty span
// drops all bands.
HRESULT CompositionSurface::Trim(std::span<const RectL> keep) {
    std::string text = "Trim(";
    for (const RectL& r : keep) text += "[" + rect_text(r) + "]";
    if (tracing()) trace_call(id_, text + ")");
    if (HRESULT hr = fault_for("Trim"); failed(hr)) return hr;
    if (!virtual_) return D2DERR_WRONG_STATE;
    tree_changed();
    std::erase_if(bands_, [&](const auto& b) {
        const std::int64_t top = static_cast<std::int64_t>(b.first) * BAND_ROWS, bottom = top + BAND_ROWS;
        for (const RectL& r : keep)
            if (r.left < r.right && r.top < bottom && top < r.bottom) return false;
        return true;
    });
    return S_OK;
}

// Coordinates outside the surface, or in a band never written, read as 0.
std::uint32_t CompositionSurface::pixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= static_cast<std::int64_t>(width_) || y >= static_cast<std::int64_t>(height_)) return 0;
    auto it = bands_.find(y / BAND_ROWS);
    return it == bands_.end() ? 0 : it->second.pixel(x, y % BAND_ROWS);
}

// Paints each band at its place below (x, y), clipped to the surface width and to the rows still
// inside the height. Nearest filtering keeps pixels unblended when a transform scales them.
void CompositionSurface::compose(cairo_t* cr, double x, double y) const {
    for (const auto& [index, b] : bands_) {
        b.flush();
        const double top = static_cast<double>(index) * BAND_ROWS;
        const double rows = std::min<double>(BAND_ROWS, static_cast<double>(height_) - top);
        if (rows <= 0) continue;
        // An opaque surface's alpha bytes mean nothing: its pixels are read as RGB24.
        cairo_surface_t* src = const_cast<Surface&>(b).get();
        cairo_surface_t* alias = nullptr;
        // The RGB24 view shares the band's bytes and is destroyed right after the paint.
        if (alpha_ == AlphaMode::Ignore) {
            alias = cairo_image_surface_create_for_data(const_cast<Surface&>(b).data(), CAIRO_FORMAT_RGB24, b.width(),
                                                        b.height(), b.stride());
            src = alias;
        }
        cairo_save(cr);
        cairo_rectangle(cr, x, y + top, width_, rows);
        cairo_clip(cr);
        cairo_set_source_surface(cr, src, x, y + top);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
        if (alias) cairo_surface_destroy(alias);
    }
}

// ---- clips, visuals and targets ------------------------------------------------------------------

HRESULT RectangleClip::set(const char* call, float& field, float v) {
    // Shared setter for a clip field; `call` names the method in both the trace and the fault
    // lookup.
    if (tracing()) trace_call(id_, std::string(call) + "(" + num(v) + ")");
    if (HRESULT hr = fault_for(call); failed(hr)) return hr;
    field = v;
    tree_changed();
    return S_OK;
}

HRESULT Visual::SetContent(CompositionSurfaceRef content) {
    if (tracing()) trace_call(id_, "SetContent(" + (content ? id_text(content->id()) : std::string("none")) + ")");
    if (HRESULT hr = fault_for("SetContent"); failed(hr)) return hr;
    // A null content removes it, and the visual then draws only its children.
    content_ = std::move(content);
    tree_changed();
    return S_OK;
}

HRESULT Visual::SetOffsetX(float x) {
    if (tracing()) trace_call(id_, "SetOffsetX(" + num(x) + ")");
    if (HRESULT hr = fault_for("SetOffsetX"); failed(hr)) return hr;
    offset_.x = x;
    tree_changed();
    return S_OK;
}

HRESULT Visual::SetOffsetY(float y) {
    if (tracing()) trace_call(id_, "SetOffsetY(" + num(y) + ")");
    if (HRESULT hr = fault_for("SetOffsetY"); failed(hr)) return hr;
    offset_.y = y;
    tree_changed();
    return S_OK;
}

HRESULT Visual::SetClip(RectangleClipRef clip) {
    if (tracing()) trace_call(id_, "SetClip(" + (clip ? id_text(clip->id()) : std::string("none")) + ")");
    if (HRESULT hr = fault_for("SetClip"); failed(hr)) return hr;
    clip_ = std::move(clip);
    tree_changed();
    return S_OK;
}

HRESULT Visual::AddVisual(const std::shared_ptr<Visual>& child, bool insert_above,
                          const std::shared_ptr<Visual>& reference) {
    if (tracing())
        trace_call(id_,
                   "AddVisual(" + (child ? id_text(child->id()) : std::string("none")) +
                       (insert_above ? " above " : " below ") +
                       (reference ? id_text(reference->id()) : std::string("none")) + ")");
    if (HRESULT hr = fault_for("AddVisual"); failed(hr)) return hr;
    // The child must exist, differ from this visual and have no parent yet, so a visual sits in
    // one tree at a time.
    if (!child || child.get() == this || child->parent_) return E_INVALIDARG;
    // Children are composed in list order, later ones over earlier ones. With no reference,
    // insert_above puts the child last (on top) and otherwise first. With a reference, the child
    // goes just after it (above) or just before it (below), and a reference not among the children
    // is an error.
    auto at = children_.end();
    if (reference) {
        at = std::find(children_.begin(), children_.end(), reference);
        if (at == children_.end()) return E_INVALIDARG;
        if (insert_above) ++at;
    } else if (!insert_above) {
        at = children_.begin();
    }
    children_.insert(at, child);
    child->parent_ = this;
    tree_changed();
    return S_OK;
}

HRESULT Visual::RemoveVisual(const std::shared_ptr<Visual>& child) {
    if (tracing()) trace_call(id_, "RemoveVisual(" + (child ? id_text(child->id()) : std::string("none")) + ")");
    if (HRESULT hr = fault_for("RemoveVisual"); failed(hr)) return hr;
    // Clearing the child's parent link lets it be added to another visual afterwards.
    auto at = std::find(children_.begin(), children_.end(), child);
    if (!child || at == children_.end()) return E_INVALIDARG;
    child->parent_ = nullptr;
    children_.erase(at);
    tree_changed();
    return S_OK;
}

// The matrix takes effect at the next composition, applied about the visual's offset.
HRESULT Visual::SetTransform(const Matrix3x2F& m) {
    trace_call(id_,
               "SetTransform(" + num(m.m11) + "," + num(m.m12) + "," + num(m.m21) + "," + num(m.m22) + "," + num(m.dx) +
                   "," + num(m.dy) + ")");
    if (HRESULT hr = fault_for("SetTransform"); failed(hr)) return hr;
    transform_ = m;
    tree_changed();
    return S_OK;
}

HRESULT Visual::SetBitmapInterpolationMode(InterpolationMode mode) {
    trace_call(id_, "SetBitmapInterpolationMode(" + std::to_string(static_cast<std::uint32_t>(mode)) + ")");
    if (HRESULT hr = fault_for("SetBitmapInterpolationMode"); failed(hr)) return hr;
    interpolation_ = mode;
    tree_changed();
    return S_OK;
}

// Paints content and then children in order, each child starting at this visual's position.
void Visual::compose(cairo_t* cr, double x, double y) const {
    x += offset_.x;
    y += offset_.y;
    cairo_save(cr);
    // The matrix's translation is the visual's position plus dx, dy, so x and y restart at 0
    // inside it.
    if (!transform_.is_identity()) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, transform_.m11, transform_.m12, transform_.m21, transform_.m22, x + transform_.dx,
                          y + transform_.dy);
        cairo_transform(cr, &m);
        x = 0;
        y = 0;
    }
    // The clip is in the visual's coordinates, and through cairo_save/cairo_restore it bounds the
    // content and every child but not the siblings.
    if (clip_) {
        const RectF c = clip_->rect();
        bottom_rounded_path(cr,
                            {static_cast<float>(x + c.left), static_cast<float>(y + c.top),
                             static_cast<float>(x + c.right), static_cast<float>(y + c.bottom)},
                            clip_->bottom_left_radius(), clip_->bottom_right_radius());
        cairo_clip(cr);
    }
    if (content_) content_->compose(cr, x, y);
    for (const auto& child : children_) child->compose(cr, x, y);
    cairo_restore(cr);
}

// Adds the damage of every surface in this subtree, moved by the summed offsets, and records those
// surfaces in `met`. Returns false when this visual or any descendant has a non-identity
// transform, because the rectangles then give no true window positions. Clips are not applied.
bool Visual::collect_damage(double x, double y, std::vector<RectL>& damage,
                            std::vector<CompositionSurface*>& met) const {
    x += offset_.x;
    y += offset_.y;
    bool known = transform_.is_identity();
    // Content at x = 10.5 with damage from 0 to 4 gives floor(10.5) − 1 = 9 to ceil(14.5) + 1 =
    // 16.
    if (content_) {
        met.push_back(content_.get());
        // A pixel more on each side: content at a fractional offset lands across pixel edges.
        for (const RectL& r : content_->damage())
            add_damage(damage,
                       {static_cast<std::int32_t>(std::floor(x + r.left)) - 1,
                        static_cast<std::int32_t>(std::floor(y + r.top)) - 1,
                        static_cast<std::int32_t>(std::ceil(x + r.right)) + 1,
                        static_cast<std::int32_t>(std::ceil(y + r.bottom)) + 1});
    }
    // The child call comes first, so it still runs after known is false: every surface must reach
    // `met` for Commit to clear its damage.
    for (const auto& child : children_) known = child->collect_damage(x, y, damage, met) && known;
    return known;
}

// A null root leaves the target composing to transparent.
HRESULT CompositionTarget::SetRoot(VisualRef root) {
    if (tracing()) trace_call(id_, "SetRoot(" + (root ? id_text(root->id()) : std::string("none")) + ")");
    if (HRESULT hr = fault_for("SetRoot"); failed(hr)) return hr;
    root_ = std::move(root);
    tree_changed();
    return S_OK;
}

// ---- the device ------------------------------------------------------------------------------------

Result<CompositionTargetRef> CompositionDevice::CreateTargetForHwnd(std::uint64_t window, bool topmost) {
    if (tracing()) trace_call(id_, "CreateTargetForHwnd(" + std::to_string(window) + (topmost ? " topmost)" : ")"));
    if (HRESULT hr = fault_for("CreateTargetForHwnd"); failed(hr)) return Error::hresult("CreateTargetForHwnd", hr);
    if (!win::IsWindow(window)) return Error::hresult("CreateTargetForHwnd", E_INVALIDARG);
    // targets_ holds weak pointers, so a target lives only while the caller keeps it; dead entries
    // are pruned here and in Commit.
    std::erase_if(targets_, [](const auto& t) { return t.expired(); });
    // One target per window and topmost flag, so the same window may have one of each.
    for (const auto& weak : targets_)
        if (auto t = weak.lock(); t->window() == window && t->topmost() == topmost)
            return Error::hresult("CreateTargetForHwnd", DCOMPOSITION_ERROR_WINDOW_ALREADY_COMPOSED);
    auto target = std::make_shared<CompositionTarget>(window, topmost);
    targets_.push_back(target);
    return target;
}

Result<VisualRef> CompositionDevice::CreateVisual() {
    // The visual is made before the fault check so the trace line carries its id; on a fault it is
    // dropped.
    auto visual = std::make_shared<Visual>();
    if (tracing()) trace_call(id_, "CreateVisual -> " + id_text(visual->id()));
    if (HRESULT hr = fault_for("CreateVisual"); failed(hr)) return Error::hresult("CreateVisual", hr);
    return visual;
}

Result<CompositionSurfaceRef> CompositionDevice::CreateSurface(std::uint32_t width, std::uint32_t height,
                                                               DxgiFormat format, AlphaMode alpha) {
    if (tracing())
        trace_call(
            id_,
            "CreateSurface(" + std::to_string(width) + "," + std::to_string(height) + " " + alpha_text(alpha) + ")");
    if (HRESULT hr = fault_for("CreateSurface"); failed(hr)) return Error::hresult("CreateSurface", hr);
    // Zero sizes, and formats valid_format refuses, are rejected.
    if (width == 0 || height == 0 || !valid_format(format, alpha)) return Error::hresult("CreateSurface", E_INVALIDARG);
    // Every other surface hands out its update rectangles at an offset inside a larger atlas, as
    // the desktop compositor does, so that drawing code cannot assume the offset is zero.
    const PointL margin = (++surfaces_made_ % 2 == 1) ? PointL{12, 6} : PointL{0, 0};
    auto surface = std::make_shared<CompositionSurface>(rendering_, width, height, alpha, false, margin);
    if (tracing()) trace_call(id_, "  -> " + id_text(surface->id()));
    return surface;
}

Result<CompositionSurfaceRef> CompositionDevice::CreateVirtualSurface(std::uint32_t width, std::uint32_t height,
                                                                      DxgiFormat format, AlphaMode alpha) {
    if (tracing())
        trace_call(id_,
                   "CreateVirtualSurface(" + std::to_string(width) + "," + std::to_string(height) + " " +
                       alpha_text(alpha) + ")");
    if (HRESULT hr = fault_for("CreateVirtualSurface"); failed(hr)) return Error::hresult("CreateVirtualSurface", hr);
    if (width == 0 || height == 0 || !valid_format(format, alpha))
        return Error::hresult("CreateVirtualSurface", E_INVALIDARG);
    // surfaces_made_ counts both kinds of surface, so the margin alternates across them: the
    // first, third and every other odd-numbered surface get {12, 6}.
    const PointL margin = (++surfaces_made_ % 2 == 1) ? PointL{12, 6} : PointL{0, 0};
    auto surface = std::make_shared<CompositionSurface>(rendering_, width, height, alpha, true, margin);
    if (tracing()) trace_call(id_, "  -> " + id_text(surface->id()));
    return surface;
}

Result<RectangleClipRef> CompositionDevice::CreateRectangleClip() {
    if (tracing()) trace_call(id_, "CreateRectangleClip");
    if (HRESULT hr = fault_for("CreateRectangleClip"); failed(hr)) return Error::hresult("CreateRectangleClip", hr);
    return std::make_shared<RectangleClip>();
}

namespace {

// Composes the target's tree into `rows` (width x height), over transparent black: all of it, or
// only inside the rectangles of `parts` (the rest of the rows kept).
void compose_rows(const CompositionTarget& target, std::uint32_t* rows, std::int32_t width, std::int32_t height,
                  const std::vector<RectL>* parts) {
    // Cairo draws straight into the caller's buffer, read as premultiplied ARGB32 with a stride of
    // width × 4 bytes.
    cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(rows),
                                                                 CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(image);
    // With parts, the clip is the union of the rectangles, and only that area is cleared and
    // redrawn. Without parts, the tree is composed over whatever the buffer holds, which both
    // callers fill with zeros first.
    if (parts) {
        for (const RectL& r : *parts) cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    if (target.root()) target.root()->compose(cr, 0, 0);
    cairo_destroy(cr);
    // Flushed before the cairo surface is destroyed, so every drawn pixel is in `rows`.
    cairo_surface_flush(image);
    cairo_surface_destroy(image);
}

}  // namespace

// Composes this target's tree into its cached buffer and hands the buffer to the window, all of it
// when needed and otherwise only the damaged parts.
void CompositionTarget::present(std::int32_t width, std::int32_t height, std::vector<CompositionSurface*>& met) {
    std::vector<RectL> damage;
    // Damage is collected before the size check, so `met` still lists this tree's surfaces when
    // the window has no area.
    const bool known = !root_ || root_->collect_damage(0, 0, damage, met);
    const std::uint64_t version = tree_version.load(std::memory_order_relaxed);
    if (width <= 0 || height <= 0) return;
    // A full composition is needed when a transform makes damage positions unknown, when any tree
    // changed since the last one, or when the window size changed. The cache then records the new
    // version and size.
    if (!known || version != composed_version_ || width != composed_width_ || height != composed_height_) {
        composed_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        compose_rows(*this, composed_.data(), width, height, nullptr);
        composed_width_ = width;
        composed_height_ = height;
        composed_version_ = version;
        win::ui::present_rows(window_, composed_.data(), width, height);
        return;
    }
    // Only the changed parts, inside the window; the window keeps the rest of what it was shown.
    RectL u{width, height, 0, 0};
    // Each rectangle is cut to the window and empty ones are removed, while u grows to their union
    // for present_rows: damage {-3, 5, 20, 10} in a 100x50 window becomes {0, 5, 20, 10}.
    std::erase_if(damage, [&](RectL& r) {
        r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
        if (r.left >= r.right || r.top >= r.bottom) return true;
        u = {std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
             std::max(u.bottom, r.bottom)};
        return false;
    });
    // No damage inside the window means nothing to present.
    if (damage.empty()) return;
    compose_rows(*this, composed_.data(), width, height, &damage);
    win::ui::present_rows(window_, composed_.data(), width, height, win::RECT{u.left, u.top, u.right, u.bottom});
}

// A fresh full composition that neither uses nor changes the target's cache; a non-positive size
// gives an empty vector.
std::vector<std::uint32_t> compose_target(const CompositionTarget& target, std::int32_t width, std::int32_t height) {
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(std::max(width, 0)) *
                                    static_cast<std::size_t>(std::max(height, 0)));
    if (width <= 0 || height <= 0) return rows;
    compose_rows(target, rows.data(), width, height, nullptr);
    return rows;
}

// Presents every live target at its window's current client size, then clears surface damage.
HRESULT CompositionDevice::Commit() {
    if (tracing()) trace_call(id_, "Commit");
    if (HRESULT hr = fault_for("Commit"); failed(hr)) return hr;
    ++commits_;
    std::erase_if(targets_, [](const auto& t) { return t.expired(); });
    // Damage is cleared only after all targets are presented, so a surface shown in two windows
    // reaches both.
    std::vector<CompositionSurface*> met;
    for (const auto& weak : targets_) {
        auto target = weak.lock();
        const auto size = win::ui::client_size(target->window());
        if (!size) continue;  // the window is gone
        target->present(size->x, size->y, met);
    }
    // Every target showing a surface has taken in its changes.
    for (CompositionSurface* s : met) s->clear_damage();
    return S_OK;
}

// The composition device draws surfaces through the given rendering device, whose backend decides
// whether surfaces keep pixels.
Result<CompositionDeviceRef> DCompositionCreateDevice2(const std::shared_ptr<Device>& rendering_device) {
    if (tracing()) trace_call(0, "DCompositionCreateDevice2");
    if (HRESULT hr = fault_for("DCompositionCreateDevice2"); failed(hr))
        return Error::hresult("DCompositionCreateDevice2", hr);
    return std::make_shared<CompositionDevice>(rendering_device);
}

}  // namespace ft::d2d
