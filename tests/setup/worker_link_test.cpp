// The wizard's link to the elevated worker on a simulated machine: the worker is a small program
// (pipe_player) started through the machine's elevation prompt, playing the pipe as a script
// says; the events reach a window of the test's thread through the event queue.
#include "plat/cmdline.h"
#include "plat/errors.h"
#include "plat/fs.h"
#include "plat/pipe.h"
#include "plat/process.h"
#include "plat/testing/sim_machine.h"
#include "plat/window.h"
#include "setup/main.h"
#include "setup/survey_answer.h"
#include "setup/worker_link.h"
#include "setup/link_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

namespace ft::worker {
namespace {

using wizard::WizardModel;

constexpr const char* kWorker = "C:\\Tools\\worker.exe";

// A text field of a journal record ("" when it is missing or not a text).
std::string field(const nlohmann::json& entry, const char* name) {
    if (!entry.is_object() || !entry.contains(name) || !entry[name].is_string()) return {};
    return entry[name].get<std::string>();
}

WorkerEvent step(SetupStep s) { return {EventKind::step, s, false, {}}; }
WorkerEvent done(bool app_closed) { return {EventKind::done, {}, app_closed, {}}; }
WorkerEvent gone() { return {EventKind::gone, {}, false, {}}; }
WorkerEvent stopped_at(SetupStep s) {
    return {EventKind::failed, s, false, FailReport{std::string(helper_stopped_message), false, false, s}};
}

class WorkerLink : public testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        install_program(FT_PIPE_PLAYER, kWorker);
        ASSERT_TRUE(fs::create_dir_all("C:\\Work").ok());
        // The wizard's own program is the worker's image.
        ::setenv("FT_IMAGE", kWorker, 1);
        window_.emplace();
    }

    void TearDown() override {
        window_.reset();
        win::clear_injected_failures();
        SimMachine::TearDown();
    }

    // The script the next started worker plays (the n-th worker plays the n-th script).
    void script(const std::string& text) { put_file("C:\\Work\\player-" + std::to_string(++scripts_) + ".txt", text); }

    LaunchResult start(const WizardModel& model) { return window_->start(model); }
    std::vector<WorkerEvent> until_final() { return window_->until_final(); }
    std::vector<WorkerEvent> take_events(std::size_t count) { return window_->take_events(count); }
    void pump() { window_->pump(); }
    EventQueue& queue() { return *window_->queue; }

    // The setup log's messages (stamps taken off), the user's and the machine's.
    static std::vector<std::string> log_messages() {
        std::vector<std::string> out;
        for (const char* path : {"C:\\Users\\user\\AppData\\Local\\Ferntracker\\setup.log",
                                 "C:\\ProgramData\\Ferntracker\\logs\\setup.log"}) {
            const std::string text = fs::read_file(path).value_or("");
            std::size_t at = 0;
            while (at < text.size()) {
                auto lf = text.find('\n', at);
                if (lf == std::string::npos) lf = text.size();
                const std::string line = text.substr(at, lf - at);
                const auto blank = line.find(' ');
                if (blank != std::string::npos) out.push_back(line.substr(blank + 1));
                at = lf + 1;
            }
        }
        return out;
    }
    static bool logged(std::string_view message) {
        for (const auto& m : log_messages())
            if (m == message) return true;
        return false;
    }
    static void wait_logged(std::string_view message) {
        for (int i = 0; i < 60'000 && !logged(message); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(logged(message)) << message;
    }

    // The journal's records of the workers started (elevated) so far.
    static std::vector<nlohmann::json> worker_starts() {
        std::vector<nlohmann::json> out;
        for (const auto& entry : machine::read_journal().value_or(std::vector<nlohmann::json>{}))
            if (field(entry, "kind") == "start" && field(entry, "image") == kWorker && entry.value("elevated", false))
                out.push_back(entry);
        return out;
    }
    // The command lines of the workers started so far.
    static std::vector<std::string> worker_command_lines() {
        std::vector<std::string> out;
        for (const auto& entry : worker_starts()) out.push_back(field(entry, "command_line"));
        return out;
    }

    static std::vector<std::uint32_t> worker_pids() {
        std::vector<std::uint32_t> out;
        for (const auto& entry : worker_starts()) out.push_back(entry.value("child", 0u));
        return out;
    }

    // The pipe named to the last worker started.
    static std::string launched_pipe() {
        const auto lines = worker_command_lines();
        const auto split = lines.empty() ? std::vector<std::string>{} : cmdline::split(lines.back());
        return split.size() > 2 ? split[2] : std::string();
    }
    // The name anyone can tell: the wizard's process id alone.
    static std::string guessable_pipe() {
        return "\\\\.\\pipe\\FerntrackerSetup-" + std::to_string(win::GetCurrentProcessId());
    }

    std::optional<LinkWindow> window_;
    int scripts_ = 0;
};

WizardModel install_model(std::string folder = "C:\\Program Files\\Ferntracker") {
    WizardModel model;
    model.folder = std::move(folder);
    return model;
}

TEST(WorkerArguments, QuotedArgumentsSplitBackUnchanged) {
    const std::string cases[] = {
        "/dir",         "",          "C:\\My Apps\\",       "C:\\Program Files\\Ferntracker", "a\\\"b",
        "say \"hi\"\\", "tab\there", "\\\\server\\share\\",
    };
    for (const auto& arg : cases) {
        std::vector<std::string> line{"setup.exe"};
        push_quoted_arg(line, arg);
        std::string joined;
        for (const auto& part : line) joined += (joined.empty() ? "" : " ") + part;
        EXPECT_EQ(cmdline::split_arguments(joined), std::vector<std::string>{arg}) << arg;
    }
    std::vector<std::string> folder;
    push_quoted_arg(folder, "C:\\My Apps\\");
    EXPECT_EQ(folder[0], "\"C:\\My Apps\\\\\"");
    push_quoted_arg(folder, "");
    EXPECT_EQ(folder[1], "\"\"");
}

TEST(WorkerArguments, FeedbackValueIsRedactedInTheLog) {
    EXPECT_EQ(launch_log_line({"/uninstall", "/feedback", "eyJyZWFzb24iOiJvdGhlciJ9", "/dir", "C:\\F"}),
              "worker launch /uninstall /feedback <redacted> /dir C:\\F");
    EXPECT_EQ(launch_log_line({"/dir", "C:\\My Apps\\"}), "worker launch /dir C:\\My Apps\\");
    EXPECT_EQ(pipe_sddl("S-1-5-21-1"), "D:P(A;;GA;;;S-1-5-21-1)(A;;GA;;;BA)");
}

// Each mode's worker command line, as the machine recorded it, and the launch's log lines.
TEST_F(WorkerLink, LaunchPerModeGivesTheWorkerItsArgumentsInOrder) {
    struct Case {
        const char* name;
        WizardModel model;
        std::vector<std::string> args;  // after "/worker" and the pipe
        std::string log_line;
    };
    auto uninstall = [](bool purge, survey::SurveyReason reason, std::string text) {
        WizardModel m = install_model();
        m.uninstall = true;
        m.purge = purge;
        m.survey_reason = reason;
        m.survey_text = std::move(text);
        return m;
    };
    WizardModel downgrade = install_model();
    downgrade.allow_downgrade = true;
    const std::string other_answer = survey::encode_answer(6, "a\r\nb");
    const Case cases[] = {
        {"install, update or repair",
         install_model(),
         {"/dir", "C:\\Program Files\\Ferntracker"},
         "worker launch /dir C:\\Program Files\\Ferntracker"},
        {"folder with a blank and a trailing backslash",
         install_model("C:\\My Apps\\"),
         {"/dir", "C:\\My Apps\\"},
         "worker launch /dir C:\\My Apps\\"},
        {"downgrade",
         downgrade,
         {"/allow-downgrade", "/dir", "C:\\Program Files\\Ferntracker"},
         "worker launch /allow-downgrade /dir C:\\Program Files\\Ferntracker"},
        {"uninstall with a reason and purge",
         uninstall(true, 1, ""),
         {"/uninstall", "/purge", "/feedback", "eyJyZWFzb24iOiJwcmljZSIsInRleHQiOm51bGx9", "/dir",
          "C:\\Program Files\\Ferntracker"},
         "worker launch /uninstall /purge /feedback <redacted> /dir C:\\Program Files\\Ferntracker"},
        {"uninstall with the user's own text",
         uninstall(false, 6, "a\r\nb"),
         {"/uninstall", "/feedback", other_answer, "/dir", "C:\\Program Files\\Ferntracker"},
         "worker launch /uninstall /feedback <redacted> /dir C:\\Program Files\\Ferntracker"},
        {"uninstall skipped the survey",
         uninstall(false, survey::no_reason, "typed, then skipped"),
         {"/uninstall", "/dir", "C:\\Program Files\\Ferntracker"},
         "worker launch /uninstall /dir C:\\Program Files\\Ferntracker"},
    };
    EXPECT_EQ(other_answer, "eyJyZWFzb24iOiJvdGhlciIsInRleHQiOiJhXG5iIn0");
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script("connect\nline STEP 0\nline DONE 0\n");
        const auto result = start(c.model);
        ASSERT_EQ(result.outcome, LaunchOutcome::started) << result.error;
        EXPECT_EQ(until_final(), (std::vector{step(SetupStep::backup), done(false)}));
        const auto lines = worker_command_lines();
        ASSERT_EQ(lines.size(), ++n);
        auto expected = c.args;
        expected.insert(expected.begin(), {"/worker", launched_pipe()});
        const auto split = cmdline::split(lines.back());
        ASSERT_FALSE(split.empty());
        EXPECT_EQ(split[0], kWorker);
        EXPECT_EQ(std::vector<std::string>(split.begin() + 1, split.end()), expected);
        EXPECT_TRUE(logged(c.log_line)) << c.log_line;
    }
    for (const auto& m : log_messages()) EXPECT_EQ(m.find("eyJ"), std::string::npos) << m;
    // The pipe was made for the user and Administrators alone, and for clients of this machine.
    const auto journal = machine::read_journal().value();
    int pipes = 0;
    for (const auto& entry : journal) {
        if (field(entry, "kind") == "pipe") {
            ++pipes;
            EXPECT_EQ(field(entry, "sddl"), pipe_sddl(user_sid()));
            EXPECT_EQ(entry.value("reject_remote_clients", false), true);
        }
    }
    EXPECT_GT(pipes, 0);
    EXPECT_TRUE(logged("worker Started"));
    EXPECT_TRUE(logged("worker pipe end with DONE"));
}

// What fails before the worker runs, and a launch after each that succeeds.
TEST_F(WorkerLink, FailedLaunchesAndALaunchAfterThem) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        LaunchOutcome outcome;
        std::string error;
    };
    const Case cases[] = {
        {"elevation declined",
         [] { ASSERT_TRUE(machine::update_settings([](nlohmann::json& s) { s["consent"] = "decline"; }).ok()); },
         LaunchOutcome::refused, ""},
        {"pipe",
         [] {
             ASSERT_TRUE(machine::add_fault({{"op", "pipe"}, {"match", "*"}, {"error", 5}, {"times", 1}}).ok());
         },
         LaunchOutcome::failed, "creating the worker pipe: Access is denied."},
        {"user SID", [] { win::inject_failure("GetTokenInformation", win::ERROR_ACCESS_DENIED, -1); },
         LaunchOutcome::failed, "the user's SID: Access is denied."},
        {"own path", [] { win::inject_failure("GetModuleFileNameW", win::ERROR_FILE_NOT_FOUND, -1); },
         LaunchOutcome::failed, "the setup program's own path: The system cannot find the file specified."},
        {"security descriptor",
         [] {
             win::inject_failure("ConvertStringSecurityDescriptorToSecurityDescriptorW", win::ERROR_INVALID_PARAMETER,
                                 -1);
         },
         LaunchOutcome::failed, "the worker pipe's access list: The parameter is incorrect."},
        {"worker program",
         [] {
             ASSERT_TRUE(
                 machine::add_fault({{"op", "exec"}, {"match", "*worker.exe"}, {"error", 2}, {"times", 1}}).ok());
         },
         LaunchOutcome::failed, "starting the worker: The system cannot find the file specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto before = worker_command_lines().size();
        const auto result = start(install_model());
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.error.find(c.error), 0u) << result.error;
        EXPECT_FALSE(queue().launch_in_flight().has_value());
        EXPECT_EQ(worker_command_lines().size(), before);
        EXPECT_TRUE(logged(c.outcome == LaunchOutcome::refused ? std::string("worker Refused")
                                                               : "worker Failed " + result.error));
        win::clear_injected_failures();
        ASSERT_TRUE(machine::update_settings([](nlohmann::json& s) { s["consent"] = "accept"; }).ok());
        // The failed launch left nothing behind: the next one runs.
        script("connect\nline DONE 1\n");
        ASSERT_EQ(start(install_model()).outcome, LaunchOutcome::started);
        EXPECT_EQ(until_final(), (std::vector{done(true)}));
    }
}

// The pipe's name cannot be made first: past the process id it holds 128 random bits, new for each
// launch, so a server holding the name anyone can tell keeps no worker from starting.
TEST_F(WorkerLink, NameOfTheProcessIdHeldByAnotherServerStopsNoLaunch) {
    auto squatter = win::CreateNamedPipeW(guessable_pipe(), win::PIPE_ACCESS_INBOUND, 0, 1, 0, 4096);
    ASSERT_TRUE(squatter.ok());
    std::set<std::string> names;
    for (int i = 0; i < 2; ++i) {
        script("connect\nline DONE 0\n");
        const auto result = start(install_model());
        ASSERT_EQ(result.outcome, LaunchOutcome::started) << result.error;
        EXPECT_EQ(until_final(), std::vector{done(false)});
        const std::string name = launched_pipe();
        ASSERT_EQ(name.size(), guessable_pipe().size() + 1 + 32) << name;
        EXPECT_EQ(name.substr(0, guessable_pipe().size() + 1), guessable_pipe() + "-");
        EXPECT_TRUE(main::is_worker_pipe_path(name)) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 2u) << "each launch draws a new name";
}

TEST_F(WorkerLink, WorkerThatNeverConnectsIsReleasedByTheWatcher) {
    script("exit 2\n");
    ASSERT_EQ(start(install_model()).outcome, LaunchOutcome::started);
    EXPECT_EQ(until_final(), std::vector{gone()});
    EXPECT_TRUE(logged("worker pipe end without DONE, started false"));
}

TEST_F(WorkerLink, StreamEndingAfterAStepWaitsForTheWorkersEnd) {
    // The worker closes its pipe after a step yet runs on until it is let go.
    script("connect\nline STEP 0\nline STEP 2\nclose\nwait C:\\Work\\go\nexit 0\n");
    ASSERT_EQ(start(install_model()).outcome, LaunchOutcome::started);
    EXPECT_EQ(take_events(2), (std::vector{step(SetupStep::backup), step(SetupStep::stop)}));
    wait_logged("worker pipe end without DONE, started true");
    pump();
    EXPECT_TRUE(queue().take().empty());
    EXPECT_FALSE(queue().worker_ended());
    put_file("C:\\Work\\go", "go");
    EXPECT_EQ(until_final(), std::vector{stopped_at(SetupStep::stop)});
}

TEST_F(WorkerLink, WorkerKilledAfterAStepStopsAtThatStep) {
    script("connect\nline STEP 3\nwait C:\\Work\\never\n");
    ASSERT_EQ(start(install_model()).outcome, LaunchOutcome::started);
    EXPECT_EQ(take_events(1), std::vector{step(SetupStep::copy)});
    const auto running = win::CreateToolhelp32Snapshot().value();
    for (const auto& p : running) {
        if (p.image_path == kWorker) machine::kill_process(p.pid);
    }
    EXPECT_EQ(until_final(), std::vector{stopped_at(SetupStep::copy)});
}

// Another program of the user connects first and claims success: it is disconnected unheard, and
// the worker that connects after it is heard.
TEST_F(WorkerLink, ImpostorIsDisconnectedAndTheWorkerHeard) {
    script("wait C:\\Work\\go\nconnect\nline STEP 0\nline DONE 1\n");
    ASSERT_EQ(start(install_model()).outcome, LaunchOutcome::started);
    auto impostor = win::CreateProcessW(kWorker, cmdline::build({kWorker, "impostor", launched_pipe(), "DONE 0"}), 0);
    ASSERT_TRUE(impostor.ok());
    ASSERT_EQ(win::WaitForSingleObject(*impostor, win::INFINITE).value(), win::WAIT_OBJECT_0);
    EXPECT_EQ(win::GetExitCodeProcess(*impostor).value(), 0u);
    wait_logged("worker pipe client " + std::to_string(impostor->pid()) + " is not the worker, disconnected");
    pump();
    EXPECT_TRUE(queue().take().empty());
    put_file("C:\\Work\\go", "go");
    EXPECT_EQ(until_final(), (std::vector{step(SetupStep::backup), done(true)}));
}

// A second standard user of the machine, beside the one who runs the wizard.
class WorkerLinkBesideAnotherUser : public WorkerLink {
protected:
    static constexpr const char* other_sid = "S-1-5-21-1000-1000-1000-1002";
    machine::MachineSpec spec() const override {
        machine::MachineSpec s;
        s.users.push_back({"other", other_sid});
        return s;
    }
};

// The worker pipe's list names the wizard's user and the administrators: another standard user's
// program is refused at the open, for writing and for reading (not merely turned away by the
// wizard once connected), and the elevated worker is let in and heard.
TEST_F(WorkerLinkBesideAnotherUser, AnotherUserCannotOpenTheWorkerPipeAndTheElevatedWorkerCan) {
    script("wait C:\\Work\\go\nconnect\nline STEP 0\nline DONE 0\n");
    ASSERT_EQ(start(install_model()).outcome, LaunchOutcome::started);
    const std::string pipe = launched_pipe();
    run_as(other_sid, false);
    for (const std::uint32_t access : {win::GENERIC_WRITE, win::GENERIC_READ}) {
        auto opened = win::CreateFileW(pipe, access, 0, win::OPEN_EXISTING);
        EXPECT_EQ(opened ? 0u : opened.error().win32_code().value_or(0), win::ERROR_ACCESS_DENIED) << access;
    }
    run_as_user(false);
    put_file("C:\\Work\\go", "go");
    EXPECT_EQ(until_final(), (std::vector{step(SetupStep::backup), done(false)}));
    for (const auto& m : log_messages()) EXPECT_EQ(m.find("is not the worker"), std::string::npos) << m;
}

// A worker that outlives its launch ends while the next launch waits for its own worker on a pipe
// of the same name: that launch goes on undisturbed and hears only its worker.
TEST_F(WorkerLink, WorkerOfAnEarlierLaunchDoesNotEndTheNext) {
    script("connect\nline DONE 0\nclose\nwait C:\\Work\\first-go\nexit 0\n");
    ASSERT_EQ(start(install_model()).outcome, LaunchOutcome::started);
    EXPECT_EQ(until_final(), std::vector{done(false)});
    auto first = win::OpenProcess(win::SYNCHRONIZE, worker_pids().at(0));
    ASSERT_TRUE(first.ok());
    script("wait C:\\Work\\second-go\nconnect\nline STEP 4\nline DONE 1\n");
    const auto second = start(install_model());
    ASSERT_EQ(second.outcome, LaunchOutcome::started);
    EXPECT_EQ(queue().launch_in_flight(), second.launch);
    put_file("C:\\Work\\first-go", "go");
    ASSERT_EQ(win::WaitForSingleObject(*first, win::INFINITE).value(), win::WAIT_OBJECT_0);
    put_file("C:\\Work\\second-go", "go");
    EXPECT_EQ(until_final(), (std::vector{step(SetupStep::start), done(true)}));
    for (const auto& m : log_messages()) EXPECT_EQ(m.find("is not the worker"), std::string::npos) << m;
}

// Every wake-up post fails for a while (a full message queue): nothing is lost, the final
// event's wake-up is tried again until it goes through.
TEST_F(WorkerLink, FailingWakeUpsStillDeliverEveryEvent) {
    script(
        "connect\nline STEP 0\nline STEP 1\nline STEP 2\nline STEP 3\nline STEP 4\nline STEP 5\nline STEP 6\nline DONE "
        "0\n");
    win::inject_failure("PostMessageW", win::ERROR_NOT_ENOUGH_QUOTA, 12);
    ASSERT_EQ(start(install_model()).outcome, LaunchOutcome::started);
    EXPECT_EQ(
        until_final(),
        (std::vector{step(SetupStep::backup), step(SetupStep::close), step(SetupStep::stop), step(SetupStep::copy),
                     step(SetupStep::start), step(SetupStep::menu), step(SetupStep::finish), done(false)}));
}

// Wake-ups to a window that is gone end the retrying: nobody is left to take the events.
TEST_F(WorkerLink, WakeUpsStopWhenTheWindowIsGone) {
    EventQueue queue;
    const auto launch = queue.begin_launch();
    auto other = win::CreateWindowExW(0, "WorkerLinkTest", "gone", win::WS_POPUP, 0, 0, 10, 10);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(queue.push(launch, step(SetupStep::backup), *other), Wake::delivered);
    // One wake-up is pending: no second post.
    EXPECT_EQ(queue.push(launch, step(SetupStep::close), *other), Wake::delivered);
    ASSERT_TRUE(win::DestroyWindow(*other).ok());
    EXPECT_EQ(queue.take(), (std::vector{step(SetupStep::backup), step(SetupStep::close)}));
    EXPECT_EQ(queue.push(launch, done(false), *other), Wake::window_gone);
    win::inject_failure("PostMessageW", win::ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_EQ(queue.wake(window_->hwnd), Wake::failed);
    EXPECT_EQ(queue.wake(window_->hwnd), Wake::delivered);
    EXPECT_EQ(queue.take(), std::vector{done(false)});
}

// A forged wake-up, or events of a launch no longer in flight, change nothing.
TEST(WorkerEventQueue, OnlyTheLaunchInFlightIsHeard) {
    EventQueue queue;
    EXPECT_TRUE(queue.take().empty());
    const auto first = queue.begin_launch();
    (void)queue.push(first, step(SetupStep::backup), 0);
    const auto second = queue.begin_launch();
    (void)queue.push(first, done(true), 0);
    (void)queue.push(second, step(SetupStep::close), 0);
    queue.mark_worker_ended(first);
    EXPECT_FALSE(queue.worker_ended());
    EXPECT_EQ(queue.take(), std::vector{step(SetupStep::close)});
    (void)queue.push(second, gone(), 0);
    (void)queue.push(second, step(SetupStep::stop), 0);
    queue.mark_worker_ended(second);
    EXPECT_TRUE(queue.worker_ended());
    EXPECT_EQ(queue.take(), std::vector{gone()});
    EXPECT_FALSE(queue.launch_in_flight().has_value());
    (void)queue.push(second, done(false), 0);
    EXPECT_TRUE(queue.take().empty());
}

}  // namespace
}  // namespace ft::worker
