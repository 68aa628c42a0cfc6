#include "plat/env.h"

#include "plat/machine.h"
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

std::string ExpandEnvironmentStringsW(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%') {
            auto end = text.find('%', i + 1);
            if (end != std::string_view::npos && end > i + 1) {
                if (auto v = GetEnvironmentVariableW(text.substr(i + 1, end - i - 1))) {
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

std::string GetSystemDirectoryW() {
    std::string root = "C:\\Windows";
    if (auto settings = machine::settings(); settings && settings->is_object())
        root = settings->value("system_root", root);
    return root + "\\System32";
}

Result<std::string> SHGetKnownFolderPath(std::string_view folder_id) {
    constexpr std::string_view call = "SHGetKnownFolderPath";
    if (auto code = ui_fault(call)) return Error::win32(call, *code);
    if (text::iequals_ascii(folder_id, FOLDERID_ProgramData)) return std::string("C:\\ProgramData");
    // The profile of the token's user, as the machine keeps it; never the process's environment.
    const auto profile_folder = [](std::string_view name) {
        for (auto& [key, value] : machine::user_environment(current_identity().sid))
            if (key == name) return value;
        return std::string();
    };
    if (text::iequals_ascii(folder_id, FOLDERID_LocalAppData)) return profile_folder("LOCALAPPDATA");
    if (text::iequals_ascii(folder_id, FOLDERID_RoamingAppData)) return profile_folder("APPDATA");
    if (text::iequals_ascii(folder_id, FOLDERID_Programs))
        return profile_folder("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs";
    return Error::win32(call, 0x80070057u);  // E_INVALIDARG
}

}  // namespace ft::win
