/*
 * Builds and describes the kit's geometries: describe renders any geometry as a compact text form
 * for traces, and a GeometrySink fills an opened path geometry figure by figure, recording misuse
 * in a flag that Close reports. CombineWithGeometry supports only exclusion, which it writes into
 * a fresh sink as references to the two operands rather than as computed figures.
 * D2D1MakeRotateMatrix builds the rotation matrix for a stroke or transform.
 */
#include <cmath>

#include "plat/d2d/objects.h"
#include "plat/d2d/trace.h"

namespace ft::d2d {

namespace {

std::string pt(Point2F p) { return num(p.x) + "," + num(p.y); }

}  // namespace

std::string Geometry::describe() const {
    const RectF& r = shape.rect;
    switch (kind) {
    case Kind::Rectangle:
        return "rect(" + num(r.left) + "," + num(r.top) + "," + num(r.right) + "," + num(r.bottom) + ")";
    case Kind::RoundedRectangle:
        return "rounded(" + num(r.left) + "," + num(r.top) + "," + num(r.right) + "," + num(r.bottom) +
            " r=" + num(shape.radius_x) + "," + num(shape.radius_y) + ")";
    case Kind::Ellipse:
        return "ellipse(" + num(r.left) + "," + num(r.top) + " r=" + num(shape.radius_x) + "," + num(shape.radius_y) +
            ")";
    // Path geometries leave the switch: they are either an exclusion or a list of figures.
    case Kind::Path: break;
    }
    if (combined_from)
        return "exclude(" + combined_from->describe() + " " + (combined_minus ? combined_minus->describe() : "none") +
            ")";
    // Figures print like SVG path data, e.g. one closed triangle gives "path(M0,0 L10,0 L0,10 Z)";
    // later figures get a space before their M.
    std::string s = "path(";
    for (std::size_t f = 0; f < figures.size(); ++f) {
        const Figure& fig = figures[f];
        s += (f ? " M" : "M") + pt(fig.start);
        for (const Figure::Segment& seg : fig.segments) {
            switch (seg.kind) {
            case Figure::Segment::Kind::Line: s += " L" + pt(seg.p[0]); break;
            case Figure::Segment::Kind::Quad: s += " Q" + pt(seg.p[0]) + " " + pt(seg.p[1]); break;
            case Figure::Segment::Kind::Cubic:
                s += " C" + pt(seg.p[0]) + " " + pt(seg.p[1]) + " " + pt(seg.p[2]);
                break;
            }
        }
        if (fig.closed) s += " Z";
    }
    return s + ")";
}

// The flattening tolerance is accepted but not used, since no figures are computed.
HRESULT Geometry::CombineWithGeometry(const GeometryRef& input, CombineMode mode, const Matrix3x2F* input_transform,
                                      float, GeometrySink& sink) const {
    if (HRESULT hr = fault_for("CombineWithGeometry"); failed(hr)) return hr;
    if (mode != CombineMode::Exclude || !input || (input_transform && !input_transform->is_identity()))
        return E_INVALIDARG;
    // A copy of this geometry is taken as the `from` operand, so the path keeps the shape as it
    // was at the call.
    sink.add_exclusion(std::make_shared<const Geometry>(*this), input);
    return S_OK;
}

void GeometrySink::SetFillMode(FillMode mode) { target_->fill_mode = mode; }

void GeometrySink::BeginFigure(Point2F start, FigureBegin begin) {
    // A figure cannot start inside another or after Close; the error is only remembered here and
    // surfaces from Close.
    if (in_figure_ || closed_) {
        failed_ = true;
        return;
    }
    // Each new figure starts open with no segments; segment calls below always append to the last
    // figure.
    target_->figures.push_back({start, begin == FigureBegin::Filled, false, {}});
    in_figure_ = true;
}

void GeometrySink::AddLine(Point2F p) {
    if (!in_figure_) {
        failed_ = true;
        return;
    }
    target_->figures.back().segments.push_back({Figure::Segment::Kind::Line, {p, {}, {}}});
}

void GeometrySink::AddQuadraticBezier(Point2F c, Point2F p) {
    if (!in_figure_) {
        failed_ = true;
        return;
    }
    target_->figures.back().segments.push_back({Figure::Segment::Kind::Quad, {c, p, {}}});
}

void GeometrySink::AddBezier(Point2F c1, Point2F c2, Point2F p) {
    if (!in_figure_) {
        failed_ = true;
        return;
    }
    target_->figures.back().segments.push_back({Figure::Segment::Kind::Cubic, {c1, c2, p}});
}

void GeometrySink::EndFigure(FigureEnd end) {
    if (!in_figure_) {
        failed_ = true;
        return;
    }
    target_->figures.back().closed = end == FigureEnd::Closed;
    in_figure_ = false;
}

void GeometrySink::add_exclusion(GeometryRef from, GeometryRef minus) {
    // An exclusion only goes into an untouched sink: no open figure, not closed, no earlier
    // exclusion and no figures.
    if (in_figure_ || closed_ || target_->combined_from || !target_->figures.empty()) {
        failed_ = true;
        return;
    }
    target_->combined_from = std::move(from);
    target_->combined_minus = std::move(minus);
}

HRESULT GeometrySink::Close() {
    if (HRESULT hr = fault_for("Close(sink)"); failed(hr)) return hr;
    if (closed_) return D2DERR_WRONG_STATE;
    // The sink counts as closed even when it reports an error, so a second Close always returns
    // D2DERR_WRONG_STATE.
    closed_ = true;
    target_->closed = true;
    // A figure left open, or a call out of order, makes the whole sink fail, as in Direct2D.
    if (in_figure_ || failed_) return D2DERR_WRONG_STATE;
    return S_OK;
}

std::string StrokeStyle::describe() const {
    static const char* caps[] = {"flat", "square", "round", "triangle"};
    static const char* joins[] = {"miter", "bevel", "round", "miter-or-bevel"};
    // Masking with 3 keeps each index inside the four names, which match the enum values 0 to 3.
    return std::string("style(") + caps[static_cast<int>(props.start_cap) & 3] + " " +
        joins[static_cast<int>(props.line_join) & 3] + " miter=" + num(props.miter_limit) + ")";
}

Matrix3x2F D2D1MakeRotateMatrix(float angle, Point2F c) {
    // Degrees to radians in double precision, e.g. 90 gives pi/2, so s = 1 and co ≈ 0.
    const double a = static_cast<double>(angle) * 3.14159265358979323846 / 180.0;
    const float s = static_cast<float>(std::sin(a)), co = static_cast<float>(std::cos(a));
    // The translation keeps `c` fixed under the row-vector layout (x' = x·m11 + y·m21 + dx): for
    // 90° about (10,0) it gives dx = 10, dy = -10, and (10,0) maps back to (10,0).
    return {co, s, -s, co, c.x - c.x * co + c.y * s, c.y - c.x * s - c.y * co};
}

}  // namespace ft::d2d
