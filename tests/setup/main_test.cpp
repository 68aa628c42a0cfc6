/*
 * Checks the setup program's process-level guards on a simulated machine: the Windows build
 * cut-off, taking the setup mutex under injected faults, the panic line written to setup.log, and
 * which named-pipe paths count as the worker pipe. The fixture writes the build into the simulated
 * machine's settings, so a case sets it before each query.
 */
#include "setup/main.h"

#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>

namespace ft::main {
namespace {

class ProcessChecks : public testing::SimMachine {
protected:
    // Stores any JSON value under "build", including a non-number, so a case can also make the
    // version unreadable.
    void set_build(nlohmann::json build) {
        ASSERT_TRUE(machine::update_settings([&](nlohmann::json& s) { s["build"] = build; }).ok());
    }
};

TEST_F(ProcessChecks, WindowsBuild) {
    set_build(17133);
    // Build 17133 is reported back as too old and 17134 is the first accepted, so the cut-off sits
    // exactly between them.
    EXPECT_EQ(windows_build_too_old(), 17133u);
    set_build(17134);
    EXPECT_EQ(windows_build_too_old(), std::nullopt);
    // When the version cannot be read the build counts as new enough.
    set_build("fail");
    EXPECT_EQ(windows_build_too_old(), std::nullopt);
}

TEST_F(ProcessChecks, SetupMutexThatCannotBeCreated) {
    // Access denied means another setup made it with rights this process lacks; any other error
    // lets this setup run. (Taking it for real is shown across processes.)
    ASSERT_TRUE(machine::add_fault({{"op", "mutex"}, {"match", "*"}, {"error", 5}, {"times", 1}}).ok());
    EXPECT_FALSE(take_setup_mutex());
    ASSERT_TRUE(machine::add_fault({{"op", "mutex"}, {"match", "*"}, {"error", 1450}, {"times", 1}}).ok());
    EXPECT_TRUE(take_setup_mutex());
}

TEST_F(ProcessChecks, FaultLineNamesTheSpotAndTheMessage) {
    log_panic(PanicInfo{"src\\setup\\engine.cpp", 42, 7, "step table out of range"});
    // An empty message ends the line right after the line and column numbers, with no colon and no
    // message line.
    log_panic(PanicInfo{"main.cpp", 1, 2, ""});
    auto text = fs::read_file("C:\\Users\\user\\AppData\\Local\\Ferntracker\\setup.log");
    ASSERT_TRUE(text.ok());
    const std::string t = *text;
    // The path, line and column are joined with colons, and the message follows on its own line.
    EXPECT_NE(t.find(" panic panicked at src\\setup\\engine.cpp:42:7:\nstep table out of range\n"), std::string::npos)
        << t;
    EXPECT_NE(t.find(" panic panicked at main.cpp:1:2\n"), std::string::npos) << t;
}

// Accepted: \\.\pipe\, then "FerntrackerSetup-" (both case-insensitive), then a process id of
// digits, then optionally "-" and exactly 32 lower-case hex digits. Refused: an empty id, trailing
// text, another name or prefix, the 31- and 33-digit forms, upper-case hex and a non-hex letter.
TEST(WorkerPipePath, OnlyTheWizardsPipe) {
    EXPECT_TRUE(is_worker_pipe_path("\\\\.\\pipe\\FerntrackerSetup-4242"));
    EXPECT_TRUE(is_worker_pipe_path("\\\\.\\PIPE\\ferntrackersetup-7"));
    // The wizard's name: the process id, "-" and 128 random bits in lower-case hexadecimal.
    const std::string random = "0123456789abcdef0f1e2d3c4b5a6978";
    EXPECT_TRUE(is_worker_pipe_path("\\\\.\\pipe\\FerntrackerSetup-4242-" + random));
    const std::string refused_paths[] = {"\\\\.\\pipe\\FerntrackerSetup-",
                                         "\\\\.\\pipe\\FerntrackerSetup-12\\x",
                                         "\\\\.\\pipe\\FerntrackerSetup-1 ",
                                         "\\\\.\\pipe\\Other-1",
                                         "C:\\Windows\\win.ini",
                                         "\\\\?\\pipe\\FerntrackerSetup-1",
                                         "",
                                         "\\\\.\\pipe\\FerntrackerSetup--" + random,
                                         "\\\\.\\pipe\\FerntrackerSetup-4242-",
                                         "\\\\.\\pipe\\FerntrackerSetup-4242-" + random.substr(1),
                                         "\\\\.\\pipe\\FerntrackerSetup-4242-" + random + "0",
                                         "\\\\.\\pipe\\FerntrackerSetup-4242-0123456789ABCDEF0f1e2d3c4b5a6978",
                                         "\\\\.\\pipe\\FerntrackerSetup-4242-" + random + "-1",
                                         "\\\\.\\pipe\\FerntrackerSetup-4242-" + random.substr(0, 31) + "\\",
                                         "\\\\.\\pipe\\FerntrackerSetup-4242-" + random.substr(0, 31) + "g"};
    for (const auto& refused : refused_paths) EXPECT_FALSE(is_worker_pipe_path(refused)) << refused;
}

}  // namespace
}  // namespace ft::main
