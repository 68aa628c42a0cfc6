// Whole frames of a window (the window host's own frame routine) and their parts, each timed in
// the same iterations as raw Cairo (or a plain copy) doing the comparable work, with the ratio in
// the counters:
// - an unchanged frame and a hover frame of the 560 x 400 DIP test page at scale 1.5 (record,
//   damage, draw, present), against raw Cairo painting the page's buttons once;
// - presenting the whole window in software (copy to the readback bitmap, GetDC, StretchDIBits)
//   against a plain copy of the same rows (goal: 1.5 or less);
// - Commit of a window surface and a layer against raw Cairo compositing the same surfaces;
// - a layer pass over 3,000 px of content in a 400 px view with nothing changed and with only the
//   scroll offset changed (goals 0.5 ms and 0.1 ms), against raw Cairo painting the view's rows.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <vector>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/popup/layer.h"
#include "ds/test_page.h"
#include "paired.h"
#include "plat/bench_machine.h"  // bench/plat
#include "plat/window.h"
#include "raw_cairo.h"

namespace ft::ds {
namespace {

constexpr float kScale = 1.5f;
constexpr int kW = 840, kH = 600;

BenchMachine& bench_machine() {
    static BenchMachine m(
        [] { return win::RegisterClassExW({.lpszClassName = "BenchFrame", .lpfnWndProc = win::DefWindowProcW}).ok(); });
    return m;
}

win::HWND make_window(int w, int h) {
    bench_machine();
    auto made = win::CreateWindowExW(0, "BenchFrame", "bench", win::WS_POPUP | win::WS_VISIBLE, 0, 0, w, h);
    return made ? *made : 0;
}

using bench::paired;

struct Page {
    win::HWND window = make_window(kW, kH);
    testing::TestPage page{[] {
        Environment env;
        env.dpi = 144;
        return env;
    }()};
    SharedTree tree = page.tree;
    std::vector<std::uint32_t> buttons = page.buttons;
    std::unique_ptr<Host> host;

    explicit Page(bool software) {
        Environment env;
        env.dpi = 144;
        host = Host::create(tree, env).value();
        host->painter.software = software ? 1 : 0;
    }
    void frame() {
        host->paint_frame(window);
        benchmark::ClobberMemory();
    }
};

// Raw Cairo painting the page's four buttons (rounded fills and borders) over its background.
struct RawPage {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    std::vector<Rect> rects;
    explicit RawPage(const Page& page) {
        for (std::uint32_t b : page.buttons) rects.push_back(page.tree->at(b).rect);
    }
    ~RawPage() { cairo_surface_destroy(s); }
    void paint(const Rect* only = nullptr) {
        cairo_t* cr = cairo_create(s);
        cairo_scale(cr, kScale, kScale);
        if (only) {
            cairo_rectangle(cr, only->x - 24, only->y - 24, only->w + 48, only->h + 48);
            cairo_clip(cr);
        }
        bench::source(cr, Color::hex(0x181818));
        cairo_paint(cr);
        for (const Rect& r : rects) {
            if (only && !(r == *only)) continue;
            bench::rounded(cr, r.x, r.y, r.w, r.h, 10);
            bench::source(cr, Color::hex(0xE8762C));
            cairo_fill_preserve(cr);
            bench::source(cr, Color::hex(0x404040));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(s);
    }
};

void BM_UnchangedFrame(benchmark::State& state) {
    Page page(state.range(0) != 0);
    page.frame();
    page.frame();
    RawPage raw(page);
    paired(
        state, [&] { raw.paint(); }, [&] { page.frame(); });
    (void)win::DestroyWindow(page.window);
}
BENCHMARK(BM_UnchangedFrame)->Arg(0)->Arg(1)->ArgName("software")->UseManualTime();

void BM_HoverFrame(benchmark::State& state) {
    Page page(state.range(0) != 0);
    page.frame();
    RawPage raw(page);
    const Rect hovered = page.tree->at(page.buttons[1]).rect;
    bool on = false;
    paired(
        state, [&] { raw.paint(&hovered); },
        [&] {
            // Each frame the hover turns and its colour transition has run its course.
            on = !on;
            Node& n = page.tree->at(page.buttons[1]);
            n.flags = on ? (n.flags | flags::HOVER) : (n.flags & ~flags::HOVER);
            page.host->frame_time = page.host->last_frame_time + 1000;
            page.frame();
        });
    (void)win::DestroyWindow(page.window);
}
BENCHMARK(BM_HoverFrame)->Arg(0)->Arg(1)->ArgName("software")->UseManualTime();

// The present copies every row twice: into the readback bitmap (CopyFromBitmap) and into the
// window (StretchDIBits, with the alpha folded in), each about as costly as the plain copy, so about
// 2x is the floor of this stand-in. A readback copy deferred until the drawing bitmap next changes
// would look almost free here, since this loop presents without drawing in between, but it would
// cost the same copy in every real frame, where a draw always comes between two presents.
void BM_PresentSoftware(benchmark::State& state) {
    Page page(true);
    page.frame();
    std::vector<std::uint32_t> from(static_cast<std::size_t>(kW) * kH, 0xFF336699u), to(from.size());
    paired(
        state,
        [&] {
            for (int y = 0; y < kH; ++y)
                std::memcpy(to.data() + static_cast<std::size_t>(y) * kW,
                            from.data() + static_cast<std::size_t>(y) * kW, kW * 4);
            benchmark::ClobberMemory();
        },
        [&] {
            page.host->painter.pending_present.push_back({0, 0, kW, kH});
            (void)surface::present(page.host->painter, page.window);
        });
    (void)win::DestroyWindow(page.window);
}
BENCHMARK(BM_PresentSoftware)->UseManualTime();

// A scrolled list of 60 rows (3,000 DIPs of content at scale 1) in a 400 DIP view.
struct Scroll {
    win::HWND window = make_window(560, 480);
    SharedTree tree = std::make_shared<Tree>();
    std::unique_ptr<Host> host;
    std::vector<std::uint32_t> rows;

    Scroll() {
        tree->at(0).rect = {0, 0, 560, 480};
        Node area;
        area.rect = {20, 40, 400, 400};
        const std::uint32_t a = tree->push_node(0, std::move(area));
        for (int i = 0; i < 60; ++i) {
            Node r;
            r.variant = i % 2 ? "fill:accent" : "fill:danger";
            r.rect = {30, 40.0f + 50.0f * static_cast<float>(i), 300, 40};
            rows.push_back(tree->push_node(a, std::move(r)));
        }
        host = Host::create(tree, {}).value();
        host->frame.layout_valid = 1;  // the rectangles above are the layout
        host->scroll.dialog_scroll = {1, a, 0};
        host->layer.request = std::pair{0.0f, 3000.0f};
        for (int i = 0; i < 3; ++i) host->paint_frame(window);
    }
    void scroll_by(float d) {
        for (std::uint32_t r : rows) tree->at(r).rect.y -= d;
        host->scroll.dialog_scroll.offset += d;
    }
};

// Raw Cairo painting the 400 rows of the view from the same fills.
void raw_view(cairo_surface_t* s) {
    cairo_t* cr = cairo_create(s);
    for (int i = 0; i < 8; ++i) {
        cairo_rectangle(cr, 10, 50.0 * i, 300, 40);
        bench::source(cr, Color::hex(i % 2 ? 0xE8762C : 0xD23C3C));
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
}

void BM_LayerPass(benchmark::State& state) {
    const bool scrolling = state.range(0) != 0;
    Scroll scene;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 400);
    float d = 10;
    paired(
        state, [&] { raw_view(s); },
        [&] {
            if (scrolling) {
                scene.scroll_by(d);
                d = -d;  // back and forth inside the rows already drawn
            }
            benchmark::DoNotOptimize(layer::compose_layers(*scene.host, true, false));
        });
    cairo_surface_destroy(s);
    (void)win::DestroyWindow(scene.window);
}
BENCHMARK(BM_LayerPass)->Arg(0)->Arg(1)->ArgName("scrolling")->UseManualTime();

void BM_Commit(benchmark::State& state) {
    Scroll scene;
    CompositionState& c = *scene.host->painter.window_surface.composition;
    const Layer& layer = c.layer;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 560, 480);
    cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 560, 480);
    cairo_surface_t* content = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 512);
    std::vector<std::uint32_t> shown(static_cast<std::size_t>(560) * 480);
    paired(
        state,
        [&] {
            cairo_t* cr = cairo_create(out);
            cairo_set_source_surface(cr, window, 0, 0);
            cairo_paint(cr);
            cairo_rectangle(cr, 20, 40, 400, 400);
            cairo_clip(cr);
            cairo_set_source_surface(cr, content, 20, 40);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(out);
            std::memcpy(shown.data(), cairo_image_surface_get_data(out), shown.size() * 4);
            benchmark::ClobberMemory();
        },
        [&] { benchmark::DoNotOptimize(c.device->composition_device->Commit()); });
    benchmark::DoNotOptimize(layer.state);
    cairo_surface_destroy(out);
    cairo_surface_destroy(window);
    cairo_surface_destroy(content);
    (void)win::DestroyWindow(scene.window);
}
BENCHMARK(BM_Commit)->UseManualTime();

}  // namespace
}  // namespace ft::ds
