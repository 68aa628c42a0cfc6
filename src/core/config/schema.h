// The typed reader: a parsed settings document becomes a `Config`. Keys are compared byte for byte,
// a key the record does not have and a value of the wrong kind are errors, absent keys take their
// defaults. An error's text is the reader's message, then the dotted key being read and, when
// known, its position: "unknown field `auto`, expected `automatic` (key `updates`, line 3,
// column 1)".
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "core/config/config.h"
#include "core/config/document.h"
#include "plat/result.h"

namespace ft::config {

Result<Config> visit_config(const toml::table& root);

Result<Tracking> visit_tracking(const toml::node& node);
Result<History> visit_history(const toml::node& node);
Result<Database> visit_database(const toml::node& node);
Result<Notifications> visit_notifications(const toml::node& node);
Result<Appearance> visit_appearance(const toml::node& node);
Result<Tray> visit_tray(const toml::node& node);
Result<Updates> visit_updates(const toml::node& node);
Result<Popups> visit_popups(const toml::node& node);

Result<ThemeChoice> visit_theme(const toml::node& node);
Result<LanguageChoice> visit_language_choice(const toml::node& node);
Result<OverLimitAction> visit_over_limit_action(const toml::node& node);

// Reads [updates] from a list of key entries as a reader that keeps repeated keys would hand them
// over; the TOML reader itself refuses a key named twice, so only this path meets a duplicate.
Result<Updates> visit_updates_entries(std::span<const std::pair<std::string_view, const toml::node*>> entries);

// Parses a TOML text and reads it as a `Config`; a syntax error is the reader's error too.
Result<Config> read_config(std::string_view text);

// A text as a quoted string literal: between double quotes, with \\, \", \t, \r, \n, \0 and
// \u{hex} for other unprintable characters. Used by messages that quote a value.
std::string quote_literal(std::string_view text);

}  // namespace ft::config
