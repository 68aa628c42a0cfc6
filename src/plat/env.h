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
// "\System32") and SHGetKnownFolderPath (FOLDERID_ProgramData: "C:\ProgramData"). The per-user
// folders are those of the user the process runs as, as Windows finds them: his own values under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders
// ("Local AppData", "AppData", "Programs", else "Start Menu" with "\Programs"; REG_EXPAND_SZ
// expanded with his variables, %USERPROFILE% his profile folder), which any process of his may
// rewrite, and where a value is missing, empty or of another type the defaults below his profile
// folder (GetUserProfileDirectoryW): FOLDERID_LocalAppData "<profile>\AppData\Local",
// FOLDERID_RoamingAppData "<profile>\AppData\Roaming", FOLDERID_Programs the Start menu's
// "Programs" below the roaming folder ("\Microsoft\Windows\Start Menu\Programs"), with
// LocalSystem's profile under C:\Windows\system32\config\systemprofile. The legacy "Shell
// Folders" key is not read. Another folder id: E_INVALIDARG; "SHGetKnownFolderPath" can be made
// to fail with win::inject_failure.
inline constexpr std::string_view FOLDERID_ProgramData = "{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}";
inline constexpr std::string_view FOLDERID_LocalAppData = "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}";
inline constexpr std::string_view FOLDERID_RoamingAppData = "{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}";
inline constexpr std::string_view FOLDERID_Programs = "{A77F5D77-2E2B-44C3-A6A2-ABA601054A51}";
std::string GetSystemDirectoryW();
Result<std::string> SHGetKnownFolderPath(std::string_view folder_id);

}  // namespace ft::win
