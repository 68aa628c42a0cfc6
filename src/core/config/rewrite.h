// Rewriting the settings file for this (older) version after a downgrade: starting from the
// default settings, each value of the newer file is carried over only when the whole record still
// reads and validates with it; everything else is dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/config/document.h"
#include "plat/result.h"

namespace ft::config {

// True when the file was rewritten; false when there was nothing to rewrite (no file, not TOML,
// no readable version, or not newer than this program).
Result<bool> rewrite_for_version(std::string_view path);

// The rewrite's steps after the file has been read as UTF-8 text: the record to write, or nothing
// when there is nothing to rewrite.
Result<std::optional<Config>> rewritten_record(std::string_view text);

// Merges one table of the file, at `key_path` of the working document, into it in place. Keys are
// taken in ascending byte order; each value is tried as a unit.
void merge_file_values(Document& working, const toml::table& file, std::vector<std::string>& key_path);

// The defaults as a document (roots present and empty; no optional keys, no [popups]).
Document default_document();
void put_bool_field(toml::table& table, std::string_view key, bool value);
void put_empty_exclude(toml::table& tracking);
void put_notifications(Document& doc);
void put_appearance(Document& doc);
void put_tray(Document& doc);
void put_updates(Document& doc);

}  // namespace ft::config
