// The window host's pointer, timer and system messages and its dialog scroll area, through
// `Host::handle_message` on a window of a fresh machine, with a small hand-placed tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <memory>
#include <thread>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/host.h"
#include "plat/clock.h"
#include "plat/display.h"
#include "plat/screen.h"
#include "plat/ui_fixture.h"

namespace ft::ds {
namespace {

using Tag = InteractionTag;

// Packs client coordinates the way mouse messages carry them: x in the low 16 bits and y in the
// high 16. Each is masked first, so a negative value keeps its two's-complement low half. For
// example, at(-1, 5) gives 0x0005FFFF.
constexpr win::LPARAM at(std::int32_t x, std::int32_t y) {
    return static_cast<win::LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                    static_cast<std::uint32_t>(x & 0xFFFF));
}

// Appends a node under `parent` and returns the index push_node gives it. A node gets an
// interaction only when `kind` is given, so calls without one make plain boxes such as the body
// and its rows.
std::uint32_t place(Tree& tree, std::uint32_t parent, Rect r, std::optional<Tag> kind = std::nullopt,
                    std::string_view tag = {}) {
    Node n;
    // Both rectangles take the same r, so whichever one the host reads holds the hand-placed
    // geometry.
    n.rect = n.layout_rect = r;
    n.tag = tag;
    if (kind) n.interaction = Interaction{std::nullopt, InteractionKind::of(*kind), true};
    return tree.push_node(parent, std::move(n));
}

// A 400 x 300 window at (100, 50) whose host holds a tree of a button, a check box, a
// press-and-hold button, a text field and a body of 200 DIPs showing 400 DIPs of content.
class HostInput : public ft::testing::UiMachine {
protected:
    // The window rectangle is left, top, right, bottom, so the client is 400 x 300 at (100, 50) on
    // screen. The cursor and wheel tests add that origin to client points.
    void SetUp() override {
        UiMachine::SetUp();
        window = make({100, 50, 500, 350});
        host = std::make_unique<Host>();
        host->tree = std::make_shared<Tree>();
        Tree& t = *host->tree;
        // The root spans the whole client, so a press at (390, 290), outside every child, still
        // lands in the tree.
        t.at(0).rect = {0, 0, 400, 300};
        button = place(t, 0, {10, 10, 80, 30}, Tag::Button);
        check = place(t, 0, {100, 10, 30, 30}, Tag::Checkbox);
        // Only this button has press_repeat set, and the hold test needs it for its repeat timer.
        stepper = place(t, 0, {140, 10, 30, 30}, Tag::Button);
        t.at(stepper).press_repeat = true;
        field = place(t, 0, {200, 10, 150, 30}, Tag::TextInput, "input-text");
        body = place(t, 0, {0, 60, 300, 200});
        // Each row is 30 DIPs tall, one every 40 DIPs from y 60. The last starts at 420 and ends
        // at 450, far past the body's bottom at 260, so the area overflows its view.
        for (int i = 0; i < 10; ++i) place(t, body, {10, 60.0f + 40 * i, 200, 30});
        // The area is active, with the body as its element and an offset of 0. The scroll tests
        // read and change that offset through this member.
        host->scroll.dialog_scroll = {1, body, 0};
    }

    // Returns handle_message's pair: whether the host handled the message, and the result it
    // gives.
    std::pair<bool, win::LRESULT> send(win::UINT message, win::WPARAM wparam = 0, win::LPARAM lparam = 0) {
        return host->handle_message(window, message, wparam, lparam);
    }
    // The move comes first so the host sees the pointer over the element before the press. The
    // release at the same point makes it a click.
    void click(std::int32_t x, std::int32_t y) {
        send(win::WM_MOUSEMOVE, 0, at(x, y));
        send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(x, y));
        send(win::WM_LBUTTONUP, 0, at(x, y));
    }
    // Drains the event queue, so each check sees only what happened since the previous take.
    std::vector<HostEvent> take() { return std::exchange(host->events, {}); }
    // Delivers the window's due timers to the host; how many fired.
    int timers() {
        int fired = 0;
        win::MSG m;
        // The range filter and PM_REMOVE take this window's timer messages one at a time, each
        // once. Which timers are due follows the machine clock that the tests advance.
        while (win::PeekMessageW(m, window, win::WM_TIMER, win::WM_TIMER, win::PM_REMOVE)) {
            ++fired;
            host->handle_message(window, m.message, m.wParam, m.lParam);
        }
        return fired;
    }

    win::HWND window = 0;
    std::unique_ptr<Host> host;
    std::uint32_t button = 0, check = 0, stepper = 0, field = 0, body = 0;
};

// The expected event for an activation of element e, with both payload fields zero.
HostEvent activate(std::uint32_t e) { return {HostEventKind::Activate, e, 0, 0}; }

TEST_F(HostInput, ClickCheckCycleAndPressReleasedElsewhere) {
    // (110, 20) lies inside the check box at (100, 10, 30 x 30), so the click toggles it on.
    click(110, 20);
    EXPECT_EQ(take(), std::vector<HostEvent>{activate(check)});
    EXPECT_TRUE(host->tree->at(check).flags & flags::ON);
    EXPECT_EQ(win::GetCapture(), 0u) << "the release gave the capture back";

    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(110, 20));
    EXPECT_EQ(win::GetCapture(), window);
    // Moving with the button held while an element is pressed reports a Drag. Its first payload
    // carries the x as float bits, hence the bit_cast.
    send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(250, 200));
    const auto drags = take();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].kind, HostEventKind::Drag);
    EXPECT_EQ(std::bit_cast<float>(drags[0].a), 250.0f);
    // Released away from the check box, the press ends without an Activate and the check box keeps
    // its state.
    send(win::WM_LBUTTONUP, 0, at(250, 200));
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(host->tree->at(check).flags & flags::ON) << "unchanged";
    EXPECT_EQ(win::GetCapture(), 0u);

    // (390, 290) is outside every child and below the body, which ends at y 260.
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(390, 290));
    EXPECT_FALSE(host->keyboard.focus) << "a press on empty space takes the focus away";
}

TEST_F(HostInput, PressAndHoldRepeatsWhileHovered) {
    auto& clock = this->clock();
    // (150, 20) lies in the stepper at (140, 10, 30 x 30).
    send(win::WM_MOUSEMOVE, 0, at(150, 20));
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(150, 20));
    EXPECT_EQ(host->pointer.repeat, stepper);
    // The first repeat waits 400 ms: at 399 ms nothing is due, and at 400 ms one timer fires and
    // activates.
    clock.advance_ms(399);
    EXPECT_EQ(timers(), 0);
    clock.advance_ms(1);
    EXPECT_EQ(timers(), 1);
    EXPECT_EQ(take(), std::vector<HostEvent>{activate(stepper)});
    clock.advance_ms(60);
    timers();
    EXPECT_EQ(take(), std::vector<HostEvent>{activate(stepper)}) << "then every 60 ms";

    // The pointer leaves the stepper with the button still down. The timer keeps firing, and once
    // the pointer is back over the stepper, the next 60 ms firing activates again.
    send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(300, 200));
    take();
    clock.advance_ms(60);
    EXPECT_EQ(timers(), 1) << "the timer keeps running off the element";
    EXPECT_TRUE(take().empty()) << "but nothing repeats";
    send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(150, 20));
    take();
    clock.advance_ms(60);
    timers();
    EXPECT_EQ(take(), std::vector<HostEvent>{activate(stepper)});
    send(win::WM_LBUTTONUP, 0, at(150, 20));
    EXPECT_EQ(take(), std::vector<HostEvent>{activate(stepper)}) << "the release is the click";
    EXPECT_FALSE(host->pointer.repeat);
    clock.advance_ms(1000);
    EXPECT_EQ(timers(), 0) << "the timer is gone";
}

TEST_F(HostInput, CaptureLossAndLeaving) {
    send(win::WM_MOUSEMOVE, 0, at(150, 20));
    // The press takes the capture and starts the repeat timer. A WM_CAPTURECHANGED message's
    // lparam names the window gaining the capture.
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(150, 20));
    EXPECT_EQ(send(win::WM_CAPTURECHANGED, 0, static_cast<win::LPARAM>(window)).first, false)
        << "the capture moving to this window is no loss";
    // A zero lparam means the capture left this window. The host drops the press, the repeat and
    // the PRESSED flag, and kills the timer, which the 1000 ms wait confirms.
    EXPECT_TRUE(send(win::WM_CAPTURECHANGED, 0, 0).first);
    EXPECT_FALSE(host->pointer.pressed || host->pointer.repeat);
    EXPECT_FALSE(host->tree->at(stepper).flags & flags::PRESSED);
    this->clock().advance_ms(1000);
    EXPECT_EQ(timers(), 0);

    // The hover survives the capture loss. Only WM_MOUSELEAVE clears it, along with the pointer
    // chain, the hover flags and the leave tracking.
    ASSERT_TRUE(host->pointer.hover);
    EXPECT_FALSE(host->pointer.pointer_chain.empty());
    EXPECT_TRUE(send(win::WM_MOUSELEAVE).first);
    EXPECT_FALSE(host->pointer.hover);
    EXPECT_TRUE(host->pointer.pointer_chain.empty());
    EXPECT_FALSE(host->tree->at(stepper).flags & (flags::HOVER | flags::POINTER_INSIDE));
    EXPECT_FALSE(host->pointer.leave_tracking);
}

TEST_F(HostInput, CursorShapes) {
    // The button is made both busy and disabled, which shows that the busy cursor wins over the
    // disabled look.
    host->tree->at(button).flags = flags::BUSY | flags::DISABLED;
    host->tree->at(button).cursor = cursor::Busy;
    host->tree->at(check).flags = flags::DISABLED;
    struct Case {
        const char* what;
        std::int32_t x, y;
        win::HCURSOR shape;
    };
    // Points are in client DIPs: (20, 20) is the button, (110, 20) the check box, (250, 20) the
    // field, (150, 20) the stepper, and (295, 100) the bar at x 290 to 300 beside the body.
    const Case cases[] = {
        {"busy button", 20, 20, win::IDC_APPSTARTING}, {"disabled check box", 110, 20, win::IDC_ARROW},
        {"text field", 250, 20, win::IDC_IBEAM},       {"enabled button", 150, 20, win::IDC_HAND},
        {"scroll bar", 295, 100, win::IDC_ARROW},
    };
    for (const Case& c : cases) {
        // The cursor is placed in screen coordinates, which are the client point plus the window
        // origin (100, 50).
        screen::mouse_move(100 + c.x, 50 + c.y);
        // Clearing the cursor first means each check sees only what the host set for that point.
        win::SetCursor(0);
        EXPECT_EQ(send(win::WM_SETCURSOR, window, win::HTCLIENT).first, true) << c.what;
        EXPECT_EQ(win::GetCursor(), win::LoadCursorW(0, c.shape)) << c.what;
    }
    win::SetCursor(0);
    // For a non-client hit the host does not handle the message and sets no cursor.
    EXPECT_FALSE(send(win::WM_SETCURSOR, window, win::HTCAPTION).first);
    EXPECT_EQ(win::GetCursor(), 0u);
    EXPECT_FALSE(send(win::WM_GETOBJECT, 0, 7).first);
    EXPECT_FALSE(send(win::WM_GETOBJECT, 0, -25).first) << "no accessibility root here";
}

TEST_F(HostInput, CaretStopsBlinkingAfterFiveSecondsOfTheProcessClock) {
    // The blink starts now on the machine's clock; the timer fires every 530 ms of that clock and
    // kills itself at its first firing 5,000 ms or more after the start: the one at 5,300 ms.
    host->keyboard.focus = field;
    // The restart stamps caret_since with the machine's tick count and starts the blink timer.
    host->restart_caret_blink(window);
    ASSERT_TRUE(host->caret.caret_since);
    EXPECT_EQ(*host->caret.caret_since, win::GetTickCount64());
    std::uint64_t waited = 0;
    // Nine firings at 530, 1,060 and so on up to 4,770 ms are all under 5,000 ms, so each one
    // keeps the timer.
    for (int firing = 1; firing <= 9; ++firing) {
        this->clock().advance_ms(530);
        waited += 530;
        EXPECT_EQ(timers(), 1) << "still blinking after " << waited << " ms";
    }
    this->clock().advance_ms(530);
    EXPECT_EQ(timers(), 1) << "the firing at 5,300 ms";
    this->clock().advance_ms(530);
    EXPECT_EQ(timers(), 0) << "the timer was killed";
    // A restart blinks again for five seconds, and a focus that left the field stops it at once.
    host->restart_caret_blink(window);
    // The restart stamps a new start, so the five seconds count again from here.
    this->clock().advance_ms(530);
    EXPECT_EQ(timers(), 1);
    // With the focus on a button, the next firing kills the timer. That firing is still delivered,
    // hence the count of 1.
    host->keyboard.focus = button;
    this->clock().advance_ms(530);
    EXPECT_EQ(timers(), 1);
    this->clock().advance_ms(530);
    EXPECT_EQ(timers(), 0) << "no text field has the focus";
    EXPECT_FALSE(send(win::WM_TIMER, 4242).first) << "an unknown timer is not ours";
}

TEST_F(HostInput, FrameTickOnAHiddenWindowStopsTheClock) {
    // Starting the clock gives it a thread. The frame message on a hidden window stops the clock,
    // yet the host still records a frame time.
    host->clock.start(window);
    ASSERT_TRUE(host->clock.has_thread());
    win::ShowWindow(window, win::SW_HIDE);
    EXPECT_TRUE(send(WM_KIT_FRAME).first);
    EXPECT_FALSE(host->clock.running());
    EXPECT_TRUE(host->frame_time);
}

TEST_F(HostInput, DpiChangeMovesToTheSuggestedRectangle) {
    const win::RECT suggested{40, 30, 640, 480};
    // WM_DPICHANGED carries the new DPI in both halves of wparam and a pointer to the suggested
    // window rectangle in lparam.
    EXPECT_TRUE(send(win::WM_DPICHANGED, (144u << 16) | 144u, std::bit_cast<win::LPARAM>(&suggested)).first);
    EXPECT_EQ(host->environment.dpi, 144u);
    EXPECT_TRUE(host->frame.full_repaint);
    // The window has moved to the suggested rectangle, in screen coordinates.
    const auto got = win::GetWindowRect(window);
    ASSERT_TRUE(got.ok());
    const win::RECT r = *got;
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
}

TEST_F(HostInput, BadInputChangesNothing) {
    // The points lie far outside the client or one pixel left of it. The last is -1, whose bits
    // all set decode to (-1, -1).
    const win::LPARAM far[] = {at(-30000, -30000), at(32767, 32767), at(-1, 5), static_cast<win::LPARAM>(-1)};
    for (const win::LPARAM p : far) {
        for (const win::UINT m : {win::WM_MOUSEMOVE, win::WM_LBUTTONDOWN, win::WM_LBUTTONUP}) send(m, 0, p);
    }
    EXPECT_TRUE(take().empty());
    // These indices lie far past the tree's last node. The messages below must end with all three
    // cleared and no event but Drag.
    host->pointer.pressed = 9999;
    host->pointer.hover = 8888;
    host->pointer.repeat = 9999;
    host->pointer.pointer_chain = {7777, 0};
    send(win::WM_MOUSEMOVE, 0, at(20, 20));
    // TIMER_REPEAT arrives while the repeat index points past the tree.
    send(win::WM_TIMER, TIMER_REPEAT);
    send(win::WM_LBUTTONUP, 0, at(20, 20));
    send(win::WM_CAPTURECHANGED, 0, 0);
    send(win::WM_MOUSELEAVE);
    EXPECT_TRUE(std::all_of(host->events.begin(), host->events.end(),
                            [](const HostEvent& e) { return e.kind == HostEventKind::Drag; }));
    EXPECT_FALSE(host->pointer.pressed || host->pointer.hover || host->pointer.repeat);
}

// --- The dialog scroll area.

TEST_F(HostInput, BarOfContentTwiceTheView) {
    // Bottom padding adds to the content height.
    host->tree->at(body).layout.padding.bottom = 10;
    // The content: rows down to 60 + 360 + 30 = 450, plus 10 padding, minus the top 60.
    auto g = host->scroll.dialog_scrollbar(host->tree.get());
    ASSERT_TRUE(g);
    // With 400 of content over a 200 view, the thumb is 200 / 400 of the 200-DIP track, which is
    // 100 DIPs.
    EXPECT_EQ(g->content, 400.0f);
    // The track is the body's right 10 DIPs, x 290 to 300, over the body's full height.
    EXPECT_EQ(g->track, (Rect{290, 60, 10, 200}));
    EXPECT_EQ(g->thumb, (Rect{290, 60, 10, 100}));
    // The request of 1,000 is clamped to content minus view: 400 - 200 = 200.
    host->scroll.scroll_dialog(window, host->scroll_context(), 1000);
    EXPECT_EQ(host->scroll.dialog_scroll.offset, 200.0f) << "clamped to C - V";
    g = host->scroll.dialog_scrollbar(host->tree.get());
    // At the end, the thumb sits at track top plus the free track: 60 + (200 - 100) = 160.
    EXPECT_EQ(g->thumb.y, 160.0f) << "at the bottom";
    // The first row moves up by the offset, 60 - 200 = -140, in both of its rectangles.
    EXPECT_EQ(host->tree->at(body + 1).rect.y, -140.0f);
    EXPECT_EQ(host->tree->at(body + 1).layout_rect.y, -140.0f);
    EXPECT_EQ(host->tree->at(body).rect.y, 60.0f) << "the area itself stays";
}

TEST_F(HostInput, TrackClicksPageAndClamp) {
    host->tree->at(body).layout.padding.bottom = 10;
    // (295, 200) is on the track below the thumb, which spans 60 to 160, so the press pages down
    // by one view of 200.
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(295, 200));
    EXPECT_EQ(host->scroll.dialog_scroll.offset, 200.0f) << "one view down";
    // Moving back to 150 puts the thumb at 60 + 150 / 200 x 100 = 135, so it spans 135 to 235. A
    // press at 250 is below it again, and the page of 200 is clamped to 200.
    host->scroll.scroll_dialog(window, host->scroll_context(), -50);
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(295, 250));
    EXPECT_EQ(host->scroll.dialog_scroll.offset, 200.0f) << "never past C - V";
    // At an offset of 200 the thumb spans 160 to 260, so 70 is above it: one page up, clamped to
    // 0.
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(295, 70));
    EXPECT_EQ(host->scroll.dialog_scroll.offset, 0.0f) << "one view up, never below 0";
    EXPECT_FALSE(host->pointer.pressed) << "the bar took the press";
    EXPECT_EQ(win::GetCapture(), 0u);
}

TEST_F(HostInput, ThumbDragStopsAtTheEndAndKeepsItsHoverLook) {
    host->tree->at(body).layout.padding.bottom = 10;
    // (295, 80) is over the thumb at 60 to 160. bar_state[0] reads 1 while hovered and 3 once
    // pressed.
    send(win::WM_MOUSEMOVE, 0, at(295, 80));
    EXPECT_EQ(host->scroll.bar_state[0], 1);
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(295, 80));
    EXPECT_EQ(host->scroll.bar_state[0], 3);
    EXPECT_EQ(win::GetCapture(), window);
    // A drag of 50 DIPs along the track moves the content by 50 x (400 - 200) / (200 - 100) = 100.
    send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(295, 130));
    EXPECT_EQ(host->scroll.dialog_scroll.offset, 100.0f);
    // Only the vertical motion counts, and y 2,000 clamps the offset to the end at 200.
    send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(100, 2000));
    EXPECT_EQ(host->scroll.dialog_scroll.offset, 200.0f);
    // At 200 the thumb spans 160 to 260, so a release at 230 is over it and the state returns to
    // hover.
    send(win::WM_LBUTTONUP, 0, at(295, 230));
    EXPECT_EQ(host->scroll.bar_state[0], 1) << "released over the thumb";
    EXPECT_FALSE(host->scroll.thumb_drag);
    EXPECT_EQ(win::GetCapture(), 0u);
    EXPECT_TRUE(take().empty());
}

TEST_F(HostInput, AMenuHostNeverTakesTheCapture) {
    // With menu_host set, the thumb drag below runs without taking the capture.
    host->popups.menu_host = 1;
    host->tree->at(body).layout.padding.bottom = 10;
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(295, 80));
    EXPECT_TRUE(host->scroll.thumb_drag);
    send(win::WM_MOUSEMOVE, win::MK_LBUTTON, at(295, 130));
    EXPECT_EQ(host->scroll.dialog_scroll.offset, 100.0f);
    // The release away from the bar ends the drag. The press on the button after it also takes no
    // capture, and the bar is left idle at state 0.
    send(win::WM_LBUTTONUP, 0, at(0, 0));
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(20, 20));
    EXPECT_EQ(win::GetCapture(), 0u);
    EXPECT_EQ(host->scroll.bar_state[0], 0);
}

TEST_F(HostInput, WheelNotchesSumToOnePendingMoveAndSnap) {
    // Two requests before any frame add into one pending move of 150, not two moves. With no
    // padding the content here is 390, so 150 stays within the limit of 190.
    host->scroll.scroll_dialog(window, host->scroll_context(), 100);
    host->scroll.scroll_dialog(window, host->scroll_context(), 50);
    ASSERT_TRUE(host->scroll.pending_move);
    EXPECT_EQ(host->scroll.pending_move->delta, 150.0f);
    EXPECT_TRUE(host->frame.geometry_moved);
    EXPECT_FALSE(host->frame.forced_damage.empty()) << "the bar is repainted";
    // At 96 DPI the track covers (290, 60) to (300, 260) in device pixels. Grown by 12 on each
    // side, it becomes (278, 48) to (312, 272).
    EXPECT_EQ(host->frame.forced_damage.back(), (DeviceRect{278, 48, 312, 272})) << "the bar grown by 12";

    // At 144 DPI a DIP is 1.5 pixels, and offsets snap to whole pixels. 10.3 DIPs is 15.45 px,
    // which snaps to 15 px, or 10 DIPs. 10.2 DIPs snaps to the same 10, so starting from 10
    // nothing moves. 10.4 DIPs is 15.6 px, which snaps to 16 px, or 32 / 3 DIPs.
    host->environment.dpi = 144;
    // The reset keeps the earlier pending delta out of the cases below.
    host->scroll.pending_move.reset();
    struct Case {
        float from, request, snapped;
        bool moved;
    };
    for (const Case& c : {Case{0, 10.3f, 10, true}, Case{10, 10.2f, 10, false}, Case{0, 10.4f, 32.0f / 3, true}}) {
        host->scroll.dialog_scroll.offset = c.from;
        EXPECT_EQ(host->scroll.set_dialog_offset(host->scroll_context(), body, c.from, c.request), c.moved)
            << c.request;
        EXPECT_FLOAT_EQ(host->scroll.dialog_scroll.offset, c.snapped) << c.request;
    }
}

TEST_F(HostInput, RevealBringsAnElementOfTheAreaIntoView) {
    // The body (0, 60, 300 x 200) holds rows of 30 every 40 from y 60; the last row ends at 450.
    struct Case {
        const char* name;
        float offset;  // before
        std::uint32_t element;
        bool active;
        float revealed;  // the offset after
    };
    const std::uint32_t last = body + 10, first = body + 1;
    const Case cases[] = {
        {"a row below the view: its bottom to the view's", 0, last, true, 190},
        {"a row above the view: its top to the view's", 100, first, true, 0},
        {"a row already in view stays", 0, first, true, 0},
        {"an element outside the area", 0, button, true, 0},
        {"no active area", 0, last, false, 0},
    };
    for (const Case& c : cases) {
        Tree& t = *host->tree;
        // Each row is set where a scroll to c.offset leaves it: 40 DIPs further down per row from
        // y 60, minus the offset.
        for (std::uint32_t i = first; i <= last; ++i)
            t.at(i).rect.y = 60.0f + 40 * static_cast<float>(i - first) - c.offset;
        // set_dialog_area also decides whether the bar shows, which the last check reads.
        host->scroll.set_dialog_area(body, c.active);
        host->scroll.dialog_scroll.offset = c.offset;
        // reveal returns whether the offset changed. In the first case, the last row ends at
        // content y 450, and bringing it to the view's bottom at 260 needs an offset of 450 - 260
        // = 190.
        EXPECT_EQ(host->scroll.reveal(t, c.element), c.revealed != c.offset) << c.name;
        EXPECT_EQ(host->scroll.dialog_scroll.offset, c.revealed) << c.name;
        EXPECT_EQ(host->scroll.show_dialog_bar, c.active) << c.name;
    }
}

TEST_F(HostInput, NoBarForContentThatFits) {
    Tree& t = *host->tree;
    // Every row but the first collapses to zero height at y 60. The comma joins both assignments
    // into one statement.
    for (std::uint32_t i = body + 1; i < t.size(); ++i) t.at(i).rect.h = 0, t.at(i).rect.y = 60;
    // A single row 200.4 tall beats the 200 view by only 0.4 DIP, which gives no bar and no
    // scroll.
    t.at(body + 1).rect = {10, 60, 100, 200.4f};
    EXPECT_FALSE(host->scroll.dialog_scrollbar(host->tree.get()));
    EXPECT_TRUE(host->scroll.scrollbar_rects(host->tree.get(), host->environment.dpi).empty());
    EXPECT_FALSE(host->scroll.scrollbar_pointer(window, host->scroll_context(), win::WM_LBUTTONDOWN, 295, 100));
    host->scroll.scroll_dialog(window, host->scroll_context(), 100);
    EXPECT_EQ(host->scroll.dialog_scroll.offset, 0.0f) << "0.4 DIP rounds away";
}

// --- Text areas under the wheel and text fields under a point.

struct TextScene {
    std::uint32_t area = 0, box = 0, text = 0, readonly = 0, plain = 0;
};

// Builds a text area whose box and text start 20 DIPs below the area's top. The text gets a layout
// of `lines` lines at 20.3 DIPs each. Beside it sit a read-only field and a plain text input.
TextScene text_fields(Tree& t, std::uint32_t lines) {
    TextScene s;
    s.area = place(t, 0, {0, 100, 200, 120}, Tag::TextArea, "textarea");
    s.box = place(t, s.area, {0, 120, 200, 100}, std::nullopt, "ta-box");
    s.text = place(t, s.box, {0, 120, 200, 100}, std::nullopt, "ta-text");
    text::TextLayout l;
    l.line_count = lines;
    l.height = 20.3f * static_cast<float>(lines);
    t.at(s.text).text_layout = l;
    s.readonly = place(t, 0, {220, 100, 100, 30}, Tag::ReadOnlyField, "input-text");
    t.at(s.readonly).variant = "readonly";
    s.plain = place(t, 0, {220, 150, 100, 30}, Tag::TextInput, "input-text");
    return s;
}

TEST_F(HostInput, WheelOverATextArea) {
    Tree& t = *host->tree;
    // Trims the tree to its root and clears the dialog scroll, so only the text scene below
    // answers the wheel.
    t.nodes.resize(1);
    t.at(0).children.clear();
    host->scroll.dialog_scroll = {};
    const TextScene s = text_fields(t, 10);
    // The wheel delta is a signed 16-bit count in wparam's high word: -120 is one notch down, and
    // -240 is two.
    const win::WPARAM down = static_cast<win::WPARAM>(static_cast<std::uint16_t>(-120)) << 16;
    const win::WPARAM two_down = static_cast<win::WPARAM>(static_cast<std::uint16_t>(-240)) << 16;
    // Screen point = client + (100, 50).
    EXPECT_TRUE(popup::wheel_textarea(96, t, window, two_down, at(150, 200)));
    // Ten lines make 203 DIPs of text. Two notches down stop at 203 - 81.2, where 81.2 is four
    // lines of 20.3.
    EXPECT_FLOAT_EQ(t.at(s.area).scroll_y, 203.0f - 81.2f) << "clamped to the text below the view";
    EXPECT_EQ(t.at(s.area).caret_view_key, textarea::view_key(t));
    // 120 in the high word is one notch up, which here moves back by 100 DIPs.
    EXPECT_TRUE(popup::wheel_textarea(96, t, window, 120u << 16, at(150, 200)));
    EXPECT_FLOAT_EQ(t.at(s.area).scroll_y, 203.0f - 81.2f - 100) << "one notch up";

    // Screen (100, 170) is client (0, 120), the box's top-left corner.
    EXPECT_FALSE(popup::wheel_textarea(96, t, window, down, at(100, 170))) << "the box's first DIP is its border";
    const auto found = host->text_field_at(window, at(100, 170));
    ASSERT_TRUE(found) << "but the field is found there";
    EXPECT_EQ(found->element, s.area);
    // The found point comes back in client DIPs.
    EXPECT_EQ(found->x, 0.0f);
    EXPECT_EQ(found->y, 120.0f);

    // A disabled text area does not take the wheel.
    t.at(s.area).flags = flags::DISABLED;
    EXPECT_FALSE(popup::wheel_textarea(96, t, window, down, at(150, 200)));
    t.at(s.area).flags = 0;
    // Four lines make 81.2 DIPs, so the limit 81.2 - 81.2 is 0 and the wheel is not taken.
    t.at(s.text).text_layout->line_count = 4;
    EXPECT_FALSE(popup::wheel_textarea(96, t, window, down, at(150, 200))) << "four lines do not scroll";

    // Screen (330, 160) is client (230, 110), inside the read-only field. Screen (330, 210) is
    // client (230, 160), inside the plain input.
    EXPECT_FALSE(host->text_field_at(window, at(330, 160))) << "a read-only field is never found";
    ASSERT_TRUE(host->text_field_at(window, at(330, 210)));
    EXPECT_EQ(host->text_field_at(window, at(330, 210))->element, s.plain);
}

// --- Text-field click counts.

TEST_F(HostInput, ClickCountTable) {
    // The machine: 500 ms, a 4 x 4 double-click box.
    struct Case {
        const char* what;
        std::uint32_t previous;
        std::uint32_t element;
        std::int32_t x, y;
        std::int64_t ms;
        std::uint32_t count;
    };
    const Case cases[] = {
        {"second click", 1, 5, 2, 2, 500, 2},
        {"third click", 2, 5, 0, 0, 10, 3},
        {"after three, a new first", 3, 5, 0, 0, 10, 1},
        {"one pixel past half the width", 1, 5, 3, 0, 10, 1},
        {"one pixel past half the height", 1, 5, 0, -3, 10, 1},
        {"too late", 1, 5, 0, 0, 501, 1},
        {"clock went backwards", 1, 5, 0, 0, -40, 2},
        {"another element", 1, 6, 0, 0, 10, 1},
    };
    // Each case is judged against a previous click on element 5, with zeros for the other fixed
    // arguments. A gap of up to 500 ms and an offset within 2 pixels, half the 4-pixel box,
    // continue the series. A negative gap still counts as in time, and a third click starts over
    // at 1.
    for (const Case& c : cases)
        EXPECT_EQ(input::next_click_count(c.previous, 5, 0, 0, c.ms, c.element, c.x, c.y), c.count) << c.what;
}

}  // namespace
}  // namespace ft::ds
