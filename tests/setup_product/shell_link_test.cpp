// The Start-menu shortcut and the start-with-Windows value.
#include "setup/autostart.h"
#include "setup/shell_link.h"

#include "core/config/load.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/registry.h"
#include "plat/shell_link.h"
#include "plat/testing/sim_machine.h"
#include "plat/window.h"

#include <gtest/gtest.h>

namespace ft {
namespace {

using namespace win;

constexpr const char* kUi = "C:\\Program Files\\Ferntracker\\FerntrackerUI.exe";
constexpr const char* kSettings = "C:\\ProgramData\\Ferntracker\\config.toml";

class Shortcut : public testing::SimMachine {};

TEST_F(Shortcut, WrittenAndReadBackWithTargetDescriptionAndApplicationId) {
    auto path = shell_link::shortcut_path();
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Ferntracker.lnk");
    ASSERT_TRUE(shell_link::write_shortcut("C:\\Old\\FerntrackerUI.exe", *path).ok());
    // A process of the user puts a link to a system file where the shortcut is saved first; the
    // elevated write saves a file of its own there, never through the link.
    const std::string system_file = "C:\\Windows\\System32\\kept.dll";
    run_as_system();
    put_file(system_file, "the system's");
    run_as_user(false);
    ASSERT_TRUE(CreateSymbolicLinkW(*path + ".part", system_file, false).ok());
    run_as_user(true);
    ASSERT_TRUE(shell_link::write_shortcut(kUi, *path).ok()) << "an existing shortcut is replaced";
    EXPECT_EQ(shell_link::read_target(*path), std::optional<std::string>(kUi));
    EXPECT_EQ(fs::read_file(system_file).value_or(""), "the system's");
    EXPECT_FALSE(fs::exists(*path + ".part"));

    auto link = ShellLink::create().value();
    ASSERT_TRUE(link.Load(*path, STGM_READ).ok());
    EXPECT_EQ(link.GetDescription().value(), "Ferntracker");
    auto id = link.GetValue(PKEY_AppUserModel_ID).value();
    EXPECT_EQ(id.vt, VT_LPWSTR);
    EXPECT_EQ(id.text, "Ferntracker.UI");
}

TEST_F(Shortcut, FailuresAreErrorsOrNothing) {
    // The folder is the user's own, whatever the environment says.
    for (std::optional<std::string> appdata :
         {std::optional<std::string>(), std::optional<std::string>("C:\\Windows")}) {
        ASSERT_TRUE(SetEnvironmentVariableW("APPDATA", appdata).ok());
        EXPECT_EQ(shell_link::shortcut_path().value_or(""),
                  "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Ferntracker.lnk");
    }
    inject_failure("SHGetKnownFolderPath", 0x80070002u);
    auto path = shell_link::shortcut_path();
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().chain().front(), "the Start menu folder is not known");

    // The folder is never made: saving into a missing one fails with the path error.
    auto missing = shell_link::write_shortcut(kUi, "C:\\Nowhere\\Ferntracker.lnk");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().hresult_code(), 0x80070003u);

    EXPECT_FALSE(shell_link::read_target("C:\\Nowhere\\Ferntracker.lnk").has_value());
    put_file("C:\\Users\\user\\Desktop\\not-a-link.lnk", "hello");
    EXPECT_FALSE(shell_link::read_target("C:\\Users\\user\\Desktop\\not-a-link.lnk").has_value());
}

// The shortcut is replaced while a program of the user has the old one open, reading and sharing
// read, write and delete as readers do. No rename replaces a file that is open (MS-FSCC 2.4.42,
// FileRenameInformation: access denied while the target is open), so the old one goes aside and
// is deleted; on build 17134 its aside name stays, delete-pending, until the reader lets go
// (MS-FSA 2.1.5.4).
class ShortcutOnBuild : public Shortcut, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    machine::MachineSpec spec() const override { return on_build(GetParam()); }
};

TEST_P(ShortcutOnBuild, ReplacedWhileAReaderHasTheOldOneOpen) {
    run_as_user(true);
    const std::string path = shell_link::shortcut_path().value();
    ASSERT_TRUE(shell_link::write_shortcut("C:\\Old\\FerntrackerUI.exe", path).ok());
    run_as_user(false);
    auto reader = CreateFileW(path, GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING);
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    run_as_user(true);
    const Status written = shell_link::write_shortcut(kUi, path);
    ASSERT_TRUE(written.ok()) << written.error().text();
    EXPECT_EQ(shell_link::read_target(path), std::optional<std::string>(kUi));
    ASSERT_TRUE(CloseHandle(*reader).ok());
    // Nothing is left beside it once the reader lets go.
    std::vector<std::string> ours;
    const auto entries = fs::list_directory(path.substr(0, path.find_last_of('\\'))).value();
    for (const auto& entry : entries)
        if (entry.name.starts_with("Ferntracker")) ours.push_back(entry.name);
    EXPECT_EQ(ours, std::vector<std::string>{"Ferntracker.lnk"});
}

INSTANTIATE_TEST_SUITE_P(Builds, ShortcutOnBuild, ::testing::Values(17134u, machine::MachineSpec{}.build));

class Autostart : public testing::SimMachine {
protected:
    std::optional<std::string> value() {
        auto key = RegOpenKeyExW(HKEY_CURRENT_USER, autostart::run_key, 0, KEY_READ).value();
        auto v = RegQueryValueExW(key, autostart::value_name);
        if (!v) return std::nullopt;
        EXPECT_EQ(v->type, REG_SZ);
        return reg_sz_text(v->data);
    }

    void set_value(std::string_view text) {
        auto key = RegOpenKeyExW(HKEY_CURRENT_USER, autostart::run_key, 0, KEY_READ | KEY_WRITE).value();
        ASSERT_TRUE(RegSetValueExW(key, autostart::value_name, REG_SZ, reg_sz(text)).ok());
    }

    void settings(std::string_view text, config::LoadOutcome::Kind expected) {
        put_file(kSettings, text);
        ASSERT_EQ(config::load(kSettings, std::nullopt).kind, expected) << text;
    }
};

TEST_F(Autostart, FollowsTheFourLoadOutcomes) {
    const std::string wanted = "\"C:\\Program Files\\Ferntracker\\FerntrackerUI.exe\" --tray";
    using Kind = config::LoadOutcome::Kind;

    // Missing: written, its terminating NUL counted.
    ASSERT_TRUE(autostart::sync(kUi, kSettings).ok());
    EXPECT_EQ(value(), wanted);
    auto key = RegOpenKeyExW(HKEY_CURRENT_USER, autostart::run_key, 0, KEY_READ).value();
    EXPECT_EQ(RegQueryValueExW(key, autostart::value_name).value().data.size(), (wanted.size() + 1) * 2);

    // Newer and corrupt: left exactly as they are.
    set_value("something else");
    settings("app_version = \"9.0.0\"\n", Kind::Newer);
    ASSERT_TRUE(autostart::sync(kUi, kSettings).ok());
    EXPECT_EQ(value(), "something else");
    settings("app_version = = \n", Kind::Corrupt);
    ASSERT_TRUE(autostart::sync(kUi, kSettings).ok());
    EXPECT_EQ(value(), "something else");

    // Loaded, asking for it: written.
    settings("app_version = \"1.1.8\"\n\n[tray]\nautostart_at_login = true\n", Kind::Loaded);
    ASSERT_TRUE(autostart::sync(kUi, kSettings).ok());
    EXPECT_EQ(value(), wanted);

    // Loaded, not asking: deleted, and a value already gone is no error.
    settings("app_version = \"1.1.8\"\n\n[tray]\nautostart_at_login = false\n", Kind::Loaded);
    ASSERT_TRUE(autostart::sync(kUi, kSettings).ok());
    EXPECT_EQ(value(), std::nullopt);
    EXPECT_TRUE(autostart::sync(kUi, kSettings).ok());
}

TEST_F(Autostart, RegistryFailureIsTheResultAndRemoveValueIgnoresFailures) {
    ASSERT_TRUE(
        machine::add_fault({{"op", "reg.set"}, {"match", "*\\Run\\FerntrackerUI"}, {"error", 5}, {"times", 1}}).ok());
    auto synced = autostart::sync(kUi, kSettings);
    ASSERT_FALSE(synced.ok());
    EXPECT_EQ(synced.error().win32_code(), ERROR_ACCESS_DENIED);

    auto run = RegOpenKeyExW(HKEY_CURRENT_USER, autostart::run_key, 0, KEY_READ | KEY_WRITE).value();
    autostart::remove_value(run);  // nothing there: no effect, no failure
    set_value("x");
    autostart::remove_value(run);
    EXPECT_EQ(value(), std::nullopt);
}

}  // namespace
}  // namespace ft
