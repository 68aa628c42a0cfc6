// The product's data folder (C:\ProgramData\Ferntracker): made first by a user, held, linked or opened to
// users, it never lets the elevated run or the finish task act for her.
#include "attack_fixture.h"

namespace ft::e2e {
namespace {

// A folder the user made before the first install, with files the finish task would trust: it
// goes aside whole, still hers, and the data folder is made anew, so nothing of hers is trusted,
// run or taken over; the repair, update and uninstall that follow all succeed.
TEST_F(Attack, APreMadeDataFolderIsMovedAsideAndMadeAnew) {
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(resume).ok());
    ASSERT_TRUE(fs::write_file(resume + "\\install.json",
                               "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\Users\\\\mallory\",\"fresh\":true,"
                               "\"downgrade\":false,\"attempts\":0,\"moved\":[]}")
                    .ok());
    ASSERT_TRUE(fs::write_file(resume + "\\Ferntracker-Setup.exe", "mallory's program").ok());
    ASSERT_TRUE(fs::write_file(data + "\\config.toml", "planted").ok());
    ASSERT_EQ(owner_of(data), mallory);

    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    ASSERT_EQ(asides().size(), 1u);
    const std::string aside = asides()[0];
    EXPECT_THAT(messages(machine_log()), Contains(data + " moved to " + aside + " and made anew"));
    EXPECT_EQ(owner_of(aside), mallory);
    EXPECT_EQ(owner_of(aside + "\\resume\\install.json"), mallory);
    EXPECT_EQ(fs::read_file(aside + "\\config.toml").value_or(""), "planted");
    for (const auto& [folder, list] : {std::pair{data, protected_list()}, std::pair{resume, resume_list()}}) {
        EXPECT_EQ(owner_of(folder), "S-1-5-32-544") << folder;
        EXPECT_EQ(list_of(folder), list) << folder;
    }
    // Nothing of hers is in the new folder, and nothing of hers ran.
    EXPECT_FALSE(fs::exists(data + "\\config.toml"));
    EXPECT_FALSE(fs::exists(resume + "\\install.json"));
    EXPECT_FALSE(fs::exists(resume + "\\Ferntracker-Setup.exe"));
    EXPECT_THAT(journal_of("start", "image"), Not(Contains(HasSubstr(".untrusted."))));
    // She can neither write there nor make the folder hers again.
    as_mallory();
    EXPECT_FALSE(fs::write_file(resume + "\\install.json", "{}").ok());
    EXPECT_FALSE(fs::write_file(data + "\\config.toml", "planted").ok());
    EXPECT_FALSE(
        win::CreateFileW(data, win::WRITE_DAC, win::FILE_SHARE_ALL, win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS)
            .ok());

    // The administrator's jobs over the new folder.
    as_admin();
    EXPECT_EQ(install(), 0u);  // a repair
    set_version("1.0.9");
    EXPECT_EQ(install(), 0u);  // an update
    EXPECT_EQ(version(), std::optional<std::string>("1.1.8"));
    EXPECT_EQ(run("/silent /uninstall", user(true)), 0u);
    EXPECT_FALSE(fs::exists(dir + "\\FerntrackerDaemon.exe"));
    EXPECT_EQ(asides().size(), 1u);
}

// Before the first install the user makes the data folder with a subfolder that shuts the
// administrators out, a link in the backups folder, a ".part" file of hers where the setup copy
// is written, and a settings file and lock list of her own. The take-back cannot reach into her
// subfolder: the whole folder goes aside and is made anew, so nothing of hers is written through,
// run or acted on, by this run or any later one.
TEST_F(Attack, ADataFolderThatCannotBeTakenBackWholeIsMovedAsideAndMadeAnew) {
    as_mallory();
    const std::string locked = data + "\\a-locked";
    ASSERT_TRUE(fs::create_dir_all(locked).ok());
    ASSERT_TRUE(fs::write_file(locked + "\\hers.txt", "hers").ok());
    ASSERT_TRUE(set_protected_list(locked, full_control_for({mallory})));
    ASSERT_TRUE(fs::create_dir_all(data + "\\config-backups").ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW(data + "\\config-backups\\into-bob", victim, true).ok());
    ASSERT_TRUE(fs::create_dir_all(resume).ok());
    ASSERT_TRUE(fs::write_file(resume + "\\Ferntracker-Setup.exe.part", "hers").ok());
    ASSERT_TRUE(fs::write_file(data + "\\config.toml", "planted").ok());
    ASSERT_TRUE(fs::write_file(data + "\\locks.json", "{\"locks\":[]}").ok());

    // The run stops as schtasks is about to read the task document: she tries to change it and
    // the setup copy the task will run.
    ASSERT_TRUE(
        machine::add_fault({{"op", "exec"}, {"match", "*\\schtasks.exe"}, {"pause", "task"}, {"times", 1}}).ok());
    as_admin();
    auto setup = start_paused("/silent", "task");
    as_mallory();
    EXPECT_FALSE(fs::write_file(resume + "\\finish-task\\finish-install.xml", "<Task/>").ok());
    EXPECT_FALSE(fs::read_file(resume + "\\finish-task\\finish-install.xml").ok());
    EXPECT_FALSE(fs::write_file(resume + "\\Ferntracker-Setup.exe", "hers").ok());
    EXPECT_FALSE(win::CreateFileW(resume + "\\Ferntracker-Setup.exe", win::FILE_WRITE_DATA, win::FILE_SHARE_ALL,
                                  win::OPEN_EXISTING)
                     .ok());
    run_as_system();
    EXPECT_EQ(owner_of(resume + "\\Ferntracker-Setup.exe"), "S-1-5-32-544");
    EXPECT_EQ(fs::read_file(resume + "\\Ferntracker-Setup.exe").value_or(""), host_bytes(FT_SETUP_PROGRAM));
    ASSERT_TRUE(machine::release_pause("task").ok());
    EXPECT_EQ(exit_code(setup), 0u);

    // What she made is all aside, still hers; the data folder is the product's alone. Her folder
    // shuts LocalSystem out too: its owner is read with the backup privilege.
    run_as_system();
    enable_privileges();
    ASSERT_EQ(asides().size(), 1u);
    const std::string aside = asides()[0];
    EXPECT_EQ(owner_of(aside + "\\a-locked"), mallory);
    EXPECT_TRUE(fs::exists(aside + "\\config.toml"));
    EXPECT_EQ(list_of(data), protected_list());
    for (const char* gone : {"\\a-locked", "\\config.toml", "\\locks.json", "\\config-backups\\into-bob",
                             "\\resume\\Ferntracker-Setup.exe.part"})
        EXPECT_FALSE(fs::exists(data + gone)) << gone;
    EXPECT_THAT(messages(machine_log()), Contains(data + " moved to " + aside + " and made anew"));
    EXPECT_TRUE(victim_intact());

    // The administrator's runs over the new folder: repair, a cut-off update the finish task
    // finishes, and the uninstall.
    as_admin();
    EXPECT_EQ(install(), 0u);
    EXPECT_EQ(asides().size(), 1u);
    set_version("1.0.9");
    ASSERT_TRUE(
        machine::add_fault({{"op", "power-cut"}, {"match", "*\\Ferntracker-Setup.exe"}, {"at", 40}, {"times", 1}})
            .ok());
    (void)install();
    clear_faults();
    (void)restart_and_finish("cut update");
    EXPECT_EQ(version(), std::optional<std::string>("1.1.8"));
    EXPECT_FALSE(task_registered());
    as_admin();
    EXPECT_EQ(run("/silent /uninstall", user(true)), 0u);
    EXPECT_FALSE(fs::exists(dir + "\\FerntrackerDaemon.exe"));
}

// Before the first install the user makes the data folder with a list that shuts out everyone
// but her, and puts a folder and files of hers in it, which inherit that list. The administrator's
// token gives no rights over any of it until the run enables its privileges: the run moves the
// folder aside whole with them, untouched and still hers, and makes it anew; a run that cannot
// enable them stops before it acts on the folder.
TEST_F(Attack, ADataFolderThatShutsTheAdministratorsOutIsMovedAsideWithThePrivileges) {
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(data + "\\hers").ok());
    ASSERT_TRUE(fs::write_file(data + "\\hers\\notes.txt", "hers").ok());
    ASSERT_TRUE(fs::write_file(data + "\\config.toml", "planted").ok());
    ASSERT_TRUE(set_protected_list(data, full_control_for({mallory})));

    // Elevated, but with its privileges off, the administrator may neither read nor change it.
    as_admin();
    EXPECT_FALSE(win::CreateFileW(data, win::READ_CONTROL | win::WRITE_DAC | win::WRITE_OWNER, win::FILE_SHARE_ALL,
                                  win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS)
                     .ok());
    EXPECT_THAT(owner_of(data + "\\hers"), HasSubstr("Access is denied"));

    // A run that cannot enable them fails and leaves her folder as it is.
    ASSERT_TRUE(machine::add_fault({{"op", "token"}, {"match", "*"}, {"error", 5}}).ok());
    EXPECT_EQ(install(), 2u);
    clear_faults();
    EXPECT_THAT(messages(user_log()),
                Contains(HasSubstr("taking back " + data +
                                   ": enabling the privileges to take back folders: Access is denied")));
    run_as_system();
    enable_privileges();
    EXPECT_EQ(owner_of(data), mallory);
    EXPECT_EQ(owner_of(data + "\\hers"), mallory);
    EXPECT_TRUE(fs::exists(data + "\\config.toml"));
    EXPECT_TRUE(asides().empty());

    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    enable_privileges();
    EXPECT_EQ(owner_of(data), "S-1-5-32-544");
    EXPECT_EQ(list_of(data), protected_list());
    // Nothing of hers is left in it; all of it went aside as it was, her list included.
    EXPECT_FALSE(fs::exists(data + "\\hers"));
    EXPECT_FALSE(fs::exists(data + "\\config.toml"));
    ASSERT_EQ(asides().size(), 1u);
    EXPECT_EQ(owner_of(asides()[0] + "\\hers"), mallory);
    EXPECT_EQ(owner_of(asides()[0]), mallory);
    as_mallory();
    EXPECT_FALSE(fs::write_file(data + "\\config.toml", "planted").ok());
    EXPECT_EQ(fs::read_file(asides()[0] + "\\hers\\notes.txt").value_or(""), "hers");
}

// Before the first install an administrator's program makes the data folder without a list of its
// own, so that, as ProgramData lets them, users may add to it; the user puts entries whose names
// end in a dot or a blank in it, made through verbatim paths: a plain path does not reach them,
// since Windows trims such names. An earlier version then gave the folder the product's list and
// left what was below it: the folder is the administrators' own and no one else may change it any
// more, so it is taken back in place; the take-back reaches each of her entries by its name as
// listed: they go, nothing goes aside, and the install goes on.
TEST_F(Attack, NamesEndingInADotOrABlankAreTakenBackWithTheFolder) {
    const std::string verbatim = "\\\\?\\" + data;
    as_admin();
    ASSERT_TRUE(win::CreateDirectoryW(data).ok());
    as_mallory();
    ASSERT_TRUE(fs::write_file(verbatim + "\\notes.", "hers").ok());
    ASSERT_TRUE(win::CreateDirectoryW(verbatim + "\\cache ").ok());
    ASSERT_TRUE(fs::write_file(verbatim + "\\cache \\entry.", "hers").ok());
    ASSERT_FALSE(fs::exists(data + "\\notes."));
    ASSERT_EQ(owner_of(verbatim + "\\notes."), mallory);
    as_admin();
    ASSERT_TRUE(set_protected_list(data, *engine::protected_folder_descriptor().dacl));

    ASSERT_EQ(install(), 0u);
    run_as_system();
    EXPECT_EQ(list_of(data), protected_list());
    EXPECT_FALSE(fs::exists(verbatim + "\\notes."));
    EXPECT_FALSE(fs::exists(verbatim + "\\cache "));
    EXPECT_TRUE(asides().empty());
}

// Before the first install the user makes the data folder, runs a program of hers from it (its
// image cannot be deleted, so the folder cannot be taken back whole) and makes the aside names
// "Ferntracker.untrusted.0" to ".99". The folder still goes aside, to a name with a random part
// she could not make beforehand, and the install goes on in a folder made anew.
TEST_F(Attack, ARunningProgramWithTheAsideNamesTakenSendsTheDataFolderToARandomName) {
    const std::string tool = data + "\\tool.exe";
    install_program(FT_SETUP_LOG_HELPER, "C:\\Tools\\tool.exe");
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(data).ok());
    ASSERT_TRUE(win::CopyFileW("C:\\Tools\\tool.exe", tool, false).ok());
    ASSERT_EQ(owner_of(tool), mallory);
    // Her program runs, stopped at its first log line.
    ASSERT_TRUE(
        machine::add_fault({{"op", "create"}, {"match", "C:\\Users\\mallory\\*"}, {"pause", "hers"}, {"times", 1}})
            .ok());
    auto hers = start(tool.c_str(), "lines hers 1", {mallory, false});
    ASSERT_TRUE(machine::wait_for_pause("hers", 60'000).ok());
    std::set<std::string> taken;
    for (int n = 0; n < 100; ++n) {
        const std::string name = data + ".untrusted." + std::to_string(n);
        ASSERT_TRUE(win::CreateDirectoryW(name).ok());
        taken.insert(name);
    }

    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    EXPECT_EQ(list_of(data), protected_list());
    EXPECT_FALSE(fs::exists(tool));
    std::vector<std::string> moved;
    for (const auto& aside : asides())
        if (!taken.count(aside)) moved.push_back(aside);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_THAT(moved[0], ::testing::MatchesRegex(".*\\.untrusted\\.[0-9a-f]{16}"));
    EXPECT_EQ(owner_of(moved[0] + "\\tool.exe"), mallory);
    EXPECT_THAT(messages(machine_log()), Contains(data + " moved to " + moved[0] + " and made anew"));
    ASSERT_TRUE(machine::release_pause("hers").ok());
    EXPECT_EQ(exit_code(hers), 0u);
}

// A hard link shows the owner and list of the file it names. The user gives an administrator's
// file, whose list lets her change only its attributes, a name in her data folder: the take-back
// neither trusts nor takes it over (which would have given Users read access to it), and a record
// put in the resume folder as another name of an administrator's file is not acted on.
TEST_F(Attack, AHardLinkToAnAdministratorsFileIsNeitherTakenOverNorTrusted) {
    const std::string secret = "C:\\Tools\\secret.txt";
    plant_admins_file(secret);
    const auto secret_list = list_of(secret);

    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(resume).ok());
    EXPECT_FALSE(fs::read_file(secret).ok());
#ifdef FT_FTSIM
    // Made the way she would, with the machine tool; bob, whom the list does not name, cannot.
    run_as_system();
    EXPECT_NE(std::system((std::string("\"") + FT_FTSIM +
                           "\" link --as bob --hard 'C:\\ProgramData\\Ferntracker\\b.txt' '" + secret + "' 2>/dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((std::string("\"") + FT_FTSIM + "\" link --as mallory --hard '" + resume +
                           "\\install.json' '" + secret + "'")
                              .c_str()),
              0);
    as_mallory();
#else
    ASSERT_TRUE(win::CreateHardLinkW(resume + "\\install.json", secret).ok());
#endif
    // Its list does not let her read its owner; the administrators see theirs.
    EXPECT_THAT(owner_of(resume + "\\install.json"), HasSubstr("Access is denied"));
    run_as_system();
    EXPECT_EQ(owner_of(resume + "\\install.json"), "S-1-5-32-544");

    as_admin();
    ASSERT_EQ(install(), 0u);
    as_mallory();
    EXPECT_FALSE(fs::read_file(secret).ok());
    run_as_system();
    EXPECT_EQ(list_of(secret), secret_list);
    EXPECT_EQ(fs::read_file(secret).value_or(""), "admins only");

    // A record that is another name of an administrator's file, however it came there, is no
    // record of a cut-off run: the task starts nothing.
    const std::string forged =
        "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\Program Files\\\\Ferntracker\",\"fresh\":false,"
        "\"downgrade\":false,\"attempts\":3,\"moved\":[]}";
    ASSERT_TRUE(fs::write_file("C:\\Tools\\record.json", forged).ok());
    ASSERT_TRUE(win::CreateHardLinkW(resume + "\\install.json", "C:\\Tools\\record.json").ok());
    mark_run_live(3);
    EXPECT_EQ(run("/resume", system()), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("resume: nothing to finish"));
    EXPECT_THAT(messages(machine_log()), Not(Contains("resume: attempts used up, starting what is in the folder")));
    // The same record as a file of its own is finished.
    mark_run_live(3);
    ASSERT_TRUE(fs::write_file(resume + "\\install.json.new", forged).ok());
    ASSERT_TRUE(
        win::MoveFileExW(resume + "\\install.json.new", resume + "\\install.json", win::MOVEFILE_REPLACE_EXISTING)
            .ok());
    EXPECT_EQ(run("/resume", system()), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("resume: attempts used up, starting what is in the folder"));
}

// The user swaps her data folder for a link to another user's folder just as the elevated run
// moves it aside: what goes aside is the link itself, never what it leads to, her folder stays
// hers where she put it, and the data folder is made anew.
TEST_F(Attack, ASwapAsTheDataFolderGoesAsideChangesNothingElse) {
    const std::string mine = "C:\\ProgramData\\Mine";
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(data).ok());
    ASSERT_TRUE(fs::write_file(data + "\\notes.txt", "hers").ok());
    ASSERT_TRUE(machine::add_fault({{"op", "rename"}, {"match", data}, {"pause", "aside"}, {"times", 1}}).ok());
    auto setup = start_paused("/silent", "aside");
    as_mallory();
    EXPECT_TRUE(win::MoveFileExW(data, mine, 0).ok());
    EXPECT_TRUE(win::CreateSymbolicLinkW(data, victim, true).ok());
    ASSERT_TRUE(machine::release_pause("aside").ok());
    EXPECT_EQ(exit_code(setup), 0u);
    EXPECT_TRUE(victim_intact());
    EXPECT_EQ(list_of(data), protected_list());
    EXPECT_FALSE(win::GetFileAttributesExW(data)->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(fs::read_file(mine + "\\notes.txt").value_or(""), "hers");
    EXPECT_EQ(owner_of(mine), mallory);
    ASSERT_EQ(asides().size(), 1u);
    EXPECT_TRUE(win::GetFileAttributesExW(asides()[0])->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
}

// Links planted under the data folder: the log, the settings backups and the purge never follow
// them, and nothing outside is deleted now or at the restart.
TEST_F(Attack, LinksUnderTheDataFolderAreNeverFollowed) {
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(data).ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW(data + "\\logs", "C:\\Windows\\System32", true).ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW(data + "\\config-backups", victim, true).ok());
    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    EXPECT_FALSE(fs::exists("C:\\Windows\\System32\\setup.log"));
    EXPECT_FALSE(win::GetFileAttributesExW(data + "\\logs")->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(fs::exists(machine_log()));
    EXPECT_TRUE(victim_intact());

    // After a purge the user plants again, with a link deep inside and a file held open so that
    // the purge must leave something to the restart.
    as_admin();
    ASSERT_EQ(run("/silent /uninstall /purge", user(true)), 0u);
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(data + "\\sub").ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW(data + "\\sub\\link", victim, true).ok());
    as_admin();
    ASSERT_EQ(install(), 0u);
    ASSERT_EQ(run("/silent /uninstall /purge", user(true)), 0u);
    ASSERT_TRUE(machine::restart().ok());
    EXPECT_TRUE(victim_intact());
    EXPECT_THAT(journal_of("restart-delete", "path"), Not(Contains(HasSubstr("bob"))));
}

// A data folder that the user makes before the run and keeps a file of open, without delete
// sharing: the take-back cannot delete the file, nor can the folder be moved aside, so the run
// cannot make sure of the folder while her program runs.
class HeldDataFolder : public Attack {
protected:
    const std::string holder = "C:\\Tools\\holder.exe";
    // Listed before every name the run writes there, so the take-back meets it first and stops.
    const std::string held = data + "\\Cache.db";

    void SetUp() override {
        Attack::SetUp();
        install_program(FT_SETUP_LOG_HELPER, holder);
    }

    // Her data folder with the held file, and her program holding it (with `how` as the helper
    // takes it: "" read and write without delete sharing, "shared" read sharing everything),
    // stopped at its first log line until the test lets it end.
    win::ProcessHandle hold_data_folder(const std::string& how = "") {
        as_mallory();
        EXPECT_TRUE(fs::create_dir_all(data).ok());
        EXPECT_TRUE(fs::write_file(held, "hers").ok());
        return start_hers_held(holder, "hold \"" + held + "\"" + (how.empty() ? "" : " " + how));
    }
    // Her program holding the product's data folder open for listing, sharing only delete: any
    // user may, since ProgramData lets users add files, so Windows forces no read sharing on her.
    // Every other listing of the folder, and every open of it that reads, is refused meanwhile.
    win::ProcessHandle list_data_folder() {
        auto process = start_hers_held(holder, "list \"" + data + "\"");
        EXPECT_FALSE(fs::list_directory(data).ok());
        return process;
    }
    // What names her program as the holder of the data folder, at the end of a refusal.
    std::string listed_by(win::ProcessHandle& process) const {
        return data + " is open in " + holder + " (process " + std::to_string(process.pid()) + ")";
    }
    void let_go(win::ProcessHandle& process) {
        ASSERT_TRUE(machine::release_pause("held").ok());
        EXPECT_EQ(exit_code(process), 0u);
    }
    // Once her program has ended, an install takes the data folder back: hers went aside whole.
    void let_go_then_install(win::ProcessHandle& process) {
        let_go(process);
        as_admin();
        ASSERT_EQ(install(), 0u);
        run_as_system();
        EXPECT_EQ(owner_of(data), "S-1-5-32-544");
        EXPECT_EQ(list_of(data), protected_list());
        EXPECT_FALSE(fs::exists(held));
    }
    // What names the held file and her program, at the end of the refusal.
    std::string held_by(win::ProcessHandle& process) const {
        return held + " is open in " + holder + " (process " + std::to_string(process.pid()) + ")";
    }
};

// Her program reads the file sharing everything, delete included: any open below a folder keeps
// the folder from being renamed, whatever its sharing, so her folder (hers, never taken over in
// place) cannot be moved aside either. The install stops at the backup step before it writes
// anything there, and names her file and her program, not a missing delete sharing; once her
// program has ended the folder goes aside and the install goes on.
TEST_F(HeldDataFolder, AFileReadSharingEverythingKeepsHerFolderInPlaceAndIsNamed) {
    auto hers = hold_data_folder("shared");
    as_admin();
    EXPECT_EQ(install(), 2u);
    const std::string last = messages(machine_log()).back();
    EXPECT_THAT(last,
                StartsWith("failed at setup.step.backup.label (rolled back: false): " + data +
                           " could not be taken back whole nor moved aside: "));
    EXPECT_THAT(last, ::testing::EndsWith(held_by(hers)));
    EXPECT_FALSE(registered_daemon().has_value());
    run_as_system();
    EXPECT_EQ(fs::read_file(held).value_or(""), "hers");

    let_go_then_install(hers);
}

// She makes the data folder and turns it into a junction to a folder of hers through her own
// handle, which reads it without sharing delete, and keeps that handle. The junction is the folder
// she opened, so her open holds against it: it can be neither removed nor moved aside. The install
// stops before it changes anything, naming her program, and nothing reaches her folder; once she
// lets go the junction goes itself and the install goes on.
TEST_F(HeldDataFolder, AJunctionSetThroughAHandleSheKeepsStopsTheRunNamingHerProgram) {
    const std::string hers = "C:\\Users\\mallory\\data";
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(hers).ok());
    auto process = start_hers_held(holder, "junction \"" + data + "\" \"" + hers + "\"");
    const auto restart_list =
        machine::read_store("pending.json", nlohmann::json::array()).value_or(nlohmann::json::array());

    as_admin();
    EXPECT_EQ(install(), 2u);
    run_as_system();
    const auto lines = messages(user_log());
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), StartsWith("failed at setup.step.backup.label (rolled back: false): "));
    EXPECT_THAT(lines.back(), ::testing::EndsWith(listed_by(process)));
    EXPECT_FALSE(registered_daemon().has_value());
    EXPECT_FALSE(version().has_value());
    EXPECT_TRUE(asides().empty());
    EXPECT_TRUE(win::GetFileAttributesW(data).value_or(0) & win::FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(empty_folder(hers));
    EXPECT_EQ(machine::read_store("pending.json", nlohmann::json::array()).value_or(nlohmann::json::array()),
              restart_list);

    let_go(process);
    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    EXPECT_FALSE(win::GetFileAttributesW(data).value_or(win::FILE_ATTRIBUTE_REPARSE_POINT) &
                 win::FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(list_of(data), protected_list());
    EXPECT_TRUE(empty_folder(hers));
}

// With Ferntracker not installed she also gives an administrators' file, which she may not write,
// the name of the uninstall notice in her folder. An uninstall she starts and the administrator
// approves leaves the folder alone and says so: no notice is written there, through her name or
// otherwise. Once her program has ended the administrator's install takes the folder back, and
// his uninstall leaves a notice of its own.
TEST_F(HeldDataFolder, AnUninstallWritesNoNoticeIntoADataFolderItCouldNotMakeSureOf) {
    const std::string secret = "C:\\Tools\\secret.txt";
    const std::string notice = data + "\\NOTICE-uninstalled.txt";
    plant_admins_file(secret);

    auto hers = hold_data_folder();
    as_mallory();
    EXPECT_FALSE(fs::write_file(secret, "hers").ok());
    ASSERT_TRUE(win::CreateHardLinkW(notice, secret).ok());

    as_admin();
    EXPECT_EQ(run("/silent /uninstall /dir \"" + dir + "\"", user(true)), 0u);
    run_as_system();
    EXPECT_EQ(fs::read_file(secret).value_or(""), "admins only");
    const auto lines = messages(machine_log());
    EXPECT_THAT(lines, Contains(StartsWith("data folder not made sure of: " + data)));
    EXPECT_THAT(lines, Contains("data folder left alone: no notice is written there"));
    EXPECT_EQ(lines.back(), "done");
    let_go(hers);

    as_admin();
    ASSERT_EQ(install(), 0u);
    ASSERT_EQ(run("/silent /uninstall", user(true)), 0u);
    run_as_system();
    EXPECT_EQ(fs::read_file(secret).value_or(""), "admins only");
    EXPECT_EQ(fs::read_file(notice).value_or(""), service::notice_text);
    EXPECT_EQ(owner_of(notice), "S-1-5-32-544");
    EXPECT_FALSE(fs::exists(held));
}

// Before the first install her held file stops every install at the backup step while her
// program runs. That refusal is right: taking her open file over would leave her a writable handle
// inside a folder that LocalSystem reads. The log's last line, and the worker's closing line that
// the window's error page shows, end with the held file and the program holding it, so that the
// administrator knows what to close; once it is closed the install goes on.
TEST_F(HeldDataFolder, AnInstallRefusesTheFolderNamingTheHeldFileAndItsHolder) {
    auto hers = hold_data_folder();
    const std::string refusal = data + " could not be taken back whole nor moved aside: ";

    as_admin();
    EXPECT_EQ(install(), 2u);
    const std::string last = messages(machine_log()).back();
    EXPECT_THAT(last, StartsWith("failed at setup.step.backup.label (rolled back: false): " + refusal));
    EXPECT_THAT(last, ::testing::EndsWith(held_by(hers)));

    auto [received, code] = run_worker("/dir \"" + dir + "\"", user(true));
    EXPECT_EQ(code, 2u);
    EXPECT_THAT(received, HasSubstr("\nFAIL 0 0 0 " + refusal));
    EXPECT_THAT(received, ::testing::EndsWith(held_by(hers) + "\n"));
    EXPECT_FALSE(registered_daemon().has_value());

    let_go_then_install(hers);
}

// Before the first install the user makes the data folder, and her program opens it itself for
// changing its list, sharing everything, and keeps that handle: a handle keeps the rights it was
// opened with, whatever owner or list the folder is given later. Whenever the folder her handle
// names is no longer hers, her program gives her full control of it again through the handle.
// Once the finish task is registered she tries to put a resume folder of her own in place, with
// her program as the setup copy and a record she holds open so that the clean-up cannot delete
// it. The run takes nothing of hers over in place: her folder goes aside whole and the data folder
// is made anew, so her handle reaches only the folder aside, and LocalSystem never runs her
// program, however long the machine runs on.
TEST_F(Attack, AHandleKeptOnAPreMadeDataFolderReachesOnlyTheFolderAside) {
    const std::string her_program = "C:\\Users\\mallory\\tool.exe";
    install_program(FT_SETUP_LOG_HELPER, her_program);
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(data).ok());
    auto kept = win::CreateFileW(data, win::READ_CONTROL | win::WRITE_DAC, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                 win::FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(kept.ok()) << kept.error().text();
    // Full control for her beside the system and the administrators, on the folder and below,
    // so that the run itself goes on unhindered.
    const auto hers =
        full_control_for({std::string(win::LOCAL_SYSTEM_SID), std::string(win::ADMINISTRATORS_SID), mallory});
    int lists_set = 0;
    const auto her_program_looks = [&] {
        as_mallory();
        auto sd = win::GetSecurityInfo(*kept, win::SE_FILE_OBJECT, win::OWNER_SECURITY_INFORMATION);
        ASSERT_TRUE(sd.ok()) << sd.error().text();
        if (win::ConvertSidToStringSidW(sd->owner).value_or("") == mallory) return;
        if (win::SetSecurityInfo(*kept, win::SE_FILE_OBJECT, win::DACL_SECURITY_INFORMATION, std::nullopt,
                                 std::span<const std::uint8_t>(hers)))
            ++lists_set;
    };

    ASSERT_TRUE(machine::add_fault({{"op", "mkdir"}, {"match", resume}, {"pause", "resume made"}, {"times", 1}}).ok());
    ASSERT_TRUE(machine::add_fault({{"op", "create"},
                                    {"match", dir + "\\.new\\FerntrackerDaemon.exe"},
                                    {"pause", "task registered"},
                                    {"times", 1}})
                    .ok());
    auto setup = start_paused("/silent", "resume made");
    her_program_looks();
    ASSERT_TRUE(machine::release_pause("resume made").ok());
    ASSERT_TRUE(machine::wait_for_pause("task registered", 60'000).ok());
    ASSERT_TRUE(task_registered());
    her_program_looks();
    // Her own resume folder in the place of the run's, if the data folder lets her.
    as_mallory();
    std::optional<win::FileHandle> held_record;
    if (win::MoveFileExW(resume, data + "\\resume.old", 0) && win::CreateDirectoryW(resume)) {
        EXPECT_TRUE(win::CopyFileW(her_program, resume + "\\Ferntracker-Setup.exe", false).ok());
        EXPECT_TRUE(fs::write_file(resume + "\\install.json", "hers").ok());
        if (auto record = win::CreateFileW(resume + "\\install.json", win::GENERIC_READ, win::FILE_SHARE_READ,
                                           win::OPEN_EXISTING))
            held_record = std::move(*record);
    }
    ASSERT_TRUE(machine::release_pause("task registered").ok());
    EXPECT_EQ(exit_code(setup), 0u);

    // The machine runs on, past the finish task's time trigger and through a restart.
    for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(machine::advance_time(task_interval_ms).ok());
    ASSERT_TRUE(machine::restart().ok());
    ASSERT_TRUE(machine::advance_time(task_interval_ms).ok());
    std::vector<std::string> run_by_system;
    for (const auto& line : machine::read_journal().value_or(std::vector<nlohmann::json>{}))
        if (line.value("kind", "") == "start" && line.value("sid", "") == win::LOCAL_SYSTEM_SID)
            run_by_system.push_back(text::ascii_lower(line.value("image", "")));
    EXPECT_THAT(run_by_system, ::testing::Each(Not(StartsWith(text::ascii_lower(data)))));
    EXPECT_FALSE(task_registered());

    // Her handle names her folder, aside, and her program's list lands there.
    run_as_system();
    ASSERT_EQ(asides().size(), 1u);
    const std::string aside = asides()[0];
    EXPECT_THAT(messages(machine_log()), Contains(data + " moved to " + aside + " and made anew"));
    EXPECT_EQ(win::GetFinalPathNameByHandleW(*kept).value_or(""), "\\\\?\\" + aside);
    her_program_looks();
    EXPECT_EQ(lists_set, 0);
    run_as_system();
    EXPECT_EQ(owner_of(data), "S-1-5-32-544");
    EXPECT_EQ(list_of(data), protected_list());
    // Nothing in the data folder may be added or renamed by her.
    as_mallory();
    EXPECT_FALSE(win::CreateDirectoryW(data + "\\hers").ok());
    EXPECT_FALSE(fs::write_file(data + "\\hers.txt", "hers").ok());
    EXPECT_FALSE(win::MoveFileExW(data + "\\logs", data + "\\logs.old", 0).ok());
    EXPECT_FALSE(win::MoveFileExW(resume, data + "\\resume.old", 0).ok());
    held_record.reset();
    ASSERT_TRUE(win::CloseHandle(*kept).ok());
}

// A file stands where the data folder should be. Each time the run has cleared the name and is
// about to make the folder, the user makes the name again: first as a junction to another user's
// folder, then as a folder of her own. The run looks at what is there again each time, a bounded
// number of times, and ends done with the product's folder; nothing is written through the
// junction, and what she made is aside, hers.
TEST_F(Attack, ANameMadeAgainBeforeTheFolderIsMadeIsClearedAgain) {
    as_mallory();
    ASSERT_TRUE(fs::write_file(data, "hers").ok());
    for (const char* pause : {"made again 1", "made again 2"})
        ASSERT_TRUE(machine::add_fault({{"op", "mkdir"}, {"match", data}, {"pause", pause}, {"times", 1}}).ok());
    auto setup = start_paused("/silent", "made again 1");
    as_mallory();
    ASSERT_TRUE(win::CreateSymbolicLinkW(data, victim, true).ok());
    ASSERT_TRUE(machine::release_pause("made again 1").ok());
    ASSERT_TRUE(machine::wait_for_pause("made again 2", 60'000).ok());
    as_mallory();
    ASSERT_TRUE(win::CreateDirectoryW(data).ok());
    ASSERT_TRUE(fs::write_file(data + "\\notes.txt", "hers").ok());
    ASSERT_TRUE(machine::release_pause("made again 2").ok());
    EXPECT_EQ(exit_code(setup), 0u);

    run_as_system();
    EXPECT_FALSE(win::GetFileAttributesExW(data)->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(owner_of(data), "S-1-5-32-544");
    EXPECT_EQ(list_of(data), protected_list());
    EXPECT_TRUE(victim_intact());
    EXPECT_FALSE(fs::exists(victim + "\\logs"));
    std::set<std::string> kept;
    for (const auto& aside : asides()) {
        EXPECT_EQ(owner_of(aside), mallory) << aside;
        if (fs::is_directory(aside)) kept.insert(fs::read_file(aside + "\\notes.txt").value_or("?"));
        else kept.insert(fs::read_file(aside).value_or("?"));
    }
    EXPECT_EQ(kept, (std::set<std::string>{"hers"}));
    EXPECT_EQ(asides().size(), 2u);
    EXPECT_EQ(messages(machine_log()).back(), "done");
}

// The data folder the product made is its own: the install, repair, update and uninstall that
// follow each make sure of it in place, so its settings, their backups and the log stay, and
// nothing goes aside.
TEST_F(Attack, TheDataFolderTheProductMadeKeepsItsSettingsBackupsAndLog) {
    ASSERT_EQ(install(), 0u);
    const std::string settings = "[tray]\nautostart_at_login = true\n";
    run_as_system();  // as the product's service writes them
    ASSERT_TRUE(fs::write_file(data + "\\config.toml", settings).ok());
    as_admin();
    EXPECT_EQ(install(), 0u);  // a repair, which backs the settings up
    set_version("1.0.9");
    EXPECT_EQ(install(), 0u);  // an update
    EXPECT_EQ(run("/silent /uninstall", user(true)), 0u);

    run_as_system();
    EXPECT_TRUE(asides().empty());
    EXPECT_EQ(owner_of(data), "S-1-5-32-544");
    EXPECT_EQ(list_of(data), protected_list());
    EXPECT_EQ(fs::read_file(data + "\\config.toml").value_or(""), settings);
    const auto backups = fs::list_directory(data + "\\config-backups");
    ASSERT_TRUE(backups.ok());
    ASSERT_EQ(backups->size(), 1u);
    EXPECT_EQ(fs::read_file(data + "\\config-backups\\" + backups->front().name).value_or(""), settings);
    const auto lines = messages(machine_log());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "done"), 4);
    EXPECT_THAT(lines, Not(Contains(HasSubstr("moved to"))));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("not taken"))));
}

// The refusal's look-up of the held file to name in her data folder, with more of hers listed
// before that file: a folder the administrators may not list, a chain of folders deeper than the
// look-up goes, and a folder she swaps for a junction to another user's documents as the look-up
// opens it. Each holds a file a program holds open, which the look-up would name. It lists only
// what the administrators' own rights let it (the take-back's privileges dropped), each folder
// through its own handle, never through a link, and no deeper than its bound: no name from there
// reaches the error, which still ends with her held file and her program.
TEST_F(HeldDataFolder, TheHeldFileLookUpReachesNothingTheAdministratorsMayNotListNorThroughALink) {
    const std::string bob = "S-1-5-21-1000-1000-1000-1003";
    // A program of `sid` holding `file` open without delete sharing, stopped at its first log line
    // (which goes to that user's own log) until the pause `name` is released.
    const auto hold = [&](const std::string& sid, const std::string& file, const std::string& name) {
        const std::string profile = sid == bob ? "bob" : "mallory";
        EXPECT_TRUE(
            machine::add_fault(
                {{"op", "create"}, {"match", "C:\\Users\\" + profile + "\\AppData\\*"}, {"pause", name}, {"times", 1}})
                .ok());
        auto process = start(holder.c_str(), "hold \"" + file + "\"", {sid, false});
        EXPECT_TRUE(machine::wait_for_pause(name, 60'000).ok()) << "the program never held " << file;
        return process;
    };
    struct Case {
        const char* name;
        std::string hidden;  // the name of the held file that must not reach the error
        std::function<win::ProcessHandle()> plant;  // what lies before her held file; its holder
        bool swapped = false;  // "A-sub" becomes a junction as the look-up opens it
    };
    const std::string locked = data + "\\A-locked", deep = data + "\\A-deep", sub = data + "\\A-sub";
    const std::vector<Case> cases = {
        {"a folder of hers that shuts the administrators out", "locked.txt",
         [&] {
             as_mallory();
             EXPECT_TRUE(fs::create_dir_all(locked).ok());
             EXPECT_TRUE(fs::write_file(locked + "\\locked.txt", "hers").ok());
             EXPECT_TRUE(set_protected_list(locked, full_control_for({mallory})));
             return hold(mallory, locked + "\\locked.txt", "second");
         }},
        {"twenty folders down", "deep.txt",
         [&] {
             as_mallory();
             std::string at = deep;
             for (int level = 0; level < 20; ++level) at += "\\d";
             EXPECT_TRUE(fs::create_dir_all(at).ok());
             EXPECT_TRUE(fs::write_file(at + "\\deep.txt", "hers").ok());
             return hold(mallory, at + "\\deep.txt", "second");
         }},
        {"a folder swapped for a junction to another user's documents", "salary.txt",
         [&] {
             as_mallory();
             EXPECT_TRUE(fs::create_dir_all(sub).ok());
             run_as(bob, false);
             EXPECT_TRUE(fs::write_file(victim + "\\salary.txt", "bob's").ok());
             return hold(bob, victim + "\\salary.txt", "second");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hers = hold_data_folder();
        auto other = c.plant();
        as_admin();
        std::uint32_t code = 0;
        if (c.swapped) {
            // The run looks twice (for an earlier run's record, then at its backup step); the
            // second look's error is the one reported.
            for (const char* pause : {"look 1", "look 2"})
                ASSERT_TRUE(
                    machine::add_fault({{"op", "create"}, {"match", "*\\A-sub"}, {"pause", pause}, {"times", 1}}).ok());
            auto setup = start(setup_exe, "/silent", user(true));
            ASSERT_TRUE(machine::wait_for_pause("look 1", 30'000).ok()) << "the look-up never opened A-sub";
            ASSERT_TRUE(machine::release_pause("look 1").ok());
            ASSERT_TRUE(machine::wait_for_pause("look 2", 30'000).ok());
            as_mallory();
            EXPECT_TRUE(win::RemoveDirectoryW(sub).ok());
            EXPECT_TRUE(win::CreateSymbolicLinkW(sub, victim, true).ok());
            ASSERT_TRUE(machine::release_pause("look 2").ok());
            code = exit_code(setup);
        } else {
            code = install();
        }
        EXPECT_EQ(code, 2u);
        const auto lines = messages(machine_log());
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines.back(), StartsWith("failed at setup.step.backup.label (rolled back: false): " + data));
        EXPECT_THAT(lines.back(), ::testing::EndsWith(held_by(hers)));
        EXPECT_THAT(lines, ::testing::Each(Not(HasSubstr(c.hidden))));

        ASSERT_TRUE(machine::release_pause("second").ok());
        EXPECT_EQ(exit_code(other), 0u);
        let_go(hers);
        clear_faults();
        as_admin();
        ASSERT_EQ(install(), 0u);
        ASSERT_EQ(run("/silent /uninstall /purge", user(true)), 0u);
        EXPECT_TRUE(victim_intact());
        run_as_system();
        ASSERT_FALSE(fs::exists(data));
    }
}

// She holds the product's own data folder open for listing without sharing reading, so that the
// repair cannot look below it. The folder is the administrators' own: a refusal proves nothing
// foreign about it, and it never goes aside for one. The repair stops at its backup step before it
// changes anything, naming her program; the settings, their backups and the log stay where the
// product looks. Once her program has ended, the repair goes through with all of them in place.
TEST_F(HeldDataFolder, AListingSheHoldsUnsharedNeverSendsTheProductsFolderAside) {
    ASSERT_EQ(install(), 0u);
    const std::string settings = "[tray]\nautostart_at_login = true\n";
    run_as_system();
    ASSERT_TRUE(fs::write_file(data + "\\config.toml", settings).ok());
    as_admin();
    ASSERT_EQ(install(), 0u);  // a repair, which backs the settings up

    auto hers = list_data_folder();
    as_admin();
    EXPECT_EQ(install(), 2u);
    // Its log folder cannot be held while she holds the data folder: the lines go to the
    // administrator's own log.
    const std::string last = messages(user_log()).back();
    EXPECT_THAT(last, StartsWith("failed at setup.step.backup.label (rolled back: false): "));
    EXPECT_THAT(last, ::testing::EndsWith(listed_by(hers)));
    let_go(hers);

    as_admin();
    EXPECT_EQ(install(), 0u);
    run_as_system();
    EXPECT_TRUE(asides().empty());
    EXPECT_EQ(list_of(data), protected_list());
    EXPECT_EQ(fs::read_file(data + "\\config.toml").value_or(""), settings);
    const auto backups = fs::list_directory(data + "\\config-backups");
    ASSERT_TRUE(backups.ok());
    EXPECT_EQ(backups->size(), 1u);
    EXPECT_THAT(messages(machine_log()), Not(Contains(HasSubstr(" moved to "))));
}

// The product's service has locked a folder of bob's, and its lock list names it. While she holds
// the data folder open for listing, the uninstall cannot make sure of the folder; it reads the list
// where it is (the administrators' own file, one name, no link), releases bob's lock and ends done,
// the settings left where they were. A list it cannot read there ends the uninstall before it
// removes anything, naming her program: the service, the product and the lock all stay.
TEST_F(HeldDataFolder, AnUninstallReleasesTheLocksItsListNamesWhileSheHoldsTheListing) {
    const std::string bobs = "C:\\Users\\bob\\Kept";
    const std::string settings = "[tray]\nautostart_at_login = true\n";
    ASSERT_EQ(install(), 0u);
    const std::string lock_list = lock_bobs_folder(bobs);
    ASSERT_TRUE(fs::write_file(data + "\\locks.json", lock_list).ok());
    ASSERT_TRUE(fs::write_file(data + "\\config.toml", settings).ok());

    auto hers = list_data_folder();
    // The list unreadable where it is.
    ASSERT_TRUE(machine::add_fault({{"op", "create"}, {"match", "*\\locks.json"}, {"error", 32}}).ok());
    as_admin();
    EXPECT_EQ(run("/silent /uninstall", user(true)), 2u);
    clear_faults();
    const std::string last = messages(user_log()).back();
    EXPECT_THAT(last, HasSubstr("the folder locks cannot be released ("));
    EXPECT_THAT(last, ::testing::EndsWith(listed_by(hers)));
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    EXPECT_TRUE(fs::exists(dir + "\\FerntrackerDaemon.exe"));
    run_as_system();
    EXPECT_EQ(list_of(bobs).at(1), lock);

    as_admin();
    EXPECT_EQ(run("/silent /uninstall", user(true)), 0u);
    const auto lines = messages(user_log());
    EXPECT_THAT(lines, Contains(AllOf(StartsWith("data folder not made sure of: "), HasSubstr(listed_by(hers)))));
    EXPECT_THAT(lines, Contains("lock 1 of 1: removed"));
    EXPECT_EQ(lines.back(), "done");
    EXPECT_FALSE(registered_daemon().has_value());
    let_go(hers);
    run_as_system();
    EXPECT_THAT(list_of(bobs), Not(Contains(lock)));
    EXPECT_TRUE(asides().empty());
    EXPECT_EQ(fs::read_file(data + "\\config.toml").value_or(""), settings);
    const auto list = lock_release::parse_state(fs::read_file(data + "\\locks.json").value_or(""));
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(list->locks.empty());
}

// The product's service has locked a folder of bob's and its lock list names it. An administrator
// then lets Users write in the data folder and all below it ((OI)(CI)W: add files and folders,
// write data, attributes and extended attributes; no delete, no list or owner change): the folder
// is still the administrators' own, but every file in it could have been written by a user since.
// While the product's record names a lock, the uninstall stops before it removes anything, and the
// repair before it changes anything, each naming the list: released, it would unlock what a user
// wrote in; taken back, it would go aside and bob's lock would outlive the product. Once the
// service has recorded that it holds none, the repair takes the folder back in place, never aside
// whole: first, while her program keeps a handle on the folder itself (write attributes, which a
// handle keeps whatever list the folder is given later), it refuses, naming her program, and leaves
// the administrator's list as it was; then, her handle closed, it puts aside beside the data
// folder, kept, what users could have written (the settings and their backups among it), and the
// uninstall that follows ends done.
TEST_F(Attack, ADataFolderAnAdministratorOpenedToUsersIsTakenBackInPlaceAndItsLockListNotLost) {
    const std::string bobs = "C:\\Users\\bob\\Kept";
    const std::string settings = "[tray]\nautostart_at_login = true\n";
    const std::string list = data + "\\locks.json";
    ASSERT_EQ(install(), 0u);
    const std::string lock_list = lock_bobs_folder(bobs);
    ASSERT_TRUE(fs::write_file(list, lock_list).ok());
    ASSERT_TRUE(fs::write_file(data + "\\config.toml", settings).ok());
    as_admin();
    ASSERT_EQ(install(), 0u);  // a repair, which backs the settings up

    // The administrator's grant, the product's list otherwise kept.
    {
        const auto sd = descriptor_of(data, win::DACL_SECURITY_INFORMATION);
        ASSERT_TRUE(sd.ok() && sd->dacl);
        std::vector<std::uint8_t> acl(sd->dacl->size() + 64);
        ASSERT_TRUE(win::InitializeAcl(acl, static_cast<std::uint32_t>(acl.size()), win::ACL_REVISION).ok());
        win::ACL_SIZE_INFORMATION size{};
        ASSERT_TRUE(win::GetAclInformation(*sd->dacl, &size, sizeof size, win::AclSizeInformation).ok());
        for (std::uint32_t i = 0; i < size.AceCount; ++i)
            ASSERT_TRUE(win::AddAce(acl, win::ACL_REVISION, win::MAXDWORD, win::GetAce(*sd->dacl, i).value()).ok());
        ASSERT_TRUE(
            win::AddAccessAllowedAceEx(acl, win::ACL_REVISION, win::OBJECT_INHERIT_ACE | win::CONTAINER_INHERIT_ACE,
                                       win::FILE_GENERIC_WRITE, win::ConvertStringSidToSidW(win::USERS_SID).value())
                .ok());
        ASSERT_TRUE(set_protected_list(data, acl));
    }
    const auto opened_list = list_of(data);
    ASSERT_NE(opened_list, protected_list());

    const std::string named = list + " could have been written by others (its list lets " +
        std::string(win::USERS_SID) + " change it) and is trusted for nothing: an administrator can take that right " +
        "back on " + data + " and all below it, then run the setup again";
    EXPECT_EQ(run("/silent /uninstall", user(true)), 2u);
    EXPECT_EQ(messages(machine_log()).back(),
              "failed at setup.step.remove.label: the folder locks cannot be released: " + named);
    EXPECT_EQ(install(), 2u);
    EXPECT_EQ(messages(machine_log()).back(),
              "failed at setup.step.backup.label (rolled back: false): " + data + " is not taken back: " + named);
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    EXPECT_TRUE(fs::exists(dir + "\\FerntrackerDaemon.exe"));
    run_as_system();
    EXPECT_EQ(list_of(bobs).at(1), lock);
    EXPECT_TRUE(asides().empty());
    EXPECT_EQ(list_of(data), opened_list);
    EXPECT_TRUE(fs::exists(list));
    EXPECT_EQ(fs::read_file(data + "\\config.toml").value_or(""), settings);

    // The service lets bob's folder go and empties its list.
    set_list(
        bobs, false,
        {"S-1-5-21-1000-1000-1000-1003", std::string(win::LOCAL_SYSTEM_SID), std::string(win::ADMINISTRATORS_SID)});
    service_writes_locks(std::string(lock_release::emptied_state));
    as_mallory();
    auto kept = win::CreateFileW(data, win::FILE_WRITE_ATTRIBUTES, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                 win::FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(kept.ok()) << kept.error().text();
    as_admin();
    EXPECT_EQ(install(), 2u);
    EXPECT_THAT(messages(machine_log()).back(),
                AllOf(StartsWith("failed at setup.step.backup.label (rolled back: false): " + data +
                                 " was opened to others and is not taken back while another program holds it: " + data +
                                 " is open in "),
                      HasSubstr("(process " + std::to_string(win::GetCurrentProcessId()) + ")")));
    run_as_system();
    EXPECT_EQ(list_of(data), opened_list);
    EXPECT_TRUE(asides().empty());
    ASSERT_TRUE(win::CloseHandle(*kept).ok());

    as_admin();
    EXPECT_EQ(install(), 0u);
    run_as_system();
    EXPECT_TRUE(asides().empty());
    EXPECT_EQ(owner_of(data), "S-1-5-32-544");
    EXPECT_EQ(list_of(data), protected_list());
    const auto lines = messages(machine_log());
    std::map<std::string, std::string> went;
    for (const auto& name : {"config.toml", "config-backups", "locks.json"}) {
        const std::string from = data + "\\" + name;
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.starts_with(from + " moved to "); });
        ASSERT_NE(line, lines.end()) << name;
        went[name] = line->substr(from.size() + std::string(" moved to ").size());
        // Out of the data folder, beside it: nothing others could have written stays below it.
        EXPECT_THAT(went[name], StartsWith(data + "." + name + ".untrusted.")) << name;
    }
    EXPECT_EQ(fs::read_file(went["config.toml"]).value_or(""), settings);
    const auto backups = fs::list_directory(went["config-backups"]);
    ASSERT_TRUE(backups.ok());
    ASSERT_EQ(backups->size(), 1u);
    EXPECT_EQ(fs::read_file(went["config-backups"] + "\\" + backups->front().name).value_or(""), settings);
    EXPECT_EQ(lines.back(), "done");

    as_admin();
    EXPECT_EQ(run("/silent /uninstall", user(true)), 0u);
    EXPECT_FALSE(registered_daemon().has_value());
    run_as_system();
    EXPECT_THAT(list_of(bobs), Not(Contains(lock)));
}

// A first install cut off once the product was registered leaves the finish task its record. She
// holds the data folder open for listing as the task's time comes: the task cannot make sure of
// the folder, changes nothing and keeps its record and its place, and once her program has ended
// its next run finishes the install.
TEST_F(HeldDataFolder, TheFinishTaskMeetingHerListingKeepsItsRecordAndTriesAgain) {
    tick_on_the_hosts_clock();
    cut_once_registered();

    auto hers = list_data_folder();
    EXPECT_EQ(task_runs_over(1), 1u);
    // LocalSystem's own log takes the lines the machine's cannot.
    run_as_system();
    const auto lines = messages("C:\\Windows\\System32\\config\\systemprofile\\AppData\\Local\\Ferntracker\\setup.log");
    EXPECT_THAT(lines, Contains(AllOf(StartsWith("resume: no folder: "), HasSubstr(listed_by(hers)))));
    EXPECT_THAT(lines, Not(Contains("resume: nothing to finish")));
    EXPECT_TRUE(task_registered());
    EXPECT_TRUE(fs::exists(resume + "\\install.json"));
    let_go(hers);

    EXPECT_EQ(task_runs_over(1), 1u);
    EXPECT_FALSE(task_registered());
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    EXPECT_EQ(version(), std::optional<std::string>("1.1.8"));
    run_as_system();
    EXPECT_TRUE(asides().empty());
}

// An administrator copied the data folder back from another machine before the first install, to
// drop the settings in: made plainly under ProgramData, it and its empty resume folder carry
// ProgramData's list, which lets every user add to them and write their attributes. A standard
// user opens the resume folder with write-attributes and keeps the handle: a handle keeps its
// rights whatever list the folder is given later, and write-attributes is all that setting a
// mount point on an empty folder asks of it. The data folder is the administrators' own, so it is
// taken back in place, never aside whole: what below it took ProgramData's grant goes aside beside
// it, the settings kept there with a line that says where, and the resume folder she holds with
// them. The junction she then sets through her handle is on that folder aside; the run's resume
// folder is a new one, and nothing is ever written through her junction.
TEST_F(Attack, AHandleWithWriteAttributesNeverMakesTheRunsFolderAJunction) {
    const std::string settings = "[tray]\nautostart_at_login = true\n";
    const std::string hers = "C:\\Users\\mallory\\resume";
    as_admin();
    ASSERT_TRUE(fs::create_dir_all(resume).ok());
    ASSERT_TRUE(fs::write_file(data + "\\config.toml", settings).ok());
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(hers).ok());
    auto kept = win::CreateFileW(resume, win::FILE_WRITE_ATTRIBUTES, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                 win::FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(kept.ok()) << kept.error().text();

    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    EXPECT_TRUE(asides().empty());
    EXPECT_EQ(list_of(data), protected_list());
    EXPECT_EQ(list_of(resume), resume_list());
    const auto lines = messages(machine_log());
    const auto went = [&](const std::string& name) {
        const std::string from = data + "\\" + name + " moved to ";
        const auto line =
            std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(from); });
        return line == lines.end() ? std::string("(not moved)") : line->substr(from.size());
    };
    EXPECT_THAT(went("config.toml"), StartsWith(data + ".config.toml.untrusted."));
    EXPECT_EQ(fs::read_file(went("config.toml")).value_or(""), settings);
    EXPECT_THAT(went("resume"), StartsWith(data + ".resume.untrusted."));

    as_mallory();
    EXPECT_TRUE(win::DeviceIoControl(*kept, win::FSCTL_SET_REPARSE_POINT,
                                     win::mount_point_reparse_buffer("\\??\\" + hers, hers), {})
                    .ok());
    ASSERT_TRUE(win::CloseHandle(*kept).ok());
    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    const auto place = win::GetFileAttributesExW(resume);
    ASSERT_TRUE(place.ok()) << place.error().text();
    EXPECT_FALSE(place->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(list_of(resume), resume_list());
    const auto in_hers = fs::list_directory(hers);
    ASSERT_TRUE(in_hers.ok());
    EXPECT_TRUE(in_hers->empty());
}

}  // namespace
}  // namespace ft::e2e
