// The setup window run by host::run_window on a thread of its own on a fresh machine, for tests
// that drive it with posted messages and scripted input and read its state on its thread.
#pragma once

#include <gtest/gtest.h>

#include "plat/file_dialog.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "setup/wizard/host.h"
#include "setup/worker_link.h"
#include "window_thread.h"
#include "wizard_fixture.h"

namespace ft::wizard::testing {

constexpr std::string_view app_path = "C:\\Program Files\\Ferntracker\\FerntrackerUI.exe";

class WizardWindow : public WizardTest, protected WindowThread<Status> {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        script_input();
    }
    void TearDown() override {
        close_window();
        win::clear_injected_failures();
        win::file_dialog::reset();
        WizardTest::TearDown();
    }

    // Runs the window's loop on a thread of its own until it ends.
    void start(WizardModel model) {
        open_window([m = std::move(model)]() mutable { return host::run_window(std::move(m)); });
    }
    // Ends the window a table row left open, if any, and runs a new one for the next row.
    void reopen(WizardModel model) {
        if (ui.joinable()) {
            close_window();
            script_input();
            window = 0;
            result = {};
        }
        start(std::move(model));
    }
    void post(win::UINT message, win::WPARAM wparam = 0, win::LPARAM lparam = 0) {
        if (!win::PostMessageW(window, message, wparam, lparam)) {
            const Status status = finished();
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
    int app_starts() {
        int n = 0;
        for (const auto& line : machine::read_journal().value_or(std::vector<nlohmann::json>{}))
            if (line.value("kind", "") == "start" && line.value("image", "") == app_path) ++n;
        return n;
    }
};

}  // namespace ft::wizard::testing
