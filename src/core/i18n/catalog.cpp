/*
 * Loads the translation catalogs. A key registry read from keys.toml decides which dotted keys a
 * language file may hold, and whether a key's table is a plural entry or a nested section. Each
 * language file is depth-checked and parsed, its [fmt] table becomes a Fmt record, and the rest is
 * flattened into a map from full keys to messages. Unknown keys and misshaped entries are
 * collected as problems instead of failing the load. `catalogs()` builds the list once and panics
 * on a load error, and `find_message` looks a key up in one language, falling back to English.
 */
#include "core/i18n/catalog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/toml_depth.h"
#include "plat/panic.h"

namespace ft::catalog {

namespace {

// Describes a node for error texts and quotes scalar values. For example, 7 gives "integer `7`"
// and 1.5 gives "floating point `1.5`" through %g; an array is called a sequence and a table a
// map.
std::string kind_of(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::string: return "string \"" + std::string(node.as_string()->get()) + "\"";
    case toml::node_type::integer: return "integer `" + std::to_string(node.as_integer()->get()) + "`";
    case toml::node_type::floating_point: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", node.as_floating_point()->get());
        return std::string("floating point `") + buf + "`";
    }
    case toml::node_type::boolean: return node.as_boolean()->get() ? "boolean `true`" : "boolean `false`";
    case toml::node_type::date: return "date";
    case toml::node_type::time: return "time";
    case toml::node_type::date_time: return "date-time";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    case toml::node_type::none: break;
    }
    return "nothing";
}

Error invalid_type(const toml::node& node, std::string_view expected, std::string_view field) {
    return Error::msg("invalid type: " + kind_of(node) + ", expected " + std::string(expected) + " for key `" +
                      std::string(field) + "`");
}

Result<std::string> decode_text(const toml::node& node, std::string_view field) {
    if (const auto* s = node.as_string()) return s->get();
    return invalid_type(node, "a string", field);
}

// Negative integers are refused instead of being wrapped. For example, -1 under group_min gives
// "invalid value: integer `-1`, expected u64 for key `group_min`".
Result<std::uint64_t> decode_count(const toml::node& node, std::string_view field) {
    if (const auto* n = node.as_integer()) {
        if (n->get() < 0) {
            return Error::msg("invalid value: " + kind_of(node) + ", expected u64 for key `" + std::string(field) +
                              "`");
        }
        return static_cast<std::uint64_t>(n->get());
    }
    return invalid_type(node, "u64", field);
}

// Every element must be a string. The first element that is not ends decoding with an error that
// names the field, not the index.
Result<std::vector<std::string>> decode_texts(const toml::node& node, std::string_view field) {
    const auto* array = node.as_array();
    if (array == nullptr) return invalid_type(node, "a sequence", field);
    std::vector<std::string> out;
    out.reserve(array->size());
    for (const toml::node& element : *array) {
        out.push_back(TRY(decode_text(element, field)));
    }
    return out;
}

// This order is the positional order of a [fmt] array, and `decode_field` uses the same indices in
// its switch. Index i of an array goes to FMT_FIELDS[i], so the list and the switch must change
// together.
constexpr std::string_view FMT_FIELDS[] = {"decimal", "group",      "group_min", "unit_space",   "size_units", "months",
                                           "date",    "date_short", "time",      "time_seconds", "date_time"};
constexpr std::size_t FMT_FIELD_COUNT = std::size(FMT_FIELDS);

Result<void> decode_field(Fmt& fmt, std::size_t field, const toml::node& node) {
    const std::string_view name = FMT_FIELDS[field];
    switch (field) {
    case 0: fmt.decimal = TRY(decode_text(node, name)); break;
    case 1: fmt.group = TRY(decode_text(node, name)); break;
    case 2: fmt.group_min = TRY(decode_count(node, name)); break;
    case 3: fmt.unit_space = TRY(decode_text(node, name)); break;
    case 4: fmt.size_units = TRY(decode_texts(node, name)); break;
    case 5: fmt.months = TRY(decode_texts(node, name)); break;
    case 6: fmt.date = TRY(decode_text(node, name)); break;
    case 7: fmt.date_short = TRY(decode_text(node, name)); break;
    case 8: fmt.time = TRY(decode_text(node, name)); break;
    case 9: fmt.time_seconds = TRY(decode_text(node, name)); break;
    case 10: fmt.date_time = TRY(decode_text(node, name)); break;
    // `decode_fmt` passes only indices below FMT_FIELD_COUNT, so this branch is not reached from
    // there.
    default: break;
    }
    return {};
}

// Builds the dotted key. An empty prefix and key "a" give "a"; prefix "a" and key "b" give "a.b".
std::string join_key(std::string_view prefix, std::string_view key) {
    if (prefix.empty()) return std::string(key);
    std::string full;
    full.reserve(prefix.size() + 1 + key.size());
    full.append(prefix).append(".").append(key);
    return full;
}

// The error text quoted as the fault text shows it: double quotes, backslashes and control
// characters escaped by a backslash.
std::string in_quotes(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// Counts runs of the `catalogs()` initialiser, which `init_count` reports.
std::atomic<std::uint64_t> init_runs{0};

}  // namespace

// A plain text gives its text. A plural gives its Other form, or an empty view when that form is
// unset.
std::string_view Message::raw_text() const {
    if (const auto* text = std::get_if<Text>(&value)) return text->text;
    const auto& other = std::get<Plural>(value).form(i18n::PluralCategory::Other);
    return other ? std::string_view(*other) : std::string_view();
}

Result<toml::table> parse_toml(std::string_view text) {
    // The depth pre-check runs before `toml::parse`, so input nested deeper than MAX_NESTING never
    // reaches the parser. The error names the line that the bound reports.
    if (const toml_depth::NestingBound bound = toml_depth::nesting_bound(text); bound.depth > MAX_NESTING) {
        return Error::msg("nesting deeper than " + std::to_string(MAX_NESTING) + " levels at line " +
                          std::to_string(bound.line));
    }
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        // A parse error becomes one message with the parser's description and the start line and
        // column of the offending source.
        return Error::msg(std::string(e.description()) + " at line " + std::to_string(e.source().begin.line) +
                          ", column " + std::to_string(e.source().begin.column));
    }
}

Result<Fmt> decode_fmt(const toml::node& value) {
    Fmt fmt;
    if (const auto* table = value.as_table()) {
        // Fields are decoded in the table's key order; a missing one is named in field order.
        std::array<bool, FMT_FIELD_COUNT> seen{};
        // Keys that are not in FMT_FIELDS are skipped without being reported.
        for (auto&& [key, node] : *table) {
            const auto* it = std::find(std::begin(FMT_FIELDS), std::end(FMT_FIELDS), key.str());
            if (it == std::end(FMT_FIELDS)) continue;
            const auto field = static_cast<std::size_t>(it - std::begin(FMT_FIELDS));
            TRY_STATUS(decode_field(fmt, field, node));
            seen[field] = true;
        }
        // Missing fields are checked only after every present field has decoded. A type error in a
        // present field is therefore reported before a missing field.
        for (std::size_t field = 0; field < FMT_FIELD_COUNT; ++field) {
            if (!seen[field]) return Error::msg("missing field `" + std::string(FMT_FIELDS[field]) + "`");
        }
        return fmt;
    }
    // In the array form, elements map by position. The first min(n, 11) elements decode before the
    // length is checked, so a 3-element array with a bad first element reports the type error,
    // while a valid 3-element array reports "invalid length 3".
    if (const auto* array = value.as_array()) {
        const std::size_t n = array->size();
        for (std::size_t field = 0; field < std::min(n, FMT_FIELD_COUNT); ++field) {
            TRY_STATUS(decode_field(fmt, field, *array->get(field)));
        }
        if (n < FMT_FIELD_COUNT) {
            return Error::msg("invalid length " + std::to_string(n) + ", expected struct Fmt with 11 elements");
        }
        // With 12 elements, all 11 fields decode first, and only then is the extra element
        // reported.
        if (n > FMT_FIELD_COUNT) {
            return Error::msg("invalid length " + std::to_string(n) + ", expected fewer elements in array");
        }
        return fmt;
    }
    return Error::msg("invalid type: " + kind_of(value) + ", expected struct Fmt");
}

// Walks keys.toml depth first. A table with a string "note" is a key definition, stored under its
// dotted path, while any other table is a section and is descended into. Values that are not
// tables are ignored; for example, [a.b] with note = "x" registers "a.b".
void read_key_registry(const toml::table& table, std::string_view prefix, KeyRegistry& registry) {
    for (auto&& [key, node] : table) {
        const auto* value = node.as_table();
        if (value == nullptr) continue;
        std::string full = join_key(prefix, key.str());
        const toml::node* note = value->get("note");
        if (note == nullptr || !note->is_string()) {
            read_key_registry(*value, full, registry);
            continue;
        }
        KeyInfo info;
        // Args that are not strings are dropped. A "plural" that is absent or not a boolean leaves
        // the KeyInfo default.
        if (const toml::node* args = value->get("args"); args != nullptr && args->is_array()) {
            for (const toml::node& arg : *args->as_array()) {
                if (const auto* name = arg.as_string()) info.args.push_back(name->get());
            }
        }
        if (const toml::node* plural = value->get("plural"); plural != nullptr && plural->is_boolean()) {
            info.plural = plural->as_boolean()->get();
        }
        // If the same dotted path is defined again, the later definition replaces the earlier one.
        registry.insert_or_assign(std::move(full), std::move(info));
    }
}

void flatten_table(const toml::table& table, std::string_view prefix, const KeyRegistry& registry, Catalog& catalog) {
    // The language must be set before flattening, because its plural rule checks the plural forms.
    // `load_catalogs` sets it before the call.
    require(catalog.language < i18n::LANGUAGE_COUNT, "flatten_table: the catalog's language is not set");
    const i18n::PluralRule rule = i18n::language_info[catalog.language].plural;
    for (auto&& [key, node] : table) {
        std::string full = join_key(prefix, key.str());
        const auto entry = registry.find(full);
        const bool plural_key = entry != registry.end() && entry->second.plural;
        // A table is a section unless the registry marks its full key as plural. So a registered
        // key that is not plural but holds a table is descended into, and its children are checked
        // as keys of their own.
        if (node.is_table() && !plural_key) {
            flatten_table(*node.as_table(), full, registry, catalog);
            continue;
        }
        // A key that is not in the registry is recorded as a problem under its full dotted name
        // and is then skipped.
        if (entry == registry.end()) {
            catalog.problems.push_back(std::move(full));
            continue;
        }
        if (const auto* text = node.as_string()) {
            insert_message(catalog.messages, std::move(full), Message{Message::Text{text->get()}});
            continue;
        }
        if (const auto* forms = node.as_table()) {
            Message::Plural plural;
            for (auto&& [form_name, form_value] : *forms) {
                const auto category = i18n::plural_category_from_name(form_name.str());
                // Unknown form names, and forms the language's rule never picks, are reported. A
                // known category with a string value is still stored, so a "few" form in a
                // language without it is both reported and kept; a form whose value is not a
                // string is dropped.
                if (!category || !i18n::rule_picks(rule, *category)) {
                    catalog.problems.push_back(full + ": " + std::string(form_name.str()) +
                                               " is a form its plural rule never picks");
                }
                if (category && form_value.is_string()) {
                    plural.forms[static_cast<std::size_t>(*category)] = form_value.as_string()->get();
                }
            }
            insert_message(catalog.messages, std::move(full), Message{std::move(plural)});
            continue;
        }
        // Any other value under a registered key is recorded as a problem, not returned as an
        // error. Examples are an integer, or an array.
        catalog.problems.push_back(full + " has the wrong shape");
    }
}

// Returns the replaced message when the key already existed, or nothing when the key is new.
std::optional<Message> insert_message(MessageMap& messages, std::string key, Message message) {
    auto [it, inserted] = messages.try_emplace(std::move(key), std::move(message));
    if (inserted) return std::nullopt;
    std::optional<Message> old = std::move(it->second);
    it->second = std::move(message);
    return old;
}

Result<CatalogList> load_catalogs(std::string_view keys_text, std::span<const LanguageFile> files) {
    // Parse errors in keys.toml are labelled with that name, and those of each language file with
    // its code followed by ".toml".
    toml::table keys = TRY(parse_toml(keys_text).context("keys.toml"));
    KeyRegistry registry;
    read_key_registry(keys, "", registry);

    CatalogList list;
    list.reserve(files.size());
    for (const LanguageFile& file : files) {
        const std::string code(file.code);
        const Language language = i18n::language_index(file.code);
        // An unknown language code fails the whole load, not just that file.
        if (language == i18n::NO_LANGUAGE) return Error::msg(code + ": unknown language");
        toml::table root = TRY(parse_toml(file.text).context(code + ".toml"));
        const toml::node* fmt_value = root.get("fmt");
        if (fmt_value == nullptr) return Error::msg(code + ".toml: no [fmt] table");
        Catalog catalog;
        catalog.fmt = TRY(decode_fmt(*fmt_value).context(code + ".toml [fmt]"));
        catalog.language = language;
        // The [fmt] table is erased before flattening, so it is neither read as messages nor
        // reported as unknown keys.
        root.erase("fmt");
        catalog.messages.reserve(registry.size());
        flatten_table(root, "", registry, catalog);
        list.push_back(std::move(catalog));
    }
    return list;
}

Result<CatalogList> load_catalogs() { return load_catalogs(key_registry_text(), language_files()); }

CatalogList init_catalogs(std::string_view keys_text, std::span<const LanguageFile> files) {
    Result<CatalogList> loaded = load_catalogs(keys_text, files);
    // A load failure ends the program with the error text quoted and escaped by `in_quotes`.
    if (!loaded) panic("assets/i18n: " + in_quotes(loaded.error().text()));
    return std::move(loaded).value();
}

const CatalogList& catalogs() {
    // A function-local static is built exactly once; concurrent first callers block until it is.
    static const CatalogList list = [] {
        init_runs.fetch_add(1);
        return init_catalogs(key_registry_text(), language_files());
    }();
    return list;
}

std::uint64_t init_count() { return init_runs.load(); }

const Catalog* catalog_of(std::span<const Catalog> list, Language language) {
    for (const Catalog& c : list) {
        if (c.language == language) return &c;
    }
    return nullptr;
}

FoundMessage find_message(std::span<const Catalog> list, Language language, std::string_view key) {
    // The language's own catalog is searched only when it exists and has messages; otherwise the
    // lookup goes straight to English. A hit in English reports ENGLISH as the language, and a
    // miss there too yields an empty FoundMessage.
    if (const Catalog* own = catalog_of(list, language); own != nullptr && !own->messages.empty()) {
        if (auto it = own->messages.find(key); it != own->messages.end()) return {&it->second, language};
    }
    if (const Catalog* english = catalog_of(list, i18n::ENGLISH)) {
        if (auto it = english->messages.find(key); it != english->messages.end()) {
            return {&it->second, i18n::ENGLISH};
        }
    }
    return {};
}

}  // namespace ft::catalog
