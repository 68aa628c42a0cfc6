/*
 * Implements the ftsim reg and language commands on the win registry wrappers. reg_command takes
 * an optional --as USER off the arguments and turns KEY into a root and a path with parse_key,
 * where HKCU becomes a path under HKEY_USERS by the user's SID. It then dispatches to reg_get,
 * reg_set or reg_delete, and encode and decode convert between command-line text and stored bytes,
 * with kTypes spelling type names both ways. language_command reads or writes the
 * PreferredUILanguages multi-string under the user's hive. Malformed command lines exit 2, failed
 * registry operations 1, success 0.
 */
#include "reg.h"

#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/text.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

namespace ft::ftsim {
namespace {

constexpr const char* kRegUsage = R"(usage: ftsim reg get KEY [NAME]
       ftsim reg set KEY NAME [TYPE] DATA...
       ftsim reg delete KEY [NAME]
KEY starts with HKLM (HKEY_LOCAL_MACHINE), HKU (HKEY_USERS) or HKCU (HKEY_CURRENT_USER: the
machine's first user; --as USER before KEY picks another). NAME "" is the key's default value.
TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ (one DATA per string), REG_DWORD or
REG_QWORD (decimal or 0x hex) or REG_BINARY (hex bytes).
)";

constexpr const char* kLanguageUsage = R"(usage: ftsim language [--as USER] [TAG]...
Sets the user's preferred interface languages (first user by default), in order, e.g. fr-FR en-US;
without TAG prints them.
)";

// Prints the reason and then the whole usage text to stderr; exit code 2 tells a malformed command
// line apart from the 1 that failed returns.
int usage(const std::string& why, const char* text) {
    std::fprintf(stderr, "ftsim: %s\n%s", why.c_str(), text);
    return 2;
}

int failed(const Error& e) {
    std::fprintf(stderr, "ftsim: %s\n", e.text().c_str());
    return 1;
}

// Case-insensitive only for ASCII letters, e.g. "hkcu" matches "HKCU"; every other byte must match
// exactly.
bool same_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The hive of the named user, else of the machine's first user.
Result<std::string> user_sid(const std::optional<std::string>& name) {
    // With --as the named user's SID is used, and a lookup error leaves this function through TRY.
    if (name) return TRY(machine::user_by_name(*name)).sid;
    const auto users = TRY(machine::users());
    if (users.empty()) return Error::msg("the machine has no users");
    return users.front().sid;
}

// KEY as the root it names and the path below it.
Result<std::pair<win::RegKey, std::string>> parse_key(std::string_view key, const std::optional<std::string>& as) {
    // Splits at the first backslash, e.g. "HKCU\Software\X\" gives root "HKCU" and rest
    // "Software\X" once trailing backslashes are trimmed; with no backslash rest is empty, meaning
    // the root itself.
    const std::size_t slash = key.find('\\');
    const std::string_view root = key.substr(0, slash);
    std::string rest = slash == std::string_view::npos ? std::string() : std::string(key.substr(slash + 1));
    while (!rest.empty() && rest.back() == '\\') rest.pop_back();
    if (same_ascii(root, "HKLM") || same_ascii(root, "HKEY_LOCAL_MACHINE"))
        return std::pair{win::HKEY_LOCAL_MACHINE, rest};
    if (same_ascii(root, "HKU") || same_ascii(root, "HKEY_USERS")) return std::pair{win::HKEY_USERS, rest};
    // HKCU is rewritten under HKEY_USERS: with SID S, "HKCU\Software" becomes path "S\Software"
    // and a bare "HKCU" becomes just "S".
    if (same_ascii(root, "HKCU") || same_ascii(root, "HKEY_CURRENT_USER")) {
        const std::string sid = TRY(user_sid(as));
        return std::pair{win::HKEY_USERS, rest.empty() ? sid : sid + "\\" + rest};
    }
    return Error::msg("a key starts with HKLM, HKU or HKCU: " + std::string(key));
}

// Shared by type_of and type_name so parsing and printing use the same spellings; REG_NONE is
// accepted here though the usage text does not list it.
constexpr std::pair<const char*, std::uint32_t> kTypes[] = {
    {"REG_NONE", win::REG_NONE},     {"REG_SZ", win::REG_SZ},       {"REG_EXPAND_SZ", win::REG_EXPAND_SZ},
    {"REG_BINARY", win::REG_BINARY}, {"REG_DWORD", win::REG_DWORD}, {"REG_MULTI_SZ", win::REG_MULTI_SZ},
    {"REG_QWORD", win::REG_QWORD},
};

std::optional<std::uint32_t> type_of(std::string_view name) {
    for (const auto& [n, t] : kTypes)
        if (same_ascii(name, n)) return t;
    return std::nullopt;
}

// A type code absent from kTypes prints as its decimal value.
std::string type_name(std::uint32_t type) {
    for (const auto& [n, t] : kTypes)
        if (t == type) return n;
    return std::to_string(type);
}

// Base 0 lets stoull take decimal, 0x hex and leading-0 octal. A leading '-' is refused because
// stoull accepts and negates it. Trailing text such as "12abc", values above max and out-of-range
// exceptions all give nullopt.
std::optional<std::uint64_t> number(const std::string& text, std::uint64_t max) {
    if (text.empty() || text[0] == '-') return std::nullopt;
    try {
        std::size_t used = 0;
        const unsigned long long v = std::stoull(text, &used, 0);
        if (used != text.size() || v > max) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Spaces and commas inside or between arguments are dropped, so "01,ab ff" and the two arguments
// "01ab" "ff" both give bytes 01 ab ff; an odd digit count fails, and no DATA gives no bytes.
std::optional<std::vector<std::uint8_t>> hex_bytes(const std::vector<std::string>& parts) {
    std::string digits;
    for (const std::string& p : parts)
        for (char c : p)
            if (c != ' ' && c != ',') digits.push_back(c);
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // The "0x" prefix forces hex per pair, so "10" becomes 16 rather than 10; a pair
        // containing 'x' is refused outright.
        const auto byte = number("0x" + digits.substr(i, 2), 0xFF);
        if (!byte || digits[i] == 'x' || digits[i + 1] == 'x') return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(*byte));
    }
    return out;
}

// The value's data as the type stores it, from the command line's DATA arguments.
Result<std::vector<std::uint8_t>> encode(std::uint32_t type, const std::vector<std::string>& data) {
    switch (type) {
    case win::REG_SZ:
    case win::REG_EXPAND_SZ:
        // String types take exactly one DATA, so text containing spaces must arrive as one
        // argument.
        if (data.size() != 1) return Error::msg(type_name(type) + " takes one DATA");
        return win::reg_sz(data[0]);
    // Each DATA becomes one string of the list, in order.
    case win::REG_MULTI_SZ: return win::reg_multi_sz(data);
    case win::REG_DWORD:
    case win::REG_QWORD: {
        const bool dword = type == win::REG_DWORD;
        // The range depends on the type: "0x100000000" fails for REG_DWORD but passes for
        // REG_QWORD; any DATA count other than one also fails.
        const auto v = data.size() == 1 ? number(data[0], dword ? 0xFFFFFFFFull : ~0ull) : std::nullopt;
        if (!v) return Error::msg(type_name(type) + " takes one number (decimal or 0x hex)");
        return dword ? win::reg_dword(static_cast<std::uint32_t>(*v)) : win::reg_qword(*v);
    }
    case win::REG_BINARY:
    // REG_NONE data is written as raw hex bytes, exactly like REG_BINARY.
    case win::REG_NONE: {
        auto bytes = hex_bytes(data);
        if (!bytes) return Error::msg(type_name(type) + " takes hex bytes, e.g. 01ab ff");
        return std::move(*bytes);
    }
    // Reached only for a type code this switch does not list.
    default: return Error::msg("unknown type " + std::to_string(type));
    }
}

// The data as a person reads it: text, numbers in decimal, one line per string, hex bytes.
std::string decode(const win::RegValue& v) {
    switch (v.type) {
    case win::REG_SZ:
    case win::REG_EXPAND_SZ: return win::reg_sz_text(v.data);
    case win::REG_MULTI_SZ: {
        std::string out;
        // The data is read as UTF-16LE units and split at each NUL; the walk stops at the first
        // empty string, which is also how the list's final terminator ends it.
        const std::u16string units = text::from_utf16le(v.data);
        std::size_t at = 0;
        while (at < units.size()) {
            // find gives npos when the last string has no terminator; min clamps that to the end
            // so the string is still taken.
            const std::size_t end = std::min(units.find(u'\0', at), units.size());
            if (end == at) break;
            if (!out.empty()) out += "\n";
            out += text::from_wide_lossy(std::u16string_view(units).substr(at, end - at));
            // Stepping past the NUL may pass the end, which ends the loop.
            at = end + 1;
        }
        return out;
    }
    case win::REG_DWORD:
    case win::REG_QWORD:
        // Little-endian integer: bytes are folded from last to first, so 2a 00 00 00 prints 42.
        // Data of any other length falls through and prints as hex.
        if (v.data.size() == 4 || v.data.size() == 8) {
            std::uint64_t n = 0;
            for (std::size_t i = v.data.size(); i-- > 0;) n = (n << 8) | v.data[i];
            return std::to_string(n);
        }
        [[fallthrough]];
    default: {
        std::string out;
        // Two hex digits plus the terminating NUL.
        char byte[3];
        for (std::uint8_t b : v.data) {
            std::snprintf(byte, sizeof byte, "%02x", b);
            out += byte;
        }
        return out;
    }
    }
}

int reg_get(const win::RegKey& root, const std::string& path, const std::optional<std::string>& name) {
    auto key = win::RegOpenKeyExW(root, path, 0, win::KEY_READ);
    if (!key) return failed(key.error());
    // With NAME only the decoded data is printed, without name or type.
    if (name) {
        auto value = win::RegQueryValueExW(*key, *name);
        if (!value) return failed(value.error());
        std::printf("%s\n", decode(*value).c_str());
        return 0;
    }
    // The whole key: one line per value, "NAME TYPE DATA", then its subkeys with a trailing "\".
    auto names = win::reg_value_names(*key);
    if (!names) return failed(names.error());
    for (const std::string& n : *names) {
        auto value = win::RegQueryValueExW(*key, n);
        if (!value) return failed(value.error());
        // Multi-string lines are flattened to spaces so each value keeps to a single output line.
        std::string shown = decode(*value);
        for (char& c : shown)
            if (c == '\n') c = ' ';
        // The empty name is the key's default value.
        std::printf("%s    %s    %s\n", n.empty() ? "(default)" : n.c_str(), type_name(value->type).c_str(),
                    shown.c_str());
    }
    auto subkeys = win::reg_subkeys(*key);
    if (!subkeys) return failed(subkeys.error());
    for (const std::string& k : *subkeys) std::printf("%s\\\n", k.c_str());
    return 0;
}

int reg_set(const win::RegKey& root, const std::string& path, const std::vector<std::string>& rest) {
    // rest: NAME [TYPE] DATA...; a TYPE is told apart from DATA by its name.
    if (rest.size() < 2) return usage("reg set takes a name and data", kRegUsage);
    std::uint32_t type = win::REG_SZ;
    std::size_t data_at = 1;
    // A second argument naming a type counts as TYPE only when DATA follows it, or for
    // REG_MULTI_SZ, whose list may be empty; so "reg set K N REG_DWORD" stores the text
    // "REG_DWORD" as REG_SZ.
    if (const auto t = type_of(rest[1]); t && (rest.size() > 2 || *t == win::REG_MULTI_SZ)) {
        type = *t;
        data_at = 2;
    }
    const std::vector<std::string> data(rest.begin() + static_cast<std::ptrdiff_t>(data_at), rest.end());
    auto bytes = encode(type, data);
    // Bad DATA is reported with exit code 2 before any key is opened or created.
    if (!bytes) return usage(bytes.error().text(), kRegUsage);
    auto key = win::RegCreateKeyExW(root, path, 0, win::KEY_ALL_ACCESS);
    if (!key) return failed(key.error());
    // rest[0] is NAME; the create result holds the open key in its key field.
    auto set = win::RegSetValueExW(key->key, rest[0], type, *bytes);
    return set ? 0 : failed(set.error());
}

int reg_delete(const win::RegKey& root, const std::string& path, const std::optional<std::string>& name) {
    // Without NAME the key and everything below it is removed; an empty path would mean the whole
    // root, so it is refused.
    if (!name) {
        if (path.empty()) return usage("reg delete will not delete a whole root", kRegUsage);
        auto done = win::RegDeleteTreeW(root, path);
        return done ? 0 : failed(done.error());
    }
    // With NAME only that value goes; NAME "" targets the default value.
    auto key = win::RegOpenKeyExW(root, path, 0, win::KEY_ALL_ACCESS);
    if (!key) return failed(key.error());
    auto done = win::RegDeleteValueW(*key, *name);
    return done ? 0 : failed(done.error());
}

}  // namespace

int reg_command(const std::vector<std::string>& args) {
    std::vector<std::string> a = args;
    std::optional<std::string> as;
    // --as is recognized only right after the subcommand, as in "set --as USER HKCU\X N v"; a[0]
    // stays the subcommand.
    if (a.size() >= 3 && a[1] == "--as") {
        as = a[2];
        a.erase(a.begin() + 1, a.begin() + 3);
    }
    if (a.size() < 2) return usage("reg takes get, set or delete and a key", kRegUsage);
    auto key = parse_key(a[1], as);
    // A bad KEY and a failed user lookup for HKCU both end here with exit code 2.
    if (!key) return usage(key.error().text(), kRegUsage);
    const auto& [root, path] = *key;
    const std::vector<std::string> rest(a.begin() + 2, a.end());
    // The first argument after KEY is NAME for get and delete; reg_set splits rest itself.
    const std::optional<std::string> name = rest.empty() ? std::nullopt : std::optional<std::string>(rest[0]);
    // get and delete take at most NAME; extra arguments or an unknown subcommand reach the final
    // usage line.
    if (a[0] == "get" && rest.size() <= 1) return reg_get(root, path, name);
    if (a[0] == "set") return reg_set(root, path, rest);
    if (a[0] == "delete" && rest.size() <= 1) return reg_delete(root, path, name);
    return usage("reg " + a[0] + " does not take these arguments", kRegUsage);
}

int language_command(const std::vector<std::string>& args) {
    std::vector<std::string> tags = args;
    std::optional<std::string> as;
    // --as must come before every tag.
    if (tags.size() >= 2 && tags[0] == "--as") {
        as = tags[1];
        tags.erase(tags.begin(), tags.begin() + 2);
    }
    // Tags are only checked to be non-empty and not to look like options.
    for (const std::string& t : tags)
        if (t.empty() || t[0] == '-') return usage("a language tag such as fr-FR, not \"" + t + "\"", kLanguageUsage);
    auto sid = user_sid(as);
    if (!sid) return failed(sid.error());
    // Where GetUserPreferredUILanguages reads them: the user's own hive.
    const std::string path = *sid + "\\Control Panel\\Desktop";
    if (tags.empty()) {
        auto key = win::RegOpenKeyExW(win::HKEY_USERS, path, 0, win::KEY_READ);
        // A failed open is carried on as an error value, so a missing key, a missing value and a
        // value of another type all print the default.
        auto value = key ? win::RegQueryValueExW(*key, "PreferredUILanguages") : Result<win::RegValue>(key.error());
        // Without the value Windows reports its own display language.
        std::printf("%s\n", value && value->type == win::REG_MULTI_SZ ? decode(*value).c_str() : "en-US");
        return 0;
    }
    // The tags are stored in the given order as one multi-string, creating the key if needed and
    // replacing any earlier list.
    auto key = win::RegCreateKeyExW(win::HKEY_USERS, path, 0, win::KEY_ALL_ACCESS);
    if (!key) return failed(key.error());
    auto set = win::RegSetValueExW(key->key, "PreferredUILanguages", win::REG_MULTI_SZ, win::reg_multi_sz(tags));
    return set ? 0 : failed(set.error());
}

}  // namespace ft::ftsim
