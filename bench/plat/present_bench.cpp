// Presenting a frame of the setup window's size (840 x 600 BGRA) the way the kit's software path
// does it, GetDC + StretchDIBits into the window, against the raw work underneath: a plain copy
// of the same rows (headless, where the present ends in the window's own pixels) and one
// XPutImage of the same rows to a plain X window (X11, where the present also puts the rows to
// the server; each run waits for the server to take them). The X11 pair runs only with a
// reachable DISPLAY (bash tools/with-xvfb.sh build/.../present_bench). At the end the ratios
// are printed; the goal is 1.2 or less.
#include "bench_machine.h"
#include "plat/screen.h"
#include "plat/window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ft {
namespace {

constexpr int kWidth = 840, kHeight = 600;

BenchMachine& bench_machine() {
    static BenchMachine m([] {
        return win::RegisterClassExW({.lpszClassName = "BenchFrame", .lpfnWndProc = win::DefWindowProcW}).ok();
    });
    return m;
}

const std::vector<std::uint32_t>& frame() {
    static const std::vector<std::uint32_t> rows = [] {
        std::vector<std::uint32_t> r(static_cast<std::size_t>(kWidth) * kHeight);
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
        return r;
    }();
    return rows;
}

win::BITMAPINFO frame_info() {
    win::BITMAPINFO info;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    return info;
}

win::HWND make_window(const char* display) {
    ::setenv("FT_DISPLAY", display, 1);
    auto h = win::CreateWindowExW(0, "BenchFrame", "bench", win::WS_POPUP | win::WS_VISIBLE, 0, 0, kWidth, kHeight);
    ::unsetenv("FT_DISPLAY");
    return h ? *h : 0;
}

void BM_CopyRows(benchmark::State& state) {
    std::vector<std::uint32_t> target(frame().size());
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(target.data() + static_cast<std::size_t>(y) * kWidth, frame().data() + static_cast<std::size_t>(y) * kWidth,
                        kWidth * 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyRows)->UseRealTime();

void BM_PresentHeadless(benchmark::State& state) {
    bench_machine();
    const win::HWND h = make_window("headless");
    const auto info = frame_info();
    for (auto _ : state) {
        const win::HDC dc = win::GetDC(h);
        if (win::StretchDIBits(dc, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, frame().data(), info, win::DIB_RGB_COLORS,
                               win::SRCCOPY) != kHeight)
            state.SkipWithError("StretchDIBits failed");
        win::ReleaseDC(h, dc);
    }
    (void)win::DestroyWindow(h);
}
BENCHMARK(BM_PresentHeadless)->UseRealTime();

::Display* raw_display() {
    static ::Display* d = [] {
        const char* name = std::getenv("DISPLAY");
        return name && *name ? XOpenDisplay(name) : nullptr;
    }();
    return d;
}

void BM_RawXPutImage(benchmark::State& state) {
    ::Display* d = raw_display();
    if (!d) {
        state.SkipWithError("no X display");
        return;
    }
    XSetWindowAttributes a{};
    a.override_redirect = True;
    const ::Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(d, w);
    XSync(d, False);
    auto& rows = const_cast<std::vector<std::uint32_t>&>(frame());
    for (auto _ : state) {
        XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0, reinterpret_cast<char*>(rows.data()),
                                     kWidth, kHeight, 32, kWidth * 4);
        XPutImage(d, w, DefaultGC(d, DefaultScreen(d)), image, 0, 0, 0, 0, kWidth, kHeight);
        image->data = nullptr;
        XDestroyImage(image);
        XSync(d, False);
    }
    XDestroyWindow(d, w);
    XSync(d, False);
}
BENCHMARK(BM_RawXPutImage)->UseRealTime();

void BM_PresentX11(benchmark::State& state) {
    if (!raw_display()) {
        state.SkipWithError("no X display");
        return;
    }
    bench_machine();
    const win::HWND h = make_window("x11");
    if (!screen::native_window(h)) {
        state.SkipWithError("the window is not shown through X11");
        return;
    }
    const auto info = frame_info();
    for (auto _ : state) {
        const win::HDC dc = win::GetDC(h);
        win::StretchDIBits(dc, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, frame().data(), info, win::DIB_RGB_COLORS, win::SRCCOPY);
        win::ReleaseDC(h, dc);
        screen::display_sync();
    }
    (void)win::DestroyWindow(h);
}
BENCHMARK(BM_PresentX11)->UseRealTime();

// Shows the runs as usual and keeps each one's time, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratio(const char* what, const std::string& ours, const std::string& raw) const {
        auto a = times_.find(ours), b = times_.find(raw);
        if (a == times_.end() || b == times_.end() || b->second <= 0) return;
        std::printf("  %-44s ratio %5.2f (goal <= 1.20)\n", what, a->second / b->second);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace ft

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ft::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nPresenting an 840x600 frame:\n");
    reporter.print_ratio("headless, against copying the rows", "BM_PresentHeadless/real_time", "BM_CopyRows/real_time");
    reporter.print_ratio("X11, against a raw XPutImage", "BM_PresentX11/real_time", "BM_RawXPutImage/real_time");
    benchmark::Shutdown();
    return 0;
}
