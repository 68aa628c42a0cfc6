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

// The user holds the settings file open for reading (users may read it, and nothing makes her
// share delete) while the administrator's purging uninstall runs: the data folder cannot be
// removed, and what is left of it is handed to the restart. Before restarting, the administrator
// installs again, and the service locks a folder of bob's, records the lock and writes its
// settings. The install, having made sure of the data folder, took that uninstall's entries off
// the restart list and said so: the restart deletes neither the settings nor the lock list, and
// the next uninstall releases bob's folder.
TEST_F(Attack, AnInstallBeforeTheRestartKeepsWhatItWritesFromAPurgesRestartEntries) {
    const std::string holder = "C:\\Tools\\holder.exe";
    const std::string settings_file = data + "\\config.toml";
    const std::string settings = "[tray]\nautostart_at_login = true\n";
    const std::string bobs = "C:\\Users\\bob\\Kept";
    install_program(FT_SETUP_LOG_HELPER, holder);
    ASSERT_EQ(install(), 0u);
    run_as_system();
    ASSERT_TRUE(fs::write_file(settings_file, settings).ok());
    auto hers = start_hers_held(holder, "hold \"" + settings_file + "\" read");
    as_admin();
    ASSERT_EQ(run("/silent /uninstall /purge", user(true)), 0u);
    ASSERT_THAT(journal_of("restart-list", "from"), Contains(settings_file));
    ASSERT_TRUE(machine::release_pause("held").ok());
    EXPECT_EQ(exit_code(hers), 0u);

    as_admin();
    ASSERT_EQ(install(), 0u);
    EXPECT_THAT(messages(machine_log()),
                Contains(AllOf(StartsWith("restart entry taken off the list, " + data + " being the product's again: "),
                               ::testing::EndsWith(settings_file))));
    const std::string lock_list = lock_bobs_folder(bobs);
    ASSERT_TRUE(fs::write_file(data + "\\locks.json", lock_list).ok());
    ASSERT_TRUE(fs::write_file(settings_file, settings).ok());

    ASSERT_TRUE(machine::restart().ok());
    EXPECT_EQ(fs::read_file(settings_file).value_or(""), settings);
    EXPECT_EQ(fs::read_file(data + "\\locks.json").value_or(""), lock_list);
    as_admin();
    ASSERT_EQ(run("/silent /uninstall", user(true)), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("lock 1 of 1: removed"));
    run_as_system();
    EXPECT_THAT(list_of(bobs), Not(Contains(lock)));
}

// A first install cut off once it registered the product leaves the finish task, its record and
// the process-chain file. She holds the data folder open for listing, sharing only delete, as the
// administrator's uninstall runs: it cannot make sure of the folder and ends done all the same.
// The finish task, the resume folder and the process-chain file go whatever becomes of the
// folder, and a purge says, before "done", that the data folder was not purged and which program
// holds it; the settings stay where they were.
TEST_F(Attack, AnUninstallMeetingHerListingEndsTheResumeStateAndSaysWhatItDidNotPurge) {
    const std::string holder = "C:\\Tools\\holder.exe";
    const std::string chains = data + "\\process-chains.json";
    install_program(FT_SETUP_LOG_HELPER, holder);
    for (const bool purge : {false, true}) {
        SCOPED_TRACE(purge ? "with /purge" : "without /purge");
        forget_user_log();
        // A pause of its own each time: a run cut off at one never lets it go.
        cut_at({{"op", "reg.set"},
                {"match", "*\\Uninstall\\Ferntracker\\HelpLink"},
                {"pause", purge ? "registered again" : "registered"}},
               "/silent");
        ASSERT_TRUE(task_registered());
        run_as_system();  // the product's service
        ASSERT_TRUE(fs::write_file(chains, "[]").ok());
        ASSERT_TRUE(fs::exists(resume + "\\install.json"));

        auto hers = start_hers_held(holder, "list \"" + data + "\"");
        as_admin();
        EXPECT_EQ(run(purge ? "/silent /uninstall /purge" : "/silent /uninstall", user(true)), 0u);
        // Its log's folder cannot be held while she holds the data folder: the lines go to his own.
        const auto lines = messages(user_log());
        ASSERT_FALSE(lines.empty());
        const std::string held_by = data + " is open in " + holder + " (process " + std::to_string(hers.pid()) + ")";
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.starts_with("data folder not purged: ") && line.ends_with(held_by);
                                }),
                  purge ? 1 : 0);
        EXPECT_EQ(lines.back(), "done");
        EXPECT_FALSE(task_registered());
        run_as_system();
        EXPECT_FALSE(fs::exists(resume));
        EXPECT_FALSE(fs::exists(chains));
        EXPECT_TRUE(fs::exists(data + "\\logs\\setup.log"));
        ASSERT_TRUE(machine::release_pause("held").ok());
        EXPECT_EQ(exit_code(hers), 0u);
    }
}

// An administrator makes an "inbox" below the data folder and lets Users write there ((OI)(CI)W:
// write data, append, write attributes and extended attributes, but not delete). She puts a file
// there, named as the one of bob's she aims at, and holds it without delete sharing while the
// administrator's purging uninstall runs. Afterwards she deletes her file (its list is hers to set)
// and turns the emptied folder into a mount point to bob's documents through a handle opened for
// writing attributes, then the machine restarts. Whether a repair met her folder first (it goes
// out of the data folder, beside it), an earlier version set it aside beside itself, or only the
// uninstall meets it (her file held, it cannot go aside, and the uninstall cannot make sure of the
// data folder), nothing below it was handed to the restart, and bob's file stays.
TEST_F(Attack, AFolderOthersMayWriteInNeverLeadsTheRestartElsewhere) {
    const std::string holder = "C:\\Tools\\holder.exe";
    const std::string inbox = data + "\\inbox";
    install_program(FT_SETUP_LOG_HELPER, holder);
    // Where her folder is now: a run may have moved it.
    const auto her_folder = [&]() -> std::string {
        for (const auto& [folder, name] : {std::pair{data, std::string("inbox")},
                                           {std::string("C:\\ProgramData"), std::string("Ferntracker.inbox")}}) {
            if (auto entries = fs::list_directory(folder))
                for (const auto& entry : *entries)
                    if (entry.name == name || entry.name.starts_with(name + ".untrusted."))
                        return folder + "\\" + entry.name;
        }
        return "(nowhere)";
    };
    const std::string users_write = "allow S-1-5-32-545 0x120116 flags 0x3";
    enum class Before { repair, earlier_aside, nothing };
    const std::pair<Before, const char*> cases[] = {
        {Before::repair, "a repair met her folder"},
        {Before::earlier_aside, "an earlier version set it aside beside itself"},
        {Before::nothing, "only the purge meets it"},
    };
    for (const auto& [before, name] : cases) {
        SCOPED_TRACE(name);
        as_admin();
        ASSERT_EQ(install(), 0u);
        ASSERT_TRUE(fs::create_dir_all(inbox).ok());
        std::vector<std::uint8_t> acl(128);
        ASSERT_TRUE(win::InitializeAcl(acl, 128, win::ACL_REVISION).ok());
        ASSERT_TRUE(win::AddAccessAllowedAceEx(acl, win::ACL_REVISION, 3, win::FILE_GENERIC_WRITE,
                                               win::ConvertStringSidToSidW(win::USERS_SID).value())
                        .ok());
        ASSERT_TRUE(
            win::SetNamedSecurityInfoW(inbox, win::SE_FILE_OBJECT,
                                       win::DACL_SECURITY_INFORMATION | win::UNPROTECTED_DACL_SECURITY_INFORMATION,
                                       std::nullopt, std::span<const std::uint8_t>(acl))
                .ok());
        ASSERT_THAT(list_of(inbox), Contains(users_write));
        as_mallory();
        const std::string planted = inbox + "\\keep.txt";
        ASSERT_TRUE(fs::write_file(planted, "hers").ok());
        ASSERT_TRUE(set_protected_list(
            planted,
            full_control_for({mallory, std::string(win::LOCAL_SYSTEM_SID), std::string(win::ADMINISTRATORS_SID)})));

        as_admin();
        if (before == Before::repair) {
            ASSERT_EQ(install(), 0u);
        } else if (before == Before::earlier_aside) {
            ASSERT_TRUE(win::MoveFileExW(inbox, inbox + ".untrusted.0123456789abcdef", 0).ok());
        }
        run_as_system();
        const std::string hers_now = her_folder();
        if (before == Before::repair) {
            EXPECT_THAT(hers_now, StartsWith("C:\\ProgramData\\Ferntracker.inbox.untrusted."));
        }
        auto held = start_hers_held(holder, "hold \"" + hers_now + "\\keep.txt\" read");
        as_admin();
        ASSERT_EQ(run("/silent /uninstall /purge", user(true)), 0u);
        ASSERT_TRUE(machine::release_pause("held").ok());
        EXPECT_EQ(exit_code(held), 0u);

        as_mallory();
        ASSERT_TRUE(win::DeleteFileW(hers_now + "\\keep.txt").ok());
        auto kept = win::CreateFileW(hers_now, win::FILE_WRITE_ATTRIBUTES, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                     win::FILE_FLAG_BACKUP_SEMANTICS);
        ASSERT_TRUE(kept.ok()) << kept.error().text();
        ASSERT_TRUE(win::DeviceIoControl(*kept, win::FSCTL_SET_REPARSE_POINT,
                                         win::mount_point_reparse_buffer("\\??\\" + victim, victim), {})
                        .ok());
        ASSERT_TRUE(win::CloseHandle(*kept).ok());
        run_as_system();  // the restart's deletions are LocalSystem's
        ASSERT_TRUE(machine::restart().ok());
        EXPECT_TRUE(victim_intact());
        EXPECT_THAT(journal_of("restart-delete", "path"), Not(Contains(HasSubstr(hers_now))));
        // Her mount point goes, so that the next case starts with the data folder alone.
        ASSERT_TRUE(win::RemoveDirectoryW(hers_now).ok());
        if (fs::exists(data)) {
            ASSERT_TRUE(fs::remove_dir_all(data).ok());
        }
    }
}

}  // namespace
}  // namespace ft::e2e
