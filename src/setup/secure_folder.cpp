#include "setup/secure_folder.h"

#include "plat/errors.h"
#include "plat/process.h"
#include "plat/random.h"
#include "plat/text.h"
#include "plat/token.h"
#include "setup/engine.h"
#include "setup/held_file.h"
#include "setup/install_folder.h"
#include "setup/log.h"
#include "setup/token.h"

#include <algorithm>
#include <array>
#include <optional>

namespace ft::engine {
namespace {

constexpr std::uint32_t read_execute = 0x001200A9u;
constexpr std::uint8_t inherit_all = win::OBJECT_INHERIT_ACE | win::CONTAINER_INHERIT_ACE;

std::vector<std::uint8_t> sid_of(std::string_view text) {
    auto sid = win::ConvertStringSidToSidW(text);
    return sid ? std::move(*sid) : std::vector<std::uint8_t>{};
}

// A list of exactly these entries, sized to them.
std::vector<std::uint8_t> acl_of(const std::vector<std::vector<std::uint8_t>>& aces) {
    std::uint32_t size = win::ACL_HEADER_SIZE;
    for (const auto& ace : aces) size += static_cast<std::uint32_t>(ace.size());
    std::vector<std::uint8_t> acl(size);
    (void)win::InitializeAcl(acl, size, win::ACL_REVISION);
    for (const auto& ace : aces) (void)win::AddAce(acl, win::ACL_REVISION, win::MAXDWORD, ace);
    return acl;
}

std::string owner_text(const win::SecurityDescriptor& sd) {
    return win::ConvertSidToStringSidW(sd.owner).value_or(std::string());
}

// The descriptor of the folder or file a handle names, with its attributes.
struct Looked {
    win::FileAttributeTagInfo tag;
    win::SecurityDescriptor sd;
    bool is_link() const { return tag.attributes & win::FILE_ATTRIBUTE_REPARSE_POINT; }
    bool is_folder() const { return tag.attributes & win::FILE_ATTRIBUTE_DIRECTORY; }
};

Result<Looked> look(win::FileHandle& handle, std::uint32_t information) {
    Looked out;
    out.tag = TRY(win::GetFileAttributeTagInfo(handle));
    out.sd = TRY(win::GetSecurityInfo(handle, win::SE_FILE_OBJECT, information));
    return out;
}

// The path of an entry as its folder lists it. A plain path would lose the dots and blanks that
// end a name (Windows trims them) and lead to another entry or to none: every listed name is
// reached through a verbatim path, which Windows takes exactly as written.
std::string listed_entry(const std::string& folder, std::string_view name) {
    if (folder.starts_with("\\\\?\\")) return fs::join(folder, name);
    if (folder.starts_with("\\\\")) return fs::join("\\\\?\\UNC\\" + folder.substr(2), name);
    return fs::join("\\\\?\\" + folder, name);
}

Result<win::FileHandle> open_itself(std::string_view path, std::uint32_t access) {
    return win::CreateFileW(path, win::READ_CONTROL | access, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE,
                            win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS | win::FILE_FLAG_OPEN_REPARSE_POINT);
}

// Removes a link, a file or a whole folder by its name in a folder that only the system and the
// administrators can change any more; a link goes itself, and a folder is emptied through open
// folders, never through a link.
Status remove_name(const std::string& path, const Looked& what) {
    if (what.is_link()) return what.is_folder() ? win::RemoveDirectoryW(path) : win::DeleteFileW(path);
    if (what.is_folder()) return fs::remove_dir_all(path);
    return win::DeleteFileW(path);
}

// A file with another name elsewhere shows that file's owner and shares its list: it is not
// one this run can trust or take over.
Result<bool> has_other_names(win::FileHandle& handle, const Looked& what) {
    if (what.is_folder() || what.is_link()) return false;
    const auto info = TRY(win::GetFileInformationByHandle(handle));
    return info.nNumberOfLinks != 1;
}

// Below a folder just given the protected list: links, files with other names and what someone
// else owns go, the rest is owned by Administrators and takes the entries the folder passes on.
Status reset_below(const std::string& folder) {
    const auto inherit_only = acl_of({});
    const auto admins = sid_of(win::ADMINISTRATORS_SID);
    for (const auto& entry : TRY(fs::list_directory(folder))) {
        const std::string path = listed_entry(folder, entry.name);
        auto handle = TRY(open_itself(path, win::WRITE_DAC | win::WRITE_OWNER));
        const auto what = TRY(look(handle, win::OWNER_SECURITY_INFORMATION));
        if (what.is_link() || !is_trusted_owner(owner_text(what.sd)) || TRY(has_other_names(handle, what))) {
            TRY_STATUS(win::CloseHandle(handle));
            TRY_STATUS(remove_name(path, what));
            continue;
        }
        TRY_STATUS(win::SetSecurityInfo(handle, win::SE_FILE_OBJECT,
                                        win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION |
                                            win::UNPROTECTED_DACL_SECURITY_INFORMATION,
                                        std::span<const std::uint8_t>(admins),
                                        std::span<const std::uint8_t>(inherit_only)));
        // Held while its content is looked at, so that it stays where it is.
        if (what.is_folder()) TRY_STATUS(reset_below(path));
    }
    return success();
}

// Whether everything below `folder` is as a take-back leaves it: no link, every folder and file
// owned by LocalSystem or Administrators with no entries of its own in its list (so it has only
// what the folder passes on), and every file with this one name.
Result<bool> whole_below(const std::string& folder) {
    for (const auto& entry : TRY(fs::list_directory(folder))) {
        const std::string path = listed_entry(folder, entry.name);
        auto handle = TRY(open_itself(path, 0));
        const auto what = TRY(look(handle, win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION));
        if (what.is_link() || !is_trusted_owner(owner_text(what.sd)) || TRY(has_other_names(handle, what)))
            return false;
        if (!what.sd.dacl) return false;
        // A product folder made sure of on its own (the resume folder) keeps its protected list.
        const bool own_protected = what.is_folder() && (what.sd.control & win::SE_DACL_PROTECTED) &&
            what.sd.dacl == protected_folder_descriptor().dacl;
        if (!own_protected) {
            if (what.sd.control & win::SE_DACL_PROTECTED) return false;
            win::ACL_SIZE_INFORMATION size{};
            TRY_STATUS(win::GetAclInformation(*what.sd.dacl, &size, sizeof size, win::AclSizeInformation));
            for (std::uint32_t i = 0; i < size.AceCount; ++i)
                if (!(win::read_ace_header(TRY(win::GetAce(*what.sd.dacl, i))).AceFlags & win::INHERITED_ACE))
                    return false;
        }
        if (what.is_folder() && !TRY(whole_below(path))) return false;
    }
    return true;
}

// Takes the folder back through its handle: owner and protected list on it, then everything
// below reset; success only when all below is then as it should be.
Status take_back(win::FileHandle& folder, const std::string& path, const win::SecurityDescriptor& wanted) {
    TRY_STATUS(win::SetSecurityInfo(
        folder, win::SE_FILE_OBJECT,
        win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION | win::PROTECTED_DACL_SECURITY_INFORMATION,
        std::span<const std::uint8_t>(wanted.owner), std::span<const std::uint8_t>(*wanted.dacl)));
    TRY_STATUS(reset_below(path));
    if (!TRY(whole_below(path))) return Error::msg(path + " keeps what it cannot take back");
    return success();
}

// The first file below `folder` (links are not followed) that a program holds, with the programs
// holding it: "<file> is open in <holders>".
std::optional<std::string> held_file_below(const std::string& folder, const std::string& shown) {
    auto entries = fs::list_directory(folder);
    if (!entries) return std::nullopt;
    for (const auto& entry : *entries) {
        if (entry.is_reparse_point()) continue;
        const std::string path = listed_entry(folder, entry.name);
        const std::string named = fs::join(shown, entry.name);
        if (entry.is_directory()) {
            if (auto held = held_file_below(path, named)) return held;
            continue;
        }
        if (const std::string holders = holders_of(path); !holders.empty()) return named + " is open in " + holders;
    }
    return std::nullopt;
}

// What could not be taken back goes aside, whole, under a name beside it that no one can foresee
// ("<name>.untrusted.<16 random hexadecimal digits>"): names made there beforehand cannot stop the
// move. It stays its owner's; nothing in it is opened or followed.
Result<std::string> move_aside(const std::string& path) {
    Status moved = Error::msg("no free name");
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::array<std::uint8_t, 8> random{};
        moved = win::BCryptGenRandom(random, win::BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!moved) break;
        const std::string aside = path + ".untrusted." + text::hex_lower(random);
        moved = win::MoveFileExW(path, aside, 0);
        if (moved) return aside;
        if (moved.error().win32_code() != win::ERROR_ALREADY_EXISTS) break;
    }
    // A folder that cannot be moved has a file held open below it: the run stops, and says which
    // file and which program, so that the administrator knows what to close.
    Error failed = std::move(moved).error();
    if (auto held = held_file_below(path, path)) failed = Error::msg(*held).context(failed.text());
    return std::move(failed).context(path + " could not be taken back whole nor moved aside");
}

}  // namespace

win::SecurityDescriptor protected_folder_descriptor() {
    win::SecurityDescriptor sd;
    sd.control = win::SE_SELF_RELATIVE | win::SE_DACL_PRESENT | win::SE_DACL_PROTECTED;
    sd.owner = sid_of(win::ADMINISTRATORS_SID);
    sd.dacl = acl_of({
        win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, inherit_all, win::FILE_ALL_ACCESS,
                             sid_of(win::LOCAL_SYSTEM_SID)),
        win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, inherit_all, win::FILE_ALL_ACCESS,
                             sid_of(win::ADMINISTRATORS_SID)),
        win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, inherit_all, read_execute, sid_of(win::USERS_SID)),
    });
    return sd;
}

win::SecurityDescriptor admins_only_descriptor(std::uint32_t rights, std::uint32_t users_rights) {
    win::SecurityDescriptor sd;
    sd.control = win::SE_SELF_RELATIVE | win::SE_DACL_PRESENT | win::SE_DACL_PROTECTED;
    std::vector<std::vector<std::uint8_t>> aces{
        win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, 0, rights, sid_of(win::LOCAL_SYSTEM_SID)),
        win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, 0, rights, sid_of(win::ADMINISTRATORS_SID)),
    };
    if (users_rights)
        aces.push_back(
            win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, 0, users_rights, sid_of(win::AUTHENTICATED_USERS_SID)));
    sd.dacl = acl_of(aces);
    return sd;
}

Result<win::FileHandle> open_folder_pinned(std::string_view path, std::uint32_t access) {
    auto handle = TRY(open_itself(path, access));
    const auto tag = TRY(win::GetFileAttributeTagInfo(handle));
    if (tag.attributes & win::FILE_ATTRIBUTE_REPARSE_POINT) return Error::msg(std::string(path) + " is a link");
    if (!(tag.attributes & win::FILE_ATTRIBUTE_DIRECTORY)) return Error::msg(std::string(path) + " is not a folder");
    return handle;
}

namespace {

// Pins each of `names` below the folder `out` holds last, in turn, making a missing one when
// `create`.
Status pin_below(PinnedPath& out, std::span<const std::string> names, bool create) {
    for (const auto& name : names) {
        out.path = fs::join(out.path, name);
        if (create) {
            auto made = win::CreateDirectoryW(out.path);
            if (!made && made.error().win32_code() != win::ERROR_ALREADY_EXISTS) return std::move(made).error();
        }
        out.held.push_back(TRY(open_folder_pinned(out.path)));
    }
    return success();
}

}  // namespace

Result<PinnedPath> pin_folders(std::string_view root, std::span<const std::string> names, bool create) {
    PinnedPath out{std::string(root), {}};
    out.held.push_back(TRY(open_folder_pinned(root)));
    TRY_STATUS(pin_below(out, names, create));
    return out;
}

Result<PinnedPath> pin_path(std::string_view folder, bool create) {
    if (!is_drive_path(folder)) return Error::msg(std::string(folder) + " is not a folder on a drive");
    std::vector<std::string> names;
    for (std::size_t from = 3; from < folder.size();) {
        const auto slash = std::min(folder.find('\\', from), folder.size());
        if (slash > from) names.emplace_back(folder.substr(from, slash - from));
        from = slash + 1;
    }
    return pin_folders(folder.substr(0, 3), names, create);
}

Result<PinnedPath> pin_in_profile(std::string_view known, std::span<const std::string> below, bool create) {
    const std::string profile = TRY(win::GetUserProfileDirectoryW());
    PinnedPath out = TRY(pin_path(known, false));
    // What the handles name, each reached one name after the other: the known folder is held
    // from the drive root down, and so is the profile folder when the one lies in the other.
    auto profile_folder = TRY(open_folder_pinned(profile));
    const std::string inside = TRY(win::GetFinalPathNameByHandleW(profile_folder));
    const std::string opened = TRY(win::GetFinalPathNameByHandleW(out.held.back()));
    if (opened.size() <= inside.size() || !at_or_below(opened, inside))
        return Error::msg(std::string(known) + " is not inside the profile folder " + profile);
    TRY_STATUS(pin_below(out, below, create));
    return out;
}

namespace {

// Whether the folder is as an earlier run left it, which the administrators may see to through
// its list alone: owned by LocalSystem or Administrators, with the protected list, and all below
// it whole. Any error (a list that leaves the administrators out) reads as not.
bool already_secured(std::string_view path, const win::SecurityDescriptor& wanted) {
    auto folder = open_itself(path, win::WRITE_DAC | win::WRITE_OWNER);
    if (!folder) return false;
    const auto what = look(*folder, win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION);
    if (!what || what->is_link() || !what->is_folder()) return false;
    const bool as_wanted = is_trusted_owner(owner_text(what->sd)) && (what->sd.control & win::SE_DACL_PROTECTED) &&
        what->sd.dacl == wanted.dacl;
    // Every run looks at all of it: a take-back an earlier run could not finish left the folder
    // itself as wanted and what it could not reach below.
    return as_wanted && whole_below(std::string(path)).value_or(false);
}

// Takes an existing folder back, with the privileges enabled: what a user made there may have a
// list that leaves the administrators out.
Status take_back_folder(std::string_view path, const win::SecurityDescriptor& wanted) {
    auto folder = open_itself(path, win::WRITE_DAC | win::WRITE_OWNER);
    if (!folder) return std::move(folder).error();
    const auto what = TRY(look(*folder, win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION));
    if (what.is_link() || !what.is_folder()) {
        // Whatever stands in the folder's place goes, and the folder is made as it should be. The
        // restart entries of the folder that was there before go first: they would act on the new
        // one.
        TRY_STATUS(win::CloseHandle(*folder));
        TRY(take_restart_entries(path));
        TRY_STATUS(remove_name(std::string(path), what));
        return win::CreateDirectoryW(path, wanted);
    }
    Status taken = take_back(*folder, std::string(path), wanted);
    if (taken) return taken;
    // Only a folder whose content is all the system's and the administrators' stops the run when
    // a call fails, since only they could have made it fail. Any other failure may be a user's
    // doing (a name, a running program, something removed meanwhile), and must not stop every
    // later run: a folder that cannot be taken back whole is no folder to write in, so it goes
    // aside and the folder is made anew, or the run stops here before anything is written there.
    if (auto whole = whole_below(std::string(path)); whole && *whole) return taken;
    log::write_line("not taken back: " + taken.error().text());
    TRY_STATUS(win::CloseHandle(*folder));
    // Its restart entries would follow its name, not the folder: they go before it goes aside.
    TRY(take_restart_entries(path));
    const std::string aside = TRY(move_aside(std::string(path)));
    auto made = win::CreateDirectoryW(path, wanted);
    log::write_line(std::string(path) + " moved to " + aside + " and made anew");
    // The log's own line may have made it meanwhile, as it should be.
    if (!made && made.error().win32_code() == win::ERROR_ALREADY_EXISTS) return secure_folder(path);
    return made;
}

}  // namespace

Status secure_folder(std::string_view path) {
    const auto wanted = protected_folder_descriptor();
    if (!win::GetFileAttributesExW(path)) {
        auto made = win::CreateDirectoryW(path, wanted);
        // Made by someone else meanwhile: checked below as any existing folder.
        if (made || made.error().win32_code() != win::ERROR_ALREADY_EXISTS) return made;
    }
    if (already_secured(path, wanted)) return success();
    const auto privileges = TRY(token::enable_take_back_privileges().context("taking back " + std::string(path)));
    return take_back_folder(path, wanted);
}

Result<std::string> secure_data_folder() {
    std::string data = TRY(data_folder_path());
    TRY_STATUS(secure_folder(data));
    return data;
}

}  // namespace ft::engine
