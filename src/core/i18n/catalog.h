// The localisation catalogs: the key registry and the nine language files, embedded in the program
// and parsed once per process into one Catalog per language.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <toml++/toml.h>

#include "core/i18n/languages.h"
#include "plat/result.h"

namespace ft::catalog {

using i18n::Language;

// A language's number, size, date and time conventions, the [fmt] table of its file.
struct Fmt {
    std::string decimal;
    std::string group;
    std::uint64_t group_min = 0;  // least number of integer digits that are grouped
    std::string unit_space;  // between a number and its unit
    std::vector<std::string> size_units;  // smallest first
    std::vector<std::string> months;  // short names, January first
    std::string date;
    std::string date_short;
    std::string time;
    std::string time_seconds;
    std::string date_time;
};

// The value of one key in one catalog.
struct Message {
    struct Text {
        std::string text;
    };
    struct Plural {
        // Indexed by PluralCategory; any form may be missing.
        std::array<std::optional<std::string>, i18n::PLURAL_CATEGORY_COUNT> forms;
        const std::optional<std::string>& form(i18n::PluralCategory category) const {
            return forms[static_cast<std::size_t>(category)];
        }
    };
    std::variant<Text, Plural> value;

    // The text without filled placeholders: a Text's text, else the "other" form, else empty.
    std::string_view raw_text() const;
};

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

using MessageMap = std::unordered_map<std::string, Message, KeyHash, std::equal_to<>>;

// One language's loaded catalog.
struct Catalog {
    Fmt fmt;
    std::vector<std::string> problems;  // notes from flattening; never shown, never fatal
    MessageMap messages;  // full dotted key -> message
    Language language = i18n::NO_LANGUAGE;
};

using CatalogList = std::vector<Catalog>;

// One entry of the key registry.
struct KeyInfo {
    std::vector<std::string> args;  // placeholder names other than a plural key's implicit count
    bool plural = false;
};

using KeyRegistry = std::map<std::string, KeyInfo, std::less<>>;

// A language file: its code and its UTF-8 text.
struct LanguageFile {
    std::string_view code;
    std::string_view text;
};

// The embedded texts. The build embeds every language file present in assets/i18n, in Language
// order; keys.toml and en.toml are always there.
std::string_view key_registry_text();
std::span<const LanguageFile> language_files();

// Deepest nesting of tables and arrays that a catalog text may have.
inline constexpr std::size_t MAX_NESTING = 128;

// Parses a TOML text, refusing one nested deeper than MAX_NESTING. The error text names the line
// and column.
Result<toml::table> parse_toml(std::string_view text);

// The process-wide catalog list. The first call loads it; concurrent first callers wait for that
// one load. A load that fails is a fatal fault.
const CatalogList& catalogs();

// The one-time initialiser over given texts: the loaded list, or a fatal fault whose text is
// `assets/i18n: "<error>"` with the error escaped.
CatalogList init_catalogs(std::string_view keys_text, std::span<const LanguageFile> files);

// Loads the catalogs from the embedded texts, or from given ones.
Result<CatalogList> load_catalogs();
Result<CatalogList> load_catalogs(std::string_view keys_text, std::span<const LanguageFile> files);

// How many times this process has run the one-time load of catalogs().
std::uint64_t init_count();

// Adds every registry entry found under `table`, whose full key is `prefix` (empty at the root).
void read_key_registry(const toml::table& table, std::string_view prefix, KeyRegistry& registry);

// Adds the messages under `table` to `catalog` (whose language is set), noting what it skips.
void flatten_table(const toml::table& table, std::string_view prefix, const KeyRegistry& registry, Catalog& catalog);

// Stores `message` under `key`; returns the message it displaced, if any.
std::optional<Message> insert_message(MessageMap& messages, std::string key, Message message);

// Decodes the value of a language file's "fmt" key; the error is the reader's text.
Result<Fmt> decode_fmt(const toml::node& value);

struct FoundMessage {
    const Message* message = nullptr;
    Language language = i18n::NO_LANGUAGE;  // whose catalog had it; NO_LANGUAGE when none did
};

// The message of `key` in `language`'s catalog, else in the English one.
FoundMessage find_message(std::span<const Catalog> list, Language language, std::string_view key);

// The first catalog of `language` in the list, or null.
const Catalog* catalog_of(std::span<const Catalog> list, Language language);

}  // namespace ft::catalog
