// The administrator's own profile, which his unelevated programs may change: the log's fallback and
// the Start-menu shortcut go only where his profile really is.
#include "attack_fixture.h"

namespace ft::e2e {
namespace {

// Another process of the same user sets LOCALAPPDATA and APPDATA before the elevated setup starts:
// the log's fallback and the Start-menu shortcut still go to the user's own profile folders.
TEST_F(Attack, TheUsersFoldersComeFromTheProfileNotTheEnvironment) {
    const std::string planted = "C:\\Windows\\Planted";
    run_as_system();
    ASSERT_TRUE(fs::create_dir_all(planted + "\\Microsoft\\Windows\\Start Menu\\Programs").ok());
    as_admin();
    ASSERT_TRUE(win::SetEnvironmentVariableW("LOCALAPPDATA", planted).ok());
    ASSERT_TRUE(win::SetEnvironmentVariableW("APPDATA", planted).ok());
    // The machine-wide log cannot be opened, so lines go to the per-user one.
    ASSERT_EQ(install_without_machine_log(), 0u);
    run_as_system();
    EXPECT_FALSE(fs::exists(planted + "\\Ferntracker\\setup.log"));
    EXPECT_FALSE(fs::exists(planted + "\\Microsoft\\Windows\\Start Menu\\Programs\\Ferntracker.lnk"));
    EXPECT_THAT(messages(user_log()), Contains("done"));
    EXPECT_TRUE(
        fs::exists("C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Ferntracker.lnk"));
    (void)win::SetEnvironmentVariableW("LOCALAPPDATA", std::nullopt);
    (void)win::SetEnvironmentVariableW("APPDATA", std::nullopt);
}

// A process of the administrator that is not elevated (so, on Windows, without the administrator's
// rights) puts links in his own profile: the Start-menu folder and the folder of the per-user log
// lead to System32. The elevated install writes into neither through them: the shortcut is skipped
// with a line in the log, and a line the machine's log cannot take is dropped.
TEST_F(Attack, LinksInTheAdministratorsOwnProfileLeadNoWriteIntoTheSystem) {
    const std::string programs = "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    const std::string local = "C:\\Users\\user\\AppData\\Local\\Ferntracker";
    const std::string system32 = "C:\\Windows\\System32";
    run_as_user(false);
    for (const auto& folder : {programs, local}) {
        if (fs::exists(folder)) {
            ASSERT_TRUE(fs::remove_dir_all(folder).ok());
        }
        ASSERT_TRUE(fs::create_dir_all(folder.substr(0, folder.rfind('\\'))).ok());
        ASSERT_TRUE(win::CreateSymbolicLinkW(folder, system32, true).ok());
    }

    as_admin();
    ASSERT_EQ(install(), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("shortcut not written: " + programs + " is a link"));
    // The machine's log cannot be opened for the repair's lines, which would go to the user's.
    EXPECT_EQ(install_without_machine_log(), 0u);
    run_as_system();
    EXPECT_FALSE(fs::exists(system32 + "\\Ferntracker.lnk"));
    EXPECT_FALSE(fs::exists(system32 + "\\Ferntracker.lnk.part"));
    EXPECT_FALSE(fs::exists(system32 + "\\setup.log"));
}

// His own Start-menu folder lets the administrator add files, so Windows forces no read sharing on
// a program of his there (MS-FSA 2.1.5.1.2.2): one that is not elevated holds the folder listed
// unshared, which the elevated install's pin of it meets as a sharing violation. The install goes
// on without the shortcut, its log naming the folder and the program; nothing is written there.
TEST_F(Attack, AStartMenuFolderItsUserHoldsUnsharedGetsNoShortcutAndTheHolderIsNamed) {
    const std::string programs = "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    run_as_user(false);
    auto his =
        win::CreateFileW(programs, win::FILE_LIST_DIRECTORY, 0, win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(his.ok()) << his.error().text();

    as_admin();
    ASSERT_EQ(install(), 0u);
    EXPECT_THAT(messages(machine_log()),
                Contains(AllOf(StartsWith("shortcut not written: "), HasSubstr(programs + " is open in "),
                               ::testing::EndsWith(" (process " + std::to_string(win::GetCurrentProcessId()) + ")"))));
    ASSERT_TRUE(win::CloseHandle(*his).ok());
    run_as_system();
    EXPECT_FALSE(fs::exists(programs + "\\Ferntracker.lnk"));
    EXPECT_FALSE(fs::exists(programs + "\\Ferntracker.lnk.part"));
    EXPECT_TRUE(fs::exists(dir + "\\FerntrackerUI.exe"));
}

// A process of the administrator that is not elevated points his own "User Shell Folders" values
// at folders outside his profile, both the administrators' own: his Start menu at the one of all
// users, his local folder at the Windows folder. The elevated install and repair write nothing
// there (the log says the shortcut was skipped) and the uninstall deletes nothing there; with the
// values gone the shortcut is written in his profile again, and a link in the place of his Start
// menu leads the uninstall nowhere either.
TEST_F(Attack, KnownFoldersOutsideTheProfileAreNeitherWrittenNorEmptied) {
    const std::string shell_folders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const std::string all_users = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    const std::string windows = "C:\\Windows";
    const std::string own = "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    const std::string outside = " is not inside the profile folder C:\\Users\\user";
    run_as_user(false);
    auto values = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, shell_folders, 0, win::KEY_ALL_ACCESS);
    ASSERT_TRUE(values.ok());
    ASSERT_TRUE(win::RegSetValueExW(values->key, "Programs", win::REG_EXPAND_SZ, win::reg_sz(all_users)).ok());
    ASSERT_TRUE(win::RegSetValueExW(values->key, "Local AppData", win::REG_SZ, win::reg_sz(windows)).ok());

    as_admin();
    ASSERT_EQ(install(), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("shortcut not written: " + all_users + outside));
    // The repair's lines, which the machine's log cannot take, would go to the local folder.
    EXPECT_EQ(install_without_machine_log(), 0u);
    run_as_system();
    EXPECT_FALSE(fs::exists(all_users + "\\Ferntracker.lnk"));
    EXPECT_FALSE(fs::exists(windows + "\\Ferntracker"));
    EXPECT_FALSE(fs::exists(own + "\\Ferntracker.lnk"));

    // A shortcut of all users to the product's app, the administrators' own, stays.
    ASSERT_TRUE(shell_link::write_shortcut(dir + "\\FerntrackerUI.exe", all_users + "\\Ferntracker.lnk").ok());
    as_admin();
    EXPECT_EQ(run("/silent /uninstall", user(true)), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("shortcut not removed: " + all_users + outside));
    EXPECT_TRUE(fs::exists(all_users + "\\Ferntracker.lnk"));
    EXPECT_FALSE(fs::exists(dir + "\\FerntrackerUI.exe"));

    run_as_user(false);
    ASSERT_TRUE(win::RegDeleteTreeW(win::HKEY_CURRENT_USER, shell_folders).ok());
    as_admin();
    ASSERT_EQ(install(), 0u);
    EXPECT_EQ(shell_link::read_target(own + "\\Ferntracker.lnk"), std::optional(dir + "\\FerntrackerUI.exe"));
    // Nor does a link in the place of his Start menu lead the uninstall there.
    run_as_user(false);
    ASSERT_TRUE(fs::remove_dir_all(own).ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW(own, all_users, true).ok());
    as_admin();
    EXPECT_EQ(run("/silent /uninstall", user(true)), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("shortcut not removed: " + own + " is a link"));
    EXPECT_TRUE(fs::exists(all_users + "\\Ferntracker.lnk"));
}

// An install that fails at its last step takes back the shortcut it made, from the folder it made
// it in: a link put meanwhile in the place of the administrator's Start menu leads that delete
// to no other folder.
TEST_F(Attack, AShortcutTakenBackAfterAFailureGoesOnlyFromTheProfile) {
    const std::string all_users = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    const std::string own = "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    run_as_system();
    ASSERT_TRUE(shell_link::write_shortcut(dir + "\\FerntrackerUI.exe", all_users + "\\Ferntracker.lnk").ok());
    ASSERT_TRUE(machine::add_fault({{"op", "reg.create"},
                                    {"match", "*\\Uninstall\\Ferntracker"},
                                    {"pause", "entries"},
                                    {"error", 5},
                                    {"times", 1}})
                    .ok());
    auto setup = start_paused("/silent", "entries");
    ASSERT_TRUE(fs::exists(own + "\\Ferntracker.lnk"));
    run_as_user(false);
    ASSERT_TRUE(win::MoveFileExW(own, own + " (mine)", 0).ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW(own, all_users, true).ok());
    ASSERT_TRUE(machine::release_pause("entries").ok());
    // The shortcut it made stays where it was moved with her folder: not all is put back.
    EXPECT_EQ(exit_code(setup), 2u);
    EXPECT_THAT(messages(machine_log()),
                Contains(AllOf(
                    StartsWith("the rollback did not complete: removing the shortcut " + own + "\\Ferntracker.lnk: "),
                    HasSubstr(own + " is a link"))));
    run_as_system();
    EXPECT_TRUE(fs::exists(all_users + "\\Ferntracker.lnk"));
    EXPECT_TRUE(fs::exists(own + " (mine)\\Ferntracker.lnk"));
}

// A process of the administrator that is not elevated points his "Programs" folder at System32,
// then puts a link to System32 in the place of that folder in his profile: no shortcut is written
// through either, and the shell hears of none there. In his own folder again, the shortcut is
// written and the shell told of it.
TEST_F(Attack, TheShellHearsOnlyOfAShortcutThatWasWritten) {
    const std::string shell_folders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const std::string system32 = "C:\\Windows\\System32";
    const std::string own = "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    const auto notified = [] { return journal_of("notify", "path"); };
    run_as_user(false);
    auto values = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, shell_folders, 0, win::KEY_ALL_ACCESS);
    ASSERT_TRUE(values.ok());
    ASSERT_TRUE(win::RegSetValueExW(values->key, "Programs", win::REG_EXPAND_SZ, win::reg_sz(system32)).ok());
    as_admin();
    ASSERT_EQ(install(), 0u);
    EXPECT_THAT(notified(), Contains(dir + "\\FerntrackerUI.exe"));
    EXPECT_THAT(notified(), Not(Contains(system32 + "\\Ferntracker.lnk")));

    run_as_user(false);
    ASSERT_TRUE(win::RegDeleteTreeW(win::HKEY_CURRENT_USER, shell_folders).ok());
    if (fs::exists(own)) {
        ASSERT_TRUE(fs::remove_dir_all(own).ok());
    }
    ASSERT_TRUE(win::CreateSymbolicLinkW(own, system32, true).ok());
    as_admin();
    ASSERT_EQ(install(), 0u);
    EXPECT_THAT(notified(), Not(Contains(own + "\\Ferntracker.lnk")));

    run_as_user(false);
    ASSERT_TRUE(win::RemoveDirectoryW(own).ok());
    ASSERT_TRUE(fs::create_dir_all(own).ok());
    as_admin();
    ASSERT_EQ(install(), 0u);
    EXPECT_EQ(shell_link::read_target(own + "\\Ferntracker.lnk"), std::optional(dir + "\\FerntrackerUI.exe"));
    EXPECT_THAT(notified(), Contains(own + "\\Ferntracker.lnk"));
    run_as_system();
    EXPECT_FALSE(fs::exists(system32 + "\\Ferntracker.lnk"));
}

}  // namespace
}  // namespace ft::e2e
