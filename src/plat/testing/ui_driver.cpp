#include "plat/testing/ui_driver.h"

#include "plat/clipboard.h"
#include "plat/clock.h"
#include "plat/text.h"

#include <chrono>
#include <cstring>
#include <memory>

namespace ft::testing {

UiDriver& UiDriver::move(std::int32_t x, std::int32_t y) {
    screen::mouse_move(x, y);
    return *this;
}

UiDriver& UiDriver::press(screen::Button button) {
    screen::button(button, true);
    return *this;
}

UiDriver& UiDriver::release(screen::Button button) {
    screen::button(button, false);
    return *this;
}

UiDriver& UiDriver::click(std::int32_t x, std::int32_t y, screen::Button button) {
    return move(x, y).press(button).release(button);
}

UiDriver& UiDriver::wheel(int delta) {
    screen::wheel(delta);
    return *this;
}

UiDriver& UiDriver::key_down(std::uint8_t vk) {
    screen::key(vk, true);
    return *this;
}

UiDriver& UiDriver::key_up(std::uint8_t vk) {
    screen::key(vk, false);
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

bool UiDriver::post_call(std::function<void()> call) { return win::run_on_window_thread(window_, std::move(call)).ok(); }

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
