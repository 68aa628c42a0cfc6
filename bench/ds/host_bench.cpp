// The window host's frames of the setup window's install page (560 DIPs wide, built from the kit's
// controls) at scale 1.5 on a headless window, each timed in the same iterations as the raw paint
// cost of the same page: its tree painted whole by the kit's painter in direct mode into a bitmap,
// without a host, a record pass or a window. The ratio is in the counters.
// - the first frame from Host::new (host, painter, layout, record, the whole window drawn and
//   presented), goal under 100 ms;
// - a hover frame (only the hovered button's area drawn), goal under 1 ms: on Install (which has a
//   blurred glow) and on Cancel (which has none), presented through composition and, as this
//   machine's windows present, in software (the composition target refused once, which moves the
//   window to software for good).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "core/ui/ds/host.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "ds/setup_pages.h"
#include "kit_painter.h"
#include "paired.h"
#include "plat/bench_machine.h"  // bench/plat
#include "plat/window.h"

namespace ft::ds {
namespace {

using Clock = std::chrono::steady_clock;

BenchMachine& bench_machine() {
    static BenchMachine m(
        [] { return win::RegisterClassExW({.lpszClassName = "BenchHost", .lpfnWndProc = win::DefWindowProcW}).ok(); });
    return m;
}

Environment page_env() {
    Environment env;
    env.dpi = 144;
    return env;
}

// The install page laid out for a 560-DIP window; its height in DIPs.
struct PageTree {
    SharedTree tree = std::make_shared<Tree>();
    testing::SetupPage parts;
    float height = 0;
    PageTree() {
        parts = testing::install_page(*tree, 0);
        layout::layout_tree(*tree, page_env(), 560, 2000);
        const Rect& f = tree->at(parts.frame).rect;
        height = f.y + f.h;
    }
};

win::HWND make_window(float height) {
    bench_machine();
    const auto h = static_cast<std::int32_t>(std::ceil(height * bench::kScale));
    auto made = win::CreateWindowExW(0, "BenchHost", "bench", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 840, h);
    return made ? *made : 0;
}

// The raw side: the whole tree in direct mode into a bitmap.
struct RawPaint {
    bench::KitPainter kit;
    const Tree& tree;
    motion::Transitions transitions;
    Environment env = page_env();
    RawPaint(const PageTree& page) : kit(560, page.height), tree(*page.tree) {}
    void paint() {
        const Theme theme = theme::for_frame(env, {}, transitions);
        kit.p.context->BeginDraw();
        paint::paint_tree(kit.p, tree, theme, std::nullopt);
        (void)kit.p.context->EndDraw();
    }
};

using bench::paired;

void BM_FirstFrame(benchmark::State& state) {
    d2d::ScopedSettings settings(d2d::Backend::Pixels, /*traced=*/false);
    PageTree reference;
    RawPaint raw(reference);
    paired(
        state, [&] { raw.paint(); },
        [&] {
            // A fresh page and window each time; only Host::new and the frame are timed.
            PageTree page;
            const win::HWND window = make_window(page.height);
            const auto t0 = Clock::now();
            auto host = Host::create(page.tree, page_env());
            if (host) (*host)->paint_frame(window);
            const auto t1 = Clock::now();
            benchmark::DoNotOptimize(host);
            host = Error::msg("released");
            (void)win::DestroyWindow(window);
            return std::chrono::duration<double>(t1 - t0).count();
        });
}
BENCHMARK(BM_FirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HoverFrame(benchmark::State& state) {
    d2d::ScopedSettings settings(d2d::Backend::Pixels, /*traced=*/false);
    PageTree page;
    RawPaint raw(page);
    const win::HWND window = make_window(page.height);
    auto host = Host::create(page.tree, page_env()).value();
    if (state.range(1) == 1) d2d::inject("CreateTargetForHwnd", d2d::E_FAIL);
    host->paint_frame(window);
    bool on = false;
    paired(
        state, [&] { raw.paint(); },
        [&] {
            // The hover turns each frame and its colour transition has run its course.
            on = !on;
            Node& n = page.tree->at(state.range(0) == 0 ? page.parts.install : page.parts.cancel);
            n.flags = on ? (n.flags | flags::HOVER) : (n.flags & ~flags::HOVER);
            host->frame_time = host->last_frame_time + 1000;
            const auto t0 = Clock::now();
            host->paint_frame(window);
            return std::chrono::duration<double>(Clock::now() - t0).count();
        });
    host.reset();
    (void)win::DestroyWindow(window);
}
BENCHMARK(BM_HoverFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"cancel", "software"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ft::ds
