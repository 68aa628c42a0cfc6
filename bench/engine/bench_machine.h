// The simulated machine the setup benchmarks run on, and a silent install on it by the real setup
// program.
#pragma once

#include "plat/cmdline.h"
#include "plat/env.h"
#include "plat/machine.h"
#include "plat/process.h"

#include <filesystem>
#include <string>

namespace ft {

inline constexpr const char* setup_exe = "C:\\Users\\user\\Downloads\\Ferntracker-Setup.exe";

// The simulated machine the benchmarks run on, in a temporary folder of its own; this process
// acts as the machine's elevated user. A machine is ended before the next one is made and when
// the benchmarks are over: the product's service would otherwise outlive the run (and hold its
// output stream open).
class BenchMachine {
public:
    // The host's temporary folder is taken before the machine's user environment (whose TEMP is a
    // Windows path) replaces this process's.
    BenchMachine() : base_(std::filesystem::temp_directory_path()) {}
    ~BenchMachine() { end(); }

    bool make() {
        end();
        const std::string name =
            "ft-engine-bench-" + std::to_string(win::GetCurrentProcessId()) + "-" + std::to_string(++made_);
        folder_ = (base_ / name).string();
        std::filesystem::remove_all(folder_);
        if (!machine::init(folder_)) return false;
        (void)win::SetEnvironmentVariableW("FT_MACHINE", folder_);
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
            std::error_code error;
            std::filesystem::create_directories(std::filesystem::path(*host).parent_path(), error);
            std::filesystem::copy_file(from, *host, std::filesystem::copy_options::overwrite_existing, error);
            if (error) return false;
        }
        return true;
    }

    // Ends every program of the machine and removes its folder.
    void end() {
        if (folder_.empty()) return;
        if (auto running = win::CreateToolhelp32Snapshot())
            for (auto& p : *running)
                if (p.pid != win::GetCurrentProcessId()) machine::kill_process(p.pid);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }

private:
    std::filesystem::path base_;
    std::string folder_;
    int made_ = 0;
};

inline BenchMachine& bench_machine() {
    static BenchMachine machine;
    return machine;
}

inline bool silent_install() {
    auto process = win::CreateProcessW(setup_exe, cmdline::build({setup_exe, "/silent"}), 0);
    if (!process) return false;
    (void)win::WaitForSingleObject(*process, win::INFINITE);
    return win::GetExitCodeProcess(*process).value_or(1) == 0;
}

}  // namespace ft
