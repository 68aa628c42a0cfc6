// What an administrator let users write in the data folder: whatever a user may have written there
// is trusted for nothing, and no run ends "done" with a lock of the product's left in place.
#include "attack_fixture.h"

namespace ft::e2e {
namespace {

class Grant : public Attack {
protected:
    const std::string bobs = "C:\\Users\\bob\\Kept";
    const std::string list = data + "\\locks.json";

    // The product locked bob's folder and recorded it, as its service does.
    void lock_bobs() { service_writes_locks(lock_bobs_folder(bobs)); }
    bool bobs_locked() {
        run_as_system();
        return list_of(bobs).size() > 1 && list_of(bobs).at(1) == lock;
    }
    // While the grant stands the uninstall stops before it removes anything, naming the list; once
    // the administrator has taken it back, the uninstall releases bob's folder by what the product
    // recorded, whatever the list says then.
    void uninstall_waits_for_the_grant_to_go() {
        as_admin();
        EXPECT_EQ(run("/silent /uninstall", user(true)), 2u);
        EXPECT_EQ(messages(machine_log()).back(), refused(list));
        EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
        EXPECT_TRUE(bobs_locked());

        take_users_grant_back();
        EXPECT_EQ(run("/silent /uninstall", user(true)), 0u);
        EXPECT_THAT(messages(machine_log()), Contains("lock 1 of 1: removed"));
        EXPECT_FALSE(registered_daemon().has_value());
        EXPECT_FALSE(bobs_locked());
    }
    std::string refused(const std::string& path) {
        return "failed at setup.step.remove.label: the folder locks cannot be released: " + path +
            " could have been written by others (its list lets " + std::string(win::USERS_SID) +
            " change it) and is trusted for nothing: an administrator can take that right back on " + data +
            " and all below it, then run the setup again";
    }
};

// An administrator lets Users write in the data folder ((OI)(CI)W). She opens the lock list for
// writing (no delete, no list change: the grant gives neither) and writes the product's own form of
// an empty list over it. The uninstall stops before it removes anything, naming the list and the
// grant; once the administrator has taken the grant back, the list as it stands may still be hers,
// and the uninstall releases bob's folder by what the product recorded.
TEST_F(Grant, AListAUserEmptiedNeitherPassesNorLetsTheLockOutliveTheProduct) {
    ASSERT_EQ(install(), 0u);
    lock_bobs();
    grant_users("W");
    as_mallory();
    {
        auto hers = win::CreateFileW(list, win::GENERIC_WRITE, win::FILE_SHARE_READ, win::TRUNCATE_EXISTING);
        ASSERT_TRUE(hers.ok()) << hers.error().text();
        ASSERT_TRUE(win::WriteFile(*hers, lock_release::emptied_state).ok());
    }

    uninstall_waits_for_the_grant_to_go();
}

// With the same grant she makes a folder below the data folder named as the runs name what they set
// aside, and sets its list to her alone. No run set anything aside there: the repair judges it as
// any other entry and moves it out, beside the data folder, kept for her; the purge then removes the
// data folder.
TEST_F(Grant, ANameLikeAnAsideBelowTheDataFolderProvesNothing) {
    const std::string hers = data + "\\bob.untrusted.0123456789abcdef";
    ASSERT_EQ(install(), 0u);
    grant_users("W");
    as_mallory();
    ASSERT_TRUE(win::CreateDirectoryW(hers).ok());
    ASSERT_TRUE(fs::write_file(hers + "\\mine.txt", "hers").ok());
    ASSERT_TRUE(set_protected_list(hers, full_control_for({mallory})));

    as_admin();
    ASSERT_EQ(install(), 0u);
    const auto lines = messages(machine_log());
    const auto moved = std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.starts_with(hers + " moved to "); });
    ASSERT_NE(moved, lines.end());
    const std::string now = moved->substr(hers.size() + std::string(" moved to ").size());
    EXPECT_THAT(now, StartsWith(data + ".bob.untrusted.0123456789abcdef.untrusted."));
    run_as_system();
    EXPECT_FALSE(fs::exists(hers));
    EXPECT_EQ(owner_of(data), "S-1-5-32-544");

    as_admin();
    EXPECT_EQ(run("/silent /uninstall /purge", user(true)), 0u);
    run_as_system();
    EXPECT_FALSE(fs::exists(data));
    as_mallory();
    EXPECT_EQ(fs::read_file(now + "\\mine.txt").value_or(""), "hers");
}

// An administrator lets Users modify the data folder ((OI)(CI)M: write and delete), as is often done
// to let an app write its settings; the folder stays the Administrators', the lock list the
// system's. Who owns a folder decides whose files are in it: a repair takes it back in place, the
// settings a user could have written going beside it with a line that says where, never the folder
// aside whole. While the product holds a lock, the uninstall stops naming the list and the grant;
// once the grant is taken back it releases the lock.
TEST_F(Grant, ADataFolderAnAdministratorLetUsersModifyIsStillTheProducts) {
    const std::string settings = data + "\\config.toml";
    ASSERT_EQ(install(), 0u);
    run_as_system();
    ASSERT_TRUE(fs::write_file(settings, "[tray]\nautostart_at_login = true\n").ok());
    grant_users("M");

    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    EXPECT_TRUE(asides().empty());
    EXPECT_EQ(list_of(data), protected_list());
    EXPECT_THAT(messages(machine_log()),
                Contains(StartsWith(settings + " moved to " + data + ".config.toml.untrusted.")));

    lock_bobs();
    grant_users("M");
    uninstall_waits_for_the_grant_to_go();
}

}  // namespace
}  // namespace ft::e2e
