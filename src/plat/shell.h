// Shell, version and messaging calls of the simulated machine whose effect only shows in the
// machine's journal or settings.
#pragma once

#include "plat/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ft::win {

inline constexpr std::uint32_t SHCNE_UPDATEITEM = 0x00002000;
inline constexpr std::uint32_t SHCNE_ASSOCCHANGED = 0x08000000;
inline constexpr std::uint32_t SHCNF_IDLIST = 0x0000;
inline constexpr std::uint32_t SHCNF_PATHW = 0x0005;

// Writes {"kind":"notify","event":..,"path":..} to the journal.
void SHChangeNotify(std::uint32_t event, std::uint32_t flags, std::string_view path = {});

struct OSVERSIONINFOW {
    std::uint32_t dwOSVersionInfoSize = 276;
    std::uint32_t dwMajorVersion = 0, dwMinorVersion = 0, dwBuildNumber = 0, dwPlatformId = 2;
};
// RtlGetVersion: an NTSTATUS (0 on success; negative when the machine's "build" is "fail").
std::int32_t RtlGetVersion(OSVERSIONINFOW& info);

// --- The setup window's shell calls.
using HWND = std::uint64_t;
// ShellExecuteW: writes {"kind":"shell-execute","verb":..,"file":..,"parameters":..,"show":..} to
// the journal and gives 42 (above 32: success); 2 (ERROR_FILE_NOT_FOUND) for an empty file or
// when made to fail ("ShellExecuteW" injected).
std::intptr_t ShellExecuteW(HWND owner, std::string_view verb, std::string_view file, std::string_view parameters,
                            std::string_view directory, int show);

inline constexpr std::uint32_t MUI_LANGUAGE_NAME = 0x8;
// GetUserPreferredUILanguages with MUI_LANGUAGE_NAME: the user's display languages from the
// multi-string "PreferredUILanguages" under HKEY_CURRENT_USER\Control Panel\Desktop ("en-US" when
// the value is missing), as a double-NUL-terminated list of UTF-16 names. With a null buffer only
// `size` (units, both NULs counted) is set; a buffer of fewer units fails with
// ERROR_INSUFFICIENT_BUFFER; other flags ERROR_INVALID_PARAMETER; "GetUserPreferredUILanguages"
// can be made to fail.
Status GetUserPreferredUILanguages(std::uint32_t flags, std::uint32_t& count, char16_t* buffer, std::uint32_t& size);

}  // namespace ft::win
