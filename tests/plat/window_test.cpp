// Windows, their queues and timers: the order GetMessageW gives, wake-ups from other threads,
// destruction, stale handles and the z-order.
#include "plat/machine.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace ft {
namespace {

using namespace win;
using testing::Got;

class Windows : public testing::UiMachine {};

// The message ids of taken messages in the order they were taken, without their parameters.
std::vector<UINT> kinds(const std::vector<Got>& got) {
    std::vector<UINT> out;
    for (auto& g : got) out.push_back(g.message);
    return out;
}

// The cases fix one ranking: posted messages in posting order, then WM_QUIT, then input, then
// paint, then the timer.
TEST_F(Windows, GetMessageGivesWindowsOrder) {
    // What is queued before the loop runs, and the order it must come out in.
    struct Case {
        const char* name;
        bool posts, quit, input, paint, timer;
        std::vector<UINT> expected;
    };
    const Case cases[] = {
        {"everything",
         true,
         true,
         true,
         true,
         true,
         {WM_APP + 1, WM_APP + 2, WM_QUIT, WM_NCHITTEST, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}},
        {"no quit",
         true,
         false,
         true,
         true,
         true,
         {WM_APP + 1, WM_APP + 2, WM_NCHITTEST, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}},
        {"timer and paint", false, false, false, true, true, {WM_PAINT, WM_TIMER}},
        {"quit before input", false, true, true, false, false, {WM_QUIT, WM_NCHITTEST, WM_MOUSEMOVE}},
        {"input before timer", false, false, true, false, true, {WM_NCHITTEST, WM_MOUSEMOVE, WM_TIMER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own window and destroys it at the end, so no timer, paint or post
        // carries over into the next case.
        const HWND h = make({0, 0, 200, 100});
        pump();  // what showing the window queued (its first paint)
        log().clear();
        if (c.timer) {
            ASSERT_TRUE(SetTimer(h, 7, 50).ok());
            // Period 50 and 60 ms advanced make the timer due before the loop starts.
            clock().advance_ms(60);
        }
        if (c.paint) InvalidateRect(h, nullptr, false);
        // Two moves before the loop runs come out as one.
        if (c.input) {
            screen::mouse_move(10, 10);
            screen::mouse_move(20, 20);
        }
        if (c.posts) {
            ASSERT_TRUE(PostMessageW(h, WM_APP + 1, 0, 0).ok());
            ASSERT_TRUE(PostMessageW(h, WM_APP + 2, 0, 0).ok());
        }
        if (c.quit) PostQuitMessage(3);

        std::vector<UINT> order;
        MSG m;
        while (PeekMessageW(m, 0, 0, 0, PM_REMOVE)) {
            // The hit test is sent while the input is routed: it shows where input came.
            for (auto& g : log())
                if (g.message == WM_NCHITTEST) order.push_back(WM_NCHITTEST);
            // The log is cleared on every turn, so a hit test is counted only before the message
            // whose routing sent it.
            log().clear();
            order.push_back(m.message);
            if (m.message == WM_QUIT) {
                EXPECT_EQ(m.wParam, 3u);
            }
            if (m.message == WM_MOUSEMOVE) {
                // lParam holds y in the high 16 bits and x in the low ones; (20 << 16) | 20 is the
                // second move, so the move to 10, 10 was merged away.
                EXPECT_EQ(m.lParam, (20 << 16) | 20);
            }
            // Killed once taken, so the timer cannot come a second time within the case.
            if (m.message == WM_TIMER) KillTimer(h, 7);
            if (m.message != WM_QUIT) DispatchMessageW(m);
        }
        EXPECT_EQ(order, c.expected);
        ASSERT_TRUE(DestroyWindow(h).ok());
    }
}

TEST_F(Windows, PostFromAnotherThreadWakesABlockedGetMessage) {
    const HWND h = make({0, 0, 10, 10});
    pump();
    std::thread poster([h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_TRUE(PostMessageW(h, WM_APP + 5, 11, 22).ok());
    });
    MSG m;
    // Blocks on the main thread until the poster's message arrives about 30 ms later; true means a
    // message other than WM_QUIT.
    auto got = GetMessageW(m);
    poster.join();
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(*got);
    EXPECT_EQ(m.message, WM_APP + 5);
    EXPECT_EQ(m.wParam, 11u);
    EXPECT_EQ(m.lParam, 22);
}

// When only a timer is pending, the wait moves the virtual clock to its due time, so the tick
// counts are exact: 400, then after the reset to 60 on the same id, 460, 520 and 580.
TEST_F(Windows, WaitingOnlyForATimerMovesTheVirtualClock) {
    const HWND h = make({0, 0, 10, 10});
    pump();
    const std::uint64_t start = GetTickCount64();
    // 400 ms replaced by 60 ms on the same id (the repeat timer of a held button): once the
    // first message came at 400, every next one comes 60 later.
    ASSERT_TRUE(SetTimer(h, 23890, 400).ok());
    std::vector<std::uint64_t> at;
    MSG m;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(GetMessageW(m).value_or(false));
        ASSERT_EQ(m.message, WM_TIMER);
        EXPECT_EQ(m.wParam, 23890u);
        at.push_back(GetTickCount64() - start);
        if (i == 0) {
            ASSERT_TRUE(SetTimer(h, 23890, 60).ok());
        }
    }
    EXPECT_EQ(at, (std::vector<std::uint64_t>{400, 460, 520, 580}));
}

// Each row pairs the period asked for with the exact virtual wait: below 10 is raised (1 and 9
// wait 10), 10 and 11 are kept, and the largest values are limited as the last rows show.
TEST_F(Windows, TimerPeriodsOutsideTheLimitsAreClampedToThem) {
    const HWND h = make({0, 0, 10, 10});
    pump();
    const struct {
        std::uint32_t asked;
        std::uint64_t waited;
    } cases[] = {{0, USER_TIMER_MINIMUM},
                 {1, 10},
                 {9, 10},
                 {10, 10},
                 {11, 11},
                 {0x7FFFFFFE, 0x7FFFFFFE},
                 {USER_TIMER_MAXIMUM, 0x7FFFFFFF},
                 {0x80000000u, 0x7FFFFFFF},
                 {0xFFFFFFFFu, USER_TIMER_MAXIMUM}};
    for (const auto& c : cases) {
        const std::uint64_t start = GetTickCount64();
        ASSERT_TRUE(SetTimer(h, 3, c.asked).ok());
        MSG m;
        ASSERT_TRUE(GetMessageW(m).value_or(false));
        EXPECT_EQ(m.message, WM_TIMER);
        EXPECT_EQ(GetTickCount64() - start, c.waited) << c.asked;
        // Returns true because the timer still exists after its message; each case starts its own
        // timer with id 3.
        EXPECT_TRUE(KillTimer(h, 3));
    }
}

TEST_F(Windows, ALateTimerGivesOneMessage) {
    const HWND h = make({0, 0, 10, 10});
    pump();
    ASSERT_TRUE(SetTimer(h, 1, 100).ok());
    // Ten periods pass with no pump, yet only one WM_TIMER comes out.
    clock().advance_ms(1000);  // ten periods late
    auto got = pump();
    EXPECT_EQ(kinds(got), std::vector<UINT>{WM_TIMER});
    clock().advance_ms(99);
    EXPECT_TRUE(pump().empty()) << "the next period starts when the late message was taken";
    clock().advance_ms(1);
    EXPECT_EQ(kinds(pump()), std::vector<UINT>{WM_TIMER});
    EXPECT_TRUE(KillTimer(h, 1));
    // The second kill finds no timer and reports false.
    EXPECT_FALSE(KillTimer(h, 1));
}

TEST_F(Windows, PostFailures) {
    const HWND h = make({0, 0, 10, 10});
    // A full queue refuses.
    for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(PostMessageW(h, WM_APP, 0, 0).ok()) << i;
    auto full = PostMessageW(h, WM_APP, 0, 0);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().win32_code(), ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_EQ(full.error().call(), "PostMessageW");
    // Drains the full queue so the later posts have room.
    pump();
    // A failure made on purpose, once.
    inject_failure("PostMessageW", ERROR_NOT_ENOUGH_QUOTA);
    // An injected failure applies to one call only; the next post succeeds.
    EXPECT_EQ(PostMessageW(h, WM_APP, 0, 0).error().win32_code(), ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_TRUE(PostMessageW(h, WM_APP, 0, 0).ok());
    // GetMessageW's -1.
    inject_failure("GetMessageW", ERROR_INVALID_WINDOW_HANDLE);
    MSG m;
    // GetMessageW's failure comes back as an error value with its code, not as a message.
    auto got = GetMessageW(m);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().win32_code(), ERROR_INVALID_WINDOW_HANDLE);
}

// Destroying an owner destroys its owned windows first, deepest first: halo (owned by popup), then
// popup, then owner, each getting WM_DESTROY before WM_NCDESTROY.
TEST_F(Windows, OwnedWindowsAreDestroyedFirst) {
    const HWND owner = make({0, 0, 100, 100});
    const HWND popup = make({10, 10, 50, 50}, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, owner);
    const HWND halo = make({5, 5, 60, 60}, WS_EX_NOACTIVATE | WS_EX_TRANSPARENT, popup);
    log().clear();
    ASSERT_TRUE(DestroyWindow(owner).ok());
    std::vector<std::pair<HWND, UINT>> seen;
    for (auto& g : received({WM_DESTROY, WM_NCDESTROY})) seen.emplace_back(g.hwnd, g.message);
    EXPECT_EQ(seen,
              (std::vector<std::pair<HWND, UINT>>{{halo, WM_DESTROY},
                                                  {halo, WM_NCDESTROY},
                                                  {popup, WM_DESTROY},
                                                  {popup, WM_NCDESTROY},
                                                  {owner, WM_DESTROY},
                                                  {owner, WM_NCDESTROY}}));
    for (HWND h : {owner, popup, halo}) EXPECT_FALSE(IsWindow(h));
}

// A handle is not reused after its window is destroyed, so calls with the old handle fail instead
// of reaching the new window.
TEST_F(Windows, AStaleHandleNeverNamesALaterWindow) {
    const HWND first = make({0, 0, 10, 10});
    ASSERT_TRUE(PostMessageW(first, WM_APP, 0, 0).ok());
    ASSERT_TRUE(DestroyWindow(first).ok());
    EXPECT_TRUE(pump().empty()) << "a destroyed window's messages go with it";
    const HWND second = make({0, 0, 10, 10});
    EXPECT_NE(second, first);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(PostMessageW(first, WM_APP, 0, 0).error().win32_code(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(DestroyWindow(first).error().win32_code(), ERROR_INVALID_WINDOW_HANDLE);
    // Setting data through a stale handle returns 0 and writes nothing, as the read of second
    // shows.
    EXPECT_EQ(SetWindowLongPtrW(first, GWLP_USERDATA, 5), 0);
    EXPECT_EQ(GetWindowLongPtrW(second, GWLP_USERDATA), 0);
}

TEST_F(Windows, TopmostAndInsertAfterOrder) {
    const HWND a = make({0, 0, 10, 10});
    const HWND b = make({0, 0, 10, 10});
    const HWND top = make({0, 0, 10, 10}, WS_EX_TOPMOST | WS_EX_NOACTIVATE);
    // z_order lists top first; the newer normal window b is above a, and the topmost window is
    // above both.
    EXPECT_EQ(z_order(), (std::vector<HWND>{top, b, a}));
    // A normal window raised stays under the topmost one.
    ASSERT_TRUE(SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE).ok());
    EXPECT_EQ(z_order(), (std::vector<HWND>{top, a, b}));
    ASSERT_TRUE(SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE).ok());
    EXPECT_EQ(z_order(), (std::vector<HWND>{b, top, a}));
    // Inserting a under a topmost window moves it into the topmost band, as the style check below
    // confirms.
    ASSERT_TRUE(SetWindowPos(a, top, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE).ok());
    EXPECT_EQ(z_order(), (std::vector<HWND>{b, top, a}));
    EXPECT_TRUE(GetWindowLongPtrW(a, GWL_EXSTYLE) & WS_EX_TOPMOST) << "placed among topmost windows it becomes one";
    ASSERT_TRUE(SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE).ok());
    // b leaves the topmost band and is placed below a.
    EXPECT_EQ(z_order(), (std::vector<HWND>{top, a, b}));
}

// WM_MOVE then WM_SIZE reach the procedure during the call. WM_SIZE carries the client size as
// height << 16 | width, and the window rectangle is x, y plus width and height: 30 + 300 = 330, 40
// + 200 = 240.
TEST_F(Windows, SetWindowPosSendsSizeAtOnce) {
    const HWND h = make({0, 0, 100, 50});
    log().clear();
    ASSERT_TRUE(SetWindowPos(h, 0, 30, 40, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE).ok());
    // Sent, not queued: it is there before any message is taken.
    auto sizes = received({WM_SIZE, WM_MOVE});
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].message, WM_MOVE);
    EXPECT_EQ(sizes[1].message, WM_SIZE);
    EXPECT_EQ(sizes[1].lparam, (200 << 16) | 300);
    EXPECT_EQ(GetWindowRect(h).value(), (RECT{30, 40, 330, 240}));
    EXPECT_EQ(GetClientRect(h).value(), (RECT{0, 0, 300, 200}));
    POINT p{5, 6};
    ASSERT_TRUE(ClientToScreen(h, p));
    // The client origin equals the window origin here, so (5, 6) maps to (35, 46).
    EXPECT_EQ(p, (POINT{35, 46}));
}

TEST_F(Windows, MinimiseMaximiseAndRestore) {
    const HWND h = make({100, 100, 500, 400});
    struct Step {
        int command;
        RECT rect;
        bool iconic, zoomed;
        std::optional<WPARAM> size_kind;  // the WM_SIZE it sends, if any
        bool active;
    };
    // Restoring returns to the saved rectangle, minimising keeps the reported rectangle but
    // deactivates, and SW_SHOW on a restored, visible window sends no WM_SIZE.
    const Step steps[] = {
        {SW_MAXIMIZE, {0, 0, 1920, 1040}, false, true, SIZE_MAXIMIZED, true},  // the work area
        {SW_RESTORE, {100, 100, 500, 400}, false, false, SIZE_RESTORED, true},
        {SW_MINIMIZE, {100, 100, 500, 400}, true, false, SIZE_MINIMIZED, false},
        {SW_RESTORE, {100, 100, 500, 400}, false, false, SIZE_RESTORED, true},
        {SW_SHOW, {100, 100, 500, 400}, false, false, std::nullopt, true},
    };
    for (const Step& st : steps) {
        log().clear();
        ShowWindow(h, st.command);
        EXPECT_EQ(GetWindowRect(h).value(), st.rect) << st.command;
        EXPECT_EQ(IsIconic(h), st.iconic) << st.command;
        EXPECT_EQ(IsZoomed(h), st.zoomed) << st.command;
        EXPECT_EQ(GetActiveWindow() == h, st.active) << st.command;
        auto sizes = received({WM_SIZE});
        if (st.size_kind) {
            ASSERT_EQ(sizes.size(), 1u) << st.command;
            EXPECT_EQ(sizes[0].wparam, *st.size_kind);
        } else {
            EXPECT_TRUE(sizes.empty()) << st.command;
        }
    }
}

TEST_F(Windows, ActivationMessagesAndANoActivateWindow) {
    const HWND main = make({0, 0, 100, 100});
    EXPECT_EQ(GetActiveWindow(), main);
    log().clear();
    // A no-activate popup neither takes activation nor causes any activation message when it is
    // created and shown.
    const HWND popup = make({10, 10, 50, 50}, WS_EX_NOACTIVATE, main);
    EXPECT_EQ(GetActiveWindow(), main);
    EXPECT_TRUE(received({WM_ACTIVATE, WM_NCACTIVATE, WM_ACTIVATEAPP}).empty());
    // The no-activate window refuses to become the foreground window.
    EXPECT_FALSE(SetForegroundWindow(popup));
    const HWND other = make({200, 0, 300, 100});
    auto acts = received({WM_ACTIVATE});
    ASSERT_EQ(acts.size(), 2u);
    EXPECT_EQ(acts[0].hwnd, main);
    EXPECT_EQ(acts[0].wparam, WA_INACTIVE);
    EXPECT_EQ(acts[1].hwnd, other);
    EXPECT_EQ(acts[1].wparam, WA_ACTIVE);
    // The newly active window's lParam names the window that lost activation.
    EXPECT_EQ(acts[1].lparam, static_cast<LPARAM>(main));
}

TEST_F(Windows, DefaultsCloseAndUserData) {
    const HWND h = make({0, 0, 10, 10});
    // Setting returns the previous value, which starts at 0.
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 1234);
    // WM_SETICON returns the previous icon (none yet) and stores the new one for window_icon.
    EXPECT_EQ(SendMessageW(h, WM_SETICON, ICON_BIG, 77), 0);
    EXPECT_EQ(window_icon(h, ICON_BIG), 77u);
    ASSERT_TRUE(DwmSetWindowAttribute(h, DWMWA_WINDOW_CORNER_PREFERENCE, 2).ok());
    EXPECT_EQ(dwm_attribute(h, DWMWA_WINDOW_CORNER_PREFERENCE), 2);
    ASSERT_TRUE(PostMessageW(h, WM_CLOSE, 0, 0).ok());
    // The default procedure answers WM_CLOSE by destroying the window.
    pump();
    EXPECT_FALSE(IsWindow(h));
    // Class names compare without regard to case, so "recorder" collides with the fixture's
    // "Recorder".
    EXPECT_EQ(RegisterClassExW({.lpszClassName = "recorder", .lpfnWndProc = DefWindowProcW}).error().win32_code(),
              ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(Windows, TheMachineListsTheWindow) {
    const HWND h = make({0, 0, 10, 10});
    EXPECT_EQ(screen::native_window(h), 0u) << "tests stay on the headless screen whatever DISPLAY says";
    // The machine store keys windows by the handle written in decimal.
    auto all = machine::read_store("windows.json");
    ASSERT_TRUE(all.ok());
    ASSERT_TRUE((*all)["windows"].contains(std::to_string(h)));
    EXPECT_EQ((*all)["windows"][std::to_string(h)]["class"], "Recorder");
    // The class name lookup also ignores case.
    EXPECT_EQ(FindWindowW("recorder"), h);
    ASSERT_TRUE(DestroyWindow(h).ok());
    EXPECT_EQ(FindWindowW("Recorder"), 0u);
}

TEST_F(Windows, CharacterComesRightBehindItsKey) {
    const HWND h = make({0, 0, 10, 10});
    // Clears the first paint so that only what follows is seen.
    pump();
    ASSERT_TRUE(PostMessageW(h, WM_APP, 0, 0).ok());
    screen::key(VK_SHIFT, true);
    screen::key('A', true);
    screen::key('A', false);
    screen::key(VK_SHIFT, false);
    std::vector<std::pair<UINT, WPARAM>> seen;
    for (auto& g : pump()) seen.emplace_back(g.message, g.wparam);
    // Input comes after the message posted before it, and pump's TranslateMessage puts WM_CHAR
    // directly after its key-down.
    EXPECT_EQ(seen,
              (std::vector<std::pair<UINT, WPARAM>>{{WM_APP, 0},
                                                    {WM_KEYDOWN, VK_SHIFT},
                                                    {WM_KEYDOWN, 'A'},
                                                    {WM_CHAR, 'A'},
                                                    {WM_KEYUP, 'A'},
                                                    {WM_KEYUP, VK_SHIFT}}));
}

}  // namespace
}  // namespace ft
