// The window host's keyboard and text-field messages through `Host::handle_message`: clicks that
// count by the machine's double-click settings, drag selection by characters and by words, keys,
// characters and input-method text, the text-field menu, and what follows a message (tree rows
// changed by their chevron and check box, a monitoring switch's orbit).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/text_edit.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/popup/host_popups.h"
#include "plat/screen.h"
#include "plat/ui_fixture.h"

namespace ft::ds {
namespace host_text {

using Tag = InteractionTag;

// Word boundaries by code point: "one " is 0 to 4, "two " is 4 to 8, "three " is 8 to 14, "four "
// is 14 to 19 and "five" is 19 to 23. So a word selection from index 5 is 4 to 8, and one from
// index 16 is 14 to 19.
constexpr std::string_view kText = "one two three four five";  // 23 code points

// Packs x into the low 16 bits and y into the high 16 bits, as mouse messages carry them. Masking
// first keeps a negative coordinate from spilling into the other half: x = -5 becomes 0xFFFB in
// the low word.
constexpr win::LPARAM at(std::int32_t x, std::int32_t y) {
    return static_cast<win::LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                    static_cast<std::uint32_t>(x & 0xFFFF));
}

// Sets both the rect and the layout rect to `r`, so the node sits where it is put without a layout
// pass. It gets an interaction only when `kind` is given. Returns the index that `push_node`
// assigns.
std::uint32_t place(Tree& tree, std::uint32_t parent, Rect r, std::optional<Tag> kind, std::string_view tag) {
    Node n;
    n.rect = n.layout_rect = r;
    n.tag = tag;
    if (kind) n.interaction = Interaction{std::nullopt, InteractionKind::of(*kind), true};
    return tree.push_node(parent, std::move(n));
}

// The two trailing fields are zero, so these events compare equal only to host events whose extra
// fields are also zero.
HostEvent event(HostEventKind kind, std::uint32_t element) { return {kind, element, 0, 0}; }

// A window whose host holds a laid-out text field and text area on the left and, placed by hand to
// their right, a button, a tree row with its chevron and check box, and a monitoring switch.
class HostText : public ft::testing::UiMachine {
protected:
    // Layout runs before the hand-placed nodes are pushed, so it never moves them. `measure` runs
    // last because it reads rects that only exist after layout.
    void SetUp() override {
        UiMachine::SetUp();
        window = make({100, 50, 900, 450});
        host = std::make_unique<Host>();
        host->tree = std::make_shared<Tree>();
        Tree& t = *host->tree;
        t.at(0).layout.direction = Direction::Column;
        field = input_text::build(t, 0, BuildProps{});
        inputs::set_text(t, field, inputs::to_chars(kText), 0, 0);
        area = textarea::add(t, 0, NodeText{NodeText::Static{"Why"}}, NodeText{});
        // A 400-wide layout keeps the field and text area left of x = 420, where the hand-placed
        // nodes begin.
        layout::layout_tree(t, Environment{}, 400, 600);
        button = place(t, 0, {420, 10, 80, 30}, Tag::Button, "btn");
        row = place(t, 0, {420, 60, 300, 34}, Tag::TreeItem, "tree-row");
        chev = place(t, row, {430, 65, 24, 24}, Tag::Button, "chev");
        cbx = place(t, row, {460, 65, 24, 24}, Tag::Checkbox, "cbx");
        // The monitoring node has no interaction of its own. Only its toggle child reacts to
        // input.
        monitoring = place(t, 0, {420, 120, 184, 40}, std::nullopt, "monitoring");
        toggle = place(t, monitoring, {560, 128, 40, 24}, Tag::Toggle, "toggle");
        measure();
    }
    // Where the field's text area lies.
    void measure() {
        const Tree& t = *host->tree;
        // Assumes the built field has a descendant tagged "area". The optional is dereferenced
        // unchecked.
        const Rect a = t.at(*t.find_descendant(field, "area")).rect;
        area_left = a.x;
        area_right = a.x + a.w;
        mid = static_cast<std::int32_t>(a.y + a.h / 2);
    }

    // Returns the host's pair: whether the message was handled, and the result to give back to
    // Windows.
    std::pair<bool, win::LRESULT> send(win::UINT message, win::WPARAM wparam = 0, win::LPARAM lparam = 0) {
        return host->handle_message(window, message, wparam, lparam);
    }
    // The client x inside the field's character `i`, on its leading half.
    std::int32_t x_of(std::uint32_t i) const {
        // The extra pixel puts the point just right of the caret position before character `i`. A
        // hit test there resolves to caret `i`.
        return static_cast<std::int32_t>(area_left + inputs::caret_x(*host->tree->at(field).text_layout, kText, i) + 1);
    }
    // MK_LBUTTON is in the press's key state only, matching a button that is up again on release.
    void click(std::int32_t x, std::int32_t y, win::WPARAM keys = 0) {
        send(win::WM_LBUTTONDOWN, win::MK_LBUTTON | keys, at(x, y));
        send(win::WM_LBUTTONUP, keys, at(x, y));
    }
    std::pair<std::uint32_t, std::uint32_t> selection() const {
        return {host->tree->at(field).anchor, host->tree->at(field).caret};
    }
    // Empties the host's event list, so each check sees only the events since the previous `take`.
    std::vector<HostEvent> take() { return std::exchange(host->events, {}); }
    std::string text() const { return inputs::field_text(*host->tree, field); }

    win::HWND window = 0;
    std::unique_ptr<Host> host;
    std::uint32_t field = 0, area = 0, button = 0, row = 0, chev = 0, cbx = 0, monitoring = 0, toggle = 0;
    float area_left = 0, area_right = 0;
    std::int32_t mid = 0;
};

TEST_F(HostText, ClicksCountByTheMachinesDoubleClickTimeAndBox) {
    // The machine: 500 ms and a 4 x 4 double-click box, so 2 device pixels either way.
    struct Step {
        const char* what;
        std::uint32_t index;
        std::int32_t dy;  // device pixels below the field's middle
        std::uint64_t age_ms;  // how long ago the previous click was
        bool shift;
        std::uint32_t count, anchor, caret;
        bool changed;
    };
    // Traced in order. Clicks 1–3 at index 5 give a caret, the word 4–8, then all 0–23. A fourth
    // wraps to a caret. Shift 600 ms later starts a new count but keeps anchor 5. dy 3 against the
    // previous 0 leaves the 2-pixel box, while dy 1 against 3 stays in it. 501 ms breaks the count
    // and 500 ms does not, so the time limit is inclusive.
    const Step steps[] = {
        {"first click", 5, 0, 0, false, 1, 5, 5, true},
        {"second: the word with its trailing space", 5, 0, 0, false, 2, 4, 8, true},
        {"third: everything", 5, 0, 0, false, 3, 0, 23, true},
        {"fourth: a caret again", 5, 0, 0, false, 1, 5, 5, true},
        {"shift keeps the anchor", 16, 0, 600, true, 1, 5, 16, true},
        {"3 pixels lower is a new first click", 16, 3, 0, false, 1, 16, 16, true},
        {"2 pixels from it still doubles", 16, 1, 0, false, 2, 14, 19, true},
        {"501 ms later is a new first click", 16, 1, 501, false, 1, 16, 16, true},
        {"the same caret again changes nothing", 16, 1, 600, false, 1, 16, 16, false},
        {"just in time after it", 16, 1, 500, false, 2, 14, 19, true},
    };
    for (const Step& s : steps) {
        // Each step's age is added before its press, so it measures from the previous step's
        // click.
        clock().advance_ms(s.age_ms);
        send(win::WM_LBUTTONDOWN, win::MK_LBUTTON | (s.shift ? win::MK_SHIFT : 0), at(x_of(s.index), mid + s.dy));
        EXPECT_EQ(win::GetCapture(), window) << s.what;
        send(win::WM_LBUTTONUP, 0, at(x_of(s.index), mid + s.dy));
        EXPECT_EQ(host->caret.click_count, s.count) << s.what;
        EXPECT_EQ(selection(), std::make_pair(s.anchor, s.caret)) << s.what;
        const auto events = take();
        // An unchanged anchor and caret raise no Change: see the step that repeats the caret at
        // 16.
        EXPECT_EQ(std::count(events.begin(), events.end(), event(HostEventKind::Change, field)), s.changed ? 1 : 0)
            << s.what;
        EXPECT_EQ(win::GetCapture(), 0u) << s.what;
    }
    EXPECT_TRUE(host->caret.caret_since.has_value());
    EXPECT_EQ(host->caret.caret_element, field);
}

TEST_F(HostText, ADragAfterADoubleClickExtendsByWholeWordsKeepingTheFirst) {
    // A full click and then a second press without release: the drag runs in word mode from the
    // double-clicked word.
    click(x_of(5), mid);
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(x_of(5), mid));
    ASSERT_EQ(selection(), std::make_pair(4u, 8u)) << "the double-clicked word";
    struct Move {
        const char* what;
        std::int32_t x;
        std::uint32_t anchor, caret;
    };
    // Word mode keeps the first word whole. Moving left of it flips the anchor to its far end (8)
    // and puts the caret at the start of the word reached. Moving back inside restores 4–8. Points
    // beyond the area clamp to 0 or 23.
    const Move moves[] = {
        {"right into 'four'", x_of(16), 4, 19},
        {"left into 'one'", x_of(1), 8, 0},
        {"back inside the first word", x_of(6), 4, 8},
        {"past the right end of the text area", static_cast<std::int32_t>(area_right) + 5, 4, 23},
        {"past its left end", static_cast<std::int32_t>(area_left) - 5, 8, 0},
    };
    for (const Move& m : moves) {
        send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(m.x, mid));
        EXPECT_EQ(selection(), std::make_pair(m.anchor, m.caret)) << m.what;
    }
    for (const HostEvent& e : take()) EXPECT_NE(e.kind, HostEventKind::Drag) << "a text drag is no element drag";
    // After the release, a held-button move no longer extends, so the selection stays at 8 to 0.
    send(win::WM_LBUTTONUP, 0, at(x_of(1), mid));
    send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(x_of(16), mid));
    EXPECT_EQ(selection(), std::make_pair(8u, 0u)) << "the release ended the drag";

    // A single click drags by characters from where it landed.
    clock().advance_ms(1000);
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(x_of(2), mid));
    send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(x_of(10), mid));
    EXPECT_EQ(selection(), std::make_pair(2u, 10u));
    // 40 pixels past the text area's right edge clamps the caret to 23.
    send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(static_cast<std::int32_t>(area_right) + 40, mid));
    EXPECT_EQ(selection(), std::make_pair(2u, 23u));
    // Losing capture ends the drag just as a release does.
    send(win::WM_CAPTURECHANGED, 0, 0);
    send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(x_of(10), mid));
    EXPECT_EQ(selection(), std::make_pair(2u, 23u)) << "capture loss ended the drag";
}

// The same field and text area, with an element before them when `spacer`, without the field
// when not `with_field`.
Tree rebuilt(bool spacer, bool with_field, std::uint32_t anchor, std::uint32_t caret) {
    // Gives the field the id "name" so a test can find it by key after its index shifts. The
    // anchor and caret are set explicitly because each rebuild starts fresh.
    Tree t;
    t.at(0).layout.direction = Direction::Column;
    // With the spacer pushed first, the field lands at a different index than in a tree without
    // it.
    if (spacer) t.push_node(0, Node{}.with_id("spacer"));
    if (with_field) {
        const std::uint32_t f = input_text::build(t, 0, BuildProps{});
        t.at(f) = std::move(t.at(f)).with_id("name");
        inputs::set_text(t, f, inputs::to_chars(kText), anchor, caret);
    }
    textarea::add(t, 0, NodeText{NodeText::Static{"Why"}}, NodeText{});
    layout::layout_tree(t, Environment{}, 400, 600);
    return t;
}

TEST_F(HostText, ADragSelectionFollowsItsFieldIntoARebuiltTree) {
    // Scans every node for a key equal to `id`. When none matches it records a failure and returns
    // the root index 0.
    const auto find = [&](std::string_view id) {
        const Tree& t = *host->tree;
        for (std::uint32_t i = 0; i < t.size(); ++i)
            if (t.at(i).key && *t.at(i).key == id) return i;
        ADD_FAILURE() << "no " << id;
        return 0u;
    };
    // The starting tree has no spacer; the selection is reset to a caret at 0.
    host->set_tree(window, rebuilt(false, true, 0, 0));
    field = find("name");
    measure();
    click(x_of(5), mid);
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(x_of(5), mid));
    ASSERT_EQ(selection(), std::make_pair(4u, 8u));

    // The application rebuilds after the Change, with an element now before the field.
    const std::uint32_t before = field;
    // The rebuilt field carries the same 4–8 selection the host had just made. Only its index
    // differs, which the next assertion requires.
    host->set_tree(window, rebuilt(true, true, 4, 8));
    field = find("name");
    ASSERT_NE(field, before);
    measure();
    // Reaching 19, the end of "four ", shows the drag is still in word mode and still anchored to
    // the first word.
    send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(x_of(16), mid));
    EXPECT_EQ(selection(), std::make_pair(4u, 19u)) << "still by words, in the rebuilt field";

    // Once no field with the drag's key exists, the host drops the drag.
    host->set_tree(window, rebuilt(true, false, 0, 0));
    EXPECT_EQ(host->caret.drag_selection.mode, DragSelectMode::None) << "the field is gone: so is the drag";
}

TEST_F(HostText, KeysAndCharactersReachTheFocusedElement) {
    using win::WM_CHAR, win::WM_KEYDOWN, win::WM_KEYUP;
    const HostEvent changed = event(HostEventKind::Change, field);
    // Empties the field. The click at index 0 then focuses it with the caret at 0. `take` discards
    // the click's events.
    inputs::set_text(*host->tree, field, {}, 0, 0);
    click(x_of(0), mid);
    take();
    struct Step {
        const char* what;
        win::UINT message;
        win::WPARAM wparam;
        bool handled;
        std::string text;
        std::vector<HostEvent> events;
    };
    // A high surrogate is held until its low partner arrives; the pair becomes one code point
    // stored as four UTF-8 bytes. A lone low surrogate, a control code and 0x110000 (above the
    // last code point 0x10FFFF) are reported handled but change nothing. Left from caret 1 to 0 is
    // a Change; at 0 it is not.
    const Step steps[] = {
        {"a letter", WM_CHAR, 'a', true, "a", {changed}},
        {"a high surrogate waits for its partner", WM_CHAR, 0xD83D, true, "a", {}},
        {"its low surrogate completes one character", WM_CHAR, 0xDE00, true, "a\xF0\x9F\x98\x80", {changed}},
        {"a low surrogate alone is nothing", WM_CHAR, 0xDE00, true, "a\xF0\x9F\x98\x80", {}},
        {"a control code", WM_CHAR, 0x08, true, "a\xF0\x9F\x98\x80", {}},
        {"past Unicode", WM_CHAR, 0x110000, true, "a\xF0\x9F\x98\x80", {}},
        {"Backspace removes the pair at once", WM_KEYDOWN, win::VK_BACK, true, "a", {changed}},
        {"Left moves the caret", WM_KEYDOWN, win::VK_LEFT, true, "a", {changed}},
        {"Left at the start changes nothing", WM_KEYDOWN, win::VK_LEFT, true, "a", {}},
        {"Backspace as a system key is no editing key", win::WM_SYSKEYDOWN, win::VK_BACK, false, "a", {}},
        {"Escape", WM_KEYDOWN, win::VK_ESCAPE, true, "a", {event(HostEventKind::Escape, field)}},
        {"a key the field does not use", WM_KEYDOWN, win::VK_F4, false, "a", {}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(send(s.message, s.wparam, 0).first, s.handled) << s.what;
        EXPECT_EQ(text(), s.text) << s.what;
        EXPECT_EQ(take(), s.events) << s.what;
    }

    // The committed string is inserted only when the message carries GCS_RESULTSTR. It lands at
    // caret 0, left there by the earlier Left, so it comes before "a".
    screen::ime_commit(u"\u65E5\u672C");
    EXPECT_FALSE(send(win::WM_IME_COMPOSITION, 0, 0).first) << "a composition string is left to Windows";
    EXPECT_TRUE(send(win::WM_IME_COMPOSITION, 0, win::GCS_RESULTSTR).first);
    EXPECT_EQ(text(),
              "\xE6\x97\xA5\xE6\x9C\xAC"
              "a");
    EXPECT_EQ(take(), std::vector<HostEvent>{changed});

    // On a button: characters are not taken; Enter activates; Space acts when released.
    click(460, 25);
    take();
    EXPECT_FALSE(send(WM_CHAR, 'a').first);
    EXPECT_TRUE(send(WM_KEYDOWN, win::VK_RETURN).first);
    EXPECT_EQ(take(), std::vector<HostEvent>{event(HostEventKind::Activate, button)});
    // Space only marks the button PRESSED; activation waits for the key-up. A second key-up finds
    // nothing held and is not handled.
    EXPECT_TRUE(send(WM_KEYDOWN, win::VK_SPACE).first) << "held down";
    EXPECT_TRUE(host->tree->at(button).flags & flags::PRESSED);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(send(WM_KEYUP, win::VK_SPACE).first);
    EXPECT_EQ(take(), std::vector<HostEvent>{event(HostEventKind::Activate, button)});
    EXPECT_FALSE(send(WM_KEYUP, win::VK_SPACE).first) << "nothing held";
    EXPECT_TRUE(send(WM_KEYDOWN, win::VK_TAB).first);
    EXPECT_TRUE(take().empty()) << "moving the focus is no event";
    EXPECT_NE(host->keyboard.focus, button);
}

TEST_F(HostText, TheTextFieldMenuOpensOnlyForAnEditableField) {
    // Both 16-bit halves are 0xFFFF, that is (-1, -1), which Windows sends when the menu is asked
    // for from the keyboard.
    constexpr win::LPARAM from_keyboard = 0xFFFFFFFF;
    win::POINT origin{0, 0};
    ASSERT_TRUE(win::ClientToScreen(window, origin));
    // WM_CONTEXTMENU carries screen coordinates, so client points are offset by the client origin
    // found above.
    const auto screen_at = [&](std::int32_t x, std::int32_t y) { return at(origin.x + x, origin.y + y); };
    // Whether the message opened the menu, which is then closed for the next case.
    const auto menu_opened = [&] {
        // The menu counts as open only if it exists and its window is visible. Closing it
        // afterwards keeps one case from leaking into the next.
        const bool open = !host->popups.edit_menu.empty() && win::IsWindowVisible(host->popups.edit_menu.window);
        popup::close_popups(*host, window);
        return open;
    };

    EXPECT_EQ(send(win::WM_CONTEXTMENU, window, from_keyboard), std::make_pair(false, win::LRESULT{0}))
        << "nothing focused";
    EXPECT_FALSE(send(win::WM_CONTEXTMENU, window, screen_at(460, 25)).first) << "a button is no text field";
    EXPECT_FALSE(send(win::WM_KEYDOWN, win::VK_APPS).first) << "the menu key without a text field";
    EXPECT_FALSE(menu_opened());

    // A right click inside the selection keeps it; outside it the caret moves there.
    inputs::set_text(*host->tree, field, inputs::to_chars(kText), 4, 13);
    EXPECT_TRUE(send(win::WM_CONTEXTMENU, window, screen_at(x_of(5), mid)).first);
    EXPECT_EQ(host->keyboard.focus, field);
    EXPECT_EQ(selection(), std::make_pair(4u, 13u));
    EXPECT_TRUE(menu_opened());
    EXPECT_TRUE(send(win::WM_CONTEXTMENU, window, screen_at(x_of(16), mid)).first);
    EXPECT_EQ(selection(), std::make_pair(16u, 16u));
    EXPECT_TRUE(menu_opened());

    // Focus is on the field after the right clicks, so the keyboard menu, from either the message
    // or the Apps key, opens for it.
    EXPECT_TRUE(send(win::WM_CONTEXTMENU, window, from_keyboard).first);
    EXPECT_TRUE(menu_opened()) << "from the keyboard the menu opens at the field";
    EXPECT_TRUE(send(win::WM_KEYDOWN, win::VK_APPS).first);
    EXPECT_TRUE(menu_opened());

    // Only the variant changes; the field keeps focus and its text.
    host->tree->at(field).variant = "readonly";
    EXPECT_FALSE(send(win::WM_CONTEXTMENU, window, screen_at(x_of(5), mid)).first) << "read-only";
    EXPECT_FALSE(menu_opened());
}

TEST_F(HostText, TreeRowsChangeThroughTheirChevronCheckBoxAndSpace) {
    Tree& t = *host->tree;
    // The point (442, 77) lies inside the chevron, x 430–454 and y 65–89. One click activates it
    // and flips the row's OPEN flag, raising a Change on the row.
    click(442, 77);
    EXPECT_EQ(take(),
              (std::vector<HostEvent>{event(HostEventKind::Activate, chev), event(HostEventKind::Change, row)}));
    EXPECT_TRUE(t.at(row).flags & flags::OPEN);
    click(442, 77);
    take();
    EXPECT_FALSE(t.at(row).flags & flags::OPEN) << "closed again";

    // A row marked MIXED ends with ON set and MIXED cleared after its check box is clicked at
    // (472, 77).
    t.at(row).flags |= flags::MIXED;
    click(472, 77);
    EXPECT_EQ(take(), (std::vector<HostEvent>{event(HostEventKind::Activate, cbx), event(HostEventKind::Change, row)}));
    EXPECT_EQ(t.at(row).flags & (flags::ON | flags::MIXED), flags::ON) << "mixed becomes on";

    // Space on the focused row toggles it as well.
    host->set_focus(window, true, row, true);
    take();
    EXPECT_TRUE(send(win::WM_KEYDOWN, win::VK_SPACE).first);
    EXPECT_EQ(take(), std::vector<HostEvent>{event(HostEventKind::Change, row)});
    EXPECT_FALSE(t.at(row).flags & flags::ON);

    // A button elsewhere tagged "chev" is no tree row's chevron.
    t.at(chev).parent = 0;
    t.at(row).children.erase(std::remove(t.at(row).children.begin(), t.at(row).children.end(), chev),
                             t.at(row).children.end());
    t.at(0).children.push_back(chev);
    click(442, 77);
    EXPECT_EQ(take(), std::vector<HostEvent>{event(HostEventKind::Activate, chev)});
}

TEST_F(HostText, AMonitoringSwitchRunsItsOrbitWhileOn) {
    // Counts the effect runs on the monitoring node of the kind compared here. A count of 1 means
    // exactly one orbit is running.
    const auto orbits = [&] {
        return std::count_if(host->effect_state.effects.begin(), host->effect_state.effects.end(),
                             [&](const EffectRun& r) { return r.node == monitoring && r.kind == 5; });
    };
    // The point (580, 140) lies inside the toggle, x 560–600 and y 128–152.
    click(580, 140);
    ASSERT_TRUE(host->tree->at(toggle).flags & flags::ON);
    EXPECT_EQ(orbits(), 1);
    host->set_focus(window, true, toggle, true);
    send(win::WM_KEYDOWN, win::VK_RETURN);
    EXPECT_FALSE(host->tree->at(toggle).flags & flags::ON);
    EXPECT_EQ(orbits(), 0) << "switched off by Enter: gone at once";
    // Enter turns the switch on, then Space off on its key-up, so no orbit remains.
    send(win::WM_KEYDOWN, win::VK_RETURN);
    send(win::WM_KEYDOWN, win::VK_SPACE);
    send(win::WM_KEYUP, win::VK_SPACE);
    EXPECT_FALSE(host->tree->at(toggle).flags & flags::ON) << "on by Enter, off by Space";
    EXPECT_EQ(orbits(), 0);
    // Three clicks go on, off, on. Ending with one orbit shows that turning on again does not
    // stack a second run.
    click(580, 140);
    click(580, 140);
    click(580, 140);
    EXPECT_EQ(orbits(), 1) << "on again: one orbit, not two";
}

}  // namespace host_text
}  // namespace ft::ds
