// Times a raw baseline and the kit's work in turn in every iteration of a manual-time benchmark;
// the reported time is the kit's, and the counters hold both means (microseconds) and the ratio.
// Either side may time itself, leaving out its own preparation: it then returns the seconds.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <type_traits>

namespace ft::bench {

template <class Raw, class Ours>
void paired(benchmark::State& state, Raw raw, Ours ours) {
    using Clock = std::chrono::steady_clock;
    double raw_s = 0, ours_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        double raw_took = 0;
        if constexpr (std::is_void_v<decltype(raw())>) {
            raw();
            raw_took = std::chrono::duration<double>(Clock::now() - t0).count();
        } else {
            raw_took = raw();
        }
        const auto t1 = Clock::now();
        double took = 0;
        if constexpr (std::is_void_v<decltype(ours())>) {
            ours();
            took = std::chrono::duration<double>(Clock::now() - t1).count();
        } else {
            took = ours();
        }
        raw_s += raw_took;
        ours_s += took;
        state.SetIterationTime(took);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["raw_us"] = raw_s / n * 1e6;
    state.counters["ours_us"] = ours_s / n * 1e6;
    state.counters["ratio"] = raw_s > 0 ? ours_s / raw_s : 0;
}

}  // namespace ft::bench
