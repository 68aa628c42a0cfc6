// The window host: how it is made and released, and its frame paint on a headless window with the
// drawing layer traced. What a frame drew is read from the trace: every damaged rectangle begins
// one draw on the window's composition surface.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>

#include "core/ui/ds/paint/damage.h"
#include "ds/frame_fixture.h"
#include "plat/display.h"

namespace ft::ds {
namespace {

using testing::FrameMachine;
using testing::Scene;
using testing::TestPage;

// The rectangles a frame began drawing on the window's composition surface.
std::vector<DeviceRect> drawn(const d2d::Trace& trace) {
    std::vector<DeviceRect> out;
    for (const std::string& t : trace.texts({"IDCompositionSurface::BeginDraw("})) {
        DeviceRect r;
        if (std::sscanf(t.c_str(), "IDCompositionSurface::BeginDraw(%d,%d,%d,%d)", &r.left, &r.top, &r.right, &r.bottom) == 4)
            out.push_back(r);
    }
    return out;
}

// One frame, and what it drew.
std::vector<DeviceRect> frame(Scene& scene, d2d::Trace& trace) {
    trace.clear();
    scene.host->paint_frame(scene.window);
    return drawn(trace);
}

std::optional<DeviceRect> record_bounds(const Host& host, std::uint32_t node) {
    for (const RecordEntry& e : host.previous_record)
        if (e.key == static_cast<std::int32_t>(node)) return e.bounds;
    return std::nullopt;
}

class HostLife : public FrameMachine {};

TEST_F(HostLife, AFailingDeviceOrContextFailsCreationAndReleasesTheTree) {
    const std::pair<const char*, std::vector<const char*>> cases[] = {
        {"no device", {"D3D11CreateDevice(HARDWARE)", "D3D11CreateDevice(WARP)"}},
        {"no device context", {"CreateDeviceContext"}},
    };
    for (const auto& [name, calls] : cases) {
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
            for (const char* call : calls) d2d::inject(call, d2d::E_FAIL, 4);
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
        EXPECT_FALSE(host.focus || host.hover || host.pressed || host.key_pressed || host.caret_since);
        EXPECT_FALSE(host.dialog_scroll.active);
        EXPECT_TRUE(host.previous_record.empty());
        EXPECT_EQ(host.last_client_size, (ClientSize{0, 0}));
        EXPECT_FALSE(host.layout_valid);
        EXPECT_FALSE(host.clock.has_thread());
        made->reset();
        EXPECT_TRUE(watch.expired());
    });
}

TEST_F(HostLife, AnAnimatingFrameStartsTheClockAndReleaseJoinsIt) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Scene scene(*this, {0, 0, 560, 400});
        scene.host->effect_state.effects.push_back({0, 0, effect_kind::HOVER_GLOW, 0, 0, 0, scene.page->buttons[0], 0});
        scene.host->paint_frame(scene.window);
        EXPECT_TRUE(scene.host->clock.running());
        scene.host.reset();  // must join the clock's thread, not leave it behind
    });
}

class HostFrames : public FrameMachine {};

TEST_F(HostFrames, FirstFrameAndSizeChangeAreFullAnUnchangedFrameDrawsNothing) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Scene scene(*this, {0, 0, 560, 400});
        EXPECT_EQ(frame(scene, trace), (std::vector<DeviceRect>{{0, 0, 560, 400}}));
        EXPECT_TRUE(frame(scene, trace).empty());
        ASSERT_TRUE(win::SetWindowPos(scene.window, 0, 0, 0, 600, 420, win::SWP_NOACTIVATE).ok());
        scene.host->layout_valid = 0;
        EXPECT_EQ(frame(scene, trace), (std::vector<DeviceRect>{{0, 0, 600, 420}}));
        EXPECT_EQ(scene.host->last_client_size, (ClientSize{600, 420}));
    });
}

TEST_F(HostFrames, AHoverRedrawsOnlyTheButtonAndASwappedOrderTheWholeClient) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Scene scene(*this, {0, 0, 560, 400});
        frame(scene, trace);
        const std::uint32_t button = scene.page->buttons[1];
        const auto before = record_bounds(*scene.host, button);
        ASSERT_TRUE(before);
        scene.page->tree->at(button).flags |= flags::HOVER;
        frame(scene, trace);  // the colour starts its transition
        scene.host->frame_time = scene.host->last_frame_time + 1000;  // the colour has arrived
        EXPECT_EQ(frame(scene, trace), (std::vector<DeviceRect>{*before}));
        EXPECT_TRUE(frame(scene, trace).empty());

        auto& children = scene.page->tree->at(0).children;
        std::swap(children[0], children[2]);
        EXPECT_EQ(frame(scene, trace), (std::vector<DeviceRect>{{0, 0, 560, 400}}));
    });
}

TEST_F(HostFrames, ForcedAndUpdateRectanglesJoinTheDamage) {
    struct Case {
        const char* name;
        int forced, invalidated;  // small disjoint rectangles of each sort
        bool whole_update;        // the update region covers the client
        std::vector<DeviceRect> damage;
    };
    const auto square = [](int i) { return DeviceRect{10 + 50 * i, 300, 20 + 50 * i, 310}; };
    const Case cases[] = {
        {"three update rectangles", 0, 3, false, {square(0), square(1), square(2)}},
        {"five update rectangles: the paint rectangle", 0, 5, false, {{10, 300, 220, 310}}},
        {"eight forced rectangles", 8, 0, false,
         {square(0), square(1), square(2), square(3), square(4), square(5), square(6), square(7)}},
        {"nine forced rectangles: their bounds", 9, 0, false, {{10, 300, 420, 310}}},
        {"an update covering the client adds nothing", 0, 0, true, {}},
    };
    for (const Case& c : cases) {
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
            Scene scene(*this, {0, 0, 560, 400});
            frame(scene, trace);
            for (int i = 0; i < c.forced; ++i) scene.host->forced_damage.push_back(square(i));
            for (int i = 0; i < c.invalidated; ++i) {
                const DeviceRect r = square(i);
                const win::RECT rect{r.left, r.top, r.right, r.bottom};
                win::InvalidateRect(scene.window, &rect, false);
            }
            if (c.whole_update) win::InvalidateRect(scene.window, nullptr, false);
            auto got = frame(scene, trace);
            std::sort(got.begin(), got.end(), [](const DeviceRect& a, const DeviceRect& b) { return a.left < b.left; });
            EXPECT_EQ(got, c.damage) << c.name;
            EXPECT_TRUE(scene.host->forced_damage.empty()) << c.name;
        });
    }
}

TEST_F(HostFrames, AnEmptyWindowLaysOutAtOnePixelAndDrawsNothing) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Scene scene(*this, {0, 0, 0, 0});
        EXPECT_TRUE(frame(scene, trace).empty());
        EXPECT_EQ(scene.page->tree->at(0).rect.w, 1.0f);
        EXPECT_EQ(scene.host->last_client_size, (ClientSize{0, 0}));
    });
}

TEST_F(HostFrames, AFailedEndOfDrawingReplacesThePainterAndTheNextFrameIsFull) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Scene scene(*this, {0, 0, 560, 400});
        frame(scene, trace);
        const auto old_context = scene.host->painter.own_context;
        scene.page->tree->at(scene.page->buttons[0]).flags |= flags::HOVER;
        d2d::inject("IDCompositionSurface::EndDraw", d2d::E_FAIL);
        EXPECT_EQ(frame(scene, trace).size(), 1u);
        EXPECT_NE(scene.host->painter.own_context, old_context) << "a new painter";
        EXPECT_TRUE(scene.host->full_repaint);
        EXPECT_EQ(frame(scene, trace), (std::vector<DeviceRect>{{0, 0, 560, 400}}));
        EXPECT_FALSE(scene.host->full_repaint);
    });
}

TEST(Caret, ShowsByItsBlinkPhase) {
    struct Case {
        std::int64_t elapsed;
        std::uint32_t blink;
        bool visible;
    };
    const Case cases[] = {
        {0, 530, true},    {529, 530, true},  {530, 530, false},    {1060, 530, true}, {4999, 500, false},
        {5000, 500, true}, {7000, 530, true}, {530, 0, true},       {530, 0xFFFFFFFF, true},
        {-20, 530, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caret_phase_visible(c.elapsed, c.blink), c.visible) << c.elapsed << " " << c.blink;
}

TEST_F(HostFrames, OnlyAnEditableFocusGetsABlinkingCaret) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Scene scene(*this, {0, 0, 560, 400});
        Tree& tree = *scene.page->tree;
        const std::pair<const char*, const char*> cases[] = {
            {"textarea", "", }, {"input-text", ""}, {"input-text", "readonly"}, {"btn-primary", ""}};
        for (const auto& [tag, variant] : cases) {
            Node n;
            n.tag = tag;
            n.variant = variant;
            const std::uint32_t at = tree.push_node(0, std::move(n));
            scene.host->focus = at;
            scene.host->caret_since.reset();
            scene.host->restart_caret_blink(scene.window);
            const bool blinks = std::string_view(tag) != "btn-primary" && std::string_view(variant) != "readonly";
            EXPECT_EQ(scene.host->caret_since.has_value(), blinks) << tag << " " << variant;
            if (blinks) {
                EXPECT_EQ(scene.host->caret_element, at);
            }
        }
    });
}

// Runs with FT_PROBE set in a test of its own (the switch is read once per process).
TEST_F(HostFrames, ProbeLinesOfAFrameWithoutDamage) {
    if (!probe::enabled()) GTEST_SKIP() << "needs FT_PROBE";
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace& trace) {
        Scene scene(*this, {0, 0, 560, 400});
        frame(scene, trace);
        ::testing::internal::CaptureStderr();
        frame(scene, trace);
        const std::string lines = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::regex_match(
            lines, std::regex("PROBE merged: \\[\\] forced\\+marked from RECT \\{ left: 0, top: 0, right: 0, bottom: 0 \\}\n"
                              "PROBE split: root parts [0-9.]+ layer [0-9.]+\n"
                              "PROBE paint: move [0-9.]+ begin [0-9.]+ layout [0-9.]+ record [0-9.]+ damage [0-9.]+ "
                              "draw [0-9.]+ \\(0 parts, 0 px\\) present [0-9.]+ total [0-9.]+ groups [0-9]+\n")))
            << lines;
        ::testing::internal::CaptureStderr();
        scene.page->tree->at(scene.page->buttons[0]).flags |= flags::HOVER;
        scene.host->forced_damage.push_back({400, 300, 410, 310});
        frame(scene, trace);
        const std::string forced = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::regex_search(forced, std::regex("PROBE merged: \\[.*RECT \\{ left: 400, top: 300, right: 410, "
                                                         "bottom: 310 \\}\\]")))
            << forced;
    });
}

}  // namespace
}  // namespace ft::ds
