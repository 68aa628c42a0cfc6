// A silent install of the seven product files against copying the same bytes with write-through.
//
// The install is the real Ferntracker-Setup.exe run with "/silent" as the elevated user on a
// simulated machine: a fresh install on a new machine for each iteration (made while the timer is
// stopped), and a repair over the installed product on one machine. Each is measured twice: with
// the machine's clock at real time, so the fixed waits of the engine (the 300 ms polls while the
// service stops) count as a person would see them, and with the clock a thousand times faster,
// which leaves the engine's own work: staging, flushing and moving the files, the resume copy and
// task, the service, the product's registration and the registry.
//
// The cost of one run of the loop that makes each fallible call fail in turn is measured the same
// way: a repair whose 100th call fails, with the look at the machine that the loop's checks take.
//
// The floor is the seven payload files written through the same layer with FILE_FLAG_WRITE_THROUGH
// and flushed. At the end the ratios of each install to that floor are printed.
#include "plat/cmdline.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "engine/bench_machine.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace ft {
namespace {

constexpr std::array<const char*, 7> names = {
    "FerntrackerDaemon.exe", "FerntrackerMessages.dll", "Ferntracker.exe", "FerntrackerUI.exe",
    "FerntrackerShell.dll",  "THIRD-PARTY-NOTICES.txt", "uninstall.exe"};

std::string host_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void set_time_scale(benchmark::State& state) {
    (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", std::to_string(state.range(0)));
}

void BM_FreshInstall(benchmark::State& state) {
    set_time_scale(state);
    for (auto _ : state) {
        state.PauseTiming();
        const bool made = bench_machine().make();
        state.ResumeTiming();
        if (!made) return state.SkipWithError("no machine");
        if (!silent_install()) return state.SkipWithError("setup failed");
    }
}
BENCHMARK(BM_FreshInstall)
    ->ArgName("time_scale")
    ->Arg(1)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_Repair(benchmark::State& state) {
    set_time_scale(state);
    if (!bench_machine().make() || !silent_install()) return state.SkipWithError("no installed machine");
    for (auto _ : state)
        if (!silent_install()) return state.SkipWithError("setup failed");
}
BENCHMARK(BM_Repair)
    ->ArgName("time_scale")
    ->Arg(1)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// One run of the loop that makes the N-th fallible call fail: a repair with its 100th call (a file
// staged for the copy step) failing, then the checks' look at the machine, every file of C: read
// (those over 1 MiB by their size only) with the registry, services and tasks, as the loop compares
// them.
std::size_t machine_state_bytes() {
    std::size_t bytes = 0;
    const std::string drive = *machine::root() + "/drives/c";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(drive, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink() || !it->is_regular_file()) continue;
        bytes += it->file_size() > (1u << 20) ? 0 : host_bytes(it->path().string()).size();
    }
    for (const char* store : {"registry.json", "services.json", "tasks.json", "pending.json", "faults.json"})
        bytes += machine::read_store(store).value_or(nullptr).dump().size();
    return bytes;
}

void BM_RepairWithAnErrorAndChecks(benchmark::State& state) {
    set_time_scale(state);
    if (!bench_machine().make() || !silent_install()) return state.SkipWithError("no installed machine");
    std::size_t seen = 0;
    for (auto _ : state) {
        const nlohmann::json rule = {{"op", "any"}, {"match", "*Downloads\\Ferntracker-Setup.exe"}, {"nth", 100}};
        if (!machine::update_store("faults.json", nlohmann::json::array(), [&](nlohmann::json& rules) {
                rules = nlohmann::json::array({rule});
                return true;
            }))
            return state.SkipWithError("no fault rule");
        (void)silent_install();
        seen += machine_state_bytes();
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_RepairWithAnErrorAndChecks)
    ->ArgName("time_scale")
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_CopyWithWriteThrough(benchmark::State& state) {
    if (!bench_machine().make()) return state.SkipWithError("no machine");
    std::array<std::string, 7> bytes;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        bytes[i] = host_bytes(std::string(FT_PAYLOAD_DIR) + "/" + names[i]);
        total += bytes[i].size();
    }
    const std::string folder = "C:\\Copy Target";
    if (!fs::create_dir_all(folder)) return state.SkipWithError("no target folder");
    for (auto _ : state) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto file = win::CreateFileW(fs::join(folder, names[i]), win::GENERIC_WRITE, 0, win::CREATE_ALWAYS,
                                         win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_WRITE_THROUGH);
            if (!file) return state.SkipWithError("copy failed");
            for (std::string_view rest = bytes[i]; !rest.empty();) {
                auto written = win::WriteFile(*file, rest);
                if (!written || *written == 0) return state.SkipWithError("copy failed");
                rest.remove_prefix(*written);
            }
            if (!win::FlushFileBuffers(*file)) return state.SkipWithError("copy failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_CopyWithWriteThrough)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shows the runs as usual (in colour only when asked with --benchmark_color=true, since the
// figures usually go to a file) and keeps each one's time, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratios() const {
        auto floor = times_.find("BM_CopyWithWriteThrough/real_time");
        if (floor == times_.end() || floor->second <= 0) return;
        std::printf("\nEach install against writing the seven files with write-through (%.2f ms):\n", floor->second);
        for (const auto& [name, time] : times_)
            if (name != floor->first)
                std::printf("  %-58s %8.2f ms  ratio %6.1f\n", name.c_str(), time, time / floor->second);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace ft

int main(int argc, char** argv) {
    bool colour = false;
    for (int i = 1; i < argc; ++i) colour = colour || std::string_view(argv[i]) == "--benchmark_color=true";
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ft::RatioReporter reporter(colour);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ft::bench_machine().end();
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
