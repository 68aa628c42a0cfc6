#include "setup/secure_folder.h"

#include "plat/errors.h"
#include "plat/text.h"
#include "plat/token.h"
#include "setup/engine.h"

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

// Below a folder just given the protected list: links and what someone else owns go, the rest
// is owned by Administrators and takes the entries the folder passes on.
Status reset_below(const std::string& folder) {
    const auto inherit_only = acl_of({});
    const auto admins = sid_of(win::ADMINISTRATORS_SID);
    for (const auto& entry : TRY(fs::list_directory(folder))) {
        const std::string path = fs::join(folder, entry.name);
        auto handle = TRY(open_itself(path, win::WRITE_DAC | win::WRITE_OWNER));
        const auto what = TRY(look(handle, win::OWNER_SECURITY_INFORMATION));
        if (what.is_link() || !is_trusted_owner(owner_text(what.sd))) {
            TRY_STATUS(win::CloseHandle(handle));
            TRY_STATUS(remove_name(path, what));
            continue;
        }
        TRY_STATUS(win::SetSecurityInfo(handle, win::SE_FILE_OBJECT,
                                        win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION |
                                            win::UNPROTECTED_DACL_SECURITY_INFORMATION,
                                        std::span<const std::uint8_t>(admins), std::span<const std::uint8_t>(inherit_only)));
        // Held while its content is looked at, so that it stays where it is.
        if (what.is_folder()) TRY_STATUS(reset_below(path));
    }
    return success();
}

}  // namespace

win::SecurityDescriptor protected_folder_descriptor() {
    win::SecurityDescriptor sd;
    sd.control = win::SE_SELF_RELATIVE | win::SE_DACL_PRESENT | win::SE_DACL_PROTECTED;
    sd.owner = sid_of(win::ADMINISTRATORS_SID);
    sd.dacl = acl_of({
        win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, inherit_all, win::FILE_ALL_ACCESS, sid_of(win::LOCAL_SYSTEM_SID)),
        win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, inherit_all, win::FILE_ALL_ACCESS, sid_of(win::ADMINISTRATORS_SID)),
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
        aces.push_back(win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, 0, users_rights, sid_of(win::AUTHENTICATED_USERS_SID)));
    sd.dacl = acl_of(aces);
    return sd;
}

bool is_trusted_owner(std::string_view sid) { return sid == win::LOCAL_SYSTEM_SID || sid == win::ADMINISTRATORS_SID; }

Result<win::FileHandle> open_folder_pinned(std::string_view path, std::uint32_t access) {
    auto handle = TRY(open_itself(path, access));
    const auto tag = TRY(win::GetFileAttributeTagInfo(handle));
    if (tag.attributes & win::FILE_ATTRIBUTE_REPARSE_POINT) return Error::msg(std::string(path) + " is a link");
    if (!(tag.attributes & win::FILE_ATTRIBUTE_DIRECTORY)) return Error::msg(std::string(path) + " is not a folder");
    return handle;
}

Result<PinnedPath> pin_folders(std::string_view root, std::span<const std::string> names, bool create) {
    PinnedPath out{std::string(root), {}};
    out.held.push_back(TRY(open_folder_pinned(root)));
    for (const auto& name : names) {
        out.path = fs::join(out.path, name);
        if (create) {
            auto made = win::CreateDirectoryW(out.path);
            if (!made && made.error().win32_code() != win::ERROR_ALREADY_EXISTS) return std::move(made).error();
        }
        out.held.push_back(TRY(open_folder_pinned(out.path)));
    }
    return out;
}

Status secure_folder(std::string_view path) {
    const auto wanted = protected_folder_descriptor();
    if (!win::GetFileAttributesExW(path)) {
        auto made = win::CreateDirectoryW(path, wanted);
        // Made by someone else meanwhile: checked below as any existing folder.
        if (made || made.error().win32_code() != win::ERROR_ALREADY_EXISTS) return made;
    }
    auto folder = open_itself(path, win::WRITE_DAC | win::WRITE_OWNER);
    if (!folder) return std::move(folder).error();
    const auto what = TRY(look(*folder, win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION));
    if (what.is_link() || !what.is_folder()) {
        // Whatever stands in the folder's place goes, and the folder is made as it should be.
        TRY_STATUS(win::CloseHandle(*folder));
        TRY_STATUS(remove_name(std::string(path), what));
        return win::CreateDirectoryW(path, wanted);
    }
    const bool as_wanted = is_trusted_owner(owner_text(what.sd)) && (what.sd.control & win::SE_DACL_PROTECTED) &&
                           what.sd.dacl == wanted.dacl;
    if (as_wanted) return success();
    TRY_STATUS(win::SetSecurityInfo(*folder, win::SE_FILE_OBJECT,
                                    win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION |
                                        win::PROTECTED_DACL_SECURITY_INFORMATION,
                                    std::span<const std::uint8_t>(wanted.owner), std::span<const std::uint8_t>(*wanted.dacl)));
    return reset_below(std::string(path));
}

Result<std::string> secure_data_folder() {
    std::string data = TRY(data_folder_path());
    TRY_STATUS(secure_folder(data));
    return data;
}

bool parent_leads_to_itself(std::string_view path) {
    const auto slash = path.find_last_of('\\');
    if (slash == std::string_view::npos) return false;
    const std::string parent(path.substr(0, slash));
    auto handle = win::CreateFileW(parent, win::FILE_READ_ATTRIBUTES, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                   win::FILE_FLAG_BACKUP_SEMANTICS);
    if (!handle) return false;
    auto final_path = win::GetFinalPathNameByHandleW(*handle);
    return final_path && text::iequals_name(*final_path, "\\\\?\\" + parent);
}

}  // namespace ft::engine
