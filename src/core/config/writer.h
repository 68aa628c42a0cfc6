// The writer of config.toml: one fixed, canonical text for a settings record (a two-line header,
// the version line, every section and key in declared order, optional values only when set),
// after tidying the [tracking] folder lists against the tracked roots.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "plat/result.h"

namespace ft::config {

// Renders the record (stamped with this program's version, lists tidied) and stores it with
// `write_atomic`, whose result it returns.
Status write(std::string_view path, const Config& config);

// The canonical text `write` stores, built in memory.
std::string canonical_text(const Config& config);

// Keeps, in order, the entries whose comparison form equals one of `root_forms`.
void retain_root_entries(std::vector<std::string>& list, std::span<const std::string> root_forms);

// Walks the `exclude` list and yields, in order, copies of the entries that stay: those inside a
// tracked root (when roots are set) and not covered by another exclusion, unless a root deeper
// than the covering exclusion takes them back in.
struct ExcludeFilter {
    ExcludeFilter(std::span<const std::string> exclude, const std::optional<std::vector<std::string>>& roots);
    std::span<const std::string> exclude;
    std::vector<std::string> forms;  // comparison form of each entry
    std::optional<std::vector<std::string>> root_forms;
    std::size_t next = 0;  // the entry looked at next
};
std::optional<std::string> next_needed_exclude(ExcludeFilter& filter);
// The index of the next entry, from `cursor` on, that entry `entry` is compared with: another
// position whose comparison form differs from its own. Advances `cursor` past it.
std::optional<std::size_t> next_other_entry(const ExcludeFilter& filter, std::size_t entry, std::size_t& cursor);

// Line writers, each appending one key line (or nothing) to `out`.
void write_bool_key(std::string& out, std::string_view key, bool value);
void write_string_array(std::string& out, std::string_view key, std::span<const std::string> items);
void write_string_items(std::string& out, std::span<const std::string> items);
void write_optional_path(std::string& out, std::string_view key, const std::optional<std::string>& value);
// A text in the TOML string form its content calls for.
std::string toml_string(std::string_view text);

void write_notifications(std::string& out, const Notifications& section);
void write_appearance(std::string& out, const Appearance& section);
void write_tray(std::string& out, const Tray& section);
void write_updates(std::string& out, const Updates& section);
void write_popups(std::string& out, const Popups& section);

}  // namespace ft::config
