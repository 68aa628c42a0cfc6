// The Start-menu shortcut of the user-interface app.
#pragma once

#include "plat/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace ft::shell_link {

inline constexpr std::string_view description = "Ferntracker";
inline constexpr std::string_view app_user_model_id = "Ferntracker.UI";

// Ferntracker.lnk in the user's Start-menu "Programs" folder as the known-folder call gives it
// (<profile>\AppData\Roaming\Microsoft\Windows\Start Menu\Programs), whatever APPDATA says;
// its failure with the context "the Start menu folder is not known".
Result<std::string> shortcut_path();
// Writes (or replaces) the shortcut to `target` with the description and the application id;
// whatever stands in the place of the file it saves first ("<shortcut>.part"), a link too, goes,
// and that file is made anew. The caller sees to the folders on the way.
Status write_shortcut(std::string_view target, std::string_view shortcut);
// The shortcut's target, or nothing on any failure.
std::optional<std::string> read_target(std::string_view shortcut);

}  // namespace ft::shell_link
