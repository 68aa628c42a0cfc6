// Scripted input for tests of windowed code: steps a person would take (move, press, release,
// wheel, keys with modifiers, text, an input-method commit, the clipboard, a display-settings
// change, time passing), `wait_idle` until the window's thread has handled everything, and
// `run_on_ui` to look at (or change) that thread's state safely while its message loop runs.
//
// Headless, the steps are injected into the display directly (screen.h); the window's thread
// routes them as it takes its messages. For a window shown through X11 the pointer, wheel and
// key steps are sent as real input through the X test extension, so the back end's translation
// is what the window sees (text and input-method commits are injected either way).
//
//   testing::UiDriver drive;
//   std::thread ui([&] { run_my_window(); });           // its own GetMessageW loop
//   drive.attach(window);
//   drive.click(120, 80).keys(VK_TAB).text(U"abc");
//   drive.wait_idle();
//   EXPECT_EQ(drive.run_on_ui([&] { return state.focus; }), 3);
#pragma once

#include "plat/display.h"
#include "plat/screen.h"
#include "plat/window.h"

#include <functional>
#include <future>
#include <string_view>
#include <type_traits>

namespace ft::testing {

struct Modifiers {
    bool ctrl = false, shift = false, alt = false;
};

class UiDriver {
public:
    // While a driver lives, a virtual clock moves only by its `time` steps (a waiting window
    // thread would otherwise run it on from timer to timer).
    // Make it before the window's thread starts, and attach the window once it exists.
    explicit UiDriver(win::HWND window = 0) : window_(window) { win::set_virtual_clock_follows_timers(false); }
    void attach(win::HWND window) { window_ = window; }
    ~UiDriver() { win::set_virtual_clock_follows_timers(true); }
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    UiDriver& move(std::int32_t x, std::int32_t y);
    UiDriver& press(screen::Button button = screen::Button::Left);
    UiDriver& release(screen::Button button = screen::Button::Left);
    // Move, press and release.
    UiDriver& click(std::int32_t x, std::int32_t y, screen::Button button = screen::Button::Left);
    UiDriver& wheel(int delta);
    // A key pressed and released with the modifiers held around it.
    UiDriver& keys(std::uint8_t vk, Modifiers mods = {});
    UiDriver& key_down(std::uint8_t vk);
    UiDriver& key_up(std::uint8_t vk);
    UiDriver& text(std::u32string_view chars);
    UiDriver& ime_commit(std::u16string_view committed);
    // Puts text on the machine's clipboard (with its final 0), as another program would.
    UiDriver& clipboard(std::string_view utf8);
    // Changes the machine's display settings and tells the running windows.
    UiDriver& settings(const std::function<void(win::DisplaySettings&)>& change);
    // Time passes: the virtual clock moves on (a scaled or real clock sleeps).
    UiDriver& time(std::uint64_t ms);

    // Waits until the window's thread has nothing left to take (posted, input, paint or due
    // timers) and is waiting in its loop. False when the window is gone.
    bool wait_idle();

    // Runs `fn` on the window's thread and gives back its result.
    template <class F>
    auto run_on_ui(F fn) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
        auto done = task->get_future();
        if (!post_call([task] { (*task)(); })) throw std::runtime_error("the window is gone");
        return done.get();
    }

private:
    bool post_call(std::function<void()> call);
    bool through_x11() const;
    UiDriver& button(screen::Button which, bool down);
    win::HWND window_;
};

}  // namespace ft::testing
