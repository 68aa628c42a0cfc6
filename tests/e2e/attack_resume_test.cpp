// The resume state: the finish task, its record and the setup copy it runs as LocalSystem, and a
// rollback that leaves something behind.
#include "attack_fixture.h"

namespace ft::e2e {
namespace {

// A record naming a folder of the user's choice: the LocalSystem task starts nothing from it.
TEST_F(Attack, TheFinishTaskActsOnlyOnTheRegisteredFolder) {
    ASSERT_EQ(install(), 0u);
    // Her "service" program, which the task would install and start as LocalSystem.
    as_mallory();
    const std::string evil = "C:\\Users\\mallory\\evil";
    ASSERT_TRUE(fs::create_dir_all(evil).ok());
    as_admin();
    install_program(FT_SETUP_LOG_HELPER, evil + "\\FerntrackerDaemon.exe");
    // However the record came to name it (say a backup put back), it is not acted on.
    const std::string forged =
        "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\Users\\\\mallory\\\\evil\",\"fresh\":false,"
        "\"downgrade\":false,\"attempts\":3,\"moved\":[]}";
    run_as_system();
    ASSERT_TRUE(fs::write_file(resume + "\\install.json", forged).ok());
    mark_run_live(3);
    EXPECT_EQ(run("/resume", system()), 0u);
    EXPECT_THAT(journal_of("start", "image"), Not(Contains(evil + "\\FerntrackerDaemon.exe")));
    EXPECT_THAT(messages(machine_log()), Contains("resume: nothing to finish"));

    // The same record naming the install folder (in another case) is finished.
    std::string own = forged;
    own.replace(own.find("C:\\\\Users\\\\mallory\\\\evil"), std::string("C:\\\\Users\\\\mallory\\\\evil").size(),
                "c:\\\\program files\\\\FERNTRACKER");
    ASSERT_TRUE(fs::write_file(resume + "\\install.json", own).ok());
    mark_run_live(3);
    EXPECT_EQ(run("/resume", system()), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("resume: attempts used up, starting what is in the folder"));
}

// The user renames the running setup in her Downloads and puts another program in its place
// before the resume copy is made: the copy the finish task would run is still the running program.
TEST_F(Attack, TheSetupCopyIsTheRunningProgramNotWhatItsNameLeadsToLater) {
    ASSERT_TRUE(
        machine::add_fault(
            {{"op", "create"}, {"match", "*\\resume\\Ferntracker-Setup.exe.part"}, {"pause", "copy"}, {"times", 1}})
            .ok());
    ASSERT_TRUE(machine::add_fault({{"op", "create"},
                                    {"match", "*\\resume\\finish-task\\finish-install.xml"},
                                    {"pause", "copied"},
                                    {"times", 1}})
                    .ok());
    auto setup = start_paused("/silent", "copy");
    run_as_user(false);  // the user who downloaded it, without elevation
    ASSERT_TRUE(win::MoveFileExW(setup_exe, "C:\\Users\\user\\Downloads\\renamed.exe", 0).ok());
    ASSERT_TRUE(fs::write_file(setup_exe, "the user's own program").ok());
    ASSERT_TRUE(machine::release_pause("copy").ok());
    ASSERT_TRUE(machine::wait_for_pause("copied", 60'000).ok());
    run_as_system();
    EXPECT_EQ(fs::read_file(resume + "\\Ferntracker-Setup.exe").value_or(""), host_bytes(FT_SETUP_PROGRAM));
    ASSERT_TRUE(machine::release_pause("copied").ok());
    EXPECT_EQ(exit_code(setup), 0u);
    EXPECT_TRUE(fs::exists(dir + "\\FerntrackerDaemon.exe"));
}

// A program (a scanner, a backup) keeps the resume record open without delete sharing while the
// administrator's first install ends, so that its clean-up cannot delete the record, and mallory
// holds one of the product's files. The run has ended: however long the record is held and however
// often the finish task's time comes, LocalSystem installs nothing again and the product's service
// keeps running; the record goes at the next restart. A first install cut once the product was
// registered leaves a live record that says "fresh": the task finishes it as the update it now is,
// and while she holds a file it changes nothing; when its copy step fails the service is started
// again. A live record held open while the runs of a failed update keep failing never makes the
// task run for ever.
TEST_F(Attack, ARecordThatOutlivesItsRunIsNeverCarriedOutAgain) {
    tick_on_the_hosts_clock();
    const std::string record = resume + "\\install.json";
    const auto hold = [](const std::string& path) {
        return win::CreateFileW(path, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    };
    const auto resume_runs = [&] {
        const auto lines = messages(machine_log());
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.starts_with("resume 1.1.8 (attempt "); });
    };
    // The holder opens the record once the set-up has written it, as the run installs the service.
    ASSERT_TRUE(machine::add_fault(
                    {{"op", "exec"}, {"match", dir + "\\FerntrackerDaemon.exe"}, {"pause", "held"}, {"times", 1}})
                    .ok());
    auto setup = start_paused("/silent", "held");
    run_as_system();
    auto holder = hold(record);
    ASSERT_TRUE(holder.ok()) << holder.error().text();
    ASSERT_TRUE(machine::release_pause("held").ok());
    ASSERT_EQ(exit_code(setup), 0u);
    as_mallory();
    auto hers = hold(dir + "\\FerntrackerUI.exe");
    ASSERT_TRUE(hers.ok()) << hers.error().text();

    EXPECT_EQ(task_runs_over(6), 0u);
    EXPECT_EQ(resume_runs(), 0);
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    EXPECT_FALSE(task_registered());
    holder = win::FileHandle();
    hers = win::FileHandle();
    ASSERT_TRUE(machine::restart().ok());
    run_as_system();
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);

    // A first install cut after it registered the product, with her file held again.
    remove_everything();
    cut_once_registered();
    ASSERT_EQ(service_state(), win::SERVICE_RUNNING);
    // While she holds the file the task's run changes nothing and leaves the run to the next one.
    as_mallory();
    hers = hold(dir + "\\FerntrackerUI.exe");
    ASSERT_TRUE(hers.ok()) << hers.error().text();
    EXPECT_EQ(task_runs_over(1), 1u);
    EXPECT_THAT(messages(machine_log()),
                Contains(StartsWith("failed at setup.step.backup.label (rolled back: false): ")));
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    EXPECT_TRUE(task_registered());
    hers = win::FileHandle();
    // A copy step that fails all the same (its file cannot be moved aside): the run is the update
    // the record's folder now holds, so the old service is started again.
    run_as_system();
    ASSERT_TRUE(machine::add_fault({{"op", "rename"}, {"match", dir + "\\FerntrackerUI.exe"}, {"error", 32}}).ok());
    EXPECT_EQ(task_runs_over(1), 1u);
    clear_faults();
    EXPECT_THAT(messages(machine_log()), Contains(StartsWith("failed at setup.step.copy.label (rolled back: true): ")));
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    EXPECT_FALSE(task_registered());

    // An update whose new service never starts, nor the old one when it is put back: the task is
    // left to finish it, and a program holds the record from then on.
    run_as_system();
    set_version("1.0.9");
    ASSERT_TRUE(
        machine::add_fault({{"op", "exec"}, {"match", "*\\FerntrackerDaemon.exe"}, {"args", "* start"}, {"exit", 1}})
            .ok());
    EXPECT_EQ(install(), 2u);
    ASSERT_TRUE(task_registered());
    run_as_system();
    holder = hold(record);
    ASSERT_TRUE(holder.ok()) << holder.error().text();
    const auto before = resume_runs();
    EXPECT_LE(task_runs_over(8), 4u);
    EXPECT_LE(resume_runs() - before, 4);
    EXPECT_FALSE(task_registered());
    holder = win::FileHandle();
    clear_faults();
}

// The administrator's first install into C:\Ferntracker fails at its start step and is rolled back
// while its record cannot be deleted, so that the record outlives the run; no empty folder of the
// run's is left there (the administrator removes it where it stays). Mallory, who may make folders
// on C:\, makes C:\Ferntracker a junction to a folder of hers holding her program under the
// product's names and a staging folder of her own. However often the finish task's time comes,
// LocalSystem starts nothing through the junction and renames or deletes nothing there, and the
// record and task go. A record that is live, left by a first install cut off there, is refused in
// the same way by the task and by the administrator's next install, before anything acts in it.
TEST_F(Attack, TheFinishTaskNeverActsInAFolderItDidNotWalk) {
    const std::string custom = "C:\\Ferntracker", hers = "C:\\Users\\mallory\\evil";
    const std::string kept = hers + "\\.new\\keep.txt";
    tick_on_the_hosts_clock();
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(hers + "\\.new").ok());
    ASSERT_TRUE(fs::write_file(kept, "hers").ok());
    as_admin();
    for (const char* name : {"FerntrackerDaemon.exe", "Ferntracker.exe"})
        install_program(FT_SETUP_LOG_HELPER, hers + "\\" + name);
    std::size_t junction_made = 0;  // the journal's lines when the junction was made
    const auto as_she_left_it = [&] {
        run_as_system();
        std::set<std::string> names;
        if (auto entries = fs::list_directory(hers))
            for (const auto& entry : *entries) names.insert(entry.name);
        EXPECT_EQ(names, (std::set<std::string>{".new", "Ferntracker.exe", "FerntrackerDaemon.exe"}));
        EXPECT_EQ(fs::read_file(kept).value_or(""), "hers");
        const auto journal = machine::read_journal().value_or(std::vector<nlohmann::json>{});
        for (std::size_t i = junction_made; i < journal.size(); ++i) {
            if (journal[i].value("kind", "") != "start") continue;
            const std::string image = journal[i].value("image", "");
            EXPECT_FALSE(image.starts_with(custom + "\\") || image.starts_with(hers + "\\")) << image;
        }
    };
    const auto make_junction = [&] {
        run_as_system();
        if (fs::exists(custom)) {
            ASSERT_TRUE(fs::remove_dir_all(custom).ok());  // the administrator removes it
        }
        as_mallory();
        ASSERT_TRUE(win::CreateSymbolicLinkW(custom, hers, true).ok());
        junction_made = machine::read_journal().value_or(std::vector<nlohmann::json>{}).size();
    };

    ASSERT_TRUE(
        machine::add_fault({{"op", "exec"}, {"match", "*\\FerntrackerDaemon.exe"}, {"args", "* start"}, {"exit", 1}})
            .ok());
    ASSERT_TRUE(machine::add_fault({{"op", "delete"}, {"match", "*\\resume\\install.json"}, {"error", 32}}).ok());
    EXPECT_EQ(install(" /dir " + custom), 1u);
    clear_faults();
    run_as_system();
    EXPECT_FALSE(fs::exists(custom)) << "the rolled-back first install left the folder it made";
    make_junction();
    ASSERT_TRUE(machine::restart().ok());
    task_runs_over(4);
    as_she_left_it();
    EXPECT_FALSE(fs::exists(resume + "\\install.json"));
    EXPECT_FALSE(task_registered());

    // A first install cut off there while it copies, whose record is live. Each cut stops at a
    // pause of its own name: a killed run leaves its pause behind.
    const auto cut_first_install = [&](const std::string& pause) {
        run_as_system();
        if (fs::exists(custom)) {
            ASSERT_TRUE(win::RemoveDirectoryW(custom).ok());
        }
        cut_at({{"op", "create"}, {"match", custom + "\\.new\\FerntrackerUI.exe"}, {"pause", pause}},
               "/silent /dir " + custom);
        ASSERT_TRUE(task_registered());
        make_junction();
    };
    cut_first_install("cut for the task");
    EXPECT_EQ(task_runs_over(4), 1u);
    EXPECT_THAT(messages(machine_log()),
                Contains(AllOf(StartsWith("resume: folder refused ("), HasSubstr("): " + custom))));
    as_she_left_it();
    EXPECT_FALSE(fs::exists(resume + "\\install.json"));
    EXPECT_FALSE(task_registered());

    cut_first_install("cut for the next install");
    EXPECT_EQ(install(), 0u);
    EXPECT_THAT(messages(machine_log()),
                Contains(AllOf(StartsWith("an earlier run's folder is refused ("), HasSubstr("): " + custom))));
    as_she_left_it();
    EXPECT_FALSE(task_registered());
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
}

// While an install runs, the resume folder, its record and the setup copy the finish task runs
// are the system's and the administrators' alone: a user cannot even open the record for reading
// (and so cannot hold it open past the run's clean-up). The data folder still lets users read.
// A resume folder an earlier version left with the users' read access is given the new list.
TEST_F(Attack, UsersCannotOpenTheResumeFolderOrItsRecord) {
    ASSERT_TRUE(
        machine::add_fault(
            {{"op", "create"}, {"match", dir + "\\.new\\FerntrackerDaemon.exe"}, {"pause", "running"}, {"times", 1}})
            .ok());
    auto setup = start_paused("/silent", "running");
    run_as_system();
    ASSERT_TRUE(fs::exists(resume + "\\install.json"));
    as_mallory();
    for (const char* name : {"\\install.json", "\\Ferntracker-Setup.exe"}) {
        auto opened = win::CreateFileW(resume + name, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
        EXPECT_EQ(opened ? 0u : opened.error().win32_code(), win::ERROR_ACCESS_DENIED) << name;
    }
    ASSERT_TRUE(machine::release_pause("running").ok());
    EXPECT_EQ(exit_code(setup), 0u);
    run_as_system();
    EXPECT_EQ(owner_of(resume), "S-1-5-32-544");
    EXPECT_EQ(list_of(resume), resume_list());
    EXPECT_EQ(list_of(data), protected_list());

    // The list an earlier version gave the resume folder, users reading, is replaced by a repair.
    std::vector<std::uint8_t> old_list = *engine::protected_folder_descriptor().dacl;
    ASSERT_TRUE(win::SetNamedSecurityInfoW(resume, win::SE_FILE_OBJECT,
                                           win::DACL_SECURITY_INFORMATION | win::PROTECTED_DACL_SECURITY_INFORMATION,
                                           std::nullopt, std::span<const std::uint8_t>(old_list))
                    .ok());
    ASSERT_EQ(list_of(resume), protected_list());
    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    EXPECT_EQ(list_of(resume), resume_list());
    EXPECT_TRUE(asides().empty());
}

// The administrator's first install into C:\Ferntracker, where every user may make folders, fails
// after its service (LocalSystem, automatic start) was registered there, and the service control
// manager refuses to delete it. The rollback says so, in the log and by the exit code, and the
// folder it made stays, empty and the administrators' own, while the service names it: the user
// cannot put her program where the service looks, and LocalSystem runs nothing of hers, not even
// after a restart, when the finish task completes the install with the product's own files. Once
// the manager lets go, the next install into the folder goes through.
TEST_F(Attack, ARollbackThatCannotDeleteTheServiceKeepsTheFolderItNames) {
    const std::string folder = "C:\\Ferntracker";
    const std::string her_program = "C:\\Users\\mallory\\tool.exe";
    install_program(FT_SETUP_LOG_HELPER, her_program);
    ASSERT_TRUE(
        machine::add_fault(
            {{"op", "exec"}, {"match", "*\\FerntrackerDaemon.exe"}, {"args", "* start"}, {"exit", 1}, {"times", 1}})
            .ok());
    ASSERT_TRUE(machine::add_fault({{"op", "scm.delete"}, {"match", "FerntrackerDaemon"}, {"error", 5}}).ok());
    EXPECT_EQ(install(" /dir " + folder), 2u);
    const auto lines = messages(machine_log());
    EXPECT_THAT(lines, Contains(StartsWith("the rollback did not complete: deleting the service FerntrackerDaemon: ")));
    EXPECT_THAT(lines, Contains(folder + " stays: what the run registered there could not all be removed"));
    EXPECT_THAT(lines.back(), StartsWith("failed at setup.step.start.label (rolled back: false): "));
    ASSERT_TRUE(registered_daemon().has_value());
    EXPECT_THAT(*registered_daemon(), HasSubstr("C:\\\\Ferntracker\\\\FerntrackerDaemon.exe"));
    run_as_system();
    EXPECT_TRUE(empty_folder(folder));
    EXPECT_EQ(owner_of(folder), "S-1-5-32-544");
    EXPECT_EQ(list_of(folder), protected_list());

    // She puts her program where the service looks, making the folder if it is not there.
    as_mallory();
    if (!fs::exists(folder)) (void)win::CreateDirectoryW(folder);
    EXPECT_FALSE(win::CopyFileW(her_program, folder + "\\FerntrackerDaemon.exe", false).ok());
    run_as_system();
    ASSERT_TRUE(machine::restart().ok());
    std::vector<std::string> run_by_system;
    for (const auto& line : machine::read_journal().value_or(std::vector<nlohmann::json>{}))
        if (line.value("kind", "") == "start" && line.value("sid", "") == win::LOCAL_SYSTEM_SID)
            run_by_system.push_back(text::ascii_lower(line.value("image", "")));
    // What LocalSystem ran from the folder is what the finish task put there: the product's own.
    const std::string hers = fs::read_file(her_program).value_or("");
    for (const auto& image : run_by_system)
        if (image.starts_with("c:\\ferntracker\\")) {
            EXPECT_NE(fs::read_file(image).value_or(hers), hers) << image;
        }
    EXPECT_EQ(version(), "1.1.8");

    clear_faults();
    as_admin();
    EXPECT_EQ(install(" /dir " + folder), 0u);
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
}

}  // namespace
}  // namespace ft::e2e
