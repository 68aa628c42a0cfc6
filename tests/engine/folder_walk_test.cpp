// The install folder's walk from the drive root, on the machine as an elevated administrator:
// which entries in the list of a folder on the way let someone else replace it, and paths it
// refuses before it makes any folder.
#include "setup/install_folder.h"
#include "setup/log.h"
#include "setup/secure_folder.h"

#include "plat/env.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/testing/sim_machine.h"
#include "plat/token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "restart_list.h"

#include <optional>
#include <string>
#include <vector>

namespace ft::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class FolderWalk : public testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        run_as_user(true);
    }
};

// A folder above the install folder, owned by the administrators with a protected list for them
// and the system, and one more entry for Users. An allowed entry of any type with a right to
// delete, re-list or take over the folder (or, above the install folder, to delete what is in
// it) lets the users replace it, whatever condition or object type the entry carries; denied and
// inherit-only entries and read rights do not.
TEST_F(FolderWalk, EveryTypeOfAllowedEntryCountsAsAGrant) {
    const auto users = win::ConvertStringSidToSidW(win::USERS_SID).value();
    const auto admins = win::ConvertStringSidToSidW(win::ADMINISTRATORS_SID).value();
    const auto system = win::ConvertStringSidToSidW(win::LOCAL_SYSTEM_SID).value();
    // A conditional expression, (Member_of {SID(BU)}) compiled, begins with this signature.
    const std::vector<std::uint8_t> condition = {'a', 'r', 't', 'x', 0x50, 0, 0, 0};
    const win::Guid type = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    constexpr std::uint8_t inherit = win::OBJECT_INHERIT_ACE | win::CONTAINER_INHERIT_ACE;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> entry;
        bool replaceable;
    };
    const Case cases[] = {
        {"plain allowed, delete", win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, 0, win::DELETE, users), true},
        {"conditional allowed, change the list",
         win::make_access_ace(win::ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, win::WRITE_DAC, users, condition), true},
        {"object allowed without a type, take over",
         win::make_object_ace(win::ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, win::WRITE_OWNER, nullptr, nullptr, users), true},
        {"object allowed with both types, delete",
         win::make_object_ace(win::ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, win::DELETE, &type, &type, users), true},
        {"conditional object allowed, everything",
         win::make_object_ace(win::ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, 0, win::GENERIC_ALL, &type, nullptr, users,
                              condition),
         true},
        {"conditional allowed, delete what is in it",
         win::make_access_ace(win::ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, win::FILE_DELETE_CHILD, users, condition),
         true},
        {"conditional allowed, read",
         win::make_access_ace(win::ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, win::FILE_GENERIC_READ, users, condition),
         false},
        {"conditional denied, delete",
         win::make_access_ace(win::ACCESS_DENIED_CALLBACK_ACE_TYPE, 0, win::DELETE, users, condition), false},
        {"object denied, delete",
         win::make_object_ace(win::ACCESS_DENIED_OBJECT_ACE_TYPE, 0, win::DELETE, nullptr, nullptr, users), false},
        {"conditional allowed below only, delete",
         win::make_access_ace(win::ACCESS_ALLOWED_CALLBACK_ACE_TYPE, win::INHERIT_ONLY_ACE | win::CONTAINER_INHERIT_ACE,
                              win::DELETE, users, condition),
         false},
    };
    const std::string above = "C:\\Apps";
    const std::string folder = above + "\\Ferntracker";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> acl(512);
        ASSERT_TRUE(win::InitializeAcl(acl, 512, win::ACL_REVISION_DS).ok());
        for (const auto& entry :
             {win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, inherit, win::FILE_ALL_ACCESS, system),
              win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, inherit, win::FILE_ALL_ACCESS, admins), c.entry})
            ASSERT_TRUE(win::AddAce(acl, win::ACL_REVISION_DS, win::MAXDWORD, entry).ok());
        win::SecurityDescriptor sd;
        sd.control = win::SE_SELF_RELATIVE | win::SE_DACL_PRESENT | win::SE_DACL_PROTECTED;
        sd.owner = admins;
        sd.dacl = acl;
        ASSERT_TRUE(win::CreateDirectoryW(above, sd).ok());

        FolderRefusal why = FolderRefusal::files;
        auto taken = take_install_folder(folder, false, why);
        EXPECT_EQ(!taken.ok(), c.replaceable);
        if (taken) {
            give_back_made_folder(*taken);
        } else {
            EXPECT_THAT(taken.error().text(), HasSubstr("lets " + std::string(win::USERS_SID) + " replace it"));
            EXPECT_EQ(why, FolderRefusal::replaceable);
        }
        EXPECT_FALSE(fs::exists(folder));
        ASSERT_TRUE(win::RemoveDirectoryW(above).ok());
    }
}

// A '/' is a separator to Windows: a path with one is refused before any folder on the way is
// made, wherever the '/' stands.
TEST_F(FolderWalk, APathWithASlashIsRefusedBeforeAnythingIsMade) {
    for (const std::string folder : {"C:\\Apps\\Sub/Ferntracker", "C:\\Apps\\Ferntracker/", "C:/Apps\\Ferntracker"}) {
        SCOPED_TRACE(folder);
        FolderRefusal why = FolderRefusal::files;
        auto taken = take_install_folder(folder, false, why);
        ASSERT_FALSE(taken.ok());
        EXPECT_EQ(taken.error().text(), folder + " has a '/' in it");
        EXPECT_EQ(why, FolderRefusal::slash);
        EXPECT_FALSE(fs::exists("C:\\Apps"));
    }
}

// A per-user folder an elevated run writes in is taken only inside the profile of the user it runs
// as, compared on what the walk opened: case aside, at a separator, after "..".
TEST_F(FolderWalk, AUsersFolderIsTakenOnlyInsideHisProfile) {
    run_as_system();
    for (const char* made : {"C:\\Users\\user2", "C:\\Tools\\x", "C:\\Users\\user\\AppData\\Local\\Elsewhere"})
        ASSERT_TRUE(fs::create_dir_all(made).ok());
    run_as_user(true);
    const std::string refused = " is not inside the profile folder C:\\Users\\user";
    struct Case {
        std::string known;
        std::string error;  // empty: taken
    };
    const std::vector<Case> cases = {
        {"C:\\Users\\user\\AppData\\Local", ""},
        {"c:\\USERS\\User\\appdata\\LOCAL", ""},
        {"C:\\Users\\user\\Documents\\..\\AppData\\Local", ""},
        {"C:\\Users\\user", "C:\\Users\\user" + refused},
        {"C:\\Users\\user2", "C:\\Users\\user2" + refused},
        {"C:\\Users\\user\\..\\Public", "C:\\Users\\user\\..\\Public" + refused},
        {"C:\\Tools\\x", "C:\\Tools\\x" + refused},
        {"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
         "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs" + refused},
    };
    const std::vector<std::string> below = {"Ferntracker"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.known);
        auto pinned = pin_in_profile(c.known, below, true);
        if (c.error.empty()) {
            ASSERT_TRUE(pinned.ok()) << pinned.error().text();
            EXPECT_EQ(pinned->path, c.known + "\\Ferntracker");
            EXPECT_TRUE(fs::exists(c.known + "\\Ferntracker"));
            pinned->held.clear();
            ASSERT_TRUE(win::RemoveDirectoryW(c.known + "\\Ferntracker").ok());
        } else {
            ASSERT_FALSE(pinned.ok());
            EXPECT_EQ(pinned.error().text(), c.error);
            EXPECT_FALSE(fs::exists(c.known + "\\Ferntracker")) << "made outside the profile";
        }
    }
    // A link in the profile to a folder outside it is refused on the way.
    run_as_user(false);
    const std::string link = "C:\\Users\\user\\AppData\\Local\\Elsewhere\\Tools";
    ASSERT_TRUE(win::CreateSymbolicLinkW(link, "C:\\Tools\\x", true).ok());
    run_as_user(true);
    auto through = pin_in_profile(link, below, true);
    ASSERT_FALSE(through.ok());
    EXPECT_EQ(through.error().text(), link + " is a link");
    EXPECT_FALSE(fs::exists("C:\\Tools\\x\\Ferntracker"));
}

// What the walks hold stays where it is while they hold it, as Windows decides it: each folder on
// the way by its own handle, which traverses without sharing delete and so refuses every open of
// the folder for delete (a sharing violation); an open for its list alone would refuse nothing.
// The user here may rename his own folders, and the administrator's other programs may rename
// the install folder; once the holds are let go, both may.
TEST_F(FolderWalk, AHeldFolderCannotBeRenamedUntilItIsLetGo) {
    const std::string local = "C:\\Users\\user\\AppData\\Local";
    const std::vector<std::string> below = {"Ferntracker"};
    struct Case {
        const char* why;
        std::string renamed;
        bool by_user;
        std::optional<std::uint32_t> held;
    };
    const std::vector<Case> cases = {
        {"his folder held last", local + "\\Ferntracker", true, win::ERROR_SHARING_VIOLATION},
        {"his folder above it", local, true, win::ERROR_SHARING_VIOLATION},
        {"the install folder held last", "C:\\Program Files\\Ferntracker", false, win::ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        run_as_user(true);
        std::vector<win::FileHandle> held;
        if (c.by_user) {
            auto pinned = pin_in_profile(local, below, true);
            ASSERT_TRUE(pinned.ok()) << pinned.error().text();
            held = std::move(pinned->held);
        } else {
            FolderRefusal why = FolderRefusal::files;
            auto taken = take_install_folder("C:\\Program Files\\Ferntracker", false, why);
            ASSERT_TRUE(taken.ok()) << taken.error().text();
            held = std::move(taken->held);
        }
        run_as_user(!c.by_user);
        const auto moved = win::MoveFileExW(c.renamed, c.renamed + ".moved", 0);
        ASSERT_FALSE(moved.ok()) << "renamed while held";
        EXPECT_EQ(moved.error().win32_code(), c.held);
        held.clear();
        ASSERT_TRUE(win::MoveFileExW(c.renamed, c.renamed + ".moved", 0).ok());
        ASSERT_TRUE(win::MoveFileExW(c.renamed + ".moved", c.renamed, 0).ok());
    }
}

// A standard user may add files in his own profile, so Windows forces no read sharing on him there
// (MS-FSA 2.1.5.1.2.2: FILE_SHARE_READ is forced only on an opener the parent's list does not grant
// FILE_ADD_FILE): his program may hold one of his own folders that the elevated run pins for
// listing without sharing reading, or for delete. The pin (traverse, counting as read, without
// delete sharing) then meets a sharing violation: it holds nothing and makes nothing, and names the
// holder. C:\Users lets him add nothing, so his hold of the profile folder itself shares reading
// whatever he asks; opens for attributes alone, and those sharing reading and deleting, take no
// part. The folders are those of the per-user log and of the Start-menu shortcut.
TEST_F(FolderWalk, AUsersUnsharedHoldOfHisOwnFolderStopsThePinNamingHim) {
    const std::string image = "C:\\Users\\user\\Downloads\\holder.exe";
    ASSERT_TRUE(win::SetEnvironmentVariableW("FT_IMAGE", image).ok());
    const std::string profile = "C:\\Users\\user";
    const std::string local = profile + "\\AppData\\Local";
    const std::string programs = profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    const std::uint32_t shared_read_delete = win::FILE_SHARE_READ | win::FILE_SHARE_DELETE;
    struct Case {
        const char* why;
        std::string known;
        std::vector<std::string> below;  // pinned below `known` and made when missing
        std::string held;
        std::uint32_t access;
        std::uint32_t sharing;
        bool pinned;
    };
    const std::vector<Case> cases = {
        {"the log's folder, listed unshared",
         local,
         {"Ferntracker", "new"},
         local + "\\Ferntracker",
         win::FILE_LIST_DIRECTORY,
         0,
         false},
        {"the local folder above it, listed unshared",
         local,
         {"Ferntracker", "new"},
         local,
         win::FILE_LIST_DIRECTORY,
         0,
         false},
        {"the Start-menu folder, listed unshared", programs, {}, programs, win::FILE_LIST_DIRECTORY, 0, false},
        {"the Start-menu folder, open for delete", programs, {}, programs, win::DELETE, win::FILE_SHARE_READ, false},
        {"the profile folder, open for delete", programs, {}, profile, win::DELETE, win::FILE_SHARE_READ, false},
        {"the profile folder, listed unshared: reading is shared all the same",
         programs,
         {},
         profile,
         win::FILE_LIST_DIRECTORY,
         0,
         true},
        {"the log's folder, open for its attributes alone",
         local,
         {"Ferntracker", "new"},
         local + "\\Ferntracker",
         win::FILE_READ_ATTRIBUTES,
         0,
         true},
        {"the Start-menu folder, listed sharing reading and deleting",
         programs,
         {},
         programs,
         win::FILE_LIST_DIRECTORY,
         shared_read_delete,
         true},
    };
    run_as_user(false);
    ASSERT_TRUE(fs::create_dir_all(local + "\\Ferntracker").ok());
    ASSERT_TRUE(fs::create_dir_all(programs).ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        run_as_user(false);
        auto his = win::CreateFileW(c.held, c.access, c.sharing, win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS);
        ASSERT_TRUE(his.ok()) << his.error().text();

        run_as_user(true);
        auto pin = pin_in_profile(c.known, c.below, true);
        const std::string made = c.below.empty() ? "" : fs::join(c.known, c.below[0]) + "\\new";
        if (c.pinned) {
            ASSERT_TRUE(pin.ok()) << pin.error().text();
            pin->held.clear();
        } else {
            ASSERT_FALSE(pin.ok());
            EXPECT_THAT(pin.error().text(),
                        HasSubstr(c.held + " is open in " + image + " (process " +
                                  std::to_string(win::GetCurrentProcessId()) + ")"));
            EXPECT_FALSE(!made.empty() && fs::exists(made)) << "made under a folder it could not hold";
        }
        ASSERT_TRUE(win::CloseHandle(*his).ok());
        if (!made.empty() && fs::exists(made)) {
            ASSERT_TRUE(win::RemoveDirectoryW(made).ok());
        }
        // Once he lets go, the pin holds.
        auto again = pin_in_profile(c.known, c.below, true);
        ASSERT_TRUE(again.ok()) << again.error().text();
        again->held.clear();
        if (!made.empty()) {
            ASSERT_TRUE(win::RemoveDirectoryW(made).ok());
        }
    }
}

// The elevated run's line goes to the machine's log, or when that folder cannot be held (a user may
// hold the data folder unshared, as ProgramData lets users add files) to the per-user log; a line
// neither folder can be held for is lost, as logging never fails its caller, and nothing is
// written through a folder it could not hold, nor anything made there.
TEST_F(FolderWalk, ALogLineGoesOnlyThroughAFolderTheRunHolds) {
    const std::string data = "C:\\ProgramData\\Ferntracker";
    const std::string machine_log = data + "\\logs\\setup.log";
    const std::string users = "C:\\Users\\user\\AppData\\Local\\Ferntracker";
    const std::string user_log = users + "\\setup.log";
    ASSERT_TRUE(win::CreateDirectoryW(data, protected_folder_descriptor()).ok());
    run_as_user(false);
    ASSERT_TRUE(fs::create_dir_all(users).ok());
    ASSERT_TRUE(fs::write_file(user_log, "his\n").ok());
    struct Case {
        const char* line;
        std::vector<std::string> held;
        bool in_machine_log;
        bool in_user_log;
    };
    const std::vector<Case> cases = {
        {"held: nothing", {}, true, false},
        {"held: his own log folder", {users}, true, false},
        {"held: the data folder", {data}, false, true},
        {"held: both", {data, users}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        run_as_user(false);
        std::vector<win::FileHandle> his;
        for (const auto& folder : c.held) {
            auto held = win::CreateFileW(folder, win::FILE_LIST_DIRECTORY, 0, win::OPEN_EXISTING,
                                         win::FILE_FLAG_BACKUP_SEMANTICS);
            ASSERT_TRUE(held.ok()) << folder << ": " << held.error().text();
            his.push_back(std::move(*held));
        }
        run_as_user(true);
        log::write_line(c.line);
        for (auto& held : his) ASSERT_TRUE(win::CloseHandle(held).ok());
        EXPECT_EQ(fs::read_file(machine_log).value_or("").find(c.line) != std::string::npos, c.in_machine_log);
        const std::string users_lines = fs::read_file(user_log).value_or("");
        EXPECT_EQ(users_lines.find(c.line) != std::string::npos, c.in_user_log);
        EXPECT_TRUE(users_lines.starts_with("his\n")) << users_lines;
    }
    const auto entries = fs::list_directory(users);
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().name, "setup.log");
}

// The restart entries a run takes off before it removes a folder: those of the folder itself and
// of everything below it, the path a move lands on included, in any letter case, each pair as it
// was listed; a folder whose name merely begins the same and every other entry stay, in their
// order and with their targets. Put back, the entries taken take their places again, in front of
// an entry handed to the restart meanwhile.
TEST_F(FolderWalk, RestartEntriesAtOrBelowAFolderAreTakenOffAndPutBackAsTheyWere) {
    const auto list = engine_testing::restart_list;
    for (const char* folder : {"C:\\Apps\\Ferntracker\\logs", "C:\\Apps\\Ferntracker2", "C:\\Apps\\Other"})
        ASSERT_TRUE(fs::create_dir_all(folder).ok());
    const auto hand = [](const std::string& from, std::optional<std::string> to = std::nullopt,
                         std::uint32_t flags = 0) {
        ASSERT_TRUE(win::MoveFileExW(from, to, win::MOVEFILE_DELAY_UNTIL_REBOOT | flags).ok()) << from;
    };
    hand("C:\\Apps\\Ferntracker\\logs\\setup.log");
    hand("C:\\Apps\\Other\\a.txt");
    hand("C:\\Apps\\Ferntracker2\\b.txt");
    hand("C:\\Apps\\Other\\c.txt", "C:\\Apps\\Ferntracker\\c.txt", win::MOVEFILE_REPLACE_EXISTING);
    hand("C:\\Apps\\Ferntracker\\logs");
    hand("C:\\Apps\\Other\\d.txt", "C:\\Apps\\Other\\e.txt");
    hand("C:\\Apps\\Ferntracker");
    const std::vector<std::string> before = list();

    auto taken = take_restart_entries("c:\\APPS\\ferntracker\\");
    ASSERT_TRUE(taken.ok()) << taken.error().text();
    std::vector<std::string> pairs;
    for (const auto& entry : *taken)
        pairs.push_back(entry.from + " | " + entry.to + " | " + std::to_string(entry.place));
    // "\??\" spelt with its question marks escaped, so that no compiler reads a trigraph.
    EXPECT_THAT(pairs,
                ElementsAre("\\\?\?\\C:\\Apps\\Ferntracker\\logs\\setup.log |  | 0",
                            "\\\?\?\\C:\\Apps\\Other\\c.txt | !\\\?\?\\C:\\Apps\\Ferntracker\\c.txt | 3",
                            "\\\?\?\\C:\\Apps\\Ferntracker\\logs |  | 4", "\\\?\?\\C:\\Apps\\Ferntracker |  | 6"));
    EXPECT_THAT(list(),
                ElementsAre("C:\\Apps\\Other\\a.txt -> ", "C:\\Apps\\Ferntracker2\\b.txt -> ",
                            "C:\\Apps\\Other\\d.txt -> C:\\Apps\\Other\\e.txt"));

    hand("C:\\Apps\\Other\\f.txt");
    ASSERT_TRUE(put_back_restart_entries(*taken).ok());
    std::vector<std::string> expected = before;
    expected.push_back("C:\\Apps\\Other\\f.txt -> ");
    EXPECT_EQ(list(), expected);
    EXPECT_EQ(take_restart_entries("C:\\Apps\\Ferntracker").value().size(), 4u);

    // Nothing of it left: the list stays as it is; the last entries taken: the value goes.
    EXPECT_THAT(take_restart_entries("C:\\Apps\\Ferntracker").value(), ElementsAre());
    EXPECT_EQ(list().size(), 4u);
    EXPECT_EQ(take_restart_entries("C:\\Apps").value().size(), 4u);
    EXPECT_THAT(list(), ElementsAre());
    auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                                  win::KEY_READ);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(win::RegQueryValueExW(*key, "PendingFileRenameOperations").error().win32_code(),
              win::ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace ft::engine
