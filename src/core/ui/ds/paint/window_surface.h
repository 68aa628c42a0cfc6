// What a painter keeps of its window's drawing target, and the frame's drawing on it: a
// composition surface that the desktop compositor shows (composition mode) or, once composition
// failed for the window, a pair of bitmaps copied to the window with GDI (software mode). The
// window host begins one damaged rectangle at a time, paints it and ends it, then presents.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/ui/ds/color.h"
#include "core/ui/ds/paint/record.h"
#include "plat/d2d/composition.h"
#include "plat/d2d/objects.h"
#include "plat/result.h"
#include "plat/window.h"

namespace ft::ds {

class Painter;
struct GpuDevice;

// The two bitmaps of the software presentation path: the painter draws into the target bitmap,
// which is copied into the readback bitmap to be read on the processor.
struct SoftwareTargets {
    d2d::BitmapRef target_bitmap;
    d2d::BitmapRef readback_bitmap;
    std::uint32_t width = 0, height = 0;  // multiples of 256
    bool transparent = false;
    bool content_valid = false;
};

// Where the dialog scroll area's layer lies in the window (device pixels) and how tall its
// content is.
struct LayerPlacement {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    float bottom_left_radius = 0, bottom_right_radius = 0;
    std::int32_t height = 0;
    bool framed = false;
    std::uint32_t frame = 0;
    bool operator==(const LayerPlacement&) const = default;
};

// The composition objects of the split layer: a layer visual holding a content visual that shows
// the virtual surface, clipped by the rectangle clip; the bars visual above it with the bars
// surface and its rectangle in window pixels.
struct Layer {
    enum : std::uint8_t { Made = 0, Attached = 1, NoObjects = 2 };
    d2d::VisualRef layer_visual, content_visual, bars_visual;
    d2d::CompositionSurfaceRef virtual_surface;
    d2d::RectangleClipRef clip;
    d2d::CompositionSurfaceRef bars_surface;
    DeviceRect bars_rect;
    LayerPlacement placement;
    std::uint8_t state = NoObjects;
};

// The composition surface whose BeginDraw handed out a painter's context: the window's surface,
// or the layer's virtual surface or scroll-bar surface. The end of the draw ends that surface.
enum class SurfaceKind : std::uint8_t { Window = 0, LayerVirtual = 1, LayerBars = 2 };

// The veil colour and client size the scrim visual was last shown with.
struct ScrimState {
    Color colour;
    std::int32_t width = 0, height = 0;
};

struct CompositionState {
    Layer layer;
    d2d::VisualRef scrim_visual;
    d2d::CompositionSurfaceRef scrim_surface;
    std::optional<Color> scrim_painted;  // the colour the scrim surface holds
    std::optional<ScrimState> scrim;  // present while the scrim visual is attached
    std::int32_t width = 0, height = 0;  // the client size the surface was made for
    std::uint64_t generation = 0;  // of the device bundle the objects belong to
    d2d::CompositionTargetRef composition_target;
    d2d::VisualRef root_visual;
    d2d::CompositionSurfaceRef surface;
    std::shared_ptr<GpuDevice> device;
    bool transparent = false;
    bool content_valid = false;
};

struct WindowSurface {
    enum Mode : std::uint32_t { Composition = 0, None = 2, Software = 3 };
    std::uint32_t mode = None;
    std::optional<SoftwareTargets> software;
    std::optional<CompositionState> composition;
};

namespace surface {

// Prepares the window's surface and begins drawing `rect` (client pixels) on it; on return
// `rect` is what will be drawn: the whole client while the surface holds no complete picture.
// Composition failures other than device loss move the window to software for good, and the same
// call then draws in software.
Status begin_window_draw(Painter& painter, win::HWND window, DeviceRect& rect);
// Ends the draw begun last (window surface or a layer surface) and queues its rectangle for
// presenting.
Status end_draw(Painter& painter);
// Shows what was drawn since the last present: copies the rectangles to the window in software
// mode, commits the composition otherwise. Nothing to show, no call.
Status present(Painter& painter, win::HWND window);
// Copies one rectangle of the software bitmaps to the window's device context.
void blit_rect(WindowSurface& surface, win::HDC dc, DeviceRect rect);
// Gives the composition root visual a new surface of the client size.
Status create_surface(WindowSurface& surface, std::int32_t width, std::int32_t height);
// Releases the window surface state and every device-bound object the painter holds (its device
// handle, own device context, brush and stop caches, pooled contexts, the bitmap cache, the icon
// and realization caches and the stroke styles); mode becomes none.
void drop_window_surface(Painter& painter);
// Draws from now on with a context the BeginDraw of the `kind` of surface handed out, at 96 DPI:
// the painter's own transform does the scaling.
void use_surface_context(Painter& painter, std::shared_ptr<d2d::DeviceContext> context, SurfaceKind kind);
// Points the painter's own context at the software target bitmap.
void target_software_bitmap(Painter& painter);

}  // namespace surface

}  // namespace ft::ds
