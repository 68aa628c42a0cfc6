// The setup's own objects and the programs it starts or ends: its mutex, its pipe, System32, the
// apps of other users, the service and its folder locks.
#include "attack_fixture.h"

namespace ft::e2e {
namespace {

// A user who could hold the setup mutex would keep every setup out: she cannot open it.
TEST_F(Attack, TheSetupMutexOpensOnlyToAdministratorsAndTheSystem) {
    ASSERT_TRUE(machine::add_fault(
                    {{"op", "create"}, {"match", "*\\resume\\install.json.part"}, {"pause", "mutex"}, {"times", 1}})
                    .ok());
    auto setup = start_paused("/silent", "mutex");
    as_mallory();
    const auto opened = win::CreateMutexW("Global\\FerntrackerSetup", false);
    EXPECT_EQ(opened ? 0u : opened.error().win32_code(), win::ERROR_ACCESS_DENIED);
    ASSERT_TRUE(machine::release_pause("mutex").ok());
    EXPECT_EQ(exit_code(setup), 0u);
    as_admin();
    EXPECT_EQ(install(), 0u);

    // An update cut off while another setup holds the mutex: the finish task waits for it, says
    // so, and finishes the update once the mutex is free.
    run_as_system();
    ASSERT_TRUE(fs::write_file(resume + "\\install.json",
                               "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\Program Files\\\\Ferntracker\",\"fresh\":false,"
                               "\"downgrade\":false,\"attempts\":0,\"moved\":[]}")
                    .ok());
    mark_run_live(0);
    auto held = hold_elevated_lock();
    auto task = start(setup_exe, "/resume", system());
    const auto waiting = [&] {
        const auto lines = messages(machine_log());
        return std::find(lines.begin(), lines.end(), "resume: waiting for another setup") != lines.end();
    };
    for (int i = 0; i < 6000 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(waiting());
    held = {};
    EXPECT_EQ(exit_code(task), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("resume 1.1.8 (attempt 1)"));
    EXPECT_EQ(messages(machine_log()).back(), "done");
}

// The wizard's pipe may identify the elevated worker but never act as it.
TEST_F(Attack, TheWorkerLetsThePipeServerIdentifyButNotImpersonate) {
    auto [received, code] = run_worker("/dir \"" + dir + "\"", user(true));
    EXPECT_EQ(code, 0u);
    EXPECT_THAT(received, HasSubstr("DONE"));
    EXPECT_THAT(journal_of("pipe-open", "impersonation"), ::testing::Each(std::string("identification")));
    EXPECT_FALSE(journal_of("pipe-open", "impersonation").empty());
}

// System32 and ProgramData from an environment the user chose are not where the elevated run goes.
TEST_F(Attack, TheSystemFoldersAreTheSystemsOwn) {
    as_mallory();
    const std::string fake = "C:\\Users\\mallory\\fake";
    ASSERT_TRUE(fs::create_dir_all(fake + "\\System32").ok());
    as_admin();
    install_program(FT_SETUP_LOG_HELPER, fake + "\\System32\\icacls.exe");
    install_program(FT_SETUP_LOG_HELPER, fake + "\\System32\\schtasks.exe");
    ASSERT_TRUE(win::SetEnvironmentVariableW("SystemRoot", fake).ok());
    ASSERT_TRUE(win::SetEnvironmentVariableW("ProgramData", fake).ok());
    ASSERT_EQ(install(), 0u);
    EXPECT_TRUE(fs::exists(machine_log()));
    EXPECT_FALSE(fs::exists(fake + "\\Ferntracker"));
    for (const auto& image : journal_of("start", "image")) EXPECT_THAT(image, Not(HasSubstr("fake"))) << image;
}

// The programs the elevated run starts from System32 are Windows' own: a standard user can
// neither write over them, replace them, rename them aside nor put another System32 in place
// (C:\Windows and System32 let users only read and run), so the run starts the real ones.
TEST_F(Attack, AUserCannotSwapTheSystemProgramsTheElevatedRunStarts) {
    const std::string sys32 = "C:\\Windows\\System32";
    const std::string fake = "C:\\Users\\mallory\\tool.exe";
    install_program(FT_SETUP_LOG_HELPER, fake);
    std::map<std::string, std::string> real;
    for (const char* name : {"icacls.exe", "schtasks.exe"}) real[name] = fs::read_file(sys32 + "\\" + name).value();
    as_mallory();
    for (const auto& [name, bytes] : real) {
        const std::string program = sys32 + "\\" + name;
        EXPECT_EQ(code_of(win::MoveFileExW(fake, program, win::MOVEFILE_REPLACE_EXISTING)), win::ERROR_ACCESS_DENIED)
            << name;
        EXPECT_EQ(code_of(win::CopyFileExW(fake, program)), win::ERROR_ACCESS_DENIED) << name;
        EXPECT_EQ(code_of(win::MoveFileExW(program, program + ".old", 0)), win::ERROR_ACCESS_DENIED) << name;
        EXPECT_EQ(code_of(win::DeleteFileW(program)), win::ERROR_ACCESS_DENIED) << name;
    }
    EXPECT_EQ(code_of(win::MoveFileExW(sys32, "C:\\Windows\\System32.old", 0)), win::ERROR_ACCESS_DENIED);
    EXPECT_EQ(code_of(win::MoveFileExW("C:\\Windows", "C:\\Windows.old", 0)), win::ERROR_ACCESS_DENIED);
    as_admin();
    ASSERT_EQ(install(), 0u);
    for (const auto& [name, bytes] : real) EXPECT_EQ(fs::read_file(sys32 + "\\" + name).value_or(""), bytes) << name;
    EXPECT_THAT(journal_of("start", "image"), Contains(sys32 + "\\schtasks.exe"));
}

// Another standard user's app runs from the install folder and does not answer the close request:
// its list lets only him and LocalSystem open it, so the elevated run enables the debug privilege,
// as Windows needs, to find and end it; a repair and an uninstall then go through.
TEST_F(Attack, AnotherUsersAppThatStaysOpenIsEndedWithTheDebugPrivilege) {
    as_admin();
    ASSERT_EQ(install(), 0u);
    ASSERT_TRUE(machine::update_settings([](nlohmann::json& s) { s["products"]["ui"]["on_quit"] = "ignore"; }).ok());
    const std::string app = dir + "\\FerntrackerUI.exe";
    for (const std::string job : {"/silent", "/silent /uninstall"}) {
        auto hers = start(app.c_str(), "", {mallory, false});
        ASSERT_EQ(run(job, user(true)), 0u) << job;
        // Ended by then (a wait on the test's clock, which runs ahead, stops one that never ends).
        ASSERT_EQ(win::WaitForSingleObject(hers, 60'000).value_or(win::WAIT_FAILED), win::WAIT_OBJECT_0) << job;
        EXPECT_EQ(exit_code(hers), 1u) << job << ": ended as the close step ends what stays";
        EXPECT_THAT(journal_pids("terminate", "target"), Contains(hers.pid())) << job;
    }
    EXPECT_FALSE(fs::exists(app));
}

// Any user may open the product's service for its status, as the Services console does, and keep
// the handle. The uninstall marks the service for deletion, and Windows removes it only once no
// handle is open: until then no service of its name can be made. The uninstall says the service
// stays; the install after it waits a short while, then stops before it changes anything, saying
// why; once her program has let go, the service is gone and the install goes through.
TEST_F(Attack, AServiceHandleKeptAcrossTheUninstallStopsTheNextInstallUntilLetGo) {
    const std::string holder = "C:\\Tools\\holder.exe";
    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    install_program(FT_SETUP_LOG_HELPER, holder);
    auto hers = start_hers_held(holder, "service");
    as_admin();
    ASSERT_EQ(run("/silent /uninstall", user(true)), 0u);
    const auto uninstall_lines = messages(machine_log());
    EXPECT_THAT(uninstall_lines,
                Contains("the service FerntrackerDaemon is marked for deletion: it will not start again, and goes "
                         "once every program that has it open (the Services console, for one) closes it, or at a "
                         "restart"));
    EXPECT_EQ(uninstall_lines.back(), "done");
    ASSERT_TRUE(registered_daemon().has_value());
    EXPECT_THAT(*registered_daemon(), HasSubstr("\"marked_for_deletion\":true"));

    // What the install must leave as it is: the install folder, the registry, the services and the
    // tasks.
    const auto state = [&] {
        run_as_system();
        std::string out = machine::read_store("registry.json")->dump() + machine::read_store("tasks.json")->dump() +
            win::registered_services()->dump() + (fs::exists(dir) ? " folder:" : " no folder");
        for (const auto& name : product_files()) out += " " + name;
        return out;
    };
    const std::string before = state();
    as_admin();
    EXPECT_EQ(install(), 2u);
    EXPECT_EQ(messages(machine_log()).back(),
              "failed at setup.step.stop.label (rolled back: false): the previous service FerntrackerDaemon is marked "
              "for deletion and goes once every program that has it open (the Services console, for one) closes "
              "it, or at a restart: IO error in winapi call: The specified service has been marked for deletion. (os "
              "error 1072)");
    EXPECT_EQ(state(), before) << "the install changed the machine";

    ASSERT_TRUE(machine::release_pause("held").ok());
    EXPECT_EQ(exit_code(hers), 0u);
    EXPECT_FALSE(registered_daemon().has_value()) << "gone with her handle";
    as_admin();
    ASSERT_EQ(install(), 0u);
    EXPECT_EQ(messages(machine_log()).back(), "done");
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
}

// A first install fails at its last step, and its rollback deletes the service it registered,
// which she opened for its status meanwhile: the service stays, marked for deletion. It counts as
// gone only as Windows has it (it will not start again, and goes once she lets go, or at the
// restart): the run says so, and the rollback is complete; the next install waits for it to go.
TEST_F(Attack, AFirstInstallsRollbackCountsItsServiceGoneAsWindowsDoesWhileAUserHasItOpen) {
    const std::string holder = "C:\\Tools\\holder.exe";
    run_as_system();
    install_program(FT_SETUP_LOG_HELPER, holder);
    ASSERT_TRUE(machine::add_fault({{"op", "reg.set"},
                                    {"match", "*\\Uninstall\\Ferntracker\\HelpLink"},
                                    {"pause", "registered"},
                                    {"error", 5},
                                    {"times", 1}})
                    .ok());
    // The rule that stops the run there fails its call once it goes on.
    auto run = start_paused("/silent", "registered");
    auto hers = start_hers_held(holder, "service");
    ASSERT_TRUE(machine::release_pause("registered").ok());
    EXPECT_EQ(exit_code(run), 1u);
    const auto lines = messages(machine_log());
    EXPECT_THAT(lines,
                Contains(StartsWith("the service FerntrackerDaemon is marked for deletion: it will not start "
                                    "again, and goes once every program that has it open")));
    EXPECT_THAT(lines.back(), StartsWith("failed at setup.step.finish.label (rolled back: true): "));
    ASSERT_TRUE(registered_daemon().has_value());
    EXPECT_THAT(*registered_daemon(), HasSubstr("\"marked_for_deletion\":true"));
    EXPECT_FALSE(version().has_value());
    EXPECT_FALSE(task_registered());

    ASSERT_TRUE(machine::release_pause("held").ok());
    EXPECT_EQ(exit_code(hers), 0u);
    EXPECT_FALSE(registered_daemon().has_value()) << "gone with her handle";
    as_admin();
    ASSERT_EQ(install(), 0u);
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
}

// The setup mutex's name made first by the user, open to all or closed to all: neither turns an
// elevated setup away, nor the administrator's window.
TEST_F(Attack, TheSetupMutexNameMadeFirstTurnsNoSetupAway) {
    win::SecurityDescriptor closed;  // an empty list: nobody but its owner may even look
    closed.control = win::SE_SELF_RELATIVE | win::SE_DACL_PRESENT | win::SE_DACL_PROTECTED;
    closed.dacl = std::vector<std::uint8_t>(win::ACL_HEADER_SIZE);
    ASSERT_TRUE(win::InitializeAcl(*closed.dacl, win::ACL_HEADER_SIZE, win::ACL_REVISION).ok());
    const win::SecurityDescriptor* lists[] = {nullptr, &closed};
    for (const win::SecurityDescriptor* list : lists) {
        SCOPED_TRACE(list ? "closed to all" : "her default list");
        as_mallory();
        auto squat = win::CreateMutexW("Global\\FerntrackerSetup", true, list);
        ASSERT_TRUE(squat.ok());
        ASSERT_FALSE(squat->already_existed());

        // A silent install or update, and a worker run for the window.
        as_admin();
        EXPECT_EQ(install(), 0u);
        auto [received, code] = run_worker("/dir \"" + dir + "\"", user(true));
        EXPECT_EQ(code, 0u);
        EXPECT_THAT(received, HasSubstr("DONE"));
        // The administrator's window shows its own first page, not another setup's.
        forget_user_log();
        EXPECT_EQ(run("", user(false)), 2u);  // no display here: the page is decided, then logged
        EXPECT_THAT(messages(user_log()), Contains(HasSubstr("wizard first page "))) << "the window decided no page";
        EXPECT_THAT(messages(user_log()), Not(Contains("wizard first page 10")));

        // An update cut off: the finish task finishes it.
        run_as_system();
        ASSERT_TRUE(
            fs::write_file(resume + "\\install.json",
                           "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\Program Files\\\\Ferntracker\",\"fresh\":false,"
                           "\"downgrade\":false,\"attempts\":0,\"moved\":[]}")
                .ok());
        mark_run_live(0);
        EXPECT_EQ(run("/resume", system()), 0u);
        EXPECT_THAT(messages(machine_log()), Contains("resume 1.1.8 (attempt 1)"));
        EXPECT_THAT(messages(machine_log()), Not(Contains("resume: another setup is running")));
        EXPECT_EQ(messages(machine_log()).back(), "done");
        EXPECT_FALSE(fs::exists(resume + "\\install.json"));
        ASSERT_TRUE(win::ReleaseMutex(*squat).ok());
    }
}

// Real setups still keep each other out while one runs, and a window still sees it running.
TEST_F(Attack, ElevatedSetupsStillExcludeEachOtherAndTheWindowSeesThem) {
    ASSERT_TRUE(machine::add_fault(
                    {{"op", "create"}, {"match", "*\\resume\\install.json.part"}, {"pause", "running"}, {"times", 1}})
                    .ok());
    auto setup = start_paused("/silent", "running");
    EXPECT_EQ(install(), 4u);
    auto [received, code] = run_worker("/dir \"" + dir + "\"", user(true));
    EXPECT_EQ(code, 4u);
    EXPECT_EQ(received, "FAIL 0 0 0 Another setup is running.\n");
    EXPECT_EQ(run("", user(false)), 2u);
    EXPECT_THAT(messages(user_log()), Contains("wizard first page 10"));
    // The user may look at the running setup's mutex, and keeps her handle.
    as_mallory();
    auto kept = win::OpenMutexW(win::READ_CONTROL | win::MUTANT_QUERY_STATE, false, "Global\\FerntrackerSetup");
    ASSERT_TRUE(kept.ok());
    ASSERT_TRUE(machine::release_pause("running").ok());
    EXPECT_EQ(exit_code(setup), 0u);

    // The setup has ended, though its mutex lives on through her handle: no window takes that
    // for a running setup, and the next setup runs.
    forget_user_log();
    EXPECT_EQ(install(), 0u);
    EXPECT_EQ(run("", user(false)), 2u);
    EXPECT_THAT(messages(user_log()), Not(Contains("wizard first page 10")));
}

// The product locked a folder of the user's and one of the administrators' (its deny-delete entry
// for everyone, recorded in its lock list), and bob locked a folder of his own the same way. The
// user, as its owner, takes her folder's list back, removes the folder and puts a junction to
// bob's folder in its place. The uninstall's release acts on no folder through the junction: bob's
// folder keeps its lock, the log names the link, and the administrators' folder is unlocked.
TEST_F(Attack, TheLockReleaseActsOnNoFolderThroughAJunction) {
    const std::string hers = "C:\\Users\\mallory\\Tracked";
    const std::string bobs = "C:\\Users\\bob\\Kept";
    const std::string plain = "C:\\Data\\Tracked";
    const std::string system(win::LOCAL_SYSTEM_SID), admins(win::ADMINISTRATORS_SID);
    ASSERT_EQ(install(), 0u);
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(hers).ok());
    run_as_system();  // the product's service, and bob's own lock
    ASSERT_TRUE(fs::create_dir_all(bobs).ok());
    ASSERT_TRUE(fs::create_dir_all(plain).ok());
    set_list(hers, true, {mallory, system, admins});
    set_list(bobs, true, {"S-1-5-21-1000-1000-1000-1003", system, admins});
    set_list(plain, true, {system, admins});
    lock_release::State recorded;
    recorded.locks = {{hers, id_of(hers), true}, {plain, id_of(plain), true}};
    ASSERT_TRUE(fs::write_file(data + "\\locks.json", lock_release::serialize_state(recorded)).ok());

    as_mallory();
    set_list(hers, false, {mallory});
    ASSERT_TRUE(win::RemoveDirectoryW(hers).ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW(hers, bobs, true).ok());

    as_admin();
    ASSERT_EQ(run("/silent /uninstall", user(true)), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("lock 1 of 2: failed: " + hers + " is a link"));
    EXPECT_THAT(messages(machine_log()), Contains("lock 2 of 2: removed"));
    run_as_system();
    EXPECT_EQ(list_of(bobs).at(1), lock);
    EXPECT_THAT(list_of(plain), Not(Contains(lock)));
}

}  // namespace
}  // namespace ft::e2e
