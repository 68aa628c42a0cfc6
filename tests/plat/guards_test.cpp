// What an elevated program of the machine relies on to keep a standard user from steering it: read
// checks, links opened themselves, names pinned by open handles, descriptors given at creation,
// protected mutexes, the pipe's impersonation level, the system's own folders, and the pause rule
// that lets a test change the machine in the middle of a call.
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/mutex.h"
#include "plat/pipe.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/testing/sim_machine.h"
#include "plat/token.h"

#include <gtest/gtest.h>

#include "outcome_checks.h"

#include <thread>

namespace ft {
namespace {

using namespace win;
using namespace plat_checks;

const std::string mallory = "S-1-5-21-1000-1000-1000-1002";

std::vector<std::uint8_t> admin_only_acl() {
    std::vector<std::uint8_t> acl(256);
    EXPECT_TRUE(InitializeAcl(acl, 256, ACL_REVISION).ok());
    EXPECT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, both, FILE_ALL_ACCESS, sid("S-1-5-18")).ok());
    EXPECT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, both, FILE_ALL_ACCESS, sid("S-1-5-32-544")).ok());
    return acl;
}

class Guards : public ft::testing::SimMachine {
protected:
    machine::MachineSpec spec() const override {
        machine::MachineSpec s;
        s.users.push_back({"mallory", mallory});
        return s;
    }
};

TEST_F(Guards, ReadsAreCheckedAndTheOwnerMayAlwaysReadAndChangeTheList) {
    run_as_user(false);
    ASSERT_TRUE(fs::write_file("C:\\Users\\user\\secret.txt", "mine").ok());
    run_as(mallory, false);
    EXPECT_EQ(code(fs::read_file("C:\\Users\\user\\secret.txt")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(CopyFileExW("C:\\Users\\user\\secret.txt", "C:\\ProgramData\\copy.txt")), ERROR_ACCESS_DENIED);

    // A folder of her own whose list grants her nothing: as its owner she still reads and
    // rewrites the list, and so gets everything back.
    ASSERT_TRUE(CreateDirectoryW("C:\\ProgramData\\Planted").ok());
    const auto locked = admin_only_acl();
    ASSERT_TRUE(SetNamedSecurityInfoW("C:\\ProgramData\\Planted", SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, std::nullopt,
                                      std::span<const std::uint8_t>(locked))
                    .ok());
    EXPECT_EQ(code(CreateFileW("C:\\ProgramData\\Planted\\x", GENERIC_WRITE, 0, CREATE_NEW)), ERROR_ACCESS_DENIED);
    auto handle = CreateFileW("C:\\ProgramData\\Planted", READ_CONTROL | WRITE_DAC, FILE_SHARE_ALL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(handle.ok()) << handle.error().text();
    const auto sd = GetSecurityInfo(*handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION);
    ASSERT_TRUE(sd.ok());
    EXPECT_EQ(ConvertSidToStringSidW(sd->owner).value(), mallory);
}

TEST_F(Guards, ALinkOpenedItselfIsNeverFollowed) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Target").ok());
    ASSERT_TRUE(fs::write_file("C:\\Target\\file.txt", "target").ok());
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Link", "C:\\Target", true).ok());
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Target\\FileLink", "C:\\Target\\file.txt", false).ok());

    auto folder = CreateFileW("C:\\Link", READ_CONTROL, FILE_SHARE_ALL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    const auto tag = GetFileAttributeTagInfo(*folder);
    ASSERT_TRUE(tag.ok());
    EXPECT_TRUE(tag->attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(tag->attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(tag->reparse_tag, IO_REPARSE_TAG_SYMLINK);

    auto file = CreateFileW("C:\\Target\\FileLink", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_ALL, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_TRUE(file.ok());
    std::uint8_t buffer[16];
    EXPECT_EQ(code(ReadFile(*file, buffer)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(WriteFile(*file, std::string_view("x"))), ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs::read_file("C:\\Target\\file.txt").value(), "target");
    // Followed, the same name opens the target.
    auto followed = CreateFileW("C:\\Link", READ_CONTROL, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(followed.ok());
    EXPECT_FALSE(GetFileAttributeTagInfo(*followed)->attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Held traversing (which takes part in sharing as reading does) without delete sharing, a folder
// keeps its name and its parents' names. Held for its list alone it takes no part in sharing
// (MS-FSA 2.1.5.1.2.2): its own name may change, never its parents' while it is open below them
// (MS-FSA 2.1.4.2).
TEST_F(Guards, AFolderHeldWithoutDeleteSharingKeepsItsNameAndItsParentsNames) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Inner").ok());
    auto held = CreateFileW("C:\\Data\\Inner", READ_CONTROL | FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(code(MoveFileExW("C:\\Data\\Inner", "C:\\Data\\Moved", 0)), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(code(MoveFileExW("C:\\Data", "C:\\Moved", 0)), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CloseHandle(*held).ok());
    EXPECT_TRUE(MoveFileExW("C:\\Data\\Inner", "C:\\Data\\Moved", 0).ok());

    auto looked_at = CreateFileW("C:\\Data\\Moved", READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_TRUE(looked_at.ok());
    EXPECT_TRUE(MoveFileExW("C:\\Data\\Moved", "C:\\Data\\Inner", 0).ok());
    EXPECT_EQ(code(MoveFileExW("C:\\Data", "C:\\Moved", 0)), ERROR_ACCESS_DENIED);
}

TEST_F(Guards, AFolderMadeWithADescriptorHasItFromTheStart) {
    SecurityDescriptor wanted;
    wanted.control = SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_DACL_PROTECTED;
    wanted.owner = sid("S-1-5-32-544");
    wanted.dacl = admin_only_acl();
    // A standard user may not give the folder away.
    run_as_user(false);
    EXPECT_EQ(code(CreateDirectoryW("C:\\ProgramData\\Made", wanted)), ERROR_INVALID_OWNER);
    run_as_user(true);
    ASSERT_TRUE(CreateDirectoryW("C:\\ProgramData\\Made", wanted).ok());
    EXPECT_EQ(code(CreateDirectoryW("C:\\ProgramData\\Made", wanted)), ERROR_ALREADY_EXISTS);
    const auto sd = GetNamedSecurityInfoW("C:\\ProgramData\\Made", SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    ASSERT_TRUE(sd.ok());
    EXPECT_EQ(ConvertSidToStringSidW(sd->owner).value(), "S-1-5-32-544");
    EXPECT_TRUE(sd->control & SE_DACL_PROTECTED);
    ASSERT_TRUE(sd->dacl.has_value());
    ACL_SIZE_INFORMATION size{};
    ASSERT_TRUE(GetAclInformation(*sd->dacl, &size, sizeof size, AclSizeInformation).ok());
    EXPECT_EQ(size.AceCount, 2u);  // nothing inherited from ProgramData
    run_as_user(false);
    EXPECT_EQ(code(fs::write_file("C:\\ProgramData\\Made\\x.txt", "x")), ERROR_ACCESS_DENIED);
}

TEST_F(Guards, AMutexOpensOnlyToWhomItsListGrants) {
    SecurityDescriptor admins;
    admins.control = SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_DACL_PROTECTED;
    admins.dacl = admin_only_acl();
    run_as_user(true);
    auto held = CreateMutexW("Global\\Guarded", false, &admins);
    ASSERT_TRUE(held.ok());
    run_as(mallory, false);
    EXPECT_EQ(code(CreateMutexW("Global\\Guarded", false)), ERROR_ACCESS_DENIED);
    run_as_system();
    auto system = CreateMutexW("Global\\Guarded", false);
    ASSERT_TRUE(system.ok());
    EXPECT_TRUE(system->already_existed());

    // Made by a standard user without a list of its own, the mutex is open to him and to the
    // administrators, but not to another user.
    run_as(mallory, false);
    auto squatted = CreateMutexW("Global\\Squatted", false);
    ASSERT_TRUE(squatted.ok());
    run_as_user(false);
    EXPECT_EQ(code(CreateMutexW("Global\\Squatted", false)), ERROR_ACCESS_DENIED);
    run_as_user(true);
    EXPECT_TRUE(CreateMutexW("Global\\Squatted", false).ok());
}

TEST_F(Guards, ThePipeOpenRecordsTheImpersonationLevelItAllows) {
    const std::string name = "\\\\.\\pipe\\guards";
    for (const auto& [flags, level] : {std::pair{0u, "impersonation"},
                                       {SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, "identification"},
                                       {SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, "anonymous"}}) {
        auto server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 0, 4096);
        ASSERT_TRUE(server.ok());
        std::thread accept([&] { (void)ConnectNamedPipe(*server); });
        auto client = CreateFileW(name, GENERIC_WRITE, 0, OPEN_EXISTING, flags);
        accept.join();
        ASSERT_TRUE(client.ok());
        std::string recorded;
        const auto journal = machine::read_journal();
        ASSERT_TRUE(journal.ok());
        for (const auto& line : *journal)
            if (line.value("kind", "") == "pipe-open") recorded = line.value("impersonation", "");
        EXPECT_EQ(recorded, level);
    }
}

TEST_F(Guards, TheSystemFoldersComeFromTheMachineNotTheEnvironment) {
    for (const char* name : {"SystemRoot", "ProgramData", "LOCALAPPDATA", "APPDATA"})
        ASSERT_TRUE(SetEnvironmentVariableW(name, "C:\\Users\\user\\Fake").ok());
    EXPECT_EQ(GetSystemDirectoryW(), "C:\\Windows\\System32");
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_ProgramData).value(), "C:\\ProgramData");
    EXPECT_FALSE(SHGetKnownFolderPath("{00000000-0000-0000-0000-000000000000}").ok());
    // The user's own folders come from the profile of the user the process runs as.
    struct Case {
        std::string sid, profile;
    };
    for (const auto& c : {Case{user_sid(), "C:\\Users\\user"}, Case{mallory, "C:\\Users\\mallory"},
                          Case{"S-1-5-18", "C:\\Windows\\system32\\config\\systemprofile"}}) {
        run_as(c.sid, false);
        EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData).value_or(""), c.profile + "\\AppData\\Local");
        EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData).value_or(""), c.profile + "\\AppData\\Roaming");
        EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Programs).value_or(""),
                  c.profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
    }
}

// The user's own "User Shell Folders" values name his folders (any process of his may write them);
// his profile folder is the one the administrators keep in the profile list.
TEST_F(Guards, TheUsersFoldersFollowHisShellFolderValuesAndHisProfileTheAdministrators) {
    const std::string shell_folders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const std::string roaming = "C:\\Users\\user\\AppData\\Roaming";
    struct Case {
        std::string name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        std::string local, roaming, programs;
    };
    const std::string menu = "\\Microsoft\\Windows\\Start Menu\\Programs";
    const std::vector<Case> cases = {
        {"Local AppData", REG_EXPAND_SZ, reg_sz("%USERPROFILE%\\Elsewhere\\%USERNAME%"),
         "C:\\Users\\user\\Elsewhere\\user", roaming, roaming + menu},
        {"AppData", REG_SZ, reg_sz("C:\\Tools\\%USERPROFILE%"), "C:\\Users\\user\\AppData\\Local",
         "C:\\Tools\\%USERPROFILE%", "C:\\Tools\\%USERPROFILE%" + menu},
        {"Start Menu", REG_EXPAND_SZ, reg_sz("C:\\Menu"), "C:\\Users\\user\\AppData\\Local", roaming,
         "C:\\Menu\\Programs"},
        {"Programs", REG_SZ, reg_sz("C:\\Tools\\x"), "C:\\Users\\user\\AppData\\Local", roaming, "C:\\Tools\\x"},
        // A value of another type, or an empty one, leaves the default.
        {"Local AppData", REG_DWORD, reg_dword(1), "C:\\Users\\user\\AppData\\Local", roaming, roaming + menu},
        {"Programs", REG_EXPAND_SZ, reg_sz(""), "C:\\Users\\user\\AppData\\Local", roaming, roaming + menu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.type));
        run_as_user(false);
        auto key = RegCreateKeyExW(HKEY_CURRENT_USER, shell_folders, 0, KEY_ALL_ACCESS);
        ASSERT_TRUE(key.ok()) << key.error().text();
        ASSERT_TRUE(RegSetValueExW(key->key, c.name, c.type, c.data).ok());
        // What the elevated administrator's own process is told, too.
        run_as_user(true);
        EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData).value_or(""), c.local);
        EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData).value_or(""), c.roaming);
        EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Programs).value_or(""), c.programs);
        // Another user's values are not his.
        run_as(mallory, false);
        EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Programs).value_or(""), "C:\\Users\\mallory\\AppData\\Roaming" + menu);
        run_as_user(false);
        ASSERT_TRUE(RegDeleteTreeW(HKEY_CURRENT_USER, shell_folders).ok());
    }

    // The profile list: LocalSystem's path expanded, each user's as the administrators set it,
    // which a user cannot change.
    run_as_system();
    EXPECT_EQ(GetUserProfileDirectoryW().value_or(""), "C:\\Windows\\system32\\config\\systemprofile");
    run_as_user(false);
    EXPECT_EQ(GetUserProfileDirectoryW().value_or(""), "C:\\Users\\user");
    const std::string entry = std::string(profile_list_key) + "\\" + user_sid();
    auto own = RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry, 0, KEY_ALL_ACCESS);
    ASSERT_FALSE(own.ok());
    EXPECT_EQ(own.error().win32_code(), ERROR_ACCESS_DENIED);
    run_as_user(true);
    auto admins = RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry, 0, KEY_ALL_ACCESS);
    ASSERT_TRUE(admins.ok());
    ASSERT_TRUE(
        RegSetValueExW(*admins, profile_image_path, REG_EXPAND_SZ, reg_sz("%SystemRoot%\\..\\Profiles\\u")).ok());
    EXPECT_EQ(GetUserProfileDirectoryW().value_or(""), "C:\\Windows\\..\\Profiles\\u");
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData).value_or(""), "C:\\Windows\\..\\Profiles\\u\\AppData\\Local");
    ASSERT_TRUE(RegSetValueExW(*admins, profile_image_path, REG_DWORD, reg_dword(1)).ok());
    EXPECT_EQ(GetUserProfileDirectoryW().error().win32_code(), ERROR_INVALID_DATA);
    EXPECT_FALSE(SHGetKnownFolderPath(FOLDERID_Programs).ok());
}

// A hard link is one more name of a file: Windows' rules for making one, and the file's owner,
// list and link count the same under both names.
TEST_F(Guards, AHardLinkIsOneFileUnderTwoNamesAndNeedsWriteAttributesOnIt) {
    run_as_system();
    ASSERT_TRUE(fs::create_dir_all("C:\\Tools").ok());
    for (const char* name : {"C:\\Tools\\attrs.txt", "C:\\Tools\\closed.txt", "C:\\Tools\\inherits.txt"})
        ASSERT_TRUE(fs::write_file(name, "admins'").ok());
    std::vector<std::uint8_t> attrs = admin_only_acl();
    ASSERT_TRUE(
        AddAccessAllowedAceEx(attrs, ACL_REVISION, 0, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, sid(mallory)).ok());
    std::vector<std::uint8_t> closed = admin_only_acl();
    for (const auto& [name, acl] :
         {std::pair{"C:\\Tools\\attrs.txt", &attrs}, std::pair{"C:\\Tools\\closed.txt", &closed}})
        ASSERT_TRUE(SetNamedSecurityInfoW(name, SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, std::nullopt,
                                          std::span<const std::uint8_t>(*acl))
                        .ok());
    const auto list_of = [](const std::string& path) {
        auto sd = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
        return sd ? std::pair(sd->owner, sd->dacl.value_or(std::vector<std::uint8_t>{}))
                  : std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>{};
    };
    const auto inherits_list = list_of("C:\\Tools\\inherits.txt");

    run_as(mallory, false);
    ASSERT_TRUE(CreateDirectoryW("C:\\ProgramData\\Hers").ok());
    EXPECT_EQ(code(CreateHardLinkW("C:\\ProgramData\\Hers\\c.txt", "C:\\Tools\\closed.txt")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(CreateHardLinkW("C:\\ProgramData\\Hers\\t", "C:\\Tools")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(CreateHardLinkW("C:\\Program Files\\a.txt", "C:\\Tools\\attrs.txt")), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CreateHardLinkW("C:\\ProgramData\\Hers\\a.txt", "C:\\Tools\\attrs.txt").ok());
    EXPECT_EQ(code(CreateHardLinkW("C:\\ProgramData\\Hers\\a.txt", "C:\\Tools\\attrs.txt")), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateHardLinkW("C:\\ProgramData\\Hers\\i.txt", "C:\\Tools\\inherits.txt").ok());
    // Her folder's inheritable entries do not reach the file through her name.
    EXPECT_EQ(code(fs::read_file("C:\\ProgramData\\Hers\\a.txt")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(fs::write_file("C:\\ProgramData\\Hers\\a.txt", "hers")), ERROR_ACCESS_DENIED);
    {
        auto handle = CreateFileW("C:\\ProgramData\\Hers\\a.txt", FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, OPEN_EXISTING);
        ASSERT_TRUE(handle.ok());
        EXPECT_EQ(GetFileInformationByHandle(*handle)->nNumberOfLinks, 2u);
    }
    run_as_system();
    EXPECT_EQ(list_of("C:\\ProgramData\\Hers\\a.txt"), list_of("C:\\Tools\\attrs.txt"));
    EXPECT_EQ(list_of("C:\\ProgramData\\Hers\\i.txt"), inherits_list);
    EXPECT_EQ(list_of("C:\\Tools\\inherits.txt"), inherits_list);
    // Deleting one name leaves the file, its list and one name.
    ASSERT_TRUE(DeleteFileW("C:\\ProgramData\\Hers\\a.txt").ok());
    auto handle = CreateFileW("C:\\Tools\\attrs.txt", GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING);
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(GetFileInformationByHandle(*handle)->nNumberOfLinks, 1u);
    run_as(mallory, false);
    EXPECT_EQ(code(fs::read_file("C:\\Tools\\attrs.txt")), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CreateHardLinkW("C:\\ProgramData\\Hers\\a2.txt", "C:\\Tools\\attrs.txt").ok());
}

// A pipe made with PIPE_REJECT_REMOTE_CLIENTS turns away a client that comes through a server
// name, and takes one of this machine; without the flag both come in.
TEST_F(Guards, APipeThatRejectsRemoteClientsTakesOnlyLocalOnes) {
    EXPECT_EQ(code(CreateNamedPipeW("\\\\.\\pipe\\bad-mode", PIPE_ACCESS_INBOUND, 0x10, 1, 0, 4096)),
              ERROR_INVALID_PARAMETER);
    for (const bool reject : {true, false}) {
        const std::string name = std::string("\\\\.\\pipe\\remote-") + (reject ? "no" : "yes");
        auto server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND,
                                       PIPE_TYPE_BYTE | (reject ? PIPE_REJECT_REMOTE_CLIENTS : 0u), 1, 0, 4096);
        ASSERT_TRUE(server.ok());
        const std::string remote = "\\\\localhost\\pipe\\" + name.substr(9);
        auto from_afar = CreateFileW(remote, GENERIC_WRITE, 0, OPEN_EXISTING);
        EXPECT_EQ(from_afar.ok(), !reject) << name;
        if (!reject) continue;
        EXPECT_EQ(code(from_afar), ERROR_ACCESS_DENIED);
        std::thread accept([&] { EXPECT_TRUE(ConnectNamedPipe(*server).ok()); });
        auto local = CreateFileW(name, GENERIC_WRITE, 0, OPEN_EXISTING);
        accept.join();
        EXPECT_TRUE(local.ok());
    }
    std::vector<bool> recorded;
    const auto journal = machine::read_journal().value();
    for (const auto& line : journal)
        if (line.value("kind", "") == "pipe") recorded.push_back(line.value("reject_remote_clients", false));
    EXPECT_EQ(recorded, (std::vector<bool>{true, false}));
}

TEST_F(Guards, APauseRuleStopsTheCallUntilReleased) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Paused").ok());
    ASSERT_TRUE(
        machine::add_fault({{"op", "create"}, {"match", "*\\paused\\a.txt"}, {"pause", "write-a"}, {"times", 1}}).ok());
    std::thread writer([] { EXPECT_TRUE(fs::write_file("C:\\Paused\\a.txt", "late").ok()); });
    const auto subject = machine::wait_for_pause("write-a", 60'000);
    ASSERT_TRUE(subject.ok());
    EXPECT_EQ(*subject, "C:\\Paused\\a.txt");
    // Stopped before the call: the file is not there yet.
    EXPECT_FALSE(fs::exists("C:\\Paused\\a.txt"));
    ASSERT_TRUE(machine::release_pause("write-a").ok());
    writer.join();
    EXPECT_EQ(fs::read_file("C:\\Paused\\a.txt").value(), "late");
}

TEST_F(Guards, ARecursiveDeleteNeverEntersAFolderSwappedForALinkMidway) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Tree\\sub").ok());
    ASSERT_TRUE(fs::write_file("C:\\Tree\\sub\\a.txt", "a").ok());
    ASSERT_TRUE(fs::write_file("C:\\Tree\\sub\\b.txt", "b").ok());
    ASSERT_TRUE(fs::create_dir_all("C:\\Victim").ok());
    ASSERT_TRUE(fs::write_file("C:\\Victim\\b.txt", "victim").ok());
    ASSERT_TRUE(
        machine::add_fault({{"op", "delete"}, {"match", "*\\sub\\a.txt"}, {"pause", "swap"}, {"times", 1}}).ok());
    // The delete cannot finish as asked (the folder it empties left under its feet); what matters
    // is where it deleted.
    std::thread remover([] { (void)fs::remove_dir_all("C:\\Tree"); });
    ASSERT_TRUE(machine::wait_for_pause("swap", 60'000).ok());
    // The folder being emptied moves away and its name now leads to the victim.
    ASSERT_TRUE(MoveFileExW("C:\\Tree\\sub", "C:\\Elsewhere", 0).ok());
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Tree\\sub", "C:\\Victim", true).ok());
    ASSERT_TRUE(machine::release_pause("swap").ok());
    remover.join();
    EXPECT_EQ(fs::read_file("C:\\Victim\\b.txt").value(), "victim");
    EXPECT_FALSE(fs::exists("C:\\Elsewhere\\b.txt"));
}

}  // namespace
}  // namespace ft
