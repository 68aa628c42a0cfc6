// The setup log's process-wide parts, each in fresh processes of the simulated machine.
#include "e2e_machine.h"

#include <gmock/gmock.h>

#include <regex>
#include <set>

namespace ft::e2e {
namespace {

using ::testing::ElementsAre;

class LogProcesses : public SetupMachine {};

TEST_F(LogProcesses, TwoProcessesAppendingLeaveWholeLines) {
    auto a = start(helper_exe, "lines A 1000", user(true));
    auto b = start(helper_exe, "lines B 1000", user(true));
    ASSERT_EQ(exit_code(a), 0u);
    ASSERT_EQ(exit_code(b), 0u);
    const auto lines = messages(machine_log());
    ASSERT_EQ(lines.size(), 2000u);
    const std::regex whole("[AB] [0-9]{1,3}");
    std::set<std::string> seen;
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), 2000u);
    // Every line of the file is whole and stamped (checked line by line: one pattern over the
    // whole file recurses once per character in std::regex).
    const std::string text = *read(machine_log());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::regex stamped("[0-9]{8}-[0-9]{6} [AB] [0-9]{1,3}");
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
        ++count;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    EXPECT_EQ(count, 2000u);
}

TEST_F(LogProcesses, OldLogsMoveAtTheFirstLineOfAProcess) {
    put_file("C:\\ProgramData\\Ferntracker\\setup.log", "20200101-000000 old\n");
    put_file("C:\\ProgramData\\Ferntracker\\setup.log.2", "older");
    auto p = start(helper_exe, "lines new 1", user(true));
    ASSERT_EQ(exit_code(p), 0u);
    EXPECT_THAT(messages(machine_log()), ElementsAre("old", "new 0"));
    EXPECT_EQ(read("C:\\ProgramData\\Ferntracker\\logs\\setup.log.2"), "older");
    EXPECT_FALSE(fs::exists("C:\\ProgramData\\Ferntracker\\setup.log"));
}

TEST_F(LogProcesses, AfterTheSwitchNothingIsWritten) {
    // The old-log move still runs once, but the line itself creates no folder and no file.
    put_file("C:\\ProgramData\\Ferntracker\\setup.log.1", "old");
    auto p = start(helper_exe, "off", user(true));
    ASSERT_EQ(exit_code(p), 0u);
    EXPECT_EQ(read("C:\\ProgramData\\Ferntracker\\logs\\setup.log.1"), "old");
    EXPECT_FALSE(fs::exists(machine_log()));
    EXPECT_FALSE(fs::exists("C:\\Users\\user\\AppData\\Local\\Ferntracker"));
}

TEST_F(LogProcesses, FatalFaultIsLoggedAndEndsTheProcess) {
    auto p = start(helper_exe, "panic \"invariant broken\"", system());
    EXPECT_NE(exit_code(p), 0u);
    const auto text = read(machine_log());
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(std::regex_match(
        *text,
        std::regex("[0-9]{8}-[0-9]{6} panic panicked at .*setup_log_helper\\.cpp:[0-9]+:[0-9]+:\ninvariant broken\n")))
        << *text;
}

}  // namespace
}  // namespace ft::e2e
