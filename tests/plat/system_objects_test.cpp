// Windows' own objects on a fresh machine: the lists of its own folders, and who may open a
// running program for which rights.
#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/helper_program.h"
#include "plat/machine.h"
#include "plat/pipe.h"
#include "plat/process.h"
#include "plat/security.h"
#include "plat/testing/sim_machine.h"
#include "plat/token.h"

#include <gtest/gtest.h>

#include "outcome_checks.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ft {
namespace {
namespace system_objects {

using namespace win;
using namespace plat_checks;

using plat_test::kHelper;

const std::string user_a = "S-1-5-21-1000-1000-1000-1001";
const std::string user_b = "S-1-5-21-1000-1000-1000-1002";
constexpr std::optional<std::uint32_t> ok = std::nullopt;
constexpr std::optional<std::uint32_t> denied = ERROR_ACCESS_DENIED;

enum class Who { user, other_user, admin, system, trusted_installer };

class SystemObjects : public ft::testing::SimMachine {
protected:
    machine::MachineSpec spec() const override {
        machine::MachineSpec s;
        s.users.push_back({"other", user_b});
        return s;
    }
    void SetUp() override {
        SimMachine::SetUp();
        // The programs Windows ships, put in place as the machine's own making puts them.
        install_program(FT_PLAT_HELPER, kHelper);
        install_program(FT_PLAT_HELPER, "C:\\Windows\\System32\\icacls.exe");
        install_program(FT_PLAT_HELPER, "C:\\Windows\\System32\\schtasks.exe");
        run_as_system();
        put_file("C:\\Windows\\System32\\config\\systemprofile\\AppData\\Local\\service.log", "system's");
        ASSERT_TRUE(fs::create_dir_all("C:\\Work").ok());
        run_as_user(false);
    }
    void act_as(Who who) {
        switch (who) {
        case Who::user: run_as_user(false); break;
        case Who::other_user: run_as(user_b, false); break;
        case Who::admin: run_as_user(true); break;
        case Who::system: run_as_system(); break;
        case Who::trusted_installer: run_as(TRUSTED_INSTALLER_SID, true); break;
        }
    }
};

// What each identity may do in Windows' own folders. The lists follow a fresh Windows 10's: the
// Windows 10 STIG's check of the default permissions of C:\ (users: read and execute, and add a
// folder in the root itself; Authenticated Users modify below it) and of C:\Windows (TrustedInstaller
// full control, SYSTEM and Administrators modify on the folder and full control below it, Users
// read and execute, CREATOR OWNER full control below), the same on System32; C:\Users and its
// Public folder as icacls shows them (SYSTEM and Administrators full control, users read); the
// registry's folder and LocalSystem's profile SYSTEM's and the Administrators' alone.
TEST_F(SystemObjects, OnlyTheSystemTrustedInstallerAndTheAdministratorsChangeWindowsOwnFolders) {
    const std::string sys32 = "C:\\Windows\\System32";
    const std::string profile = sys32 + "\\config\\systemprofile";
    struct Case {
        const char* what;
        Who who;
        std::function<Status()> act;
        std::optional<std::uint32_t> expected;
    };
    auto create_file = [](std::string path) { return [path] { return fs::write_file(path, "x"); }; };
    auto create_folder = [](std::string path) { return [path] { return CreateDirectoryW(path); }; };
    auto open = [](std::string path, std::uint32_t access) {
        return [path, access]() -> Status {
            TRY(CreateFileW(path, access, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
            return success();
        };
    };
    auto move = [](std::string from, std::string to, std::uint32_t flags = 0) {
        return [from, to, flags] { return MoveFileExW(from, to, flags); };
    };
    const Case cases[] = {
        // C:\: users add folders, not files; in a folder of their own they change what they like.
        {"a file in the drive root", Who::user, create_file("C:\\evil.exe"), denied},
        {"a folder in the drive root", Who::user, create_folder("C:\\Mine"), ok},
        {"a file in a folder of the drive root", Who::other_user, create_file("C:\\Work\\b.txt"), ok},
        {"a file in the drive root, elevated", Who::admin, create_file("C:\\setup.log"), ok},
        // System32: the elevated run starts icacls.exe and schtasks.exe from there.
        {"a new program in System32", Who::user, create_file(sys32 + "\\evil.exe"), denied},
        {"a folder in System32", Who::user, create_folder(sys32 + "\\Mine"), denied},
        {"icacls.exe written over", Who::user, open(sys32 + "\\icacls.exe", FILE_WRITE_DATA), denied},
        {"icacls.exe opened for delete", Who::user, open(sys32 + "\\icacls.exe", DELETE), denied},
        {"icacls.exe replaced by her own", Who::user,
         move("C:\\Work\\b.txt", sys32 + "\\icacls.exe", MOVEFILE_REPLACE_EXISTING), denied},
        {"schtasks.exe renamed aside", Who::user, move(sys32 + "\\schtasks.exe", sys32 + "\\schtasks.old"), denied},
        {"schtasks.exe deleted", Who::user, [&] { return DeleteFileW(sys32 + "\\schtasks.exe"); }, denied},
        {"System32 renamed aside", Who::user, move(sys32, "C:\\Windows\\System32.old"), denied},
        {"System32's list changed", Who::user, open(sys32, WRITE_DAC), denied},
        {"a file in C:\\Windows", Who::user, create_file("C:\\Windows\\evil.exe"), denied},
        {"icacls.exe read and run", Who::user, open(sys32 + "\\icacls.exe", FILE_READ_DATA | FILE_EXECUTE), ok},
        {"a new program in System32, elevated", Who::admin, create_file(sys32 + "\\tool.exe"), ok},
        {"a folder in System32, elevated", Who::admin, create_folder(sys32 + "\\Tools"), ok},
        {"schtasks.exe written over, elevated", Who::admin, open(sys32 + "\\schtasks.exe", FILE_WRITE_DATA), ok},
        // Modify on the folder itself leaves its list to TrustedInstaller, its owner.
        {"System32's list changed, elevated", Who::admin, open(sys32, WRITE_DAC), denied},
        {"a file in C:\\Windows, as LocalSystem", Who::system, create_file("C:\\Windows\\system.dat"), ok},
        {"System32's list changed by TrustedInstaller", Who::trusted_installer, open(sys32, WRITE_DAC), ok},
        // The machine's temporary folder takes users' files.
        {"a file in C:\\Windows\\Temp", Who::user, create_file("C:\\Windows\\Temp\\a.tmp"), ok},
        // LocalSystem's profile.
        {"a file in LocalSystem's temporary folder", Who::user, create_file(profile + "\\AppData\\Local\\Temp\\x.exe"),
         denied},
        {"a file of LocalSystem's profile read", Who::user,
         open(profile + "\\AppData\\Local\\service.log", FILE_READ_DATA), denied},
        {"a folder in LocalSystem's roaming folder", Who::user, create_folder(profile + "\\AppData\\Roaming\\Mine"),
         denied},
        {"a file in LocalSystem's temporary folder, as LocalSystem", Who::system,
         create_file(profile + "\\AppData\\Local\\Temp\\x.tmp"), ok},
        {"a file of LocalSystem's profile read, elevated", Who::admin,
         open(profile + "\\AppData\\Local\\service.log", FILE_READ_DATA), ok},
        // C:\Users and the Public profile.
        {"a folder in C:\\Users", Who::user, create_folder("C:\\Users\\newcomer"), denied},
        {"a file in C:\\Users", Who::user, create_file("C:\\Users\\desktop.ini"), denied},
        {"the Public profile renamed", Who::user, move("C:\\Users\\Public", "C:\\Users\\Public.old"), denied},
        {"a file in the Public profile", Who::user, create_file("C:\\Users\\Public\\a.txt"), denied},
        {"another user's profile renamed", Who::user, move("C:\\Users\\other", "C:\\Users\\other.old"), denied},
        {"C:\\Users read", Who::user, open("C:\\Users", FILE_LIST_DIRECTORY), ok},
        {"a file in the Public profile, elevated", Who::admin, create_file("C:\\Users\\Public\\b.txt"), ok},
        {"a folder in C:\\Users, elevated", Who::admin, create_folder("C:\\Users\\newcomer"), ok},
        // A user's own profile stays his.
        {"a file in her own profile", Who::user, create_file("C:\\Users\\user\\Documents\\a.txt"), ok},
    };
    for (const auto& c : cases) {
        act_as(c.who);
        EXPECT_EQ(code(c.act()), c.expected) << c.what;
    }
    // Nothing a user tried reached the programs the elevated run starts.
    EXPECT_TRUE(fs::exists(sys32 + "\\schtasks.exe"));
    EXPECT_FALSE(fs::exists(sys32 + "\\schtasks.old"));
    EXPECT_NE(fs::read_file(sys32 + "\\icacls.exe").value_or("x"), "x");
}

// Who may open a running program for which rights (OpenProcess: the rights asked are checked
// against the process's security descriptor, whose lists come from its maker's token, unless the
// caller enabled SeDebugPrivilege; Process Security and Access Rights; mandatory integrity
// control: a process's label keeps callers of a lower level from writing or reading it).
TEST_F(SystemObjects, OpenProcessChecksTheRightsAskedAgainstTheProgramsList) {
    struct Running {
        Who who;
        ProcessHandle process;
    };
    std::vector<Running> running;
    for (Who who : {Who::user, Who::other_user, Who::admin, Who::system}) {
        act_as(who);
        const std::string ready = "C:\\Work\\ready-" + std::to_string(running.size());
        auto p = CreateProcessW(kHelper, cmdline::build({kHelper, "sleep", ready}), CREATE_NO_WINDOW);
        ASSERT_TRUE(p.ok()) << p.error().text();
        for (int i = 0; i < 10'000 && !fs::exists(ready); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        running.push_back({who, std::move(*p)});
    }
    auto pid_of = [&](Who who) {
        for (const auto& r : running)
            if (r.who == who) return r.process.pid();
        return 0u;
    };
    struct Case {
        Who caller;
        bool debug;  // SeDebugPrivilege enabled
        Who target;
        std::uint32_t access;
        std::optional<std::uint32_t> expected;
        const char* why;
    };
    const Case cases[] = {
        {Who::user, false, Who::user, PROCESS_TERMINATE, ok, "her own program's list grants her everything"},
        {Who::user, false, Who::other_user, PROCESS_TERMINATE, denied, "another user's grants only him and the system"},
        {Who::user, false, Who::other_user, PROCESS_QUERY_LIMITED_INFORMATION, denied, "not even its name"},
        {Who::user, false, Who::admin, PROCESS_TERMINATE, denied, "an elevated program's grants the administrators"},
        {Who::user, false, Who::admin, PROCESS_VM_WRITE, denied, "no write up"},
        {Who::user, false, Who::admin, PROCESS_VM_READ, denied, "no read up, though her logon may read it"},
        {Who::user, false, Who::admin, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, ok,
         "her logon may wait on her elevated program and ask its name"},
        {Who::user, false, Who::system, PROCESS_TERMINATE, denied, "the service's grants the system"},
        {Who::user, false, Who::system, SYNCHRONIZE, denied, "and the administrators only to read"},
        {Who::user, true, Who::admin, PROCESS_TERMINATE, denied, "a standard user holds no debug privilege"},
        {Who::admin, false, Who::user, PROCESS_TERMINATE, ok, "her elevated token still has her user"},
        {Who::admin, false, Who::admin, PROCESS_TERMINATE, ok, "the administrators' program"},
        {Who::admin, false, Who::other_user, PROCESS_TERMINATE, denied,
         "another user's program grants no administrator"},
        {Who::admin, false, Who::other_user, PROCESS_QUERY_LIMITED_INFORMATION, denied, "not even its name"},
        {Who::admin, false, Who::system, PROCESS_TERMINATE, denied, "the service's grants the administrators no end"},
        {Who::admin, false, Who::system, PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, ok, "but read and wait"},
        {Who::admin, false, Who::system, PROCESS_VM_READ, denied, "below the system's level: no read up"},
        {Who::admin, true, Who::other_user, PROCESS_TERMINATE, ok, "the debug privilege overrides the list"},
        {Who::admin, true, Who::system, PROCESS_ALL_ACCESS, ok, "and the level"},
        {Who::system, false, Who::other_user, PROCESS_TERMINATE, ok, "every program's list grants the system"},
        {Who::system, false, Who::admin, PROCESS_ALL_ACCESS, ok, "an elevated one's too"},
        {Who::other_user, false, Who::other_user, PROCESS_TERMINATE, ok, "his own"},
        {Who::other_user, false, Who::user, PROCESS_TERMINATE, denied, "hers is not his"},
    };
    for (const auto& c : cases) {
        act_as(c.caller);
        if (c.debug) {
            const LUID_AND_ATTRIBUTES debug{LookupPrivilegeValueW(SE_DEBUG_NAME).value(), SE_PRIVILEGE_ENABLED};
            ASSERT_TRUE(AdjustTokenPrivileges(std::span(&debug, 1)).ok());
        }
        EXPECT_EQ(code(OpenProcess(c.access, pid_of(c.target))), c.expected) << c.why;
    }
    // The privilege acts only once enabled: holding it is not enough.
    act_as(Who::admin);
    EXPECT_EQ(code(OpenProcess(PROCESS_TERMINATE, pid_of(Who::other_user))), denied);
}

// A handle keeps the rights it was opened with and no more: each call on it needs its own
// (TerminateProcess: PROCESS_TERMINATE; WaitForSingleObject: SYNCHRONIZE; GetExitCodeProcess:
// PROCESS_QUERY_INFORMATION or PROCESS_QUERY_LIMITED_INFORMATION).
TEST_F(SystemObjects, AProcessHandleServesOnlyTheRightsItWasOpenedWith) {
    auto p = CreateProcessW(kHelper, cmdline::build({kHelper, "sleep", "C:\\Work\\ready"}), CREATE_NO_WINDOW);
    ASSERT_TRUE(p.ok());
    auto query = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, p->pid());
    ASSERT_TRUE(query.ok());
    EXPECT_EQ(code(TerminateProcess(*query, 1)), denied);
    EXPECT_EQ(code(WaitForSingleObject(*query, 0)), denied);
    EXPECT_EQ(GetExitCodeProcess(*query).value_or(0), STILL_ACTIVE);
    EXPECT_EQ(QueryFullProcessImageNameW(*query).value_or(""), kHelper);
    auto terminate = OpenProcess(PROCESS_TERMINATE, p->pid());
    ASSERT_TRUE(terminate.ok());
    EXPECT_EQ(code(GetExitCodeProcess(*terminate)), denied);
    EXPECT_EQ(code(WaitForSingleObject(*terminate, 0)), denied);
    EXPECT_TRUE(TerminateProcess(*terminate, 3).ok());
    // The handle CreateProcessW gave its maker has every right.
    EXPECT_EQ(WaitForSingleObject(*p, INFINITE).value_or(WAIT_FAILED), WAIT_OBJECT_0);
    EXPECT_EQ(GetExitCodeProcess(*p).value_or(0), 3u);
}

// "runas" from a standard user's program: the elevated program is the administrators'; the
// handle handed back lets her wait for it and read its exit code, not end it.
TEST_F(SystemObjects, TheHandleOfAnElevatedStartLetsTheUnelevatedCallerWaitButNotEnd) {
    auto elevated = ShellExecuteExW("runas", kHelper, "sleep C:\\Work\\ready");
    ASSERT_TRUE(elevated.ok()) << elevated.error().text();
    EXPECT_EQ(WaitForSingleObject(*elevated, 0).value_or(WAIT_FAILED), WAIT_TIMEOUT);
    EXPECT_EQ(code(TerminateProcess(*elevated, 1)), denied);
    EXPECT_EQ(GetExitCodeProcess(*elevated).value_or(0), STILL_ACTIVE);
    run_as_user(true);
    auto opened = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, elevated->pid());
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(TerminateProcess(*opened, 1).ok());
    EXPECT_EQ(WaitForSingleObject(*opened, INFINITE).value_or(WAIT_FAILED), WAIT_OBJECT_0);
}

// Who may open a pipe for which rights. CreateNamedPipeW and "Named Pipe Security and Access
// Rights": a client's CreateFile is checked against the pipe's DACL for the rights it asks; a pipe
// made without a descriptor gets a default one that grants full control to LocalSystem, the
// administrators and the creator owner, and read access to Everyone and the anonymous account.
// A name nobody serves is not found, whatever list a server of it had before.
TEST_F(SystemObjects, APipesListDecidesWhoOpensItForWhat) {
    const std::string name = "\\\\.\\pipe\\Listed";
    // The worker pipe's kind of list: its user and the administrators, nobody else.
    const std::string users_and_admins = "D:P(A;;GA;;;" + user_sid() + ")(A;;GA;;;BA)";
    struct Case {
        Who creator;
        std::string sddl;  // empty: the default list
        Who opener;
        std::uint32_t access;
        std::optional<std::uint32_t> expected;
        const char* why;
    };
    const Case cases[] = {
        {Who::user, "", Who::user, GENERIC_WRITE, ok, "the default list: its owner has full control"},
        {Who::user, "", Who::other_user, GENERIC_READ, ok, "and Everyone may read"},
        {Who::user, "", Who::other_user, GENERIC_WRITE, denied, "but not write"},
        {Who::user, "", Who::other_user, GENERIC_READ | GENERIC_WRITE, denied, "every right asked must be granted"},
        {Who::user, "", Who::admin, GENERIC_WRITE, ok, "the administrators have full control"},
        {Who::user, "", Who::system, GENERIC_ALL, ok, "and so has LocalSystem"},
        {Who::admin, "", Who::user, GENERIC_WRITE, denied, "an elevated maker's pipe is the administrators'"},
        {Who::admin, "", Who::user, GENERIC_READ, ok, "which she may still read"},
        {Who::user, users_and_admins, Who::user, GENERIC_WRITE, ok, "a list naming her"},
        {Who::user, users_and_admins, Who::admin, GENERIC_WRITE, ok, "and the administrators"},
        {Who::user, users_and_admins, Who::other_user, GENERIC_WRITE, denied, "naming nobody else"},
        {Who::user, users_and_admins, Who::other_user, GENERIC_READ, denied, "not even to read"},
        {Who::user, users_and_admins, Who::other_user, FILE_READ_ATTRIBUTES, denied, "nor for its attributes"},
        {Who::user, "D:P", Who::user, GENERIC_WRITE, denied, "an empty list grants no one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        act_as(c.creator);
        auto server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 4096, c.sddl);
        ASSERT_TRUE(server.ok()) << server.error().text();
        act_as(c.opener);
        EXPECT_EQ(code(CreateFileW(name, c.access, 0, OPEN_EXISTING)), c.expected);
        ASSERT_TRUE(CloseHandle(*server).ok());
    }

    // Another user's program is refused as the test's own opens are; the server's own user is let
    // in and heard.
    act_as(Who::user);
    auto server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 4096, users_and_admins);
    ASSERT_TRUE(server.ok());
    for (Who who : {Who::other_user, Who::user}) {
        act_as(who);
        auto writer = CreateProcessW(kHelper, cmdline::build({kHelper, "write-pipe", name, "hello"}), CREATE_NO_WINDOW);
        ASSERT_TRUE(writer.ok());
        ASSERT_EQ(WaitForSingleObject(*writer, INFINITE).value_or(WAIT_FAILED), WAIT_OBJECT_0);
        EXPECT_EQ(GetExitCodeProcess(*writer).value_or(0), who == Who::user ? 0u : ERROR_ACCESS_DENIED);
    }
    act_as(Who::user);
    ASSERT_TRUE(ConnectNamedPipe(*server).ok());
    std::uint8_t buffer[16];
    EXPECT_EQ(ReadFile(*server, buffer).value_or(0), 5u);
    ASSERT_TRUE(CloseHandle(*server).ok());
    // Gone: not found, though the list it had refused him.
    act_as(Who::other_user);
    EXPECT_EQ(code(CreateFileW(name, GENERIC_WRITE, 0, OPEN_EXISTING)), ERROR_FILE_NOT_FOUND);
}

// Who may make another server instance of a pipe, and how many there may be. "Named Pipe Security
// and Access Rights": CreateNamedPipeW of a pipe that exists is an access check against that
// pipe's list, which must grant the server end's rights and FILE_CREATE_PIPE_INSTANCE (the default
// list gives it to LocalSystem, the administrators and the maker, not to Everyone, who may only
// read); a caller without it gets ERROR_ACCESS_DENIED, however many instances there are.
// CreateNamedPipeW's reference page: nMaxInstances of the first instance bounds them (further ones
// ERROR_PIPE_BUSY), and FILE_FLAG_FIRST_PIPE_INSTANCE fails with ERROR_ACCESS_DENIED once the pipe
// exists. Clients take the instances in turn; the pipe stays while any instance does.
TEST_F(SystemObjects, AnotherInstanceOfAPipeIsMadeByThoseItsListLetsUpToItsCount) {
    const std::string name = "\\\\.\\pipe\\Instances";
    // Full control to its maker, reading and making instances to everyone.
    const std::string instances_to_all = "D:P(A;;GA;;;" + user_sid() + ")(A;;0x12008D;;;WD)";
    const std::string read_to_all = "D:P(A;;GA;;;" + user_sid() + ")(A;;GR;;;WD)";
    struct Case {
        Who creator;
        std::string sddl;  // empty: the default list
        std::uint32_t max_instances;
        Who second;
        std::uint32_t flags;  // beside PIPE_ACCESS_INBOUND
        std::optional<std::uint32_t> expected;
        const char* why;
    };
    const Case cases[] = {
        {Who::user, "", 2, Who::user, 0, ok, "the default list: its maker may"},
        {Who::user, "", 2, Who::admin, 0, ok, "and so may the administrators"},
        {Who::user, "", 2, Who::system, 0, ok, "and LocalSystem"},
        {Who::user, "", 2, Who::other_user, 0, denied, "Everyone may only read it"},
        {Who::admin, "", 2, Who::user, 0, denied, "an elevated maker's pipe is the administrators'"},
        {Who::user, "", 1, Who::user, 0, ERROR_PIPE_BUSY, "one instance allowed, and it is there"},
        {Who::user, "", 1, Who::other_user, 0, denied, "refused for the right before the count is looked at"},
        {Who::user, "", 2, Who::user, FILE_FLAG_FIRST_PIPE_INSTANCE, denied, "asking to be the first"},
        {Who::user, instances_to_all, 2, Who::other_user, 0, ok, "a list that grants everyone the right"},
        {Who::user, read_to_all, 2, Who::other_user, 0, denied, "a list that grants everyone reading only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        act_as(c.creator);
        auto first = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, c.max_instances, 0, 4096, c.sddl);
        ASSERT_TRUE(first.ok()) << first.error().text();
        act_as(c.second);
        auto second =
            CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | c.flags, PIPE_TYPE_BYTE, c.max_instances, 0, 4096, c.sddl);
        EXPECT_EQ(code(second), c.expected);
        act_as(Who::system);
        if (second) {
            // One client waits at each instance; a third finds both taken.
            auto one = CreateFileW(name, GENERIC_READ, 0, OPEN_EXISTING);
            auto two = CreateFileW(name, GENERIC_READ, 0, OPEN_EXISTING);
            EXPECT_EQ(code(one), std::nullopt);
            EXPECT_EQ(code(two), std::nullopt);
            EXPECT_EQ(code(CreateFileW(name, GENERIC_READ, 0, OPEN_EXISTING)), ERROR_PIPE_BUSY);
            ASSERT_TRUE(ConnectNamedPipe(*first).ok());
            ASSERT_TRUE(ConnectNamedPipe(*second).ok());
            // The first instance gone, the pipe stays the second's, its list and all.
            ASSERT_TRUE(CloseHandle(*first).ok());
            ASSERT_TRUE(DisconnectNamedPipe(*second).ok());
            act_as(Who::other_user);
            EXPECT_EQ(code(CreateFileW(name, GENERIC_WRITE, 0, OPEN_EXISTING)), denied);
            EXPECT_EQ(code(CreateFileW(name, GENERIC_READ, 0, OPEN_EXISTING)), ok);
            ASSERT_TRUE(CloseHandle(*second).ok());
        } else {
            ASSERT_TRUE(CloseHandle(*first).ok());
        }
        act_as(Who::system);
        EXPECT_EQ(code(CreateFileW(name, GENERIC_READ, 0, OPEN_EXISTING)), ERROR_FILE_NOT_FOUND);
    }
}

// A pipe's list is part of the pipe: a client's open that the layer cannot check against it (its
// list gone or spoiled) is refused as one the list does not grant ("Named Pipe Security and
// Access Rights": the client's open is an access check against the pipe's DACL), and so is
// another server instance; a list read again lets both in.
TEST_F(SystemObjects, APipeWhoseListCannotBeReadLetsNoOneIn) {
    const std::string name = "\\\\.\\pipe\\Unlisted";
    struct Case {
        const char* why;
        std::optional<std::string> list_text;  // none: the list's file removed
    };
    const Case cases[] = {
        {"its list's file removed", std::nullopt},
        {"its list's file emptied", std::string()},
        {"its list's file holding no list", std::string("not a list")},
        {"its list's file holding another kind of text", std::string("[1, 2]")},
    };
    const std::string pipes = machine::root().value() + "/pipes";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        act_as(Who::user);
        auto server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 2, 0, 4096);
        ASSERT_TRUE(server.ok()) << server.error().text();
        // Its maker, whom the default list grants full control, is let in while it can be read
        // (and let go, so that the pipe waits for the next client).
        {
            auto before = CreateFileW(name, GENERIC_WRITE, 0, OPEN_EXISTING);
            EXPECT_EQ(code(before), std::nullopt);
            ASSERT_TRUE(ConnectNamedPipe(*server).ok());
            ASSERT_TRUE(DisconnectNamedPipe(*server).ok());
        }
        std::string kept;
        for (const auto& entry : std::filesystem::directory_iterator(pipes)) {
            if (entry.path().extension() != ".sd") continue;
            std::ifstream in(entry.path());
            kept.assign(std::istreambuf_iterator<char>(in), {});
            if (c.list_text) std::ofstream(entry.path(), std::ios::trunc) << *c.list_text;
            else std::filesystem::remove(entry.path());
        }
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(code(CreateFileW(name, GENERIC_WRITE, 0, OPEN_EXISTING)), denied);
        EXPECT_EQ(code(CreateFileW(name, GENERIC_READ, 0, OPEN_EXISTING)), denied);
        EXPECT_EQ(code(CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 2, 0, 4096)), denied);
        ASSERT_TRUE(CloseHandle(*server).ok());
    }
}

}  // namespace system_objects
}  // namespace
}  // namespace ft
