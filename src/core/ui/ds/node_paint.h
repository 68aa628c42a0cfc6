// The node painter: walks a laid-out tree onto a painter, handing registered kinds to their
// painters, drawing the few decorations of unregistered nodes (frame surfaces, coloured texts,
// lone icons, node images), applying clips and the scrolled dialog body's rounded layer, and
// painting tooltips after the whole tree. Every registered painter call is wrapped in a
// paint-record node of its own, and tooltips are deferred until the tree is painted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/ui/ds/element_spec.h"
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

// The whole tree from node 0, then the deferred overlays.
void paint_tree(Painter& painter, const Tree& tree, const Theme& theme, std::optional<std::uint32_t> scroll_node);
// The children of a layer root, then the overlays they deferred; recorded as moving.
void paint_layer_tree(Painter& painter, const Tree& tree, std::uint32_t layer_root, const Theme& theme);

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

// Paints the node with the kind's painter inside a paint-record node of its own.
void paint_registered(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme,
                      ElementPainter kind_paint);
// Record mode only: opens the node's record entry over its rectangle grown by 24 DIPs.
void record_bounds(Painter& painter, std::uint32_t node, const Rect& rect);

// The deferred-paint list of the UI thread: present only while a tree is painted.
// Appends a tooltip to the open list; false when no list is open.
bool defer_paint(std::uint32_t node, const PaintScope& scope);
// Whether a tree is being painted: a deferred-paint list is open or being drained.
bool frame_paint_open();
// Runs `paint` with a fresh deferred-paint list and gives what it gathered; the list that was
// open before (if any) is put back, so a nested walk keeps its own overlays.
std::vector<DeferredPaint> gather_deferred(const std::function<void()>& paint);
// Opens the list, runs `paint_tree`, then hands every deferred entry (also those added while
// draining) to `drain`, and closes the list. Using the list from inside `drain` is fatal.
void with_deferred_list(const std::function<void()>& paint_tree,
                        const std::function<void(const DeferredPaint&)>& drain);

// The 64-bit FNV-1a digest of a pixel buffer, eight bytes at a time.
std::uint64_t pixel_digest(std::span<const std::uint8_t> pixels);
void node_image(Painter& painter, const Tree& tree, std::uint32_t node, Rect r);

}  // namespace paint

}  // namespace ft::ds
