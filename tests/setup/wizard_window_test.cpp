// The setup window end to end on its own thread and message loop: refusing to close on the
// progress page, each finishing action once, WM_SETUP_PREFS, a text-scale change on another
// thread, Escape, a failing GetMessageW, running without any input source, and the language
// from the user's preferred UI languages.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "plat/display.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/screen.h"
#include "plat/testing/ui_driver.h"
#include "plat/window.h"
#include "plat/file_dialog.h"
#include "plat/fs.h"
#include "setup/web.h"
#include "setup/wizard/host.h"
#include "wizard_window.h"

namespace ft::wizard {
namespace {

using testing::app_path;
using testing::model_on;
using testing::WizardWindow;

TEST_F(WizardWindow, ProgressRefusesToCloseAndDoneStartsTheAppOnce) {
    install_program(FT_APP_STANDIN, app_path);
    WizardModel m = model_on(PageKind::progress);
    start(std::move(m));
    post(win::WM_CLOSE);
    post(win::WM_KEYDOWN, win::VK_ESCAPE);
    EXPECT_TRUE(window_alive());
    // A wake-up carries nothing: a forged one with a done kind finds an empty queue.
    post(worker::WM_SETUP_WORKER, 1, 0);
    EXPECT_EQ(on_state([](host::WizardState& s) { return s.model.page.kind; }), PageKind::progress);
    queue_worker_event({worker::EventKind::done, {}, false, {}});
    drive.wait_idle();
    EXPECT_EQ(on_state([](host::WizardState& s) { return s.model.page.kind; }), PageKind::done);
    // Two closes queued before the first is handled: the finishing action runs once.
    ASSERT_TRUE(win::PostMessageW(window, win::WM_CLOSE, 0, 0));
    ASSERT_TRUE(win::PostMessageW(window, win::WM_CLOSE, 0, 0));
    EXPECT_TRUE(finished());
    EXPECT_EQ(app_starts(), 1);
}

// One window per case: the error page starts the app again only when the old version was put
// back and the app had been running.
class ErrorPageClose : public WizardWindow, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(ErrorPageClose, StartsTheAppOnlyWhenPutBackWithTheAppClosed) {
    install_program(FT_APP_STANDIN, app_path);
    const auto [put_back, app_closed] = GetParam();
    WizardModel m = model_on(PageKind::error);
    m.page.put_back = put_back;
    m.app_closed = app_closed;
    start(std::move(m));
    ASSERT_TRUE(win::PostMessageW(window, win::WM_CLOSE, 0, 0));
    EXPECT_TRUE(finished());
    EXPECT_EQ(app_starts(), put_back && app_closed ? 1 : 0);
}
INSTANTIATE_TEST_SUITE_P(Flags, ErrorPageClose,
                         ::testing::Values(std::tuple{true, true}, std::tuple{true, false}, std::tuple{false, true}));

// The uninstalled page deletes the user's Run value, and closes normally when it is missing.
class UninstalledClose : public WizardWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(UninstalledClose, DeletesTheRunValueAndClosesWithoutIt) {
    const char* run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    {
        auto key = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, run_key, 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        if (GetParam()) {
            ASSERT_TRUE(
                win::RegSetValueExW(key->key, "FerntrackerUI", win::REG_SZ, win::reg_sz("\"C:\\x.exe\" --tray")));
        }
        ASSERT_TRUE(win::RegSetValueExW(key->key, "Other", win::REG_SZ, win::reg_sz("other.exe")));
    }
    start(model_on(PageKind::uninstalled));
    ASSERT_TRUE(win::PostMessageW(window, win::WM_CLOSE, 0, 0));
    EXPECT_TRUE(finished());
    auto key = win::RegOpenKeyExW(win::HKEY_CURRENT_USER, run_key, 0, win::KEY_READ);
    ASSERT_TRUE(key);
    EXPECT_FALSE(win::RegQueryValueExW(*key, "FerntrackerUI"));
    EXPECT_TRUE(win::RegQueryValueExW(*key, "Other"));
}
INSTANTIATE_TEST_SUITE_P(RunValue, UninstalledClose, ::testing::Bool());

TEST_F(WizardWindow, PrefsMessagesTakeOnlyValuesInRange) {
    start(model_on(PageKind::install));
    struct Row {
        win::WPARAM which;
        win::LPARAM value;
        std::uint8_t theme, contrast;
        std::string_view language;
    };
    const Row rows[] = {
        {0, 7, 0, 2, "en"}, {1, 5, 0, 2, "en"}, {3, 9, 0, 2, "en"}, {3, -1, 0, 2, "en"}, {1, 2, 2, 2, "en"},
        {2, 1, 2, 1, "en"}, {2, 7, 2, 0, "en"}, {3, 3, 2, 0, "de"}, {4, 0, 2, 0, "de"},  {99, -5, 2, 0, "de"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.which) + " " + std::to_string(row.value));
        post(host::WM_SETUP_PREFS, row.which, row.value);
        EXPECT_TRUE(window_alive());
        on_state([&](host::WizardState& s) {
            EXPECT_EQ(s.theme_mode, static_cast<ds::ThemeMode>(row.theme));
            EXPECT_EQ(static_cast<std::uint8_t>(s.contrast_override), row.contrast);
            EXPECT_EQ(i18n::language_code(i18n::current_language.load()), row.language);
            if (row.contrast != 2) {
                EXPECT_EQ(s.host->environment.high_contrast, row.contrast);
            }
            return 0;
        });
    }
    // The override holds over what Windows reports.
    post(host::WM_SETUP_PREFS, 2, 1);
    post(win::WM_SETTINGCHANGE);
    EXPECT_EQ(on_state([](host::WizardState& s) { return s.host->environment.high_contrast; }), 1);
    // The page now speaks German.
    EXPECT_EQ(on_state([](host::WizardState& s) {
                  const auto line = s.host->tree->find_descendant(s.pages.page_stack, "answer-line");
                  return i18n::resolve_text(s.host->tree->at(*line).text);
              }),
              "Finden Sie heraus, welches Programm eine Datei auf diesem PC erstellt hat.");
}

TEST_F(WizardWindow, TextScaleChangeOnAnotherThreadRebuildsWider) {
    start(model_on(PageKind::install));
    const auto before = win::GetWindowRect(window);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->right - before->left, 560);
    drive.settings([](win::DisplaySettings& s) { s.text_scale = 1.5; });
    // The change handler runs on a thread of its own and only posts; the window then rebuilds.
    for (int i = 0; i < 20000; ++i) {
        const auto r = win::GetWindowRect(window);
        if (r && r->right - r->left != 560) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto after = win::GetWindowRect(window);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->right - after->left, 840);
}

// At the largest text scale the window is 1260 pixels wide: grown in place from its centred spot
// it would reach past the work area's right edge and cut off its close button. It is moved back
// inside the work area of the monitor it is on, and on a monitor narrower than that it is laid out
// at the work area's width.
TEST_F(WizardWindow, TextScaleChangeKeepsTheWindowInsideItsWorkArea) {
    struct Row {
        const char* name;
        PageKind page;
        std::optional<win::POINT> moved_to;  // where the window is put before the change
        std::int32_t width;  // its width after the change
        std::int32_t work_left;  // the left edge of its monitor's work area
    };
    const Row rows[] = {
        {"centred install page", PageKind::install, std::nullopt, 1260, 0},
        {"survey near the bottom right corner", PageKind::survey, win::POINT{1300, 600}, 1260, 0},
        {"on the second monitor", PageKind::install, win::POINT{1920 + 900, 100}, 1260, 1920},
        {"on a monitor narrower than the window", PageKind::install, win::POINT{3520 + 300, 50}, 1024, 3520},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        win::DisplaySettings display;
        display.client_area_animation = false;
        win::MonitorSetting second, third;
        second.rect = {1920, 0, 1920 + 1600, 1200};
        second.work = {1920, 0, 1920 + 1600, 1160};
        third.rect = {3520, 0, 3520 + 1024, 768};
        third.work = {3520, 0, 3520 + 1024, 768};
        display.monitors.push_back(second);
        display.monitors.push_back(third);
        ASSERT_TRUE(win::set_display_settings(display).ok());
        // The text scale's listeners hear it back at 1 before the next window opens.
        ASSERT_TRUE(win::notify_display_change().ok());
        reopen(model_on(row.page));
        if (row.moved_to)
            drive.run_on_ui([&] {
                (void)win::SetWindowPos(window, 0, row.moved_to->x, row.moved_to->y, 0, 0,
                                        win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
            });
        drive.settings([](win::DisplaySettings& s) { s.text_scale = 2.25; });
        for (int i = 0; i < 20000; ++i) {
            const auto r = win::GetWindowRect(window);
            if (r && r->right - r->left == row.width) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        drive.wait_idle();
        const auto r = win::GetWindowRect(window);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->right - r->left, row.width);
        win::MONITORINFO info{};
        ASSERT_TRUE(win::GetMonitorInfoW(win::MonitorFromWindow(window, win::MONITOR_DEFAULTTONEAREST), info));
        const win::RECT work = info.rcWork;
        EXPECT_EQ(work.left, row.work_left);
        EXPECT_GE(r->left, work.left);
        EXPECT_GE(r->top, work.top);
        EXPECT_LE(r->right, work.right);
        EXPECT_LE(r->bottom, work.bottom);
        // The close button lies wholly inside the window, and so on the screen.
        const auto [close, frame] = on_state([](host::WizardState& s) {
            return std::pair{s.host->tree->at(s.pages.close).rect, s.host->tree->at(s.pages.frame).rect};
        });
        EXPECT_GT(close.w, 0.0f);
        EXPECT_GE(close.x, 0.0f);
        EXPECT_LE(close.x + close.w, static_cast<float>(r->right - r->left));
        EXPECT_LE(frame.w, static_cast<float>(r->right - r->left));
    }
}

// The survey opens with the focus on its reason group, and the keyboard works from there: an
// arrow moves into the reasons and selects one, and the first Tab lands inside the page, on a
// reason, not on the title bar's close button.
TEST_F(WizardWindow, SurveyReasonGroupAnswersArrowsAndTabFromTheStart) {
    struct Row {
        const char* name;
        std::uint8_t vk;
        int reason;  // the option focused after the key
        bool selected;  // and whether it became the answer
    };
    const Row rows[] = {
        {"Down selects the first reason", win::VK_DOWN, 0, true},
        {"Tab lands on the first reason", win::VK_TAB, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reopen(model_on(PageKind::survey));
        const auto opened = on_state([](host::WizardState& s) {
            return std::pair{s.host->keyboard.focus, s.pages.reasons};
        });
        ASSERT_EQ(opened.first, opened.second);
        drive.keys(row.vk);
        drive.wait_idle();
        struct Seen {
            std::optional<std::uint32_t> focus, option;
            bool in_page = false, next_enabled = false;
            survey::SurveyReason reason = survey::no_reason;
        };
        const Seen seen = on_state([&](host::WizardState& s) {
            const ds::Tree& t = *s.host->tree;
            Seen out;
            out.focus = s.host->keyboard.focus;
            std::uint32_t k = 0;
            for (std::uint32_t d : t.descendants(s.pages.reasons))
                if (t.at(d).interaction && t.at(d).interaction->group == s.pages.reasons &&
                    k++ == static_cast<std::uint32_t>(row.reason))
                    out.option = d;
            for (std::optional<std::uint32_t> at = s.host->keyboard.focus; at; at = t.at(*at).parent)
                if (*at == s.pages.survey_page) out.in_page = true;
            out.next_enabled = !(t.at(s.pages.next).flags & ds::flags::DISABLED);
            out.reason = s.model.survey_reason;
            return out;
        });
        ASSERT_TRUE(seen.option);
        EXPECT_EQ(seen.focus, seen.option);
        EXPECT_TRUE(seen.in_page);
        EXPECT_EQ(seen.reason, row.selected ? static_cast<survey::SurveyReason>(row.reason) : survey::no_reason);
        EXPECT_EQ(seen.next_enabled, row.selected);
        if (row.selected) {
            // Further arrows move through the reasons.
            drive.keys(win::VK_DOWN);
            drive.wait_idle();
            EXPECT_EQ(on_state([](host::WizardState& s) { return s.model.survey_reason; }),
                      static_cast<survey::SurveyReason>(row.reason + 1));
        }
    }
}

TEST_F(WizardWindow, TermsLinkOpensTheLanguagesAddress) {
    start(model_on(PageKind::install));
    for (std::string_view code : {"en", "fr"}) {
        post(host::WM_SETUP_PREFS, 3, i18n::language_index(code));
        on_state([](host::WizardState& s) {
            s.host->events.push_back({ds::HostEventKind::Activate, *s.pages.terms_link, 0, 0});
            host::handle_events(s, 0);
            return 0;
        });
        std::string opened;
        for (const auto& line : machine::read_journal().value_or(std::vector<nlohmann::json>{}))
            if (line.value("kind", "") == "shell-execute" && line.value("verb", "") == "open")
                opened = line.value("file", "");
        EXPECT_EQ(opened, web::page_url(code, 3));
        EXPECT_NE(opened.find("/" + std::string(code) + "/terms"), std::string::npos) << opened;
    }
}

TEST_F(WizardWindow, AWorkerEventWhileThePickerIsOpenIsApplied) {
    ASSERT_TRUE(win::CreateDirectoryW("C:\\Tools"));
    win::file_dialog::hold(true);
    start(model_on(PageKind::install));
    // The picker's own loop runs on the window's thread; its answer is held back meanwhile.
    std::thread clicker([this] {
        on_state([this](host::WizardState& s) {
            s.host->events.push_back({ds::HostEventKind::Activate, *s.pages.change, 0, 0});
            host::handle_events(s, window);
            return 0;
        });
    });
    // Modal: the owner is disabled while the picker is open.
    while (win::file_dialog::shown_count() == 0 || win::IsWindowEnabled(window)) std::this_thread::yield();
    queue_worker_event({worker::EventKind::folder_refused, {}, false, {}});
    while (!on_state([](host::WizardState& s) { return s.model.folder_refused; })) std::this_thread::yield();
    win::file_dialog::push_answer(std::string("C:\\Tools"));
    clicker.join();
    win::file_dialog::hold(false);
    EXPECT_TRUE(win::IsWindowEnabled(window));
    EXPECT_EQ(on_state([](host::WizardState& s) { return s.model.folder; }), "C:\\Tools\\Ferntracker");
    // The refusal was about the folder shown before the one picked.
    EXPECT_FALSE(on_state([](host::WizardState& s) { return s.model.folder_refused; }));
}

TEST_F(WizardWindow, TheProgressPageClosesOnceTheWorkerHasEnded) {
    start(model_on(PageKind::progress));
    auto queue = on_state([](host::WizardState& s) { return s.worker_events; });
    const std::uint64_t launch = queue->begin_launch();
    post(win::WM_CLOSE);
    EXPECT_TRUE(window_alive());
    // The worker ended but its final event never came: nothing changes the machine any more.
    queue->mark_worker_ended(launch);
    ASSERT_TRUE(win::PostMessageW(window, win::WM_CLOSE, 0, 0));
    EXPECT_TRUE(finished());
    EXPECT_FALSE(window_alive());
}

TEST_F(WizardWindow, EscapeClosesOutsideTheProgressPage) {
    start(model_on(PageKind::another_running));
    ASSERT_TRUE(win::PostMessageW(window, win::WM_KEYDOWN, win::VK_ESCAPE, 0));
    EXPECT_TRUE(finished());
    EXPECT_FALSE(window_alive());
}

TEST_F(WizardWindow, AFailingGetMessageEndsTheLoopWithAnError) {
    start(model_on(PageKind::install));
    drive.run_on_ui([] { win::inject_failure("GetMessageW", 1400); });
    const Status status = finished();
    EXPECT_FALSE(status);
}

TEST_F(WizardWindow, WithoutDisplayOrInputScriptItFailsAtOnce) {
    screen::set_input_script(false);
    const Status status = host::run_window(model_on(PageKind::install));
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().text().find("no display"), std::string::npos);
    EXPECT_EQ(win::FindWindowW("FerntrackerSetup"), 0u);
}

TEST_F(WizardWindow, LanguageFromThePreferredUiLanguages) {
    struct Row {
        std::vector<std::string> preferred;  // empty: the value is missing
        bool fail;
        std::string_view language;
    };
    const Row rows[] = {
        {{"zh-Hans-CN", "fr-CA"}, false, "fr"},
        {{"de-CH"}, false, "de"},
        {{"nb-NO"}, false, "en"},
        {{"zh-Hant-HK"}, false, "zh-tw"},
        {{"zh-TW"}, false, "zh-tw"},
        {{"pt-BR", "en-US"}, false, "pt"},
        {{}, false, "en"},
        {{"fr-FR"}, true, "en"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        auto key = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        if (row.preferred.empty()) (void)win::RegDeleteValueW(key->key, "PreferredUILanguages");
        else
            ASSERT_TRUE(win::RegSetValueExW(key->key, "PreferredUILanguages", win::REG_MULTI_SZ,
                                            win::reg_multi_sz(row.preferred)));
        if (row.fail) win::inject_failure("GetUserPreferredUILanguages", 87);
        EXPECT_EQ(i18n::language_code(host::preferred_language()), row.language);
    }
}

}  // namespace
}  // namespace ft::wizard
