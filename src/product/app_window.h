// What the setup says to the product's running app: the app's main window class, which the setup
// looks up, and the close request it posts there. The app and the setup both build from this one
// header, so the request and the window it targets cannot drift apart.
#pragma once

#include <string_view>

#include "plat/window.h"

namespace ft::product {

inline constexpr std::string_view app_window_class = "FerntrackerKitApp";
// Posted with wParam 0 and lParam 0; the app ends its message loop when it receives it.
inline constexpr win::UINT WM_KITAPP_QUIT = 0x8024;
static_assert(WM_KITAPP_QUIT == win::WM_APP + 0x24);

}  // namespace ft::product
