/*
 * Simulates a few shell and system calls against the machine's journal, settings and registry.
 * SHChangeNotify and ShellExecuteW only record journal entries. RtlGetVersion reports version 10.0
 * with the build taken from the machine's settings. GetUserPreferredUILanguages reads a registry
 * multi-string and packs it into the caller's buffer, answering a null-buffer call with the size
 * needed. ShellExecuteW and GetUserPreferredUILanguages first ask ui_fault whether to fail.
 */
#include "plat/shell.h"

#include "plat/machine.h"
#include "plat/errors.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/text.h"
#include "plat/window.h"

#include <algorithm>

namespace ft::win {

void SHChangeNotify(std::uint32_t event, std::uint32_t flags, std::string_view path) {
    // Two known events are journaled by name and any other by its decimal value, e.g.
    // SHCNE_UPDATEITEM gives "UPDATEITEM" and 0x10 gives "16"; flags go in unchanged.
    nlohmann::json fields = {{"event",
                              event == SHCNE_ASSOCCHANGED     ? "ASSOCCHANGED"
                                  : event == SHCNE_UPDATEITEM ? "UPDATEITEM"
                                                              : std::to_string(event)},
                             {"flags", flags}};
    // An empty path leaves the field out of the entry rather than storing an empty string.
    if (!path.empty()) fields["path"] = path;
    machine::journal("notify", std::move(fields));
}

std::int32_t RtlGetVersion(OSVERSIONINFOW& info) {
    // Without machine settings the call fails; settings that lack "build" give 19045.
    auto s = machine::settings();
    if (!s) return static_cast<std::int32_t>(0xC0000001u);  // STATUS_UNSUCCESSFUL
    auto build = s->value("build", nlohmann::json(19045));
    // A non-numeric build, such as a string, makes the call fail; info is written only after this
    // check, so it stays untouched then.
    if (!build.is_number_unsigned() && !build.is_number_integer()) return static_cast<std::int32_t>(0xC0000001u);
    info.dwMajorVersion = 10;
    info.dwMinorVersion = 0;
    info.dwBuildNumber = build.get<std::uint32_t>();
    info.dwPlatformId = 2;
    return 0;
}

std::intptr_t ShellExecuteW(HWND owner, std::string_view verb, std::string_view file, std::string_view parameters,
                            std::string_view directory, int show) {
    // Checked before journaling, so a failed or empty-file call leaves no shell-execute entry.
    if (ui_fault("ShellExecuteW") || file.empty()) return static_cast<std::intptr_t>(ERROR_FILE_NOT_FOUND);
    machine::journal("shell-execute",
                     {{"owner", owner},
                      {"verb", std::string(verb)},
                      {"file", std::string(file)},
                      {"parameters", std::string(parameters)},
                      {"directory", std::string(directory)},
                      {"show", show}});
    return 42;
}

Status GetUserPreferredUILanguages(std::uint32_t flags, std::uint32_t& count, char16_t* buffer, std::uint32_t& size) {
    if (auto code = ui_fault("GetUserPreferredUILanguages")) return Error::win32("GetUserPreferredUILanguages", *code);
    if (flags != MUI_LANGUAGE_NAME) return Error::win32("GetUserPreferredUILanguages", ERROR_INVALID_PARAMETER);
    // The names, each with its NUL; the closing NUL is added below.
    std::u16string list = std::u16string(u"en-US") + u'\0';
    // Counts the names reported through `count`; the default list holds the single "en-US".
    std::uint32_t names = 1;
    if (auto key = RegOpenKeyExW(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ)) {
        if (auto value = RegQueryValueExW(*key, "PreferredUILanguages"); value && value->type == REG_MULTI_SZ) {
            // A REG_MULTI_SZ value replaces the default entirely; a value of another type is
            // ignored and the default kept.
            list.clear();
            names = 0;
            std::u16string stored = text::from_utf16le(value->data);
            std::size_t at = 0;
            while (at < stored.size()) {
                // min covers a last name with no terminating NUL: find gives npos, end becomes the
                // string's size, and at moves past it so the loop ends.
                const std::size_t end = std::min(stored.find(u'\0', at), stored.size());
                if (end == at) break;  // the double NUL ends the list
                list.append(stored, at, end - at);
                list.push_back(u'\0');
                ++names;
                at = end + 1;
            }
        }
        (void)RegCloseKey(*key);
    }
    // E.g. stored "de-DE\0en-US\0\0" yields "de-DE\0en-US\0" plus this NUL: 13 units, 2 names; the
    // default yields 7 units and 1 name; a value that is empty or starts with a NUL yields 1 unit
    // and 0 names.
    list.push_back(u'\0');
    const auto needed = static_cast<std::uint32_t>(list.size());
    // Size query: both outputs are set and nothing is copied.
    if (!buffer) {
        size = needed;
        count = names;
        return {};
    }
    // Too small: only size is updated, to the units needed, so the caller can retry; count keeps
    // its old value.
    if (size < needed) {
        size = needed;
        return Error::win32("GetUserPreferredUILanguages", ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(list.begin(), list.end(), buffer);
    size = needed;
    count = names;
    return {};
}

}  // namespace ft::win
