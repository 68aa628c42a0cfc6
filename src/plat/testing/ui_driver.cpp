#include "plat/testing/ui_driver.h"

#include "plat/clipboard.h"
#include "plat/clock.h"
#include "plat/text.h"
#include "plat/testing/x_capture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ft::testing {

namespace {

KeySym keysym_of(std::uint8_t vk) {
    if ((vk >= 'A' && vk <= 'Z')) return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return vk;
    if (vk >= win::VK_F1 && vk < win::VK_F1 + 12) return XK_F1 + (vk - win::VK_F1);
    switch (vk) {
    case win::VK_RETURN: return XK_Return;
    case win::VK_TAB: return XK_Tab;
    case win::VK_ESCAPE: return XK_Escape;
    case win::VK_BACK: return XK_BackSpace;
    case win::VK_DELETE: return XK_Delete;
    case win::VK_HOME: return XK_Home;
    case win::VK_END: return XK_End;
    case win::VK_PRIOR: return XK_Prior;
    case win::VK_NEXT: return XK_Next;
    case win::VK_LEFT: return XK_Left;
    case win::VK_UP: return XK_Up;
    case win::VK_RIGHT: return XK_Right;
    case win::VK_DOWN: return XK_Down;
    case win::VK_SPACE: return XK_space;
    case win::VK_SHIFT: return XK_Shift_L;
    case win::VK_CONTROL: return XK_Control_L;
    case win::VK_MENU: return XK_Alt_L;
    case win::VK_APPS: return XK_Menu;
    default: return NoSymbol;
    }
}

}  // namespace

bool UiDriver::through_x11() const { return screen::native_window(window_) != 0 && test_display() != nullptr; }

UiDriver& UiDriver::move(std::int32_t x, std::int32_t y) {
    if (!through_x11()) {
        screen::mouse_move(x, y);
        return *this;
    }
    XTestFakeMotionEvent(test_display(), -1, x, y, CurrentTime);
    XFlush(test_display());
    return *this;
}

namespace {
unsigned x_button(screen::Button b) { return b == screen::Button::Left ? 1 : b == screen::Button::Right ? 3 : 2; }
}  // namespace

UiDriver& UiDriver::button(screen::Button which, bool down) {
    if (!through_x11()) {
        screen::button(which, down);
        return *this;
    }
    XTestFakeButtonEvent(test_display(), x_button(which), down ? True : False, CurrentTime);
    XFlush(test_display());
    return *this;
}

UiDriver& UiDriver::press(screen::Button which) { return button(which, true); }

UiDriver& UiDriver::release(screen::Button which) { return button(which, false); }

UiDriver& UiDriver::click(std::int32_t x, std::int32_t y, screen::Button button) {
    return move(x, y).press(button).release(button);
}

UiDriver& UiDriver::wheel(int delta) {
    if (!through_x11()) {
        screen::wheel(delta);
        return *this;
    }
    // One press and release of button 4 (away) or 5 (towards) per notch.
    for (int notches = std::abs(delta) / win::WHEEL_DELTA; notches > 0; --notches) {
        XTestFakeButtonEvent(test_display(), delta > 0 ? 4 : 5, True, CurrentTime);
        XTestFakeButtonEvent(test_display(), delta > 0 ? 4 : 5, False, CurrentTime);
    }
    XFlush(test_display());
    return *this;
}

namespace {
bool fake_key(std::uint8_t vk, bool down) {
    ::Display* d = test_display();
    const KeySym sym = keysym_of(vk);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) return false;
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XFlush(d);
    return true;
}
}  // namespace

UiDriver& UiDriver::key_down(std::uint8_t vk) {
    if (!through_x11() || !fake_key(vk, true)) screen::key(vk, true);
    return *this;
}

UiDriver& UiDriver::key_up(std::uint8_t vk) {
    if (!through_x11() || !fake_key(vk, false)) screen::key(vk, false);
    return *this;
}

UiDriver& UiDriver::keys(std::uint8_t vk, Modifiers mods) {
    if (mods.ctrl) key_down(win::VK_CONTROL);
    if (mods.shift) key_down(win::VK_SHIFT);
    if (mods.alt) key_down(win::VK_MENU);
    key_down(vk).key_up(vk);
    if (mods.alt) key_up(win::VK_MENU);
    if (mods.shift) key_up(win::VK_SHIFT);
    if (mods.ctrl) key_up(win::VK_CONTROL);
    return *this;
}

UiDriver& UiDriver::text(std::u32string_view chars) {
    screen::text(chars);
    return *this;
}

UiDriver& UiDriver::ime_commit(std::u16string_view committed) {
    screen::ime_commit(committed);
    return *this;
}

UiDriver& UiDriver::clipboard(std::string_view utf8) {
    const std::u16string units = text::to_wide(utf8);  // with its final 0
    const win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE, units.size() * 2);
    if (void* p = win::GlobalLock(block)) std::memcpy(p, units.data(), units.size() * 2);
    win::GlobalUnlock(block);
    if (win::OpenClipboard(0)) {
        if (win::EmptyClipboard() && win::SetClipboardData(win::CF_UNICODETEXT, block)) {
        } else {
            win::GlobalFree(block);
        }
        (void)win::CloseClipboard();
    }
    return *this;
}

UiDriver& UiDriver::settings(const std::function<void(win::DisplaySettings&)>& change) {
    win::DisplaySettings s = win::display_settings();
    change(s);
    (void)win::set_display_settings(s);
    (void)win::notify_display_change();
    return *this;
}

UiDriver& UiDriver::time(std::uint64_t ms) {
    if (auto* virt = dynamic_cast<clock::VirtualClock*>(&clock::current())) virt->advance_ms(ms);
    else clock::current().sleep_ms(ms);
    // A waiting loop recomputes its timers.
    (void)post_call([] {});
    return *this;
}

bool UiDriver::post_call(std::function<void()> call) {
    return win::run_on_window_thread(window_, std::move(call)).ok();
}

bool UiDriver::wait_idle() {
    // Each round lets the thread take one look at its queue from inside its own loop; what that
    // look finds is handled before the next round's call comes out.
    for (int round = 0; round < 100'000; ++round) {
        if (!win::IsWindow(window_)) return false;
        auto idle = std::make_shared<std::promise<bool>>();
        auto answer = idle->get_future();
        if (!post_call([idle] {
                win::MSG m;
                idle->set_value(!win::PeekMessageW(m, 0, 0, 0, win::PM_NOREMOVE));
            }))
            return false;
        // A thread that ended with the call still queued never answers.
        if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return false;
        if (answer.get()) return true;
    }
    return false;
}

}  // namespace ft::testing
