// What the runs hand to the restart, which LocalSystem carries out: never a path a user can turn
// towards someone else's file, nor one below what a later install makes.
#include "attack_fixture.h"

namespace ft::e2e {
namespace {

// The user holds the setup log open for reading while the administrator's purging uninstall runs,
// so what is left of the data folder is handed to the restart. Before the restart the
// administrator installs and purges again, which removes the data folder; the user then makes its
// name a junction to another product's folder with a "logs\setup.log" of its own. The restart,
// which LocalSystem carries out, deletes nothing there.
TEST_F(Attack, RestartEntriesGoWithTheDataFolderTheyLieIn) {
    const std::string other = "C:\\Program Files\\Other";
    run_as_system();
    ASSERT_TRUE(fs::create_dir_all(other + "\\logs").ok());
    ASSERT_TRUE(fs::write_file(other + "\\logs\\setup.log", "another product's log").ok());
    ASSERT_EQ(install(), 0u);
    as_mallory();
    auto held = win::CreateFileW(machine_log(), win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE,
                                 win::OPEN_EXISTING, 0);
    ASSERT_TRUE(held.ok()) << held.error().text();
    as_admin();
    ASSERT_EQ(run("/silent /uninstall /purge", user(true)), 0u);
    EXPECT_THAT(journal_of("restart-list", "from"), Contains(machine_log()));
    as_mallory();
    ASSERT_TRUE(win::CloseHandle(*held).ok());

    as_admin();
    ASSERT_EQ(install(), 0u);
    ASSERT_EQ(run("/silent /uninstall /purge", user(true)), 0u);
    run_as_system();
    ASSERT_FALSE(fs::exists(data));
    as_mallory();
    ASSERT_TRUE(win::CreateSymbolicLinkW(data, other, true).ok());
    run_as_system();  // the restart's deletions are LocalSystem's
    ASSERT_TRUE(machine::restart().ok());
    EXPECT_EQ(fs::read_file(other + "\\logs\\setup.log").value_or(""), "another product's log");
    EXPECT_THAT(journal_of("restart-delete", "path"), Not(Contains(StartsWith(data))));
}

// Another program hands the restart a rename from its own folder into the install folder. The
// uninstall takes the install folder's restart entries off the list before it removes the folder,
// which cannot be removed this time: what it took goes back as it was, a rename, so that the
// restart moves that program's file where it asked, and deletes nothing of it.
TEST_F(Attack, ARestartRenameIntoAFolderThatStaysGoesBackAsItWas) {
    const std::string other = "C:\\Program Files\\Other";
    const std::string from = other + "\\plugin.dll.new";
    const std::string to = dir + "\\plugin.dll";
    ASSERT_EQ(install(), 0u);
    run_as_system();  // the other program's updater
    ASSERT_TRUE(fs::create_dir_all(other).ok());
    ASSERT_TRUE(fs::write_file(from, "another product's plug-in").ok());
    ASSERT_TRUE(win::MoveFileExW(from, to, win::MOVEFILE_DELAY_UNTIL_REBOOT).ok());
    ASSERT_TRUE(machine::add_fault({{"op", "rmdir"}, {"match", dir}, {"error", 5}}).ok());

    as_admin();
    ASSERT_EQ(run("/silent /uninstall", user(true)), 0u);
    clear_faults();
    run_as_system();
    std::vector<std::string> acting_on_it;
    const auto pending = machine::read_store("pending.json", nlohmann::json::array()).value();
    for (const auto& op : pending)
        if (op.value("from", "") == from) {
            acting_on_it.push_back(op["to"].is_null() ? "" : op["to"].get<std::string>());
        }
    EXPECT_THAT(acting_on_it, ::testing::ElementsAre(to));

    ASSERT_TRUE(machine::restart().ok());
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(fs::read_file(to).value_or(""), "another product's plug-in");
}

}  // namespace
}  // namespace ft::e2e
