// What a painter keeps of its window's drawing target. Only the state the device Parts touch is
// here: the mode and the software bitmaps; composition objects join it with window surfaces.
#pragma once

#include <cstdint>
#include <optional>

#include "plat/d2d/objects.h"

namespace ft::ds {

class Painter;

// The two bitmaps of the software presentation path: the painter draws into the target bitmap,
// which is copied into the readback bitmap to be read on the processor.
struct SoftwareTargets {
    d2d::BitmapRef target_bitmap;
    d2d::BitmapRef readback_bitmap;
    std::uint32_t width = 0, height = 0;  // multiples of 256
    bool transparent = false;
    bool content_valid = false;
};

struct WindowSurface {
    enum Mode : std::uint32_t { Composition = 0, None = 2, Software = 3 };
    std::uint32_t mode = None;
    std::optional<SoftwareTargets> software;
};

namespace surface {

// Releases the window surface state and every device-bound object the painter holds (its device
// handle, own device context, brush and stop caches, pooled contexts, the bitmap cache, the icon
// and realization caches and the stroke styles); mode becomes none.
void drop_window_surface(Painter& painter);

}  // namespace surface

}  // namespace ft::ds
