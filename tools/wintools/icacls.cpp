// icacls.exe of the simulated machine, in the forms the setup engine uses:
//   icacls <path> /setowner <*SID>
//   icacls <path> [/inheritance:r|/inheritance:e|/inheritance:d] [/grant[:r] <*SID>:<flags><rights>]...
//                 [/remove[:g|:d] <*SID>]...
// It changes the object's security descriptor through the layer (SetNamedSecurityInfoW), so the
// list it sets is the one the machine's file operations enforce. /inheritance:r drops the
// inherited entries and protects the list, :d keeps them as entries of its own and protects it,
// :e lets the parent's entries apply again; /grant:r replaces the SID's own allowed entries, /grant
// adds one beside them (as an administrator grants Users write on a folder); /remove:g drops the
// SID's own allowed entries, /remove:d its denied ones, /remove both (inherited ones stay: they are
// the parent's).
// Other forms are refused with exit code 87 ("Invalid parameter"), a SID that is none with 1332,
// a missing path with 2, a change the caller may not make with 5.
#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/process.h"
#include "plat/security.h"
#include "plat/text.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace ft;

namespace {

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return code;
}

bool is(const std::string& arg, const char* option) { return text::iequals_ascii(arg, option); }

struct Grant {
    std::vector<std::uint8_t> sid;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    bool replace = true;  // /grant:r
};
struct Removal {
    std::vector<std::uint8_t> sid;
    bool grants = true;
    bool denies = true;
};

// "*S-1-5-18:(OI)(CI)F" into its SID text, inheritance flags and rights; nothing when it is not one.
std::optional<std::pair<std::string, Grant>> parse_grant(const std::string& text) {
    if (!text.starts_with('*')) return std::nullopt;
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon < 2) return std::nullopt;
    std::string rest = text.substr(colon + 1);
    Grant grant;
    while (rest.starts_with('(')) {
        const auto close = rest.find(')');
        if (close == std::string::npos) return std::nullopt;
        const std::string flag = rest.substr(1, close - 1);
        if (flag == "OI") grant.flags |= win::OBJECT_INHERIT_ACE;
        else if (flag == "CI") grant.flags |= win::CONTAINER_INHERIT_ACE;
        else if (flag == "IO") grant.flags |= win::INHERIT_ONLY_ACE;
        else if (flag == "NP") grant.flags |= win::NO_PROPAGATE_INHERIT_ACE;
        else return std::nullopt;
        rest = rest.substr(close + 1);
    }
    // The simple rights of icacls: full, modify, read and execute, read, write.
    static const std::pair<const char*, std::uint32_t> rights[] = {
        {"F", 0x001F01FF}, {"M", 0x001301BF}, {"RX", 0x001200A9}, {"R", 0x00120089}, {"W", 0x00100116}};
    const auto right =
        std::find_if(std::begin(rights), std::end(rights), [&](const auto& r) { return rest == r.first; });
    if (right == std::end(rights)) return std::nullopt;
    grant.mask = right->second;
    return std::pair{text.substr(1, colon - 1), grant};
}

int denied(const std::string& path) {
    return fail(5, path + ": Access is denied.\nSuccessfully processed 0 files; Failed processing 1 files");
}

}  // namespace

int main() {
    const auto args = cmdline::split_arguments(win::GetCommandLineW());
    if (args.size() < 2) return fail(87, "Invalid parameter");
    const std::string& path = args[0];
    std::optional<std::vector<std::uint8_t>> owner;
    std::optional<char> inheritance;  // 'r', 'd' or 'e'
    std::vector<Grant> grants;
    std::vector<Removal> removals;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (is(args[i], "/setowner") && i + 1 < args.size() && args[i + 1].starts_with('*')) {
            auto sid = win::ConvertStringSidToSidW(args[++i].substr(1));
            if (!sid) return fail(1332, "No mapping between account names and security IDs was done.");
            owner = *sid;
        } else if (is(args[i], "/inheritance:r") || is(args[i], "/inheritance:d") || is(args[i], "/inheritance:e")) {
            inheritance = static_cast<char>(args[i].back() | 0x20);
        } else if ((is(args[i], "/grant:r") || is(args[i], "/grant")) && i + 1 < args.size()) {
            const bool replace = is(args[i], "/grant:r");
            auto parsed = parse_grant(args[++i]);
            if (!parsed) return fail(87, "Invalid parameter \"" + args[i] + "\"");
            auto sid = win::ConvertStringSidToSidW(parsed->first);
            if (!sid) return fail(1332, "No mapping between account names and security IDs was done.");
            parsed->second.sid = *sid;
            parsed->second.replace = replace;
            grants.push_back(parsed->second);
        } else if ((is(args[i], "/remove") || is(args[i], "/remove:g") || is(args[i], "/remove:d")) &&
                   i + 1 < args.size() && args[i + 1].starts_with('*')) {
            const char kind = is(args[i], "/remove") ? 'b' : static_cast<char>(args[i].back() | 0x20);
            auto sid = win::ConvertStringSidToSidW(args[++i].substr(1));
            if (!sid) return fail(1332, "No mapping between account names and security IDs was done.");
            removals.push_back({*sid, kind != 'd', kind != 'g'});
        } else {
            return fail(87, "Invalid parameter \"" + args[i] + "\"");
        }
    }
    if (owner && (inheritance || !grants.empty() || !removals.empty()))
        return fail(87, "Invalid parameter \"/setowner\"");
    if (!fs::exists(path))
        return fail(2,
                    path +
                        ": The system cannot find the file specified.\nSuccessfully processed 0 files; Failed "
                        "processing 1 files");

    win::SecurityDescriptor current;
    if (!owner) {
        auto read = win::GetNamedSecurityInfoW(path, win::SE_FILE_OBJECT, win::DACL_SECURITY_INFORMATION);
        if (!read) return fail(1, "The access list could not be read.");
        current = std::move(*read);
    }
    std::vector<std::uint8_t> acl;
    std::uint32_t information = win::OWNER_SECURITY_INFORMATION;
    if (!owner) {
        // The list's own entries (denied before allowed), then what inheritance leaves.
        std::vector<std::vector<std::uint8_t>> denies, allows, inherited;
        if (current.dacl) {
            for (std::uint32_t i = 0;; ++i) {
                auto ace = win::GetAce(*current.dacl, i);
                if (!ace) break;
                std::vector<std::uint8_t> bytes(ace->begin(), ace->end());
                const auto header = win::read_ace_header(bytes);
                if (header.AceFlags & win::INHERITED_ACE) inherited.push_back(std::move(bytes));
                else if (header.AceType == win::ACCESS_DENIED_ACE_TYPE) denies.push_back(std::move(bytes));
                else allows.push_back(std::move(bytes));
            }
        }
        bool is_protected = current.control & win::SE_DACL_PROTECTED;
        if (inheritance == 'r') {
            is_protected = true;
            inherited.clear();
        } else if (inheritance == 'd') {
            is_protected = true;
            for (auto& bytes : inherited) {
                bytes[1] &= static_cast<std::uint8_t>(~win::INHERITED_ACE);
                allows.push_back(std::move(bytes));
            }
            inherited.clear();
        } else if (inheritance == 'e') {
            is_protected = false;
        }
        const auto names = [](const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& sid) {
            return win::EqualSid(std::span(bytes).subspan(win::ACCESS_ACE_SID_OFFSET), sid);
        };
        for (const auto& removal : removals) {
            if (removal.grants) std::erase_if(allows, [&](const auto& bytes) { return names(bytes, removal.sid); });
            if (removal.denies) std::erase_if(denies, [&](const auto& bytes) { return names(bytes, removal.sid); });
        }
        for (const auto& grant : grants) {
            if (grant.replace)
                std::erase_if(allows, [&](const std::vector<std::uint8_t>& bytes) {
                    const auto header = win::read_ace_header(bytes);
                    return header.AceType == win::ACCESS_ALLOWED_ACE_TYPE && names(bytes, grant.sid);
                });
            allows.push_back(win::make_access_ace(win::ACCESS_ALLOWED_ACE_TYPE, grant.flags, grant.mask, grant.sid));
        }
        std::vector<std::uint8_t> entries;
        for (const auto* group : {&denies, &allows})
            for (const auto& bytes : *group) entries.insert(entries.end(), bytes.begin(), bytes.end());
        acl.resize(win::ACL_HEADER_SIZE + entries.size());
        if (!win::InitializeAcl(acl, static_cast<std::uint32_t>(acl.size()), win::ACL_REVISION) ||
            !win::AddAce(acl, win::ACL_REVISION, win::MAXDWORD, entries))
            return fail(1, "The access list could not be stored.");
        information = win::DACL_SECURITY_INFORMATION |
            (is_protected ? win::PROTECTED_DACL_SECURITY_INFORMATION : win::UNPROTECTED_DACL_SECURITY_INFORMATION);
    }
    std::optional<std::span<const std::uint8_t>> new_owner, new_dacl;
    if (owner) new_owner = std::span<const std::uint8_t>(*owner);
    else new_dacl = std::span<const std::uint8_t>(acl);
    auto stored = win::SetNamedSecurityInfoW(path, win::SE_FILE_OBJECT, information, new_owner, new_dacl);
    if (!stored) {
        const auto code = stored.error().win32_code().value_or(0);
        if (code == win::ERROR_ACCESS_DENIED || code == win::ERROR_INVALID_OWNER) return denied(path);
        return fail(1, "The access list could not be stored.");
    }
    std::printf("processed file: %s\nSuccessfully processed 1 files; Failed processing 0 files\n", path.c_str());
    return 0;
}
