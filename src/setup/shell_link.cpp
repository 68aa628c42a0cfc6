#include "setup/shell_link.h"

#include "plat/env.h"
#include "plat/fs.h"
#include "plat/shell_link.h"

namespace ft::shell_link {

Result<std::string> shortcut_path() {
    // The system's answer for this user: an elevated run must not take the folder from an
    // environment that another process of the same user chose.
    auto programs = win::SHGetKnownFolderPath(win::FOLDERID_Programs);
    if (!programs) return std::move(programs).error().context("the Start menu folder is not known");
    return fs::join(*programs, "Ferntracker.lnk");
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
    // Saved beside it and then put in its place: a save that fails half-way leaves the shortcut
    // that was there, never a broken one.
    const std::string part = std::string(shortcut) + ".part";
    Status saved = link.Save(part, true);
    if (saved) saved = win::MoveFileExW(part, shortcut, win::MOVEFILE_REPLACE_EXISTING);
    if (!saved) (void)win::DeleteFileW(part);
    return saved;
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
