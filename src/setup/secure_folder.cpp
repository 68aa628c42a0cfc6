#include "setup/secure_folder.h"

#include "plat/errors.h"
#include "plat/process.h"
#include "plat/random.h"
#include "plat/text.h"
#include "plat/token.h"
#include "setup/engine.h"
#include "setup/held_file.h"
#include "setup/install_folder.h"
#include "setup/lock_release.h"
#include "setup/log.h"
#include "setup/token.h"

#include <algorithm>
#include <array>
#include <optional>

namespace ft::engine {
namespace {

constexpr std::uint32_t read_execute = 0x001200A9u;
constexpr std::uint8_t inherit_all = win::OBJECT_INHERIT_ACE | win::CONTAINER_INHERIT_ACE;
// How often the folder is made anew when someone makes its name again in between.
constexpr int make_attempts = 4;
// How many folders deep the look-up for a held file goes below the folder.
constexpr int held_file_depth = 16;

// What a handle that keeps its folder in place asks besides: only an open that reads, executes,
// writes or deletes takes part in sharing, so an open for the list or attributes alone, however
// unshared, lets anyone rename the folder. Traversing counts as reading: held without delete
// sharing, it refuses every open for delete of the folder, and other programs' listings (which
// share everything) still pass, since reading is shared.
constexpr std::uint32_t pin_access = win::FILE_TRAVERSE;

// The rights a handle keeps over an object whatever owner or list it is given later, each of which
// changes the object itself: to change its list or owner, to rename or delete it, to write its
// attributes or extended attributes (either right lets the handle turn an empty folder into a
// junction), and for a folder to add files and folders to it, for a file to write the very bytes
// the run keeps.
constexpr std::uint32_t kept_rights =
    win::DELETE | win::WRITE_DAC | win::WRITE_OWNER | win::FILE_WRITE_ATTRIBUTES | win::FILE_WRITE_EA;
constexpr std::uint32_t kept_folder_rights = kept_rights | win::FILE_ADD_FILE | win::FILE_ADD_SUBDIRECTORY;
constexpr std::uint32_t kept_file_rights = kept_rights | win::FILE_WRITE_DATA | win::FILE_APPEND_DATA;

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

// Whether a call failed only because the name, or a folder on its way, is not there.
bool not_there(const Error& e) {
    return e.win32_code() == win::ERROR_FILE_NOT_FOUND || e.win32_code() == win::ERROR_PATH_NOT_FOUND;
}

// The rights a list entry grants, its generic rights counted as the specific ones they stand for.
std::uint32_t granted_rights(std::uint32_t mask) {
    if (mask & win::GENERIC_ALL) mask |= win::FILE_ALL_ACCESS;
    if (mask & win::GENERIC_WRITE) mask |= win::FILE_GENERIC_WRITE;
    if (mask & win::GENERIC_READ) mask |= win::FILE_GENERIC_READ;
    if (mask & win::GENERIC_EXECUTE) mask |= win::FILE_GENERIC_EXECUTE;
    return mask;
}

// Every kind of allowed entry grants (a callback entry's condition may hold for anyone).
bool grants(std::uint8_t type) {
    return type == win::ACCESS_ALLOWED_ACE_TYPE || type == win::ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
        type == win::ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == win::ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
}

// Why someone other than the system and the administrators could have opened the object with a
// right a handle keeps: it is someone else's, or its list grants someone else such a right. Empty
// when no one could: only then may its owner and list be set in place, since no change of either
// takes back a handle already open.
std::string open_to_others(const Looked& what) {
    const std::string owner = owner_text(what.sd);
    if (!is_trusted_owner(owner)) return "it belongs to " + owner;
    if (!what.sd.dacl) return "it has no list: everyone may change it";
    const std::uint32_t kept = what.is_folder() ? kept_folder_rights : kept_file_rights;
    win::ACL_SIZE_INFORMATION size{};
    if (!win::GetAclInformation(*what.sd.dacl, &size, sizeof size, win::AclSizeInformation))
        return "its list is damaged";
    for (std::uint32_t i = 0; i < size.AceCount; ++i) {
        const auto ace = win::GetAce(*what.sd.dacl, i);
        if (!ace) return "its list is damaged";
        const auto header = win::read_ace_header(*ace);
        // Denied entries only take rights away; inherit-only ones apply below, where each object
        // is looked at in its turn.
        if (!grants(header.AceType) || (header.AceFlags & win::INHERIT_ONLY_ACE)) continue;
        const std::string sid = win::ConvertSidToStringSidW(win::read_ace_sid(*ace)).value_or("?");
        if ((granted_rights(win::read_ace_mask(*ace)) & kept) && !is_trusted_owner(sid))
            return "its list lets " + sid + " change it";
    }
    return {};
}

// The administrators' own folder, whatever an administrator let others do in it: owned by the
// system or the administrators, a folder itself. Who owns a folder decides whose files are in it:
// the product's lock list, settings and backups are in this one, so it is taken back in place,
// each entry below judged, or the run stops; it never goes aside whole with them. (An owner only
// the system and the administrators can be: a user let change the owner who had taken it would own
// it now.)
bool owned_by_administrators(const Looked& what) {
    return what.is_folder() && !what.is_link() && is_trusted_owner(owner_text(what.sd));
}

// Whether what is directly below a folder with the list `folder` took from it a grant to someone
// else of a right that changes it: a file by an object-inherit entry, a folder by a
// container-inherit one, or by an object-inherit one that it passes on to the files in it. Reading
// (the product's own list lets users read and run) writes nothing.
bool inherits_others_grant(const Looked& folder, bool child_is_folder) {
    const std::uint32_t kept = child_is_folder ? kept_folder_rights : kept_file_rights;
    win::ACL_SIZE_INFORMATION size{};
    if (!folder.sd.dacl || !win::GetAclInformation(*folder.sd.dacl, &size, sizeof size, win::AclSizeInformation))
        return true;
    for (std::uint32_t i = 0; i < size.AceCount; ++i) {
        const auto ace = win::GetAce(*folder.sd.dacl, i);
        if (!ace) return true;
        const auto header = win::read_ace_header(*ace);
        if (!grants(header.AceType) || !(granted_rights(win::read_ace_mask(*ace)) & kept) ||
            is_trusted_owner(win::ConvertSidToStringSidW(win::read_ace_sid(*ace)).value_or("?")))
            continue;
        const std::uint8_t reaches =
            child_is_folder ? win::OBJECT_INHERIT_ACE | win::CONTAINER_INHERIT_ACE : win::OBJECT_INHERIT_ACE;
        if (header.AceFlags & reaches) return true;
    }
    return false;
}

// A protected list the product gives a folder of its own: the data folder's or the resume folder's.
bool has_product_list(const Looked& what) {
    static const std::array lists = {*protected_folder_descriptor().dacl, *resume_folder_descriptor().dacl};
    return what.is_folder() && (what.sd.control & win::SE_DACL_PROTECTED) && what.sd.dacl &&
        std::find(lists.begin(), lists.end(), *what.sd.dacl) != lists.end();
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

// What a run moved aside below a product folder: "<name>.untrusted.<16 hexadecimal digits>". It
// stays there for its owner or an administrator to look at; no run writes to, reads or follows
// such a name, so the walks below leave it as it is.
bool is_aside_name(std::string_view name) {
    constexpr std::string_view mark = ".untrusted.";
    constexpr std::size_t digits = 16;
    if (name.size() < mark.size() + digits + 1) return false;
    const std::string_view tail = name.substr(name.size() - digits);
    return name.substr(name.size() - digits - mark.size(), mark.size()) == mark &&
        std::all_of(tail.begin(), tail.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether the names of earlier runs' asides below `folder` are passed over. Runs set aside below a
// product folder only outside the data folder; below the data folder, where no run puts one, a
// name of that form proves nothing (a user let add entries there may choose it) and the entry is
// judged as any other.
bool keeps_asides(const std::string& folder) {
    const auto data = data_folder_path();
    if (!data) return true;
    std::string_view plain = folder;
    if (plain.starts_with("\\\\?\\")) plain.remove_prefix(4);
    return !at_or_below(plain, *data);
}

// A file with another name elsewhere shows that file's owner and shares its list: it is not
// one this run can trust or take over.
Result<bool> has_other_names(win::FileHandle& handle, const Looked& what) {
    if (what.is_folder() || what.is_link()) return false;
    const auto info = TRY(win::GetFileInformationByHandle(handle));
    return info.nNumberOfLinks != 1;
}

Result<std::string> move_aside(const std::string& path, bool folder, const std::string& shown, const std::string& base);

// Where something went aside, as the log tells it: from, to.
using Moves = std::vector<std::pair<std::string, std::string>>;

// Where an entry found below `folder` (named `shown`) goes aside, as the path the move names and
// the path the log shows, each without the random part: out of the product's folders, beside the
// data folder as the data folder itself would go, named after both ("Ferntracker.inbox"). The runs
// delete from the data folder and hand what a purge leaves of it to the restart, and a folder kept
// below it that others may write in could be emptied and made a mount point, leading a path
// through it elsewhere. Outside the data folder it goes beside itself.
std::pair<std::string, std::string> aside_base(const std::string& folder, const std::string& shown,
                                               std::string_view name) {
    const auto data = data_folder_path();
    if (!data || !at_or_below(shown, *data)) return {listed_entry(folder, name), fs::join(shown, name)};
    const std::size_t slash = data->find_last_of('\\');
    const std::string beside = data->substr(0, slash);
    const std::string aside_name = data->substr(slash + 1) + "." + std::string(name);
    return {listed_entry(beside, aside_name), fs::join(beside, aside_name)};
}

// Below a folder just given its list: a link goes itself; a file with other names and whatever
// anyone else could have opened with a right a handle keeps go aside (to aside_base's place), kept
// for whoever made them (settings an administrator let a user change are not lost), and are added
// to `moved` by their names under `shown`; the rest is owned by Administrators and takes what the
// folder passes on (a folder with a product list of its own keeps it).
Status reset_below(const std::string& folder, const std::string& shown, Moves& moved) {
    const auto inherit_only = acl_of({});
    const auto admins = sid_of(win::ADMINISTRATORS_SID);
    const bool asides_kept = keeps_asides(folder);
    for (const auto& entry : TRY(fs::list_directory(folder))) {
        if (asides_kept && is_aside_name(entry.name)) continue;
        const std::string path = listed_entry(folder, entry.name);
        auto handle = TRY(open_itself(path, win::WRITE_DAC | win::WRITE_OWNER));
        const auto what = TRY(look(handle, win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION));
        if (what.is_link()) {
            TRY_STATUS(win::CloseHandle(handle));
            // A link that a program keeps open without delete sharing (a junction set through his
            // own handle, say) cannot go: the run stops here, saying what is open and who holds it.
            if (Status removed = remove_name(path, what); !removed) {
                Error failed = std::move(removed).error();
                if (const std::string holders = holders_of(path); !holders.empty())
                    failed = std::move(failed).explained(fs::join(shown, entry.name) + " is open in " + holders);
                return std::move(failed).context("removing the link " + fs::join(shown, entry.name));
            }
            continue;
        }
        if (TRY(has_other_names(handle, what)) || !open_to_others(what).empty()) {
            TRY_STATUS(win::CloseHandle(handle));
            const std::string named = fs::join(shown, entry.name);
            const auto [base, shown_base] = aside_base(folder, shown, entry.name);
            const std::string aside = TRY(move_aside(path, what.is_folder(), named, base));
            moved.emplace_back(named, shown_base + aside.substr(base.size()));
            continue;
        }
        if (!has_product_list(what))
            TRY_STATUS(win::SetSecurityInfo(handle, win::SE_FILE_OBJECT,
                                            win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION |
                                                win::UNPROTECTED_DACL_SECURITY_INFORMATION,
                                            std::span<const std::uint8_t>(admins),
                                            std::span<const std::uint8_t>(inherit_only)));
        // Its content is reset while its handle is open. That handle asks nothing that takes part
        // in sharing, so it is not what keeps the folder where it is: its list is. Renaming it
        // needs delete on it or delete-child on its folder, and from here on both lists grant
        // those to the system and the administrators alone (anything whose list let anyone else
        // have them went aside above). The handle keeps the folders above it in place.
        if (what.is_folder()) TRY_STATUS(reset_below(path, fs::join(shown, entry.name), moved));
    }
    return success();
}

// Whether everything below `folder` is as a take-back leaves it: no link, every folder and file
// owned by LocalSystem or Administrators with no entries of its own in its list (so it has only
// what the folder passes on, which grants no one else a right a handle keeps), or a folder with a
// product list of its own, and every file with this one name.
Result<bool> whole_below(const std::string& folder) {
    const bool asides_kept = keeps_asides(folder);
    for (const auto& entry : TRY(fs::list_directory(folder))) {
        if (asides_kept && is_aside_name(entry.name)) continue;
        const std::string path = listed_entry(folder, entry.name);
        auto handle = TRY(open_itself(path, 0));
        const auto what = TRY(look(handle, win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION));
        if (what.is_link() || !is_trusted_owner(owner_text(what.sd)) || TRY(has_other_names(handle, what)))
            return false;
        if (!what.sd.dacl) return false;
        if (!has_product_list(what)) {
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

// Takes the product's own folder back through its handle: owner and list on it, then everything
// below reset; success only when all below is then as it should be.
Status take_back(win::FileHandle& folder, const std::string& path, const win::SecurityDescriptor& wanted,
                 Moves& moved) {
    TRY_STATUS(win::SetSecurityInfo(
        folder, win::SE_FILE_OBJECT,
        win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION | win::PROTECTED_DACL_SECURITY_INFORMATION,
        std::span<const std::uint8_t>(wanted.owner), std::span<const std::uint8_t>(*wanted.dacl)));
    TRY_STATUS(reset_below(path, path, moved));
    if (!TRY(whole_below(path))) return Error::msg(path + " keeps what it cannot take back");
    return success();
}

// Owner and list through the folder's handle, as `sd` gives them, protected or not as it says.
Status set_descriptor(win::FileHandle& folder, const win::SecurityDescriptor& sd) {
    const std::uint32_t protection = (sd.control & win::SE_DACL_PROTECTED) ? win::PROTECTED_DACL_SECURITY_INFORMATION
                                                                           : win::UNPROTECTED_DACL_SECURITY_INFORMATION;
    return win::SetSecurityInfo(folder, win::SE_FILE_OBJECT,
                                win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION | protection,
                                std::span<const std::uint8_t>(sd.owner), std::span<const std::uint8_t>(*sd.dacl));
}

// Takes back in place the administrators' own folder whose list an administrator opened to others
// (owned_by_administrators; `was` is what it was). Its list is set first, so that from then on no
// one else opens it, or what below it takes its list from it, for more than reading. A handle
// keeps the rights it was opened with: one opened before on the folder itself may still write
// its attributes (which turns an emptied folder into a junction), so while any program but this
// one has the folder open it is not taken back. Below it, whatever took the folder's grant to
// others by inheritance could have been written, filled or marked by them, and goes aside, kept,
// where what someone else owns or may change goes (aside_base); what kept a list of its own that
// lets no one else change it is reset as any take-back resets it. On any failure the folder's
// owner and list are put back as they were, so that the next run sees it opened as this one did,
// and judges what is below it by the same list.
Status take_back_opened(win::FileHandle& folder, const std::string& path, const Looked& was,
                        const win::SecurityDescriptor& wanted, Moves& moved) {
    TRY_STATUS(set_descriptor(folder, wanted));
    Status taken = [&]() -> Status {
        if (TRY(held_by_others(path)))
            return Error::msg(path + " is open in " + holders_of(path))
                .context(path + " was opened to others and is not taken back while another program holds it");
        const bool asides_kept = keeps_asides(path);
        for (const auto& entry : TRY(fs::list_directory(path))) {
            if (asides_kept && is_aside_name(entry.name)) continue;
            const std::string child = listed_entry(path, entry.name);
            auto handle = TRY(open_itself(child, 0));
            const auto what = TRY(look(handle, win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION));
            TRY_STATUS(win::CloseHandle(handle));
            // A link goes itself with the rest of the reset.
            if (what.is_link() || (what.sd.control & win::SE_DACL_PROTECTED) ||
                !inherits_others_grant(was, what.is_folder()))
                continue;
            const std::string named = fs::join(path, entry.name);
            const auto [base, shown_base] = aside_base(path, path, entry.name);
            const std::string aside = TRY(move_aside(child, what.is_folder(), named, base));
            moved.emplace_back(named, shown_base + aside.substr(base.size()));
        }
        TRY_STATUS(reset_below(path, path, moved));
        if (!TRY(whole_below(path))) return Error::msg(path + " keeps what it cannot take back");
        return success();
    }();
    if (taken) return taken;
    if (Status back = set_descriptor(folder, was.sd); !back)
        return std::move(taken).error().context("its list not put back (" + back.error().text() + ")");
    return taken;
}

// Opens a folder itself to list it, sharing reading and writing but not deleting, so that it
// stays where it is while it is held; a link or a file in its place is not opened.
std::optional<win::FileHandle> open_to_list(const std::string& path) {
    auto handle =
        win::CreateFileW(path, win::FILE_LIST_DIRECTORY, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE,
                         win::OPEN_EXISTING, win::FILE_FLAG_BACKUP_SEMANTICS | win::FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle) return std::nullopt;
    const auto tag = win::GetFileAttributeTagInfo(*handle);
    if (!tag || (tag->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(tag->attributes & win::FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return std::move(*handle);
}

// The first file in the folder `held` holds (at `path`, named `shown` in the text) or below it,
// at most `depth_left` folders down, that a program holds: "<file> is open in <holders>". Each
// folder is listed through its own handle; a subfolder is opened by the name its parent listed
// while the parent is held, and looked into only when what opened is a folder itself (no link)
// with the file id listed.
std::optional<std::string> held_file_in(win::FileHandle& held, const std::string& path, const std::string& shown,
                                        int depth_left) {
    std::vector<win::FILE_ID_BOTH_DIR_INFO> entries;
    for (bool first = true;; first = false) {
        auto batch = win::GetFileIdBothDirectoryInfo(held, first);
        if (!batch) break;
        entries.insert(entries.end(), batch->begin(), batch->end());
    }
    for (const auto& entry : entries) {
        if (entry.FileName == "." || entry.FileName == ".." ||
            (entry.FileAttributes & win::FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::string child = listed_entry(path, entry.FileName);
        const std::string named = fs::join(shown, entry.FileName);
        if (!(entry.FileAttributes & win::FILE_ATTRIBUTE_DIRECTORY)) {
            if (const std::string holders = holders_of(child); !holders.empty())
                return named + " is open in " + holders;
            continue;
        }
        // A folder open below pins the folder as a file does.
        if (const std::string holders = holders_of(child); !holders.empty()) return named + " is open in " + holders;
        if (depth_left == 0) continue;
        auto folder = open_to_list(child);
        if (!folder) continue;
        const auto info = win::GetFileInformationByHandle(*folder);
        if (!info || info->nFileIndex != entry.FileId) continue;
        if (auto found = held_file_in(*folder, child, named, depth_left - 1)) return found;
    }
    return std::nullopt;
}

// The first file below `folder` that a program holds, with the programs holding it, looked for
// with no more rights than the administrators' lists give: the take-back's privileges would list
// folders no administrator may list, and what is found is named in the error text. Nothing when
// none is found, or the privileges cannot be dropped.
std::optional<std::string> held_file_below(const std::string& folder, const std::string& shown) {
    const auto dropped = token::disable_take_back_privileges();
    if (!dropped) return std::nullopt;
    auto held = open_to_list(folder);
    if (!held) return std::nullopt;
    return held_file_in(*held, folder, shown, held_file_depth);
}

// What could not be taken back goes aside, whole, to `base` followed by a part no one can foresee
// ("<base>.untrusted.<16 random hexadecimal digits>"): names made there beforehand cannot stop the
// move. It stays its owner's; nothing in it is opened or followed. `shown` is its name in the
// error text.
Result<std::string> move_aside(const std::string& path, bool folder, const std::string& shown,
                               const std::string& base) {
    Status moved = Error::msg("no free name");
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::array<std::uint8_t, 8> random{};
        moved = win::BCryptGenRandom(random, win::BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!moved) break;
        const std::string aside = base + ".untrusted." + text::hex_lower(random);
        moved = win::MoveFileExW(path, aside, 0);
        if (moved) return aside;
        if (moved.error().win32_code() != win::ERROR_ALREADY_EXISTS) break;
    }
    // What cannot be moved is held open: a file or folder itself without delete sharing, or a
    // folder by any open below it, whatever its sharing. The run stops, and says what is open and
    // which program holds it, so that the administrator knows what to close.
    Error failed = std::move(moved).error();
    std::optional<std::string> held;
    if (const std::string holders = holders_of(path); !holders.empty()) held = shown + " is open in " + holders;
    else if (folder) held = held_file_below(path, shown);
    // The code of the refusal stays with it: callers tell a sharing violation from other failures.
    if (held) failed = std::move(failed).explained(*held);
    return std::move(failed).context(shown + " could not be taken back whole nor moved aside");
}

// What stands in the folder's place and may not be kept goes, whole: a link itself (nothing it
// leads to is touched), anything else aside, so that no handle on it reaches the folder made
// anew. Gives where it went (nothing for a link removed).
Result<std::optional<std::string>> clear_place(const std::string& path, const Looked& what) {
    // Its restart entries would follow its name, not what goes: they go before it.
    const auto taken = TRY(take_restart_entries(path));
    // A link goes aside first and is deleted there: a link a program has open itself (sharing
    // delete) keeps its name until it is closed on builds before 18362, and the folder is made at
    // that name.
    auto aside = move_aside(path, what.is_folder() && !what.is_link(), path, path);
    if (aside && what.is_link()) {
        if (remove_name(*aside, what)) return std::optional<std::string>();
        return std::optional<std::string>(std::move(*aside));
    }
    if (aside) return std::optional<std::string>(std::move(*aside));
    // Still where it was: every entry acts at the restart as it was asked to.
    if (Status back = put_back_restart_entries(taken); !back)
        return std::move(aside).error().context("its restart entries not put back (" + back.error().text() + ")");
    return std::move(aside).error();
}

}  // namespace

namespace {

// Owner Administrators and a protected list giving LocalSystem and Administrators full control
// and, when `users_read`, Users read and execute, each inherited by everything below.
win::SecurityDescriptor product_folder_descriptor(bool users_read) {
    win::SecurityDescriptor sd;
    sd.control = win::SE_SELF_RELATIVE | win::SE_DACL_PRESENT | win::SE_DACL_PROTECTED;
    sd.owner = sid_of(win::ADMINISTRATORS_SID);
    std::vector<std::vector<std::uint8_t>> aces{
        win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, inherit_all, win::FILE_ALL_ACCESS,
                             sid_of(win::LOCAL_SYSTEM_SID)),
        win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, inherit_all, win::FILE_ALL_ACCESS,
                             sid_of(win::ADMINISTRATORS_SID)),
    };
    if (users_read)
        aces.push_back(
            win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, inherit_all, read_execute, sid_of(win::USERS_SID)));
    sd.dacl = acl_of(aces);
    return sd;
}

}  // namespace

win::SecurityDescriptor protected_folder_descriptor() { return product_folder_descriptor(true); }

win::SecurityDescriptor resume_folder_descriptor() { return product_folder_descriptor(false); }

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
    auto opened = open_itself(path, pin_access | access);
    if (!opened) return naming_holders(std::move(opened).error(), std::string(path));
    auto handle = std::move(*opened);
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
// its list alone: owned by LocalSystem or Administrators, with the wanted list, and all below it
// whole. Any error (a list that leaves the administrators out) reads as not.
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

// What stands at `path`, opened itself to be looked at. Held traversing without delete sharing,
// so that it stays there while it is taken back; when a handle that may delete it is open, or one
// that reads it without sharing reading (a user may hold the data folder so, since its folder lets
// users add files), it is opened only to be looked at, with nothing that takes part in sharing,
// and `unpinned` says why it could not be held and who holds it. A folder of the product's own is
// then left as it is (and the run stops, naming the holder); anything else goes aside, open or
// not.
struct Place {
    win::FileHandle handle;
    std::optional<Error> unpinned;
};

Result<Place> open_place(const std::string& path) {
    auto held = open_itself(path, pin_access | win::WRITE_DAC | win::WRITE_OWNER);
    if (held) return Place{std::move(*held), std::nullopt};
    if (held.error().win32_code() != win::ERROR_SHARING_VIOLATION) return std::move(held).error();
    // Named before this run opens it itself.
    Error unpinned = naming_holders(std::move(held).error(), path);
    auto looked_at = TRY(win::CreateFileW(path, win::READ_CONTROL, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                          win::FILE_FLAG_BACKUP_SEMANTICS | win::FILE_FLAG_OPEN_REPARSE_POINT));
    return Place{std::move(looked_at), std::move(unpinned)};
}

// Makes sure of what exists at `path`, with the privileges enabled: what a user made there may
// have a list that leaves the administrators out. The product's own folder is taken back in
// place; anything else goes (where it was moved to is added to `moved`) and the folder is made
// anew. False when the name was made again by someone else before the folder could be made.
Result<bool> take_over_existing(const std::string& path, const win::SecurityDescriptor& wanted, Moves& moved) {
    auto [place, unpinned] = TRY(open_place(path));
    const auto what = TRY(look(place, win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION));
    if (what.is_folder() && !what.is_link()) {
        const std::string others = open_to_others(what);
        // The administrators' own folder (the product's settings, backups, lock list and log are
        // in it) is taken back in place or not at all: a call that fails, a listing someone
        // refuses or a file someone holds, proves nothing foreign about it, and moving it aside
        // for that would put all of it out of the product's reach. What below it is seen to be
        // foreign goes aside by itself as the take-back meets it; when that cannot be done, the
        // run stops before it writes there, naming what holds it.
        if (others.empty() && unpinned) return std::move(*unpinned);
        if (others.empty()) {
            TRY_STATUS(take_back(place, path, wanted, moved));
            return true;
        }
        // Still the administrators' own whatever an administrator let others do there: its lock
        // list, settings and backups stay in the product's reach, what others could have written
        // going aside beside the data folder.
        if (owned_by_administrators(what)) {
            if (unpinned) return std::move(*unpinned);
            TRY_STATUS(take_back_opened(place, path, what, wanted, moved));
            return true;
        }
        log::write_line("not taken over in place (" + others + "): " + path);
    }
    TRY_STATUS(win::CloseHandle(place));
    if (auto aside = TRY(clear_place(path, what))) moved.emplace_back(path, std::move(*aside));
    // Nothing is logged from here until the folder is made: a line would make the logs folder,
    // and so the name, itself.
    auto made = win::CreateDirectoryW(path, wanted);
    // Made again by someone else meanwhile: looked at again by the caller.
    if (!made && made.error().win32_code() != win::ERROR_ALREADY_EXISTS) return std::move(made).error();
    return made.ok();
}

// One look at the folder's place: true once the folder is as wanted, false when its name was made
// again by someone else between its clearing and its making.
Result<bool> make_sure_once(const std::string& path, const win::SecurityDescriptor& wanted, Moves& moved) {
    if (!win::GetFileAttributesExW(path)) {
        auto made = win::CreateDirectoryW(path, wanted);
        // Made by someone else meanwhile: looked at below as anything existing.
        if (made) return true;
        if (made.error().win32_code() != win::ERROR_ALREADY_EXISTS) return std::move(made).error();
    }
    if (already_secured(path, wanted)) return true;
    const auto privileges = TRY(token::enable_take_back_privileges().context("taking back " + path));
    return take_over_existing(path, wanted, moved);
}

}  // namespace

Status secure_folder(std::string_view path) { return secure_folder(path, protected_folder_descriptor()); }

Status secure_folder(std::string_view path, const win::SecurityDescriptor& wanted) {
    const std::string folder(path);
    Moves moved;
    Status secured = Error::msg(folder + " was made again by someone else each time it was made anew");
    for (int attempt = 0; attempt < make_attempts; ++attempt) {
        auto done = make_sure_once(folder, wanted, moved);
        if (!done) {
            secured = std::move(done).error();
            break;
        }
        if (*done) {
            secured = success();
            break;
        }
    }
    // Where what stood in its place, or below it, went, so that its owner can be told.
    for (std::size_t i = 0; i < moved.size(); ++i) {
        const bool made_anew = moved[i].first == folder && secured && i + 1 == moved.size();
        log::write_line(moved[i].first + " moved to " + moved[i].second + (made_anew ? " and made anew" : ""));
    }
    return secured;
}

namespace {

// A folder opened itself and looked at (owner and list); nothing when it is not there, is a link or
// is no folder.
Result<std::optional<std::pair<win::FileHandle, Looked>>> look_at_folder(std::string_view folder) {
    auto opened = open_itself(folder, 0);
    if (!opened && not_there(opened.error())) return std::optional<std::pair<win::FileHandle, Looked>>();
    auto handle = TRY(std::move(opened));
    auto what = TRY(look(handle, win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION));
    if (!what.is_folder() || what.is_link()) return std::optional<std::pair<win::FileHandle, Looked>>();
    return std::optional<std::pair<win::FileHandle, Looked>>(std::pair(std::move(handle), std::move(what)));
}

}  // namespace

Result<std::optional<std::string>> read_in_own_folder(std::string_view folder, std::string_view name) {
    auto folder_looked = TRY(look_at_folder(folder));
    if (!folder_looked) return std::optional<std::string>();
    auto& [handle, what] = *folder_looked;
    if (const std::string others = open_to_others(what); !others.empty()) {
        if (!owned_by_administrators(what)) return std::optional<std::string>();
        // The product's folder, which an administrator let others write in: what is there is the
        // product's, and may have been written by them.
        const std::string path = fs::join(folder, name);
        if (auto there = win::GetFileAttributesW(path); !there && not_there(there.error()))
            return std::optional<std::string>();
        return Error::msg(path + " could have been written by others (its folder's list: " + others + ")");
    }
    // Reached by its own name from the drive root: no link on the way leads the read elsewhere.
    const std::string final_path = TRY(win::GetFinalPathNameByHandleW(handle));
    if (!text::iequals_name(final_path, "\\\\?\\" + std::string(folder)))
        return Error::msg(std::string(folder) + " leads to " + final_path);
    const std::string path = fs::join(folder, name);
    auto bytes = read_trusted_file(path);
    if (!bytes && not_there(bytes.error())) return std::optional<std::string>();
    if (!bytes) return naming_holders(std::move(bytes).error(), path);
    return std::optional<std::string>(std::move(*bytes));
}

Result<std::optional<std::string>> written_by_others(std::string_view folder, std::string_view name) {
    auto folder_looked = TRY(look_at_folder(folder));
    if (!folder_looked) return std::optional<std::string>();
    auto& [handle, what] = *folder_looked;
    if (!open_to_others(what).empty() && !owned_by_administrators(what)) return std::optional<std::string>();
    auto file_opened = open_itself(listed_entry(std::string(folder), name), 0);
    if (!file_opened && not_there(file_opened.error())) return std::optional<std::string>();
    auto file = TRY(std::move(file_opened));
    const auto looked = TRY(look(file, win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION));
    // A link, or a file someone else made, is no file of the product's: the take-back removes or
    // sends it aside, and nothing of the product's is lost with it (no one else may delete a file
    // of the product's from the folder, so it was never there).
    if (looked.is_link() || !is_trusted_owner(owner_text(looked.sd))) return std::optional<std::string>();
    if (TRY(has_other_names(file, looked))) return std::optional<std::string>("it has other names");
    if (std::string others = open_to_others(looked); !others.empty()) return std::optional<std::string>(others);
    return std::optional<std::string>();
}

Result<std::string> not_own_folder(std::string_view path) {
    auto handle = TRY(open_itself(path, 0));
    const auto what = TRY(look(handle, win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION));
    if (what.is_link()) return std::string("it is a link");
    if (!what.is_folder()) return std::string("it is not a folder");
    if (std::string others = open_to_others(what); !others.empty()) return others;
    const std::string final_path = TRY(win::GetFinalPathNameByHandleW(handle));
    if (!text::iequals_name(final_path, "\\\\?\\" + std::string(path))) return "it leads to " + final_path;
    return std::string();
}

namespace {

// An uninstall that could not remove the data folder handed what it left of it to the restart, by
// path. Made sure of, the folder is the product's again, and what the run and the service write
// there from now on (the settings, the lock list) must not go at the restart: the entries at or
// below it come off the list, once a run, the first time it makes sure of the folder. What the run
// itself hands to the restart later (a record that a program holds open) stays on it.
Status take_earlier_restart_entries(const std::string& data) {
    static bool taken = false;
    if (taken) return success();
    const auto entries = TRY(take_restart_entries(data).context("taking the restart entries of " + data + " off"));
    taken = true;
    for (const auto& entry : entries)
        log::write_line("restart entry taken off the list, " + data + " being the product's again: " + entry.from +
                        (entry.to.empty() ? "" : " to " + entry.to));
    return success();
}

}  // namespace

Result<std::string> secure_data_folder() {
    std::string data = TRY(data_folder_path());
    // A lock list or settings that others could have written would go aside with the take-back,
    // and the locks they name would outlive the product: the run stops before, naming them.
    TRY_STATUS(lock_release::check_lists_trusted().context(data + " is not taken back"));
    TRY_STATUS(secure_folder(data));
    TRY_STATUS(take_earlier_restart_entries(data));
    return data;
}

}  // namespace ft::engine
