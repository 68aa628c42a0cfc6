// The install folder and its programs: links and shares on the way, folders a user may replace,
// another product's folder, and product files a user holds against a repair, update or uninstall.
#include "attack_fixture.h"

namespace ft::e2e {
namespace {

// A custom install folder on the drive root: it gets its own protected list, so the service
// never runs what a user put there; one a user made first is refused.
TEST_F(Attack, AnInstallFolderOnTheDriveRootGetsItsOwnList) {
    ASSERT_EQ(install(" /dir C:\\Ferntracker"), 0u);
    EXPECT_EQ(owner_of("C:\\Ferntracker"), "S-1-5-32-544");
    EXPECT_EQ(list_of("C:\\Ferntracker"), protected_list());
    // What the drive root lets users do below it no longer reaches the folder, and the root does
    // not let them move the folder away.
    as_mallory();
    EXPECT_FALSE(fs::write_file("C:\\Ferntracker\\version.dll", "x").ok());
    EXPECT_FALSE(win::MoveFileExW("C:\\Ferntracker\\FerntrackerDaemon.exe", "C:\\Ferntracker\\old.exe", 0).ok());
    EXPECT_FALSE(win::MoveFileExW("C:\\Ferntracker", "C:\\Moved", 0).ok());
    // A folder made there without a list of its own is one users may change.
    ASSERT_TRUE(fs::create_dir_all("C:\\Tools").ok());
    as_admin();
    ASSERT_TRUE(fs::create_dir_all("C:\\Tools\\Sub").ok());
    as_mallory();
    EXPECT_TRUE(fs::write_file("C:\\Tools\\Sub\\x.txt", "x").ok());

    // A folder the user made beforehand (with a file of hers in it) is refused as the folder test
    // refuses a folder, and nothing of hers runs.
    ASSERT_TRUE(fs::create_dir_all("C:\\Apps\\Ferntracker").ok());
    ASSERT_TRUE(fs::write_file("C:\\Apps\\Ferntracker\\version.dll", "hers").ok());
    as_admin();
    ASSERT_EQ(run("/silent /uninstall", user(true)), 0u);
    EXPECT_EQ(install(" /dir C:\\Apps\\Ferntracker"), 8u);
    EXPECT_THAT(messages(machine_log()), Contains("folder refused: others may replace a folder on the way"));
    EXPECT_FALSE(fs::exists("C:\\Apps\\Ferntracker\\FerntrackerDaemon.exe"));
    EXPECT_EQ(install(), 0u);
}

// An uninstall told to act on another folder leaves it alone.
TEST_F(Attack, UninstallActsOnTheRegisteredFolderOnly) {
    ASSERT_EQ(install(), 0u);
    const std::string other = "C:\\Program Files\\Other";
    plant_other_product(other);
    as_admin();
    EXPECT_EQ(run("/silent /uninstall /dir \"" + other + "\"", user(true)), 2u);
    run_as_system();
    EXPECT_TRUE(fs::exists(other + "\\uninstall.exe"));
    EXPECT_TRUE(fs::exists(other + "\\Ferntracker.exe"));
    EXPECT_TRUE(fs::exists(dir + "\\FerntrackerDaemon.exe"));
    EXPECT_EQ(run("/silent /uninstall /dir \"C:\\PROGRAM FILES\\Ferntracker\\\"", user(true)), 0u);
    EXPECT_FALSE(fs::exists(dir + "\\FerntrackerDaemon.exe"));
    EXPECT_TRUE(fs::exists(other + "\\uninstall.exe"));
}

// A junction on the way to the install folder: the user makes C:\Apps lead to a folder of hers,
// so that after the install she could point it at her own service program. The worker refuses the
// path, and nothing is put into her folder or started from it.
TEST_F(Attack, ALinkOnTheWayToTheInstallFolderIsRefused) {
    const std::string hers = "C:\\Users\\mallory\\apps";
    struct Case {
        const char* name;
        std::string link;  // what she turns into a link to her folder
        std::string folder;  // the folder the administrator asks for
    };
    const std::vector<Case> cases = {
        {"a junction on the drive root that the window adds the product's name to", "C:\\Apps",
         "C:\\Apps\\Ferntracker"},
        {"a junction in ProgramData, where users may make folders", "C:\\ProgramData\\Apps",
         "C:\\ProgramData\\Apps\\Ferntracker"},
        {"the install folder itself", "C:\\ProgramData\\Apps", "C:\\ProgramData\\Apps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        as_mallory();
        ASSERT_TRUE(fs::create_dir_all(hers).ok());
        ASSERT_TRUE(win::CreateSymbolicLinkW(c.link, hers, true).ok());
        as_admin();
        auto [received, code] = run_worker("/dir \"" + c.folder + "\"", user(true));
        EXPECT_EQ(received, "REFUSED folder link\n");
        EXPECT_EQ(code, 8u);
        run_as_system();
        EXPECT_TRUE(empty_folder(hers));
        EXPECT_THAT(journal_of("start", "image"), Not(Contains(HasSubstr("Apps"))));
        EXPECT_FALSE(registered_daemon().has_value());
        ASSERT_TRUE(win::RemoveDirectoryW(c.link).ok());
        ASSERT_TRUE(fs::remove_dir_all(hers).ok());
    }

    // The junction made between the run's look at the path and its making of the folder: the
    // run, paused just before it makes C:\Apps, finds the junction in its place and refuses.
    ASSERT_TRUE(machine::add_fault({{"op", "mkdir"}, {"match", "C:\\Apps"}, {"pause", "mkdir"}, {"times", 1}}).ok());
    auto setup = start_paused("/silent /dir C:\\Apps\\Ferntracker", "mkdir");
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(hers).ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW("C:\\Apps", hers, true).ok());
    ASSERT_TRUE(machine::release_pause("mkdir").ok());
    EXPECT_EQ(exit_code(setup), 8u);
    run_as_system();
    EXPECT_TRUE(empty_folder(hers));
    EXPECT_FALSE(registered_daemon().has_value());
}

// A folder above the install folder that a standard user may rename, delete or re-list: she could
// move it away while the service runs (a running program does not pin the folders above it) and
// put her own in its place. Each is refused; the same path made fresh by the setup is not.
TEST_F(Attack, AFolderAboveThatAUserMayReplaceIsRefused) {
    struct Case {
        const char* name;
        std::string above;
        std::function<void()> make;
    };
    const std::string tools = "C:\\Tools";
    const std::vector<Case> cases = {
        {"made by the user", tools,
         [&] {
             as_mallory();
             ASSERT_TRUE(fs::create_dir_all(tools).ok());
         }},
        {"made by the administrator without a list of its own (users may change what is below the root)", tools,
         [&] {
             as_admin();
             ASSERT_TRUE(fs::create_dir_all(tools).ok());
         }},
        {"made by the user in ProgramData", "C:\\ProgramData\\Tools",
         [&] {
             as_mallory();
             ASSERT_TRUE(fs::create_dir_all("C:\\ProgramData\\Tools").ok());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const std::string folder = c.above + "\\Ferntracker";
        as_admin();
        EXPECT_EQ(install(" /dir \"" + folder + "\""), 8u);
        EXPECT_THAT(messages(machine_log()), Contains("folder refused: others may replace a folder on the way"));
        run_as_system();
        EXPECT_FALSE(fs::exists(folder + "\\FerntrackerDaemon.exe"));
        EXPECT_FALSE(registered_daemon().has_value());
        // She could indeed have swapped it.
        as_mallory();
        EXPECT_TRUE(win::MoveFileExW(c.above, c.above + ".old", 0).ok());
        run_as_system();
        ASSERT_TRUE(fs::remove_dir_all(c.above + ".old").ok());
    }
}

// A share, reached by its name, by its verbatim name or through a mapped drive, is never the
// install folder: the worker refuses it before it writes or starts anything there.
TEST_F(Attack, ANetworkShareIsNeverTheInstallFolder) {
    std::filesystem::create_directories(machine_folder() + "/unc/server/share");
    std::filesystem::create_directories(machine_folder() + "/drives/z");
    ASSERT_TRUE(machine::update_settings([](nlohmann::json& s) { s["network_drives"] = {"Z"}; }).ok());
    for (const std::string folder :
         {"\\\\server\\share\\Ferntracker", "\\\\?\\UNC\\server\\share\\Ferntracker", "Z:\\Ferntracker"}) {
        SCOPED_TRACE(folder);
        auto [received, code] = run_worker("/dir \"" + folder + "\"", user(true));
        EXPECT_EQ(received, "REFUSED folder not-local\n");
        EXPECT_EQ(code, 8u);
        EXPECT_EQ(install(" /dir \"" + folder + "\""), 8u);
        EXPECT_FALSE(fs::exists(folder));
    }
    EXPECT_TRUE(std::filesystem::is_empty(machine_folder() + "/unc/server/share"));
    EXPECT_TRUE(std::filesystem::is_empty(machine_folder() + "/drives/z"));
    EXPECT_THAT(journal_of("start", "image"), Not(Contains(HasSubstr("Ferntracker\\"))));
    EXPECT_FALSE(registered_daemon().has_value());
}

// A folder the setup did not make and that holds no installation of the product keeps its list:
// an administrators-only folder named by /dir would otherwise be opened to every user. A file with
// the name of the product's uninstaller (the vendor's own, as many products ship one) or of its
// service program makes no folder the product's.
TEST_F(Attack, AnotherFoldersListIsNeverReplaced) {
    const std::string vendor = "C:\\ProgramData\\Vendor";
    const std::string other = "C:\\Program Files\\Other";
    run_as_system();
    ASSERT_TRUE(win::CreateDirectoryW(vendor, engine::admins_only_descriptor(win::FILE_ALL_ACCESS)).ok());
    ASSERT_TRUE(fs::write_file(vendor + "\\secret.txt", "secret").ok());
    ASSERT_TRUE(fs::write_file(vendor + "\\uninstall.exe", "the vendor's uninstaller").ok());
    ASSERT_TRUE(fs::create_dir_all(other).ok());
    ASSERT_TRUE(fs::write_file(other + "\\other.exe", "another product").ok());
    ASSERT_TRUE(fs::write_file(other + "\\FerntrackerDaemon.exe", "same name, not ours").ok());
    const auto vendor_list = list_of(vendor), other_list = list_of(other);
    as_admin();
    for (const auto& folder : {vendor, other}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(install(" /dir \"" + folder + "\""), 8u);
        EXPECT_EQ(messages(machine_log()).back(), "folder refused: an existing folder that isn't Ferntracker's");
    }
    run_as_system();
    EXPECT_EQ(list_of(vendor), vendor_list);
    EXPECT_EQ(list_of(other), other_list);
    EXPECT_TRUE(fs::read_file(vendor + "\\uninstall.exe").value_or("") == "the vendor's uninstaller");
    EXPECT_TRUE(fs::read_file(other + "\\FerntrackerDaemon.exe").value_or("") == "same name, not ours");
    EXPECT_FALSE(registered_daemon().has_value());
    as_mallory();
    EXPECT_FALSE(fs::read_file(vendor + "\\secret.txt").ok());
}

// Without the product key a folder that is not there is not acted on. The user names one under a
// folder of her own: handed to the restart, which LocalSystem carries out, it would lead into the
// system's folder once she puts a junction in its way, and made a junction herself while the run
// goes on, it would lead the deletion of the product's files into another product's folder.
// Nothing in or of it is removed or handed to the restart, whatever it leads to later.
TEST_F(Attack, AFolderThatIsNotThereIsNeverActedOn) {
    const std::string hers = "C:\\Users\\mallory\\j";
    const std::string missing = hers + "\\icacls.exe";
    const std::string system32 = "C:\\Windows\\System32";
    const std::string other = "C:\\Program Files\\Other";
    plant_other_product(other);
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(hers).ok());
    as_admin();
    EXPECT_EQ(run("/silent /uninstall /dir \"" + missing + "\"", user(true)), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("the folder is not there, so nothing in it is removed: " + missing));
    as_mallory();
    ASSERT_TRUE(win::RemoveDirectoryW(hers).ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW(hers, system32, true).ok());
    ASSERT_TRUE(machine::restart().ok());
    run_as_system();
    EXPECT_TRUE(fs::exists(system32 + "\\icacls.exe"));

    // The junction made once the run has looked at the folder, before it removes anything.
    as_mallory();
    ASSERT_TRUE(win::RemoveDirectoryW(hers).ok());
    ASSERT_TRUE(fs::create_dir_all(hers).ok());
    ASSERT_TRUE(
        machine::add_fault({{"op", "scm.open"}, {"match", "FerntrackerDaemon"}, {"pause", "looked"}, {"times", 1}})
            .ok());
    auto setup = start_paused("/silent /uninstall /dir \"" + missing + "\"", "looked");
    as_mallory();
    ASSERT_TRUE(win::CreateSymbolicLinkW(missing, other, true).ok());
    ASSERT_TRUE(machine::release_pause("looked").ok());
    EXPECT_EQ(exit_code(setup), 0u);
    ASSERT_TRUE(machine::restart().ok());
    run_as_system();
    for (const char* name : {"uninstall.exe", "Ferntracker.exe"}) EXPECT_TRUE(fs::exists(other + "\\" + name)) << name;
    EXPECT_THAT(journal_of("restart-delete", "path"), Not(Contains(HasSubstr("mallory"))));
}

// Without the product key an empty folder is nobody's installation of the product: an uninstall
// through the window told to act on an empty administrators' folder is refused and leaves it.
TEST_F(Attack, AnUninstallLeavesAnEmptyFolderOfTheAdministrators) {
    const std::string plugins = "C:\\Program Files\\Other\\Plugins";
    as_admin();
    ASSERT_TRUE(fs::create_dir_all(plugins).ok());
    auto [received, code] = run_worker("/uninstall /dir \"" + plugins + "\"", user(true));
    EXPECT_EQ(received, "FAIL 7 0 0 The folder is not the install folder: \"" + plugins + "\"\n");
    EXPECT_EQ(code, 2u);
    EXPECT_THAT(messages(machine_log()),
                Contains("uninstall refused: " + plugins + " holds no uninstaller of this product"));
    ASSERT_TRUE(machine::restart().ok());
    run_as_system();
    EXPECT_TRUE(empty_folder(plugins));
}

// With the product key gone, an uninstall told to act on another product's folder, which has an
// "uninstall.exe" and a file of one of the product's names, leaves it whole and hands nothing of
// it to the restart; the folder that holds the product's own uninstaller is uninstalled.
TEST_F(Attack, WithoutTheProductKeyUninstallActsOnlyWhereItsOwnUninstallerIs) {
    ASSERT_EQ(install(), 0u);
    const std::string other = "C:\\Program Files\\Other";
    plant_other_product(other);
    ASSERT_TRUE(fs::write_file(other + "\\FerntrackerUI.exe", "same name, not ours").ok());
    auto software = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE", 0, win::KEY_ALL_ACCESS);
    ASSERT_TRUE(software.ok());
    ASSERT_TRUE(win::RegDeleteTreeW(*software, "Ferntracker").ok());
    as_admin();
    EXPECT_EQ(run("/silent /uninstall /dir \"" + other + "\"", user(true)), 2u);
    run_as_system();
    for (const char* name : {"uninstall.exe", "Ferntracker.exe", "FerntrackerUI.exe"})
        EXPECT_TRUE(fs::exists(other + "\\" + name)) << name;
    EXPECT_THAT(journal_of("restart-delete", "path"), Not(Contains(HasSubstr("Other"))));
    EXPECT_TRUE(fs::exists(dir + "\\FerntrackerDaemon.exe"));

    as_admin();
    EXPECT_EQ(run("/silent /uninstall /dir \"" + dir + "\"", user(true)), 0u);
    ASSERT_TRUE(machine::restart().ok());
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(fs::exists(other + "\\Ferntracker.exe"));
}

// The administrator's jobs in a custom folder on a local drive whose parent the setup makes: the
// parent gets the protected list too (so no user can move it away), and the install, a repair, an
// update, an update cut off and finished by the task, and an uninstall cut off and run again all
// succeed.
TEST_F(Attack, ACustomFolderMadeFreshServesEveryJob) {
    const std::string apps = "C:\\Apps", custom = "C:\\Apps\\Ferntracker";
    ASSERT_EQ(install(" /dir " + custom), 0u);
    run_as_system();
    for (const auto& folder : {apps, custom}) {
        EXPECT_EQ(owner_of(folder), "S-1-5-32-544") << folder;
        EXPECT_EQ(list_of(folder), protected_list()) << folder;
    }
    const auto whole = fs::read_file(custom + "\\FerntrackerDaemon.exe").value_or("");
    ASSERT_FALSE(whole.empty());
    as_mallory();
    EXPECT_FALSE(win::MoveFileExW(apps, "C:\\Mine", 0).ok());
    EXPECT_FALSE(win::MoveFileExW(custom, "C:\\Apps\\Mine", 0).ok());

    as_admin();
    EXPECT_EQ(install(), 0u);  // a repair goes into the installed folder
    const std::string current = version().value_or("");
    set_version("1.0.9");
    EXPECT_EQ(install(), 0u);  // an update
    EXPECT_EQ(version().value_or(""), current);

    // An update cut off while it copies: the finish task completes it at the next boot.
    set_version("1.0.9");
    cut_at({{"op", "create"}, {"match", custom + "\\.new\\FerntrackerUI.exe"}, {"pause", "cut"}}, "/silent");
    restart_and_finish("custom folder");
    EXPECT_FALSE(task_registered());
    EXPECT_EQ(version().value_or(""), current);
    run_as_system();
    EXPECT_EQ(fs::read_file(custom + "\\FerntrackerDaemon.exe").value_or(""), whole);

    // An uninstall cut off after its last file, as it removes the folder: the product key is still
    // there, so the next uninstall finds the folder without being told and finishes it.
    as_admin();
    cut_at({{"op", "rmdir"}, {"match", custom}, {"pause", "uninstall cut"}}, "/silent /uninstall");
    ASSERT_TRUE(machine::restart().ok());
    EXPECT_EQ(run("/silent /uninstall", user(true)), 0u);
    ASSERT_TRUE(machine::restart().ok());
    EXPECT_FALSE(fs::exists(custom));
    EXPECT_FALSE(version().has_value());
}

// An uninstall cut by a power loss after it removed the registered folder on the drive root, and
// before it deleted the product key, leaves the folder registered and not there. The user makes
// that name a junction to another product's folder of the administrators, which has its own
// "uninstall.exe", and starts the uninstall from her window; the administrator approves. Nothing
// of the other product is deleted, now or at the restart, and the rest of the uninstall goes on.
TEST_F(Attack, ARegisteredFolderMadeAJunctionIsNeverActedOn) {
    const std::string custom = "C:\\Ferntracker", other = "C:\\Program Files\\Other";
    plant_other_product(other);
    ASSERT_EQ(install(" /dir " + custom), 0u);
    as_admin();
    cut_at({{"op", "reg.delete_tree"}, {"match", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ferntracker"}, {"pause", "key"}},
           "/silent /uninstall");
    ASSERT_TRUE(machine::restart().ok());
    run_as_system();
    ASSERT_FALSE(fs::exists(custom));
    ASSERT_TRUE(version().has_value());

    as_mallory();
    ASSERT_TRUE(win::CreateSymbolicLinkW(custom, other, true).ok());
    auto [received, code] = run_worker("/uninstall", user(true));
    EXPECT_THAT(received, HasSubstr("DONE 0"));
    EXPECT_EQ(code, 0u);
    EXPECT_THAT(
        messages(machine_log()),
        Contains(AllOf(StartsWith("the folder is refused, so nothing in it is removed ("), HasSubstr("): " + custom))));
    EXPECT_FALSE(version().has_value());
    run_as_system();  // the restart's deletions are LocalSystem's
    ASSERT_TRUE(machine::restart().ok());
    for (const char* name : {"uninstall.exe", "Ferntracker.exe"}) EXPECT_TRUE(fs::exists(other + "\\" + name)) << name;
    EXPECT_THAT(journal_of("restart-delete", "path"), Not(Contains(HasSubstr("Other"))));
}

// Product files that she opens for reading without delete sharing, as any user may: such a file
// can then be neither renamed nor deleted.
class ProductHeld : public Attack {
protected:
    const std::string holder = "C:\\Tools\\holder.exe";

    // What a failed run must leave as it was: the product's files, its registration, its service
    // (with the same process: one stopped and started again has another) and no finish task.
    struct Product {
        std::map<std::string, std::size_t> files;
        std::optional<std::string> version;
        bool uninstall_entry = false;
        std::optional<std::string> daemon;
        std::optional<std::uint32_t> service;
        bool task = false;
        bool operator==(const Product&) const = default;
    };
    Product product() {
        run_as_system();
        Product p;
        if (auto entries = fs::list_directory(dir))
            for (const auto& entry : *entries)
                p.files[entry.name] = std::hash<std::string>{}(fs::read_file(fs::join(dir, entry.name)).value_or("?"));
        p.version = version();
        p.uninstall_entry =
            win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE,
                               "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferntracker", 0, win::KEY_READ)
                .ok();
        p.daemon = registered_daemon();
        p.service = service_state();
        p.task = task_registered();
        return p;
    }
    static void expect_same(const Product& before, const Product& after) {
        EXPECT_EQ(after.files, before.files) << "the install folder changed";
        EXPECT_EQ(after.version, before.version);
        EXPECT_EQ(after.uninstall_entry, before.uninstall_entry);
        EXPECT_EQ(after.daemon, before.daemon) << "the service's registration changed";
        EXPECT_EQ(after.service, before.service);
        EXPECT_EQ(after.task, before.task);
    }

    // Her program holding the file, stopped at its first log line until the test lets it end (the
    // pause `pause`, one for each of her programs that hold a file at the same time).
    win::ProcessHandle hold(const std::string& file, const std::string& pause = "held") {
        run_as_system();
        if (!fs::exists(holder)) install_program(FT_SETUP_LOG_HELPER, holder);
        return start_hers_held(holder, "hold \"" + file + "\" read", pause);
    }
    void let_go(win::ProcessHandle& process, const std::string& pause = "held") {
        ASSERT_TRUE(machine::release_pause(pause).ok());
        EXPECT_EQ(exit_code(process), 0u);
    }
    std::string open_in(const std::string& file, const win::ProcessHandle& process) const {
        return file + " is open in " + holder + " (process " + std::to_string(process.pid()) + ")";
    }
    // Each file of the install folder by its identity, which follows it through renames: the same
    // map before and after tells that every file is the very one that was there.
    std::map<std::string, std::string> file_ids() {
        run_as_system();
        std::map<std::string, std::string> ids;
        if (auto entries = fs::list_directory(dir))
            for (const auto& entry : *entries) {
                auto file = win::CreateFileW(fs::join(dir, entry.name), win::FILE_READ_ATTRIBUTES, win::FILE_SHARE_ALL,
                                             win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS);
                ids[entry.name] = file ? lock_release::id_text(win::GetFileIdInfo(*file).value().file_id) : "?";
            }
        return ids;
    }
};

// During a repair she holds the staged uninstaller, the last file the copy step moves in, so that
// its move fails, and in that window the service program just moved in, so that the undo can
// neither move it away nor put the previous one back. The run says that the rollback did not
// complete, naming the file and her program, ends with exit code 2 and keeps its record and finish
// task; it starts nothing from the folder that mixes versions, nor does the task while she holds on,
// its last attempt included. Once she lets go, the task puts every file back and starts the
// previous service: the product is as it was before the repair, file by file.
TEST_F(ProductHeld, AnUndoThatHerHoldsStopIsNoRollbackAndTheFinishTaskPutsEveryFileBack) {
    tick_on_the_hosts_clock();
    as_admin();
    ASSERT_EQ(install(), 0u);
    const Product before = product();
    const auto ids = file_ids();
    ASSERT_TRUE(before.service == win::SERVICE_RUNNING);
    const std::string staged = dir + "\\.new\\uninstall.exe", daemon = dir + "\\FerntrackerDaemon.exe";
    const auto started_there = [&] {
        const auto images = journal_of("start", "image");
        return std::count_if(images.begin(), images.end(), [&](const std::string& i) { return i.starts_with(dir); });
    };

    ASSERT_TRUE(machine::add_fault({{"op", "rename"}, {"match", staged}, {"pause", "last"}, {"times", 1}}).ok());
    auto setup = start_paused("/silent", "last");
    run_as_system();
    ASSERT_NE(ids.at("FerntrackerDaemon.exe"), file_ids().at("FerntrackerDaemon.exe")) << "not moved in yet";
    auto on_staged = hold(staged, "staged");
    auto on_daemon = hold(daemon, "daemon");
    ASSERT_TRUE(machine::release_pause("last").ok());
    EXPECT_EQ(exit_code(setup), 2u);
    run_as_system();
    const auto lines = messages(machine_log());
    EXPECT_THAT(lines,
                Contains(AllOf(StartsWith("the rollback did not complete: "), HasSubstr(open_in(daemon, on_daemon)))));
    EXPECT_THAT(lines, Contains("the repair job will finish this run"));
    EXPECT_THAT(lines.back(),
                AllOf(StartsWith("failed at setup.step.copy.label (rolled back: false): "),
                      HasSubstr(open_in(staged, on_staged))));
    EXPECT_TRUE(task_registered());
    EXPECT_THAT(read(resume + "\\install.json").value_or(""),
                HasSubstr("[\"FerntrackerDaemon.exe\",\"FerntrackerDaemon.exe.old\"]"));
    EXPECT_NE(service_state(), win::SERVICE_RUNNING);
    const auto started = started_there();

    // Every attempt of the task while she holds on puts nothing back and starts nothing.
    EXPECT_EQ(task_runs_over(4), 4u);
    run_as_system();
    EXPECT_THAT(messages(machine_log()),
                Contains("resume: attempts used up, files still aside (FerntrackerDaemon.exe): nothing is started "
                         "until they are back"));
    EXPECT_EQ(started_there(), started);
    EXPECT_NE(service_state(), win::SERVICE_RUNNING);
    EXPECT_TRUE(task_registered());

    let_go(on_staged, "staged");
    let_go(on_daemon, "daemon");
    EXPECT_EQ(task_runs_over(1), 1u);
    // The previous service registered and running again as it was, by another process.
    const auto registration = [](Product p) {
        auto daemon = nlohmann::json::parse(p.daemon.value_or("{}"));
        daemon.erase("pid");
        daemon.erase("start_ticks");
        p.daemon = daemon.dump();
        return p;
    };
    expect_same(registration(before), registration(product()));
    EXPECT_EQ(file_ids(), ids);
    EXPECT_FALSE(fs::exists(resume + "\\install.json"));
}

// The administrator's repair, update or uninstall stops before it changes anything, naming the
// file and her program, and goes through once she lets go.
enum class HeldJob { repair, update, uninstall };
struct HeldFileCase {
    const char* name;
    HeldJob job;
    const char* file;
};
void PrintTo(const HeldFileCase& c, std::ostream* out) { *out << c.name; }

class HeldProductFile : public ProductHeld, public ::testing::WithParamInterface<HeldFileCase> {};

TEST_P(HeldProductFile, TheJobChangesNothingNamesTheFileAndItsHolderAndGoesThroughOnceLetGo) {
    const HeldFileCase& c = GetParam();
    const bool uninstall = c.job == HeldJob::uninstall;
    const std::string file = fs::join(dir, c.file);
    as_admin();
    ASSERT_EQ(install(), 0u);
    if (c.job == HeldJob::update) {
        set_version("1.0.9");
        put_file(file, "the older version's");
    }
    const Product before = product();
    ASSERT_TRUE(before.service == win::SERVICE_RUNNING);

    auto hers = hold(file);
    const std::string held_by = file + " is open in " + holder + " (process " + std::to_string(hers.pid()) + ")";
    const std::string refusal = std::string("Ferntracker's files cannot be ") + (uninstall ? "removed" : "replaced") +
        " while another program holds one open: " + held_by;
    const std::string arguments = uninstall ? "/silent /uninstall" : "/silent";
    as_admin();
    EXPECT_EQ(run(arguments, user(true)), 2u);
    EXPECT_EQ(messages(machine_log()).back(),
              (uninstall ? "failed at setup.step.remove.label: "
                         : "failed at setup.step.backup.label (rolled back: false): ") +
                  refusal);
    expect_same(before, product());

    // The worker's closing line, which the window's error page shows.
    as_admin();
    auto [received, code] = run_worker(uninstall ? "/uninstall" : "/dir \"" + dir + "\"", user(true));
    EXPECT_EQ(code, 2u);
    // The install stops in its first step; the uninstall before its first.
    EXPECT_EQ(received, (uninstall ? "FAIL 7 0 0 " : "STEP 0\nFAIL 0 0 0 ") + refusal + "\n");
    expect_same(before, product());

    let_go(hers);
    as_admin();
    EXPECT_EQ(run(arguments, user(true)), 0u);
    EXPECT_EQ(messages(machine_log()).back(), "done");
    const Product after = product();
    if (uninstall) {
        EXPECT_FALSE(after.version.has_value());
        EXPECT_FALSE(after.daemon.has_value());
        EXPECT_TRUE(after.files.empty());
    } else {
        EXPECT_EQ(after.version, "1.1.8");
        EXPECT_EQ(after.service, win::SERVICE_RUNNING);
        EXPECT_NE(fs::read_file(file).value_or("the older version's"), "the older version's");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldProductFile,
    ::testing::Values(HeldFileCase{"RepairWithTheAppHeld", HeldJob::repair, "FerntrackerUI.exe"},
                      HeldFileCase{"UpdateWithTheNoticesHeld", HeldJob::update, "THIRD-PARTY-NOTICES.txt"},
                      HeldFileCase{"RepairWithTheUninstallerHeld", HeldJob::repair, "uninstall.exe"},
                      // The first file the remove step deletes, right after the service.
                      HeldFileCase{"UninstallWithTheServiceProgramHeld", HeldJob::uninstall, "FerntrackerDaemon.exe"},
                      // The last of the product files that the remove step deletes.
                      HeldFileCase{"UninstallWithTheLastFileHeld", HeldJob::uninstall, "THIRD-PARTY-NOTICES.txt"},
                      // The finish step's, deleted when all but the product key is gone.
                      HeldFileCase{"UninstallWithTheUninstallerHeld", HeldJob::uninstall, "uninstall.exe"}),
    [](const ::testing::TestParamInfo<HeldFileCase>& info) { return std::string(info.param.name); });

// Build 17134 deletes without POSIX semantics: a deleted name stays, waiting for deletion, while a
// program has it open, and opens for no one meanwhile, its attributes' read included.
class OldBuildAttack : public Attack {
protected:
    machine::MachineSpec spec() const override {
        auto s = Attack::spec();
        s.build = 17134;
        return s;
    }
};

// She keeps the app open across an update, reading and sharing delete: her handle follows it to
// "Ferntracker.exe.old", whose delete at the end of the update leaves that name waiting for
// deletion for as long as she keeps it, refusing the attribute read and every rename onto it. The
// next update takes the next aside name and goes through; the name goes once she lets go.
TEST_F(OldBuildAttack, AnAsideNameWaitingForDeletionIsPassedOver) {
    const std::string holder = "C:\\Tools\\holder.exe";
    const std::string app = dir + "\\Ferntracker.exe";
    const std::string old = app + ".old";
    as_admin();
    ASSERT_EQ(install(), 0u);
    set_version("1.0.9");
    run_as_system();
    install_program(FT_SETUP_LOG_HELPER, holder);
    auto hers = start_hers_held(holder, "hold \"" + app + "\" shared");
    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    const auto read = win::GetFileAttributesW(old);
    ASSERT_FALSE(read.ok()) << "the old copy's name is not waiting for deletion";
    EXPECT_EQ(read.error().win32_code(), win::ERROR_ACCESS_DENIED);

    set_version("1.0.9");
    as_admin();
    EXPECT_EQ(install(), 0u);
    run_as_system();
    EXPECT_EQ(messages(machine_log()).back(), "done");
    EXPECT_EQ(version(), std::optional<std::string>("1.1.8"));
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    EXPECT_TRUE(fs::exists(old));

    ASSERT_TRUE(machine::release_pause("held").ok());
    EXPECT_EQ(exit_code(hers), 0u);
    run_as_system();
    EXPECT_FALSE(fs::exists(old));
}

// What the run holds it keeps until it has acted: a program that opens a product file without
// delete sharing after the run began is turned away (she may still read it, sharing delete), so
// nothing can stop a repair or an uninstall half-way.
TEST_F(Attack, NoProductFileCanBeHeldAgainstTheRunOnceItHasBegun) {
    const struct {
        const char* arguments;
        // Where the run stops while she tries: the copy step writing its new files, and the
        // remove step removing the service.
        nlohmann::json pause;
        const char* file;
    } cases[] = {
        {"/silent", {{"op", "create"}, {"match", "*\\.new\\FerntrackerUI.exe"}}, "FerntrackerUI.exe"},
        {"/silent /uninstall", {{"op", "scm.delete"}, {"match", "FerntrackerDaemon"}}, "THIRD-PARTY-NOTICES.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        as_admin();
        ASSERT_EQ(install(), 0u);
        auto pause = c.pause;
        pause["pause"] = "acting";
        pause["times"] = 1;
        ASSERT_TRUE(machine::add_fault(pause).ok());
        auto setup = start_paused(c.arguments, "acting");

        as_mallory();
        const std::string file = fs::join(dir, c.file);
        auto held = win::CreateFileW(file, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
        EXPECT_FALSE(held.ok());
        if (!held) {
            EXPECT_EQ(held.error().win32_code(), win::ERROR_SHARING_VIOLATION);
        }
        auto shared = win::CreateFileW(file, win::GENERIC_READ, win::FILE_SHARE_ALL, win::OPEN_EXISTING);
        EXPECT_TRUE(shared.ok());
        shared = win::FileHandle();

        ASSERT_TRUE(machine::release_pause("acting").ok());
        EXPECT_EQ(exit_code(setup), 0u);
        held = win::FileHandle();
        run_as_system();
        EXPECT_EQ(messages(machine_log()).back(), "done");
    }
    EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace ft::e2e
