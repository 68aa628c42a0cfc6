// The setup window end to end on its own thread and message loop: refusing to close on the
// progress page, each finishing action once, WM_SETUP_PREFS, a text-scale change on another
// thread, Escape, a failing GetMessageW, running without any input source, and the language
// from the user's preferred UI languages.
#include <gtest/gtest.h>

#include <atomic>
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
#include "setup/wizard/host.h"
#include "wizard_fixture.h"

namespace ft::wizard {
namespace {

using testing::model_on;

constexpr std::string_view app_path = "C:\\Program Files\\Ferntracker\\FerntrackerUI.exe";

class WizardWindow : public testing::WizardTest {
protected:
    void SetUp() override {
        testing::WizardTest::SetUp();
        screen::set_input_script(true);
    }
    void TearDown() override {
        if (ui.joinable()) {
            if (window && win::IsWindow(window)) drive.run_on_ui([this] { (void)win::DestroyWindow(window); });
            ui.join();
        }
        screen::set_input_script(false);
        win::clear_injected_failures();
        testing::WizardTest::TearDown();
    }

    // Runs the window on a thread of its own until its loop ends.
    void start(WizardModel model) {
        ui = std::thread([this, m = std::move(model)]() mutable { result.set_value(host::run_window(std::move(m))); });
        for (int i = 0; i < 20000 && !window; ++i) {
            window = win::FindWindowW("FerntrackerSetup");
            if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(window);
        drive.attach(window);
        // The state is stored before the loop starts.
        while (!drive.run_on_ui([this] { return win::GetWindowLongPtrW(window, win::GWLP_USERDATA) != 0; }))
            std::this_thread::yield();
    }
    template <class F>
    auto on_state(F fn) {
        return drive.run_on_ui([this, fn] {
            return fn(*reinterpret_cast<host::WizardState*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA)));
        });
    }
    void post(win::UINT message, win::WPARAM wparam = 0, win::LPARAM lparam = 0) {
        ASSERT_TRUE(win::PostMessageW(window, message, wparam, lparam));
        drive.wait_idle();
    }
    bool window_alive() { return win::IsWindow(window); }
    Status finished() {
        ui.join();
        return result.get_future().get();
    }
    int app_starts() {
        int n = 0;
        for (const auto& line : machine::read_journal().value_or(std::vector<nlohmann::json>{}))
            if (line.value("kind", "") == "start" && line.value("image", "") == app_path) ++n;
        return n;
    }

    std::thread ui;
    std::promise<Status> result;
    std::atomic<win::HWND> window{0};
    ft::testing::UiDriver drive;
};

TEST_F(WizardWindow, ProgressRefusesToCloseAndDoneStartsTheAppOnce) {
    install_program(FT_APP_STANDIN, app_path);
    WizardModel m = model_on(PageKind::progress);
    start(std::move(m));
    post(win::WM_CLOSE);
    post(win::WM_KEYDOWN, win::VK_ESCAPE);
    EXPECT_TRUE(window_alive());
    post(host::WM_SETUP_WORKER, 1, 0);
    EXPECT_EQ(on_state([](host::WizardState& s) { return s.model.page.kind; }), PageKind::done);
    // Two closes queued before the first is handled: the finishing action runs once.
    ASSERT_TRUE(win::PostMessageW(window, win::WM_CLOSE, 0, 0));
    ASSERT_TRUE(win::PostMessageW(window, win::WM_CLOSE, 0, 0));
    EXPECT_TRUE(finished());
    EXPECT_EQ(app_starts(), 1);
}

TEST_F(WizardWindow, ErrorPageStartsTheAppOnlyWhenPutBackWithTheAppClosed) {
    install_program(FT_APP_STANDIN, app_path);
    struct Row {
        bool put_back, app_closed;
        int starts;
    };
    for (const Row row : {Row{true, true, 1}, Row{true, false, 0}, Row{false, true, 0}}) {
        const int before = app_starts();
        WizardModel m = model_on(PageKind::error);
        m.page.put_back = row.put_back;
        m.app_closed = row.app_closed;
        result = {};
        window = 0;
        start(std::move(m));
        ASSERT_TRUE(win::PostMessageW(window, win::WM_CLOSE, 0, 0));
        EXPECT_TRUE(finished());
        EXPECT_EQ(app_starts() - before, row.starts);
    }
}

TEST_F(WizardWindow, UninstalledPageDeletesTheRunValueAndClosesWithoutIt) {
    const char* run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    {
        auto key = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, run_key, 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        ASSERT_TRUE(win::RegSetValueExW(key->key, "FerntrackerUI", win::REG_SZ, win::reg_sz("\"C:\\x.exe\" --tray")));
        ASSERT_TRUE(win::RegSetValueExW(key->key, "Other", win::REG_SZ, win::reg_sz("other.exe")));
    }
    for (int run = 0; run < 2; ++run) {  // the second time the value is already gone
        result = {};
        window = 0;
        start(model_on(PageKind::uninstalled));
        ASSERT_TRUE(win::PostMessageW(window, win::WM_CLOSE, 0, 0));
        EXPECT_TRUE(finished());
        auto key = win::RegOpenKeyExW(win::HKEY_CURRENT_USER, run_key, 0, win::KEY_READ);
        ASSERT_TRUE(key);
        EXPECT_FALSE(win::RegQueryValueExW(*key, "FerntrackerUI"));
        EXPECT_TRUE(win::RegQueryValueExW(*key, "Other"));
    }
}

TEST_F(WizardWindow, PrefsMessagesTakeOnlyValuesInRange) {
    start(model_on(PageKind::install));
    struct Row {
        win::WPARAM which;
        win::LPARAM value;
        std::uint8_t theme, contrast;
        std::string_view language;
    };
    const Row rows[] = {
        {0, 7, 0, 2, "en"},  {1, 5, 0, 2, "en"},   {3, 9, 0, 2, "en"},  {3, -1, 0, 2, "en"},
        {1, 2, 2, 2, "en"},  {2, 1, 2, 1, "en"},   {2, 7, 2, 0, "en"},  {3, 3, 2, 0, "de"},
        {4, 0, 2, 0, "de"},  {99, -5, 2, 0, "de"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.which) + " " + std::to_string(row.value));
        post(host::WM_SETUP_PREFS, row.which, row.value);
        EXPECT_TRUE(window_alive());
        on_state([&](host::WizardState& s) {
            EXPECT_EQ(s.theme_mode, row.theme);
            EXPECT_EQ(s.contrast_override, row.contrast);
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
    for (int i = 0; i < 2000; ++i) {
        drive.wait_idle();
        if (on_state([](host::WizardState& s) { return s.host->environment.text_scale; }) == 1.5f) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto after = win::GetWindowRect(window);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->right - after->left, 840);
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
        {{"zh-Hans-CN", "fr-CA"}, false, "fr"}, {{"de-CH"}, false, "de"},       {{"nb-NO"}, false, "en"},
        {{"zh-Hant-HK"}, false, "zh-tw"},        {{"zh-TW"}, false, "zh-tw"},    {{"pt-BR", "en-US"}, false, "pt"},
        {{}, false, "en"},                       {{"fr-FR"}, true, "en"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        auto key = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        if (row.preferred.empty())
            (void)win::RegDeleteValueW(key->key, "PreferredUILanguages");
        else
            ASSERT_TRUE(win::RegSetValueExW(key->key, "PreferredUILanguages", win::REG_MULTI_SZ,
                                            win::reg_multi_sz(row.preferred)));
        if (row.fail) win::inject_failure("GetUserPreferredUILanguages", 87);
        EXPECT_EQ(i18n::language_code(host::preferred_language()), row.language);
    }
}

// Channels further apart than 2 of 255 in more than a few pixels, or by more than 24 anywhere
// (text edges may round differently), fail.
std::string differences(const screen::Image& a, const screen::Image& b) {
    if (a.width != b.width || a.height != b.height)
        return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    long off = 0;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        int most = 0;
        for (int shift : {0, 8, 16, 24})
            most = std::max(most, std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                                           static_cast<int>((b.pixels[i] >> shift) & 0xFF)));
        if (most > 2) ++off;
        worst = std::max(worst, most);
    }
    if (worst > 24 || off * 1000 > static_cast<long>(a.pixels.size()))
        return std::to_string(off) + " pixels differ, by up to " + std::to_string(worst);
    return "";
}

class WizardGolden : public WizardWindow {
protected:
    // Compares the window's pixels with the reviewed image (FT_UPDATE_GOLDEN=1 writes it anew).
    void check(const std::string& name) {
        // Colour transitions of a theme change run to their end first.
        drive.wait_idle();
        for (int i = 0; i < 4; ++i) {
            drive.time(500);
            drive.wait_idle();
        }
        const screen::Image got = drive.run_on_ui([this] { return screen::window_pixels(window); });
        const char* source = std::getenv("FT_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        const std::filesystem::path path = std::filesystem::path(source) / "tests/setup/golden" / (name + ".png");
        if (std::getenv("FT_UPDATE_GOLDEN")) {
            std::filesystem::create_directories(path.parent_path());
            ASSERT_TRUE(screen::save_png(got, path.string()).ok()) << path;
            return;
        }
        auto want = screen::load_png(path.string());
        ASSERT_TRUE(want.ok()) << path;
        EXPECT_EQ(differences(got, *want), "") << name;
    }
    void close_window() {
        drive.run_on_ui([this] { (void)win::DestroyWindow(window); });
        ui.join();
        result = {};
        window = 0;
    }
};

TEST_F(WizardGolden, EveryPageLightAndDark) {
    const std::pair<PageKind, const char*> pages[] = {
        {PageKind::install, "install"},     {PageKind::update, "update"},
        {PageKind::repair, "repair"},       {PageKind::downgrade, "downgrade"},
        {PageKind::progress, "progress"},   {PageKind::done, "done"},
        {PageKind::error, "error"},         {PageKind::survey, "survey"},
        {PageKind::uninstall_confirm, "uninstall-confirm"}, {PageKind::uninstalled, "uninstalled"},
        {PageKind::another_running, "another-running"},     {PageKind::windows_too_old, "windows-too-old"},
    };
    for (const auto& [kind, name] : pages) {
        WizardModel m = model_on(kind);
        m.page.installed_version = {1, 0, 2};
        m.page.step = 3;
        m.page.message = "The process cannot access the file because it is being used by another process.";
        m.page.put_back = true;
        m.page.data_kept = true;
        m.installed = kind == PageKind::update || kind == PageKind::repair;
        start(std::move(m));
        post(host::WM_SETUP_PREFS, 1, 1);
        check(std::string(name) + "-light");
        post(host::WM_SETUP_PREFS, 1, 2);
        check(std::string(name) + "-dark");
        close_window();
    }
}

TEST_F(WizardGolden, StartPageWithEachNotice) {
    const char* names[] = {"notice-rights", "notice-worker", "notice-folder"};
    for (int i = 0; i < 3; ++i) {
        WizardModel m = model_on(PageKind::install);
        m.rights_refused = i == 0;
        m.worker_failed = i == 1;
        m.folder_refused = i == 2;
        start(std::move(m));
        post(host::WM_SETUP_PREFS, 1, 1);
        check(names[i]);
        close_window();
    }
}

TEST_F(WizardGolden, GermanSurveyLargeTextOnASmallWorkAreaAndInHighContrast) {
    win::DisplaySettings display = win::display_settings();
    display.monitors[0].dpi = 120;
    display.monitors[0].work = {0, 0, 1280, 700};
    display.text_scale = 2.0;
    ASSERT_TRUE(win::set_display_settings(display).ok());
    WizardModel m = model_on(PageKind::survey);
    m.survey_reason = 6;
    m.survey_text = "Mir fehlt ein Export als CSV.";
    start(std::move(m));
    post(host::WM_SETUP_PREFS, 3, 3);
    post(host::WM_SETUP_PREFS, 1, 1);
    EXPECT_TRUE(on_state([](host::WizardState& s) { return s.host->dialog_scroll.active != 0; }));
    check("survey-de-scale2-120dpi");
    close_window();

    display.monitors[0].dpi = 96;
    display.text_scale = 1.0;
    display.high_contrast = true;
    ASSERT_TRUE(win::set_display_settings(display).ok());
    start(model_on(PageKind::survey));
    check("survey-high-contrast");
}

}  // namespace
}  // namespace ft::wizard
