// Silent installs, updates, repairs, downgrades and refusals of the setup program on a fresh
// simulated machine.
#include "e2e_machine.h"

#include "plat/env.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/service.h"
#include "plat/text.h"
#include "setup/web.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace ft::e2e {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class Install : public SetupMachine {
protected:
    const std::string dir = "C:\\Program Files\\Ferntracker";
    const std::string data_dir = "C:\\ProgramData\\Ferntracker";
    const std::string resume_dir = "C:\\ProgramData\\Ferntracker\\resume";
    const std::string settings = "C:\\ProgramData\\Ferntracker\\config.toml";
    const std::string shortcut =
        "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Ferntracker.lnk";

    void SetUp() override {
        SetupMachine::SetUp();
        // Waits of the programs (rename retries, service polls) pass a hundred times faster.
        set_time_scale("100");
        run_as_user(true);  // the test changes machine-wide registry values between runs
    }
    void TearDown() override {
        (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", std::nullopt);
        SetupMachine::TearDown();
    }
    static void set_time_scale(const char* scale) {
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", scale).ok());
    }

    std::set<std::string> files_in(const std::string& folder) {
        std::set<std::string> names;
        if (auto entries = fs::list_directory(folder))
            for (auto& e : *entries) names.insert(e.name);
        return names;
    }
    static std::optional<std::string> product_value(std::string_view name) {
        auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_READ);
        if (!key) return std::nullopt;
        auto value = win::RegQueryValueExW(*key, name);
        if (!value) return std::nullopt;
        return text::from_wide(text::until_nul(text::from_utf16le(value->data)));
    }
    static bool key_exists(std::string_view path) {
        return win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, path, 0, win::KEY_READ).ok();
    }
    static void set_version(std::string_view version) {
        auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key.ok());
        const auto bytes = text::to_utf16le(text::to_wide(version));
        ASSERT_TRUE(win::RegSetValueExW(*key, "Version", win::REG_SZ, bytes).ok());
    }
    static bool service_running() { return service_state() == win::SERVICE_RUNNING; }
    bool resume_state_left() {
        auto tasks = machine::read_store("tasks.json");
        return fs::exists(fs::join(resume_dir, "install.json")) ||
            fs::exists(fs::join(resume_dir, "Ferntracker-Setup.exe")) || (tasks.ok() && !tasks->empty());
    }
    // Opens a file as another program would that lets others only read it: it can be neither
    // renamed nor replaced while the handle is open.
    static Result<win::FileHandle> hold_for_reading(const std::string& path) {
        return win::CreateFileW(path, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    }
    std::string contents(const std::string& path) { return fs::read_file(path).value_or("<missing>"); }
    void expect_whole_install() {
        EXPECT_EQ(files_in(dir), seven);
        EXPECT_EQ(product_value("Version"), "1.1.8");
        EXPECT_EQ(product_value("InstallDir"), dir);
        EXPECT_TRUE(service_running());
        EXPECT_FALSE(resume_state_left());
    }
};

TEST_F(Install, FreshThenRepairThenUpdate) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    expect_whole_install();
    EXPECT_TRUE(fs::exists(shortcut));
    const auto log = messages(machine_log());
    for (const auto& key :
         {"setup.step.backup.label", "setup.step.close.label", "setup.step.stop.label", "setup.step.copy.label",
          "setup.step.start.label", "setup.step.menu.label", "setup.step.finish.label"})
        EXPECT_THAT(log, Contains(std::string("step ") + key));
    EXPECT_THAT(log, Contains("install 1.1.8 into " + dir));
    EXPECT_EQ(log.back(), "done");
    EXPECT_THAT(log, Not(Contains(HasSubstr("resume not set up"))));

    ASSERT_EQ(run("/silent", user(true)), 0u);  // a repair
    expect_whole_install();

    set_version("1.0.9");
    ASSERT_EQ(run("/silent", user(true)), 0u);  // an update
    expect_whole_install();
}

// A settings file of a newer version: a key this version does not know and a changed value,
// which the rewrite for the older version drops and keeps.
const std::string newer_settings =
    "app_version = \"1.2.0\"\n\n[tracking]\nenabled = true\nfoo = 1\n\n[tray]\nclose_to_tray = false\n";

TEST_F(Install, ANewerVersionIsRefusedUnlessAllowed) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    set_version("1.2.0");
    put_file(settings, newer_settings);
    EXPECT_EQ(run("/silent", user(true)), 3u);
    EXPECT_EQ(messages(machine_log()).back(), "downgrade refused");
    EXPECT_EQ(product_value("Version"), "1.2.0");
    EXPECT_EQ(contents(settings), newer_settings);

    EXPECT_EQ(run("/silent /allow-downgrade", user(true)), 0u);
    expect_whole_install();
    // The newer file went to the backups first; the older version gets the rewritten one.
    const auto backups = files_in(fs::join(data_dir, "config-backups"));
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(contents(fs::join(data_dir, "config-backups\\" + *backups.begin())), newer_settings);
    const std::string rewritten = contents(settings);
    EXPECT_THAT(rewritten, HasSubstr("app_version = \"1.1.8\""));
    EXPECT_THAT(rewritten, HasSubstr("close_to_tray = false"));
    EXPECT_THAT(rewritten, Not(HasSubstr("foo")));
    const auto log = messages(machine_log());
    EXPECT_THAT(log, Contains("config rewritten for the older version"));
    EXPECT_THAT(log, Not(Contains("config restored from the backup")));
}

TEST_F(Install, FolderTestRefusesAFileAndRelativeFoldersAndLeavesNoNewFolder) {
    put_file("C:\\a-file", "x");
    EXPECT_EQ(run("/silent /dir C:\\a-file", user(true)), 8u);
    EXPECT_EQ(messages(machine_log()).back(), "folder refused: a file is there, not a folder");
    EXPECT_EQ(run("/silent /dir relative\\folder", user(true)), 8u);
    EXPECT_EQ(messages(machine_log()).back(), "folder refused: not on a local fixed drive");
    EXPECT_EQ(run("/silent /dir \"\"", user(true)), 8u);
    EXPECT_FALSE(fs::exists(dir));
}

// A failing step: the exit code, the log line of the failure and what stays on the machine. An
// update starts from the installed product whose app file is marked as the old one.
struct FailureCase {
    const char* name;
    bool update;
    nlohmann::json fault;  // a fault rule of the machine, or null
    std::uint32_t stop_delay_ms;  // how long the installed service takes to stop
    std::uint32_t exit_code;
    std::string failed_line;
    bool stopped_late;  // the log tells that the service was started again
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class InstallFailure : public Install, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailure, ExitCodeLogLineAndWhatStays) {
    const FailureCase& c = GetParam();
    if (c.update) {
        ASSERT_EQ(run("/silent", user(true)), 0u);
        put_file(fs::join(dir, "FerntrackerUI.exe"), "old UI");
        set_version("1.0.9");
    }
    if (!c.fault.is_null()) {
        ASSERT_TRUE(machine::add_fault(c.fault).ok());
    }
    if (c.stop_delay_ms) {
        const auto slow_stop = [&](nlohmann::json& s) { s["products"]["daemon"]["stop_delay_ms"] = c.stop_delay_ms; };
        ASSERT_TRUE(machine::update_settings(slow_stop).ok());
    }

    EXPECT_EQ(run(c.update ? "/silent" : "/silent /dir C:\\Apps\\Fern", user(true)), c.exit_code);
    const auto log = messages(machine_log());
    EXPECT_EQ(log.back(), c.failed_line);
    const auto late = std::count(log.begin(), log.end(), "the service stopped late and was started again");
    EXPECT_EQ(late, c.stopped_late ? 1 : 0);
    EXPECT_THAT(log, Not(Contains("the repair job will finish this run")));
    EXPECT_FALSE(resume_state_left());

    if (c.update) {
        // The old version as it was: its files, its registration and its running service.
        EXPECT_EQ(files_in(dir), seven);
        EXPECT_EQ(contents(fs::join(dir, "FerntrackerUI.exe")), "old UI");
        EXPECT_EQ(product_value("Version"), "1.0.9");
        EXPECT_TRUE(service_running());
    } else {
        // Nothing of the product but the notice of the deleted service: the folder the run made
        // goes too (the one it made above it stays).
        EXPECT_FALSE(fs::exists("C:\\Apps\\Fern"));
        EXPECT_TRUE(fs::exists("C:\\Apps"));
        EXPECT_FALSE(service_state().has_value());
        EXPECT_FALSE(key_exists("SOFTWARE\\Ferntracker"));
        EXPECT_FALSE(key_exists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferntracker"));
        EXPECT_FALSE(key_exists("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\FerntrackerDaemon"));
        EXPECT_FALSE(key_exists("SOFTWARE\\Classes\\ferntracker"));
        EXPECT_TRUE(fs::exists(fs::join(data_dir, "NOTICE-uninstalled.txt")));
        EXPECT_FALSE(fs::exists(shortcut));
    }
}

// The service program's "start" fails once: a put-back that starts the old service succeeds.
const nlohmann::json start_fails = {
    {"op", "exec"}, {"match", "*FerntrackerDaemon.exe"}, {"args", "* start"}, {"exit", 1}, {"times", 1}};

INSTANTIATE_TEST_SUITE_P(
    AtStartAndStop, InstallFailure,
    ::testing::Values(
        FailureCase{"FreshInstallServiceDoesNotStart", false, start_fails, 0, 1,
                    "failed at setup.step.start.label (rolled back: true): "
                    "C:\\Apps\\Fern\\FerntrackerDaemon.exe start exited with exit code: 1",
                    false},
        FailureCase{"UpdateServiceDoesNotStart", true, start_fails, 0, 1,
                    "failed at setup.step.start.label (rolled back: true): "
                    "C:\\Program Files\\Ferntracker\\FerntrackerDaemon.exe start exited with exit code: 1",
                    false},
        FailureCase{"UpdateServiceRefusesToStop",
                    true,
                    {{"op", "scm.stop"}, {"match", "FerntrackerDaemon"}, {"error", 5}},
                    0,
                    2,
                    "failed at setup.step.stop.label (rolled back: false): "
                    "stopping the service FerntrackerDaemon: IO error in winapi call: Access is denied. (os error 5)",
                    false},
        // The service stops only after 150 s: the first wait of 120 s gives up, the second sees it
        // stopped and starts it again before the run ends.
        FailureCase{"UpdateServiceStopsTooLate", true, nullptr, 150'000, 2,
                    "failed at setup.step.stop.label (rolled back: false): "
                    "stopping the service FerntrackerDaemon: service did not reach Stopped within 120s",
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Something that refuses to let an old file be moved aside, past the retries (a held file is
// refused before the run changes anything; this is what is left when the move fails all the same).
TEST_F(Install, UpdateWhoseFileCannotBeMovedAsidePastTheLimitFailsAtCopyAndPutsEverythingBack) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    put_file(fs::join(dir, "FerntrackerShell.dll"), "old shell");
    set_version("1.0.9");
    ASSERT_TRUE(
        machine::add_fault({{"op", "rename"}, {"match", fs::join(dir, "FerntrackerUI.exe")}, {"error", 32}}).ok());
    EXPECT_EQ(run("/silent", user(true)), 1u);
    clear_faults();
    EXPECT_THAT(messages(machine_log()), Contains(HasSubstr("failed at setup.step.copy.label (rolled back: true): ")));
    EXPECT_EQ(contents(fs::join(dir, "FerntrackerShell.dll")), "old shell");
    EXPECT_EQ(files_in(dir), seven);
    EXPECT_TRUE(service_running());
    EXPECT_FALSE(resume_state_left());
}

TEST_F(Install, UpdateWithTheAppFileHeldForThreeSecondsSucceedsAfterRetries) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    put_file(fs::join(dir, "FerntrackerUI.exe"), "old UI");
    set_version("1.0.9");
    // Four times faster than real time: the 10 s of retries take 2.5 s, the 3 s hold 750 ms.
    set_time_scale("4");
    auto held = hold_for_reading(fs::join(dir, "FerntrackerUI.exe"));
    ASSERT_TRUE(held.ok());

    // The hold ends 3 s after the engine first tries to take the held file, before it changes
    // anything. The engine is stopped for a moment at that call, so the test knows the moment
    // without reading files the engine is writing (a reader holding the resume record open makes
    // its replacement fail).
    ASSERT_TRUE(machine::add_fault(
                    {{"op", "create"}, {"match", fs::join(dir, "FerntrackerUI.exe")}, {"pause", "aside"}, {"times", 1}})
                    .ok());
    bool engine_came_to_the_held_file = false;
    std::thread holder([&] {
        engine_came_to_the_held_file = machine::wait_for_pause("aside", 60'000).ok();
        (void)machine::release_pause("aside");
        std::this_thread::sleep_for(std::chrono::milliseconds(750));
        held = win::FileHandle();
    });
    const auto code = run("/silent", user(true));
    holder.join();

    EXPECT_TRUE(engine_came_to_the_held_file);
    EXPECT_EQ(code, 0u);
    expect_whole_install();
    EXPECT_NE(contents(fs::join(dir, "FerntrackerUI.exe")), "old UI");
    EXPECT_EQ(messages(machine_log()).back(), "done");
}

TEST_F(Install, FailedDowngradeRestoresTheNewerSettingsByteForByte) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    put_file(fs::join(dir, "FerntrackerUI.exe"), "newer UI");
    set_version("1.2.0");
    put_file(settings, newer_settings);
    ASSERT_TRUE(machine::add_fault(start_fails).ok());

    EXPECT_EQ(run("/silent /allow-downgrade", user(true)), 1u);
    const auto log = messages(machine_log());
    EXPECT_THAT(log, Contains("config rewritten for the older version"));
    EXPECT_THAT(log, Contains("config restored from the backup"));
    EXPECT_THAT(log, Contains(HasSubstr("failed at setup.step.start.label (rolled back: true): ")));
    EXPECT_EQ(contents(settings), newer_settings);
    EXPECT_EQ(contents(fs::join(dir, "FerntrackerUI.exe")), "newer UI");
    EXPECT_EQ(files_in(dir), seven);
    EXPECT_EQ(product_value("Version"), "1.2.0");
    EXPECT_TRUE(service_running());
    EXPECT_FALSE(resume_state_left());
}

#ifdef FT_FTSIM
// The reviewed registry of a fresh silent install: one "[key]" line per key of the machine,
// followed by its values as "name = TYPE data", then the product's service as the service
// manager holds it. What varies between builds is replaced: the estimated size (checked here
// against the installed files) and the product's site host.
class InstallRegistry : public Install {
protected:
    nlohmann::json ftsim_dump(const std::string& part) {
        const std::string out = machine_folder() + "/dump-" + part + ".json";
        const std::string command =
            "'" FT_FTSIM "' --machine '" + machine_folder() + "' dump " + part + " > '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(out);
        return nlohmann::json::parse(in, nullptr, false);
    }
    static std::string golden_path() {
        const char* source = std::getenv("FT_SOURCE_DIR");
        const std::filesystem::path base =
            source ? std::filesystem::path(source) / "tests" / "e2e" : std::filesystem::path(__FILE__).parent_path();
        return (base / "golden" / "install_registry.txt").string();
    }
    static std::string replace_all(std::string text, std::string_view from, std::string_view to) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }
    // REG_SZ data as the setup program must write it: UTF-16 with exactly one terminating 0.
    static bool text_value_ends_with_one_nul(const std::string& key_name, const std::string& value_name) {
        const auto slash = key_name.find('\\');
        const bool users = key_name.starts_with("HKEY_USERS");
        auto key = win::RegOpenKeyExW(users ? win::HKEY_USERS : win::HKEY_LOCAL_MACHINE,
                                      slash == std::string::npos ? "" : key_name.substr(slash + 1), 0, win::KEY_READ);
        if (!key) return false;
        auto value = win::RegQueryValueExW(*key, value_name == "(Default)" ? "" : value_name);
        if (!value) return false;
        const std::u16string units = text::from_utf16le(value->data);
        return value->data.size() % 2 == 0 && !units.empty() && units.find(u'\0') == units.size() - 1;
    }
};

TEST_F(InstallRegistry, FreshSilentInstallMatchesTheReviewedDump) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    std::uint64_t payload_bytes = 0;
    for (const auto& name : seven) {
        auto file = fs::metadata(fs::join(dir, name));
        ASSERT_TRUE(file.ok()) << name;
        payload_bytes += file->size;
    }

    const nlohmann::json registry = ftsim_dump("registry");
    const nlohmann::json services = ftsim_dump("services");
    ASSERT_TRUE(registry.is_object());
    ASSERT_TRUE(services.is_object());

    std::ostringstream out;
    for (const auto& [key, values] : registry.items()) {
        out << "[" << key << "]\n";
        for (const auto& [name, value] : values.items()) {
            const std::string type = value.value("type", "");
            // Data the dump cannot show as a text or number comes as "hex".
            const nlohmann::json& data = value.contains("data") ? value.at("data") : value.at("hex");
            out << name << " = " << type << " ";
            if (key.ends_with("\\Uninstall\\Ferntracker") && name == "EstimatedSize") {
                EXPECT_EQ(data, payload_bytes >> 10);
                out << "<KiB of the seven files>\n";
            } else if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
                EXPECT_TRUE(text_value_ends_with_one_nul(key, name)) << key << " " << name;
                out << "\"" << data.get<std::string>() << "\"\n";
            } else {
                out << data.dump() << "\n";
            }
        }
    }
    for (const auto& [name, service] : services.items()) {
        out << "[service " << name << "]\n";
        for (const char* field : {"image", "command_line", "start"})
            out << field << " = " << service.value(field, "<none>") << "\n";
        out << "state = " << (service_running() ? "running" : "not running") << "\n";
    }
    const std::string actual = replace_all(out.str(), web::site_host(), "<site>");

    ASSERT_TRUE(std::filesystem::exists(golden_path())) << golden_path();
    const std::string golden = host_bytes(golden_path());
    EXPECT_EQ(actual, golden);
}
#endif

}  // namespace
}  // namespace ft::e2e
