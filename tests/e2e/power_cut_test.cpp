// The power cut: the elevated setup run is cut before its N-th change to the machine, for every N
// of a fresh install and of an update; the machine restarts and the finish task runs. The install
// must then be whole and of one version, or (cut before the task existed) the previous state must
// be intact and one more run must complete it.
#include "e2e_machine.h"

#include "plat/env.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/service.h"
#include "plat/text.h"

#include <set>

namespace ft::e2e {
namespace {

const std::set<std::string> seven = {"FerntrackerDaemon.exe", "FerntrackerMessages.dll", "Ferntracker.exe",
                                     "FerntrackerUI.exe",     "FerntrackerShell.dll",    "THIRD-PARTY-NOTICES.txt",
                                     "uninstall.exe"};

class PowerCut : public SetupMachine {
protected:
    const std::string dir = "C:\\Program Files\\Ferntracker";
    const std::string notices = "C:\\Program Files\\Ferntracker\\THIRD-PARTY-NOTICES.txt";
    std::string new_notices;

    void SetUp() override {
        SetupMachine::SetUp();
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", "100").ok());
        run_as_user(true);
    }
    void TearDown() override {
        (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", std::nullopt);
        SetupMachine::TearDown();
    }

    static std::optional<std::string> version() {
        auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_READ);
        if (!key) return std::nullopt;
        auto value = win::RegQueryValueExW(*key, "Version");
        if (!value) return std::nullopt;
        return text::from_wide(text::until_nul(text::from_utf16le(value->data)));
    }
    static void set_version(std::string_view v) {
        auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(win::RegSetValueExW(*key, "Version", win::REG_SZ, text::to_utf16le(text::to_wide(v))).ok());
    }
    static bool service_running() {
        auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT);
        if (!manager) return false;
        auto service = win::OpenServiceW(*manager, "FerntrackerDaemon", win::SERVICE_QUERY_STATUS);
        auto status = service ? win::QueryServiceStatusEx(*service) : Result<win::ServiceStatus>(std::move(service).error());
        return status && status->current_state == win::SERVICE_RUNNING;
    }
    static bool task_registered() {
        auto tasks = machine::read_store("tasks.json");
        return tasks.ok() && !tasks->empty();
    }
    // The product files of the folder; leftovers on the restart list and the folder test's file
    // (which a cut leaves behind and the next folder test deletes) are left out.
    std::set<std::string> product_files() {
        std::set<std::string> pending;
        if (auto list = machine::read_store("pending.json", nlohmann::json::array()))
            for (const auto& op : *list) pending.insert(text::ascii_lower(op.value("from", "")));
        std::set<std::string> names;
        if (auto entries = fs::list_directory(dir))
            for (auto& e : *entries)
                if (!pending.count(text::ascii_lower(fs::join(dir, e.name))) && !e.name.starts_with(".ferntracker-check"))
                    names.insert(e.name);
        return names;
    }
    void expect_whole(const std::string& where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(product_files(), seven);
        EXPECT_EQ(version(), "1.1.8");
        EXPECT_EQ(fs::read_file(notices).value_or(""), new_notices) << "a mix of versions";
        EXPECT_TRUE(service_running());
        EXPECT_FALSE(task_registered());
        EXPECT_FALSE(fs::exists("C:\\ProgramData\\Ferntracker\\resume\\install.json"));
        EXPECT_FALSE(fs::exists(fs::join(dir, ".new")));
    }
    void expect_previous(bool fresh, const std::string& where) {
        SCOPED_TRACE(where);
        if (fresh) {
            EXPECT_FALSE(version().has_value());
            return;
        }
        EXPECT_EQ(product_files(), seven);
        EXPECT_EQ(version(), "1.0.9");
        EXPECT_EQ(fs::read_file(notices).value_or(""), "old notices") << "a mix of versions";
        EXPECT_TRUE(service_running());
    }

    // Cuts the run before its n-th change; false once a run went through without being cut.
    bool cut_and_recover(std::uint64_t n, bool fresh) {
        const std::string where = (fresh ? "fresh, cut at " : "update, cut at ") + std::to_string(n);
        EXPECT_TRUE(machine::add_fault({{"op", "power-cut"}, {"match", std::string("*Downloads\\Ferntracker-Setup.exe")}, {"at", n}}).ok());
        const auto code = run("/silent", user(true));
        EXPECT_TRUE(machine::update_store("faults.json", nlohmann::json::array(), [](nlohmann::json& f) {
                        f = nlohmann::json::array();
                        return true;
                    }).ok());
        if (code == 0) {
            expect_whole(where + " (not cut)");
            return false;
        }
        // The machine comes back; the finish task runs at boot (again at each restart, at most four times).
        for (int attempt = 0; attempt < 4; ++attempt) {
            EXPECT_TRUE(machine::restart().ok());
            if (!task_registered()) break;
        }
        if (version() == "1.1.8" && fs::read_file(notices).value_or("") == new_notices) {
            expect_whole(where);
        } else {
            expect_previous(fresh, where);
            EXPECT_EQ(run("/silent", user(true)), 0u) << where;
            expect_whole(where + ", run again");
        }
        return true;
    }

};

// Each cut costs a setup run, a restart and a finish run (seconds each), so the loop over every
// change runs on request: --gtest_also_run_disabled_tests --gtest_filter='PowerCut.*'.
TEST_F(PowerCut, DISABLED_EveryChangeOfAnUpdate) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    new_notices = fs::read_file(notices).value_or("");
    ASSERT_FALSE(new_notices.empty());
    for (std::uint64_t n = 1; n < 2000; ++n) {
        put_file(notices, "old notices");
        set_version("1.0.9");
        if (!cut_and_recover(n, false)) break;
        if (HasFailure()) break;
    }
}

TEST_F(PowerCut, DISABLED_EveryChangeOfAFreshInstall) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    new_notices = fs::read_file(notices).value_or("");
    ASSERT_TRUE(fs::remove_dir_all(dir).ok());
    for (std::uint64_t n = 1; n < 2000; ++n) {
        // Back to a machine where nothing is installed.
        auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key.ok());
        (void)win::RegDeleteTreeW(*key, "Ferntracker");
        (void)machine::restart();
        if (fs::exists(dir)) {
            ASSERT_TRUE(fs::remove_dir_all(dir).ok());
        }
        if (!cut_and_recover(n, true)) break;
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace ft::e2e
