// The window host: how it is made and released, and its frame paint on a headless window with the
// drawing layer traced. What a frame drew is read from the trace: every damaged rectangle begins
// one draw on the window's composition surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/paint/damage.h"
#include "ds/frame_fixture.h"
#include "plat/clock.h"
#include "plat/display.h"
#include "plat/dwm.h"
#include "plat/screen.h"

namespace ft::ds {
namespace host_frames {

using testing::FrameMachine;
using testing::Scene;
using testing::TestPage;

// The rectangles a frame began drawing on any composition surface.
std::vector<DeviceRect> drawn(const d2d::Trace& trace) { return testing::surface_draws(trace); }

// One frame, and what it drew.
std::vector<DeviceRect> frame(Scene& scene, d2d::Trace& trace) {
    // Clearing first leaves only this frame's calls in the trace.
    trace.clear();
    scene.host->paint_frame(scene.window);
    return drawn(trace);
}

// Finds the node's entry in the last frame's record by its key, which is the node index as a
// signed int, and returns the entry's device bounds.
std::optional<DeviceRect> record_bounds(const Host& host, std::uint32_t node) {
    for (const RecordEntry& e : host.frame.previous_record)
        if (e.key == static_cast<std::int32_t>(node)) return e.bounds;
    return std::nullopt;
}

class HostLife : public FrameMachine {};

// In the first case both hardware and WARP device creation fail, so no fallback device exists. The
// second case fails one step later, at the device context.
TEST_F(HostLife, AFailingDeviceOrContextFailsCreationAndReleasesTheTree) {
    const std::pair<const char*, std::vector<const char*>> cases[] = {
        {"no device", {"D3D11CreateDevice(HARDWARE)", "D3D11CreateDevice(WARP)"}},
        {"no device context", {"CreateDeviceContext"}},
    };
    for (const auto& c : cases) {
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
            const char* name = c.first;
            for (const char* call : c.second) d2d::inject(call, d2d::E_FAIL, 4);
            // The weak pointer watches the tree moved into create, so its expiry shows the failed
            // create released it.
            auto tree = std::make_shared<Tree>();
            const std::weak_ptr<Tree> watch = tree;
            auto host = Host::create(std::move(tree), Environment{});
            EXPECT_FALSE(host.ok()) << name;
            EXPECT_TRUE(watch.expired()) << name << ": the tree went with the failure";
        });
    }
}

TEST_F(HostLife, ANewHostIsBlankAndLeavesNoThreadOrTreeBehind) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        auto tree = std::make_shared<Tree>();
        const std::weak_ptr<Tree> watch = tree;
        auto made = Host::create(std::move(tree), Environment{});
        ASSERT_TRUE(made.ok());
        const Host& host = **made;
        EXPECT_FALSE(host.keyboard.focus || host.pointer.hover || host.pointer.pressed || host.keyboard.key_pressed ||
                     host.caret.caret_since);
        EXPECT_FALSE(host.scroll.dialog_scroll.active);
        EXPECT_TRUE(host.frame.previous_record.empty());
        EXPECT_EQ(host.frame.last_client_size, (ClientSize{0, 0}));
        EXPECT_FALSE(host.frame.layout_valid);
        EXPECT_FALSE(host.clock.has_thread());
        // Resetting the host drops the last owner of the tree.
        made->reset();
        EXPECT_TRUE(watch.expired());
    });
}

TEST_F(HostLife, AnAnimatingFrameStartsTheClockAndReleaseJoinsIt) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Scene scene(*this, {0, 0, 560, 400});
        // A hover sweep on the first button makes the frame animate, which starts the frame clock
        // and its thread.
        scene.host->effect_state.effects.push_back({0, 0, effect_kind::HoverSweep, 0, 0, 0, scene.page->buttons[0], 0});
        scene.host->paint_frame(scene.window);
        EXPECT_TRUE(scene.host->clock.running());
        scene.host.reset();  // must join the clock's thread, not leave it behind
    });
}

class HostFrames : public FrameMachine {};

TEST_F(HostFrames, FirstFrameAndSizeChangeAreFullAnUnchangedFrameDrawsNothing) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Scene scene(*this, {0, 0, 560, 400});
        // The first frame has no record to compare with, so the whole 560 x 400 client is drawn.
        // The next frame, with nothing changed, draws nothing.
        EXPECT_EQ(frame(scene, trace), (std::vector<DeviceRect>{{0, 0, 560, 400}}));
        EXPECT_TRUE(frame(scene, trace).empty());
        // After the resize, clearing layout_valid makes the frame lay out again. The size differs
        // from last_client_size, so the whole new client is drawn and the new size is kept.
        ASSERT_TRUE(win::SetWindowPos(scene.window, 0, 0, 0, 600, 420, win::SWP_NOACTIVATE).ok());
        scene.host->frame.layout_valid = 0;
        EXPECT_EQ(frame(scene, trace), (std::vector<DeviceRect>{{0, 0, 600, 420}}));
        EXPECT_EQ(scene.host->frame.last_client_size, (ClientSize{600, 420}));
    });
}

TEST_F(HostFrames, AHoverRedrawsOnlyTheButtonAndASwappedOrderTheWholeClient) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Scene scene(*this, {0, 0, 560, 400});
        frame(scene, trace);
        const std::uint32_t button = scene.page->buttons[1];
        const auto before = record_bounds(*scene.host, button);
        ASSERT_TRUE(before);
        // The first frame after the hover only starts the colour transition. Setting frame_time
        // 1,000 ms past the last frame lets the transition finish, and the redraw covers just the
        // button's recorded bounds.
        scene.page->tree->at(button).flags |= flags::HOVER;
        frame(scene, trace);  // the colour starts its transition
        scene.host->frame_time = scene.host->last_frame_time + 1000;  // the colour has arrived
        EXPECT_EQ(frame(scene, trace), (std::vector<DeviceRect>{*before}));
        EXPECT_TRUE(frame(scene, trace).empty());

        auto& children = scene.page->tree->at(0).children;
        // Swapping two of the root's children changes the paint order, which repaints the whole
        // client.
        std::swap(children[0], children[2]);
        EXPECT_EQ(frame(scene, trace), (std::vector<DeviceRect>{{0, 0, 560, 400}}));
    });
}

TEST_F(HostFrames, ForcedAndUpdateRectanglesJoinTheDamage) {
    struct Case {
        const char* name;
        int forced, invalidated;  // small disjoint rectangles of each sort
        bool whole_update;  // the update region covers the client
        std::vector<DeviceRect> damage;
    };
    // Each square is 10 pixels across, with lefts at 10, 60, 110 and so on, so squares are 40
    // apart and never touch.
    const auto square = [](int i) { return DeviceRect{10 + 50 * i, 300, 20 + 50 * i, 310}; };
    // Up to three update rectangles and up to eight forced ones stay separate. Five update
    // rectangles become the paint rectangle, from 10 to 20 + 50 x 4 = 220. Nine forced ones become
    // their bounds, up to 20 + 50 x 8 = 420.
    const Case cases[] = {
        {"three update rectangles", 0, 3, false, {square(0), square(1), square(2)}},
        {"five update rectangles: the paint rectangle", 0, 5, false, {{10, 300, 220, 310}}},
        {"eight forced rectangles",
         8,
         0,
         false,
         {square(0), square(1), square(2), square(3), square(4), square(5), square(6), square(7)}},
        {"nine forced rectangles: their bounds", 9, 0, false, {{10, 300, 420, 310}}},
        {"an update covering the client adds nothing", 0, 0, true, {}},
    };
    for (const Case& c : cases) {
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
            Scene scene(*this, {0, 0, 560, 400});
            // The first frame is drawn whole, so the damage below comes only from the rectangles
            // added after it.
            frame(scene, trace);
            for (int i = 0; i < c.forced; ++i) scene.host->frame.forced_damage.push_back(square(i));
            for (int i = 0; i < c.invalidated; ++i) {
                const DeviceRect r = square(i);
                const win::RECT rect{r.left, r.top, r.right, r.bottom};
                win::InvalidateRect(scene.window, &rect, false);
            }
            if (c.whole_update) win::InvalidateRect(scene.window, nullptr, false);
            auto got = frame(scene, trace);
            // Sorting by left edge keeps the check independent of the order the host reports
            // rectangles in.
            std::sort(got.begin(), got.end(), [](const DeviceRect& a, const DeviceRect& b) { return a.left < b.left; });
            EXPECT_EQ(got, c.damage) << c.name;
            // Each frame uses up the forced damage.
            EXPECT_TRUE(scene.host->frame.forced_damage.empty()) << c.name;
        });
    }
}

TEST_F(HostFrames, AnEmptyWindowLaysOutAtOnePixelAndDrawsNothing) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        // A zero-size client still lays out at a width of one, yet it draws nothing and keeps the
        // size as 0 x 0.
        Scene scene(*this, {0, 0, 0, 0});
        EXPECT_TRUE(frame(scene, trace).empty());
        EXPECT_EQ(scene.page->tree->at(0).rect.w, 1.0f);
        EXPECT_EQ(scene.host->frame.last_client_size, (ClientSize{0, 0}));
    });
}

TEST_F(HostFrames, AFailedEndOfDrawingReplacesThePainterAndTheNextFrameIsFull) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Scene scene(*this, {0, 0, 560, 400});
        frame(scene, trace);
        const auto old_context = scene.host->painter.own_context;
        scene.page->tree->at(scene.page->buttons[0]).flags |= flags::HOVER;
        // The failure hits the draw of the hovered button. That draw had already begun, hence one
        // rectangle.
        d2d::inject("IDCompositionSurface::EndDraw", d2d::E_FAIL);
        EXPECT_EQ(frame(scene, trace).size(), 1u);
        EXPECT_NE(scene.host->painter.own_context, old_context) << "a new painter";
        EXPECT_TRUE(scene.host->frame.full_repaint);
        // The replacement painter starts without the old pixels, so the next frame is drawn whole
        // and clears full_repaint.
        EXPECT_EQ(frame(scene, trace), (std::vector<DeviceRect>{{0, 0, 560, 400}}));
        EXPECT_FALSE(scene.host->frame.full_repaint);
    });
}

TEST_F(HostFrames, FrameTimesNeverDecreaseAndFinishedRunsLeaveAfterTheirLastPhase) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Scene scene(*this, {0, 0, 560, 400});
        Host& host = *scene.host;
        frame(scene, trace);
        host.last_frame_time = 1e9;  // later than any clock reading of this test
        // A tick is used only when it is a number no earlier than the last frame time. 1e9 + 40 is
        // taken, while the earlier 1e9 + 20 and NaN leave 1e9 + 40. Each frame uses up frame_time
        // either way.
        const std::pair<double, double> ticks[] = {
            {1e9 + 40, 1e9 + 40}, {1e9 + 20, 1e9 + 40}, {std::nan(""), 1e9 + 40}};
        for (const auto& [tick, seen] : ticks) {
            host.frame_time = tick;
            frame(scene, trace);
            EXPECT_EQ(host.last_frame_time, seen) << tick;
            EXPECT_EQ(host.transitions.now, seen) << tick;
            EXPECT_FALSE(host.frame_time);
        }
        // With no tick, the frame reads the clock, which lies below 1e9, and raises the reading to
        // the last frame time.
        frame(scene, trace);
        EXPECT_EQ(host.last_frame_time, 1e9 + 40) << "without a tick the clock's reading, raised to the last";

        const std::uint32_t glowing = scene.page->buttons[0], cycling = scene.page->buttons[1];
        // A glow border that started 4 s ago has run its 3.5 s; a hover glow cycles.
        host.effect_state.effects = {{0, 0, effect_kind::GlowBorder, 0, 0, 1e9 + 40 - 4000, glowing, 0},
                                     {0, 0, effect_kind::HoverSweep, 0, 0, 1e9, cycling, 0}};
        // The glow border's run is over, so this frame paints its last phase and then drops it.
        // The hover sweep stays, and last_effect_time takes the frame time.
        frame(scene, trace);
        ASSERT_EQ(host.frame.phases.size(), 2u) << "the finished run still paints its last phase";
        EXPECT_EQ(host.frame.phases[0].node, glowing);
        ASSERT_EQ(host.effect_state.effects.size(), 1u);
        EXPECT_EQ(host.effect_state.effects[0].node, cycling);
        EXPECT_EQ(host.last_effect_time, 1e9 + 40);
    });
}

TEST_F(HostFrames, ADisabledWindowIsVeiledByTheScrimVisualWithoutRepaintingContent) {
    on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace& trace) {
        Scene scene(*this, {0, 0, 560, 400});
        frame(scene, trace);
        const std::uint32_t open = screen::window_pixels(scene.window).at(500, 380);

        win::EnableWindow(scene.window, false);
        // The scrim is an 8 x 8 surface scaled over the client. The SetTransform factors 70 and 50
        // give 8 x 70 = 560 by 8 x 50 = 400.
        EXPECT_EQ(frame(scene, trace), (std::vector<DeviceRect>{{0, 0, 8, 8}}))
            << "only the scrim's own surface is drawn, no content";
        const CompositionState& c = *scene.host->painter.window_surface.composition;
        ASSERT_TRUE(c.scrim_visual && c.scrim);
        // The trace shows each of these calls once: the surface made, its interpolation mode set,
        // and its visual added.
        EXPECT_EQ(trace.texts({"CreateSurface(8,8", "SetBitmapInterpolationMode", "AddVisual"}).size(), 3u);
        std::vector<std::string> on_visual;
        for (const auto& call : trace.calls())
            if (call.object == c.scrim_visual->id()) on_visual.push_back(call.text);
        EXPECT_NE(std::find(on_visual.begin(), on_visual.end(), "SetTransform(70,0,0,50,0,0)"), on_visual.end());
        const std::uint32_t veiled = screen::window_pixels(scene.window).at(500, 380);
        // Only the low byte of the pixel is compared, and it falls under the veil.
        EXPECT_LT(veiled & 0xFF, open & 0xFF) << "darker under the veil";

        trace.clear();
        frame(scene, trace);
        EXPECT_TRUE(
            trace.texts({"CreateVisual", "CreateSurface", "SetTransform(70", "AddVisual", "RemoveVisual"}).empty())
            << "an unchanged veil is left alone";

        win::EnableWindow(scene.window, true);
        trace.clear();
        frame(scene, trace);
        // Enabling the window removes the scrim visual in one call and brings the pixel back to
        // its open value.
        EXPECT_EQ(trace.texts({"RemoveVisual"}).size(), 1u);
        EXPECT_FALSE(scene.host->painter.window_surface.composition->scrim);
        EXPECT_EQ(screen::window_pixels(scene.window).at(500, 380), open);
    });
}

TEST_F(HostFrames, AHaloWindowFollowsItsPopupAndHoldsTheTreeInsideItsMargin) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Environment env;
        env.dpi = 144;
        // At 144 DPI, one DIP is 1.5 pixels.
        Scene scene(*this, {100, 50, 100 + 840, 50 + 600}, env);
        const win::HWND halo_window = win::CreateWindowExW(0, "Recorder", "halo", win::WS_POPUP, 0, 0, 10, 10).value();
        auto halo_painter = Painter::create(gpu::device().value(), true).value();
        // The halo margin is 10.5 DIPs: 10.5 x 1.5 = 15.75, rounded up to 16 pixels.
        scene.host->halo = Halo{std::move(halo_painter), halo_window, 10.5f};
        frame(scene, trace);
        const std::int32_t m = 16;  // ceil(10.5 x 1.5)
        // The halo window is the popup's screen rectangle grown by m on each side.
        EXPECT_EQ(win::GetWindowRect(halo_window).value(), (win::RECT{100 - m, 50 - m, 940 + m, 650 + m}));
        EXPECT_TRUE(win::IsWindowVisible(halo_window)) << "shown with its visible popup";
        const auto draws = drawn(trace);
        EXPECT_NE(std::find(draws.begin(), draws.end(), DeviceRect{0, 0, 840 + 2 * m, 600 + 2 * m}), draws.end())
            << "the halo is drawn whole";
        // The halo's origin is the margin converted back to DIPs: 16 / 1.5.
        EXPECT_EQ(scene.host->halo->painter.origin.x, static_cast<float>(m) / 1.5f);
    });
}

// The caret shows in even half-periods: elapsed / blink of 0 or 2 shows, and 1 hides. 4,999 / 500
// is 9, which is odd, so the caret hides. From 5,000 on it always shows, as it does for a blink of
// 0 or of all ones and for a negative elapsed time.
TEST(Caret, ShowsByItsBlinkPhase) {
    struct Case {
        std::int64_t elapsed;
        std::uint32_t blink;
        bool visible;
    };
    const Case cases[] = {
        {0, 530, true},    {529, 530, true},  {530, 530, false}, {1060, 530, true},       {4999, 500, false},
        {5000, 500, true}, {7000, 530, true}, {530, 0, true},    {530, 0xFFFFFFFF, true}, {-20, 530, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caret_phase_visible(c.elapsed, c.blink), c.visible) << c.elapsed << " " << c.blink;
}

TEST_F(HostFrames, OnlyAnEditableFocusGetsABlinkingCaret) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Scene scene(*this, {0, 0, 560, 400});
        Tree& tree = *scene.page->tree;
        const std::pair<const char*, const char*> cases[] = {{
                                                                 "textarea",
                                                                 "",
                                                             },
                                                             {"input-text", ""},
                                                             {"input-text", "readonly"},
                                                             {"btn-primary", ""}};
        for (const auto& [tag, variant] : cases) {
            Node n;
            n.tag = tag;
            n.variant = variant;
            const std::uint32_t at = tree.push_node(0, std::move(n));
            scene.host->keyboard.focus = at;
            scene.host->caret.caret_since.reset();
            scene.host->restart_caret_blink(scene.window);
            // Only the text area and the plain input blink. The read-only input and the button get
            // no blink start.
            const bool blinks = std::string_view(tag) != "btn-primary" && std::string_view(variant) != "readonly";
            EXPECT_EQ(scene.host->caret.caret_since.has_value(), blinks) << tag << " " << variant;
            if (blinks) {
                EXPECT_EQ(scene.host->caret.caret_element, at);
            }
        }
    });
}

// Whether the focused text field's caret shows is decided on the machine's clock: the caret is
// visible in the even half-periods of the blink time from the blink start, and for good from
// 5,000 ms on.
// A compositor clock that never ticks: the frame clock thread only waits to be stopped, so the
// virtual clock moves only when the test moves it.
std::uint32_t never_ticks(std::uint32_t, const win::EventHandle* handles, std::uint32_t) {
    // handles[0] is the stop event. The wait returns only once that event is signalled or the wait
    // fails, so this clock never yields a tick.
    auto stopped = win::WaitForSingleObject(handles[0], win::INFINITE);
    return stopped ? win::WAIT_OBJECT_0 : win::WAIT_FAILED;
}

TEST_F(HostFrames, TheCaretBlinksOnTheMachineClockAndStaysAfterFiveSeconds) {
    // Forgetting the cached wait makes the clock look up the proc supplied next.
    clock::forget_compositor_clock_wait();
    win::dwm_testing::supply_system_proc("dcomp.dll", "DCompositionWaitForCompositorClock",
                                         reinterpret_cast<void*>(&never_ticks));
    // Its destructor undoes the supplied proc and the cache when the test ends, however the lambda
    // below returned.
    struct Restore {
        ~Restore() {
            win::dwm_testing::reset();
            clock::forget_compositor_clock_wait();
        }
    } restore;
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Scene scene(*this, {0, 0, 560, 400});
        Tree& tree = *scene.page->tree;
        // The field is given both the FOCUS flag and the host's focus, so the frame treats it as
        // focused and starts its blink.
        const std::uint32_t field = input_text::build(tree, 0, BuildProps{});
        tree.at(field).flags |= flags::FOCUS;
        scene.host->keyboard.focus = field;
        // The elapsed times below assume a 530 ms blink time.
        ASSERT_EQ(win::GetCaretBlinkTime(), 530u);
        // What the frame recorded: a caret shown or hidden changes the field's fingerprint.
        auto fingerprint = [&] {
            scene.host->paint_frame(scene.window);
            std::vector<std::uint64_t> hashes;
            for (const RecordEntry& e : scene.host->frame.previous_record) hashes.push_back(e.hash);
            return hashes;
        };
        (void)fingerprint();  // the blink starts with the first frame
        ASSERT_TRUE(scene.host->caret.caret_since);
        const std::uint64_t start = *scene.host->caret.caret_since;
        EXPECT_EQ(start, win::GetTickCount64());
        // Moves the clock to start + elapsed and paints. advance_ms takes an unsigned difference,
        // so each call must ask for a later time than the last, as the cases do in order.
        auto at = [&](std::uint64_t elapsed) {
            this->clock().advance_ms(start + elapsed - win::GetTickCount64());
            return fingerprint();
        };
        // 1,060 / 530 is 2, which is even, so the caret shows. 1,590 / 530 is 3, so it hides.
        const auto shown = at(1060);  // two half-periods: shown again, the focus ring settled
        const auto hidden = at(1590);
        EXPECT_NE(shown, hidden) << "hidden in the fourth half-period";
        // 2,120 starts half-period 4, and 2,650 starts half-period 5. 4,769 is still in
        // half-period 8, and 4,770 starts half-period 9. From 5,000 on, the caret shows for good.
        const struct {
            std::uint64_t elapsed;
            bool visible;
        } cases[] = {{1600, false}, {2119, false}, {2120, true}, {2649, true}, {2650, false}, {4769, true},
                     {4770, false}, {4999, false}, {5000, true}, {5830, true}, {11000, true}};
        for (const auto& c : cases) EXPECT_EQ(at(c.elapsed), c.visible ? shown : hidden) << c.elapsed << " ms";
    });
}

// A dialog scroll area of 30 coloured rows in a software-presented window; layout is left alone
// (the rows are placed by hand) and scrolling moves the rows as the scroll code does.
struct ScrollPage {
    win::HWND window = 0;
    SharedTree tree = std::make_shared<Tree>();
    std::unique_ptr<Host> host;
    std::uint32_t area = 0;
    std::vector<std::uint32_t> rows;

    // The window's client is 560 x 400 at x. The area is 398 x 298 at (21, 21), and row i is 300 x
    // 30 at y 21 + 37i, with the three fills in turn.
    explicit ScrollPage(std::int32_t x, bool software = true) {
        window = win::CreateWindowExW(0, "Recorder", "scroll", win::WS_POPUP | win::WS_VISIBLE, x, 0, 560, 400).value();
        tree->at(0).rect = {0, 0, 560, 400};
        Node a;
        a.rect = {21, 21, 398, 298};
        area = tree->push_node(0, std::move(a));
        for (int i = 0; i < 30; ++i) {
            Node r;
            r.variant = i % 3 == 0 ? "fill:accent" : i % 3 == 1 ? "fill:danger" : "fill:success";
            r.rect = {31, 21.0f + 37.0f * static_cast<float>(i), 300, 30};
            rows.push_back(tree->push_node(area, std::move(r)));
        }
        host = Host::create(tree, {}).value();
        // Passing false, as the composition test does, leaves the painter on the composition
        // surface's own scroll.
        host->painter.software = software ? 1 : 0;
        // Marking layout valid means no layout pass moves the hand-placed rows.
        host->frame.layout_valid = 1;
        host->scroll.dialog_scroll = {1, area, 0};
        host->scroll.show_dialog_bar = false;  // its thumb would move too: only the content counts here
    }
    // One scroll by `delta` DIPs, applied to the rows at once and to the pixels by the next frame.
    void scroll(float delta) {
        // The rows move at once; the pixels follow in the next frame through the pending move.
        for (std::uint32_t r : rows) tree->at(r).rect.y -= delta;
        host->scroll.dialog_scroll.offset += delta;
        // Adds to any move already pending, so two scrolls before a frame become one move by their
        // sum.
        host->scroll.pending_move =
            PendingMove{area, (host->scroll.pending_move ? host->scroll.pending_move->delta : 0) + delta};
        host->frame.geometry_moved = 1;
    }
};

// The scratch bitmaps of pixel moves: the rows kept of the 398 x 298 area.
std::vector<std::string> moves(const d2d::Trace& trace) { return trace.texts({"CreateBitmap(398x"}); }

// The largest difference of one colour channel between two windows' pixels.
int largest_difference(win::HWND a, win::HWND b) {
    // Images of different sizes or empty images give 256, more than any channel can differ, so the
    // caller's limit fails.
    const screen::Image pa = screen::window_pixels(a), pb = screen::window_pixels(b);
    if (pa.pixels.size() != pb.pixels.size() || pa.pixels.empty()) return 256;
    int worst = 0;
    // Compares the three low bytes of each pixel and leaves the top byte out.
    for (std::size_t i = 0; i < pa.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            worst = std::max(worst,
                             std::abs(static_cast<int>((pa.pixels[i] >> shift) & 0xFF) -
                                      static_cast<int>((pb.pixels[i] >> shift) & 0xFF)));
    return worst;
}

class ScrollMoves : public FrameMachine {};

TEST_F(ScrollMoves, TwoScrollsMoveThePixelsOnceAndLeaveWhatAFullPaintWould) {
    on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace& trace) {
        ScrollPage page(0);
        page.host->paint_frame(page.window);
        page.scroll(30);
        page.scroll(45);
        trace.clear();
        page.host->paint_frame(page.window);
        // 30 + 45 = 75, so the rows kept are 298 - 75 = 223 tall, copied through one scratch
        // bitmap of that height.
        EXPECT_EQ(moves(trace), (std::vector<std::string>{"CreateBitmap(398x223 format=87 alpha=3 options=0)"}))
            << "one move by the summed shift: 298 - 75 rows kept";
        EXPECT_FALSE(page.host->scroll.pending_move);
        EXPECT_FALSE(page.host->frame.geometry_moved);
        // The exposed strip runs from 319 - 75 = 244 down to the area's bottom at 319, across x 21
        // to 419.
        EXPECT_EQ(trace.texts({"PushAxisAlignedClip"}).front(), "PushAxisAlignedClip(21,244,419,319 aliased)")
            << "only the exposed strip is drawn";

        // A second page at x 600, scrolled by 75 with no pending move, is painted whole. Its
        // pixels must match the moved ones within 2.
        ScrollPage fresh(600);
        fresh.scroll(75);
        fresh.host->scroll.pending_move.reset();
        fresh.host->paint_frame(fresh.window);
        EXPECT_LE(largest_difference(page.window, fresh.window), 2);
    });
}

TEST_F(ScrollMoves, TheCompositionSurfaceScrollsItsOwnPixels) {
    on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace& trace) {
        ScrollPage page(0, false);
        page.host->paint_frame(page.window);
        page.scroll(30);
        page.scroll(45);
        trace.clear();
        page.host->paint_frame(page.window);
        // Here the composition surface shifts its own pixels by -75 over the area's device
        // rectangle, and only the strip is drawn.
        EXPECT_EQ(
            trace.texts({"IDCompositionSurface::Scroll"}),
            (std::vector<std::string>{"IDCompositionSurface::Scroll(21,21,419,319 clip 21,21,419,319 by 0,-75)"}));
        EXPECT_EQ(drawn(trace), (std::vector<DeviceRect>{{21, 244, 419, 319}})) << "only the exposed strip is drawn";

        ScrollPage fresh(600, false);
        fresh.scroll(75);
        fresh.host->scroll.pending_move.reset();
        fresh.host->paint_frame(fresh.window);
        EXPECT_LE(largest_difference(page.window, fresh.window), 2);

        // A surface that cannot scroll has its whole area drawn instead.
        d2d::inject("IDCompositionSurface::Scroll", d2d::E_FAIL);
        // The further 10 comes after the injected scroll failure.
        page.scroll(10);
        trace.clear();
        page.host->paint_frame(page.window);
        const auto draws = drawn(trace);
        ASSERT_FALSE(draws.empty());
        // The first draw covers the whole area, from (21, 21) to (419, 319).
        EXPECT_TRUE(draws.front().left <= 21 && draws.front().top <= 21 && draws.front().right >= 419 &&
                    draws.front().bottom >= 319);
    });
}

TEST_F(ScrollMoves, AShiftOfTheAreasHeightRepaintsTheWholeArea) {
    on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace& trace) {
        ScrollPage page(0);
        page.host->paint_frame(page.window);
        // A shift of the whole 298-DIP height keeps no rows, so no bitmap is made and the whole
        // area is drawn.
        page.scroll(298);
        trace.clear();
        page.host->paint_frame(page.window);
        EXPECT_TRUE(moves(trace).empty()) << "no pixels moved";
        DeviceRect clip;
        const auto clips = trace.texts({"PushAxisAlignedClip"});
        ASSERT_FALSE(clips.empty());
        // Reads the four edges of the first clip pushed.
        ASSERT_EQ(std::sscanf(clips.front().c_str(), "PushAxisAlignedClip(%d,%d,%d,%d", &clip.left, &clip.top,
                              &clip.right, &clip.bottom),
                  4);
        EXPECT_TRUE(clip.left <= 21 && clip.top <= 21 && clip.right >= 419 && clip.bottom >= 319)
            << clips.front() << ": the whole area is drawn";
        ScrollPage fresh(600);
        fresh.scroll(298);
        fresh.host->scroll.pending_move.reset();
        fresh.host->paint_frame(fresh.window);
        EXPECT_LE(largest_difference(page.window, fresh.window), 2);
    });
}

// Runs with FT_PROBE set in a test of its own (the switch is read once per process).
TEST_F(HostFrames, ProbeLinesOfAFrameWithoutDamage) {
    // probe::enabled is read once per process, so this test only runs in a process started with
    // FT_PROBE set.
    if (!probe::enabled()) GTEST_SKIP() << "needs FT_PROBE";
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Scene scene(*this, {0, 0, 560, 400});
        frame(scene, trace);
        ::testing::internal::CaptureStderr();
        // A frame with no damage prints exactly three lines: an empty merged list, the split
        // times, and the paint times with zero parts.
        frame(scene, trace);
        const std::string lines = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::regex_match(
            lines,
            std::regex("PROBE merged: \\[\\] forced\\+marked from RECT \\{ left: 0, top: 0, right: 0, bottom: 0 \\}\n"
                       "PROBE split: root parts [0-9.]+ layer [0-9.]+\n"
                       "PROBE paint: move [0-9.]+ begin [0-9.]+ layout [0-9.]+ record [0-9.]+ damage [0-9.]+ "
                       "draw [0-9.]+ \\(0 parts, 0 px\\) present [0-9.]+ total [0-9.]+ groups [0-9]+\n")))
            << lines;
        ::testing::internal::CaptureStderr();
        scene.page->tree->at(scene.page->buttons[0]).flags |= flags::HOVER;
        // The forced rectangle then shows in the merged line with its edges.
        scene.host->frame.forced_damage.push_back({400, 300, 410, 310});
        frame(scene, trace);
        const std::string forced = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::regex_search(forced,
                                      std::regex("PROBE merged: \\[.*RECT \\{ left: 400, top: 300, right: 410, "
                                                 "bottom: 310 \\}\\]")))
            << forced;
    });
}

}  // namespace host_frames
}  // namespace ft::ds
