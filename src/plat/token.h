// Who the current process runs as. Every program of the simulated machine runs as a user (a SID)
// or as LocalSystem, elevated or not; programs it starts inherit that, except that "runas" starts
// an elevated one after the machine's consent setting allowed it.
#pragma once

#include "plat/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::win {

inline constexpr std::string_view LOCAL_SYSTEM_SID = "S-1-5-18";
inline constexpr std::string_view ADMINISTRATORS_SID = "S-1-5-32-544";
inline constexpr std::string_view USERS_SID = "S-1-5-32-545";
inline constexpr std::string_view EVERYONE_SID = "S-1-1-0";

struct Identity {
    std::string sid;  // "S-1-5-21-..." or "S-1-5-18"
    bool elevated = false;  // LocalSystem is always elevated
};

// OpenProcessToken + GetTokenInformation(TokenElevation / TokenUser) of the current process.
Identity current_identity();
Result<bool> GetTokenElevation();
Result<std::string> GetTokenUserSid();
// IsWellKnownSid(WinLocalSystemSid).
bool is_local_system_sid(std::string_view sid);

// The accounts' profiles under HKEY_LOCAL_MACHINE: a key per SID whose ProfileImagePath
// (REG_EXPAND_SZ) names the account's profile folder. Only administrators may change them; a
// user's own hive, and so the folders it names, any process of that user may change.
inline constexpr std::string_view profile_list_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
inline constexpr std::string_view profile_image_path = "ProfileImagePath";

// GetUserProfileDirectoryW on the current process's token (OpenProcessToken with TOKEN_QUERY):
// the ProfileImagePath of the token user's entry in the profile list, REG_EXPAND_SZ expanded
// with the user's variables (%systemroot%...). A machine made before it kept the list answers
// the profile its users list gives (C:\Users\<name>). A value of another type: ERROR_INVALID_DATA;
// "GetUserProfileDirectoryW" can be made to fail with win::inject_failure.
Result<std::string> GetUserProfileDirectoryW();

// --- Privileges of the current process's token.
//
// An elevated administrator's token and LocalSystem's hold the privileges below, all disabled:
// until the process enables one, it has only what the lists of objects give it. What they give on
// files and folders follows "Privilege Constants": taking ownership gives WRITE_OWNER on every
// open (the new owner still has to be the caller's user or a group it may make owner, such as
// Administrators for an elevated administrator); backup and restore act only on an open with
// backup intent (CreateFileW with FILE_FLAG_BACKUP_SEMANTICS, then Get/SetSecurityInfo through
// the handle), backup giving all read access (READ_CONTROL, ACCESS_SYSTEM_SECURITY,
// FILE_GENERIC_READ, FILE_TRAVERSE), restore all write access (WRITE_DAC, WRITE_OWNER,
// ACCESS_SYSTEM_SECURITY, FILE_GENERIC_WRITE, FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY, DELETE).
// GetNamedSecurityInfoW and SetNamedSecurityInfoW ask no backup intent: there only taking
// ownership counts, and restore only in letting any SID become owner. A standard user's token
// holds none of them. Debugging opens any process with whatever rights are asked, whatever its
// list (OpenProcess). What a process enabled belongs to it (and to the identity it runs as): a
// program it starts, or a new identity, starts with all of them disabled again.
inline constexpr std::string_view SE_SECURITY_NAME = "SeSecurityPrivilege";
inline constexpr std::string_view SE_TAKE_OWNERSHIP_NAME = "SeTakeOwnershipPrivilege";
inline constexpr std::string_view SE_BACKUP_NAME = "SeBackupPrivilege";
inline constexpr std::string_view SE_RESTORE_NAME = "SeRestorePrivilege";
inline constexpr std::string_view SE_DEBUG_NAME = "SeDebugPrivilege";

inline constexpr std::uint32_t SE_PRIVILEGE_ENABLED = 0x2;
inline constexpr std::uint32_t ERROR_NOT_ALL_ASSIGNED = 1300;
inline constexpr std::uint32_t ERROR_NO_SUCH_PRIVILEGE = 1313;

struct LUID {
    std::uint32_t LowPart = 0;
    std::int32_t HighPart = 0;
    bool operator==(const LUID&) const = default;
};
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    std::uint32_t Attributes = 0;  // SE_PRIVILEGE_ENABLED, or 0 to disable
    bool operator==(const LUID_AND_ATTRIBUTES&) const = default;
};

// LookupPrivilegeValueW on the local system: ERROR_NO_SUCH_PRIVILEGE for a name it does not know.
Result<LUID> LookupPrivilegeValueW(std::string_view name);

// What AdjustTokenPrivileges did. As on Windows the call succeeds when the token does not hold
// every privilege asked for: it changes those it holds and `last_error` (GetLastError) is then
// ERROR_NOT_ALL_ASSIGNED, so a caller that needs them must look at it.
struct [[nodiscard]] TokenPrivilegesAdjusted {
    std::vector<LUID_AND_ATTRIBUTES> previous_state;  // each privilege changed, as it was before
    std::uint32_t last_error = 0;  // ERROR_SUCCESS or ERROR_NOT_ALL_ASSIGNED
};

// AdjustTokenPrivileges on the token of the current process (OpenProcessToken(GetCurrentProcess(),
// TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY)), DisableAllPrivileges false: each privilege is enabled
// or disabled as its attributes say. ERROR_NO_SUCH_PRIVILEGE for an unknown LUID; a fault rule
// of op "token" fails it (subject: the privileges' names, joined by ",").
Result<TokenPrivilegesAdjusted> AdjustTokenPrivileges(std::span<const LUID_AND_ATTRIBUTES> new_state);

}  // namespace ft::win
