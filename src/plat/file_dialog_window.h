// The folder picker's own window (file_dialog.cpp's Show uses it when a person answers); for the
// layer's sources only.
#pragma once

#include "plat/window.h"

#include <optional>
#include <string>
#include <string_view>

namespace ft::win::picker_window {

// Handles one message of the calling thread (or waits a moment when there is none). False for a
// WM_QUIT, which ends the dialog (as cancelled) and is put back for the outer loop.
bool pump_once();

// Shows the picker at a folder of the machine over the owner (disabled meanwhile when
// `disable_owner`) and runs the thread's messages until the person answers: the chosen folder, or
// nothing when cancelled (Cancel, Escape, closing the window, the window failing to open, the
// owner going, or a WM_QUIT).
std::optional<std::string> run(HWND owner, std::string_view title, std::string folder, bool disable_owner);

}  // namespace ft::win::picker_window
