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
    // The folder is the user's: any process of the user, unelevated, may have put a link in the
    // place of the file that is saved. The part file is made here and held, not shared for
    // deleting, while the save writes through its name, so that it is what is written.
    const std::string part = std::string(shortcut) + ".part";
    (void)fs::retire_file(part);
    auto made = TRY(win::CreateFileW(part, win::GENERIC_WRITE, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE,
                                     win::CREATE_NEW, win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_OPEN_REPARSE_POINT));
    // Saved beside it and then put in its place: a save that fails half-way leaves the shortcut
    // that was there, never a broken one.
    Status saved = link.Save(part, true);
    (void)win::CloseHandle(made);
    // A shortcut the shell or a user's program has open goes aside first. One that cannot then be
    // deleted (the user made it read-only) stays beside it, his to delete: his folder is no place
    // for what the restart deletes as LocalSystem.
    if (saved)
        if (auto replaced = fs::replace_file(part, shortcut); !replaced) saved = std::move(replaced).error();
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
