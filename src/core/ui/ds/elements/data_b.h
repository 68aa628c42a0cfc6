// Fitted text: a one-line path, drive or file name wider than its column is drawn so that the part
// a user needs most stays whole (the name after the last backslash, a drive label at the end, or
// the extension) and only the part before it is cut with an ellipsis. Results are kept in a
// per-thread cache because fitting lays the text out several times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::data_b {

struct FitResult {
    text::TextLayout head_layout;
    text::TextLayout tail_layout;
    float shift = 0;  // x at which the tail is drawn; 0: only the tail is drawn
};

// A path cell ("c-path"): one line of path text, at most `max_width` wide, that containing
// painters draw cut with an ellipsis keeping the end of the path; its full text is the tooltip
// when it is cut. Not a kind of its own: it is read by UI Automation as Text.
std::uint32_t append_path_cell(ds::Tree& tree, std::uint32_t parent, std::string_view path, float max_width);
// A wide cell ("c-wide"): a row that fills its parent's width and wraps its children into lines.
std::uint32_t append_wide_cell(ds::Tree& tree, std::uint32_t parent);
// How every containing painter draws a path cell: from its unsnapped left edge, its top padding
// below its unsnapped top, in the painter's own text colour.
void draw_path_cell(ds::Painter& painter, const ds::Tree& tree, std::uint32_t cell, ds::Color color);

// Draws the node's text with its left edge at the node's layout x and its top at y.
void draw_fitted_text(ds::Painter& painter, const ds::Tree& tree, std::uint32_t node, ds::Color color, float y);

// The head and tail of a text cut to `room` for a text `height` tall; none when a layout fails.
std::optional<FitResult> fit_with_ellipsis(std::string_view text, const text::Style& style, float room, float height);

// The head and the tail that stays whole, by the first rule that applies: after the last
// backslash; a drive label " (X:)" at the end; from the last dot that is not the first byte; no tail.
std::pair<std::string_view, std::string_view> split_tail(std::string_view text);

inline constexpr std::size_t kFitCacheLimit = 512;

namespace detail {
std::size_t fit_cache_size();
}  // namespace detail

}  // namespace ft::data_b

// The answer line: several answers in one place, one shown, the place as large as the largest, so
// that switching answers never moves what lies around it. Every alternative ("alt") stays in the
// layout; those not shown carry `no_uia` and are neither painted nor read out.
namespace ft::ds::answer_line {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// "found" shows the first alternative, "miss" the second, any other word the error.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace ft::ds::answer_line
