// Silent installs, updates, repairs and refusals of the setup program on a fresh simulated machine.
#include "e2e_machine.h"

#include "plat/env.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/service.h"
#include "plat/text.h"

#include <gmock/gmock.h>

#include <set>

namespace ft::e2e {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const std::set<std::string> seven = {"FerntrackerDaemon.exe", "FerntrackerMessages.dll", "Ferntracker.exe",
                                     "FerntrackerUI.exe",     "FerntrackerShell.dll",    "THIRD-PARTY-NOTICES.txt",
                                     "uninstall.exe"};

class Install : public SetupMachine {
protected:
    const std::string dir = "C:\\Program Files\\Ferntracker";
    const std::string resume_dir = "C:\\ProgramData\\Ferntracker\\resume";

    void SetUp() override {
        SetupMachine::SetUp();
        // Waits of the programs (rename retries, service polls) pass a hundred times faster.
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", "100").ok());
        run_as_user(true);  // the test changes machine-wide registry values between runs
    }
    void TearDown() override {
        (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", std::nullopt);
        SetupMachine::TearDown();
    }

    std::set<std::string> files_in(const std::string& folder) {
        std::set<std::string> names;
        if (auto entries = fs::list_directory(folder))
            for (auto& e : *entries) names.insert(e.name);
        return names;
    }
    static std::optional<std::string> product_value(std::string_view name) {
        auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_READ);
        if (!key) return std::nullopt;
        auto value = win::RegQueryValueExW(*key, name);
        if (!value) return std::nullopt;
        return text::from_wide(text::until_nul(text::from_utf16le(value->data)));
    }
    static void set_version(std::string_view version) {
        auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key.ok());
        const auto bytes = text::to_utf16le(text::to_wide(version));
        ASSERT_TRUE(win::RegSetValueExW(*key, "Version", win::REG_SZ, bytes).ok());
    }
    static bool service_running() {
        auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT);
        if (!manager) return false;
        auto service = win::OpenServiceW(*manager, "FerntrackerDaemon", win::SERVICE_QUERY_STATUS);
        if (!service) return false;
        auto status = win::QueryServiceStatusEx(*service);
        return status && status->current_state == win::SERVICE_RUNNING;
    }
    bool resume_state_left() {
        auto tasks = machine::read_store("tasks.json");
        return fs::exists(fs::join(resume_dir, "install.json")) || fs::exists(fs::join(resume_dir, "Ferntracker-Setup.exe")) ||
               (tasks.ok() && !tasks->empty());
    }
    // Marks the installed files as those of an older version.
    void make_installed_older() {
        for (const auto& name : seven) put_file(fs::join(dir, name + ".marker"), "old");
        set_version("1.0.9");
    }
    void expect_whole_install() {
        EXPECT_EQ(files_in(dir), seven);
        EXPECT_EQ(product_value("Version"), "1.1.8");
        EXPECT_EQ(product_value("InstallDir"), dir);
        EXPECT_TRUE(service_running());
        EXPECT_FALSE(resume_state_left());
    }
};

TEST_F(Install, FreshThenRepairThenUpdate) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    expect_whole_install();
    EXPECT_TRUE(fs::exists("C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Ferntracker.lnk"));
    const auto log = messages(machine_log());
    for (const auto& key : {"setup.step.backup.label", "setup.step.close.label", "setup.step.stop.label",
                            "setup.step.copy.label", "setup.step.start.label", "setup.step.menu.label",
                            "setup.step.finish.label"})
        EXPECT_THAT(log, Contains(std::string("step ") + key));
    EXPECT_THAT(log, Contains("install 1.1.8 into " + dir));
    EXPECT_EQ(log.back(), "done");
    EXPECT_THAT(log, Not(Contains(HasSubstr("resume not set up"))));

    ASSERT_EQ(run("/silent", user(true)), 0u);  // a repair
    expect_whole_install();

    set_version("1.0.9");
    ASSERT_EQ(run("/silent", user(true)), 0u);  // an update
    expect_whole_install();
}

TEST_F(Install, ANewerVersionIsRefusedUnlessAllowed) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    set_version("1.2.0");
    EXPECT_EQ(run("/silent", user(true)), 3u);
    EXPECT_EQ(messages(machine_log()).back(), "downgrade refused");
    EXPECT_EQ(product_value("Version"), "1.2.0");
    EXPECT_EQ(run("/silent /allow-downgrade", user(true)), 0u);
    expect_whole_install();
}

TEST_F(Install, FolderTestRefusesAFileAndRelativeFoldersAndLeavesNoNewFolder) {
    put_file("C:\\Users\\user\\a-file", "x");
    EXPECT_EQ(run("/silent /dir C:\\Users\\user\\a-file", user(true)), 8u);
    EXPECT_EQ(messages(machine_log()).back(), "folder refused: files can't be renamed or deleted there");
    EXPECT_EQ(run("/silent /dir relative\\folder", user(true)), 8u);
    EXPECT_EQ(run("/silent /dir \"\"", user(true)), 8u);
    EXPECT_FALSE(fs::exists(dir));

    // A folder made only for a passed test is gone again when a later step fails for a fresh install.
    ASSERT_TRUE(machine::add_fault({{"op", "exec"}, {"match", "*FerntrackerDaemon.exe"}, {"args", "* start"}, {"exit", 1}}).ok());
    EXPECT_EQ(run("/silent /dir C:\\Apps\\Fern", user(true)), 1u);
    const auto log = messages(machine_log());
    EXPECT_THAT(log, Contains(HasSubstr("failed at setup.step.start.label (rolled back: true): ")));
    EXPECT_EQ(files_in("C:\\Apps\\Fern"), std::set<std::string>{});
    EXPECT_FALSE(product_value("Version").has_value());
    EXPECT_FALSE(resume_state_left());
}

TEST_F(Install, UpdateFailingAtStartPutsTheOldVersionBack) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    put_file(fs::join(dir, "FerntrackerUI.exe"), "old UI");
    set_version("1.0.9");
    ASSERT_TRUE(machine::add_fault({{"op", "exec"}, {"match", "*FerntrackerDaemon.exe"}, {"args", "* start"}, {"exit", 1}, {"times", 1}}).ok());
    EXPECT_EQ(run("/silent", user(true)), 1u);
    EXPECT_EQ(fs::read_file(fs::join(dir, "FerntrackerUI.exe")).value_or(""), "old UI");
    EXPECT_EQ(files_in(dir), seven);
    EXPECT_EQ(product_value("Version"), "1.0.9");
    EXPECT_TRUE(service_running());
    EXPECT_FALSE(resume_state_left());
}

TEST_F(Install, UpdateWithAFileHeldPastTheLimitFailsAtCopyAndPutsEverythingBack) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    put_file(fs::join(dir, "FerntrackerShell.dll"), "old shell");
    set_version("1.0.9");
    auto held = win::CreateFileW(fs::join(dir, "FerntrackerUI.exe"), win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(run("/silent", user(true)), 1u);
    held = win::FileHandle();
    EXPECT_THAT(messages(machine_log()), Contains(HasSubstr("failed at setup.step.copy.label (rolled back: true): ")));
    EXPECT_EQ(fs::read_file(fs::join(dir, "FerntrackerShell.dll")).value_or(""), "old shell");
    EXPECT_EQ(files_in(dir), seven);
    EXPECT_TRUE(service_running());
    EXPECT_FALSE(resume_state_left());
}

TEST_F(Install, AServiceThatStopsTooLateEndsTheRunAtStepTwo) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    put_file(fs::join(dir, "FerntrackerUI.exe"), "old UI");
    ASSERT_TRUE(machine::update_settings([](nlohmann::json& s) { s["products"]["daemon"]["stop_delay_ms"] = 150'000; }).ok());
    EXPECT_EQ(run("/silent", user(true)), 2u);
    const auto log = messages(machine_log());
    EXPECT_THAT(log, Contains("the service stopped late and was started again"));
    EXPECT_THAT(log, Contains(HasSubstr("failed at setup.step.stop.label (rolled back: false): ")));
    EXPECT_EQ(fs::read_file(fs::join(dir, "FerntrackerUI.exe")).value_or(""), "old UI");
    EXPECT_TRUE(service_running());
    EXPECT_FALSE(resume_state_left());
}

}  // namespace
}  // namespace ft::e2e
