// The setup window's flows end to end: the program's interactive role runs in this process as the
// signed-in user on a fresh machine, the elevated worker is the real setup program started through
// the elevation prompt, and the test clicks the window's elements through the scripted input
// driver (or, once, works it through the UI Automation test client alone), waits for each page
// and checks the final page, the exit code and the machine.
#include "core/i18n/languages.h"
#include "core/i18n/message.h"
#include "ds/uia_client.h"
#include "e2e/e2e_machine.h"
#include "plat/clipboard.h"
#include "plat/mutex.h"
#include "plat/uia/uia.h"
#include "plat/window.h"
#include "setup/main.h"
#include "setup/secure_folder.h"
#include "setup/wizard/host.h"
#include "setup/window_thread.h"
#include "setup/worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <tuple>

namespace ft::e2e {
namespace {

using wizard::PageKind;

class WizardFlow : public SetupMachine, protected wizard::testing::WindowThread<main::ExitCode> {
protected:
    void SetUp() override {
        SetupMachine::SetUp();
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", "100").ok());
        // This process plays the setup program the user started: the worker is that program again.
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_IMAGE", setup_exe).ok());
        script_input();
    }
    void TearDown() override {
        close_window();
        (void)win::SetEnvironmentVariableW("FT_IMAGE", std::nullopt);
        (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", std::nullopt);
        SetupMachine::TearDown();
    }

    // Runs the interactive role on a thread of its own, as the program does with `request`.
    void open(main::JobRequest request = {}) {
        open_window([request] { return main::run_interactive(request); });
    }
    PageKind page() {
        return on_state([](wizard::host::WizardState& s) { return s.model.page.kind; });
    }
    // Waits until the worker's events moved the window to `kind`.
    void wait_for(PageKind kind) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (page() != kind) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "still on page " << static_cast<int>(page()) << ", waiting for "
                              << static_cast<int>(kind);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        drive.wait_idle();
    }

    // Clicks the centre of the node `pick` chooses in the shown tree, in screen pixels.
    void click_node(const std::function<std::optional<std::uint32_t>(wizard::host::WizardState&)>& pick,
                    std::string_view what) {
        const auto point = on_state([&](wizard::host::WizardState& s) -> std::optional<win::POINT> {
            const auto node = pick(s);
            if (!node || *node >= s.host->tree->size()) return std::nullopt;
            const ds::Rect r = s.host->tree->at(*node).rect;
            const float scale = static_cast<float>(s.host->environment.dpi) / 96.0f;
            win::POINT p{static_cast<std::int32_t>((r.x + r.w / 2) * scale),
                         static_cast<std::int32_t>((r.y + r.h / 2) * scale)};
            if (!win::ClientToScreen(window, p)) return std::nullopt;
            return p;
        });
        ASSERT_TRUE(point) << "no element " << what;
        drive.click(point->x, point->y);
        drive.wait_idle();
    }
    void click(std::string_view id) {
        click_node(
            [id](wizard::host::WizardState& s) -> std::optional<std::uint32_t> {
                const ds::Tree& t = *s.host->tree;
                for (std::uint32_t i = 0; i < t.size(); ++i)
                    if (t.at(i).key && *t.at(i).key == id && !t.at(i).hidden) return i;
                return std::nullopt;
            },
            id);
    }

    static bool run_value_present() {
        auto key = win::RegOpenKeyExW(win::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                      win::KEY_READ);
        return key && win::RegQueryValueExW(*key, "FerntrackerUI").ok();
    }
    // The first line of the window's logs starting with `prefix`.
    static std::optional<std::string> logged(std::string_view prefix) {
        for (const std::string& log : {machine_log(), user_log()})
            for (const auto& line : messages(log))
                if (line.rfind(prefix, 0) == 0) return line;
        return std::nullopt;
    }
    void install_silently() {
        ASSERT_EQ(run("/silent", user(true)), 0u);
        // The app's settings, written as an administrator.
        run_as_user(true);
        put_file(std::string(data_dir) + "\\config.toml", "[tray]\n");
        run_as_user(false);
    }
    // Another version registered, as an administrator changes it.
    void registered_version(std::string_view v) {
        run_as_user(true);
        set_version(v);
        run_as_user(false);
    }
    static constexpr const char* data_dir = "C:\\ProgramData\\Ferntracker";

    // The error page's step, message and put-back flag.
    std::tuple<SetupStep, std::string, bool> error_page() {
        return on_state([](wizard::host::WizardState& s) {
            return std::tuple{s.model.page.step, s.model.page.message, s.model.page.put_back};
        });
    }
    // The text on the machine's clipboard.
    static std::string clipboard_text() {
        if (!win::OpenClipboard(0)) return "(the clipboard does not open)";
        std::string out = "(no text)";
        if (auto block = win::GetClipboardData(win::CF_UNICODETEXT)) {
            out = text::from_wide(std::u16string_view(static_cast<const char16_t*>(win::GlobalLock(*block))));
            (void)win::GlobalUnlock(*block);
        }
        (void)win::CloseClipboard();
        return out;
    }
};

TEST_F(WizardFlow, FreshInstallThenCloseStartsTheApp) {
    open();
    ASSERT_EQ(page(), PageKind::install);
    click("btn-install");
    wait_for(PageKind::done);
    for (const auto& file : seven) EXPECT_TRUE(fs::exists(std::string(install_dir) + "\\" + file)) << file;
    EXPECT_EQ(version(), "1.1.8");
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    EXPECT_FALSE(app_started());
    click("btn-done");
    EXPECT_EQ(finished(), main::ExitCode::success);
    EXPECT_TRUE(app_started());
    // The window's log (the user's own until the worker made the machine's) tells of the launch.
    EXPECT_TRUE(logged("worker launch /dir ").has_value());
    EXPECT_TRUE(logged("worker Started").has_value());
}

#ifdef FT_FTSIM
// As the README tells it: an older version seeded with `ftsim reg`, the interface language chosen
// with `ftsim language`, then the update page in that language takes the install to this version.
TEST_F(WizardFlow, UpdateOverAnOlderVersionSeededByTheMachineToolInFrench) {
    // The machine tool as a person at the machine runs it, not as a program of the machine (this
    // process itself plays the signed-in user); true when it ended with 0.
    const auto ftsim = [this](const std::string& args) {
        const std::string command =
            "env -u FT_SID -u FT_ELEVATED '" FT_FTSIM "' --machine '" + machine_folder() + "' " + args + " > /dev/null";
        return std::system(command.c_str()) == 0;
    };
    install_silently();
    ASSERT_TRUE(ftsim("reg set 'HKLM\\SOFTWARE\\Ferntracker' Version 1.0.0"));
    ASSERT_TRUE(ftsim("language fr-FR en-US"));
    open();
    ASSERT_EQ(page(), PageKind::update);
    const auto shown = on_state([](wizard::host::WizardState& s) {
        const ds::Tree& t = *s.host->tree;
        std::string label;
        for (std::uint32_t i = 0; i < t.size(); ++i)
            if (t.at(i).key && *t.at(i).key == "btn-update")
                for (std::uint32_t d : t.descendants(i))
                    if (label.empty()) label = i18n::resolve_text(t.at(d).text);
        return std::pair{std::string(i18n::language_code(i18n::current_language.load())), label};
    });
    EXPECT_EQ(shown.first, "fr");
    EXPECT_EQ(shown.second, "Mettre \xC3\xA0 jour");
    click("btn-update");
    wait_for(PageKind::done);
    EXPECT_EQ(version(), "1.1.8");
    click("btn-done");
    EXPECT_EQ(finished(), main::ExitCode::success);
    i18n::write_current_language(i18n::ENGLISH);
}
#endif

// A pipe made first under the name anyone can tell (the window's process id) keeps no worker out:
// the window's pipe carries a random part past it, and the install runs.
TEST_F(WizardFlow, PipeNameMadeFirstKeepsNoWorkerOut) {
    auto squatter = win::CreateNamedPipeW("\\\\.\\pipe\\FerntrackerSetup-" + std::to_string(win::GetCurrentProcessId()),
                                          win::PIPE_ACCESS_INBOUND, 0, 1, 0, 4096);
    ASSERT_TRUE(squatter.ok());
    open();
    ASSERT_EQ(page(), PageKind::install);
    click("btn-install");
    ASSERT_TRUE(logged("worker Started").has_value()) << logged("worker Failed ").value_or("");
    wait_for(PageKind::done);
    EXPECT_EQ(version(), "1.1.8");
    click("btn-done");
    EXPECT_EQ(finished(), main::ExitCode::success);
}

TEST_F(WizardFlow, UpdateOverAnOlderVersion) {
    install_silently();
    registered_version("1.0.0");
    open();
    ASSERT_EQ(page(), PageKind::update);
    click("btn-update");
    wait_for(PageKind::done);
    EXPECT_EQ(version(), "1.1.8");
    click("btn-done");
    EXPECT_EQ(finished(), main::ExitCode::success);
}

// The window holds the setup mutex for the rest of its process, as the program does: one window
// per test.
TEST_F(WizardFlow, RepairPutsBackAMissingFile) {
    install_silently();
    run_as_user(true);
    ASSERT_TRUE(win::DeleteFileW(std::string(install_dir) + "\\FerntrackerShell.dll").ok());
    run_as_user(false);
    open();
    ASSERT_EQ(page(), PageKind::repair);
    click("btn-repair");
    wait_for(PageKind::done);
    EXPECT_TRUE(fs::exists(std::string(install_dir) + "\\FerntrackerShell.dll"));
    click("btn-done");
    EXPECT_EQ(finished(), main::ExitCode::success);
}

TEST_F(WizardFlow, DowngradeThroughInstallAnyway) {
    install_silently();
    registered_version("9.0.0");
    open();
    ASSERT_EQ(page(), PageKind::downgrade);
    click("btn-anyway");
    wait_for(PageKind::done);
    EXPECT_EQ(version(), "1.1.8");
    click("btn-done");
    EXPECT_EQ(finished(), main::ExitCode::success);
}

// Uninstall with a reason or with Skip, the data kept or purged.
class UninstallFlow : public WizardFlow, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(UninstallFlow, RemovesTheProductAndKeepsDataUnlessPurged) {
    const auto [with_reason, purge] = GetParam();
    install_silently();
    main::JobRequest request;
    request.uninstall = true;
    open(request);
    ASSERT_EQ(page(), PageKind::survey);
    if (with_reason) {
        // The first reason of the group; Next is enabled with it.
        click_node(
            [](wizard::host::WizardState& s) -> std::optional<std::uint32_t> {
                const ds::Node& group = s.host->tree->at(s.pages.reasons);
                if (group.children.empty()) return std::nullopt;
                return group.children.front();
            },
            "first reason");
        click("btn-sv-next");
    } else {
        click("btn-sv-skip");
    }
    ASSERT_EQ(page(), PageKind::uninstall_confirm);
    if (purge) click("cb-purge");
    EXPECT_EQ(on_state([](wizard::host::WizardState& s) { return s.model.purge; }), purge);
    click("btn-remove");
    wait_for(PageKind::uninstalled);
    EXPECT_FALSE(version().has_value());
    EXPECT_FALSE(fs::exists(std::string(install_dir) + "\\FerntrackerUI.exe"));
    EXPECT_EQ(fs::exists(std::string(data_dir) + "\\config.toml"), !purge);
    EXPECT_EQ(fs::exists(data_dir), !purge);
    EXPECT_EQ(on_state([](wizard::host::WizardState& s) { return s.model.page.data_kept; }), !purge);
    // The worker's arguments as logged: the survey answer, when there is one, redacted.
    const std::string launch = logged("worker launch ").value_or("");
    EXPECT_NE(launch.find("/uninstall"), std::string::npos) << launch;
    EXPECT_EQ(launch.find("/purge") != std::string::npos, purge) << launch;
    EXPECT_EQ(launch.find("/feedback <redacted>") != std::string::npos, with_reason) << launch;
    click("btn-un-close");
    EXPECT_EQ(finished(), main::ExitCode::success);
    EXPECT_FALSE(run_value_present());
}

INSTANTIATE_TEST_SUITE_P(ReasonAndPurge, UninstallFlow, ::testing::Combine(::testing::Bool(), ::testing::Bool()));

TEST_F(WizardFlow, AnotherSetupRunningChangesNothing) {
    // The setup mutex as an elevated setup holds it while it runs.
    const auto descriptor =
        engine::admins_only_descriptor(win::MUTEX_ALL_ACCESS, win::READ_CONTROL | win::MUTANT_QUERY_STATE);
    run_as_user(true);
    auto held = win::CreateMutexW(main::setup_mutex_name, true, &descriptor);
    run_as_user(false);
    ASSERT_TRUE(held.ok());
    open();
    ASSERT_EQ(page(), PageKind::another_running);
    click("btn-run-close");
    EXPECT_EQ(finished(), main::ExitCode::success);
    EXPECT_FALSE(version().has_value());
    EXPECT_FALSE(fs::exists(install_dir));
}

TEST_F(WizardFlow, WindowsTooOldEndsWithItsCode) {
    ASSERT_TRUE(machine::update_settings([](nlohmann::json& s) { s["build"] = 17000; }).ok());
    open();
    ASSERT_EQ(page(), PageKind::windows_too_old);
    click("btn-too-old-close");
    EXPECT_EQ(finished(), main::ExitCode::windows_too_old);
    EXPECT_FALSE(fs::exists(install_dir));
}

TEST_F(WizardFlow, DeclinedConsentShowsTheRightsNoticeThenASecondInstallSucceeds) {
    ASSERT_TRUE(machine::update_settings([](nlohmann::json& s) { s["consent"] = "decline"; }).ok());
    open();
    click("btn-install");
    EXPECT_EQ(page(), PageKind::install);
    EXPECT_TRUE(on_state([](wizard::host::WizardState& s) { return s.model.rights_refused; }));
    EXPECT_FALSE(fs::exists(install_dir));
    ASSERT_TRUE(machine::update_settings([](nlohmann::json& s) { s["consent"] = "accept"; }).ok());
    click("btn-install");
    wait_for(PageKind::done);
    EXPECT_FALSE(on_state([](wizard::host::WizardState& s) { return s.model.rights_refused; }));
    EXPECT_EQ(version(), "1.1.8");
    click("btn-done");
    EXPECT_EQ(finished(), main::ExitCode::success);
}

TEST_F(WizardFlow, DeclinedConsentOnTheUninstallConfirmationLeavesThePage) {
    install_silently();
    ASSERT_TRUE(machine::update_settings([](nlohmann::json& s) { s["consent"] = "decline"; }).ok());
    main::JobRequest request;
    request.uninstall = true;
    open(request);
    click("btn-sv-skip");
    ASSERT_EQ(page(), PageKind::uninstall_confirm);
    click("btn-remove");
    EXPECT_EQ(page(), PageKind::uninstall_confirm);
    EXPECT_EQ(version(), "1.1.8");
    click("btn-un-cancel");
    EXPECT_EQ(finished(), main::ExitCode::success);
}

// The error page's message names the call that failed and its path, on the page, in "Copy
// details" and in the log; a failed fresh install leaves nothing of the product behind.
TEST_F(WizardFlow, AFailingStepShowsTheErrorPageAndCopiesItsDetails) {
    ASSERT_TRUE(machine::add_fault(
                    {{"op", "create"}, {"match", "C:\\Program Files\\Ferntracker\\*FerntrackerUI.exe*"}, {"error", 5}})
                    .ok());
    open();
    click("btn-install");
    wait_for(PageKind::error);
    const auto [step, message, put_back] = error_page();
    const std::string expected =
        "creating C:\\Program Files\\Ferntracker\\.new\\FerntrackerUI.exe: Access is denied. (os error 5)";
    EXPECT_EQ(step, SetupStep::copy);
    EXPECT_EQ(message, expected);
    EXPECT_FALSE(put_back);
    // Nothing of the product stays after the failed fresh install.
    EXPECT_FALSE(version().has_value());
    EXPECT_FALSE(fs::exists(std::string(install_dir) + "\\FerntrackerUI.exe"));
    click("btn-err-copy");
    EXPECT_EQ(clipboard_text(), "Setup stopped at: Copying files\r\n" + expected + "\r\nFerntracker Setup 1.1.8");
    // All it made is gone, so the log says it was rolled back; the page speaks of no earlier version.
    EXPECT_EQ(logged("failed at "), "failed at setup.step.copy.label (rolled back: true): " + expected);
    click("btn-err-close");
    EXPECT_EQ(finished(), main::ExitCode::success);
}

// An update whose old file cannot be moved aside (something refuses the rename, past the retries):
// the message says which file, and the previous version, put back, is spoken of.
TEST_F(WizardFlow, AFileThatCannotBeMovedAsideIsNamedAndTheUpdateIsPutBack) {
    install_silently();
    registered_version("1.0.0");
    const std::string ui = std::string(install_dir) + "\\FerntrackerUI.exe";
    ASSERT_TRUE(machine::add_fault({{"op", "rename"}, {"match", ui}, {"error", 32}}).ok());
    open();
    ASSERT_EQ(page(), PageKind::update);
    click("btn-update");
    wait_for(PageKind::error);
    const auto [step, message, put_back] = error_page();
    const std::string expected = "renaming " + ui +
        " to FerntrackerUI.exe.old: The process cannot access the file because "
        "it is being used by another process. (os error 32)";
    EXPECT_EQ(step, SetupStep::copy);
    EXPECT_EQ(message, expected);
    EXPECT_TRUE(put_back);
    click("btn-err-copy");
    EXPECT_EQ(clipboard_text(),
              "Setup stopped at: Copying files\r\n" + expected +
                  "\r\nYour previous version was put back.\r\nFerntracker Setup 1.1.8");
    EXPECT_EQ(logged("failed at "), "failed at setup.step.copy.label (rolled back: true): " + expected);
    click("btn-err-close");
    EXPECT_EQ(finished(), main::ExitCode::success);
}

// A program of the user's holds a product file open without delete sharing: the update, or the
// uninstall, stops before it changes anything, and its error page names the file and the program
// to close.
struct HeldFileCase {
    const char* name;
    bool uninstall;
    const char* button;
    const char* stopped_at;
    const char* what;
};
void PrintTo(const HeldFileCase& c, std::ostream* out) { *out << c.name; }

class HeldFileFlow : public WizardFlow, public ::testing::WithParamInterface<HeldFileCase> {};

TEST_P(HeldFileFlow, TheErrorPageNamesTheFileAndTheProgramHoldingIt) {
    const HeldFileCase& c = GetParam();
    const std::string ui = std::string(install_dir) + "\\FerntrackerUI.exe";
    install_silently();
    registered_version("1.0.0");
    ASSERT_TRUE(machine::add_fault({{"op", "create"}, {"match", user_log()}, {"pause", "held"}, {"times", 1}}).ok());
    auto holder = start(helper_exe, "hold \"" + ui + "\" read", user(false));
    ASSERT_TRUE(machine::wait_for_pause("held", 60'000).ok()) << "the program never held the file";

    main::JobRequest request;
    request.uninstall = c.uninstall;
    open(request);
    if (c.uninstall) {
        ASSERT_EQ(page(), PageKind::survey);
        click("btn-sv-skip");
        ASSERT_EQ(page(), PageKind::uninstall_confirm);
    } else {
        ASSERT_EQ(page(), PageKind::update);
    }
    click(c.button);
    wait_for(PageKind::error);
    const auto [step, message, put_back] = error_page();
    const std::string expected = std::string("Ferntracker's files cannot be ") + c.what +
        " while another program holds one open: " + ui + " is open in " + helper_exe + " (process " +
        std::to_string(holder.pid()) + ")";
    EXPECT_EQ(step, c.uninstall ? SetupStep::remove : SetupStep::backup);
    EXPECT_EQ(message, expected);
    EXPECT_FALSE(put_back);
    click("btn-err-copy");
    EXPECT_EQ(clipboard_text(),
              std::string("Setup stopped at: ") + c.stopped_at + "\r\n" + expected + "\r\nFerntracker Setup 1.1.8");
    click("btn-err-close");
    EXPECT_EQ(finished(), main::ExitCode::success);

    ASSERT_TRUE(machine::release_pause("held").ok());
    EXPECT_EQ(exit_code(holder), 0u);
    EXPECT_EQ(version(), "1.0.0");
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, HeldFileFlow,
    ::testing::Values(HeldFileCase{"Update", false, "btn-update", "Backing up your settings", "replaced"},
                      HeldFileCase{"Uninstall", true, "btn-remove", "Removing Ferntracker", "removed"}),
    [](const ::testing::TestParamInfo<HeldFileCase>& info) { return std::string(info.param.name); });

// A fresh install that fails after its files were in place: the engine takes them out again and
// counts that as put back, but there was no previous version, so neither the page nor its details
// speak of one.
TEST_F(WizardFlow, AFailedFreshInstallSpeaksOfNoPreviousVersion) {
    ASSERT_TRUE(
        machine::add_fault({{"op", "exec"}, {"match", "C:\\Program Files\\Ferntracker\\Ferntracker.exe"}, {"exit", 1}})
            .ok());
    open();
    click("btn-install");
    wait_for(PageKind::error);
    const auto [step, message, put_back] = error_page();
    const std::string expected = "C:\\Program Files\\Ferntracker\\Ferntracker.exe --register exited with exit code: 1";
    EXPECT_EQ(step, SetupStep::menu);
    EXPECT_EQ(message, expected);
    EXPECT_FALSE(put_back);
    EXPECT_EQ(logged("failed at "), "failed at setup.step.menu.label (rolled back: true): " + expected);
    click("btn-err-copy");
    EXPECT_EQ(clipboard_text(),
              "Setup stopped at: Adding the menu item\r\n" + expected + "\r\nFerntracker Setup 1.1.8");
    EXPECT_FALSE(version().has_value());
    click("btn-err-close");
    EXPECT_EQ(finished(), main::ExitCode::success);
    EXPECT_FALSE(app_started());
}

// The worker ends at its start, before it connected or reached a step: the start page comes back
// with the worker-failed notice, and the next Install goes through.
TEST_F(WizardFlow, AWorkerGoneBeforeItsFirstStepGivesTheNoticeThenInstallSucceeds) {
    ASSERT_TRUE(
        machine::add_fault({{"op", "exec"}, {"match", "*Downloads\\Ferntracker-Setup.exe"}, {"exit", 3}, {"times", 1}})
            .ok());
    open();
    click("btn-install");
    wait_for(PageKind::install);
    EXPECT_TRUE(on_state([](wizard::host::WizardState& s) { return s.model.worker_failed; }));
    EXPECT_FALSE(version().has_value());
    click("btn-install");
    wait_for(PageKind::done);
    EXPECT_FALSE(on_state([](wizard::host::WizardState& s) { return s.model.worker_failed; }));
    EXPECT_EQ(version(), "1.1.8");
    click("btn-done");
    EXPECT_EQ(finished(), main::ExitCode::success);
}

// The worker dies (a crash, a kill) in its copy step: the window shows the error page at that
// step. The machine is left as a power cut there would leave it; once it has restarted, its
// finish task makes the install whole.
TEST_F(WizardFlow, AWorkerKilledAfterAStepShowsTheErrorAndARestartMakesTheMachineWhole) {
    ASSERT_TRUE(
        machine::add_fault(
            {{"op", "create"}, {"match", "C:\\Program Files\\Ferntracker\\*FerntrackerUI.exe*"}, {"pause", "copy"}})
            .ok());
    open();
    click("btn-install");
    ASSERT_TRUE(machine::wait_for_pause("copy", 60'000).ok());
    kill_elevated();
    wait_for(PageKind::error);
    const auto [step, message, put_back] = on_state([](wizard::host::WizardState& s) {
        return std::tuple{s.model.page.step, s.model.page.message, s.model.page.put_back};
    });
    EXPECT_EQ(step, SetupStep::copy);
    EXPECT_EQ(message, worker::helper_stopped_message);
    EXPECT_FALSE(put_back);
    click("btn-err-close");
    EXPECT_EQ(finished(), main::ExitCode::success);
    EXPECT_FALSE(app_started());
    EXPECT_TRUE(task_registered());

    clear_faults();
    run_as_user(true);
    EXPECT_EQ(restart_and_finish("after the killed worker"), 0);
    EXPECT_EQ(version(), "1.1.8");
    EXPECT_EQ(product_files(), seven);
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    EXPECT_FALSE(task_registered());
    EXPECT_FALSE(fs::exists("C:\\ProgramData\\Ferntracker\\resume\\install.json"));
}

// The install flow as a screen reader's user does it: the window is found and driven through the
// UI Automation test client alone, on the window's thread as a client's requests arrive there.
class WizardFlowByAutomation : public WizardFlow {
protected:
    void SetUp() override {
        WizardFlow::SetUp();
        win::uia::set_clients_listening(true);
    }
    void TearDown() override {
        WizardFlow::TearDown();
        win::uia::set_clients_listening(false);
        win::uia::clear_event_log();
    }

    // Runs a client step on the window's thread.
    template <class F>
    auto client(F fn) {
        return drive.run_on_ui([this, fn] {
            ds::testing::TestClient c(window);
            return fn(c);
        });
    }
    // Invokes the page's button of that name (not the caption's Close), found as a client finds it:
    // by its control type, name and AutomationId.
    win::uia::HRESULT invoke(std::string_view name) {
        return client([name](ds::testing::TestClient& c) {
            const ds::testing::Element button = c.find([name](const ds::testing::Element& e) {
                return e.control_type() == button_type && e.name() == name && e.automation_id().starts_with("btn-");
            });
            return button ? button.invoke() : win::uia::E_FAIL;
        });
    }
    // Waits until the client finds a text of that name.
    bool shows(std::string_view text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            if (client([text](ds::testing::TestClient& c) { return static_cast<bool>(c.by_name(text)); })) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    static constexpr std::int32_t button_type = 50000;
};

TEST_F(WizardFlowByAutomation, FreshInstallByInvoke) {
    open();
    ASSERT_EQ(invoke("Install"), win::uia::S_OK);
    ASSERT_TRUE(shows("Ferntracker is installed."));
    EXPECT_EQ(page(), PageKind::done);
    for (const auto& file : seven) EXPECT_TRUE(fs::exists(std::string(install_dir) + "\\" + file)) << file;
    EXPECT_EQ(version(), "1.1.8");
    EXPECT_EQ(service_state(), win::SERVICE_RUNNING);
    EXPECT_EQ(invoke("Close"), win::uia::S_OK);
    EXPECT_EQ(finished(), main::ExitCode::success);
    EXPECT_TRUE(app_started());
}

}  // namespace
}  // namespace ft::e2e
