/*
 * Drives the Win32-style file calls of the simulated machine that the SimMachine fixture provides.
 * The tests cover how paths are matched and normalised, which error code and failing call each
 * refused operation reports, and how sharing modes, read-only files and delete-on-close behave.
 * They also cover how file ids and handles follow a file through renames, how links are reported
 * and left untouched, how a folder is listed in batches through its handle, and how drive types
 * and UNC shares map onto folders under machine_folder(). code() from plat_checks yields the Win32
 * error code of a failed result, and put_file seeds a file with content.
 */
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>

#include "outcome_checks.h"

#include <filesystem>

namespace ft {
namespace {

using namespace win;
using namespace plat_checks;

class Files : public testing::SimMachine {};

TEST_F(Files, NamesAreFoundIgnoringCaseAndKeepTheirCase) {
    run_as_user(true);  // Program Files takes changes from elevated programs only
    ASSERT_TRUE(fs::create_dir_all("C:\\Program Files\\Ferntracker\\Sub").ok());
    put_file("C:\\Program Files\\Ferntracker\\Notes.TXT", "abc");
    EXPECT_EQ(fs::read_file("c:/PROGRAM FILES/ferntracker/notes.txt").value_or(""), "abc");
    EXPECT_EQ(fs::read_file("\\\\?\\C:\\Program Files\\Ferntracker\\NOTES.txt").value_or(""), "abc");
    EXPECT_EQ(fs::read_file("C:\\Program Files\\Ferntracker\\Sub\\..\\notes.txt. ").value_or(""), "abc");

    // A rename that changes only the case gives the new case.
    ASSERT_TRUE(
        MoveFileExW("C:\\program files\\ferntracker\\notes.txt", "C:\\Program Files\\Ferntracker\\notes.txt", 0).ok());
    auto list = fs::list_directory("C:\\Program Files\\Ferntracker").value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Sub");
    EXPECT_TRUE(list[0].is_directory());
    EXPECT_EQ(list[1].name, "notes.txt");
    // The size is 3, the length of "abc".
    EXPECT_EQ(list[1].size, 3u);
}

TEST_F(Files, ErrorsNameTheCallAndCode) {
    struct Case {
        Status status;
        std::uint32_t code;
        const char* call;
    };
    put_file("C:\\data\\a.txt", "a");
    put_file("C:\\data\\full\\b.txt", "b");
    // Each call runs while the array is built, in order, so later cases see what earlier ones
    // left. None of them succeeds, so the files stay as seeded.
    const Case cases[] = {
        {DeleteFileW("C:\\data\\missing.txt"), ERROR_FILE_NOT_FOUND, "DeleteFileW"},
        {DeleteFileW("C:\\nofolder\\missing.txt"), ERROR_PATH_NOT_FOUND, "DeleteFileW"},
        {DeleteFileW("C:\\data"), ERROR_ACCESS_DENIED, "DeleteFileW"},
        {CreateDirectoryW("C:\\data"), ERROR_ALREADY_EXISTS, "CreateDirectoryW"},
        {CreateDirectoryW("C:\\x\\y"), ERROR_PATH_NOT_FOUND, "CreateDirectoryW"},
        {RemoveDirectoryW("C:\\data\\full"), ERROR_DIR_NOT_EMPTY, "RemoveDirectoryW"},
        {MoveFileExW("C:\\data\\a.txt", "C:\\data\\full\\b.txt", 0), ERROR_ALREADY_EXISTS, "MoveFileExW"},
        {MoveFileExW("C:\\data\\a.txt", "C:\\data\\full", MOVEFILE_REPLACE_EXISTING), ERROR_ACCESS_DENIED,
         "MoveFileExW"},
        {MoveFileExW("C:\\data\\a.txt", "D:\\a.txt", 0), ERROR_PATH_NOT_FOUND, "MoveFileExW"},
        {fs::write_file("C:\\data\\bad|name.txt", "x"), ERROR_INVALID_NAME, "CreateFileW"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.status.ok()) << c.call << " " << c.code;
        EXPECT_EQ(c.status.error().win32_code(), c.code) << c.status.error().text();
        EXPECT_EQ(c.status.error().call(), c.call);
    }
    // CREATE_NEW on an existing file gives ERROR_FILE_EXISTS, a different code from the
    // ERROR_ALREADY_EXISTS that a move gives.
    EXPECT_EQ(code(CreateFileW("C:\\data\\a.txt", GENERIC_WRITE, 0, CREATE_NEW)), ERROR_FILE_EXISTS);
    EXPECT_EQ(code(CreateFileW("C:\\data\\none.txt", GENERIC_READ, 0, OPEN_EXISTING)), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, ReplaceAndReadOnly) {
    put_file("C:\\d\\new.tmp", "new");
    put_file("C:\\d\\config.toml", "old");
    ASSERT_TRUE(
        MoveFileExW("C:\\d\\new.tmp", "C:\\d\\config.toml", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).ok());
    EXPECT_EQ(fs::read_file("C:\\d\\config.toml").value_or(""), "new");
    // A replacing move removes the source name.
    EXPECT_FALSE(fs::exists("C:\\d\\new.tmp"));

    ASSERT_TRUE(SetFileAttributesW("C:\\d\\config.toml", FILE_ATTRIBUTE_READONLY).ok());
    EXPECT_TRUE(GetFileAttributesW("C:\\d\\config.toml").value() & FILE_ATTRIBUTE_READONLY);
    // A read-only file can be neither deleted nor replaced by a move.
    EXPECT_EQ(code(DeleteFileW("C:\\d\\config.toml")), ERROR_ACCESS_DENIED);
    put_file("C:\\d\\other", "o");
    EXPECT_EQ(code(MoveFileExW("C:\\d\\other", "C:\\d\\config.toml", MOVEFILE_REPLACE_EXISTING)), ERROR_ACCESS_DENIED);
}

TEST_F(Files, SharingIsEnforcedBetweenHandles) {
    put_file("C:\\d\\held.txt", "x");
    {
        // This handle shares reading and writing but not deletion, which decides every refusal in
        // this block.
        auto held = CreateFileW("C:\\d\\held.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        ASSERT_TRUE(held.ok());
        // A rename or a delete needs the delete sharing that the held handle withholds.
        EXPECT_EQ(code(MoveFileExW("C:\\d\\held.txt", "C:\\d\\moved.txt", 0)), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(code(DeleteFileW("C:\\d\\held.txt")), ERROR_SHARING_VIOLATION);
        put_file("C:\\d\\src.txt", "s");
        // A file open at all is not replaced (MS-FSCC 2.4.42), whatever its opens share.
        EXPECT_EQ(code(MoveFileExW("C:\\d\\src.txt", "C:\\d\\held.txt", MOVEFILE_REPLACE_EXISTING)),
                  ERROR_ACCESS_DENIED);
        // Reading and writing are shared; an open that shares nothing is refused.
        EXPECT_TRUE(CreateFileW("C:\\d\\held.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_ALL, OPEN_EXISTING).ok());
        // An open that shares nothing conflicts with the held handle's existing read access.
        EXPECT_EQ(code(CreateFileW("C:\\d\\held.txt", GENERIC_READ, 0, OPEN_EXISTING)), ERROR_SHARING_VIOLATION);
        // Asking for DELETE access conflicts with the held handle, which does not share delete.
        EXPECT_EQ(code(CreateFileW("C:\\d\\held.txt", DELETE, FILE_SHARE_ALL, OPEN_EXISTING)), ERROR_SHARING_VIOLATION);
    }
    // Both handles were released when the block ended, so the rename now succeeds.
    EXPECT_TRUE(MoveFileExW("C:\\d\\held.txt", "C:\\d\\moved.txt", 0).ok());
    // A handle shared for delete does not stop a rename.
    auto shared = CreateFileW("C:\\d\\moved.txt", GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING);
    EXPECT_TRUE(MoveFileExW("C:\\d\\moved.txt", "C:\\d\\again.txt", 0).ok());
}

TEST_F(Files, FolderCheckSequence) {
    run_as_user(true);  // Program Files takes changes from elevated programs only
    // Create with delete-on-close, write, flush, rename through the handle, close: nothing stays.
    ASSERT_TRUE(fs::create_dir_all("C:\\Program Files\\Ferntracker").ok());
    auto f = CreateFileW("C:\\Program Files\\Ferntracker\\.ferntracker-check", GENERIC_WRITE | DELETE, FILE_SHARE_ALL,
                         CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_TRUE(f.ok()) << f.error().text();
    // 37 is the byte length of the written text.
    EXPECT_EQ(WriteFile(*f, "Ferntracker checks it can write here.").value_or(0), 37u);
    EXPECT_TRUE(FlushFileBuffers(*f).ok());
    ASSERT_TRUE(SetFileRenameInfo(*f, "C:\\Program Files\\Ferntracker\\.ferntracker-check.2", true).ok());
    // A rename through the handle moves the open file, and the handle follows it to the new name.
    EXPECT_TRUE(fs::exists("C:\\Program Files\\Ferntracker\\.ferntracker-check.2"));
    EXPECT_EQ(GetFinalPathNameByHandleW(*f).value_or(""),
              "\\\\?\\C:\\Program Files\\Ferntracker\\.ferntracker-check.2");
    EXPECT_TRUE(CloseHandle(*f).ok());
    // Delete-on-close removes the file under its renamed name, leaving the folder empty.
    EXPECT_TRUE(fs::list_directory("C:\\Program Files\\Ferntracker").value().empty());
}

TEST_F(Files, FolderIsFoundAgainByIdAfterRename) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Photos").ok());
    auto probe = CreateFileW("C:\\Data\\Photos", FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(probe.ok());
    // The id is taken before the rename and used after it to find the folder again.
    auto id = GetFileIdInfo(*probe).value();
    ASSERT_TRUE(CloseHandle(*probe).ok());
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Photos", "C:\\Data\\Pictures", 0).ok());

    // OpenFileById needs a handle on the volume; the root folder serves as that handle.
    auto root = CreateFileW("C:\\", FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(root.ok());
    auto found = OpenFileById(*root, id.file_id, FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(GetFinalPathNameByHandleW(*found).value_or(""), "\\\\?\\C:\\Data\\Pictures");
    // Without backup semantics a folder does not open.
    EXPECT_EQ(code(CreateFileW("C:\\Data", GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING)), ERROR_ACCESS_DENIED);
}

// NTFS's file reference carries a sequence number that a file record takes anew each time it holds
// another file: the id of a deleted folder never opens the file that took its record (FILE_ID_INFO,
// nFileIndex). The host hands a freed inode number out again at once on some file systems and not
// on others: the test looks for a reuse among a bounded number of new files, and says when the
// host gave it none to look at.
TEST_F(Files, AnIdOfADeletedFolderNeverOpensTheFileThatTookItsRecord) {
    // The low 48 bits of the index are the record part; the top 16 bits are the sequence number
    // that changes when a record is reused.
    constexpr std::uint64_t record = 0x0000FFFFFFFFFFFFull;
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Gone").ok());
    auto probe =
        CreateFileW("C:\\Data\\Gone", FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(probe.ok());
    const auto id = GetFileIdInfo(*probe).value();
    const std::uint64_t gone = GetFileInformationByHandle(*probe).value().nFileIndex;
    ASSERT_TRUE(CloseHandle(*probe).ok());
    ASSERT_TRUE(RemoveDirectoryW("C:\\Data\\Gone").ok());

    std::optional<std::string> took;
    // Creates up to 64 folders and stops at the first whose record part matches the deleted
    // folder's.
    for (int i = 0; i < 64 && !took; ++i) {
        const std::string name = "C:\\Data\\New" + std::to_string(i);
        ASSERT_TRUE(CreateDirectoryW(name).ok());
        auto opened =
            CreateFileW(name, FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        ASSERT_TRUE(opened.ok());
        const std::uint64_t now = GetFileInformationByHandle(*opened).value().nFileIndex;
        if ((now & record) == (gone & record)) {
            // Same record with a different full index means the sequence number moved on.
            EXPECT_NE(now, gone);
            took = name;
        }
    }
    if (!took) GTEST_SKIP() << "the host gave no new file the deleted folder's inode number";
    auto root = CreateFileW("C:\\", FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(root.ok());
    // The old id fails with ERROR_INVALID_PARAMETER instead of opening the new folder.
    EXPECT_EQ(code(OpenFileById(*root, id.file_id, FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, FILE_FLAG_BACKUP_SEMANTICS)),
              ERROR_INVALID_PARAMETER)
        << *took;
}

TEST_F(Files, RecursiveRemoveNeverFollowsLinks) {
    put_file("C:\\Keep\\precious.txt", "p");
    put_file("C:\\Gone\\a\\b.txt", "b");
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Gone\\link", "C:\\Keep", true).ok());
    auto attrs = GetFileAttributesExW("C:\\Gone\\link").value();
    // A directory symbolic link is reported as both a reparse point and a directory.
    EXPECT_EQ(attrs.attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
              FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(attrs.reparse_tag, IO_REPARSE_TAG_SYMLINK);
    EXPECT_TRUE(fs::is_directory("C:\\Gone\\link"));  // metadata follows the link
    // Removal deletes the link itself and never descends into C:\Keep through it.
    ASSERT_TRUE(fs::remove_dir_all("C:\\Gone").ok());
    EXPECT_FALSE(fs::exists("C:\\Gone"));
    EXPECT_EQ(fs::read_file("C:\\Keep\\precious.txt").value_or(""), "p");
}

// A folder listed through its handle: what the handle names, wherever it went since it was opened,
// in batches as a caller's buffer takes them, each entry as it is itself (a link not followed).
TEST_F(Files, AFolderIsListedThroughItsHandleWhereverItIs) {
    put_file("C:\\Data\\Listed\\b.txt", "bb");
    put_file("C:\\Data\\Other\\secret.txt", "s");
    ASSERT_TRUE(CreateDirectoryW("C:\\Data\\Listed\\a").ok());
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Data\\Listed\\link", "C:\\Data\\Other", true).ok());
    auto folder =
        CreateFileW("C:\\Data\\Listed", FILE_LIST_DIRECTORY, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    // Its name now leads elsewhere.
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Listed", "C:\\Data\\Moved", 0).ok());
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Data\\Listed", "C:\\Data\\Other", true).ok());

    std::vector<FILE_ID_BOTH_DIR_INFO> all;
    std::vector<std::size_t> batches;
    for (bool first = true;; first = false) {
        // The third argument caps each batch at two entries. The five entries come back as 2, 2,
        // 1, and the next call gives ERROR_NO_MORE_FILES.
        auto batch = GetFileIdBothDirectoryInfo(*folder, first, 2);
        if (!batch) {
            EXPECT_EQ(code(batch), ERROR_NO_MORE_FILES);
            break;
        }
        batches.push_back(batch->size());
        all.insert(all.end(), batch->begin(), batch->end());
    }
    EXPECT_EQ(batches, (std::vector<std::size_t>{2, 2, 1}));
    std::vector<std::string> names;
    for (const auto& entry : all) names.push_back(entry.FileName);
    // b.txt was created before a yet is expected after it, so the expected order is by name, not
    // creation. The dot entries come first.
    ASSERT_EQ(names, (std::vector<std::string>{".", "..", "a", "b.txt", "link"}));
    EXPECT_EQ(all[2].FileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(all[3].EndOfFile, 2u);
    EXPECT_EQ(all[4].FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
              FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
    // For the link entry, EaSize carries the reparse tag, because the entry describes the link
    // itself.
    EXPECT_EQ(all[4].EaSize, IO_REPARSE_TAG_SYMLINK);
    auto sub = CreateFileW("C:\\Data\\Moved\\a", FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(sub.ok());
    // The listed FileId matches the index that GetFileInformationByHandle reports for the same
    // folder.
    EXPECT_EQ(all[2].FileId, GetFileInformationByHandle(*sub)->nFileIndex);
    // Done until it starts again.
    EXPECT_EQ(code(GetFileIdBothDirectoryInfo(*folder, false)), ERROR_NO_MORE_FILES);
    // Passing true restarts the listing. Without a batch cap, all five entries come back together.
    EXPECT_EQ(GetFileIdBothDirectoryInfo(*folder, true)->size(), 5u);

    // A handle without the right to list, a file's, and a link's opened itself are no folder to list.
    auto attributes_only =
        CreateFileW("C:\\Data\\Moved", FILE_READ_ATTRIBUTES, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(attributes_only.ok());
    EXPECT_EQ(code(GetFileIdBothDirectoryInfo(*attributes_only, true)), ERROR_ACCESS_DENIED);
    auto file = CreateFileW("C:\\Data\\Moved\\b.txt", GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(code(GetFileIdBothDirectoryInfo(*file, true)), ERROR_INVALID_PARAMETER);
    auto link = CreateFileW("C:\\Data\\Listed", FILE_LIST_DIRECTORY, FILE_SHARE_ALL, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_TRUE(link.ok());
    // Opening with FILE_FLAG_OPEN_REPARSE_POINT gives the link itself, which cannot be listed as a
    // folder.
    EXPECT_EQ(code(GetFileIdBothDirectoryInfo(*link, true)), ERROR_INVALID_PARAMETER);
}

TEST_F(Files, VolumeSizeComesFromTheMachine) {
    auto space = GetDiskFreeSpaceExW("C:\\ProgramData");
    ASSERT_TRUE(space.ok());
    // The total is the default MachineSpec's volume size.
    EXPECT_EQ(space->total_bytes, machine::MachineSpec{}.volume_total_bytes);
    // A missing path fails with ERROR_FILE_NOT_FOUND rather than reporting the volume's space.
    EXPECT_EQ(code(GetDiskFreeSpaceExW("C:\\ProgramData\\Ferntracker")), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, AppendOnlyHandleAppends) {
    put_file("C:\\Work\\log.txt", "one\n");
    auto f = CreateFileW("C:\\Work\\log.txt", FILE_APPEND_DATA, FILE_SHARE_ALL, OPEN_ALWAYS);
    ASSERT_TRUE(f.ok());
    // An append-only handle writes at the end even though it opened at offset zero.
    ASSERT_TRUE(WriteFile(*f, "two\n").ok());
    ASSERT_TRUE(CloseHandle(*f).ok());
    EXPECT_EQ(fs::read_file("C:\\Work\\log.txt").value_or(""), "one\ntwo\n");
}

TEST_F(Files, CopyReplacesAndKeepsTheSource) {
    put_file("C:\\Work\\a.txt", "A");
    put_file("C:\\Work\\b.txt", "B");
    // CopyFileExW replaces an existing target.
    ASSERT_TRUE(CopyFileExW("C:\\Work\\a.txt", "C:\\Work\\b.txt").ok());
    EXPECT_EQ(fs::read_file("C:\\Work\\b.txt").value_or(""), "A");
    // With true, CopyFileW refuses an existing target with ERROR_FILE_EXISTS.
    EXPECT_EQ(code(CopyFileW("C:\\Work\\a.txt", "C:\\Work\\b.txt", true)), ERROR_FILE_EXISTS);
    EXPECT_EQ(code(CopyFileExW("C:\\Work\\none.txt", "C:\\Work\\c.txt")), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, DriveTypesOfRootsVolumesSharesAndMappedDrives) {
    // Folders under unc/ back \\server\share and folders under drives/ back mapped letters. The
    // network_drives setting marks z as remote.
    std::filesystem::create_directories(machine_folder() + "/unc/server/share");
    std::filesystem::create_directories(machine_folder() + "/drives/z");
    ASSERT_TRUE(machine::update_settings([](nlohmann::json& s) { s["network_drives"] = {"z"}; }).ok());
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"C:\\", DRIVE_FIXED},
        {"c:\\", DRIVE_FIXED},
        {"\\\\?\\C:\\", DRIVE_FIXED},
        {"C:\\Windows", DRIVE_NO_ROOT_DIR},
        {"D:\\", DRIVE_NO_ROOT_DIR},
        {"Z:\\", DRIVE_REMOTE},
        {"\\\\server\\share\\", DRIVE_REMOTE},
        {"\\\\?\\UNC\\Server\\Share\\", DRIVE_REMOTE},
        {"\\\\server\\other\\", DRIVE_NO_ROOT_DIR},
    };
    // Only a root gets a drive type: C:\Windows and the absent D: both give DRIVE_NO_ROOT_DIR.
    // Server and share names match regardless of case. \\server\other has no backing folder, so it
    // is no root.
    for (const auto& [root, type] : cases) EXPECT_EQ(GetDriveTypeW(root), type) << root;
}

TEST_F(Files, NetworkPathsLandInTheirShare) {
    std::filesystem::create_directories(machine_folder() + "/unc/server/share");
    put_file("\\\\Server\\Share\\f.txt", "net");
    EXPECT_EQ(fs::read_file("\\\\?\\UNC\\server\\share\\F.TXT").value_or(""), "net");
}

}  // namespace
}  // namespace ft
