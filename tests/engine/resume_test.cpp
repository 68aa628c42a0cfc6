#include "setup/resume.h"

#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/testing/sim_machine.h"
#include "plat/text.h"
#include "setup/install_folder.h"
#include "setup/secure_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "restart_list.h"

#include <string>
#include <vector>

namespace ft::resume {
namespace {

using ::testing::HasSubstr;

const std::vector<std::string> names = {"FerntrackerDaemon.exe", "Ferntracker.exe", "FerntrackerUI.exe"};

class Resume : public testing::SimMachine {
protected:
    const std::string dir = "C:\\Program Files\\Ferntracker";
    const std::string folder = "C:\\ProgramData\\Ferntracker\\resume";
    std::string at(std::string_view name) const { return fs::join(dir, name); }
    void SetUp() override {
        SimMachine::SetUp();
#ifdef FT_SCHTASKS
        install_program(FT_SCHTASKS, "C:\\Windows\\System32\\schtasks.exe");
        install_program(FT_ICACLS, "C:\\Windows\\System32\\icacls.exe");
#endif
        run_as_user(true);
    }
    void put_record(std::string_view json) { put_file(fs::join(folder, "install.json"), json); }
    static bool is_protected_list(const std::string& path) {
        auto sd = win::GetNamedSecurityInfoW(path, win::SE_FILE_OBJECT, win::DACL_SECURITY_INFORMATION);
        return sd && (sd->control & win::SE_DACL_PROTECTED);
    }
};

TEST(RecordText, RoundTripsAndReadsTheArrayForm) {
    const Record record{
        "1.1.8", "C:\\Program Files\\Ferntracker", false, true, 2, {{"Ferntracker.exe", "Ferntracker.exe.old"}}};
    auto text = serialize_record(record);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\Program Files\\\\Ferntracker\",\"fresh\":false,"
              "\"downgrade\":true,\"attempts\":2,\"moved\":[[\"Ferntracker.exe\",\"Ferntracker.exe.old\"]]}");
    EXPECT_EQ(parse_record(*text), record);
    EXPECT_EQ(parse_record("[\"1.1.8\",\"C:\\\\Program Files\\\\Ferntracker\",false,true,2,"
                           "[[\"Ferntracker.exe\",\"Ferntracker.exe.old\"]]] \n"),
              record);
    const Record bad{"1.1.8", std::string("C:\\\xff"), false, false, 0, {}};
    EXPECT_EQ(serialize_record(bad).error().text(), "path contains invalid UTF-8 characters");
}

TEST(RecordText, RefusesWhatIsNotARecord) {
    const char* cases[] = {
        "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\x\",\"downgrade\":false,\"attempts\":0,\"moved\":[]}",  // no "fresh"
        "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\x\",\"fresh\":1,\"downgrade\":false,\"attempts\":0,\"moved\":[]}",
        "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\x\",\"fresh\":true,\"downgrade\":false,\"attempts\":4294967296,"
        "\"moved\":[]}",
        "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\x\",\"fresh\":true,\"downgrade\":false,\"attempts\":-1,\"moved\":[]}",
        "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\x\",\"fresh\":true,\"downgrade\":false,\"attempts\":0,\"moved\":[["
        "\"a\"]]}",
        "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\x\",\"fresh\":true,\"downgrade\":false,\"attempts\":0,\"moved\":[]} x",
        "",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_record(text).has_value()) << text;
    // Nesting is bounded: 128 levels are read (and found not to be a record), 129 are not parsed.
    EXPECT_FALSE(parse_record(std::string(129, '[') + std::string(129, ']')).has_value());
    const std::string deep_other_key =
        "{\"version\":\"1.1.8\",\"dir\":\"C:\\\\x\",\"fresh\":true,\"downgrade\":false,"
        "\"attempts\":0,\"moved\":[],\"x\":" +
        std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_TRUE(parse_record(deep_other_key).has_value());
    EXPECT_FALSE(parse_record("{\"x\":" + std::string(128, '[') + std::string(128, ']') + "}").has_value());
}

TEST_F(Resume, LoadRecordActsOnlyOnPayloadNamesAndAbsoluteFolders) {
    struct Case {
        const char* dir;
        const char* name;
        const char* aside;
        bool loads;
    } cases[] = {
        {"C:\\\\Program Files\\\\Ferntracker", "Ferntracker.exe", "Ferntracker.exe.old.3", true},
        {"\\\\\\\\server\\\\share\\\\F", "FerntrackerUI.exe", "FerntrackerUI.exe.old", true},
        {"C:\\\\Program Files\\\\Ferntracker", "..\\\\..\\\\Windows\\\\x.exe", "Ferntracker.exe.old", false},
        {"C:\\\\Program Files\\\\Ferntracker", "Ferntracker.exe", "..\\\\evil.exe", false},
        {"C:\\\\Program Files\\\\Ferntracker", "Ferntracker.exe", "FerntrackerUI.exe.old", false},
        {"relative\\\\folder", "Ferntracker.exe", "Ferntracker.exe.old", false},
        {"", "Ferntracker.exe", "Ferntracker.exe.old", false},
    };
    for (const auto& c : cases) {
        put_record(std::string("{\"version\":\"1.1.8\",\"dir\":\"") + c.dir +
                   "\",\"fresh\":false,\"downgrade\":false,\"attempts\":1,\"moved\":[[\"" + c.name + "\",\"" + c.aside +
                   "\"]]}");
        EXPECT_EQ(load_record(folder, names).has_value(), c.loads) << c.dir << " " << c.name << " " << c.aside;
    }
    ASSERT_TRUE(win::DeleteFileW(fs::join(folder, "install.json")).ok());
    EXPECT_FALSE(load_record(folder, names).has_value());
}

TEST_F(Resume, LoadRecordTrustsOnlyAnElevatedWriterAndTheRegisteredFolder) {
    ASSERT_TRUE(fs::create_dir_all(folder).ok());
    const auto record_of_dir = [](const char* d) {
        return std::string("{\"version\":\"1.1.8\",\"dir\":\"") + d +
            "\",\"fresh\":false,\"downgrade\":false,\"attempts\":0,\"moved\":[]}";
    };
    ASSERT_TRUE(fs::write_file(fs::join(folder, "install.json"), record_of_dir("C:\\\\Elsewhere")).ok());
    EXPECT_TRUE(load_record(folder, names).has_value());
    // The same bytes owned by a standard user were not written by a run of this program.
    const auto user = win::ConvertStringSidToSidW(user_sid()).value();
    ASSERT_TRUE(win::SetNamedSecurityInfoW(fs::join(folder, "install.json"), win::SE_FILE_OBJECT,
                                           win::OWNER_SECURITY_INFORMATION, std::span<const std::uint8_t>(user),
                                           std::nullopt)
                    .ok());
    EXPECT_FALSE(load_record(folder, names).has_value());

    // Once a folder is registered, a record names it or is not acted on; case and a trailing
    // backslash do not matter.
    auto key = win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_ALL_ACCESS);
    ASSERT_TRUE(key.ok());
    const auto value = text::to_utf16le(text::to_wide(dir));
    ASSERT_TRUE(win::RegSetValueExW(key->key, "InstallDir", win::REG_SZ, value).ok());
    for (const auto& [d, loads] : {std::pair{"C:\\\\Elsewhere", false},
                                   {"c:\\\\program files\\\\FERNTRACKER\\\\", true},
                                   {"C:\\\\Program Files\\\\Ferntracker", true}}) {
        ASSERT_TRUE(win::DeleteFileW(fs::join(folder, "install.json")).ok());
        ASSERT_TRUE(fs::write_file(fs::join(folder, "install.json"), record_of_dir(d)).ok());
        EXPECT_EQ(load_record(folder, names).has_value(), loads) << d;
    }
}

// The names of what went aside in `folder`: "<name>.untrusted.<16 hexadecimal digits>".
std::vector<std::string> asides_in(const std::string& folder, const std::string& name) {
    std::vector<std::string> out;
    const auto entries = fs::list_directory(folder);
    if (!entries) return {"(" + entries.error().text() + ")"};
    for (const auto& entry : *entries)
        if (entry.name.starts_with(name + ".untrusted.")) out.push_back(folder + "\\" + entry.name);
    return out;
}

// A data folder an administrator's program made without a list of its own, so that users could
// add to it as ProgramData lets them, then given the product's list by an earlier version, which
// left what was below it as it was: the product's settings (written by an elevated run), a file of
// the user's and a link of hers. The folder itself is the administrators' own and no one else may
// change it any more, so it is made sure of in place; the settings stay, hers go, and what the
// link pointed at is untouched. Her file goes aside out of the data folder, beside it, kept (no
// folder the runs delete from or hand to the restart keeps what others may write), and the link
// goes itself (the log line saying where her file went then makes the logs folder anew, a folder of its own).
TEST_F(Resume, SecuringAFolderKeepsWhatAdministratorsWroteAndRemovesTheRest) {
    const std::string data = "C:\\ProgramData\\Ferntracker";
    ASSERT_TRUE(fs::create_dir_all(data + "\\history").ok());
    ASSERT_TRUE(fs::write_file(data + "\\config.toml", "settings").ok());
    ASSERT_TRUE(fs::write_file(data + "\\history\\h.json", "[]").ok());
    run_as_user(false);
    ASSERT_TRUE(fs::write_file(data + "\\history\\planted.dll", "hers").ok());
    ASSERT_TRUE(fs::write_file("C:\\Users\\user\\mine.txt", "mine").ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW(data + "\\logs", "C:\\Users\\user", true).ok());
    run_as_user(true);
    const auto product = engine::protected_folder_descriptor();
    ASSERT_TRUE(win::SetNamedSecurityInfoW(data, win::SE_FILE_OBJECT,
                                           win::DACL_SECURITY_INFORMATION | win::PROTECTED_DACL_SECURITY_INFORMATION,
                                           std::nullopt, std::span<const std::uint8_t>(*product.dacl))
                    .ok());

    ASSERT_TRUE(engine::secure_folder(data).ok());
    EXPECT_EQ(fs::read_file(data + "\\config.toml").value_or(""), "settings");
    EXPECT_EQ(fs::read_file(data + "\\history\\h.json").value_or(""), "[]");
    EXPECT_FALSE(fs::exists(data + "\\history\\planted.dll"));
    EXPECT_TRUE(asides_in(data + "\\history", "planted.dll").empty());
    const auto planted = asides_in("C:\\ProgramData", "Ferntracker.planted.dll");
    ASSERT_EQ(planted.size(), 1u);
    EXPECT_EQ(fs::read_file(planted[0]).value_or(""), "hers");
    const auto logs = win::GetFileAttributesW(data + "\\logs");
    EXPECT_FALSE(logs && (*logs & win::FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(fs::read_file("C:\\Users\\user\\mine.txt").value_or(""), "mine");
    EXPECT_TRUE(is_protected_list(data));
    EXPECT_FALSE(is_protected_list(data + "\\history"));
    run_as_user(false);
    EXPECT_FALSE(fs::write_file(data + "\\history\\planted.dll", "again").ok());
    // The take-back's handles on what it resets below ask nothing that takes part in sharing: the
    // lists it sets first keep each folder in place, so no user renames one, held or not.
    const auto moved = win::MoveFileExW(data + "\\history", data + "\\moved", 0);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().win32_code(), std::optional<std::uint32_t>(win::ERROR_ACCESS_DENIED));

    // What is handed to the restart later is looked at as it is handed over: a path through a
    // link is not, nor one in a folder its user may replace before the restart, whatever case a
    // path is given in.
    run_as_user(true);
    ASSERT_TRUE(win::CreateSymbolicLinkW(data + "\\link", "C:\\Users\\user", true).ok());
    EXPECT_TRUE(engine::delete_at_restart("c:\\programdata\\FERNTRACKER\\history\\h.json").ok());
    EXPECT_FALSE(engine::delete_at_restart(data + "\\link\\mine.txt").ok());
    EXPECT_FALSE(engine::delete_at_restart("C:\\Users\\user\\mine.txt").ok());
    const auto pending = machine::read_store("pending.json", nlohmann::json::array());
    ASSERT_TRUE(pending.ok());
    std::vector<std::string> handed;
    for (const auto& op : *pending) handed.push_back(op.value("from", ""));
    EXPECT_THAT(handed, ::testing::ElementsAre(data + "\\history\\h.json"));

    // A list an administrator opened to everyone, full control, on the administrators' own folder:
    // who owns the folder decides whose files are in it, so it is taken back in place, and what took
    // the grant by inheritance (the settings) goes aside beside it, kept.
    const auto everyone = win::ConvertStringSidToSidW("S-1-1-0").value();
    std::vector<std::uint8_t> open_acl(64);
    ASSERT_TRUE(win::InitializeAcl(open_acl, 64, win::ACL_REVISION).ok());
    ASSERT_TRUE(win::AddAccessAllowedAceEx(open_acl, win::ACL_REVISION, 3, win::FILE_ALL_ACCESS, everyone).ok());
    ASSERT_TRUE(win::SetNamedSecurityInfoW(data, win::SE_FILE_OBJECT,
                                           win::DACL_SECURITY_INFORMATION | win::PROTECTED_DACL_SECURITY_INFORMATION,
                                           std::nullopt, std::span<const std::uint8_t>(open_acl))
                    .ok());
    ASSERT_TRUE(engine::secure_folder(data).ok());
    EXPECT_TRUE(is_protected_list(data));
    EXPECT_FALSE(fs::exists(data + "\\config.toml"));
    EXPECT_TRUE(asides_in("C:\\ProgramData", "Ferntracker").empty());
    const auto settings = asides_in("C:\\ProgramData", "Ferntracker.config.toml");
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(fs::read_file(settings[0]).value_or(""), "settings");
}

// A data folder its user shut to everyone but herself: a run whose token does not hold the
// privileges fails before it changes anything, naming what it lacks; LocalSystem moves it aside
// with them and makes it anew, and they are off again once it is done.
TEST_F(Resume, TakingBackAFolderThatShutsTheAdministratorsOutNeedsThePrivileges) {
    const std::string data = "C:\\ProgramData\\Ferntracker";
    const std::string locked = "C:\\ProgramData\\Locked";
    const auto user = win::ConvertStringSidToSidW(user_sid()).value();
    std::vector<std::uint8_t> only_her(64);
    ASSERT_TRUE(win::InitializeAcl(only_her, 64, win::ACL_REVISION).ok());
    ASSERT_TRUE(win::AddAccessAllowedAceEx(only_her, win::ACL_REVISION, 3, win::FILE_ALL_ACCESS, user).ok());
    run_as_user(false);
    for (const auto& path : {data, locked}) {
        ASSERT_TRUE(fs::create_dir_all(path + "\\sub").ok());
        ASSERT_TRUE(
            win::SetNamedSecurityInfoW(path, win::SE_FILE_OBJECT,
                                       win::DACL_SECURITY_INFORMATION | win::PROTECTED_DACL_SECURITY_INFORMATION,
                                       std::nullopt, std::span<const std::uint8_t>(only_her))
                .ok());
    }

    const auto refused = engine::secure_folder(data);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().win32_code(), std::optional<std::uint32_t>(1300u));
    EXPECT_THAT(refused.error().text(), HasSubstr("taking back " + data + ": the run does not hold the privileges"));
    const auto owner = win::GetNamedSecurityInfoW(data, win::SE_FILE_OBJECT, win::OWNER_SECURITY_INFORMATION);
    ASSERT_TRUE(owner.ok());
    EXPECT_EQ(win::ConvertSidToStringSidW(owner->owner).value_or(""), user_sid());
    EXPECT_TRUE(fs::exists(data + "\\sub"));

    run_as_system();
    ASSERT_TRUE(engine::secure_folder(data).ok());
    EXPECT_TRUE(is_protected_list(data));
    EXPECT_FALSE(fs::exists(data + "\\sub"));
    EXPECT_FALSE(win::CreateFileW(locked, win::READ_CONTROL | win::WRITE_DAC, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                  win::FILE_FLAG_BACKUP_SEMANTICS)
                     .ok());
}

// The data folder is the product's, but what is below it shuts the administrators out: a folder
// and a file of LocalSystem's that only LocalSystem may open. The take-back reaches them only
// through opens with backup intent, which alone let the backup and restore privileges act
// ("Privilege Constants"): it resets them in place, and nothing goes aside.
TEST_F(Resume, ATakeBackReachesWhatShutsTheAdministratorsOutThroughOpensWithBackupIntent) {
    const std::string data = "C:\\ProgramData\\Ferntracker";
    ASSERT_TRUE(engine::secure_folder(data).ok());
    run_as_system();
    const auto system = win::ConvertStringSidToSidW("S-1-5-18").value();
    std::vector<std::uint8_t> system_only(64);
    ASSERT_TRUE(win::InitializeAcl(system_only, 64, win::ACL_REVISION).ok());
    ASSERT_TRUE(win::AddAccessAllowedAceEx(system_only, win::ACL_REVISION, 3, win::FILE_ALL_ACCESS, system).ok());
    ASSERT_TRUE(fs::create_dir_all(data + "\\history").ok());
    ASSERT_TRUE(fs::write_file(data + "\\history\\h.json", "[]").ok());
    for (const auto& path : {data + "\\history\\h.json", data + "\\history"})
        ASSERT_TRUE(win::SetNamedSecurityInfoW(path, win::SE_FILE_OBJECT,
                                               win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION |
                                                   win::PROTECTED_DACL_SECURITY_INFORMATION,
                                               std::span<const std::uint8_t>(system),
                                               std::span<const std::uint8_t>(system_only))
                        .ok());
    run_as_user(true);
    ASSERT_FALSE(fs::read_file(data + "\\history\\h.json").ok());

    const auto secured = engine::secure_folder(data);
    ASSERT_TRUE(secured.ok()) << secured.error().text();
    EXPECT_EQ(fs::read_file(data + "\\history\\h.json").value_or(""), "[]");
    EXPECT_FALSE(is_protected_list(data + "\\history"));
    EXPECT_FALSE(is_protected_list(data + "\\history\\h.json"));
    const auto entries = fs::list_directory("C:\\ProgramData");
    ASSERT_TRUE(entries.ok());
    for (const auto& entry : *entries) EXPECT_FALSE(entry.name.starts_with("Ferntracker.untrusted.")) << entry.name;
}

// The product's own folder, with a file below it that an administrator let Users change, which
// must not stay under its name. A call that fails on it (its move aside refused, as a program
// holding it would make it) proves nothing foreign about the folder: the folder stays where it is
// with the settings in it, and the run fails naming the file. Once the move goes through, the file
// goes aside out of the folder, beside it, kept with its content, and later runs leave it there.
TEST_F(Resume, TheProductsOwnFolderNeverGoesAsideForAFailedCall) {
    const std::string data = "C:\\ProgramData\\Ferntracker";
    ASSERT_TRUE(engine::secure_folder(data).ok());
    ASSERT_TRUE(fs::write_file(data + "\\config.toml", "settings").ok());
    ASSERT_TRUE(fs::write_file(data + "\\shared.txt", "shared").ok());
    std::vector<std::uint8_t> acl(256);
    ASSERT_TRUE(win::InitializeAcl(acl, 256, win::ACL_REVISION).ok());
    ASSERT_TRUE(win::AddAccessAllowedAceEx(acl, win::ACL_REVISION, 0, win::FILE_GENERIC_READ | win::FILE_GENERIC_WRITE,
                                           win::ConvertStringSidToSidW(win::USERS_SID).value())
                    .ok());
    ASSERT_TRUE(win::SetNamedSecurityInfoW(data + "\\shared.txt", win::SE_FILE_OBJECT,
                                           win::DACL_SECURITY_INFORMATION | win::UNPROTECTED_DACL_SECURITY_INFORMATION,
                                           std::nullopt, std::span<const std::uint8_t>(acl))
                    .ok());
    ASSERT_TRUE(machine::add_fault({{"op", "rename"}, {"match", "*\\shared.txt"}, {"error", 32}, {"times", 1}}).ok());

    const auto refused = engine::secure_folder(data);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error().text(), HasSubstr(data + "\\shared.txt could not be taken back whole nor moved aside"));
    EXPECT_TRUE(asides_in("C:\\ProgramData", "Ferntracker").empty());
    EXPECT_EQ(fs::read_file(data + "\\config.toml").value_or(""), "settings");
    EXPECT_TRUE(is_protected_list(data));

    ASSERT_TRUE(engine::secure_folder(data).ok());
    ASSERT_TRUE(engine::secure_folder(data).ok());
    EXPECT_TRUE(asides_in("C:\\ProgramData", "Ferntracker").empty());
    EXPECT_EQ(fs::read_file(data + "\\config.toml").value_or(""), "settings");
    EXPECT_FALSE(fs::exists(data + "\\shared.txt"));
    EXPECT_TRUE(asides_in(data, "shared.txt").empty());
    const auto aside = asides_in("C:\\ProgramData", "Ferntracker.shared.txt");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_THAT(aside[0],
                ::testing::MatchesRegex(".*\\\\ProgramData\\\\Ferntracker\\.shared\\.txt\\.untrusted\\.[0-9a-f]{16}"));
    EXPECT_EQ(fs::read_file(aside[0]).value_or(""), "shared");
}

// ProgramData lets users add files, so Windows forces no read sharing on a user who opens the data
// folder: she may hold it for listing without sharing reading, which refuses every listing of it
// and the take-back's own hold. The run stops before it changes anything, naming who holds the
// folder; once she lets go, the folder is made sure of.
TEST_F(Resume, AUserHoldingTheDataFolderUnsharedStopsItsTakeBackNamingTheHolder) {
    const std::string data = "C:\\ProgramData\\Ferntracker";
    ASSERT_TRUE(engine::secure_folder(data).ok());
    ASSERT_TRUE(fs::write_file(data + "\\config.toml", "settings").ok());
    run_as_user(false);
    auto hers =
        win::CreateFileW(data, win::FILE_LIST_DIRECTORY, 0, win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(hers.ok()) << hers.error().text();

    run_as_user(true);
    const auto refused = engine::secure_folder(data);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error().text(), HasSubstr(data + " is open in "));
    EXPECT_TRUE(is_protected_list(data));
    EXPECT_EQ(fs::read_file(data + "\\config.toml").value_or(""), "settings");
    ASSERT_TRUE(win::CloseHandle(*hers).ok());
    const auto entries = fs::list_directory("C:\\ProgramData");
    ASSERT_TRUE(entries.ok());
    for (const auto& entry : *entries) EXPECT_FALSE(entry.name.starts_with("Ferntracker.")) << entry.name;

    ASSERT_TRUE(engine::secure_folder(data).ok());
    EXPECT_EQ(fs::read_file(data + "\\config.toml").value_or(""), "settings");
}

// An administrators' folder whose list grants Users one right on the folder alone. Whatever the
// right (even one over its list or owner, MS-FSA 2.1.5.10.37 writes, all that turning an empty
// folder into a junction asks), the folder is still the administrators' own, and it is taken back
// in place once no other program holds it open (a handle kept on it stops the run, naming its
// program: the attack tests show it). Below the product's folder, a file granting a right that
// changes it goes from its name, beside the data folder.
TEST_F(Resume, EveryRightAHandleKeepsThatChangesTheObjectSendsItAway) {
    const std::string data = "C:\\ProgramData\\Ferntracker";
    struct Case {
        const char* name;
        std::uint32_t users;  // what the entry for Users grants
        bool kept;  // a handle with it could change the object after the take-over
    };
    const Case cases[] = {
        {"write attributes", win::FILE_WRITE_ATTRIBUTES, true},
        {"write extended attributes", win::FILE_WRITE_EA, true},
        {"add a file, or write a file's data", win::FILE_ADD_FILE, true},
        {"add a folder, or append to a file", win::FILE_ADD_SUBDIRECTORY, true},
        {"generic write, mapped", win::GENERIC_WRITE, true},
        {"change the list", win::WRITE_DAC, true},
        {"change the owner", win::WRITE_OWNER, true},
        {"read and run, as the product's own list grants", 0x001200A9u, false},
        {"read the attributes and the list", win::FILE_READ_ATTRIBUTES | win::FILE_READ_EA | win::READ_CONTROL, false},
        // Deleting what is in a folder is checked against its list when the child is opened.
        {"delete what is in it", win::FILE_DELETE_CHILD, false},
    };
    const auto product = engine::protected_folder_descriptor();
    const auto users = win::ConvertStringSidToSidW(win::USERS_SID).value();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, 0, c.users, users);
        // The product's list and the one entry after it.
        std::vector<std::uint8_t> acl(512);
        ASSERT_TRUE(win::InitializeAcl(acl, 512, win::ACL_REVISION).ok());
        for (std::uint32_t i = 0; i < 3; ++i)
            ASSERT_TRUE(win::AddAce(acl, win::ACL_REVISION, win::MAXDWORD, win::GetAce(*product.dacl, i).value()).ok());
        ASSERT_TRUE(win::AddAce(acl, win::ACL_REVISION, win::MAXDWORD, entry).ok());
        const auto set_list = [&](const std::string& path, bool protect) {
            ASSERT_TRUE(win::SetNamedSecurityInfoW(path, win::SE_FILE_OBJECT,
                                                   win::DACL_SECURITY_INFORMATION |
                                                       (protect ? win::PROTECTED_DACL_SECURITY_INFORMATION
                                                                : win::UNPROTECTED_DACL_SECURITY_INFORMATION),
                                                   std::nullopt, std::span<const std::uint8_t>(acl))
                            .ok());
        };
        // The folder itself.
        ASSERT_TRUE(win::CreateDirectoryW(data).ok());
        ASSERT_TRUE(fs::write_file(data + "\\config.toml", "settings").ok());
        set_list(data, true);
        ASSERT_TRUE(engine::secure_folder(data).ok());
        std::vector<std::string> asides;
        const auto listed = fs::list_directory("C:\\ProgramData").value();
        for (const auto& e : listed)
            if (e.name.starts_with("Ferntracker.untrusted.")) asides.push_back("C:\\ProgramData\\" + e.name);
        EXPECT_TRUE(asides.empty());
        // The entry is the folder's own, inherited by nothing below: the settings stay in place.
        EXPECT_TRUE(fs::exists(data + "\\config.toml"));
        EXPECT_TRUE(is_protected_list(data));
        for (const auto& aside : asides) ASSERT_TRUE(fs::remove_dir_all(aside).ok());

        // A file below the product's folder: one that must not stay goes aside out of it, beside it.
        ASSERT_TRUE(fs::write_file(data + "\\config.toml", "settings").ok());
        set_list(data + "\\config.toml", false);
        ASSERT_TRUE(engine::secure_folder(data).ok());
        EXPECT_EQ(fs::exists(data + "\\config.toml"), !c.kept);
        EXPECT_TRUE(asides_in(data, "config.toml").empty());
        const auto below = asides_in("C:\\ProgramData", "Ferntracker.config.toml");
        ASSERT_EQ(below.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(fs::read_file(below[0]).value_or(""), "settings");
            ASSERT_TRUE(win::DeleteFileW(below[0]).ok());
        }
        ASSERT_TRUE(fs::remove_dir_all(data).ok());
    }
}

// A folder that must go aside and cannot (the move refused): its restart entries, taken off the
// list before the move, are back as they were listed, in their places among other programs'.
TEST_F(Resume, AFolderThatCannotGoAsideKeepsItsRestartEntriesAsListed) {
    const std::string data = "C:\\ProgramData\\Ferntracker";
    const auto listed = engine_testing::restart_list;
    run_as_user(false);  // a folder of the user's: it goes aside whole
    ASSERT_TRUE(fs::create_dir_all(data + "\\logs").ok());
    run_as_user(true);
    ASSERT_TRUE(fs::create_dir_all("C:\\ProgramData\\Other").ok());
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {data + "\\logs\\setup.log", std::nullopt},
             {"C:\\ProgramData\\Other\\a.txt", std::nullopt},
             {"C:\\ProgramData\\Other\\b.txt", data + "\\b.txt"},
             {data + "\\logs", std::nullopt}})
        ASSERT_TRUE(win::MoveFileExW(from, to, win::MOVEFILE_DELAY_UNTIL_REBOOT).ok()) << from;
    const auto before = listed();
    ASSERT_TRUE(machine::add_fault({{"op", "rename"}, {"match", data}, {"error", 5}}).ok());

    const auto secured = engine::secure_folder(data);
    ASSERT_FALSE(secured.ok());
    EXPECT_THAT(secured.error().text(), HasSubstr(data + " could not be taken back whole nor moved aside"));
    EXPECT_EQ(listed(), before);
    EXPECT_TRUE(fs::exists(data + "\\logs"));
}

TEST_F(Resume, PutBackGoesNewestFirstAndKeepsAsideNamesApart) {
    put_file(at("A.exe"), "new A");
    put_file(at("A.exe.old"), "old A");
    put_file(at("B.exe"), "new B");
    put_file(at("B.exe.old"), "old B");
    put_file(at(".new\\B.exe"), "staged");
    Record record{"1.1.8", dir, false,
                  false,   1,   {{"A.exe", "A.exe.old"}, {"B.exe", "B.exe.old"}, {"C.exe", "C.exe.old"}}};
    put_back_moved(dir, record);
    EXPECT_TRUE(record.moved.empty());
    EXPECT_EQ(fs::read_file(at("A.exe")).value_or(""), "old A");
    EXPECT_EQ(fs::read_file(at("B.exe")).value_or(""), "old B");
    // The new files went to aside names that are not the record's own.
    EXPECT_EQ(fs::read_file(at("A.exe.old.1")).value_or(""), "new A");
    EXPECT_EQ(fs::read_file(at("B.exe.old.1")).value_or(""), "new B");
    EXPECT_FALSE(fs::exists(at(".new")));
}

TEST_F(Resume, PutBackGivesUpOnAHeldTargetAndKeepsThePair) {
    put_file(at("A.exe"), "new A");
    put_file(at("A.exe.old"), "old A");
    auto held = win::CreateFileW(at("A.exe"), win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    ASSERT_TRUE(held.ok());
    Record record{"1.1.8", dir, false, false, 1, {{"A.exe", "A.exe.old"}}};
    const auto start = clock().now_ms();
    put_back_moved(dir, record);
    EXPECT_GE(clock().now_ms() - start, 10'000u);
    ASSERT_EQ(record.moved.size(), 1u);
    EXPECT_EQ(fs::read_file(at("A.exe.old")).value_or(""), "old A");
    auto log = fs::read_file("C:\\ProgramData\\Ferntracker\\logs\\setup.log");
    ASSERT_TRUE(log.ok());
    EXPECT_THAT(*log, HasSubstr("file not put back: "));
}

TEST_F(Resume, WriteAtomicLeavesTheOldFileWhenWritingFails) {
    put_file("C:\\x\\target", "old");
    ASSERT_TRUE(machine::add_fault({{"op", "write"}, {"match", "*target.part"}, {"error", 112}}).ok());
    const std::string bytes = "new";
    EXPECT_FALSE(
        engine::write_atomic("C:\\x\\target", std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), 3)).ok());
    EXPECT_EQ(fs::read_file("C:\\x\\target").value_or(""), "old");
    EXPECT_TRUE(fs::exists("C:\\x\\target.part"));
}

TEST(TaskDocument, StartBoundaryAndCommand) {
    // 2026-12-31 23:58:30 UTC plus five minutes is the next year.
    EXPECT_EQ(utc_stamp(1798761510 + 300), "2027-01-01T00:03:30Z");
    EXPECT_EQ(utc_stamp(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utc_stamp(951782400), "2000-02-29T00:00:00Z");
    const auto bytes = task_document_bytes("2027-01-01T00:03:30Z", "C:\\A&B <x>\\Ferntracker-Setup.exe");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    const std::string doc = text::from_wide(text::from_utf16le(std::span(bytes).subspan(2)));
    EXPECT_TRUE(doc.starts_with("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\""));
    EXPECT_THAT(doc, HasSubstr("<StartBoundary>2027-01-01T00:03:30Z</StartBoundary>"));
    EXPECT_THAT(doc, HasSubstr("<Command>C:\\A&amp;B &lt;x&gt;\\Ferntracker-Setup.exe</Command>"));
    EXPECT_THAT(doc, HasSubstr("<Arguments>/resume</Arguments>"));
}

#ifdef FT_SCHTASKS
TEST_F(Resume, EnsureDirProtectsBothFoldersAndReplacesLinks) {
    // A user made the data folder first.
    run_as_user(false);
    ASSERT_TRUE(fs::create_dir_all("C:\\ProgramData\\Ferntracker").ok());
    run_as_user(true);
    auto made = ensure_dir();
    ASSERT_TRUE(made.ok()) << made.error().text();
    EXPECT_EQ(*made, folder);
    // The data folder lets users read and run what is in it; the resume folder lets them in at all.
    const std::vector<std::pair<std::string, std::vector<std::string>>> lists = {
        {"C:\\ProgramData\\Ferntracker", {"S-1-5-18", "S-1-5-32-544", "S-1-5-32-545"}},
        {folder, {"S-1-5-18", "S-1-5-32-544"}},
    };
    for (const auto& [path, sids] : lists) {
        auto sd = win::GetNamedSecurityInfoW(path, win::SE_FILE_OBJECT,
                                             win::DACL_SECURITY_INFORMATION | win::OWNER_SECURITY_INFORMATION);
        ASSERT_TRUE(sd.ok()) << path;
        EXPECT_TRUE(sd->control & win::SE_DACL_PROTECTED) << path;
        ASSERT_TRUE(sd->dacl.has_value());
        win::ACL_SIZE_INFORMATION size{};
        ASSERT_TRUE(win::GetAclInformation(*sd->dacl, &size, sizeof size, win::AclSizeInformation).ok());
        ASSERT_EQ(size.AceCount, sids.size()) << path;
        for (std::uint32_t i = 0; i < size.AceCount; ++i) {
            const auto ace = win::GetAce(*sd->dacl, i).value();
            EXPECT_EQ(win::ConvertSidToStringSidW(ace.subspan(win::ACCESS_ACE_SID_OFFSET)).value_or(""), sids[i]);
            EXPECT_EQ(win::read_ace_mask(ace), sids[i] == "S-1-5-32-545" ? 0x001200A9u : win::FILE_ALL_ACCESS);
        }
        EXPECT_EQ(win::ConvertSidToStringSidW(sd->owner).value_or(""), "S-1-5-32-544") << path;
    }
    // Users can neither read the record nor change what the elevated run trusts.
    ASSERT_TRUE(save_record(folder, Record{"1.1.8", dir, true, false, 0, {}}).ok());
    run_as_user(false);
    EXPECT_EQ(win::DeleteFileW(fs::join(folder, "install.json")).error().win32_code(), win::ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs::write_file(fs::join(folder, "install.json"), "{}").error().win32_code(), win::ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs::read_file(fs::join(folder, "install.json")).error().win32_code(), win::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(load_record(folder, names).has_value());
    run_as_user(true);
    EXPECT_TRUE(load_record(folder, names).has_value());

    // A link in the resume folder's place goes, never followed, and the folder is made anew.
    ASSERT_TRUE(fs::remove_dir_all(folder).ok());
    ASSERT_TRUE(fs::create_dir_all("C:\\Users\\user\\elsewhere").ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW(folder, "C:\\Users\\user\\elsewhere", true).ok());
    ASSERT_TRUE(ensure_dir().ok());
    EXPECT_FALSE(win::GetFileAttributesExW(folder)->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_FALSE(is_protected_list("C:\\Users\\user\\elsewhere"));
}

// A user's link in the data folder's place that his program keeps open itself, sharing delete:
// on build 17134 a deleted name stays, delete-pending, until that handle closes (MS-FSA
// 2.1.5.15.3), so the link goes aside before it is deleted and the folder is made at its name.
// Held without delete sharing it cannot go (MS-FSA 2.1.5.1.2.2): the run stops there.
class ResumeOn17134 : public Resume {
protected:
    machine::MachineSpec spec() const override { return on_build(17134); }
};

TEST_F(ResumeOn17134, ALinkAUserKeepsOpenInTheDataFoldersPlaceGoesOrStopsTheRun) {
    const std::string data = "C:\\ProgramData\\Ferntracker";
    for (const bool shares_delete : {true, false}) {
        SCOPED_TRACE(shares_delete ? "sharing delete" : "not sharing delete");
        run_as_user(false);
        ASSERT_TRUE(fs::create_dir_all("C:\\Users\\user\\elsewhere").ok());
        ASSERT_TRUE(win::CreateSymbolicLinkW(data, "C:\\Users\\user\\elsewhere", true).ok());
        // Read: an open for attributes alone takes no part in sharing (MS-FSA 2.1.5.1.2.2).
        auto link =
            win::CreateFileW(data, win::FILE_READ_DATA | win::FILE_READ_ATTRIBUTES,
                             shares_delete ? win::FILE_SHARE_ALL : win::FILE_SHARE_READ | win::FILE_SHARE_WRITE,
                             win::OPEN_EXISTING, win::FILE_FLAG_OPEN_REPARSE_POINT | win::FILE_FLAG_BACKUP_SEMANTICS);
        ASSERT_TRUE(link.ok()) << link.error().text();
        run_as_user(true);
        auto secured = engine::secure_data_folder();
        if (shares_delete) {
            ASSERT_TRUE(secured.ok()) << secured.error().text();
            EXPECT_FALSE(win::GetFileAttributesExW(data)->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
            EXPECT_FALSE(is_protected_list("C:\\Users\\user\\elsewhere"));
            ASSERT_TRUE(win::CloseHandle(*link).ok());
            ASSERT_TRUE(fs::remove_dir_all(data).ok());
        } else {
            ASSERT_FALSE(secured.ok());
            // Stopped before anything changed, with the sharing violation that stopped it.
            EXPECT_EQ(secured.error().win32_code(), win::ERROR_SHARING_VIOLATION) << secured.error().text();
            EXPECT_TRUE(win::GetFileAttributesExW(data)->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
            ASSERT_TRUE(win::CloseHandle(*link).ok());
        }
    }
}

TEST_F(Resume, TaskIsKeptInTheMachineAndClearRemovesEverything) {
    auto made = ensure_dir();
    ASSERT_TRUE(made.ok()) << made.error().text();
    const std::string xml = fs::join(folder, "finish-install.xml");
    const auto bytes =
        task_document_bytes("2027-01-01T00:03:30Z", "C:\\ProgramData\\Ferntracker\\resume\\Ferntracker-Setup.exe");
    put_file(xml, std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(run_schtasks({"/Create", "/TN", "Ferntracker\\Finish install", "/XML", xml, "/F"}).ok());
    auto tasks = machine::read_store("tasks.json");
    ASSERT_TRUE(tasks.ok());
    const auto& task = (*tasks)["\\Ferntracker\\Finish install"];
    EXPECT_EQ(task["command"], "C:\\ProgramData\\Ferntracker\\resume\\Ferntracker-Setup.exe");
    EXPECT_EQ(task["arguments"], "/resume");
    EXPECT_EQ(task["user"], "S-1-5-18");
    EXPECT_EQ(task["boot"], true);
    EXPECT_EQ(task["start_boundary"], "2027-01-01T00:03:30Z");
    EXPECT_EQ(task["interval"], "PT5M");
    // Forms the engine never uses are refused with the tool's exit code.
    EXPECT_EQ(run_schtasks({"/Run", "/TN", "Ferntracker\\Finish install"}).error().text(),
              "schtasks exited with exit code: 1");
    EXPECT_THAT(engine::run_icacls(folder, {"/deny", "*S-1-1-0:F"}).error().text(),
                HasSubstr("icacls " + folder + " failed: Invalid parameter"));

    put_file(fs::join(folder, "Ferntracker-Setup.exe"), "copy");
    ASSERT_TRUE(save_record(folder, Record{"1.1.8", dir, true, false, 0, {}}).ok());
    clear(folder);
    EXPECT_TRUE(machine::read_store("tasks.json")->empty());
    EXPECT_FALSE(fs::exists(fs::join(folder, "install.json")));
    EXPECT_FALSE(fs::exists(fs::join(folder, "Ferntracker-Setup.exe")));
    EXPECT_TRUE(fs::is_directory(folder));
}

// The run ends with its mark, whatever keeps its record: a record held open without delete sharing
// (a scanner, a backup) loses its task at once and goes at the next restart, so that nothing comes
// for it again. A mark that cannot be deleted keeps the task and the copy it runs, whose next run
// finds no record and clears again.
TEST_F(Resume, ClearEndsTheRunWhateverKeepsTheRecord) {
    ASSERT_TRUE(ensure_dir().ok());
    const std::string record = fs::join(folder, "install.json");
    const std::string copy = fs::join(folder, "Ferntracker-Setup.exe");
    const auto live_run = [&] {
        const auto bytes = task_document_bytes("2027-01-01T00:03:30Z", copy);
        put_file(fs::join(folder, "finish-install.xml"), std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(run_schtasks({"/Create", "/TN", "Ferntracker\\Finish install", "/XML",
                                  fs::join(folder, "finish-install.xml"), "/F"})
                        .ok());
        put_file(copy, "copy");
        ASSERT_TRUE(mark_live(2).ok());
        ASSERT_TRUE(save_record(folder, Record{"1.1.8", dir, true, false, 2, {}}).ok());
        ASSERT_EQ(live_attempts(), std::optional<std::uint32_t>(2u));
    };
    const auto task_registered = [] { return !machine::read_store("tasks.json")->empty(); };

    live_run();
    auto held = win::CreateFileW(record, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    ASSERT_TRUE(held.ok());
    clear(folder);
    EXPECT_FALSE(live_attempts().has_value());
    EXPECT_FALSE(task_registered());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(record));
    held = win::FileHandle();
    ASSERT_TRUE(machine::restart().ok());
    EXPECT_FALSE(fs::exists(record));

    live_run();
    ASSERT_TRUE(
        machine::add_fault({{"op", "reg.delete_tree"}, {"match", "*\\Ferntracker Setup"}, {"error", 5}, {"times", 1}})
            .ok());
    clear(folder);
    EXPECT_EQ(live_attempts(), std::optional<std::uint32_t>(2u));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(task_registered());
    EXPECT_TRUE(fs::exists(copy));
    clear(folder);
    EXPECT_FALSE(live_attempts().has_value());
    EXPECT_FALSE(task_registered());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(end_live().ok());  // nothing to end is no failure
}
// The setup copy that is the program running now cannot be deleted: it takes its removed name and
// goes at the next restart. On build 17134 an earlier removed copy deleted while a program has it
// open keeps its name, delete-pending, until that program lets go, and no file can take the name
// meanwhile (MS-FSA 2.1.5.4, a disposition without POSIX semantics): it is renamed aside first.
// The resume folder is the system's and the administrators' alone, so a standard user cannot open
// the copy at all; the reader is a scanner running as the system, sharing everything as readers do.
TEST_F(ResumeOn17134, ClearPutsTheRunningCopyAsideWhileAnEarlierOneIsRead) {
    ASSERT_TRUE(ensure_dir().ok());
    const std::string copy = fs::join(folder, "Ferntracker-Setup.exe");
    const std::string removed = fs::join(folder, "Ferntracker-Setup.removed");
    put_file(copy, "copy");
    // Like the running image: it can be renamed, not deleted.
    ASSERT_TRUE(win::SetFileAttributesW(copy, win::FILE_ATTRIBUTE_READONLY).ok());
    put_file(removed, "an earlier copy");
    run_as_user(false);
    EXPECT_EQ(
        win::CreateFileW(removed, win::GENERIC_READ, win::FILE_SHARE_ALL, win::OPEN_EXISTING).error().win32_code(),
        win::ERROR_ACCESS_DENIED);
    run_as_system();
    auto reader = win::CreateFileW(removed, win::GENERIC_READ, win::FILE_SHARE_ALL, win::OPEN_EXISTING);
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    run_as_user(true);

    clear(folder);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(fs::read_file(removed).value_or(""), "copy");
    const auto pending = machine::read_store("pending.json", nlohmann::json::array()).value();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].value("from", ""), removed);
    ASSERT_TRUE(win::CloseHandle(*reader).ok());
    std::vector<std::string> left;
    const auto entries = fs::list_directory(folder).value();
    for (const auto& entry : entries) left.push_back(entry.name);
    EXPECT_EQ(left, std::vector<std::string>{"Ferntracker-Setup.removed"});
}

#endif

}  // namespace
}  // namespace ft::resume
