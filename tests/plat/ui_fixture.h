// A fresh machine with one window class whose procedure writes down every message it gets, and
// lets a test answer chosen messages for a chosen window (a hit code, a refused activation).
#pragma once

#include "plat/screen.h"
#include "plat/testing/sim_machine.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ft::testing {

// One message as the procedure or pump saw it, kept in arrival order.
struct Got {
    win::HWND hwnd;
    win::UINT message;
    win::WPARAM wparam;
    win::LPARAM lparam;
};

// The log and the per-window answers are function-local statics because proc is a static function
// used as the window procedure and has no object; every window of every test shares them, so SetUp
// must clear them.
class UiMachine : public SimMachine {
protected:
    using Answer = std::function<std::optional<win::LRESULT>(win::UINT, win::WPARAM, win::LPARAM)>;

    void SetUp() override {
        SimMachine::SetUp();
        log().clear();
        answers().clear();
        // Failures injected by an earlier test would otherwise make this test's calls fail.
        win::clear_injected_failures();
        (void)win::RegisterClassExW({.lpszClassName = "Recorder", .lpfnWndProc = &UiMachine::proc});
    }
    void TearDown() override {
        // Windows are destroyed before answers is cleared, so any answer still runs for the
        // destruction messages.
        win::end_thread_windows();
        win::ReleaseCapture();
        win::clear_injected_failures();
        answers().clear();
        SimMachine::TearDown();
    }

    // Width and height come from the rectangle: {10, 10, 50, 50} gives a 40 by 40 window at 10,
    // 10. On failure the test is marked failed and 0 is returned.
    win::HWND make(win::RECT r, std::uint32_t ex_style = 0, win::HWND owner = 0, bool show = true) {
        auto h = win::CreateWindowExW(ex_style, "Recorder", "test", win::WS_POPUP, r.left, r.top, r.right - r.left,
                                      r.bottom - r.top, owner);
        EXPECT_TRUE(h.ok()) << h.error().text();
        if (!h) return 0;
        // A no-activate window is shown with SW_SHOWNA, so showing it does not take activation
        // from another window.
        if (show) win::ShowWindow(*h, (ex_style & win::WS_EX_NOACTIVATE) ? win::SW_SHOWNA : win::SW_SHOW);
        return *h;
    }

    // Takes what is queued now (dispatching each), without waiting.
    std::vector<Got> pump(bool translate = true) {
        std::vector<Got> got;
        win::MSG m;
        while (win::PeekMessageW(m, 0, 0, 0, win::PM_REMOVE)) {
            got.push_back({m.hwnd, m.message, m.wParam, m.lParam});
            // WM_QUIT is recorded but has no window to go to, so it is neither translated nor
            // dispatched.
            if (m.message == win::WM_QUIT) continue;
            if (translate) win::TranslateMessage(m);
            win::DispatchMessageW(m);
        }
        return got;
    }

    // The messages the procedure got of the listed kinds, in order.
    static std::vector<Got> received(std::initializer_list<win::UINT> kinds) {
        std::vector<Got> out;
        for (auto& g : log())
            for (auto k : kinds)
                if (g.message == k) out.push_back(g);
        return out;
    }

    static std::vector<Got>& log() {
        static std::vector<Got> l;
        return l;
    }
    static std::map<win::HWND, Answer>& answers() {
        static std::map<win::HWND, Answer> a;
        return a;
    }

    static win::LRESULT proc(win::HWND h, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
        log().push_back({h, message, wparam, lparam});
        // An answer that returns nullopt falls through to the default procedure, so a test
        // overrides only the messages it chooses.
        if (auto it = answers().find(h); it != answers().end())
            if (auto answer = it->second(message, wparam, lparam)) return *answer;
        return win::DefWindowProcW(h, message, wparam, lparam);
    }
};

}  // namespace ft::testing
