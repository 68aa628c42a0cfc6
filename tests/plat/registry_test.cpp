/*
 * Checks the simulated registry on a SimMachine. Keys under HKEY_LOCAL_MACHINE can be created or
 * written only by an elevated caller. Names match without regard to case but keep their case, and
 * values come back byte for byte. A deleted key makes its open handles fail, and HKEY_USERS lists
 * the loaded hives. The Session Manager's PendingFileRenameOperations value holds what MoveFileExW
 * queues and is what machine::restart carries out. Each run_as_* call changes who is calling for
 * every call after it, so the order of steps in a test matters.
 */
#include "plat/registry.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/testing/sim_machine.h"
#include "plat/text.h"

#include <gtest/gtest.h>

namespace ft {
namespace {

using namespace win;

// Every test gets a fresh simulated machine from SimMachine; the empty subclass only names the
// test suite.
class Registry : public testing::SimMachine {};

TEST_F(Registry, MachineKeysNeedAnElevatedCaller) {
    // Before any run_as_* call, the caller is refused here; the error carries both the Win32 code
    // and the name of the call that failed.
    auto denied = RegCreateKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, KEY_ALL_ACCESS);
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error().win32_code(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(denied.error().call(), "RegCreateKeyExW");

    run_as_user(true);
    auto key = RegCreateKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, KEY_ALL_ACCESS);
    ASSERT_TRUE(key.ok());
    // created is true because the key did not exist before; test 109 shows it false for a key that
    // already exists.
    EXPECT_TRUE(key->created);
    ASSERT_TRUE(RegSetValueExW(key->key, "Version", REG_SZ, reg_sz("1.1.8")).ok());

    // Reading needs no elevation; writing through a read-only handle is refused.
    run_as_user(false);
    // The path is spelt in other case and the value is asked for as "version", yet both find what
    // was written as "SOFTWARE\\Ferntracker" and "Version".
    auto read = RegOpenKeyExW(HKEY_LOCAL_MACHINE, "software\\FERNTRACKER", 0, KEY_READ);
    ASSERT_TRUE(read.ok());
    auto v = RegQueryValueExW(*read, "version");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->type, REG_SZ);
    EXPECT_EQ(reg_sz_text(v->data), "1.1.8");
    // The refusal comes from the KEY_READ handle and the caller not being elevated, not from the
    // value itself.
    EXPECT_EQ(RegSetValueExW(*read, "Version", REG_SZ, reg_sz("x")).error().win32_code(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, KEY_WRITE).error().win32_code(),
              ERROR_ACCESS_DENIED);
    // A missing value and a missing key both give ERROR_FILE_NOT_FOUND, so callers cannot tell
    // them apart by the code.
    EXPECT_EQ(RegQueryValueExW(*read, "InstallDir").error().win32_code(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", 0, KEY_READ).error().win32_code(),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, CurrentUserIsTheCallersHive) {
    // The Run key already exists in the caller's own hive, so created is false and no elevation is
    // needed.
    auto run = RegCreateKeyExW(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, 0x2001F);
    ASSERT_TRUE(run.ok()) << run.error().text();
    EXPECT_FALSE(run->created);
    ASSERT_TRUE(RegSetValueExW(run->key, "FerntrackerUI", REG_SZ, reg_sz("\"C:\\F\\FerntrackerUI.exe\" --tray")).ok());
    // HKEY_USERS\<user_sid()> reaches the same key as HKEY_CURRENT_USER, so the value written
    // above lists here.
    auto via_users =
        RegOpenKeyExW(HKEY_USERS, user_sid() + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ);
    ASSERT_TRUE(via_users.ok());
    EXPECT_EQ(reg_value_names(*via_users).value(), std::vector<std::string>{"FerntrackerUI"});
    // Another user's hive is not the caller's to change.
    EXPECT_EQ(RegCreateKeyExW(HKEY_USERS, "S-1-5-18\\Software\\X", 0, KEY_ALL_ACCESS).error().win32_code(),
              ERROR_ACCESS_DENIED);
    ASSERT_TRUE(RegDeleteValueW(run->key, "FerntrackerUI").ok());
    // Deleting a value twice fails the second time with ERROR_FILE_NOT_FOUND rather than
    // succeeding quietly.
    EXPECT_EQ(RegDeleteValueW(run->key, "FerntrackerUI").error().win32_code(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, UsersListsTheLoadedHives) {
    std::vector<std::string> seen;
    // The index rises from 0 until the call fails, and the only failure accepted is
    // ERROR_NO_MORE_ITEMS.
    for (std::uint32_t i = 0;; ++i) {
        auto name = RegEnumKeyExW(HKEY_USERS, i);
        if (!name) {
            EXPECT_EQ(name.error().win32_code(), ERROR_NO_MORE_ITEMS);
            break;
        }
        seen.push_back(*name);
    }
    // The hives come back in this fixed order, with the caller's "_Classes" hive last.
    EXPECT_EQ(seen, (std::vector<std::string>{".DEFAULT", "S-1-5-18", user_sid(), user_sid() + "_Classes"}));
}

TEST_F(Registry, ValuesComeBackByteForByte) {
    run_as_system();
    auto key = RegCreateKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Odd", 0, KEY_ALL_ACCESS).value().key;
    // "ab", an unpaired surrogate, then two terminating NULs.
    const std::vector<std::uint8_t> odd = {'a', 0, 'b', 0, 0x00, 0xD8, 0, 0, 0, 0};
    const std::vector<std::uint8_t> odd_len = {1, 2, 3};  // an odd length too
    // REG_SZ and REG_EXPAND_SZ data are stored as given, whether or not the bytes form valid
    // terminated UTF-16.
    ASSERT_TRUE(RegSetValueExW(key, "Odd", REG_SZ, odd).ok());
    ASSERT_TRUE(RegSetValueExW(key, "Short", REG_EXPAND_SZ, odd_len).ok());
    ASSERT_TRUE(RegSetValueExW(key, "Size", REG_DWORD, reg_dword(0x12345678)).ok());
    ASSERT_TRUE(RegSetValueExW(key, "Big", REG_QWORD, reg_qword(1ull << 40)).ok());
    ASSERT_TRUE(RegSetValueExW(key, "List", REG_MULTI_SZ, reg_multi_sz({"a", "b"})).ok());
    // "ODD" finds the value named "Odd".
    EXPECT_EQ(RegQueryValueExW(key, "ODD").value().data, odd);
    EXPECT_EQ(RegQueryValueExW(key, "Short").value().data, odd_len);
    EXPECT_EQ(RegQueryValueExW(key, "Short").value().type, REG_EXPAND_SZ);
    EXPECT_EQ(reg_dword_value(RegQueryValueExW(key, "Size").value().data), 0x12345678u);
    EXPECT_EQ(RegQueryValueExW(key, "Big").value().data, reg_qword(1ull << 40));
    // reg_multi_sz({"a","b"}) gives 10 bytes: "a" and "b" each as UTF-16LE with a NUL, then one
    // more NUL that ends the list.
    EXPECT_EQ(RegQueryValueExW(key, "List").value().data,
              (std::vector<std::uint8_t>{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
    // The 10 bytes hold five UTF-16 units: a, b, 0xD800, 0, 0. They come back as four, so one
    // terminator is dropped and the lone surrogate is kept.
    EXPECT_EQ(text::to_wide(reg_sz_text(odd)), (std::u16string{u'a', u'b', 0xD800, 0}));
}

TEST_F(Registry, DeleteTreeRemovesEverythingBelow) {
    run_as_system();
    // Creating the deepest key creates every missing key above it in one call.
    auto base = RegCreateKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\ferntracker\\shell\\open", 0, KEY_ALL_ACCESS)
                    .value()
                    .key;
    ASSERT_TRUE(RegSetValueExW(base, "", REG_SZ, reg_sz("x")).ok());
    // The tree is named in other case, yet everything below it goes, including the value under
    // shell\open.
    ASSERT_TRUE(RegDeleteTreeW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Ferntracker").ok());
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\ferntracker", 0, KEY_READ).error().win32_code(),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\ferntracker").error().win32_code(),
              ERROR_FILE_NOT_FOUND);
    // A handle opened before the delete now reports ERROR_KEY_DELETED, not ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegQueryValueExW(base, "").error().win32_code(), ERROR_KEY_DELETED);
}

TEST_F(Registry, KeyNamesKeepTheirCase) {
    run_as_system();
    ASSERT_TRUE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\MixedCase\\Child", 0, KEY_ALL_ACCESS).ok());
    // The second create in other case finds the existing key, so created is false and no second
    // key is made.
    EXPECT_FALSE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, "software\\MIXEDCASE\\child", 0, KEY_ALL_ACCESS).value().created);
    auto sw = RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\mixedcase", 0, KEY_READ).value();
    // The subkey is listed as first spelt, "Child", not as any later lookup spelt it.
    EXPECT_EQ(reg_subkeys(sw).value(), std::vector<std::string>{"Child"});
}

// The restart list is the Session Manager's "PendingFileRenameOperations", as on Windows: what
// MoveFileExW hands to the restart reads back as pairs, and the value set by an elevated caller is
// the list the restart carries out.
TEST_F(Registry, TheRestartListIsTheSessionManagersValue) {
    constexpr std::string_view session = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    constexpr std::string_view name = "PendingFileRenameOperations";
    run_as_user(true);
    // Setting this value needs KEY_SET_VALUE, which only the elevated caller from the line above
    // is granted.
    auto key = RegOpenKeyExW(HKEY_LOCAL_MACHINE, session, 0, KEY_QUERY_VALUE | KEY_SET_VALUE);
    ASSERT_TRUE(key.ok()) << key.error().text();
    // Nothing is pending at the start, so neither the value nor any value name exists yet.
    EXPECT_EQ(RegQueryValueExW(*key, name).error().win32_code(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg_value_names(*key).value(), std::vector<std::string>{});

    ASSERT_TRUE(fs::create_dir_all("C:\\Temp").ok());
    for (const char* file : {"C:\\Temp\\a.txt", "C:\\Temp\\b.txt", "C:\\Temp\\c.txt"})
        ASSERT_TRUE(fs::write_file(file, "x").ok());
    // A null destination queues a delete, which shows in the list as an empty string after the
    // source.
    ASSERT_TRUE(MoveFileExW("C:\\Temp\\a.txt", std::nullopt, MOVEFILE_DELAY_UNTIL_REBOOT).ok());
    ASSERT_TRUE(MoveFileExW("C:\\Temp\\b.txt", "C:\\Temp\\d.txt", MOVEFILE_DELAY_UNTIL_REBOOT).ok());
    ASSERT_TRUE(
        MoveFileExW("C:\\Temp\\c.txt", "C:\\Temp\\e.txt", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)
            .ok());
    auto value = RegQueryValueExW(*key, name);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value->type, REG_MULTI_SZ);
    // Only the rename asked to replace what is at its target has its target marked "!".
    EXPECT_EQ(value->data,
              reg_multi_sz({"\\\?\?\\C:\\Temp\\a.txt", "", "\\\?\?\\C:\\Temp\\b.txt", "\\\?\?\\C:\\Temp\\d.txt",
                            "\\\?\?\\C:\\Temp\\c.txt", "!\\\?\?\\C:\\Temp\\e.txt"}));
    EXPECT_EQ(reg_value_names(*key).value(), std::vector<std::string>{std::string(name)});

    // Read-only to everyone else.
    run_as_user(false);
    auto read = RegOpenKeyExW(HKEY_LOCAL_MACHINE, session, 0, KEY_READ);
    ASSERT_TRUE(read.ok());
    // A caller that is not elevated can read the same list but cannot change it.
    EXPECT_EQ(RegQueryValueExW(*read, name)->data, value->data);
    EXPECT_EQ(RegSetValueExW(*read, name, REG_MULTI_SZ, reg_multi_sz({})).error().win32_code(), ERROR_ACCESS_DENIED);

    // Set to the move and a delete of its own: the restart carries out exactly that.
    run_as_user(true);
    // This list replaces everything MoveFileExW queued: b.txt is renamed onto d.txt with
    // replacing, and c.txt is deleted; a.txt is no longer in it.
    ASSERT_TRUE(RegSetValueExW(*key, name, REG_MULTI_SZ,
                               reg_multi_sz({"\\\?\?\\C:\\Temp\\b.txt", "!\\\?\?\\C:\\Temp\\d.txt",
                                             "\\\?\?\\C:\\Temp\\c.txt", ""}))
                    .ok());
    run_as_system();
    ASSERT_TRUE(machine::restart().ok());
    // a.txt survives because its queued delete was dropped when the value was set by hand.
    EXPECT_TRUE(fs::exists("C:\\Temp\\a.txt"));
    EXPECT_FALSE(fs::exists("C:\\Temp\\b.txt"));
    EXPECT_TRUE(fs::exists("C:\\Temp\\d.txt"));
    EXPECT_FALSE(fs::exists("C:\\Temp\\c.txt"));
    // The restart clears the value once it has carried the list out.
    EXPECT_EQ(RegQueryValueExW(*key, name).error().win32_code(), ERROR_FILE_NOT_FOUND);

    // Deleting the value empties the list.
    ASSERT_TRUE(MoveFileExW("C:\\Temp\\a.txt", std::nullopt, MOVEFILE_DELAY_UNTIL_REBOOT).ok());
    ASSERT_TRUE(RegDeleteValueW(*key, name).ok());
    // Deleting the value also empties pending.json, the layer's own record, so the delete of a.txt
    // queued just before is dropped.
    EXPECT_TRUE(machine::read_store("pending.json", nlohmann::json::array()).value().empty());
}

}  // namespace
}  // namespace ft
