// The machine's time and its scheduled tasks: moving the time runs the time-triggered tasks that
// became due, as their users, once per interval, never twice at once.
#include "plat/helper_program.h"
#include "plat/clock.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <thread>

namespace ft {
namespace {

using nlohmann::json;

using plat_test::kHelper;
constexpr const char* kTask = "\\Tests\\Helper";

class Tasks : public testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        install_program(FT_PLAT_HELPER, kHelper);
    }

    // The machine's time in whole seconds, `seconds` from now, as a task document writes it.
    static std::string utc_in(std::int64_t seconds) {
        const std::time_t t = static_cast<std::time_t>(clock::system_unix_ms() / 1000 + seconds);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char out[32];
        std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return out;
    }

    static void add_task(const std::string& name, json task) {
        task.emplace("command", kHelper);
        task.emplace("user", "S-1-5-18");
        ASSERT_TRUE(machine::update_store("tasks.json", json::object(), [&](json& tasks) {
                        tasks[name] = task;
                        return true;
                    }).ok());
    }

    // The tasks each tick ran (exit codes) or skipped ("skip").
    static std::vector<std::string> tick(std::uint64_t seconds, bool wait = true) {
        auto runs = machine::advance_time(seconds * 1000, wait);
        EXPECT_TRUE(runs.ok()) << runs.error().text();
        std::vector<std::string> out;
        for (const auto& run : runs.value_or({})) {
            if (run.skipped) out.push_back(run.task + " skip");
            else if (run.exit_code) out.push_back(run.task + " " + std::to_string(*run.exit_code));
            else out.push_back(run.task + (run.error.empty() ? " started" : " " + run.error));
        }
        return out;
    }

    using Runs = std::vector<std::string>;
};

TEST_F(Tasks, TimeMovesForEveryProcessOfTheMachine) {
    const std::int64_t before = clock::system_unix_ms();
    ASSERT_TRUE(machine::advance_time(3'600'000).ok());
    EXPECT_EQ(clock::system_unix_ms() - before, 3'600'000);
    EXPECT_EQ(machine::time_offset_ms(), 3'600'000);
    // The process clock itself did not move: only the machine's time did.
    EXPECT_EQ(clock().now_ms(), 0u);
}

TEST_F(Tasks, ATaskDueInFiveMinutesRunsOnTheTickThatReachesItAsItsUser) {
    add_task(kTask, {{"arguments", "whoami C:\\Tools\\who.json"}, {"start_boundary", utc_in(300)}});
    EXPECT_EQ(tick(299), Runs{});
    EXPECT_FALSE(fs::exists("C:\\Tools\\who.json"));
    EXPECT_EQ(tick(1), Runs{std::string(kTask) + " 0"});
    const auto who = json::parse(fs::read_file("C:\\Tools\\who.json").value_or(""), nullptr, false);
    EXPECT_EQ(who["sid"], "S-1-5-18");
    EXPECT_EQ(who["elevated"], true);
    // Without an interval it ran once for good.
    EXPECT_EQ(tick(3600), Runs{});
}

TEST_F(Tasks, StartBoundariesInEveryFormMeanTheSameMoment) {
    // One moment written in UTC, with an offset and in the machine's local time (no zone); a
    // boundary that cannot be read never runs.
    const std::time_t moment = static_cast<std::time_t>(clock::system_unix_ms() / 1000 + 600);
    auto format = [](std::time_t t, bool local, const char* zone) {
        std::tm tm{};
        if (local) localtime_r(&t, &tm);
        else gmtime_r(&t, &tm);
        char out[40];
        std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S", &tm);
        return std::string(out) + zone;
    };
    add_task("\\T\\utc", {{"arguments", "exit 1"}, {"start_boundary", format(moment, false, "Z")}});
    add_task("\\T\\offset", {{"arguments", "exit 2"}, {"start_boundary", format(moment + 2 * 3600, false, "+02:00")}});
    add_task("\\T\\local", {{"arguments", "exit 3"}, {"start_boundary", format(moment, true, "")}});
    add_task("\\T\\unreadable", {{"arguments", "exit 4"}, {"start_boundary", "tomorrow"}});
    EXPECT_EQ(tick(599), Runs{});
    EXPECT_EQ(tick(1), (Runs{"\\T\\local 3", "\\T\\offset 2", "\\T\\utc 1"}));
}

TEST_F(Tasks, AnIntervalRepeatsTheTaskAndMissedRunsCollapseIntoOne) {
    add_task(kTask, {{"arguments", "exit 5"}, {"start_boundary", utc_in(300)}, {"interval", "PT5M"}});
    EXPECT_EQ(tick(300), Runs{std::string(kTask) + " 5"});
    EXPECT_EQ(tick(299), Runs{});
    EXPECT_EQ(tick(1), Runs{std::string(kTask) + " 5"});
    // An hour passes at once: the task runs once, and again five minutes after the last due time.
    EXPECT_EQ(tick(3600), Runs{std::string(kTask) + " 5"});
    EXPECT_EQ(tick(299), Runs{});
    EXPECT_EQ(tick(1), Runs{std::string(kTask) + " 5"});
}

TEST_F(Tasks, ATaskWhosePreviousRunIsAliveIsSkipped) {
    add_task(kTask, {{"arguments", "sleep C:\\Tools\\ready"}, {"start_boundary", utc_in(300)}, {"interval", "PT5M"}});
    auto first = machine::advance_time(300'000, false);
    ASSERT_TRUE(first.ok() && first->size() == 1u);
    const std::uint32_t pid = (*first)[0].pid;
    ASSERT_NE(pid, 0u);
    for (int i = 0; i < 10'000 && !fs::exists("C:\\Tools\\ready"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(tick(300, false), Runs{std::string(kTask) + " skip"});
    bool journaled = false;
    for (const auto& line : machine::read_journal().value_or({}))
        journaled = journaled || (line["kind"] == "task-skip" && line["running"] == pid);
    EXPECT_TRUE(journaled);

    run_as_system();  // its run is LocalSystem's to end
    auto running = win::OpenProcess(win::PROCESS_TERMINATE | win::SYNCHRONIZE, pid);
    ASSERT_TRUE(running.ok());
    ASSERT_TRUE(win::TerminateProcess(*running, 1).ok());
    ASSERT_EQ(win::WaitForSingleObject(*running, win::INFINITE).value_or(win::WAIT_FAILED), win::WAIT_OBJECT_0);
    // Once it ended, the next due time starts it again.
    auto again = machine::advance_time(300'000, false);
    ASSERT_TRUE(again.ok() && again->size() == 1u);
    EXPECT_FALSE((*again)[0].skipped);
    EXPECT_NE((*again)[0].pid, pid);
}

TEST_F(Tasks, DisabledTasksAndTriggersDoNotRun) {
    add_task("\\T\\off", {{"arguments", "exit 1"}, {"start_boundary", utc_in(60)}, {"enabled", false}});
    add_task("\\T\\trigger-off", {{"arguments", "exit 2"}, {"start_boundary", utc_in(60)}, {"time_enabled", false}});
    add_task("\\T\\boot-only", {{"arguments", "exit 3"}, {"boot", true}});
    EXPECT_EQ(tick(3600), Runs{});
}

}  // namespace
}  // namespace ft
