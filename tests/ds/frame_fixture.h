// Frames on a window of a fresh machine: each case runs on a thread of its own (the graphics
// device, its loss accounting and the window belong to a thread), with the drawing layer tracing
// or drawing pixels, a window with a host over the test page of test_page.h, and what one frame
// of the host's own frame routine did, as the trace and the window show it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/ds/geometry.h"

#include "core/ui/ds/host.h"
#include "core/ui/ds/paint/gpu.h"
#include "ds/test_page.h"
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

// What one `Host::paint_frame` did: the rectangles it drew on the window's own surface (a
// composition surface's BeginDraw rectangles, or in software the clip of each partial draw and the
// whole client for a full one), whether the dialog scroll area was on its own layer, and whether
// the frame asked for another (the window is left invalid).
struct FrameSeen {
    std::vector<DeviceRect> drawn;
    bool split = false;
    bool more = false;
    // The whole client, and only it, was drawn.
    bool whole(std::int32_t w, std::int32_t h) const { return drawn.size() == 1 && drawn[0] == DeviceRect{0, 0, w, h}; }
};

// The rectangles begun on composition surfaces by the calls of the trace from `first` on; only on
// the surface `surface` when one is named.
std::vector<DeviceRect> surface_draws(const d2d::Trace& trace, std::size_t first = 0,
                                      std::optional<std::uint64_t> surface = std::nullopt);

// Paints one frame of `window` through its host and reads what the frame did from the calls the
// trace took during it.
FrameSeen paint(Host& host, win::HWND window, const d2d::Trace& trace);

}  // namespace ft::ds::testing
