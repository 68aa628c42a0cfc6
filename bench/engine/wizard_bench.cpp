// The setup window's install against the silent install of the same job, in the same run, each on
// a fresh simulated machine: for the window, from the click on Install to the done page (the
// elevation prompt, the worker's start, its pipe and every step drawn on the progress page); for
// the silent install, the whole run of "Ferntracker-Setup.exe /silent". Both with the machine's
// clock a thousand times faster, which leaves the work itself. The counters hold both means and
// the ratio of the window's time to the silent one.
#include "engine/bench_machine.h"
#include "paired.h"
#include "plat/display.h"
#include "plat/screen.h"
#include "plat/testing/ui_driver.h"
#include "plat/window.h"
#include "setup/main.h"
#include "setup/wizard/host.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace ft {
namespace {

using Clock = std::chrono::steady_clock;

double silent_seconds() {
    const auto t0 = Clock::now();
    if (!silent_install()) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Opens the setup window as the unelevated user, clicks Install and waits for the done page.
double window_seconds() {
    (void)win::SetEnvironmentVariableW("FT_ELEVATED", "0");
    (void)win::SetEnvironmentVariableW("FT_IMAGE", setup_exe);
    screen::set_input_script(true);
    win::DisplaySettings display = win::display_settings();
    display.client_area_animation = false;
    if (!win::set_display_settings(display)) return -1;

    std::promise<main::ExitCode> ended;
    std::thread ui([&ended] { ended.set_value(main::run_interactive({})); });
    win::HWND window = 0;
    for (int i = 0; i < 20000 && !window; ++i) {
        window = win::FindWindowW("FerntrackerSetup");
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double took = -1;
    if (window) {
        testing::UiDriver drive(window);
        while (win::IsWindow(window) && win::GetWindowLongPtrW(window, win::GWLP_USERDATA) == 0)
            std::this_thread::yield();
        drive.wait_idle();
        auto on_state = [&](auto fn) {
            return drive.run_on_ui([&] {
                return fn(
                    *reinterpret_cast<wizard::host::WizardState*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA)));
            });
        };
        const std::optional<win::POINT> install =
            on_state([&](wizard::host::WizardState& s) -> std::optional<win::POINT> {
                const float scale = static_cast<float>(s.host->environment.dpi) / 96.0f;
                const ds::Rect r = s.host->tree->at(s.pages.start).rect;
                win::POINT p{static_cast<std::int32_t>((r.x + r.w / 2) * scale),
                             static_cast<std::int32_t>((r.y + r.h / 2) * scale)};
                if (!win::ClientToScreen(window, p)) return std::nullopt;
                return p;
            });
        if (install) {
            const auto t0 = Clock::now();
            drive.click(install->x, install->y);
            const auto deadline = t0 + std::chrono::seconds(120);
            while (Clock::now() < deadline) {
                if (on_state([](wizard::host::WizardState& s) { return s.model.page.kind; }) ==
                    wizard::PageKind::done) {
                    took = std::chrono::duration<double>(Clock::now() - t0).count();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        drive.run_on_ui([window] { (void)win::DestroyWindow(window); });
    }
    ui.join();
    screen::set_input_script(false);
    (void)win::SetEnvironmentVariableW("FT_IMAGE", std::nullopt);
    return took;
}

// One install on a fresh machine, its making left out of the time; a failure ends the benchmark.
template <class Install>
double on_fresh_machine(benchmark::State& state, Install install) {
    if (!bench_machine().make()) {
        state.SkipWithError("no machine");
        return 0;
    }
    const double took = install();
    if (took >= 0) return took;
    state.SkipWithError("an install failed");
    return 0;
}

// The silent install of the same job is the baseline.
void BM_WindowInstallAgainstSilent(benchmark::State& state) {
    (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", "1000");
    bench::paired(
        state, [&] { return on_fresh_machine(state, silent_seconds); },
        [&] { return on_fresh_machine(state, window_seconds); });
}
BENCHMARK(BM_WindowInstallAgainstSilent)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace
}  // namespace ft

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    ft::bench_machine().end();
    benchmark::Shutdown();
    return 0;
}
