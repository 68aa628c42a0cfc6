// A window of the test's thread that takes a worker launch's events as the setup window does:
// from its event queue, after each wake-up it handles.
#pragma once

#include "plat/window.h"
#include "setup/worker_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace ft::worker {

class LinkWindow {
public:
    LinkWindow() {
        (void)win::RegisterClassExW({.lpszClassName = "WorkerLinkTest", .lpfnWndProc = &LinkWindow::procedure});
        auto made = win::CreateWindowExW(0, "WorkerLinkTest", "test", win::WS_POPUP, 0, 0, 10, 10);
        EXPECT_TRUE(made.ok());
        hwnd = made.value_or(0);
        wakeups() = 0;
    }

    // Every launch's threads end with their final event and the worker's end; none may outlive
    // the test's machine.
    ~LinkWindow() {
        for (int i = 0; i < 60'000 && queue.use_count() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(queue.use_count(), 1);
        (void)win::DestroyWindow(hwnd);
    }

    LaunchResult start(const wizard::WizardModel& model) { return launch(model, hwnd, queue); }

    // Handles the window's messages and takes the queued events after each wake-up, until `done`
    // says enough came.
    std::vector<WorkerEvent> take_while(const std::function<bool(const std::vector<WorkerEvent>&)>& done) {
        std::vector<WorkerEvent> events;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done(events)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "events missing after " << events.size();
                break;
            }
            const int seen = wakeups();
            pump();
            if (wakeups() != seen)
                for (auto& e : queue->take()) events.push_back(std::move(e));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return events;
    }
    std::vector<WorkerEvent> until_final() {
        return take_while([](const auto& events) { return !events.empty() && events.back().kind != EventKind::step; });
    }
    std::vector<WorkerEvent> take_events(std::size_t count) {
        return take_while([count](const auto& events) { return events.size() >= count; });
    }

    void pump() {
        win::MSG msg;
        while (win::PeekMessageW(msg, 0, 0, 0, win::PM_REMOVE)) win::DispatchMessageW(msg);
    }

    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>();
    win::HWND hwnd = 0;

private:
    static int& wakeups() {
        static int count = 0;
        return count;
    }
    static win::LRESULT procedure(win::HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
        if (message == WM_SETUP_WORKER) {
            ++wakeups();
            return 0;
        }
        return win::DefWindowProcW(hwnd, message, wp, lp);
    }
};

}  // namespace ft::worker
