// The cost of a silent install (here a repair after the first run: every file staged, flushed,
// moved aside and moved in, plus the service, registry and resume work) against the floor of
// writing the same seven files with write-through.
#include "plat/cmdline.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ft {
namespace {

constexpr std::array<const char*, 7> names = {"FerntrackerDaemon.exe", "FerntrackerMessages.dll", "Ferntracker.exe",
                                              "FerntrackerUI.exe",     "FerntrackerShell.dll",    "THIRD-PARTY-NOTICES.txt",
                                              "uninstall.exe"};
constexpr const char* setup_exe = "C:\\Users\\user\\Downloads\\Ferntracker-Setup.exe";

std::string host_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One machine for the whole benchmark run, in a fresh temporary folder, acting as the elevated user.
bool make_machine() {
    static bool made = [] {
        const auto folder = std::filesystem::temp_directory_path() / ("ft-engine-bench-" + std::to_string(win::GetCurrentProcessId()));
        std::filesystem::remove_all(folder);
        if (!machine::init(folder.string())) return false;
        (void)win::SetEnvironmentVariableW("FT_MACHINE", folder.string());
        auto users = machine::users();
        if (!users || users->empty()) return false;
        const std::string sid = users->front().sid;
        (void)win::SetEnvironmentVariableW("FT_SID", sid);
        (void)win::SetEnvironmentVariableW("FT_ELEVATED", "1");
        for (auto& [name, value] : machine::user_environment(sid)) (void)win::SetEnvironmentVariableW(name, value);
        const std::pair<const char*, const char*> programs[] = {
            {FT_SETUP_PROGRAM, setup_exe},
            {FT_SCHTASKS, "C:\\Windows\\System32\\schtasks.exe"},
            {FT_ICACLS, "C:\\Windows\\System32\\icacls.exe"},
        };
        for (auto [from, to] : programs) {
            auto host = machine::host_path(to);
            if (!host) return false;
            std::filesystem::create_directories(std::filesystem::path(*host).parent_path());
            std::filesystem::copy_file(from, *host, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::permissions(*host, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        }
        return true;
    }();
    return made;
}

void BM_SilentInstall(benchmark::State& state) {
    if (!make_machine()) return state.SkipWithError("no machine");
    for (auto _ : state) {
        auto process = win::CreateProcessW(setup_exe, cmdline::build({setup_exe, "/silent"}), 0);
        if (!process) return state.SkipWithError("setup did not start");
        (void)win::WaitForSingleObject(*process, win::INFINITE);
        if (win::GetExitCodeProcess(*process).value_or(1) != 0) return state.SkipWithError("setup failed");
    }
}
BENCHMARK(BM_SilentInstall)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyWithWriteThrough(benchmark::State& state) {
    if (!make_machine()) return state.SkipWithError("no machine");
    std::array<std::string, 7> bytes;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        bytes[i] = host_bytes(std::string(FT_PAYLOAD_DIR) + "/" + names[i]);
        total += bytes[i].size();
    }
    const std::string folder = "C:\\Copy Target";
    (void)fs::create_dir_all(folder);
    for (auto _ : state) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto file = win::CreateFileW(fs::join(folder, names[i]), win::GENERIC_WRITE, 0, win::CREATE_ALWAYS,
                                         win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_WRITE_THROUGH);
            if (!file || !win::WriteFile(*file, bytes[i]) || !win::FlushFileBuffers(*file))
                return state.SkipWithError("copy failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_CopyWithWriteThrough)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ft
