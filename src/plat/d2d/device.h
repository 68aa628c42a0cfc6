// The device objects of the drawing layer, shaped like Direct3D 11, Direct2D 1.1 and
// DirectComposition as the kit calls them: device creation, the factory, the Direct2D device and
// its device contexts with the drawing operations. Failures are values: a failing call gives an
// Error carrying its HRESULT (Error::hresult), which callers name with .context(...).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "plat/d2d/composition.h"
#include "plat/d2d/effect_cache.h"
#include "plat/d2d/glyph_face.h"
#include "plat/d2d/objects.h"
#include "plat/d2d/trace.h"
#include "plat/d2d/types.h"
#include "plat/result.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace ft::d2d {

class DeviceContext;
class Device;

// DWRITE_GLYPH_RUN with the face held by reference.
struct GlyphRun {
    std::shared_ptr<const GlyphFace> face;
    float em_size = 0;
    std::vector<std::uint16_t> glyph_indices;
    std::vector<float> glyph_advances;  // empty: all 0
    std::vector<GlyphOffset> glyph_offsets;  // empty: all 0
    bool is_sideways = false;
    std::uint32_t bidi_level = 0;
};

// ID3D11Device: the driver it was made for.
class D3D11Device {
public:
    explicit D3D11Device(DriverType driver) : driver_(driver) {}
    DriverType driver() const { return driver_; }
    std::uint64_t id() const { return id_; }

private:
    DriverType driver_;
    std::uint64_t id_ = next_object_id();
};
using D3D11DeviceRef = std::shared_ptr<D3D11Device>;

// IDXGIDevice of a Direct3D device.
struct DxgiDevice {
    D3D11DeviceRef d3d;
};

// D3D11CreateDevice(no adapter, driver, no module, flags, default feature levels, sdk).
Result<D3D11DeviceRef> D3D11CreateDevice(DriverType driver, std::uint32_t flags, std::uint32_t sdk_version);
// QueryInterface(IDXGIDevice) on a Direct3D device.
Result<DxgiDevice> query_dxgi_device(const D3D11DeviceRef& device);

// ID2D1Device: makes device contexts. The back end (pixels or trace) is the thread's at creation.
class Device : public std::enable_shared_from_this<Device> {
public:
    Device(Backend backend, D3D11DeviceRef d3d) : backend_(backend), d3d_(std::move(d3d)) {}
    Result<std::shared_ptr<DeviceContext>> CreateDeviceContext(DeviceContextOptions options);
    Backend backend() const { return backend_; }
    const D3D11DeviceRef& d3d_device() const { return d3d_; }
    std::uint64_t id() const { return id_; }
    // The effect pictures its contexts computed (emptied when one of them reports the device lost).
    EffectCache& effect_cache() { return effects_; }

private:
    Backend backend_;
    D3D11DeviceRef d3d_;
    std::uint64_t id_ = next_object_id();
    EffectCache effects_;
};
using DeviceRef = std::shared_ptr<Device>;

// ID2D1Factory1.
class Factory {
public:
    Result<DeviceRef> CreateDevice(const DxgiDevice& dxgi);
    Result<GeometryRef> CreateRectangleGeometry(RectF rect);
    Result<GeometryRef> CreateRoundedRectangleGeometry(RoundedRect rect);
    Result<GeometryRef> CreateEllipseGeometry(Ellipse ellipse);
    // An empty path geometry; Open gives its sink once.
    Result<std::shared_ptr<Geometry>> CreatePathGeometry();
    Result<StrokeStyleRef> CreateStrokeStyle(const StrokeStyleProperties& props);
    std::uint64_t id() const { return id_; }

private:
    std::uint64_t id_ = next_object_id();
};
using FactoryRef = std::shared_ptr<Factory>;

Result<FactoryRef> D2D1CreateFactory(FactoryType type);

// ID2D1PathGeometry::Open.
Result<GeometrySinkRef> open_path_geometry(const std::shared_ptr<Geometry>& path);

// ID2D1DeviceContext (and its ID2D1RenderTarget side). Drawing goes to the target: a bitmap or a
// command list. The context keeps no policy: it draws what it is told, where it is told.
class DeviceContext {
public:
    DeviceContext(DeviceRef device, Backend backend);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    std::uint64_t id() const { return id_; }
    const DeviceRef& GetDevice() const { return device_; }

    void SetTarget(ImageRef target);
    const ImageRef& GetTarget() const { return target_; }
    void BeginDraw();
    HRESULT EndDraw();
    bool drawing() const { return drawing_; }

    void SetTransform(const Matrix3x2F& m);
    Matrix3x2F GetTransform() const { return transform_; }
    void SetAntialiasMode(AntialiasMode m);
    AntialiasMode GetAntialiasMode() const { return antialias_; }
    void SetTextAntialiasMode(TextAntialiasMode m);
    TextAntialiasMode GetTextAntialiasMode() const { return text_antialias_; }
    void SetDpi(float x, float y);
    void GetDpi(float* x, float* y) const;
    void SetUnitMode(UnitMode m);
    UnitMode GetUnitMode() const { return unit_mode_; }

    void Clear(ColorF color);
    void FillRectangle(RectF rect, const BrushRef& brush);
    void FillRoundedRectangle(RoundedRect rect, const BrushRef& brush);
    void DrawRoundedRectangle(RoundedRect rect, const BrushRef& brush, float stroke_width);
    void DrawLine(Point2F p0, Point2F p1, const BrushRef& brush, float stroke_width);
    void FillEllipse(Ellipse ellipse, const BrushRef& brush);
    void DrawEllipse(Ellipse ellipse, const BrushRef& brush, float stroke_width);
    void PushAxisAlignedClip(RectF rect, AntialiasMode mode);
    void PopAxisAlignedClip();
    Result<LayerRef> CreateLayer();
    void PushLayer(const LayerParameters& params, const LayerRef& layer);
    void PopLayer();
    void DrawImage(const ImageRef& image, InterpolationMode interpolation, CompositeMode composite);
    // DrawBitmap(bitmap, destination, opacity, interpolation, source or whole bitmap).
    void DrawBitmap(const BitmapRef& bitmap, RectF dest, float opacity, InterpolationMode interpolation,
                    const RectF* source);
    // FillOpacityMask(mask, brush, content, destination, source): the brush painted through the
    // bitmap's alpha, the source rectangle stretched over the destination.
    void FillOpacityMask(const BitmapRef& mask, const BrushRef& brush, OpacityMaskContent content, RectF dest,
                         RectF source);
    void FillGeometry(const GeometryRef& geometry, const BrushRef& brush);
    void DrawGeometry(const GeometryRef& geometry, const BrushRef& brush, float stroke_width,
                      const StrokeStyleRef& style);
    // ID2D1DeviceContext1's stroked realizations.
    Result<RealizationRef> CreateStrokedGeometryRealization(const GeometryRef& geometry, float flattening_tolerance,
                                                            float stroke_width, const StrokeStyleRef& style);
    void DrawGeometryRealization(const RealizationRef& realization, const BrushRef& brush);
    void DrawGlyphRun(Point2F baseline_origin, const GlyphRun& run, const BrushRef& brush, MeasuringMode mode);

    Result<BrushRef> CreateSolidColorBrush(ColorF color);
    Result<StopCollectionRef> CreateGradientStopCollection(std::span<const GradientStop> stops, Gamma gamma,
                                                           ExtendMode extend);
    Result<BrushRef> CreateLinearGradientBrush(LinearGradientBrushProperties props, const StopCollectionRef& stops);
    Result<BrushRef> CreateRadialGradientBrush(RadialGradientBrushProperties props, const StopCollectionRef& stops);
    Result<CommandListRef> CreateCommandList();
    Result<EffectRef> CreateEffect(EffectId effect);
    // CreateBitmap(size, source bits or null, pitch, properties).
    Result<BitmapRef> CreateBitmap(SizeU size, const void* src, std::uint32_t pitch, const BitmapProperties1& props);

private:
    struct Pushed {
        bool layer = false;
        LayerParameters params;
        Matrix3x2F transform;
    };
    // Callers test tracing() first, so that no text is made for a trace nobody keeps.
    void trace(std::string text) const;
    void rebuild_cairo();
    // Extends the key of the command list being recorded by a drawing call: its operation, the
    // context's transform and antialiasing, the call's values and its brush.
    void key_call(std::uint64_t op, std::initializer_list<float> values, const Brush* brush = nullptr);
    // A call the key cannot hold: pictures of the list are not kept.
    void unkey_call();
    void prepare(AntialiasMode aa) const;
    void fill_current(const Brush& brush) const;
    void stroke_current(const Brush& brush, float width) const;
    void stroke_geometry(const Geometry& geometry, const Brush& brush, float width, const StrokeStyle* style) const;
    cairo_font_face_t* font_face(const std::shared_ptr<const GlyphFace>& face);

    DeviceRef device_;
    Backend backend_;
    std::uint64_t id_ = next_object_id();
    ImageRef target_;
    CommandList* recording_list_ = nullptr;  // the target when it is a command list being recorded
    cairo_t* cr_ = nullptr;
    bool drawing_ = false;
    Matrix3x2F transform_;
    AntialiasMode antialias_ = AntialiasMode::PerPrimitive;
    TextAntialiasMode text_antialias_ = TextAntialiasMode::Default;
    float dpi_x_ = 96, dpi_y_ = 96;
    UnitMode unit_mode_ = UnitMode::Dips;
    std::vector<Pushed> pushed_;
    std::unordered_map<std::uint64_t, std::pair<std::shared_ptr<const GlyphFace>, cairo_font_face_t*>> faces_;
};
using DeviceContextRef = std::shared_ptr<DeviceContext>;

// Trace texts of the enumerations.
const char* antialias_name(AntialiasMode m);
const char* text_antialias_name(TextAntialiasMode m);

}  // namespace ft::d2d
