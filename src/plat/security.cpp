#include "plat/security.h"

#include "plat/errors.h"
#include "plat/fs.h"
#include "plat/fs_state.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/token.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>

namespace ft::win {
namespace {

std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
        static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void put16(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool valid_revision(std::uint32_t revision) { return revision >= ACL_REVISION && revision <= ACL_REVISION_DS; }

bool is_object_type(std::uint8_t type) {
    return type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
        type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

bool has_mask_and_sid(std::uint8_t type) {
    return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE ||
        type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_ACE_TYPE || is_object_type(type);
}

// Where the SID of an entry of `type` starts, given the object flags that follow an object
// entry's mask.
std::uint32_t sid_offset(std::uint8_t type, std::uint32_t object_flags) {
    if (!is_object_type(type)) return ACCESS_ACE_SID_OFFSET;
    return ACCESS_ACE_SID_OFFSET + 4 + (object_flags & ACE_OBJECT_TYPE_PRESENT ? 16 : 0) +
        (object_flags & ACE_INHERITED_OBJECT_TYPE_PRESENT ? 16 : 0);
}

// Whether an entry of `size` bytes at `ace` is well formed: an allowed or denied entry of any
// type must hold its mask and a whole SID.
bool valid_ace(std::span<const std::uint8_t> ace) {
    if (ace.size() < 4) return false;
    const auto header = read_ace_header(ace);
    if (header.AceSize < 4 || header.AceSize % 4 != 0 || header.AceSize > ace.size()) return false;
    if (has_mask_and_sid(header.AceType)) {
        const auto sid = read_ace_sid(ace.subspan(0, header.AceSize));
        return IsValidSid(sid) && GetLengthSid(sid) <= sid.size();
    }
    return true;
}

// The bytes in use of a valid list (header and entries), or nothing when it is damaged.
std::optional<std::uint32_t> bytes_in_use(std::span<const std::uint8_t> acl) {
    if (acl.size() < ACL_HEADER_SIZE || !valid_revision(acl[0])) return std::nullopt;
    const std::uint32_t size = get16(acl, 2);
    if (size < ACL_HEADER_SIZE || size > acl.size()) return std::nullopt;
    const std::uint32_t count = get16(acl, 4);
    std::uint32_t at = ACL_HEADER_SIZE;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 4 > size) return std::nullopt;
        const auto ace = acl.subspan(at, size - at);
        if (!valid_ace(ace)) return std::nullopt;
        at += read_ace_header(ace).AceSize;
    }
    return at;
}

Status add_access_ace(std::span<std::uint8_t> acl, std::uint32_t revision, std::uint8_t type, std::uint32_t flags,
                      std::uint32_t mask, std::span<const std::uint8_t> sid, std::string_view call) {
    if (!IsValidSid(sid) || flags > 0xFF) return Error::win32(call, ERROR_INVALID_PARAMETER);
    const auto used = bytes_in_use(acl);
    if (!used || !valid_revision(revision)) return Error::win32(call, ERROR_INVALID_PARAMETER);
    const auto ace = make_access_ace(type, static_cast<std::uint8_t>(flags), mask, sid);
    if (*used + ace.size() > get16(acl, 2)) return Error::win32(call, ERROR_ALLOTTED_SPACE_EXCEEDED);
    std::memcpy(acl.data() + *used, ace.data(), ace.size());
    put16(acl, 4, get16(acl, 4) + 1u);
    acl[0] = static_cast<std::uint8_t>(std::max<std::uint32_t>(acl[0], revision));
    return success();
}

}  // namespace

Result<std::vector<std::uint8_t>> ConvertStringSidToSidW(std::string_view text) {
    constexpr std::string_view call = "ConvertStringSidToSidW";
    static const std::pair<std::string_view, std::string_view> aliases[] = {
        {"WD", "S-1-1-0"},  {"CO", "S-1-3-0"},      {"AU", "S-1-5-11"},
        {"SY", "S-1-5-18"}, {"BA", "S-1-5-32-544"}, {"BU", "S-1-5-32-545"},
    };
    for (const auto& [alias, full] : aliases)
        if (text == alias) text = full;
    if (text.size() < 4 || (text[0] != 'S' && text[0] != 's') || text[1] != '-')
        return Error::win32(call, ERROR_INVALID_SID);
    std::vector<std::uint64_t> parts;
    std::size_t i = 2;
    while (i <= text.size()) {
        const auto dash = std::min(text.find('-', i), text.size());
        const auto part = text.substr(i, dash - i);
        if (part.empty() || part.size() > 20) return Error::win32(call, ERROR_INVALID_SID);
        std::uint64_t value = 0;
        const bool hex = parts.size() == 1 && part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X');
        for (char c : hex ? part.substr(2) : part) {
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return Error::win32(call, ERROR_INVALID_SID);
            value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
            if (value > 0xFFFFFFFFFFFFull) return Error::win32(call, ERROR_INVALID_SID);
        }
        parts.push_back(value);
        i = dash + 1;
    }
    // Revision, authority and at most 15 sub-authorities of 32 bits.
    if (parts.size() < 2 || parts.size() > 17 || parts[0] != 1) return Error::win32(call, ERROR_INVALID_SID);
    std::vector<std::uint8_t> sid(8 + 4 * (parts.size() - 2));
    sid[0] = 1;
    sid[1] = static_cast<std::uint8_t>(parts.size() - 2);
    for (int b = 0; b < 6; ++b)
        sid[2 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(parts[1] >> (8 * (5 - b)));
    for (std::size_t k = 2; k < parts.size(); ++k) {
        if (parts[k] > 0xFFFFFFFFull) return Error::win32(call, ERROR_INVALID_SID);
        put32(sid, 8 + 4 * (k - 2), static_cast<std::uint32_t>(parts[k]));
    }
    return sid;
}

Result<std::string> ConvertSidToStringSidW(std::span<const std::uint8_t> sid) {
    if (!IsValidSid(sid)) return Error::win32("ConvertSidToStringSidW", ERROR_INVALID_SID);
    std::uint64_t authority = 0;
    for (int b = 0; b < 6; ++b) authority = authority << 8 | sid[2 + static_cast<std::size_t>(b)];
    std::string out = "S-1-";
    if (authority >> 32) {
        char buf[20];
        std::snprintf(buf, sizeof buf, "0x%012llX", static_cast<unsigned long long>(authority));
        out += buf;
    } else {
        out += std::to_string(authority);
    }
    for (std::size_t k = 0; k < sid[1]; ++k) out += "-" + std::to_string(get32(sid, 8 + 4 * k));
    return out;
}

bool IsValidSid(std::span<const std::uint8_t> sid) {
    return sid.size() >= 8 && sid[0] == 1 && sid[1] <= 15 && sid.size() >= 8u + 4u * sid[1];
}

std::uint32_t GetLengthSid(std::span<const std::uint8_t> sid) { return IsValidSid(sid) ? 8u + 4u * sid[1] : 0; }

bool EqualSid(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (!IsValidSid(a) || !IsValidSid(b)) return false;
    const auto n = GetLengthSid(a);
    return n == GetLengthSid(b) && std::memcmp(a.data(), b.data(), n) == 0;
}

Status InitializeAcl(std::span<std::uint8_t> acl, std::uint32_t length, std::uint32_t revision) {
    constexpr std::string_view call = "InitializeAcl";
    if (length < ACL_HEADER_SIZE || length > acl.size()) return Error::win32(call, ERROR_INSUFFICIENT_BUFFER);
    if (!valid_revision(revision)) return Error::win32(call, ERROR_REVISION_MISMATCH);
    if (length > 0xFFFF || length % 4 != 0) return Error::win32(call, ERROR_INVALID_PARAMETER);
    std::fill(acl.begin(), acl.begin() + length, std::uint8_t{0});
    acl[0] = static_cast<std::uint8_t>(revision);
    put16(acl, 2, length);
    return success();
}

bool IsValidAcl(std::span<const std::uint8_t> acl) { return bytes_in_use(acl).has_value(); }

Status AddAce(std::span<std::uint8_t> acl, std::uint32_t ace_revision, std::uint32_t starting_index,
              std::span<const std::uint8_t> ace_list) {
    constexpr std::string_view call = "AddAce";
    const auto used = bytes_in_use(acl);
    if (!used || !valid_revision(ace_revision)) return Error::win32(call, ERROR_INVALID_PARAMETER);
    // The entry list must be whole entries, back to back.
    std::uint32_t added = 0;
    for (std::size_t at = 0; at < ace_list.size(); ++added) {
        const auto ace = ace_list.subspan(at);
        if (!valid_ace(ace)) return Error::win32(call, ERROR_INVALID_PARAMETER);
        at += read_ace_header(ace).AceSize;
    }
    if (*used + ace_list.size() > get16(acl, 2)) return Error::win32(call, ERROR_INSUFFICIENT_BUFFER);
    // The offset of entry `starting_index`, or the end of the entries.
    std::uint32_t at = ACL_HEADER_SIZE;
    const std::uint32_t count = get16(acl, 4);
    for (std::uint32_t i = 0; i < count && i < starting_index; ++i) at += get16(acl, at + 2);
    std::memmove(acl.data() + at + ace_list.size(), acl.data() + at, *used - at);
    std::memcpy(acl.data() + at, ace_list.data(), ace_list.size());
    put16(acl, 4, count + added);
    acl[0] = static_cast<std::uint8_t>(std::max<std::uint32_t>(acl[0], ace_revision));
    return success();
}

Result<std::span<const std::uint8_t>> GetAce(std::span<const std::uint8_t> acl, std::uint32_t index) {
    constexpr std::string_view call = "GetAce";
    if (!bytes_in_use(acl) || index >= get16(acl, 4)) return Error::win32(call, ERROR_INVALID_PARAMETER);
    std::uint32_t at = ACL_HEADER_SIZE;
    for (std::uint32_t i = 0; i < index; ++i) at += get16(acl, at + 2);
    return acl.subspan(at, get16(acl, at + 2));
}

Status GetAclInformation(std::span<const std::uint8_t> acl, void* information, std::uint32_t length,
                         std::uint32_t information_class) {
    constexpr std::string_view call = "GetAclInformation";
    const auto used = bytes_in_use(acl);
    if (!used) return Error::win32(call, ERROR_INVALID_PARAMETER);
    if (information_class == AclRevisionInformation) {
        if (length < sizeof(ACL_REVISION_INFORMATION)) return Error::win32(call, ERROR_INSUFFICIENT_BUFFER);
        ACL_REVISION_INFORMATION info{acl[0]};
        std::memcpy(information, &info, sizeof info);
        return success();
    }
    if (information_class == AclSizeInformation) {
        if (length < sizeof(ACL_SIZE_INFORMATION)) return Error::win32(call, ERROR_INSUFFICIENT_BUFFER);
        ACL_SIZE_INFORMATION info{get16(acl, 4), *used, get16(acl, 2) - *used};
        std::memcpy(information, &info, sizeof info);
        return success();
    }
    return Error::win32(call, ERROR_INVALID_PARAMETER);
}

Status AddAccessAllowedAceEx(std::span<std::uint8_t> acl, std::uint32_t ace_revision, std::uint32_t flags,
                             std::uint32_t mask, std::span<const std::uint8_t> sid) {
    return add_access_ace(acl, ace_revision, ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid, "AddAccessAllowedAceEx");
}

Status AddAccessDeniedAceEx(std::span<std::uint8_t> acl, std::uint32_t ace_revision, std::uint32_t flags,
                            std::uint32_t mask, std::span<const std::uint8_t> sid) {
    return add_access_ace(acl, ace_revision, ACCESS_DENIED_ACE_TYPE, flags, mask, sid, "AddAccessDeniedAceEx");
}

Status AddAccessAllowedObjectAce(std::span<std::uint8_t> acl, std::uint32_t ace_revision, std::uint32_t flags,
                                 std::uint32_t mask, const Guid* object_type, const Guid* inherited_object_type,
                                 std::span<const std::uint8_t> sid) {
    constexpr std::string_view call = "AddAccessAllowedObjectAce";
    const auto used = bytes_in_use(acl);
    if (!used || ace_revision != ACL_REVISION_DS || !IsValidSid(sid) || flags > 0xFF)
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    const auto ace = make_object_ace(ACCESS_ALLOWED_OBJECT_ACE_TYPE, static_cast<std::uint8_t>(flags), mask,
                                     object_type, inherited_object_type, sid);
    if (*used + ace.size() > get16(acl, 2)) return Error::win32(call, ERROR_ALLOTTED_SPACE_EXCEEDED);
    std::memcpy(acl.data() + *used, ace.data(), ace.size());
    put16(acl, 4, get16(acl, 4) + 1u);
    acl[0] = static_cast<std::uint8_t>(ACL_REVISION_DS);
    return success();
}

ACE_HEADER read_ace_header(std::span<const std::uint8_t> ace) { return {ace[0], ace[1], get16(ace, 2)}; }

std::uint32_t read_ace_mask(std::span<const std::uint8_t> ace) { return get32(ace, 4); }

std::span<const std::uint8_t> read_ace_sid(std::span<const std::uint8_t> ace) {
    if (ace.size() < ACCESS_ACE_SID_OFFSET || !has_mask_and_sid(ace[0])) return {};
    if (is_object_type(ace[0]) && ace.size() < ACCESS_ACE_SID_OFFSET + 4) return {};
    const std::uint32_t at = sid_offset(ace[0], is_object_type(ace[0]) ? get32(ace, ACCESS_ACE_SID_OFFSET) : 0);
    return at < ace.size() ? ace.subspan(at) : std::span<const std::uint8_t>();
}

std::vector<std::uint8_t> make_access_ace(std::uint8_t type, std::uint8_t flags, std::uint32_t mask,
                                          std::span<const std::uint8_t> sid,
                                          std::span<const std::uint8_t> application_data) {
    return make_object_ace(type, flags, mask, nullptr, nullptr, sid, application_data);
}

std::vector<std::uint8_t> make_object_ace(std::uint8_t type, std::uint8_t flags, std::uint32_t mask,
                                          const Guid* object_type, const Guid* inherited_object_type,
                                          std::span<const std::uint8_t> sid,
                                          std::span<const std::uint8_t> application_data) {
    const std::uint32_t object_flags =
        (object_type ? ACE_OBJECT_TYPE_PRESENT : 0) | (inherited_object_type ? ACE_INHERITED_OBJECT_TYPE_PRESENT : 0);
    const std::uint32_t at = sid_offset(type, object_flags);
    const std::uint32_t sid_length = GetLengthSid(sid);
    // Entries are whole 32-bit words long.
    const std::size_t size = (at + sid_length + application_data.size() + 3) / 4 * 4;
    std::vector<std::uint8_t> ace(size);
    ace[0] = type;
    ace[1] = flags;
    put16(ace, 2, static_cast<std::uint32_t>(ace.size()));
    put32(ace, 4, mask);
    if (is_object_type(type)) {
        put32(ace, ACCESS_ACE_SID_OFFSET, object_flags);
        std::size_t guid_at = ACCESS_ACE_SID_OFFSET + 4;
        for (const Guid* guid : {object_type, inherited_object_type})
            if (guid) {
                std::memcpy(ace.data() + guid_at, guid->data(), guid->size());
                guid_at += guid->size();
            }
    }
    std::memcpy(ace.data() + at, sid.data(), sid_length);
    if (!application_data.empty())
        std::memcpy(ace.data() + at + sid_length, application_data.data(), application_data.size());
    return ace;
}

Result<SecurityDescriptorControl> GetSecurityDescriptorControl(const SecurityDescriptor& descriptor) {
    return SecurityDescriptorControl{descriptor.control, SECURITY_DESCRIPTOR_REVISION};
}

}  // namespace ft::win

// ---------------------------------------------------------------------------------------------
// The machine's store of security descriptors and the checks of the file operations.

namespace ft::plat_internal::access {
namespace {

using nlohmann::json;
using namespace ft::win;

// One entry of a list, with its SID as text. Entries of other types (or allowed and denied
// entries with bytes after the SID) keep those bytes in `extra`.
struct Ace {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    std::string sid;
    std::vector<std::uint8_t> extra;
    bool is_access() const { return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE; }
    bool operator==(const Ace&) const = default;
};

// What the store keeps of one object: its owner when it was set or recorded, and its own list
// when one was set (`has_dacl`; a null DACL is `null_dacl`).
struct Entry {
    std::string owner;
    bool is_protected = false;
    bool has_dacl = false;
    bool null_dacl = false;
    std::vector<Ace> aces;
    // Inherited entries are the object's own on Windows, written on it when it is made or its
    // folder's list is set, and kept when it moves. They are worked out from its folder until
    // something would make the two differ (a move to another folder, an owner change where a
    // CREATOR OWNER entry reaches it, a second name), and then kept in `aces`, frozen, beside its
    // own entries, until its folder's list is set again.
    bool frozen = false;
    // Whether its list no longer depends on its folder's.
    bool keeps_list() const { return has_dacl && (is_protected || frozen); }
};

using Store = std::unordered_map<std::string, Entry>;

std::string object_key_of(const struct stat& st) {
    return std::to_string(static_cast<std::uint64_t>(st.st_dev)) + ":" +
        std::to_string(static_cast<std::uint64_t>(st.st_ino));
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<std::uint8_t> from_hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
    return out;
}

json ace_json(const Ace& ace) {
    json j = {{"type", ace.type}, {"flags", ace.flags}};
    if (ace.is_access()) {
        j["mask"] = ace.mask;
        j["sid"] = ace.sid;
    }
    if (!ace.extra.empty()) j["extra"] = to_hex(ace.extra);
    return j;
}

Ace ace_of(const json& j) {
    Ace ace;
    ace.type = j.value("type", std::uint8_t{0});
    ace.flags = j.value("flags", std::uint8_t{0});
    ace.mask = j.value("mask", std::uint32_t{0});
    ace.sid = j.value("sid", "");
    ace.extra = from_hex(j.value("extra", ""));
    return ace;
}

json entry_json(const Entry& e) {
    json j = json::object();
    if (!e.owner.empty()) j["owner"] = e.owner;
    if (e.has_dacl) {
        j["protected"] = e.is_protected;
        if (e.frozen) j["frozen"] = true;
        if (e.null_dacl) {
            j["dacl"] = nullptr;
        } else {
            j["dacl"] = json::array();
            for (const auto& ace : e.aces) j["dacl"].push_back(ace_json(ace));
        }
    }
    return j;
}

Entry entry_of(const json& j) {
    Entry e;
    if (!j.is_object()) return e;
    e.owner = j.value("owner", "");
    if (j.contains("dacl")) {
        e.has_dacl = true;
        e.is_protected = j.value("protected", false);
        e.frozen = j.value("frozen", false);
        if (j["dacl"].is_null()) e.null_dacl = true;
        else if (j["dacl"].is_array())
            for (const auto& a : j["dacl"]) e.aces.push_back(ace_of(a));
    }
    return e;
}

std::int64_t now_ns() {
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The store as this process last read it. The file is replaced whole by a rename, so reading it
// without the store lock sees one version. One stat tells whether it changed, except for a
// version written within the file system's timestamp granularity of when it was read (a new one
// could then show the same stamp): such a version is compared by its bytes, as git does with
// racily clean files.
std::shared_ptr<const Store> current_store() {
    struct Cache {
        std::mutex mutex;
        std::string path, bytes;
        FileStamp stamp;
        bool stamp_trusted = false;
        std::shared_ptr<const Store> store = std::make_shared<Store>();
    };
    static Cache cache;
    auto root = machine::root();
    if (!root) return std::make_shared<Store>();
    const std::string path = *root + "/acls.json";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::make_shared<Store>();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.stamp_trusted && cache.path == path && cache.stamp == stamp_of(st)) return cache.store;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::make_shared<Store>();
    const std::int64_t read_at = now_ns();
    std::string bytes;
    const bool read = ::fstat(fd, &st) == 0 && [&] {
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            bytes.append(buf, static_cast<std::size_t>(n));
        }
    }();
    ::close(fd);
    if (!read) return std::make_shared<Store>();
    const FileStamp stamp = stamp_of(st);
    constexpr std::int64_t granularity_ns = 200'000'000;
    std::lock_guard lock(cache.mutex);
    cache.stamp = stamp;
    cache.stamp_trusted = read_at - std::max(stamp.mtime_ns, stamp.ctime_ns) > granularity_ns;
    if (cache.path == path && cache.bytes == bytes) return cache.store;
    auto store = std::make_shared<Store>();
    auto doc = json::parse(bytes, nullptr, false);
    if (doc.is_object())
        for (auto& [key, value] : doc.items()) (*store)[key] = entry_of(value);
    cache.path = path;
    cache.bytes = std::move(bytes);
    cache.store = store;
    return store;
}

Status update_entries(const std::function<bool(json&)>& change) {
    return machine::update_store("acls.json", json::object(), [&](json& doc) {
        if (!doc.is_object()) doc = json::object();
        return change(doc);
    });
}

// What the backup and restore privileges give an open with backup intent ("Privilege Constants").
constexpr std::uint32_t backup_rights = READ_CONTROL | ACCESS_SYSTEM_SECURITY | FILE_GENERIC_READ | FILE_TRAVERSE;
constexpr std::uint32_t restore_rights = WRITE_DAC | WRITE_OWNER | ACCESS_SYSTEM_SECURITY | FILE_GENERIC_WRITE |
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | DELETE;

// The SIDs of the caller's token and what its enabled privileges give it.
struct Token {
    std::vector<std::string> sids;
    std::string default_owner;
    // The privileges the process enabled (holding them is not enough).
    bool take_ownership = false, backup = false, restore = false;
    // Restore lets any SID become an object's owner.
    bool any_owner = false;
    bool has(std::string_view sid) const { return std::find(sids.begin(), sids.end(), sid) != sids.end(); }
    // The SIDs it may make owner: its user, and Administrators when it is in the token (an
    // elevated administrator's, LocalSystem's), as the group's owner attribute allows on Windows.
    bool may_own(std::string_view sid) const {
        return any_owner || (!sids.empty() && sid == sids.front()) || (sid == ADMINISTRATORS_SID && has(sid));
    }
    // The rights its privileges give on any file or folder, whatever the list says ("Privilege
    // Constants"): taking ownership gives WRITE_OWNER on every open; backup and restore act only
    // on an open with backup intent (CreateFileW's FILE_FLAG_BACKUP_SEMANTICS), backup with all
    // read access, restore with all write access, list and owner changes and delete included.
    std::uint32_t file_rights(bool backup_intent) const {
        std::uint32_t rights = take_ownership ? WRITE_OWNER : 0;
        if (backup_intent && backup) rights |= backup_rights;
        if (backup_intent && restore) rights |= restore_rights;
        return rights;
    }
    // On other objects (named mutexes) only taking ownership counts.
    std::uint32_t object_rights() const { return take_ownership ? WRITE_OWNER : 0; }
};

Token caller() {
    const auto id = current_identity();
    Token t;
    t.sids = {id.sid, std::string(EVERYONE_SID), std::string(AUTHENTICATED_USERS_SID)};
    if (is_local_system_sid(id.sid)) t.sids.emplace_back(ADMINISTRATORS_SID);
    else t.sids.emplace_back(USERS_SID);
    if (id.elevated && !is_local_system_sid(id.sid)) t.sids.emplace_back(ADMINISTRATORS_SID);
    // Objects made by an elevated caller belong to Administrators, as on Windows.
    t.default_owner = id.elevated ? std::string(ADMINISTRATORS_SID) : id.sid;
    t.take_ownership = privilege_enabled(SE_TAKE_OWNERSHIP_NAME);
    t.backup = privilege_enabled(SE_BACKUP_NAME);
    t.restore = privilege_enabled(SE_RESTORE_NAME);
    // The owner a restore may set is checked whatever the open (SetNamedSecurityInfoW's psidOwner).
    t.any_owner = t.restore;
    return t;
}

}  // namespace

std::uint32_t map_generic(std::uint32_t mask) {
    std::uint32_t out = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (mask & GENERIC_READ) out |= FILE_GENERIC_READ;
    if (mask & GENERIC_WRITE) out |= FILE_GENERIC_WRITE;
    if (mask & GENERIC_EXECUTE) out |= FILE_GENERIC_EXECUTE;
    if (mask & GENERIC_ALL) out |= FILE_ALL_ACCESS;
    return out;
}

namespace {

// The effective list of one object.
struct Effective {
    bool null_dacl = false;
    bool is_protected = false;
    std::vector<Ace> aces;  // its own entries first, then the inherited ones
    std::string owner;
};

// A new object's default list when nothing reaches it: its creator's token default.
std::vector<Ace> token_default(const std::string& owner) {
    std::vector<Ace> out;
    for (const std::string& sid : {std::string(LOCAL_SYSTEM_SID), std::string(ADMINISTRATORS_SID), owner})
        out.push_back({ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, sid, {}});
    return out;
}

// The entries a child inherits from its parent's effective list (Windows' rules: OI reaches
// files, CI folders; an OI-only entry passes through folders as inherit-only; NP stops after one
// level; CREATOR OWNER becomes the child's owner).
void inherit(const Effective& parent, bool child_is_folder, const std::string& child_owner, std::vector<Ace>& out) {
    if (parent.null_dacl) return;
    for (const auto& ace : parent.aces) {
        const std::uint8_t f = ace.flags;
        if (!(f & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))) continue;
        std::uint8_t flags = INHERITED_ACE;
        if (child_is_folder) {
            if (f & NO_PROPAGATE_INHERIT_ACE) {
                if (!(f & CONTAINER_INHERIT_ACE)) continue;
            } else if (f & CONTAINER_INHERIT_ACE) {
                flags |= f & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
            } else {
                flags |= OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE;
            }
        } else if (!(f & OBJECT_INHERIT_ACE)) {
            continue;
        }
        Ace child = ace;
        child.flags = flags;
        if (ace.is_access() && ace.sid == CREATOR_OWNER_SID) {
            if (!(flags & INHERIT_ONLY_ACE)) {
                Ace mine = child;
                mine.sid = child_owner;
                mine.flags = INHERITED_ACE;
                out.push_back(std::move(mine));
            }
            if (flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) {
                child.flags |= INHERIT_ONLY_ACE;
                out.push_back(std::move(child));
            }
            continue;
        }
        out.push_back(std::move(child));
    }
}

// One folder (or the object itself) on the way from the volume root.
struct Node {
    std::string host;
    std::string key;
    bool is_folder = false;
    const Entry* entry = nullptr;
};

// The volume root that holds a host path of the machine, or nothing.
std::optional<std::string> volume_root(const std::string& root, const std::string& host) {
    const std::string drives = root + "/drives/";
    const std::string unc = root + "/unc/";
    auto segment_end = [&](std::size_t from, int segments) -> std::optional<std::size_t> {
        std::size_t at = from;
        for (int i = 0; i < segments; ++i) {
            if (at >= host.size()) return std::nullopt;
            auto slash = host.find('/', at);
            at = slash == std::string::npos ? host.size() : slash;
            if (i + 1 < segments) ++at;
        }
        return at;
    };
    std::optional<std::size_t> end;
    if (host.rfind(drives, 0) == 0) end = segment_end(drives.size(), 1);
    else if (host.rfind(unc, 0) == 0) end = segment_end(unc.size(), 2);
    if (!end) return std::nullopt;
    return host.substr(0, *end);
}

// The chain from the volume root to the object at `host` (which exists); links on the way are
// resolved so that a link cannot lend its own folder's rights to what it points at.
std::optional<std::vector<Node>> chain_to(const std::string& host, bool follow_last, const Store& store) {
    auto root = machine::root();
    if (!root) return std::nullopt;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string path = host;
        if (attempt == 1) {
            // Resolve the links: the folder part always, the object itself when it is followed.
            auto slash = host.rfind('/');
            std::string folder = host.substr(0, slash), leaf = host.substr(slash + 1);
            char buf[PATH_MAX];
            if (follow_last) {
                if (!::realpath(host.c_str(), buf)) return std::nullopt;
                path = buf;
            } else {
                if (!::realpath(folder.c_str(), buf)) return std::nullopt;
                path = std::string(buf) + "/" + leaf;
            }
            char root_buf[PATH_MAX];
            if (!::realpath(root->c_str(), root_buf)) return std::nullopt;
            const std::string real_root = root_buf;
            if (real_root != *root) {
                if (path.rfind(real_root + "/", 0) != 0) return std::nullopt;
                path = *root + path.substr(real_root.size());
            }
        }
        auto volume = volume_root(*root, path);
        if (!volume) return std::nullopt;
        std::vector<Node> nodes;
        bool linked = false;
        std::size_t at = volume->size();
        for (;;) {
            const std::string current = path.substr(0, at);
            const bool last = at >= path.size();
            struct stat st;
            if (::lstat(current.c_str(), &st) != 0) return std::nullopt;
            if (S_ISLNK(st.st_mode) && (!last || follow_last)) {
                linked = true;
                break;
            }
            Node node{current, object_key_of(st), S_ISDIR(st.st_mode), nullptr};
            if (auto it = store.find(node.key); it != store.end()) node.entry = &it->second;
            nodes.push_back(std::move(node));
            if (last) break;
            at = path.find('/', at + 1);
            if (at == std::string::npos) at = path.size();
        }
        if (!linked) return nodes;
    }
    return std::nullopt;
}

bool any_entry(const std::vector<Node>& nodes) {
    return std::any_of(nodes.begin(), nodes.end(), [](const Node& n) { return n.entry != nullptr; });
}

// The effective list of the last node of the chain.
Effective effective_of(const std::vector<Node>& nodes) {
    Effective eff;
    eff.owner = std::string(ADMINISTRATORS_SID);
    // A volume root without a list of its own lets everyone do everything, for itself and below.
    eff.aces = {{ACCESS_ALLOWED_ACE_TYPE,
                 OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                 FILE_ALL_ACCESS,
                 std::string(EVERYONE_SID),
                 {}}};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Entry* e = nodes[i].entry;
        std::string owner = e && !e->owner.empty() ? e->owner : eff.owner;
        if (i == 0 && !(e && e->has_dacl)) {
            eff.owner = owner;
            continue;
        }
        Effective next;
        next.owner = std::move(owner);
        if (e && e->has_dacl) {
            next.is_protected = e->is_protected;
            if (e->null_dacl) {
                next.null_dacl = true;
                eff = std::move(next);
                continue;
            }
            next.aces = e->aces;
        }
        if (!next.is_protected && !(e && e->frozen) && i > 0) inherit(eff, nodes[i].is_folder, next.owner, next.aces);
        if (next.aces.empty() && !(e && e->has_dacl)) next.aces = token_default(next.owner);
        eff = std::move(next);
    }
    return eff;
}

enum class Verdict { granted, denied_by_entry, not_granted };

// AccessCheck over the list in canonical order: own denied, own allowed, inherited denied,
// inherited allowed entries; a denied entry refuses any right that is not granted yet. What the
// caller's enabled privileges give (`privileged`) and what its owner may always do (read and
// change the list) are granted before any entry is looked at, so no entry can deny them.
Verdict check(const Effective& eff, const Token& token, std::uint32_t desired, std::uint32_t privileged) {
    desired = map_generic(desired);
    if (eff.null_dacl || desired == 0) return Verdict::granted;
    std::uint32_t granted = privileged & desired;
    if (token.has(eff.owner)) granted |= (READ_CONTROL | WRITE_DAC) & desired;
    if ((granted & desired) == desired) return Verdict::granted;
    for (int pass = 0; pass < 4; ++pass) {
        const bool inherited = pass >= 2;
        const std::uint8_t type = pass % 2 == 0 ? ACCESS_DENIED_ACE_TYPE : ACCESS_ALLOWED_ACE_TYPE;
        for (const auto& ace : eff.aces) {
            if (ace.type != type || bool(ace.flags & INHERITED_ACE) != inherited) continue;
            if ((ace.flags & INHERIT_ONLY_ACE) || !token.has(ace.sid)) continue;
            const std::uint32_t mask = map_generic(ace.mask);
            if (type == ACCESS_DENIED_ACE_TYPE) {
                if (mask & desired & ~granted) return Verdict::denied_by_entry;
            } else {
                granted |= mask & desired;
                if ((granted & desired) == desired) return Verdict::granted;
            }
        }
    }
    return (granted & desired) == desired ? Verdict::granted : Verdict::not_granted;
}

std::string parent_of(const std::string& host) { return host.substr(0, host.rfind('/')); }

Error denied(std::string_view call) { return Error::win32(call, ERROR_ACCESS_DENIED); }

// The rights an open asks of an existing object that its list decides (DELETE aside, which its
// folder's FILE_DELETE_CHILD may give instead): every one is checked, execute (a folder's
// traverse), attributes, extended attributes and synchronize among them. Traverse is checked only
// when asked of the object itself: the folders on the way are not, as Windows skips that check
// for every token holding the change-notify privilege, which all do by default ("File Access
// Rights Constants", FILE_TRAVERSE).
constexpr std::uint32_t read_rights =
    FILE_READ_DATA | FILE_READ_EA | FILE_EXECUTE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr std::uint32_t write_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
    FILE_WRITE_ATTRIBUTES | WRITE_DAC | WRITE_OWNER;

// Whether the last object of the chain grants `desired` (mapped, DELETE aside). As on Windows,
// FILE_READ_ATTRIBUTES is granted also by FILE_LIST_DIRECTORY on the folder it is in, as
// FILE_DELETE_CHILD there gives DELETE: a listing shows the attributes anyway.
bool grants(const std::vector<Node>& nodes, const Token& token, std::uint32_t desired, std::uint32_t privileged) {
    const Effective eff = effective_of(nodes);
    if (check(eff, token, desired, privileged) == Verdict::granted) return true;
    if (!(desired & FILE_READ_ATTRIBUTES) || nodes.size() < 2) return false;
    if (check(eff, token, desired & ~FILE_READ_ATTRIBUTES, privileged) != Verdict::granted) return false;
    const std::vector<Node> folder(nodes.begin(), nodes.end() - 1);
    return check(effective_of(folder), token, FILE_LIST_DIRECTORY, 0) == Verdict::granted;
}

// DELETE on the object, or FILE_DELETE_CHILD on its folder: as on Windows the folder's right
// overrides the object's own list, so a locked folder can still be moved by whoever may change
// its parent, but nothing inside it can go, since the lock denies both rights to everyone below it.
bool grants_delete(std::vector<Node> nodes, const Token& token, std::uint32_t privileged) {
    if (check(effective_of(nodes), token, DELETE, privileged) == Verdict::granted) return true;
    if (nodes.size() < 2) return false;
    nodes.pop_back();
    return check(effective_of(nodes), token, FILE_DELETE_CHILD, 0) == Verdict::granted;
}

Status check_rights(std::string_view call, const std::string& host, std::uint32_t desired, bool follow,
                    bool backup_intent) {
    if (desired == 0) return success();
    const auto store = current_store();
    if (store->empty()) return success();
    auto nodes = chain_to(host, follow, *store);
    if (!nodes || !any_entry(*nodes)) return success();
    const Token token = caller();
    if (!grants(*nodes, token, desired, token.file_rights(backup_intent))) return denied(call);
    return success();
}

}  // namespace

Status check_write(std::string_view call, const std::string& host, std::uint32_t access, bool follow) {
    return check_rights(call, host, map_generic(access) & write_rights, follow, false);
}

Status check_read(std::string_view call, const std::string& host, std::uint32_t access, bool follow) {
    return check_rights(call, host, map_generic(access) & read_rights, follow, false);
}

Status check_open(std::string_view call, const std::string& host, std::uint32_t access, bool follow, bool backup_intent,
                  bool for_delete) {
    const std::uint32_t desired = map_generic(access) & (read_rights | write_rights);
    for_delete = for_delete || (map_generic(access) & DELETE);
    if (desired == 0 && !for_delete) return success();
    const auto store = current_store();
    if (store->empty()) return success();
    auto nodes = chain_to(host, follow, *store);
    if (!nodes || !any_entry(*nodes)) return success();
    const Token token = caller();
    const std::uint32_t privileged = token.file_rights(backup_intent);
    if (desired != 0 && !grants(*nodes, token, desired, privileged)) return denied(call);
    if (for_delete && !grants_delete(std::move(*nodes), token, privileged)) return denied(call);
    return success();
}

bool parent_grants(const std::string& host, std::uint32_t desired) {
    const auto store = current_store();
    if (store->empty()) return true;
    const auto root = machine::root();
    const auto volume = root ? volume_root(*root, host) : std::nullopt;
    auto nodes = chain_to(volume && *volume == host ? host : parent_of(host), true, *store);
    if (!nodes || !any_entry(*nodes)) return true;
    return check(effective_of(*nodes), caller(), desired, 0) == Verdict::granted;
}

Status check_delete(std::string_view call, const std::string& host) {
    const auto store = current_store();
    if (store->empty()) return success();
    auto nodes = chain_to(host, false, *store);
    if (!nodes || !any_entry(*nodes)) return success();
    if (!grants_delete(std::move(*nodes), caller(), 0)) return denied(call);
    return success();
}

Result<Creation> check_create(std::string_view call, const std::string& host, bool folder, bool backup_intent) {
    Creation creation;
    const auto store = current_store();
    if (store->empty()) return creation;
    auto nodes = chain_to(parent_of(host), true, *store);
    if (!nodes) return creation;
    const Token token = caller();
    const Effective parent = effective_of(*nodes);
    if (any_entry(*nodes) &&
        check(parent, token, folder ? FILE_ADD_SUBDIRECTORY : FILE_ADD_FILE, token.file_rights(backup_intent)) !=
            Verdict::granted)
        return denied(call);
    // Its creator owns a new object (an elevated creator: Administrators), whatever happens to its
    // folder's owner later; recorded unless it is Administrators in a folder Administrators own,
    // which is what an object without an owner of its own shows.
    if (token.default_owner != parent.owner || token.default_owner != ADMINISTRATORS_SID)
        creation.owner = token.default_owner;
    return creation;
}

void created(const std::string& host, const Creation& creation) {
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return;
    const std::string key = object_key_of(st);
    const auto store = current_store();
    // An entry under this identity belongs to an object that went outside the layer.
    const bool stale = store->count(key) != 0;
    if (!stale && creation.owner.empty()) return;
    (void)update_entries([&](json& doc) {
        doc.erase(key);
        if (!creation.owner.empty()) doc[key] = {{"owner", creation.owner}};
        return true;
    });
}

void removed(const struct stat& before) {
    if (!S_ISDIR(before.st_mode) && before.st_nlink > 1) return;
    removed(static_cast<std::uint64_t>(before.st_dev), static_cast<std::uint64_t>(before.st_ino));
}

namespace {

bool same_list(const Effective& a, const Effective& b) {
    return a.owner == b.owner && a.null_dacl == b.null_dacl && a.is_protected == b.is_protected && a.aces == b.aces;
}

// What the store keeps of an object whose effective list is `eff` so that it stays that, whatever
// folder it is in: a protected list as it is, anything else frozen; the owner recorded either way.
Entry kept_entry(const Effective& eff, const Entry* entry) {
    Entry kept = entry && entry->keeps_list() ? *entry : Entry{eff.owner, false, true, eff.null_dacl, eff.aces, true};
    kept.owner = eff.owner;
    return kept;
}

Status keep(const Node& node, const Entry& entry) {
    return update_entries([&](json& doc) {
        doc[node.key] = entry_json(entry);
        return true;
    });
}

// The entries below the folder `node` whose lists were kept from an earlier folder, re-inherited
// now that the folder's list becomes `entry`: their inherited entries come from it again (a file
// with other names keeps the new ones as its own). A protected list below ends the walk there, as
// it ends inheritance. Nothing is walked while no list is kept anywhere on the volume.
std::vector<std::pair<std::string, Entry>> reinherited_below(const Store& store, const Node& node, const Entry& entry) {
    std::vector<std::pair<std::string, Entry>> out;
    const std::string volume = node.key.substr(0, node.key.find(':') + 1);
    if (std::none_of(store.begin(), store.end(),
                     [&](const auto& kv) { return kv.second.frozen && kv.first.starts_with(volume); }))
        return out;
    Store changed = store;
    changed[node.key] = entry;
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return;
        std::vector<std::string> names;
        while (const dirent* d = ::readdir(dir))
            if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) names.emplace_back(d->d_name);
        ::closedir(dir);
        for (const auto& name : names) {
            const std::string host = folder + "/" + name;
            struct stat st;
            if (::lstat(host.c_str(), &st) != 0) continue;
            auto it = changed.find(object_key_of(st));
            if (it != changed.end() && it->second.has_dacl && it->second.is_protected) continue;
            if (it != changed.end() && it->second.frozen) {
                Entry& kept = it->second;
                kept.frozen = false;
                std::erase_if(kept.aces, [](const Ace& ace) { return ace.flags & INHERITED_ACE; });
                if (!S_ISDIR(st.st_mode) && st.st_nlink > 1)
                    if (auto nodes = chain_to(host, false, changed)) kept = kept_entry(effective_of(*nodes), nullptr);
                out.emplace_back(it->first, kept);
            }
            if (S_ISDIR(st.st_mode)) walk(host);
        }
    };
    walk(node.host);
    return out;
}

}  // namespace

Status keep_list_with_file(const std::string& host) {
    const auto store = current_store();
    auto nodes = chain_to(host, true, *store);
    if (!nodes || !any_entry(*nodes)) return success();
    const Node& node = nodes->back();
    // An owner not recorded is the folder's, like inherited entries: both are recorded now.
    if (node.entry && node.entry->keeps_list() && !node.entry->owner.empty()) return success();
    return keep(node, kept_entry(effective_of(*nodes), node.entry));
}

Status keep_list_on_move(const std::string& from, const std::string& to) {
    if (parent_of(from) == parent_of(to)) return success();
    const auto store = current_store();
    if (store->empty()) return success();
    auto here = chain_to(from, false, *store);
    if (!here || !any_entry(*here)) return success();
    const Node& node = here->back();
    if (node.entry && node.entry->keeps_list() && !node.entry->owner.empty()) return success();
    // What it would show in its new folder if nothing were kept: recorded only when that differs.
    auto there = chain_to(parent_of(to), true, *store);
    if (!there) return success();
    there->push_back(Node{to, node.key, node.is_folder, node.entry});
    const Effective now = effective_of(*here);
    if (same_list(now, effective_of(*there))) return success();
    return keep(node, kept_entry(now, node.entry));
}

void same_object(const struct stat& before, const std::string& host) {
    struct stat now;
    if (::lstat(host.c_str(), &now) != 0) return;
    const std::string from = object_key_of(before), to = object_key_of(now);
    if (from == to || current_store()->count(from) == 0) return;
    (void)update_entries([&](json& doc) {
        if (!doc.contains(from)) return false;
        doc[to] = doc[from];
        doc.erase(from);
        return true;
    });
}

void removed(std::uint64_t dev, std::uint64_t ino) {
    const std::string key = std::to_string(dev) + ":" + std::to_string(ino);
    if (current_store()->count(key) == 0) return;
    (void)update_entries([&](json& doc) { return doc.erase(key) > 0; });
}

Status write_defaults(const std::string& machine_folder,
                      const std::vector<std::pair<std::string, std::string>>& profiles) {
    const std::string c = machine_folder + "/drives/c";
    auto allow = [](std::string sid, std::uint32_t mask, std::uint8_t flags) {
        return Ace{ACCESS_ALLOWED_ACE_TYPE, flags, mask, std::move(sid), {}};
    };
    constexpr std::uint8_t both = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    constexpr std::uint32_t read_execute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    const std::string system(LOCAL_SYSTEM_SID), admins(ADMINISTRATORS_SID), users(USERS_SID);
    json doc = json::object();
    auto put = [&](const std::string& host, const std::string& owner, std::vector<Ace> aces) -> Status {
        struct stat st;
        if (::stat(host.c_str(), &st) != 0) return errno_error("stat", errno).context(host);
        doc[object_key_of(st)] = entry_json(Entry{owner, true, true, false, std::move(aces), false});
        return success();
    };
    // The lists below take the shape of a fresh Windows 10's (as the Windows 10 STIG's checks of
    // the default permissions of C:\, Program Files and C:\Windows list them, and icacls shows
    // them): users read and run what is there; only LocalSystem, TrustedInstaller and the
    // administrators change Windows' own folders.
    const std::string authenticated(AUTHENTICATED_USERS_SID), everyone(EVERYONE_SID);
    const std::string trusted_installer(TRUSTED_INSTALLER_SID), creator_owner(CREATOR_OWNER_SID);
    constexpr std::uint32_t modify = 0x001301BFu;  // icacls' (M): everything but the list, owner and delete-child
    constexpr std::uint32_t synchronize = 0x00100000u;
    constexpr std::uint8_t below = both | INHERIT_ONLY_ACE;
    // The drive root: users may make folders in it (not files) and change what is below it, so a
    // folder made there without a list of its own lets every user change its content; they may
    // not remove or rename what is in the root itself.
    TRY_STATUS(put(
        c, admins,
        {allow(system, FILE_ALL_ACCESS, both), allow(admins, FILE_ALL_ACCESS, both), allow(users, read_execute, both),
         allow(authenticated, synchronize | FILE_ADD_SUBDIRECTORY, 0), allow(authenticated, modify, below)}));
    // Program Files: everyone reads and runs, only Administrators and LocalSystem change it.
    for (const char* name : {"/Program Files", "/Program Files (x86)"})
        TRY_STATUS(put(c + name, admins,
                       {allow(system, FILE_ALL_ACCESS, both), allow(admins, FILE_ALL_ACCESS, both),
                        allow(users, read_execute, both)}));
    // ProgramData: users read, may make folders and files, and fully control what they made.
    TRY_STATUS(put(c + "/ProgramData", admins,
                   {allow(system, FILE_ALL_ACCESS, both), allow(admins, FILE_ALL_ACCESS, both),
                    allow(creator_owner, FILE_ALL_ACCESS, below), allow(users, read_execute, both),
                    allow(users, FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES,
                          CONTAINER_INHERIT_ACE)}));
    // C:\Windows and System32 (each with a list of its own), and all below them: TrustedInstaller
    // owns them; the system and the administrators may modify the folder itself and fully control
    // what is made below it, users read and run. So no user can put a program of his in the place
    // of one the elevated run starts from System32 (icacls.exe, schtasks.exe).
    for (const char* name : {"/Windows", "/Windows/System32"})
        TRY_STATUS(
            put(c + name, trusted_installer,
                {allow(trusted_installer, FILE_ALL_ACCESS, 0),
                 allow(trusted_installer, GENERIC_ALL, CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE),
                 allow(system, modify, 0), allow(system, GENERIC_ALL, below), allow(admins, modify, 0),
                 allow(admins, GENERIC_ALL, below), allow(users, read_execute, 0),
                 allow(users, GENERIC_READ | GENERIC_EXECUTE, below), allow(creator_owner, GENERIC_ALL, below)}));
    // The machine's temporary folder: users may put files and folders in it but not list it, and
    // control only what they made.
    TRY_STATUS(
        put(c + "/Windows/Temp", system,
            {allow(admins, FILE_ALL_ACCESS, 0), allow(admins, GENERIC_ALL, below), allow(system, FILE_ALL_ACCESS, 0),
             allow(system, GENERIC_ALL, below), allow(creator_owner, GENERIC_ALL, below),
             allow(users, synchronize | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_EXECUTE, CONTAINER_INHERIT_ACE)}));
    // The registry's folder and LocalSystem's profile (its AppData, its temporary folder) are the
    // system's and the administrators' alone: users may not even read them.
    for (const char* name : {"/Windows/System32/config", "/Windows/System32/config/systemprofile"})
        TRY_STATUS(put(c + name, system, {allow(system, FILE_ALL_ACCESS, both), allow(admins, FILE_ALL_ACCESS, both)}));
    // C:\Users: everyone reads it; only the system and the administrators make or rename what is
    // in it. The Public profile reads to users and changes only by the system and the administrators.
    TRY_STATUS(put(c + "/Users", system,
                   {allow(system, FILE_ALL_ACCESS, both), allow(admins, FILE_ALL_ACCESS, both),
                    allow(users, read_execute, 0), allow(users, GENERIC_READ | GENERIC_EXECUTE, below),
                    allow(everyone, read_execute, 0), allow(everyone, GENERIC_READ | GENERIC_EXECUTE, below)}));
    TRY_STATUS(put(c + "/Users/Public", system,
                   {allow(system, FILE_ALL_ACCESS, both), allow(admins, FILE_ALL_ACCESS, both),
                    allow(users, read_execute, both)}));
    // A profile belongs to its user.
    for (const auto& [folder, sid] : profiles)
        TRY_STATUS(put(c + "/Users/" + folder, sid,
                       {allow(system, FILE_ALL_ACCESS, both), allow(admins, FILE_ALL_ACCESS, both),
                        allow(sid, FILE_ALL_ACCESS, both)}));
    return write_host_file(machine_folder + "/acls.json", doc.dump(1));
}

// The Windows-shaped calls over the store.
namespace {

std::vector<std::uint8_t> acl_bytes(const std::vector<Ace>& aces) {
    std::vector<std::vector<std::uint8_t>> parts;
    std::size_t size = ACL_HEADER_SIZE;
    for (const auto& ace : aces) {
        std::vector<std::uint8_t> bytes;
        if (ace.is_access()) {
            auto sid = ConvertStringSidToSidW(ace.sid);
            if (!sid) continue;
            bytes = make_access_ace(ace.type, ace.flags, ace.mask, *sid);
        } else {
            bytes = {ace.type, ace.flags, 0, 0};
        }
        bytes.insert(bytes.end(), ace.extra.begin(), ace.extra.end());
        put16(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
        size += bytes.size();
        parts.push_back(std::move(bytes));
    }
    std::vector<std::uint8_t> acl(size);
    acl[0] = ACL_REVISION;
    put16(acl, 2, static_cast<std::uint32_t>(size));
    put16(acl, 4, static_cast<std::uint32_t>(parts.size()));
    std::size_t at = ACL_HEADER_SIZE;
    for (const auto& p : parts) {
        std::memcpy(acl.data() + at, p.data(), p.size());
        at += p.size();
    }
    return acl;
}

std::vector<Ace> aces_of(std::span<const std::uint8_t> acl) {
    std::vector<Ace> out;
    const std::uint32_t count = get16(acl, 4);
    std::uint32_t at = ACL_HEADER_SIZE;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto bytes = acl.subspan(at, get16(acl, at + 2));
        at += static_cast<std::uint32_t>(bytes.size());
        Ace ace;
        ace.type = bytes[0];
        ace.flags = bytes[1];
        if (ace.is_access()) {
            ace.mask = read_ace_mask(bytes);
            const auto sid = bytes.subspan(ACCESS_ACE_SID_OFFSET);
            ace.sid = ConvertSidToStringSidW(sid).value_or("");
            const auto sid_end = ACCESS_ACE_SID_OFFSET + GetLengthSid(sid);
            ace.extra.assign(bytes.begin() + sid_end, bytes.end());
        } else {
            ace.extra.assign(bytes.begin() + 4, bytes.end());
        }
        out.push_back(std::move(ace));
    }
    return out;
}

struct Located {
    std::vector<Node> nodes;
    std::shared_ptr<const Store> store;
};

Result<Located> locate(std::string_view call, std::string_view path, std::uint32_t object_type,
                       std::string_view fault_op) {
    if (object_type != SE_FILE_OBJECT) return Error::win32(call, ERROR_INVALID_PARAMETER);
    if (auto code = machine::fault_error(fault_op, path, call)) return Error::win32(call, *code);
    auto p = TRY(resolve(call, path));
    struct stat st;
    if (::stat(p.host.c_str(), &st) != 0)
        return Error::win32(call, p.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    Located out{{}, current_store()};
    auto nodes = chain_to(p.host, true, *out.store);
    if (!nodes) return Error::win32(call, ERROR_FILE_NOT_FOUND);
    out.nodes = std::move(*nodes);
    return out;
}

}  // namespace

}  // namespace ft::plat_internal::access

namespace ft::win {

namespace {

using namespace plat_internal::access;

Result<SecurityDescriptor> describe(const Located& at, std::uint32_t security_information) {
    const Effective eff = effective_of(at.nodes);
    SecurityDescriptor sd;
    if (security_information & OWNER_SECURITY_INFORMATION) sd.owner = TRY(ConvertStringSidToSidW(eff.owner));
    if (security_information & DACL_SECURITY_INFORMATION) {
        sd.control |= SE_DACL_PRESENT | (eff.is_protected ? SE_DACL_PROTECTED : SE_DACL_AUTO_INHERITED);
        if (!eff.null_dacl) sd.dacl = acl_bytes(eff.aces);
    }
    return sd;
}

Status check_asked(std::string_view call, std::uint32_t security_information) {
    if (!(security_information & (OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION)))
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    return success();
}

// What a change asks for, checked before the object is looked at: the owner as text.
Result<std::string> check_change(std::string_view call, std::uint32_t security_information,
                                 std::optional<std::span<const std::uint8_t>> owner,
                                 std::optional<std::span<const std::uint8_t>> dacl) {
    TRY_STATUS(check_asked(call, security_information));
    if ((security_information & PROTECTED_DACL_SECURITY_INFORMATION) &&
        (security_information & UNPROTECTED_DACL_SECURITY_INFORMATION))
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    if ((security_information & DACL_SECURITY_INFORMATION) && dacl && !IsValidAcl(*dacl))
        return Error::win32(call, ERROR_INVALID_ACL);
    if (!(security_information & OWNER_SECURITY_INFORMATION)) return std::string();
    if (!owner) return Error::win32(call, ERROR_INVALID_PARAMETER);
    auto text = ConvertSidToStringSidW(*owner);
    if (!text) return Error::win32(call, ERROR_INVALID_SID);
    // Only the restore privilege gives an object to someone the caller may not make owner.
    if (!caller().may_own(*text)) return Error::win32(call, ERROR_INVALID_OWNER);
    return *text;
}

Status store(const Located& at, std::string_view what, std::uint32_t security_information, const std::string& owner,
             std::optional<std::span<const std::uint8_t>> dacl) {
    const Node& node = at.nodes.back();
    Entry entry = node.entry ? *node.entry : Entry{};
    if ((security_information & OWNER_SECURITY_INFORMATION) && !(security_information & DACL_SECURITY_INFORMATION) &&
        !entry.keeps_list()) {
        // A CREATOR OWNER entry was resolved when the object was made: its creator keeps that
        // entry whoever owns it later. Its list is kept as it is when the new owner would change it.
        const Effective before = effective_of(at.nodes);
        Entry after = entry;
        after.owner = owner;
        std::vector<Node> nodes = at.nodes;
        nodes.back().entry = &after;
        if (before.aces != effective_of(nodes).aces) entry = kept_entry(before, node.entry);
    }
    if (security_information & OWNER_SECURITY_INFORMATION) entry.owner = owner;
    if (security_information & DACL_SECURITY_INFORMATION) {
        const bool was_protected = entry.has_dacl && entry.is_protected;
        if (security_information & PROTECTED_DACL_SECURITY_INFORMATION) entry.is_protected = true;
        else if (security_information & UNPROTECTED_DACL_SECURITY_INFORMATION) entry.is_protected = false;
        else entry.is_protected = was_protected;
        entry.has_dacl = true;
        entry.frozen = false;
        entry.null_dacl = !dacl;
        entry.aces.clear();
        if (dacl) {
            // A protected list owns all its entries; an inheriting one gets the inherited
            // entries from its parent again, so those given here are dropped.
            for (auto& ace : aces_of(*dacl)) {
                if (ace.flags & INHERITED_ACE) {
                    if (!entry.is_protected) continue;
                    ace.flags &= static_cast<std::uint8_t>(~INHERITED_ACE);
                }
                entry.aces.push_back(std::move(ace));
            }
        }
    }
    // Setting a folder's list re-inherits what below it inherits from it, as SetNamedSecurityInfoW
    // and SetSecurityInfo do ("Automatic Propagation of Inheritable ACEs").
    const auto below = security_information & DACL_SECURITY_INFORMATION && node.is_folder
        ? reinherited_below(*at.store, node, entry)
        : std::vector<std::pair<std::string, Entry>>{};
    machine::before_change();
    TRY_STATUS(update_entries([&](nlohmann::json& doc) {
        doc[node.key] = entry_json(entry);
        for (const auto& [key, kept] : below) doc[key] = entry_json(kept);
        return true;
    }));
    machine::journal("set-security", {{"path", std::string(what)}, {"information", security_information}});
    return success();
}

// The object an open handle names, wherever it is now.
Result<Located> locate_handle(std::string_view call, FileHandle& handle, std::uint32_t object_type,
                              std::string_view fault_op, std::uint32_t needed_access) {
    if (object_type != SE_FILE_OBJECT) return Error::win32(call, ERROR_INVALID_PARAMETER);
    auto* s = handle.state();
    if (!s || s->fd < 0 || !s->names_object()) return Error::win32(call, ERROR_INVALID_HANDLE);
    if (!(s->access & (needed_access | GENERIC_ALL))) return Error::win32(call, ERROR_ACCESS_DENIED);
    if (auto code = machine::fault_error(fault_op, s->windows, call)) return Error::win32(call, *code);
    const std::string host = plat_internal::host_path_of(s->fd);
    struct stat st;
    if (host.empty() || ::fstat(s->fd, &st) != 0) return Error::win32(call, ERROR_INVALID_HANDLE);
    Located out{{}, current_store()};
    auto nodes = chain_to(host, false, *out.store);
    // A name that no longer leads to the object (it went away) leaves nothing to describe.
    if (!nodes || nodes->back().key != object_key_of(st)) return Error::win32(call, ERROR_FILE_NOT_FOUND);
    out.nodes = std::move(*nodes);
    return out;
}

}  // namespace

Result<SecurityDescriptor> GetNamedSecurityInfoW(std::string_view path, std::uint32_t object_type,
                                                 std::uint32_t security_information) {
    constexpr std::string_view call = "GetNamedSecurityInfoW";
    TRY_STATUS(check_asked(call, security_information));
    auto at = TRY(locate(call, path, object_type, "acl.get"));
    // The descriptor is read through an object opened for READ_CONTROL, as on Windows.
    if (any_entry(at.nodes)) {
        const Token token = caller();
        if (check(effective_of(at.nodes), token, READ_CONTROL, token.file_rights(false)) != Verdict::granted)
            return Error::win32(call, ERROR_ACCESS_DENIED);
    }
    return describe(at, security_information);
}

Status SetNamedSecurityInfoW(std::string_view path, std::uint32_t object_type, std::uint32_t security_information,
                             std::optional<std::span<const std::uint8_t>> owner,
                             std::optional<std::span<const std::uint8_t>> dacl) {
    constexpr std::string_view call = "SetNamedSecurityInfoW";
    const std::string owner_text = TRY(check_change(call, security_information, owner, dacl));
    auto at = TRY(locate(call, path, object_type, "acl.set"));
    const Token token = caller();
    const std::uint32_t desired = (security_information & DACL_SECURITY_INFORMATION ? WRITE_DAC : 0) |
        (security_information & OWNER_SECURITY_INFORMATION ? WRITE_OWNER : 0);
    if (any_entry(at.nodes) &&
        check(effective_of(at.nodes), token, desired, token.file_rights(false)) != Verdict::granted)
        return Error::win32(call, ERROR_ACCESS_DENIED);
    return store(at, path, security_information, owner_text, dacl);
}

Result<SecurityDescriptor> GetSecurityInfo(FileHandle& handle, std::uint32_t object_type,
                                           std::uint32_t security_information) {
    constexpr std::string_view call = "GetSecurityInfo";
    TRY_STATUS(check_asked(call, security_information));
    return describe(TRY(locate_handle(call, handle, object_type, "acl.get", READ_CONTROL | GENERIC_READ)),
                    security_information);
}

Status SetSecurityInfo(FileHandle& handle, std::uint32_t object_type, std::uint32_t security_information,
                       std::optional<std::span<const std::uint8_t>> owner,
                       std::optional<std::span<const std::uint8_t>> dacl) {
    constexpr std::string_view call = "SetSecurityInfo";
    const std::string owner_text = TRY(check_change(call, security_information, owner, dacl));
    // The rights were checked when the handle was opened.
    std::uint32_t needed = 0;
    if (security_information & DACL_SECURITY_INFORMATION) needed |= WRITE_DAC;
    if (security_information & OWNER_SECURITY_INFORMATION) needed |= WRITE_OWNER;
    if (handle.state() && (handle.state()->access & needed) != needed && !(handle.state()->access & GENERIC_ALL))
        return Error::win32(call, ERROR_ACCESS_DENIED);
    auto at = TRY(locate_handle(call, handle, object_type, "acl.set", needed));
    return store(at, handle.state()->windows, security_information, owner_text, dacl);
}

Status CreateDirectoryW(std::string_view path, const SecurityDescriptor& descriptor) {
    constexpr std::string_view call = "CreateDirectoryW";
    const std::uint32_t information =
        (descriptor.owner.empty() ? 0 : OWNER_SECURITY_INFORMATION) | DACL_SECURITY_INFORMATION;
    std::optional<std::span<const std::uint8_t>> owner, dacl;
    if (!descriptor.owner.empty()) owner = std::span<const std::uint8_t>(descriptor.owner);
    if (descriptor.dacl) dacl = std::span<const std::uint8_t>(*descriptor.dacl);
    std::string owner_text = TRY(check_change(call, information, owner, dacl));
    if (owner_text.empty()) owner_text = caller().default_owner;
    if (auto code = machine::fault_error("mkdir", path, call)) return Error::win32(call, *code);
    auto p = TRY(plat_internal::resolve(call, path));
    struct stat st;
    if (::lstat(p.host.c_str(), &st) == 0) return Error::win32(call, ERROR_ALREADY_EXISTS);
    if (!p.parent_exists) return Error::win32(call, ERROR_PATH_NOT_FOUND);
    TRY(check_create(call, p.host, true));
    Entry entry{owner_text, (descriptor.control & SE_DACL_PROTECTED) != 0, true, !dacl, {}, false};
    if (dacl)
        for (auto& ace : aces_of(*dacl))
            if (!(ace.flags & INHERITED_ACE)) entry.aces.push_back(std::move(ace));
    // The folder and its descriptor appear together for every process that checks access.
    Status made;
    TRY_STATUS(update_entries([&](nlohmann::json& doc) {
        machine::before_change();
        if (::mkdir(p.host.c_str(), 0777) != 0) {
            made = plat_internal::errno_error(call, errno);
            return false;
        }
        struct stat nst;
        if (::lstat(p.host.c_str(), &nst) != 0) return false;
        doc[object_key_of(nst)] = entry_json(entry);
        return true;
    }));
    TRY_STATUS(std::move(made));
    machine::journal("set-security", {{"path", p.windows}, {"information", information}});
    return success();
}

}  // namespace ft::win

namespace ft::plat_internal::access {

Result<std::string> kernel_descriptor(std::string_view call, const win::SecurityDescriptor* given) {
    const Token token = caller();
    Entry entry{token.default_owner, true, true, false, token_default(token.default_owner), false};
    if (given) {
        std::optional<std::span<const std::uint8_t>> owner, dacl;
        const std::uint32_t information =
            (given->owner.empty() ? 0 : OWNER_SECURITY_INFORMATION) | DACL_SECURITY_INFORMATION;
        if (!given->owner.empty()) owner = std::span<const std::uint8_t>(given->owner);
        if (given->dacl) dacl = std::span<const std::uint8_t>(*given->dacl);
        const std::string owner_text = TRY(win::check_change(call, information, owner, dacl));
        if (!owner_text.empty()) entry.owner = owner_text;
        entry.null_dacl = !dacl;
        entry.aces = dacl ? aces_of(*dacl) : std::vector<Ace>{};
    }
    return entry_json(entry).dump();
}

Result<std::string> pipe_descriptor(std::string_view call, const win::SecurityDescriptor* given) {
    if (given) return kernel_descriptor(call, given);
    constexpr std::string_view anonymous_sid = "S-1-5-7";
    const Token token = caller();
    Entry entry{token.default_owner, true, true, false, token_default(token.default_owner), false};
    for (const std::string_view sid : {EVERYONE_SID, anonymous_sid})
        entry.aces.push_back({ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_READ, std::string(sid), {}});
    return entry_json(entry).dump();
}

bool caller_has_sid(std::string_view sid) { return caller().has(sid); }

std::string kernel_owner(const std::string& descriptor) {
    auto doc = nlohmann::json::parse(descriptor, nullptr, false);
    return doc.is_object() ? entry_of(doc).owner : std::string();
}

bool kernel_access(const std::string& descriptor, std::uint32_t desired) {
    auto doc = nlohmann::json::parse(descriptor, nullptr, false);
    if (!doc.is_object()) return true;
    const Entry entry = entry_of(doc);
    Effective eff;
    eff.owner = entry.owner;
    eff.null_dacl = entry.null_dacl;
    eff.is_protected = true;
    eff.aces = entry.aces;
    const Token token = caller();
    return check(eff, token, desired, token.object_rights()) == Verdict::granted;
}

bool pipe_access(const std::string& descriptor, std::uint32_t desired) {
    if (!nlohmann::json::parse(descriptor, nullptr, false).is_object()) return false;
    return kernel_access(descriptor, desired);
}

}  // namespace ft::plat_internal::access
