// Keyboard focus: the Tab order over groups and disabled members, arrow navigation by group
// kind, each kind's keys, the Space press-and-release, and the editing keys of text fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/focus.h"
#include "plat/window.h"

namespace ft::ds {
namespace focus_keys {

using input::Answer;
using input::FocusState;
using Kind = Answer::Kind;
using Tag = InteractionTag;

// Builds a node whose interaction names its group, its kind and whether it is a tab stop. Members
// point to their group by index, which need not be their parent. By default a node is an enabled
// tab stop outside any group.
std::uint32_t add(Tree& t, std::uint32_t parent, Tag kind, bool tab_stop = true,
                  std::optional<std::uint32_t> group = std::nullopt, std::uint16_t f = 0) {
    Node n;
    n.interaction = Interaction{group, InteractionKind::of(kind), tab_stop};
    n.flags = f;
    return t.push_node(parent, std::move(n));
}

// Only `node` carries FOCUS in the tree.
void expect_only_focus(const Tree& t, std::optional<std::uint32_t> node) {
    // Checks every node; when no node is given, none may carry FOCUS. Each failure names the
    // node's index.
    for (std::uint32_t i = 0; i < t.size(); ++i)
        EXPECT_EQ((t.at(i).flags & flags::FOCUS) != 0, node == i) << "node " << i;
}

// Two buttons around a radio group of three (the middle one selected or not, the first disabled
// or not) and a disabled button.
struct TabScene {
    Tree t;
    std::uint32_t b1, group, r1, r2, r3, b2, off;
    // Neither the group itself nor r1 and r2 is a tab stop; r3 is one only when asked. When r1 is
    // disabled it is also made SELECTED, so the scene tests that a selection does not pull focus
    // onto a disabled member. The last button is disabled, so b2 is the last stop and Tab from it
    // wraps.
    TabScene(bool select_r2, bool r1_disabled, bool r3_tab_stop) {
        b1 = add(t, 0, Tag::Button);
        group = add(t, 0, Tag::RadioGroup, false);
        r1 = add(t, group, Tag::RadioItem, false, group, r1_disabled ? flags::DISABLED | flags::SELECTED : 0);
        r2 = add(t, group, Tag::RadioItem, false, group, select_r2 ? flags::SELECTED : 0);
        r3 = add(t, group, Tag::RadioItem, r3_tab_stop, group);
        b2 = add(t, 0, Tag::Button);
        off = add(t, 0, Tag::Button, true, std::nullopt, flags::DISABLED);
    }
};

// Each case builds a fresh scene, sets the focus both in FocusState and as the FOCUS flag, presses
// Tab or Shift+Tab and expects a Moved answer. For example, from b1 with r2 selected, Tab goes to
// r2; from r3, Tab goes to b2 and does not visit r1 or r2 again, so the group counts as one stop.
TEST(TabOrder, WrapsBothWaysAndGivesAGroupOneStop) {
    struct Case {
        const char* name;
        bool select_r2, r1_disabled, r3_tab_stop;
        std::optional<int> from;  // index into the scene's named nodes, none: no focus
        bool shift;
        int expected;
    };
    // 0 b1, 1 r1, 2 r2, 3 r3, 4 b2
    const Case cases[] = {
        {"no focus forward lands on the first stop", false, false, false, std::nullopt, false, 0},
        {"no focus backward lands on the last stop", false, false, false, std::nullopt, true, 4},
        {"last wraps to first", false, false, false, 4, false, 0},
        {"first wraps back to last", false, false, false, 0, true, 4},
        {"into the group: its selected member", true, false, false, 0, false, 2},
        {"into the group: the first tab stop without a selection", false, false, true, 0, false, 3},
        {"into the group: else its first member", false, false, false, 0, false, 1},
        {"a disabled member is skipped though selected", false, true, false, 0, false, 2},
        {"out of the group from any member", true, false, false, 3, false, 4},
        {"back out of the group", true, false, false, 1, true, 0},
    };
    for (const Case& c : cases) {
        TabScene s(c.select_r2, c.r1_disabled, c.r3_tab_stop);
        const std::uint32_t named[] = {s.b1, s.r1, s.r2, s.r3, s.b2};
        FocusState st;
        if (c.from) {
            st.focus = named[*c.from];
            s.t.at(named[*c.from]).flags |= flags::FOCUS;
        }
        const Answer a = input::key_on_focus(st, s.t, win::VK_TAB, c.shift);
        EXPECT_EQ(a, (Answer{Kind::Moved, named[c.expected]})) << c.name;
        EXPECT_EQ(st.focus, named[c.expected]) << c.name;
        // Tab turns keyboard-focus mode on and the target shows FOCUS_VISIBLE, while the node that
        // had the focus must lose FOCUS.
        EXPECT_EQ(st.keyboard_focus_mode, 1) << c.name;
        EXPECT_TRUE(s.t.at(named[c.expected]).flags & flags::FOCUS_VISIBLE) << c.name;
        expect_only_focus(s.t, named[c.expected]);
        // Moving the focus past the disabled r1 leaves its selection as it was.
        if (c.r1_disabled) {
            EXPECT_TRUE(s.t.at(s.r1).flags & flags::SELECTED) << c.name;
        }
    }
}

// Neither top-level button is a stop: one is not a tab stop and the other is disabled. Everything
// under the hidden page is skipped, even the nested stop button and the tab-stop radio item. Tab
// then answers the empty Answer and focuses nothing, yet it still switches keyboard-focus mode on.
TEST(TabOrder, WithoutShownEnabledStopsOnlyKeyboardFocusModeChanges) {
    Tree t;
    add(t, 0, Tag::Button, false);
    add(t, 0, Tag::Button, true, std::nullopt, flags::DISABLED);
    // A page that is not shown: its controls are no stops.
    Node page;
    page.hidden = true;
    const std::uint32_t p = t.push_node(0, std::move(page));
    add(t, add(t, p, Tag::Button, false), Tag::Button);
    const std::uint32_t g = add(t, p, Tag::RadioGroup, false);
    add(t, g, Tag::RadioItem, true, g);
    FocusState st;
    EXPECT_EQ(input::key_on_focus(st, t, win::VK_TAB, false), Answer{});
    EXPECT_EQ(st.focus, std::nullopt);
    EXPECT_EQ(st.keyboard_focus_mode, 1);
    expect_only_focus(t, std::nullopt);
}

// navigate_group takes the focused member and the group's index. A group node without an
// interaction acts as a plain group, where only Up and Down move. The fourth member is disabled
// and never reached, so Down from the third member wraps to the first. Member 1 starts SELECTED.
TEST(GroupNavigation, MovesByGroupKindAndKey) {
    struct Case {
        const char* name;
        std::optional<Tag> group_kind;
        std::uint32_t key;
        int from;  // member 0..2
        std::optional<int> to;  // none: the key does nothing
        Kind kind;
    };
    const Case cases[] = {
        {"plain: Down wraps", std::nullopt, win::VK_DOWN, 2, 0, Kind::Moved},
        {"plain: Up wraps", std::nullopt, win::VK_UP, 0, 2, Kind::Moved},
        {"plain: Left nothing", std::nullopt, win::VK_LEFT, 1, std::nullopt, Kind::None},
        {"plain: Right nothing", std::nullopt, win::VK_RIGHT, 1, std::nullopt, Kind::None},
        {"radio: Down on the last selects the first", Tag::RadioGroup, win::VK_DOWN, 2, 0, Kind::Change},
        {"radio: Left on the first selects the last", Tag::RadioGroup, win::VK_LEFT, 0, 2, Kind::Change},
        {"radio: Right", Tag::RadioGroup, win::VK_RIGHT, 0, 1, Kind::Change},
        {"tab list: Right on the last", Tag::TabList, win::VK_RIGHT, 2, 0, Kind::Change},
        {"tab list: Up nothing", Tag::TabList, win::VK_UP, 1, std::nullopt, Kind::None},
        {"tab list: Down nothing", Tag::TabList, win::VK_DOWN, 1, std::nullopt, Kind::None},
        {"menu: Down on the last focuses the first", Tag::Menu, win::VK_DOWN, 2, 0, Kind::Moved},
        {"menu: Left nothing", Tag::Menu, win::VK_LEFT, 1, std::nullopt, Kind::None},
        {"menu: Right nothing", Tag::Menu, win::VK_RIGHT, 1, std::nullopt, Kind::None},
        {"option list: Up", Tag::OptionList, win::VK_UP, 1, 0, Kind::Moved},
        {"option list: Home refocuses the first", Tag::OptionList, win::VK_HOME, 0, 0, Kind::Moved},
        {"tab list: End", Tag::TabList, win::VK_END, 0, 2, Kind::Change},
        {"radio: another key", Tag::RadioGroup, 'A', 0, std::nullopt, Kind::None},
    };
    for (const Case& c : cases) {
        Tree t;
        Node g;
        if (c.group_kind) g.interaction = Interaction{std::nullopt, InteractionKind::of(*c.group_kind), true};
        const std::uint32_t gi = t.push_node(0, std::move(g));
        // Menu rows and tabs keep their own keys for Enter and Space only; a plain row answers
        // the arrows through its group.
        const Tag member = c.group_kind == Tag::TabList ? Tag::TabItem
            : c.group_kind == Tag::Menu                 ? Tag::MenuItem
                                                        : Tag::Button;
        std::vector<std::uint32_t> m;
        for (int i = 0; i < 3; ++i) m.push_back(add(t, gi, member, false, gi));
        add(t, gi, member, false, gi, flags::DISABLED);  // skipped
        t.at(m[1]).flags |= flags::SELECTED;
        FocusState st;
        st.focus = m[c.from];
        t.at(m[c.from]).flags |= flags::FOCUS;
        const Answer a = input::navigate_group(st, t, m[c.from], gi, c.key);
        if (!c.to) {
            EXPECT_EQ(a, Answer{}) << c.name;
            EXPECT_EQ(st.focus, m[c.from]) << c.name;
            continue;
        }
        EXPECT_EQ(a, (Answer{c.kind, m[*c.to]})) << c.name;
        expect_only_focus(t, m[*c.to]);
        // Selection follows the focus only where the answer is Change.
        EXPECT_EQ((t.at(m[*c.to]).flags & flags::SELECTED) != 0, c.kind == Kind::Change || *c.to == 1) << c.name;
        if (c.kind == Kind::Change && *c.to != 1) {
            EXPECT_FALSE(t.at(m[1]).flags & flags::SELECTED) << c.name;
        }
    }
}

// A group that holds the focus as a whole (a page's default focus on its radio group) answers
// the keys its members answer by moving into itself: Home and End to the first and last member,
// an arrow that moves in this kind of group to the selected member, else the first.
TEST(GroupNavigation, KeysOnTheFocusedGroupMoveIntoIt) {
    struct Case {
        const char* name;
        Tag group_kind;
        std::optional<int> selected;  // member 0..2 carrying SELECTED
        bool first_disabled;
        std::uint32_t key;
        std::optional<int> to;  // none: the key does nothing
        Kind kind;
    };
    const Case cases[] = {
        {"radio without a selection: Down selects the first", Tag::RadioGroup, std::nullopt, false, win::VK_DOWN, 0,
         Kind::Change},
        {"radio: Up lands on the selected member", Tag::RadioGroup, 1, false, win::VK_UP, 1, Kind::Change},
        {"radio: Right lands on the selected member", Tag::RadioGroup, 2, false, win::VK_RIGHT, 2, Kind::Change},
        {"radio: End selects the last", Tag::RadioGroup, 0, false, win::VK_END, 2, Kind::Change},
        {"radio: a disabled first member is passed over", Tag::RadioGroup, std::nullopt, true, win::VK_DOWN, 1,
         Kind::Change},
        {"radio: another key", Tag::RadioGroup, std::nullopt, false, win::VK_SPACE, std::nullopt, Kind::None},
        {"tab list: Left lands on the selected tab", Tag::TabList, 1, false, win::VK_LEFT, 1, Kind::Change},
        {"tab list: Down nothing", Tag::TabList, 1, false, win::VK_DOWN, std::nullopt, Kind::None},
        {"menu: Down focuses the first row", Tag::Menu, std::nullopt, false, win::VK_DOWN, 0, Kind::Moved},
        {"menu: Right nothing", Tag::Menu, std::nullopt, false, win::VK_RIGHT, std::nullopt, Kind::None},
        {"option list: Home focuses the first", Tag::OptionList, 2, false, win::VK_HOME, 0, Kind::Moved},
        {"option list: Up lands on the selected option", Tag::OptionList, 2, false, win::VK_UP, 2, Kind::Moved},
    };
    for (const Case& c : cases) {
        Tree t;
        // The group holds the focus as a whole and is no tab stop. Its members are no tab stops
        // either, so only keys sent to the group through key_on_focus reach them.
        const std::uint32_t g = add(t, 0, c.group_kind, false);
        const Tag member = c.group_kind == Tag::TabList ? Tag::TabItem
            : c.group_kind == Tag::Menu                 ? Tag::MenuItem
            : c.group_kind == Tag::RadioGroup           ? Tag::RadioItem
                                                        : Tag::SelectableRow;
        std::vector<std::uint32_t> m;
        for (int i = 0; i < 3; ++i) m.push_back(add(t, g, member, false, g));
        if (c.selected) t.at(m[*c.selected]).flags |= flags::SELECTED;
        if (c.first_disabled) t.at(m[0]).flags |= flags::DISABLED;
        FocusState st;
        st.focus = g;
        t.at(g).flags |= flags::FOCUS;
        const Answer a = input::key_on_focus(st, t, c.key, false);
        if (!c.to) {
            EXPECT_EQ(a, Answer{}) << c.name;
            EXPECT_EQ(st.focus, g) << c.name;
            continue;
        }
        EXPECT_EQ(a, (Answer{c.kind, m[*c.to]})) << c.name;
        EXPECT_EQ(st.focus, m[*c.to]) << c.name;
        expect_only_focus(t, m[*c.to]);
        // An arrow switches keyboard-focus mode on, so the member shows its focus ring.
        if (c.key != win::VK_HOME && c.key != win::VK_END) {
            EXPECT_TRUE(t.at(m[*c.to]).flags & flags::FOCUS_VISIBLE) << c.name;
        }
        // Radio groups and tab lists select what the focus moved to, alone.
        for (int i = 0; i < 3; ++i) {
            // For a Change answer only the target is selected. For a Moved answer the selection
            // stays where the case put it, as in the option list, where Up lands on member 2,
            // which was already selected.
            const bool selected = c.kind == Kind::Change ? i == *c.to : c.selected == i;
            EXPECT_EQ((t.at(m[i]).flags & flags::SELECTED) != 0, selected) << c.name << " member " << i;
        }
    }
}

// Tab from an element that holds the focus without being a stop itself, such as a group focused as
// a whole, goes on from where that element stands in the order, not back to the window's first stop.
TEST(TabOrder, FromAFocusedGroupGoesOnFromItsPlace) {
    // The focused group is no stop, so Tab moves on from its position. Forward, it enters the
    // group at its selected member, or else at its first; backward, it goes to b1, which stands
    // before the group.
    struct Case {
        const char* name;
        bool select_r2;
        bool shift;
        int expected;  // 0 b1, 1 r1, 2 r2, 3 r3, 4 b2
    };
    const Case cases[] = {
        {"Tab enters the group at its first member", false, false, 1},
        {"Tab enters the group at its selected member", true, false, 2},
        {"Shift+Tab goes to the stop before the group", true, true, 0},
    };
    for (const Case& c : cases) {
        TabScene s(c.select_r2, false, false);
        const std::uint32_t named[] = {s.b1, s.r1, s.r2, s.r3, s.b2};
        FocusState st;
        st.focus = s.group;
        s.t.at(s.group).flags |= flags::FOCUS;
        EXPECT_EQ(input::key_on_focus(st, s.t, win::VK_TAB, c.shift), (Answer{Kind::Moved, named[c.expected]}))
            << c.name;
        expect_only_focus(s.t, named[c.expected]);
    }
    // The group standing last: Tab wraps round to the first stop.
    Tree t;
    const std::uint32_t b = add(t, 0, Tag::Button);
    const std::uint32_t g = add(t, 0, Tag::RadioGroup, false);
    Node plain;
    const std::uint32_t holder = t.push_node(g, std::move(plain));
    add(t, holder, Tag::RadioItem, false, g, flags::DISABLED);
    FocusState st;
    st.focus = g;
    EXPECT_EQ(input::key_on_focus(st, t, win::VK_TAB, false), (Answer{Kind::Moved, b}));
}

// Each case checks both the answer and the exact flags after the key. Enter changes a toggle at
// once, setting ON and clearing MIXED. Space on a check box answers at key down, unlike a button
// or toggle, which wait for the release. A dropdown's arrows set FOCUS_VISIBLE even when Left
// answers None. Space on a selectable row answers Activate and selects it.
TEST(KindKeys, EachKindAnswersItsKeys) {
    struct Case {
        const char* name;
        Tag kind;
        std::uint32_t key;
        std::uint16_t flags_before;
        Kind answer;
        std::uint16_t flags_after;
    };
    const Case cases[] = {
        {"Enter on a button", Tag::Button, win::VK_RETURN, 0, Kind::Activate, 0},
        {"Enter switches a toggle at once", Tag::Toggle, win::VK_RETURN, 0, Kind::Change, flags::ON},
        {"Enter on a mixed toggle turns it on", Tag::Toggle, win::VK_RETURN, flags::MIXED, Kind::Change, flags::ON},
        {"Space on a check box turns it off", Tag::Checkbox, win::VK_SPACE, flags::ON, Kind::Change, 0},
        {"Space on a menu row", Tag::MenuItem, win::VK_SPACE, 0, Kind::Activate, 0},
        {"Down on a dropdown", Tag::Dropdown, win::VK_DOWN, 0, Kind::Activate, flags::FOCUS_VISIBLE},
        {"Left on a dropdown", Tag::Dropdown, win::VK_LEFT, 0, Kind::None, flags::FOCUS_VISIBLE},
        {"Enter on a tab does nothing", Tag::TabItem, win::VK_RETURN, 0, Kind::None, 0},
        {"Space on a selectable row selects it", Tag::SelectableRow, win::VK_SPACE, 0, Kind::Activate, flags::SELECTED},
        {"a letter on a button", Tag::Button, 'Q', 0, Kind::None, 0},
    };
    for (const Case& c : cases) {
        Tree t;
        const std::uint32_t e = add(t, 0, c.kind, true, std::nullopt, c.flags_before);
        FocusState st;
        st.focus = e;
        EXPECT_EQ(input::key_on_focus(st, t, c.key, false), (c.answer == Kind::None ? Answer{} : Answer{c.answer, e}))
            << c.name;
        EXPECT_EQ(t.at(e).flags, c.flags_after) << c.name;
    }
}

// The cases match steps of 1 for the arrows and 10 for Page Up and Page Down, with Home and End
// jumping to 0 and 100. For example, 50 goes to 60 on Page Up, and 5 goes to 0 on Page Down. A key
// that meets a bound leaves the value unchanged but still answers Change.
TEST(KindKeys, RangeKeysClampAndAlwaysAnswerChange) {
    struct Case {
        std::uint32_t key;
        float from, to;
    };
    const Case cases[] = {
        {win::VK_PRIOR, 100, 100}, {win::VK_PRIOR, 50, 60},   {win::VK_NEXT, 5, 0},
        {win::VK_END, 3, 100},     {win::VK_HOME, 70, 0},     {win::VK_LEFT, 50, 49},
        {win::VK_UP, 50, 51},      {win::VK_RIGHT, 100, 100}, {win::VK_DOWN, 0, 0},
    };
    for (const Case& c : cases) {
        Tree t;
        Node n;
        n.interaction = Interaction{std::nullopt, InteractionKind::range(1, 10, 0, 100), true};
        n.value = c.from;
        const std::uint32_t e = t.push_node(0, std::move(n));
        FocusState st;
        st.focus = e;
        EXPECT_EQ(input::key_on_focus(st, t, c.key, false), (Answer{Kind::Change, e})) << c.key;
        EXPECT_EQ(t.at(e).value, c.to) << c.key;
    }
    // Enter is not a range key, so it answers nothing.
    Tree t;
    Node n;
    n.interaction = Interaction{std::nullopt, InteractionKind::range(1, 10, 0, 100), true};
    const std::uint32_t e = t.push_node(0, std::move(n));
    FocusState st;
    st.focus = e;
    EXPECT_EQ(input::key_on_focus(st, t, win::VK_RETURN, false), Answer{});
}

// Space down only sets PRESSED and answers nothing. key_up clears PRESSED and acts: Activate for a
// button, or Change for a toggle, which flips ON at that point. A Tab while Space is held moves
// the focus to b and clears PRESSED, so the later release finds nothing pressed and answers
// nothing.
TEST(KindKeys, SpacePressesOnKeyDownAndActsOnReleaseUnlessTabReleasedIt) {
    for (const Tag kind : {Tag::Button, Tag::Toggle}) {
        Tree t;
        const std::uint32_t a = add(t, 0, kind), b = add(t, 0, Tag::Button);
        FocusState st;
        st.focus = a;
        EXPECT_EQ(input::key_on_focus(st, t, win::VK_SPACE, false), Answer{});
        EXPECT_TRUE(t.at(a).flags & flags::PRESSED);
        EXPECT_EQ(t.at(a).flags & flags::ON, 0);
        const Answer up = input::key_up(st, t, win::VK_SPACE);
        EXPECT_EQ(up, (Answer{kind == Tag::Button ? Kind::Activate : Kind::Change, a}));
        EXPECT_EQ(t.at(a).flags & flags::PRESSED, 0);
        EXPECT_EQ((t.at(a).flags & flags::ON) != 0, kind == Tag::Toggle);
        // Held again, then Tab: released without acting.
        const std::uint16_t before = t.at(a).flags & flags::ON;
        (void)input::key_on_focus(st, t, win::VK_SPACE, false);
        EXPECT_EQ(input::key_on_focus(st, t, win::VK_TAB, false), (Answer{Kind::Moved, b}));
        EXPECT_EQ(t.at(a).flags & flags::PRESSED, 0);
        EXPECT_EQ(input::key_up(st, t, win::VK_SPACE), Answer{});
        EXPECT_EQ(t.at(a).flags & flags::ON, before);
    }
}

// Escape answers even with an empty tree and no focus; only the answer's kind is checked. Enter
// without a focus answers nothing.
TEST(KindKeys, EscapeAnswersWithoutFocus) {
    Tree t;
    FocusState st;
    EXPECT_EQ(input::key_on_focus(st, t, win::VK_ESCAPE, false).kind, Kind::Escape);
    EXPECT_EQ(input::key_on_focus(st, t, win::VK_RETURN, false), Answer{});
}

// Enter on a radio item acts only when its tag is rdo: it answers Change and moves the selection
// from a to b. Without that tag, Enter answers nothing and a keeps the selection.
TEST(KindKeys, RadioItemEnterSelectsOnlyOnRdo) {
    for (const bool rdo : {true, false}) {
        Tree t;
        const std::uint32_t g = add(t, 0, Tag::RadioGroup, false);
        const std::uint32_t a = add(t, g, Tag::RadioItem, false, g, flags::SELECTED);
        const std::uint32_t b = add(t, g, Tag::RadioItem, false, g);
        if (rdo) t.at(b).tag = "rdo";
        FocusState st;
        st.focus = b;
        const Answer ans = input::key_on_focus(st, t, win::VK_RETURN, false);
        EXPECT_EQ(ans, (rdo ? Answer{Kind::Change, b} : Answer{}));
        EXPECT_EQ((t.at(b).flags & flags::SELECTED) != 0, rdo);
        EXPECT_EQ((t.at(a).flags & flags::SELECTED) != 0, !rdo);
    }
}

// ---- editing keys ----------------------------------------------------------------------------------------

TEST(EditingKeys, MapByFieldKindAndControl) {
    // Each case sets the text to abc with the caret at 1, then checks the answer and the caret. In
    // every case here, a key that answers 2 leaves the caret at 1. Control does not change Left or
    // Right, and Home and End go to 0 and 3 with or without Control. Enter in an area answers 1
    // and moves the caret to 2, while in a field it answers 2.
    struct Case {
        const char* name;
        std::uint32_t key;
        bool control;
        bool area;
        std::uint8_t answer;  // on "abc" with the caret at 1
        std::uint32_t caret;
    };
    const Case cases[] = {
        {"Left", win::VK_LEFT, false, false, 1, 0},
        {"Control+Left is Left", win::VK_LEFT, true, false, 1, 0},
        {"Control+Right is Right", win::VK_RIGHT, true, true, 1, 2},
        {"Home in a field", win::VK_HOME, false, false, 1, 0},
        {"End in a field", win::VK_END, false, false, 1, 3},
        {"Control+End in an area is DocEnd", win::VK_END, true, true, 1, 3},
        {"Control+Home in an area is DocStart", win::VK_HOME, true, true, 1, 0},
        {"A without Control", 'A', false, false, 2, 1},
        {"V without Control", 'V', false, true, 2, 1},
        {"Control+A", 'A', true, false, 1, 3},
        {"Enter in a field", win::VK_RETURN, false, false, 2, 1},
        {"Enter in an area", win::VK_RETURN, false, true, 1, 2},
        {"Up in a field", win::VK_UP, false, false, 2, 1},
        {"PageDown in a field", win::VK_NEXT, false, false, 2, 1},
        {"Backspace at 1", win::VK_BACK, true, false, 1, 0},
        {"Tab is no editing key", win::VK_TAB, false, true, 2, 1},
    };
    for (const Case& c : cases) {
        Tree t;
        std::uint32_t f = 0;
        if (c.area) {
            // The text area gets a starting text from textarea::add, which set_text below
            // replaces.
            f = textarea::add(t, 0, NodeText{NodeText::Static{"Why"}}, NodeText{});
        } else {
            Node n;
            n.tag = "input-text";
            f = t.push_node(0, std::move(n));
        }
        inputs::set_text(t, f, inputs::to_chars("abc"), 1, 1);
        EXPECT_EQ(input::edit_key(t, f, c.key, c.control, false), c.answer) << c.name;
        EXPECT_EQ(t.at(f).caret, c.caret) << c.name;
    }
    // Not on a read-only field, nor without a focus.
    Tree t;
    Node n;
    n.tag = "input-text";
    n.variant = "readonly";
    const std::uint32_t f = t.push_node(0, std::move(n));
    // A read-only field answers 2 to Left, as does a missing focus, and typing into the field is
    // refused.
    EXPECT_EQ(input::edit_key(t, f, win::VK_LEFT, false, false), 2);
    EXPECT_EQ(input::edit_key(t, std::nullopt, win::VK_LEFT, false, false), 2);
    EXPECT_FALSE(input::type_char(t, f, 'x'));
}

// type_char refuses tab, DEL and C1 control code points such as 0x85 and 0x9F, but accepts a code
// point beyond the 16-bit range. The text then holds the four UTF-8 bytes of U+1F600 followed by
// a, yet the caret is 2, so the caret counts code points rather than bytes.
TEST(EditingKeys, TypedCharactersSkipControlCodes) {
    Tree t;
    Node n;
    n.tag = "input-text";
    const std::uint32_t f = t.push_node(0, std::move(n));
    for (const std::uint32_t c : {0x09u, 0x7Fu, 0x85u, 0x9Fu}) EXPECT_FALSE(input::type_char(t, f, c)) << c;
    EXPECT_TRUE(input::type_char(t, f, 0x1F600));
    EXPECT_TRUE(input::type_char(t, f, 'a'));
    EXPECT_EQ(inputs::field_text(t, f),
              "\xF0\x9F\x98\x80"
              "a");
    EXPECT_EQ(t.at(f).caret, 2u);
}

}  // namespace focus_keys
}  // namespace ft::ds
