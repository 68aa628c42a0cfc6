// The folder picker through a real X server (tools/with-xvfb.sh starts one): the owner is shown
// on the display, so a person answers in the picker's window; the input is real, sent through
// the X test extension. Without a reachable display the tests are skipped.
#include "file_dialog_driver.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace ft {
namespace {

class PickerOnX11 : public testing::PickerDriver {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        probe_ = name && *name ? XOpenDisplay(name) : nullptr;
        if (!probe_) GTEST_SKIP() << "no X display reachable (run the tests under tools/with-xvfb.sh)";
        PickerDriver::SetUp();
        ::setenv("FT_DISPLAY", "x11", 1);  // the machine fixture puts it back
        on_display = true;
    }
    void TearDown() override {
        if (!probe_) return;
        PickerDriver::TearDown();
        XCloseDisplay(probe_);
    }
    ::Display* probe_ = nullptr;
};

TEST_F(PickerOnX11, OpenAFolderChooseOneBelowItAndOk) { open_navigate_and_ok(); }
TEST_F(PickerOnX11, EscapeAndCancelAnswerCancelled) { cancel_by_escape_and_button(); }
TEST_F(PickerOnX11, ThePathLineEditsWithCaretSelectionAndPaste) { edit_the_path_line(); }

}  // namespace
}  // namespace ft
