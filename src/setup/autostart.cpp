/*
 * Keeps the current user's Run entry for the tray app in step with the settings file: sync writes
 * the quoted "--tray" command or deletes the value, depending on the loaded settings.
 */
#include "setup/autostart.h"

#include "core/config/load.h"

namespace ft::autostart {

std::string run_command(std::string_view ui_exe) { return "\"" + std::string(ui_exe) + "\" --tray"; }

Status sync(std::string_view ui_exe, std::string_view settings_path) {
    const auto outcome = config::load(settings_path, std::nullopt);
    using Kind = config::LoadOutcome::Kind;
    // Settings from a newer version or unreadable ones leave the entry as it is.
    if (outcome.kind == Kind::Newer || outcome.kind == Kind::Corrupt) return success();
    // With no settings file, autostart is wanted.
    const bool wanted = outcome.kind == Kind::Missing || outcome.config.tray.autostart_at_login;

    auto opened =
        TRY(win::RegCreateKeyExW(win::HKEY_CURRENT_USER, run_key, win::REG_OPTION_NON_VOLATILE, run_key_access));
    win::RegKey& key = opened.key;
    Status result;
    if (wanted) {
        result = win::RegSetValueExW(key, value_name, win::REG_SZ, win::reg_sz(run_command(ui_exe)));
    } else {
        result = win::RegDeleteValueW(key, value_name);
        // A value that is already gone counts as deleted.
        if (!result && result.error().win32_code() == win::ERROR_FILE_NOT_FOUND) result = success();
    }
    (void)win::RegCloseKey(key);
    return result;
}

void remove_value(const win::RegKey& run) { (void)win::RegDeleteValueW(run, value_name); }

}  // namespace ft::autostart
