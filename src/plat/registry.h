// The registry of the simulated machine: HKEY_LOCAL_MACHINE and HKEY_USERS with its loaded user
// hives (HKEY_CURRENT_USER is the caller's hive, HKEY_USERS\<SID>). Key and value names are
// case-insensitive and keep their case; values are typed raw bytes exactly as given, so odd data
// (trailing NULs, unpaired surrogates) comes back byte for byte. Writing under HKLM, or another
// user's hive, needs an elevated caller (ERROR_ACCESS_DENIED otherwise). One view only: there is
// no 32-bit redirection.
// The value "PendingFileRenameOperations" of HKLM\SYSTEM\CurrentControlSet\Control\Session Manager
// is the machine's restart list (what MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT adds to), as on
// Windows: a REG_MULTI_SZ of pairs, "\??\<path>" and the target ("\??\<path>", with a leading "!"
// for a rename that replaces what is there, or empty for a delete); it is there only while the list has entries, and setting or deleting it sets the list.
#pragma once

#include "plat/errors.h"
#include "plat/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::win {

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;
inline constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;

enum class RegRoot { local_machine, users, current_user };

// An open key: where it is, with what rights, and which key it is (keys hold no operating-system
// resource here). A handle names the key it was opened to: once that key is deleted every call
// through it fails with ERROR_KEY_DELETED, even when a key of the same name has been made since.
// The predefined roots have no identity and name their place.
struct RegKey {
    RegRoot root = RegRoot::local_machine;
    std::string path;  // below the root, components joined by "\"
    std::uint32_t access = KEY_READ;
    std::optional<std::uint64_t> id;
};

inline const RegKey HKEY_LOCAL_MACHINE{RegRoot::local_machine, "", KEY_ALL_ACCESS, std::nullopt};
inline const RegKey HKEY_USERS{RegRoot::users, "", KEY_ALL_ACCESS, std::nullopt};
inline const RegKey HKEY_CURRENT_USER{RegRoot::current_user, "", KEY_ALL_ACCESS, std::nullopt};

struct RegValue {
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// ERROR_FILE_NOT_FOUND when the key does not exist.
Result<RegKey> RegOpenKeyExW(const RegKey& parent, std::string_view subkey, std::uint32_t options,
                             std::uint32_t access);
struct RegCreated {
    RegKey key;
    bool created = false;  // REG_CREATED_NEW_KEY rather than REG_OPENED_EXISTING_KEY
};
Result<RegCreated> RegCreateKeyExW(const RegKey& parent, std::string_view subkey, std::uint32_t options,
                                   std::uint32_t access);
// ERROR_FILE_NOT_FOUND when the value does not exist.
Result<RegValue> RegQueryValueExW(const RegKey& key, std::string_view name);
Status RegSetValueExW(const RegKey& key, std::string_view name, std::uint32_t type, std::span<const std::uint8_t> data);
Status RegDeleteValueW(const RegKey& key, std::string_view name);
// Deletes the subkey (the key itself when `subkey` is empty: then only its values and subkeys go)
// with everything below it.
Status RegDeleteTreeW(const RegKey& key, std::string_view subkey);
// The name of the index-th subkey in name order; ERROR_NO_MORE_ITEMS past the end.
Result<std::string> RegEnumKeyExW(const RegKey& key, std::uint32_t index);
// All subkey names and value names, in name order (helpers over the enumeration).
Result<std::vector<std::string>> reg_subkeys(const RegKey& key);
Result<std::vector<std::string>> reg_value_names(const RegKey& key);
Status RegCloseKey(RegKey& key);

// Value data helpers: REG_SZ / REG_EXPAND_SZ text as UTF-16LE with its terminating 0, and back
// (trailing 0 units dropped), REG_DWORD / REG_QWORD as little-endian numbers, REG_MULTI_SZ lists.
std::vector<std::uint8_t> reg_sz(std::string_view text);
std::string reg_sz_text(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> reg_dword(std::uint32_t value);
std::vector<std::uint8_t> reg_qword(std::uint64_t value);
std::optional<std::uint32_t> reg_dword_value(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> reg_multi_sz(const std::vector<std::string>& items);
// The items of REG_MULTI_SZ data, in order (an empty item inside the list kept; the list's closing 0 not).
std::vector<std::string> reg_multi_sz_items(std::span<const std::uint8_t> data);

}  // namespace ft::win
