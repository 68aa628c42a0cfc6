// The real Ferntracker-Setup.exe run on a simulated machine: roles, their checks and exit codes.
#include "e2e_machine.h"

#include "plat/env.h"
#include "plat/machine.h"
#include "plat/mutex.h"
#include "plat/pipe.h"
#include "plat/window.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace ft::e2e {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Roles : public SetupMachine {
protected:
    void set_build(std::uint32_t build) {
        ASSERT_TRUE(machine::update_settings([build](nlohmann::json& s) { s["build"] = build; }).ok());
    }
    bool any_log() const { return fs::exists(machine_log()) || fs::exists(user_log()); }
};

TEST_F(Roles, SilentUnelevatedEndsWithFiveAndWritesNothing) {
    EXPECT_EQ(run("/silent", user(false)), 5u);
    EXPECT_FALSE(any_log());
}

TEST_F(Roles, SilentOnAnOldBuild) {
    set_build(17133);
    EXPECT_EQ(run("/silent", user(true)), 7u);
    EXPECT_THAT(messages(machine_log()), ElementsAre("Windows build 17133 is older than 17134."));
    // An uninstall is not stopped by the build check: it goes on to the elevation check.
    EXPECT_EQ(run("/silent /uninstall", user(false)), 5u);
    EXPECT_THAT(messages(machine_log()), ElementsAre("Windows build 17133 is older than 17134."));

    set_build(17134);
    EXPECT_EQ(run("/silent", user(false)), 5u);
}

TEST_F(Roles, SilentWhileAnotherSetupHoldsTheMutex) {
    auto held = hold_elevated_lock();
    EXPECT_EQ(run("/silent", user(true)), 4u);
    // The finish task waits its while for the mutex (a thousand times faster here), then gives up
    // this start.
    ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", "1000").ok());
    EXPECT_EQ(run("/resume", system()), 4u);
    ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", std::nullopt).ok());
    EXPECT_THAT(messages(machine_log()),
                ::testing::IsSupersetOf({"resume: waiting for another setup", "resume: another setup is running"}));
    held = {};
    // Free again: the silent run installs the product.
    EXPECT_EQ(run("/silent", user(true)), 0u);
}

TEST_F(Roles, WorkerWhosePipeCannotBeOpened) {
    EXPECT_EQ(run("/worker \\\\.\\pipe\\FerntrackerSetup-999", user(true)), 2u);
    EXPECT_FALSE(any_log());
}

TEST_F(Roles, WorkerOpensNothingButTheWizardsPipe) {
    const std::string file = "C:\\Users\\user\\notes.txt";
    put_file(file, "keep me");
    for (const std::string& path :
         {file, std::string("\\\\.\\pipe\\Other-1"), std::string("\\\\.\\pipe\\FerntrackerSetup-"),
          std::string("\\\\.\\pipe\\FerntrackerSetup-1\\..\\x")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(run("/worker " + cmdline::quote(path), user(true)), 2u);
    }
    EXPECT_EQ(read(file), "keep me");
    EXPECT_FALSE(any_log());
}

TEST_F(Roles, WorkerUnelevatedSendsExactlyItsFailLine) {
    auto [received, code] = run_worker("/dir C:\\Ferntracker", user(false));
    EXPECT_EQ(received, "FAIL 0 0 0 Setup needs administrator rights.\n");
    EXPECT_EQ(code, 5u);
    // Every line sent is also in the worker's log.
    EXPECT_THAT(messages(user_log()), ElementsAre("FAIL 0 0 0 Setup needs administrator rights."));
}

TEST_F(Roles, WorkerElevatedReportsTheEngineOutcome) {
    auto [received, code] = run_worker("/dir C:\\Ferntracker", user(true));
    EXPECT_EQ(received, "STEP 0\nSTEP 1\nSTEP 2\nSTEP 3\nSTEP 4\nSTEP 5\nSTEP 6\nDONE 0\n");
    EXPECT_EQ(code, 0u);
    EXPECT_THAT(messages(machine_log()), AllOf(Contains("done"), Contains("DONE 0")));
}

TEST_F(Roles, WorkerClosesTheRunningAppAndReportsIt) {
    ASSERT_EQ(run("/silent", user(true)), 0u);
    // The installed app, started at sign-in by the person at the machine, with its companion that
    // keeps the shell extension loaded while the app's window is there.
    auto app = start("C:\\Program Files\\Ferntracker\\FerntrackerUI.exe", "--tray", user(false));
    auto companion = start("C:\\Program Files\\Ferntracker\\Ferntracker.exe", "", user(false));
    ASSERT_TRUE(app.valid() && companion.valid());
    for (int i = 0; i < 2000 && win::FindWindowW("FerntrackerKitApp") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(win::FindWindowW("FerntrackerKitApp"), 0u) << "the app made no window";

    auto [received, code] = run_worker("/dir C:\\Ferntracker", user(true));
    EXPECT_EQ(received, "STEP 0\nSTEP 1\nSTEP 2\nSTEP 3\nSTEP 4\nSTEP 5\nSTEP 6\nDONE 1\n");
    EXPECT_EQ(code, 0u);
    // Both ended on the close request: a program the engine had to terminate would end with 1.
    EXPECT_EQ(exit_code(app), 0u);
    EXPECT_EQ(exit_code(companion), 0u);
    EXPECT_EQ(win::FindWindowW("FerntrackerKitApp"), 0u);
    EXPECT_THAT(messages(machine_log()), Contains("DONE 1"));
}

TEST_F(Roles, Resume) {
    EXPECT_EQ(run("/resume", user(false)), 5u);
    EXPECT_FALSE(any_log());
    EXPECT_EQ(run("/resume /silent", system()), 0u);
    EXPECT_THAT(messages(machine_log()), ElementsAre("resume: nothing to finish"));
}

// Without a display the interactive role cannot show its window. The tests' programs keep their
// windows off any screen (FT_DISPLAY=headless), and the reason says so.
constexpr const char* kNoWindow =
    "wizard failed: no display to show the setup window on: run it without "
    "FT_DISPLAY=headless, where DISPLAY reaches an X server, or with /silent";

TEST_F(Roles, InteractiveWithoutADisplaySaysWhatThePersonCanDo) {
    // The display the program is started with, beside the rest of the user's environment.
    struct Case {
        std::vector<std::string> display;
        std::string advice;
    };
    const Case cases[] = {
        {{}, "run it where DISPLAY reaches an X server"},
        {{"DISPLAY=:999"}, "run it where DISPLAY reaches an X server (none answers at DISPLAY=:999)"},
        {{"FT_DISPLAY=headless"}, "run it without FT_DISPLAY=headless, where DISPLAY reaches an X server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advice);
        win::StartOptions options;
        options.identity = user(false);
        options.capture_output = true;
        options.environment = machine::program_environment(user_sid(), {});
        std::erase_if(*options.environment,
                      [](const std::string& e) { return e.starts_with("DISPLAY=") || e.starts_with("FT_DISPLAY="); });
        options.environment->insert(options.environment->end(), c.display.begin(), c.display.end());
        auto process = win::CreateProcessW(setup_exe, cmdline::quote(setup_exe), 0, options);
        ASSERT_TRUE(process.ok()) << process.error().text();
        EXPECT_EQ(exit_code(*process), 2u);
        // Started from a console, the person there learns it on standard error, not only in a log
        // in a profile folder they may not know of.
        const std::string reason = "no display to show the setup window on: " + c.advice + ", or with /silent";
        const auto output = win::take_output(*process);
        EXPECT_EQ(output.err, "Ferntracker Setup: " + reason + "\n");
        EXPECT_EQ(output.out, "");
        EXPECT_THAT(messages(user_log()), ElementsAre("wizard first page 0", "wizard failed: " + reason));
        EXPECT_FALSE(fs::exists("C:\\ProgramData\\Ferntracker"));
        ASSERT_TRUE(fs::remove_dir_all("C:\\Users\\user\\AppData\\Local\\Ferntracker").ok());
    }
}

TEST_F(Roles, InteractiveOnAnOldBuildShowsWindowsTooOld) {
    set_build(17133);
    // Another setup holds the mutex: the too-old page still wins, since the mutex is not asked for.
    auto held = win::CreateMutexW("Global\\FerntrackerSetup", false);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(run("/dir C:\\x", user(false)), 2u);
    EXPECT_THAT(messages(user_log()),
                ElementsAre("Windows build 17133 is older than 17134.", "wizard first page 11", kNoWindow));
    // With "/uninstall" there is no build check, and the mutex held elsewhere gives page 10.
    ASSERT_TRUE(fs::remove_dir_all("C:\\Users\\user\\AppData\\Local\\Ferntracker").ok());
    EXPECT_EQ(run("/uninstall", user(false)), 2u);
    EXPECT_THAT(messages(user_log()), ElementsAre("wizard first page 10", kNoWindow));
}

#ifdef FT_FTSIM
TEST_F(Roles, ThroughTheMachineTool) {
    // ftsim ends with the program's exit code; the shell writes it where the test can read it.
    const std::string code_file = machine_folder() + "/ftsim-exit-code";
    const auto ftsim = [&](const std::string& args) {
        const std::string command = "'" FT_FTSIM "' --machine '" + machine_folder() + "' " + args;
        return std::system((command + "; echo $? > '" + code_file + "'").c_str()) == 0;
    };
    const auto last_code = [&] {
        std::ifstream in(code_file);
        int code = -1;
        in >> code;
        return code;
    };
    ASSERT_TRUE(ftsim("run --elevated 'C:\\Users\\user\\Downloads\\Ferntracker-Setup.exe' /silent /uninstall"));
    EXPECT_EQ(last_code(), 2);  // elevated, mutex free, and nothing is installed
    ASSERT_TRUE(ftsim("run --system 'C:\\Users\\user\\Downloads\\Ferntracker-Setup.exe' /resume"));
    EXPECT_EQ(last_code(), 0);
    ASSERT_TRUE(ftsim("run 'C:\\Users\\user\\Downloads\\Ferntracker-Setup.exe' /RESUME"));
    EXPECT_EQ(last_code(), 5);
    EXPECT_THAT(messages(machine_log()), ElementsAre("resume: nothing to finish"));
}
#endif

}  // namespace
}  // namespace ft::e2e
