#include "plat/env.h"

#include "plat/errors.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/token.h"
#include "plat/window.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace ft::win {
namespace {

// The name as stored in the host environment: Windows names are case-insensitive, so the first
// entry equal ignoring ASCII case is the variable.
std::optional<std::string> stored_name(std::string_view name) {
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        if (text::iequals_ascii(entry.substr(0, eq), name)) return std::string(entry.substr(0, eq));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> GetEnvironmentVariableW(std::string_view name) {
    auto stored = stored_name(name);
    if (!stored) return std::nullopt;
    const char* v = std::getenv(stored->c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

Status SetEnvironmentVariableW(std::string_view name, std::optional<std::string_view> value) {
    if (name.empty() || name.find('=') != std::string_view::npos) return Error::win32("SetEnvironmentVariableW", 87);
    auto stored = stored_name(name).value_or(std::string(name));
    int rc = value ? ::setenv(stored.c_str(), std::string(*value).c_str(), 1) : ::unsetenv(stored.c_str());
    if (rc != 0) return Error::win32("SetEnvironmentVariableW", 8);
    return success();
}

namespace {

template <class Lookup>
std::string expand(std::string_view text, const Lookup& lookup) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%') {
            auto end = text.find('%', i + 1);
            if (end != std::string_view::npos && end > i + 1) {
                if (std::optional<std::string> v = lookup(text.substr(i + 1, end - i - 1))) {
                    out += *v;
                    i = end + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace

std::string ExpandEnvironmentStringsW(std::string_view text) { return expand(text, GetEnvironmentVariableW); }

std::string GetSystemDirectoryW() {
    std::string root = "C:\\Windows";
    if (auto settings = machine::settings(); settings && settings->is_object())
        root = settings->value("system_root", root);
    return root + "\\System32";
}

namespace {

constexpr std::string_view user_shell_folders_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The user's own value for a folder in his "User Shell Folders" key (when it opened), as the shell
// reads it: REG_EXPAND_SZ expanded with his variables, REG_SZ as it stands. Nothing when the value
// is missing, empty or of another type: the folder's default then stands.
std::optional<std::string> user_shell_folder(const Result<RegKey>& key, std::string_view name,
                                             const std::vector<std::pair<std::string, std::string>>& variables) {
    if (!key) return std::nullopt;
    auto value = RegQueryValueExW(*key, name);
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
    std::string path = reg_sz_text(value->data);
    if (value->type == REG_EXPAND_SZ) path = plat_internal::expand_variables(path, variables);
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace

Result<std::string> SHGetKnownFolderPath(std::string_view folder_id) {
    constexpr std::string_view call = "SHGetKnownFolderPath";
    if (auto code = ui_fault(call)) return Error::win32(call, *code);
    if (text::iequals_ascii(folder_id, FOLDERID_ProgramData)) return std::string("C:\\ProgramData");
    const bool local = text::iequals_ascii(folder_id, FOLDERID_LocalAppData);
    const bool roaming = text::iequals_ascii(folder_id, FOLDERID_RoamingAppData);
    const bool programs = text::iequals_ascii(folder_id, FOLDERID_Programs);
    if (!local && !roaming && !programs) return Error::win32(call, 0x80070057u);  // E_INVALIDARG
    // The token's user, never the process's environment: his profile folder, and his variables
    // with that folder as USERPROFILE for the values of his hive.
    auto profile = GetUserProfileDirectoryW();
    if (!profile) return Error::win32(call, profile.error().win32_code().value_or(ERROR_FILE_NOT_FOUND));
    auto variables = machine::user_environment(current_identity().sid);
    for (auto& [name, value] : variables)
        if (name == "USERPROFILE") value = *profile;
    auto key = RegOpenKeyExW(HKEY_CURRENT_USER, user_shell_folders_key, 0, KEY_QUERY_VALUE);
    const auto own = [&](std::string_view name) { return user_shell_folder(key, name, variables); };
    const auto roaming_folder = [&] { return own("AppData").value_or(*profile + "\\AppData\\Roaming"); };
    std::string found;
    if (local) {
        found = own("Local AppData").value_or(*profile + "\\AppData\\Local");
    } else if (roaming) {
        found = roaming_folder();
    } else if (auto value = own("Programs")) {
        found = *value;
    } else if (auto start_menu = own("Start Menu")) {
        // Programs lies in the Start menu, and the Start menu in the roaming folder, unless the
        // user's values name them.
        found = *start_menu + "\\Programs";
    } else {
        found = roaming_folder() + "\\Microsoft\\Windows\\Start Menu\\Programs";
    }
    if (key) (void)RegCloseKey(*key);
    return found;
}

}  // namespace ft::win

namespace ft::plat_internal {

std::string expand_variables(std::string_view text, const std::vector<std::pair<std::string, std::string>>& variables) {
    return win::expand(text, [&](std::string_view name) -> std::optional<std::string> {
        for (const auto& [key, value] : variables)
            if (text::iequals_ascii(key, name)) return value;
        return std::nullopt;
    });
}

}  // namespace ft::plat_internal
