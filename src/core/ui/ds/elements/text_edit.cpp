/*
 * Applies typed characters and editing commands to a field's text, held as code points, and writes
 * the text with its anchor and caret back through set_text. apply_edit and insert_text both read
 * the current text and clamp the anchor and caret to its length. They treat the span between
 * anchor and caret as the selection and write the text and both ends in one call. Only a text area
 * has a length limit. Text-area caret moves and pointer hits go through area_layout, line_move and
 * hit_index, which map code-point positions to DirectWrite's UTF-16 positions and back. The
 * clipboard is read and written as UTF-16 blocks, and word_range gives the span a double click
 * selects.
 */
#include "core/ui/ds/elements/text_edit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <unicode/uchar.h>

#include "core/ui/ds/elements/inputs.h"
#include "plat/clipboard.h"
#include "plat/dwrite/dwrite.h"
#include "plat/text.h"

namespace ft::ds::inputs {

namespace {

// C0 controls below a space, DEL and the C1 range count as control characters; tab and line feed
// are among them, so callers that keep those test for them first.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Beyond ASCII, every character Unicode calls alphabetic or numeric is part of a word.
bool is_other_alnum(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    return u_isUAlphabetic(cp) || (U_GET_GC_MASK(cp) & U_GC_N_MASK) != 0;
}

// ASCII punctuation never belongs to a word; only digits, letters and the underscore do below
// 0x80.
bool word_base(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return is_other_alnum(c);
}

// The field's text kind and maximum: a text area keeps a maximum, a text field has none.
struct Field {
    bool area = false;
    // The largest 32-bit value; a text field's length is never checked against it, since the
    // length rules run only when `area` is set.
    std::uint32_t max = 0xFFFFFFFF;
};

// Only the "textarea" tag makes a text area, with the maximum textarea::max_chars reports; every
// other tag is a plain field.
Field field_of(const Tree& tree, std::uint32_t node) {
    if (tree.at(node).tag == "textarea") return {true, textarea::max_chars(tree, node)};
    return {};
}

// In a text area a CR, alone or before an LF, becomes one LF, so "a\r\nb" gives "a\nb"; tab and LF
// stay and other controls drop. In a text field tab, LF and CR each become a space, so "a\r\nb"
// gives "a  b" with two spaces.
std::vector<char32_t> filtered(std::string_view text, bool area) {
    const std::vector<char32_t> in = to_chars(text);
    std::vector<char32_t> out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        if (area) {
            if (c == U'\r') {
                if (i + 1 < in.size() && in[i + 1] == U'\n') ++i;
                c = U'\n';
            }
            if (c == U'\t' || c == U'\n' || !is_control(c)) out.push_back(c);
        } else {
            if (c == U'\t' || c == U'\n' || c == U'\r') c = U' ';
            if (!is_control(c)) out.push_back(c);
        }
    }
    return out;
}

// The code-point position of a UTF-16 position of the text.
std::uint32_t from_utf16(std::string_view text, std::uint32_t units) {
    // Adds two units for each code point above U+FFFF and one otherwise until `units` is reached:
    // in "a😀b" UTF-16 position 3 gives index 2. A position inside a surrogate pair rounds up to
    // after it, and one past the end gives the length.
    const std::vector<char32_t> chars = to_chars(text);
    std::uint32_t u = 0, i = 0;
    while (i < chars.size() && u < units) u += chars[i++] > 0xFFFF ? 2 : 1;
    return i;
}

bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<std::string> clipboard_text() {
    // Once the clipboard is open it is closed on every path below, whether or not text was found.
    if (!win::OpenClipboard(0).ok()) return std::nullopt;
    std::optional<std::string> out;
    if (const Result<win::HGLOBAL> block = win::GetClipboardData(win::CF_UNICODETEXT); block.ok()) {
        if (const void* p = win::GlobalLock(*block)) {
            // The block is another program's: only its size bounds it, a NUL may be missing and an
            // odd last byte is no unit.
            const std::size_t units = win::GlobalSize(*block) / 2;
            // Copying each unit through memcpy reads the block without assuming it is aligned for
            // char16_t.
            std::u16string text;
            for (std::size_t i = 0; i < units; ++i) {
                char16_t u = 0;
                std::memcpy(&u, static_cast<const unsigned char*>(p) + i * 2, 2);
                if (u == 0) break;
                text.push_back(u);
            }
            (void)win::GlobalUnlock(*block);
            out = text::from_wide_lossy(text);
        }
    }
    (void)win::CloseClipboard();
    return out;
}

Status copy_text(std::string_view text) {
    std::u16string units;
    for (char32_t c : to_chars(text)) {
        // A code point above U+FFFF becomes a surrogate pair: for U+1F600, 0x1F600 − 0x10000 =
        // 0xF600 gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (c > 0xFFFF) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    // The NUL terminator is part of the bytes copied into the clipboard block.
    units.push_back(0);
    // A failed open returns before anything changes; past it, CloseClipboard runs whatever put
    // returns.
    TRY_STATUS(win::OpenClipboard(0));
    auto put = [&]() -> Status {
        TRY_STATUS(win::EmptyClipboard());
        const std::size_t bytes = units.size() * 2;
        // After SetClipboardData succeeds the system holds the block, so it is freed here only on
        // the failure paths.
        const win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE, bytes);
        if (block == 0) return Error::win32("GlobalAlloc", 8);  // ERROR_NOT_ENOUGH_MEMORY
        void* p = win::GlobalLock(block);
        if (!p) {
            (void)win::GlobalFree(block);
            return Error::msg("GlobalLock failed");
        }
        std::memcpy(p, units.data(), bytes);
        (void)win::GlobalUnlock(block);
        if (!win::SetClipboardData(win::CF_UNICODETEXT, block).ok()) {
            (void)win::GlobalFree(block);
            return Error::msg("SetClipboardData failed");
        }
        return success();
    };
    Status status = put();
    (void)win::CloseClipboard();
    return status;
}

// Both ends go after the inserted text. In a text area the room is the maximum less the length
// that stays: with maximum 10, text of 8 and 3 selected, 5 stay and room is 5, so a 7-character
// paste keeps its first 5. With no room the selection is still deleted; with no room and no
// selection nothing changes.
bool insert_text(Tree& tree, std::uint32_t node, std::string_view text) {
    const Field f = field_of(tree, node);
    std::vector<char32_t> add = filtered(text, f.area);
    if (add.empty()) return false;
    std::vector<char32_t> chars = to_chars(field_text(tree, node));
    const auto len = static_cast<std::uint32_t>(chars.size());
    // Stored positions may exceed the current length, so both are clamped before indexing.
    const std::uint32_t a = std::min(tree.at(node).anchor, len), c = std::min(tree.at(node).caret, len);
    const std::uint32_t s = std::min(a, c), e = std::max(a, c);
    if (f.area) {
        const std::uint32_t kept = len - (e - s);
        const std::uint32_t room = f.max > kept ? f.max - kept : 0;
        if (room == 0) {
            if (s == e) return false;
            chars.erase(chars.begin() + s, chars.begin() + e);
            set_text(tree, node, std::move(chars), s, s);
            return true;
        }
        if (add.size() > room) add.resize(room);
    }
    const auto n = static_cast<std::uint32_t>(add.size());
    chars.erase(chars.begin() + s, chars.begin() + e);
    chars.insert(chars.begin() + s, add.begin(), add.end());
    set_text(tree, node, std::move(chars), s + n, s + n);
    return true;
}

// Works on a copy of the text; `s` and `e` are the selection's ordered ends, taken once before the
// edit. One set_text at the end writes the copy and both ends back only when something moved.
// Paste alone returns at once with insert_text's answer.
bool apply_edit(Tree& tree, std::uint32_t node, std::uint32_t input, bool extend) {
    if (tree.at(node).flags & flags::DISABLED) return false;
    const Field f = field_of(tree, node);
    std::vector<char32_t> chars = to_chars(field_text(tree, node));
    const auto len = static_cast<std::uint32_t>(chars.size());
    const std::uint32_t a0 = std::min(tree.at(node).anchor, len), c0 = std::min(tree.at(node).caret, len);
    const std::uint32_t s = std::min(a0, c0), e = std::max(a0, c0);
    // Counts the length left after the selection, so typing over a selection still fits: with
    // maximum 5, text of 5 and one selected, 4 stay and the character goes in.
    const bool full = f.area && len - (e - s) >= f.max;
    std::uint32_t a = a0, c = c0;
    bool text_changed = false;
    // Uses the pre-edit `s` and `e`, so it serves at most one change per edit.
    auto replace = [&](char32_t ch) {
        chars.erase(chars.begin() + s, chars.begin() + e);
        chars.insert(chars.begin() + s, ch);
        a = c = s + 1;
        text_changed = true;
    };
    // A visual-line move of a text area; false without a layout (the caret stays).
    auto line_command = [&](std::uint32_t command) {
        // The layout is made from the copy, which these commands have not changed, so area_layout
        // can reuse the field's cached layout when its text matches.
        const std::string text = chars_to_string(std::vector<char32_t>(chars));
        const std::optional<text::TextLayout> layout = area_layout(tree, node, text);
        if (!layout) return false;
        c = line_move(c, static_cast<EditCommand>(command), *layout, text);
        return true;
    };
    auto delete_selection = [&] {
        chars.erase(chars.begin() + s, chars.begin() + e);
        a = c = s;
        text_changed = true;
    };
    // Values below 0x110000 are characters, command codes start there; a control character or a
    // full text area refuses typing.
    if (input < 0x110000) {
        if (is_control(input) || full) return false;
        replace(input);
    } else {
        switch (static_cast<EditCommand>(input)) {
        case EditCommand::Backspace:
            if (s != e) {
                delete_selection();
            } else if (c > 0) {
                // With no selection Backspace removes one code point, so a character outside the
                // BMP goes whole.
                chars.erase(chars.begin() + (c - 1));
                a = c = c - 1;
                text_changed = true;
            }
            break;
        case EditCommand::Delete:
            if (s != e) {
                delete_selection();
            } else if (c < len) {
                chars.erase(chars.begin() + c);
                a = c;
                text_changed = true;
            }
            break;
        case EditCommand::Left:
            // With `extend` only the caret moves; without it a selection collapses to its left end
            // instead of stepping, and otherwise the caret steps one code point, stopping at 0.
            if (extend) c = c > 0 ? c - 1 : 0;
            else if (s != e) a = c = s;
            else a = c = c > 0 ? c - 1 : 0;
            break;
        case EditCommand::Right:
            if (extend) c = std::min(c + 1, len);
            else if (s != e) a = c = e;
            else a = c = std::min(c + 1, len);
            break;
        case EditCommand::Home:
        case EditCommand::End:
            // A text area's Home and End go to the visual line's ends and, without a layout yet,
            // break with both ends unchanged.
            if (f.area) {
                if (!line_command(input)) break;
            } else {
                c = static_cast<EditCommand>(input) == EditCommand::Home ? 0 : len;
            }
            if (!extend) a = c;
            break;
        case EditCommand::SelectAll:
            a = 0;
            c = len;
            break;
        case EditCommand::Copy:
            if (s != e) (void)copy_text(chars_to_string(std::vector<char32_t>(chars.begin() + s, chars.begin() + e)));
            break;
        case EditCommand::Cut:
            if (s != e) {
                // The selection goes even when the clipboard refuses it: the user asked it gone.
                (void)copy_text(chars_to_string(std::vector<char32_t>(chars.begin() + s, chars.begin() + e)));
                delete_selection();
            }
            break;
        case EditCommand::Paste: {
            const std::optional<std::string> text = clipboard_text();
            // No clipboard text means no change; insert_text reads the field afresh.
            return text ? insert_text(tree, node, *text) : false;
        }
        case EditCommand::NewLine:
            // A text field ignores NewLine, and a full text area refuses it like a typed
            // character.
            if (f.area && !full) replace(U'\n');
            break;
        case EditCommand::DocStart:
            c = 0;
            if (!extend) a = 0;
            break;
        case EditCommand::DocEnd:
            c = len;
            if (!extend) a = c;
            break;
        case EditCommand::LineUp:
        case EditCommand::LineDown:
        case EditCommand::PageUp:
        case EditCommand::PageDown:
            if (f.area && line_command(input) && !extend) a = c;
            break;
        default: return false;
        }
    }
    // An edit that left the text and both ends as before writes nothing and reports false.
    if (!text_changed && a == a0 && c == c0) return false;
    set_text(tree, node, std::move(chars), a, c);
    return true;
}

// Rebuilds only when the cached layout was made for other text: it uses the "ta-text" style at the
// "area" width less 14, at least 1. A result over four lines is laid out again 10 narrower.
std::optional<text::TextLayout> area_layout(const Tree& tree, std::uint32_t field, std::string_view text) {
    const auto t = tree.find_descendant(field, "ta-text");
    if (!t) return std::nullopt;
    const Node& tn = tree.at(*t);
    if (tn.text_layout && tn.layout_key && tn.layout_key->text == text) return *tn.text_layout;
    const auto area = tree.find_descendant(field, "area");
    if (!area || !tree.layout_env || !tn.layout.text_style) return std::nullopt;
    const float width = std::max(tree.at(*area).rect.w - 14, 1.0f);
    Result<text::TextLayout> l = text::layout_styled(text, *tn.layout.text_style, *tree.layout_env, width, true);
    // Beyond four lines the scroll bar takes room beside the text.
    if (l.ok() && l->line_count > 4)
        l = text::layout_styled(text, *tn.layout.text_style, *tree.layout_env, std::max(width - 10, 1.0f), true);
    if (!l.ok()) return std::nullopt;
    return std::move(l).value();
}

// DirectWrite hits are in UTF-16 units and are turned back into code-point indices. On the
// trailing half `after` adds the hit's length, at least one unit, so a surrogate pair is passed
// whole; a hit past the last character gives the length.
std::uint32_t hit_index(const text::TextLayout& layout, std::string_view text, float x, float y) {
    if (!layout.dwrite_layout) return 0;
    bool trailing = false, inside = false;
    dwrite::HitTestMetrics m{};
    if (layout.dwrite_layout->HitTestPoint(x, y, &trailing, &inside, &m) < 0) return 0;
    const std::uint32_t at = from_utf16(text, m.textPosition);
    if (!trailing) return at;
    const std::vector<char32_t> chars = to_chars(text);
    if (at >= chars.size()) return static_cast<std::uint32_t>(chars.size());
    const std::uint32_t after = from_utf16(text, m.textPosition + std::max<std::uint32_t>(m.length, 1));
    // After a line feed is the next line, so a trailing hit on it keeps the caret before it.
    if (chars[at] == U'\n') return at;
    if (is_white(chars[at])) {
        // White space that ends a visual line: the position after it lies on the next line.
        float ax = 0, ay = 0;
        dwrite::HitTestMetrics am{};
        if (layout.dwrite_layout->HitTestTextPosition(utf16_position(text, after), false, &ax, &ay, &am) >= 0 &&
            am.top > m.top + 0.5f)
            return at;
    }
    return after;
}

// With lines of 6 and 4 UTF-16 units and the caret at unit 7, the sum stops at the second line
// with start 6, which Home returns. End drops the newline, and on a wrapped line also the trailing
// white space: "hello " wrapped ends after "hello", at 5.
std::uint32_t line_move(std::uint32_t caret, EditCommand command, const text::TextLayout& layout,
                        std::string_view text) {
    const std::uint32_t len = count_chars(text);
    caret = std::min(caret, len);
    if (command == EditCommand::Home || command == EditCommand::End) {
        if (!layout.dwrite_layout) return caret;
        std::uint32_t count = 0;
        (void)layout.dwrite_layout->GetLineMetrics(nullptr, 0, &count);
        std::vector<dwrite::LineMetrics> lines(count);
        if (count == 0 || layout.dwrite_layout->GetLineMetrics(lines.data(), count, &count) < 0) return caret;
        const std::uint32_t pos = utf16_position(text, caret);
        std::uint32_t start = 0;
        std::size_t k = 0;
        // The loop never passes the last line, so a caret at the very end stays on it.
        for (; k + 1 < lines.size() && start + lines[k].length <= pos; ++k) start += lines[k].length;
        if (command == EditCommand::Home) return from_utf16(text, start);
        const dwrite::LineMetrics& line = lines[k];
        std::uint32_t end = start + line.length - line.newlineLength;
        if (line.newlineLength == 0 && k + 1 < lines.size())
            end -= std::min(line.trailingWhitespaceLength, end - start);
        return from_utf16(text, end);
    }
    // Aims at the middle of the caret's line moved by whole line heights, three for a page: top 20
    // and height 16 give 20 + 8 + 16 = 44 for LineDown. Above the text gives 0, at or past its
    // height the length.
    int steps = 0;
    switch (command) {
    case EditCommand::LineUp: steps = -1; break;
    case EditCommand::LineDown: steps = 1; break;
    case EditCommand::PageUp: steps = -3; break;
    case EditCommand::PageDown: steps = 3; break;
    default: return caret;
    }
    const CaretPoint p = caret_point(layout, text, caret);
    const float y = p.top + p.height / 2 + static_cast<float>(steps) * p.height;
    if (y < 0) return 0;
    if (y >= layout.height) return len;
    return hit_index(layout, text, p.x, y);
}

// A text area maps the point into its "ta-text" rectangle plus its vertical scroll. A text field
// tests its one line at half its layout height, offset by the "area" left edge and horizontal
// scroll. Missing parts or layouts give 0.
std::uint32_t caret_at_point(const Tree& tree, std::uint32_t field, float x, float y) {
    const Node& n = tree.at(field);
    const std::string text = field_text(tree, field);
    if (n.tag == "textarea") {
        const auto t = tree.find_descendant(field, "ta-text");
        const std::optional<text::TextLayout> l = area_layout(tree, field, text);
        if (!t || !l) return 0;
        const Rect& r = tree.at(*t).rect;
        // Clamping just inside the height keeps a click above or below the text on the first or
        // last line.
        const float ly = std::clamp(y - r.y + n.scroll_y, 0.0f, std::max(l->height - 0.01f, 0.0f));
        return hit_index(*l, text, x - r.x, ly);
    }
    const auto area = tree.find_descendant(field, "area");
    if (!area || !n.text_layout || !n.text_layout->dwrite_layout) return 0;
    bool trailing = false, inside = false;
    dwrite::HitTestMetrics m{};
    const float lx = x - tree.at(*area).rect.x + n.scroll_x;
    if (n.text_layout->dwrite_layout->HitTestPoint(lx, n.text_layout->height / 2, &trailing, &inside, &m) < 0) return 0;
    return from_utf16(text, m.textPosition + (trailing ? std::max<std::uint32_t>(m.length, 1) : 0));
}

bool is_space_at(std::span<const char32_t> chars, std::uint32_t index) {
    return index < chars.size() && chars[index] == U' ';
}

// An apostrophe joins a word only between two word characters, so "don't" is one word and a
// leading or trailing quote stands alone.
bool is_word_char_at(std::span<const char32_t> chars, std::uint32_t index) {
    if (index >= chars.size()) return false;
    if (chars[index] == U'\'')
        return index > 0 && index + 1 < chars.size() && word_base(chars[index - 1]) && word_base(chars[index + 1]);
    return word_base(chars[index]);
}

// The index is clamped to the last character, so a click past the end selects the final word. In
// "ab cd" a click on 'a' gives (0, 3), the word with its space; a ',' gives (i, i + 1).
std::pair<std::uint32_t, std::uint32_t> word_range(std::span<const char32_t> chars, std::uint32_t index) {
    if (chars.empty()) return {0, 0};
    const auto n = static_cast<std::uint32_t>(chars.size());
    const std::uint32_t i = std::min(index, n - 1);
    auto run = [&](auto&& in) {
        std::uint32_t s = i, e = i + 1;
        while (s > 0 && in(s - 1)) --s;
        while (e < n && in(e)) ++e;
        return std::pair{s, e};
    };
    if (is_word_char_at(chars, i)) {
        auto [s, e] = run([&](std::uint32_t k) { return is_word_char_at(chars, k); });
        while (e < n && chars[e] == U' ') ++e;
        return {s, e};
    }
    if (is_space_at(chars, i)) return run([&](std::uint32_t k) { return is_space_at(chars, k); });
    return {i, i + 1};
}

}  // namespace ft::ds::inputs
