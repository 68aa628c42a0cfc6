// The handover of a rebuilt 1,000-node tree (50 keyed sections of 19 unkeyed rows and a few
// hovered, pressed or scrolled nodes, a transition and an effect per section) to an identical one,
// timed in the same iterations as a plain walk copying the same interaction flags and scroll
// offsets node by node between two trees. Building the new tree is not timed. Goal under 1 ms; the
// ratio is in the counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/ui/ds/host.h"
#include "paired.h"

namespace ft::ds {
namespace {

using Clock = std::chrono::steady_clock;

Tree section_tree() {
    Tree t;
    for (int s = 0; s < 50; ++s) {
        const std::uint32_t sec = t.push_node(0, Node{}.with_id("section-" + std::to_string(s)));
        for (int r = 0; r < 19; ++r) {
            Node n;
            n.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::SelectableRow), true};
            t.push_node(sec, std::move(n));
        }
    }
    return t;
}

void BM_HandoverIdenticalTree(benchmark::State& state) {
    Host host;
    host.tree = std::make_shared<Tree>(section_tree());
    for (std::uint32_t i = 1; i < host.tree->size(); i += 37) {
        host.tree->at(i).flags |= flags::HOVER | flags::POINTER_INSIDE;
        host.tree->at(i).scroll_y = 3;
    }
    for (std::uint32_t i = 1; i < host.tree->size(); i += 20) {
        (void)host.transitions.insert({i, "bg"}, motion::Transition{});
        host.effect_state.effects.push_back(EffectRun{.kind = 0, .node = i});
    }
    host.pointer.hover = host.keyboard.focus = 38;
    host.pointer.pointer_chain = {0, 20, 38};
    Tree a = section_tree(), b = section_tree();
    bench::paired(
        state,
        [&] {
            for (std::uint32_t i = 0; i < a.size(); ++i) {
                Node& n = b.nodes[i];
                const Node& o = a.nodes[i];
                n.flags |= o.flags & 0x100F;
                n.scroll_x = o.scroll_x;
                n.scroll_y = o.scroll_y;
                n.carry_state = o.carry_state;
            }
            benchmark::DoNotOptimize(b.nodes.data());
        },
        [&] {
            Tree next = section_tree();
            const auto t0 = Clock::now();
            host.set_tree(0, std::move(next));
            return std::chrono::duration<double>(Clock::now() - t0).count();
        });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_HandoverIdenticalTree)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ft::ds
