#include "setup/engine.h"
#include "setup/log.h"

#include "plat/clock.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ft::log {
namespace {

class SetupLog : public testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        using namespace std::chrono;
        // 3 January 2027, 09:05:07 local time.
        const auto local = sys_days{year{2027} / 1 / 3} + hours{9} + minutes{5} + seconds{7};
        clock::set_fixed_local_time(duration_cast<milliseconds>(local.time_since_epoch()).count());
    }
    void TearDown() override {
        clock::set_fixed_local_time(std::nullopt);
        SimMachine::TearDown();
    }
    static std::string env(const char* name) { return win::GetEnvironmentVariableW(name).value_or(""); }
    std::string data() const { return *engine::data_folder_path(); }
    std::string machine_log() const { return data() + "\\logs\\setup.log"; }
    static std::string user_log() { return env("LOCALAPPDATA") + "\\Ferntracker\\setup.log"; }
    static std::string read(const std::string& path) { return fs::read_file(path).value_or("<missing>"); }
};

TEST_F(SetupLog, LinesCarryTheLocalTimeStamp) {
    run_as_user(true);
    write_line("first");
    write_line("\nsection");
    EXPECT_EQ(read(machine_log()), "20270103-090507 first\n20270103-090507 \nsection\n");
    EXPECT_FALSE(fs::exists(user_log()));
    EXPECT_EQ(stamp(987, 12, 31, 0, 0, 9), "09871231-000009");
}

TEST_F(SetupLog, SizeRule) {
    run_as_user(true);
    const std::string line = "20270103-090507 next\n";
    put_file(machine_log(), std::string(1'048'576, 'a'));
    write_line("next");
    EXPECT_EQ(fs::metadata(machine_log())->size, 1'048'576u + line.size());

    put_file(machine_log(), std::string(1'048'577, 'a'));
    write_line("next");
    EXPECT_EQ(read(machine_log()), line);
}

// A log too large goes while a program reads it, sharing delete, on build 17134 too, where a
// deleted name stays, delete-pending, until such a reader closes it (MS-FSA 2.1.5.15.3).
class SetupLogOn17134 : public SetupLog {
protected:
    machine::MachineSpec spec() const override { return on_build(17134); }
};

TEST_F(SetupLogOn17134, ALogTooLargeIsStartedAgainWhileAReaderHasItOpen) {
    run_as_user(true);
    put_file(machine_log(), std::string(1'048'577, 'a'));
    run_as_user(false);
    auto reader = win::CreateFileW(machine_log(), win::GENERIC_READ, win::FILE_SHARE_ALL, win::OPEN_EXISTING);
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    run_as_user(true);
    write_line("next");
    EXPECT_EQ(read(machine_log()), "20270103-090507 next\n");
    ASSERT_TRUE(win::CloseHandle(*reader).ok());
    const auto left = fs::list_directory(data() + "\\logs").value();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "setup.log");
}

TEST_F(SetupLog, UnelevatedProcessNeverCreatesTheMachineFolder) {
    write_line("from the wizard");
    EXPECT_FALSE(fs::exists(data()));
    EXPECT_EQ(read(user_log()), "20270103-090507 from the wizard\n");
}

TEST_F(SetupLog, UnelevatedProcessCannotAppendToTheWorkersMachineLog) {
    // The elevated worker's log belongs to Administrators: ProgramData lets users read it only.
    run_as_user(true);
    write_line("worker");
    run_as_user(false);
    write_line("wizard");
    EXPECT_EQ(read(machine_log()), "20270103-090507 worker\n");
    EXPECT_EQ(read(user_log()), "20270103-090507 wizard\n");
}

TEST_F(SetupLog, LocalSystemCreatesTheMachineFolder) {
    run_as_system();
    write_line("resume");
    EXPECT_EQ(read(machine_log()), "20270103-090507 resume\n");
}

TEST_F(SetupLog, TheMachineLogIsInTheSystemsProgramDataWhateverTheEnvironmentSays) {
    run_as_user(true);
    ASSERT_TRUE(win::SetEnvironmentVariableW("ProgramData", "C:\\Users\\user").ok());
    EXPECT_EQ(engine::data_folder_path().value_or(""), "C:\\ProgramData\\Ferntracker");
    write_line("here");
    EXPECT_EQ(read(machine_log()), "20270103-090507 here\n");
    EXPECT_FALSE(fs::exists("C:\\Users\\user\\Ferntracker"));
}

TEST_F(SetupLog, NoUsableLocationLosesTheLineQuietly) {
    // "Ferntracker" in the per-user folder is a file, so no log can be made there.
    put_file(env("LOCALAPPDATA") + "\\Ferntracker", "not a folder");
    write_line("lost");
    EXPECT_EQ(read(env("LOCALAPPDATA") + "\\Ferntracker"), "not a folder");
}

TEST_F(SetupLog, StepLinesOfTheSilentAndResumeRoles) {
    run_as_system();
    for (SetupStep step : engine::install_order) engine::log_step(nullptr, step);
    engine::log_step(nullptr, SetupStep::remove);
    const std::string s = "20270103-090507 step setup.step.";
    EXPECT_EQ(read(machine_log()),
              s + "backup.label\n" + s + "close.label\n" + s + "stop.label\n" + s + "copy.label\n" + s +
                  "start.label\n" + s + "menu.label\n" + s + "finish.label\n" + s + "remove.label\n");
}

TEST_F(SetupLog, OldLogsMoveIntoTheLogsFolder) {
    run_as_user(true);
    for (const char* name : {"setup.log", "setup.log.3", "setup.log.+7", "setup.log.x", "setup.log.4294967296"})
        put_file(data() + "\\" + name, name);
    ASSERT_TRUE(fs::create_dir_all(data() + "\\setup.log.5").ok());
    move_old_logs(data());
    for (const char* moved : {"setup.log", "setup.log.3", "setup.log.+7"}) {
        EXPECT_EQ(read(data() + "\\logs\\" + moved), moved);
        EXPECT_FALSE(fs::exists(data() + "\\" + moved)) << moved;
    }
    for (const char* kept : {"setup.log.x", "setup.log.4294967296", "setup.log.5"})
        EXPECT_TRUE(fs::exists(data() + "\\" + kept)) << kept;

    // A name already in logs leaves the old file where it is.
    put_file(data() + "\\setup.log", "older");
    move_old_logs(data());
    EXPECT_EQ(read(data() + "\\setup.log"), "older");
    EXPECT_EQ(read(machine_log()), "setup.log");
}

TEST_F(SetupLog, UnelevatedOldLogMoveMakesNoFolder) {
    run_as_user(true);
    put_file(data() + "\\setup.log", "old");
    run_as_user(false);
    move_old_logs(data());
    EXPECT_FALSE(fs::exists(data() + "\\logs"));
    EXPECT_EQ(read(data() + "\\setup.log"), "old");
}

}  // namespace
}  // namespace ft::log
