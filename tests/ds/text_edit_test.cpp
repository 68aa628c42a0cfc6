// Text editing: characters and commands on a field's text and selection, pasted and composed
// text with each field kind's line-break and length rules, the clipboard (blocks without a NUL,
// of odd size, an unavailable clipboard), and the word a double click selects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/text_edit.h"
#include "core/ui/ds/focus.h"
#include "core/ui/ds/layout.h"
#include "plat/clipboard.h"
#include "plat/testing/sim_machine.h"
#include "plat/window.h"

namespace ft::ds {
namespace text_editing {

using C = EditCommand;

// A text field or a text area of maximum `max` holding `text` with the selection.
struct EditedField {
    Tree t;
    std::uint32_t node = 0;
    // For an area, `max` is written into the node's value, and the cases use it as the character
    // limit: a full area of 10 characters with max 10 refuses input. A plain field is a bare node
    // tagged "input-text" that gets nothing from `max`. The text is set last, after the node
    // exists, with the anchor and caret passed through as given.
    EditedField(bool area, std::string_view text, std::uint32_t anchor, std::uint32_t caret, float max = 2000) {
        if (area) {
            node = textarea::add(t, 0, NodeText{NodeText::Static{"Why"}}, NodeText{});
            t.at(node).value = max;
        } else {
            Node n;
            n.tag = "input-text";
            node = t.push_node(0, std::move(n));
        }
        inputs::set_text(t, node, inputs::to_chars(text), anchor, caret);
    }
    // Reads the field back as UTF-8, so expectations compare whole strings.
    std::string text() const { return inputs::field_text(t, node); }
};

TEST(ApplyEdit, CharactersAndCommands) {
    struct Case {
        const char* name;
        bool area;
        std::string_view text;
        std::uint32_t anchor, caret;
        // One parameter carries either a character code or edit_code(command), so both kinds of
        // input go through the same apply_edit call.
        std::uint32_t input;
        bool extend;
        // Zero for plain fields, where the constructor does not use it.
        float max;
        bool changed;
        std::string_view after;
        std::uint32_t anchor_after, caret_after;
    };
    const std::uint32_t x = 'x';
    // "full area takes a character over a selection": removing 2..5 from ten characters leaves
    // seven, so x fits under max 10 and the result is "01x56789" with the caret at 3. In "above
    // U+FFFF counts as one", the wide character sits at position 1, so caret 2 is after it.
    // Backspace removes all its bytes, leaving "ab" at 1. In the clamping case, 9 on a
    // three-character text behaves as 3, and Left gives 2.
    const Case cases[] = {
        {"typing over a selection", false, "abcdefg", 2, 5, x, false, 0, true, "abxfg", 3, 3},
        {"Backspace at the start", false, "abc", 0, 0, edit_code(C::Backspace), false, 0, false, "abc", 0, 0},
        {"Delete at the end", false, "abc", 3, 3, edit_code(C::Delete), false, 0, false, "abc", 3, 3},
        {"Backspace deletes a selection", false, "abcdef", 4, 1, edit_code(C::Backspace), false, 0, true, "aef", 1, 1},
        {"Delete deletes one after the caret", false, "abc", 1, 1, edit_code(C::Delete), false, 0, true, "ac", 1, 1},
        {"Left collapses to the start", false, "abcdef", 4, 1, edit_code(C::Left), false, 0, true, "abcdef", 1, 1},
        {"Right collapses to the end", false, "abcdef", 4, 1, edit_code(C::Right), false, 0, true, "abcdef", 4, 4},
        {"Shift+Left moves the caret only", false, "abc", 2, 2, edit_code(C::Left), true, 0, true, "abc", 2, 1},
        {"Shift+Home selects back to 0", false, "abcdef", 4, 4, edit_code(C::Home), true, 0, true, "abcdef", 4, 0},
        {"End", false, "abc", 0, 0, edit_code(C::End), false, 0, true, "abc", 3, 3},
        {"SelectAll ignores extend", false, "abc", 1, 1, edit_code(C::SelectAll), true, 0, true, "abc", 0, 3},
        {"NewLine in a field does nothing", false, "abc", 1, 1, edit_code(C::NewLine), false, 0, false, "abc", 1, 1},
        {"full area refuses a character", true, "0123456789", 4, 4, x, false, 10, false, "0123456789", 4, 4},
        {"full area refuses Enter", true, "0123456789", 4, 4, edit_code(C::NewLine), false, 10, false, "0123456789", 4,
         4},
        {"full area takes a character over a selection", true, "0123456789", 2, 5, x, false, 10, true, "01x56789", 3,
         3},
        {"area NewLine", true, "ab", 1, 1, edit_code(C::NewLine), false, 10, true, "a\nb", 2, 2},
        {"DocStart", true, "abc\ndef", 5, 5, edit_code(C::DocStart), false, 100, true, "abc\ndef", 0, 0},
        {"DocEnd extending", true, "abc\ndef", 2, 2, edit_code(C::DocEnd), true, 100, true, "abc\ndef", 2, 7},
        {"a control character", false, "abc", 1, 1, 0x1B, false, 0, false, "abc", 1, 1},
        {"a C1 control character", false, "abc", 1, 1, 0x90, false, 0, false, "abc", 1, 1},
        {"above U+FFFF counts as one", false,
         "a\xF0\x9F\x98\x80"
         "b",
         2, 2, edit_code(C::Backspace), false, 0, true, "ab", 1, 1},
        {"positions past the end are clamped", false, "abc", 9, 9, edit_code(C::Left), false, 0, true, "abc", 2, 2},
    };
    for (const Case& c : cases) {
        EditedField f(c.area, c.text, c.anchor, c.caret, c.max);
        // Streaming the case name makes each failure report which row broke.
        EXPECT_EQ(inputs::apply_edit(f.t, f.node, c.input, c.extend), c.changed) << c.name;
        EXPECT_EQ(f.text(), c.after) << c.name;
        EXPECT_EQ(f.t.at(f.node).anchor, c.anchor_after) << c.name;
        EXPECT_EQ(f.t.at(f.node).caret, c.caret_after) << c.name;
    }
}

// The character, Backspace and SelectAll inputs all return false on a disabled field and leave the
// text and the 1..2 selection exactly as set.
TEST(ApplyEdit, ADisabledFieldIsUntouched) {
    for (const std::uint32_t input : {std::uint32_t{'x'}, edit_code(C::Backspace), edit_code(C::SelectAll)}) {
        EditedField f(false, "abc", 1, 2);
        // The flag is set after construction so the text and selection are in place before the
        // edit is refused.
        f.t.at(f.node).flags |= flags::DISABLED;
        EXPECT_FALSE(inputs::apply_edit(f.t, f.node, input, false));
        EXPECT_EQ(f.text(), "abc");
        EXPECT_EQ(f.t.at(f.node).anchor, 1u);
        EXPECT_EQ(f.t.at(f.node).caret, 2u);
    }
}

// Insertion always collapses the selection, so anchor and caret are both checked against
// caret_after. In a field, CR, LF and tab each become a space: "a\r\nb\tc" becomes "a  b c", caret
// 6. In an area, CR LF and a lone CR each become one line feed and the tab is kept, giving seven
// characters. With max 15 and ten characters present, only "abcde" of the twenty fits.
TEST(InsertText, LineBreaksRoomAndControlCharacters) {
    struct Case {
        const char* name;
        bool area;
        std::string_view text;
        std::uint32_t anchor, caret;
        float max;
        std::string_view insert;
        bool changed;
        std::string_view after;
        std::uint32_t caret_after;
    };
    // Room counts the selection being replaced. With max 10, removing 2..5 frees three places, so
    // "xyzw" inserts only "xyz", caret 5. With max 7, removing the selection leaves exactly seven
    // characters and no room. The selection is still deleted and the call returns true. When the
    // text is full with no selection, the call returns false. When every inserted character is a
    // control character, nothing is inserted and it also returns false.
    const Case cases[] = {
        {"field: CR LF become two spaces", false, "", 0, 0, 0, "a\r\nb\tc", true, "a  b c", 6},
        {"area: CR LF becomes one line feed", true, "", 0, 0, 100, "a\r\nb\rc\td", true, "a\nb\nc\td", 7},
        {"area: room limits the insertion", true, "0123456789", 10, 10, 15, "abcdefghijklmnopqrst", true,
         "0123456789abcde", 15},
        {"area: full with a selection deletes it", true, "0123456789", 2, 5, 7, "xyz", true, "0156789", 2},
        {"area: the selection's room is used", true, "0123456789", 2, 5, 10, "xyzw", true, "01xyz56789", 5},
        {"area: full without a selection", true, "0123456789", 5, 5, 10, "xyz", false, "0123456789", 5},
        {"control characters only", false, "ab", 1, 1, 0, "\x01\x7F\xC2\x85", false, "ab", 1},
        {"replaces the selection", false, "abcdef", 1, 5, 0, "XY", true, "aXYf", 3},
    };
    for (const Case& c : cases) {
        EditedField f(c.area, c.text, c.anchor, c.caret, c.max);
        EXPECT_EQ(inputs::insert_text(f.t, f.node, c.insert), c.changed) << c.name;
        EXPECT_EQ(f.text(), c.after) << c.name;
        EXPECT_EQ(f.t.at(f.node).caret, c.caret_after) << c.name;
        EXPECT_EQ(f.t.at(f.node).anchor, c.caret_after) << c.name;
    }
}

// Clipboard tests run on the SimMachine fixture, and win:: clipboard and allocation calls go
// through it.
class Clipboard : public ft::testing::SimMachine {
protected:
    // Puts raw bytes on the clipboard as its CF_UNICODETEXT block.
    void put(std::string_view bytes) {
        // The block is exactly bytes.size() long and no terminator is appended. Blocks without a
        // NUL unit, or of odd length, therefore reach the paste code unchanged.
        ASSERT_TRUE(win::OpenClipboard(0).ok());
        ASSERT_TRUE(win::EmptyClipboard().ok());
        const win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE, bytes.size());
        ASSERT_NE(block, 0u);
        // An empty input skips the copy but still allocates and sets a zero-size block, which the
        // "empty" case relies on.
        if (!bytes.empty()) std::memcpy(win::GlobalLock(block), bytes.data(), bytes.size());
        (void)win::GlobalUnlock(block);
        ASSERT_TRUE(win::SetClipboardData(win::CF_UNICODETEXT, block).ok());
        ASSERT_TRUE(win::CloseClipboard().ok());
    }
    // Injected failures are cleared before the base TearDown so a failure armed in one test cannot
    // affect the next.
    void TearDown() override {
        win::clear_injected_failures();
        SimMachine::TearDown();
    }
};

// Blocks are UTF-16 units in little-endian byte order: "h\0i\0" is the two units h and i. Paste
// stops at the first NUL unit, so "z\0" after it is ignored. A five-byte block yields two units
// and its last byte is dropped.
TEST_F(Clipboard, PasteReadsOnlyTheBlock) {
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        std::string_view block;
        std::string_view after;
    };
    const Case cases[] = {
        {"stops at a NUL", "h\0i\0\0\0z\0"sv,
         "h"
         "i"},
        {"a block without a NUL", "h\0i\0"sv, "hi"},
        {"an odd last byte is dropped", "h\0i\0z"sv, "hi"},
        {"an unpaired surrogate",
         "\x00\xD8"
         "a\0"sv,
         "\xEF\xBF\xBD"
         "a"},
        {"a pair", "\x3D\xD8\x00\xDE"sv, "\xF0\x9F\x98\x80"},
        {"empty", ""sv, ""},
    };
    for (const Case& c : cases) {
        put(c.block);
        // A fresh empty field per case means the expected text is exactly what was pasted.
        EditedField f(false, "", 0, 0);
        // Paste reports a change only when it inserted something, so the empty block yields false.
        EXPECT_EQ(inputs::apply_edit(f.t, f.node, edit_code(C::Paste), false), !c.after.empty()) << c.name;
        EXPECT_EQ(f.text(), c.after) << c.name;
    }
}

// Selection 4..5 of "one X two" covers only the wide character. Copy returns false because it
// changes neither the text nor the selection. The paste into g then shows the character was
// copied: inserting it at 1 in "ab" puts it between a and b.
TEST_F(Clipboard, CopyCutAndPasteRoundTripAndFailures) {
    EditedField f(false, "one \xF0\x9F\x98\x80 two", 4, 5);
    EXPECT_FALSE(inputs::apply_edit(f.t, f.node, edit_code(C::Copy), false));
    EditedField g(true, "ab", 1, 1);
    EXPECT_TRUE(inputs::apply_edit(g.t, g.node, edit_code(C::Paste), false));
    EXPECT_EQ(g.text(),
              "a\xF0\x9F\x98\x80"
              "b");

    // Unavailable clipboard: paste changes nothing, Cut still deletes.
    win::inject_failure("OpenClipboard", 5, 2);
    // With OpenClipboard failing, Paste returns false and the area keeps its text.
    EXPECT_FALSE(inputs::apply_edit(g.t, g.node, edit_code(C::Paste), false));
    EXPECT_EQ(g.text(),
              "a\xF0\x9F\x98\x80"
              "b");
    // Cut still removes the selection even though the clipboard could not be opened. "one " + "
    // two" leaves two spaces.
    EXPECT_TRUE(inputs::apply_edit(f.t, f.node, edit_code(C::Cut), false));
    EXPECT_EQ(f.text(), "one  two");
    // The failed cut left the earlier copy in place.
    EditedField h(false, "", 0, 0);
    EXPECT_TRUE(inputs::apply_edit(h.t, h.node, edit_code(C::Paste), false));
    EXPECT_EQ(h.text(), "\xF0\x9F\x98\x80");

    // When GlobalAlloc fails, copy_text reports an error, and the clipboard is left with no text
    // format at all.
    win::inject_failure("GlobalAlloc", 8);
    EXPECT_FALSE(inputs::copy_text("x").ok());
    ASSERT_TRUE(win::OpenClipboard(0).ok());
    EXPECT_FALSE(win::IsClipboardFormatAvailable(win::CF_UNICODETEXT));
    ASSERT_TRUE(win::CloseClipboard().ok());
}

// Lays out `s` with a fixed custom style and a default Environment at the given wrap width, then
// unwraps the result.
text::TextLayout laid_out(std::string_view s, float wrap) {
    return text::layout_styled(s, text::Style::custom(130, 145, 400), Environment{}, wrap, true).value();
}

TEST(LineMoves, VisualLinesOfALaidOutText) {
    // "aaaa " wraps before "bbbb" at 40 DIPs: the first visual line ends in a space. A character
    // above U+FFFF is two UTF-16 units but one position.
    const std::string wrapped = "aaaa bbbb cccc", feeds = "ab\ncd\nef\ngh", wide = "x\xF0\x9F\x98\x80y\nz";
    // This guard ensures the 40 DIP width really wraps. Otherwise the wrapped-line cases would
    // pass without testing a wrap.
    ASSERT_GE(laid_out(wrapped, 40).line_count, 2u);
    struct Case {
        const char* name;
        const std::string& text;
        float wrap;
        std::uint32_t caret;
        C command;
        std::uint32_t expected;
    };
    // Line starts in "ab\ncd\nef\ngh" are 0, 3, 6 and 9. LineDown from 1 keeps column 1 and lands
    // on 4. PageDown from 4 runs past the last line and stops at the end, 11. PageUp from 10 goes
    // to the first line's column 1. Left is not a line command and leaves the caret at 4. In
    // "x?y\nz" the wide character is position 1, so the line feed is at 3 and z at 4.
    const Case cases[] = {
        {"End before a wrapped line's trailing space", wrapped, 40, 0, C::End, 4},
        {"Home on the first line", wrapped, 40, 2, C::Home, 0},
        {"Home on the second line", wrapped, 40, 6, C::Home, 5},
        {"End on the last line", wrapped, 40, 13, C::End, 14},
        {"End before a line feed", feeds, 400, 0, C::End, 2},
        {"LineDown at the same x", feeds, 400, 1, C::LineDown, 4},
        {"LineUp at the same x", feeds, 400, 4, C::LineUp, 1},
        {"LineUp on the first line", feeds, 400, 1, C::LineUp, 0},
        {"PageDown near the end goes to the end", feeds, 400, 4, C::PageDown, 11},
        {"PageUp", feeds, 400, 10, C::PageUp, 1},
        {"another command", feeds, 400, 4, C::Left, 4},
        {"End around a wide character", wide, 400, 0, C::End, 3},
        {"Home around a wide character", wide, 400, 3, C::Home, 0},
        {"End after a wide character's line", wide, 400, 4, C::End, 5},
        {"Home after a wide character's line", wide, 400, 5, C::Home, 4},
    };
    // Each case lays its text out again, so no layout is shared between cases.
    for (const Case& c : cases)
        EXPECT_EQ(inputs::line_move(c.caret, c.command, laid_out(c.text, c.wrap), c.text), c.expected) << c.name;
}

// With two lines, half the height is one line's height. A point far right on the first line maps
// to 2, before the line feed rather than after it. On the second line, far right gives 5, the end,
// and x = -5 gives 3, the start of "cd".
TEST(LineMoves, HitIndexKeepsTheCaretBeforeALineFeedAndLineEndSpaces) {
    const std::string feeds = "ab\ncd";
    const text::TextLayout f = laid_out(feeds, 400);
    const float line = f.height / 2;
    // Far right of the first line: before its line feed.
    EXPECT_EQ(inputs::hit_index(f, feeds, 300, line / 2), 2u);
    EXPECT_EQ(inputs::hit_index(f, feeds, 300, line * 1.5f), 5u);
    EXPECT_EQ(inputs::hit_index(f, feeds, -5, line * 1.5f), 3u);
    const std::string wrapped = "aaaa bbbb";
    const text::TextLayout w = laid_out(wrapped, 40);
    // The y is the middle of the first visual line. x = 39 at that height maps to 4, before the
    // space the line wraps after. An empty TextLayout maps any point to 0.
    EXPECT_EQ(inputs::hit_index(w, wrapped, 39, w.height / (2.0f * static_cast<float>(w.line_count))), 4u);
    EXPECT_EQ(inputs::hit_index(text::TextLayout{}, wrapped, 1, 1), 0u);
}

// The field and the area are laid out in a 400x600 column so both have rects and text layouts to
// hit-test. Left of the field's "area" rect maps to 0, and far right maps to 6, the end. One DIP
// right of caret_x(2) still maps to 2.
TEST(PointerCaret, FieldsMapPointsAndTheContextMenuKeepsASelectionUnderIt) {
    Tree t;
    t.at(0).layout.direction = Direction::Column;
    const std::uint32_t field = input_text::build(t, 0, BuildProps{});
    inputs::set_text(t, field, inputs::to_chars("abcdef"), 1, 4);
    const std::uint32_t area = textarea::add(t, 0, NodeText{NodeText::Static{"Why"}}, NodeText{});
    inputs::set_text(t, area, inputs::to_chars("ab\ncd"), 0, 0);
    layout::layout_tree(t, Environment{}, 400, 600);
    const Rect fa = t.at(*t.find_descendant(field, "area")).rect;
    const float mid = fa.y + fa.h / 2;
    EXPECT_EQ(inputs::caret_at_point(t, field, fa.x - 20, mid), 0u);
    EXPECT_EQ(inputs::caret_at_point(t, field, fa.x + 300, mid), 6u);
    const float x2 = fa.x + inputs::caret_x(*t.at(field).text_layout, "abcdef", 2) + 1;
    EXPECT_EQ(inputs::caret_at_point(t, field, x2, mid), 2u);

    input::caret_for_context_menu(t, field, x2, mid);  // inside 1..4: kept
    EXPECT_EQ(std::make_pair(t.at(field).anchor, t.at(field).caret), std::make_pair(1u, 4u));
    input::caret_for_context_menu(t, field, fa.x + 300, mid);  // outside: the caret goes there
    EXPECT_EQ(std::make_pair(t.at(field).anchor, t.at(field).caret), std::make_pair(6u, 6u));

    // A text area: below its last line is the end; right of the first line, before its line feed.
    const Rect ta = t.at(*t.find_descendant(area, "ta-text")).rect;
    // Far below the last line maps to the end, 5. A point near the top, far right, maps to 2,
    // before the first line feed.
    EXPECT_EQ(inputs::caret_at_point(t, area, ta.x + 300, ta.y + 500), 5u);
    EXPECT_EQ(inputs::caret_at_point(t, area, ta.x + 300, ta.y + 2), 2u);
    // Line moves through the edit command use the area's own layout.
    inputs::set_text(t, area, inputs::to_chars("ab\ncd"), 1, 1);
    // LineDown from 1 goes to column 1 of "cd", which is 4. Without extend, the anchor follows.
    // Home with extend then keeps anchor 4 and moves the caret to the line start, 3.
    EXPECT_TRUE(inputs::apply_edit(t, area, edit_code(C::LineDown), false));
    EXPECT_EQ(t.at(area).caret, 4u);
    EXPECT_EQ(t.at(area).anchor, 4u);
    EXPECT_TRUE(inputs::apply_edit(t, area, edit_code(C::Home), true));
    EXPECT_EQ(std::make_pair(t.at(area).anchor, t.at(area).caret), std::make_pair(4u, 3u));
}

// word_range returns [start, end) in characters. In "ab   cd", an index in the space run selects
// just the run (2..5). Index 0 selects the word with its trailing spaces (0..5), and the last word
// has none to take (5..7). An apostrophe joins letters on both sides but not at a word's edge:
// "'tis" gives 0..1 and "dogs' x" gives 0..4. Underscores and digits join letters: "a_1 " gives
// 0..4. An index past the end clamps to the last word, and empty text gives 0..0.
TEST(WordRange, ClassesOfCharacters) {
    struct Case {
        const char* name;
        std::string_view text;
        std::uint32_t index;
        std::uint32_t start, end;
    };
    const Case cases[] = {
        {"a run of spaces", "ab   cd", 3, 2, 5},
        {"a word with its trailing spaces", "ab   cd", 0, 0, 5},
        {"the last word", "ab   cd", 6, 5, 7},
        {"punctuation alone", "ab, cd", 2, 2, 3},
        {"an inner apostrophe", "don't stop", 1, 0, 6},
        {"on the apostrophe", "don't", 3, 0, 5},
        {"a leading apostrophe", "'tis", 0, 0, 1},
        {"a trailing apostrophe", "dogs' x", 1, 0, 4},
        {"letters outside ASCII", "\xC3\xA9t\xC3\xA9 \xD0\xB4\xD0\xB0", 1, 0, 4},
        {"digits outside ASCII", "\xD9\xA1\xD9\xA2-x", 0, 0, 2},
        {"CJK", "\xE4\xB8\xAD\xE6\x96\x87!", 1, 0, 2},
        {"Ethiopic letters", "\xE1\x88\xB0\xE1\x88\x8B\xE1\x88\x9D!", 2, 0, 3},
        {"a multiplication sign among Latin letters",
         "a\xC3\x97"
         "b",
         0, 0, 1},
        {"index past the end", "ab", 9, 0, 2},
        {"empty", "", 0, 0, 0},
        {"underscores and digits", "a_1 b", 2, 0, 4},
    };
    for (const Case& c : cases) {
        // to_chars yields one element per code point. That is why "letters outside ASCII" ends at
        // 4 (three letters and a space) rather than at a byte count.
        const std::vector<char32_t> chars = inputs::to_chars(c.text);
        EXPECT_EQ(inputs::word_range(chars, c.index), std::make_pair(c.start, c.end)) << c.name;
    }
}

}  // namespace text_editing
}  // namespace ft::ds
