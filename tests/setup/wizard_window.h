// The setup window run by host::run_window on a thread of its own, for tests that drive it with
// posted messages and read its state on its thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "plat/display.h"
#include "plat/file_dialog.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/screen.h"
#include "plat/testing/ui_driver.h"
#include "plat/window.h"
#include "setup/wizard/host.h"
#include "setup/worker_link.h"
#include "wizard_fixture.h"

namespace ft::wizard::testing {

constexpr std::string_view app_path = "C:\\Program Files\\Ferntracker\\FerntrackerUI.exe";

class WizardWindow : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        screen::set_input_script(true);
        // Without animations the window goes idle after each message, so that the driver can wait
        // for it.
        win::DisplaySettings display = win::display_settings();
        display.client_area_animation = false;
        ASSERT_TRUE(win::set_display_settings(display).ok());
    }
    void TearDown() override {
        if (ui.joinable()) {
            if (window && win::IsWindow(window)) drive.run_on_ui([this] { (void)win::DestroyWindow(window); });
            ui.join();
        }
        screen::set_input_script(false);
        win::clear_injected_failures();
        win::file_dialog::reset();
        WizardTest::TearDown();
    }

    // Runs the window on a thread of its own until its loop ends.
    void start(WizardModel model) {
        ui = std::thread([this, m = std::move(model)]() mutable { result.set_value(host::run_window(std::move(m))); });
        for (int i = 0; i < 20000 && !window; ++i) {
            window = win::FindWindowW("FerntrackerSetup");
            if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(window);
        drive.attach(window);
        // The state is stored before the loop starts.
        while (win::IsWindow(window) && win::GetWindowLongPtrW(window, win::GWLP_USERDATA) == 0) std::this_thread::yield();
        drive.wait_idle();
    }
    template <class F>
    auto on_state(F fn) {
        return drive.run_on_ui([this, fn] {
            return fn(*reinterpret_cast<host::WizardState*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA)));
        });
    }
    void post(win::UINT message, win::WPARAM wparam = 0, win::LPARAM lparam = 0) {
        if (!win::PostMessageW(window, message, wparam, lparam)) {
            ui.join();
            const Status status = result.get_future().get();
            FAIL() << "the window is gone: " << (status ? std::string("closed") : status.error().text());
        }
        drive.wait_idle();
    }
    // Queues a worker event as a launch's reader does, from this thread, with its wake-up; a
    // launch is begun first unless one is in flight.
    void queue_worker_event(const worker::WorkerEvent& event) {
        auto queue = on_state([](host::WizardState& s) { return s.worker_events; });
        ASSERT_TRUE(queue);
        const std::uint64_t launch = queue->launch_in_flight().value_or(0);
        ASSERT_EQ(queue->push(launch ? launch : queue->begin_launch(), event, window), worker::Wake::delivered);
    }
    bool window_alive() { return win::IsWindow(window); }
    Status finished() {
        ui.join();
        return result.get_future().get();
    }
    int app_starts() {
        int n = 0;
        for (const auto& line : machine::read_journal().value_or(std::vector<nlohmann::json>{}))
            if (line.value("kind", "") == "start" && line.value("image", "") == app_path) ++n;
        return n;
    }

    std::thread ui;
    std::promise<Status> result;
    std::atomic<win::HWND> window{0};
    ft::testing::UiDriver drive;
};

}  // namespace ft::wizard::testing
