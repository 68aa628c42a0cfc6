// The drawing-layer objects that Direct2D hands out as COM interfaces, here shared values:
// brushes, gradient stop collections, geometries, layers, bitmaps, command lists and effects.
// An object lives while a reference to it does, as a COM object lives while it is referenced.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "plat/d2d/pixels.h"
#include "plat/d2d/types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ft::d2d {

class GradientStopCollection {
public:
    GradientStopCollection(std::vector<GradientStop> stops, Gamma gamma, ExtendMode extend)
        : stops_(std::move(stops)), gamma_(gamma), extend_(extend) {}
    const std::vector<GradientStop>& stops() const { return stops_; }
    std::uint32_t GetGradientStopCount() const { return static_cast<std::uint32_t>(stops_.size()); }
    Gamma GetColorInterpolationGamma() const { return gamma_; }
    ExtendMode GetExtendMode() const { return extend_; }
    std::uint64_t id() const { return id_; }

private:
    std::vector<GradientStop> stops_;
    Gamma gamma_;
    ExtendMode extend_;
    std::uint64_t id_ = next_id();
    static std::uint64_t next_id();
};
using StopCollectionRef = std::shared_ptr<GradientStopCollection>;

class Brush {
public:
    enum class Kind { Solid, Linear, Radial };

    static std::shared_ptr<Brush> solid(ColorF color);
    static std::shared_ptr<Brush> linear(LinearGradientBrushProperties p, StopCollectionRef stops);
    static std::shared_ptr<Brush> radial(RadialGradientBrushProperties p, StopCollectionRef stops);

    Kind kind() const { return kind_; }
    ColorF GetColor() const { return color_; }
    const LinearGradientBrushProperties& linear_properties() const { return linear_; }
    const RadialGradientBrushProperties& radial_properties() const { return radial_; }
    const StopCollectionRef& stops() const { return stops_; }
    void SetTransform(const Matrix3x2F& m) { transform_ = m; }
    Matrix3x2F GetTransform() const { return transform_; }
    void SetOpacity(float o) { opacity_ = o; }
    float GetOpacity() const { return opacity_; }
    std::uint64_t id() const { return id_; }
    // "solid(r,g,b,a)", "linear(x0,y0 x1,y1 stops=n)" or "radial(cx,cy rx,ry stops=n)", with
    // " opacity=o" and " transform=[..]" when they are not the defaults.
    std::string describe() const;

private:
    Kind kind_ = Kind::Solid;
    ColorF color_;
    LinearGradientBrushProperties linear_;
    RadialGradientBrushProperties radial_;
    StopCollectionRef stops_;
    Matrix3x2F transform_;
    float opacity_ = 1;
    std::uint64_t id_ = 0;
};
using BrushRef = std::shared_ptr<Brush>;

enum class FillMode : std::uint32_t { Alternate = 0, Winding = 1 };
enum class FigureBegin : std::uint32_t { Filled = 0, Hollow = 1 };
enum class FigureEnd : std::uint32_t { Open = 0, Closed = 1 };
enum class CombineMode : std::uint32_t { Union = 0, Intersect = 1, Xor = 2, Exclude = 3 };
enum class CapStyle : std::uint32_t { Flat = 0, Square = 1, Round = 2, Triangle = 3 };
enum class LineJoin : std::uint32_t { Miter = 0, Bevel = 1, Round = 2, MiterOrBevel = 3 };
enum class DashStyle : std::uint32_t { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Custom = 5 };
enum class OpacityMaskContent : std::uint32_t { Graphics = 0, TextNatural = 1, TextGdiCompatible = 2 };

// One figure of a path geometry: a start point and lines, quadratic and cubic curves.
struct Figure {
    struct Segment {
        enum class Kind { Line, Quad, Cubic };
        Kind kind = Kind::Line;
        Point2F p[3];  // the control points, then the end point
    };
    Point2F start;
    bool filled = true;
    bool closed = false;
    std::vector<Segment> segments;
};

class Geometry;
class GeometrySink;
using GeometryRef = std::shared_ptr<const Geometry>;

// The geometries the kit makes: rectangles, rounded rectangles, ellipses (rect.left/top hold the
// centre) and path geometries, whose figures come from a sink and may be the exclusion of one
// geometry by another (what CombineWithGeometry wrote into the sink).
class Geometry {
public:
    enum class Kind { Rectangle, RoundedRectangle, Ellipse, Path };
    Kind kind = Kind::Rectangle;
    RoundedRect shape;
    std::vector<Figure> figures;
    FillMode fill_mode = FillMode::Alternate;
    GeometryRef combined_from, combined_minus;  // a path holding `from` EXCLUDE `minus`
    bool opened = false, closed = false;

    // ID2D1Geometry::CombineWithGeometry; only D2D1_COMBINE_MODE_EXCLUDE is supported (the only
    // mode the kit uses): the other modes fail with E_INVALIDARG.
    HRESULT CombineWithGeometry(const GeometryRef& input, CombineMode mode, const Matrix3x2F* input_transform,
                                float flattening_tolerance, GeometrySink& sink) const;
    std::string describe() const;
};

// ID2D1GeometrySink of an opened path geometry.
class GeometrySink {
public:
    explicit GeometrySink(std::shared_ptr<Geometry> target) : target_(std::move(target)) {}
    void SetFillMode(FillMode mode);
    void BeginFigure(Point2F start, FigureBegin begin);
    void AddLine(Point2F p);
    void AddQuadraticBezier(Point2F c, Point2F p);
    void AddBezier(Point2F c1, Point2F c2, Point2F p);
    void EndFigure(FigureEnd end);
    HRESULT Close();
    void add_exclusion(GeometryRef from, GeometryRef minus);

private:
    std::shared_ptr<Geometry> target_;
    bool in_figure_ = false;
    bool failed_ = false;
    bool closed_ = false;
};
using GeometrySinkRef = std::shared_ptr<GeometrySink>;

// D2D1_STROKE_STYLE_PROPERTIES without custom dashes.
struct StrokeStyleProperties {
    CapStyle start_cap = CapStyle::Flat, end_cap = CapStyle::Flat, dash_cap = CapStyle::Flat;
    LineJoin line_join = LineJoin::Miter;
    float miter_limit = 10;
    DashStyle dash_style = DashStyle::Solid;
    float dash_offset = 0;
};

struct StrokeStyle {
    StrokeStyleProperties props;
    std::uint64_t id = 0;
    std::string describe() const;
};
using StrokeStyleRef = std::shared_ptr<const StrokeStyle>;

// ID2D1GeometryRealization of a stroke: the geometry, width and style it was made for.
struct GeometryRealization {
    GeometryRef geometry;
    float stroke_width = 1;
    StrokeStyleRef style;
    float flattening_tolerance = 0.25f;
    std::uint64_t id = 0;
};
using RealizationRef = std::shared_ptr<const GeometryRealization>;

// D2D1MakeRotateMatrix: a clockwise rotation (y down) by `angle` degrees about `center`.
Matrix3x2F D2D1MakeRotateMatrix(float angle, Point2F center);
struct Layer {
    std::uint64_t id = 0;
};
using LayerRef = std::shared_ptr<Layer>;

// D2D1_LAYER_PARAMETERS1 without the options the kit never sets.
struct LayerParameters {
    RectF content_bounds;
    GeometryRef geometric_mask;
    AntialiasMode mask_antialias_mode = AntialiasMode::PerPrimitive;
    Matrix3x2F mask_transform;
    float opacity = 1;
};

inline constexpr float FLOAT_MAX = 3.402823466e+38F;
inline RectF infinite_rect() { return {-FLOAT_MAX, -FLOAT_MAX, FLOAT_MAX, FLOAT_MAX}; }

// Something that can be drawn with DrawImage or fed to an effect: a bitmap, a command list or an
// effect's output.
class Image {
public:
    virtual ~Image() = default;
    std::uint64_t id() const { return id_; }
    virtual std::string describe() const = 0;

protected:
    Image();

private:
    std::uint64_t id_;
};
using ImageRef = std::shared_ptr<const Image>;

class Bitmap : public Image {
public:
    Bitmap(SizeU size, BitmapProperties1 props);
    SizeU GetPixelSize() const { return size_; }
    const BitmapProperties1& properties() const { return props_; }
    PixelFormat GetPixelFormat() const { return props_.pixel_format; }
    std::uint32_t GetOptions() const { return props_.options; }
    Surface& pixels() { return pixels_; }
    const Surface& pixels() const { return pixels_; }
    // Copies `src_rect` of `source` to `dest_point` of this bitmap.
    HRESULT CopyFromBitmap(Point2F dest_point, const Bitmap& source, RectU src_rect);
    HRESULT Map(MapOptions options, MappedRect* out);
    HRESULT Unmap();
    std::string describe() const override;

private:
    SizeU size_;
    BitmapProperties1 props_;
    Surface pixels_;
    bool mapped_ = false;
};
using BitmapRef = std::shared_ptr<Bitmap>;

// A recorded picture. In the pixel back end the drawing lands in an unbounded Cairo recording
// surface in device pixels; the trace back end records nothing.
class CommandList : public Image {
public:
    explicit CommandList(bool pixels);
    ~CommandList() override;
    HRESULT Close();
    bool closed() const { return closed_; }
    cairo_surface_t* recording() const { return recording_; }
    std::string describe() const override;

    // What was drawn into the list as plain values, the key of the effect pictures made from it
    // (effect_cache.h): each drawing call appends its operation and the exact values it drew with.
    // None once a call drew something that values cannot stand for (a bitmap's pixels, text,
    // another image).
    const std::vector<std::uint64_t>* content_words() const { return keyed_ ? &words_ : nullptr; }
    void add_words(std::initializer_list<std::uint64_t> words) {
        if (keyed_) words_.insert(words_.end(), words);
    }
    void unkey() {
        keyed_ = false;
        words_.clear();
    }

private:
    cairo_surface_t* recording_ = nullptr;
    bool closed_ = false;
    bool keyed_ = true;
    std::vector<std::uint64_t> words_;
};
using CommandListRef = std::shared_ptr<CommandList>;

// The built-in effects the kit uses, by their class ids.
enum class EffectId { GaussianBlur, Shadow, AffineTransform2D, Composite, ColorMatrix };
const char* effect_name(EffectId id);

// D2D1_MATRIX_5X4_F: rows are the inputs R, G, B, A and the constant; columns the outputs.
struct Matrix5x4F {
    float m[5][4] = {};
    bool operator==(const Matrix5x4F&) const = default;
};

using EffectValue = std::variant<float, std::uint32_t, ColorF, Matrix3x2F, Matrix5x4F>;

// Property indices of the effects (D2D1_*_PROP).
inline constexpr std::uint32_t GAUSSIANBLUR_PROP_STANDARD_DEVIATION = 0;
inline constexpr std::uint32_t GAUSSIANBLUR_PROP_OPTIMIZATION = 1;
inline constexpr std::uint32_t GAUSSIANBLUR_PROP_BORDER_MODE = 2;
inline constexpr std::uint32_t SHADOW_PROP_BLUR_STANDARD_DEVIATION = 0;
inline constexpr std::uint32_t SHADOW_PROP_COLOR = 1;
inline constexpr std::uint32_t SHADOW_PROP_OPTIMIZATION = 2;
inline constexpr std::uint32_t AFFINE_PROP_INTERPOLATION_MODE = 0;
inline constexpr std::uint32_t AFFINE_PROP_BORDER_MODE = 1;
inline constexpr std::uint32_t AFFINE_PROP_TRANSFORM_MATRIX = 2;
inline constexpr std::uint32_t COMPOSITE_PROP_MODE = 0;
inline constexpr std::uint32_t COLORMATRIX_PROP_COLOR_MATRIX = 0;
inline constexpr std::uint32_t COLORMATRIX_PROP_ALPHA_MODE = 1;
inline constexpr std::uint32_t COLORMATRIX_PROP_CLAMP_OUTPUT = 2;

inline constexpr std::uint32_t OPTIMIZATION_QUALITY = 2;
inline constexpr std::uint32_t BORDER_MODE_SOFT = 0;
inline constexpr std::uint32_t COLORMATRIX_ALPHA_MODE_PREMULTIPLIED = 1;

class Effect : public Image, public std::enable_shared_from_this<Effect> {
public:
    explicit Effect(EffectId kind) : kind_(kind) {}
    EffectId kind() const { return kind_; }
    void SetInput(std::uint32_t index, ImageRef input);
    HRESULT SetValue(std::uint32_t index, EffectValue value);
    const std::vector<ImageRef>& inputs() const { return inputs_; }
    const std::map<std::uint32_t, EffectValue>& values() const { return values_; }
    const EffectValue* value(std::uint32_t index) const;
    float float_value(std::uint32_t index, float fallback) const;
    std::uint32_t uint_value(std::uint32_t index, std::uint32_t fallback) const;
    // The effect's output image (the effect itself, as Direct2D's GetOutput gives an image that
    // stands for the effect).
    ImageRef GetOutput() const { return shared_from_this(); }
    std::string describe() const override;

private:
    EffectId kind_;
    std::vector<ImageRef> inputs_;
    std::map<std::uint32_t, EffectValue> values_;
};
using EffectRef = std::shared_ptr<Effect>;

// Renders an image to pixels in device space: command lists as recorded, effects computed over
// premultiplied pixels (blur and shadow grow the picture by three standard deviations). An image
// with nothing in it gives an empty PixelImage. With `need`, only the pixels inside it are wanted:
// effects compute no more than what reaches it (the result may be cut to it), and those pixels are
// the same as without it.
PixelImage render_image(const Image& image, const PixelRect* need = nullptr);

}  // namespace ft::d2d
