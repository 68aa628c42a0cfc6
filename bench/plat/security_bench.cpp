// What the access checks add to the file operations of the simulated machine: the check of a
// folder tree with no list of its own anywhere (which must cost next to nothing), of a deep folder
// below a protected list, and a whole open for writing and a GetNamedSecurityInfoW for scale.
#include "bench_machine.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/fs_state.h"
#include "plat/machine.h"
#include "plat/security.h"

#include <benchmark/benchmark.h>

namespace ft {
namespace {

BenchMachine& bench_machine() {
    static BenchMachine m([] {
        return fs::create_dir_all("C:\\Bench\\A\\B\\C").ok() &&
            fs::create_dir_all("C:\\Program Files\\Ferntracker\\A\\B\\C").ok() &&
            fs::write_file("C:\\Bench\\A\\B\\C\\x.txt", "x").ok() &&
            fs::write_file("C:\\Program Files\\Ferntracker\\A\\B\\C\\x.txt", "x").ok();
    });
    return m;
}

void check_create(benchmark::State& state, std::string_view folder) {
    bench_machine();
    const std::string host = machine::host_path(folder).value() + "/new.txt";
    for (auto _ : state) {
        auto checked = plat_internal::access::check_create("CreateFileW", host, false);
        benchmark::DoNotOptimize(checked.ok());
    }
}
void BM_CheckCreateWithoutAnyList(benchmark::State& state) { check_create(state, "C:\\Bench\\A\\B\\C"); }
void BM_CheckCreateBelowAProtectedList(benchmark::State& state) {
    check_create(state, "C:\\Program Files\\Ferntracker\\A\\B\\C");
}
BENCHMARK(BM_CheckCreateWithoutAnyList);
BENCHMARK(BM_CheckCreateBelowAProtectedList);

void open_for_writing(benchmark::State& state, std::string_view file) {
    bench_machine();
    for (auto _ : state) {
        auto f = win::CreateFileW(file, win::GENERIC_WRITE, win::FILE_SHARE_ALL, win::OPEN_EXISTING);
        if (!f) state.SkipWithError(f.error().text().c_str());
    }
}
void BM_OpenForWritingWithoutAnyList(benchmark::State& state) { open_for_writing(state, "C:\\Bench\\A\\B\\C\\x.txt"); }
void BM_OpenForWritingBelowAProtectedList(benchmark::State& state) {
    open_for_writing(state, "C:\\Program Files\\Ferntracker\\A\\B\\C\\x.txt");
}
BENCHMARK(BM_OpenForWritingWithoutAnyList);
BENCHMARK(BM_OpenForWritingBelowAProtectedList);

void BM_GetNamedSecurityInfo(benchmark::State& state) {
    bench_machine();
    for (auto _ : state) {
        auto sd = win::GetNamedSecurityInfoW("C:\\Program Files\\Ferntracker\\A\\B\\C", win::SE_FILE_OBJECT,
                                             win::DACL_SECURITY_INFORMATION);
        benchmark::DoNotOptimize(sd.ok());
    }
}
BENCHMARK(BM_GetNamedSecurityInfo);

}  // namespace
}  // namespace ft
