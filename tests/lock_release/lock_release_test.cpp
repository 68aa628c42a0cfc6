#include "setup/lock_release.h"

#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/security.h"
#include "plat/testing/sim_machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ft::lock_release {
namespace {

using namespace win;
using ::testing::ElementsAre;

constexpr std::uint8_t both = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr std::uint32_t delete_rights = DELETE | FILE_DELETE_CHILD;
constexpr std::uint32_t read_execute = 0x001200A9;

struct Ace {
    std::uint8_t type = ACCESS_ALLOWED_ACE_TYPE;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    std::string sid;
    bool operator==(const Ace&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ace& a) {
    return os << "{" << int(a.type) << ", 0x" << std::hex << int(a.flags) << ", 0x" << a.mask << std::dec << ", "
              << a.sid << "}";
}

const Ace lock_entry{ACCESS_DENIED_ACE_TYPE, both, delete_rights, "S-1-1-0"};
const std::vector<Ace> admin_list = {{ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, "S-1-5-18"},
                                     {ACCESS_ALLOWED_ACE_TYPE, both, FILE_ALL_ACCESS, "S-1-5-32-544"},
                                     {ACCESS_ALLOWED_ACE_TYPE, both, read_execute, "S-1-5-32-545"}};

class LockRelease : public testing::SimMachine {
protected:
    const std::string data = "C:\\ProgramData\\Ferntracker";
    const std::string locks_file = data + "\\locks.json";

    void SetUp() override {
        SimMachine::SetUp();
        run_as_user(true);  // the uninstall runs elevated
    }

    void set_list(const std::string& folder, const std::vector<Ace>& aces, bool protect) {
        std::vector<std::uint8_t> acl(1024);
        ASSERT_TRUE(InitializeAcl(acl, 1024, ACL_REVISION).ok());
        for (const auto& a : aces)
            ASSERT_TRUE(AddAce(acl, ACL_REVISION, MAXDWORD,
                               make_access_ace(a.type, a.flags, a.mask, ConvertStringSidToSidW(a.sid).value()))
                            .ok());
        ASSERT_TRUE(SetNamedSecurityInfoW(
                        folder, SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION |
                            (protect ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION),
                        std::nullopt, std::span<const std::uint8_t>(acl))
                        .ok());
    }
    // A folder with its own list, the lock in front as the product puts it.
    void make_locked(const std::string& folder, bool protect = true, std::vector<Ace> rest = admin_list) {
        ASSERT_TRUE(fs::create_dir_all(folder).ok());
        rest.insert(rest.begin(), lock_entry);
        set_list(folder, rest, protect);
    }
    std::vector<Ace> list(const std::string& folder) {
        auto sd = GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION);
        EXPECT_TRUE(sd.ok() && sd->dacl) << folder;
        std::vector<Ace> out;
        if (!sd || !sd->dacl) return out;
        for (std::uint32_t i = 0;; ++i) {
            auto ace = GetAce(*sd->dacl, i);
            if (!ace) break;
            const auto h = read_ace_header(*ace);
            out.push_back({h.AceType, h.AceFlags, read_ace_mask(*ace),
                           ConvertSidToStringSidW(ace->subspan(ACCESS_ACE_SID_OFFSET)).value_or("?")});
        }
        return out;
    }
    bool is_protected(const std::string& folder) {
        auto sd = GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION);
        return sd && (sd->control & SE_DACL_PROTECTED);
    }
    std::string id_of(const std::string& folder) {
        auto handle = probe_path(folder);
        EXPECT_TRUE(handle.ok());
        return id_text(GetFileIdInfo(*handle).value().file_id);
    }
    void write_locks(const std::vector<std::pair<std::string, std::string>>& entries) {
        State state;
        for (const auto& [path, id] : entries) state.locks.push_back({path, id, false});
        put_file(locks_file, serialize_state(state));
    }
    // The log's messages without their stamps.
    std::vector<std::string> log_lines() {
        std::vector<std::string> out;
        auto text = fs::read_file(data + "\\logs\\setup.log");
        if (!text) return out;
        std::size_t at = 0;
        while (at < text->size()) {
            const auto end = text->find('\n', at);
            out.push_back(text->substr(at + 16, end - at - 16));
            at = end + 1;
        }
        return out;
    }
};

TEST_F(LockRelease, AFolderMovedOnTheSameVolumeIsFoundByItsIdAndLosesExactlyTheLock) {
    make_locked("C:\\Data\\Photos");
    const std::string id = id_of("C:\\Data\\Photos");
    write_locks({{"C:\\Data\\Photos", id}});
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Photos", "C:\\Archive", 0).ok());
    // Another folder now stands at the recorded path; it is not the one with the recorded id.
    make_locked("C:\\Data\\Photos");

    release_folder_locks();

    EXPECT_EQ(list("C:\\Archive"), admin_list);
    EXPECT_TRUE(is_protected("C:\\Archive"));
    EXPECT_EQ(list("C:\\Data\\Photos").front(), lock_entry);
    EXPECT_THAT(log_lines(), ElementsAre("lock 1 of 1: removed"));
    EXPECT_EQ(fs::read_file(locks_file).value_or(""), "{\n  \"locks\": []\n}");
    EXPECT_EQ(fs::read_file(locks_file).value_or("").size(), 17u);
    EXPECT_FALSE(fs::exists(locks_file + ".tmp"));
    // The folder can go now.
    EXPECT_TRUE(fs::remove_dir_all("C:\\Archive").ok());
}

TEST_F(LockRelease, AnInheritingFolderKeepsInheritingAndOnlyTheFirstOfTwoLocksGoes) {
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Shared").ok());
    set_list("C:\\Data\\Shared", {lock_entry, lock_entry, admin_list[2]}, false);
    write_locks({{"C:\\Data\\Shared", id_of("C:\\Data\\Shared")}});
    release_folder_locks();
    const auto after = list("C:\\Data\\Shared");
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after[0], lock_entry);
    EXPECT_EQ(after[1], admin_list[2]);
    EXPECT_EQ(after[2].flags & INHERITED_ACE, INHERITED_ACE);  // the parent's entries still reach it
    EXPECT_FALSE(is_protected("C:\\Data\\Shared"));
}

TEST_F(LockRelease, EntriesThatDifferFromTheLockAreLeftAndLoggedNotThere) {
    struct Case {
        const char* name;
        Ace entry;
    } cases[] = {
        {"MaskWithoutDeleteChild", {ACCESS_DENIED_ACE_TYPE, both, DELETE, "S-1-1-0"}},
        {"MaskWithMore", {ACCESS_DENIED_ACE_TYPE, both, delete_rights | FILE_WRITE_DATA, "S-1-1-0"}},
        {"OtherSid", {ACCESS_DENIED_ACE_TYPE, both, delete_rights, "S-1-5-32-545"}},
        {"AllowType", {ACCESS_ALLOWED_ACE_TYPE, both, delete_rights, "S-1-1-0"}},
        {"ObjectInheritOnly", {ACCESS_DENIED_ACE_TYPE, OBJECT_INHERIT_ACE, delete_rights, "S-1-1-0"}},
        {"NoPropagate", {ACCESS_DENIED_ACE_TYPE, both | NO_PROPAGATE_INHERIT_ACE, delete_rights, "S-1-1-0"}},
    };
    std::vector<std::pair<std::string, std::string>> recorded;
    for (const auto& c : cases) {
        const std::string folder = std::string("C:\\Data\\") + c.name;
        ASSERT_TRUE(fs::create_dir_all(folder).ok());
        set_list(folder, {c.entry, admin_list[0]}, true);
        recorded.emplace_back(folder, id_of(folder));
    }
    // The lock inherited from a locked parent carries the inherited flag: not the folder's own.
    make_locked("C:\\Data\\Parent", false);
    ASSERT_TRUE(fs::create_dir_all("C:\\Data\\Parent\\Inherited").ok());
    recorded.emplace_back("C:\\Data\\Parent\\Inherited", id_of("C:\\Data\\Parent\\Inherited"));
    write_locks(recorded);

    release_folder_locks();

    const auto n = std::to_string(recorded.size());
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < recorded.size(); ++i)
        expected.push_back("lock " + std::to_string(i + 1) + " of " + n + ": not there");
    EXPECT_EQ(log_lines(), expected);
    for (const auto& c : cases)
        EXPECT_EQ(list(std::string("C:\\Data\\") + c.name), (std::vector<Ace>{c.entry, admin_list[0]})) << c.name;
    EXPECT_EQ(list("C:\\Data\\Parent\\Inherited").front(),
              (Ace{ACCESS_DENIED_ACE_TYPE, both | INHERITED_ACE, delete_rights, "S-1-1-0"}));
}

TEST_F(LockRelease, ThreeTargetsWithTheSecondFailingAreNumberedInOrder) {
    for (const char* name : {"First", "Second", "Third"}) make_locked(std::string("C:\\Data\\") + name);
    write_locks({{"C:\\Data\\First", id_of("C:\\Data\\First")},
                 {"C:\\Data\\Second", id_of("C:\\Data\\Second")},
                 {"C:\\Data\\Third", id_of("C:\\Data\\Third")}});
    ASSERT_TRUE(machine::add_fault({{"op", "acl.set"}, {"match", "*\\Second"}, {"error", 5}}).ok());

    release_folder_locks();

    EXPECT_THAT(log_lines(),
                ElementsAre("lock 1 of 3: removed", "lock 2 of 3: failed: Access is denied. (os error 5)",
                            "lock 3 of 3: removed"));
    EXPECT_EQ(list("C:\\Data\\Second").front(), lock_entry);
    EXPECT_EQ(list("C:\\Data\\Third"), admin_list);
    // Failed folders are not kept in the list either.
    EXPECT_EQ(fs::read_file(locks_file).value_or(""), std::string(emptied_state));
}

TEST_F(LockRelease, AFolderInTheSettingsAndInLocksJsonIsOneTarget) {
    make_locked("C:\\Data\\X");
    make_locked("C:\\Data\\Y");
    // Recorded twice in locks.json: two targets, the second finds nothing left.
    write_locks({{"C:\\Data\\X", id_of("C:\\Data\\X")}, {"C:\\Data\\X", id_of("C:\\Data\\X")}});
    put_file(data + "\\config.toml",
             "app_version = \"1.1.8\"\n[tracking]\nlocks = ['c:\\data\\x\\', 'C:\\Data\\Y', 'C:\\Data\\Gone']\n");

    release_folder_locks();

    EXPECT_THAT(log_lines(), ElementsAre("lock 1 of 3: removed", "lock 2 of 3: not there", "lock 3 of 3: removed"));
    EXPECT_EQ(list("C:\\Data\\Y"), admin_list);
}

TEST_F(LockRelease, AnInvalidListStillLetsTheSettingsLocksGoAndIsEmptied) {
    make_locked("C:\\Data\\Y");
    put_file(locks_file, "{\"locks\": [], \"locks\": []}");
    put_file(data + "\\config.toml", "app_version = \"1.1.8\"\n[tracking]\nlocks = ['C:\\Data\\Y']\n");
    release_folder_locks();
    EXPECT_THAT(log_lines(), ElementsAre("lock 1 of 1: removed"));
    EXPECT_EQ(fs::read_file(locks_file).value_or(""), std::string(emptied_state));
}

TEST_F(LockRelease, WithoutLocksJsonAndSettingsLocksNothingIsLoggedOrWritten) {
    make_locked("C:\\Data\\Unrecorded");
    release_folder_locks();
    EXPECT_TRUE(log_lines().empty());
    EXPECT_FALSE(fs::exists(locks_file));
    EXPECT_FALSE(fs::exists(locks_file + ".tmp"));
    EXPECT_EQ(list("C:\\Data\\Unrecorded").front(), lock_entry);
}

TEST_F(LockRelease, AnIdThatIsNot16BytesResolvesToTheRecordedPath) {
    make_locked("C:\\Data\\Short");
    const std::string id = id_of("C:\\Data\\Short");
    ASSERT_TRUE(MoveFileExW("C:\\Data\\Short", "C:\\Data\\Moved", 0).ok());
    make_locked("C:\\Data\\Short");
    write_locks({{"C:\\Data\\Short", id.substr(0, 30)}});
    release_folder_locks();
    EXPECT_THAT(log_lines(), ElementsAre("lock 1 of 1: removed"));
    EXPECT_EQ(list("C:\\Data\\Short"), admin_list);
    EXPECT_EQ(list("C:\\Data\\Moved").front(), lock_entry);
}

// A listed folder is acted on only as the folder its path names itself. A junction in its place
// (listed in the lock list, whose folder is gone, or in the settings), and a folder reached
// through a junction on the way, lead to another folder with a lock: that folder keeps it and the
// line names why. The plain listed folders lose their locks, and one that a junction on the way
// reaches is found by its id at its own path.
TEST_F(LockRelease, NoFolderIsUnlockedThroughALink) {
    make_locked("C:\\Users\\bob\\Kept");
    make_locked("C:\\Users\\bob\\Way\\Locked");
    make_locked("C:\\Data\\Plain");
    make_locked("C:\\Data\\Real\\Tracked");
    make_locked("C:\\Data\\Gone");
    const std::string gone_id = id_of("C:\\Data\\Gone");
    ASSERT_TRUE(fs::remove_dir_all("C:\\Data\\Gone").ok());
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Data\\Gone", "C:\\Users\\bob\\Kept", true).ok());
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Data\\Named", "C:\\Users\\bob\\Kept", true).ok());
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Data\\Way", "C:\\Users\\bob\\Way", true).ok());
    ASSERT_TRUE(CreateSymbolicLinkW("C:\\Data\\Short", "C:\\Data\\Real", true).ok());
    write_locks({{"C:\\Data\\Gone", gone_id},
                 {"C:\\Data\\Plain", id_of("C:\\Data\\Plain")},
                 {"C:\\Data\\Short\\Tracked", id_of("C:\\Data\\Real\\Tracked")}});
    put_file(data + "\\config.toml",
             "app_version = \"1.1.8\"\n[tracking]\nlocks = ['C:\\Data\\Named', 'C:\\Data\\Way\\Locked']\n");

    release_folder_locks();

    EXPECT_THAT(log_lines(),
                ElementsAre("lock 1 of 5: failed: C:\\Data\\Gone is a link", "lock 2 of 5: removed",
                            "lock 3 of 5: removed", "lock 4 of 5: failed: C:\\Data\\Named is a link",
                            "lock 5 of 5: failed: C:\\Data\\Way\\Locked leads to C:\\Users\\bob\\Way\\Locked"));
    EXPECT_EQ(list("C:\\Users\\bob\\Kept").front(), lock_entry);
    EXPECT_EQ(list("C:\\Users\\bob\\Way\\Locked").front(), lock_entry);
    EXPECT_EQ(list("C:\\Data\\Plain"), admin_list);
    EXPECT_EQ(list("C:\\Data\\Real\\Tracked"), admin_list);
}

TEST(LockReader, AcceptsTheRecordFormsAndRefusesTheRest) {
    const std::vector<Entry> one = {{"C:\\A", "00ff", true}};
    auto nested = [](int levels) {
        return "{\"locks\": [], \"deep\": " + std::string(static_cast<std::size_t>(levels), '[') +
            std::string(static_cast<std::size_t>(levels), ']') + "}";
    };
    struct Case {
        std::string text;
        std::optional<std::vector<Entry>> expected;  // nothing: an error
    } cases[] = {
        {"{\"locks\":[{\"path\":\"C:\\\\A\",\"id\":\"00ff\",\"done\":true}]}", one},
        {" [ [ [\"C:\\\\A\", \"00ff\", true] ] ] \r\n\t", one},
        {"{\"other\": {\"path\": 1}, \"locks\": [{\"x\": [1], \"done\": true, \"id\": \"00ff\", \"path\": "
         "\"C:\\\\A\"}]}",
         one},
        {"{\"locks\": []}", std::vector<Entry>{}},
        {"{\"locks\": [], \"locks\": []}", std::nullopt},  // repeated key
        {"{\"locks\": [{\"path\": \"a\", \"path\": \"a\", \"id\": \"\", \"done\": false}]}", std::nullopt},
        {"{\"locks\": []} x", std::nullopt},  // text after the value
        {"{\"locks\": []}{}", std::nullopt},
        {"{\"locks\": [{\"path\": \"a\", \"id\": \"\"}]}", std::nullopt},  // no "done"
        {"{\"locks\": [{\"path\": \"a\", \"id\": \"\", \"done\": 1}]}", std::nullopt},  // not a boolean
        {"{\"locks\": [[\"a\", \"b\"]]}", std::nullopt},  // Entry with 2 elements
        {"{\"locks\": [[\"a\", \"b\", true, 1]]}", std::nullopt},
        {"[[], []]", std::nullopt},  // State with 2 elements
        {"{\"lock\": []}", std::nullopt},
        {"{\"locks\": [\"C:\\\\A\"]}", std::nullopt},
        {"\xEF\xBB\xBF{\"locks\": []}", std::nullopt},  // byte-order mark
        {"", std::nullopt},
        {nested(127), std::vector<Entry>{}},  // 128 levels
        {nested(128), std::nullopt},  // 129 levels
    };
    for (const auto& c : cases) {
        auto state = parse_state(c.text);
        if (c.expected) {
            ASSERT_TRUE(state.ok()) << c.text << ": " << state.error().text();
            EXPECT_EQ(state->locks, *c.expected) << c.text;
        } else {
            EXPECT_FALSE(state.ok()) << c.text;
        }
    }
    EXPECT_EQ(parse_state(serialize_state(State{one})).value().locks, one);
    EXPECT_EQ(serialize_state(State{}), emptied_state);
    EXPECT_EQ(deserialize_entry("[[\"C:\\\\A\", \"00ff\", true]]").value(), one);
    EXPECT_THAT(deserialize_entry("[[\"a\"]]").error().text(), ::testing::HasSubstr(entry_seq_error));
}

TEST(LockIds, DecodingAndTheVolumeRoot) {
    const std::string digits = "00112233445566778899aabbccddeeff";
    std::array<std::uint8_t, 16> bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                       0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(decode_id(digits), bytes);
    EXPECT_EQ(decode_id("00112233445566778899AABBCCDDEEFF"), bytes);
    EXPECT_EQ(decode_id("zz" + digits + "x"), bytes);  // a pair that is no number and a last single digit: skipped
    // Characters are counted by the codec: "\xC3(" is two (U+FFFD and "("), "\xE2\x82" one.
    EXPECT_EQ(decode_id("\xC3(" + digits +
                        "\xE2\x82"
                        "0"),
              bytes);
    EXPECT_EQ(decode_id(digits.substr(0, 30)), std::nullopt);
    EXPECT_EQ(decode_id(digits + "00"), std::nullopt);
    EXPECT_EQ(id_text(bytes), digits);
    EXPECT_EQ(volume_root_of("C:\\Data\\Photos"), "C:\\");
    EXPECT_EQ(volume_root_of("\\\\server\\share\\x"), "\\\\server\\share\\");
    EXPECT_EQ(volume_root_of("\\\\?\\D:\\x"), "\\\\?\\D:\\");
}

// The list a user's program reads, sharing delete, is replaced all the same (the old one goes
// aside first: no rename replaces a file open at all, MS-FSCC 2.4.42); one held without delete
// sharing stays, and the failure is logged naming the program that holds it, never dropped.
TEST_F(LockRelease, TheListAUserHasOpenIsEmptiedOrTheFailureNamesItsHolder) {
    struct Case {
        const char* what;
        std::uint32_t share;
        bool emptied;
    };
    const Case cases[] = {
        {"read sharing delete", FILE_SHARE_ALL, true},
        {"read without delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (void)DeleteFileW(data + "\\logs\\setup.log");
        make_locked("C:\\Data\\Photos");
        write_locks({{"C:\\Data\\Photos", id_of("C:\\Data\\Photos")}});
        const std::string before = fs::read_file(locks_file).value_or("");
        run_as_user(false);
        auto reader = CreateFileW(locks_file, GENERIC_READ, c.share, OPEN_EXISTING);
        run_as_user(true);
        ASSERT_TRUE(reader.ok()) << reader.error().text();

        release_folder_locks();

        EXPECT_EQ(list("C:\\Data\\Photos"), admin_list);
        const auto lines = log_lines();
        if (c.emptied) {
            EXPECT_THAT(lines, ElementsAre("lock 1 of 1: removed"));
            EXPECT_EQ(fs::read_file(locks_file).value_or(""), "{\n  \"locks\": []\n}");
        } else {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], "lock 1 of 1: removed");
            EXPECT_TRUE(lines[1].starts_with("lock list not emptied: ")) << lines[1];
            EXPECT_NE(lines[1].find(locks_file + " is open in "), std::string::npos) << lines[1];
            EXPECT_NE(lines[1].find("(process " + std::to_string(GetCurrentProcessId()) + ")"), std::string::npos)
                << lines[1];
            EXPECT_EQ(fs::read_file(locks_file).value_or(""), before);
        }
        ASSERT_TRUE(CloseHandle(*reader).ok());
        // Nothing of the replacement is left beside the list.
        const auto names = fs::list_directory(data).value();
        for (const auto& e : names) EXPECT_EQ(e.name.find("locks.json."), std::string::npos) << e.name;
    }
}

}  // namespace
}  // namespace ft::lock_release
