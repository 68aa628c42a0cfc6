// Window surfaces: what a draw covers, how composition surfaces and software bitmaps follow the
// client size, the fall back to software, device losses at every step, presenting, and the
// software blit's clipping.
#include <gtest/gtest.h>

#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/paint/window_surface.h"
#include "ds/frame_fixture.h"
#include "plat/screen.h"
#include "plat/ui_state.h"

namespace ft::ds {
namespace {

using testing::FrameMachine;

// Bundles a test window with a painter built on the shared GPU device. If window creation fails,
// the constructor only records the failure and leaves h at 0, so later calls in that test run
// against a null window.
struct Window {
    win::HWND h = 0;
    Painter painter;

    Window(std::int32_t w, std::int32_t h_, bool software) {
        auto made = win::CreateWindowExW(0, "Recorder", "surface", win::WS_POPUP | win::WS_VISIBLE, 0, 0, w, h_);
        EXPECT_TRUE(made.ok());
        h = made ? *made : 0;
        // The software flag is set after the painter is created, so the first draw already takes
        // the chosen path. A value of 1 forces the software bitmaps; 0 lets composition be tried
        // first.
        painter = Painter::create(gpu::device().value(), false).value();
        painter.software = software ? 1 : 0;
    }
    // Begins, paints one colour and ends; the rectangle drawn.
    Result<DeviceRect> draw(DeviceRect rect, Color colour = Color::hex(0x336699)) {
        // begin_window_draw may widen rect through its reference, for example to the whole client
        // on a first draw. The oversized fill covers whatever it chose, and the returned rectangle
        // is the widened one the tests compare against.
        TRY_STATUS(surface::begin_window_draw(painter, h, rect));
        painter.fill_solid({0, 0, 10000, 10000}, colour);
        TRY_STATUS(surface::end_draw(painter));
        return rect;
    }
    // A composition surface takes precedence when one exists. A software surface only counts if it
    // is present, so a painter with neither reports false.
    bool content_valid() const {
        const WindowSurface& ws = painter.window_surface;
        return ws.composition ? ws.composition->content_valid : ws.software && ws.software->content_valid;
    }
    void resize(std::int32_t w, std::int32_t h_) {
        // SWP_NOMOVE and SWP_NOZORDER leave only the size to change, so each resize changes the
        // client size and nothing else. The ASSERT inside a void member stops just this helper,
        // not the caller.
        ASSERT_TRUE(win::SetWindowPos(h, 0, 0, 0, w, h_, win::SWP_NOMOVE | win::SWP_NOZORDER).ok());
    }
};

// Empty subclass of FrameMachine, which supplies on_ui_thread so each case can run its body on the
// UI thread under a chosen backend.
class Surface : public FrameMachine {};

TEST_F(Surface, FirstDrawIsWholeAndAWholeClientRectangleHasNoVisibleArea) {
    // Every check runs twice, once through the composition path and once through software bitmaps,
    // and expects the same coverage rules from both.
    for (bool software : {false, true}) {
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
            Window w(300, 200, software);
            DeviceRect r{10, 10, 20, 20};
            // A surface with no earlier content ignores the damage and draws the whole 300 x 200
            // client. visible stays empty, which marks a whole-client draw.
            ASSERT_TRUE(surface::begin_window_draw(w.painter, w.h, r).ok());
            EXPECT_EQ(r, (DeviceRect{0, 0, 300, 200})) << software;
            EXPECT_EQ(w.painter.full_draw, DrawCoverage::WholeClient);
            EXPECT_FALSE(w.painter.visible);
            ASSERT_TRUE(surface::end_draw(w.painter).ok());
            EXPECT_TRUE(w.content_valid());
            EXPECT_EQ(w.painter.window_surface.mode, software ? WindowSurface::Software : WindowSurface::Composition);

            // With valid content the damage is kept. DeviceRect {10,10,20,20} gives left, top,
            // right and bottom, which becomes the Rect {10,10,10,10} of x, y, width and height.
            r = {10, 10, 20, 20};
            ASSERT_TRUE(surface::begin_window_draw(w.painter, w.h, r).ok());
            EXPECT_EQ(r, (DeviceRect{10, 10, 20, 20}));
            EXPECT_EQ(w.painter.full_draw, DrawCoverage::Partial);
            EXPECT_EQ(w.painter.visible, (Rect{10, 10, 10, 10}));
            ASSERT_TRUE(surface::end_draw(w.painter).ok());

            // A damage rectangle reaching past the client is clipped to it. Here the clip covers
            // the whole client, so the draw counts as WholeClient again.
            r = {-5, 0, 400, 300};
            ASSERT_TRUE(surface::begin_window_draw(w.painter, w.h, r).ok());
            EXPECT_EQ(r, (DeviceRect{0, 0, 300, 200}));
            EXPECT_EQ(w.painter.full_draw, DrawCoverage::WholeClient);
            EXPECT_FALSE(w.painter.visible);
            ASSERT_TRUE(surface::end_draw(w.painter).ok());
            // Each of the three draws queues its own pending present, and none has been presented
            // yet.
            EXPECT_EQ(w.painter.pending_present.size(), 3u);
        });
    }
}

TEST_F(Surface, ResizeRemakesTheCompositionSurfaceButSoftwareBitmapsOnlyGrow) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Window w(300, 200, false);
        ASSERT_TRUE(w.draw({0, 0, 300, 200}).ok());
        // Clearing the trace here means only calls made from the resize onward are counted.
        trace.clear();
        w.resize(320, 200);
        // A composition surface cannot keep its old pixels across a size change, so the next draw
        // covers the whole new 320 x 200 client.
        EXPECT_EQ(w.draw({10, 10, 20, 20}).value(), (DeviceRect{0, 0, 320, 200}));
        EXPECT_EQ(trace.texts({"CreateSurface", "CreateTargetForHwnd"}),
                  (std::vector<std::string>{"CreateSurface(320,200 ignore)"}))
            << "resized in place: the target and root visual stay";
    });
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Window w(300, 200, true);
        ASSERT_TRUE(w.draw({0, 0, 300, 200}).ok());
        const d2d::BitmapRef bitmap = w.painter.window_surface.software->target_bitmap;
        // The figures fit rounding each side up to a multiple of 256: 300 becomes 512 and 200
        // becomes 256.
        EXPECT_EQ(w.painter.window_surface.software->width, 512u);
        EXPECT_EQ(w.painter.window_surface.software->height, 256u);
        w.resize(320, 200);
        // The new 320 x 200 size still fits inside the 512 x 256 bitmaps, so their content stays
        // valid and only the damage is drawn.
        EXPECT_EQ(w.draw({10, 10, 20, 20}).value(), (DeviceRect{10, 10, 20, 20})) << "only the damage is drawn";
        w.resize(100, 50);
        ASSERT_TRUE(w.draw({0, 0, 100, 50}).ok());
        w.resize(500, 250);
        ASSERT_TRUE(w.draw({1, 1, 2, 2}).ok());
        EXPECT_EQ(w.painter.window_surface.software->target_bitmap, bitmap)
            << "shrunk and grown back inside the bitmaps";
        // A width of 600 no longer fits in 512, so the bitmaps grow to 768. The height stays 256.
        w.resize(600, 250);
        ASSERT_TRUE(w.draw({1, 1, 2, 2}).ok());
        EXPECT_EQ(w.painter.window_surface.software->width, 768u);
        EXPECT_EQ(w.painter.window_surface.software->height, 256u);
    });
}

TEST_F(Surface, CompositionThatCannotBeBuiltMovesTheWindowToSoftwareForGood) {
    // Each step of building composition is failed in turn, first with a plain error and then with
    // a lost device.
    for (const char* call : {"CreateTargetForHwnd", "CreateVisual", "CreateSurface", "SetContent", "SetRoot"}) {
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
            Window w(300, 200, false);
            // Makes the named call fail with E_FAIL when it is next made.
            d2d::inject(call, d2d::E_FAIL);
            // The failing draw falls back to software within the same call and covers the whole
            // client, because the software surface starts with no content.
            EXPECT_EQ(w.draw({5, 5, 6, 6}).value(), (DeviceRect{0, 0, 300, 200})) << call << ": the same call draws";
            EXPECT_EQ(w.painter.software, 1) << call;
            EXPECT_EQ(w.painter.window_surface.mode, WindowSurface::Software) << call;
            EXPECT_TRUE(w.draw({0, 0, 300, 200}).ok());
            EXPECT_EQ(w.painter.window_surface.mode, WindowSurface::Software) << call << ": for good";
        });
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
            Window w(300, 200, false);
            // A removed device is reported as an error instead of causing a fallback. The loss is
            // recorded once, and the next frame rebuilds composition.
            d2d::inject(call, d2d::DXGI_ERROR_DEVICE_REMOVED);
            auto drawn = w.draw({5, 5, 6, 6});
            ASSERT_FALSE(drawn.ok()) << call;
            EXPECT_EQ(drawn.error().hresult_code(), d2d::DXGI_ERROR_DEVICE_REMOVED);
            EXPECT_EQ(w.painter.software, 0) << call << ": a lost device is not a reason for software";
            EXPECT_EQ(gpu::thread_state().losses.size(), 1u) << call;
            EXPECT_TRUE(w.draw({5, 5, 6, 6}).ok()) << call << ": the next frame rebuilds";
        });
    }
}

TEST_F(Surface, EachDeviceLossDropsTheSurfaceAndTheNextFrameRebuildsIt) {
    // Each case names the call to fail, the mode to use, a substring the error must contain, and
    // the code to inject.
    struct Case {
        const char* call;
        bool software;
        const char* error;
        d2d::HRESULT code;
    };
    const Case cases[] = {
        {"IDCompositionSurface::BeginDraw", false, "BeginDraw on the surface", d2d::DXGI_ERROR_DEVICE_REMOVED},
        {"IDCompositionSurface::EndDraw", false, "the graphics device was lost", d2d::DXGI_ERROR_DEVICE_RESET},
        {"EndDraw", true, "the graphics device was lost", d2d::D2DERR_RECREATE_TARGET},
        {"Commit", false, "Commit", d2d::DXGI_ERROR_DEVICE_REMOVED},
    };
    for (const Case& c : cases) {
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
            Window w(300, 200, c.software);
            // The surface is fully built and presented before the failure is injected, so the loss
            // hits a working surface.
            ASSERT_TRUE(w.draw({0, 0, 300, 200}).ok());
            ASSERT_TRUE(surface::present(w.painter, w.h).ok());
            d2d::inject(c.call, c.code);
            Status failed = success();
            // Commit only happens inside present, so this case must draw successfully first and
            // then fail in present.
            if (std::string_view(c.call) == "Commit") {
                ASSERT_TRUE(w.draw({10, 10, 20, 20}).ok());
                failed = surface::present(w.painter, w.h);
            } else {
                DeviceRect r{10, 10, 20, 20};
                // begin_window_draw may fail itself, as in the BeginDraw case. Otherwise the
                // failure comes from end_draw.
                failed = surface::begin_window_draw(w.painter, w.h, r);
                if (failed.ok()) failed = surface::end_draw(w.painter);
            }
            ASSERT_FALSE(failed.ok()) << c.call;
            // The expected words can sit in either the failing call's name or the error text, so
            // both are searched together.
            const std::string said = failed.error().call() + " " + failed.error().text();
            EXPECT_NE(said.find(c.error), std::string::npos) << c.call << ": " << said;
            EXPECT_EQ(w.painter.window_surface.mode, WindowSurface::None) << c.call;
            EXPECT_FALSE(w.painter.device) << c.call;
            EXPECT_EQ(gpu::thread_state().losses.size(), 1u) << c.call;
            // After a loss the surface and device are gone, so the next draw rebuilds them and
            // covers the whole client.
            EXPECT_EQ(w.draw({10, 10, 20, 20}).value(), (DeviceRect{0, 0, 300, 200})) << c.call << ": rebuilt whole";
        });
    }
}

TEST_F(Surface, PresentWithNothingPendingCallsNothing) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Window w(300, 200, false);
        ASSERT_TRUE(w.draw({0, 0, 300, 200}).ok());
        ASSERT_TRUE(surface::present(w.painter, w.h).ok());
        trace.clear();
        ASSERT_TRUE(surface::present(w.painter, w.h).ok());
        EXPECT_TRUE(trace.texts({"Commit"}).empty());
        // Setting commit_requested makes present commit even though no rectangles are pending.
        w.painter.commit_requested = 1;
        ASSERT_TRUE(surface::present(w.painter, w.h).ok());
        EXPECT_EQ(trace.texts({"Commit"}).size(), 1u) << "a requested commit is made without rectangles";
    });
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Window w(300, 200, true);
        ASSERT_TRUE(w.draw({0, 0, 300, 200}).ok());
        ASSERT_TRUE(surface::present(w.painter, w.h).ok());
        // present only takes the window's DC when something is pending. The injected GetDC failure
        // therefore only surfaces once a draw has queued work.
        win::inject_failure("GetDC", 5);
        EXPECT_TRUE(surface::present(w.painter, w.h).ok()) << "nothing pending: no GetDC";
        ASSERT_TRUE(w.draw({1, 1, 2, 2}).ok());
        auto shown = surface::present(w.painter, w.h);
        ASSERT_FALSE(shown.ok());
        EXPECT_EQ(shown.error().text(), "GetDC failed");
        // The Win32 code passed to the injected failure comes back wrapped as an HRESULT: 1400 is
        // 0x578, which gives 0x80070578.
        win::inject_failure("GetClientRect", 1400);
        auto drawn = w.draw({1, 1, 2, 2});
        ASSERT_FALSE(drawn.ok());
        EXPECT_EQ(drawn.error().hresult_code(), 0x80070578u);
    });
}

TEST_F(Surface, ASoftwareBlitBeyondTheBitmapsCopiesOnlyWhatLiesInside) {
    on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace&) {
        Window w(300, 100, true);
        ASSERT_TRUE(w.draw({0, 0, 300, 100}, Color::hex(0xFF0000)).ok());  // 512 x 256 bitmaps
        // The window is now 600 wide while the bitmaps stay 512 wide, so the blit below reaches
        // past their right edge.
        w.resize(600, 100);
        const screen::Image before = screen::window_pixels(w.h);
        const win::HDC dc = win::GetDC(w.h);
        // The rectangle spans columns 400 to 600 and rows 0 to 10, crossing the bitmap edge at
        // column 512.
        surface::blit_rect(w.painter.window_surface, dc, {400, 0, 600, 10});
        win::ReleaseDC(w.h, dc);
        const screen::Image img = screen::window_pixels(w.h);
        EXPECT_EQ(img.at(511, 5), 0xFFFF0000u);
        EXPECT_EQ(img.at(512, 5), before.at(512, 5)) << "beyond the bitmaps nothing is copied";
        EXPECT_EQ(img.at(450, 50), before.at(450, 50)) << "below the rectangle nothing is copied";
        // This proves the red at column 511 came from the blit and was not already on screen.
        EXPECT_NE(before.at(511, 5), 0xFFFF0000u);
    });
}

// Commit shows only the parts of the surfaces drawn since the last one; a change of the visual
// tree or the client size shows the whole tree again.
TEST_F(Surface, ACommitShowsWhatWasDrawnAndAResizeTheWholeWindow) {
    on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace&) {
        Window w(300, 100, false);
        ASSERT_TRUE(w.draw({0, 0, 300, 100}, Color::hex(0xFF0000)).ok());
        ASSERT_TRUE(surface::present(w.painter, w.h).ok());
        // The assertions below rely on composition's commit behaviour, so the case stops if the
        // window fell back to software.
        ASSERT_EQ(w.painter.window_surface.mode, WindowSurface::Composition);
        // Pixels the compositor did not put there, away from what is drawn next.
        const std::vector<std::uint32_t> green(300 * 100, 0xFF00FF00u);
        // Writes green straight into the window at 200..210 by 50..60, away from the blue damage
        // drawn next, so a later commit would only overwrite it if it reshowed more than the
        // damage.
        win::ui::present_rows(w.h, green.data(), 300, 100, win::RECT{200, 50, 210, 60});

        ASSERT_TRUE(w.draw({10, 10, 20, 20}, Color::hex(0x0000FF)).ok());
        ASSERT_TRUE(surface::present(w.painter, w.h).ok());
        screen::Image img = screen::window_pixels(w.h);
        EXPECT_EQ(img.at(10, 10), 0xFF0000FFu);
        EXPECT_EQ(img.at(19, 19), 0xFF0000FFu);
        // The damage rectangle excludes its right and bottom edges, so (20,20) keeps the first
        // red.
        EXPECT_EQ(img.at(20, 20), 0xFFFF0000u);
        EXPECT_EQ(img.at(205, 55), 0xFF00FF00u) << "only what was drawn is shown again";

        // The resize makes the next commit show the whole tree, which is why the green square at
        // (205,55) turns red below.
        w.resize(320, 100);
        ASSERT_TRUE(w.draw({0, 0, 320, 100}, Color::hex(0xFF0000)).ok());
        ASSERT_TRUE(surface::present(w.painter, w.h).ok());
        img = screen::window_pixels(w.h);
        EXPECT_EQ(img.at(205, 55), 0xFFFF0000u);
        EXPECT_EQ(img.at(15, 15), 0xFFFF0000u);
        EXPECT_EQ(img.at(319, 99), 0xFFFF0000u);
    });
}

TEST_F(Surface, DroppingTheSurfaceEmptiesEveryDeviceBoundCache) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Window w(100, 100, false);
        DeviceRect r{0, 0, 100, 100};
        ASSERT_TRUE(surface::begin_window_draw(w.painter, w.h, r).ok());
        // A solid fill and an icon populate the brush and icon caches, so the drop below has
        // something to empty.
        w.painter.fill_solid({0, 0, 50, 50}, Color::hex(0x123456));
        w.painter.icon("check", {0, 0, 16, 16}, Color::hex(0xFFFFFF));
        ASSERT_TRUE(surface::end_draw(w.painter).ok());
        EXPECT_FALSE(w.painter.solid_brushes.empty());
        EXPECT_FALSE(w.painter.icon_cache.empty());
        surface::drop_window_surface(w.painter);
        EXPECT_EQ(w.painter.window_surface.mode, WindowSurface::None);
        EXPECT_FALSE(w.painter.window_surface.composition);
        EXPECT_FALSE(w.painter.device);
        EXPECT_FALSE(w.painter.own_context);
        EXPECT_TRUE(w.painter.solid_brushes.empty());
        EXPECT_TRUE(w.painter.stop_collections.empty());
        EXPECT_TRUE(w.painter.context_pool.empty());
        EXPECT_TRUE(w.painter.bitmap_cache.empty());
        EXPECT_TRUE(w.painter.icon_cache.empty());
        EXPECT_TRUE(w.painter.realization_cache.empty());
        EXPECT_FALSE(w.painter.icon_style);
        EXPECT_TRUE(w.painter.pending_present.empty());

        // The window's composition target went with it: a new painter composes the window again,
        // while a second target for a window that has one is refused.
        Painter other = Painter::create(gpu::device().value(), false).value();
        DeviceRect whole{0, 0, 100, 100};
        ASSERT_TRUE(surface::begin_window_draw(other, w.h, whole).ok());
        ASSERT_TRUE(surface::end_draw(other).ok());
        EXPECT_EQ(other.window_surface.mode, WindowSurface::Composition);
        // The new painter now holds the window's target, so asking for another target on that
        // window directly is refused.
        EXPECT_FALSE(gpu::device().value()->composition_device->CreateTargetForHwnd(w.h, true).ok());
    });
}

TEST_F(Surface, AWindowWithoutClientAreaDrawsNothing) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        // A 0 x 0 window has no client area. The draw must fail before any composition object is
        // created or any fill is made.
        Window w(0, 0, false);
        trace.clear();
        auto drawn = w.draw({0, 0, 10, 10});
        ASSERT_FALSE(drawn.ok());
        EXPECT_EQ(drawn.error().text(), "the window has no client area");
        EXPECT_TRUE(trace.texts({"CreateTargetForHwnd", "Fill", "IDComposition"}).empty());
    });
}

}  // namespace
}  // namespace ft::ds
