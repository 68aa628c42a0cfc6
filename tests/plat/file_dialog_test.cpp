// The folder picker: its folder browser as plain functions over the machine's folders, and its
// window driven as a person would (headless here, through a real X server in the X11 variant):
// open a folder, choose one below it, type a path, cancel.
#include "file_dialog_driver.h"

#include <gtest/gtest.h>

namespace ft {
namespace {

using namespace win;
namespace fd = win::file_dialog;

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

class FolderBrowser : public testing::SimMachine {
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
    EXPECT_EQ(b.subfolders, (std::vector<std::string>{"beta", "Tools", "Zed"}));
    EXPECT_EQ(b.path_line, "C:\\Apps");
    EXPECT_FALSE(b.selected);
    // A folder that cannot be read lists nothing.
    EXPECT_TRUE(fd::browse("C:\\Missing").subfolders.empty());
}

TEST_F(FolderBrowser, NavigatesDownAndUpKeepingWhereItCameFrom) {
    fd::Browser b = fd::browse("C:\\Apps");
    EXPECT_FALSE(fd::open_selected(b));
    fd::select(b, 1);
    EXPECT_EQ(b.path_line, "C:\\Apps\\Tools");
    fd::select(b, 7);  // past the end: nothing changes
    EXPECT_EQ(b.selected, 1u);
    ASSERT_TRUE(fd::open_selected(b));
    EXPECT_EQ(b.folder, "C:\\Apps\\Tools");
    EXPECT_EQ(b.subfolders, std::vector<std::string>{"Deep"});
    EXPECT_FALSE(b.selected);
    ASSERT_TRUE(fd::go_up(b));
    EXPECT_EQ(b.folder, "C:\\Apps");
    EXPECT_EQ(b.selected, 1u);
    EXPECT_EQ(fd::confirm(b), "C:\\Apps\\Tools");
    ASSERT_TRUE(fd::go_up(b));
    EXPECT_EQ(b.folder, "C:\\");
    EXPECT_FALSE(fd::go_up(b));
    EXPECT_EQ(b.folder, "C:\\");
}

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

class PickerWindow : public testing::PickerDriver {
protected:
    void SetUp() override {
        PickerDriver::SetUp();
        fd::on_screen(true);
    }
};

TEST_F(PickerWindow, OpenAFolderChooseOneBelowItAndOk) { open_navigate_and_ok(); }
TEST_F(PickerWindow, EscapeAndCancelAnswerCancelled) { cancel_by_escape_and_button(); }

TEST_F(PickerWindow, ATypedPathOpensAndAMissingOneKeepsThePickerOpen) {
    start_picker();
    // The path line takes the keyboard; what is typed goes after the folder shown ("C:\").
    drive.keys(VK_TAB).text(U"Apps\\Nowhere").keys(VK_RETURN);
    drive.wait_idle();
    EXPECT_TRUE(IsWindow(picker));
    for (int i = 0; i < 7; ++i) drive.keys(VK_BACK);
    drive.text(U"beta").keys(VK_RETURN);  // opens C:\Apps\beta
    drive.click(ok_point().x, ok_point().y);
    EXPECT_EQ(finished(), "C:\\Apps\\beta");
}

TEST_F(PickerWindow, TheListScrollsWithTheKeysAndTheWheel) {
    // Twenty folders: ten rows show at a time.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(fs::create_dir_all("C:\\Many\\F" + std::to_string(100 + i).substr(1)).ok());
    start_picker();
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
    drive.run_on_ui([] { win::PostQuitMessage(3); });
    EXPECT_EQ(finished(), std::nullopt);
    EXPECT_EQ(hresult, HRESULT_CANCELLED);
    EXPECT_TRUE(quit_after);
}

TEST_F(PickerWindow, ScriptedAnswersStillComeFirst) {
    fd::push_answer(std::string("C:\\Apps\\Zed"));
    start_dialog();
    EXPECT_EQ(finished(), "C:\\Apps\\Zed");
    EXPECT_EQ(FindWindowW("FtFolderPicker"), 0u);
}

}  // namespace
}  // namespace ft
