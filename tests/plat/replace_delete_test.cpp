// Replacing a file that is open, names deleted while others still have them open, and the smaller
// rules of deleting, moving and linking (registry keys among them), on a machine of the default
// build and on one of build 17134 (before POSIX delete semantics).
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>

#include "outcome_checks.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ft {
namespace replace_delete {
namespace {

using namespace win;
using namespace plat_checks;

constexpr std::uint32_t kDefaultBuild = 19045;
constexpr std::uint32_t kOldBuild = 17134;

class OnBuild : public testing::SimMachine {
protected:
    virtual std::uint32_t build() const = 0;
    machine::MachineSpec spec() const override { return on_build(build()); }
    bool old_build() const { return build() < 18362; }
    // Acts as the opener of a case: a standard user's program, or an elevated one.
    void act_as(bool elevated) { run_as_user(elevated); }
    void replace_table();
    void delete_table();
    void link_table();
    void smaller_rules_table();
};

class DefaultBuild : public OnBuild {
    std::uint32_t build() const override { return kDefaultBuild; }
};
class Build17134 : public OnBuild {
    std::uint32_t build() const override { return kOldBuild; }
};

// A rename that would replace a file open at all is refused, whatever the open asked or shared
// (MS-FSCC 2.4.42 FileRenameInformation: STATUS_ACCESS_DENIED when "the target file was open and
// ReplaceIfExists is nonzero"; MS-FSA 2.1.5.14.11). Alike on every build.
void OnBuild::replace_table() {
    struct Case {
        const char* what;
        bool opener_elevated;
        std::uint32_t access;
        std::uint32_t share;
        std::optional<std::uint32_t> through_path;  // MoveFileExW
        std::optional<std::uint32_t> through_handle;  // SetFileInformationByHandle(FileRenameInfo)
    };
    const Case cases[] = {
        {"a user reading, sharing everything", false, GENERIC_READ, FILE_SHARE_ALL, ERROR_ACCESS_DENIED,
         ERROR_ACCESS_DENIED},
        {"a user asking only attributes", false, FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, ERROR_ACCESS_DENIED,
         ERROR_ACCESS_DENIED},
        {"a user reading without delete sharing", false, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"an administrator's program writing, sharing everything", true, GENERIC_WRITE, FILE_SHARE_ALL,
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"an open for delete, sharing everything", true, DELETE, FILE_SHARE_ALL, ERROR_ACCESS_DENIED,
         ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        act_as(false);
        put_file("C:\\Work\\config.toml", "old");
        put_file("C:\\Work\\config.toml.new", "new");
        act_as(c.opener_elevated);
        auto held = CreateFileW("C:\\Work\\config.toml", c.access, c.share, OPEN_EXISTING);
        ASSERT_TRUE(held.ok()) << held.error().text();
        act_as(true);
        EXPECT_EQ(code(MoveFileExW("C:\\Work\\config.toml.new", "C:\\Work\\config.toml", MOVEFILE_REPLACE_EXISTING)),
                  c.through_path);
        {
            auto source = CreateFileW("C:\\Work\\config.toml.new", DELETE, FILE_SHARE_ALL, OPEN_EXISTING);
            ASSERT_TRUE(source.ok()) << source.error().text();
            EXPECT_EQ(code(SetFileRenameInfo(*source, "C:\\Work\\config.toml", true)), c.through_handle);
        }
        EXPECT_EQ(fs::read_file("C:\\Work\\config.toml").value_or(""), "old");
        // Once the last open is gone, the same replace goes through.
        ASSERT_TRUE(CloseHandle(*held).ok());
        EXPECT_TRUE(MoveFileExW("C:\\Work\\config.toml.new", "C:\\Work\\config.toml", MOVEFILE_REPLACE_EXISTING).ok());
        EXPECT_EQ(fs::read_file("C:\\Work\\config.toml").value_or(""), "new");
    }
}

TEST_F(DefaultBuild, ReplacingAFileThatIsOpenAtAllIsRefused) { replace_table(); }
TEST_F(Build17134, ReplacingAFileThatIsOpenAtAllIsRefused) { replace_table(); }

// What a delete leaves while others have the object open.
//   MS-FSA 2.1.5.15.3 FileDispositionInformation: a delete marks the link deleted; the name goes
//   when the last open of it is closed (MS-FSCC 2.4.11), and until then an open of it fails with
//   STATUS_DELETE_PENDING (MS-FSA 2.1.5.1.2), which Win32 gives as ERROR_ACCESS_DENIED; the folder
//   it is in is not empty. From build 18362 DeleteFileW and RemoveDirectoryW delete with
//   FILE_DISPOSITION_POSIX_SEMANTICS (FILE_DISPOSITION_INFORMATION_EX): the name goes at once and
//   the opens still there keep the object. A disposition set through a handle, or
//   FILE_FLAG_DELETE_ON_CLOSE, is no POSIX delete on any build.
enum class How { delete_file, remove_folder, disposition, delete_on_close };

//   A name waiting for deletion opens for no one (DeleteFileW remarks: "Subsequent calls to
//   CreateFile to open the file fail with ERROR_ACCESS_DENIED"), and GetFileAttributesW and
//   GetFileAttributesExW read the attributes through such an open: they fail alike, while a
//   folder listing still shows the name.
struct Left {
    bool name_there;  // the name still listed
    std::optional<std::uint32_t> open;  // opening the name again
    std::optional<std::uint32_t> create_new;  // a new file or folder taking the name
    std::optional<std::uint32_t> remove_parent;  // removing the folder it was in
    std::optional<std::uint32_t> attributes;  // reading its attributes, by name or through a link to it
};

constexpr Left pending{true, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_DIR_NOT_EMPTY, ERROR_ACCESS_DENIED};
constexpr Left gone{false, ERROR_FILE_NOT_FOUND, std::nullopt, std::nullopt, ERROR_FILE_NOT_FOUND};

void OnBuild::delete_table() {
    struct Case {
        const char* what;
        How how;
        bool folder;
        bool opener_elevated;
        std::uint32_t access;
        Left on_default;
        Left on_17134;
    };
    const Case cases[] = {
        {"DeleteFileW while a user reads it", How::delete_file, false, false, GENERIC_READ, gone, pending},
        {"DeleteFileW while an administrator's program reads it", How::delete_file, false, true, GENERIC_READ, gone,
         pending},
        {"DeleteFileW while it is open only for its attributes", How::delete_file, false, false, FILE_READ_ATTRIBUTES,
         gone, pending},
        {"RemoveDirectoryW while a user has the folder open", How::remove_folder, true, false, FILE_LIST_DIRECTORY,
         gone, pending},
        {"a disposition set, then closed, while a user reads it", How::disposition, false, false, GENERIC_READ, pending,
         pending},
        {"a delete-on-close handle closed while a user reads it", How::delete_on_close, false, false, GENERIC_READ,
         pending, pending},
    };
    const std::string parent = "C:\\Work\\Sub";
    const std::string name = parent + "\\data.bin";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        act_as(true);
        ASSERT_TRUE(fs::create_dir_all(parent).ok());
        if (c.folder) ASSERT_TRUE(CreateDirectoryW(name).ok());
        else put_file(name, "data");
        act_as(c.opener_elevated);
        auto held = CreateFileW(name, c.access, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        ASSERT_TRUE(held.ok()) << held.error().text();
        act_as(true);
        switch (c.how) {
        case How::delete_file: ASSERT_TRUE(DeleteFileW(name).ok()); break;
        case How::remove_folder: ASSERT_TRUE(RemoveDirectoryW(name).ok()); break;
        case How::disposition: {
            auto own = CreateFileW(name, DELETE, FILE_SHARE_ALL, OPEN_EXISTING);
            ASSERT_TRUE(own.ok()) << own.error().text();
            auto set = SetFileDispositionInfo(*own, true);
            ASSERT_TRUE(set.ok()) << set.error().text();
            // Delete-pending from the moment it is set, before the handle closes.
            EXPECT_EQ(code(CreateFileW(name, GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING)), ERROR_ACCESS_DENIED);
            ASSERT_TRUE(CloseHandle(*own).ok());
            break;
        }
        case How::delete_on_close: {
            auto own = CreateFileW(name, DELETE, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
            ASSERT_TRUE(own.ok()) << own.error().text();
            ASSERT_TRUE(CloseHandle(*own).ok());
            break;
        }
        }
        const Left& want = old_build() ? c.on_17134 : c.on_default;
        EXPECT_EQ(fs::exists(name), want.name_there);
        EXPECT_EQ(code(GetFileAttributesW(name)), want.attributes);
        EXPECT_EQ(code(GetFileAttributesExW(name)), want.attributes);
        EXPECT_EQ(code(fs::metadata(name)), want.attributes);
        const auto listed = fs::list_directory(parent);
        ASSERT_TRUE(listed.ok()) << listed.error().text();
        EXPECT_EQ(
            std::count_if(listed->begin(), listed->end(), [](const fs::FindData& e) { return e.name == "data.bin"; }),
            want.name_there ? 1 : 0);
        // A link to it is read itself; what it leads to opens for no one either.
        ASSERT_TRUE(CreateSymbolicLinkW("C:\\Work\\to-data", name, false).ok());
        EXPECT_TRUE(GetFileAttributesW("C:\\Work\\to-data").ok());
        EXPECT_EQ(code(fs::metadata("C:\\Work\\to-data")), want.attributes);
        ASSERT_TRUE(DeleteFileW("C:\\Work\\to-data").ok());
        EXPECT_EQ(code(CreateFileW(name, GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS)),
                  want.open);
        EXPECT_EQ(code(DeleteFileW(name)),
                  want.name_there ? std::optional(ERROR_ACCESS_DENIED) : std::optional(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(code(MoveFileExW(name, parent + "\\moved.bin", 0)),
                  want.name_there ? std::optional(ERROR_ACCESS_DENIED) : std::optional(ERROR_FILE_NOT_FOUND));
        if (want.name_there) {
            EXPECT_EQ(code(RemoveDirectoryW(parent)), want.remove_parent);
            EXPECT_EQ(code(CreateFileW(name, GENERIC_WRITE, 0, CREATE_NEW)), want.create_new);
            EXPECT_EQ(code(CreateDirectoryW(name)), want.create_new);
            put_file(parent + "\\new.bin", "n");
            EXPECT_EQ(code(MoveFileExW(parent + "\\new.bin", name, MOVEFILE_REPLACE_EXISTING)), ERROR_ACCESS_DENIED);
            ASSERT_TRUE(DeleteFileW(parent + "\\new.bin").ok());
        } else {
            // The name is free at once, and the handle still there keeps the object.
            auto made = CreateFileW(name, GENERIC_WRITE, 0, CREATE_NEW);
            EXPECT_EQ(code(made), want.create_new);
            if (made) {
                ASSERT_TRUE(CloseHandle(*made).ok());
            }
            ASSERT_TRUE(DeleteFileW(name).ok());
            EXPECT_EQ(code(RemoveDirectoryW(parent)), want.remove_parent);
        }
        // The last open closed: the delete-pending name goes with it, and the folder can go.
        ASSERT_TRUE(CloseHandle(*held).ok());
        EXPECT_FALSE(fs::exists(name));
        if (fs::exists(parent)) {
            EXPECT_TRUE(RemoveDirectoryW(parent).ok());
        }
    }
}

TEST_F(DefaultBuild, ADeletedNameStillOpenIsFreedAtOnceUnlessTheDeleteIsNoPosixOne) { delete_table(); }
TEST_F(Build17134, ADeletedNameStillOpenStaysDeletePendingUntilItsLastHandleCloses) { delete_table(); }

// A link opened itself is deleted only as its opens share delete, like any object (MS-FSA
// 2.1.5.1.2.2 sharing: an open without FILE_SHARE_DELETE refuses an open for DELETE).
void OnBuild::link_table() {
    struct Case {
        const char* what;
        bool folder_link;
        std::uint32_t share;
        std::optional<std::uint32_t> removed;
    };
    const Case cases[] = {
        {"a file link held without delete sharing", false, FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},
        {"a folder link held without delete sharing", true, FILE_SHARE_READ | FILE_SHARE_WRITE,
         ERROR_SHARING_VIOLATION},
        {"a file link held sharing delete", false, FILE_SHARE_ALL, std::nullopt},
        {"a folder link held sharing delete", true, FILE_SHARE_ALL, std::nullopt},
    };
    put_file("C:\\Work\\Target\\file.txt", "t");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = c.folder_link ? "C:\\Work\\folder-link" : "C:\\Work\\file-link";
        const std::string target = c.folder_link ? "C:\\Work\\Target" : "C:\\Work\\Target\\file.txt";
        ASSERT_TRUE(CreateSymbolicLinkW(link, target, c.folder_link).ok());
        // Read, as an open for attributes alone takes no part in sharing (MS-FSA 2.1.5.1.2.2).
        auto held = CreateFileW(link, FILE_READ_DATA | FILE_READ_ATTRIBUTES, c.share, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
        ASSERT_TRUE(held.ok()) << held.error().text();
        EXPECT_EQ(code(c.folder_link ? RemoveDirectoryW(link) : DeleteFileW(link)), c.removed);
        // Deleted or not, the link's target is never touched; on build 17134 a deleted link still
        // open stays, delete-pending, until its handle closes.
        EXPECT_TRUE(fs::exists("C:\\Work\\Target\\file.txt"));
        EXPECT_EQ(fs::exists(link), c.removed.has_value() || old_build());
        ASSERT_TRUE(CloseHandle(*held).ok());
        if (c.removed) {
            ASSERT_TRUE((c.folder_link ? RemoveDirectoryW(link) : DeleteFileW(link)).ok());
        }
        EXPECT_FALSE(fs::exists(link));
    }
}

TEST_F(DefaultBuild, ALinkIsDeletedOnlyAsItsSharingAllows) { link_table(); }
TEST_F(Build17134, ALinkIsDeletedOnlyAsItsSharingAllows) { link_table(); }

// Smaller rules, one row each; a row's act answers the outcome of the call the rule is about (and
// checks what that call must leave behind).
//   (a) MS-FSA 2.1.5.15.3 and 2.1.5.5: a delete sets Open.Link.IsDeleted, marking the one name
//       the handle was opened by; the file's other hard-linked names open as before.
//   (b) MS-FSA 2.1.5.15.3: a file whose FILE_ATTRIBUTE_READONLY is set is not marked for deletion
//       (STATUS_CANNOT_DELETE, which Win32 gives as ERROR_ACCESS_DENIED).
//   (c) MS-FSA 2.1.5.5: closing a delete-on-close open of a folder that is no longer empty leaves
//       the folder (Link.IsDeleted is set only for an empty one), and the close succeeds.
//   (d) MoveFileExW's reference page: MOVEFILE_DELAY_UNTIL_REBOOT cannot be combined with
//       MOVEFILE_COPY_ALLOWED (ERROR_INVALID_PARAMETER).
//   (e) CreateHardLinkW opens the existing file, and an open of a name waiting for deletion fails
//       (MS-FSA 2.1.5.1.2: STATUS_DELETE_PENDING, ERROR_ACCESS_DENIED).
//   (f) ZwDeleteKey's remarks: deleting a key makes every handle to it invalid; a change through
//       one fails with ERROR_KEY_DELETED, even once a key of that name has been made again.
//   (g) MS-FSA 2.1.5.15.3: a folder whose FILE_ATTRIBUTE_READONLY is set is not marked for
//       deletion either (STATUS_CANNOT_DELETE, ERROR_ACCESS_DENIED), and that is looked at before
//       whether it is empty (STATUS_DIRECTORY_NOT_EMPTY); RemoveDirectoryW marks the folder so.
//       Whatever removes a folder through that disposition leaves a read-only one: a tree's
//       removal, and a delete at the restart (which reports nothing).
//   (h) MS-FSA 2.1.5.15.2 (FileBasicInformation) through SetFileInformationByHandle: the handle
//       must have been opened with FILE_WRITE_ATTRIBUTES (STATUS_ACCESS_DENIED), and a file
//       cannot be given FILE_ATTRIBUTE_DIRECTORY (STATUS_INVALID_PARAMETER).
//   (i) MS-FSA 2.1.5.15.3 (Open.Link.IsDeleted) and 2.1.5.1.2: the attributes of a name are read
//       through an open of that name, so only the name waiting for deletion refuses them; the
//       file's other hard-linked names read as before.
//   (j) MS-FSA 2.1.5.5: the close of a delete-on-close open completes whatever the state of the
//       link it deletes; a name already waiting for deletion goes with the last close.
//   (k) MoveFileExW's reference page and the Session Manager's PendingFileRenameOperations: a
//       rename at the restart replaces an existing target only when MOVEFILE_REPLACE_EXISTING
//       was given (the target listed with a leading "!"); else both files stay as they are.
void OnBuild::smaller_rules_table() {
    struct Case {
        const char* what;
        std::function<std::optional<std::uint32_t>()> act;
        std::optional<std::uint32_t> on_default;
        std::optional<std::uint32_t> on_17134;
    };
    const std::string a = "C:\\Work\\Rules\\a.txt";
    const std::string b = "C:\\Work\\Rules\\b.txt";
    const std::string folder = "C:\\Work\\Rules\\Folder";
    const std::string key = "SOFTWARE\\Rules\\Key";
    // A file with a second name.
    const auto two_names = [&] {
        put_file(a, "data");
        EXPECT_TRUE(CreateHardLinkW(b, a).ok());
    };
    // `a` opened for delete with its disposition set: its name waits for deletion.
    const auto marked = [&] {
        auto own = CreateFileW(a, DELETE, FILE_SHARE_ALL, OPEN_EXISTING);
        EXPECT_TRUE(own.ok());
        if (own) {
            EXPECT_TRUE(SetFileDispositionInfo(*own, true).ok());
        }
        return own;
    };
    // Opening `b` to read, closed at once: the code of the open.
    const auto open_b = [&] {
        auto opened = CreateFileW(b, GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING);
        return code(opened);
    };
    // `folder` made read-only, with a file in it when `filled`.
    const auto read_only_folder = [&](bool filled) {
        EXPECT_TRUE(CreateDirectoryW(folder).ok());
        if (filled) put_file(folder + "\\kept.txt", "kept");
        EXPECT_TRUE(SetFileAttributesW(folder, FILE_ATTRIBUTE_READONLY).ok());
    };
    // Whether `folder` is still there and read-only; the attribute is then cleared for the clean-up.
    const auto left_read_only = [&] {
        const auto attributes = GetFileAttributesW(folder);
        EXPECT_TRUE(attributes && (*attributes & FILE_ATTRIBUTE_READONLY)) << "the folder is gone or writable";
        EXPECT_TRUE(SetFileAttributesW(folder, FILE_ATTRIBUTE_NORMAL).ok());
    };
    // The Session Manager's list as Windows shows it.
    const auto restart_value = [] {
        auto key = RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                                 KEY_QUERY_VALUE);
        EXPECT_TRUE(key.ok());
        auto value = key ? RegQueryValueExW(*key, "PendingFileRenameOperations") : Result<RegValue>(Error::msg("none"));
        return value ? reg_multi_sz_items(value->data) : std::vector<std::string>{};
    };
    // "\??\" spelt with its question marks escaped, so that no compiler reads a trigraph.
    const auto nt = [](const std::string& path) { return "\\\?\?\\" + path; };
    // `a` handed to the restart to be renamed to `b` (which holds "old") with `flags`; after the
    // restart, the code of reading `a`'s attributes (FILE_NOT_FOUND: it was moved).
    const auto renamed_at_restart = [&](std::uint32_t flags, const std::vector<std::string>& listed,
                                        const char* b_after) {
        put_file(a, "data");
        put_file(b, "old");
        act_as(true);
        EXPECT_TRUE(MoveFileExW(a, b, MOVEFILE_DELAY_UNTIL_REBOOT | flags).ok());
        EXPECT_EQ(restart_value(), listed);
        EXPECT_TRUE(machine::restart().ok());
        EXPECT_EQ(fs::read_file(b).value_or(""), b_after);
        EXPECT_TRUE(machine::read_store("pending.json", nlohmann::json::array()).value().empty());
        return code(GetFileAttributesW(a));
    };
    const Case cases[] = {
        {"(a) a disposition set through one name leaves the other name opening",
         [&] {
             two_names();
             auto own = marked();
             EXPECT_EQ(code(CreateFileW(a, GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING)), ERROR_ACCESS_DENIED);
             const auto opened = open_b();
             EXPECT_TRUE(own && CloseHandle(*own).ok());
             EXPECT_FALSE(fs::exists(a));
             EXPECT_EQ(fs::read_file(b).value_or(""), "data");
             return opened;
         },
         std::nullopt, std::nullopt},
        {"(a) DeleteFileW of one name while it is open leaves the other name opening",
         [&] {
             two_names();
             auto held = CreateFileW(a, GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING);
             EXPECT_TRUE(held.ok());
             EXPECT_TRUE(DeleteFileW(a).ok());
             const auto opened = open_b();
             // A name of it taken afresh, and the other name renamed and deleted as any name.
             EXPECT_TRUE(MoveFileExW(b, b + ".moved", 0).ok());
             EXPECT_TRUE(DeleteFileW(b + ".moved").ok());
             EXPECT_TRUE(held && CloseHandle(*held).ok());
             EXPECT_FALSE(fs::exists(a));
             return opened;
         },
         std::nullopt, std::nullopt},
        {"(b) a read-only file is not marked for deletion through a handle",
         [&] {
             put_file(a, "data");
             EXPECT_TRUE(SetFileAttributesW(a, FILE_ATTRIBUTE_READONLY).ok());
             auto own = CreateFileW(a, DELETE, FILE_SHARE_ALL, OPEN_EXISTING);
             EXPECT_TRUE(own.ok());
             const auto set = own ? code(SetFileDispositionInfo(*own, true)) : std::nullopt;
             EXPECT_TRUE(own && CloseHandle(*own).ok());
             EXPECT_EQ(fs::read_file(a).value_or(""), "data");
             EXPECT_TRUE(SetFileAttributesW(a, FILE_ATTRIBUTE_NORMAL).ok());
             return set;
         },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"(c) closing a delete-on-close handle of a folder no longer empty leaves the folder",
         [&] {
             EXPECT_TRUE(CreateDirectoryW(folder).ok());
             auto own = CreateFileW(folder, DELETE, FILE_SHARE_ALL, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_DELETE_ON_CLOSE);
             EXPECT_TRUE(own.ok());
             put_file(folder + "\\late.txt", "late");
             const auto closed = own ? code(CloseHandle(*own)) : std::optional(ERROR_INVALID_HANDLE);
             EXPECT_EQ(fs::read_file(folder + "\\late.txt").value_or(""), "late");
             // Still the folder it was, its list and all: the user who made it may empty and remove it.
             EXPECT_TRUE(DeleteFileW(folder + "\\late.txt").ok());
             EXPECT_TRUE(RemoveDirectoryW(folder).ok());
             return closed;
         },
         std::nullopt, std::nullopt},
        {"(d) a move at the restart that may copy is no move at all",
         [&] {
             put_file(a, "data");
             act_as(true);
             const auto moved = code(MoveFileExW(a, b, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
             EXPECT_EQ(machine::read_store("pending.json", nlohmann::json::array()).value(), nlohmann::json::array());
             EXPECT_TRUE(DeleteFileW(a).ok());
             return moved;
         },
         ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {"(e) no hard link is made to a name whose disposition is set",
         [&] {
             put_file(a, "data");
             auto own = marked();
             const auto linked = code(CreateHardLinkW(b, a));
             EXPECT_FALSE(fs::exists(b));
             EXPECT_TRUE(own && CloseHandle(*own).ok());
             return linked;
         },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"(e) no hard link is made to a name DeleteFileW left waiting (build 17134) or took (default build)",
         [&] {
             put_file(a, "data");
             auto held = CreateFileW(a, GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING);
             EXPECT_TRUE(held.ok());
             EXPECT_TRUE(DeleteFileW(a).ok());
             const auto linked = code(CreateHardLinkW(b, a));
             EXPECT_FALSE(fs::exists(b));
             EXPECT_TRUE(held && CloseHandle(*held).ok());
             return linked;
         },
         ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED},
        {"(f) a change through a handle of a deleted key made again under its name",
         [&] {
             act_as(true);
             auto old = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS);
             EXPECT_TRUE(old.ok());
             EXPECT_TRUE(RegDeleteTreeW(HKEY_LOCAL_MACHINE, key).ok());
             if (!old) return std::optional(ERROR_INVALID_HANDLE);
             EXPECT_EQ(code(RegSetValueExW(old->key, "deleted", REG_DWORD, reg_dword(1))), ERROR_KEY_DELETED);
             auto again = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS);
             EXPECT_TRUE(again.ok() && again->created);
             const auto set = code(RegSetValueExW(old->key, "made again", REG_DWORD, reg_dword(2)));
             EXPECT_EQ(code(RegQueryValueExW(old->key, "made again")), ERROR_KEY_DELETED);
             EXPECT_EQ(code(RegOpenKeyExW(old->key, "", 0, KEY_READ)), ERROR_KEY_DELETED);
             // The key made again is untouched by the old handle, and its own handles work.
             if (again) {
                 EXPECT_EQ(code(RegQueryValueExW(again->key, "made again")), ERROR_FILE_NOT_FOUND);
                 EXPECT_TRUE(RegSetValueExW(again->key, "new", REG_DWORD, reg_dword(3)).ok());
             }
             EXPECT_TRUE(RegDeleteTreeW(HKEY_LOCAL_MACHINE, key).ok());
             return set;
         },
         ERROR_KEY_DELETED, ERROR_KEY_DELETED},
        {"(g) RemoveDirectoryW leaves an empty read-only folder",
         [&] {
             read_only_folder(false);
             const auto removed = code(RemoveDirectoryW(folder));
             left_read_only();
             return removed;
         },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"(g) RemoveDirectoryW refuses a read-only folder before it looks at its entries",
         [&] {
             read_only_folder(true);
             const auto removed = code(RemoveDirectoryW(folder));
             EXPECT_EQ(fs::read_file(folder + "\\kept.txt").value_or(""), "kept");
             left_read_only();
             return removed;
         },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"(g) a tree's removal empties a read-only folder inside it and leaves it, and the tree",
         [&] {
             read_only_folder(true);
             act_as(true);
             const auto removed = code(fs::remove_dir_all("C:\\Work\\Rules"));
             EXPECT_FALSE(fs::exists(folder + "\\kept.txt"));
             left_read_only();
             return removed;
         },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"(g) a tree's removal that clears the attribute through the folder's own open takes it",
         [&] {
             read_only_folder(true);
             EXPECT_TRUE(SetFileAttributesW(folder + "\\kept.txt", FILE_ATTRIBUTE_READONLY).ok());
             act_as(true);
             const auto removed = code(fs::remove_dir_all(folder, fs::ReadOnly::clear));
             EXPECT_FALSE(fs::exists(folder));
             return removed;
         },
         std::nullopt, std::nullopt},
        {"(g) a delete at the restart leaves a read-only folder",
         [&] {
             read_only_folder(false);
             act_as(true);
             EXPECT_TRUE(MoveFileExW(folder, std::nullopt, MOVEFILE_DELAY_UNTIL_REBOOT).ok());
             EXPECT_TRUE(machine::restart().ok());
             const auto left = code(GetFileAttributesW(folder));
             left_read_only();
             return left;
         },
         std::nullopt, std::nullopt},
        {"(h) a handle without FILE_WRITE_ATTRIBUTES clears no read-only attribute",
         [&] {
             read_only_folder(false);
             auto opened = CreateFileW(folder, FILE_READ_ATTRIBUTES | DELETE, FILE_SHARE_ALL, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS);
             EXPECT_TRUE(opened.ok());
             FILE_BASIC_INFO basic;
             basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
             const auto set = opened ? code(SetFileBasicInfo(*opened, basic)) : std::optional(ERROR_INVALID_HANDLE);
             if (opened) {
                 EXPECT_TRUE(CloseHandle(*opened).ok());
             }
             left_read_only();
             return set;
         },
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"(h) one with it clears the attribute, and the folder can then be removed through the same open",
         [&] {
             read_only_folder(false);
             auto opened = CreateFileW(folder, FILE_WRITE_ATTRIBUTES | DELETE, FILE_SHARE_ALL, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
             EXPECT_TRUE(opened.ok());
             if (!opened) return std::optional(ERROR_INVALID_HANDLE);
             FILE_BASIC_INFO basic;
             basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
             const auto set = code(SetFileBasicInfo(*opened, basic));
             EXPECT_EQ(GetFileAttributesW(folder).value_or(FILE_ATTRIBUTE_READONLY) & FILE_ATTRIBUTE_READONLY, 0u);
             EXPECT_TRUE(SetFileDispositionInfo(*opened, true).ok());
             EXPECT_TRUE(CloseHandle(*opened).ok());
             EXPECT_FALSE(fs::exists(folder));
             return set;
         },
         std::nullopt, std::nullopt},
        {"(h) a file is not made a folder",
         [&] {
             put_file(a, "data");
             auto opened = CreateFileW(a, FILE_WRITE_ATTRIBUTES, FILE_SHARE_ALL, OPEN_EXISTING);
             EXPECT_TRUE(opened.ok());
             if (!opened) return std::optional(ERROR_INVALID_HANDLE);
             FILE_BASIC_INFO basic;
             basic.FileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
             const auto set = code(SetFileBasicInfo(*opened, basic));
             EXPECT_EQ(GetFileAttributesW(a).value_or(0) & FILE_ATTRIBUTE_READONLY, 0u);
             return set;
         },
         ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {"(i) a disposition set through one name leaves the other name's attributes readable",
         [&] {
             two_names();
             auto own = marked();
             EXPECT_EQ(code(GetFileAttributesW(a)), ERROR_ACCESS_DENIED);
             EXPECT_EQ(code(GetFileAttributesExW(b)), std::nullopt);
             EXPECT_EQ(code(fs::metadata(b)), std::nullopt);
             EXPECT_TRUE(fs::exists(b));
             // A link to the other name reads it as that name.
             EXPECT_TRUE(CreateSymbolicLinkW("C:\\Work\\Rules\\to-b", b, false).ok());
             EXPECT_EQ(code(fs::metadata("C:\\Work\\Rules\\to-b")), std::nullopt);
             EXPECT_EQ(code(fs::metadata(a)), ERROR_ACCESS_DENIED);
             const auto read = code(GetFileAttributesW(b));
             EXPECT_TRUE(own && CloseHandle(*own).ok());
             return read;
         },
         std::nullopt, std::nullopt},
        {"(i) DeleteFileW of one name while it is open leaves the other name's attributes readable",
         [&] {
             two_names();
             auto held = CreateFileW(a, GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING);
             EXPECT_TRUE(held.ok());
             EXPECT_TRUE(DeleteFileW(a).ok());
             // The deleted name waits on build 17134 and went on the default build.
             EXPECT_EQ(code(GetFileAttributesW(a)),
                       old_build() ? std::optional(ERROR_ACCESS_DENIED) : std::optional(ERROR_FILE_NOT_FOUND));
             EXPECT_EQ(code(GetFileAttributesExW(b)), std::nullopt);
             EXPECT_EQ(code(fs::metadata(b)), std::nullopt);
             const auto read = code(GetFileAttributesW(b));
             EXPECT_TRUE(held && CloseHandle(*held).ok());
             return read;
         },
         std::nullopt, std::nullopt},
        {"(j) closing a second delete-on-close handle of a name already waiting for deletion",
         [&] {
             put_file(a, "data");
             auto first = CreateFileW(a, DELETE, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
             auto second = CreateFileW(a, DELETE, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
             EXPECT_TRUE(first.ok() && second.ok());
             if (!first || !second) return std::optional(ERROR_INVALID_HANDLE);
             EXPECT_TRUE(CloseHandle(*first).ok());
             EXPECT_EQ(code(GetFileAttributesW(a)), ERROR_ACCESS_DENIED);
             const auto closed = code(CloseHandle(*second));
             EXPECT_FALSE(fs::exists(a));
             return closed;
         },
         std::nullopt, std::nullopt},
        {"(j) closing a delete-on-close handle while another handle's disposition is set",
         [&] {
             put_file(a, "data");
             auto own = CreateFileW(a, DELETE, FILE_SHARE_ALL, OPEN_EXISTING);
             auto closing = CreateFileW(a, DELETE, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
             EXPECT_TRUE(own.ok() && closing.ok());
             if (own) {
                 EXPECT_TRUE(SetFileDispositionInfo(*own, true).ok());
             }
             const auto closed = closing ? code(CloseHandle(*closing)) : std::optional(ERROR_INVALID_HANDLE);
             EXPECT_TRUE(fs::exists(a));
             EXPECT_TRUE(own && CloseHandle(*own).ok());
             EXPECT_FALSE(fs::exists(a));
             return closed;
         },
         std::nullopt, std::nullopt},
        {"(k) a rename at the restart onto a file, not asked to replace it, leaves both",
         [&] {
             return renamed_at_restart(0, {nt(a), nt(b)}, "old");
         },
         std::nullopt, std::nullopt},
        {"(k) a rename at the restart asked to replace the file at its target replaces it",
         [&] {
             return renamed_at_restart(MOVEFILE_REPLACE_EXISTING, {nt(a), "!" + nt(b)}, "data");
         },
         ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {"(k) the Session Manager's value set by hand: only the target marked \"!\" is replaced",
         [&] {
             put_file(a, "data");
             put_file(b, "old");
             put_file(folder + "\\c.txt", "c");
             put_file(folder + "\\d.txt", "old d");
             act_as(true);
             auto key = RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                                      KEY_SET_VALUE);
             EXPECT_TRUE(key.ok());
             if (!key) return std::optional(ERROR_INVALID_HANDLE);
             const std::vector<std::string> listed = {nt(a), nt(b), nt(folder + "\\c.txt"),
                                                      "!" + nt(folder + "\\d.txt")};
             EXPECT_TRUE(RegSetValueExW(*key, "PendingFileRenameOperations", REG_MULTI_SZ, reg_multi_sz(listed)).ok());
             // The layer's own list records the same, and shows it back as it was set.
             const auto pending = machine::read_store("pending.json", nlohmann::json::array()).value();
             EXPECT_EQ(pending.size(), 2u);
             if (pending.size() == 2) {
                 EXPECT_EQ(pending[0].value("replace", true), false);
                 EXPECT_EQ(pending[1].value("replace", false), true);
             }
             EXPECT_EQ(restart_value(), listed);
             EXPECT_TRUE(machine::restart().ok());
             EXPECT_EQ(fs::read_file(b).value_or(""), "old");
             EXPECT_EQ(fs::read_file(folder + "\\d.txt").value_or(""), "c");
             EXPECT_FALSE(fs::exists(folder + "\\c.txt"));
             return code(GetFileAttributesW(a));
         },
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        act_as(false);
        ASSERT_TRUE(fs::create_dir_all("C:\\Work\\Rules").ok());
        EXPECT_EQ(c.act(), old_build() ? c.on_17134 : c.on_default);
        act_as(true);
        ASSERT_TRUE(fs::remove_dir_all("C:\\Work\\Rules").ok());
    }
}

TEST_F(DefaultBuild, SmallerRulesOfDeletingMovingAndLinking) { smaller_rules_table(); }
TEST_F(Build17134, SmallerRulesOfDeletingMovingAndLinking) { smaller_rules_table(); }

}  // namespace
}  // namespace replace_delete
}  // namespace ft
