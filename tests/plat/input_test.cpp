// Input routing: which window gets a press, in which coordinates; capture, tracking, activation
// on a press, cursors, wheel and keys with Windows' lParam bits.
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace ft {
namespace {

using namespace win;
using testing::Got;

// Sign-extended low and high words of an lParam, so positions left of or above a window's client
// origin come out negative, as they do under capture.
std::int16_t lo(LPARAM v) { return static_cast<std::int16_t>(v & 0xFFFF); }
std::int16_t hi(LPARAM v) { return static_cast<std::int16_t>((v >> 16) & 0xFFFF); }

// Fixture whose overlapping windows exercise each hit-testing rule. SetUp activates main_ and
// clears the log, so each test starts from the same state.
class Input : public testing::UiMachine {
protected:
    void SetUp() override {
        UiMachine::SetUp();
        main_ = make({0, 0, 400, 300});
        // The top 30 pixels of the main window are its caption.
        answers()[main_] = [](UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
            // WM_NCHITTEST carries screen coordinates. main_ sits at the origin, so they are also
            // its own, and the top 30 rows answer HTCAPTION.
            if (m == WM_NCHITTEST && hi(lp) < 30 && lo(lp) < 400) return HTCAPTION;
            return std::nullopt;
        };
        // The popup is owned by main_, stays topmost, must not activate on a press, and covers
        // screen 100..200 on both axes.
        popup_ = make({100, 100, 200, 200}, WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, main_);
        answers()[popup_] = [](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_SETCURSOR) {
                // Setting the cursor and returning 1 marks WM_SETCURSOR handled, so default
                // processing does not put back another cursor.
                SetCursor(IDC_HAND);
                return 1;
            }
            return std::nullopt;
        };
        // With WS_EX_TRANSPARENT, hit testing passes over this window to what lies beneath it,
        // here main_.
        transparent_ = make({300, 0, 400, 100}, WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TRANSPARENT, main_);
        halo_ = make({0, 200, 100, 300}, WS_EX_NOACTIVATE | WS_EX_TOPMOST, main_);
        answers()[halo_] = [](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // The halo is still found by hit testing, but answering HTTRANSPARENT sends the press
            // on to main_.
            if (m == WM_NCHITTEST) return HTTRANSPARENT;
            return std::nullopt;
        };
        // The disabled window overlaps main_'s bottom-right corner and has no owner.
        disabled_ = make({350, 250, 450, 350}, WS_EX_NOACTIVATE | WS_EX_TOPMOST);
        EnableWindow(disabled_, false);
        SetActiveWindow(main_);
        pump();
        log().clear();
    }

    // Moves to a screen point, presses and releases the left button, pumps, and returns only the
    // client and non-client button messages.
    std::vector<Got> click(std::int32_t x, std::int32_t y) {
        screen::mouse_move(x, y);
        screen::button(screen::Button::Left, true);
        screen::button(screen::Button::Left, false);
        pump();
        return received({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP});
    }

    HWND main_ = 0, popup_ = 0, transparent_ = 0, halo_ = 0, disabled_ = 0;
};

TEST_F(Input, PressesReachTheRightWindow) {
    struct Case {
        const char* why;
        POINT at;
        const HWND* target;  // null: nobody
        UINT down;
        WPARAM wparam;
        POINT where;  // client coordinates, screen ones for non-client messages
    };
    // A window's client point is the screen point minus its origin. For the popup at 100,100, a
    // click at 150,150 arrives as 50,50.
    const Case cases[] = {
        {"client area", {50, 50}, &main_, WM_LBUTTONDOWN, MK_LBUTTON, {50, 50}},
        {"caption answers non-client", {50, 10}, &main_, WM_NCLBUTTONDOWN, HTCAPTION, {50, 10}},
        {"popup on top, its own coordinates", {150, 150}, &popup_, WM_LBUTTONDOWN, MK_LBUTTON, {50, 50}},
        {"transparent window passes to the one below", {350, 50}, &main_, WM_LBUTTONDOWN, MK_LBUTTON, {350, 50}},
        {"HTTRANSPARENT passes to the one below", {50, 250}, &main_, WM_LBUTTONDOWN, MK_LBUTTON, {50, 250}},
        {"a disabled window swallows it", {360, 260}, nullptr, 0, 0, {}},
        {"the desktop", {900, 900}, nullptr, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        log().clear();
        auto got = click(c.at.x, c.at.y);
        // No target means no window may get the press: the disabled window takes 360,260 even
        // though main_ lies under it.
        if (!c.target) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0].hwnd, *c.target);
        EXPECT_EQ(got[0].message, c.down);
        EXPECT_EQ(got[0].wparam, c.wparam);
        EXPECT_EQ((POINT{lo(got[0].lparam), hi(got[0].lparam)}), c.where);
        // Neither the down nor the up may reach the disabled window.
        for (auto& g : got) EXPECT_NE(g.hwnd, disabled_);
    }
    EXPECT_EQ(GetActiveWindow(), main_) << "a press on a no-activate popup leaves the activation alone";
}

TEST_F(Input, CaptureTakesOutsidePressesInItsOwnCoordinates) {
    // SetCapture returns the previous holder, 0 here. While the popup holds capture, the click at
    // 10,20 outside it still goes to it, as -90,-80 from its origin at 100,100, down and up alike.
    ASSERT_EQ(SetCapture(popup_), 0u);
    auto got = click(10, 20);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, popup_);
    EXPECT_EQ(got[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ((POINT{lo(got[0].lparam), hi(got[0].lparam)}), (POINT{-90, -80}));
    // Moving the capture tells the holder who took it; releasing tells it 0.
    log().clear();
    // Taking capture for main_ sends the popup WM_CAPTURECHANGED naming main_. ReleaseCapture then
    // sends main_ one naming 0.
    SetCapture(main_);
    ReleaseCapture();
    auto changed = received({WM_CAPTURECHANGED});
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].hwnd, popup_);
    EXPECT_EQ(changed[0].lparam, static_cast<LPARAM>(main_));
    EXPECT_EQ(changed[1].hwnd, main_);
    EXPECT_EQ(changed[1].lparam, 0);
    EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(Input, OneLeaveMessagePerTracking) {
    screen::mouse_move(50, 50);
    pump();
    ASSERT_TRUE(TrackMouseEvent({TME_LEAVE, main_}));
    // The pointer stays in main_, crosses onto the popup, comes back and leaves every window.
    // Tracking ends with the first leave, so no later departure sends another.
    for (POINT p : {POINT{60, 60}, POINT{150, 150}, POINT{50, 50}, POINT{900, 900}}) {
        screen::mouse_move(p.x, p.y);
        pump();
    }
    auto leaves = received({WM_MOUSELEAVE, WM_NCMOUSELEAVE});
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].hwnd, main_);
    // Asked while the pointer is already outside, the leave comes at once.
    ASSERT_TRUE(TrackMouseEvent({TME_LEAVE, main_}));
    pump();
    // Two, because the log still holds the first leave.
    EXPECT_EQ(received({WM_MOUSELEAVE}).size(), 2u);
    // Non-client tracking ends when the pointer goes into the client area.
    log().clear();
    // The caption's rows are y < 30, so this point is non-client.
    screen::mouse_move(50, 10);
    pump();
    ASSERT_TRUE(TrackMouseEvent({TME_LEAVE | TME_NONCLIENT, main_}));
    screen::mouse_move(50, 50);
    pump();
    EXPECT_EQ(received({WM_NCMOUSELEAVE}).size(), 1u);
    EXPECT_TRUE(received({WM_MOUSELEAVE}).empty());
}

TEST_F(Input, SetCursorComesBeforeTheMove) {
    screen::mouse_move(150, 150);
    pump();
    std::vector<UINT> order;
    for (auto& g : log())
        if (g.hwnd == popup_) order.push_back(g.message);
    // For each move, the window is hit-tested, then offered the cursor, and only then told of the
    // move.
    EXPECT_EQ(order, (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE}));
    EXPECT_EQ(GetCursor(), IDC_HAND);
    EXPECT_EQ(GetCursorPos(), (POINT{150, 150}));
}

TEST_F(Input, WheelGoesToTheWindowUnderThePointer) {
    screen::mouse_move(150, 150);
    screen::wheel(-WHEEL_DELTA);
    pump();
    auto wheels = received({WM_MOUSEWHEEL});
    ASSERT_EQ(wheels.size(), 1u);
    EXPECT_EQ(wheels[0].hwnd, popup_);
    // The high word of wParam is the signed wheel delta.
    EXPECT_EQ(static_cast<std::int16_t>(wheels[0].wparam >> 16), -120);
    // Unlike button messages, the wheel's lParam is in screen coordinates; the popup's client
    // point would be 50,50.
    EXPECT_EQ((POINT{lo(wheels[0].lparam), hi(wheels[0].lparam)}), (POINT{150, 150})) << "screen coordinates";
}

TEST_F(Input, ACaptionPressMovesTheWindow) {
    screen::mouse_move(50, 10);
    screen::button(screen::Button::Left, true);
    pump();
    screen::mouse_move(80, 45);
    pump();
    screen::button(screen::Button::Left, false);
    pump();
    // The drag goes 30 right and 35 down, so the whole rectangle shifts by the same amounts.
    EXPECT_EQ(GetWindowRect(main_).value(), (RECT{30, 35, 430, 335}));
}

TEST_F(Input, KeysCarryWindowsLParamBits) {
    struct Step {
        std::uint8_t vk;
        bool down;
        UINT message;
        std::uint32_t lparam;
    };
    // Key lParam bits per Windows: repeat count in bits 0–15 and scan code in 16–23. Bit 24 marks
    // an extended key, bit 29 means Alt is held (system keys), bit 30 means the key was already
    // down, and bit 31 marks a release. For example, 0xC0000000 is set on every key-up.
    const Step steps[] = {
        {VK_RETURN, true, WM_KEYDOWN, 0x001C0001},
        {VK_RETURN, true, WM_KEYDOWN, 0x401C0001},  // held: previous state set
        {VK_RETURN, false, WM_KEYUP, 0xC01C0001},
        {VK_LEFT, true, WM_KEYDOWN, 0x014B0001},  // extended key
        {VK_LEFT, false, WM_KEYUP, 0xC14B0001},
        {VK_MENU, true, WM_SYSKEYDOWN, 0x20380001},
        {'X', true, WM_SYSKEYDOWN, 0x202D0001},  // under Alt: a system key
        {'X', false, WM_SYSKEYUP, 0xE02D0001},
        {VK_MENU, false, WM_SYSKEYUP, 0xC0380001},
        {VK_F10, true, WM_SYSKEYDOWN, 0x00440001},
        {VK_F10, false, WM_SYSKEYUP, 0xC0440001},
    };
    for (const Step& s : steps) {
        log().clear();
        screen::key(s.vk, s.down);
        // pump returns what it delivered; the first message is the key message, sent to main_
        // because it holds focus.
        auto got = pump();
        ASSERT_FALSE(got.empty()) << int(s.vk);
        EXPECT_EQ(got[0].hwnd, main_);
        EXPECT_EQ(got[0].message, s.message) << int(s.vk);
        EXPECT_EQ(static_cast<std::uint32_t>(got[0].lparam), s.lparam) << int(s.vk);
    }
    screen::key(VK_SHIFT, true);
    pump();
    // GetKeyState is negative while the key is down, since its high bit is set.
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    screen::key(VK_SHIFT, false);
    pump();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(Input, DefaultProcessingAsksForTheContextMenu) {
    // What the window's default processing sends after each input: the window in wParam and the
    // screen point in lParam for the mouse; -1 for the keyboard, and only when the key is done
    // (Shift+F10 at its press, the Menu key at its release).
    struct Case {
        const char* why;
        std::function<void()> input;
        const HWND* target;
        LPARAM lparam;
        UINT after;  // the message whose default processing asked
    };
    // Returns a closure, so a case's input happens only inside the loop, after the log is cleared.
    const auto right_click = [](std::int32_t x, std::int32_t y) {
        return [=] {
            screen::mouse_move(x, y);
            screen::button(screen::Button::Right, true);
            screen::button(screen::Button::Right, false);
        };
    };
    // lParam packs y in the high word and x in the low. The popup case expects screen 150,170, not
    // client 50,70.
    const Case cases[] = {
        {"right click in a window's client area", right_click(70, 60), &main_, (60 << 16) | 70, WM_RBUTTONUP},
        {"right click in a popup: screen, not client, coordinates", right_click(150, 170), &popup_, (170 << 16) | 150,
         WM_RBUTTONUP},
        {"right click on the caption", right_click(50, 10), &main_, (10 << 16) | 50, WM_NCRBUTTONUP},
        {"Shift+F10",
         [] {
             screen::key(VK_SHIFT, true);
             screen::key(VK_F10, true);
             screen::key(VK_F10, false);
             screen::key(VK_SHIFT, false);
         },
         &main_, -1, WM_SYSKEYDOWN},
        {"the Menu key",
         [] {
             screen::key(VK_APPS, true);
             screen::key(VK_APPS, false);
         },
         &main_, -1, WM_KEYUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        log().clear();
        c.input();
        pump();
        const auto menus = received({WM_CONTEXTMENU});
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_EQ(menus[0].hwnd, *c.target);
        EXPECT_EQ(menus[0].wparam, *c.target);
        EXPECT_EQ(menus[0].lparam, c.lparam);
        // Sent from inside the default processing of the message that asked.
        const auto& all = log();
        // The message logged just before WM_CONTEXTMENU must be the one whose default processing
        // sent it.
        const auto at = std::find_if(all.begin(), all.end(), [](const Got& g) { return g.message == WM_CONTEXTMENU; });
        ASSERT_NE(at, all.begin());
        EXPECT_EQ(std::prev(at)->message, c.after);
    }
    // F10 alone, a right press without its release and other keys ask for nothing.
    log().clear();
    // F10 without Shift raises no request, and neither do Return or a right press still held.
    screen::key(VK_F10, true);
    screen::key(VK_F10, false);
    screen::key(VK_RETURN, true);
    screen::key(VK_RETURN, false);
    screen::mouse_move(70, 60);
    screen::button(screen::Button::Right, true);
    pump();
    EXPECT_TRUE(received({WM_CONTEXTMENU}).empty());
    // Releases the button so it is not left down. The request this release raises is not checked.
    screen::button(screen::Button::Right, false);
    pump();
}

TEST_F(Input, TextAndInputMethodCommits) {
    screen::text(U"é😀");
    std::vector<WPARAM> chars;
    for (auto& g : pump())
        if (g.message == WM_CHAR) chars.push_back(g.wparam);
    // A character beyond 16 bits arrives as a UTF-16 surrogate pair, one WM_CHAR per unit.
    EXPECT_EQ(chars, (std::vector<WPARAM>{0xE9, 0xD83D, 0xDE00}));
    screen::ime_commit(u"日本");
    auto got = pump();
    // A commit comes as a single WM_IME_COMPOSITION with only GCS_RESULTSTR set; the text is read
    // from the input context.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_IME_COMPOSITION);
    EXPECT_EQ(got[0].lparam, static_cast<LPARAM>(GCS_RESULTSTR));
    const HIMC ime = ImmGetContext(main_);
    EXPECT_EQ(ImmGetCompositionStringW(ime, GCS_RESULTSTR), u"日本");
    // Each context taken with ImmGetContext is handed back.
    ImmReleaseContext(main_, ime);
}

TEST_F(Input, AClickActivatesWithClickActiveAndACallWithActive) {
    const HWND other = make({500, 0, 700, 200});
    SetActiveWindow(main_);
    pump();
    using Seen = std::vector<std::tuple<HWND, UINT, WPARAM>>;
    // Keeps wParam only for WM_ACTIVATE, so the comparisons ignore the other messages' wParams.
    auto seen = [&] {
        Seen out;
        for (auto& g :
             received({WM_MOUSEACTIVATE, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS, WM_LBUTTONDOWN}))
            out.emplace_back(g.hwnd, g.message, g.message == WM_ACTIVATE ? g.wparam : 0);
        return out;
    };
    log().clear();
    // A click on an inactive window: it is asked first, main_ is then deactivated and loses focus,
    // the clicked window is activated as WA_CLICKACTIVE and focused, and only then does the press
    // arrive.
    click(550, 50);
    EXPECT_EQ(seen(),
              (Seen{{other, WM_MOUSEACTIVATE, 0},
                    {main_, WM_NCACTIVATE, 0},
                    {main_, WM_ACTIVATE, WA_INACTIVE},
                    {main_, WM_KILLFOCUS, 0},
                    {other, WM_NCACTIVATE, 0},
                    {other, WM_ACTIVATE, WA_CLICKACTIVE},
                    {other, WM_SETFOCUS, 0},
                    {other, WM_LBUTTONDOWN, 0}}));
    auto act = received({WM_ACTIVATE});
    ASSERT_EQ(act.size(), 2u);
    // lParam of the second WM_ACTIVATE names main_.
    EXPECT_EQ(act[1].lparam, static_cast<LPARAM>(main_)) << "the window that lost the activation";
    EXPECT_EQ(GetActiveWindow(), other);

    log().clear();
    click(560, 60);
    // Not even WM_MOUSEACTIVATE is sent for a press on the already active window.
    EXPECT_EQ(seen(), (Seen{{other, WM_LBUTTONDOWN, 0}})) << "a press on the active window activates nothing";

    log().clear();
    // Activation by a call arrives as WA_ACTIVE and sends no WM_MOUSEACTIVATE.
    SetActiveWindow(main_);
    EXPECT_EQ(seen(),
              (Seen{{other, WM_NCACTIVATE, 0},
                    {other, WM_ACTIVATE, WA_INACTIVE},
                    {other, WM_KILLFOCUS, 0},
                    {main_, WM_NCACTIVATE, 0},
                    {main_, WM_ACTIVATE, WA_ACTIVE},
                    {main_, WM_SETFOCUS, 0}}));

    // A window that answers MA_ACTIVATEANDEAT is activated by the click, which it never gets.
    answers()[other] = [](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_MOUSEACTIVATE) return MA_ACTIVATEANDEAT;
        return std::nullopt;
    };
    log().clear();
    click(550, 50);
    Seen got = seen();
    EXPECT_EQ(got.front(), (Seen::value_type{other, WM_MOUSEACTIVATE, 0}));
    EXPECT_NE(std::find(got.begin(), got.end(), Seen::value_type{other, WM_ACTIVATE, WA_CLICKACTIVE}), got.end());
    // The eaten click never arrives as WM_LBUTTONDOWN.
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](auto& g) { return std::get<1>(g) == WM_LBUTTONDOWN; }), 0);
}

TEST_F(Input, AnotherProgramTakingTheActivation) {
    SetCapture(main_);
    // Capture is dropped first, then the window is deactivated, then the program is told with
    // WM_ACTIVATEAPP and wParam 0.
    screen::app_deactivate();
    pump();
    EXPECT_EQ(GetActiveWindow(), 0u);
    EXPECT_EQ(GetCapture(), 0u);
    auto acts = received({WM_ACTIVATE, WM_ACTIVATEAPP, WM_CAPTURECHANGED});
    std::vector<std::pair<UINT, WPARAM>> seen;
    for (auto& g : acts) seen.emplace_back(g.message, g.wparam);
    EXPECT_EQ(seen,
              (std::vector<std::pair<UINT, WPARAM>>{
                  {WM_CAPTURECHANGED, 0}, {WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATEAPP, 0}}));
}

}  // namespace
}  // namespace ft
