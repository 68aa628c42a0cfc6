// The folder picker: its folder browser as plain functions over the machine's folders, and its
// window driven as a person would (headless here, through a real X server in the X11 variant):
// open a folder, choose one below it, type a path, cancel.
#include "file_dialog_driver.h"
#include "image_compare.h"
#include "plat/display.h"
#include "plat/registry.h"
#include "plat/sys_color.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace ft {
namespace {

using namespace win;
namespace fd = win::file_dialog;

// The drive letter is uppercased and a bare drive gets its backslash. Slashes and doubled
// separators become one backslash and blanks around the path are trimmed. "." and ".." are
// resolved, with ".." stopping at the root. A UNC path needs both a server and a share.
// Drive-relative, relative and blank input give "".
TEST(FolderPaths, TypedPathsBecomeFolderPaths) {
    const struct {
        const char* typed;
        const char* folder;
    } cases[] = {
        {"c:", "C:\\"},
        {"C:\\", "C:\\"},
        {"  C:/Apps//Tools\\  ", "C:\\Apps\\Tools"},
        {"C:\\Apps\\..\\Data\\.\\x\\", "C:\\Data\\x"},
        {"C:\\..\\..", "C:\\"},
        {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server", ""},
        {"\\\\\\share", ""},
        {"C:Apps", ""},
        {"Apps\\Tools", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fd::normalise_folder(c.typed), c.folder) << c.typed;
}

// A drive root, a UNC share root and a relative path have no parent.
TEST(FolderPaths, ParentFolders) {
    const struct {
        const char* folder;
        std::optional<std::string> parent;
    } cases[] = {
        {"C:\\Apps\\Tools", "C:\\Apps"},
        {"C:\\Apps", "C:\\"},
        {"C:\\", std::nullopt},
        {"d:", std::nullopt},
        {"\\\\server\\share\\dir", "\\\\server\\share"},
        {"\\\\server\\share", std::nullopt},
        {"relative\\dir", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fd::parent_folder(c.folder), c.parent) << c.folder;
}

// Builds a Browser that has only a path line and a selection: anchor is the fixed end and caret
// the moving end, both counted in code points.
fd::Browser line_with(std::string text, std::size_t anchor, std::size_t caret) {
    fd::Browser b;
    b.path_line = std::move(text);
    b.anchor = anchor;
    b.caret = caret;
    return b;
}

TEST(PathLine, EditsAsASingleLineBox) {
    using M = fd::CaretMove;
    const auto move = [](M m, bool extend) { return [=](fd::Browser& b) { fd::move_caret(b, m, extend); }; };
    const auto type = [](std::string t) { return [=](fd::Browser& b) { fd::insert_text(b, t); }; };
    const auto word_at = [](std::size_t at) { return [=](fd::Browser& b) { fd::select_word(b, at); }; };
    const auto erase = [](bool forward) { return [=](fd::Browser& b) { fd::erase(b, forward); }; };
    // In the program path, "Program" is 3..10, a blank is at 10, "Files" is 11..16, a backslash is
    // at 16 and "Fern" is 17..21. So WordLeft from 21 gives 17, and from 17 it crosses the
    // backslash to 11.
    const std::string apps = "C:\\Apps", program = "C:\\Program Files\\Fern";  // 7 and 21 code points
    const struct {
        const char* why;
        fd::Browser from;
        std::function<void(fd::Browser&)> edit;
        std::string line;
        std::size_t anchor, caret;
    } cases[] = {
        {"Left moves one back", line_with(apps, 7, 7), move(M::Left, false), apps, 6, 6},
        {"Left at the start stays", line_with(apps, 0, 0), move(M::Left, false), apps, 0, 0},
        {"Right at the end stays", line_with(apps, 7, 7), move(M::Right, false), apps, 7, 7},
        {"Left collapses a selection to its start", line_with(apps, 6, 2), move(M::Left, false), apps, 2, 2},
        {"Right collapses a selection to its end", line_with(apps, 6, 2), move(M::Right, false), apps, 6, 6},
        {"Shift+Left selects the character before", line_with(apps, 7, 7), move(M::Left, true), apps, 7, 6},
        {"Shift+Right shrinks a selection made leftwards", line_with(apps, 7, 4), move(M::Right, true), apps, 7, 5},
        {"Home goes to the start and drops the selection", line_with(apps, 7, 4), move(M::Home, false), apps, 0, 0},
        {"Shift+End selects to the end", line_with(apps, 2, 2), move(M::End, true), apps, 2, 7},
        {"Ctrl+Left goes to the start of the component", line_with(program, 21, 21), move(M::WordLeft, false), program,
         17, 17},
        {"Ctrl+Left passes the separator first", line_with(program, 17, 17), move(M::WordLeft, false), program, 11, 11},
        {"Ctrl+Right goes to the start of the next word", line_with(program, 3, 3), move(M::WordRight, false), program,
         11, 11},
        {"Ctrl+Shift+Left selects a component", line_with(program, 21, 21), move(M::WordLeft, true), program, 21, 17},
        {"a double click selects the component", line_with(program, 0, 0), word_at(18), program, 17, 21},
        {"a double click inside a name with a blank selects one word", line_with(program, 0, 0), word_at(5), program, 3,
         10},
        {"a double click on a separator selects the separator", line_with(program, 0, 0), word_at(16), program, 16, 17},
        {"a double click past the end selects the last word", line_with(program, 0, 0), word_at(40), program, 17, 21},
        {"typing replaces the selection", line_with("C:\\Apps\\Tools", 8, 13), type("Zed"), "C:\\Apps\\Zed", 11, 11},
        {"typing goes in at the caret", line_with(apps, 3, 3), type("My "), "C:\\My Apps", 6, 6},
        {"a pasted text gives its first line, without control characters", line_with("C:\\", 3, 3),
         type("Apps\tX\r\nsecond line"), "C:\\AppsX", 8, 8},
        {"Backspace takes the character before the caret", line_with(apps, 3, 3), erase(false), "C:Apps", 2, 2},
        {"Delete takes the one after it", line_with(apps, 3, 3), erase(true), "C:\\pps", 3, 3},
        {"Backspace at the start changes nothing", line_with(apps, 0, 0), erase(false), apps, 0, 0},
        {"Delete at the end changes nothing", line_with(apps, 7, 7), erase(true), apps, 7, 7},
        {"Backspace takes only the selection", line_with("C:\\Apps\\Tools", 7, 3), erase(false), "C:\\\\Tools", 3, 3},
        {"Ctrl+A selects the whole line", line_with(apps, 4, 4), [](fd::Browser& b) { fd::select_all(b); }, apps, 0, 7},
        {"a character beyond U+FFFF is one caret step", line_with("C:\\D\xC3\xA9\xF0\x9F\x98\x80", 6, 6), erase(false),
         "C:\\D\xC3\xA9", 5, 5},
        {"a pointer press puts the caret, clamped to the line", line_with(apps, 7, 7),
         [](fd::Browser& b) { fd::put_caret(b, 99, false); }, apps, 7, 7},
        {"Shift with a press extends the selection", line_with(apps, 2, 2),
         [](fd::Browser& b) { fd::put_caret(b, 5, true); }, apps, 2, 5},
    };
    // Each case edits its own copy of its starting Browser.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fd::Browser b = c.from;
        c.edit(b);
        EXPECT_EQ(b.path_line, c.line);
        EXPECT_EQ(b.anchor, c.anchor);
        EXPECT_EQ(b.caret, c.caret);
    }
    fd::Browser b = line_with(program, 17, 21);
    EXPECT_EQ(fd::selected_text(b), "Fern");
    // The state is set to a chosen row and a missing path, to show that typing clears both.
    b.selected = 2;
    b.missing = true;
    fd::insert_text(b, "Apps");
    EXPECT_FALSE(b.selected) << "a typed path is no longer the selected folder";
    EXPECT_FALSE(b.missing);
}

// Gives three folders under C:\Apps plus a file there, which must never be listed.
class FolderBrowser : public ft::testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        for (const char* folder : {"C:\\Apps\\Tools\\Deep", "C:\\Apps\\beta", "C:\\Apps\\Zed"})
            ASSERT_TRUE(fs::create_dir_all(folder).ok());
        put_file("C:\\Apps\\readme.txt", "not a folder");
    }
};

TEST_F(FolderBrowser, ListsSubfoldersOnlyIgnoringCase) {
    const fd::Browser b = fd::browse("C:\\Apps");
    // The names are sorted ignoring case (b, t, z). A case-sensitive order would put Tools and Zed
    // before beta.
    EXPECT_EQ(b.subfolders, (std::vector<std::string>{"beta", "Tools", "Zed"}));
    EXPECT_EQ(b.path_line, "C:\\Apps");
    EXPECT_FALSE(b.selected);
    // A folder that cannot be read lists nothing.
    EXPECT_TRUE(fd::browse("C:\\Missing").subfolders.empty());
}

TEST_F(FolderBrowser, NavigatesDownAndUpKeepingWhereItCameFrom) {
    fd::Browser b = fd::browse("C:\\Apps");
    // Nothing is selected yet, so there is nothing to open.
    EXPECT_FALSE(fd::open_selected(b));
    // Selecting index 1 (Tools) also rewrites the path line to that folder.
    fd::select(b, 1);
    EXPECT_EQ(b.path_line, "C:\\Apps\\Tools");
    fd::select(b, 7);  // past the end: nothing changes
    EXPECT_EQ(b.selected, 1u);
    ASSERT_TRUE(fd::open_selected(b));
    EXPECT_EQ(b.folder, "C:\\Apps\\Tools");
    EXPECT_EQ(b.subfolders, std::vector<std::string>{"Deep"});
    EXPECT_FALSE(b.selected);
    // Going up reselects the folder it came from, so confirm answers C:\Apps\Tools.
    ASSERT_TRUE(fd::go_up(b));
    EXPECT_EQ(b.folder, "C:\\Apps");
    EXPECT_EQ(b.selected, 1u);
    EXPECT_EQ(fd::confirm(b), "C:\\Apps\\Tools");
    ASSERT_TRUE(fd::go_up(b));
    EXPECT_EQ(b.folder, "C:\\");
    // At the root, go_up fails and the folder stays where it is.
    EXPECT_FALSE(fd::go_up(b));
    EXPECT_EQ(b.folder, "C:\\");
}

TEST_F(FolderBrowser, ItemsAndTheFolderADialogOpensAt) {
    const struct {
        const char* path;
        std::uint32_t item;  // SHCreateItemFromParsingName's failure, 0 for an item
        std::uint32_t folder;  // SetFolder's failure, 0 when it is taken
    } cases[] = {
        {"C:\\Apps", 0, 0},
        {"c:/apps/tools/", 0, 0},
        {"C:\\", 0, 0},
        {"C:\\Apps\\readme.txt", 0, 0x80070057u},  // a file: no folder to open at
        {"C:\\Apps\\Missing", 0x80070002u, 0},
        {"Z:\\", 0x80070002u, 0},
        {"Apps", 0x80070057u, 0},
    };
    (void)CoInitializeEx(0x2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto item = SHCreateItemFromParsingName(c.path);
        ASSERT_EQ(item.ok(), c.item == 0);
        if (!item) {
            EXPECT_EQ(item.error().hresult_code(), c.item);
            continue;
        }
        auto dialog = FileOpenDialog::create();
        ASSERT_TRUE(dialog.ok());
        const Status set = dialog->SetFolder(*item);
        EXPECT_EQ(set.ok(), c.folder == 0);
        if (!set) {
            EXPECT_EQ(set.error().hresult_code(), c.folder);
        }
        // A scripted Cancel makes Show return at once, after which last_folder tells where it
        // would have opened.
        fd::push_answer(fd::Cancel{});
        (void)dialog->Show(0);
        // That is the normalised path, such as "c:/apps/tools/" giving "C:\Apps\Tools", or "" when
        // SetFolder was refused.
        EXPECT_EQ(fd::last_folder(), c.folder ? "" : fd::normalise_folder(c.path));
    }
    // The scripted answers and last folder are reset, so no state from this loop is left behind.
    fd::reset();
}

// The first preferred language that has texts is used, with the region dropped, as in fr-CA giving
// fr. ko-KR alone falls back to en, and ko-KR, es-MX gives es. zh-Hant-HK gives zh-tw, while
// zh-Hans-HK is passed over for pl.
TEST_F(FolderBrowser, ItsTextsFollowTheUsersDisplayLanguage) {
    const struct {
        std::vector<std::string> preferred;  // empty: the value is missing
        const char* language;
        const char* cancel;
    } cases[] = {
        {{}, "en", "Cancel"},
        {{"fr-CA"}, "fr", "Annuler"},
        {{"de-DE", "en-US"}, "de", "Abbrechen"},
        {{"ko-KR", "es-MX"}, "es", "Cancelar"},
        {{"zh-CN", "ja-JP"}, "ja", "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB"},
        {{"zh-Hant-HK"}, "zh-tw", "\xE5\x8F\x96\xE6\xB6\x88"},
        {{"zh-Hans-HK", "pl"}, "pl", "Anuluj"},
        {{"pt-BR"}, "pt", "Cancelar"},
        {{"it"}, "it", "Annulla"},
        {{"ko-KR"}, "en", "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        auto key = RegCreateKeyExW(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        // The delete's result is ignored: the value may already be absent.
        if (c.preferred.empty()) (void)RegDeleteValueW(key->key, "PreferredUILanguages");
        else ASSERT_TRUE(RegSetValueExW(key->key, "PreferredUILanguages", REG_MULTI_SZ, reg_multi_sz(c.preferred)));
        EXPECT_EQ(fd::language_for_user(), c.language);
        EXPECT_EQ(fd::texts_for_user().cancel, c.cancel);
    }
}

// confirm answers the normalised path only for an existing folder and sets missing otherwise.
// open_path_line opens the same folder, or leaves the browser at C:\.
TEST_F(FolderBrowser, ThePathLineAnswersOnlyFoldersOfTheMachine) {
    const struct {
        const char* line;
        std::optional<std::string> answer;
    } cases[] = {
        {"C:/Apps/beta/", "C:\\Apps\\beta"},
        {"C:\\Apps\\Tools\\..\\Zed", "C:\\Apps\\Zed"},
        {"C:\\Apps\\Missing", std::nullopt},
        {"C:\\Apps\\readme.txt", std::nullopt},
        {"Apps", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        fd::Browser b = fd::browse("C:\\");
        b.path_line = c.line;
        EXPECT_EQ(fd::confirm(b), c.answer) << c.line;
        EXPECT_EQ(b.missing, !c.answer) << c.line;
        fd::Browser opened = fd::browse("C:\\");
        opened.path_line = c.line;
        EXPECT_EQ(fd::open_path_line(opened), c.answer.has_value()) << c.line;
        EXPECT_EQ(opened.folder, c.answer.value_or("C:\\")) << c.line;
    }
}

// How the picker looks: its window's size, the top and height of the selected row's highlight
// down the list's left edge, its colours (the light dialog's or high contrast's) and, when named,
// its reviewed image.
struct Look {
    const char* golden;  // the reviewed image's name, or nullptr
    bool high_contrast;
    std::int32_t width, height;  // the window's
    std::int32_t row_top, row_height;  // of the selected row's highlight
};

class PickerWindow : public ft::testing::PickerDriver {
protected:
    void SetUp() override {
        PickerDriver::SetUp();
        // Set after the base SetUp, which resets the file dialog, so these tests have it switched
        // on.
        fd::on_screen(true);
    }

    // A change of the text scale comes on a thread of its own: waits for the window's new size.
    void wait_for_size(std::int32_t width, std::int32_t height) {
        // Polls up to 20,000 times at 1 ms. If the size is never reached, the loop just ends and
        // the caller's size checks fail.
        for (int i = 0; i < 20000; ++i) {
            const RECT r = *GetWindowRect(picker);
            if (r.right - r.left == width && r.bottom - r.top == height) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        drive.wait_idle();
    }

    screen::Image shown() {
        // The pixels are read on the window's own thread through run_on_ui.
        return drive.run_on_ui([this] { return screen::window_pixels(picker); });
    }

    // Checked at places of known colour and against the reviewed image.
    void expect_shown_as(const Look& c) {
        const RECT r = *GetWindowRect(picker);
        ASSERT_EQ(r.right - r.left, c.width);
        ASSERT_EQ(r.bottom - r.top, c.height);
        RECT work{};
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
        // The window lies entirely inside the work area.
        EXPECT_TRUE(r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom);
        const screen::Image image = shown();
        // Turns a COLORREF, with red in the low byte, into opaque 0xAARRGGBB. For example
        // 0x00102030 becomes 0xFF302010.
        const auto bgr = [](COLORREF v) { return 0xFF000000u | (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF); };
        const std::uint32_t face = c.high_contrast ? bgr(GetSysColor(COLOR_BTNFACE)) : 0xFFF3F3F3u;
        const std::uint32_t list = c.high_contrast ? bgr(GetSysColor(COLOR_WINDOW)) : 0xFFFFFFFFu;
        const std::uint32_t selected = c.high_contrast ? bgr(GetSysColor(COLOR_HIGHLIGHT)) : 0xFFCCE4F7u;
        EXPECT_EQ(image.at(6, c.height / 2), face) << "the dialog's face";
        // 80 of every 440 pixels up from the bottom, scaled with the height: at 990 high that is
        // 80 * 990 / 440 = 180, so y = 810.
        EXPECT_EQ(image.at(c.width / 2, c.height - 80 * c.height / 440), list) << "the list below its rows";
        // The selected row's highlight, down the list's left edge from the list's top, is one row
        // high.
        std::int32_t highlighted = 0;
        while (image.at(22, c.row_top + highlighted) == selected) ++highlighted;
        EXPECT_EQ(highlighted, c.row_height);
        if (!c.golden) return;

        // The reviewed images are found below the source tree that FT_SOURCE_DIR names.
        const char* root = std::getenv("FT_SOURCE_DIR");
        ASSERT_NE(root, nullptr);
        const std::filesystem::path golden =
            std::filesystem::path(root) / "tests/plat/golden" / (std::string(c.golden) + ".png");
        // With FT_UPDATE_GOLDEN set, this run's image is saved first, so the comparison below
        // matches what was just written.
        if (std::getenv("FT_UPDATE_GOLDEN")) {
            ASSERT_TRUE(screen::save_png(image, golden.string()).ok());
        }
        auto reviewed = screen::load_png(golden.string());
        ASSERT_TRUE(reviewed.ok()) << reviewed.error().text();
        // image_differences answers "" when the images match.
        EXPECT_EQ(ft::testing::image_differences(image, *reviewed), "");
    }
};

TEST_F(PickerWindow, OpenAFolderChooseOneBelowItAndOk) { open_navigate_and_ok(); }
TEST_F(PickerWindow, ThePathLineEditsWithCaretSelectionAndPaste) { edit_the_path_line(); }

TEST_F(PickerWindow, ItOpensAtTheFolderSet) {
    start_folder = "C:\\Apps";
    start_picker();
    // Apps' own subfolders are listed: beta, Tools, Zed.
    const win::POINT tools = row_point(row_of("C:\\Apps", "Tools"));
    drive.click(tools.x, tools.y).click(ok_point().x, ok_point().y);
    EXPECT_EQ(finished(), "C:\\Apps\\Tools");
    // last_folder is where the dialog opened, not the folder it answered.
    EXPECT_EQ(fd::last_folder(), "C:\\Apps");
}
TEST_F(PickerWindow, EscapeAndCancelAnswerCancelled) { cancel_by_escape_and_button(); }

TEST_F(PickerWindow, ATypedPathOpensAndAMissingOneKeepsThePickerOpen) {
    start_picker();
    // The path line takes the keyboard; what is typed goes after the folder shown ("C:\").
    drive.keys(VK_TAB).text(U"Apps\\Nowhere").keys(VK_RETURN);
    drive.wait_idle();
    EXPECT_TRUE(IsWindow(picker));
    // Seven backspaces remove "Nowhere", leaving "C:\Apps\".
    for (int i = 0; i < 7; ++i) drive.keys(VK_BACK);
    drive.text(U"beta").keys(VK_RETURN);  // opens C:\Apps\beta
    drive.click(ok_point().x, ok_point().y);
    EXPECT_EQ(finished(), "C:\\Apps\\beta");
}

TEST_F(PickerWindow, TheListScrollsWithTheKeysAndTheWheel) {
    // Twenty folders: ten rows show at a time.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(fs::create_dir_all("C:\\Many\\F" + std::to_string(100 + i).substr(1)).ok());
    start_picker();
    // Opens C:\Many through the path line, then tabs back to the list.
    drive.keys(VK_TAB).text(U"Many").keys(VK_RETURN).keys(VK_TAB);
    // End selects the last folder and scrolls it into view: the first row shown is then F10.
    drive.keys(VK_END).keys(VK_UP).keys(VK_HOME).keys(VK_END);
    drive.click(row_point(0).x, row_point(0).y);
    // One notch towards the top shows three rows more above.
    drive.move(row_point(0).x, row_point(0).y).wheel(WHEEL_DELTA);
    drive.click(row_point(1).x, row_point(1).y);
    drive.click(ok_point().x, ok_point().y);
    EXPECT_EQ(finished(), "C:\\Many\\F08");
}

TEST_F(PickerWindow, AQuitEndsThePickerAsCancelledAndIsPutBack) {
    start_picker();
    // The quit is posted on the UI thread while Show runs. The dialog ends as cancelled, and the
    // drain loop in start_dialog then sees the WM_QUIT.
    drive.run_on_ui([] { win::PostQuitMessage(3); });
    EXPECT_EQ(finished(), std::nullopt);
    EXPECT_EQ(hresult, HRESULT_CANCELLED);
    EXPECT_TRUE(quit_after);
}

// As a system dialog does, the picker follows the text scale (its text, the boxes holding text
// and the window grow; it stays inside the work area) and high contrast (the system colours). Each
// is checked at places of known colour and against its reviewed image.
TEST_F(PickerWindow, FollowsTheTextScaleAndHighContrast) {
    // 1170 and 990 are 520 and 440 times 2.25, and the row height of 63 is 28 times 2.25.
    const struct {
        double text_scale;
        Look look;
    } cases[] = {
        {1.0, {"picker-high-contrast", true, 520, 440, 98, 28}},
        {2.25, {"picker-text-scale-225", false, 1170, 990, 188, 63}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look.golden);
        DisplaySettings display = display_settings();
        display.text_scale = c.text_scale;
        display.high_contrast = c.look.high_contrast;
        ASSERT_TRUE(set_display_settings(display).ok());
        start_folder = "C:\\Apps";
        start_picker();
        // Down selects a row, so there is a highlight to measure.
        drive.keys(VK_DOWN).wait_idle();  // the first row selected
        expect_shown_as(c.look);

        drive.keys(VK_ESCAPE);
        EXPECT_EQ(finished(), std::nullopt);
        // A promise gives only one future, and start_picker searches for the window only while
        // picker is 0, so both are reset before the next case.
        answer = std::promise<std::optional<std::string>>();
        picker = 0;
        owner = 0;
    }
}

// While it is open, the picker follows a change of the text scale or of high contrast as the
// kit's windows do, both ways: measured again, resized inside the work area and repainted, as it
// would have opened with the new settings.
TEST_F(PickerWindow, FollowsTheTextScaleAndHighContrastWhileOpen) {
    start_folder = "C:\\Apps";
    start_picker();
    drive.keys(VK_DOWN).wait_idle();  // the first row selected
    const Look plain{nullptr, false, 520, 440, 98, 28};
    expect_shown_as(plain);
    const screen::Image at_first = shown();
    const struct {
        const char* change;
        double text_scale;
        bool high_contrast;
        Look look;
    } steps[] = {
        {"high contrast on", 1.0, true, {"picker-high-contrast", true, 520, 440, 98, 28}},
        {"high contrast off, text scale up", 2.25, false, {"picker-text-scale-225", false, 1170, 990, 188, 63}},
        {"text scale down", 1.0, false, plain},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        // The change reaches the picker that is already open.
        drive.settings([&](DisplaySettings& s) {
            s.text_scale = step.text_scale;
            s.high_contrast = step.high_contrast;
        });
        // The resize arrives on another thread, so the test waits for the new size.
        wait_for_size(step.look.width, step.look.height);
        expect_shown_as(step.look);
    }
    // The last step restores scale 1.0 with high contrast off, so the pixels must match the first
    // picture exactly.
    EXPECT_EQ(ft::testing::image_differences(shown(), at_first), "") << "back as it opened";

    // A new DPI: it is measured and scaled for it, inside the work area, and back.
    for (const std::uint32_t dpi : {144u, 96u}) {
        SCOPED_TRACE(dpi);
        drive.settings([&](DisplaySettings& s) { s.monitors[0].dpi = dpi; });
        // At 144 DPI that is 520 * 144 / 96 = 780 by 440 * 144 / 96 = 660.
        const std::int32_t w = static_cast<std::int32_t>(520 * dpi / 96), h = static_cast<std::int32_t>(440 * dpi / 96);
        wait_for_size(w, h);
        const RECT r = *GetWindowRect(picker);
        EXPECT_EQ(r.right - r.left, w);
        EXPECT_EQ(r.bottom - r.top, h);
        RECT work{};
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
        EXPECT_TRUE(r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom);
    }
    EXPECT_EQ(ft::testing::image_differences(shown(), at_first), "") << "back as it opened";
    drive.keys(VK_ESCAPE);
    EXPECT_EQ(finished(), std::nullopt);
}

// The screen's picture (FT_SCREEN_PNG) is written while the picker's own loop is idle too, as by
// every message loop, so that it shows the picker over its owner.
TEST_F(PickerWindow, TheScreensPictureShowsIt) {
    // The picture is written into the machine's folder.
    const std::string path = machine_folder() + "/screen.png";
    ::setenv("FT_SCREEN_PNG", path.c_str(), 1);
    start_picker();
    const RECT r = *GetWindowRect(picker);
    // The point is taken in screen coordinates, 6 pixels in from the picker's left at mid height,
    // where the light face colour should show.
    const auto face_shown = [&] {
        auto written = screen::load_png(path);
        return written.ok() && written->at(r.left + 6, (r.top + r.bottom) / 2) == 0xFFF3F3F3u;
    };
    bool shown_there = false;
    // The picture is polled for up to about 5000 ms.
    for (int i = 0; i < 5000 && !(shown_there = face_shown()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::unsetenv("FT_SCREEN_PNG");
    EXPECT_TRUE(shown_there) << "the picker's face where the picker is";
    drive.keys(VK_ESCAPE);
    EXPECT_EQ(finished(), std::nullopt);
}

TEST_F(PickerWindow, ScriptedAnswersStillComeFirst) {
    // Pushed before the dialog starts, the scripted answer is returned by Show without any window
    // being made.
    fd::push_answer(std::string("C:\\Apps\\Zed"));
    start_dialog();
    EXPECT_EQ(finished(), "C:\\Apps\\Zed");
    EXPECT_EQ(FindWindowW("FtFolderPicker"), 0u);
}

}  // namespace
}  // namespace ft
