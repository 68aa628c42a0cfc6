// Loading, validating and writing a large settings file: 1,000 tracked roots and 1,000 exclusions.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/config/load.h"
#include "core/config/rewrite.h"
#include "core/config/schema.h"
#include "core/config/store.h"
#include "core/config/validate.h"
#include "core/config/writer.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"

namespace {

using namespace ft;

// Builds the large record: 1,000 roots named Folder0 to Folder999, each with a matching
// "\node_modules" exclusion, plus two alert roots, one lock root and two hidden processes.
config::Config large_record() {
    config::Config c;
    c.tracking.enabled = true;
    c.tracking.ever_enabled = true;
    std::vector<std::string> roots;
    for (int i = 0; i < 1000; ++i) {
        roots.push_back("C:\\Users\\Someone\\Projects\\Folder" + std::to_string(i));
        c.tracking.exclude.push_back(roots.back() + "\\node_modules");
    }
    // Alerts and locks copy entries from `roots` before it is moved into the record on the next
    // lines, so these assignments must stay above the move.
    c.tracking.alerts = {roots[0], roots[1]};
    c.tracking.locks = {roots[2]};
    c.tracking.roots = std::move(roots);
    c.history.hidden_processes = {"svchost.exe", "MsMpEng.exe"};
    return c;
}

const std::string& large_text() {
    // Function-local static: the canonical text is built once, on the first call, and every
    // benchmark reuses it.
    static const std::string text = config::canonical_text(large_record());
    return text;
}

void BM_LoadText(benchmark::State& state) {
    (void)large_text();
    for (auto _ : state) {
        // 512ull << 30 is 549,755,813,888 (512 GiB).
        auto out = config::load_text(large_text(), 512ull << 30);
        if (out.kind != config::LoadOutcome::Loaded) state.SkipWithError(out.text.c_str());
        benchmark::DoNotOptimize(out);
    }
    // Reports throughput as iterations times the text length; for example, 100 iterations of a
    // 200,000-byte text give 20,000,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large_text().size()));
}
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond);

void BM_LoadOlderVersion(benchmark::State& state) {
    std::string older = large_text();
    // Requires the canonical text to contain "1.1.8": if it does not, find returns npos and
    // replace throws std::out_of_range.
    older.replace(older.find("1.1.8"), 5, "0.18.0");
    for (auto _ : state) {
        auto out = config::load_text(older, 512ull << 30);
        if (out.kind != config::LoadOutcome::Loaded) state.SkipWithError(out.text.c_str());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_LoadOlderVersion)->Unit(benchmark::kMillisecond);

void BM_Validate(benchmark::State& state) {
    const config::Config c = large_record();
    for (auto _ : state) benchmark::DoNotOptimize(config::validate(c));
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMicrosecond);

void BM_CanonicalText(benchmark::State& state) {
    const config::Config c = large_record();
    for (auto _ : state) benchmark::DoNotOptimize(config::canonical_text(c));
}
BENCHMARK(BM_CanonicalText)->Unit(benchmark::kMillisecond);

void BM_RewriteNewerFile(benchmark::State& state) {
    std::string newer = large_text();
    newer.replace(newer.find("1.1.8"), 5, "2.0.0");
    for (auto _ : state) {
        auto out = config::rewritten_record(newer);
        // Counts as a failure both when the result is not ok and when it holds an empty or false
        // value.
        if (!out.ok() || !*out) state.SkipWithError("not rewritten");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RewriteNewerFile)->Unit(benchmark::kMillisecond);

// The file operations on a simulated machine made once for the run (the user's environment it
// sets changes the host's temporary folder too, so it is not made twice).
class Machine {
public:
    Machine() {
        std::error_code ec;
        // The process id in the folder name keeps concurrent runs apart, and remove_all clears
        // anything left from an earlier run with the same id.
        folder_ = std::filesystem::temp_directory_path(ec).string() + "/ft-config-bench-" +
            std::to_string(win::GetCurrentProcessId());
        std::filesystem::remove_all(folder_, ec);
        ok_ = machine::init(folder_).ok() && win::SetEnvironmentVariableW("FT_MACHINE", folder_).ok();
        if (!ok_) return;
        auto users = machine::users();
        ok_ = users.ok() && !users->empty();
        if (!ok_) return;
        // Copies the first listed user's environment variables into this process; the constructor
        // returns earlier if there are no users.
        for (auto& [name, value] : machine::user_environment((*users)[0].sid)) {
            (void)win::SetEnvironmentVariableW(name, value);
        }
    }
    ~Machine() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    bool ok() const { return ok_; }

private:
    std::string folder_;
    bool ok_ = false;
};

void BM_WriteAndLoadFile(benchmark::State& state) {
    // Static, so the machine is set up once for all repetitions and its folder is removed by the
    // destructor at program exit.
    static Machine m;
    auto path = config::config_path();
    if (!m.ok() || !path) {
        state.SkipWithError("no simulated machine");
        return;
    }
    const config::Config c = large_record();
    for (auto _ : state) {
        // A failed write marks the run as skipped, but the load below still runs for this
        // iteration.
        if (!config::write(*path, c)) state.SkipWithError("write failed");
        auto out = config::load(*path, 512ull << 30);
        if (out.kind != config::LoadOutcome::Loaded) state.SkipWithError(out.text.c_str());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_WriteAndLoadFile)->Unit(benchmark::kMillisecond);

}  // namespace
