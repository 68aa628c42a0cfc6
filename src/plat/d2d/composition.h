// The DirectComposition side of the drawing layer, shaped as the kit calls it: a composition
// target per window with its root visual; visuals with content, offsets, a rectangle clip and
// child visuals in z order; surfaces that hand out a device context for one update rectangle at
// a time; virtual surfaces kept in bands of rows that Trim gives back; and Commit, which composes
// every target's visual tree into its window's own pixels (shown by the headless screen and by
// the X11 back end alike).
//
// Every call can fail on demand through d2d::inject under its own name ("CreateTargetForHwnd",
// "CreateVisual", "CreateSurface", "CreateVirtualSurface", "CreateRectangleClip", "SetRoot",
// "SetContent", "SetOffsetX", "SetOffsetY", "SetClip", "SetTransform", "SetBitmapInterpolationMode",
// "AddVisual", "RemoveVisual", "SetLeft" and
// the other clip setters, "Resize", "Trim", "Commit", and a surface's
// "IDCompositionSurface::BeginDraw", "IDCompositionSurface::EndDraw" and
// "IDCompositionSurface::Scroll").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "plat/d2d/objects.h"
#include "plat/d2d/trace.h"
#include "plat/d2d/types.h"
#include "plat/result.h"

typedef struct _cairo cairo_t;

namespace ft::d2d {

class Device;
class DeviceContext;

inline constexpr HRESULT DCOMPOSITION_ERROR_WINDOW_ALREADY_COMPOSED = 0x88980800;
inline constexpr HRESULT DCOMPOSITION_ERROR_SURFACE_BEING_RENDERED = 0x88980801;
inline constexpr HRESULT DCOMPOSITION_ERROR_SURFACE_NOT_BEING_RENDERED = 0x88980802;

// RECT and POINT in device pixels.
struct RectL {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RectL&) const = default;
};
struct PointL {
    std::int32_t x = 0, y = 0;
    bool operator==(const PointL&) const = default;
};

// IDCompositionSurface, and with `is_virtual` IDCompositionVirtualSurface. Pixels are kept in
// bands of BAND_ROWS rows; a plain surface holds all of its bands, a virtual one only the bands
// that were drawn and not trimmed since.
class CompositionSurface {
public:
    static constexpr std::int32_t BAND_ROWS = 256;

    CompositionSurface(std::shared_ptr<Device> rendering, std::uint32_t width, std::uint32_t height, AlphaMode alpha,
                       bool is_virtual, PointL atlas_margin);
    std::uint64_t id() const { return id_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    AlphaMode alpha_mode() const { return alpha_; }
    bool is_virtual() const { return virtual_; }

    // BeginDraw(update rectangle or the whole surface, device context, offset): the context draws
    // into a part of the surface's atlas in which the update rectangle's top-left corner lies at
    // `offset`; the rectangle's old pixels are there to be drawn over.
    HRESULT BeginDraw(const RectL* update, std::shared_ptr<DeviceContext>* context, PointL* offset);
    HRESULT EndDraw();
    bool drawing() const { return scratch_ != nullptr; }
    // Scroll(scroll rectangle or the whole surface, clip rectangle or the whole surface, dx, dy):
    // the pixels of the scroll rectangle move by (dx, dy); only pixels inside both rectangles
    // are written, and those the move uncovers keep their old values.
    HRESULT Scroll(const RectL* scroll, const RectL* clip, std::int32_t dx, std::int32_t dy);

    // IDCompositionVirtualSurface: a new size keeps the rows that still fit; Trim keeps only the
    // bands that meet one of the rectangles.
    HRESULT Resize(std::uint32_t width, std::uint32_t height);
    HRESULT Trim(std::span<const RectL> keep);

    // The bands holding pixels (for tests: what Trim gave back).
    std::size_t band_count() const { return bands_.size(); }
    // One pixel, premultiplied 0xAARRGGBB (0 where no band holds it).
    std::uint32_t pixel(std::int32_t x, std::int32_t y) const;
    // Paints the surface's pixels with its top-left corner at (x, y) onto a Cairo context.
    void compose(cairo_t* cr, double x, double y) const;
    // The rectangles whose pixels changed (drawn or scrolled into) since the last Commit that
    // composed the surface, in the surface's pixels; Commit empties the list.
    const std::vector<RectL>& damage() const { return damage_; }
    void clear_damage() { damage_.clear(); }

private:
    Surface& band(std::int32_t index);

    std::shared_ptr<Device> rendering_;
    std::uint32_t width_, height_;
    AlphaMode alpha_;
    bool virtual_;
    bool pixels_;
    PointL margin_;
    std::uint64_t id_;
    std::map<std::int32_t, Surface> bands_;
    // While drawing: the atlas part handed out and the update rectangle.
    BitmapRef scratch_;
    std::shared_ptr<DeviceContext> scratch_context_;
    RectL update_;
    std::vector<RectL> damage_;
};
using CompositionSurfaceRef = std::shared_ptr<CompositionSurface>;

// IDCompositionRectangleClip: a rectangle whose bottom corners may be rounded (the top radii are
// never set by the kit and are left out).
class RectangleClip {
public:
    HRESULT SetLeft(float v) { return set("SetLeft", rect_.left, v); }
    HRESULT SetTop(float v) { return set("SetTop", rect_.top, v); }
    HRESULT SetRight(float v) { return set("SetRight", rect_.right, v); }
    HRESULT SetBottom(float v) { return set("SetBottom", rect_.bottom, v); }
    HRESULT SetBottomLeftRadiusX(float v) { return set("SetBottomLeftRadiusX", bottom_left_.x, v); }
    HRESULT SetBottomLeftRadiusY(float v) { return set("SetBottomLeftRadiusY", bottom_left_.y, v); }
    HRESULT SetBottomRightRadiusX(float v) { return set("SetBottomRightRadiusX", bottom_right_.x, v); }
    HRESULT SetBottomRightRadiusY(float v) { return set("SetBottomRightRadiusY", bottom_right_.y, v); }
    RectF rect() const { return rect_; }
    Point2F bottom_left_radius() const { return bottom_left_; }
    Point2F bottom_right_radius() const { return bottom_right_; }
    std::uint64_t id() const { return id_; }

private:
    HRESULT set(const char* call, float& field, float v);
    // The default clip lets everything through, as an unset DirectComposition clip does.
    RectF rect_{-FLOAT_MAX, -FLOAT_MAX, FLOAT_MAX, FLOAT_MAX};
    Point2F bottom_left_, bottom_right_;
    std::uint64_t id_ = next_object_id();
};
using RectangleClipRef = std::shared_ptr<RectangleClip>;

// IDCompositionVisual2.
class Visual : public std::enable_shared_from_this<Visual> {
public:
    HRESULT SetContent(CompositionSurfaceRef content);
    HRESULT SetOffsetX(float x);
    HRESULT SetOffsetY(float y);
    HRESULT SetClip(RectangleClipRef clip);
    // The visual's 2D transform (applied to its content and children, after the offset) and how
    // its content is sampled when scaled (the composition draws nearest neighbour either way).
    HRESULT SetTransform(const Matrix3x2F& transform);
    HRESULT SetBitmapInterpolationMode(InterpolationMode mode);
    // AddVisual(child, insert above, reference): with no reference the child goes on top of the
    // children (above) or beneath them; with one, right above or right below it.
    HRESULT AddVisual(const std::shared_ptr<Visual>& child, bool insert_above,
                      const std::shared_ptr<Visual>& reference);
    HRESULT RemoveVisual(const std::shared_ptr<Visual>& child);

    const CompositionSurfaceRef& content() const { return content_; }
    Point2F offset() const { return offset_; }
    const RectangleClipRef& clip() const { return clip_; }
    const Matrix3x2F& transform() const { return transform_; }
    InterpolationMode interpolation() const { return interpolation_; }
    // Bottom first.
    const std::vector<std::shared_ptr<Visual>>& children() const { return children_; }
    std::uint64_t id() const { return id_; }
    void compose(cairo_t* cr, double x, double y) const;
    // The window rectangles the changed parts of the contents below this visual (placed at
    // (x, y)) land on, and every surface met; false when a transform makes them unknown.
    bool collect_damage(double x, double y, std::vector<RectL>& damage, std::vector<CompositionSurface*>& met) const;

private:
    CompositionSurfaceRef content_;
    Point2F offset_;
    RectangleClipRef clip_;
    Matrix3x2F transform_;
    InterpolationMode interpolation_ = InterpolationMode::Linear;
    std::vector<std::shared_ptr<Visual>> children_;
    Visual* parent_ = nullptr;
    std::uint64_t id_ = next_object_id();
};
using VisualRef = std::shared_ptr<Visual>;

// IDCompositionTarget of one window.
class CompositionTarget {
public:
    CompositionTarget(std::uint64_t window, bool topmost) : window_(window), topmost_(topmost) {}
    HRESULT SetRoot(VisualRef root);
    const VisualRef& root() const { return root_; }
    std::uint64_t window() const { return window_; }
    bool topmost() const { return topmost_; }
    std::uint64_t id() const { return id_; }
    // Commit's work for this target at a client size of width x height: the whole tree composed
    // when the size or any visual, clip or root changed since the last time, else only where
    // surfaces changed, and that part shown in the window. The surfaces met are added to `met`.
    void present(std::int32_t width, std::int32_t height, std::vector<CompositionSurface*>& met);

private:
    std::uint64_t window_;
    bool topmost_;
    VisualRef root_;
    std::uint64_t id_ = next_object_id();
    // What the last Commit composed: the window's rows, their size, and the tree's version then.
    std::vector<std::uint32_t> composed_;
    std::int32_t composed_width_ = -1, composed_height_ = -1;
    std::uint64_t composed_version_ = 0;
};
using CompositionTargetRef = std::shared_ptr<CompositionTarget>;

// IDCompositionDesktopDevice, made over a Direct2D device that renders its surfaces.
class CompositionDevice {
public:
    explicit CompositionDevice(std::shared_ptr<Device> rendering) : rendering_(std::move(rendering)) {}
    const std::shared_ptr<Device>& rendering_device() const { return rendering_; }

    // One target per window: a second one while the first lives fails as on Windows.
    Result<CompositionTargetRef> CreateTargetForHwnd(std::uint64_t window, bool topmost);
    Result<VisualRef> CreateVisual();
    Result<CompositionSurfaceRef> CreateSurface(std::uint32_t width, std::uint32_t height, DxgiFormat format,
                                                AlphaMode alpha);
    Result<CompositionSurfaceRef> CreateVirtualSurface(std::uint32_t width, std::uint32_t height, DxgiFormat format,
                                                       AlphaMode alpha);
    Result<RectangleClipRef> CreateRectangleClip();
    // Composes every live target's visual tree into its window's pixels.
    HRESULT Commit();
    std::uint64_t commits() const { return commits_; }
    std::uint64_t id() const { return id_; }

private:
    std::shared_ptr<Device> rendering_;
    std::vector<std::weak_ptr<CompositionTarget>> targets_;
    std::uint64_t commits_ = 0;
    std::uint64_t surfaces_made_ = 0;
    std::uint64_t id_ = next_object_id();
};
using CompositionDeviceRef = std::shared_ptr<CompositionDevice>;

Result<CompositionDeviceRef> DCompositionCreateDevice2(const std::shared_ptr<Device>& rendering_device);

// The visual tree of a target composed over transparent black into premultiplied BGRA rows of
// `width` x `height` (what Commit puts into the window; benchmarks and tests call it directly).
std::vector<std::uint32_t> compose_target(const CompositionTarget& target, std::int32_t width, std::int32_t height);

}  // namespace ft::d2d
