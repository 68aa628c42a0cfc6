// Laying out labels: a 60-character label cold (not in the layout cache) and from the cache,
// and a page of 1,000 distinct labels cold.
#include <benchmark/benchmark.h>

#include <string>

#include "core/ui/ds/text.h"

namespace {

using namespace ft;

const std::string kLabel = "Ferntracker records which process created each file on disk";  // 60 characters

std::optional<text::LayoutMeasure> measure(const std::string& s) {
    static const text::FontSpec spec = text::Style::named(text::Style::Kind::Body).font_spec();
    return text::layout_cached(s, spec, ds::Environment{}, std::nullopt, false, {}, "en-US", {}, 0);
}

// Distinct texts of the label's length: the counter replaces the last characters.
std::string variant(std::uint64_t n) {
    std::string s = kLabel;
    std::string digits = std::to_string(n);
    s.replace(s.size() - digits.size(), digits.size(), digits);
    return s;
}

void BM_LabelCold(benchmark::State& state) {
    std::uint64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(measure(variant(++n)));
}
BENCHMARK(BM_LabelCold);

void BM_LabelCached(benchmark::State& state) {
    measure(kLabel);
    for (auto _ : state) benchmark::DoNotOptimize(measure(kLabel));
}
BENCHMARK(BM_LabelCached);

void BM_Page1000LabelsCold(benchmark::State& state) {
    std::uint64_t n = 1000000;
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(measure(variant(++n)));
}
BENCHMARK(BM_Page1000LabelsCold)->Unit(benchmark::kMillisecond);

}  // namespace
