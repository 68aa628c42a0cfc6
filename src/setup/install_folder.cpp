#include "setup/install_folder.h"

#include "plat/errors.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/text.h"
#include "plat/token.h"
#include "setup/engine.h"
#include "setup/log.h"
#include "setup/secure_folder.h"
#include "setup/uninstall.h"

#include <algorithm>
#include <optional>
#include <span>

namespace ft::engine {
namespace {

constexpr std::string_view trusted_installer_sid = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The system, the administrators and the service that owns the system's files; CREATOR OWNER
// stands for the owner, who is checked as the owner.
bool is_trusted(std::string_view sid) {
    return sid == win::LOCAL_SYSTEM_SID || sid == win::ADMINISTRATORS_SID || sid == trusted_installer_sid ||
        sid == win::CREATOR_OWNER_SID;
}

std::string sid_text(std::span<const std::uint8_t> sid) { return win::ConvertSidToStringSidW(sid).value_or("?"); }

// Every kind of allowed entry grants: a callback entry's condition may hold for the user, and an
// object entry applies to the folder itself when it names no object type (one that names one is
// counted too rather than judged).
bool allows(std::uint8_t type) {
    return type == win::ACCESS_ALLOWED_ACE_TYPE || type == win::ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
        type == win::ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == win::ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
}

// The rights of the allowed entries of `dacl` that apply to the object itself, for anyone not
// trusted, with GENERIC_ALL counted as every right; the first such entry with any of `rights`.
std::string untrusted_grant(const std::optional<std::vector<std::uint8_t>>& dacl, std::uint32_t rights,
                            std::string_view what) {
    if (!dacl) return std::string(what) + " has no list: everyone may change it";
    win::ACL_SIZE_INFORMATION size{};
    if (!win::GetAclInformation(*dacl, &size, sizeof size, win::AclSizeInformation))
        return std::string(what) + " has a damaged list";
    for (std::uint32_t i = 0; i < size.AceCount; ++i) {
        const auto ace = win::GetAce(*dacl, i);
        if (!ace) return std::string(what) + " has a damaged list";
        const auto header = win::read_ace_header(*ace);
        // Denied entries only take rights away, and inherit-only ones apply below, where each
        // folder on the way is looked at in its turn.
        if (!allows(header.AceType) || (header.AceFlags & win::INHERIT_ONLY_ACE)) continue;
        std::uint32_t mask = win::read_ace_mask(*ace);
        if (mask & win::GENERIC_ALL) mask |= win::FILE_ALL_ACCESS;
        const std::string sid = sid_text(win::read_ace_sid(*ace));
        if ((mask & rights) && !is_trusted(sid)) return std::string(what) + " lets " + sid + " replace it";
    }
    return {};
}

// An existing folder whose list the run may set: one of this product's (the registered or the
// interrupted run's folder, or one holding this product's own uninstaller; a file that merely has
// a product file's name proves nothing), or one that has the product's protected list already (so
// setting it changes nothing).
bool product_folder(const std::string& folder, const win::SecurityDescriptor& sd, bool holds_product) {
    if (holds_product || holds_own_uninstaller(folder)) return true;
    const auto wanted = protected_folder_descriptor();
    return sid_text(sd.owner) == win::ADMINISTRATORS_SID && (sd.control & win::SE_DACL_PROTECTED) &&
        sd.dacl == wanted.dacl;
}

std::string trimmed(std::string_view folder) {
    while (folder.size() > 3 && folder.ends_with('\\')) folder.remove_suffix(1);
    return std::string(folder);
}

}  // namespace

bool on_local_fixed_drive(std::string_view folder) {
    return is_drive_path(folder) && win::GetDriveTypeW(folder.substr(0, 3)) == win::DRIVE_FIXED;
}

std::string replaceable_by_others(const win::SecurityDescriptor& folder, const win::SecurityDescriptor* parent) {
    const std::string owner = sid_text(folder.owner);
    if (!is_trusted(owner) || owner == win::CREATOR_OWNER_SID) return "it belongs to " + owner;
    std::string found = untrusted_grant(folder.dacl, win::DELETE | win::WRITE_DAC | win::WRITE_OWNER, "its list");
    if (found.empty() && parent) found = untrusted_grant(parent->dacl, win::FILE_DELETE_CHILD, "the list above it");
    return found;
}

FolderRefusal unopened_folder_refusal(std::string_view path) {
    auto attributes = win::GetFileAttributesExW(path);
    if (!attributes) return FolderRefusal::files;
    if (attributes->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT) return FolderRefusal::link;
    if (!(attributes->attributes & win::FILE_ATTRIBUTE_DIRECTORY)) return FolderRefusal::not_folder;
    return FolderRefusal::files;
}

namespace {

// The walk from the drive root down to `asked`, holding each folder on the way. With `make`
// (an install folder), missing folders are made and an existing install folder must be one of
// this product's; without it every folder must be there already and none is looked at for what it
// holds. Refused: the reason, and its kind in `why`.
Result<HeldInstallFolder> walk_from_root(std::string_view asked, bool make, bool holds_product, FolderRefusal& why) {
    const std::string folder = trimmed(asked);
    // Windows takes a '/' for a separator, the walk below does not: it would make folders on the
    // way before it saw that the path leads elsewhere. Refused before anything is made.
    if (folder.find('/') != std::string::npos) {
        why = FolderRefusal::slash;
        return Error::msg(folder + " has a '/' in it");
    }
    if (!on_local_fixed_drive(folder)) {
        why = FolderRefusal::not_local;
        return Error::msg(folder + " is not on a local fixed drive");
    }
    HeldInstallFolder out;
    out.path = folder;
    const auto refuse = [&](FolderRefusal kind, std::string reason) -> Result<HeldInstallFolder> {
        give_back_made_folder(out);
        why = kind;
        return Error::msg(std::move(reason));
    };

    // The drive root and every folder below it on the way, the install folder last.
    std::vector<std::string> way = {folder.substr(0, 3)};
    for (std::size_t at = 3; at < folder.size();) {
        const std::size_t next = folder.find('\\', at);
        const std::size_t end = next == std::string::npos ? folder.size() : next;
        way.push_back(folder.substr(0, end));
        at = end + 1;
    }

    constexpr std::uint32_t looked_at = win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION;
    const auto wanted = protected_folder_descriptor();
    std::optional<win::SecurityDescriptor> parent;
    for (std::size_t i = 0; i < way.size(); ++i) {
        const std::string& path = way[i];
        const bool last = i + 1 == way.size();
        bool existed = true;
        if (i > 0 && !win::GetFileAttributesExW(path)) {
            if (!make) return refuse(FolderRefusal::files, path + " does not exist");
            auto made = win::CreateDirectoryW(path, wanted);
            // Made by someone else meanwhile: looked at as any existing folder.
            if (!made && made.error().win32_code() != win::ERROR_ALREADY_EXISTS)
                return refuse(FolderRefusal::files, made.error().text());
            existed = !made;
            if (made && last) out.made = true;
        }
        auto handle = open_folder_pinned(path, 0);
        if (!handle) return refuse(unopened_folder_refusal(path), handle.error().text());
        auto sd = win::GetSecurityInfo(*handle, win::SE_FILE_OBJECT, looked_at);
        if (!sd) return refuse(FolderRefusal::files, sd.error().text());
        out.held.push_back(std::move(*handle));
        if (std::string others = replaceable_by_others(*sd, parent ? &*parent : nullptr); !others.empty())
            return refuse(FolderRefusal::replaceable, path + ": " + others);
        if (make && last && existed && !product_folder(folder, *sd, holds_product))
            return refuse(FolderRefusal::not_ours, folder + " is not a folder of this product");
        parent = std::move(*sd);
    }

    // What was opened, one name after the other, must be the folder asked for: no short name, no
    // "..", no name that Windows trims.
    auto final_path = win::GetFinalPathNameByHandleW(out.held.back());
    if (!final_path) return refuse(FolderRefusal::files, final_path.error().text());
    if (!text::iequals_name(*final_path, "\\\\?\\" + folder))
        return refuse(FolderRefusal::link, folder + " leads to " + *final_path);
    return out;
}

}  // namespace

Result<HeldInstallFolder> take_install_folder(std::string_view folder, bool holds_product, FolderRefusal& why) {
    return walk_from_root(folder, true, holds_product, why);
}

Result<HeldInstallFolder> hold_existing_folder(std::string_view folder) {
    FolderRefusal why{};
    return hold_existing_folder(folder, why);
}

Result<HeldInstallFolder> hold_existing_folder(std::string_view folder, FolderRefusal& why) {
    return walk_from_root(folder, false, false, why);
}

Status delete_at_restart(std::string_view asked) {
    const std::string path = trimmed(asked);
    const auto slash = path.find_last_of('\\');
    if (slash == std::string::npos || slash + 1 == path.size()) return Error::msg(path + " is not in a folder");
    // A folder's parent on the drive root is the root itself, with its backslash.
    auto parent = hold_existing_folder(path.substr(0, slash == 2 ? 3 : slash));
    if (!parent) {
        log::write_lasting_line("not deleted at restart (" + parent.error().text() + "): " + path);
        return std::move(parent).error();
    }
    // Handed over while `parent` holds the folders on the way, so that it names what was looked at.
    return win::MoveFileExW(path, std::nullopt, win::MOVEFILE_DELAY_UNTIL_REBOOT);
}

Status replace_file(std::string_view from, std::string_view to, std::uint32_t flags) {
    const auto replaced = TRY(fs::replace_file(from, to, flags));
    if (replaced.kept)
        if (Status handed = delete_at_restart(*replaced.kept); !handed)
            log::write_line("the replaced " + std::string(to) + " stays as " + *replaced.kept + ": " +
                            handed.error().text());
    return success();
}

namespace {

constexpr std::string_view session_manager_key = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr std::string_view pending_value = "PendingFileRenameOperations";

// A path of the list without its "!" (replace what is there) and its "\??\" prefix, whose question
// marks are escaped so that no compiler reads a trigraph in them.
std::string_view listed_path(std::string_view item) {
    constexpr std::string_view nt_prefix = "\\\?\?\\";
    if (item.starts_with('!')) item.remove_prefix(1);
    if (item.starts_with(nt_prefix)) item.remove_prefix(nt_prefix.size());
    return item;
}

}  // namespace

bool at_or_below(std::string_view path, std::string_view folder) {
    if (path.size() < folder.size() || !text::iequals_name(path.substr(0, folder.size()), folder)) return false;
    return path.size() == folder.size() || path[folder.size()] == '\\' || folder.ends_with('\\');
}

Result<std::vector<RestartEntry>> take_restart_entries(std::string_view asked) {
    const std::string folder = trimmed(asked);
    auto key = TRY(
        win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, session_manager_key, 0, win::KEY_QUERY_VALUE | win::KEY_SET_VALUE));
    auto value = win::RegQueryValueExW(key, pending_value);
    if (!value) {
        if (value.error().win32_code() == win::ERROR_FILE_NOT_FOUND) return std::vector<RestartEntry>{};
        return std::move(value).error();
    }
    const auto items = win::reg_multi_sz_items(value->data);
    std::vector<std::string> kept;
    std::vector<RestartEntry> taken;
    for (std::size_t i = 0; i < items.size(); i += 2) {
        // A last path without its target is a delete.
        RestartEntry entry{items[i], i + 1 < items.size() ? items[i + 1] : std::string(), i / 2};
        const std::string_view to = listed_path(entry.to);
        if (at_or_below(listed_path(entry.from), folder) || (!to.empty() && at_or_below(to, folder))) {
            taken.push_back(std::move(entry));
            continue;
        }
        kept.push_back(std::move(entry.from));
        kept.push_back(std::move(entry.to));
    }
    if (taken.empty()) return taken;
    if (kept.empty()) TRY_STATUS(win::RegDeleteValueW(key, pending_value));
    else TRY_STATUS(win::RegSetValueExW(key, pending_value, win::REG_MULTI_SZ, win::reg_multi_sz(kept)));
    return taken;
}

Status put_back_restart_entries(std::span<const RestartEntry> taken) {
    if (taken.empty()) return success();
    auto key = TRY(
        win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, session_manager_key, 0, win::KEY_QUERY_VALUE | win::KEY_SET_VALUE));
    std::vector<std::string> items;
    if (auto value = win::RegQueryValueExW(key, pending_value)) items = win::reg_multi_sz_items(value->data);
    else if (value.error().win32_code() != win::ERROR_FILE_NOT_FOUND) return std::move(value).error();
    if (items.size() % 2) items.emplace_back();
    // Taken in list order, each goes back in front of the pair that now stands at its place, so
    // that a list no one has changed since reads as it did before: the order of the entries
    // decides what the restart does when two of them name the same path.
    for (const auto& entry : taken) {
        const std::size_t at = std::min(entry.place * 2, items.size());
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), {entry.from, entry.to});
    }
    return win::RegSetValueExW(key, pending_value, win::REG_MULTI_SZ, win::reg_multi_sz(items));
}

void give_back_made_folder(HeldInstallFolder& taken) {
    for (auto& handle : taken.held) (void)win::CloseHandle(handle);
    taken.held.clear();
    if (taken.made) (void)win::RemoveDirectoryW(taken.path);
    taken.made = false;
}

}  // namespace ft::engine
