// The twelve setting cards of the catalogue as one page at scale 1.5 (144 DPI), painted by the kit
// in the record pass and in the direct pass into pixels, each reported with its ratio to raw Cairo
// drawing the same work in the same run (fills, strokes, layers, glyph runs, shadows, icons and
// glow borders; see op_replay.h) (goal: at most 1.3 ×). And one frame of the monitoring card in which only its orb moved: the damage the two
// frames' paint records give (the orb keeps an entry of its own) and the time to repaint it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "core/ui/ds/elements/cards.h"
#include "core/ui/ds/elements/shell.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/registry.h"
#include "kit_raw.h"
#include "op_replay.h"

namespace {

using namespace ft;
constexpr float kScale = 1.5f;
constexpr float kWidth = 700, kHeight = 1700;

struct Page {
    ds::Tree tree;
    ds::Environment env;
};

Page setting_cards() {
    Page page;
    page.env.dpi = 144;
    ds::Node& root = page.tree.at(0);
    root.layout.direction = ds::Direction::Column;
    root.layout.gap = 12;
    root.layout.padding = ds::Sides::all(16);
    const ds::ElementSpec* spec = ds::registry::find_spec("setting-card");
    for (std::string_view variant : spec->variants) ds::build_setting_card_specimen(page.tree, 0, variant);
    layout::layout_tree(page.tree, page.env, kWidth, kHeight);
    return page;
}

void run(benchmark::State& state, bool record) {
    const Page page = setting_cards();
    bench::page_against_cairo(state, page.tree, page.env, kWidth, kHeight, kScale, record);
}

void BM_SettingCardsDirect(benchmark::State& state) { run(state, false); }
void BM_SettingCardsRecord(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_SettingCardsDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingCardsRecord)->Unit(benchmark::kMicrosecond);

// ---- one orb frame of the monitoring card ----------------------------------------------------------

std::vector<ds::RecordEntry> recorded(bench::KitPainter& kp, const Page& page, const ds::Theme& theme) {
    kp.p.record.emplace();
    kp.p.record->surface = kp.p.target_rect;
    ds::paint::paint_tree(kp.p, page.tree, theme, std::nullopt);
    std::vector<ds::RecordEntry> entries = kp.p.record->entries;
    kp.p.record.reset();
    return entries;
}

void BM_MonitoringOrbFrame(benchmark::State& state) {
    Page page;
    page.env.dpi = 144;
    page.tree.at(0).layout.padding = ds::Sides::all(16);
    ds::BuildProps on;
    on.value = 1;
    const std::uint32_t card = ds::monitoring::build(page.tree, 0, on);
    layout::layout_tree(page.tree, page.env, 400, 200);

    bench::KitPainter kp(400, 200, kScale);
    kp.p.target_rect = {0, 0, static_cast<std::int32_t>(400 * kScale), static_cast<std::int32_t>(200 * kScale)};
    motion::Transitions transitions;
    const std::vector<ds::EffectPhase> before = {{5, card, 0.30f}}, after = {{5, card, 0.31f}};
    const ds::Theme first = ds::theme::for_frame(page.env, before, transitions);
    const ds::Theme second = ds::theme::for_frame(page.env, after, transitions);
    const std::vector<ds::DeviceRect> damage =
        ds::PaintRecord::damage(recorded(kp, page, first), recorded(kp, page, second), kp.p.target_rect);

    // The union of the damage (the orb entry's old and new bounds), in DIPs, as the frame repaints it.
    ds::DeviceRect u{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (const ds::DeviceRect& d : damage)
        u = {std::min(u.left, d.left), std::min(u.top, d.top), std::max(u.right, d.right),
             std::max(u.bottom, d.bottom)};
    const double damaged_px = double(u.right - u.left) * double(u.bottom - u.top);
    const ds::Rect clip{u.left / kScale, u.top / kScale, (u.right - u.left) / kScale, (u.bottom - u.top) / kScale};
    const ds::Rect c = page.tree.at(card).rect;

    double seconds = 0;
    bool odd = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        kp.p.context->BeginDraw();
        kp.p.visible = clip;
        kp.p.push_clip(clip);
        ds::paint::paint_tree(kp.p, page.tree, odd ? second : first, std::nullopt);
        kp.p.pop_clip();
        (void)kp.p.context->EndDraw();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        odd = !odd;
    }
    state.counters["damage_rects"] = static_cast<double>(damage.size());
    state.counters["damaged_px"] = damaged_px;
    state.counters["card_px"] = double(c.w * kScale) * double(c.h * kScale);
    state.counters["repaint_us"] = seconds * 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MonitoringOrbFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
