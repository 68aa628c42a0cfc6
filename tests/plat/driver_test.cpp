// The scripted input driver against a window whose thread runs its own message loop, as a test of
// the wizard drives it.
#include "plat/clipboard.h"
#include "plat/testing/ui_driver.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace ft {
namespace {

using namespace win;

// What the window's thread saw; touched only on that thread (read through run_on_ui).
struct Seen {
    int clicks = 0;
    std::u32string typed;
    std::string pasted;
    std::uint32_t dpi = 96;
    int ticks = 0;
    POINT last_click;
};
// app_proc is a plain function, so it reaches the test's Seen through this pointer. It is set
// before the window exists and cleared at the end.
Seen* g_seen = nullptr;

LRESULT app_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_LBUTTONUP:
        ++g_seen->clicks;
        // The low and high 16 bits are read as signed values, so negative client coordinates keep
        // their sign.
        g_seen->last_click = {static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>(lp >> 16)};
        return 0;
    case WM_CHAR:
        // Characters below 0x20 are skipped, including the one Ctrl+V produces.
        if (wp >= 0x20) g_seen->typed += static_cast<char32_t>(wp);  // Ctrl+V also makes 0x16
        return 0;
    case WM_KEYDOWN:
        // Ctrl+V pastes.
        if (wp == 'V' && GetKeyState(VK_CONTROL) < 0 && OpenClipboard(h)) {
            if (auto block = GetClipboardData(CF_UNICODETEXT)) {
                const auto* units = static_cast<const char16_t*>(GlobalLock(*block));
                // Reading stops at the first 0 unit or at the block's end, so text with or without
                // a terminator works. Each unit is narrowed to char, which keeps only ASCII.
                for (std::size_t i = 0; i < GlobalSize(*block) / 2 && units[i]; ++i)
                    g_seen->pasted += static_cast<char>(units[i]);
                GlobalUnlock(*block);
            }
            (void)CloseClipboard();
        }
        return 0;
    case WM_DPICHANGED: g_seen->dpi = static_cast<std::uint32_t>(wp & 0xFFFF); return 0;
    case WM_TIMER: ++g_seen->ticks; return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(h, m, wp, lp);
    }
}

class Driver : public testing::SimMachine {};

TEST_F(Driver, DrivesAWindowOnItsOwnThread) {
    (void)RegisterClassExW({.lpszClassName = "DrivenApp", .lpfnWndProc = app_proc});  // once per process
    Seen seen;
    g_seen = &seen;
    std::atomic<HWND> window{0};
    testing::UiDriver drive;
    std::thread ui([&] {
        auto h = CreateWindowExW(0, "DrivenApp", "app", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
        if (!h) return;
        (void)SetTimer(*h, 1, 1000);
        window = *h;
        MSG m;
        while (GetMessageW(m).value_or(false)) {
            TranslateMessage(m);
            DispatchMessageW(m);
        }
    });
    while (!window) std::this_thread::yield();
    drive.attach(window);
    drive.click(150, 130).click(110, 105).text(U"hi").clipboard("pasted").keys('V', {.ctrl = true});
    ASSERT_TRUE(drive.wait_idle());
    EXPECT_EQ(drive.run_on_ui([&] { return seen.clicks; }), 2);
    // A click at (110, 105) on a popup at (100, 100) lands at client point (10, 5).
    EXPECT_EQ(drive.run_on_ui([&] { return seen.last_click; }), (POINT{10, 5}));
    EXPECT_EQ(drive.run_on_ui([&] { return seen.typed; }), U"hi");
    EXPECT_EQ(drive.run_on_ui([&] { return seen.pasted; }), "pasted");

    drive.settings([](DisplaySettings& s) { s.monitors[0].dpi = 120; });
    ASSERT_TRUE(drive.wait_idle());
    EXPECT_EQ(drive.run_on_ui([&] { return seen.dpi; }), 120u);

    // Advancing the clock 2500 ms passes two periods of the 1000 ms timer, yet only one WM_TIMER
    // is delivered.
    drive.time(2500);
    ASSERT_TRUE(drive.wait_idle());
    EXPECT_EQ(drive.run_on_ui([&] { return seen.ticks; }), 1) << "one message however late";

    drive.run_on_ui([&] { (void)DestroyWindow(window); });
    ui.join();
    // Once the window is destroyed and its thread has ended, wait_idle answers false.
    EXPECT_FALSE(drive.wait_idle());
    g_seen = nullptr;
}

}  // namespace
}  // namespace ft
