// The uninstall sequence run in this process on a simulated machine: the start-with-Windows values
// it matches, the ".removed.<n>" names, the failures that stop it, and the survey notice it waits
// for (posted to a local HTTPS server, with the wait scaled down).
#include "setup/uninstall.h"

#include "core/http/transport.h"
#include "http/test_pki.h"
#include "http/tls_server.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/service.h"
#include "plat/testing/sim_machine.h"
#include "setup/registry_entries.h"
#include "setup/secure_folder.h"
#include "setup/shell_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace ft::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using SteadyClock = std::chrono::steady_clock;

const std::string dir = "C:\\Program Files\\Ferntracker";
const std::string ui_value = "\"C:\\Program Files\\Ferntracker\\FerntrackerUI.exe\" --tray";
const std::string run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

TEST(RunValue, MatchesOnlyThisFoldersApp) {
    struct Case {
        std::string value;
        bool matches;
    };
    const Case cases[] = {
        {ui_value, true},
        {"C:\\PROGRAM FILES\\FERNTRACKER\\FERNTRACKERUI.EXE", true},
        {"\"C:\\Program Files\\Ferntracker\\FerntrackerUI.exe\"--tray", true},
        {" \t\"C:\\Program Files\\Ferntracker\\FerntrackerUI.exe\"  --tray \r\n", true},
        {"\xe3\x80\x80\"C:\\Program Files\\Ferntracker\\FerntrackerUI.exe\"\xc2\xa0--tray", true},  // Unicode blanks
        {"\"\"C:\\Program Files\\Ferntracker\\FerntrackerUI.exe\"\"", true},
        {"\"D:\\Other\\FerntrackerUI.exe\" --tray", false},
        {"\"C:\\Program Files\\Ferntracker\\FerntrackerUI.exe\" --TRAY", false},
        {"\"C:\\Program Files\\Ferntracker\\FerntrackerUI.exe\" --tray --tray", false},
        {"\"C:\\Program Files\\Ferntracker\\FerntrackerUI.exe\" --minimized", false},
        {"C:\\Program Files\\Ferntracker\\Ferntracker.exe", false},
        {"C:\\Program Files\\Ferntracker\\FerntrackerUI.exe\\", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(run_value_matches(c.value, dir), c.matches) << c.value;

    // Only ASCII letters are folded; a backslash is added to the folder unless it ends with one.
    EXPECT_TRUE(run_value_matches("c:\\\xc3\x84pps\\ferntrackerui.exe", "C:\\\xc3\x84pps"));
    EXPECT_FALSE(run_value_matches("C:\\\xc3\xa4pps\\FerntrackerUI.exe", "C:\\\xc3\x84pps"));
    EXPECT_TRUE(run_value_matches("D:\\FerntrackerUI.exe --tray", "D:\\"));
}

TEST(UserHive, OnlyLoadedHivesOfOrdinaryAccounts) {
    const std::pair<const char*, bool> cases[] = {
        {"S-1-5-21-1000-1000-1000-1001", true},
        {"S-1-5-21-", true},
        {"S-1-5-21-1000-1000-1000-1001_Classes", false},
        {"S-1-5-18", false},
        {".DEFAULT", false},
        {"S-1-5-21", false},
        {"S-1-5-19", false},
    };
    for (const auto& [name, user] : cases) EXPECT_EQ(is_user_hive(name), user) << name;
}

// A machine with Ferntracker laid out in its folder and registered, and three other accounts.
class Uninstall : public testing::SimMachine {
protected:
    static constexpr const char* setup_exe = "C:\\Users\\user\\Downloads\\Ferntracker-Setup.exe";
    const std::string log_path = "C:\\ProgramData\\Ferntracker\\logs\\setup.log";
    const std::string data_folder = "C:\\ProgramData\\Ferntracker";

    machine::MachineSpec spec() const override {
        machine::MachineSpec s;
        s.users = {{"user", "S-1-5-21-1000-1000-1000-1001"},
                   {"ann", "S-1-5-21-1000-1000-1000-1002"},
                   {"bob", "S-1-5-21-1000-1000-1000-1003"},
                   {"cyd", "S-1-5-21-1000-1000-1000-1004"}};
        return s;
    }

    void SetUp() override {
        SimMachine::SetUp();
        run_as_user(true);
        // The running program, as Windows names it, is the downloaded setup program.
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_IMAGE", setup_exe).ok());
        lay_out();
    }

    void lay_out() {
        // The data folder as the product's runs make it: the administrators' own, with the
        // product's list (one made plainly under ProgramData would go aside, as users may change it).
        if (!fs::exists(data_folder)) {
            ASSERT_TRUE(win::CreateDirectoryW(data_folder, engine::protected_folder_descriptor()).ok());
        }
        for (std::string_view name : product_files) put_file(install_file(dir, name), std::string(name));
        put_file(install_file(dir, "uninstall.exe"), "uninstaller");
        for (const char* key :
             {"SOFTWARE\\Ferntracker", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferntracker",
              "SOFTWARE\\Microsoft\\Active Setup\\Installed Components\\{6D3A9E10-4B7C-4F21-9A58-2E7C0B9F4D13}"})
            ASSERT_TRUE(win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, key, 0, win::KEY_ALL_ACCESS).ok());
        set_value(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", "InstallDir", dir);
        set_value(win::HKEY_CURRENT_USER, run_key, "FerntrackerUI", ui_value);
    }

    // The product's keys, registered with `folder`, and nothing laid out in it.
    void lay_out_key_only(const std::string& folder) {
        for (const char* key :
             {"SOFTWARE\\Ferntracker", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferntracker"})
            ASSERT_TRUE(win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, key, 0, win::KEY_ALL_ACCESS).ok());
        set_value(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", "InstallDir", folder);
    }

    static void set_value(const win::RegKey& root, const std::string& key, std::string_view name,
                          std::string_view text) {
        auto opened = win::RegCreateKeyExW(root, key, 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(opened.ok()) << key;
        ASSERT_TRUE(win::RegSetValueExW(opened->key, name, win::REG_SZ, win::reg_sz(text)).ok());
    }
    static std::optional<std::string> run_value(const win::RegKey& root, const std::string& hive) {
        auto key = win::RegOpenKeyExW(root, hive.empty() ? run_key : hive + "\\" + run_key, 0, win::KEY_READ);
        if (!key) return std::nullopt;
        auto value = win::RegQueryValueExW(*key, "FerntrackerUI");
        return value ? std::optional(win::reg_sz_text(value->data)) : std::nullopt;
    }
    static bool key_exists(std::string_view key) {
        return win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, key, 0, win::KEY_READ).ok();
    }
    static std::vector<std::string> restart_list() {
        std::vector<std::string> out;
        if (auto list = machine::read_store("pending.json", nlohmann::json::array()))
            for (const auto& op : *list) out.push_back(op.value("from", ""));
        return out;
    }

    std::vector<std::string> log_lines() const {
        std::vector<std::string> out;
        auto text = fs::read_file(log_path);
        if (!text) return out;
        for (std::size_t at = 0; at < text->size();) {
            std::size_t lf = text->find('\n', at);
            if (lf == std::string::npos) lf = text->size();
            out.push_back(text->substr(at, lf - at).substr(16));  // the stamp and its blank dropped
            at = lf + 1;
        }
        return out;
    }
    // The log lines of the sequence itself, in order (the lines of the operations it calls left out).
    std::vector<std::string> sequence_lines() const {
        std::vector<std::string> out;
        for (auto& line : log_lines())
            if (line.starts_with("uninstall") || line == "done" || line.starts_with("failed at")) out.push_back(line);
        return out;
    }

    JobResult uninstall(const main::JobRequest& request, const NoticeStart& start = nullptr) {
        steps.clear();
        const Progress progress = [this](SetupStep step) {
            steps.push_back(step);
            if (step == SetupStep::remove && at_remove_step) at_remove_step();
            if (step == SetupStep::close && step_one_takes.count() > 0) std::this_thread::sleep_for(step_one_takes);
        };
        if (!start) {
            return run_uninstall(request, progress, [](std::uint8_t, std::optional<std::string>) {
                ADD_FAILURE() << "no notice thread was to be started";
                return survey::start_notice(0, std::nullopt, nullptr, 0s);
            });
        }
        return run_uninstall(request, progress, start);
    }

    static main::JobRequest with_answer(std::uint8_t reason, std::optional<std::string> text = std::nullopt) {
        main::JobRequest request;
        request.uninstall = true;
        request.survey_answer = survey::SurveyAnswer{reason, std::move(text)};
        return request;
    }
    // A notice whose post answers at once with `result`.
    static NoticeStart answering(http::PostResult result) {
        return [result](std::uint8_t reason, std::optional<std::string> text) {
            return survey::start_notice(
                reason, std::move(text), [result](std::string_view, std::string_view) { return result; }, 5s);
        };
    }

    std::vector<SetupStep> steps;
    std::chrono::milliseconds step_one_takes{0};
    // Runs as the remove step begins, after the folder was found through the product key.
    std::function<void()> at_remove_step;
};

TEST_F(Uninstall, RemovesTheProductInTheUninstallOrder) {
    put_file("C:\\ProgramData\\Ferntracker\\process-chains.json", "{}");
    put_file("C:\\ProgramData\\Ferntracker\\config.toml", "[tray]\n");
    put_file("C:\\ProgramData\\Ferntracker\\resume\\install.json", "{}");
    put_file(install_file(dir, "FerntrackerUI.exe.old.3"), "left over");

    main::JobRequest request;
    request.uninstall = true;
    const JobResult result = uninstall(request);
    ASSERT_TRUE(result.ok()) << result.error->message;
    EXPECT_FALSE(result.app_closed);
    EXPECT_THAT(steps, ElementsAre(SetupStep::close, SetupStep::remove, SetupStep::finish));
    EXPECT_THAT(sequence_lines(), ElementsAre("uninstall 1.1.8", "uninstall notice: not sent (no answer)", "done"));

    EXPECT_FALSE(fs::exists(dir));
    EXPECT_THAT(restart_list(), IsEmpty());
    for (const char* key :
         {"SOFTWARE\\Ferntracker", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferntracker",
          "SOFTWARE\\Microsoft\\Active Setup\\Installed Components\\{6D3A9E10-4B7C-4F21-9A58-2E7C0B9F4D13}"})
        EXPECT_FALSE(key_exists(key)) << key;
    EXPECT_EQ(run_value(win::HKEY_CURRENT_USER, ""), std::nullopt);
    EXPECT_FALSE(fs::exists("C:\\ProgramData\\Ferntracker\\process-chains.json"));
    EXPECT_FALSE(fs::exists("C:\\ProgramData\\Ferntracker\\resume"));
    EXPECT_TRUE(fs::exists("C:\\ProgramData\\Ferntracker\\config.toml"));
    EXPECT_EQ(fs::read_file("C:\\ProgramData\\Ferntracker\\NOTICE-uninstalled.txt").value_or("").size(), 154u);
}

TEST_F(Uninstall, WithoutAFolderNothingHappens) {
    ASSERT_TRUE(win::RegDeleteTreeW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker").ok());
    main::JobRequest request;
    request.uninstall = true;
    JobResult result = uninstall(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, main::ExitCode::failed);
    EXPECT_EQ(result.error->message, "Ferntracker is not installed.");
    EXPECT_EQ(result.error->step, SetupStep::remove);
    EXPECT_FALSE(result.error->rolled_back || result.error->app_closed);
    EXPECT_THAT(steps, IsEmpty());
    EXPECT_FALSE(fs::exists(log_path));

    // A folder that is not a full path would aim the removal at the current folder: refused alike.
    for (const char* relative : {"", "Ferntracker", "\\Program Files\\Ferntracker", "C:Ferntracker"}) {
        request.dir = relative;
        result = uninstall(request);
        ASSERT_FALSE(result.ok()) << relative;
        EXPECT_EQ(result.error->code, main::ExitCode::failed);
        EXPECT_EQ(result.error->step, SetupStep::remove);
        EXPECT_THAT(steps, IsEmpty());
    }
    EXPECT_FALSE(fs::exists(log_path));
    EXPECT_TRUE(fs::exists(install_file(dir, "FerntrackerUI.exe")));
}

TEST_F(Uninstall, AsLocalSystemOnlyValuesThatStartThisFoldersAppGo) {
    const std::string other = "\"D:\\Other\\FerntrackerUI.exe\" --tray";
    const std::string capitals = "C:\\PROGRAM FILES\\FERNTRACKER\\FERNTRACKERUI.EXE";
    const std::string odd_tray = "\"C:\\Program Files\\Ferntracker\\FerntrackerUI.exe\" --TRAY";
    const std::pair<std::string, std::string> hives[] = {
        {"S-1-5-21-1000-1000-1000-1001", ui_value},         {"S-1-5-21-1000-1000-1000-1002", other},
        {"S-1-5-21-1000-1000-1000-1003", capitals},         {"S-1-5-21-1000-1000-1000-1004", odd_tray},
        {"S-1-5-21-1000-1000-1000-1001_Classes", ui_value}, {".DEFAULT", ui_value},
    };
    for (const auto& [hive, value] : hives) set_value(win::HKEY_USERS, hive + "\\" + run_key, "FerntrackerUI", value);
    set_value(win::HKEY_USERS, "S-1-5-18\\" + run_key, "FerntrackerUI", other);

    // An elevated user's uninstall deletes only that user's own value, whatever it holds.
    set_value(win::HKEY_CURRENT_USER, run_key, "FerntrackerUI", other);
    main::JobRequest request;
    request.uninstall = true;
    request.dir = dir;
    ASSERT_TRUE(uninstall(request).ok());
    EXPECT_EQ(run_value(win::HKEY_CURRENT_USER, ""), std::nullopt);
    for (const auto& [hive, value] : hives)
        if (hive != "S-1-5-21-1000-1000-1000-1001") {
            EXPECT_EQ(run_value(win::HKEY_USERS, hive), value) << hive;
        }

    // As LocalSystem its own value goes too, and of the accounts' hives those that match.
    set_value(win::HKEY_USERS, "S-1-5-21-1000-1000-1000-1001\\" + run_key, "FerntrackerUI", ui_value);
    run_as_system();
    ASSERT_TRUE(uninstall(request).ok());
    EXPECT_EQ(run_value(win::HKEY_USERS, "S-1-5-18"), std::nullopt);
    const std::pair<std::string, std::optional<std::string>> after[] = {
        {"S-1-5-21-1000-1000-1000-1001", std::nullopt},     {"S-1-5-21-1000-1000-1000-1002", other},
        {"S-1-5-21-1000-1000-1000-1003", std::nullopt},     {"S-1-5-21-1000-1000-1000-1004", odd_tray},
        {"S-1-5-21-1000-1000-1000-1001_Classes", ui_value}, {".DEFAULT", ui_value},
    };
    for (const auto& [hive, value] : after) EXPECT_EQ(run_value(win::HKEY_USERS, hive), value) << hive;
}

TEST_F(Uninstall, AFileThatCannotBeDeletedTakesTheFirstFreeRemovedName) {
    const std::string shell = install_file(dir, "FerntrackerShell.dll");
    // Like a loaded library: it cannot be deleted, but it can be renamed.
    ASSERT_TRUE(win::SetFileAttributesW(shell, win::FILE_ATTRIBUTE_READONLY).ok());
    put_file(shell + ".removed.0", "held");
    put_file(shell + ".removed.1", "an earlier one, free to go");
    auto held = win::CreateFileW(shell + ".removed.0", win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    ASSERT_TRUE(held.ok());

    main::JobRequest request;
    request.uninstall = true;
    ASSERT_TRUE(uninstall(request).ok());
    EXPECT_EQ(fs::read_file(shell + ".removed.1").value_or(""), "FerntrackerShell.dll");
    EXPECT_FALSE(fs::exists(shell));
    // The renamed file, then the folder that still holds it, go at the next restart.
    EXPECT_THAT(restart_list(), ElementsAre(shell + ".removed.1", dir));
    EXPECT_THAT(sequence_lines(), Contains("done"));
}

// His own Start-menu folder lets the user add files, so Windows forces no read sharing on his
// program there (MS-FSA 2.1.5.1.2.2): it may hold the folder listed unshared, which the run's pin
// of it meets as a sharing violation, or the shortcut itself, unshared or without delete sharing.
// The shortcut then stays, the uninstall goes on, and its log names the holder; once he lets go it
// is removed.
TEST_F(Uninstall, AShortcutItsUserHoldsStaysWithALineNamingTheHolder) {
    const std::string programs = "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    const std::string shortcut = programs + "\\Ferntracker.lnk";
    const std::string holder =
        std::string(" is open in ") + setup_exe + " (process " + std::to_string(win::GetCurrentProcessId()) + ")";
    struct Case {
        const char* why;
        std::string held;
        std::uint32_t access;
        std::uint32_t sharing;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"the folder listed unshared", programs, win::FILE_LIST_DIRECTORY, 0, false},
        {"the shortcut read unshared", shortcut, win::FILE_READ_DATA, 0, false},
        {"the shortcut read sharing reading", shortcut, win::FILE_READ_DATA, win::FILE_SHARE_READ, false},
        {"the shortcut read sharing deleting", shortcut, win::FILE_READ_DATA,
         win::FILE_SHARE_READ | win::FILE_SHARE_DELETE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        lay_out();
        run_as_user(false);
        ASSERT_TRUE(shell_link::write_shortcut(install_file(dir, "FerntrackerUI.exe"), shortcut).ok());
        auto his = win::CreateFileW(c.held, c.access, c.sharing, win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS);
        ASSERT_TRUE(his.ok()) << his.error().text();
        run_as_user(true);
        if (fs::exists(log_path)) {
            ASSERT_TRUE(win::DeleteFileW(log_path).ok());
        }

        main::JobRequest request;
        request.uninstall = true;
        const JobResult result = uninstall(request);
        ASSERT_TRUE(result.ok()) << result.error->message;
        EXPECT_THAT(sequence_lines(), Contains("done"));
        EXPECT_FALSE(fs::exists(install_file(dir, "FerntrackerUI.exe")));
        ASSERT_TRUE(win::CloseHandle(*his).ok());
        const auto lines = log_lines();
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.starts_with("shortcut not removed: "); });
        if (c.removed) {
            EXPECT_FALSE(fs::exists(shortcut));
            EXPECT_EQ(line, lines.end()) << *line;
        } else {
            EXPECT_TRUE(fs::exists(shortcut));
            ASSERT_NE(line, lines.end()) << "the shortcut stayed without a word";
            EXPECT_THAT(*line, ::testing::HasSubstr(c.held + holder));
            // Let go, it goes with the next uninstall.
            lay_out();
            ASSERT_TRUE(uninstall(request).ok());
            EXPECT_FALSE(fs::exists(shortcut));
        }
    }
}

// The registered folder is acted on only when the walk from the drive root holds it. In its place a
// junction to another folder that holds the product's names, or below a folder a standard user
// made (and may replace), nothing in it is removed or handed to the restart, with a line that
// says why; what lies outside it still goes and the uninstall succeeds.
TEST_F(Uninstall, ARegisteredFolderTheWalkRefusesIsNotActedOn) {
    const std::string other = "C:\\Program Files\\Other", apps = "C:\\Apps", hers = "C:\\Apps\\Ferntracker";
    struct Case {
        const char* name;
        std::string registered;
        std::function<void()> arrange;
        std::string kept;  // a file that must stay
    };
    const Case cases[] = {
        {"a junction in its place", dir,
         [&] {
             ASSERT_TRUE(fs::remove_dir_all(dir).ok());
             for (std::string_view name : product_files) put_file(install_file(other, name), "another product's");
             put_file(install_file(other, "uninstall.exe"), "another product's");
             ASSERT_TRUE(win::CreateSymbolicLinkW(dir, other, true).ok());
         },
         install_file(other, "uninstall.exe")},
        {"below a folder a user made", hers,
         [&] {
             run_as("S-1-5-21-1000-1000-1000-1002", false);
             ASSERT_TRUE(fs::create_dir_all(hers).ok());
             ASSERT_TRUE(fs::write_file(install_file(hers, "uninstall.exe"), "hers").ok());
             run_as_user(true);
         },
         install_file(hers, "uninstall.exe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        lay_out_key_only(c.registered);
        main::JobRequest request;
        request.uninstall = true;
        const JobResult result = uninstall(request);
        ASSERT_TRUE(result.ok()) << result.error->message;
        EXPECT_TRUE(fs::exists(c.kept));
        EXPECT_THAT(restart_list(), IsEmpty());
        EXPECT_FALSE(key_exists("SOFTWARE\\Ferntracker"));
        bool said = false;
        for (const auto& line : log_lines())
            said = said ||
                (line.starts_with("the folder is refused, so nothing in it is removed (") &&
                 line.ends_with("): " + c.registered));
        EXPECT_TRUE(said);
    }
}

// A folder the uninstall removes takes its restart entries along: one an earlier run handed over
// (a leftover that was held then) would otherwise outlive it. A folder that stays keeps the
// entries of what is still in it.
TEST_F(Uninstall, TheFoldersItRemovesTakeTheirRestartEntriesAlong) {
    const std::string leftover = install_file(dir, "FerntrackerUI.exe.old");
    const std::string old_log = "C:\\ProgramData\\Ferntracker\\logs\\old.log";
    put_file(leftover, "held at the last run");
    put_file(old_log, "held at the last run");
    put_file("C:\\Temp\\other.txt", "another program's");
    for (const auto& path : {leftover, old_log, std::string("C:\\Temp\\other.txt")})
        ASSERT_TRUE(win::MoveFileExW(path, std::nullopt, win::MOVEFILE_DELAY_UNTIL_REBOOT).ok());

    main::JobRequest request;
    request.uninstall = true;
    request.purge = true;
    // A purge switches the setup log off for the rest of its process: it runs in a process of its
    // own (a fork, on this same machine), so that the tests after it still see their log lines.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(std::_Exit(uninstall(request).ok() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists("C:\\ProgramData\\Ferntracker"));
    EXPECT_THAT(restart_list(), ElementsAre("C:\\Temp\\other.txt"));
}

// A registry tree that cannot be opened for another reason than its absence may still be there:
// its step fails with that error instead of reporting the product gone. The product's own three
// trees (the product key, which goes last, at the finish step), and alike a key of the Explorer
// integration and the service's event-log source.
TEST_F(Uninstall, AKeyThatCannotBeOpenedFailsItsStep) {
    struct Case {
        std::string key;
        std::string context;
        SetupStep step = SetupStep::remove;
    };
    const Case cases[] = {
        {"SOFTWARE\\Ferntracker", "", SetupStep::finish},
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferntracker", ""},
        {"SOFTWARE\\Microsoft\\Active Setup\\Installed Components\\{6D3A9E10-4B7C-4F21-9A58-2E7C0B9F4D13}", ""},
        {"SOFTWARE\\Classes\\Drive\\shell\\Ferntracker.Menu", ""},
        {"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\FerntrackerDaemon",
         "removing the service FerntrackerDaemon: IO error in winapi call: "},
    };
    main::JobRequest request;
    request.uninstall = true;
    for (const auto& [key, context, step] : cases) {
        SCOPED_TRACE(key);
        lay_out();
        ASSERT_TRUE(win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, key, 0, win::KEY_ALL_ACCESS).ok());
        // Every open of it fails: the release looks for the product's lock record in the product key
        // before the step that removes the key opens it.
        at_remove_step = [&key = key] {
            ASSERT_TRUE(machine::add_fault({{"op", "reg.open"}, {"match", "*\\" + key}, {"error", 5}}).ok());
        };
        const JobResult result = uninstall(request);
        ASSERT_TRUE(machine::update_store("faults.json", nlohmann::json::array(), [](nlohmann::json& f) {
                        f = nlohmann::json::array();
                        return true;
                    }).ok());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, main::ExitCode::failed);
        EXPECT_EQ(result.error->step, step);
        EXPECT_EQ(result.error->message,
                  context + "opening HKEY_LOCAL_MACHINE\\" + key + ": Access is denied. (os error 5)");
        EXPECT_TRUE(key_exists(key));
        EXPECT_THAT(sequence_lines(),
                    Contains("failed at " + std::string(step_label_key(step)) + ": " + result.error->message));
    }
}

// A failure of the remove or finish step: how to bring it about, the step and the message.
struct FailureCase {
    const char* what;
    std::function<void()> arrange;
    SetupStep step;
    std::string message;
};

void make_read_only(const std::string& path) {
    ASSERT_TRUE(win::SetFileAttributesW(path, win::FILE_ATTRIBUTE_READONLY).ok()) << path;
}

const FailureCase failure_cases[] = {
    {"the service cannot be deleted",
     [] {
         auto manager = win::OpenSCManagerW(win::SC_MANAGER_ALL_ACCESS);
         ASSERT_TRUE(manager.ok());
         const std::string line = "\"" + install_file(dir, "FerntrackerDaemon.exe") + "\" --service";
         ASSERT_TRUE(
             win::CreateServiceW(*manager, "FerntrackerDaemon", win::SERVICE_ALL_ACCESS, win::SERVICE_AUTO_START, line)
                 .ok());
         ASSERT_TRUE(machine::add_fault({{"op", "scm.delete"}, {"match", "FerntrackerDaemon"}, {"error", 5}}).ok());
     },
     SetupStep::remove,
     "removing the service FerntrackerDaemon: IO error in winapi call: Access is denied. (os error 5)"},
    {"a product file can be neither deleted nor renamed",
     [] {
         make_read_only(install_file(dir, "Ferntracker.exe"));
         ASSERT_TRUE(machine::add_fault({{"op", "rename"}, {"match", "*\\Ferntracker.exe"}, {"error", 32}}).ok());
     },
     SetupStep::remove,
     "renaming " + install_file(dir, "Ferntracker.exe") + " to " + install_file(dir, "Ferntracker.exe.removed.0") +
         ": The process cannot access the file because it is being used by another process. (os error 32)"},
    {"every removed name is taken",
     [] {
         const std::string ui = install_file(dir, "FerntrackerUI.exe");
         make_read_only(ui);
         for (int n = 0; n < 1000; ++n) {
             const std::string taken = ui + ".removed." + std::to_string(n);
             ASSERT_TRUE(fs::write_file(taken, "").ok());
             make_read_only(taken);
         }
     },
     SetupStep::remove, "deleting " + install_file(dir, "FerntrackerUI.exe") + ": Access is denied. (os error 5)"},
    {"the Add/Remove Programs entry cannot be deleted",
     [] {
         ASSERT_TRUE(
             machine::add_fault({{"op", "reg.delete_tree"}, {"match", "*\\Uninstall\\Ferntracker"}, {"error", 5}})
                 .ok());
     },
     SetupStep::remove,
     "deleting HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferntracker: Access is "
     "denied. "
     "(os error 5)"},
    {"uninstall.exe cannot be deleted", [] { make_read_only(install_file(dir, "uninstall.exe")); }, SetupStep::finish,
     "deleting " + install_file(dir, "uninstall.exe") + ": Access is denied. (os error 5)"},
    {"the running uninstaller's earlier copy cannot be deleted",
     [] {
         ASSERT_TRUE(win::SetEnvironmentVariableW("FT_IMAGE", install_file(dir, "uninstall.exe")).ok());
         ASSERT_TRUE(fs::write_file(install_file(dir, "uninstall.removed"), "").ok());
         make_read_only(install_file(dir, "uninstall.removed"));
     },
     SetupStep::finish, "deleting " + install_file(dir, "uninstall.removed") + ": Access is denied. (os error 5)"},
    {"the running program's path is unknown",
     [] { ASSERT_TRUE(win::SetEnvironmentVariableW("FT_IMAGE", std::nullopt).ok()); }, SetupStep::finish,
     "The system cannot find the file specified. (os error 2)"},
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.what; }

// "the service cannot be deleted" -> "TheServiceCannotBeDeleted".
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    bool upper = true;
    for (const char* c = info.param.what; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = *c == ' ';
        }
    }
    return name;
}

class UninstallFailure : public Uninstall, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UninstallFailure, StopsTheSequenceButStillAwaitsTheNotice) {
    const FailureCase& c = GetParam();
    put_file("C:\\ProgramData\\Ferntracker\\process-chains.json", "{}");
    c.arrange();
    const JobResult result = uninstall(with_answer(1), answering(http::Answer::object()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, main::ExitCode::failed);
    EXPECT_EQ(result.error->step, c.step);
    EXPECT_EQ(result.error->message, c.message);
    EXPECT_FALSE(result.error->rolled_back || result.error->app_closed);
    const std::vector<SetupStep> reported = c.step == SetupStep::remove
        ? std::vector<SetupStep>{SetupStep::close, SetupStep::remove}
        : std::vector<SetupStep>{SetupStep::close, SetupStep::remove, SetupStep::finish};
    EXPECT_EQ(steps, reported);
    const std::string label = c.step == SetupStep::remove ? "setup.step.remove.label" : "setup.step.finish.label";
    EXPECT_THAT(sequence_lines(),
                ElementsAre("uninstall 1.1.8", "uninstall notice: sent", "failed at " + label + ": " + c.message));
    // The data folder comes after every remove action that can fail: a failed remove step leaves it.
    EXPECT_EQ(fs::exists("C:\\ProgramData\\Ferntracker\\process-chains.json"), c.step == SetupStep::remove);
}

INSTANTIATE_TEST_SUITE_P(Cases, UninstallFailure, ::testing::ValuesIn(failure_cases), case_name<FailureCase>);

// On build 17134 a name deleted while a program has it open stays, delete-pending, until that
// program closes it: opens of it and a new file at its name are refused with access denied
// (MS-FSA 2.1.5.4, a disposition without POSIX semantics; MS-FSA 2.1.5.1.2.1). A standard user's
// reader, sharing read, write and delete as readers do, has open a name the uninstall deletes or
// wants again: the name is renamed aside before it is deleted, and the uninstall ends whole.
struct HeldName {
    const char* what;
    const char* running;  // the running program in the install folder, or none: the downloaded one
    const char* cannot_delete;  // a product file that only renames, like a loaded library
    const char* held;  // what the reader has open, left by an earlier run where not a product file
    const char* renamed_to;  // the name the undeletable file or the running uninstaller takes
    std::vector<std::string> restart;  // the names handed to the restart, install folder last
};

void PrintTo(const HeldName& c, std::ostream* out) { *out << c.what; }

class UninstallOn17134 : public Uninstall, public ::testing::WithParamInterface<HeldName> {
protected:
    machine::MachineSpec spec() const override {
        machine::MachineSpec s = Uninstall::spec();
        s.build = 17134;
        return s;
    }
};

TEST_P(UninstallOn17134, AReaderOfANameItDeletesStopsNothing) {
    const HeldName& c = GetParam();
    if (c.running) {
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_IMAGE", install_file(dir, c.running)).ok());
    }
    if (c.cannot_delete) make_read_only(install_file(dir, c.cannot_delete));
    const std::string held = install_file(dir, c.held);
    if (!fs::exists(held)) put_file(held, "an earlier one");
    run_as_user(false);
    auto reader = win::CreateFileW(held, win::GENERIC_READ, win::FILE_SHARE_ALL, win::OPEN_EXISTING);
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    run_as_user(true);

    main::JobRequest request;
    request.uninstall = true;
    const JobResult result = uninstall(request);
    ASSERT_TRUE(result.ok()) << result.error->message;
    EXPECT_THAT(sequence_lines(), Contains("done"));
    std::vector<std::string> restart;
    for (const std::string& name : c.restart) restart.push_back(install_file(dir, name));
    restart.push_back(dir);
    EXPECT_EQ(restart_list(), restart);
    if (c.renamed_to) {
        const std::string moved = c.running ? "uninstaller" : c.cannot_delete;
        EXPECT_EQ(fs::read_file(install_file(dir, c.renamed_to)).value_or(""), moved);
    }
    // Once the reader lets go, only what the restart takes is left.
    ASSERT_TRUE(win::CloseHandle(*reader).ok());
    std::vector<std::string> left;
    const auto entries = fs::list_directory(dir).value();
    for (const auto& entry : entries) left.push_back(install_file(dir, entry.name));
    restart.pop_back();
    EXPECT_EQ(left, restart);
}

const HeldName held_names[] = {
    {"the running uninstaller's earlier copy",
     "uninstall.exe",
     nullptr,
     "uninstall.removed",
     "uninstall.removed",
     {"uninstall.removed"}},
    {"the running uninstaller itself",
     "uninstall.exe",
     nullptr,
     "uninstall.exe",
     "uninstall.removed",
     {"uninstall.removed"}},
    {"the uninstaller when another program uninstalls", nullptr, nullptr, "uninstall.exe", nullptr, {}},
    {"an earlier removed name of a file that cannot be deleted",
     nullptr,
     "FerntrackerShell.dll",
     "FerntrackerShell.dll.removed.0",
     "FerntrackerShell.dll.removed.0",
     {"FerntrackerShell.dll.removed.0"}},
};

INSTANTIATE_TEST_SUITE_P(Names, UninstallOn17134, ::testing::ValuesIn(held_names), case_name<HeldName>);

// The same reader sharing no delete keeps the running uninstaller's earlier copy where it is
// (MS-FSA 2.1.5.1.2.2): the uninstall stops before it removes anything, naming the reader.
TEST_F(Uninstall, AReaderOfTheUninstallersEarlierCopyNotSharingDeleteStopsItBeforeAnyChange) {
    ASSERT_TRUE(win::SetEnvironmentVariableW("FT_IMAGE", install_file(dir, "uninstall.exe")).ok());
    const std::string removed = install_file(dir, "uninstall.removed");
    put_file(removed, "an earlier one");
    run_as_user(false);
    auto reader =
        win::CreateFileW(removed, win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, win::OPEN_EXISTING);
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    run_as_user(true);

    main::JobRequest request;
    request.uninstall = true;
    const JobResult result = uninstall(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->step, SetupStep::remove);
    EXPECT_THAT(result.error->message, ::testing::HasSubstr(removed + " is open in "));
    EXPECT_THAT(steps, IsEmpty());
    for (std::string_view name : product_files) EXPECT_TRUE(fs::exists(install_file(dir, name))) << name;
    EXPECT_EQ(fs::read_file(install_file(dir, "uninstall.exe")).value_or(""), "uninstaller");
    EXPECT_TRUE(key_exists("SOFTWARE\\Ferntracker"));
}

// Notices posted to a local HTTPS server: one time unit here stands for one second of the product.
class UninstallNotice : public Uninstall {
protected:
    static constexpr auto unit = 150ms;

    // Starts the notice against the local server and notes when the thread began; the post tells
    // `posted` when it is over, so that the test can outlive a late one. With `hold` the post
    // waits for it first, so that its answer comes after whatever the test does before opening it,
    // however slowly a loaded machine runs the uninstall.
    NoticeStart to_server(SteadyClock::duration budget, std::shared_future<void> hold = {}) {
        const http::detail::Endpoint endpoint{"127.0.0.1", server.port(), 10'000ms, test::TestPki::get().ca_pem};
        return [this, endpoint, budget, hold](std::uint8_t reason, std::optional<std::string> text) {
            started = SteadyClock::now();
            auto done = posted;
            return survey::start_notice(
                reason, std::move(text),
                [endpoint, done, hold](std::string_view path, std::string_view body) {
                    if (hold.valid()) hold.wait();
                    auto result = http::detail::post_json_at(endpoint, path, body);
                    done->set_value();
                    return result;
                },
                budget);
        };
    }

    test::TlsServer server{test::TestPki::get().server};
    std::shared_ptr<std::promise<void>> posted = std::make_shared<std::promise<void>>();
    SteadyClock::time_point started;
};

TEST_F(UninstallNotice, AnAnswerWithinTheWaitIsSentAndEndsTheWaitAtOnce) {
    server.script(test::Reply(200, R"({"thanks":true})").after(unit));
    const JobResult result = uninstall(with_answer(6, "It kept\r\ncrashing "), to_server(5s));
    const auto waited = SteadyClock::now() - started;
    ASSERT_TRUE(result.ok());
    EXPECT_LT(waited, 5s);
    EXPECT_THAT(sequence_lines(), ElementsAre("uninstall 1.1.8", "uninstall notice: sent", "done"));
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].target, "/v1/uninstall");
    EXPECT_EQ(received[0].body, R"({"reason":"other","text":"It kept\ncrashing","version":"1.1.8"})");
}

// The answer comes only once the uninstall has returned: a value already there when the deadline
// has passed is taken, so an answer merely timed to come late could beat a slow uninstall.
TEST_F(UninstallNotice, AnAnswerAfterTheWaitWhileTheUninstallTakesTwoIsNoAnswerAfterFive) {
    std::promise<void> answer;
    step_one_takes = 2 * unit;
    const JobResult result = uninstall(with_answer(1), to_server(5 * unit, answer.get_future().share()));
    const auto waited = SteadyClock::now() - started;
    answer.set_value();
    ASSERT_TRUE(result.ok());
    EXPECT_GE(waited, 5 * unit);
    EXPECT_THAT(sequence_lines(), ElementsAre("uninstall 1.1.8", "uninstall notice: no answer in 5 s", "done"));
    posted->get_future().wait();  // the late post ends on its own
}

TEST_F(Uninstall, TheNoticeLineFollowsWhatTheThreadReported) {
    const survey::Poster throws = [](std::string_view, std::string_view) -> http::PostResult {
        throw std::runtime_error("fault on the survey thread");
    };
    struct Case {
        main::JobRequest request;
        NoticeStart start;
        std::string line;
    };
    main::JobRequest silent = with_answer(2);
    silent.silent = true;
    main::JobRequest no_answer;
    no_answer.uninstall = true;
    const Case cases[] = {
        {silent, nullptr, "uninstall notice: not sent (silent)"},
        {no_answer, nullptr, "uninstall notice: not sent (no answer)"},
        {with_answer(3), answering(http::ApiError{"server_error", nullptr}), "uninstall notice: server_error"},
        {with_answer(3),
         [throws](std::uint8_t reason, std::optional<std::string> text) {
             return survey::start_notice(reason, std::move(text), throws, 1h);
         },
         "uninstall notice: failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(fs::remove_dir_all("C:\\ProgramData\\Ferntracker").ok() ||
                    !fs::exists("C:\\ProgramData\\Ferntracker"));
        lay_out();
        const JobResult result = uninstall(c.request, c.start);
        EXPECT_TRUE(result.ok());
        EXPECT_THAT(sequence_lines(), ElementsAre("uninstall 1.1.8", c.line, "done"));
        EXPECT_FALSE(fs::exists(dir));
    }
}

}  // namespace
}  // namespace ft::engine
