#include "plat/token.h"

#include "plat/errors.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/window.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <string>

namespace ft::win {

// The identity travels with each program of the machine in its environment (FT_SID,
// FT_ELEVATED); a program started outside the machine counts as the machine's first user,
// not elevated.
Identity current_identity() {
    Identity id;
    const char* sid = std::getenv("FT_SID");
    id.sid = sid && *sid ? sid : "S-1-5-21-1000-1000-1000-1001";
    const char* elevated = std::getenv("FT_ELEVATED");
    id.elevated = (elevated && std::string(elevated) == "1") || is_local_system_sid(id.sid);
    return id;
}

Result<bool> GetTokenElevation() { return current_identity().elevated; }

Result<std::string> GetTokenUserSid() {
    if (auto code = ui_fault("GetTokenInformation")) return Error::win32("GetTokenInformation", *code);
    return current_identity().sid;
}

bool is_local_system_sid(std::string_view sid) { return sid == LOCAL_SYSTEM_SID; }

Result<std::string> GetUserProfileDirectoryW() {
    constexpr std::string_view call = "GetUserProfileDirectoryW";
    if (auto code = ui_fault(call)) return Error::win32(call, *code);
    const std::string sid = current_identity().sid;
    const auto environment = machine::user_environment(sid);
    auto key = RegOpenKeyExW(HKEY_LOCAL_MACHINE, std::string(profile_list_key) + "\\" + sid, 0, KEY_QUERY_VALUE);
    if (!key && key.error().win32_code() == ERROR_FILE_NOT_FOUND) {
        for (const auto& [name, value] : environment)
            if (name == "USERPROFILE") return value;
    }
    if (!key) return Error::win32(call, key.error().win32_code().value_or(ERROR_FILE_NOT_FOUND));
    auto value = RegQueryValueExW(*key, profile_image_path);
    (void)RegCloseKey(*key);
    if (!value) return Error::win32(call, value.error().win32_code().value_or(ERROR_FILE_NOT_FOUND));
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) return Error::win32(call, ERROR_INVALID_DATA);
    const std::string path = reg_sz_text(value->data);
    return value->type == REG_EXPAND_SZ ? plat_internal::expand_variables(path, environment) : path;
}

namespace {

// The privileges the layer knows, with the LUIDs Windows gives them.
struct Privilege {
    std::string_view name;
    std::uint32_t luid;
};
constexpr std::array<Privilege, 5> known_privileges{{
    {SE_SECURITY_NAME, 8},
    {SE_TAKE_OWNERSHIP_NAME, 9},
    {SE_BACKUP_NAME, 17},
    {SE_RESTORE_NAME, 18},
    {SE_DEBUG_NAME, 20},
}};

const Privilege* privilege_of(const LUID& luid) {
    for (const auto& p : known_privileges)
        if (luid.HighPart == 0 && luid.LowPart == p.luid) return &p;
    return nullptr;
}

// An elevated administrator and LocalSystem hold every privilege the layer knows; a standard
// user (and an administrator's filtered token) none of them.
bool holds_privileges(const Identity& id) { return id.elevated; }

// The enabled privileges of this process's token, one bit per entry of known_privileges. They
// belong to the identity they were enabled under: a process that comes to run as another (a
// test switching users) has a new token, with all of them off.
struct EnabledPrivileges {
    std::mutex mutex;
    std::string identity;
    std::uint32_t bits = 0;
};
EnabledPrivileges& enabled_privileges() {
    static EnabledPrivileges state;
    return state;
}

std::string identity_key(const Identity& id) { return id.sid + (id.elevated ? ":elevated" : ":filtered"); }

std::uint32_t bit_of(const Privilege& p) { return 1u << static_cast<std::uint32_t>(&p - known_privileges.data()); }

}  // namespace

Result<LUID> LookupPrivilegeValueW(std::string_view name) {
    for (const auto& p : known_privileges)
        if (name == p.name) return LUID{p.luid, 0};
    return Error::win32("LookupPrivilegeValueW", ERROR_NO_SUCH_PRIVILEGE);
}

Result<TokenPrivilegesAdjusted> AdjustTokenPrivileges(std::span<const LUID_AND_ATTRIBUTES> new_state) {
    constexpr std::string_view call = "AdjustTokenPrivileges";
    std::string names;
    for (const auto& wanted : new_state) {
        const Privilege* p = privilege_of(wanted.Luid);
        if (!p) return Error::win32(call, ERROR_NO_SUCH_PRIVILEGE);
        names += (names.empty() ? "" : ",") + std::string(p->name);
    }
    if (auto code = machine::fault_error("token", names, call)) return Error::win32(call, *code);
    const Identity id = current_identity();
    auto& state = enabled_privileges();
    std::lock_guard lock(state.mutex);
    const std::string key = identity_key(id);
    if (state.identity != key) {
        state.identity = key;
        state.bits = 0;
    }
    TokenPrivilegesAdjusted out;
    for (const auto& wanted : new_state) {
        if (!holds_privileges(id)) {
            out.last_error = ERROR_NOT_ALL_ASSIGNED;
            continue;
        }
        const std::uint32_t bit = bit_of(*privilege_of(wanted.Luid));
        const bool was = state.bits & bit;
        const bool enable = wanted.Attributes & SE_PRIVILEGE_ENABLED;
        if (was == enable) continue;
        out.previous_state.push_back({wanted.Luid, was ? SE_PRIVILEGE_ENABLED : 0u});
        state.bits = enable ? state.bits | bit : state.bits & ~bit;
    }
    return out;
}

}  // namespace ft::win

namespace ft::plat_internal {

bool privilege_enabled(std::string_view name) {
    const win::Identity id = win::current_identity();
    auto& state = win::enabled_privileges();
    std::lock_guard lock(state.mutex);
    if (const std::string key = win::identity_key(id); state.identity != key) {
        // Another identity is another token: what was enabled is gone, also when it comes back.
        state.identity = key;
        state.bits = 0;
        return false;
    }
    for (const auto& p : win::known_privileges)
        if (p.name == name) return (state.bits & win::bit_of(p)) != 0;
    return false;
}

void reset_privileges() {
    auto& state = win::enabled_privileges();
    std::lock_guard lock(state.mutex);
    state.identity.clear();
    state.bits = 0;
}

}  // namespace ft::plat_internal
