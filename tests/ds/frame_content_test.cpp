// A frame's content (the order of its parts, the veil of a disabled window, the scroll bars and
// their thumbs), the damage rectangle arithmetic, the probe switch and the lengths of effects.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ui/ds/paint/damage.h"
#include "ds/frame_fixture.h"

namespace ft::ds {
namespace {

using testing::FrameMachine;
using testing::Scene;

// Stands in for the controls' bar painter: the thumb in one colour.
void thumb_painter(Painter& p, Rect, Rect thumb, std::uint16_t state, const Theme&, std::uint32_t) {
    p.fill_solid(thumb, Color::hex(state ? 0xFFFFFF : 0x808080));
}

// The record entries of one record pass of the host's content, as (key, occurrence) pairs.
std::vector<std::pair<std::int32_t, std::uint32_t>> record_parts(Host& host, win::HWND window,
                                                                 std::optional<Color>* veil = nullptr) {
    PaintRecord::begin(host.painter, {0, 0, 560, 400}, 0);
    const auto colour = host.paint_content(window, 1, 560, 400);
    if (veil) *veil = colour;
    std::vector<std::pair<std::int32_t, std::uint32_t>> out;
    for (const RecordEntry& e : PaintRecord::finish(host.painter)) out.emplace_back(e.key, e.occurrence);
    return out;
}

class FrameContent : public FrameMachine {};

TEST_F(FrameContent, BackgroundTreeBarsThenTheVeilOnlyInSoftware) {
    struct Case {
        const char* name;
        bool enabled, high_contrast, software;
        bool veil_colour, veil_part;
    };
    const Case cases[] = {
        {"enabled", true, false, true, false, false},
        {"disabled, software", false, false, true, true, true},
        {"disabled, composition", false, false, false, true, false},
        {"disabled, high contrast", false, true, true, false, false},
    };
    for (const Case& c : cases) {
        on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
            Environment env;
            env.high_contrast = c.high_contrast ? 1 : 0;
            Scene scene(*this, {0, 0, 560, 400}, env);
            Host& host = *scene.host;
            host.scrollbar_painter = &thumb_painter;
            host.painter.software = c.software ? 1 : 0;
            host.scroll.first_area = {1, scene.page->buttons[1], 0, 1000};
            host.scroll.list_area = {1, scene.page->buttons[0], 0, 500};
            win::EnableWindow(scene.window, c.enabled);
            std::optional<Color> veil;
            const auto parts = record_parts(host, scene.window, &veil);
            ASSERT_GE(parts.size(), 4u) << c.name;
            EXPECT_EQ(parts.front(), std::make_pair(-1, 1u)) << c.name << ": the background first";
            EXPECT_GE(parts[1].first, 0) << c.name << ": then the tree";
            std::vector<std::pair<std::int32_t, std::uint32_t>> tail;
            for (auto p : parts)
                if (p.first == -1 && p.second > 1) tail.push_back(p);
            std::vector<std::pair<std::int32_t, std::uint32_t>> expected{{-1, 3u}, {-1, 5u}};
            if (c.veil_part) expected.push_back({-1, 6u});
            EXPECT_EQ(tail, expected) << c.name;
            EXPECT_EQ(parts[parts.size() - tail.size()], tail.front()) << c.name << ": the bars come after the tree";
            EXPECT_EQ(veil.has_value(), c.veil_colour) << c.name;
            if (veil) {
                EXPECT_EQ(*veil, palette::dark().scrim);
            }
        });
    }
}

TEST_F(FrameContent, BarsShowOverHalfAPixelOfOverflowWithThumbsInsideTheirTracks) {
    on_ui_thread(d2d::Backend::Trace, [&](d2d::Trace&) {
        Scene scene(*this, {0, 0, 560, 400});
        Host& host = *scene.host;
        const Rect r = scene.page->tree->at(scene.page->buttons[0]).rect;
        host.scroll.list_area = {1, scene.page->buttons[0], 0, r.h + 0.5f};
        EXPECT_FALSE(host.scroll.list_scrollbar(host.tree.get()));
        host.scroll.list_area.content = r.h + 0.6f;
        auto bar = host.scroll.list_scrollbar(host.tree.get());
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->track, (Rect{r.x + r.w - 10, r.y, 10, r.h}));
        EXPECT_GE(bar->thumb.h, std::min(24.0f, r.h));

        // A track shorter than 24 DIPs: the thumb fills it and stays inside at either end.
        ASSERT_LT(r.h, 60);
        for (float offset : {0.0f, 1000.0f - r.h}) {
            host.scroll.list_area = {1, scene.page->buttons[0], offset, 1000};
            Rect short_track = r;
            scene.page->tree->at(scene.page->buttons[0]).rect.h = 20;
            bar = host.scroll.list_scrollbar(host.tree.get());
            scene.page->tree->at(scene.page->buttons[0]).rect = short_track;
            ASSERT_TRUE(bar);
            EXPECT_EQ(bar->thumb.h, 20) << offset;
            EXPECT_GE(bar->thumb.y, bar->track.y) << offset;
            EXPECT_LE(bar->thumb.y + bar->thumb.h, bar->track.y + bar->track.h) << offset;
        }
        // The same rule for the horizontal bars of the scroll areas.
        scene.page->tree->at(scene.page->buttons[1]).rect.w = 20;
        host.scroll.first_area = {1, scene.page->buttons[1], 480, 500};
        bar = host.scroll.area_scrollbar(host.tree.get(), host.scroll.first_area);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->thumb.w, 20);
        EXPECT_LE(bar->thumb.x + bar->thumb.w, bar->track.x + bar->track.w);
    });
}

TEST(ThumbLength, ProportionalAtLeast24AndNeverLongerThanTheTrack) {
    struct Case {
        float view, content, length;
    };
    for (const Case c : {Case{400, 800, 200}, Case{400, 100000, 24}, Case{20, 100, 20}, Case{10, 10.6f, 10}})
        EXPECT_FLOAT_EQ(thumb_length(c.view, c.content), c.length) << c.view << " " << c.content;
}

TEST(Damage, MergeRects) {
    struct Case {
        const char* name;
        std::vector<DeviceRect> in, out;
    };
    std::vector<DeviceRect> nine, eight;
    for (int i = 0; i < 9; ++i) nine.push_back({i * 20, 0, i * 20 + 10, 10});
    eight.assign(nine.begin(), nine.begin() + 8);
    const Case cases[] = {
        {"touching edges merge", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
        {"a gap of one pixel keeps them apart", {{0, 0, 10, 10}, {11, 0, 20, 10}}, {{0, 0, 10, 10}, {11, 0, 20, 10}}},
        {"nine come back as one", nine, {{0, 0, 170, 10}}},
        {"eight come back as eight", eight, eight},
        {"outside the surface is dropped, across its edge cut",
         {{300, 0, 310, 10}, {-5, 190, 10, 250}},
         {{0, 190, 10, 200}}},
        {"a merge can make a later one touch", {{0, 0, 10, 10}, {30, 0, 40, 10}, {5, 0, 35, 5}}, {{0, 0, 40, 10}}},
        {"empty stays empty", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(damage::merge_rects(c.in, {0, 0, 200, 200}), c.out) << c.name;
}

TEST(Damage, SubtractNextAndOutsideRects) {
    std::vector<DeviceRect> pieces;
    damage::subtract_next({0, 0, 100, 100}, {40, 40, 60, 60}, pieces);
    EXPECT_EQ(pieces,
              (std::vector<DeviceRect>{{0, 0, 100, 40}, {0, 60, 100, 100}, {0, 40, 40, 60}, {60, 40, 100, 60}}));
    pieces.clear();
    damage::subtract_next({0, 0, 10, 10}, {10, 0, 20, 10}, pieces);
    EXPECT_EQ(pieces, (std::vector<DeviceRect>{{0, 0, 10, 10}})) << "touching is not overlapping";
    pieces.clear();
    damage::subtract_next({5, 5, 8, 8}, {0, 0, 10, 10}, pieces);
    EXPECT_TRUE(pieces.empty());

    const DeviceRect covered[] = {{0, 0, 60, 100}, {50, 0, 100, 100}};
    EXPECT_FALSE(damage::outside_rects(covered, {0, 0, 100, 100}));
    const DeviceRect gap[] = {{0, 0, 60, 100}, {61, 0, 100, 100}};
    EXPECT_TRUE(damage::outside_rects(gap, {0, 0, 100, 100}));
    EXPECT_TRUE(damage::outside_rects({}, {0, 0, 1, 1}));
}

TEST(Probe, ReadOnceAndOnForAnEmptyValue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process each: the switch is read once
    EXPECT_EXIT(
        {
            ::setenv("FT_PROBE", "", 1);
            const bool first = probe::enabled();
            ::unsetenv("FT_PROBE");
            std::exit(first && probe::enabled() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            ::unsetenv("FT_PROBE");
            const bool first = probe::enabled();
            ::setenv("FT_PROBE", "1", 1);
            std::exit(!first && !probe::enabled() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(EffectFinished, LengthsRepetitionAndHeldNodes) {
    using motion::EffectRun;
    struct Case {
        const char* name;
        EffectRun run;
        double now;
        std::uint8_t settle, off;
        bool held, finished;
        float phase;
    };
    auto run = [](std::uint8_t kind) {
        EffectRun r;
        r.kind = kind;
        r.node = 7;
        return r;
    };
    EffectRun steps = run(3);
    steps.steps = 5;
    EffectRun long0 = run(0);
    long0.long_run = 1;
    EffectRun finite = run(2);
    finite.finite = 1;
    EffectRun stopped = run(2);
    stopped.stopped = 1;
    stopped.stop_time = 4500;
    const Case cases[] = {
        {"kind 0 at 3,500", run(0), 3500, 0, 0, false, true, 1},
        {"kind 0 long at 3,500", long0, 3500, 0, 0, false, false, 0.7f},
        {"kind 0 held never ends", run(0), 8750, 0, 0, true, false, 0.5f},
        {"kind 1 held repeats over 3,000", run(1), 4500, 0, 0, true, false, 0.5f},
        {"kind 2 repeats while not settling", run(2), 4500, 0, 0, false, false, 0.5f},
        {"kind 2 settling ends", run(2), 3000, 1, 0, false, true, 1},
        {"kind 2 stopped repeats", stopped, 99999, 1, 0, false, false, 0.5f},
        {"kind 2 finite ends", finite, 3000, 0, 0, false, true, 1},
        {"kind 3 of 5 steps at 899", steps, 899, 0, 0, false, false, 899.0f / 900},
        {"kind 3 of 5 steps at 900", steps, 900, 0, 0, false, true, 1},
        {"kind 4 at once", run(4), 0, 0, 0, false, true, 1},
        {"kind 5 half way", run(5), 2000, 0, 0, false, false, 0.5f},
        {"kind 6 at 4,500", run(6), 4500, 0, 0, false, true, 1},
        {"animations off", run(5), 0, 0, 1, false, true, 1},
        {"before the start", run(5), -100, 0, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        std::unordered_set<std::uint32_t> held;
        if (c.held) held.insert(7);
        const auto got = motion::effect_finished(held, c.settle, c.run, c.now, c.off);
        EXPECT_EQ(got.finished, c.finished) << c.name;
        EXPECT_NEAR(got.phase, c.phase, 1e-6) << c.name;
    }
}

}  // namespace
}  // namespace ft::ds
