// Laying out element trees with the stored fonts, and laying out one label, each reported with its
// ratio to raw HarfBuzz shaping the same texts in the same run:
//  - a 1,000-node tree (rows, columns, wrapping rows, a third of the nodes with text) with empty
//    text caches (every iteration's texts are new), and again with warm caches;
//  - the measure pass of a wizard-sized page (560 DIPs, about 150 nodes) at text scale 1 and 2.25;
//  - text::layout_text of one 60-character label not seen before.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ui/ds/layout.h"
#include "raw_shaper.h"

namespace {

using namespace ft;
using Clock = std::chrono::steady_clock;

// ---- raw HarfBuzz -----------------------------------------------------------------------------

using bench::RawShaper;

RawShaper& shaper() { return RawShaper::shared(); }

// ---- trees ----------------------------------------------------------------------------------------

const char* const kPhrases[] = {
    "Install",
    "Ferntracker records which process created each file",
    "Change folder",
    "C:\\Program Files\\Ferntracker",
    "Start Ferntracker when Windows starts",
    "Cancel",
    "Details",
    "The service could not be stopped in time. Setup will try again.",
    "Open Ferntracker",
    "Back",
};

ds::Node box(ds::SizeSpec w, ds::SizeSpec h, ds::Direction d) {
    ds::Node n;
    n.layout.width = w;
    n.layout.height = h;
    n.layout.direction = d;
    return n;
}

// A page of sections: each a column with a heading, rows of a label and a wrapping description,
// and a wrapping row of chips. About a third of the nodes hold text; `salt` makes every text new.
struct Page {
    ds::Tree tree;
    std::vector<std::string> texts;
};

Page make_page(std::size_t target_nodes, std::uint64_t salt) {
    Page p;
    ds::Tree& t = p.tree;
    const auto root = t.push_node(0, box(ds::SizeSpec::fill(), ds::SizeSpec::fit(), ds::Direction::Column));
    t.nodes[root].layout.padding = ds::Sides::all(24);
    t.nodes[root].layout.gap = 12;
    std::size_t k = 0;
    const auto text = [&](ds::Node& n, bool wrap) {
        std::string s = kPhrases[k++ % std::size(kPhrases)];
        if (salt != 0) s += " " + std::to_string(salt) + "." + std::to_string(k);
        p.texts.push_back(s);
        n.text = ds::NodeText{ds::NodeText::Owned{std::move(s)}};
        n.layout.wrap_text = wrap;
    };
    while (t.size() < target_nodes) {
        const auto section = t.push_node(root, box(ds::SizeSpec::fill(), ds::SizeSpec::fit(), ds::Direction::Column));
        t.nodes[section].layout.gap = 8;
        ds::Node heading = box(ds::SizeSpec::fit(), ds::SizeSpec::fit(), ds::Direction::Stack);
        heading.layout.text_style = text::Style::named(text::Style::Kind::SectionTitle);
        text(heading, false);
        t.push_node(section, std::move(heading));
        for (int r = 0; r < 3; ++r) {
            const auto row = t.push_node(section, box(ds::SizeSpec::fill(), ds::SizeSpec::fit(), ds::Direction::Row));
            t.nodes[row].layout.gap = 12;
            t.nodes[row].layout.align = ds::Align::Center;
            ds::Node name = box(ds::SizeSpec::fit(), ds::SizeSpec::fit(), ds::Direction::Stack);
            text(name, false);
            t.push_node(row, std::move(name));
            const auto cell = t.push_node(row, box(ds::SizeSpec::fill(), ds::SizeSpec::fit(), ds::Direction::Column));
            ds::Node desc = box(ds::SizeSpec::fill(), ds::SizeSpec::fit(), ds::Direction::Stack);
            text(desc, true);
            t.push_node(cell, std::move(desc));
            t.push_node(row, box(ds::SizeSpec::fixed(16), ds::SizeSpec::fixed(16), ds::Direction::Stack));
        }
        const auto chips = t.push_node(section, box(ds::SizeSpec::fill(), ds::SizeSpec::fit(), ds::Direction::Row));
        t.nodes[chips].layout.wrap = true;
        t.nodes[chips].layout.gap = 6;
        for (int c = 0; c < 4; ++c) {
            const auto chip = t.push_node(chips, box(ds::SizeSpec::fit(), ds::SizeSpec::fit(), ds::Direction::Row));
            t.nodes[chip].layout.padding = ds::Sides{4, 10, 4, 10};
            ds::Node label = box(ds::SizeSpec::fit(), ds::SizeSpec::fit(), ds::Direction::Stack);
            label.layout.text_style = text::Style::named(text::Style::Kind::Chip);
            text(label, false);
            t.push_node(chip, std::move(label));
            t.push_node(chip, box(ds::SizeSpec::fixed(12), ds::SizeSpec::fixed(12), ds::Direction::Stack));
        }
    }
    return p;
}

void report_ratio(benchmark::State& state, double kit, double raw) {
    state.counters["kit_ms"] = benchmark::Counter(kit * 1e3 / static_cast<double>(state.iterations()));
    state.counters["harfbuzz_ms"] = benchmark::Counter(raw * 1e3 / static_cast<double>(state.iterations()));
    state.counters["ratio_vs_harfbuzz"] = kit / raw;
}

// Pages whose texts are all new, laid out once each; raw HarfBuzz shapes the same texts.
void run_cold(benchmark::State& state, std::size_t nodes, const ds::Environment& env, float width) {
    layout::use_interface_language();
    std::uint64_t salt = 1;
    double kit = 0, raw = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Page page = make_page(nodes, salt++);
        state.ResumeTiming();
        const auto start = Clock::now();
        layout::layout_tree(page.tree, env, width, 100000);
        kit += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        raw += shaper().seconds(page.texts);
        state.ResumeTiming();
    }
    report_ratio(state, kit, raw);
}

void BM_LayoutTree1000Cold(benchmark::State& state) { run_cold(state, 1000, ds::Environment{}, 800); }
BENCHMARK(BM_LayoutTree1000Cold)->Unit(benchmark::kMillisecond);

void BM_LayoutTree1000Warm(benchmark::State& state) {
    Page page = make_page(1000, 0);
    layout::layout_tree(page.tree, ds::Environment{}, 800, 100000);
    for (auto _ : state) layout::layout_tree(page.tree, ds::Environment{}, 800, 100000);
    state.counters["nodes"] = static_cast<double>(page.tree.size());
}
BENCHMARK(BM_LayoutTree1000Warm)->Unit(benchmark::kMicrosecond);

// The wizard lays its page out at 560 DIPs times the text scale.
void BM_WizardPageWarm(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    Page page = make_page(150, 0);
    ds::Environment env;
    env.text_scale = scale;
    layout::layout_tree(page.tree, env, 560 * scale, 100000);
    for (auto _ : state) layout::layout_tree(page.tree, env, 560 * scale, 100000);
    state.counters["nodes"] = static_cast<double>(page.tree.size());
}
BENCHMARK(BM_WizardPageWarm)->Arg(100)->Arg(225)->Unit(benchmark::kMicrosecond);

void BM_WizardPageCold(benchmark::State& state) {
    ds::Environment env;
    env.text_scale = static_cast<float>(state.range(0)) / 100.0f;
    run_cold(state, 150, env, 560 * env.text_scale);
}
BENCHMARK(BM_WizardPageCold)->Arg(100)->Arg(225)->Unit(benchmark::kMillisecond);

// One 60-character label not laid out before, through the kit's text layout.
void BM_LabelLayoutCold(benchmark::State& state) {
    const text::FontSpec spec = text::Style::named(text::Style::Kind::Body).font_spec();
    const std::string base = "Ferntracker records which process created each file on disk";  // 60 characters
    std::uint64_t n = 0;
    double kit = 0, raw = 0;
    for (auto _ : state) {
        std::string label = base;
        const std::string digits = std::to_string(++n);
        label.replace(label.size() - digits.size(), digits.size(), digits);
        auto start = Clock::now();
        auto l = text::layout_text(label, spec, ds::Environment{}, std::nullopt, false, {}, "en-US", {}, 0);
        benchmark::DoNotOptimize(l);
        kit += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        benchmark::DoNotOptimize(shaper().shape(label));
        raw += std::chrono::duration<double>(Clock::now() - start).count();
    }
    report_ratio(state, kit, raw);
}
BENCHMARK(BM_LabelLayoutCold)->Unit(benchmark::kMicrosecond);

}  // namespace
