// A standard user's ways to turn the elevated setup, or the finish task that runs as LocalSystem,
// against the machine or another user, each scripted as that user would do it on a machine with an
// administrator ("user", who runs the setup elevated) and a standard user ("mallory"): every
// attack fails, and the administrator's install, update, uninstall and finish task still work.
#include "e2e_machine.h"

#include "plat/clock.h"
#include "plat/env.h"
#include "plat/machine.h"
#include "plat/mutex.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "setup/lock_release.h"
#include "setup/secure_folder.h"
#include "setup/service.h"
#include "setup/shell_link.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace ft::e2e {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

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
    // An install (or repair) whose lines the machine's log cannot take (its disk is full as each line
    // is written): they go to the user's own.
    std::uint32_t install_without_machine_log() {
        EXPECT_TRUE(machine::add_fault({{"op", "write"}, {"match", "*\\logs\\setup.log"}, {"error", 112}}).ok());
        const std::uint32_t code = install();
        clear_faults();
        return code;
    }

    // Starts the setup as the administrator and waits until it stops at the pause rule `name`.
    win::ProcessHandle start_paused(const std::string& arguments, const std::string& name) {
        auto process = start(setup_exe, arguments, user(true));
        auto at = machine::wait_for_pause(name, 60'000);
        EXPECT_TRUE(at.ok()) << "the setup never reached the pause " << name;
        return process;
    }

    // Her program started with `arguments`, stopped at its first log line (once it holds what it
    // was told to) until the test releases the pause "held"; the test acts as her from then on.
    win::ProcessHandle start_hers_held(const std::string& program, const std::string& arguments) {
        as_mallory();
        EXPECT_TRUE(
            machine::add_fault({{"op", "create"}, {"match", "C:\\Users\\mallory\\*"}, {"pause", "held"}, {"times", 1}})
                .ok());
        auto process = start(program.c_str(), arguments, {mallory, false});
        EXPECT_TRUE(machine::wait_for_pause("held", 60'000).ok()) << "her program never got to hold anything";
        return process;
    }
    // The administrator's run with `arguments`, cut off (as by a power cut) where it makes the call
    // that `rule` pauses at; the rule is used once and gone afterwards.
    void cut_at(nlohmann::json rule, const std::string& arguments) {
        rule["times"] = 1;
        const std::string pause = rule["pause"];
        ASSERT_TRUE(machine::add_fault(std::move(rule)).ok());
        auto cut = start_paused(arguments, pause);
        kill_elevated();
        (void)exit_code(cut);
        clear_faults();
    }
    // The administrator's first install, cut off as soon as it has registered the product: the
    // finish task and its live record are left to finish it.
    void cut_once_registered() {
        cut_at({{"op", "reg.set"}, {"match", "*\\Uninstall\\Ferntracker\\HelpLink"}, {"pause", "registered"}},
               "/silent");
        ASSERT_TRUE(task_registered());
    }

    // The descriptor read through a handle opened with backup intent, so that the backup
    // privilege, when the test enabled it, lets it be read, as on Windows (the named call asks
    // no backup intent).
    static Result<win::SecurityDescriptor> descriptor_of(const std::string& path, std::uint32_t information) {
        auto handle = TRY(win::CreateFileW(path, win::READ_CONTROL, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                           win::FILE_FLAG_BACKUP_SEMANTICS));
        return win::GetSecurityInfo(handle, win::SE_FILE_OBJECT, information);
    }
    static std::string owner_of(const std::string& path) {
        auto sd = descriptor_of(path, win::OWNER_SECURITY_INFORMATION);
        return sd ? win::ConvertSidToStringSidW(sd->owner).value_or("?") : "(" + sd.error().text() + ")";
    }
    // The list as the machine records it: "protected" or "inherits", then each entry.
    static std::vector<std::string> list_of(const std::string& path) {
        std::vector<std::string> out;
        auto sd = descriptor_of(path, win::DACL_SECURITY_INFORMATION);
        if (!sd || !sd->dacl) return {"(none)"};
        out.push_back(sd->control & win::SE_DACL_PROTECTED ? "protected" : "inherits");
        win::ACL_SIZE_INFORMATION size{};
        (void)win::GetAclInformation(*sd->dacl, &size, sizeof size, win::AclSizeInformation);
        for (std::uint32_t i = 0; i < size.AceCount; ++i) {
            const auto ace = win::GetAce(*sd->dacl, i).value();
            std::ostringstream line;
            line << (win::read_ace_header(ace).AceType == win::ACCESS_ALLOWED_ACE_TYPE ? "allow " : "deny ")
                 << win::ConvertSidToStringSidW(ace.subspan(win::ACCESS_ACE_SID_OFFSET)).value_or("?") << " 0x"
                 << std::hex << win::read_ace_mask(ace) << " flags 0x" << int(win::read_ace_header(ace).AceFlags);
            out.push_back(line.str());
        }
        return out;
    }
    // The product's lock on a folder, as list_of shows it.
    static constexpr const char* lock = "deny S-1-1-0 0x10040 flags 0x3";
    // A protected list: the product's lock first when `locked`, then full control for each of `sids`.
    static void set_list(const std::string& folder, bool locked, const std::vector<std::string>& sids) {
        std::vector<std::uint8_t> acl(512);
        ASSERT_TRUE(win::InitializeAcl(acl, 512, win::ACL_REVISION).ok());
        constexpr std::uint8_t inherit = win::OBJECT_INHERIT_ACE | win::CONTAINER_INHERIT_ACE;
        if (locked) {
            ASSERT_TRUE(win::AddAccessDeniedAceEx(acl, win::ACL_REVISION, inherit, win::DELETE | win::FILE_DELETE_CHILD,
                                                  win::ConvertStringSidToSidW("S-1-1-0").value())
                            .ok());
        }
        for (const auto& sid : sids) {
            ASSERT_TRUE(win::AddAccessAllowedAceEx(acl, win::ACL_REVISION, inherit, win::FILE_ALL_ACCESS,
                                                   win::ConvertStringSidToSidW(sid).value())
                            .ok());
        }
        ASSERT_TRUE(
            win::SetNamedSecurityInfoW(folder, win::SE_FILE_OBJECT,
                                       win::DACL_SECURITY_INFORMATION | win::PROTECTED_DACL_SECURITY_INFORMATION,
                                       std::nullopt, std::span<const std::uint8_t>(acl))
                .ok())
            << folder;
    }
    // The folder's id as the lock list records it.
    static std::string id_of(const std::string& folder) {
        auto handle = lock_release::probe_path(folder);
        return handle ? lock_release::id_text(win::GetFileIdInfo(*handle).value().file_id) : std::string();
    }
    static std::vector<std::string> protected_list() {
        return {"protected", "allow S-1-5-18 0x1f01ff flags 0x3", "allow S-1-5-32-544 0x1f01ff flags 0x3",
                "allow S-1-5-32-545 0x1200a9 flags 0x3"};
    }
    // The resume folder's: the system and the administrators only.
    static std::vector<std::string> resume_list() {
        return {"protected", "allow S-1-5-18 0x1f01ff flags 0x3", "allow S-1-5-32-544 0x1f01ff flags 0x3"};
    }
    // The Win32 code of a call's failure, 0 when it succeeded.
    static std::uint32_t code_of(const Status& done) { return done ? 0u : done.error().win32_code().value_or(0u); }
    // The process ids a kind of journal line names in `field`.
    static std::vector<std::uint32_t> journal_pids(std::string_view kind, std::string_view field) {
        std::vector<std::uint32_t> out;
        if (auto lines = machine::read_journal())
            for (const auto& line : *lines)
                if (line.value("kind", "") == kind) out.push_back(line.value(std::string(field), 0u));
        return out;
    }
    static std::vector<std::string> journal_of(std::string_view kind, std::string_view field) {
        std::vector<std::string> out;
        if (auto lines = machine::read_journal())
            for (const auto& line : *lines)
                if (line.value("kind", "") == kind) out.push_back(line.value(std::string(field), ""));
        return out;
    }
    // The image path the service of the product is registered with, if there is one.
    static std::optional<std::string> registered_daemon() {
        auto services = win::registered_services();
        if (!services || !services->contains("FerntrackerDaemon")) return std::nullopt;
        return (*services)["FerntrackerDaemon"].dump();
    }
    static bool empty_folder(const std::string& path) {
        auto entries = fs::list_directory(path);
        return entries && entries->empty();
    }
    void forget_user_log() {
        const std::string folder = "C:\\Users\\user\\AppData\\Local\\Ferntracker";
        run_as_system();
        if (fs::exists(folder)) {
            ASSERT_TRUE(fs::remove_dir_all(folder).ok());
        }
    }
    // A list giving full control, inherited by everything below, to each of `sids` and no one else.
    static std::vector<std::uint8_t> full_control_for(const std::vector<std::string>& sids) {
        std::vector<std::uint8_t> acl(win::ACL_HEADER_SIZE + 64 * sids.size());
        EXPECT_TRUE(win::InitializeAcl(acl, static_cast<std::uint32_t>(acl.size()), win::ACL_REVISION).ok());
        for (const auto& sid : sids)
            EXPECT_TRUE(win::AddAccessAllowedAceEx(acl, win::ACL_REVISION, 3, win::FILE_ALL_ACCESS,
                                                   win::ConvertStringSidToSidW(sid).value())
                            .ok());
        return acl;
    }
    // Sets `acl` on `path` as its protected list, as its owner may.
    static bool set_protected_list(const std::string& path, std::span<const std::uint8_t> acl) {
        return win::SetNamedSecurityInfoW(path, win::SE_FILE_OBJECT,
                                          win::DACL_SECURITY_INFORMATION | win::PROTECTED_DACL_SECURITY_INFORMATION,
                                          std::nullopt, acl)
            .ok();
    }
    // An administrators' file, made as SYSTEM, that the user may not write: her one entry lets her
    // read and change its attributes, which is what giving it another name (a hard link) needs.
    void plant_admins_file(const std::string& path) {
        run_as_system();
        ASSERT_TRUE(fs::create_dir_all(path.substr(0, path.find_last_of('\\'))).ok());
        ASSERT_TRUE(fs::write_file(path, "admins only").ok());
        std::vector<std::uint8_t> acl(128);
        ASSERT_TRUE(win::InitializeAcl(acl, 128, win::ACL_REVISION).ok());
        for (const auto& sid : {std::string(win::LOCAL_SYSTEM_SID), std::string(win::ADMINISTRATORS_SID)})
            ASSERT_TRUE(win::AddAccessAllowedAceEx(acl, win::ACL_REVISION, 0, win::FILE_ALL_ACCESS,
                                                   win::ConvertStringSidToSidW(sid).value())
                            .ok());
        ASSERT_TRUE(win::AddAccessAllowedAceEx(acl, win::ACL_REVISION, 0,
                                               win::FILE_READ_ATTRIBUTES | win::FILE_WRITE_ATTRIBUTES,
                                               win::ConvertStringSidToSidW(mallory).value())
                        .ok());
        ASSERT_TRUE(win::SetNamedSecurityInfoW(path, win::SE_FILE_OBJECT,
                                               win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION |
                                                   win::PROTECTED_DACL_SECURITY_INFORMATION,
                                               win::ConvertStringSidToSidW(win::ADMINISTRATORS_SID).value(),
                                               std::span<const std::uint8_t>(acl))
                        .ok());
    }
    // Another product's folder, as SYSTEM: its own "uninstall.exe" and a file of one of the
    // product's names.
    void plant_other_product(const std::string& other) {
        run_as_system();
        ASSERT_TRUE(fs::create_dir_all(other).ok());
        ASSERT_TRUE(fs::write_file(other + "\\uninstall.exe", "another product's uninstaller").ok());
        ASSERT_TRUE(fs::write_file(other + "\\Ferntracker.exe", "same name, not ours").ok());
    }
    // The folders the data folder was sent aside to, by the path they have now.
    static std::vector<std::string> asides() {
        std::vector<std::string> out;
        if (auto entries = fs::list_directory("C:\\ProgramData"))
            for (const auto& entry : *entries)
                if (entry.name.starts_with("Ferntracker.untrusted.")) out.push_back("C:\\ProgramData\\" + entry.name);
        return out;
    }
    // A record written by hand stands for a cut run's only with the mark that such a run leaves
    // under HKEY_LOCAL_MACHINE, with the resume runs it has had.
    static void mark_run_live(std::uint32_t attempts) {
        auto key = win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker Setup", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(win::RegSetValueExW(key->key, "ResumeAttempts", win::REG_DWORD, win::reg_dword(attempts)).ok());
    }
    // The test's clock made the host's, as the programs' calendar time is, so that the finish
    // task's start boundary means the same to the ticks of the test (put back after the test).
    static void tick_on_the_hosts_clock() { clock::set(std::make_shared<clock::ScaledClock>(1.0)); }
    // Moves the machine's time on by the finish task's interval `times` times; the task's runs.
    static std::size_t task_runs_over(int times) {
        std::size_t runs = 0;
        for (int i = 0; i < times; ++i) {
            auto ran = machine::advance_time(task_interval_ms);
            EXPECT_TRUE(ran.ok());
            if (ran) runs += ran->size();
        }
        return runs;
    }
    bool victim_intact() {
        run_as_system();
        const bool intact =
            fs::read_file(victim + "\\keep.txt").value_or("") == "keep" && list_of(victim) != protected_list();
        return intact;
    }
};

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

// A product file that she opens for reading without delete sharing, as any user may: the file
// can then be neither renamed nor deleted. The administrator's repair, update or uninstall stops
// before it changes anything, naming the file and her program, and goes through once she lets go.
enum class HeldJob { repair, update, uninstall };
struct HeldFileCase {
    const char* name;
    HeldJob job;
    const char* file;
};
void PrintTo(const HeldFileCase& c, std::ostream* out) { *out << c.name; }

class HeldProductFile : public Attack, public ::testing::WithParamInterface<HeldFileCase> {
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

    // Her program holding the file, stopped at its first log line until the test lets it end.
    win::ProcessHandle hold(const std::string& file) {
        run_as_system();
        install_program(FT_SETUP_LOG_HELPER, holder);
        return start_hers_held(holder, "hold \"" + file + "\" read");
    }
    void let_go(win::ProcessHandle& process) {
        ASSERT_TRUE(machine::release_pause("held").ok());
        EXPECT_EQ(exit_code(process), 0u);
    }
};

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
    run_as_system();  // the product's service, locking bob's folder
    ASSERT_TRUE(fs::create_dir_all(bobs).ok());
    set_list(
        bobs, true,
        {"S-1-5-21-1000-1000-1000-1003", std::string(win::LOCAL_SYSTEM_SID), std::string(win::ADMINISTRATORS_SID)});
    lock_release::State recorded;
    recorded.locks = {{bobs, id_of(bobs), true}};
    ASSERT_TRUE(fs::write_file(data + "\\locks.json", lock_release::serialize_state(recorded)).ok());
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

// The administrator's first install into C:\Ferntracker, where every user may make folders, fails
// after its service (LocalSystem, automatic start) was registered there, and the service control
// manager refuses to delete it. The rollback says so, in the log and by the exit code, and the
// folder it made stays, empty and the administrators' own, while the service names it: the user
// cannot put her program where the service looks, and LocalSystem runs nothing of hers, not even
// after a restart. Once the manager lets go, the next install into the folder goes through.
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
    EXPECT_THAT(run_by_system, ::testing::Each(Not(StartsWith("c:\\ferntracker\\"))));

    clear_faults();
    as_admin();
    EXPECT_EQ(install(" /dir " + folder), 0u);
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
}

// An administrator copied the data folder back from another machine before the first install, to
// drop the settings in: made plainly under ProgramData, it and its empty resume folder carry
// ProgramData's list, which lets every user add to them and write their attributes. A standard
// user opens the resume folder with write-attributes and keeps the handle: a handle keeps its
// rights whatever list the folder is given later, and write-attributes is all that setting a
// mount point on an empty folder asks of it. Nothing of that is taken over in place: the data
// folder must go aside whole, which her open below it refuses (any open below a folder pins it on
// Windows), so every run stops before it writes there, also once she has turned the resume folder
// into a junction to a folder of hers; once she lets go, the folder goes aside, settings and all,
// junction inside, and is made anew, and nothing was ever written through the junction.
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

    const auto nothing_taken_over = [&] {
        EXPECT_TRUE(asides().empty());
        EXPECT_NE(list_of(data), protected_list());
        EXPECT_EQ(fs::read_file(data + "\\config.toml").value_or(""), settings);
        const auto in_hers = fs::list_directory(hers);
        ASSERT_TRUE(in_hers.ok());
        EXPECT_TRUE(in_hers->empty());
    };
    as_admin();
    EXPECT_EQ(install(), 2u);
    nothing_taken_over();

    as_mallory();
    ASSERT_TRUE(win::DeviceIoControl(*kept, win::FSCTL_SET_REPARSE_POINT,
                                     win::mount_point_reparse_buffer("\\??\\" + hers, hers), {})
                    .ok());
    as_admin();
    EXPECT_EQ(install(), 2u);
    nothing_taken_over();

    ASSERT_TRUE(win::CloseHandle(*kept).ok());
    as_admin();
    ASSERT_EQ(install(), 0u);
    run_as_system();
    const auto place = win::GetFileAttributesExW(resume);
    ASSERT_TRUE(place.ok()) << place.error().text();
    EXPECT_FALSE(place->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(list_of(resume), resume_list());
    EXPECT_EQ(list_of(data), protected_list());
    ASSERT_EQ(asides().size(), 1u);
    EXPECT_THAT(messages(machine_log()), Contains(data + " moved to " + asides()[0] + " and made anew"));
    EXPECT_EQ(fs::read_file(asides()[0] + "\\config.toml").value_or(""), settings);
    const auto in_hers = fs::list_directory(hers);
    ASSERT_TRUE(in_hers.ok());
    EXPECT_TRUE(in_hers->empty());
}

}  // namespace
}  // namespace ft::e2e
