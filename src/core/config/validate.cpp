/*
 * Checks a settings record against the rules the product needs, and holds the path-text rules the
 * settings share. A path is trimmed, unquoted, stripped of a verbatim prefix and trailing
 * backslashes, then lower-cased into a comparison form. Containment is a prefix test that must
 * stop at a separator. Each containment helper has two versions: one maps its inputs, the other
 * takes texts already in comparison form, so a caller comparing many pairs maps each path once.
 */
#include "core/config/validate.h"

#include <algorithm>
#include <vector>

#include "core/config/schema.h"
#include "core/config/unicode.h"

namespace ft::config {

namespace {
bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

std::optional<std::string> validate(const Config& config) {
    if (config.tracking.roots) {
        for (const auto& root : *config.tracking.roots) {
            if (auto message = check_absolute_path(root, "tracking.roots")) return message;
        }
    }
    for (const auto& entry : config.tracking.exclude) {
        if (auto message = check_absolute_path(entry, "tracking.exclude")) return message;
    }
    if (config.history.folder) {
        if (auto message = check_absolute_path(*config.history.folder, "history.folder")) return message;
    }
    if (!config.history.never_clear && config.history.retention_days == 0) {
        return "history.retention_days must be >= 1 (or set never_clear = true)";
    }
    // db_size_warning_mb is optional: an absent value compares unequal to 0u, so only an explicit
    // 0 fails, and only while the warning is on.
    if (config.database.db_size_warning_enabled && config.database.db_size_warning_mb == 0u) {
        return "database.db_size_warning_mb must be >= 1 while the warning is enabled";
    }
    return std::nullopt;
}

std::optional<std::string> check_absolute_path(std::string_view path, std::string_view key) {
    const std::string normalized = normalize_path_text(path);
    const std::string_view n = normalized;
    // Only a drive letter followed by a separator counts, so "C:\x" and "C:/x" pass and the
    // drive-relative "C:x" fails; the verbatim prefix is already gone, so "\\?\C:\x" passes as
    // "C:\x".
    const bool drive_form = n.size() >= 3 && is_ascii_letter(n[0]) && n[1] == ':' && is_separator(n[2]);
    const bool network_form = n.size() >= 2 && n.starts_with("\\\\");
    if (!unicode::trim_white_space(path).empty() && (drive_form || network_form)) return std::nullopt;
    const bool list = key.substr(0, 9) == "tracking.";
    std::string message(key);
    message += list ? " entries must be non-empty absolute paths" : " must be a non-empty absolute path";
    return message + ": " + quote_literal(path);
}

std::string normalize_path_text(std::string_view path) {
    std::string_view t = unicode::trim_white_space(path);
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    std::string out = strip_verbatim_prefix(t);
    std::size_t end = out.size();
    while (end > 0 && out[end - 1] == '\\') --end;
    // A drive followed only by backslashes keeps them: C:\ names the drive's root. "Two
    // characters" counts characters, so the first may take several bytes.
    const bool drive = end >= 2 && out[end - 1] == ':' &&
        std::count_if(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(end - 1),
                      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }) == 1;
    // Example: "D:\data\\" becomes "D:\data", while "C:\\" stays whole because only "C" comes
    // before the colon.
    if (!drive) out.resize(end);
    return out;
}

std::string strip_verbatim_prefix(std::string_view path) {
    if (path.size() >= 8 && path.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(path.substr(8));
    if (path.size() >= 4 && (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\"))) {
        return std::string(path.substr(4));
    }
    return std::string(path);
}

bool path_is_inside(std::string_view path, std::string_view folder) {
    return form_is_inside(unicode::to_lower(path), unicode::to_lower(folder));
}

bool form_is_inside(std::string_view p, std::string_view d) {
    // A folder ending in a separator contains anything it prefixes ("c:\" contains "c:\x").
    // Otherwise the path's next byte must be a separator, so "c:\data" does not contain
    // "c:\database". p[d.size()] is in range because a prefix of equal length was caught as equal.
    if (p == d) return true;
    if (d.size() > p.size() || !p.starts_with(d)) return false;
    if (!d.empty() && is_separator(d.back())) return true;
    return is_separator(p[d.size()]);
}

std::string comparison_form(std::string_view path) { return unicode::to_lower(normalize_path_text(path)); }

std::optional<std::size_t> longest_containing_folder(std::span<const std::string> folders, std::string_view path) {
    std::vector<std::string> forms;
    forms.reserve(folders.size());
    for (const auto& folder : folders) forms.push_back(comparison_form(folder));
    return longest_containing_form(forms, unicode::to_lower(path));
}

std::optional<std::size_t> longest_containing_form(std::span<const std::string> folder_forms,
                                                   std::string_view path_form) {
    std::optional<std::size_t> longest;
    for (const auto& form : folder_forms) {
        // Byte length stands for depth: every counted form is a prefix of the same path, so the
        // longest is the deepest folder holding it.
        if (form_is_inside(path_form, form)) longest = std::max(longest.value_or(0), form.size());
    }
    return longest;
}

}  // namespace ft::config
