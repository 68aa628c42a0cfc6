// The editing engine of the kit's text fields: one typed character or editing command applied to
// a field's text and selection, the insertion of pasted or composed text with the line-break and
// length rules of each field kind, the clipboard, and the word a double click selects. Positions
// are code-point indices; UTF-16 appears only at the clipboard.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/ui/ds/text.h"
#include "core/ui/ds/tree.h"
#include "plat/result.h"

namespace ft::ds {

// Editing commands, passed where a character would go: their codes lie above Unicode.
enum class EditCommand : std::uint32_t {
    Backspace = 0x110000,
    Delete,
    Left,
    Right,
    Home,
    End,
    SelectAll,
    Copy,
    Cut,
    Paste,
    NewLine,
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    DocStart,
    DocEnd,
};

inline constexpr std::uint32_t edit_code(EditCommand c) { return static_cast<std::uint32_t>(c); }

namespace inputs {

// Applies one character (below 0x110000) or command to the field; true when its text, anchor or
// caret differs afterwards. A disabled field is left alone. The visual-line commands of a text
// area (Home, End, LineUp to PageDown) leave the caret where it is.
bool apply_edit(Tree& tree, std::uint32_t field, std::uint32_t input, bool extend);
// Inserts pasted or composed text in place of the selection, filtered for the field's kind and,
// in a text area, cut to the room left under its maximum.
bool insert_text(Tree& tree, std::uint32_t field, std::string_view text);
// Puts the text on the clipboard as CF_UNICODETEXT.
Status copy_text(std::string_view text);
// The clipboard's text, read from its CF_UNICODETEXT block: at most the block's size in whole
// UTF-16 units, stopping at a NUL, unpaired surrogates as U+FFFD. None when the clipboard cannot
// be opened or holds no text.
std::optional<std::string> clipboard_text();

// The layout a text area's lines are measured on: its "ta-text" layout when made for the current
// text, else one made like it at the "area" width (none before the tree's first layout).
std::optional<text::TextLayout> area_layout(const Tree& tree, std::uint32_t field, std::string_view text);
// The caret after a visual-line command (Home, End, LineUp, LineDown, PageUp, PageDown) in a
// multi-line layout; any other command leaves it.
std::uint32_t line_move(std::uint32_t caret, EditCommand command, const text::TextLayout& layout,
                        std::string_view text);
// The caret position at a point of a multi-line layout: after the hit character on its trailing
// half, except a line feed or the white space that ends a visual line; 0 when DirectWrite fails.
std::uint32_t hit_index(const text::TextLayout& layout, std::string_view text, float x, float y);
// Where a pointer at (x, y) client DIPs puts the caret of a text field or text area.
std::uint32_t caret_at_point(const Tree& tree, std::uint32_t field, float x, float y);

// The two character classes of a double click's word selection.
bool is_word_char_at(std::span<const char32_t> chars, std::uint32_t index);
bool is_space_at(std::span<const char32_t> chars, std::uint32_t index);
// What a double click at `index` selects: a word with the spaces after it, a run of spaces, or
// any other character alone; (0, 0) for an empty text.
std::pair<std::uint32_t, std::uint32_t> word_range(std::span<const char32_t> chars, std::uint32_t index);

}  // namespace inputs

}  // namespace ft::ds
