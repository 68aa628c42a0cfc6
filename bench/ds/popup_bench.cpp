// Opening a 12-row dropdown list in a popup and painting it at scale 1.5 on a headless machine,
// each timed in the same iterations as raw Cairo drawing the same rows' rectangles and texts into
// a buffer of the list's size. The ratio is in the counters.
// - the first opening of an owner: a new popup window, host, painter and halo;
// - a reused opening (goal: within one 60 Hz frame), which makes no window, painter or surface:
//   the counters hold what each reused opening made (0 expected).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "core/ui/ds/elements/menus.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/popup/popup.h"
#include "paired.h"
#include "plat/bench_machine.h"  // bench/plat
#include "plat/display.h"
#include "plat/window.h"

namespace ft::ds {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float kScale = 1.5f;
constexpr int kRows = 12;

BenchMachine& bench_machine() {
    static BenchMachine m([] {
        win::DisplaySettings d = win::display_settings();
        d.monitors.front().dpi = 144;
        d.client_area_animation = false;
        return win::set_display_settings(d).ok() &&
            win::RegisterClassExW({.lpszClassName = "BenchOwner", .lpfnWndProc = win::DefWindowProcW}).ok();
    });
    return m;
}

Tree list_tree() {
    BuildProps p;
    for (int i = 0; i < kRows; ++i)
        p.texts.push_back(NodeText{NodeText::Owned{"Option number " + std::to_string(i + 1)}});
    p.value = 3;
    Tree t;
    (void)dropdown_menu::build(t, 0, p);
    return t;
}

win::HWND make_owner() {
    bench_machine();
    auto made = win::CreateWindowExW(0, "BenchOwner", "owner", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 900, 900);
    return made ? *made : 0;
}

void pump() {
    win::MSG m;
    while (win::PeekMessageW(m, 0, 0, 0, win::PM_REMOVE)) win::DispatchMessageW(m);
}

// Opens the list and paints its first frame (a reused window is painted inside the opening,
// before it is shown; a new one at its first WM_PAINT); the seconds it took.
double open_and_paint(win::HWND owner, bool reused) {
    Tree t = list_tree();
    const auto t0 = Clock::now();
    auto h = popup::open(owner, popup::PopupKind::Menu, {30, 30, 300, 60}, std::move(t), 1);
    if (!h) std::abort();
    if (!reused)
        if (popup::PopupHost* ph = popup::host_of(h->window)) ph->host->paint_frame(h->window);
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    (void)win::PostMessageW(h->window, win::WM_CLOSE, h->serial, 0);
    pump();
    return took;
}

// The raw side: the list's surface, rows and texts drawn by Cairo into a buffer of its size.
struct RawList {
    std::vector<std::pair<Rect, std::string>> rows;
    // The font a hand-written painter keeps.
    cairo_font_face_t* face = cairo_toy_font_face_create("sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    ~RawList() { cairo_font_face_destroy(face); }
    float width = 0, height = 0;
    RawList() {
        Tree t = list_tree();
        Environment env;
        env.dpi = 144;
        layout::layout_tree(t, env, 2000, 2000);
        // The popup is as large as its list, not as the room the layout was given.
        const Node& list = t.at(t.at(0).children.front());
        width = list.rect.x + list.rect.w;
        height = list.rect.y + list.rect.h;
        for (std::uint32_t i : t.descendants(0)) {
            const Node& n = t.at(i);
            if (n.tag == "menu-item") rows.emplace_back(n.rect, "Option number " + std::to_string(rows.size() + 1));
        }
    }
    void paint() const {
        const int w = static_cast<int>(std::ceil(width * kScale)), h = static_cast<int>(std::ceil(height * kScale));
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(s);
        cairo_scale(cr, kScale, kScale);
        cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_fill(cr);
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, 14);
        for (const auto& [r, text] : rows) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, r.x, r.y, r.w, r.h);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            cairo_move_to(cr, r.x + 12, r.y + r.h * 0.65);
            cairo_show_text(cr, text.c_str());
        }
        cairo_surface_flush(s);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
};

void BM_FirstOpening(benchmark::State& state) {
    const RawList raw;
    bench::paired(
        state, [&] { raw.paint(); },
        [&] {
            const win::HWND owner = make_owner();
            const double took = open_and_paint(owner, false);
            (void)win::DestroyWindow(owner);
            return took;
        });
}
BENCHMARK(BM_FirstOpening)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ReusedOpening(benchmark::State& state) {
    const RawList raw;
    const win::HWND owner = make_owner();
    (void)open_and_paint(owner, false);  // the window is parked from here on
    const popup::Made before = popup::made();
    bench::paired(
        state, [&] { raw.paint(); }, [&] { return open_and_paint(owner, true); });
    const popup::Made after = popup::made();
    const double n = static_cast<double>(state.iterations());
    state.counters["new_windows"] = static_cast<double>(after.windows - before.windows) / n;
    state.counters["new_painters"] = static_cast<double>(after.painters - before.painters) / n;
    state.counters["new_halos"] = static_cast<double>(after.halos - before.halos) / n;
    (void)win::DestroyWindow(owner);
}
BENCHMARK(BM_ReusedOpening)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ft::ds
