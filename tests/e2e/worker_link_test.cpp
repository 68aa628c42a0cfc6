// The worker link with the real setup program as the elevated worker: the test plays the wizard
// (the user's unelevated process), launches the worker through the elevation prompt and takes its
// events from the window's queue as the setup window would.
#include "e2e/e2e_machine.h"
#include "setup/link_window.h"

#include <gtest/gtest.h>

#include <optional>

namespace ft::e2e {
namespace {

using worker::EventKind;
using worker::LaunchOutcome;
using worker::LinkWindow;
using worker::WorkerEvent;

WorkerEvent step(SetupStep s) { return {EventKind::step, s, false, {}}; }
WorkerEvent done(bool app_closed) { return {EventKind::done, {}, app_closed, {}}; }

class RealWorkerLink : public SetupMachine {
protected:
    const std::string dir = "C:\\Program Files\\My Tools\\Ferntracker";

    void SetUp() override {
        SetupMachine::SetUp();
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", "100").ok());
        // The wizard's own program, started again elevated, is the worker.
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_IMAGE", setup_exe).ok());
        window.emplace();
    }
    void TearDown() override {
        window.reset();
        (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", std::nullopt);
        SetupMachine::TearDown();
    }

    wizard::WizardModel model() const {
        wizard::WizardModel m;
        m.folder = dir;
        return m;
    }

    std::optional<LinkWindow> window;
};

TEST_F(RealWorkerLink, InstallsIntoAFolderWithABlankThenUninstallsWithPurge) {
    ASSERT_EQ(window->start(model()).outcome, LaunchOutcome::started);
    EXPECT_EQ(
        window->until_final(),
        (std::vector{step(SetupStep::backup), step(SetupStep::close), step(SetupStep::stop), step(SetupStep::copy),
                     step(SetupStep::start), step(SetupStep::menu), step(SetupStep::finish), done(false)}));
    for (const auto& file : seven) EXPECT_TRUE(fs::exists(dir + "\\" + file)) << file;
    EXPECT_EQ(version(), "1.1.8");
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);

    auto remove = model();
    remove.uninstall = true;
    remove.purge = true;
    ASSERT_EQ(window->start(remove).outcome, LaunchOutcome::started);
    EXPECT_EQ(window->until_final(),
              (std::vector{step(SetupStep::close), step(SetupStep::remove), step(SetupStep::finish), done(false)}));
    EXPECT_FALSE(fs::exists(dir + "\\FerntrackerUI.exe"));
    EXPECT_FALSE(version().has_value());
    EXPECT_FALSE(fs::exists("C:\\ProgramData\\Ferntracker\\config.toml"));
}

// The worker dies (a crash, a kill) in the middle of its job: the window hears "Setup's helper
// stopped." at the step it had reached, once the worker is gone.
TEST_F(RealWorkerLink, WorkerKilledDuringItsJobStopsAtItsStep) {
    // The worker stops as it writes the first product file of the copy step.
    ASSERT_TRUE(machine::add_fault(
                    {{"op", "create"}, {"match", "C:\\Program Files\\My Tools\\*FerntrackerUI.exe*"}, {"pause", "mid"}})
                    .ok());
    ASSERT_EQ(window->start(model()).outcome, LaunchOutcome::started);
    auto paused = machine::wait_for_pause("mid", 60'000);
    ASSERT_TRUE(paused.ok());
    kill_elevated();
    const auto events = window->until_final();
    ASSERT_GE(events.size(), 2u);
    const SetupStep reached = events[events.size() - 2].step;
    EXPECT_EQ(reached, SetupStep::copy);
    EXPECT_EQ(events.back(),
              (WorkerEvent{EventKind::failed, reached, false,
                           worker::FailReport{std::string(worker::helper_stopped_message), false, false, reached}}));
}

}  // namespace
}  // namespace ft::e2e
