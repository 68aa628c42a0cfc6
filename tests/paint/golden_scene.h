// The reference scene: every painter primitive at once (a rounded gradient fill with its shadow,
// strokes, a clip, a half-opacity rounded layer, radial glows and an offset group). The golden
// images and the painting benchmark draw it.
#pragma once

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/palette.h"

namespace ft::ds::testing {

// Paints the scene over (0, 0, w, h) DIPs.
void paint_scene(Painter& p, const Palette& palette, float w, float h);

// The sheet of stroke icons (the whole set at 16 and at 24 DIPs) and of shadows (the palette's
// three elevations, focus rings on a rounded element and on a pill, an inset ring and a glow).
void paint_sheet(Painter& p, const Palette& palette, float w, float h);

// The artwork of the palette's theme: the mark, its small forms, the plate, the app mark in the
// text colour, the figure on its floor light, the lockup and the mono lockup.
void paint_artwork(Painter& p, const Palette& palette, float w, float h);

// A painter on a pixel device drawing into a transparent bitmap of w × h DIPs at the scale;
// `render` paints the scene and returns the bitmap.
struct SceneTarget {
    SceneTarget(float w, float h, float scale);
    d2d::BitmapRef render(const Palette& palette, void (*paint)(Painter&, const Palette&, float, float) = paint_scene);
    Painter painter;
    d2d::BitmapRef bitmap;
    float w, h;
};

}  // namespace ft::ds::testing
