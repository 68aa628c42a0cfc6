// Uninstalls by the real setup program (and by the installed uninstaller) after a silent install on a
// fresh simulated machine: what goes, what stays, what waits for the next restart, and how the
// silent and worker roles report it.
#include "e2e_machine.h"

#include "plat/env.h"
#include "plat/machine.h"
#include "plat/module.h"
#include "plat/pipe.h"
#include "plat/registry.h"
#include "plat/service.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace ft::e2e {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

class Uninstall : public SetupMachine {
protected:
    const std::string dir = "C:\\Program Files\\Ferntracker";
    const std::string data = "C:\\ProgramData\\Ferntracker";
    const std::string shortcut =
        "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Ferntracker.lnk";

    void SetUp() override {
        SetupMachine::SetUp();
        // Waits of the programs (service stop, closing the app) pass a hundred times faster.
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", "100").ok());
        run_as_user(true);
    }
    void TearDown() override {
        (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", std::nullopt);
        SetupMachine::TearDown();
    }

    void install() {
        ASSERT_EQ(run("/silent", user(true)), 0u);
        ASSERT_TRUE(fs::exists(fs::join(dir, "uninstall.exe")));
    }
    static bool key_exists(std::string_view key) {
        return win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, key, 0, win::KEY_READ).ok();
    }
    bool run_value_left() const {
        auto key = win::RegOpenKeyExW(
            win::HKEY_USERS, user_sid() + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, win::KEY_READ);
        return key && win::RegQueryValueExW(*key, "FerntrackerUI").ok();
    }
    static bool service_exists() {
        auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT);
        return manager && win::OpenServiceW(*manager, "FerntrackerDaemon", win::SERVICE_QUERY_STATUS).ok();
    }
    static std::vector<std::string> restart_list() {
        std::vector<std::string> out;
        if (auto list = machine::read_store("pending.json", nlohmann::json::array()))
            for (const auto& op : *list) out.push_back(op.value("from", ""));
        return out;
    }
};

TEST_F(Uninstall, SilentUninstallRemovesTheProductAndKeepsTheData) {
    install();
    put_file(fs::join(data, "config.toml"), "[tray]\nautostart_at_login = true\n");
    put_file(fs::join(data, "process-chains.json"), "{}");
    // What a cut-off run leaves: the resume record and the finish task.
    put_file(fs::join(data, "resume\\install.json"), "{}");
    ASSERT_TRUE(machine::update_store("tasks.json", nlohmann::json::object(), [](nlohmann::json& tasks) {
                    tasks["\\Ferntracker\\Finish install"] = {
                        {"command", "C:\\ProgramData\\Ferntracker\\resume\\Ferntracker-Setup.exe"},
                        {"arguments", "/resume"},
                        {"boot", true}};
                    return true;
                }).ok());
    ASSERT_TRUE(service_exists());
    ASSERT_TRUE(fs::exists(shortcut));

    ASSERT_EQ(run("/silent /uninstall", user(true)), 0u);

    EXPECT_FALSE(fs::exists(dir));
    EXPECT_THAT(restart_list(), IsEmpty());
    for (std::string_view key :
         {"SOFTWARE\\Ferntracker", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferntracker",
          "SOFTWARE\\Microsoft\\Active Setup\\Installed Components\\{6D3A9E10-4B7C-4F21-9A58-2E7C0B9F4D13}",
          "SOFTWARE\\Classes\\AllFilesystemObjects\\shell\\Ferntracker",
          "SOFTWARE\\Classes\\AllFilesystemObjects\\shell\\Ferntracker.Menu",
          "SOFTWARE\\Classes\\Directory\\Background\\shell\\Ferntracker.Menu",
          "SOFTWARE\\Classes\\Drive\\shell\\Ferntracker.Menu",
          "SOFTWARE\\Classes\\CLSID\\{4D7B1E93-6C2A-4F85-B309-1E8A5C6D2F47}",
          "SOFTWARE\\Classes\\CLSID\\{E6093C5A-2D4B-4A17-9F68-3B7C0E1D5A82}",
          "SOFTWARE\\Classes\\CLSID\\{2A8E6C14-9B3D-4E70-8C51-6F0D2B9A7E35}", "SOFTWARE\\Classes\\ferntracker",
          "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\FerntrackerDaemon"})
        EXPECT_FALSE(key_exists(key)) << key;
    EXPECT_FALSE(service_exists());
    EXPECT_FALSE(run_value_left());
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_TRUE(machine::read_store("tasks.json")->empty());
    EXPECT_FALSE(fs::exists(fs::join(data, "resume")));
    EXPECT_FALSE(fs::exists(fs::join(data, "process-chains.json")));
    EXPECT_EQ(read(fs::join(data, "NOTICE-uninstalled.txt")).value_or("").size(), 154u);
    EXPECT_EQ(read(fs::join(data, "config.toml")), "[tray]\nautostart_at_login = true\n");

    const auto log = messages(machine_log());
    const auto at = std::find(log.begin(), log.end(), "uninstall 1.1.8");
    ASSERT_NE(at, log.end());
    std::vector<std::string> ours;
    for (auto it = at; it != log.end(); ++it)
        if (it->starts_with("uninstall") || it->starts_with("step ") || *it == "done") ours.push_back(*it);
    EXPECT_THAT(ours,
                ElementsAre("uninstall 1.1.8", "uninstall notice: not sent (silent)", "step setup.step.close.label",
                            "step setup.step.remove.label", "step setup.step.finish.label", "done"));
    EXPECT_EQ(log.back(), "done");
}

TEST_F(Uninstall, PurgeRemovesTheDataFolderAndWritesNothingAfterIt) {
    install();
    put_file(fs::join(data, "config.toml"), "[tray]\n");
    ASSERT_EQ(run("/silent /uninstall /purge", user(true)), 0u);
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(user_log()));
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(Uninstall, PurgeThatCannotRemoveTheDataFolderSaysSoAndLeavesTheRestToTheRestart) {
    install();
    const std::string database = fs::join(data, "attribution.db");
    put_file(database, "records");
    put_file(fs::join(data, "history\\2026-12.json"), "[]");
    auto held = win::CreateFileW(database, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    ASSERT_TRUE(held.ok());

    ASSERT_EQ(run("/silent /uninstall /purge", user(true)), 0u);
    const auto log = messages(machine_log());
    const auto at = std::find(log.rbegin(), log.rend(), "uninstall 1.1.8");
    ASSERT_NE(at, log.rend());
    const std::vector<std::string> ours(at.base() - 1, log.end());
    EXPECT_THAT(ours.back(), StartsWith("data folder not removed: "));
    EXPECT_THAT(ours.back(), HasSubstr("(os error 32)"));
    EXPECT_THAT(ours, Not(Contains("done")));
    // Deepest first: every file before its folder, the data folder last.
    const auto pending = restart_list();
    ASSERT_FALSE(pending.empty());
    EXPECT_EQ(pending.back(), data);
    EXPECT_THAT(pending, Contains(database));
    const auto position = [&](const std::string& path) {
        return std::find(pending.begin(), pending.end(), path) - pending.begin();
    };
    for (const std::string& folder : {fs::join(data, "logs"), fs::join(data, "history")}) {
        if (!fs::exists(folder)) continue;
        EXPECT_LT(position(fs::join(folder, folder.ends_with("logs") ? "setup.log" : "2026-12.json")),
                  position(folder));
    }

    held = win::FileHandle();
    ASSERT_TRUE(machine::restart().ok());
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(Uninstall, NothingInstalledEndsWithTwoAndNoLogLine) {
    EXPECT_EQ(run("/silent /uninstall", user(true)), 2u);
    EXPECT_FALSE(fs::exists(machine_log()));
    EXPECT_FALSE(fs::exists(user_log()));

    auto [received, code] = run_worker("/uninstall", user(true));
    EXPECT_EQ(received, "FAIL 7 0 0 Ferntracker is not installed.\n");
    EXPECT_EQ(code, 2u);
    // The worker logs the line it sends, and nothing else.
    EXPECT_THAT(messages(machine_log()), ElementsAre("FAIL 7 0 0 Ferntracker is not installed."));
}

// The installed uninstaller is the setup program without the product's files: whatever it is
// started with, it never installs, updates or repairs. Started plainly it opens the uninstall flow
// (the survey first), as "/uninstall" does; silent or as the worker without "/uninstall" it fails
// with code 2, says why, and leaves the installation as it was (here with a file missing).
TEST_F(Uninstall, TheUninstallerWithoutUninstallNeverRepairs) {
    install();
    const std::string uninstaller = fs::join(dir, "uninstall.exe");
    const std::string missing = fs::join(dir, "FerntrackerShell.dll");
    ASSERT_TRUE(win::DeleteFileW(missing).ok());
    const auto files = product_files();
    const auto logged_before = messages(machine_log()).size();

    auto silent = start(uninstaller.c_str(), "/silent", user(true));
    EXPECT_EQ(exit_code(silent), 2u);
    const std::string refused =
        "This copy of the setup program carries no product files: it can only remove "
        "Ferntracker (/uninstall).";
    auto logged = messages(machine_log());
    ASSERT_EQ(logged.size(), logged_before + 1);
    EXPECT_EQ(logged.back(), "nothing changed: " + refused);

    auto [received, code] = run_worker("/dir \"" + dir + "\"", user(true), uninstaller.c_str());
    EXPECT_EQ(received, "FAIL 0 0 0 " + refused + "\n");
    EXPECT_EQ(code, 2u);

    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(product_files(), files);
    EXPECT_EQ(version(), "1.1.8");
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    // Each run wrote its one line, and nothing else.
    logged = messages(machine_log());
    ASSERT_EQ(logged.size(), logged_before + 2);
    EXPECT_EQ(logged.back(), "FAIL 0 0 0 " + refused);

    // Started plainly by the user, it decides on the survey page (and, without a display here,
    // cannot show it).
    run_as_user(false);
    auto plain = start(uninstaller.c_str(), "", user(false));
    EXPECT_EQ(exit_code(plain), 2u);
    EXPECT_THAT(messages(user_log()),
                ElementsAre("wizard first page 7",
                            "wizard failed: no display to show the setup window on: run it without "
                            "FT_DISPLAY=headless, where DISPLAY reaches an X server, or with /silent"));
    EXPECT_EQ(product_files(), files);
}

TEST_F(Uninstall, WorkerReportsTheThreeStepsAndDoneEvenWhenTheAppHadToClose) {
    install();
    auto app = start((dir + "\\FerntrackerUI.exe").c_str(), "--tray", user(false));
    auto [received, code] = run_worker("/uninstall /dir \"" + dir + "\"", user(true));
    EXPECT_EQ(received, "STEP 1\nSTEP 7\nSTEP 6\nDONE 0\n");
    EXPECT_EQ(code, 0u);
    // The app was closed before its files went.
    ASSERT_TRUE(app.valid());
    EXPECT_NE(win::GetExitCodeProcess(app).value_or(win::STILL_ACTIVE), win::STILL_ACTIVE);
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(Uninstall, AServiceThatCannotBeDeletedEndsTheRunAtTheRemoveStep) {
    install();
    ASSERT_TRUE(machine::add_fault({{"op", "scm.delete"}, {"match", "FerntrackerDaemon"}, {"error", 5}}).ok());
    EXPECT_EQ(run("/silent /uninstall", user(true)), 2u);
    EXPECT_EQ(
        messages(machine_log()).back(),
        "failed at setup.step.remove.label: removing the service FerntrackerDaemon: IO error in winapi call: Access is "
        "denied. (os error 5)");
    // Everything after the service was left: the files, the registration and the start value.
    EXPECT_TRUE(fs::exists(fs::join(dir, "FerntrackerUI.exe")));
    EXPECT_TRUE(key_exists("SOFTWARE\\Ferntracker"));
    EXPECT_TRUE(run_value_left());
}

TEST_F(Uninstall, ALoadedLibraryIsRenamedAndTheFolderGoesAtTheRestart) {
    install();
    // The shell extension loaded by a program outside the product, as Explorer holds it.
    const std::string shell = fs::join(dir, "FerntrackerShell.dll");
    auto loaded = win::LoadLibraryW(shell);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();

    // As LocalSystem: the signed-in user's start value points at this folder and goes too.
    ASSERT_EQ(run("/silent /uninstall", system()), 0u);
    EXPECT_FALSE(fs::exists(shell));
    EXPECT_TRUE(fs::exists(shell + ".removed.0"));
    EXPECT_THAT(restart_list(), ElementsAre(shell + ".removed.0", dir));
    EXPECT_FALSE(run_value_left());

    loaded = win::ModuleHandle();
    ASSERT_TRUE(machine::restart().ok());
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(Uninstall, TheInstalledUninstallerRenamesItselfAndGoesAtTheRestart) {
    install();
    const std::string uninstaller = fs::join(dir, "uninstall.exe");
    auto process = start(uninstaller.c_str(), "/uninstall /silent", user(true));
    ASSERT_EQ(exit_code(process), 0u);
    EXPECT_FALSE(fs::exists(uninstaller));
    EXPECT_TRUE(fs::exists(fs::join(dir, "uninstall.removed")));
    EXPECT_THAT(restart_list(), ElementsAre(fs::join(dir, "uninstall.removed"), dir));
    EXPECT_FALSE(key_exists("SOFTWARE\\Ferntracker"));

    ASSERT_TRUE(machine::restart().ok());
    EXPECT_FALSE(fs::exists(dir));
}

// A purge removes the product's folders whatever their read-only attribute, which Windows'
// RemoveDirectoryW and the restart's delete refuse (MS-FSA 2.1.5.15.3); a folder that cannot go
// all the same is named in the log with why. Once the purge took the data folder's log, that line
// is in the administrator's own log.
TEST_F(Uninstall, APurgeRemovesReadOnlyFoldersAndNamesAnyThatStays) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool folders_stay;
        std::vector<std::string> stay_lines;  // beginnings of lines of the administrator's own log
    };
    const Case cases[] = {
        {"an administrator marked the install folder, the data folder and a folder in it read-only",
         [&] {
             put_file(fs::join(data, "history\\2026-12.json"), "[]");
             for (const std::string& folder : {dir, data, fs::join(data, "history")})
                 ASSERT_TRUE(win::SetFileAttributesW(folder, win::FILE_ATTRIBUTE_READONLY).ok()) << folder;
         },
         false,
         {}},
        {"neither folder can be removed, now or at the restart",
         [&] {
             for (const std::string& folder : {dir, data})
                 ASSERT_TRUE(machine::add_fault({{"op", "rmdir"}, {"match", folder}, {"error", 5}}).ok());
         },
         true,
         {"data folder not removed: " + data + ": ", "install folder not removed: " + dir + ": "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install();
        c.arrange();
        ASSERT_EQ(run("/silent /uninstall /purge", user(true)), 0u);
        const auto said = messages(user_log());
        ASSERT_EQ(said.size(), c.stay_lines.size()) << ::testing::PrintToString(said);
        for (std::size_t i = 0; i < said.size(); ++i) {
            EXPECT_THAT(said[i], StartsWith(c.stay_lines[i]));
            EXPECT_THAT(said[i], HasSubstr("(os error 5)"));
        }
        // Removed by the run itself: nothing of them waits for the restart.
        if (!c.folders_stay) {
            EXPECT_FALSE(fs::exists(dir));
            EXPECT_FALSE(fs::exists(data));
            EXPECT_THAT(restart_list(), IsEmpty());
        }
        ASSERT_TRUE(machine::restart().ok());
        EXPECT_EQ(fs::exists(dir), c.folders_stay);
        EXPECT_EQ(fs::exists(data), c.folders_stay);
        // The next case starts from a machine without the product.
        clear_faults();
        for (const std::string& folder : {dir, data}) {
            if (fs::exists(folder)) {
                ASSERT_TRUE(win::RemoveDirectoryW(folder).ok()) << folder;
            }
        }
        if (fs::exists(user_log())) {
            ASSERT_TRUE(win::DeleteFileW(user_log()).ok());
        }
    }
}

}  // namespace
}  // namespace ft::e2e
