// The power cut: the elevated setup run is cut before its N-th change to the machine, for every N
// of a fresh install and of an update. The machine restarts, its finish task runs at boot and, as
// long as it is still registered, again each time the machine's time moves on by its interval (at
// most four attempts in all). The install must then be whole and of one version, or, for a cut
// before the task existed, the previous state must be intact and one more run must complete it.
//
// Each cut costs a setup run, a restart and a finish run, so the changes are split into ranges
// that ctest runs in parallel. Under AddressSanitizer every program of the machine runs several
// times slower: there the ranges take every sixteenth change (and the regression cases below); the
// plain build takes every one.
#include "e2e_machine.h"

#include "plat/clock.h"
#include "plat/env.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/service.h"
#include "plat/text.h"

#include <set>

namespace ft::e2e {
namespace {

#ifdef FT_UNDER_ASAN
constexpr std::uint64_t stride = 16;
#else
constexpr std::uint64_t stride = 1;
#endif
// More changes than an install makes: a range that reaches this without an uncut run is a fault.
constexpr std::uint64_t no_end = 2000;

// The cuts one test makes: the changes first..last (last 0: until a run is no longer cut) of a
// fresh install or of an update.
struct Cuts {
    const char* name;
    bool fresh;
    std::uint64_t first;
    std::uint64_t last;
};
void PrintTo(const Cuts& cuts, std::ostream* out) { *out << cuts.name; }

class PowerCutMachine : public SetupMachine {
protected:
    const std::string dir = "C:\\Program Files\\Ferntracker";
    const std::string notices = "C:\\Program Files\\Ferntracker\\THIRD-PARTY-NOTICES.txt";
    // The notices of the version this setup installs; a fresh install, having no other version to
    // mix with, takes them from its first whole install.
    std::string new_notices;

    void SetUp() override {
        SetupMachine::SetUp();
        // Waits of the programs (service polls, rename retries) pass a hundred times faster.
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", "100").ok());
        // The programs of the machine write their times on the host's clock; the ticks of this
        // test count from the same clock (the fixture restores its own at the end).
        clock::set(std::make_shared<clock::ScaledClock>(1.0));
        run_as_user(true);
        // The leak check at each exit doubles what a program of the machine costs; the other
        // end-to-end tests run the same programs with it, this loop only runs them many times.
        without_leak_check();
    }
    void TearDown() override {
        (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", std::nullopt);
        SetupMachine::TearDown();
    }

    bool looks_whole(bool fresh) {
        if (version() != "1.1.8") return false;
        const std::string now = fs::read_file(notices).value_or("");
        if (fresh && new_notices.empty()) new_notices = now;
        return !now.empty() && now == new_notices;
    }

    void expect_whole(bool fresh, const std::string& where) {
        SCOPED_TRACE(where);
        EXPECT_TRUE(looks_whole(fresh)) << "a mix of versions";
        EXPECT_EQ(product_files(), seven);
        EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
        EXPECT_FALSE(task_registered());
        EXPECT_FALSE(fs::exists("C:\\ProgramData\\Ferntracker\\resume\\install.json"));
        EXPECT_FALSE(fs::exists(fs::join(dir, ".new")));
    }
    void expect_previous(bool fresh, const std::string& where) {
        SCOPED_TRACE(where);
        if (fresh) {
            EXPECT_FALSE(version().has_value());
            EXPECT_EQ(product_files(), std::set<std::string>{});
            EXPECT_FALSE(service_state().has_value());
            return;
        }
        EXPECT_EQ(product_files(), seven);
        EXPECT_EQ(version(), "1.0.9");
        EXPECT_EQ(fs::read_file(notices).value_or(""), "old notices") << "a mix of versions";
        EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    }

    // The version this setup replaces, installed and running: its own notices tell its files
    // apart (the test has no older build to install).
    void install_old_version() {
        if (!version()) {
            ASSERT_EQ(run("/silent", user(true)), 0u);
            new_notices = fs::read_file(notices).value_or("");
            ASSERT_FALSE(new_notices.empty());
        }
        put_file(notices, "old notices");
        set_version("1.0.9");
    }
    // Cuts the run before its n-th change and lets the machine recover; false once a run went
    // through without being cut.
    bool cut_and_recover(std::uint64_t n, bool fresh) {
        const std::string where = (fresh ? "fresh install, cut at " : "update, cut at ") + std::to_string(n);
        EXPECT_TRUE(machine::add_fault(
                        {{"op", "power-cut"}, {"match", std::string("*Downloads\\Ferntracker-Setup.exe")}, {"at", n}})
                        .ok());
        const auto code = run("/silent", user(true));
        clear_faults();
        if (code == 0) {
            expect_whole(fresh, where + " (not cut)");
            return false;
        }
        const bool task_at_cut = task_registered();
        (void)restart_and_finish(where);
        if (task_at_cut || looks_whole(fresh)) {
            expect_whole(fresh, where);
        } else {
            expect_previous(fresh, where);
            EXPECT_EQ(run("/silent", user(true)), 0u) << where;
            expect_whole(fresh, where + ", run again");
        }
        return true;
    }
};

class PowerCut : public PowerCutMachine, public ::testing::WithParamInterface<Cuts> {};

TEST_P(PowerCut, EveryChange) {
    const Cuts& cuts = GetParam();
    // Under a sanitizer the ranges keep their bounds but take every sixteenth change (1, 17, 33, ...).
    const std::uint64_t first = cuts.first + (stride - (cuts.first - 1) % stride) % stride;
    const std::uint64_t end = cuts.last == 0 ? no_end : cuts.last;
    bool reached_end = false;
    for (std::uint64_t n = first; n <= end && !HasFailure(); n += stride) {
        if (cuts.fresh) remove_everything();
        else install_old_version();
        if (HasFailure()) return;
        if (!cut_and_recover(n, cuts.fresh)) {
            reached_end = true;
            break;
        }
    }
    if (cuts.last == 0 && !HasFailure()) {
        EXPECT_TRUE(reached_end) << "no run went through uncut";
    }
}

// An update makes some 120 changes and a fresh install some 90; the last range of each goes on
// until a run is no longer cut, so every change is covered whatever the count.
INSTANTIATE_TEST_SUITE_P(Ranges, PowerCut,
                         ::testing::Values(Cuts{"Update1", false, 1, 30}, Cuts{"Update31", false, 31, 60},
                                           Cuts{"Update61", false, 61, 90}, Cuts{"Update91", false, 91, 0},
                                           Cuts{"Fresh1", true, 1, 30}, Cuts{"Fresh31", true, 31, 60},
                                           Cuts{"Fresh61", true, 61, 0}),
                         [](const ::testing::TestParamInfo<Cuts>& info) { return std::string(info.param.name); });

// Cuts that once left the machine wrong, kept in every build. Update 118: the cut fell between
// deleting the finish task and deleting the record at the very end of a whole update, leaving a
// record that no task would ever come for.
INSTANTIATE_TEST_SUITE_P(Regressions, PowerCut, ::testing::Values(Cuts{"Update118", false, 118, 118}),
                         [](const ::testing::TestParamInfo<Cuts>& info) { return std::string(info.param.name); });

// When the finish run at boot fails too, the task stays; moving the machine's time on by its
// interval runs it again, and that run completes the update.
TEST_F(PowerCutMachine, AFinishRunThatFailsIsTriedAgainWhenTheTimeComes) {
    install_old_version();
    // The new service refuses to start four times: in the run itself and when it puts the old
    // version back, then the same in the finish run at boot.
    ASSERT_TRUE(
        machine::add_fault(
            {{"op", "exec"}, {"match", "*\\FerntrackerDaemon.exe"}, {"args", "* start"}, {"exit", 1}, {"times", 4}})
            .ok());
    EXPECT_EQ(run("/silent", user(true)), 2u);
    ASSERT_TRUE(task_registered());
    EXPECT_EQ(restart_and_finish("a failing finish run"), 1);
    clear_faults();
    expect_whole(false, "after the second attempt");
    std::vector<std::string> triggers;
    for (const auto& line : machine::read_journal().value_or({}))
        if (line["kind"] == "task-run")
            triggers.push_back(line.value("trigger", "") + " " + std::to_string(line.value("exit_code", -1)));
    EXPECT_EQ(triggers, (std::vector<std::string>{"boot 2", "time 0"}));
}

}  // namespace
}  // namespace ft::e2e
