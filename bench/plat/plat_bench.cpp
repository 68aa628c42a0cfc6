// What one Windows-shaped call costs on the simulated machine (each store is a JSON document
// read and written under a file lock), and the pure text helpers.
#include "bench_machine.h"
#include "plat/cmdline.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/mutex.h"
#include "plat/registry.h"
#include "plat/text.h"

#include <benchmark/benchmark.h>

namespace ft {
namespace {

// The function-local static builds the simulated machine once per process, on the first call;
// every benchmark that touches the machine calls this before its timed loop, so the folder, the
// environment variables and C:\Bench exist before timing starts.
BenchMachine& bench_machine() {
    static BenchMachine m([] {
        (void)fs::create_dir_all("C:\\Bench");
        return true;
    });
    return m;
}

// Each iteration times a whole write-then-rename save of state.range(0) bytes (4096 as
// registered): create, write, flush, close, then move over config.toml.
void BM_WriteFlushReplace(benchmark::State& state) {
    bench_machine();
    const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        // CREATE_ALWAYS is needed because the move at the end of each iteration takes the
        // temporary file away, so it must be made anew each time.
        auto f = win::CreateFileW("C:\\Bench\\config.toml.tmp.1", win::GENERIC_WRITE, win::FILE_SHARE_ALL,
                                  win::CREATE_ALWAYS);
        (void)win::WriteFile(*f, bytes);
        (void)win::FlushFileBuffers(*f);
        (void)win::CloseHandle(*f);
        // From the second iteration on, config.toml already exists, so without
        // MOVEFILE_REPLACE_EXISTING the move would fail.
        auto moved = win::MoveFileExW("C:\\Bench\\config.toml.tmp.1", "C:\\Bench\\config.toml",
                                      win::MOVEFILE_REPLACE_EXISTING | win::MOVEFILE_WRITE_THROUGH);
        if (!moved) state.SkipWithError(moved.error().text().c_str());
    }
}
BENCHMARK(BM_WriteFlushReplace)->Arg(4096);

void BM_OpenClose(benchmark::State& state) {
    bench_machine();
    (void)fs::write_file("C:\\Bench\\open.txt", "x");
    for (auto _ : state) {
        // The path differs from the written one only in letter case, so a successful open here
        // depends on names being matched without regard to case.
        auto f = win::CreateFileW("c:\\BENCH\\OPEN.TXT", win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
        benchmark::DoNotOptimize(f.ok());
    }
}
BENCHMARK(BM_OpenClose);

void BM_RegistrySetQuery(benchmark::State& state) {
    bench_machine();
    // The key is created once, outside the timed loop; value() requires that creation succeeded.
    auto key = win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Bench", 0, win::KEY_ALL_ACCESS).value().key;
    const auto data = win::reg_sz("C:\\Program Files\\Ferntracker");
    for (auto _ : state) {
        (void)win::RegSetValueExW(key, "InstallDir", win::REG_SZ, data);
        benchmark::DoNotOptimize(win::RegQueryValueExW(key, "InstallDir").ok());
    }
}
BENCHMARK(BM_RegistrySetQuery);

void BM_MutexCreateWaitRelease(benchmark::State& state) {
    bench_machine();
    for (auto _ : state) {
        auto m = win::CreateMutexW("Global\\Ferntracker-Config", false).value();
        (void)win::WaitForSingleObject(m, 10'000);
        (void)win::ReleaseMutex(m);
    }
}
BENCHMARK(BM_MutexCreateWaitRelease);

void BM_CommandLineRoundTrip(benchmark::State& state) {
    // These arguments contain spaces and a trailing backslash, both of which the building step
    // must quote or escape for the split to give them back unchanged.
    const std::vector<std::string> args = {"C:\\Program Files\\Ferntracker\\Ferntracker-Setup.exe",
                                           "/worker",
                                           "\\\\.\\pipe\\FerntrackerSetup-1234",
                                           "/dir",
                                           "C:\\Program Files\\Ferntracker\\",
                                           "/feedback",
                                           "eyJyZWFzb24iOiJvdGhlciIsInRleHQiOiJcImhpXCIifQ"};
    for (auto _ : state) benchmark::DoNotOptimize(cmdline::split(cmdline::build(args)));
}
BENCHMARK(BM_CommandLineRoundTrip);

void BM_ToWide(benchmark::State& state) {
    // The path holds a two-byte UTF-8 sequence, so the conversion cannot take a pure-ASCII path
    // through it.
    const std::string path =
        "C:\\Users\\\xC3\xA9milie\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Ferntracker.lnk";
    for (auto _ : state) benchmark::DoNotOptimize(text::to_wide(path));
}
BENCHMARK(BM_ToWide);

}  // namespace
}  // namespace ft
