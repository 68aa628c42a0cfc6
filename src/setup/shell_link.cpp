#include "setup/shell_link.h"

#include "plat/env.h"
#include "plat/fs.h"
#include "plat/shell_link.h"

namespace ft::shell_link {

Result<std::string> shortcut_path() {
    auto appdata = win::GetEnvironmentVariableW("APPDATA");
    if (!appdata) return Error::msg("APPDATA not set");
    return fs::join(fs::join(*appdata, "Microsoft\\Windows\\Start Menu\\Programs"), "Ferntracker.lnk");
}

Status write_shortcut(std::string_view target, std::string_view shortcut) {
    (void)win::CoInitializeEx(win::COINIT_APARTMENTTHREADED);
    auto link = TRY(win::ShellLink::create());
    TRY_STATUS(link.SetPath(target));
    TRY_STATUS(link.SetDescription(description));
    win::PROPVARIANT id;
    id.vt = win::VT_LPWSTR;
    id.text = std::string(app_user_model_id);
    auto set = link.SetValue(win::PKEY_AppUserModel_ID, id);
    win::PropVariantClear(id);
    TRY_STATUS(std::move(set));
    TRY_STATUS(link.Commit());
    return link.Save(shortcut, true);
}

std::optional<std::string> read_target(std::string_view shortcut) {
    (void)win::CoInitializeEx(win::COINIT_APARTMENTTHREADED);
    auto link = win::ShellLink::create();
    if (!link || !link->Load(shortcut, win::STGM_READ)) return std::nullopt;
    auto target = link->GetPath();
    if (!target) return std::nullopt;
    return *target;
}

}  // namespace ft::shell_link
