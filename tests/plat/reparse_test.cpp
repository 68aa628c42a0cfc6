// Setting a mount point through a handle (DeviceIoControl with FSCTL_SET_REPARSE_POINT), checked
// as MS-FSA 2.1.5.10.37 checks it: against the rights the handle was granted, never against the
// list as it is now; the folder must be empty and no link already (MS-FSCC 2.1.2.5 lays out the
// mount point buffer, 2.3.82 lists the errors).
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/restart_manager.h"
#include "plat/security.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>

#include "outcome_checks.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ft {
namespace {

using namespace win;
using namespace plat_checks;

class MountPoint : public ft::testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        run_as_user(false);
        ASSERT_TRUE(fs::create_dir_all(target).ok());
        ASSERT_TRUE(fs::write_file(target + "\\inside.txt", "target").ok());
    }
    // Opens the folder itself (a link in its place too) with `access`, sharing everything.
    static Result<FileHandle> open_with(const std::string& path, std::uint32_t access) {
        return CreateFileW(path, access, FILE_SHARE_ALL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    }
    static std::vector<std::uint8_t> to_target() { return mount_point_reparse_buffer("\\??\\" + target, target); }
    static Result<std::uint32_t> set(FileHandle& handle, std::span<const std::uint8_t> buffer) {
        return DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer, {});
    }
    inline static const std::string target = "C:\\Data\\Target";
};

// A buffer from the mount point buffer to `target`, changed for the case.
using BufferChange = std::function<void(std::vector<std::uint8_t>&)>;

struct MountPointCase {
    const char* name;
    std::uint32_t access;  // what the handle is opened with
    const char* content;  // a file put in the folder first, or nothing
    BufferChange change;  // nothing: the buffer as made
    std::optional<std::uint32_t> error;  // nothing: the folder becomes a junction
    const char* why;
};

// Each case on a folder of its own below C:\Data, opened as the standard user who made it.
TEST_F(MountPoint, IsSetOnlyAsWindowsChecksIt) {
    const auto data_length = [](std::vector<std::uint8_t>& b, std::size_t n) {
        b[4] = static_cast<std::uint8_t>(n);
        b[5] = static_cast<std::uint8_t>(n >> 8);
    };
    const std::vector<MountPointCase> cases = {
        {"WriteAttributes", FILE_WRITE_ATTRIBUTES, nullptr, nullptr, std::nullopt,
         "FILE_WRITE_ATTRIBUTES is one of the two rights the handle may hold"},
        {"WriteData", FILE_WRITE_DATA, nullptr, nullptr, std::nullopt, "FILE_WRITE_DATA (add a file) is the other"},
        {"GenericWrite", GENERIC_WRITE, nullptr, nullptr, std::nullopt, "GENERIC_WRITE maps to both"},
        {"ListRights", READ_CONTROL | WRITE_DAC | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, nullptr, nullptr,
         ERROR_ACCESS_DENIED, "rights over the list are not rights over the data or the attributes"},
        {"NotEmpty", FILE_WRITE_ATTRIBUTES, "a.txt", nullptr, ERROR_DIR_NOT_EMPTY,
         "a folder with an entry cannot become a junction"},
        {"TooShort", FILE_WRITE_ATTRIBUTES, nullptr, [](auto& b) { b.resize(7); }, ERROR_INVALID_REPARSE_DATA,
         "a buffer under 8 bytes has no header"},
        {"TooLong", FILE_WRITE_ATTRIBUTES, nullptr,
         [&](auto& b) {
             b.resize(MAXIMUM_REPARSE_DATA_BUFFER_SIZE + 8);
             data_length(b, MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
         },
         ERROR_INVALID_REPARSE_DATA, "a buffer over 16,384 bytes"},
        {"LengthDoesNotAccountForTheBuffer", FILE_WRITE_ATTRIBUTES, nullptr, [](auto& b) { b.push_back(0); },
         ERROR_INVALID_REPARSE_DATA, "the data length plus 8 (or 24) must be the buffer's size"},
        {"NameOutsideTheBuffer", FILE_WRITE_ATTRIBUTES, nullptr, [](auto& b) { b[10] = 0xF0; },
         ERROR_INVALID_REPARSE_DATA, "the substitute name's length runs past the path buffer"},
        {"NotAnNtPath", FILE_WRITE_ATTRIBUTES, nullptr,
         [](auto& b) { b = mount_point_reparse_buffer("C:\\Data\\Target", "C:\\Data\\Target"); },
         ERROR_INVALID_REPARSE_DATA, "the layer keeps only junctions to \\??\\ paths of the machine"},
        {"SymbolicLinkTag", FILE_WRITE_ATTRIBUTES, nullptr,
         [](auto& b) {
             b[0] = 0x0C;  // IO_REPARSE_TAG_SYMLINK
         },
         ERROR_INVALID_FUNCTION, "the layer sets no other kind of reparse point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string("C:\\Data\\") + c.name;
        ASSERT_TRUE(CreateDirectoryW(folder).ok());
        if (c.content) {
            ASSERT_TRUE(fs::write_file(folder + "\\" + c.content, "x").ok());
        }
        auto handle = open_with(folder, c.access);
        ASSERT_TRUE(handle.ok()) << handle.error().text();
        auto buffer = to_target();
        if (c.change) c.change(buffer);
        const auto set_it = set(*handle, buffer);
        EXPECT_EQ(code(set_it), c.error) << c.why;
        const bool junction = GetFileAttributesW(folder).value_or(0) & FILE_ATTRIBUTE_REPARSE_POINT;
        EXPECT_EQ(junction, !c.error) << c.why;
    }

    // Not on a file, nor on a link (the machine's links are symbolic links), nor with an output
    // buffer, nor for another control code.
    ASSERT_TRUE(fs::write_file("C:\\Data\\file.txt", "x").ok());
    auto file = open_with("C:\\Data\\file.txt", FILE_WRITE_ATTRIBUTES);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(code(set(*file, to_target())), ERROR_DIRECTORY);
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Data\\Link", target, true).ok());
    auto link = open_with("C:\\Data\\Link", FILE_WRITE_ATTRIBUTES);
    ASSERT_TRUE(link.ok());
    EXPECT_EQ(code(set(*link, to_target())), ERROR_REPARSE_TAG_MISMATCH);
    ASSERT_TRUE(CreateDirectoryW("C:\\Data\\Plain").ok());
    auto plain = open_with("C:\\Data\\Plain", FILE_WRITE_ATTRIBUTES);
    ASSERT_TRUE(plain.ok());
    std::vector<std::uint8_t> out(8);
    EXPECT_EQ(code(DeviceIoControl(*plain, FSCTL_SET_REPARSE_POINT, to_target(), out)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(code(DeviceIoControl(*plain, FSCTL_SET_REPARSE_POINT + 4, to_target(), {})), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(GetFileAttributesW("C:\\Data\\Plain").value_or(0) & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The attack's shape: a handle opened while the list granted write-attributes sets the mount
// point after the folder was given to the administrators with a list that leaves the user out.
// The junction is the same object: its owner and list stay, names below it lead into the target,
// the handle names the junction, and removing it leaves the target whole.
TEST_F(MountPoint, IsCheckedAgainstTheHandleNotTheListAndKeepsTheFolderAsItWas) {
    const std::string folder = "C:\\Data\\Kept";
    ASSERT_TRUE(CreateDirectoryW(folder).ok());
    auto handle = open_with(folder, FILE_WRITE_ATTRIBUTES);
    ASSERT_TRUE(handle.ok()) << handle.error().text();

    run_as_user(true);
    std::vector<std::uint8_t> acl(256);
    ASSERT_TRUE(InitializeAcl(acl, 256, ACL_REVISION).ok());
    for (std::string_view who : {LOCAL_SYSTEM_SID, ADMINISTRATORS_SID})
        ASSERT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, both, FILE_ALL_ACCESS, sid(who)).ok());
    ASSERT_TRUE(SetNamedSecurityInfoW(
                    folder, SE_FILE_OBJECT,
                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                    sid(ADMINISTRATORS_SID), std::span<const std::uint8_t>(acl))
                    .ok());
    const auto before = GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION);
    ASSERT_TRUE(before.ok() && before->dacl);
    run_as_user(false);
    EXPECT_EQ(code(open_with(folder, FILE_WRITE_ATTRIBUTES)), ERROR_ACCESS_DENIED);

    ASSERT_EQ(set(*handle, to_target()).value_or(1), 0u);
    run_as_user(true);
    const auto tag = GetFileAttributesExW(folder);
    ASSERT_TRUE(tag.ok());
    EXPECT_TRUE(tag->attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(tag->attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(fs::read_file(folder + "\\inside.txt").value_or(""), "target");
    auto junction = open_with(folder, READ_CONTROL);
    ASSERT_TRUE(junction.ok());
    auto sd = GetSecurityInfo(*junction, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    ASSERT_TRUE(sd.ok()) << sd.error().text();
    EXPECT_EQ(ConvertSidToStringSidW(sd->owner).value_or(""), ADMINISTRATORS_SID);
    EXPECT_EQ(sd->dacl, before->dacl);
    EXPECT_TRUE(GetFileAttributeTagInfo(*handle).value_or(FileAttributeTagInfo{}).attributes &
                FILE_ATTRIBUTE_REPARSE_POINT);
    const auto journal = machine::read_journal().value_or(std::vector<nlohmann::json>{});
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [&](const nlohmann::json& line) {
        return line.value("kind", "") == "reparse-point" && line.value("path", "") == folder &&
            line.value("target", "") == target;
    }));

    // Removed, the junction goes itself; a second set through the same handle meets a link.
    run_as_user(false);
    EXPECT_EQ(code(set(*handle, to_target())), ERROR_REPARSE_TAG_MISMATCH);
    run_as_user(true);
    ASSERT_TRUE(RemoveDirectoryW(folder).ok());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(fs::read_file(target + "\\inside.txt").value_or(""), "target");
}

// A junction set through a handle is the folder still: MS-FSA 2.1.5.10.37 sets the reparse point
// on Open.File, the file the handle has open (MS-FSCC 2.3.81: "the file or directory associated
// with the handle"), so that handle's and the other opens' sharing (MS-FSA 2.1.5.1.2, sharing
// checks) and a delete pending on it (MS-FSA 2.1.5.15.3) hold against the junction as they held
// against the folder, on every build; the Restart Manager names their programs. A removal that
// goes while an open is left keeps the name, waiting for deletion, on builds before 18362
// (DeleteFileW remarks).
class JunctionOnBuild : public MountPoint {
protected:
    virtual std::uint32_t build() const = 0;
    machine::MachineSpec spec() const override { return on_build(build()); }
    void keeps_the_folders_opens();
};
class JunctionDefaultBuild : public JunctionOnBuild {
    std::uint32_t build() const override { return 19045; }
};
class Junction17134 : public JunctionOnBuild {
    std::uint32_t build() const override { return 17134; }
};

void JunctionOnBuild::keeps_the_folders_opens() {
    constexpr std::uint32_t no_delete_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    struct Case {
        const char* what;
        std::uint32_t access;  // the setter's handle, the user's who made the folder
        std::uint32_t share;
        std::optional<std::uint32_t> other;  // another open of the folder before the set, sharing no delete
        bool dispose_first;  // a handle of the folder marked it for deletion before the set
        std::optional<std::uint32_t> moved;  // renaming the junction
        std::optional<std::uint32_t> removed;  // RemoveDirectoryW on it
        bool held;  // the Restart Manager names the test's program as holding it
    };
    const Case cases[] = {
        {"set through a handle reading, not sharing delete", GENERIC_READ | FILE_WRITE_ATTRIBUTES, no_delete_sharing,
         std::nullopt, false, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION, true},
        {"set through a handle reading, sharing everything", GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_ALL,
         std::nullopt, false, std::nullopt, std::nullopt, true},
        {"set through a handle with attributes alone, not sharing delete", FILE_WRITE_ATTRIBUTES, no_delete_sharing,
         std::nullopt, false, std::nullopt, std::nullopt, true},
        {"another open listing the folder, not sharing delete", FILE_WRITE_ATTRIBUTES, FILE_SHARE_ALL,
         FILE_LIST_DIRECTORY, false, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION, true},
        {"another open with the folder's attributes alone", FILE_WRITE_ATTRIBUTES, FILE_SHARE_ALL, FILE_READ_ATTRIBUTES,
         false, std::nullopt, std::nullopt, true},
        {"a delete pending on the folder", FILE_WRITE_ATTRIBUTES, FILE_SHARE_ALL, std::nullopt, true,
         ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, true},
    };
    const bool old_build = build() < 18362;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "C:\\Data\\Made";
        const std::string beside = "C:\\Data\\Moved";
        run_as_user(false);
        ASSERT_TRUE(CreateDirectoryW(folder).ok());
        auto setter = CreateFileW(folder, c.access, c.share, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
        ASSERT_TRUE(setter.ok()) << setter.error().text();
        std::optional<FileHandle> other, disposer;
        if (c.other) {
            auto opened = CreateFileW(folder, *c.other, no_delete_sharing, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
            ASSERT_TRUE(opened.ok()) << opened.error().text();
            other = std::move(*opened);
        }
        if (c.dispose_first) {
            auto opened = CreateFileW(folder, DELETE, FILE_SHARE_ALL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
            ASSERT_TRUE(opened.ok()) << opened.error().text();
            ASSERT_TRUE(SetFileDispositionInfo(*opened, true).ok());
            disposer = std::move(*opened);
        }
        ASSERT_EQ(set(*setter, to_target()).value_or(1), 0u);

        run_as_user(true);
        const auto session = RmStartSession();
        ASSERT_TRUE(session.ok());
        ASSERT_TRUE(RmRegisterResources(*session, std::span(&folder, 1)).ok());
        const auto listed = RmGetList(*session).value_or(std::vector<RM_PROCESS_INFO>{});
        (void)RmEndSession(*session);
        EXPECT_EQ(std::any_of(listed.begin(), listed.end(),
                              [](const RM_PROCESS_INFO& i) { return i.Process.dwProcessId == GetCurrentProcessId(); }),
                  c.held);
        EXPECT_EQ(code(open_with(folder, DELETE)), c.moved ? c.moved : std::nullopt);
        const auto moved = MoveFileExW(folder, beside, 0);
        EXPECT_EQ(code(moved), c.moved);
        if (moved) {
            ASSERT_TRUE(MoveFileExW(beside, folder, 0).ok());
        }
        const auto removed = RemoveDirectoryW(folder);
        EXPECT_EQ(code(removed), c.removed);
        if (c.dispose_first || removed) {
            // Waiting for deletion while an open is left (every build for a disposition, before
            // 18362 for RemoveDirectoryW), gone at once otherwise; the target is never touched.
            const bool waiting = c.dispose_first || old_build;
            EXPECT_EQ(code(GetFileAttributesW(folder)), waiting ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
            EXPECT_EQ(fs::exists(folder), waiting);
        } else {
            EXPECT_TRUE(GetFileAttributesW(folder).value_or(0) & FILE_ATTRIBUTE_REPARSE_POINT);
        }
        EXPECT_EQ(fs::read_file(target + "\\inside.txt").value_or(""), "target");

        // The folder's opens gone, a name waiting for deletion goes with the last of them (the
        // disposition's handle last), and a junction left goes as any.
        *setter = FileHandle();
        other.reset();
        disposer.reset();
        if (!removed && !c.dispose_first) {
            EXPECT_TRUE(RemoveDirectoryW(folder).ok());
        }
        EXPECT_EQ(code(GetFileAttributesW(folder)), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(JunctionDefaultBuild, SetThroughAHandleKeepsTheFoldersOpensAndPendingDelete) { keeps_the_folders_opens(); }
TEST_F(Junction17134, SetThroughAHandleKeepsTheFoldersOpensAndPendingDelete) { keeps_the_folders_opens(); }

}  // namespace
}  // namespace ft
