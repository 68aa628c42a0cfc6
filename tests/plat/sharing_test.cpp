// Sharing as Windows checks it, on a fresh machine: which opens meet or cause a sharing violation,
// the read sharing forced on an opener the folder's list keeps from adding files, a folder listing
// as an open of its own, and a folder rename refused by any open below it.
#include "plat/fs.h"
#include "plat/process.h"
#include "plat/security.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>

#include "outcome_checks.h"

#include <optional>
#include <string>
#include <vector>

namespace ft {
namespace {

using namespace win;
using namespace plat_checks;

class Sharing : public ft::testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        run_as_user(true);
    }
};

constexpr std::optional<std::uint32_t> opens = std::nullopt;

// An open already there, and what a later call meets.
struct HeldCase {
    const char* why;
    std::uint32_t held_access, held_share;
    std::optional<std::uint32_t> expected;
};

// MS-FSA 2.1.5.1.2.2 (sharing check on an existing stream or directory): only opens whose access
// holds FILE_READ_DATA, FILE_EXECUTE, FILE_WRITE_DATA, FILE_APPEND_DATA or DELETE (generic rights
// mapped first) are checked, against existing opens granted one of those; FILE_EXECUTE counts as
// reading. The opener here may add files to the folder, so no sharing is forced on him.
TEST_F(Sharing, OnlyOpensThatReadExecuteWriteOrDeleteMeetOrCauseAViolation) {
    struct Case {
        const char* why;
        std::uint32_t held_access, held_share;
        std::uint32_t access, share;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"an unshared open for the list alone causes none", READ_CONTROL, 0, GENERIC_READ | GENERIC_WRITE, 0, opens},
        {"nor one for attributes and synchronize", FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, DELETE, 0, opens},
        {"an open for the list alone meets none", GENERIC_ALL, 0, READ_CONTROL | WRITE_DAC, 0, opens},
        {"nor one for attributes", GENERIC_READ, 0, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, opens},
        {"reading not shared", GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_READ_DATA, FILE_SHARE_ALL,
         ERROR_SHARING_VIOLATION},
        {"execute held counts as reading", FILE_EXECUTE, FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_READ_DATA,
         FILE_SHARE_ALL, ERROR_SHARING_VIOLATION},
        {"execute asked counts as reading", FILE_READ_DATA, FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_EXECUTE,
         FILE_SHARE_ALL, ERROR_SHARING_VIOLATION},
        {"generic execute stands for execute", FILE_READ_DATA, FILE_SHARE_ALL, GENERIC_EXECUTE,
         FILE_SHARE_WRITE | FILE_SHARE_DELETE, ERROR_SHARING_VIOLATION},
        {"execute shared as reading", FILE_EXECUTE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_ALL, opens},
        {"appending not shared", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_APPEND_DATA, FILE_SHARE_ALL,
         ERROR_SHARING_VIOLATION},
        {"delete not shared", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, DELETE, FILE_SHARE_ALL,
         ERROR_SHARING_VIOLATION},
        {"delete held, the new open shares no delete", DELETE, FILE_SHARE_ALL, FILE_READ_DATA,
         FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
        {"all shared", GENERIC_ALL, FILE_SHARE_ALL, GENERIC_ALL, FILE_SHARE_ALL, opens},
    };
    put_file("C:\\Work\\f.txt", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto held = CreateFileW("C:\\Work\\f.txt", c.held_access, c.held_share, OPEN_EXISTING);
        ASSERT_TRUE(held.ok()) << held.error().text();
        EXPECT_EQ(code(CreateFileW("C:\\Work\\f.txt", c.access, c.share, OPEN_EXISTING)), c.expected);
    }
}

// MS-FSA 2.1.5.1.2.2 as DeleteFileW and MoveFileExW meet it (both open the file for delete): an
// unshared open that reads, writes or deletes nothing does not stop them.
TEST_F(Sharing, DeletingAndRenamingPassAnOpenThatTakesNoPart) {
    const HeldCase cases[] = {
        {"the list alone", READ_CONTROL, 0, opens},
        {"attributes and synchronize", FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, opens},
        {"reading, delete not shared", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
        {"execute, delete not shared", FILE_EXECUTE, FILE_SHARE_READ, ERROR_SHARING_VIOLATION},
        {"reading, delete shared", GENERIC_READ, FILE_SHARE_ALL, opens},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        put_file("C:\\Work\\f.txt", "x");
        auto held = CreateFileW("C:\\Work\\f.txt", c.held_access, c.held_share, OPEN_EXISTING);
        ASSERT_TRUE(held.ok());
        EXPECT_EQ(code(MoveFileExW("C:\\Work\\f.txt", "C:\\Work\\g.txt", 0)), c.expected);
        const std::string now = c.expected ? "C:\\Work\\f.txt" : "C:\\Work\\g.txt";
        EXPECT_EQ(code(DeleteFileW(now)), c.expected);
        ASSERT_TRUE(CloseHandle(*held).ok());
        (void)DeleteFileW(now);
    }
}

// MS-FSA 2.1.5.1.2.2: "If AccessCheck(SecurityContext, Open.Link.ParentFile.SecurityDescriptor,
// FILE_WRITE_DATA) returns FALSE, the object store MUST set Open.SharingMode.FILE_SHARE_READ to
// TRUE." A user who may only read a folder cannot keep the administrator from reading a file in
// it, whatever he asks; where he may add files he can. Writing and deleting stay his to refuse.
TEST_F(Sharing, AnOpenerWhoMayNotAddFilesToTheFolderSharesReading) {
    struct Case {
        const char* why;
        const char* file;
        bool opener_elevated;
        std::optional<std::uint32_t> admin_read;
    };
    const Case cases[] = {
        {"a user in a folder he may only read", "C:\\Program Files\\App\\f.txt", false, opens},
        {"a user in his own folder", "C:\\Users\\user\\f.txt", false, ERROR_SHARING_VIOLATION},
        {"an administrator in a folder he may change", "C:\\Program Files\\App\\g.txt", true, ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        run_as_user(true);
        put_file(c.file, "x");
        run_as_user(c.opener_elevated);
        auto held = CreateFileW(c.file, GENERIC_READ, 0, OPEN_EXISTING);
        ASSERT_TRUE(held.ok()) << held.error().text();
        run_as_user(true);
        EXPECT_EQ(code(CreateFileW(c.file, GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING)), c.admin_read);
        EXPECT_EQ(code(CreateFileW(c.file, GENERIC_WRITE, FILE_SHARE_ALL, OPEN_EXISTING)), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(code(DeleteFileW(c.file)), ERROR_SHARING_VIOLATION);
    }
}

// FindFirstFileW opens the folder for FILE_LIST_DIRECTORY | SYNCHRONIZE, sharing everything, so it
// meets sharing as any open does (MS-FSA 2.1.5.1.2.2): refused by an open of the folder that reads
// without sharing reading, not by one that asks nothing that takes part in sharing nor by one that
// shares reading. It needs the list right on the folder by its list (MS-FSA 2.1.5.1.2.1).
TEST_F(Sharing, AFolderListingIsAnOpenOfTheFolder) {
    const HeldCase cases[] = {
        {"listed, reading not shared", FILE_LIST_DIRECTORY, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         ERROR_SHARING_VIOLATION},
        {"traversed, reading not shared", FILE_TRAVERSE, 0, ERROR_SHARING_VIOLATION},
        {"traversed, reading shared", FILE_TRAVERSE, FILE_SHARE_READ, opens},
        {"the list alone, nothing shared", READ_CONTROL | WRITE_DAC, 0, opens},
    };
    put_file("C:\\Work\\Listed\\f.txt", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto held =
            CreateFileW("C:\\Work\\Listed", c.held_access, c.held_share, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        ASSERT_TRUE(held.ok()) << held.error().text();
        const auto listed = fs::list_directory("C:\\Work\\Listed");
        EXPECT_EQ(code(listed), c.expected);
        if (listed) {
            EXPECT_EQ(listed->size(), 1u);
        }
    }

    // A folder whose list lets only the system and the administrators in.
    SecurityDescriptor sd;
    sd.control = SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_DACL_PROTECTED;
    sd.dacl = std::vector<std::uint8_t>(256);
    ASSERT_TRUE(InitializeAcl(*sd.dacl, 256, ACL_REVISION).ok());
    for (std::string_view who : {LOCAL_SYSTEM_SID, ADMINISTRATORS_SID})
        ASSERT_TRUE(AddAccessAllowedAceEx(*sd.dacl, ACL_REVISION, both, FILE_ALL_ACCESS, sid(who)).ok());
    ASSERT_TRUE(CreateDirectoryW("C:\\Work\\Admins", sd).ok());
    EXPECT_TRUE(fs::list_directory("C:\\Work\\Admins").ok());
    run_as_user(false);
    EXPECT_EQ(code(fs::list_directory("C:\\Work\\Admins")), ERROR_ACCESS_DENIED);
}

// MS-FSA 2.1.4.2 (detecting open files under a directory), which the rename of a directory asks:
// any open below the folder refuses it, whatever its access or sharing; an open of the folder
// itself meets only the sharing check of the rename's own open for delete, and a running program
// (no open) refuses nothing.
TEST_F(Sharing, AnyOpenBelowAFolderRefusesItsRename) {
    struct Case {
        const char* why;
        const char* opened;
        std::uint32_t access, share;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"a file read sharing everything", "C:\\Top\\f.txt", GENERIC_READ, FILE_SHARE_ALL, ERROR_ACCESS_DENIED},
        {"a file open for its list alone", "C:\\Top\\f.txt", READ_CONTROL, FILE_SHARE_ALL, ERROR_ACCESS_DENIED},
        {"a file two folders down", "C:\\Top\\Sub\\Deep\\g.txt", FILE_READ_ATTRIBUTES, FILE_SHARE_ALL,
         ERROR_ACCESS_DENIED},
        {"a folder below, traversed sharing everything", "C:\\Top\\Sub", FILE_TRAVERSE, FILE_SHARE_ALL,
         ERROR_ACCESS_DENIED},
        {"the folder itself, sharing delete", "C:\\Top", GENERIC_READ, FILE_SHARE_ALL, opens},
        {"the folder itself, for its list alone", "C:\\Top", READ_CONTROL, 0, opens},
        {"the folder itself, traversed without sharing delete", "C:\\Top", FILE_TRAVERSE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
        {"a folder whose name begins the same", "C:\\Top2\\f.txt", GENERIC_READ, 0, opens},
    };
    put_file("C:\\Top\\f.txt", "x");
    put_file("C:\\Top\\Sub\\Deep\\g.txt", "x");
    put_file("C:\\Top2\\f.txt", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto held = CreateFileW(c.opened, c.access, c.share, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        ASSERT_TRUE(held.ok()) << held.error().text();
        const auto renamed = MoveFileExW("C:\\Top", "C:\\Moved", 0);
        EXPECT_EQ(code(renamed), c.expected);
        if (renamed) {
            ASSERT_TRUE(MoveFileExW("C:\\Moved", "C:\\Top", 0).ok());
        }
    }
}

}  // namespace
}  // namespace ft
