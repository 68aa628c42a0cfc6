// Closing and opening a row of a flat tree group of 1,000 rows six levels deep, against a plain
// loop over arrays of levels and open bits working out the same visible rows in the same run. The
// results must agree; the kit's time is also given as a share of one 60 Hz frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/ui/ds/elements/tree_row.h"

namespace {

using namespace ft;
using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr int rows = 1000;
constexpr int depth = 6;

// Levels in pre-order: 0, 1, 2, 3, 4, 5, 5, 4, 5, 5, 3, ... (a full walk down and back).
std::vector<float> levels() {
    std::vector<float> out;
    int level = 0;
    bool down = true;
    while (static_cast<int>(out.size()) < rows) {
        out.push_back(static_cast<float>(level));
        if (down && level + 1 < depth) ++level;
        else if (level > 0 && (out.size() % 3) == 0) {
            --level;
            down = (out.size() % 2) == 0;
        } else down = true;
    }
    return out;
}

// The same rule on plain arrays: a row shows when its nearest earlier row one level up is open
// and shown; the latest row per whole level answers the lookup.
std::vector<std::uint32_t> raw_visible(const std::vector<float>& level, const std::vector<char>& open,
                                       std::uint32_t first) {
    std::vector<std::uint32_t> out;
    out.reserve(level.size());
    int latest[depth];
    std::vector<char> shown(level.size());
    for (int& l : latest) l = -1;
    for (std::size_t i = 0; i < level.size(); ++i) {
        const int l = static_cast<int>(level[i]);
        const int p = l > 0 ? latest[l - 1] : -1;
        shown[i] = p < 0 || (shown[p] && open[p]);
        if (shown[i]) out.push_back(first + static_cast<std::uint32_t>(i));
        latest[l] = static_cast<int>(i);
    }
    return out;
}

void BM_SetExpandedThousandRows(benchmark::State& state) {
    const std::vector<float> level = levels();
    ds::Tree tree;
    ds::Node g;
    g.interaction = ds::Interaction{std::nullopt, ds::InteractionKind::of(ds::InteractionTag::TreeGroup), true};
    const std::uint32_t group = tree.push_node(0, std::move(g));
    std::vector<std::uint32_t> ids;
    for (float l : level) {
        const std::uint32_t r = ds::tree_row::build(tree, group, {});
        tree.at(r).value = l;
        tree.at(r).interaction->group = group;
        ids.push_back(r);
    }
    for (std::uint32_t r : ids) ds::tree_row::set_expanded(tree, r, true);
    std::vector<char> open(level.size(), 1);
    // The rows the run toggles: every level-1 row in turn.
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < level.size(); ++i)
        if (level[i] == 1.0f) targets.push_back(i);

    double kit = 0, raw = 0;
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t t = targets[k++ % targets.size()];
        const bool to = !open[t];
        auto start = Clock::now();
        ds::tree_row::set_expanded(tree, ids[t], to);
        kit += since(start);
        open[t] = to ? 1 : 0;
        start = Clock::now();
        const std::vector<std::uint32_t> want = raw_visible(level, open, ids[0]);
        raw += since(start);
        // Row ids are not consecutive (each row has its parts); compare by position.
        std::vector<std::uint32_t> mapped;
        for (std::uint32_t w : want) mapped.push_back(ids[w - ids[0]]);
        if (mapped != tree.at(group).children) {
            std::fprintf(stderr, "set_expanded and the plain loop disagree\n");
            std::abort();
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["kit_us"] = kit * 1e6 / n;
    state.counters["raw_us"] = raw * 1e6 / n;
    state.counters["ratio_vs_raw"] = kit / raw;
    state.counters["share_of_frame"] = kit * 1e3 / n / 16.7;
}
BENCHMARK(BM_SetExpandedThousandRows)->Unit(benchmark::kMicrosecond);

}  // namespace
