// The layout engine: one call lays a whole tree out for an available area. A bottom-up measure
// pass computes the size every node asks for at the width its parent offers (texts through the
// measured-text caches), a top-down arrange pass gives every node its rectangle, and the edges
// are snapped to device pixels. There is no dirty marking: every call measures the whole tree,
// and the text caches make that cheap.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ui/ds/tree.h"

namespace ft::layout {

using ds::Environment;
using ds::Tree;

struct Size {
    float w = 0, h = 0;
    bool operator==(const Size&) const = default;
};
using SizeTable = std::vector<Size>;

// Lays the tree out for width × height DIPs: writes `rect`, `layout_rect` and the measure results
// of every node.
void layout_tree(Tree& tree, const Environment& env, float width, float height);

// ---- measure pass ------------------------------------------------------------------------------

Size measure(Tree& tree, std::uint32_t node, float room, const Environment& env, SizeTable& sizes);
// The width the node takes when nothing limits it.
float natural_width(Tree& tree, std::uint32_t node, const Environment& env);
// The natural content width and the text height.
std::pair<float, float> measure_node(Tree& tree, std::uint32_t node, const Environment& env);
// The least content width (the widest word or the widest unbreakable child).
float measure_subtree(Tree& tree, std::uint32_t node, const Environment& env);
// The text part of the least content width: the widest word of a wrapping text, else the whole
// text unwrapped.
float least_text_width(Tree& tree, std::uint32_t node, const Environment& env);
// The collapse decision of a non-wrapping Row's children (the Row is their parent); also stores
// each child's `collapsed`.
std::vector<bool> collapse_row(Tree& tree, std::span<const std::uint32_t> children, float room, const Environment& env);
// The widths a wrapping Row breaks its lines with.
std::vector<float> break_widths(Tree& tree, std::span<const std::uint32_t> children, std::span<const float> widths,
                                const Environment& env, float room);
// Divides `amount` among items bounded by (min, max). A NaN bound or a min above its max is
// clamped with the NaN-ignoring minimum and maximum; it never ends the process.
std::vector<float> share_leftover(float amount, std::span<const std::pair<float, float>> bounds);

// The padding of a node grown with the text scale, plus the high-contrast border.
ds::Sides insets(const ds::Node& node, const Environment& env);

// ---- arrange pass ------------------------------------------------------------------------------

void arrange(Tree& tree, std::uint32_t node, ds::Rect rect, const SizeTable& sizes, float s);
void arrange_flow(Tree& tree, std::span<const std::uint32_t> children, const ds::LayoutStyle& style, ds::Rect rect,
                  const SizeTable& sizes, float s);
// A centring offset of leftover L in whole 64ths of a device pixel, halved toward zero.
float half_round(float leftover, float s);

// ---- text measurement ----------------------------------------------------------------------------

// Measures the node's text and alternatives for the offered width; keeps its text layout, key,
// fit result and alternatives' measurement up to date.
Size measure_text(Tree& tree, std::uint32_t node, float room, const Environment& env);
// The size a laid-out text counts with: ceil to 1/64 device pixel, the pieces of a one-line named
// text summed.
float laid_out_width(const text::TextLayout& layout);
// One alternative of a node's `texts` resolved and measured through the per-thread size cache:
// (width, snapped width, height, line count); none when it cannot be laid out.
std::optional<text::LayoutMeasure> text_width(const ds::NodeText& alternative, const text::Style& style,
                                              const Environment& env, std::optional<float> max_width, bool wrap,
                                              std::uint16_t emphasis_weight);
float snap_length(float v, float dpi_scale);

// The UI thread's cache of layouts that nodes gave up.
struct MeasuredTextCache {
    std::deque<std::pair<std::uint64_t, ds::TextCacheKey>> order;
    std::optional<ds::TextEnv> env;
    std::unordered_map<ds::TextCacheKey, std::vector<ds::CachedLayout>, ds::TextCacheKeyHash> map;
    std::uint64_t live = 0;
    std::uint64_t next_seq = 0;
};
inline constexpr std::uint64_t kCacheLive = 4096;
inline constexpr std::size_t kCacheQueue = 16384;

MeasuredTextCache& thread_text_cache();
// Brings the cache's snapshot to the environment, emptying it when they differ.
void sync_text_cache(MeasuredTextCache& cache, const Environment& env);
// Hands a layout to the thread's cache: snapshot, insert, prune.
void cached_text_layout(ds::TextCacheKey key, ds::LayoutKey entry, text::TextLayout layout, const Environment& env);
void cache_text(MeasuredTextCache& cache, ds::TextCacheKey key, ds::LayoutKey entry, text::TextLayout layout,
                std::uint64_t generation);
void prune_text_cache(MeasuredTextCache& cache);

// The thread's shared column widths, kept across trees.
std::vector<float>& thread_shared_widths();

// Makes text layout follow the interface language of the localisation module (its tag, fallback
// fonts and generation). Layout and fitted text call it before laying anything out.
void use_interface_language();

namespace detail {
// How many times the root was measured by layout_tree in this thread (shared-column repeats).
std::uint64_t root_measures();
}  // namespace detail

}  // namespace ft::layout
