// A fresh simulated machine with Ferntracker-Setup.exe in the user's downloads, and runs of
// programs on it through the layer as the user, elevated or not, or as LocalSystem.
#pragma once

#include "plat/cmdline.h"
#include "plat/env.h"
#include "plat/machine.h"
#include "plat/mutex.h"
#include "plat/security.h"
#include "plat/token.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/fs.h"
#include "plat/pipe.h"
#include "plat/process.h"
#include "plat/service.h"
#include "plat/testing/sim_machine.h"
#include "setup/main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define FT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FT_UNDER_ASAN 1
#endif
#endif

namespace ft::e2e {

// The finish task's interval: each tick of the machine's time by this much lets it run once more.
inline constexpr std::uint64_t task_interval_ms = 300'000;

// The bytes of a file of this machine's own file system, read in one go: the tests are built without
// optimisation, where reading through stream iterators costs a call per byte.
inline std::string host_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The seven files of the product's install folder.
inline const std::set<std::string> seven = {
    "FerntrackerDaemon.exe", "FerntrackerMessages.dll", "Ferntracker.exe", "FerntrackerUI.exe",
    "FerntrackerShell.dll",  "THIRD-PARTY-NOTICES.txt", "uninstall.exe"};

class SetupMachine : public testing::SimMachine {
protected:
    static constexpr const char* setup_exe = "C:\\Users\\user\\Downloads\\Ferntracker-Setup.exe";
    static constexpr const char* helper_exe = "C:\\Users\\user\\Downloads\\setup_log_helper.exe";

    void SetUp() override {
        SimMachine::SetUp();
        install_program(FT_SETUP_PROGRAM, setup_exe);
        install_program(FT_SETUP_LOG_HELPER, helper_exe);
#ifdef FT_SCHTASKS
        install_program(FT_SCHTASKS, "C:\\Windows\\System32\\schtasks.exe");
        install_program(FT_ICACLS, "C:\\Windows\\System32\\icacls.exe");
#endif
    }

    void TearDown() override {
        if (leak_check_off_) (void)win::SetEnvironmentVariableW("ASAN_OPTIONS", asan_options_);
        SimMachine::TearDown();
    }

    // Under AddressSanitizer, the programs started from now on skip the leak check at their exit
    // (for the loops that run the same programs many times); restored at the end of the test.
    void without_leak_check() {
#ifdef FT_UNDER_ASAN
        asan_options_ = win::GetEnvironmentVariableW("ASAN_OPTIONS");
        leak_check_off_ = true;
        ASSERT_TRUE(win::SetEnvironmentVariableW("ASAN_OPTIONS", asan_options_.value_or("") + ":detect_leaks=0").ok());
#endif
    }

    win::Identity user(bool elevated) const { return {user_sid(), elevated}; }
    win::Identity system() const { return {"S-1-5-18", true}; }

    // Starts `program` with `arguments` (a command-line tail) as `who`.
    win::ProcessHandle start(const char* program, const std::string& arguments, const win::Identity& who) {
        win::StartOptions options;
        options.identity = who;
        auto process = win::CreateProcessW(program, cmdline::quote(program) + " " + arguments, 0, options);
        EXPECT_TRUE(process.ok()) << process.error().text();
        return process.ok() ? std::move(*process) : win::ProcessHandle();
    }

    static std::uint32_t exit_code(win::ProcessHandle& process) {
        if (!process.valid()) return 0xFFFFFFFFu;
        (void)win::WaitForSingleObject(process, win::INFINITE);
        auto code = win::GetExitCodeProcess(process);
        return code.ok() ? *code : 0xFFFFFFFFu;
    }

    std::uint32_t run(const std::string& arguments, const win::Identity& who) {
        auto process = start(setup_exe, arguments, who);
        return exit_code(process);
    }

    // The product service's current state, or nothing when it is not there.
    static std::optional<std::uint32_t> service_state() {
        auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT);
        if (!manager) return std::nullopt;
        auto service = win::OpenServiceW(*manager, "FerntrackerDaemon", win::SERVICE_QUERY_STATUS);
        if (!service) return std::nullopt;
        auto status = win::QueryServiceStatusEx(*service);
        if (!status) return std::nullopt;
        return status->current_state;
    }

    static constexpr const char* install_dir = "C:\\Program Files\\Ferntracker";

    // Whether the machine journal saw the installed app start.
    static bool app_started() {
        for (const auto& line : machine::read_journal().value_or(std::vector<nlohmann::json>{}))
            if (line.value("kind", "") == "start" &&
                line.value("image", "") == std::string(install_dir) + "\\FerntrackerUI.exe")
                return true;
        return false;
    }

    static std::optional<std::string> version() {
        auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_READ);
        if (!key) return std::nullopt;
        auto value = win::RegQueryValueExW(*key, "Version");
        if (!value) return std::nullopt;
        return text::from_wide(text::until_nul(text::from_utf16le(value->data)));
    }
    static void set_version(std::string_view v) {
        auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(win::RegSetValueExW(*key, "Version", win::REG_SZ, text::to_utf16le(text::to_wide(v))).ok());
    }
    static bool task_registered() {
        auto tasks = machine::read_store("tasks.json");
        return tasks.ok() && !tasks->empty();
    }
    static void clear_faults() {
        ASSERT_TRUE(machine::update_store("faults.json", nlohmann::json::array(), [](nlohmann::json& f) {
                        f = nlohmann::json::array();
                        return true;
                    }).ok());
    }
    // A machine where the product was never installed (the data folder may stay).
    static void remove_everything() {
        auto software = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(software.ok());
        (void)win::RegDeleteTreeW(*software, "Ferntracker");
        (void)win::RegDeleteTreeW(*software, "Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferntracker");
        ASSERT_TRUE(machine::update_store("services.json", nlohmann::json::object(), [](nlohmann::json& services) {
                        services.erase("FerntrackerDaemon");
                        return true;
                    }).ok());
        // The restart ends the programs that still run from the folder.
        ASSERT_TRUE(machine::restart().ok());
        if (fs::exists(install_dir)) {
            auto removed = fs::remove_dir_all(install_dir);
            ASSERT_TRUE(removed.ok()) << removed.error().text();
        }
    }

    // Ends at once, as a crash would, every program the user runs elevated (the worker a launch
    // started through the elevation prompt, and what it started). Only running programs are
    // taken: the id of one that ended may belong to another process of the host by now.
    void kill_elevated() const {
        if (auto running = win::CreateToolhelp32Snapshot())
            for (const auto& p : *running)
                if (p.elevated && p.sid == user_sid() && p.pid != win::GetCurrentProcessId())
                    machine::kill_process(p.pid);
    }

    // The files of the install folder; leftovers on the restart list and the folder test's file
    // (which a cut leaves behind and the next folder test deletes) are left out.
    static std::set<std::string> product_files() {
        std::set<std::string> pending;
        if (auto list = machine::read_store("pending.json", nlohmann::json::array()))
            for (const auto& op : *list) pending.insert(text::ascii_lower(op.value("from", "")));
        std::set<std::string> names;
        if (auto entries = fs::list_directory(install_dir))
            for (auto& e : *entries)
                if (!pending.count(text::ascii_lower(fs::join(install_dir, e.name))) &&
                    !e.name.starts_with(".ferntracker-check"))
                    names.insert(e.name);
        return names;
    }

    // The machine comes back (as an administrator restarts it) and the finish task runs at boot;
    // while it stays registered the time moves on by its interval so that it runs again, four
    // attempts in all. Gives the number of runs of the task that a tick started.
    int restart_and_finish(const std::string& where) {
        EXPECT_TRUE(machine::restart().ok());
        int ticked = 0;
        for (int attempt = 2; attempt <= 4 && task_registered(); ++attempt) {
            auto runs = machine::advance_time(task_interval_ms);
            EXPECT_TRUE(runs.ok() && runs->size() == 1u && !(*runs)[0].skipped && (*runs)[0].exit_code)
                << where << ": attempt " << attempt;
            ++ticked;
        }
        return ticked;
    }

    // Runs the worker (`program`, the downloaded setup program unless said) as `who` on a pipe of
    // ours, with `arguments` after the pipe's path; what it wrote to the pipe and its exit code.
    std::pair<std::string, std::uint32_t> run_worker(const std::string& arguments, const win::Identity& who,
                                                     const char* program = setup_exe) {
        const std::string name = "\\\\.\\pipe\\FerntrackerSetup-4242";
        auto server = win::CreateNamedPipeW(name, win::PIPE_ACCESS_INBOUND, win::PIPE_TYPE_BYTE, 1, 0, 4096);
        EXPECT_TRUE(server.ok());
        if (!server) return {};
        auto worker = start(program, "/worker " + name + " " + arguments, who);
        EXPECT_TRUE(win::ConnectNamedPipe(*server).ok());
        std::string received;
        std::uint8_t buffer[8192];
        for (;;) {
            auto n = win::ReadFile(*server, buffer);
            if (!n || *n == 0) break;
            received.append(reinterpret_cast<const char*>(buffer), *n);
        }
        return {received, exit_code(worker)};
    }

private:
    bool leak_check_off_ = false;
    std::optional<std::string> asan_options_;

protected:
    static std::string machine_log() { return "C:\\ProgramData\\Ferntracker\\logs\\setup.log"; }
    static std::string user_log() { return "C:\\Users\\user\\AppData\\Local\\Ferntracker\\setup.log"; }
    static std::optional<std::string> read(const std::string& path) {
        auto bytes = fs::read_file(path);
        return bytes.ok() ? std::optional(*bytes) : std::nullopt;
    }
    // The messages of a log file, stamps removed.
    static std::vector<std::string> messages(const std::string& path) {
        std::vector<std::string> out;
        auto text = read(path);
        if (!text) return out;
        std::size_t at = 0;
        while (at < text->size()) {
            auto lf = text->find('\n', at);
            if (lf == std::string::npos) lf = text->size();
            const std::string line = text->substr(at, lf - at);
            out.push_back(line.size() > 16 ? line.substr(16) : line);
            at = lf + 1;
        }
        return out;
    }

    // The lock a running elevated setup holds (its private namespace and the mutex in it), held by
    // the test as the administrator until the result is dropped.
    struct ElevatedLock {
        win::NamespaceHandle space;
        win::MutexHandle lock;
    };
    ElevatedLock hold_elevated_lock() {
        run_as_user(true);
        auto boundary = win::CreateBoundaryDescriptorW(main::elevated_boundary_name, 0).value();
        EXPECT_TRUE(
            win::AddSIDToBoundaryDescriptor(boundary, win::ConvertStringSidToSidW(win::ADMINISTRATORS_SID).value())
                .ok());
        auto space = win::CreatePrivateNamespaceW(nullptr, boundary, main::elevated_namespace_alias);
        EXPECT_TRUE(space.ok());
        auto lock = win::CreateMutexW(main::elevated_lock_name, false);
        EXPECT_TRUE(lock.ok() && !lock->already_existed());
        return {space ? std::move(*space) : win::NamespaceHandle(), lock ? std::move(*lock) : win::MutexHandle()};
    }
};

}  // namespace ft::e2e
