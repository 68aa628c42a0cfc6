// Who the current process runs as. Every program of the simulated machine runs as a user (a SID)
// or as LocalSystem, elevated or not; programs it starts inherit that, except that "runas" starts
// an elevated one after the machine's consent setting allowed it.
#pragma once

#include "plat/result.h"

#include <string>
#include <string_view>

namespace ft::win {

inline constexpr std::string_view LOCAL_SYSTEM_SID = "S-1-5-18";
inline constexpr std::string_view ADMINISTRATORS_SID = "S-1-5-32-544";
inline constexpr std::string_view USERS_SID = "S-1-5-32-545";
inline constexpr std::string_view EVERYONE_SID = "S-1-1-0";

struct Identity {
    std::string sid;        // "S-1-5-21-..." or "S-1-5-18"
    bool elevated = false;  // LocalSystem is always elevated
};

// OpenProcessToken + GetTokenInformation(TokenElevation / TokenUser) of the current process.
Identity current_identity();
Result<bool> GetTokenElevation();
Result<std::string> GetTokenUserSid();
// IsWellKnownSid(WinLocalSystemSid).
bool is_local_system_sid(std::string_view sid);

}  // namespace ft::win
