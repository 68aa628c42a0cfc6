// The attack tests' machine: an administrator ("user", who runs the setup elevated), a standard
// user ("mallory") who attacks it, and another user ("bob") whose folder she aims at. Each attack is
// scripted as that user would do it on a fresh machine: every attack fails, and the administrator's
// install, update, uninstall and finish task still work.
#pragma once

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

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

inline const std::string mallory = "S-1-5-21-1000-1000-1000-1002";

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
    // was told to) until the test releases the pause `pause`; the test acts as her from then on.
    win::ProcessHandle start_hers_held(const std::string& program, const std::string& arguments,
                                       const std::string& pause = "held") {
        as_mallory();
        EXPECT_TRUE(
            machine::add_fault({{"op", "create"}, {"match", "C:\\Users\\mallory\\*"}, {"pause", pause}, {"times", 1}})
                .ok());
        auto process = start(program.c_str(), arguments, {mallory, false});
        EXPECT_TRUE(machine::wait_for_pause(pause, 60'000).ok()) << "her program never got to hold anything";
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
    // The product's service, as LocalSystem, locks bob's folder `bobs` (made with a list of his) and
    // records the lock under the product's key: the lock list naming it, to be written where the
    // test wants it.
    std::string lock_bobs_folder(const std::string& bobs) {
        run_as_system();
        EXPECT_TRUE(fs::create_dir_all(bobs).ok());
        set_list(
            bobs, true,
            {"S-1-5-21-1000-1000-1000-1003", std::string(win::LOCAL_SYSTEM_SID), std::string(win::ADMINISTRATORS_SID)});
        lock_release::State recorded;
        recorded.locks = {{bobs, id_of(bobs), true}};
        const std::string list = lock_release::serialize_state(recorded);
        EXPECT_TRUE(lock_release::record_lock_list(list).ok());
        return list;
    }
    // The service writes its lock list, as it does: the record first, then the file.
    void service_writes_locks(const std::string& list) {
        run_as_system();
        ASSERT_TRUE(lock_release::record_lock_list(list).ok());
        ASSERT_TRUE(fs::write_file(data + "\\locks.json", list).ok());
    }
    // The administrator's grant of `rights` to Users on the data folder and all below it, as the
    // machine's icacls gives it.
    void grant_users(const std::string& rights) { icacls("/grant *S-1-5-32-545:(OI)(CI)" + rights); }
    // ... and takes it back (with the product's own read grant to Users, as icacls /remove:g does).
    void take_users_grant_back() { icacls("/remove:g *S-1-5-32-545"); }
    void icacls(const std::string& arguments) {
        as_admin();
        auto process = start("C:\\Windows\\System32\\icacls.exe", "\"" + data + "\" " + arguments, user(true));
        ASSERT_EQ(exit_code(process), 0u) << arguments;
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

}  // namespace ft::e2e
