// A standard user's ways to turn the elevated setup, or the finish task that runs as LocalSystem,
// against the machine or another user, each scripted as that user would do it on a machine with an
// administrator ("user", who runs the setup elevated) and a standard user ("mallory"): every
// attack fails, and the administrator's install, update, uninstall and finish task still work.
#include "e2e_machine.h"

#include "plat/env.h"
#include "plat/machine.h"
#include "plat/mutex.h"
#include "plat/registry.h"
#include "plat/security.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace ft::e2e {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string mallory = "S-1-5-21-1000-1000-1000-1002";

class Attack : public SetupMachine {
protected:
    const std::string dir = "C:\\Program Files\\Ferntracker";
    const std::string data = "C:\\ProgramData\\Ferntracker";
    const std::string resume = "C:\\ProgramData\\Ferntracker\\resume";
    // Another user's folder with a file only he (and the administrators) may change.
    const std::string victim = "C:\\Users\\bob\\Documents";

    machine::MachineSpec spec() const override {
        machine::MachineSpec s;
        s.users.push_back({"mallory", mallory});
        s.users.push_back({"bob", "S-1-5-21-1000-1000-1000-1003"});
        return s;
    }
    void SetUp() override {
        SetupMachine::SetUp();
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", "100").ok());
        run_as_system();
        ASSERT_TRUE(fs::create_dir_all(victim).ok());
        ASSERT_TRUE(fs::write_file(victim + "\\keep.txt", "keep").ok());
    }
    void TearDown() override {
        (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", std::nullopt);
        SetupMachine::TearDown();
    }

    // The test acts as the standard user from here on (until it acts as someone else).
    void as_mallory() { run_as(mallory, false); }
    void as_admin() { run_as_user(true); }

    std::uint32_t install(const std::string& extra = "") { return run("/silent" + extra, user(true)); }

    // Starts the setup as the administrator and waits until it stops at the pause rule `name`.
    win::ProcessHandle start_paused(const std::string& arguments, const std::string& name) {
        auto process = start(setup_exe, arguments, user(true));
        auto at = machine::wait_for_pause(name, 60'000);
        EXPECT_TRUE(at.ok()) << "the setup never reached the pause " << name;
        return process;
    }

    static std::string owner_of(const std::string& path) {
        auto sd = win::GetNamedSecurityInfoW(path, win::SE_FILE_OBJECT, win::OWNER_SECURITY_INFORMATION);
        return sd ? win::ConvertSidToStringSidW(sd->owner).value_or("?") : "(" + sd.error().text() + ")";
    }
    // The list as the machine records it: "protected" or "inherits", then each entry.
    static std::vector<std::string> list_of(const std::string& path) {
        std::vector<std::string> out;
        auto sd = win::GetNamedSecurityInfoW(path, win::SE_FILE_OBJECT, win::DACL_SECURITY_INFORMATION);
        if (!sd || !sd->dacl) return {"(none)"};
        out.push_back(sd->control & win::SE_DACL_PROTECTED ? "protected" : "inherits");
        win::ACL_SIZE_INFORMATION size{};
        (void)win::GetAclInformation(*sd->dacl, &size, sizeof size, win::AclSizeInformation);
        for (std::uint32_t i = 0; i < size.AceCount; ++i) {
            const auto ace = win::GetAce(*sd->dacl, i).value();
            std::ostringstream line;
            line << (win::read_ace_header(ace).AceType == win::ACCESS_ALLOWED_ACE_TYPE ? "allow " : "deny ")
                 << win::ConvertSidToStringSidW(ace.subspan(win::ACCESS_ACE_SID_OFFSET)).value_or("?") << " 0x" << std::hex
                 << win::read_ace_mask(ace) << " flags 0x" << int(win::read_ace_header(ace).AceFlags);
            out.push_back(line.str());
        }
        return out;
    }
    static std::vector<std::string> protected_list() {
        return {"protected", "allow S-1-5-18 0x1f01ff flags 0x3", "allow S-1-5-32-544 0x1f01ff flags 0x3",
                "allow S-1-5-32-545 0x1200a9 flags 0x3"};
    }
    static std::vector<std::string> journal_of(std::string_view kind, std::string_view field) {
        std::vector<std::string> out;
        if (auto lines = machine::read_journal())
            for (const auto& line : *lines)
                if (line.value("kind", "") == kind) out.push_back(line.value(std::string(field), ""));
        return out;
    }
    static std::string host_bytes(const char* path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void forget_user_log() {
        const std::string folder = "C:\\Users\\user\\AppData\\Local\\Ferntracker";
        run_as_system();
        if (fs::exists(folder)) {
            ASSERT_TRUE(fs::remove_dir_all(folder).ok());
        }
    }
    bool victim_intact() {
        run_as_system();
        const bool intact = fs::read_file(victim + "\\keep.txt").value_or("") == "keep" &&
                            list_of(victim) != protected_list();
        return intact;
    }
};

// A folder the user made before the first install, with files the finish task would trust.
TEST_F(Attack, APreMadeDataFolderIsTakenBackWhole) {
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
    for (const auto& folder : {data, resume}) {
        EXPECT_EQ(owner_of(folder), "S-1-5-32-544") << folder;
        EXPECT_EQ(list_of(folder), protected_list()) << folder;
    }
    // What she planted is gone; nothing left below is hers.
    EXPECT_FALSE(fs::exists(data + "\\config.toml"));
    EXPECT_FALSE(fs::exists(resume + "\\install.json"));
    EXPECT_FALSE(fs::exists(resume + "\\Ferntracker-Setup.exe"));
    // She can neither write there nor make the folder hers again.
    as_mallory();
    EXPECT_FALSE(fs::write_file(resume + "\\install.json", "{}").ok());
    EXPECT_FALSE(win::CreateFileW(data, win::WRITE_DAC, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                  win::FILE_FLAG_BACKUP_SEMANTICS).ok());
    as_admin();
    EXPECT_EQ(install(), 0u);  // a repair over the taken-back folder
}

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
    const std::string forged = "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\Users\\\\mallory\\\\evil\",\"fresh\":false,"
                               "\"downgrade\":false,\"attempts\":3,\"moved\":[]}";
    run_as_system();
    ASSERT_TRUE(fs::write_file(resume + "\\install.json", forged).ok());
    EXPECT_EQ(run("/resume", system()), 0u);
    EXPECT_THAT(journal_of("start", "image"), Not(Contains(evil + "\\FerntrackerDaemon.exe")));
    EXPECT_THAT(messages(machine_log()), Contains("resume: nothing to finish"));

    // The same record naming the install folder (in another case) is finished.
    std::string own = forged;
    own.replace(own.find("C:\\\\Users\\\\mallory\\\\evil"), std::string("C:\\\\Users\\\\mallory\\\\evil").size(),
                "c:\\\\program files\\\\FERNTRACKER");
    ASSERT_TRUE(fs::write_file(resume + "\\install.json", own).ok());
    EXPECT_EQ(run("/resume", system()), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("resume: attempts used up, starting what is in the folder"));
}

// The user renames the running setup in her Downloads and puts another program in its place
// before the resume copy is made: the copy the finish task would run is still the running program.
TEST_F(Attack, TheSetupCopyIsTheRunningProgramNotWhatItsNameLeadsToLater) {
    ASSERT_TRUE(machine::add_fault({{"op", "create"}, {"match", "*\\resume\\Ferntracker-Setup.exe.part"},
                                    {"pause", "copy"}, {"times", 1}})
                    .ok());
    ASSERT_TRUE(machine::add_fault({{"op", "create"}, {"match", "*\\resume\\finish-install.xml"}, {"pause", "copied"},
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
    EXPECT_THAT(messages(machine_log()), Contains("folder refused: files can't be renamed or deleted there"));
    EXPECT_FALSE(fs::exists("C:\\Apps\\Ferntracker\\FerntrackerDaemon.exe"));
    EXPECT_EQ(install(), 0u);
}

// The user swaps the data folder for a link to another user's folder while the elevated run is
// about to set its list: the list goes to the folder the run opened, and the swap itself fails.
TEST_F(Attack, ASwapInTheMiddleOfSettingTheListChangesNothingElse) {
    as_mallory();
    ASSERT_TRUE(fs::create_dir_all(data).ok());
    ASSERT_TRUE(machine::add_fault({{"op", "acl.set"}, {"match", "*\\ProgramData\\Ferntracker"},
                                    {"pause", "acl"}, {"times", 1}})
                    .ok());
    auto setup = start_paused("/silent", "acl");
    as_mallory();
    const auto moved = win::MoveFileExW(data, "C:\\ProgramData\\Mine", 0);
    EXPECT_FALSE(moved.ok());
    if (moved) (void)win::CreateSymbolicLinkW(data, victim, true);
    ASSERT_TRUE(machine::release_pause("acl").ok());
    EXPECT_EQ(exit_code(setup), 0u);
    EXPECT_TRUE(victim_intact());
    EXPECT_EQ(list_of(data), protected_list());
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

// A user who could hold the setup mutex would keep every setup out: she cannot open it.
TEST_F(Attack, TheSetupMutexOpensOnlyToAdministratorsAndTheSystem) {
    ASSERT_TRUE(machine::add_fault({{"op", "create"}, {"match", "*\\resume\\install.json.part"}, {"pause", "mutex"},
                                    {"times", 1}})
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

// An uninstall told to act on another folder leaves it alone.
TEST_F(Attack, UninstallActsOnTheRegisteredFolderOnly) {
    ASSERT_EQ(install(), 0u);
    const std::string other = "C:\\Program Files\\Other";
    run_as_system();
    ASSERT_TRUE(fs::create_dir_all(other).ok());
    ASSERT_TRUE(fs::write_file(other + "\\uninstall.exe", "another product's uninstaller").ok());
    ASSERT_TRUE(fs::write_file(other + "\\Ferntracker.exe", "same name, not ours").ok());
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
        ASSERT_TRUE(fs::write_file(resume + "\\install.json",
                                   "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\Program Files\\\\Ferntracker\",\"fresh\":false,"
                                   "\"downgrade\":false,\"attempts\":0,\"moved\":[]}")
                        .ok());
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
    ASSERT_TRUE(machine::add_fault({{"op", "create"}, {"match", "*\\resume\\install.json.part"}, {"pause", "running"},
                                    {"times", 1}})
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

}  // namespace
}  // namespace ft::e2e
