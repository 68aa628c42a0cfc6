// The text inputs: the one-line text field ("input-text") with its read-only form that shows a
// folder, the multi-line text area ("textarea") with its character counter, and the helpers the
// window host's text editing calls. Every text position here counts Unicode code points of the
// text; UTF-16 positions exist only inside the DirectWrite hit tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/ds/motion.h"
#include "core/ui/ds/color.h"
#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/text.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace inputs {

// The caret's place in a multi-line layout: its x, the top of its line and the line's height.
struct CaretPoint {
    float x = 0, top = 0, height = 0;
    bool operator==(const CaretPoint&) const = default;
};

// The border of a field-like box and its halo (the layers still visible).
struct BorderState {
    std::vector<ShadowLayer> halo;
    Color border;
};

// What `caret_point` gives when DirectWrite cannot place the caret: the body line.
inline constexpr CaretPoint kCaretFallback{0, 0, 20.3f};

// The current text of a text input: a text area's "ta-text", any other node's own text, resolved
// in the current language.
std::string field_text(const Tree& tree, std::uint32_t node);
// Decodes UTF-8 into code points; every byte that starts no valid sequence (and a surrogate's
// whole sequence) becomes U+FFFD, as it does for DirectWrite, so positions agree with the layout.
std::vector<char32_t> to_chars(std::string_view text);
// Encodes code points as UTF-8; a value that is no Unicode scalar value becomes U+FFFD.
std::string chars_to_string(std::vector<char32_t>&& chars);
// The number of code points `to_chars` finds in the text.
std::uint32_t count_chars(std::string_view text);
// The UTF-16 position of a code-point position (a position past the end gives the end).
std::uint32_t utf16_position(std::string_view text, std::uint32_t position);

// Stores an edited text with its selection: a text area's through `textarea::store_text`, any
// other node's as its own text, with the clear button exposed to UI Automation only while there
// is text. Positions are stored as given.
void set_text(Tree& tree, std::uint32_t node, std::vector<char32_t> chars, std::uint32_t anchor, std::uint32_t caret);

// The caret's x before the code point at `position` of `text` in the layout; 0 when DirectWrite
// fails.
float caret_x(const text::TextLayout& layout, std::string_view text, std::uint32_t position);
// The caret's x, line top and line height; `kCaretFallback` when DirectWrite fails.
CaretPoint caret_point(const text::TextLayout& layout, std::string_view text, std::uint32_t position);
// The caret's width in DIPs: the system's caret width (1 when the query fails), at least 2.
float caret_width();
// Scrolls the field so that its caret is visible: stores the offset in `Node.scroll_x` (painting
// state, writable through the read-only tree) and gives it.
float caret_metrics(const Tree& tree, std::uint32_t node);

// The border colour and halo of a field-like box for the flags, animated on the node.
BorderState border_color(const Theme& theme, std::uint32_t node, std::uint16_t flags);
// Animates a node's shadow layers in four slots toward the first four targets (the slots beyond
// fade out) and gives the layers still visible, in slot order.
std::vector<ShadowLayer> shadow_layers(motion::Transitions& transitions, std::uint32_t node,
                                       std::span<const ShadowLayer> targets, const motion::TransitionSpec& spec);

}  // namespace inputs

namespace input_text {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
// Paints an editable field, or the read-only folder field (variant "readonly": an icon and a
// path cell).
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace input_text

namespace textarea {

// Appends a text area (maximum 2,000 characters) named by `label`, showing `placeholder` while
// empty.
std::uint32_t add(Tree& tree, std::uint32_t parent, NodeText label, NodeText placeholder);
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Replaces the text, cut to the maximum, with the caret at its end.
void set_text(Tree& tree, std::uint32_t node, std::string_view text);
// Stores a text as it is (the caller keeps within the maximum) with its selection; the next paint
// scrolls the caret into view.
void store_text(Tree& tree, std::uint32_t node, std::string text, std::uint32_t anchor, std::uint32_t caret);
// The counter's state and text and the limit message, from the current text.
void update_counter(Tree& tree, std::uint32_t node);
// The maximum number of characters: `Node.value` as a whole number, negative and NaN as 0.
std::uint32_t max_chars(const Tree& tree, std::uint32_t node);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
// Exactly n characters of a repeated English sample sentence.
std::string sample_text(std::uint32_t n);
// The layout environment under which a text area's scroll offset was settled (text scale and
// language generation); while it holds, painting keeps the offset instead of following the caret.
std::uint64_t view_key(const Tree& tree);
// Appends the next n characters of the repeated sentence, continuing from the text's length.
void sample_chars(std::string& text, std::uint32_t n);

}  // namespace textarea

}  // namespace ft::ds
