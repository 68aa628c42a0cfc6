// The signed-in user's start-with-Windows value: HKCU\...\Run "FerntrackerUI" = "<app>" --tray,
// kept as the product's settings ask.
#pragma once

#include "plat/registry.h"
#include "plat/result.h"

#include <string>
#include <string_view>

namespace ft::autostart {

inline constexpr std::string_view run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view value_name = "FerntrackerUI";
inline constexpr std::uint32_t run_key_access = win::KEY_READ | win::KEY_WRITE;  // 0x2001F

// The value's text for the app's path: the quoted path, a blank and "--tray".
std::string run_command(std::string_view ui_exe);

// Writes the value when the settings file is missing or asks for it, deletes it when they do
// not; a file of a newer version or a damaged one leaves it as it is.
Status sync(std::string_view ui_exe, std::string_view settings_path);
// Deletes the value from an open Run key, ignoring every failure.
void remove_value(const win::RegKey& run);

}  // namespace ft::autostart
