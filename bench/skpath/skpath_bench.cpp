// Throughput of reading, measuring and dashing icon-sized paths (24 x 24 stroke drawings and the
// status ring), reported per path: "per_path" is the time one path takes on average.
#include "skpath/dash.h"
#include "skpath/svg.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using namespace ft::skpath;

// The corpus mixes absolute and relative commands, horizontal and vertical lines, arcs, quadratic
// and cubic curves, implicit repeats and several sub-paths per path.
constexpr std::array<std::string_view, 16> kCorpus = {
    "M5 12.5l4.5 4.5L19 7",
    "M9 6l6 6-6 6",
    "M6 6l12 12M18 6L6 18",
    "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18z",
    "M7 4h10a3 3 0 0 1 3 3v10a3 3 0 0 1-3 3H7a3 3 0 0 1-3-3V7a3 3 0 0 1 3-3z",
    "M6 17V11a6 6 0 0 1 12 0v6l1.5 2h-15L6 17zM10 21a2 2 0 0 0 4 0",
    "M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z",
    "M2 12c2-4 4-4 6 0s4 4 6 0 4-4 6 0",
    "M3 18Q8 4 12 12T21 6",
    "M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18zM12 7v5l3 2",
    "M20 11a8 8 0 0 0-14.5-4.5L3 9M3 4v5h5M4 13a8 8 0 0 0 14.5 4.5L21 15M21 20v-5h-5",
    "M7 .75A6.25 6.25 0 1 1 6.99 .75",
    "M10.5 4a6.5 6.5 0 1 0 0 13 6.5 6.5 0 1 0 0-13zM15.5 15.5L20 20",
    "M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z",
    "M6 11h12v9H6zM8.5 11V8a3.5 3.5 0 0 1 7 0v3",
    "M4 19h16M4 15l4-6 4 3 4-7 4 4",
};

// Parsing happens once, outside any timed loop, so BM_Measure and BM_Dash time only their own
// work.
std::vector<Path> parsed_corpus() {
    std::vector<Path> out;
    for (const auto data : kCorpus) {
        auto path = svg::parse_path(data);
        if (!path) std::abort();  // the corpus is part of the benchmark; it must read
        out.push_back(std::move(*path));
    }
    return out;
}

// Sums the lengths of all contours, using the same arguments as BM_Measure, so the dash pattern
// below is sized to the length those measurements see.
float total_length(const Path& path) {
    float total = 0.0f;
    ContourMeasureIter it(path, false, 1.0f);
    while (auto m = it.next()) total += m->length;
    return total;
}

// kIsIterationInvariantRate multiplies the path count by the iterations and divides by the elapsed
// time, and kInvert turns that rate into seconds per path: 16 paths times 1,000 iterations in
// 0.016 s gives 1,000,000 paths/s, shown as 1 µs.
void report_per_path(benchmark::State& state, std::size_t paths) {
    state.counters["per_path"] =
        benchmark::Counter(double(paths), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(paths));
}

void BM_Parse(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto data : kCorpus) benchmark::DoNotOptimize(svg::parse_path(data));
    }
    report_per_path(state, kCorpus.size());
}
BENCHMARK(BM_Parse);

void BM_Measure(benchmark::State& state) {
    const auto paths = parsed_corpus();
    for (auto _ : state) {
        for (const Path& path : paths) {
            ContourMeasureIter it(path, false, 1.0f);
            while (auto m = it.next()) benchmark::DoNotOptimize(m->length);
        }
    }
    report_per_path(state, paths.size());
}
BENCHMARK(BM_Measure);

// The status ring's pattern on every path: 22 % on, 78 % off, a phase of -30 %, at a drawing
// scale of 2 (a 200 % display).
void BM_Dash(benchmark::State& state) {
    // Lengths are measured before the timed loop, so only the dashing is timed.
    const auto paths = parsed_corpus();
    std::vector<float> lengths;
    for (const Path& path : paths) lengths.push_back(total_length(path));
    for (auto _ : state) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const float l = lengths[i];
            // On and off add up to the path's own length, so every path gets exactly one period
            // whatever its size: a path of length 40 gets 8.8 on, 31.2 off and a phase of -12.
            benchmark::DoNotOptimize(dash::dash_path(paths[i], {0.22f * l, 0.78f * l}, -0.3f * l, 2.0f));
        }
    }
    report_per_path(state, paths.size());
}
BENCHMARK(BM_Dash);

}  // namespace
