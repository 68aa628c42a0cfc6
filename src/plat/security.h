// Security identifiers, access lists and security descriptors of files and folders, in the
// Windows binary layout and with Windows error codes.
//
// A SID is kept as its bytes: revision 1, the sub-authority count, a 6-byte identifier authority
// (big-endian) and 32-bit sub-authorities (little-endian). An ACL is a byte buffer that starts
// with its 8-byte header (revision, size, entry count) followed by the entries, each with its
// ACE_HEADER (type, flags, size); the allowed and denied entries carry an access mask and a SID.
//
// The list of a file or folder belongs to the object, not to its name: it follows the object
// when it is renamed or moved on the same volume. An object without a list of its own inherits
// the inheritable entries of its parent (as inherited entries) unless its list is protected.
// The file operations of the layer (plat/fs.h) check the effective list of the folder or file
// they change and fail with ERROR_ACCESS_DENIED as Windows does: an open is checked for every
// right it asks (execute, attributes, extended attributes and synchronize too; FILE_READ_ATTRIBUTES
// is also granted by FILE_LIST_DIRECTORY on the folder, DELETE by FILE_DELETE_CHILD there; the
// folders on the way are not checked for traverse, as Windows skips that by default). The owner
// of an object may always read and change its list (READ_CONTROL, WRITE_DAC); beyond that,
// reading a list, changing it and changing the owner need READ_CONTROL, WRITE_DAC and WRITE_OWNER
// from the list, or a privilege the caller enabled (plat/token.h; backup and restore only through
// a handle opened with backup intent): being an elevated administrator or LocalSystem gives none
// of them by itself.
//
// Inherited entries are the object's own, as on Windows: a move to another folder keeps them (and
// its owner), an owner change keeps the CREATOR OWNER entries resolved for its creator, and
// setting a folder's list re-inherits what below it inherits.
#pragma once

#include "plat/fs.h"
#include "plat/result.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::win {

// Error codes of the security calls (beside those of plat/errors.h).
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_REVISION_MISMATCH = 1306;
inline constexpr std::uint32_t ERROR_INVALID_OWNER = 1307;
inline constexpr std::uint32_t ERROR_INVALID_ACL = 1336;
inline constexpr std::uint32_t ERROR_INVALID_SID = 1337;
inline constexpr std::uint32_t ERROR_INVALID_SECURITY_DESCR = 1338;
inline constexpr std::uint32_t ERROR_ALLOTTED_SPACE_EXCEEDED = 1344;

// Well-known SIDs as text.
inline constexpr std::string_view CREATOR_OWNER_SID = "S-1-3-0";
inline constexpr std::string_view AUTHENTICATED_USERS_SID = "S-1-5-11";
// NT SERVICE\TrustedInstaller, the owner of Windows' own files.
inline constexpr std::string_view TRUSTED_INSTALLER_SID =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// ACL revisions.
inline constexpr std::uint32_t ACL_REVISION = 2;
inline constexpr std::uint32_t ACL_REVISION_DS = 4;
inline constexpr std::uint32_t MAXDWORD = 0xFFFFFFFFu;  // AddAce: append at the end

// ACE types and flags. An object entry holds, after its mask, a 32-bit field that says which of
// two GUIDs follow (ACE_OBJECT_TYPE_PRESENT, ACE_INHERITED_OBJECT_TYPE_PRESENT), then those GUIDs,
// then its SID; a callback entry (a conditional one among them) is laid out as the plain entry of
// its kind, with application data (a conditional expression, say) after the SID.
inline constexpr std::uint8_t ACCESS_ALLOWED_ACE_TYPE = 0;
inline constexpr std::uint8_t ACCESS_DENIED_ACE_TYPE = 1;
inline constexpr std::uint8_t ACCESS_ALLOWED_OBJECT_ACE_TYPE = 0x5;
inline constexpr std::uint8_t ACCESS_DENIED_OBJECT_ACE_TYPE = 0x6;
inline constexpr std::uint8_t ACCESS_ALLOWED_CALLBACK_ACE_TYPE = 0x9;
inline constexpr std::uint8_t ACCESS_DENIED_CALLBACK_ACE_TYPE = 0xA;
inline constexpr std::uint8_t ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE = 0xB;
inline constexpr std::uint8_t ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE = 0xC;
inline constexpr std::uint32_t ACE_OBJECT_TYPE_PRESENT = 0x1;
inline constexpr std::uint32_t ACE_INHERITED_OBJECT_TYPE_PRESENT = 0x2;
inline constexpr std::uint8_t OBJECT_INHERIT_ACE = 0x1;
inline constexpr std::uint8_t CONTAINER_INHERIT_ACE = 0x2;
inline constexpr std::uint8_t NO_PROPAGATE_INHERIT_ACE = 0x4;
inline constexpr std::uint8_t INHERIT_ONLY_ACE = 0x8;
inline constexpr std::uint8_t INHERITED_ACE = 0x10;

// Access rights of files and folders (DELETE and the data rights are in plat/fs.h as well).
inline constexpr std::uint32_t FILE_ADD_FILE = 0x0002;  // folder: FILE_WRITE_DATA
inline constexpr std::uint32_t FILE_ADD_SUBDIRECTORY = 0x0004;  // folder: FILE_APPEND_DATA
inline constexpr std::uint32_t FILE_READ_EA = 0x0008;
inline constexpr std::uint32_t FILE_WRITE_EA = 0x0010;
inline constexpr std::uint32_t FILE_EXECUTE = 0x0020;
inline constexpr std::uint32_t FILE_DELETE_CHILD = 0x0040;
inline constexpr std::uint32_t READ_CONTROL = 0x00020000u;
inline constexpr std::uint32_t WRITE_DAC = 0x00040000u;
inline constexpr std::uint32_t WRITE_OWNER = 0x00080000u;
inline constexpr std::uint32_t ACCESS_SYSTEM_SECURITY = 0x01000000u;
inline constexpr std::uint32_t GENERIC_EXECUTE = 0x20000000u;
inline constexpr std::uint32_t FILE_ALL_ACCESS = 0x001F01FFu;
inline constexpr std::uint32_t FILE_GENERIC_READ = 0x00120089u;
inline constexpr std::uint32_t FILE_GENERIC_WRITE = 0x00120116u;
inline constexpr std::uint32_t FILE_GENERIC_EXECUTE = 0x001200A0u;

// SE_OBJECT_TYPE and SECURITY_INFORMATION.
inline constexpr std::uint32_t SE_FILE_OBJECT = 1;
inline constexpr std::uint32_t SE_KERNEL_OBJECT = 6;
inline constexpr std::uint32_t OWNER_SECURITY_INFORMATION = 0x1;
inline constexpr std::uint32_t GROUP_SECURITY_INFORMATION = 0x2;
inline constexpr std::uint32_t DACL_SECURITY_INFORMATION = 0x4;
inline constexpr std::uint32_t SACL_SECURITY_INFORMATION = 0x8;
inline constexpr std::uint32_t UNPROTECTED_DACL_SECURITY_INFORMATION = 0x20000000u;
inline constexpr std::uint32_t PROTECTED_DACL_SECURITY_INFORMATION = 0x80000000u;

// SECURITY_DESCRIPTOR_CONTROL.
inline constexpr std::uint16_t SE_OWNER_DEFAULTED = 0x0001;
inline constexpr std::uint16_t SE_DACL_PRESENT = 0x0004;
inline constexpr std::uint16_t SE_DACL_AUTO_INHERITED = 0x0400;
inline constexpr std::uint16_t SE_DACL_PROTECTED = 0x1000;
inline constexpr std::uint16_t SE_SELF_RELATIVE = 0x8000;
inline constexpr std::uint32_t SECURITY_DESCRIPTOR_REVISION = 1;

// ACL_INFORMATION_CLASS.
inline constexpr std::uint32_t AclRevisionInformation = 1;
inline constexpr std::uint32_t AclSizeInformation = 2;

struct ACL_REVISION_INFORMATION {
    std::uint32_t AclRevision = 0;
};
struct ACL_SIZE_INFORMATION {
    std::uint32_t AceCount = 0;
    std::uint32_t AclBytesInUse = 0;
    std::uint32_t AclBytesFree = 0;
};
struct ACE_HEADER {
    std::uint8_t AceType = 0;
    std::uint8_t AceFlags = 0;
    std::uint16_t AceSize = 0;
};
inline constexpr std::uint32_t ACL_HEADER_SIZE = 8;
// ACE_HEADER and access mask in front of the SID of an allowed or denied entry.
inline constexpr std::uint32_t ACCESS_ACE_SID_OFFSET = 8;

// SIDs.
// "S-1-5-32-544" into its bytes; ERROR_INVALID_SID when the text is no SID.
Result<std::vector<std::uint8_t>> ConvertStringSidToSidW(std::string_view text);
// The text form of a SID; ERROR_INVALID_SID when the bytes are no SID.
Result<std::string> ConvertSidToStringSidW(std::span<const std::uint8_t> sid);
// Whether the bytes start with a well-formed SID (revision 1, at most 15 sub-authorities).
bool IsValidSid(std::span<const std::uint8_t> sid);
// The byte length of the SID the bytes start with (8 + 4 per sub-authority); 0 when not valid.
std::uint32_t GetLengthSid(std::span<const std::uint8_t> sid);
bool EqualSid(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// ACLs.
// Makes an empty list of `length` bytes in `acl` (which must hold them): ERROR_INSUFFICIENT_BUFFER
// below the 8-byte header or beyond the buffer, ERROR_INVALID_PARAMETER beyond 65,535 bytes or
// when not a multiple of 4, ERROR_REVISION_MISMATCH for a revision other than 2 to 4.
Status InitializeAcl(std::span<std::uint8_t> acl, std::uint32_t length, std::uint32_t revision);
// Whether the bytes hold a well-formed list: header, revision, entries that fit its size.
bool IsValidAcl(std::span<const std::uint8_t> acl);
// Inserts the entries of `ace_list` before entry `starting_index` (MAXDWORD or any index past the
// end appends): ERROR_INVALID_ACL for a damaged list, ERROR_INVALID_PARAMETER for a damaged
// entry list or a revision the list cannot take, ERROR_INSUFFICIENT_BUFFER when the entries do
// not fit in the list's size.
Status AddAce(std::span<std::uint8_t> acl, std::uint32_t ace_revision, std::uint32_t starting_index,
              std::span<const std::uint8_t> ace_list);
// The bytes of entry `index`: ERROR_INVALID_PARAMETER past the last entry, ERROR_INVALID_ACL for
// a damaged list.
Result<std::span<const std::uint8_t>> GetAce(std::span<const std::uint8_t> acl, std::uint32_t index);
// Fills an ACL_REVISION_INFORMATION or ACL_SIZE_INFORMATION: ERROR_INVALID_PARAMETER for another
// class, ERROR_INSUFFICIENT_BUFFER when `length` is too small for the class's record,
// ERROR_INVALID_ACL for a damaged list.
Status GetAclInformation(std::span<const std::uint8_t> acl, void* information, std::uint32_t length,
                         std::uint32_t information_class);
// Appends an allowed or denied entry (ERROR_ALLOTTED_SPACE_EXCEEDED when it does not fit).
Status AddAccessAllowedAceEx(std::span<std::uint8_t> acl, std::uint32_t ace_revision, std::uint32_t flags,
                             std::uint32_t mask, std::span<const std::uint8_t> sid);
Status AddAccessDeniedAceEx(std::span<std::uint8_t> acl, std::uint32_t ace_revision, std::uint32_t flags,
                            std::uint32_t mask, std::span<const std::uint8_t> sid);

// AddAccessAllowedObjectAce: appends an allowed object entry with the GUIDs given (none: the
// field's bit is clear); ERROR_INVALID_PARAMETER for a revision other than ACL_REVISION_DS, a
// damaged list or SID, ERROR_ALLOTTED_SPACE_EXCEEDED when it does not fit.
using Guid = std::array<std::uint8_t, 16>;
Status AddAccessAllowedObjectAce(std::span<std::uint8_t> acl, std::uint32_t ace_revision, std::uint32_t flags,
                                 std::uint32_t mask, const Guid* object_type, const Guid* inherited_object_type,
                                 std::span<const std::uint8_t> sid);

// Reading an entry's fields (the bytes must hold at least the header).
ACE_HEADER read_ace_header(std::span<const std::uint8_t> ace);
// The mask of an allowed or denied entry of any of the types above (bytes 4 to 7).
std::uint32_t read_ace_mask(std::span<const std::uint8_t> ace);
// The SID of an allowed or denied entry of any of the types above, where its type puts it; empty
// for an entry of another type or one too short to hold it.
std::span<const std::uint8_t> read_ace_sid(std::span<const std::uint8_t> ace);
// The bytes of one allowed or denied entry, plain or callback (`application_data` after the SID).
std::vector<std::uint8_t> make_access_ace(std::uint8_t type, std::uint8_t flags, std::uint32_t mask,
                                          std::span<const std::uint8_t> sid,
                                          std::span<const std::uint8_t> application_data = {});
// The bytes of one allowed or denied object entry, plain or callback, with the GUIDs given.
std::vector<std::uint8_t> make_object_ace(std::uint8_t type, std::uint8_t flags, std::uint32_t mask,
                                          const Guid* object_type, const Guid* inherited_object_type,
                                          std::span<const std::uint8_t> sid,
                                          std::span<const std::uint8_t> application_data = {});

// A security descriptor as GetNamedSecurityInfoW gives it (freeing it is the destructor's work).
struct SecurityDescriptor {
    std::uint16_t control = SE_SELF_RELATIVE;
    std::vector<std::uint8_t> owner;  // empty unless asked for
    std::optional<std::vector<std::uint8_t>> dacl;  // nothing: a null DACL (or not asked for)
};

struct SecurityDescriptorControl {
    std::uint16_t control = 0;
    std::uint32_t revision = 0;
};

// GetNamedSecurityInfoW for SE_FILE_OBJECT with OWNER_ and/or DACL_SECURITY_INFORMATION: the
// object's owner and its effective list (its own entries first, then the inherited ones).
// ERROR_INVALID_PARAMETER for another object type or nothing asked; ERROR_ACCESS_DENIED when the
// caller has no READ_CONTROL on it (from its list or as its owner: the call asks no backup
// intent, so the backup privilege does not count); the path's own errors.
Result<SecurityDescriptor> GetNamedSecurityInfoW(std::string_view path, std::uint32_t object_type,
                                                 std::uint32_t security_information);
Result<SecurityDescriptorControl> GetSecurityDescriptorControl(const SecurityDescriptor& descriptor);

// SetNamedSecurityInfoW for SE_FILE_OBJECT. With DACL_SECURITY_INFORMATION `dacl` becomes the
// object's list (nothing: a null DACL, which lets everyone do everything): with
// PROTECTED_DACL_SECURITY_INFORMATION it is protected and its entries become the object's own;
// with UNPROTECTED_DACL_SECURITY_INFORMATION inherited entries in it are dropped and the parent's
// inheritable entries apply again; with neither the protection stays as it was. With
// OWNER_SECURITY_INFORMATION `owner` becomes the owner. The caller needs WRITE_DAC (or to be the
// owner) for the list and WRITE_OWNER for the owner, from the object's list or, for the owner,
// the take-ownership privilege (the call asks no backup intent: restore gives neither here);
// otherwise ERROR_ACCESS_DENIED. A folder's new list reaches what below it inherits. The new
// owner must be the caller's user or Administrators when the caller's token holds that group
// (elevated, or LocalSystem), unless restore is enabled: otherwise ERROR_INVALID_OWNER.
Status SetNamedSecurityInfoW(std::string_view path, std::uint32_t object_type, std::uint32_t security_information,
                             std::optional<std::span<const std::uint8_t>> owner,
                             std::optional<std::span<const std::uint8_t>> dacl);

// CreateDirectoryW with SECURITY_ATTRIBUTES: the folder is made with the descriptor's owner (one
// SetNamedSecurityInfoW would accept from the caller; none: the caller's default) and its list (protected
// with SE_DACL_PROTECTED in its control), both in place before any other process can use the new
// folder. The errors of CreateDirectoryW, and those of SetNamedSecurityInfoW for the descriptor.
Status CreateDirectoryW(std::string_view path, const SecurityDescriptor& descriptor);

// GetSecurityInfo and SetSecurityInfo: the same for the file or folder an open handle names, which
// stays that object when it is renamed or its name is made to lead elsewhere. Reading needs a
// handle opened with READ_CONTROL; changing the list WRITE_DAC, the owner WRITE_OWNER (each was
// checked when it was opened, against the object's list and the privileges enabled then); else
// ERROR_ACCESS_DENIED. The new owner is checked as SetNamedSecurityInfoW checks it.
Result<SecurityDescriptor> GetSecurityInfo(FileHandle& handle, std::uint32_t object_type,
                                           std::uint32_t security_information);
Status SetSecurityInfo(FileHandle& handle, std::uint32_t object_type, std::uint32_t security_information,
                       std::optional<std::span<const std::uint8_t>> owner,
                       std::optional<std::span<const std::uint8_t>> dacl);

// --- Security descriptors from SDDL text (the owner "O:", group "G:" and list "D:" parts; list
// flags "P", "AI", "AR"; allowed "A" and denied "D" entries with the flags CI, OI, NP, IO and ID, the
// rights GA, GR, GW, GX, FA, FR, FW, FX or a number, and a SID as text or one of the aliases BA,
// BU, SY, WD, AU, CO).
inline constexpr std::uint32_t SDDL_REVISION_1 = 1;
inline constexpr std::uint32_t ERROR_UNKNOWN_REVISION = 1305;
// The size Windows gives SECURITY_ATTRIBUTES on 64 bits.
inline constexpr std::uint32_t sizeof_security_attributes = 24;

// A descriptor that ConvertStringSecurityDescriptorToSecurityDescriptorW made; LocalFree releases it
// (as dropping it does).
class LocalSecurityDescriptor {
public:
    LocalSecurityDescriptor() = default;
    LocalSecurityDescriptor(std::string sddl, SecurityDescriptor descriptor)
        : state_(std::make_unique<State>(State{std::move(sddl), std::move(descriptor)})) {}
    bool valid() const { return state_ != nullptr; }
    // The text it was made from and what it says (only while it is valid).
    const std::string& sddl() const { return state_->sddl; }
    const SecurityDescriptor& descriptor() const { return state_->descriptor; }
    void release() { state_.reset(); }

private:
    struct State {
        std::string sddl;
        SecurityDescriptor descriptor;
    };
    std::unique_ptr<State> state_;
};

struct SECURITY_ATTRIBUTES {
    std::uint32_t nLength = sizeof_security_attributes;
    const LocalSecurityDescriptor* lpSecurityDescriptor = nullptr;
    bool bInheritHandle = false;
};

// ERROR_UNKNOWN_REVISION for a revision other than SDDL_REVISION_1, ERROR_INVALID_PARAMETER for
// text that is not such a descriptor, ERROR_INVALID_SID for a SID that is not one.
Result<LocalSecurityDescriptor> ConvertStringSecurityDescriptorToSecurityDescriptorW(std::string_view sddl,
                                                                                     std::uint32_t revision);
// Releases the descriptor (ERROR_INVALID_HANDLE when it was released already).
Status LocalFree(LocalSecurityDescriptor& descriptor);

}  // namespace ft::win
