// A page of the selection and value controls (every catalogue state of the icon tile, value box,
// segmented control, tabs, slider, chip and entry row), and one of the window kinds (confirm dialog,
// popup window, scrim), at scale 1.5 (144 DPI), each painted by the kit
// in the record pass and in the direct pass into pixels, each reported with its ratio to raw Cairo
// drawing the same work in the same run: the kit's own operation list replayed with plain Cairo
// calls, shadows from blurred masks made once, stroke icons from paths made once and glow borders
// blurred on every pass (see op_replay.h).
#include <benchmark/benchmark.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/registry.h"
#include "kit_raw.h"
#include "op_replay.h"

namespace {

using namespace ft;
constexpr float kScale = 1.5f;
constexpr float kWidth = 1400;
constexpr std::string_view controls[] = {"icon", "valuebox", "segmented", "tabs", "slider", "chip", "entry-row"};
constexpr std::string_view windows[] = {"dialog-confirm", "popup-window", "scrim"};

// ---- the page ------------------------------------------------------------------------------------

ds::BuildProps props_for(std::string_view tag) {
    ds::BuildProps p;
    const auto text = [](std::string_view s) { return ds::NodeText{ds::NodeText::Static{s}}; };
    if (tag == "segmented" || tag == "tabs") p.texts = {text("Light"), text("Dark"), text("System")};
    if (tag == "chip") {
        p.label = text("Created");
        p.icon = "filter";
        p.texts = {text("128")};
    }
    if (tag == "slider" || tag == "valuebox") p.value = 30;
    return p;
}

struct Page {
    ds::Tree tree;
    ds::Environment env;
};

Page make_page(std::span<const std::string_view> tags, float height) {
    Page page;
    page.env.dpi = 144;
    ds::Node& root = page.tree.at(0);
    root.layout.direction = ds::Direction::Row;
    root.layout.wrap = true;
    root.layout.gap = 16;
    root.layout.line_gap = 16;
    root.layout.padding = ds::Sides::all(16);
    for (std::string_view tag : tags) {
        const ds::ElementSpec* spec = ds::registry::find_spec(tag);
        for (std::string_view variant : spec->variants) {
            const std::uint32_t n = spec->build(page.tree, 0, props_for(tag));
            spec->set_variant(page.tree, n, variant);
        }
    }
    layout::layout_tree(page.tree, page.env, kWidth, height);
    return page;
}

// ---- raw Cairo -----------------------------------------------------------------------------------

void run(benchmark::State& state, bool record, std::span<const std::string_view> tags, float height) {
    const Page page = make_page(tags, height);
    bench::page_against_cairo(state, page.tree, page.env, kWidth, height, kScale, record);
}

void BM_ControlsPageDirect(benchmark::State& state) { run(state, false, controls, 1400); }
void BM_ControlsPageRecord(benchmark::State& state) { run(state, true, controls, 1400); }
void BM_WindowsPageDirect(benchmark::State& state) { run(state, false, windows, 3000); }
void BM_WindowsPageRecord(benchmark::State& state) { run(state, true, windows, 3000); }
BENCHMARK(BM_ControlsPageDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ControlsPageRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowsPageDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowsPageRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
