/*
 * Reads a parsed settings document into the Config record through hand-written visitors, producing
 * messages that name the failing key and its line and column. Each section is described by a Field
 * array of key names and readers. read_record takes a table key by key through read_entries or,
 * for a section written as an array, by position. Meanwhile a Ctx carries the path of keys being
 * read, so read_error can append it. read_config parses a text and visits its root, the visit_*
 * functions read one node with an empty path, and quote_literal renders strings for the messages.
 */
#include "core/config/schema.h"

#include <array>
#include <cstdio>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/utf8.h>

#include "core/config/unicode.h"

namespace ft::config {

namespace {

// The key being read, outermost first.
struct Ctx {
    // Pushed as each key is entered and popped after it reads; an error returns before the pop, so
    // the path still names the failing key when read_error formats it.
    std::vector<std::string> path;
};

// Where the reader stood when it failed, appended to the message.
std::string locate(const Ctx& ctx, const toml::source_region& where) {
    std::string key;
    for (const auto& part : ctx.path) {
        if (!key.empty()) key += '.';
        key += part;
    }
    std::string out;
    if (!key.empty()) out = "key `" + key + "`";
    if (where.begin.line != 0) {
        if (!out.empty()) out += ", ";
        out += "line " + std::to_string(where.begin.line) + ", column " + std::to_string(where.begin.column);
    }
    return out.empty() ? std::string() : " (" + out + ")";
}

Error read_error(std::string message, const Ctx& ctx, const toml::source_region& where) {
    return Error::msg(std::move(message) + locate(ctx, where));
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": how the messages list the names they expected.
std::string expected_list(std::span<const std::string_view> names) {
    // An empty list still completes the sentence: "expected there are none".
    if (names.empty()) return "there are none";
    auto tick = [](std::string_view n) { return "`" + std::string(n) + "`"; };
    if (names.size() == 1) return tick(names[0]);
    if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += tick(names[i]);
    }
    return out;
}

// What a message says it met instead of the expected kind.
std::string unexpected(const toml::node& n) {
    std::ostringstream out;
    // Strings are quoted and escaped by quote_literal; the other scalars are written by the TOML
    // library's own stream output.
    if (auto s = n.as_string()) return "string " + quote_literal(s->get());
    if (auto i = n.as_integer()) {
        out << "integer `" << i->get() << "`";
    } else if (auto f = n.as_floating_point()) {
        out << "floating point `" << *f << "`";
    } else if (auto b = n.as_boolean()) {
        out << "boolean `" << (b->get() ? "true" : "false") << "`";
    } else if (auto d = n.as_date()) {
        out << "date-time `" << *d << "`";
    } else if (auto tm = n.as_time()) {
        out << "date-time `" << *tm << "`";
    } else if (auto dt = n.as_date_time()) {
        out << "date-time `" << *dt << "`";
    } else if (n.is_array()) {
        out << "sequence";
    } else {
        // Anything left is a table.
        out << "map";
    }
    return out.str();
}

Error invalid_type(const toml::node& n, std::string_view expected, const Ctx& ctx) {
    return read_error("invalid type: " + unexpected(n) + ", expected " + std::string(expected), ctx, n.source());
}

Result<bool> read_bool(const toml::node& n, Ctx& ctx) {
    if (auto b = n.as_boolean()) return b->get();
    return invalid_type(n, "a boolean", ctx);
}

Result<std::uint32_t> read_u32(const toml::node& n, Ctx& ctx) {
    auto i = n.as_integer();
    if (!i) return invalid_type(n, "u32", ctx);
    const std::int64_t v = i->get();
    // TOML integers are 64-bit signed; only 0 to 4294967295 fit, and -1 or 4294967296 fail as an
    // invalid value rather than an invalid type.
    if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        return read_error("invalid value: integer `" + std::to_string(v) + "`, expected u32", ctx, n.source());
    }
    return static_cast<std::uint32_t>(v);
}

Result<std::string> read_string(const toml::node& n, Ctx& ctx) {
    if (auto s = n.as_string()) return s->get();
    return invalid_type(n, "a string", ctx);
}

Result<std::vector<std::string>> read_strings(const toml::node& n, Ctx& ctx) {
    auto a = n.as_array();
    if (!a) return invalid_type(n, "a sequence", ctx);
    std::vector<std::string> out;
    out.reserve(a->size());
    // The first non-string element ends the read; the path names the array's key, not the
    // element's index.
    for (const auto& element : *a) out.push_back(TRY(read_string(element, ctx)));
    return out;
}

template <class E>
Result<E> read_value_set(const toml::node& n, std::span<const std::string_view> names, Ctx& ctx) {
    auto s = n.as_string();
    if (!s) return invalid_type(n, "a string", ctx);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A name's index becomes the enum value, so each names list must follow its enum's values
        // in order from 0; the match is exact and case-sensitive.
        if (names[i] == s->get()) return static_cast<E>(i);
    }
    return read_error("unknown variant `" + s->get() + "`, expected " + expected_list(names), ctx, n.source());
}

Result<ThemeChoice> read_theme(const toml::node& n, Ctx& ctx) {
    return read_value_set<ThemeChoice>(n, theme_names(), ctx);
}
Result<LanguageChoice> read_language(const toml::node& n, Ctx& ctx) {
    return read_value_set<LanguageChoice>(n, language_choice_names(), ctx);
}
Result<OverLimitAction> read_action(const toml::node& n, Ctx& ctx) {
    return read_value_set<OverLimitAction>(n, over_limit_action_names(), ctx);
}

template <class R>
struct Field {
    std::string_view name;
    // Reads the node and stores it into its own member of R, or returns the reader's error.
    Status (*read)(const toml::node&, R&, Ctx&);
};

// #member makes the TOML key the member's own name, so renaming a member renames its key in every
// file.
#define FT_FIELD(R, member, reader)                                     \
    Field<R> {                                                          \
#member, [](const toml::node& n, R& r, Ctx& c) -> Status {            \
            r.member = TRY(reader(n, c));                                     \
            return {};                                                        \
        } \
    }

// The key the reader uses inside for a date-time value; a section given one reports it as an
// undeclared key.
constexpr std::string_view DATETIME_KEY = "$__toml_datetime";

// One key of a table, as the reader meets it.
struct Entry {
    std::string_view key;
    const toml::node* value;
    toml::source_region where;
};

template <class R, std::size_t N>
Result<R> read_entries(std::span<const Entry> entries, const std::array<Field<R>, N>& fields, Ctx& ctx) {
    // names feeds the unknown-field message, in the order of the fields array.
    std::array<std::string_view, N> names;
    for (std::size_t i = 0; i < N; ++i) names[i] = fields[i].name;
    // Keys the table lacks keep R's value-initialized defaults; no key is required at this level.
    R record{};
    std::array<bool, N> seen{};
    for (const Entry& e : entries) {
        std::size_t j = 0;
        while (j < N && fields[j].name != e.key) ++j;
        // The key is pushed before the unknown check, so even an unknown key is named in the
        // location.
        ctx.path.emplace_back(e.key);
        if (j == N) {
            return read_error("unknown field `" + std::string(e.key) + "`, expected " + expected_list(names), ctx,
                              e.where);
        }
        // A toml::table holds each key once; a repeat can only come from the entry list
        // visit_updates_entries passes in.
        if (seen[j]) {
            return read_error("duplicate field `" + std::string(e.key) + "`", ctx, e.where);
        }
        seen[j] = true;
        TRY_STATUS(fields[j].read(*e.value, record, ctx));
        ctx.path.pop_back();
    }
    return record;
}

template <class R, std::size_t N>
Result<R> read_record(const toml::node& node, std::string_view struct_name, const std::array<Field<R>, N>& fields,
                      Ctx& ctx) {
    if (auto t = node.as_table()) {
        // Entries carry each key's own source region, so a message points at the key rather than
        // its value.
        std::vector<Entry> entries;
        entries.reserve(t->size());
        // The table holds its keys in ascending byte order, so the first failing key in that
        // order is the one reported.
        for (auto&& [k, v] : *t) entries.push_back({k.str(), &v, k.source()});
        return read_entries<R>(entries, fields, ctx);
    }
    if (auto a = node.as_array()) {
        // A section written as an array: its elements are the keys in declared order; elements
        // beyond the last key are ignored.
        R record{};
        // Fewer elements than fields leave the rest at their defaults: tray = [true, false] sets
        // minimize_to_tray and autostart_at_login only.
        for (std::size_t i = 0; i < a->size() && i < N; ++i) {
            ctx.path.emplace_back(fields[i].name);
            TRY_STATUS(fields[i].read(*a->get(i), record, ctx));
            ctx.path.pop_back();
        }
        return record;
    }
    // A date-time section gets the same message as a table holding DATETIME_KEY.
    if (node.is_date() || node.is_time() || node.is_date_time()) {
        std::array<std::string_view, N> names;
        for (std::size_t i = 0; i < N; ++i) names[i] = fields[i].name;
        return read_error("unknown field `" + std::string(DATETIME_KEY) + "`, expected " + expected_list(names), ctx,
                          node.source());
    }
    // Any other kind fails whole: tray = 5 gives "invalid type: integer `5`, expected struct
    // Tray".
    return invalid_type(node, "struct " + std::string(struct_name), ctx);
}

// Each array's order fixes the positions for a section written as an array and the order of names
// in unknown-field messages.
const std::array<Field<Tracking>, 6> TRACKING_FIELDS{
    FT_FIELD(Tracking, enabled, read_bool),   FT_FIELD(Tracking, ever_enabled, read_bool),
    FT_FIELD(Tracking, roots, read_strings),  FT_FIELD(Tracking, exclude, read_strings),
    FT_FIELD(Tracking, alerts, read_strings), FT_FIELD(Tracking, locks, read_strings),
};
const std::array<Field<History>, 5> HISTORY_FIELDS{
    FT_FIELD(History, retention_days, read_u32),
    FT_FIELD(History, never_clear, read_bool),
    FT_FIELD(History, folder, read_string),
    FT_FIELD(History, move_to, read_string),
    FT_FIELD(History, hidden_processes, read_strings),
};
const std::array<Field<Database>, 3> DATABASE_FIELDS{
    FT_FIELD(Database, db_size_warning_mb, read_u32),
    FT_FIELD(Database, db_size_warning_enabled, read_bool),
    FT_FIELD(Database, over_limit_action, read_action),
};
const std::array<Field<Notifications>, 3> NOTIFICATIONS_FIELDS{
    FT_FIELD(Notifications, db_size, read_bool),
    FT_FIELD(Notifications, db_prune, read_bool),
    FT_FIELD(Notifications, updates, read_bool),
};
const std::array<Field<Appearance>, 2> APPEARANCE_FIELDS{
    FT_FIELD(Appearance, theme, read_theme),
    FT_FIELD(Appearance, language, read_language),
};
const std::array<Field<Tray>, 4> TRAY_FIELDS{
    FT_FIELD(Tray, minimize_to_tray, read_bool),
    FT_FIELD(Tray, autostart_at_login, read_bool),
    FT_FIELD(Tray, close_to_tray, read_bool),
    FT_FIELD(Tray, still_running_shown, read_bool),
};
const std::array<Field<Updates>, 1> UPDATES_FIELDS{
    FT_FIELD(Updates, automatic, read_bool),
};
const std::array<Field<Popups>, 5> POPUPS_FIELDS{
    FT_FIELD(Popups, exit, read_bool),       FT_FIELD(Popups, lock, read_bool),
    FT_FIELD(Popups, unlock, read_bool),     FT_FIELD(Popups, alerts_on, read_bool),
    FT_FIELD(Popups, alerts_off, read_bool),
};

Result<Tracking> read_tracking(const toml::node& n, Ctx& c) { return read_record(n, "Tracking", TRACKING_FIELDS, c); }
Result<History> read_history(const toml::node& n, Ctx& c) { return read_record(n, "History", HISTORY_FIELDS, c); }
Result<Database> read_database(const toml::node& n, Ctx& c) { return read_record(n, "Database", DATABASE_FIELDS, c); }
Result<Notifications> read_notifications(const toml::node& n, Ctx& c) {
    return read_record(n, "Notifications", NOTIFICATIONS_FIELDS, c);
}
Result<Appearance> read_appearance(const toml::node& n, Ctx& c) {
    return read_record(n, "Appearance", APPEARANCE_FIELDS, c);
}
Result<Tray> read_tray(const toml::node& n, Ctx& c) { return read_record(n, "Tray", TRAY_FIELDS, c); }
Result<Updates> read_updates(const toml::node& n, Ctx& c) { return read_record(n, "Updates", UPDATES_FIELDS, c); }
Result<Popups> read_popups(const toml::node& n, Ctx& c) { return read_record(n, "Popups", POPUPS_FIELDS, c); }

// The root is read as a Config too, so a top-level key outside these nine is an unknown field.
const std::array<Field<Config>, 9> CONFIG_FIELDS{
    FT_FIELD(Config, app_version, read_string),
    FT_FIELD(Config, tracking, read_tracking),
    FT_FIELD(Config, history, read_history),
    FT_FIELD(Config, database, read_database),
    FT_FIELD(Config, notifications, read_notifications),
    FT_FIELD(Config, appearance, read_appearance),
    FT_FIELD(Config, tray, read_tray),
    FT_FIELD(Config, updates, read_updates),
    FT_FIELD(Config, popups, read_popups),
};

#undef FT_FIELD

template <class T>
Result<T> top(Result<T> (*reader)(const toml::node&, Ctx&), const toml::node& n) {
    // A fresh Ctx: messages from a visit_* call carry no key path above the node given.
    Ctx ctx;
    return reader(n, ctx);
}

}  // namespace

Result<Config> visit_config(const toml::table& root) {
    Ctx ctx;
    return read_record(root, "Config", CONFIG_FIELDS, ctx);
}

Result<Tracking> visit_tracking(const toml::node& n) { return top(read_tracking, n); }
Result<History> visit_history(const toml::node& n) { return top(read_history, n); }
Result<Database> visit_database(const toml::node& n) { return top(read_database, n); }
Result<Notifications> visit_notifications(const toml::node& n) { return top(read_notifications, n); }
Result<Appearance> visit_appearance(const toml::node& n) { return top(read_appearance, n); }
Result<Tray> visit_tray(const toml::node& n) { return top(read_tray, n); }
Result<Updates> visit_updates(const toml::node& n) { return top(read_updates, n); }
Result<Popups> visit_popups(const toml::node& n) { return top(read_popups, n); }
Result<ThemeChoice> visit_theme(const toml::node& n) { return top(read_theme, n); }
Result<LanguageChoice> visit_language_choice(const toml::node& n) { return top(read_language, n); }
Result<OverLimitAction> visit_over_limit_action(const toml::node& n) { return top(read_action, n); }

Result<Updates> visit_updates_entries(std::span<const std::pair<std::string_view, const toml::node*>> entries) {
    std::vector<Entry> list;
    // These entries have no source region, so messages carry no line. ctx starts at "updates", so
    // an error reads as key `updates.automatic`.
    for (const auto& [key, value] : entries) list.push_back({key, value, {}});
    Ctx ctx;
    ctx.path.emplace_back("updates");
    return read_entries<Updates>(list, UPDATES_FIELDS, ctx);
}

Result<Config> read_config(std::string_view text) {
    // parse_document refuses overly deep nesting before building the document; its error is
    // returned as it stands.
    auto doc = parse_document(text);
    if (!doc) return std::move(doc).error();
    return visit_config(*doc);
}

std::string quote_literal(std::string_view text) {
    std::string out = "\"";
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < n) {
        const std::int32_t start = i;
        UChar32 c;
        // Decodes one code point and advances i past it, or sets c negative for an ill-formed
        // sequence.
        U8_NEXT(s, i, n, c);
        switch (c) {
        // continue moves the while loop on to the next code point once the escape is written.
        case '\\': out += "\\\\"; continue;
        case '"': out += "\\\""; continue;
        case '\t': out += "\\t"; continue;
        case '\r': out += "\\r"; continue;
        case '\n': out += "\\n"; continue;
        case 0: out += "\\0"; continue;
        default: break;
        }
        if (c >= 0 && unicode::is_printable(static_cast<char32_t>(c))) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        } else {
            // Invalid UTF-8 cannot reach here from a TOML text; show the bad byte anyway.
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", c >= 0 ? static_cast<unsigned>(c) : s[start]);
            out += buf;
        }
    }
    out += '"';
    return out;
}

}  // namespace ft::config
