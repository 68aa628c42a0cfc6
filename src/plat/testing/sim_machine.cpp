#include "plat/testing/sim_machine.h"

#include "plat/fs.h"
#include "plat/internal.h"
#include "plat/process.h"
#include "plat/token.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ft::testing {

void SimMachine::set_env(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void SimMachine::SetUp() {
    std::string base = std::filesystem::temp_directory_path().string() + "/ft-machine-XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    ASSERT_NE(::mkdtemp(buf.data()), nullptr);
    folder_ = buf.data();
    auto made = machine::init(folder_, spec());
    ASSERT_TRUE(made.ok()) << made.error().text();
    set_env("FT_MACHINE", folder_);
    for (const char* name : {"FT_IMAGE", "FT_CMDLINE", "FT_POWER_CUT", "FT_LOCAL_TIME", "FT_CWD"}) {
        const char* old = std::getenv(name);
        saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::unsetenv(name);
    }
    // Windows stay on the headless screen whatever DISPLAY says; X11 tests ask for it.
    set_env("FT_DISPLAY", "headless");
    run_as_user(false);
    clock_ = std::make_shared<clock::VirtualClock>();
    previous_clock_ = clock::set(clock_);
}

void SimMachine::TearDown() {
    // Programs a test left running would outlive it (and keep its output stream open).
    if (auto running = win::CreateToolhelp32Snapshot())
        for (auto& p : *running)
            if (p.pid != win::GetCurrentProcessId()) machine::kill_process(p.pid);
    clock::set(previous_clock_);
    for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else ::unsetenv(it->first.c_str());
    }
    saved_env_.clear();
    if (!folder_.empty() && !std::getenv("FT_KEEP_MACHINE")) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

std::string SimMachine::user_sid() const {
    auto s = spec();
    return s.users.empty() ? std::string("S-1-5-21-1000-1000-1000-1001") : s.users[0].sid;
}

std::string SimMachine::host(std::string_view windows_path) const {
    auto h = machine::host_path(windows_path);
    return h ? *h : std::string();
}

void SimMachine::run_as(std::string_view sid, bool elevated) {
    set_env("FT_SID", std::string(sid));
    set_env("FT_ELEVATED", elevated ? "1" : "0");
    for (auto& [name, value] : machine::user_environment(sid)) set_env(name, value);
    plat_internal::reset_privileges();
}

void SimMachine::enable_privileges() {
    std::vector<win::LUID_AND_ATTRIBUTES> wanted;
    for (auto name : {win::SE_TAKE_OWNERSHIP_NAME, win::SE_RESTORE_NAME, win::SE_BACKUP_NAME})
        wanted.push_back({win::LookupPrivilegeValueW(name).value(), win::SE_PRIVILEGE_ENABLED});
    auto adjusted = win::AdjustTokenPrivileges(wanted);
    ASSERT_TRUE(adjusted.ok()) << adjusted.error().text();
    ASSERT_EQ(adjusted->last_error, 0u) << "the identity does not hold the privileges";
}

void SimMachine::install_program(const std::string& host_program, std::string_view windows_path) {
    std::string_view folder = windows_path.substr(0, windows_path.rfind('\\'));
    // Programs are put in place as an administrator would, whoever the test runs as.
    const char* was = std::getenv("FT_ELEVATED");
    const std::string elevated = was ? was : "";
    ::setenv("FT_ELEVATED", "1", 1);
    const bool made = fs::create_dir_all(folder).ok();
    ::setenv("FT_ELEVATED", elevated.c_str(), 1);
    ASSERT_TRUE(made);
    auto target = machine::host_path(windows_path);
    ASSERT_TRUE(target.ok());
    std::error_code ec;
    std::filesystem::copy_file(host_program, *target, std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
}

void SimMachine::put_file(std::string_view windows_path, std::string_view bytes) {
    std::string_view folder = windows_path.substr(0, windows_path.rfind('\\'));
    ASSERT_TRUE(fs::create_dir_all(folder).ok());
    auto w = fs::write_file(windows_path, bytes);
    ASSERT_TRUE(w.ok()) << w.error().text();
}

}  // namespace ft::testing
