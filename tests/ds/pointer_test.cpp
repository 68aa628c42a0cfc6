// Hit tests, hover and the pointer chain, press and release with the check cycle and group
// selection, press-and-hold and pointer shapes, on small hand-placed trees.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "core/ui/ds/pointer.h"

namespace ft::ds {
namespace {

using Tag = InteractionTag;

// Pushes a node with rectangle r under parent and returns the index from push_node. When kind is
// given, the node gets an Interaction with the optional group, the kind's InteractionKind and true
// as its third field. Without kind the node has no interaction at all, so hit_interactive passes
// over it.
std::uint32_t add(Tree& tree, std::uint32_t parent, Rect r, std::optional<Tag> kind = std::nullopt,
                  std::optional<std::uint32_t> group = std::nullopt) {
    Node n;
    n.rect = r;
    if (kind) n.interaction = Interaction{group, InteractionKind::of(*kind), true};
    return tree.push_node(parent, std::move(n));
}

// A host's pointer part and the focus part a press moves.
struct Pointer {
    // Pointer side: hover, pointer_chain, entered/left lists and pressed, which the pointer
    // functions update.
    PointerState state;
    // Keyboard focus that a press moves or clears. The click tests read its focus and
    // keyboard_focus_mode after each press.
    input::FocusState keyboard;
};

// Each case gives one point with two expectations: what hit_interactive returns, which widens
// small targets and skips some kinds, and what hit_any returns. The small 10x10 button at
// (100,100) is hit in a 24-DIP square centred on it, 93..117 on each axis. So 98 and 116.9 hit it
// and 117 misses, while hit_any sees only the root at those points.
TEST(PointerHit, InteractiveAndAnyElementTable) {
    Tree tree;
    tree.at(0).rect = {0, 0, 400, 400};
    const auto small = add(tree, 0, {100, 100, 10, 10}, Tag::Button);
    const auto wide = add(tree, 0, {200, 100, 30, 10}, Tag::Button);
    const auto grown = add(tree, 0, {200, 200, 30, 30}, Tag::Button);
    // With hit_grow {4, 0} the 30-wide button reaches 4 DIPs further left and right, x 196..234.
    // So x 197 hits it and x 195 does not. It is already 30 high, so no 24-DIP widening applies.
    tree.at(grown).hit_grow = {4, 0};
    const auto clipper = add(tree, 0, {0, 300, 50, 50});
    tree.at(clipper).clip = true;
    const auto clipped = add(tree, clipper, {40, 300, 40, 40}, Tag::Button);
    const auto group = add(tree, 0, {300, 0, 100, 100}, Tag::RadioGroup);
    const auto hidden = add(tree, 0, {300, 300, 40, 40}, Tag::Button);
    tree.at(hidden).hidden = true;
    const auto disabled = add(tree, 0, {100, 200, 40, 40}, Tag::Button);
    tree.at(disabled).flags = flags::DISABLED;

    // One probe point with the expected interactive hit and the expected hit of any node.
    struct Case {
        const char* what;
        float x, y;
        std::optional<std::uint32_t> interactive, any;
    };
    // none marks a miss; root is node 0, which hit_any returns when only the root contains the
    // point.
    const std::optional<std::uint32_t> none, root = 0u;
    const Case cases[] = {
        {"small: centre", 105, 105, small, small},
        {"small: corner of the 24 square", 98, 98, small, root},
        {"small: last pixel of the square", 116.9f, 116.9f, small, root},
        {"small: just past the square", 117, 105, none, root},
        {"wide: inside its width", 201, 105, wide, wide},
        {"wide: left of its width, in the 24 height", 199, 100, none, root},
        {"wide: below it but within 24 high", 215, 116, wide, root},
        {"grown: inside the hit growth", 197, 215, grown, grown},
        {"grown: past the growth", 195, 215, none, root},
        {"clipped: inside the clip", 45, 310, clipped, clipped},
        {"clipped: outside the clipping ancestor", 60, 310, none, root},
        {"group kind: never hit", 350, 50, none, group},
        {"hidden: interactive test ignores it", 320, 320, hidden, root},
        {"disabled: not interactive, but a node", 120, 220, none, disabled},
        {"outside the root", -5, 500, none, none},
    };
    // Both hit functions run on every case, and the case's text labels any failure.
    for (const Case& c : cases) {
        EXPECT_EQ(pointer::hit_interactive(tree, c.x, c.y), c.interactive) << c.what;
        EXPECT_EQ(pointer::hit_any(tree, c.x, c.y), c.any) << c.what;
    }
}

// The later of two overlapping siblings wins. Hiding it lets hit_any fall through to the earlier
// one. A hidden panel also hides its child: at (62,62) the child contains the point, but hit_any
// reports the root.
TEST(PointerHit, TopmostWinsAndAHiddenAncestorHidesItsSubtree) {
    Tree tree;
    tree.at(0).rect = {0, 0, 100, 100};
    const auto below = add(tree, 0, {0, 0, 50, 50}, Tag::Button);
    const auto above = add(tree, 0, {0, 0, 50, 50}, Tag::Checkbox);
    EXPECT_EQ(pointer::hit_interactive(tree, 10, 10), above);
    tree.at(above).hidden = true;
    EXPECT_EQ(pointer::hit_any(tree, 10, 10), below);
    const auto panel = add(tree, 0, {60, 60, 40, 40});
    add(tree, panel, {60, 60, 10, 10});
    tree.at(panel).hidden = true;
    EXPECT_EQ(pointer::hit_any(tree, 62, 62), 0u);
}

// update_hover returns true only when the hovered element changes. pointer_chain runs from the
// hovered node up to the root. entered and left list the nodes that joined or dropped out of the
// chain on that update. HOVER marks only the hovered node, and POINTER_INSIDE marks each chain
// member.
TEST(PointerHover, ChainEntersAndLeavesAndHoverMoves) {
    Tree tree;
    tree.at(0).rect = {0, 0, 200, 200};
    const auto card = add(tree, 0, {0, 0, 100, 100});
    const auto a = add(tree, card, {10, 10, 40, 40}, Tag::Button);
    const auto b = add(tree, 0, {120, 10, 40, 40}, Tag::Button);
    Pointer p;
    EXPECT_TRUE(pointer::update_hover(p.state, tree, 20, 20));
    EXPECT_EQ(p.state.hover, a);
    EXPECT_EQ(p.state.pointer_chain, (std::vector<std::uint32_t>{a, card, 0}));
    EXPECT_EQ(p.state.entered, (std::vector<std::uint32_t>{a, card, 0}));
    EXPECT_TRUE(tree.at(a).flags & flags::HOVER);
    EXPECT_TRUE(tree.at(card).flags & flags::POINTER_INSIDE);
    EXPECT_FALSE(pointer::update_hover(p.state, tree, 21, 21)) << "the same element: nothing changes";

    EXPECT_TRUE(pointer::update_hover(p.state, tree, 130, 20));
    EXPECT_EQ(p.state.hover, b);
    EXPECT_FALSE(tree.at(a).flags & (flags::HOVER | flags::POINTER_INSIDE));
    EXPECT_FALSE(tree.at(card).flags & flags::POINTER_INSIDE);
    // Moving from a to b keeps the root in the chain, so only a and card are listed as left.
    EXPECT_EQ(p.state.left, (std::vector<std::uint32_t>{a, card}));

    EXPECT_TRUE(pointer::clear_hover(p.state, tree));
    EXPECT_FALSE(p.state.hover);
    EXPECT_TRUE(p.state.pointer_chain.empty());
    EXPECT_FALSE(tree.at(b).flags & (flags::HOVER | flags::POINTER_INSIDE));
    EXPECT_FALSE(tree.at(0).flags & flags::POINTER_INSIDE);
    // Nothing is hovered any more, so a second clear reports no change.
    EXPECT_FALSE(pointer::clear_hover(p.state, tree));
}

// The chain, hover, pressed and focus hold indices past the one-node tree. The calls must neither
// crash nor report them: clear_hover lists only node 0 as left. A press far outside clears pressed
// and focus. Release and repeat_due return nothing for an index outside the tree.
TEST(PointerHover, StaleIndicesAreSkipped) {
    Tree tree;
    tree.at(0).rect = {0, 0, 100, 100};
    Pointer p;
    p.state.pointer_chain = {57, 3, 0};
    p.state.hover = 99;
    p.state.pressed = 1234;
    p.keyboard.focus = 4000;
    EXPECT_TRUE(pointer::clear_hover(p.state, tree));
    EXPECT_EQ(p.state.left, (std::vector<std::uint32_t>{0})) << "indices past the tree are not listed";
    pointer::pointer_press(p.state, p.keyboard, tree, 1e9f, -1e9f);
    EXPECT_FALSE(p.state.pressed || p.keyboard.focus);
    EXPECT_FALSE(pointer::pointer_release(p.state, tree, 5, 5));
    p.state.pressed = 77;
    EXPECT_FALSE(pointer::pointer_release(p.state, tree, 5, 5));
    EXPECT_FALSE(pointer::repeat_due(77, 77, tree));
}

// A press and release on the same checkbox returns it and steps its check state: off to ON, ON to
// off, MIXED to ON, and ON|MIXED to ON. Its PRESSED flag is cleared again by the release. The
// press also moves keyboard focus to the box, sets FOCUS and resets keyboard_focus_mode from 1 to
// 0.
TEST(PointerClick, CheckCycleMoveOffAndFocus) {
    Tree tree;
    tree.at(0).rect = {0, 0, 200, 200};
    const auto box = add(tree, 0, {10, 10, 40, 40}, Tag::Checkbox);
    const auto button = add(tree, 0, {100, 10, 40, 40}, Tag::Button);
    Pointer p;
    p.keyboard.keyboard_focus_mode = 1;
    // Presses and releases at the same point, returning whatever the release reports as clicked.
    auto click = [&](float x, float y) {
        pointer::pointer_press(p.state, p.keyboard, tree, x, y);
        return pointer::pointer_release(p.state, tree, x, y);
    };
    struct Step {
        std::uint16_t before, after;
    };
    for (const Step& s : {Step{0, flags::ON}, Step{flags::ON, 0}, Step{flags::MIXED, flags::ON},
                          Step{flags::ON | flags::MIXED, flags::ON}}) {
        tree.at(box).flags = s.before;
        EXPECT_EQ(click(20, 20), box);
        // Only the check and press bits are compared, since the press also leaves FOCUS and other
        // flags on the box.
        EXPECT_EQ(tree.at(box).flags & (flags::ON | flags::MIXED | flags::PRESSED), s.after) << s.before;
    }
    EXPECT_EQ(p.keyboard.focus, box);
    EXPECT_TRUE(tree.at(box).flags & flags::FOCUS);
    EXPECT_EQ(p.keyboard.keyboard_focus_mode, 0);

    // Press, move off, release: nothing.
    tree.at(box).flags = 0;
    pointer::pointer_press(p.state, p.keyboard, tree, 20, 20);
    EXPECT_TRUE(tree.at(box).flags & flags::PRESSED);
    // Released over the button, not the pressed box: no click, no toggle, and PRESSED and pressed
    // are both cleared.
    EXPECT_FALSE(pointer::pointer_release(p.state, tree, 120, 20));
    EXPECT_EQ(tree.at(box).flags & (flags::ON | flags::PRESSED), 0);
    EXPECT_FALSE(p.state.pressed);

    // A press on empty space takes the focus away.
    EXPECT_EQ(click(120, 20), button);
    // A press where no interactive node lies takes focus and FOCUS away from the button; its
    // release clicks nothing.
    pointer::pointer_press(p.state, p.keyboard, tree, 180, 180);
    EXPECT_FALSE(p.keyboard.focus);
    EXPECT_FALSE(tree.at(button).flags & flags::FOCUS);
    EXPECT_FALSE(pointer::pointer_release(p.state, tree, 180, 180));
}

// For both radio and tab groups, the member kind passes the group's index as its group. Clicking
// the third member selects it and deselects the enabled first member. The disabled member stays
// SELECTED.
TEST(PointerClick, SelectionInAGroupLeavesDisabledMembers) {
    const std::array<Tag, 2> pairs[] = {{Tag::RadioGroup, Tag::RadioItem}, {Tag::TabList, Tag::TabItem}};
    for (const auto& kinds : pairs) {
        Tree tree;
        tree.at(0).rect = {0, 0, 400, 100};
        const auto group = add(tree, 0, {0, 0, 400, 50}, kinds[0]);
        const auto first = add(tree, group, {0, 0, 90, 40}, kinds[1], group);
        const auto off = add(tree, group, {100, 0, 90, 40}, kinds[1], group);
        const auto target = add(tree, group, {200, 0, 90, 40}, kinds[1], group);
        tree.at(first).flags = flags::SELECTED;
        tree.at(off).flags = flags::SELECTED | flags::DISABLED;
        Pointer p;
        pointer::pointer_press(p.state, p.keyboard, tree, 210, 10);
        EXPECT_EQ(pointer::pointer_release(p.state, tree, 210, 10), target);
        EXPECT_FALSE(tree.at(first).flags & flags::SELECTED);
        EXPECT_TRUE(tree.at(off).flags & flags::SELECTED) << "a disabled member keeps its state";
        EXPECT_TRUE(tree.at(target).flags & flags::SELECTED);
    }
}

// toggle_check applies the same cycle as a checkbox click directly to a row's flags. The whole
// flag word is compared, so no other bit may be set or left behind.
TEST(PointerClick, TreeRowCheckCycle) {
    Tree tree;
    const auto row = add(tree, 0, {0, 0, 10, 10});
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {
        {0, flags::ON}, {flags::ON, 0}, {flags::MIXED, flags::ON}, {flags::ON | flags::MIXED, flags::ON}};
    for (const auto& [before, after] : cases) {
        tree.at(row).flags = before;
        tree_row::toggle_check(tree, row);
        EXPECT_EQ(tree.at(row).flags, after) << before;
    }
}

// repeat_due returns the element only when both given indices name it and it carries HOVER. Either
// index empty, or the HOVER flag gone, gives nothing.
TEST(PointerRepeat, DueOnlyWhilePressedAndHovered) {
    Tree tree;
    const auto b = add(tree, 0, {0, 0, 40, 40}, Tag::Button);
    tree.at(b).flags = flags::HOVER;
    EXPECT_EQ(pointer::repeat_due(b, b, tree), b);
    EXPECT_FALSE(pointer::repeat_due(b, std::nullopt, tree));
    EXPECT_FALSE(pointer::repeat_due(std::nullopt, b, tree));
    tree.at(b).flags = 0;
    EXPECT_FALSE(pointer::repeat_due(b, b, tree));
}

// cursor_at picks a shape from the node under the point, its kind, its flags and its own cursor
// field. busy's explicit Busy wins over its DISABLED flag, and a disabled button without a cursor
// shows Arrow. HandUnlessDisabled gives Hand. It gives Forbidden when the row or its menu ancestor
// is disabled. A disabled text field falls back to Arrow, and a point off every node gives Arrow.
TEST(PointerShape, ShapesByKindStateAndCode) {
    Tree tree;
    tree.at(0).rect = {0, 0, 600, 100};
    const auto busy = add(tree, 0, {0, 0, 40, 40}, Tag::Button);
    tree.at(busy).flags = flags::BUSY | flags::DISABLED;
    tree.at(busy).cursor = cursor::Busy;
    const auto disabled = add(tree, 0, {50, 0, 40, 40}, Tag::Button);
    tree.at(disabled).flags = flags::DISABLED;
    const auto field = add(tree, 0, {100, 0, 80, 40}, Tag::TextInput);
    const auto menu = add(tree, 0, {200, 0, 200, 100}, Tag::Menu);
    const auto row = add(tree, menu, {200, 0, 200, 30}, Tag::MenuItem, menu);
    tree.at(row).cursor = cursor::HandUnlessDisabled;
    const auto label = add(tree, row, {210, 5, 50, 20});
    const auto plain = add(tree, 0, {450, 0, 40, 40});
    const auto slider = add(tree, 0, {500, 0, 80, 40}, Tag::Range);
    const auto track = add(tree, slider, {500, 10, 80, 10});
    tree.at(track).cursor = cursor::HandUnlessDisabled;
    (void)plain;

    EXPECT_EQ(pointer::cursor_at(tree, 10, 10), cursor::Busy);
    EXPECT_EQ(pointer::cursor_at(tree, 60, 10), cursor::Arrow);
    EXPECT_EQ(pointer::cursor_at(tree, 110, 10), cursor::Text);
    EXPECT_EQ(pointer::cursor_at(tree, 220, 10), cursor::Hand) << "a menu row's label decides through the row";
    EXPECT_EQ(pointer::cursor_at(tree, 460, 10), cursor::Arrow);
    EXPECT_EQ(pointer::cursor_at(tree, 520, 12), cursor::Hand);
    EXPECT_EQ(pointer::cursor_at(tree, 9000, 10), cursor::Arrow);
    tree.at(menu).flags = flags::DISABLED;
    EXPECT_EQ(pointer::cursor_at(tree, 220, 10), cursor::Forbidden);
    tree.at(menu).flags = 0;
    tree.at(row).flags = flags::DISABLED;
    EXPECT_EQ(pointer::cursor_at(tree, 220, 10), cursor::Forbidden);
    tree.at(field).flags = flags::DISABLED;
    EXPECT_EQ(pointer::cursor_at(tree, 110, 10), cursor::Arrow);
    (void)label;
}

// press_in_text_box is true only when its flag is true, the element is in the tree and the point
// lies in the field's text area. That text area excludes the child tagged "clear" (x 170..194).
// For a text area, the press must land inside its "ta-box" child (y 80..160); y 65 is above it.
TEST(PointerText, PressInTextBoxSkipsTheClearButton) {
    Tree tree;
    tree.at(0).rect = {0, 0, 400, 200};
    const auto field = add(tree, 0, {0, 0, 200, 40}, Tag::TextInput);
    const auto clear = add(tree, field, {170, 8, 24, 24});
    tree.at(clear).tag = "clear";
    const auto area = add(tree, 0, {0, 60, 200, 120}, Tag::TextArea);
    const auto box = add(tree, area, {0, 80, 200, 80});
    tree.at(box).tag = "ta-box";
    EXPECT_TRUE(input::press_in_text_box(true, field, 20, 20, tree));
    EXPECT_FALSE(input::press_in_text_box(true, field, 180, 20, tree));
    EXPECT_FALSE(input::press_in_text_box(false, field, 20, 20, tree));
    EXPECT_TRUE(input::press_in_text_box(true, area, 20, 100, tree));
    EXPECT_FALSE(input::press_in_text_box(true, area, 20, 65, tree)) << "above the box: the label";
    EXPECT_FALSE(input::press_in_text_box(true, 999, 20, 20, tree));
}

}  // namespace
}  // namespace ft::ds
