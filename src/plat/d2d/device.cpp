/*
 * Direct2D drawing on top of Cairo. Each creating call first asks fault_for, under its own name,
 * whether to fail, so that tests can force any step to fail. A DeviceContext builds a Cairo
 * context on its target in rebuild_cairo, and only for the Pixels back end, a target bitmap, or a
 * command list still recording. Without that context, drawing calls only trace. Each drawing call
 * traces itself, writes its arguments as words into the key of the list being recorded (key_call)
 * or calls unkey_call when they are not plain values, then runs prepare and paints. Clips and
 * layers are kept on pushed_ in step with Cairo's save/restore and groups, and EndDraw unwinds any
 * left open.
 */
#include "plat/d2d/device.h"

#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace ft::d2d {

namespace {

// Text forms used in trace lines; a missing brush reads as "none".
std::string rect_text(RectF r) { return num(r.left) + "," + num(r.top) + "," + num(r.right) + "," + num(r.bottom); }
std::string point_text(Point2F p) { return num(p.x) + "," + num(p.y); }
std::string brush_text(const BrushRef& b) { return b ? b->describe() : std::string("none"); }

Error hr_error(std::string_view call, HRESULT hr) { return Error::hresult(call, hr); }

// Cairo's xx, yx, xy, yy, x0, y0 take m11, m12, m21, m22, dx, dy in that order. A point (x, y)
// then maps to (m11·x + m21·y + dx, m12·x + m22·y + dy), the same row-vector mapping Direct2D
// uses.
cairo_matrix_t cairo_of(const Matrix3x2F& m) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    return c;
}

// A rounded rectangle as four lines and four quarter ellipses (cubic approximations).
void rounded_path(cairo_t* cr, RectF r, float rx, float ry) {
    // Width and height may be negative for a flipped rectangle, so the radius limits use their
    // absolute values.
    const double w = r.right - r.left, h = r.bottom - r.top;
    // Each radius is clamped to [0, half the side]; for example a 10-wide rectangle asked for rx 8
    // gets ax 5, and a negative radius becomes 0.
    const double ax = std::clamp<double>(rx, 0, std::abs(w) / 2), ay = std::clamp<double>(ry, 0, std::abs(h) / 2);
    // If either radius ends up zero the corners are square, and a plain rectangle is emitted
    // instead of curves.
    if (ax <= 0 || ay <= 0) {
        cairo_rectangle(cr, r.left, r.top, w, h);
        return;
    }
    // Each quarter ellipse is one cubic whose two control points sit k times the radius from its
    // end points, along the tangents there.
    constexpr double k = 0.5522847498307936;
    const double l = r.left, t = r.top, rt = r.right, b = r.bottom;
    // The outline starts just past the top-left corner and runs top edge, top-right corner, right
    // edge and so on. In y-down coordinates this is clockwise.
    cairo_move_to(cr, l + ax, t);
    cairo_line_to(cr, rt - ax, t);
    cairo_curve_to(cr, rt - ax + k * ax, t, rt, t + ay - k * ay, rt, t + ay);
    cairo_line_to(cr, rt, b - ay);
    cairo_curve_to(cr, rt, b - ay + k * ay, rt - ax + k * ax, b, rt - ax, b);
    cairo_line_to(cr, l + ax, b);
    cairo_curve_to(cr, l + ax - k * ax, b, l, b - ay + k * ay, l, b - ay);
    cairo_line_to(cr, l, t + ay);
    cairo_curve_to(cr, l, t + ay - k * ay, l + ax - k * ax, t, l + ax, t);
    cairo_close_path(cr);
}

// Four cubic quarters around the centre: from the rightmost point to the bottom, left and top
// points, then back to the start.
void ellipse_path(cairo_t* cr, Ellipse e) {
    const double cx = e.point.x, cy = e.point.y, rx = e.radius_x, ry = e.radius_y;
    constexpr double k = 0.5522847498307936;
    cairo_move_to(cr, cx + rx, cy);
    cairo_curve_to(cr, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    cairo_curve_to(cr, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    cairo_curve_to(cr, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    cairo_curve_to(cr, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    cairo_close_path(cr);
}

// The outline of a geometry (not of an exclusion) in the current user space; hollow figures take
// part only when stroking.
void geometry_path(cairo_t* cr, const Geometry& g, bool filling) {
    // Each shape geometry adds a single subpath; only Path geometries go on to their figures
    // below.
    switch (g.kind) {
    case Geometry::Kind::Rectangle: {
        const RectF& r = g.shape.rect;
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        return;
    }
    case Geometry::Kind::RoundedRectangle: rounded_path(cr, g.shape.rect, g.shape.radius_x, g.shape.radius_y); return;
    case Geometry::Kind::Ellipse:
        // CreateEllipseGeometry stores the centre in both corners of shape.rect, so its left and
        // top give the centre.
        ellipse_path(cr, {{g.shape.rect.left, g.shape.rect.top}, g.shape.radius_x, g.shape.radius_y});
        return;
    case Geometry::Kind::Path: break;
    }
    // When filling, figures that are not marked filled are skipped, so hollow outlines only ever
    // appear in strokes.
    for (const Figure& f : g.figures) {
        if (filling && !f.filled) continue;
        cairo_move_to(cr, f.start.x, f.start.y);
        // The current point is tracked because converting a quadratic segment needs its start
        // point.
        Point2F cur = f.start;
        for (const Figure::Segment& seg : f.segments) {
            switch (seg.kind) {
            case Figure::Segment::Kind::Line:
                cairo_line_to(cr, seg.p[0].x, seg.p[0].y);
                cur = seg.p[0];
                break;
            case Figure::Segment::Kind::Quad: {
                const Point2F c = seg.p[0], p = seg.p[1];
                // A quadratic becomes a cubic whose control points lie two thirds of the way from
                // each end toward the quadratic's control point. For example start (0,0), control
                // (3,0) and end (3,3) give (2,0) and (3,1).
                cairo_curve_to(cr, cur.x + 2.0 / 3 * (c.x - cur.x), cur.y + 2.0 / 3 * (c.y - cur.y),
                               p.x + 2.0 / 3 * (c.x - p.x), p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
                cur = p;
                break;
            }
            case Figure::Segment::Kind::Cubic:
                cairo_curve_to(cr, seg.p[0].x, seg.p[0].y, seg.p[1].x, seg.p[1].y, seg.p[2].x, seg.p[2].y);
                cur = seg.p[2];
                break;
            }
        }
        // An unclosed figure gets no closing segment, so its stroke stays open; cairo_fill still
        // closes it implicitly.
        if (f.closed) cairo_close_path(cr);
    }
}

// Even-odd filling applies only to a path set to Alternate; shapes and winding paths use the
// nonzero rule.
cairo_fill_rule_t fill_rule_of(const Geometry& g) {
    return g.kind == Geometry::Kind::Path && g.fill_mode == FillMode::Alternate ? CAIRO_FILL_RULE_EVEN_ODD
                                                                                : CAIRO_FILL_RULE_WINDING;
}

// Any cap other than Round or Square strokes with butt ends.
cairo_line_cap_t cap_of(CapStyle c) {
    switch (c) {
    case CapStyle::Round: return CAIRO_LINE_CAP_ROUND;
    case CapStyle::Square: return CAIRO_LINE_CAP_SQUARE;
    default: return CAIRO_LINE_CAP_BUTT;
    }
}

// Any join other than Round or Bevel is drawn as a miter.
cairo_line_join_t join_of(LineJoin j) {
    switch (j) {
    case LineJoin::Round: return CAIRO_LINE_JOIN_ROUND;
    case LineJoin::Bevel: return CAIRO_LINE_JOIN_BEVEL;
    default: return CAIRO_LINE_JOIN_MITER;
    }
}

std::string style_text(const StrokeStyleRef& s) { return s ? s->describe() : std::string("style(none)"); }

// Stop positions are clamped to [0,1] and the brush's opacity scales each stop's alpha. The
// collection's gamma is not used here.
void add_stops(cairo_pattern_t* p, const GradientStopCollection& stops, float opacity) {
    for (const GradientStop& s : stops.stops())
        cairo_pattern_add_color_stop_rgba(p, std::clamp(s.position, 0.f, 1.f), s.color.r, s.color.g, s.color.b,
                                          s.color.a * opacity);
    // Clamp maps to pad and Mirror to reflect; any other extend mode repeats.
    cairo_pattern_set_extend(p,
                             stops.GetExtendMode() == ExtendMode::Clamp        ? CAIRO_EXTEND_PAD
                                 : stops.GetExtendMode() == ExtendMode::Mirror ? CAIRO_EXTEND_REFLECT
                                                                               : CAIRO_EXTEND_REPEAT);
}

// The brush as a Cairo source pattern in the current user space.
cairo_pattern_t* pattern_of(const Brush& b) {
    // Returns a new pattern that the caller must destroy; every caller in this file does so after
    // drawing.
    const float o = b.GetOpacity();
    cairo_pattern_t* p = nullptr;
    Matrix3x2F brush_to_user = b.GetTransform();
    switch (b.kind()) {
    case Brush::Kind::Solid: {
        ColorF c = b.GetColor();
        // A solid colour returns at once; the brush transform could not change it.
        return cairo_pattern_create_rgba(c.r, c.g, c.b, c.a * o);
    }
    case Brush::Kind::Linear: {
        const auto& lp = b.linear_properties();
        p = cairo_pattern_create_linear(lp.start.x, lp.start.y, lp.end.x, lp.end.y);
        break;
    }
    case Brush::Kind::Radial: {
        const auto& rp = b.radial_properties();
        // Radii are floored at 1e-6 so the division above and the matrix below stay finite and
        // invertible.
        const float rx = std::max(rp.radius_x, 1e-6f), ry = std::max(rp.radius_y, 1e-6f);
        // The gradient is built on the unit circle, with its focus at the origin offset divided by
        // the radii. For example, with centre (50,50), radii (20,10) and offset (10,0), the focus
        // (0.5,0) lands at (60,50) after the matrix below.
        p = cairo_pattern_create_radial(rp.gradient_origin_offset.x / rx, rp.gradient_origin_offset.y / ry, 0, 0, 0, 1);
        // The unit circle stretched to the ellipse, then the brush transform.
        brush_to_user = Matrix3x2F{rx, 0, 0, ry, rp.center.x, rp.center.y} * brush_to_user;
        break;
    }
    }
    if (b.stops()) add_stops(p, *b.stops(), o);
    cairo_matrix_t m = cairo_of(brush_to_user);
    // A Cairo pattern matrix maps user space to pattern space, so the brush-to-user matrix is
    // inverted. A singular brush transform leaves the pattern with its identity matrix.
    if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(p, &m);
    return p;
}

// Cairo calls this when it destroys a font face, and it frees the heap shared_ptr stored as that
// face's user data.
void free_face_ref(void* data) { delete static_cast<std::shared_ptr<const GlyphFace>*>(data); }
// Only the address of this key matters; it names the user-data slot that font_face fills.
const cairo_user_data_key_t face_key{};

}  // namespace

// Names used in trace lines; every mode other than Aliased reads as per-primitive.
const char* antialias_name(AntialiasMode m) { return m == AntialiasMode::Aliased ? "aliased" : "per-primitive"; }

const char* text_antialias_name(TextAntialiasMode m) {
    switch (m) {
    case TextAntialiasMode::Default: return "default";
    case TextAntialiasMode::ClearType: return "cleartype";
    case TextAntialiasMode::Grayscale: return "grayscale";
    case TextAntialiasMode::Aliased: return "aliased";
    }
    // Reached only for a value outside the enum.
    return "?";
}

Result<D3D11DeviceRef> D3D11CreateDevice(DriverType driver, std::uint32_t flags, std::uint32_t sdk_version) {
    // The name asked of fault_for includes the driver, so tests can fail hardware and WARP
    // creation separately. The error returned uses the plain call name.
    const char* call = driver == DriverType::Hardware ? "D3D11CreateDevice(HARDWARE)" : "D3D11CreateDevice(WARP)";
    if (tracing())
        trace_call(0, std::string(call) + " flags=" + std::to_string(flags) + " sdk=" + std::to_string(sdk_version));
    if (HRESULT hr = fault_for(call); failed(hr)) return hr_error("D3D11CreateDevice", hr);
    return std::make_shared<D3D11Device>(driver);
}

Result<DxgiDevice> query_dxgi_device(const D3D11DeviceRef& device) {
    // The injected fault is checked before the null device, so an injected failure wins even when
    // no device is given.
    if (HRESULT hr = fault_for("QueryInterface(IDXGIDevice)"); failed(hr)) return hr_error("QueryInterface", hr);
    if (!device) return hr_error("QueryInterface", E_POINTER);
    return DxgiDevice{device};
}

// The factory type is ignored; every factory is the same.
Result<FactoryRef> D2D1CreateFactory(FactoryType) {
    if (tracing()) trace_call(0, "D2D1CreateFactory");
    if (HRESULT hr = fault_for("D2D1CreateFactory"); failed(hr)) return hr_error("D2D1CreateFactory", hr);
    return std::make_shared<Factory>();
}

Result<DeviceRef> Factory::CreateDevice(const DxgiDevice& dxgi) {
    if (tracing()) trace_call(id_, "CreateDevice");
    if (HRESULT hr = fault_for("CreateDevice"); failed(hr)) return hr_error("CreateDevice", hr);
    // The new device takes its back end from the settings as they stand at this call, and keeps
    // the D3D device it was made from.
    return std::make_shared<Device>(settings().backend, dxgi.d3d);
}

Result<GeometryRef> Factory::CreateRectangleGeometry(RectF rect) {
    if (HRESULT hr = fault_for("CreateRectangleGeometry"); failed(hr)) return hr_error("CreateRectangleGeometry", hr);
    Geometry g;
    // The rectangle is stored as a rounded rectangle with zero radii.
    g.shape = {rect, 0, 0};
    return std::make_shared<const Geometry>(std::move(g));
}

Result<GeometryRef> Factory::CreateEllipseGeometry(Ellipse e) {
    if (HRESULT hr = fault_for("CreateEllipseGeometry"); failed(hr)) return hr_error("CreateEllipseGeometry", hr);
    Geometry g;
    g.kind = Geometry::Kind::Ellipse;
    // The centre goes into both corners of a zero-size rectangle, and the radii into radius_x and
    // radius_y. geometry_path and add_mask read it back that way.
    g.shape = {{e.point.x, e.point.y, e.point.x, e.point.y}, e.radius_x, e.radius_y};
    return std::make_shared<const Geometry>(std::move(g));
}

// Returned as a mutable geometry so that open_path_geometry and its sink can fill in the figures.
Result<std::shared_ptr<Geometry>> Factory::CreatePathGeometry() {
    if (HRESULT hr = fault_for("CreatePathGeometry"); failed(hr)) return hr_error("CreatePathGeometry", hr);
    auto g = std::make_shared<Geometry>();
    g->kind = Geometry::Kind::Path;
    return g;
}

Result<StrokeStyleRef> Factory::CreateStrokeStyle(const StrokeStyleProperties& props) {
    if (tracing()) trace_call(id_, "CreateStrokeStyle");
    if (HRESULT hr = fault_for("CreateStrokeStyle"); failed(hr)) return hr_error("CreateStrokeStyle", hr);
    return std::make_shared<const StrokeStyle>(StrokeStyle{props, next_object_id()});
}

Result<GeometrySinkRef> open_path_geometry(const std::shared_ptr<Geometry>& path) {
    if (HRESULT hr = fault_for("Open"); failed(hr)) return hr_error("Open", hr);
    // A path can be opened only once: null, non-path or already opened geometries get
    // D2DERR_WRONG_STATE.
    if (!path || path->kind != Geometry::Kind::Path || path->opened) return hr_error("Open", D2DERR_WRONG_STATE);
    // The geometry is marked opened before the sink exists, so a second Open fails even while the
    // first sink is live.
    path->opened = true;
    return std::make_shared<GeometrySink>(path);
}

Result<GeometryRef> Factory::CreateRoundedRectangleGeometry(RoundedRect rect) {
    if (HRESULT hr = fault_for("CreateRoundedRectangleGeometry"); failed(hr))
        return hr_error("CreateRoundedRectangleGeometry", hr);
    Geometry g;
    g.kind = Geometry::Kind::RoundedRectangle;
    g.shape = rect;
    return std::make_shared<const Geometry>(std::move(g));
}

// The options are ignored. shared_from_this requires this Device to be owned by a shared_ptr.
Result<std::shared_ptr<DeviceContext>> Device::CreateDeviceContext(DeviceContextOptions) {
    if (tracing()) trace_call(id_, "CreateDeviceContext");
    if (HRESULT hr = fault_for("CreateDeviceContext"); failed(hr)) return hr_error("CreateDeviceContext", hr);
    return std::make_shared<DeviceContext>(shared_from_this(), backend_);
}

namespace {

// The drawing calls as they appear in a command list's key.
enum KeyOp : std::uint64_t {
    KEY_CLEAR = 1,
    KEY_FILL_RECTANGLE,
    KEY_FILL_ROUNDED_RECTANGLE,
    KEY_DRAW_ROUNDED_RECTANGLE,
    KEY_DRAW_LINE,
    KEY_FILL_ELLIPSE,
    KEY_DRAW_ELLIPSE,
    KEY_PUSH_CLIP,
    KEY_POP_CLIP,
    KEY_PUSH_LAYER,
    KEY_POP_LAYER,
};

// The float's exact bit pattern, widened to a word. Keys therefore compare floats bitwise: 0.0 and
// -0.0 differ.
std::uint64_t key_bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// One word for each float, in the order given.
void add_floats(CommandList& list, std::initializer_list<float> values) {
    for (float v : values) list.add_words({key_bits(v)});
}

void add_brush(CommandList& list, const Brush& b) {
    // Words for the kind, the opacity and the transform come first, then the values of that kind.
    list.add_words({static_cast<std::uint64_t>(b.kind()), key_bits(b.GetOpacity())});
    const Matrix3x2F t = b.GetTransform();
    add_floats(list, {t.m11, t.m12, t.m21, t.m22, t.dx, t.dy});
    switch (b.kind()) {
    case Brush::Kind::Solid: {
        const ColorF c = b.GetColor();
        add_floats(list, {c.r, c.g, c.b, c.a});
        // A solid brush ends after its colour, with no stops word, because a solid brush cannot
        // have stops.
        return;
    }
    case Brush::Kind::Linear: {
        const auto& lp = b.linear_properties();
        add_floats(list, {lp.start.x, lp.start.y, lp.end.x, lp.end.y});
        break;
    }
    case Brush::Kind::Radial: {
        const auto& rp = b.radial_properties();
        add_floats(list,
                   {rp.center.x, rp.center.y, rp.gradient_origin_offset.x, rp.gradient_origin_offset.y, rp.radius_x,
                    rp.radius_y});
        break;
    }
    }
    if (!b.stops()) {
        // A single 0 marks a gradient without a collection.
        list.add_words({0});
        return;
    }
    const GradientStopCollection& stops = *b.stops();
    // The stop count is written plus one, so a collection never writes the 0 that means none. Two
    // stops, for example, write 3, then gamma and extend, then ten floats.
    list.add_words({stops.stops().size() + 1, static_cast<std::uint64_t>(stops.GetColorInterpolationGamma()),
                    static_cast<std::uint64_t>(stops.GetExtendMode())});
    for (const GradientStop& g : stops.stops())
        add_floats(list, {g.position, g.color.r, g.color.g, g.color.b, g.color.a});
}

// The mask of a layer as values, when it is a shape of plain values.
bool add_mask(CommandList& list, const Geometry& g) {
    // A path has no value form, so false tells the caller to drop the key. Rectangles, rounded
    // rectangles and ellipses are written as kind, rectangle and radii.
    if (g.kind == Geometry::Kind::Path) return false;
    list.add_words({static_cast<std::uint64_t>(g.kind)});
    add_floats(list,
               {g.shape.rect.left, g.shape.rect.top, g.shape.rect.right, g.shape.rect.bottom, g.shape.radius_x,
                g.shape.radius_y});
    return true;
}

}  // namespace

DeviceContext::DeviceContext(DeviceRef device, Backend backend) : device_(std::move(device)), backend_(backend) {}

// Does nothing unless a command list is being recorded. Words are op, antialias mode, the six
// transform floats, the call's own values, then the brush if one is given.
void DeviceContext::key_call(std::uint64_t op, std::initializer_list<float> values, const Brush* brush) {
    if (!recording_list_) return;
    CommandList& list = *recording_list_;
    list.add_words({op, static_cast<std::uint64_t>(antialias_)});
    add_floats(list, {transform_.m11, transform_.m12, transform_.m21, transform_.m22, transform_.dx, transform_.dy});
    add_floats(list, values);
    if (brush) add_brush(list, *brush);
}

// For calls whose arguments are not written as words: the list being recorded is told through
// CommandList::unkey.
void DeviceContext::unkey_call() {
    if (recording_list_) recording_list_->unkey();
}

// Frees the Cairo context and this context's reference on each cached font face. A face's
// GlyphFace is released through free_face_ref only when Cairo lets go of the face.
DeviceContext::~DeviceContext() {
    if (cr_) cairo_destroy(cr_);
    for (auto& [id, entry] : faces_) cairo_font_face_destroy(entry.second);
}

void DeviceContext::trace(std::string text) const { trace_call(id_, std::move(text)); }

void DeviceContext::rebuild_cairo() {
    // A new target drops the old Cairo context together with its pushed clips and layers. pushed_
    // is cleared with it, so PopAxisAlignedClip and PopLayer find nothing left over from the old
    // target.
    if (cr_) cairo_destroy(cr_);
    cr_ = nullptr;
    recording_list_ = nullptr;
    pushed_.clear();
    // Only the Pixels back end draws. Without a Cairo context the drawing calls below only trace.
    if (backend_ != Backend::Pixels || !target_) return;
    if (auto list = dynamic_cast<const CommandList*>(target_.get())) {
        // A list gets a Cairo context only while it has a recording surface and is not yet closed.
        // Setting recording_list_ turns keying on.
        if (list->recording() && !list->closed()) {
            cr_ = cairo_create(list->recording());
            recording_list_ = const_cast<CommandList*>(list);
        }
    } else if (auto bitmap = dynamic_cast<const Bitmap*>(target_.get())) {
        // A bitmap is drawable only with BITMAP_OPTIONS_TARGET; otherwise cr_ stays null and draws
        // are dropped.
        if ((bitmap->GetOptions() & BITMAP_OPTIONS_TARGET) != 0)
            cr_ = cairo_create(const_cast<Bitmap*>(bitmap)->pixels().get());
    }
}

void DeviceContext::SetTarget(ImageRef target) {
    if (tracing()) trace("SetTarget(" + (target ? target->describe() : std::string("none")) + ")");
    target_ = std::move(target);
    rebuild_cairo();
}

void DeviceContext::BeginDraw() {
    if (tracing()) trace("BeginDraw");
    // Drawing calls check cr_, not this flag; the flag only lets EndDraw tell whether a draw was
    // begun.
    drawing_ = true;
}

HRESULT DeviceContext::EndDraw() {
    if (tracing()) trace("EndDraw");
    const bool was_drawing = drawing_;
    // The flag is cleared before the fault check, so an injected EndDraw failure still ends the
    // draw.
    drawing_ = false;
    if (HRESULT hr = fault_for("EndDraw"); failed(hr)) {
        // Whatever the lost device computed is gone with it.
        if (device_ &&
            (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET || hr == D2DERR_RECREATE_TARGET))
            device_->effect_cache().clear();
        return hr;
    }
    // Checked after the fault, so an injected failure is reported even without BeginDraw.
    if (!was_drawing) return D2DERR_WRONG_STATE;
    if (!pushed_.empty()) {
        // Unbalanced pushes: unwind them so the target is usable again, and report it.
        while (!pushed_.empty()) {
            if (cr_) {
                // Popping a layer's group here throws its contents away instead of compositing
                // them. Every pushed entry gets a restore to match the save its push made.
                if (pushed_.back().layer) cairo_pattern_destroy(cairo_pop_group(cr_));
                cairo_restore(cr_);
            }
            pushed_.pop_back();
        }
        return 0x88990016;  // D2DERR_PUSH_POP_UNBALANCED
    }
    // Flushing makes the pixels written through Cairo visible to code that reads the surface's
    // memory.
    if (cr_) cairo_surface_flush(cairo_get_target(cr_));
    return S_OK;
}

void DeviceContext::SetTransform(const Matrix3x2F& m) {
    if (tracing())
        trace("SetTransform(" + num(m.m11) + "," + num(m.m12) + "," + num(m.m21) + "," + num(m.m22) + "," + num(m.dx) +
              "," + num(m.dy) + ")");
    transform_ = m;
}

void DeviceContext::SetAntialiasMode(AntialiasMode m) {
    if (tracing()) trace(std::string("SetAntialiasMode(") + antialias_name(m) + ")");
    antialias_ = m;
}

void DeviceContext::SetTextAntialiasMode(TextAntialiasMode m) {
    if (tracing()) trace(std::string("SetTextAntialiasMode(") + text_antialias_name(m) + ")");
    text_antialias_ = m;
}

void DeviceContext::SetDpi(float x, float y) {
    // Kept for GetDpi; nothing in this file scales drawing by them.
    dpi_x_ = x;
    dpi_y_ = y;
}

// Both pointers must be non-null; they are written without a check.
void DeviceContext::GetDpi(float* x, float* y) const {
    *x = dpi_x_;
    *y = dpi_y_;
}

void DeviceContext::SetUnitMode(UnitMode m) { unit_mode_ = m; }

// Runs before a path is built, because Cairo transforms path coordinates by the matrix current
// when they are added. It also drops any leftover path and sets antialiasing: Aliased turns it
// off, any other mode uses grey. Drawing is always source-over.
void DeviceContext::prepare(AntialiasMode aa) const {
    cairo_matrix_t m = cairo_of(transform_);
    cairo_set_matrix(cr_, &m);
    cairo_new_path(cr_);
    cairo_set_antialias(cr_, aa == AntialiasMode::Aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

// Always uses the nonzero fill rule, whatever rule was set before the call.
void DeviceContext::fill_current(const Brush& brush) const {
    cairo_pattern_t* p = pattern_of(brush);
    cairo_set_source(cr_, p);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
    cairo_pattern_destroy(p);
}

// The fixed butt cap, miter join and miter limit of 10 are the same defaults stroke_geometry uses
// when no stroke style is given. The width is in user space, so the transform scales it.
void DeviceContext::stroke_current(const Brush& brush, float width) const {
    cairo_pattern_t* p = pattern_of(brush);
    cairo_set_source(cr_, p);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr_, 10);
    cairo_stroke(cr_);
    cairo_pattern_destroy(p);
}

void DeviceContext::Clear(ColorF c) {
    if (tracing()) trace("Clear(" + color_text(c) + ")");
    // Keyed before the context check. recording_list_ is only set alongside cr_, so the order does
    // not change what is recorded.
    key_call(KEY_CLEAR, {c.r, c.g, c.b, c.a});
    if (!cr_) return;
    cairo_save(cr_);
    // Ignores the transform and replaces pixels with SOURCE. Pushed clips still hold, so inside a
    // clip only the clipped area is cleared, and inside a layer only its group.
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void DeviceContext::FillRectangle(RectF r, const BrushRef& brush) {
    if (tracing()) trace("FillRectangle(" + rect_text(r) + " " + brush_text(brush) + ")");
    // A null brush or a missing context drops the call, and no key words are written for it.
    if (!cr_ || !brush) return;
    key_call(KEY_FILL_RECTANGLE, {r.left, r.top, r.right, r.bottom}, brush.get());
    prepare(antialias_);
    cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    fill_current(*brush);
}

void DeviceContext::FillRoundedRectangle(RoundedRect r, const BrushRef& brush) {
    if (tracing())
        trace("FillRoundedRectangle(" + rect_text(r.rect) + " r=" + num(r.radius_x) + "," + num(r.radius_y) + " " +
              brush_text(brush) + ")");
    if (!cr_ || !brush) return;
    key_call(KEY_FILL_ROUNDED_RECTANGLE, {r.rect.left, r.rect.top, r.rect.right, r.rect.bottom, r.radius_x, r.radius_y},
             brush.get());
    prepare(antialias_);
    rounded_path(cr_, r.rect, r.radius_x, r.radius_y);
    fill_current(*brush);
}

void DeviceContext::DrawRoundedRectangle(RoundedRect r, const BrushRef& brush, float width) {
    if (tracing())
        trace("DrawRoundedRectangle(" + rect_text(r.rect) + " r=" + num(r.radius_x) + "," + num(r.radius_y) + " " +
              brush_text(brush) + " w=" + num(width) + ")");
    if (!cr_ || !brush) return;
    key_call(KEY_DRAW_ROUNDED_RECTANGLE,
             {r.rect.left, r.rect.top, r.rect.right, r.rect.bottom, r.radius_x, r.radius_y, width}, brush.get());
    prepare(antialias_);
    rounded_path(cr_, r.rect, r.radius_x, r.radius_y);
    stroke_current(*brush, width);
}

void DeviceContext::DrawLine(Point2F p0, Point2F p1, const BrushRef& brush, float width) {
    if (tracing())
        trace("DrawLine(" + point_text(p0) + " " + point_text(p1) + " " + brush_text(brush) + " w=" + num(width) + ")");
    if (!cr_ || !brush) return;
    key_call(KEY_DRAW_LINE, {p0.x, p0.y, p1.x, p1.y, width}, brush.get());
    prepare(antialias_);
    // With butt caps the line ends exactly at p0 and p1; the width is split evenly on both sides.
    cairo_move_to(cr_, p0.x, p0.y);
    cairo_line_to(cr_, p1.x, p1.y);
    stroke_current(*brush, width);
}

void DeviceContext::FillEllipse(Ellipse e, const BrushRef& brush) {
    if (tracing())
        trace("FillEllipse(" + point_text(e.point) + " r=" + num(e.radius_x) + "," + num(e.radius_y) + " " +
              brush_text(brush) + ")");
    if (!cr_ || !brush) return;
    key_call(KEY_FILL_ELLIPSE, {e.point.x, e.point.y, e.radius_x, e.radius_y}, brush.get());
    prepare(antialias_);
    ellipse_path(cr_, e);
    fill_current(*brush);
}

void DeviceContext::DrawEllipse(Ellipse e, const BrushRef& brush, float width) {
    if (tracing())
        trace("DrawEllipse(" + point_text(e.point) + " r=" + num(e.radius_x) + "," + num(e.radius_y) + " " +
              brush_text(brush) + " w=" + num(width) + ")");
    if (!cr_ || !brush) return;
    key_call(KEY_DRAW_ELLIPSE, {e.point.x, e.point.y, e.radius_x, e.radius_y, width}, brush.get());
    prepare(antialias_);
    ellipse_path(cr_, e);
    stroke_current(*brush, width);
}

void DeviceContext::PushAxisAlignedClip(RectF r, AntialiasMode mode) {
    if (tracing()) trace("PushAxisAlignedClip(" + rect_text(r) + " " + antialias_name(mode) + ")");
    // The entry is pushed even without a context, so pops stay matched and EndDraw still sees an
    // unbalanced push.
    pushed_.push_back({false, {}, transform_});
    if (!cr_) return;
    key_call(KEY_PUSH_CLIP, {r.left, r.top, r.right, r.bottom, mode == AntialiasMode::Aliased ? 1.0f : 0.0f});
    // The save comes before prepare, so the restore in PopAxisAlignedClip undoes both the clip and
    // prepare's settings. The rectangle is transformed by the current transform, so under a
    // rotation the clip is the rotated quad.
    cairo_save(cr_);
    prepare(mode);
    cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr_);
}

void DeviceContext::PopAxisAlignedClip() {
    if (tracing()) trace("PopAxisAlignedClip");
    // A pop with nothing pushed, or with a layer on top, is ignored and leaves the stack as it
    // was.
    if (pushed_.empty() || pushed_.back().layer) return;
    pushed_.pop_back();
    key_call(KEY_POP_CLIP, {});
    if (cr_) cairo_restore(cr_);
}

Result<LayerRef> DeviceContext::CreateLayer() {
    if (tracing()) trace("CreateLayer");
    if (HRESULT hr = fault_for("CreateLayer"); failed(hr)) return hr_error("CreateLayer", hr);
    // A layer holds only an id; PushLayer ignores the layer argument.
    return std::make_shared<Layer>(Layer{next_object_id()});
}

void DeviceContext::PushLayer(const LayerParameters& params, const LayerRef&) {
    if (tracing())
        trace("PushLayer(bounds=" + rect_text(params.content_bounds) +
              " mask=" + (params.geometric_mask ? params.geometric_mask->describe() : std::string("none")) + " " +
              antialias_name(params.mask_antialias_mode) + " opacity=" + num(params.opacity) + ")");
    // The transform at push time is kept, because PopLayer places the mask with it rather than
    // with the transform current at pop time.
    pushed_.push_back({true, params, transform_});
    if (!cr_) return;
    if (recording_list_) {
        const RectF& b = params.content_bounds;
        const Matrix3x2F& m = params.mask_transform;
        key_call(
            KEY_PUSH_LAYER,
            {b.left, b.top, b.right, b.bottom, params.opacity, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy,
             params.mask_antialias_mode == AntialiasMode::Aliased ? 1.0f : 0.0f, params.geometric_mask ? 1.0f : 0.0f});
        // The flag word already says whether a mask follows; a path mask cannot be written as
        // words, so the key is dropped.
        if (params.geometric_mask && !add_mask(*recording_list_, *params.geometric_mask)) unkey_call();
    }
    cairo_save(cr_);
    // Infinite bounds add no clip. Finite bounds clip in the current transform, always aliased.
    if (params.content_bounds != infinite_rect()) {
        prepare(AntialiasMode::Aliased);
        const RectF& b = params.content_bounds;
        cairo_rectangle(cr_, b.left, b.top, b.right - b.left, b.bottom - b.top);
        cairo_clip(cr_);
    }
    // The group is opened under the identity matrix, so PopLayer can paint it back under the same
    // identity.
    cairo_identity_matrix(cr_);
    cairo_push_group(cr_);
}

void DeviceContext::PopLayer() {
    if (tracing()) trace("PopLayer");
    if (pushed_.empty() || !pushed_.back().layer) return;
    // Copied before the pop because its parameters and transform are needed below.
    Pushed p = pushed_.back();
    pushed_.pop_back();
    if (!cr_) return;
    key_call(KEY_POP_LAYER, {});
    cairo_identity_matrix(cr_);
    cairo_pattern_t* group = cairo_pop_group(cr_);
    cairo_set_source(cr_, group);
    if (const GeometryRef& g = p.params.geometric_mask) {
        // mask_transform is applied first, then the transform saved at push time, as the radial
        // brush matrix above composes.
        cairo_matrix_t m = cairo_of(p.params.mask_transform * p.transform);
        cairo_set_matrix(cr_, &m);
        cairo_new_path(cr_);
        cairo_set_antialias(
            cr_, p.params.mask_antialias_mode == AntialiasMode::Aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
        // Only filled figures of the mask count, each with the fill rule of its geometry.
        geometry_path(cr_, *g, true);
        cairo_set_fill_rule(cr_, fill_rule_of(*g));
        cairo_clip(cr_);
    }
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    // Opacity is clamped to [0,1]. The restore below undoes both the mask clip and the bounds clip
    // set in PushLayer.
    cairo_paint_with_alpha(cr_, std::clamp(p.params.opacity, 0.f, 1.f));
    cairo_pattern_destroy(group);
    cairo_restore(cr_);
}

void DeviceContext::DrawImage(const ImageRef& image, InterpolationMode interpolation, CompositeMode) {
    if (tracing())
        trace("DrawImage(" + (image ? image->describe() : std::string("none")) + " " +
              (interpolation == InterpolationMode::Linear ? "linear" : "nearest") + " source-over)");
    // An image is never written as words, so a recorded list always loses its key here.
    unkey_call();
    if (!cr_ || !image) return;
    prepare(antialias_);
    // Only what the clip lets through is computed (a blur only where it reaches the clip).
    double x0, y0, x1, y1;
    // These are user-space bounds of the current clip, taken after prepare has set the transform.
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    if (!(x1 > x0) || !(y1 > y0)) return;
    // Extents of 2^24 or more in magnitude count as unbounded, and no rectangle is passed on.
    const bool bounded = std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)}) < double(1 << 24);
    // Rounded outward to whole pixels: clip extents (0.5,2)–(10.2,8) need {0,2,11,8}.
    const PixelRect need{static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                         static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1))};
    const PixelRect* wanted = bounded ? &need : nullptr;
    // A picture made of plain values is computed once for as long as the device keeps it.
    std::vector<std::uint64_t> words;
    // The cache is used only when image_words can describe the image; its key is those words
    // together with the wanted rectangle.
    EffectCache* store = device_ && image_words(*image, words) ? &device_->effect_cache() : nullptr;
    std::optional<PixelImage> kept = store ? store->find(words, wanted) : std::nullopt;
    if (!kept) {
        kept = render_image(*image, wanted);
        // The words are moved into the store; they are not read again after this.
        if (store) store->store(std::move(words), wanted, *kept);
    }
    const PixelImage& img = *kept;
    if (!img.pixels.valid() || img.width() == 0) return;
    // The result is placed at its own origin in user space. The composite mode argument is
    // ignored; drawing stays source-over from prepare.
    cairo_set_source_surface(cr_, img.pixels.get(), img.x, img.y);
    cairo_pattern_set_filter(cairo_get_source(cr_),
                             interpolation == InterpolationMode::Linear ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
}

void DeviceContext::DrawBitmap(const BitmapRef& bitmap, RectF dest, float opacity, InterpolationMode interpolation,
                               const RectF* source) {
    // A null bitmap gives a zero size and so an empty source, which returns below.
    const SizeU size = bitmap ? bitmap->GetPixelSize() : SizeU{};
    const RectF src = source ? *source : RectF{0, 0, static_cast<float>(size.width), static_cast<float>(size.height)};
    if (tracing())
        trace("DrawBitmap(" + (bitmap ? bitmap->describe() : std::string("none")) + " dest=" + rect_text(dest) +
              " opacity=" + num(opacity) + (interpolation == InterpolationMode::Linear ? " linear" : " nearest") +
              (source ? " src=" + rect_text(src) : std::string()) + ")");
    unkey_call();
    if (!cr_ || !bitmap || !(dest.right > dest.left) || !(dest.bottom > dest.top) || !(src.right > src.left) ||
        !(src.bottom > src.top))
        return;
    // Flushed so that pixels written straight into the bitmap's memory are seen by Cairo.
    bitmap->pixels().flush();
    cairo_save(cr_);
    prepare(AntialiasMode::Aliased);
    cairo_rectangle(cr_, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top);
    cairo_clip(cr_);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(bitmap->pixels().get());
    // Destination to source: the source rectangle stretched over the destination.
    cairo_matrix_t m;
    const double sx = (src.right - src.left) / (dest.right - dest.left);
    const double sy = (src.bottom - src.top) / (dest.bottom - dest.top);
    // Maps destination to source. For example source 0..100 × 0..50 over destination 10..60 ×
    // 20..45 gives sx = sy = 2: (10,20) reads (0,0) and (60,45) reads (100,50).
    cairo_matrix_init(&m, sx, 0, 0, sy, src.left - dest.left * sx, src.top - dest.top * sy);
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p,
                             interpolation == InterpolationMode::Linear ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    // Padding repeats the edge pixels, so bilinear sampling near the destination's edges does not
    // fade into transparency.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr_, p);
    cairo_paint_with_alpha(cr_, std::clamp(opacity, 0.f, 1.f));
    cairo_pattern_destroy(p);
    cairo_restore(cr_);
}

void DeviceContext::FillOpacityMask(const BitmapRef& mask, const BrushRef& brush, OpacityMaskContent, RectF dest,
                                    RectF src) {
    if (tracing())
        trace("FillOpacityMask(" + (mask ? mask->describe() : std::string("none")) + " " + brush_text(brush) +
              " dest=" + rect_text(dest) + " src=" + rect_text(src) + ")");
    unkey_call();
    if (!cr_ || !mask || !brush || !(dest.right > dest.left) || !(dest.bottom > dest.top) || !(src.right > src.left) ||
        !(src.bottom > src.top))
        return;
    mask->pixels().flush();
    cairo_save(cr_);
    prepare(antialias_);
    cairo_rectangle(cr_, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top);
    cairo_clip(cr_);
    // The source-per-destination scale; a one-pixel-wide source stretched over 10 pixels gives
    // 0.1.
    const double sx = (src.right - src.left) / (dest.right - dest.left);
    const double sy = (src.bottom - src.top) / (dest.bottom - dest.top);
    // Whole-pixel rectangles copied one to one, or stretched from a single column or row, read
    // every pixel at its centre (or read one value throughout): bilinear sampling then gives the
    // nearest pixel's value exactly, and the nearest filter takes the compositor's fast paths.
    const auto whole = [](float v) { return v == std::floor(v); };
    const Matrix3x2F& t = transform_;
    const bool exact = t.m11 == 1 && t.m22 == 1 && t.m12 == 0 && t.m21 == 0 && whole(t.dx) && whole(t.dy) &&
        whole(dest.left) && whole(dest.top) && whole(dest.right) && whole(dest.bottom) && whole(src.left) &&
        whole(src.top) && whole(src.right) && whole(src.bottom) && (sx == 1 || src.right - src.left == 1) &&
        (sy == 1 || src.bottom - src.top == 1);
    // Only the source rectangle is read: its edge pixels repeat when a column or row is
    // stretched, and nothing beyond it bleeds in through the filter. Copied one to one, the
    // clip already keeps the reads inside it, and the mask is read in place (a part of a
    // surface with repeated edges is copied out by the compositor on every use).
    const bool in_place = exact && sx == 1 && sy == 1;
    // Copying one to one reads the mask in place. Otherwise a sub-surface limited to the source
    // rectangle is read.
    cairo_surface_t* sub = in_place ? cairo_surface_reference(mask->pixels().get())
                                    : cairo_surface_create_for_rectangle(mask->pixels().get(), src.left, src.top,
                                                                         src.right - src.left, src.bottom - src.top);
    cairo_pattern_t* mp = cairo_pattern_create_for_surface(sub);
    cairo_matrix_t m;
    // In place, destination x reads mask x plus (src.left − dest.left): with source 30 and
    // destination 10, x = 10 reads 30. Otherwise coordinates are scaled into the sub-surface,
    // whose origin is src.left and src.top.
    if (in_place) cairo_matrix_init_translate(&m, src.left - dest.left, src.top - dest.top);
    else cairo_matrix_init(&m, sx, 0, 0, sy, -dest.left * sx, -dest.top * sy);
    cairo_pattern_set_matrix(mp, &m);
    cairo_pattern_set_filter(mp, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(mp, in_place ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
    cairo_pattern_t* p = pattern_of(*brush);
    cairo_set_source(cr_, p);
    // The brush is painted through the mask's alpha, inside the destination clip set above.
    cairo_mask(cr_, mp);
    cairo_pattern_destroy(p);
    cairo_pattern_destroy(mp);
    cairo_surface_destroy(sub);
    cairo_restore(cr_);
}

void DeviceContext::FillGeometry(const GeometryRef& g, const BrushRef& brush) {
    if (tracing()) trace("FillGeometry(" + (g ? g->describe() : std::string("none")) + " " + brush_text(brush) + ")");
    // Geometries are never written as words, so a recorded list loses its key.
    unkey_call();
    if (!cr_ || !g || !brush) return;
    prepare(antialias_);
    if (g->combined_from) {
        // The exclusion: the first geometry painted, the second cut out of it, in a group no
        // larger than the first geometry's device pixels (a pixel more on each side).
        cairo_save(cr_);
        geometry_path(cr_, *g->combined_from, true);
        double x0, y0, x1, y1;
        // The first geometry's fill bounds in user space. Its four corners go to device space to
        // get a box that also covers a rotated transform. For example x from 10.3 to 20.7 under
        // identity gives left 9 and right 22.
        cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
        cairo_new_path(cr_);
        double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        for (int i = 0; i < 4; ++i) cairo_user_to_device(cr_, &xs[i], &ys[i]);
        const double left = std::floor(*std::min_element(xs, xs + 4)) - 1,
                     right = std::ceil(*std::max_element(xs, xs + 4)) + 1;
        const double top = std::floor(*std::min_element(ys, ys + 4)) - 1,
                     bottom = std::ceil(*std::max_element(ys, ys + 4)) + 1;
        if (x1 > x0 && y1 > y0 && std::isfinite(left) && std::isfinite(top) && std::isfinite(right) &&
            std::isfinite(bottom)) {
            // The clip box is in device pixels, so it is set under the identity matrix. The
            // context's transform is put back afterwards, because the paths below are built in
            // user space.
            cairo_identity_matrix(cr_);
            cairo_rectangle(cr_, left, top, right - left, bottom - top);
            cairo_clip(cr_);
            const cairo_matrix_t m = cairo_of(transform_);
            cairo_set_matrix(cr_, &m);
        }
        cairo_push_group(cr_);
        geometry_path(cr_, *g->combined_from, true);
        cairo_set_fill_rule(cr_, fill_rule_of(*g->combined_from));
        fill_current(*brush);
        if (g->combined_minus) {
            geometry_path(cr_, *g->combined_minus, true);
            cairo_set_fill_rule(cr_, fill_rule_of(*g->combined_minus));
            // DEST_OUT with an opaque source removes group coverage wherever the second geometry
            // covers.
            cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_OUT);
            cairo_set_source_rgba(cr_, 0, 0, 0, 1);
            cairo_fill(cr_);
            cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        }
        // The group is in device space, so it is painted back under the identity matrix. The
        // restore removes the box clip.
        cairo_pop_group_to_source(cr_);
        cairo_identity_matrix(cr_);
        cairo_paint(cr_);
        cairo_restore(cr_);
        return;
    }
    // A plain geometry is filled directly with its own fill rule.
    geometry_path(cr_, *g, true);
    cairo_pattern_t* p = pattern_of(*brush);
    cairo_set_source(cr_, p);
    cairo_set_fill_rule(cr_, fill_rule_of(*g));
    cairo_fill(cr_);
    cairo_pattern_destroy(p);
}

void DeviceContext::stroke_geometry(const Geometry& g, const Brush& brush, float width,
                                    const StrokeStyle* style) const {
    // An exclusion is stroked as both outlines, whole: the first geometry and then the one cut
    // from it.
    if (g.combined_from) {
        stroke_geometry(*g.combined_from, brush, width, style);
        if (g.combined_minus) stroke_geometry(*g.combined_minus, brush, width, style);
        return;
    }
    prepare(antialias_);
    // Hollow figures are included, because strokes outline every figure.
    geometry_path(cr_, g, false);
    cairo_pattern_t* p = pattern_of(brush);
    cairo_set_source(cr_, p);
    cairo_set_line_width(cr_, width);
    // Only the style's start cap decides the caps. Without a style the defaults match
    // stroke_current.
    cairo_set_line_cap(cr_, style ? cap_of(style->props.start_cap) : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, style ? join_of(style->props.line_join) : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr_, style ? style->props.miter_limit : 10);
    cairo_stroke(cr_);
    cairo_pattern_destroy(p);
}

void DeviceContext::DrawGeometry(const GeometryRef& g, const BrushRef& brush, float width,
                                 const StrokeStyleRef& style) {
    if (tracing())
        trace("DrawGeometry(" + (g ? g->describe() : std::string("none")) + " " + brush_text(brush) +
              " w=" + num(width) + " " + style_text(style) + ")");
    unkey_call();
    if (!cr_ || !g || !brush) return;
    stroke_geometry(*g, *brush, width, style.get());
}

Result<RealizationRef> DeviceContext::CreateStrokedGeometryRealization(const GeometryRef& g, float tolerance,
                                                                       float width, const StrokeStyleRef& style) {
    if (tracing())
        trace("CreateStrokedGeometryRealization(" + (g ? g->describe() : std::string("none")) +
              " tol=" + num(tolerance) + " w=" + num(width) + " " + style_text(style) + ")");
    if (HRESULT hr = fault_for("CreateStrokedGeometryRealization"); failed(hr))
        return hr_error("CreateStrokedGeometryRealization", hr);
    // The fault check comes first, so an injected failure wins even for a null geometry.
    if (!g) return hr_error("CreateStrokedGeometryRealization", E_POINTER);
    // A realization keeps the geometry and its stroke settings. DrawGeometryRealization strokes
    // that geometry again on each draw.
    return std::make_shared<const GeometryRealization>(
        GeometryRealization{g, width, style, tolerance, next_object_id()});
}

void DeviceContext::DrawGeometryRealization(const RealizationRef& r, const BrushRef& brush) {
    if (tracing())
        trace("DrawGeometryRealization(" + (r ? "realization#" + std::to_string(r->id) : std::string("none")) + " " +
              brush_text(brush) + ")");
    unkey_call();
    if (!cr_ || !r || !brush) return;
    stroke_geometry(*r->geometry, *brush, r->stroke_width, r->style.get());
}

cairo_font_face_t* DeviceContext::font_face(const std::shared_ptr<const GlyphFace>& face) {
    // Faces are cached by GlyphFace id; this context holds one Cairo reference per face until it
    // is destroyed.
    auto it = faces_.find(face->id());
    if (it != faces_.end()) return it->second.second;
    cairo_font_face_t* f = cairo_ft_font_face_create_for_ft_face(face->ft_face(), 0);
    // Cairo may keep the face in its own caches after we let go; the face's owner must outlive it.
    cairo_font_face_set_user_data(f, &face_key, new std::shared_ptr<const GlyphFace>(face), free_face_ref);
    faces_.emplace(face->id(), std::make_pair(face, f));
    return f;
}

void DeviceContext::DrawGlyphRun(Point2F origin, const GlyphRun& run, const BrushRef& brush, MeasuringMode mode) {
    if (tracing()) {
        std::string s = "DrawGlyphRun(" + point_text(origin) +
            " face=" + std::to_string(run.face ? run.face->id() : 0) + " em=" + num(run.em_size) + " glyphs=";
        for (std::size_t i = 0; i < run.glyph_indices.size(); ++i)
            s += (i ? "," : "") + std::to_string(run.glyph_indices[i]);
        s += " advances=";
        for (std::size_t i = 0; i < run.glyph_advances.size(); ++i) s += (i ? "," : "") + num(run.glyph_advances[i]);
        s += " offsets=";
        for (std::size_t i = 0; i < run.glyph_offsets.size(); ++i)
            s += (i ? "," : "") + num(run.glyph_offsets[i].advance_offset) + ":" +
                num(run.glyph_offsets[i].ascender_offset);
        s += " bidi=" + std::to_string(run.bidi_level) + (mode == MeasuringMode::Natural ? " natural " : " gdi ") +
            brush_text(brush) + " " + text_antialias_name(text_antialias_) + ")";
        if (tracing()) trace(std::move(s));
    }
    unkey_call();
    // A run is dropped if it has no brush, no face, no glyphs, or a face without a FreeType face.
    if (!cr_ || !brush || !run.face || run.glyph_indices.empty() || !run.face->ft_face()) return;
    std::vector<cairo_glyph_t> glyphs(run.glyph_indices.size());
    const bool rtl = (run.bidi_level & 1) != 0;
    double pen = origin.x;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        // Missing advances or offsets count as zero.
        const float advance = i < run.glyph_advances.size() ? run.glyph_advances[i] : 0.f;
        const GlyphOffset off = i < run.glyph_offsets.size() ? run.glyph_offsets[i] : GlyphOffset{};
        // Right to left, the pen moves back before each glyph is placed, so each glyph starts at
        // its left edge. With origin 100 and advances 10 and 12, glyphs sit at 90 and 78; left to
        // right they sit at 100 and 110.
        if (rtl) pen -= advance;
        glyphs[i].index = run.glyph_indices[i];
        glyphs[i].x = rtl ? pen - off.advance_offset : pen + off.advance_offset;
        // y grows downward, so a positive ascender offset raises the glyph.
        glyphs[i].y = origin.y - off.ascender_offset;
        if (!rtl) pen += advance;
    }
    prepare(antialias_);
    cairo_set_font_face(cr_, font_face(run.face));
    // The em size is in user space, so the transform scales the text.
    cairo_set_font_size(cr_, run.em_size);
    cairo_font_options_t* options = cairo_font_options_create();
    // Only Aliased turns antialiasing off; ClearType and Default are drawn in grey like Grayscale.
    cairo_font_options_set_antialias(
        options, text_antialias_ == TextAntialiasMode::Aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
    // Hinting is off for both outlines and metrics, so glyphs land at the fractional positions
    // computed above. The measuring mode only shows up in the trace.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    cairo_pattern_t* p = pattern_of(*brush);
    cairo_set_source(cr_, p);
    cairo_show_glyphs(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_pattern_destroy(p);
}

Result<BrushRef> DeviceContext::CreateSolidColorBrush(ColorF color) {
    if (tracing()) trace("CreateSolidColorBrush(" + color_text(color) + ")");
    if (HRESULT hr = fault_for("CreateSolidColorBrush"); failed(hr)) return hr_error("CreateSolidColorBrush", hr);
    return Brush::solid(color);
}

Result<StopCollectionRef> DeviceContext::CreateGradientStopCollection(std::span<const GradientStop> stops, Gamma gamma,
                                                                      ExtendMode extend) {
    if (tracing())
        trace("CreateGradientStopCollection(" + std::to_string(stops.size()) +
              (gamma == Gamma::Gamma_2_2 ? " gamma2.2" : " gamma1.0") +
              (extend == ExtendMode::Clamp ? " clamp)" : ")"));
    if (HRESULT hr = fault_for("CreateGradientStopCollection"); failed(hr))
        return hr_error("CreateGradientStopCollection", hr);
    // A collection must have at least one stop; an empty span gives E_INVALIDARG.
    if (stops.empty()) return hr_error("CreateGradientStopCollection", E_INVALIDARG);
    return std::make_shared<GradientStopCollection>(std::vector<GradientStop>(stops.begin(), stops.end()), gamma,
                                                    extend);
}

Result<BrushRef> DeviceContext::CreateLinearGradientBrush(LinearGradientBrushProperties props,
                                                          const StopCollectionRef& stops) {
    if (tracing()) trace("CreateLinearGradientBrush(" + point_text(props.start) + " " + point_text(props.end) + ")");
    if (HRESULT hr = fault_for("CreateLinearGradientBrush"); failed(hr))
        return hr_error("CreateLinearGradientBrush", hr);
    // A gradient brush without a stop collection gives E_POINTER; the fault check still comes
    // first.
    if (!stops) return hr_error("CreateLinearGradientBrush", E_POINTER);
    return Brush::linear(props, stops);
}

Result<BrushRef> DeviceContext::CreateRadialGradientBrush(RadialGradientBrushProperties props,
                                                          const StopCollectionRef& stops) {
    if (tracing())
        trace("CreateRadialGradientBrush(" + point_text(props.center) + " " + point_text(props.gradient_origin_offset) +
              " r=" + num(props.radius_x) + "," + num(props.radius_y) + ")");
    if (HRESULT hr = fault_for("CreateRadialGradientBrush"); failed(hr))
        return hr_error("CreateRadialGradientBrush", hr);
    if (!stops) return hr_error("CreateRadialGradientBrush", E_POINTER);
    return Brush::radial(props, stops);
}

Result<CommandListRef> DeviceContext::CreateCommandList() {
    if (tracing()) trace("CreateCommandList");
    if (HRESULT hr = fault_for("CreateCommandList"); failed(hr)) return hr_error("CreateCommandList", hr);
    // The list is told whether this context draws pixels. rebuild_cairo can draw into a list only
    // when it has a recording surface.
    return std::make_shared<CommandList>(backend_ == Backend::Pixels);
}

Result<EffectRef> DeviceContext::CreateEffect(EffectId effect) {
    if (tracing()) trace(std::string("CreateEffect(") + effect_name(effect) + ")");
    if (HRESULT hr = fault_for("CreateEffect"); failed(hr)) return hr_error("CreateEffect", hr);
    return std::make_shared<Effect>(effect);
}

Result<BitmapRef> DeviceContext::CreateBitmap(SizeU size, const void* src, std::uint32_t pitch,
                                              const BitmapProperties1& props) {
    if (tracing())
        trace("CreateBitmap(" + std::to_string(size.width) + "x" + std::to_string(size.height) +
              " format=" + std::to_string(static_cast<std::uint32_t>(props.pixel_format.format)) +
              " alpha=" + std::to_string(static_cast<std::uint32_t>(props.pixel_format.alpha_mode)) +
              " options=" + std::to_string(props.options) + ")");
    if (HRESULT hr = fault_for("CreateBitmap"); failed(hr)) return hr_error("CreateBitmap", hr);
    // A zero side, or a side over 16384, gives E_INVALIDARG.
    if (size.width == 0 || size.height == 0 || size.width > 16384 || size.height > 16384)
        return hr_error("CreateBitmap", E_INVALIDARG);
    auto bitmap = std::make_shared<Bitmap>(size, props);
    if (src) {
        Surface& px = bitmap->pixels();
        // Flushed before writing straight into the surface's memory, and marked dirty afterwards,
        // so Cairo sees the new bytes.
        px.flush();
        // A8 rows hold one byte per pixel, every other format four. The source pitch may differ
        // from the stride: a 3-wide A8 bitmap copies 3 bytes per row whatever the pitch.
        const std::size_t bpp = props.pixel_format.format == DxgiFormat::A8_UNORM ? 1 : 4;
        for (std::uint32_t y = 0; y < size.height; ++y)
            std::memcpy(px.data() + static_cast<std::size_t>(y) * px.stride(),
                        static_cast<const std::uint8_t*>(src) + static_cast<std::size_t>(y) * pitch, size.width * bpp);
        px.mark_dirty();
    }
    return bitmap;
}

}  // namespace ft::d2d
