// The setup window on a thread of its own, as the program runs it, for tests that drive it with
// the scripted input driver and read its state on its thread. A test fixture derives from its
// simulated-machine fixture and from this, calls `script_input` in its SetUp, `open_window` with
// what runs the window (the window's loop, or the program's whole interactive role) and
// `close_window` in its TearDown.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "plat/display.h"
#include "plat/screen.h"
#include "plat/testing/ui_driver.h"
#include "plat/window.h"
#include "setup/wizard/host.h"

namespace ft::wizard::testing {

template <class Outcome>
class WindowThread {
protected:
    // Input comes from the driver alone, and without animations the window goes idle after each
    // message, so that the driver can wait for it.
    static void script_input() {
        screen::set_input_script(true);
        win::DisplaySettings display = win::display_settings();
        display.client_area_animation = false;
        ASSERT_TRUE(win::set_display_settings(display).ok());
    }
    // Ends a window the test left open and its thread.
    void close_window() {
        if (ui.joinable()) {
            if (window && win::IsWindow(window)) drive.run_on_ui([this] { (void)win::DestroyWindow(window); });
            ui.join();
        }
        screen::set_input_script(false);
    }

    // Runs `body` (which makes the window and runs its loop) on a thread of its own and waits
    // until the window is there with its state.
    template <class Body>
    void open_window(Body body) {
        ui = std::thread([this, body = std::move(body)]() mutable { result.set_value(body()); });
        for (int i = 0; i < 20000 && !window; ++i) {
            window = win::FindWindowW("FerntrackerSetup");
            if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(window);
        drive.attach(window);
        // The state is stored before the loop starts.
        while (win::IsWindow(window) && win::GetWindowLongPtrW(window, win::GWLP_USERDATA) == 0)
            std::this_thread::yield();
        drive.wait_idle();
    }
    // Runs `fn` with the window's state on its thread.
    template <class F>
    auto on_state(F fn) {
        return drive.run_on_ui([this, fn] {
            return fn(*reinterpret_cast<host::WizardState*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA)));
        });
    }
    // Waits for the window's thread to end and gives what it ended with.
    Outcome finished() {
        ui.join();
        return result.get_future().get();
    }

    std::thread ui;
    std::promise<Outcome> result;
    std::atomic<win::HWND> window{0};
    ft::testing::UiDriver drive;
};

}  // namespace ft::wizard::testing
