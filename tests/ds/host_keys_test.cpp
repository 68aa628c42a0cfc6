// The host's side of the keyboard: moving the focus (the ring only in keyboard-focus mode), the
// caret blink timer by the system's blink time, text changes restarting the blink, and
// input-method text reaching the focused field.
#include <gtest/gtest.h>

#include "core/ui/ds/elements/inputs.h"
#include "ds/frame_fixture.h"
#include "plat/display.h"
#include "plat/screen.h"

namespace ft::ds {
namespace host_keys {

using testing::FrameMachine;
using testing::Scene;

class HostKeys : public FrameMachine {};

// Appends a text input under the root with no rectangle. The focus and caret calls below work on
// it without any geometry.
std::uint32_t add_field(Tree& tree) {
    Node n;
    n.tag = "input-text";
    n.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::TextInput), true};
    return tree.push_node(0, std::move(n));
}

TEST_F(HostKeys, SetFocusShowsTheRingOnlyInKeyboardFocusMode) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Scene scene(*this, {0, 0, 560, 400});
        Host& host = *scene.host;
        Tree& tree = *host.tree;
        const std::uint32_t a = add_field(tree), b = add_field(tree);
        // With the last argument false, a gets FOCUS alone. With it true, as for b below, the move
        // also sets FOCUS_VISIBLE and turns on keyboard_focus_mode.
        host.set_focus(scene.window, true, a, false);
        EXPECT_EQ(host.keyboard.focus, a);
        EXPECT_EQ(tree.at(a).flags & (flags::FOCUS | flags::FOCUS_VISIBLE), flags::FOCUS);
        // Marks a as key-pressed, so the move can be seen to clear both PRESSED and key_pressed
        // from the old focus.
        tree.at(a).flags |= flags::PRESSED;
        host.keyboard.key_pressed = a;
        host.set_focus(scene.window, true, b, true);
        EXPECT_EQ(host.keyboard.keyboard_focus_mode, 1);
        EXPECT_EQ(tree.at(a).flags & (flags::FOCUS | flags::FOCUS_VISIBLE | flags::PRESSED), 0);
        EXPECT_EQ(host.keyboard.key_pressed, std::nullopt);
        EXPECT_EQ(tree.at(b).flags & (flags::FOCUS | flags::FOCUS_VISIBLE), flags::FOCUS | flags::FOCUS_VISIBLE);
        // Passing false with element 0 clears the focus and b's focus flags.
        host.set_focus(scene.window, false, 0, false);
        EXPECT_EQ(host.keyboard.focus, std::nullopt);
        EXPECT_EQ(tree.at(b).flags & (flags::FOCUS | flags::FOCUS_VISIBLE), 0);
    });
}

TEST_F(HostKeys, NoCaretTimerWithoutBlinkingAndEveryChangeRestartsIt) {
    // A blink time of 0 or of all ones means the caret does not blink; 530 is an ordinary blink
    // time.
    for (const std::uint32_t blink : {0u, 0xFFFFFFFFu, 530u}) {
        win::DisplaySettings settings = win::display_settings();
        settings.caret_blink_ms = blink;
        ASSERT_TRUE(win::set_display_settings(settings).ok());
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
            Scene scene(*this, {0, 0, 560, 400});
            Host& host = *scene.host;
            const std::uint32_t f = add_field(*host.tree);
            host.set_focus(scene.window, true, f, true);
            // The reset lets the check below prove that text_changed stamped the blink start,
            // which happens for all three blink times.
            host.caret.caret_since.reset();
            ASSERT_TRUE(host.char_input('x'));
            host.text_changed(scene.window);
            EXPECT_EQ(host.events, (std::vector<HostEvent>{{HostEventKind::Change, f, 0, 0}}));
            EXPECT_TRUE(host.caret.caret_since.has_value()) << blink;
            EXPECT_EQ(host.caret.caret_element, f);
            // A running timer is what KillTimer finds.
            EXPECT_EQ(win::KillTimer(scene.window, TIMER_CARET), blink == 530) << blink;
        });
    }
}

TEST_F(HostKeys, InputMethodTextGoesIntoTheFocusedField) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Scene scene(*this, {0, 0, 560, 400});
        Host& host = *scene.host;
        const std::uint32_t f = add_field(*host.tree);
        // The commit is UTF-16 text, and ime_result returns the same text as UTF-8 bytes.
        screen::ime_commit(u"\u65E5\u672C\n");
        EXPECT_EQ(host.ime_result(scene.window), "\xE6\x97\xA5\xE6\x9C\xAC\n");
        EXPECT_FALSE(host.ime_input(scene.window)) << "nothing focused";
        host.set_focus(scene.window, true, f, false);
        host.tree->at(f).flags |= flags::DISABLED;
        EXPECT_FALSE(host.ime_input(scene.window)) << "disabled";
        host.tree->at(f).flags &= ~flags::DISABLED;
        EXPECT_TRUE(host.ime_input(scene.window));
        // In the single-line field, the committed newline arrives as a space.
        EXPECT_EQ(inputs::field_text(*host.tree, f), "\xE6\x97\xA5\xE6\x9C\xAC ");
    });
}

}  // namespace host_keys
}  // namespace ft::ds
