// Storing the settings file: an atomic replacement serialised across every process of the machine
// by a named mutex, and dated backups of which at most BACKUPS_KEPT are kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plat/result.h"

namespace ft::config {

inline constexpr std::string_view MUTEX_NAME = "Global\\Ferntracker-Config";
inline constexpr std::uint32_t MUTEX_WAIT_MS = 10'000;
inline constexpr std::size_t BACKUPS_KEPT = 30;

// Replaces the file at `path` with `bytes` in one move, under the settings mutex: the bytes go to
// "config.toml.tmp.<process id>" beside it, are flushed and moved over the target with replace and
// write-through. A reader sees the whole old file or the whole new one.
Status write_atomic(std::string_view path, std::string_view bytes);
// Reads the settings file. A writer that replaces a file a program has open moves the open one
// aside first, so the name is briefly free under the settings mutex: a file not found is looked
// for again once that mutex is had.
Result<std::string> read_settings(std::string_view path);

// Copies `source` into `folder` as "config-<stamp>.toml" (or "-2", "-3", ... within one second)
// unless the newest backup already holds the same bytes; keeps the last BACKUPS_KEPT by name.
// Returns the path of the backup that holds the file's bytes.
Result<std::string> backup(std::string_view source, std::string_view folder);

// The backups in `folder`: plain files named "config-*.toml", sorted by path; the last is the
// newest. An unreadable folder gives none.
std::vector<std::string> list_backups(std::string_view folder);

}  // namespace ft::config
