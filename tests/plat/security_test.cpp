#include "plat/security.h"

#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/helper_program.h"
#include "plat/process.h"
#include "plat/testing/sim_machine.h"
#include "plat/token.h"

#include <gtest/gtest.h>

#include "outcome_checks.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ft {
namespace {

using namespace win;
using namespace plat_checks;

// One entry of a list as the tests write and read it.
struct Entry {
    std::uint8_t type = ACCESS_ALLOWED_ACE_TYPE;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    std::string sid;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << int(e.type) << ", 0x" << std::hex << int(e.flags) << ", 0x" << e.mask << std::dec << ", "
              << e.sid << "}";
}

std::vector<std::uint8_t> acl_of(const std::vector<Entry>& entries) {
    std::vector<std::uint8_t> acl(1024);
    EXPECT_TRUE(InitializeAcl(acl, 1024, ACL_REVISION).ok());
    for (const auto& e : entries) {
        const auto ace = make_access_ace(e.type, e.flags, e.mask, sid(e.sid));
        EXPECT_TRUE(AddAce(acl, ACL_REVISION, MAXDWORD, ace).ok());
    }
    return acl;
}

std::vector<Entry> entries_of(std::span<const std::uint8_t> acl) {
    std::vector<Entry> out;
    ACL_SIZE_INFORMATION size{};
    EXPECT_TRUE(GetAclInformation(acl, &size, sizeof size, AclSizeInformation).ok());
    for (std::uint32_t i = 0; i < size.AceCount; ++i) {
        const auto ace = GetAce(acl, i).value();
        const auto header = read_ace_header(ace);
        out.push_back({header.AceType, header.AceFlags, read_ace_mask(ace),
                       ConvertSidToStringSidW(ace.subspan(ACCESS_ACE_SID_OFFSET)).value_or("?")});
    }
    return out;
}

constexpr std::uint32_t delete_rights = DELETE | FILE_DELETE_CHILD;
constexpr std::uint32_t read_execute = 0x001200A9;
const std::string user = "S-1-5-21-1000-1000-1000-1001";

TEST(Sids, TextAndBytes) {
    struct Case {
        std::string_view text;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"S-1-1-0", {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"S-1-5-18", {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}},
        {"S-1-5-32-544", {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0}},
        {"S-1-5-21-1000-1000-1000-1001",
         {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0xE8, 3, 0, 0, 0xE8, 3, 0, 0, 0xE8, 3, 0, 0, 0xE9, 3, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertStringSidToSidW(c.text).value(), c.bytes) << c.text;
        EXPECT_EQ(ConvertSidToStringSidW(c.bytes).value(), c.text);
        EXPECT_EQ(GetLengthSid(c.bytes), c.bytes.size());
    }
    EXPECT_EQ(sid("BA"), sid("S-1-5-32-544"));
    EXPECT_TRUE(EqualSid(sid("WD"), sid("S-1-1-0")));
    EXPECT_FALSE(EqualSid(sid("S-1-5-32-544"), sid("S-1-5-32-545")));
}

TEST(AclCalls, BuildReadAndInsert) {
    std::vector<std::uint8_t> acl(68);
    ASSERT_TRUE(InitializeAcl(acl, 68, ACL_REVISION).ok());
    ASSERT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, both, FILE_ALL_ACCESS, sid("S-1-5-18")).ok());
    // Entry 0 goes in front of what is there.
    const auto deny = make_access_ace(ACCESS_DENIED_ACE_TYPE, both, delete_rights, sid("S-1-1-0"));
    ASSERT_TRUE(AddAce(acl, ACL_REVISION, 0, deny).ok());
    EXPECT_EQ(entries_of(acl),
              (std::vector<Entry>{{ACCESS_DENIED_ACE_TYPE, both, delete_rights, "S-1-1-0"},
                                  {ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, "S-1-5-18"}}));
    ACL_SIZE_INFORMATION size{};
    ASSERT_TRUE(GetAclInformation(acl, &size, sizeof size, AclSizeInformation).ok());
    EXPECT_EQ(size.AceCount, 2u);
    EXPECT_EQ(size.AclBytesInUse, 8u + 20u + 20u);
    EXPECT_EQ(size.AclBytesFree, 20u);
    EXPECT_EQ(read_ace_header(GetAce(acl, 0).value()).AceSize, 20u);
    // Exactly full is fine; one entry more is not.
    EXPECT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, 0, FILE_ALL_ACCESS, sid("S-1-1-0")).ok());
    EXPECT_EQ(code(AddAccessAllowedAceEx(acl, ACL_REVISION, 0, FILE_ALL_ACCESS, sid("S-1-1-0"))),
              ERROR_ALLOTTED_SPACE_EXCEEDED);
}

TEST(AclCalls, ErrorCodes) {
    std::vector<std::uint8_t> good(32);
    ASSERT_TRUE(InitializeAcl(good, 32, ACL_REVISION).ok());
    std::vector<std::uint8_t> damaged = good;
    damaged[0] = 9;  // no revision a list can have
    const auto everyone = make_access_ace(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, sid("S-1-1-0"));
    auto cut = everyone;
    cut[2] = 12;  // an entry too short for its SID
    std::vector<std::uint8_t> big(0x10004), buffer(64);
    struct Case {
        const char* what;
        std::function<Status()> call;
        std::uint32_t expected;
    } cases[] = {
        {"list smaller than its header", [&] { return InitializeAcl(buffer, 4, ACL_REVISION); },
         ERROR_INSUFFICIENT_BUFFER},
        {"list longer than its buffer", [&] { return InitializeAcl(buffer, 128, ACL_REVISION); },
         ERROR_INSUFFICIENT_BUFFER},
        {"revision 1", [&] { return InitializeAcl(buffer, 64, 1); }, ERROR_REVISION_MISMATCH},
        {"revision 5", [&] { return InitializeAcl(buffer, 64, 5); }, ERROR_REVISION_MISMATCH},
        {"list over 64 KiB", [&] { return InitializeAcl(big, 0x10004, ACL_REVISION); }, ERROR_INVALID_PARAMETER},
        {"add to a damaged list", [&] { return AddAce(damaged, ACL_REVISION, MAXDWORD, everyone); },
         ERROR_INVALID_PARAMETER},
        {"add a damaged entry", [&] { return AddAce(good, ACL_REVISION, MAXDWORD, cut); }, ERROR_INVALID_PARAMETER},
        {"add with revision 7", [&] { return AddAce(good, 7, MAXDWORD, everyone); }, ERROR_INVALID_PARAMETER},
        {"add past the list's size",
         [&] {
             std::vector<std::uint8_t> two(everyone);
             two.insert(two.end(), everyone.begin(), everyone.end());
             return AddAce(good, ACL_REVISION, MAXDWORD, two);
         },
         ERROR_INSUFFICIENT_BUFFER},
        {"entry past the last", [&] { return Status(GetAce(good, 0).ok() ? Status() : GetAce(good, 0).error()); },
         ERROR_INVALID_PARAMETER},
        {"entry of a damaged list",
         [&] { return GetAce(damaged, 0).ok() ? Status() : Status(GetAce(damaged, 0).error()); },
         ERROR_INVALID_PARAMETER},
        {"unknown information class",
         [&] {
             ACL_SIZE_INFORMATION info{};
             return GetAclInformation(good, &info, sizeof info, 3);
         },
         ERROR_INVALID_PARAMETER},
        {"information record too small",
         [&] {
             ACL_SIZE_INFORMATION info{};
             return GetAclInformation(good, &info, sizeof info - 1, AclSizeInformation);
         },
         ERROR_INSUFFICIENT_BUFFER},
        {"information of a damaged list",
         [&] {
             ACL_REVISION_INFORMATION info{};
             return GetAclInformation(damaged, &info, sizeof info, AclRevisionInformation);
         },
         ERROR_INVALID_PARAMETER},
        {"SID of revision 2", [&] { return Status(ConvertStringSidToSidW("S-2-5-18").error()); }, ERROR_INVALID_SID},
        {"SID with a word", [&] { return Status(ConvertStringSidToSidW("S-1-5-x").error()); }, ERROR_INVALID_SID},
        {"sub-authority past 32 bits", [&] { return Status(ConvertStringSidToSidW("S-1-5-4294967296").error()); },
         ERROR_INVALID_SID},
        {"text of bytes that are no SID",
         [&] {
             return Status(ConvertSidToStringSidW(std::vector<std::uint8_t>{1, 2, 0}).error());
         },
         ERROR_INVALID_SID},
    };
    for (const auto& c : cases) {
        const auto status = c.call();
        ASSERT_FALSE(status.ok()) << c.what;
        EXPECT_EQ(status.error().win32_code(), c.expected) << c.what;
    }
}

TEST(SddlText, DescriptorsFromText) {
    const auto user = ConvertStringSidToSidW("S-1-5-21-1000-1000-1000-1001").value();
    const auto admins = ConvertStringSidToSidW("S-1-5-32-544").value();
    const auto everyone = ConvertStringSidToSidW("S-1-1-0").value();
    struct Entry {
        std::uint8_t type, flags;
        std::uint32_t mask;
        std::vector<std::uint8_t> sid;
    };
    struct Case {
        const char* sddl;
        std::uint16_t control;
        std::vector<std::uint8_t> owner;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"D:P(A;;GA;;;S-1-5-21-1000-1000-1000-1001)(A;;GA;;;BA)",
         SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_DACL_PROTECTED,
         {},
         {{ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, user}, {ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, admins}}},
        {"O:BAD:AI(D;OICI;FA;;;WD)(A;;0x1F01FF;;;BA)",
         SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_DACL_AUTO_INHERITED,
         admins,
         {{ACCESS_DENIED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, everyone},
          {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, admins}}},
        {"D:P", SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_DACL_PROTECTED, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sddl);
        auto made = ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1);
        ASSERT_TRUE(made.ok()) << made.error().text();
        EXPECT_EQ(made->sddl(), c.sddl);
        const auto& d = made->descriptor();
        EXPECT_EQ(d.control, c.control);
        EXPECT_EQ(d.owner, c.owner);
        ASSERT_TRUE(d.dacl.has_value());
        ASSERT_TRUE(IsValidAcl(*d.dacl));
        ACL_SIZE_INFORMATION size;
        ASSERT_TRUE(GetAclInformation(*d.dacl, &size, sizeof size, AclSizeInformation).ok());
        ASSERT_EQ(size.AceCount, c.entries.size());
        for (std::uint32_t i = 0; i < size.AceCount; ++i) {
            const auto ace = GetAce(*d.dacl, i).value();
            EXPECT_EQ(read_ace_header(ace).AceType, c.entries[i].type);
            EXPECT_EQ(read_ace_header(ace).AceFlags, c.entries[i].flags);
            EXPECT_EQ(read_ace_mask(ace), c.entries[i].mask);
            EXPECT_TRUE(EqualSid(ace.subspan(ACCESS_ACE_SID_OFFSET), c.entries[i].sid));
        }
        ASSERT_TRUE(LocalFree(*made).ok());
        EXPECT_FALSE(made->valid());
        EXPECT_EQ(LocalFree(*made).error().win32_code(), ERROR_INVALID_HANDLE);
    }
    const std::pair<const char*, std::uint32_t> bad[] = {
        {"", ERROR_INVALID_PARAMETER},
        {"D:P(A;;GA;;;BA", ERROR_INVALID_PARAMETER},
        {"D:(X;;GA;;;BA)", ERROR_INVALID_PARAMETER},
        {"D:(A;;ZZ;;;BA)", ERROR_INVALID_PARAMETER},
        {"D:(A;;GA;;BA)", ERROR_INVALID_PARAMETER},
        {"D:Q(A;;GA;;;BA)", ERROR_INVALID_PARAMETER},
        {"X:BA", ERROR_INVALID_PARAMETER},
        {"D:(A;;GA;;;)", ERROR_INVALID_SID},
        {"D:(A;;GA;;;S-1-x)", ERROR_INVALID_SID},
        {"O:nobody", ERROR_INVALID_SID},
    };
    for (const auto& [sddl, code] : bad) {
        auto made = ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1);
        ASSERT_FALSE(made.ok()) << sddl;
        EXPECT_EQ(made.error().win32_code(), code) << sddl;
    }
    EXPECT_EQ(ConvertStringSecurityDescriptorToSecurityDescriptorW("D:P", 2).error().win32_code(),
              ERROR_UNKNOWN_REVISION);
}

class Security : public testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        run_as_user(true);
    }
    void set_list(std::string_view path, const std::vector<Entry>& entries, bool protect) {
        const auto acl = acl_of(entries);
        const auto done = SetNamedSecurityInfoW(
            path, SE_FILE_OBJECT,
            DACL_SECURITY_INFORMATION |
                (protect ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION),
            std::nullopt, std::span<const std::uint8_t>(acl));
        ASSERT_TRUE(done.ok()) << done.error().text();
    }
    std::vector<Entry> list(std::string_view path) {
        auto sd = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION);
        EXPECT_TRUE(sd.ok()) << path;
        if (!sd || !sd->dacl) return {};
        return entries_of(*sd->dacl);
    }
    bool is_protected(std::string_view path) {
        auto sd = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION);
        return sd && (GetSecurityDescriptorControl(*sd)->control & SE_DACL_PROTECTED);
    }
    // The list the resume folder gets: everyone's programs read it, only the system changes it.
    const std::vector<Entry> admin_only = {{ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, "S-1-5-18"},
                                           {ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, "S-1-5-32-544"},
                                           {ACCESS_ALLOWED_ACE_TYPE, both, read_execute, "S-1-5-32-545"}};
    const Entry lock{ACCESS_DENIED_ACE_TYPE, both, delete_rights, "S-1-1-0"};
};

TEST_F(Security, AProtectedFolderWhoseListDeniesWriteToUsersRefusesAnUnelevatedWriter) {
    put_file("C:\\Data\\Safe\\record.json", "{}");
    put_file("C:\\Data\\source.txt", "x");
    set_list("C:\\Data\\Safe", admin_only, true);
    run_as_user(false);
    const auto created = fs::write_file("C:\\Data\\Safe\\new.txt", "x");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().win32_code(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(created.error().call(), "CreateFileW");
    EXPECT_EQ(code(fs::write_file("C:\\Data\\Safe\\record.json", "changed")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(CreateDirectoryW("C:\\Data\\Safe\\sub")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(DeleteFileW("C:\\Data\\Safe\\record.json")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(MoveFileExW("C:\\Data\\Safe\\record.json", "C:\\Data\\record.json", 0)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(CopyFileExW("C:\\Data\\source.txt", "C:\\Data\\Safe\\source.txt")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs::read_file("C:\\Data\\Safe\\record.json").value_or(""), "{}");
    // Nor may the user change the list back.
    EXPECT_EQ(code(SetNamedSecurityInfoW("C:\\Data\\Safe", SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                         std::nullopt, std::span<const std::uint8_t>(acl_of({})))),
              ERROR_ACCESS_DENIED);

    run_as_user(true);
    EXPECT_TRUE(fs::write_file("C:\\Data\\Safe\\new.txt", "x").ok());
    EXPECT_TRUE(fs::write_file("C:\\Data\\Safe\\record.json", "changed").ok());
    EXPECT_TRUE(CreateDirectoryW("C:\\Data\\Safe\\sub").ok());
    EXPECT_TRUE(DeleteFileW("C:\\Data\\Safe\\new.txt").ok());
}

TEST_F(Security, ANewMachineProtectsProgramFilesAndLetsUsersKeepTheirOwn) {
    run_as_user(false);
    EXPECT_EQ(code(CreateDirectoryW("C:\\Program Files\\Ferntracker")), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::write_file("C:\\Users\\user\\Documents\\notes.txt", "mine").ok());
    // ProgramData: a user makes folders and files and keeps control of them...
    EXPECT_TRUE(fs::create_dir_all("C:\\ProgramData\\Mine").ok());
    EXPECT_TRUE(fs::write_file("C:\\ProgramData\\Mine\\a.txt", "1").ok());
    EXPECT_TRUE(fs::write_file("C:\\ProgramData\\Mine\\a.txt", "2").ok());
    EXPECT_TRUE(DeleteFileW("C:\\ProgramData\\Mine\\a.txt").ok());
    // ...but only reads what an administrator made there.
    run_as_user(true);
    put_file("C:\\ProgramData\\Theirs\\log.txt", "admin");
    run_as_user(false);
    EXPECT_EQ(code(CreateFileW("C:\\ProgramData\\Theirs\\log.txt", FILE_APPEND_DATA, FILE_SHARE_ALL, OPEN_EXISTING)),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(DeleteFileW("C:\\ProgramData\\Theirs\\log.txt")), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::read_file("C:\\ProgramData\\Theirs\\log.txt").ok());
    // The owner of a folder (here the user) is its creator; Administrators own what they make.
    auto mine = GetNamedSecurityInfoW("C:\\ProgramData\\Mine", SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION);
    ASSERT_TRUE(mine.ok());
    EXPECT_EQ(ConvertSidToStringSidW(mine->owner).value_or(""), user);
    auto theirs = GetNamedSecurityInfoW("C:\\ProgramData\\Theirs", SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION);
    EXPECT_EQ(ConvertSidToStringSidW(theirs->owner).value_or(""), "S-1-5-32-544");
}

TEST_F(Security, TheDenyDeleteLockStopsEvenAnElevatedDeleteUntilItsEntryIsRemoved) {
    const std::string folder = "C:\\Data\\Locked";
    put_file(folder + "\\file.txt", "kept");
    ASSERT_TRUE(CreateDirectoryW(folder + "\\sub").ok());
    std::vector<Entry> locked = list(folder);
    locked.insert(locked.begin(), lock);
    set_list(folder, locked, false);

    EXPECT_EQ(list(folder + "\\file.txt").front(),
              (Entry{ACCESS_DENIED_ACE_TYPE, INHERITED_ACE, delete_rights, "S-1-1-0"}));
    EXPECT_EQ(list(folder + "\\sub").front(),
              (Entry{ACCESS_DENIED_ACE_TYPE, both | INHERITED_ACE, delete_rights, "S-1-1-0"}));
    EXPECT_EQ(code(DeleteFileW(folder + "\\file.txt")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(RemoveDirectoryW(folder + "\\sub")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(MoveFileExW(folder + "\\file.txt", "C:\\Data\\file.txt", 0)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(CreateFileW(folder + "\\file.txt", GENERIC_READ | DELETE, FILE_SHARE_ALL, OPEN_EXISTING)),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(fs::remove_dir_all(folder)), ERROR_ACCESS_DENIED);
    // The folder itself still moves: its parent grants Administrators FILE_DELETE_CHILD.
    ASSERT_TRUE(MoveFileExW(folder, "C:\\Data\\Moved", 0).ok());
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Moved", folder, 0).ok());
    run_as_system();
    EXPECT_EQ(code(RemoveDirectoryW(folder + "\\sub")), ERROR_ACCESS_DENIED);
    // The lock stops deletes only: the files still change.
    EXPECT_TRUE(fs::write_file(folder + "\\file.txt", "changed").ok());

    locked.erase(locked.begin());
    set_list(folder, locked, false);
    EXPECT_TRUE(fs::remove_dir_all(folder).ok());
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Security, TheListFollowsARenamedFolder) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Before").ok());
    set_list("C:\\Data\\Before", admin_only, true);
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Before", "C:\\Data\\After", 0).ok());
    EXPECT_TRUE(is_protected("C:\\Data\\After"));
    EXPECT_EQ(list("C:\\Data\\After"), admin_only);
    run_as_user(false);
    EXPECT_EQ(code(fs::write_file("C:\\Data\\After\\x.txt", "x")), ERROR_ACCESS_DENIED);
    // The old name holds nothing of it: a new folder there inherits from C:\Data.
    EXPECT_TRUE(CreateDirectoryW("C:\\Data\\Before").ok());
    EXPECT_FALSE(is_protected("C:\\Data\\Before"));
    EXPECT_TRUE(fs::write_file("C:\\Data\\Before\\x.txt", "x").ok());
}

TEST_F(Security, AHandleKeepsNamingItsFolderWhateverItsNameLeadsToLater) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Mine").ok());
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Other").ok());
    auto handle = CreateFileW("C:\\Data\\Mine", READ_CONTROL | WRITE_DAC, FILE_SHARE_ALL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(handle.ok());
    ASSERT_TRUE(GetSecurityInfo(*handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION).ok());
    // The name now leads to another folder; the list still goes to the folder the handle opened.
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Mine", "C:\\Data\\Moved", 0).ok());
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Data\\Mine", "C:\\Data\\Other", true).ok());
    const auto acl = acl_of(admin_only);
    ASSERT_TRUE(SetSecurityInfo(*handle, SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, std::nullopt,
                                std::span<const std::uint8_t>(acl))
                    .ok());
    EXPECT_EQ(list("C:\\Data\\Moved"), admin_only);
    EXPECT_FALSE(is_protected("C:\\Data\\Other"));

    auto reader =
        CreateFileW("C:\\Data\\Moved", FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(code(GetSecurityInfo(*reader, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(SetSecurityInfo(*reader, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, std::nullopt,
                                   std::span<const std::uint8_t>(acl))),
              ERROR_ACCESS_DENIED);
    // Unelevated, the user may not open the protected folder to change its list at all.
    run_as_user(false);
    EXPECT_EQ(code(CreateFileW("C:\\Data\\Moved", READ_CONTROL | WRITE_DAC, FILE_SHARE_ALL, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS)),
              ERROR_ACCESS_DENIED);
}

// A handle keeps the rights it was opened with, as on Windows: an owner or list given later takes
// none of them back. Each right acts on the object the handle names, wherever it is by then.
TEST_F(Security, AHandleKeepsTheRightsItWasOpenedWithWhateverTheListBecomes) {
    run_as_user(false);
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Hers").ok());
    ASSERT_TRUE(fs::write_file("C:\\Data\\Hers\\notes.txt", "one").ok());
    auto folder = CreateFileW("C:\\Data\\Hers", READ_CONTROL | WRITE_DAC | DELETE, FILE_SHARE_ALL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    auto notes = CreateFileW("C:\\Data\\Hers\\notes.txt", GENERIC_WRITE, FILE_SHARE_ALL, OPEN_EXISTING);
    ASSERT_TRUE(notes.ok()) << notes.error().text();

    // The administrators take both over: their owner, and a list that leaves her out.
    run_as_user(true);
    const auto admins = sid("S-1-5-32-544");
    const std::vector<Entry> system_and_admins = {admin_only[0], admin_only[1]};
    const auto theirs = acl_of(system_and_admins);
    for (const char* path : {"C:\\Data\\Hers", "C:\\Data\\Hers\\notes.txt"})
        ASSERT_TRUE(SetNamedSecurityInfoW(
                        path, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                        std::span<const std::uint8_t>(admins), std::span<const std::uint8_t>(theirs))
                        .ok());
    run_as_user(false);
    EXPECT_EQ(code(CreateFileW("C:\\Data\\Hers", READ_CONTROL | WRITE_DAC, FILE_SHARE_ALL, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS)),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(fs::write_file("C:\\Data\\Hers\\notes.txt", "two")), ERROR_ACCESS_DENIED);
    // Through what she opened before, she writes the file and gives herself the folder back.
    EXPECT_EQ(WriteFile(*notes, "two").value_or(0), 3u);
    const auto mine = acl_of({admin_only[0], admin_only[1], {ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, user}});
    ASSERT_TRUE(SetSecurityInfo(*folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, std::nullopt,
                                std::span<const std::uint8_t>(mine))
                    .ok());
    EXPECT_TRUE(fs::write_file("C:\\Data\\Hers\\more.txt", "mine").ok());

    // Moved away, and a new folder of theirs in its place: her handle renames hers, where it is.
    // (Her file is closed first: any open below a folder keeps it from being renamed.)
    ASSERT_TRUE(CloseHandle(*notes).ok());
    run_as_user(true);
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Hers", "C:\\Data\\Aside", 0).ok());
    ASSERT_TRUE(CreateDirectoryW("C:\\Data\\Hers").ok());
    run_as_user(false);
    ASSERT_TRUE(SetFileRenameInfo(*folder, "C:\\Data\\Renamed", false).ok());
    EXPECT_EQ(GetFinalPathNameByHandleW(*folder).value_or(""), "\\\\?\\C:\\Data\\Renamed");
    run_as_user(true);
    EXPECT_EQ(fs::read_file("C:\\Data\\Renamed\\notes.txt").value_or(""), "two");
    EXPECT_FALSE(fs::exists("C:\\Data\\Aside"));
    EXPECT_TRUE(fs::list_directory("C:\\Data\\Hers")->empty());
}

TEST_F(Security, InheritanceReachesFilesAndFoldersUnlessProtected) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Parent\\Child").ok());
    put_file("C:\\Data\\Parent\\file.txt", "x");
    set_list("C:\\Data\\Parent",
             {{ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, "S-1-5-32-544"},
              {ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE, read_execute, "S-1-5-32-545"},
              {ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE,
               FILE_ALL_ACCESS, user},
              {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, "S-1-5-18"}},
             true);
    // A file takes what is inherited by objects, without inheritance flags of its own.
    EXPECT_EQ(list("C:\\Data\\Parent\\file.txt"),
              (std::vector<Entry>{{ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, "S-1-5-32-544"},
                                  {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, read_execute, "S-1-5-32-545"}}));
    // A folder: the object-only entry passes through as inherit-only, the no-propagate one ends.
    EXPECT_EQ(list("C:\\Data\\Parent\\Child"),
              (std::vector<Entry>{{ACCESS_ALLOWED_ACE_TYPE, both | INHERITED_ACE, FILE_ALL_ACCESS, "S-1-5-32-544"},
                                  {ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | INHERITED_ACE,
                                   read_execute, "S-1-5-32-545"},
                                  {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, user}}));
    EXPECT_FALSE(is_protected("C:\\Data\\Parent\\Child"));
    run_as_user(false);
    EXPECT_TRUE(fs::write_file("C:\\Data\\Parent\\Child\\mine.txt", "x").ok());  // the user's right on Child
    EXPECT_EQ(code(fs::write_file("C:\\Data\\Parent\\mine.txt", "x")), ERROR_ACCESS_DENIED);

    // Protected, the child keeps only its own entries; unprotected again, it inherits again.
    run_as_user(true);
    set_list("C:\\Data\\Parent\\Child", {{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, "S-1-5-18"}}, true);
    EXPECT_EQ(list("C:\\Data\\Parent\\Child"),
              (std::vector<Entry>{{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, "S-1-5-18"}}));
    run_as_user(false);
    EXPECT_EQ(code(fs::write_file("C:\\Data\\Parent\\Child\\mine2.txt", "x")), ERROR_ACCESS_DENIED);
    run_as_user(true);
    set_list("C:\\Data\\Parent\\Child", {{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, "S-1-5-18"}}, false);
    EXPECT_EQ(list("C:\\Data\\Parent\\Child").size(), 4u);
    EXPECT_FALSE(is_protected("C:\\Data\\Parent\\Child"));
}

TEST_F(Security, OwnerChangesAndTheNullList) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Open").ok());
    set_list("C:\\Data\\Open", admin_only, true);
    run_as_user(false);
    const auto admins = sid("S-1-5-32-544");
    EXPECT_EQ(code(SetNamedSecurityInfoW("C:\\Data\\Open", SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                         std::span<const std::uint8_t>(admins), std::nullopt)),
              ERROR_INVALID_OWNER);
    run_as_user(true);
    ASSERT_TRUE(SetNamedSecurityInfoW("C:\\Data\\Open", SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                      std::span<const std::uint8_t>(admins), std::nullopt)
                    .ok());
    // A null list lets everyone do everything, and GetNamedSecurityInfoW shows no list.
    ASSERT_TRUE(
        SetNamedSecurityInfoW("C:\\Data\\Open", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, std::nullopt, std::nullopt)
            .ok());
    auto sd = GetNamedSecurityInfoW("C:\\Data\\Open", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION);
    ASSERT_TRUE(sd.ok());
    EXPECT_FALSE(sd->dacl.has_value());
    EXPECT_TRUE(sd->control & SE_DACL_PRESENT);
    run_as_user(false);
    EXPECT_TRUE(fs::write_file("C:\\Data\\Open\\x.txt", "x").ok());
    EXPECT_EQ(code(GetNamedSecurityInfoW("C:\\Data\\Missing", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION)),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(code(GetNamedSecurityInfoW("C:\\Data\\Open", 2, DACL_SECURITY_INFORMATION)), ERROR_INVALID_PARAMETER);
}

// An open is checked for every right it asks, against the object's list (AccessCheck over the
// whole desired mask; "File Access Rights Constants" lists execute, attributes, extended
// attributes and synchronize as rights like the others). FILE_READ_ATTRIBUTES is granted also by
// FILE_LIST_DIRECTORY on the folder, as DELETE is by FILE_DELETE_CHILD there. The folders on the
// way are not checked for traverse: every token holds the change-notify privilege by default
// ("File Access Rights Constants", FILE_TRAVERSE). Each row: a folder and a file in it, each
// with a protected list of its own, opened by a standard user.
TEST_F(Security, EveryRightAnOpenAsksIsChecked) {
    const Entry system{ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, "S-1-5-18"};
    const Entry admins{ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, "S-1-5-32-544"};
    const auto users = [](std::uint32_t mask, std::uint8_t type = ACCESS_ALLOWED_ACE_TYPE) {
        return Entry{type, both, mask, "S-1-5-32-545"};
    };
    const std::vector<Entry> admins_only = {system, admins};
    const std::vector<Entry> users_list = {system, admins, users(FILE_LIST_DIRECTORY)};
    const std::vector<Entry> users_read = {system, admins, users(read_execute)};
    struct Row {
        const char* why;
        std::vector<Entry> folder, file;
        bool open_folder;  // the folder itself, not the file
        std::uint32_t access;
        std::optional<std::uint32_t> expected;
    };
    const std::optional<std::uint32_t> ok, denied = ERROR_ACCESS_DENIED;
    const Row rows[] = {
        {"execute an administrators-only file", admins_only, admins_only, false, FILE_EXECUTE, denied},
        {"read its extended attributes", admins_only, admins_only, false, FILE_READ_EA, denied},
        {"synchronize with it", admins_only, admins_only, false, SYNCHRONIZE, denied},
        {"read its attributes where the folder may not be listed", admins_only, admins_only, false,
         FILE_READ_ATTRIBUTES, denied},
        {"read its attributes where the folder may be listed", users_list, admins_only, false, FILE_READ_ATTRIBUTES,
         ok},
        {"the folder's listing gives attributes even against the file's own denial",
         users_list,
         {{ACCESS_DENIED_ACE_TYPE, 0, FILE_READ_ATTRIBUTES, "S-1-5-32-545"}, system, admins},
         false,
         FILE_READ_ATTRIBUTES,
         ok},
        {"...and attributes only: the other rights asked stay the file's", users_list, admins_only, false,
         FILE_READ_ATTRIBUTES | SYNCHRONIZE, denied},
        {"asking nothing is always allowed", admins_only, admins_only, false, 0, ok},
        {"a read grant without synchronize does not give GENERIC_READ",
         users_read,
         {system, admins, users(FILE_READ_DATA)},
         false,
         GENERIC_READ,
         denied},
        {"...but gives the one right it names",
         users_read,
         {system, admins, users(FILE_READ_DATA)},
         false,
         FILE_READ_DATA,
         ok},
        {"read and execute a file the users may read", users_read, users_read, false, GENERIC_READ | FILE_EXECUTE, ok},
        {"no traverse is asked of the folders on the way", admins_only, users_read, false, GENERIC_READ, ok},
        {"traverse asked of the folder itself", admins_only, admins_only, true, FILE_TRAVERSE, denied},
        {"delete-child asked of the folder itself", users_read, users_read, true, FILE_DELETE_CHILD, denied},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        run_as_user(true);
        const std::string folder = "C:\\Data\\Rights" + std::to_string(n++);
        put_file(folder + "\\file.txt", "x");
        set_list(folder + "\\file.txt", row.file, true);
        set_list(folder, row.folder, true);
        run_as_user(false);
        const std::string path = row.open_folder ? folder : folder + "\\file.txt";
        EXPECT_EQ(code(CreateFileW(path, row.access, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS)),
                  row.expected);
    }
}

// SetFileAttributesW opens the file for FILE_WRITE_ATTRIBUTES (FILE_BASIC_INFORMATION remarks;
// MS-FSA 2.1.5.15.2), which its list must grant: no other right stands in for it, not the
// folder's full control, nor write access to the data. Each row: a folder and a file in it, each
// with a protected list of its own; the file is marked read-only, and what it shows after.
TEST_F(Security, SettingAttributesNeedsTheRightToWriteThemOnTheFile) {
    const Entry system{ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, "S-1-5-18"};
    const Entry admins{ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, "S-1-5-32-544"};
    const auto users = [](std::uint32_t mask, std::uint8_t type = ACCESS_ALLOWED_ACE_TYPE) {
        return Entry{type, both, mask, "S-1-5-32-545"};
    };
    struct Row {
        const char* why;
        bool elevated;
        std::vector<Entry> folder, file;
        std::optional<std::uint32_t> expected;
    };
    const std::optional<std::uint32_t> ok, denied = ERROR_ACCESS_DENIED;
    const Row rows[] = {
        {"a standard user, an administrators-only file", false, admin_only, admin_only, denied},
        {"an elevated administrator, the same file", true, admin_only, admin_only, ok},
        {"a standard user granted only that right",
         false,
         admin_only,
         {system, admins, users(FILE_WRITE_ATTRIBUTES)},
         ok},
        {"a standard user who may write the data but not the attributes",
         false,
         admin_only,
         {system, admins, users(read_execute | FILE_WRITE_DATA | FILE_APPEND_DATA)},
         denied},
        {"a standard user whom the file denies it, whatever else it grants",
         false,
         admin_only,
         {{ACCESS_DENIED_ACE_TYPE, 0, FILE_WRITE_ATTRIBUTES, "S-1-5-32-545"}, system, admins, users(FILE_ALL_ACCESS)},
         denied},
        {"a standard user with full control of the folder only",
         false,
         {system, admins, users(FILE_ALL_ACCESS)},
         admin_only,
         denied},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        run_as_user(true);
        const std::string folder = "C:\\Data\\Attributes" + std::to_string(n++);
        const std::string file = folder + "\\file.txt";
        put_file(file, "x");
        set_list(file, row.file, true);
        set_list(folder, row.folder, true);
        run_as_user(row.elevated);
        EXPECT_EQ(code(SetFileAttributesW(file, FILE_ATTRIBUTE_READONLY)), row.expected);
        run_as_user(true);
        EXPECT_EQ(GetFileAttributesW(file).value_or(0) & FILE_ATTRIBUTE_READONLY,
                  row.expected ? 0u : FILE_ATTRIBUTE_READONLY);
    }
}

// A user's program could once open an administrators-only file for execute without sharing and
// so stop the administrators' delete of it; the open is refused now, and the delete goes on.
TEST_F(Security, AUserCannotPinAnAdministratorsOnlyFileByExecutingIt) {
    put_file("C:\\Data\\Theirs\\tool.exe", "x");
    set_list("C:\\Data\\Theirs", admin_only, true);
    set_list("C:\\Data\\Theirs\\tool.exe", {admin_only[0], admin_only[1]}, true);
    run_as_user(false);
    EXPECT_EQ(code(CreateFileW("C:\\Data\\Theirs\\tool.exe", FILE_EXECUTE, 0, OPEN_EXISTING)), ERROR_ACCESS_DENIED);
    auto attributes = CreateFileW("C:\\Data\\Theirs\\tool.exe", FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, OPEN_EXISTING);
    ASSERT_TRUE(attributes.ok()) << "the folder's list lets users list it";
    run_as_user(true);
    EXPECT_TRUE(DeleteFileW("C:\\Data\\Theirs\\tool.exe").ok());
}

// Inherited entries belong to the object, as Windows writes them on it: a move on the volume keeps
// them ("Moving and copying files keeps the security descriptor on the same volume"), an owner
// change leaves the CREATOR OWNER entry resolved for its creator (CreatePrivateObjectSecurityEx
// resolves it when the object is made), and setting a folder's list re-inherits what below it
// inherits ("Automatic Propagation of Inheritable ACEs"), stopping at a protected list.
TEST_F(Security, InheritedEntriesAreTheObjectsOwn) {
    const Entry users_change{ACCESS_ALLOWED_ACE_TYPE, both, FILE_GENERIC_WRITE | read_execute, "S-1-5-32-545"};
    const std::vector<Entry> open_list = {admin_only[0], admin_only[1], users_change};
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Open\\Sub").ok());
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Closed\\Guarded").ok());
    put_file("C:\\Data\\Open\\file.txt", "x");
    put_file("C:\\Data\\Open\\Sub\\deep.txt", "x");
    put_file("C:\\Data\\Open\\staying.txt", "x");
    set_list("C:\\Data\\Open", open_list, true);
    set_list("C:\\Data\\Closed", admin_only, true);
    set_list("C:\\Data\\Closed\\Guarded", {admin_only[0], admin_only[1], users_change}, true);
    const Entry inherited_change{ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, users_change.mask, "S-1-5-32-545"};

    // Moved into a folder that lets users only read, the file and the folder keep their grant.
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Open\\file.txt", "C:\\Data\\Closed\\file.txt", 0).ok());
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Open\\Sub", "C:\\Data\\Closed\\Sub", 0).ok());
    EXPECT_EQ(list("C:\\Data\\Closed\\file.txt")[2], inherited_change);
    run_as_user(false);
    EXPECT_TRUE(fs::write_file("C:\\Data\\Closed\\file.txt", "changed").ok());
    EXPECT_TRUE(fs::write_file("C:\\Data\\Closed\\Sub\\deep.txt", "changed").ok());
    EXPECT_TRUE(fs::write_file("C:\\Data\\Closed\\Sub\\new.txt", "new").ok());
    // A rename in its own folder keeps following that folder.
    run_as_user(true);
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Open\\staying.txt", "C:\\Data\\Open\\renamed.txt", 0).ok());
    set_list("C:\\Data\\Open", admin_only, true);
    run_as_user(false);
    EXPECT_EQ(code(fs::write_file("C:\\Data\\Open\\renamed.txt", "x")), ERROR_ACCESS_DENIED);

    // Its folder's list set again: what it kept gives way to what the folder passes on, down to
    // a protected list, which keeps its own.
    run_as_user(true);
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Closed\\Sub", "C:\\Data\\Closed\\Guarded\\Sub", 0).ok());
    set_list("C:\\Data\\Closed", admin_only, true);
    run_as_user(false);
    EXPECT_EQ(code(fs::write_file("C:\\Data\\Closed\\file.txt", "x")), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::write_file("C:\\Data\\Closed\\Guarded\\Sub\\deep.txt", "still").ok());
    run_as_user(true);
    set_list("C:\\Data\\Closed\\Guarded", admin_only, true);
    run_as_user(false);
    EXPECT_EQ(code(fs::write_file("C:\\Data\\Closed\\Guarded\\Sub\\deep.txt", "x")), ERROR_ACCESS_DENIED);

    // A folder a user made in ProgramData gets the CREATOR OWNER entry as hers: the owner given
    // to the administrators leaves it hers.
    ASSERT_TRUE(CreateDirectoryW("C:\\ProgramData\\Hers").ok());
    const auto mine = list("C:\\ProgramData\\Hers");
    const Entry hers{ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, user};
    ASSERT_NE(std::find(mine.begin(), mine.end(), hers), mine.end());
    run_as_user(true);
    const auto admins = sid("S-1-5-32-544");
    ASSERT_TRUE(SetNamedSecurityInfoW("C:\\ProgramData\\Hers", SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                      std::span<const std::uint8_t>(admins), std::nullopt)
                    .ok());
    EXPECT_EQ(list("C:\\ProgramData\\Hers"), mine);
    // No longer its owner, she still changes its list by that entry.
    run_as_user(false);
    set_list("C:\\ProgramData\\Hers", {{ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, user}}, true);
}

// An elevated administrator (and LocalSystem) holds the privileges that override an object's
// list, but they are off until the process enables them: a folder a user owns whose list leaves
// the administrators out is closed to them until then, as on Windows.
class Privileges : public Security {
protected:
    const std::string other_user = "S-1-5-21-1000-1000-1000-1002";
    machine::MachineSpec spec() const override {
        machine::MachineSpec s;
        s.users.push_back({"other", other_user});
        return s;
    }
    // A folder another standard user made and shut to everyone but himself.
    std::string users_own_folder(const std::string& name) {
        const std::string path = "C:\\Data\\" + name;
        run_as(other_user, false);
        EXPECT_TRUE(fs::create_dir_all(path).ok());
        set_list(path, {{ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, other_user}}, true);
        return path;
    }
    // Enables (or with `on` false disables) the named privileges: AdjustTokenPrivileges' last error.
    static std::uint32_t adjust(const std::vector<std::string_view>& names, bool on = true) {
        std::vector<LUID_AND_ATTRIBUTES> state;
        for (auto name : names) state.push_back({LookupPrivilegeValueW(name).value(), on ? SE_PRIVILEGE_ENABLED : 0u});
        auto adjusted = AdjustTokenPrivileges(state);
        EXPECT_TRUE(adjusted.ok()) << adjusted.error().text();
        return adjusted ? adjusted->last_error : ~0u;
    }
    static constexpr std::string_view all[] = {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME, SE_BACKUP_NAME,
                                               SE_SECURITY_NAME};
};

// What each privilege gives, on a file another user shut to all but himself, in a folder of his
// that is shut likewise. "Privilege Constants": taking ownership gives WRITE_OWNER on every open;
// backup gives all read access (READ_CONTROL, ACCESS_SYSTEM_SECURITY, FILE_GENERIC_READ,
// FILE_TRAVERSE) and restore all write access (WRITE_DAC, WRITE_OWNER, ACCESS_SYSTEM_SECURITY,
// FILE_GENERIC_WRITE, FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY, DELETE), both only to an open with
// backup intent (CreateFileW: FILE_FLAG_BACKUP_SEMANTICS). SetNamedSecurityInfoW needs WRITE_DAC
// (or ownership) for the list and WRITE_OWNER or the take-ownership privilege for the owner, and
// the owner must be one the token may set unless restore is enabled; GetNamedSecurityInfoW needs
// READ_CONTROL or ownership: neither names backup intent, so backup and restore give them no
// access.
TEST_F(Privileges, GiveWhatWindowsDocumentsOnlyOnceEnabled) {
    enum class Act { named_read, named_list, named_owner, open, create, handle_owner };
    struct Step {
        Act act;
        std::uint32_t access = 0;  // for open
        bool backup_intent = false;  // for open, create and handle_owner
        std::string owner = {};  // for named_owner and handle_owner
        std::optional<std::uint32_t> expected = {};
    };
    struct Row {
        const char* name;
        std::string sid;
        bool elevated;
        std::vector<std::string_view> enable;
        std::uint32_t adjusted;  // AdjustTokenPrivileges' last error
        std::vector<Step> steps;
    };
    const std::string admins = "S-1-5-32-544", users = "S-1-5-32-545";
    const std::optional<std::uint32_t> ok, denied = ERROR_ACCESS_DENIED, bad_owner = ERROR_INVALID_OWNER;
    const bool intent = true;
    const Row rows[] = {
        {"an elevated administrator without privileges is shut out like anyone else",
         user_sid(),
         true,
         {},
         0,
         {{Act::named_read, 0, false, "", denied},
          {Act::named_list, 0, false, "", denied},
          {Act::named_owner, 0, false, admins, denied},
          {Act::open, READ_CONTROL | WRITE_DAC, intent, "", denied},
          {Act::open, FILE_READ_ATTRIBUTES, intent, "", denied},
          {Act::create, 0, intent, "", denied}}},
        {"take-ownership: WRITE_OWNER on every open, Administrators may become owner, and the owner may "
         "change the list",
         user_sid(),
         true,
         {SE_TAKE_OWNERSHIP_NAME},
         0,
         {{Act::open, WRITE_OWNER, false, "", ok},
          {Act::open, WRITE_OWNER | READ_CONTROL, intent, "", denied},
          {Act::named_list, 0, false, "", denied},
          {Act::named_owner, 0, false, other_user, bad_owner},
          {Act::named_owner, 0, false, admins, ok},
          {Act::named_list, 0, false, "", ok},
          {Act::named_read, 0, false, "", ok}}},
        {"backup: all read access with backup intent, none without it, no write",
         user_sid(),
         true,
         {SE_BACKUP_NAME},
         0,
         {{Act::open, GENERIC_READ | FILE_EXECUTE | SYNCHRONIZE, intent, "", ok},
          {Act::open, READ_CONTROL, false, "", denied},
          {Act::open, FILE_WRITE_DATA, intent, "", denied},
          {Act::open, DELETE, intent, "", denied},
          {Act::named_read, 0, false, "", denied},
          {Act::create, 0, intent, "", denied}}},
        {"restore: all write access with backup intent, any owner, no read and nothing without it",
         user_sid(),
         true,
         {SE_RESTORE_NAME},
         0,
         {{Act::open, GENERIC_WRITE | WRITE_DAC | WRITE_OWNER | DELETE, intent, "", ok},
          {Act::open, WRITE_DAC, false, "", denied},
          {Act::open, FILE_READ_DATA, intent, "", denied},
          {Act::named_list, 0, false, "", denied},
          {Act::named_owner, 0, false, admins, denied},
          {Act::create, 0, intent, "", ok},
          {Act::create, 0, false, "", denied},
          {Act::handle_owner, 0, intent, other_user, ok},
          {Act::handle_owner, 0, intent, users, ok},
          {Act::handle_owner, 0, false, admins, denied}}},
        {"take-ownership and restore: any owner through the named call",
         user_sid(),
         true,
         {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME},
         0,
         {{Act::named_owner, 0, false, "S-1-5-18", ok}, {Act::named_list, 0, false, "", denied}}},
        {"LocalSystem holds them too",
         "S-1-5-18",
         true,
         {SE_RESTORE_NAME, SE_BACKUP_NAME},
         0,
         {{Act::open, GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, intent, "", ok},
          {Act::handle_owner, 0, intent, users, ok}}},
        {"a standard user holds none: not all assigned, and still shut out",
         user_sid(),
         false,
         {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME, SE_BACKUP_NAME},
         ERROR_NOT_ALL_ASSIGNED,
         {{Act::named_read, 0, false, "", denied},
          {Act::named_owner, 0, false, user_sid(), denied},
          {Act::named_list, 0, false, "", denied},
          {Act::open, GENERIC_READ, intent, "", denied},
          {Act::open, WRITE_OWNER, intent, "", denied}}},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = users_own_folder("Hers" + std::to_string(n++));
        const std::string path = folder + "\\hers.txt";
        ASSERT_TRUE(fs::write_file(path, "hers").ok());
        run_as(row.sid, row.elevated);
        if (!row.enable.empty()) {
            EXPECT_EQ(adjust(row.enable), row.adjusted);
        }
        int made = 0;
        for (const auto& step : row.steps) {
            const std::uint32_t flags = step.backup_intent ? FILE_FLAG_BACKUP_SEMANTICS : 0;
            std::optional<std::uint32_t> got;
            switch (step.act) {
            case Act::named_read:
                got = code(GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION));
                break;
            case Act::named_list: {
                const auto acl = acl_of(admin_only);
                got = code(SetNamedSecurityInfoW(path, SE_FILE_OBJECT,
                                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                 std::nullopt, std::span<const std::uint8_t>(acl)));
                break;
            }
            case Act::named_owner: {
                const auto owner = sid(step.owner);
                got = code(SetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                                 std::span<const std::uint8_t>(owner), std::nullopt));
                break;
            }
            case Act::open: got = code(CreateFileW(path, step.access, FILE_SHARE_ALL, OPEN_EXISTING, flags)); break;
            case Act::create:
                got = code(CreateFileW(folder + "\\new" + std::to_string(made++) + ".txt", GENERIC_WRITE,
                                       FILE_SHARE_ALL, CREATE_NEW, flags));
                break;
            case Act::handle_owner: {
                auto handle = CreateFileW(path, WRITE_OWNER, FILE_SHARE_ALL, OPEN_EXISTING, flags);
                const auto owner = sid(step.owner);
                got = handle ? code(SetSecurityInfo(*handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                                    std::span<const std::uint8_t>(owner), std::nullopt))
                             : code(handle);
                break;
            }
            }
            EXPECT_EQ(got, step.expected) << "step " << int(step.act) << " access 0x" << std::hex << step.access
                                          << std::dec << " intent " << step.backup_intent << " " << step.owner;
        }
        // Off again for the next row.
        EXPECT_EQ(adjust(std::vector<std::string_view>(std::begin(all), std::end(all)), false),
                  row.elevated ? 0u : ERROR_NOT_ALL_ASSIGNED);
    }
}

// The take-ownership privilege is used here because it acts on the named calls, as the one
// privilege that does without backup intent ("Privilege Constants").
TEST_F(Privileges, AreThoseOfTheProcessAndItsIdentity) {
    install_program(FT_PLAT_HELPER, plat_test::kHelper);
    const std::string path = users_own_folder("Hers");
    run_as_user(true);
    ASSERT_EQ(adjust({SE_TAKE_OWNERSHIP_NAME}), 0u);
    // What it was before: off.
    std::vector<LUID_AND_ATTRIBUTES> again{
        {LookupPrivilegeValueW(SE_TAKE_OWNERSHIP_NAME).value(), SE_PRIVILEGE_ENABLED}};
    auto unchanged = AdjustTokenPrivileges(again);
    ASSERT_TRUE(unchanged.ok());
    EXPECT_TRUE(unchanged->previous_state.empty());

    // A program it starts, elevated as it is, has them off.
    const std::vector<std::string> args{plat_test::kHelper, "set-owner", path, "S-1-5-32-544"};
    auto child = CreateProcessW(plat_test::kHelper, cmdline::build(args), CREATE_NO_WINDOW);
    ASSERT_TRUE(child.ok()) << child.error().text();
    ASSERT_EQ(WaitForSingleObject(*child, INFINITE).value_or(WAIT_FAILED), WAIT_OBJECT_0);
    EXPECT_EQ(GetExitCodeProcess(*child).value_or(0), ERROR_ACCESS_DENIED);
    // Nor does another identity this process takes on inherit them.
    const auto admins = sid("S-1-5-32-544");
    auto set_owner = [&](std::span<const std::uint8_t> owner) {
        return SetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, std::nullopt);
    };
    run_as_system();
    EXPECT_EQ(code(set_owner(admins)), ERROR_ACCESS_DENIED);
    run_as_user(true);
    EXPECT_EQ(code(set_owner(admins)), ERROR_ACCESS_DENIED);
    // Here, enabled, taking ownership lets it in.
    ASSERT_EQ(adjust({SE_TAKE_OWNERSHIP_NAME}), 0u);
    EXPECT_TRUE(set_owner(admins).ok());
    EXPECT_EQ(code(LookupPrivilegeValueW("SeNoSuchPrivilege")), ERROR_NO_SUCH_PRIVILEGE);
    // A failing call changes nothing (and an unknown LUID fails it whole).
    std::vector<LUID_AND_ATTRIBUTES> unknown{{LUID{999, 0}, SE_PRIVILEGE_ENABLED}};
    EXPECT_EQ(code(AdjustTokenPrivileges(unknown)), ERROR_NO_SUCH_PRIVILEGE);
    ASSERT_TRUE(
        machine::add_fault({{"op", "token"}, {"match", "SeTakeOwnershipPrivilege"}, {"error", 5}, {"times", 1}}).ok());
    std::vector<LUID_AND_ATTRIBUTES> off{{LookupPrivilegeValueW(SE_TAKE_OWNERSHIP_NAME).value(), 0}};
    EXPECT_EQ(code(AdjustTokenPrivileges(off)), ERROR_ACCESS_DENIED);
    // Owning the folder gives the administrators no WRITE_OWNER: only the privilege, still enabled,
    // lets the owner change again.
    EXPECT_TRUE(set_owner(sid(user_sid())).ok());
}

}  // namespace
}  // namespace ft
