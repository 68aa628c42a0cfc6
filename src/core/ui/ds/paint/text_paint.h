// Text painting: a node's text placed in its box and fitted to its width, and the kerned glyph
// runs of a layout drawn at quarter-pixel positions with the antialiasing the background allows
// (ClearType only over a known opaque area), or fingerprinted in record mode.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/text.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::paint {

// The system's font smoothing settings (SPI_GETFONTSMOOTHING and SPI_GETFONTSMOOTHINGTYPE):
// whether each query succeeded and what it gave. Read on every text drawn.
struct FontSmoothing {
    bool smoothing_known = true;
    bool smoothing = true;
    bool type_known = true;
    bool cleartype = true;
};
using FontSmoothingSource = FontSmoothing (*)();
// Installs where the settings come from; none: SystemParametersInfoW, asked on every call.
void set_font_smoothing_source(FontSmoothingSource source);

// Draws the node's text at its place in its layout box; gives the width drawn.
float node_text(Painter& painter, const Tree& tree, std::uint32_t node, Color color, float dy);
// Draws the node's text with its top-left at (x, y), fitting a one-line text to the content box;
// gives the width drawn, 0 when the node has no text layout.
float text_at(Painter& painter, const Tree& tree, std::uint32_t node, Color color, float x, float y);

// Where `text_at` draws the text node so that the band from its first line's cap height to its
// last baseline is centred in the row (shrunk by `inset` at top and bottom) with the last
// baseline on a device pixel; a node without a layout gives its padded corner, unsnapped.
std::array<float, 2> label_origin(const Tree& tree, std::uint32_t row, std::uint32_t text_node, float inset,
                                  float scale);

// Painter::text: the layout's kerned runs with the layout's top-left at (x, y).
void text(Painter& painter, const text::TextLayout& layout, float x, float y, Color color);

// A device x snapped to the glyph grid: whole pixels when aliased, else quarter pixels.
float snap_glyph_x(float gx, bool aliased);

// The antialiasing of a text: `bounds` are its device bounds grown by one pixel, `largest_em`
// the largest em size of its runs in device pixels.
d2d::TextAntialiasMode text_antialias(const Painter& painter, const FontSmoothing& smoothing, const DeviceRect& bounds,
                                      float largest_em);

}  // namespace ft::ds::paint
