/*
 * Checks the simulated Windows machine the plat layer runs on: its folders, environment and
 * version, and the delete-and-move list carried out by restart(). It also checks fault rules that
 * fail chosen file and registry calls, the journal recording shell notices, restart steps and
 * traced calls, and the change counter. Stores are JSON files under the machine root, read and
 * updated with read_store and update_store. Fault rules live in faults.json, and a rule is written
 * back with a "hit" record once it fires. Several tests step the SimMachine fixture by hand, or
 * call run_as_system() before anything that needs an elevated caller.
 */
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/shell.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace ft {
namespace {

using namespace win;

class Machine : public testing::SimMachine {};

TEST_F(Machine, HasTheLayoutOfAWindowsMachine) {
    for (const char* folder : {"C:\\Windows\\System32", "C:\\Program Files", "C:\\ProgramData",
                               "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    // Variable names are matched without regard to case.
    EXPECT_EQ(GetEnvironmentVariableW("programdata").value_or(""), "C:\\ProgramData");
    EXPECT_EQ(GetEnvironmentVariableW("LOCALAPPDATA").value_or(""), "C:\\Users\\user\\AppData\\Local");
    // A variable the machine does not know is left in place as written.
    EXPECT_EQ(ExpandEnvironmentStringsW("%SystemRoot%\\System32\\%NOPE%"), "C:\\Windows\\System32\\%NOPE%");
    OSVERSIONINFOW v;
    ASSERT_EQ(RtlGetVersion(v), 0);
    EXPECT_EQ(v.dwBuildNumber, 19045u);
    // Running as SYSTEM swaps the profile, so APPDATA moves under the system profile.
    run_as_system();
    EXPECT_EQ(GetEnvironmentVariableW("APPDATA").value_or(""),
              "C:\\Windows\\system32\\config\\systemprofile\\AppData\\Roaming");
}

TEST_F(Machine, RestartCarriesOutTheListInOrder) {
    put_file("C:\\F\\leftover.old", "o");
    put_file("C:\\F\\full\\stays.txt", "s");
    put_file("C:\\F\\moved.new", "n");
    ASSERT_TRUE(fs::create_dir_all("C:\\F\\empty").ok());

    // Only an elevated caller may add to the list (it lives in HKLM on Windows).
    EXPECT_EQ(MoveFileExW("C:\\F\\leftover.old", std::nullopt, MOVEFILE_DELAY_UNTIL_REBOOT).error().win32_code(),
              ERROR_ACCESS_DENIED);
    run_as_system();
    // A null target lists the path for deletion at restart. A target lists a move instead.
    for (const char* path : {"C:\\F\\leftover.old", "C:\\F\\full", "C:\\F\\empty"})
        ASSERT_TRUE(MoveFileExW(path, std::nullopt, MOVEFILE_DELAY_UNTIL_REBOOT).ok());
    ASSERT_TRUE(MoveFileExW("C:\\F\\moved.new", "C:\\F\\moved.txt", MOVEFILE_DELAY_UNTIL_REBOOT).ok());
    // The folder only empties after its removal was listed: it still stays.
    EXPECT_TRUE(fs::exists("C:\\F\\leftover.old"));

    ASSERT_TRUE(machine::restart().ok());
    EXPECT_FALSE(fs::exists("C:\\F\\leftover.old"));
    // A folder that still holds files cannot be deleted, and the journal marks that step failed.
    EXPECT_TRUE(fs::exists("C:\\F\\full\\stays.txt"));
    EXPECT_FALSE(fs::exists("C:\\F\\empty"));
    EXPECT_EQ(fs::read_file("C:\\F\\moved.txt").value_or(""), "n");
    // Carrying out the list empties it.
    EXPECT_TRUE(machine::read_store("pending.json", nlohmann::json::array()).value().empty());

    std::vector<std::string> kinds;
    auto journal = machine::read_journal();
    ASSERT_TRUE(journal.ok());
    // rfind at 0 keeps only kinds starting with "restart". Each kind is joined with its path or
    // from field, or nothing, giving "restart " for the restart itself, and " failed" is added
    // when ok is false.
    for (auto& line : *journal)
        if (line["kind"].get<std::string>().rfind("restart", 0) == 0)
            kinds.push_back(line["kind"].get<std::string>() + " " + line.value("path", line.value("from", "")) +
                            (line.value("ok", true) ? "" : " failed"));
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"restart-list C:\\F\\leftover.old", "restart-list C:\\F\\full",
                                        "restart-list C:\\F\\empty", "restart-list C:\\F\\moved.new", "restart ",
                                        "restart-delete C:\\F\\leftover.old", "restart-delete C:\\F\\full failed",
                                        "restart-delete C:\\F\\empty", "restart-move C:\\F\\moved.new"}));
}

TEST_F(Machine, FaultRulesFailMatchingOperations) {
    put_file("C:\\F\\FerntrackerUI.exe", "x");
    // The pattern is lower case, yet it matches the mixed-case file, and times 2 bounds how often
    // it fires: two renames fail and the third goes through. Error 32 comes back as
    // ERROR_SHARING_VIOLATION.
    ASSERT_TRUE(
        machine::add_fault({{"op", "rename"}, {"match", "*\\ferntrackerui.exe"}, {"error", 32}, {"times", 2}}).ok());
    ASSERT_TRUE(machine::add_fault(
                    {{"op", "reg.set"}, {"match", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ferntracker\\Version"}, {"error", 5}})
                    .ok());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(MoveFileExW("C:\\F\\FerntrackerUI.exe", "C:\\F\\FerntrackerUI.exe.old", 0).error().win32_code(),
                  ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(MoveFileExW("C:\\F\\FerntrackerUI.exe", "C:\\F\\FerntrackerUI.exe.old", 0).ok());

    run_as_system();
    // Runs elevated before touching HKEY_LOCAL_MACHINE.
    auto key = RegCreateKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, KEY_ALL_ACCESS).value().key;
    // The rule matches only the Version value, so other values under the key are still written;
    // its error 5 comes back as ERROR_ACCESS_DENIED.
    EXPECT_EQ(RegSetValueExW(key, "Version", REG_SZ, reg_sz("1")).error().win32_code(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(RegSetValueExW(key, "InstallDir", REG_SZ, reg_sz("C:\\F")).ok());
}

// The N-th fallible call of any kind fails once, with the error of its kind, and the rule tells
// which call it was and how often the caller made it again.
TEST_F(Machine, AnyRuleFailsTheNthCallWithTheErrorOfItsKind) {
    put_file("C:\\F\\a.txt", "x");
    struct Case {
        const char* what;
        std::function<Status()> call;
        std::uint64_t nth;  // which fallible call of `call` it is
        const char* name;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"rename", [] { return MoveFileExW("C:\\F\\a.txt", "C:\\F\\b.txt", 0); }, 1, "MoveFileExW",
         ERROR_SHARING_VIOLATION},
        {"mkdir", [] { return CreateDirectoryW("C:\\F\\d"); }, 1, "CreateDirectoryW", ERROR_ACCESS_DENIED},
        // Opened first, then written.
        {"write", [] { return fs::write_file("C:\\F\\w.txt", "bytes"); }, 2, "WriteFile", 112u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties faults.json before each case, so only this case's rule is present, at index 0.
        ASSERT_TRUE(machine::update_store("faults.json", nlohmann::json::array(), [](nlohmann::json& f) {
                        f = nlohmann::json::array();
                        return true;
                    }).ok());
        // Rules name absolute call numbers: the current count plus the case's offset, so a write's
        // open takes the first number and its write the second.
        const std::uint64_t n = machine::fallible_call_count() + c.nth;
        ASSERT_TRUE(machine::add_fault({{"op", "any"}, {"nth", n}}).ok());
        Status failed = c.call();
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().win32_code(), c.error);
        // The second call counts as the caller trying again, which the hit records as again = 1.
        EXPECT_TRUE(c.call().ok()) << "the rule fails one call only";
        const auto hit = (*machine::read_store("faults.json", nlohmann::json::array()))[0]["hit"];
        EXPECT_EQ(hit["n"], n);
        EXPECT_EQ(hit["op"], c.what);
        EXPECT_EQ(hit["call"], c.name);
        EXPECT_EQ(hit.value("again", 0), 1);
    }
}

// A lasting rule fails its call each time the caller makes it again, and those tries take no
// number: a second rule fails the call it names however often the first was tried; the trace lists
// the calls by those numbers, the tries left out.
TEST_F(Machine, LastingAnyRuleFailsEveryTryAndASecondRuleFailsALaterCall) {
    put_file("C:\\F\\a.txt", "x");
    const std::uint64_t first = machine::fallible_call_count() + 1;
    // Rule 0 only traces; rule 1 fails the first call for good; rule 2 fails the call after it
    // once.
    ASSERT_TRUE(machine::add_fault({{"op", "any"}, {"trace", true}}).ok());
    ASSERT_TRUE(machine::add_fault({{"op", "any"}, {"nth", first}, {"lasting", true}}).ok());
    ASSERT_TRUE(machine::add_fault({{"op", "any"}, {"nth", first + 1}}).ok());
    // All three tries fail under the lasting rule but take one number between them, so the next
    // call gets first + 1.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(MoveFileExW("C:\\F\\a.txt", "C:\\F\\b.txt", 0).error().win32_code(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(CreateDirectoryW("C:\\F\\d").error().win32_code(), ERROR_ACCESS_DENIED) << "the second rule's call";
    EXPECT_TRUE(CreateDirectoryW("C:\\F\\e").ok());
    // Three numbers in all: the rename, the failed mkdir and the successful one.
    EXPECT_EQ(machine::fallible_call_count(), first + 2);
    const auto rules = *machine::read_store("faults.json", nlohmann::json::array());
    // Three tries of the same call record again = 2.
    EXPECT_EQ(rules[1]["hit"].value("again", 0), 2);
    EXPECT_EQ(rules[2]["hit"]["op"], "mkdir");
    std::vector<std::uint64_t> traced;
    const auto journal = machine::read_journal().value();
    for (const auto& line : journal)
        if (line.value("kind", "") == "fallible") traced.push_back(line["n"].get<std::uint64_t>());
    EXPECT_EQ(traced, (std::vector<std::uint64_t>{first, first + 1, first + 2}));
}

TEST_F(Machine, JournalKeepsShellNotices) {
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW, "C:\\F\\Ferntracker.exe");
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST);
    auto journal = machine::read_journal();
    ASSERT_TRUE(journal.ok());
    auto& j = *journal;
    // Exactly two entries, so the journal holds nothing from before this test.
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["event"], "UPDATEITEM");
    EXPECT_EQ(j[0]["path"], "C:\\F\\Ferntracker.exe");
    EXPECT_EQ(j[1]["event"], "ASSOCCHANGED");
}

TEST_F(Machine, CountsItsChanges) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Work").ok());
    const auto before = machine::change_count();
    put_file("C:\\Work\\a.txt", "a");  // create and write
    ASSERT_TRUE(DeleteFileW("C:\\Work\\a.txt").ok());
    // Creating and writing the file count as two changes and deleting it as one; the folder was
    // made before the count was taken.
    EXPECT_EQ(machine::change_count() - before, 3u);
}

// Every program keeps the stores it read; what another program writes must reach it all the same,
// however alike the two documents are.
TEST_F(Machine, AStoreReadAgainHoldsWhatAnotherProgramWroteLast) {
    // The store's file on the host, under the machine's root folder.
    const std::string path = machine::root().value() + "/tasks.json";
    ASSERT_TRUE(machine::update_store("tasks.json", nlohmann::json::object(), [](nlohmann::json& j) {
                    j["k"] = 1;
                    return true;
                }).ok());
    ASSERT_EQ(machine::read_store("tasks.json").value()["k"], 1);
    // As another program writes it: beside, then renamed over; the same size, the same instant.
    const auto replace = [&](const std::string& bytes) {
        std::ofstream(path + ".other") << bytes;
        std::filesystem::rename(path + ".other", path);
    };
    std::ifstream in(path);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string after = before;
    // Replacing the one digit keeps the file exactly the same size.
    after[after.find('1')] = '2';
    replace(after);
    EXPECT_EQ(machine::read_store("tasks.json").value()["k"], 2);
    ASSERT_TRUE(machine::update_store("tasks.json", nlohmann::json::object(), [](nlohmann::json& j) {
                    // The update starts from the 2 the other program wrote, so the result is 3.
                    j["k"] = j["k"].get<int>() + 1;
                    return true;
                }).ok());
    EXPECT_EQ(machine::read_store("tasks.json").value()["k"], 3);
    replace("{\"k\": ");
    // A truncated document makes the read fail rather than yield a stale or default value.
    EXPECT_FALSE(machine::read_store("tasks.json").ok());
    std::filesystem::remove(path);
    // A missing file gives back the caller's default.
    EXPECT_EQ(machine::read_store("tasks.json", nlohmann::json::array()).value(), nlohmann::json::array());
}

// A program that makes machine after machine (a test program run whole) holds none of the earlier
// machines' files open.
TEST_F(Machine, KeepsTheStoresOfOneMachineOnly) {
    const auto open_files = [] {
        std::size_t n = 0;
        // Counts this process's open descriptors through /proc, so the check only works on Linux.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    const auto use_stores = [] {
        for (const char* name : {"tasks.json", "services.json", "pending.json"})
            ASSERT_TRUE(
                machine::update_store(name, nlohmann::json::object(), [](nlohmann::json&) { return true; }).ok());
    };
    use_stores();
    // The first cycle may open files once for the whole program, so the count is taken after the
    // second machine.
    TearDown();
    SetUp();
    use_stores();
    const std::size_t after_second = open_files();
    for (int i = 0; i < 3; ++i) {
        TearDown();
        SetUp();
        use_stores();
    }
    // Three more machines, each using the same stores, must leave the count where it was.
    EXPECT_EQ(open_files(), after_second);
}

}  // namespace
}  // namespace ft
