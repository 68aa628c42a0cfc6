// Frames on a window of a fresh machine: each case runs on a thread of its own (the graphics
// device, its loss accounting and the window belong to a thread), with the drawing layer tracing
// or drawing pixels, and a window with a host over the test page of frame_driver.h.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/ds/host.h"
#include "core/ui/ds/paint/gpu.h"
#include "ds/frame_driver.h"
#include "plat/d2d/device.h"
#include "plat/ui_fixture.h"

namespace ft::ds::testing {

class FrameMachine : public ft::testing::UiMachine {
protected:
    // Runs `body` on a new thread with the drawing layer in the back end (traced).
    template <class F>
    void on_ui_thread(d2d::Backend backend, F body) {
        std::thread t([&] {
            d2d::ScopedSettings settings(backend);
            body(settings.trace());
            win::end_thread_windows();
        });
        t.join();
    }
};

// A window of the client size with a host over the test page.
struct Scene {
    win::HWND window = 0;
    std::unique_ptr<Host> host;
    std::unique_ptr<TestPage> page;

    Scene(ft::testing::UiMachine& machine, win::RECT client, Environment env = {}) {
        (void)machine;
        auto h = win::CreateWindowExW(0, "Recorder", "frames", win::WS_POPUP | win::WS_VISIBLE, client.left, client.top,
                                      client.right - client.left, client.bottom - client.top);
        EXPECT_TRUE(h.ok());
        window = h ? *h : 0;
        const float s = static_cast<float>(env.dpi) / 96.0f;
        page = std::make_unique<TestPage>(env, static_cast<float>(client.right - client.left) / s,
                                          static_cast<float>(client.bottom - client.top) / s);
        host = Host::create(page->tree, env).value();
        host->painter.scale = s;
    }
};

}  // namespace ft::ds::testing
