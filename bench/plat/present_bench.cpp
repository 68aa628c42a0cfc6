// Presenting a frame of the setup window's size (840 x 600 BGRA) the way the kit's software path
// does it, GetDC + StretchDIBits into the window, against the raw work underneath: a plain copy
// of the same rows (headless, where the present ends in the window's own pixels) and one
// XPutImage of the same rows to a plain X window (X11, where the present also puts the rows to
// the server; both wait for the server to take them). The X11 pair runs only with a reachable
// DISPLAY (bash tools/with-xvfb.sh build/.../present_bench). At the end the ratios are printed;
// the goal is 1.2 or less.
#include "bench_machine.h"
#include "plat/screen.h"
#include "plat/window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>

#include "paired.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ft {
namespace {

constexpr int kWidth = 840, kHeight = 600;

BenchMachine& bench_machine() {
    static BenchMachine m(
        [] { return win::RegisterClassExW({.lpszClassName = "BenchFrame", .lpfnWndProc = win::DefWindowProcW}).ok(); });
    return m;
}

const std::vector<std::uint32_t>& frame() {
    static const std::vector<std::uint32_t> rows = [] {
        std::vector<std::uint32_t> r(static_cast<std::size_t>(kWidth) * kHeight);
        for (std::size_t i = 0; i < r.size(); ++i)
            r[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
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

// Each benchmark times the raw work and the present in turn within every iteration, so that both
// see the same load on a shared machine (bench::paired): the reported time is the present's.
using bench::paired;

void present(win::HWND h) {
    const auto info = frame_info();
    const win::HDC dc = win::GetDC(h);
    win::StretchDIBits(dc, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, frame().data(), info, win::DIB_RGB_COLORS,
                       win::SRCCOPY);
    win::ReleaseDC(h, dc);
}

void BM_PresentHeadless(benchmark::State& state) {
    bench_machine();
    const win::HWND h = make_window("headless");
    std::vector<std::uint32_t> target(frame().size());
    paired(
        state,
        [&] {
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(target.data() + static_cast<std::size_t>(y) * kWidth,
                            frame().data() + static_cast<std::size_t>(y) * kWidth, kWidth * 4);
            benchmark::ClobberMemory();
        },
        [&] { present(h); });
    (void)win::DestroyWindow(h);
}
BENCHMARK(BM_PresentHeadless)->UseManualTime();

::Display* raw_display() {
    static ::Display* d = [] {
        const char* name = std::getenv("DISPLAY");
        return name && *name ? XOpenDisplay(name) : nullptr;
    }();
    return d;
}

void BM_PresentX11(benchmark::State& state) {
    ::Display* d = raw_display();
    if (!d) {
        state.SkipWithError("no X display");
        return;
    }
    bench_machine();
    const win::HWND h = make_window("x11");
    if (!screen::native_window(h)) {
        state.SkipWithError("the window is not shown through X11");
        return;
    }
    XSetWindowAttributes a{};
    a.override_redirect = True;
    const ::Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(d, w);
    XSync(d, False);
    auto& rows = const_cast<std::vector<std::uint32_t>&>(frame());
    paired(
        state,
        [&] {
            XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0,
                                         reinterpret_cast<char*>(rows.data()), kWidth, kHeight, 32, kWidth * 4);
            XPutImage(d, w, DefaultGC(d, DefaultScreen(d)), image, 0, 0, 0, 0, kWidth, kHeight);
            image->data = nullptr;
            XDestroyImage(image);
            XSync(d, False);
        },
        [&] {
            present(h);
            screen::display_sync();
        });
    XDestroyWindow(d, w);
    XSync(d, False);
    (void)win::DestroyWindow(h);
}
BENCHMARK(BM_PresentX11)->UseManualTime();

// Shows the runs as usual, then the ratios (medians when repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            auto it = run.counters.find("ratio");
            if (it == run.counters.end()) continue;
            if (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.str()))
                ratios_[run.run_name.str()] = it->second;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                ratios_[run.run_name.str()] = it->second;
                medians_.insert(run.run_name.str());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void print() const {
        std::printf("\nPresenting an 840x600 frame (goal: ratio <= 1.20):\n");
        for (const auto& [name, ratio] : ratios_) std::printf("  %-40s ratio %5.2f\n", name.c_str(), ratio);
    }

private:
    std::map<std::string, double> ratios_;
    std::set<std::string> medians_;
};

}  // namespace
}  // namespace ft

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ft::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print();
    benchmark::Shutdown();
    return 0;
}
