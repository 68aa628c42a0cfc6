/*
 * Builds the record to write back after a downgrade. The file is parsed and its version read, and
 * only a file newer than this program is rewritten. The default document is the starting point:
 * merge_file_values walks the file's tables in step with it and tries each other value as a unit
 * on a copy of the whole working document. The copy is kept only when it renders, reads with
 * read_config and passes validate. The merged document is then rendered and read into the Config
 * the caller writes.
 */
#include "core/config/rewrite.h"

#include "core/config/load.h"
#include "core/config/schema.h"
#include "core/config/validate.h"

namespace ft::config {

namespace {

// Follows key_path down from the root; nullptr as soon as a segment is missing or names a
// non-table. An empty path gives the root itself.
toml::table* table_at(Document& doc, const std::vector<std::string>& key_path) {
    toml::table* t = &doc;
    for (const auto& key : key_path) {
        t = t->get_as<toml::table>(key);
        if (!t) return nullptr;
    }
    return t;
}

// Whether the document renders, reads back as settings and validates.
bool accepted(const Document& doc) {
    // Each call renders and re-parses the whole document, so the merge costs one full round trip
    // per value tried.
    auto text = render_document(doc);
    if (!text) return false;
    auto config = read_config(*text);
    return config && !validate(*config);
}

}  // namespace

void put_bool_field(toml::table& table, std::string_view key, bool value) { table.insert_or_assign(key, value); }

void put_empty_exclude(toml::table& tracking) { tracking.insert_or_assign("exclude", toml::array{}); }

void put_notifications(Document& doc) {
    toml::table t;
    put_bool_field(t, "db_size", true);
    put_bool_field(t, "db_prune", true);
    put_bool_field(t, "updates", true);
    // insert_or_assign replaces the section whole, so any keys it held before are gone.
    doc.insert_or_assign("notifications", std::move(t));
}

void put_appearance(Document& doc) {
    toml::table t;
    t.insert_or_assign("theme", std::string("system"));
    t.insert_or_assign("language", std::string("system"));
    doc.insert_or_assign("appearance", std::move(t));
}

void put_tray(Document& doc) {
    toml::table t;
    put_bool_field(t, "minimize_to_tray", true);
    put_bool_field(t, "autostart_at_login", true);
    put_bool_field(t, "close_to_tray", true);
    put_bool_field(t, "still_running_shown", false);
    doc.insert_or_assign("tray", std::move(t));
}

void put_updates(Document& doc) {
    toml::table t;
    put_bool_field(t, "automatic", false);
    doc.insert_or_assign("updates", std::move(t));
}

Document default_document() {
    Document doc;
    // Stays at this program's version through the merge, since rewritten_record erases the file's
    // own version before merging.
    doc.insert_or_assign("app_version", std::string(PROGRAM_VERSION));
    toml::table tracking;
    put_bool_field(tracking, "enabled", false);
    put_bool_field(tracking, "ever_enabled", false);
    tracking.insert_or_assign("roots", toml::array{});
    put_empty_exclude(tracking);
    doc.insert_or_assign("tracking", std::move(tracking));
    toml::table history;
    history.insert_or_assign("retention_days", std::int64_t{90});
    put_bool_field(history, "never_clear", false);
    doc.insert_or_assign("history", std::move(history));
    toml::table database;
    put_bool_field(database, "db_size_warning_enabled", true);
    database.insert_or_assign("over_limit_action", std::string("warn"));
    doc.insert_or_assign("database", std::move(database));
    put_notifications(doc);
    put_appearance(doc);
    put_tray(doc);
    put_updates(doc);
    return doc;
}

void merge_file_values(Document& working, const toml::table& file, std::vector<std::string>& key_path) {
    // Each accepted value stays in working, so a later key is judged together with the values
    // already taken; with keys in ascending byte order, the outcome can depend on that order.
    for (auto&& [key, value] : file) {
        toml::table* target = table_at(working, key_path);
        if (!target) return;  // cannot happen: the path only names tables present on both sides
        // A table on both sides is merged key by key; anything else is tried whole.
        if (value.is_table() && target->get_as<toml::table>(key.str())) {
            key_path.emplace_back(key.str());
            merge_file_values(working, *value.as_table(), key_path);
            key_path.pop_back();
            continue;
        }
        // Try the value as a unit on a copy; keep the copy only when the whole record still holds.
        Document trial = working;
        table_at(trial, key_path)->insert_or_assign(key.str(), value);
        if (accepted(trial)) working = std::move(trial);
    }
}

Result<std::optional<Config>> rewritten_record(std::string_view text) {
    auto parsed = parse_document(text);
    // Text that is not TOML, an unreadable version or a version not above this program's gives
    // nothing to rewrite rather than an error; a numbered-scheme file reads as 0.1.0 and so is
    // never newer.
    if (!parsed) return std::optional<Config>();
    Document file = std::move(parsed).value();
    auto version = read_document_version(file);
    if (!version || !(*version > workspace_version())) return std::optional<Config>();
    file.erase("app_version");

    Document working = default_document();
    std::vector<std::string> key_path;
    merge_file_values(working, file, key_path);

    auto rendered = render_document(working);
    // Only the merged result can fail here, and its error goes to the caller.
    if (!rendered) return std::move(rendered).error();
    auto config = read_config(*rendered);
    if (!config) return std::move(config).error();
    return std::optional<Config>(std::move(config).value());
}

}  // namespace ft::config
