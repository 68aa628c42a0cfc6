// Shell, version and messaging calls of the simulated machine whose effect only shows in the
// machine's journal or settings.
#pragma once

#include "plat/result.h"

#include <cstdint>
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

}  // namespace ft::win
