// The process environment as Windows shows it: names compared case-insensitively. The simulated
// machine starts every program with its user's ProgramData, LOCALAPPDATA, APPDATA, SystemRoot,
// USERPROFILE and USERNAME set to Windows paths of the machine.
#pragma once

#include "plat/result.h"

#include <cstdint>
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

// The folders the system itself reports, whatever the environment says: GetSystemDirectoryW
// ("C:\Windows\System32" on the simulated machine, or its machine.json "system_root" with
// "\System32") and SHGetKnownFolderPath (FOLDERID_ProgramData: "C:\ProgramData"; another
// folder id: E_INVALIDARG).
inline constexpr std::string_view FOLDERID_ProgramData = "{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}";
std::string GetSystemDirectoryW();
Result<std::string> SHGetKnownFolderPath(std::string_view folder_id);

}  // namespace ft::win
