// What the X server shows of a window, read back with XGetImage on the tests' own connection, for
// tests that check the pixels a person would see rather than the window's own buffer (the two
// differ when a present or a map did not reach the server).
//
//   auto shown = testing::capture_from_x(window);   // after the window's thread went idle
//   ASSERT_TRUE(shown.ok()) << shown.error().text();
#pragma once

#include "plat/result.h"
#include "plat/screen.h"
#include "plat/window.h"

struct _XDisplay;  // Xlib's Display

namespace ft::testing {

// The window as the X server holds it (its X window: the whole window rectangle), as opaque
// premultiplied BGRA; pixels outside the window's shape (rounded corners) are clear (0). Every request the layer made so far reaches the server first. Fails when
// there is no display or the window is not shown through X11.
Result<screen::Image> capture_from_x(win::HWND window);

// The tests' own connection to DISPLAY, beside the layer's (real input through the test extension,
// captures), opened on first use; null when no display is reachable.
::_XDisplay* test_display();

}  // namespace ft::testing
