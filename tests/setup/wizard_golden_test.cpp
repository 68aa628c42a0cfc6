// Reviewed images of the setup window: every page in English, light and dark; the start page with
// each notice, and the folder refusals' notices for a link, for owners and for a file in the
// folder's place in German and Japanese; the survey in German at text scale 2.0 and 120 DPI on a
// small work area, and in high contrast. Their own program, so that no earlier window of the
// process changes what is drawn.
#include <cstdlib>
#include <filesystem>

#include "plat/display.h"
#include "plat/image_compare.h"
#include "wizard_window.h"

namespace ft::wizard {
namespace {

using testing::model_on;
using testing::WizardWindow;

class WizardGolden : public WizardWindow {
protected:
    // Compares the window's pixels with the reviewed image (FT_UPDATE_GOLDEN=1 writes it anew).
    void check(const std::string& name) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(window_alive()) << name;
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
        EXPECT_EQ(ft::testing::image_differences(got, *want), "") << name;
    }
    // The apps theme the window follows from its start, so that no colour transition runs.
    static void apps_theme(bool light) {
        auto key = win::RegCreateKeyExW(win::HKEY_CURRENT_USER,
                                        "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                                        win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        ASSERT_TRUE(win::RegSetValueExW(key->key, "AppsUseLightTheme", win::REG_DWORD, win::reg_dword(light ? 1 : 0)));
    }
    static void preferred(std::string tag) {
        auto key = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        ASSERT_TRUE(win::RegSetValueExW(key->key, "PreferredUILanguages", win::REG_MULTI_SZ, win::reg_multi_sz({tag})));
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
        {PageKind::install, "install"},
        {PageKind::update, "update"},
        {PageKind::repair, "repair"},
        {PageKind::downgrade, "downgrade"},
        {PageKind::progress, "progress"},
        {PageKind::done, "done"},
        {PageKind::error, "error"},
        {PageKind::survey, "survey"},
        {PageKind::uninstall_confirm, "uninstall-confirm"},
        {PageKind::uninstalled, "uninstalled"},
        {PageKind::another_running, "another-running"},
        {PageKind::windows_too_old, "windows-too-old"},
    };
    for (const auto& [kind, name] : pages) {
        WizardModel m = model_on(kind);
        m.page.installed_version = {1, 0, 2};
        m.page.step = SetupStep::copy;
        m.page.message = "The process cannot access the file because it is being used by another process.";
        m.page.put_back = true;
        m.page.data_kept = true;
        m.installed = kind == PageKind::update || kind == PageKind::repair;
        for (bool light : {true, false}) {
            apps_theme(light);
            start(m);
            check(std::string(name) + (light ? "-light" : "-dark"));
            close_window();
        }
    }
}

// The error page as the worker's report makes it, with messages as the engine writes them: a failed
// fresh install, which the engine reports as put back though there was no previous version to
// speak of, and a failed update whose previous version was put back, with the file that was in use.
TEST_F(WizardGolden, ErrorPagesFromTheWorkersReport) {
    struct Case {
        const char* name;
        bool installed;
        SetupStep step;
        const char* message;
    };
    const Case cases[] = {
        {"error-fresh-install", false, SetupStep::menu,
         "C:\\Program Files\\Ferntracker\\Ferntracker.exe --register exited with exit code: 1"},
        {"error-update-file-in-use", true, SetupStep::copy,
         "renaming C:\\Program Files\\Ferntracker\\FerntrackerUI.exe to FerntrackerUI.exe.old: The process cannot "
         "access "
         "the file because it is being used by another process. (os error 32)"},
    };
    for (const Case& c : cases) {
        WizardModel m = model_on(PageKind::progress);
        m.page.step = c.step;
        m.installed = c.installed;
        apps_theme(true);
        start(std::move(m));
        queue_worker_event(
            {worker::EventKind::failed, c.step, false, worker::FailReport{c.message, true, false, c.step}});
        drive.wait_idle();
        ASSERT_EQ(on_state([](host::WizardState& s) { return s.model.page.kind; }), PageKind::error);
        EXPECT_EQ(on_state([](host::WizardState& s) { return s.model.page.put_back; }), c.installed);
        check(c.name);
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
        apps_theme(true);
        start(std::move(m));
        check(names[i]);
        close_window();
    }
}

// The folder refusals' own notices in two languages whose lines run long, at text scale 1 and
// 2.25: the page grows to keep the whole notice, nothing of it is cut.
TEST_F(WizardGolden, FolderRefusalNoticesInGermanAndJapanese) {
    struct Case {
        const char* name;
        const char* language;
        double text_scale;
        engine::FolderRefusal why;
    };
    const Case cases[] = {
        // Each notice in both languages, each language at text scale 1 and 2.25.
        {"notice-folder-link-de-scale2.25", "de-DE", 2.25, engine::FolderRefusal::link},
        {"notice-folder-link-ja", "ja-JP", 1.0, engine::FolderRefusal::link},
        {"notice-folder-owners-de-scale2.25", "de-DE", 2.25, engine::FolderRefusal::owners},
        {"notice-folder-owners-ja", "ja-JP", 1.0, engine::FolderRefusal::owners},
        {"notice-folder-not-folder-de", "de-DE", 1.0, engine::FolderRefusal::not_folder},
        {"notice-folder-not-folder-ja-scale2.25", "ja-JP", 2.25, engine::FolderRefusal::not_folder},
    };
    for (const Case& c : cases) {
        win::DisplaySettings display = win::display_settings();
        display.text_scale = c.text_scale;
        ASSERT_TRUE(win::set_display_settings(display).ok());
        WizardModel m = model_on(PageKind::install);
        m.folder_refused = true;
        m.folder_refusal = c.why;
        apps_theme(true);
        preferred(c.language);
        start(std::move(m));
        check(c.name);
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
    apps_theme(true);
    preferred("de-DE");
    start(std::move(m));
    EXPECT_TRUE(on_state([](host::WizardState& s) { return s.host->scroll.dialog_scroll.active != 0; }));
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
