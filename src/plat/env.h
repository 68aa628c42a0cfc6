// The process environment as Windows shows it: names compared case-insensitively. The simulated
// machine starts every program with its user's ProgramData, LOCALAPPDATA, APPDATA, SystemRoot,
// USERPROFILE and USERNAME set to Windows paths of the machine.
#pragma once

#include "plat/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace ft::win {

// The value, or nullopt when the variable is not set (ERROR_ENVVAR_NOT_FOUND on Windows).
std::optional<std::string> GetEnvironmentVariableW(std::string_view name);
// An empty optional removes the variable.
Status SetEnvironmentVariableW(std::string_view name, std::optional<std::string_view> value);
// Replaces each %NAME% whose variable is set; others stay as they are.
std::string ExpandEnvironmentStringsW(std::string_view text);

}  // namespace ft::win
