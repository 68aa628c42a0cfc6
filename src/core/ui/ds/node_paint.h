// The node painter: walks a laid-out tree onto a painter, handing registered kinds to their
// painters, drawing the few decorations of unregistered nodes (frame surfaces, coloured texts,
// lone icons, node images), applying clips and the scrolled dialog body's rounded layer, and
// painting tooltips after the whole tree.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

// 32-bit pixels, bytes blue, green, red, alpha (alpha not premultiplied), rows from the top.
struct NodeImage {
    std::vector<std::uint8_t> pixels;  // width × height × 4 bytes
    std::uint32_t width = 0, height = 0;
};

namespace paint {

void paint_node(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme, const PaintScope& scope);
// The scope the current element painter was called in (for the children it paints).
const PaintScope& current_scope();
// The node left out with its subtree while set (the frame sets it around one part).
std::optional<std::uint32_t>& skipped_node();

std::optional<Color> text_variant_color(const Palette& palette, bool light, std::string_view variant);
float next_sibling_text_y(const Tree& tree, std::uint32_t node, float scale);
float first_line_center(const Tree& tree, std::uint32_t node, float height, float scale);
std::optional<std::uint32_t> first_text_descendant(const Tree& tree, std::uint32_t node);
void node_icon(Painter& painter, const Tree& tree, std::uint32_t node, bool centre_on_sibling, std::uint32_t sibling,
               Color color);

// The 64-bit FNV-1a digest of a pixel buffer, eight bytes at a time.
std::uint64_t pixel_digest(std::span<const std::uint8_t> pixels);
void node_image(Painter& painter, const Tree& tree, std::uint32_t node, Rect r);

}  // namespace paint

namespace registry {
// The whole tree from node 0, then the deferred overlays.
void paint_tree(Painter& painter, const Tree& tree, const Theme& theme, std::optional<std::uint32_t> scroll_node);
// The children of a layer root, then the overlays they deferred; recorded as moving.
void paint_layer_tree(Painter& painter, const Tree& tree, std::uint32_t layer_root, const Theme& theme);
}  // namespace registry

}  // namespace ft::ds
