// The kit's drawing context: one per window. Every operation runs in record mode (the painter
// holds a PaintRecord: it only fingerprints what it would draw) or in direct mode (it draws on the
// current device context). Snapping, trimming, brush caches and the opaque-coverage bookkeeping
// that decides text antialiasing live here, not in the drawing layer.
//
// The state is public so that the painting operations kept in other files (text, artwork, icons,
// shadows, surfaces) work on the same painter.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ui/ds/geometry.h"
#include "core/ui/ds/color.h"
#include "core/ui/ds/paint/icon_shape.h"
#include "core/ui/ds/paint/record.h"
#include "core/ui/ds/paint/window_surface.h"
#include "plat/d2d/device.h"
#include "plat/result.h"

namespace ft::ds {

struct GpuDevice;
struct Theme;

// What clips a layer's content: nothing, or a rectangle (rounded when the radius is above 0). The
// value is mixed into a layer's record entry.
enum class MaskKind : std::uint32_t { None = 0, Rectangle = 1 };

// The mask of a layer.
struct LayerMask {
    MaskKind kind = MaskKind::None;
    Rect rect;
    float radius = 0;
};

// How much of the target the current draw covers: part of the client, the whole client (a
// successful end makes the window's content valid), or no draw begun (the end presents nothing).
enum class DrawCoverage : std::uint8_t { Partial = 0, WholeClient = 1, NotBegun = 2 };

// What the painter's current target is: the window, a layer, or a fill.
enum class TargetKind : std::uint8_t { Window = 0, Layer = 1, Fill = 2 };

// One clip or layer of the painter's stack.
struct StackEntry {
    enum : std::uint64_t { LayerKind = 0, LayerWithBookmark = 1, Clip = 2 };
    std::uint64_t kind = Clip;
    Rect rect;  // a clip's rectangle as passed
    d2d::Matrix3x2F transform;  // the transform at the push
    std::size_t saved_opaque = 0;  // a rounded layer's bookmark of the enclosing group's lists
    std::size_t saved_overlay = 0;
    LayerMask mask;
    float opacity = 1;
    bool layer_pushed = false;
};

// Opaque-coverage bookkeeping of one opacity level.
struct OpacityGroup {
    std::vector<DeviceRect> opaque;
    std::vector<DeviceRect> animated;
    std::optional<std::vector<DeviceRect>> overlay_opaque;
};

// What an effect group changes the picture by when it is closed.
struct GroupEffect {
    enum class Kind : std::uint32_t { None = 0, Blur = 1, Shadow = 2, Matrix = 3, Offset = 4 };
    Kind kind = Kind::None;
    float sigma = 0;  // Blur
    float dx = 0, dy = 0;  // Shadow, Offset
    float blur = 0;  // Shadow
    Color color;  // Shadow
    std::array<float, 9> m{};  // Matrix: red' = m1·R + m2·G + m3·B, green' = m4.., blue' = m7..

    static GroupEffect none() { return {}; }
    static GroupEffect blur_by(float sigma) { return {Kind::Blur, sigma, 0, 0, 0, {}, {}}; }
    static GroupEffect shadow(float dx, float dy, float blur, Color c) {
        return {Kind::Shadow, 0, dx, dy, blur, c, {}};
    }
    static GroupEffect matrix(std::array<float, 9> m) { return {Kind::Matrix, 0, 0, 0, 0, {}, m}; }
    static GroupEffect offset(float dx, float dy) { return {Kind::Offset, 0, dx, dy, 0, {}, {}}; }
};

// An open effect group: where drawing went before it and the command list it records into (none
// when the group could not be opened and its drawing goes straight through).
struct EffectEntry {
    d2d::DeviceContextRef previous_target;
    d2d::DeviceContextRef previous_context;
    d2d::CommandListRef list;
    DeviceRect area;  // the group's device rectangle, to which its drawing is clipped
};

// A bitmap of the painter's cache: a colour bitmap (kind 0, premultiplied BGRA) or an alpha mask
// (kind 1, drawn in a colour), placed at (dx, dy) device pixels from where it is drawn.
struct BitmapEntry {
    enum : std::uint8_t { Colour = 0, AlphaMask = 1, None = 2 };
    d2d::BitmapRef bitmap;
    std::int32_t dx = 0, dy = 0, width = 0, height = 0;
    std::uint8_t kind = None;
    // A box of an alpha mask, in the same coordinates as dx and dy, where every pixel is zero
    // (the part of an element's shadow cut out under the element): drawing it adds nothing.
    DeviceRect empty;
};

// Premultiplied float pixels (red, green, blue, alpha, 0..255) to turn into a cached bitmap.
struct PixelBlock {
    std::span<const std::array<float, 4>> pixels;
    std::int32_t dx = 0, dy = 0, width = 0, height = 0;
};

// The nine embedded logo documents (Painter::logo): the mark on dark and on light backgrounds,
// its small forms for boxes up to 24 units wide, the plates, the mono mark (painted in the tint of
// Painter::app_mark) and the two-line lockups of the window bar.
enum class LogoForm : std::uint8_t {
    MarkOnDark = 0,
    MarkOnLight = 1,
    SmallMarkOnDark = 2,
    SmallMarkOnLight = 3,
    PlateDark = 4,
    PlateLight = 5,
    MonoMark = 6,
    LockupOnDark = 7,
    LockupOnLight = 8,
};

struct StopsKeyHash {
    std::size_t operator()(const std::vector<std::uint32_t>& words) const;
};

class Painter {
public:
    // Painter::new: a painter with its own device context on the device's Direct2D device.
    static Result<Painter> create(std::shared_ptr<GpuDevice> device, bool transparent);

    Painter() = default;
    Painter(Painter&&) noexcept = default;
    Painter& operator=(Painter&&) noexcept = default;

    bool recording() const { return record.has_value(); }

    // Points the painter at the part `rect` (client pixels) of its target, whose pixel (0, 0) lies
    // at (offset x, offset y) of the client; `clip` keeps drawing inside `rect`.
    void begin_target(DeviceRect rect, std::int32_t offset_x, std::int32_t offset_y, std::uint8_t clip);
    // A frame part's record node (key −1, occurrence = the part kind) over `bounds`, opened until
    // close_part_node; nothing in direct mode.
    void push_part_node(std::uint32_t kind, DeviceRect bounds);
    void close_part_node();

    // Rectangle primitives.
    void fill_rect(Rect r, float radius, const Paint& paint);
    void fill_solid(Rect r, Color color);
    void stroke_rect(Rect r, float radius, float width, const Paint& paint);
    void fill_stroke_rect(Rect r, float radius, std::optional<Color> fill, Color border);
    void line_segment(float x0, float y0, float x1, float y1, Color color);
    void push_clip(Rect r);
    void pop_clip();

    // Brushes and caches (direct mode).
    d2d::BrushRef brush(Rect r, const Paint& paint);
    d2d::BrushRef solid_brush(Color color);
    d2d::StopCollectionRef gradient_stops(std::span<const d2d::GradientStop> stops);
    d2d::BrushRef radial_brush(float cx, float cy, float rx, float ry, std::span<const d2d::GradientStop> stops,
                               std::optional<d2d::Matrix3x2F> transform);
    static std::vector<d2d::GradientStop> expand_stops(std::span<const ColorStop> stops);
    void note_coverage(Rect r, float radius, const Paint& paint);
    // Step 3 of the coverage bookkeeping alone, for drawing that covers `bounds` but adds no
    // opaque area (text): touching an animated area starts the overlay list.
    void note_touch(DeviceRect bounds);

    // Shadows and glows of a (rounded) rectangle, the first layer on top; `opaque_element` when the
    // element drawn over it is fully opaque.
    void shadow(Rect r, float radius, std::span<const ShadowLayer> layers, bool opaque_element);

    // Stroke icons of the kit's set, snapped to device pixels; names outside the set draw nothing.
    void icon(std::string_view name, Rect r, Color color);
    void icon_rotated(std::string_view name, Rect r, Color color, float angle);
    // Strokes a path (round caps, mitred or bevelled joins) under an optional extra transform.
    void stroke_path(const skpath::Path& path, const std::optional<d2d::Matrix3x2F>& extra, float width, Color color);
    // A 90° arc of radius 13.5 from `start` degrees (clockwise from the top), one unit wide.
    void arc_segment(float cx, float cy, float start, Color color);
    static d2d::GeometryRef build_path_geometry(d2d::Factory& factory, const skpath::Path& path);
    d2d::StrokeStyleRef icon_stroke_style();
    d2d::StrokeStyleRef path_stroke_style();

    // SVG artwork at the exact device size of its rectangle, rasterised once per document, size and
    // tint and then drawn from the bitmap cache. "currentColor" takes the tint (its alpha unused).
    // `document` must be embedded artwork: its address is its identity in the cache.
    void paint_svg(std::string_view document, Rect r, Color tint);
    // The mono mark in the tint (a system colour in high contrast).
    void app_mark(Rect r, Color tint);
    void logo(LogoForm form, Rect r);
    // The moorlet standing on the bottom edge of the largest square in the rectangle, over a floor
    // light of the colour `floor` units wide (none with `no_floor`).
    void figure(Rect r, float floor, Color colour, float opacity, bool no_floor);

    // Draws a cached bitmap at device pixel (x, y) plus its offset, pixel for pixel; an alpha mask
    // in the colour.
    void draw_cached_bitmap(const BitmapEntry& entry, std::int32_t x, std::int32_t y, Color color);

    // Marks an area that keeps moving, so that it is painted again next frame.
    void mark_animating(Rect r);
    // A device rectangle cut by every clip and rectangle mask of the stack (direct mode).
    DeviceRect clipped(DeviceRect d) const;
    // The part of a device rectangle (target coordinates) where drawing can change a pixel: cut
    // by the target's clip, the stack's clips and masks and the enclosing effect groups. The
    // whole rectangle in record mode.
    DeviceRect shown_part(DeviceRect d) const;
    // The glow border of an element: a glowing border whose two highlights run round the element
    // while its effect (code 0) plays, and the element's inner fill.
    void glow_border(Rect r, float radius, const Theme& theme, std::uint32_t node, const Paint& fill, bool large,
                     bool centred);
    // A band of light crossing the element (effect codes 1 and 2).
    void sweep(Rect r, float radius, float inset, const Theme& theme, std::uint32_t node, float min_band, bool hovered,
               const std::optional<std::array<Color, 3>>& colours);

    // Layers with opacity and masks.
    void push_layer(const LayerMask& mask, float opacity);
    // The same, when all that will be drawn inside lies within `extent` (DIPs): the offscreen
    // group is then no larger than that instead of the whole target. Nothing is clipped that the
    // caller draws inside it, so the operation list and the record stay those of a plain layer.
    void push_layer(const LayerMask& mask, float opacity, Rect extent);
    void push_layer_within(const LayerMask& mask, float opacity, const std::optional<Rect>& extent);
    void pop_layer();

    // Effect groups and radial gradients.
    void begin_effect(Rect r);
    void end_effect(const GroupEffect& effect, float opacity);
    void radial_glow(Rect r, float centre_x, std::span<const ColorStop> stops, float blur, float opacity);
    void radial(Rect r, std::span<const ColorStop> stops, float blur, float opacity);
    void radial_fill(Rect r, float centre_x, std::span<const ColorStop> stops, float opacity);
    static std::optional<d2d::ImageRef> color_matrix(d2d::DeviceContext& context, const d2d::ImageRef& image,
                                                     const d2d::Matrix5x4F& matrix);

    // Caches of device objects: solid brushes by packed colour (emptied whole when they reach
    // MAX_SOLID_BRUSHES, since animated colours make new keys every frame), gradient stop
    // collections by their stop words (emptied at MAX_STOP_COLLECTIONS).
    static constexpr std::size_t MAX_SOLID_BRUSHES = 1024;
    static constexpr std::size_t MAX_STOP_COLLECTIONS = 256;

    std::vector<StackEntry> layer_stack;
    std::vector<OpacityGroup> opacity_groups{1};
    std::vector<EffectEntry> effect_stack;
    std::vector<d2d::DeviceContextRef> context_pool;
    std::vector<DeviceRect> pending_present;
    std::optional<PaintRecord> record;
    WindowSurface window_surface;
    d2d::DeviceContextRef target;  // the render-target side of `context`
    d2d::DeviceContextRef context;  // the device context being drawn on
    std::unordered_map<std::uint32_t, d2d::BrushRef> solid_brushes;
    // The bitmap cache: artwork, node images and shadow masks by their 64-bit keys, and the bytes
    // stored since it was last emptied.
    std::unordered_map<std::uint64_t, BitmapEntry> bitmap_cache;
    std::uint64_t bitmap_bytes = 0;
    // Read icons by name (a name outside the set maps to an empty list), their stroked
    // realizations by (name, scale, stroke width), and the two stroke styles.
    std::unordered_map<std::string, std::shared_ptr<const std::vector<IconShape>>> icon_cache;
    std::unordered_map<RealizationKey, std::shared_ptr<const std::vector<d2d::RealizationRef>>, RealizationKeyHash>
        realization_cache;
    d2d::StrokeStyleRef icon_style;
    d2d::StrokeStyleRef path_style;
    std::unordered_map<std::vector<std::uint32_t>, d2d::StopCollectionRef, StopsKeyHash> stop_collections;
    d2d::FactoryRef factory;
    std::shared_ptr<GpuDevice> device;
    d2d::DeviceContextRef own_context;
    struct {
        float x = 0, y = 0;
    } origin;
    DeviceRect target_rect;
    struct {
        std::int32_t x = 0, y = 0;
    } target_offset;
    std::optional<Rect> visible;
    DeviceRect drawn_rect;
    DrawCoverage full_draw = DrawCoverage::NotBegun;
    float scale = 1.0f;
    std::uint32_t group_depth = 0;
    std::uint8_t software = 0;
    std::uint8_t on_surface = 0;
    SurfaceKind surface_kind = SurfaceKind::Window;
    std::uint8_t transparent = 0;
    std::uint8_t layer_pushed = 0;
    std::uint8_t high_contrast = 0;
    std::uint8_t clip_pushed = 0;
    std::uint8_t commit_requested = 0;
    TargetKind target_kind = TargetKind::Window;
    // The operation trace (tests and the specimen harness; see op_trace.h): none in the program.
    std::vector<std::string>* op_trace = nullptr;
    std::uint32_t op_depth = 0;

private:
    void stroke_direct(Rect r, float radius, float width, const Paint& paint);
    void fill_direct(Rect r, float radius, const Paint& paint);
    d2d::BrushRef linear_brush(d2d::Point2F start, d2d::Point2F end, std::span<const d2d::GradientStop> stops,
                               std::optional<d2d::Matrix3x2F> transform);
};

}  // namespace ft::ds
