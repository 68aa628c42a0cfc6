// A kit window end to end: a window whose procedure hands its messages to a host over a small
// tree (two buttons, a check box, a text field and a scrolled body), driven by the scripted input
// driver as a person would, on the window's own thread and message loop. Headless, or shown
// through the X11 back end when `over_x11` says so.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "core/ui/ds/host.h"
#include "plat/testing/ui_driver.h"
#include "plat/ui_fixture.h"

namespace ft::ds::testing {

using Tag = InteractionTag;

// The window's host and what it told the application; touched only on the window's thread.
struct App {
    std::unique_ptr<Host> host;
    std::vector<HostEvent> events;
};
inline App* g_app = nullptr;

inline win::LRESULT kit_proc(win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
    Host& host = *g_app->host;
    switch (m) {
    case win::WM_PAINT: {
        // The frame paint has its own tests; here the update region is only taken.
        win::PAINTSTRUCT ps;
        (void)win::BeginPaint(h, ps);
        win::EndPaint(h, ps);
        return 0;
    }
    case win::WM_MOUSEWHEEL:
        // As the setup window does: a text area under the pointer first, then the dialog body.
        if (!popup::wheel_textarea(host.environment.dpi, *host.tree, h, wp, lp))
            host.scroll.scroll_dialog(
                h, host.scroll_context(),
                static_cast<float>(static_cast<std::int16_t>((wp >> 16) & 0xFFFF)) / -120.0f * 100.0f);
        return 0;
    case win::WM_DESTROY: win::PostQuitMessage(0); return 0;
    default: break;
    }
    const auto [handled, result] = host.handle_message(h, m, wp, lp);
    g_app->events.insert(g_app->events.end(), host.events.begin(), host.events.end());
    host.events.clear();
    return handled ? result : win::DefWindowProcW(h, m, wp, lp);
}

inline std::uint32_t put(Tree& t, std::uint32_t parent, std::string_view id, Rect r, std::optional<Tag> kind,
                         std::string_view tag = {}) {
    Node n;
    n.rect = n.layout_rect = r;
    n.tag = tag;
    if (kind) n.interaction = Interaction{std::nullopt, InteractionKind::of(*kind), true};
    return t.push_node(parent, std::move(n).with_id(id));
}

// The window sits at (100, 80) with a 400 x 300 client.
constexpr std::int32_t LEFT = 100, TOP = 80;

class KitWindow : public ft::testing::SimMachine {
protected:
    virtual bool over_x11() const { return false; }
    void SetUp() override {
        SimMachine::SetUp();
        if (over_x11()) ::setenv("FT_DISPLAY", "x11", 1);  // the machine fixture puts it back
        (void)win::RegisterClassExW({.lpszClassName = "KitE2E", .lpfnWndProc = kit_proc});
        app.host = std::make_unique<Host>();
        app.host->tree = std::make_shared<Tree>();
        Tree& t = *app.host->tree;
        t.at(0).rect = {0, 0, 400, 300};
        put(t, 0, "next", {300, 250, 90, 32}, Tag::Button);
        put(t, 0, "back", {200, 250, 90, 32}, Tag::Button);
        put(t, 0, "agree", {10, 10, 24, 24}, Tag::Checkbox);
        put(t, 0, "name", {50, 10, 200, 30}, Tag::TextInput, "input-text");
        const std::uint32_t body = put(t, 0, "body", {0, 50, 300, 190}, std::nullopt);
        for (int i = 0; i < 8; ++i) put(t, body, "row", {10, 50.0f + 50 * i, 250, 40}, std::nullopt);
        app.host->scroll.dialog_scroll = {1, body, 0};
        g_app = &app;
        ui = std::thread([this] {
            auto h = win::CreateWindowExW(0, "KitE2E", "kit", win::WS_POPUP | win::WS_VISIBLE, LEFT, TOP, 400, 300);
            if (!h) {
                window = 1;
                return;
            }
            window = *h;
            win::MSG m;
            while (win::GetMessageW(m).value_or(false)) {
                win::TranslateMessage(m);
                win::DispatchMessageW(m);
            }
        });
        while (!window) std::this_thread::yield();
        drive.attach(window);
    }
    void TearDown() override {
        if (!window) return;
        drive.run_on_ui([this] { (void)win::DestroyWindow(window); });
        ui.join();
        g_app = nullptr;
        SimMachine::TearDown();
    }

    // The centre of the element with this id, in screen pixels.
    win::POINT centre_of(std::string_view id) {
        return drive.run_on_ui([&] {
            const Tree& t = *app.host->tree;
            for (const Node& n : t.nodes)
                if (n.key && *n.key == id)
                    return win::POINT{LEFT + static_cast<std::int32_t>(n.rect.x + n.rect.w / 2),
                                      TOP + static_cast<std::int32_t>(n.rect.y + n.rect.h / 2)};
            ADD_FAILURE() << "no element " << id;
            return win::POINT{};
        });
    }
    std::uint32_t index_of(std::string_view id) {
        const Tree& t = *app.host->tree;
        for (std::uint32_t i = 0; i < t.size(); ++i)
            if (t.at(i).key && *t.at(i).key == id) return i;
        return 0;
    }
    void click(std::string_view id) {
        const win::POINT p = centre_of(id);
        drive.click(p.x, p.y);
    }
    std::vector<HostEvent> events() {
        return drive.run_on_ui([this] { return std::exchange(app.events, {}); });
    }

    App app;
    ft::testing::UiDriver drive;
    std::atomic<win::HWND> window{0};
    std::thread ui;
};

}  // namespace ft::ds::testing
