// A kit window end to end, headless: clicks by element id, a press released outside the window,
// a thumb drag that goes on outside it, and the wheel.
#include "ds/kit_window.h"

#include <tuple>

#include "core/ui/ds/elements/inputs.h"

namespace ft::ds {
namespace {

using testing::KitWindow;
using testing::LEFT;
using testing::TOP;

// `events()` returns what the host reported since the last call. Each Activate names its element
// by index.
TEST_F(KitWindow, ClicksByIdAndThePressReleasedOutside) {
    click("next");
    click("agree");
    ASSERT_TRUE(drive.wait_idle());
    EXPECT_EQ(events(),
              (std::vector<HostEvent>{{HostEventKind::Activate, index_of("next"), 0, 0},
                                      {HostEventKind::Activate, index_of("agree"), 0, 0}}));
    // A click on "agree" turns it ON as well as activating it.
    EXPECT_TRUE(drive.run_on_ui([&] { return app.host->tree->at(index_of("agree")).flags & flags::ON; }));

    const win::POINT back = centre_of("back");
    // A press on "back" that is released outside the window neither activates it nor keeps the
    // capture or the pressed element.
    drive.move(back.x, back.y).press().move(LEFT + 600, TOP + 500).release();
    ASSERT_TRUE(drive.wait_idle());
    for (const HostEvent& e : events()) EXPECT_NE(e.kind, HostEventKind::Activate);
    EXPECT_EQ(drive.run_on_ui([] { return win::GetCapture(); }), 0u);
    EXPECT_FALSE(drive.run_on_ui([&] { return app.host->pointer.pressed.has_value(); }));
}

TEST_F(KitWindow, ThumbDragGoesOnOutsideTheWindowAndTheWheelScrolls) {
    // Content 390 over a view of 190: the thumb is about 92.6 long at the bar's top (x 290 to 300).
    drive.move(LEFT + 295, TOP + 60).press();
    ASSERT_TRUE(drive.wait_idle());
    EXPECT_EQ(drive.run_on_ui([&] { return app.host->scroll.bar_state[0]; }), 3);
    drive.move(LEFT + 295, TOP + 500);
    ASSERT_TRUE(drive.wait_idle());
    // However far the pointer goes below, the offset stops at 200, which is the content of 390
    // minus the view of 190.
    EXPECT_EQ(drive.run_on_ui([&] { return app.host->scroll.dialog_scroll.offset; }), 200.0f) << "dragged to the end";
    EXPECT_EQ(drive.run_on_ui([] { return win::GetCapture(); }), window.load());
    // The release happens far to the right but at the height of the original press. The thumb
    // follows the pointer's height even outside the window, so the offset returns to 0.
    drive.move(LEFT + 800, TOP + 60).release();
    ASSERT_TRUE(drive.wait_idle());
    EXPECT_EQ(drive.run_on_ui([&] { return app.host->scroll.dialog_scroll.offset; }), 0.0f) << "followed outside";
    EXPECT_EQ(drive.run_on_ui([] { return win::GetCapture(); }), 0u);

    drive.move(LEFT + 100, TOP + 150).wheel(-120);
    ASSERT_TRUE(drive.wait_idle());
    // One wheel step of -120 scrolls 100 down from 0.
    EXPECT_EQ(drive.run_on_ui([&] { return app.host->scroll.dialog_scroll.offset; }), 100.0f);
}

TEST_F(KitWindow, TypingIntoTheTextFieldThroughTheKeyboard) {
    click("name");
    drive.text(U"ab\U0001F600c").keys(win::VK_BACK).keys(win::VK_LEFT, {.shift = true});
    ASSERT_TRUE(drive.wait_idle());
    const std::uint32_t name = index_of("name");
    const auto state = [&] {
        return drive.run_on_ui([&] {
            const Node& n = app.host->tree->at(name);
            return std::make_tuple(inputs::field_text(*app.host->tree, name), n.anchor, n.caret);
        });
    };
    // The anchor at 3 and the caret at 2 show positions counted in characters: the emoji is the
    // single position between 2 and 3.
    EXPECT_EQ(state(), std::make_tuple(std::string("ab\xF0\x9F\x98\x80"), 3u, 2u))
        << "the character above U+FFFF typed and selected as one";
    // Worked count: four characters (a, b, the emoji, c), one Backspace and one selection change
    // make six.
    std::size_t changes = 0;
    for (const HostEvent& e : events()) changes += e.kind == HostEventKind::Change && e.element == name;
    EXPECT_EQ(changes, 6u) << "one per typed character, the Backspace and the selection";

    drive.keys('A', {.ctrl = true}).text(U"z");
    ASSERT_TRUE(drive.wait_idle());
    // Control+A selects all of "ab" plus the emoji, and "z" replaces it, leaving the caret and
    // anchor after the one character.
    EXPECT_EQ(state(), std::make_tuple(std::string("z"), 1u, 1u)) << "Control+A, then typing over everything";
    // Clears the events gathered so far, so the next check sees only what Tab and Space cause.
    events();
    drive.keys(win::VK_TAB).keys(win::VK_SPACE);
    ASSERT_TRUE(drive.wait_idle());
    EXPECT_EQ(drive.run_on_ui([&] { return app.host->keyboard.focus; }), index_of("next"))
        << "Tab wraps to the first stop";
    EXPECT_EQ(events(), (std::vector<HostEvent>{{HostEventKind::Activate, index_of("next"), 0, 0}}))
        << "Space released";
}

TEST_F(KitWindow, ARightClickOnTheTextFieldOpensItsEditMenuThroughTheDefaultProcessing) {
    // The host leaves the right button alone; the window's default processing turns its release
    // into WM_CONTEXTMENU at the screen point, and the host opens the edit menu there.
    const win::POINT button = centre_of("next");
    drive.click(button.x, button.y, screen::Button::Right);
    ASSERT_TRUE(drive.wait_idle());
    // A right click on a button opens no edit menu.
    EXPECT_TRUE(drive.run_on_ui([&] { return app.host->popups.edit_menu.empty(); })) << "a button has no edit menu";
    const win::POINT name = centre_of("name");
    drive.click(name.x, name.y, screen::Button::Right);
    ASSERT_TRUE(drive.wait_idle());
    const auto [open, focus, menu] = drive.run_on_ui([&] {
        const PopupHandle h = app.host->popups.edit_menu;
        return std::make_tuple(!h.empty(), app.host->keyboard.focus,
                               h.empty() ? win::RECT{} : *win::GetWindowRect(h.window));
    });
    ASSERT_TRUE(open);
    EXPECT_EQ(focus, index_of("name"));
    EXPECT_EQ(menu.left, name.x) << "at the pointer";
    // The menu's left edge is at the pointer's x, and its top is 6 below the pointer.
    EXPECT_EQ(menu.top, name.y + 6);
}

}  // namespace
}  // namespace ft::ds
