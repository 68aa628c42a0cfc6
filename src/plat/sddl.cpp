// Security descriptors from their SDDL text: the owner, the group and the access list a program
// writes as text (the worker pipe's list, for one), read into the layer's binary forms.
#include "plat/errors.h"
#include "plat/security.h"
#include "plat/text.h"
#include "plat/window.h"

#include <cstdlib>
#include <optional>

namespace ft::win {
namespace {

// Every error below carries this name, so a parse failure anywhere reports as a failure of the
// conversion call.
constexpr std::string_view call = "ConvertStringSecurityDescriptorToSecurityDescriptorW";

Error bad_text() { return Error::win32(call, ERROR_INVALID_PARAMETER); }

// A two-letter alias maps to its fixed SID. Any other text must begin "S-" in either case, and
// every failure becomes ERROR_INVALID_SID.
Result<std::vector<std::uint8_t>> read_sid(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> aliases[] = {
        {"BA", "S-1-5-32-544"}, {"BU", "S-1-5-32-545"}, {"SY", "S-1-5-18"},
        {"WD", "S-1-1-0"},      {"AU", "S-1-5-11"},     {"CO", "S-1-3-0"},
    };
    for (const auto& [alias, sid] : aliases)
        if (text == alias) return ConvertStringSidToSidW(sid);
    if (!text::starts_with_ascii_ci(text, "S-")) return Error::win32(call, ERROR_INVALID_SID);
    auto sid = ConvertStringSidToSidW(text);
    if (!sid) return Error::win32(call, ERROR_INVALID_SID);
    return sid;
}

// A run of two-letter codes, each adding its bits from `names`.
template <typename Bits, std::size_t N>
std::optional<Bits> read_codes(std::string_view text, const std::pair<std::string_view, Bits> (&names)[N]) {
    Bits bits = 0;
    // Two characters are consumed per step. An unknown code or a lone trailing character fails,
    // and empty text gives 0. For example, "CIOI" gives CONTAINER_INHERIT_ACE |
    // OBJECT_INHERIT_ACE.
    for (; !text.empty(); text.remove_prefix(2)) {
        bool known = false;
        for (const auto& [name, value] : names)
            if (text.substr(0, 2) == name) bits |= value, known = true;
        if (!known || text.size() < 2) return std::nullopt;
    }
    return bits;
}

std::optional<std::uint32_t> read_rights(std::string_view text) {
    // The hex form must be digits after the prefix and at most 32 bits, and it may be zero. A bare
    // "0x" falls through to the codes and fails, and an empty code list is rejected as a zero
    // mask.
    if (text.size() > 2 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) {
        const std::string digits(text.substr(2));
        char* end = nullptr;
        const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
        if (*end != '\0' || value > 0xFFFFFFFFul) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }
    static constexpr std::pair<std::string_view, std::uint32_t> names[] = {
        {"GA", GENERIC_ALL},     {"GR", GENERIC_READ},      {"GW", GENERIC_WRITE},      {"GX", GENERIC_EXECUTE},
        {"FA", FILE_ALL_ACCESS}, {"FR", FILE_GENERIC_READ}, {"FW", FILE_GENERIC_WRITE}, {"FX", FILE_GENERIC_EXECUTE},
    };
    const auto mask = read_codes(text, names);
    if (!mask || *mask == 0) return std::nullopt;
    return mask;
}

std::optional<std::uint8_t> read_ace_flags(std::string_view text) {
    static constexpr std::pair<std::string_view, std::uint8_t> names[] = {
        {"CI", CONTAINER_INHERIT_ACE}, {"OI", OBJECT_INHERIT_ACE}, {"NP", NO_PROPAGATE_INHERIT_ACE},
        {"IO", INHERIT_ONLY_ACE},      {"ID", INHERITED_ACE},
    };
    return read_codes(text, names);
}

// One "(type;flags;rights;object;inherited object;sid)" entry, parentheses taken off.
Result<std::vector<std::uint8_t>> read_ace(std::string_view text) {
    std::vector<std::string_view> fields;
    // Splitting keeps empty fields, so "A;;GA;;;BA" gives six. The two object-type fields must be
    // empty, and only types A and D are read.
    for (std::size_t at = 0;;) {
        const auto semi = text.find(';', at);
        fields.push_back(text.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at));
        if (semi == std::string_view::npos) break;
        at = semi + 1;
    }
    if (fields.size() != 6 || !fields[3].empty() || !fields[4].empty()) return bad_text();
    std::uint8_t type = 0;
    if (fields[0] == "A") type = ACCESS_ALLOWED_ACE_TYPE;
    else if (fields[0] == "D") type = ACCESS_DENIED_ACE_TYPE;
    else return bad_text();
    const auto flags = read_ace_flags(fields[1]);
    const auto mask = read_rights(fields[2]);
    if (!flags || !mask) return bad_text();
    const auto sid = TRY(read_sid(fields[5]));
    return make_access_ace(type, *flags, *mask, sid);
}

// The "D:" part: its flags, then its entries.
Result<std::vector<std::uint8_t>> read_dacl(std::string_view text, std::uint16_t& control) {
    const auto open = text.find('(');
    const std::string_view flags = text.substr(0, open);
    // The text before the first '(' holds the flags: P sets protected, AI sets auto-inherited, and
    // AR is accepted but ignored. For example, "PAI(A;;GA;;;SY)" sets both flags and reads one
    // entry.
    for (std::size_t i = 0; i < flags.size();) {
        if (flags.substr(i, 1) == "P") control |= SE_DACL_PROTECTED, i += 1;
        else if (flags.substr(i, 2) == "AI") control |= SE_DACL_AUTO_INHERITED, i += 2;
        else if (flags.substr(i, 2) == "AR") i += 2;
        else return bad_text();
    }
    std::vector<std::uint8_t> entries;
    std::uint32_t count = 0;
    text.remove_prefix(open == std::string_view::npos ? text.size() : open);
    while (!text.empty()) {
        const auto close = text.find(')');
        // Each entry runs from '(' to the next ')', so parentheses never nest inside an entry.
        if (text[0] != '(' || close == std::string_view::npos) return bad_text();
        const auto ace = TRY(read_ace(text.substr(1, close - 1)));
        entries.insert(entries.end(), ace.begin(), ace.end());
        ++count;
        text.remove_prefix(close + 1);
    }
    // An ACL's size field is 16 bits, hence the 0xFFFF limit. The entries are appended in one
    // AddAce call, and MAXDWORD places them at the end; with none, the list is empty but still
    // present.
    const auto size = static_cast<std::uint32_t>(ACL_HEADER_SIZE + entries.size());
    if (size > 0xFFFF) return bad_text();
    std::vector<std::uint8_t> acl(size);
    TRY_STATUS(InitializeAcl(acl, size, ACL_REVISION));
    if (count > 0) TRY_STATUS(AddAce(acl, ACL_REVISION, MAXDWORD, entries));
    return acl;
}

}  // namespace

Result<LocalSecurityDescriptor> ConvertStringSecurityDescriptorToSecurityDescriptorW(std::string_view sddl,
                                                                                     std::uint32_t revision) {
    // An injected fault for this call fails it before the text is read.
    if (auto code = ui_fault(call)) return Error::win32(call, *code);
    if (revision != SDDL_REVISION_1) return Error::win32(call, ERROR_UNKNOWN_REVISION);
    SecurityDescriptor descriptor;
    descriptor.control = SE_SELF_RELATIVE;
    // The parts in the order O:, G:, D:, each running to the next part's tag; tags inside an
    // entry's parentheses do not count.
    std::string_view rest = sddl;
    bool any = false;
    while (!rest.empty()) {
        if (rest.size() < 2 || rest[1] != ':') return bad_text();
        const char tag = rest[0];
        rest.remove_prefix(2);
        std::size_t end = 0;
        int depth = 0;
        // A part ends where O, G, D or S followed by ':' appears outside parentheses. For example,
        // "O:BAD:(A;;GA;;;SY)" gives the owner part "BA" and then the D part.
        for (; end < rest.size(); ++end) {
            if (rest[end] == '(') ++depth;
            else if (rest[end] == ')') --depth;
            else if (depth == 0 && end + 1 < rest.size() && rest[end + 1] == ':' &&
                     (rest[end] == 'O' || rest[end] == 'G' || rest[end] == 'D' || rest[end] == 'S'))
                break;
        }
        const std::string_view part = rest.substr(0, end);
        rest.remove_prefix(end);
        // G is checked as a SID and then dropped, and S ends the previous part but is rejected
        // below. A second D fails, while a second O overwrites the first.
        if (tag == 'O') {
            descriptor.owner = TRY(read_sid(part));
        } else if (tag == 'G') {
            (void)TRY(read_sid(part));
        } else if (tag == 'D') {
            if (descriptor.dacl) return bad_text();
            descriptor.dacl = TRY(read_dacl(part, descriptor.control));
            descriptor.control |= SE_DACL_PRESENT;
        } else {
            return bad_text();
        }
        any = true;
    }
    // Empty text, or text of no parts, fails.
    if (!any) return bad_text();
    return LocalSecurityDescriptor(std::string(sddl), std::move(descriptor));
}

Status LocalFree(LocalSecurityDescriptor& descriptor) {
    // A descriptor already released, or never valid, reports ERROR_INVALID_HANDLE, so a second
    // free fails rather than releasing twice.
    if (!descriptor.valid()) return Error::win32("LocalFree", ERROR_INVALID_HANDLE);
    descriptor.release();
    return success();
}

}  // namespace ft::win
