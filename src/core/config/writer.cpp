/*
 * Turns a settings record into the TOML text that is stored. canonical_text copies the record,
 * stamps the program version, drops exclusions that change nothing and alert and lock entries that
 * name no root, then writes the sections in a fixed order. Every string goes through toml_string,
 * which picks one of the four TOML string forms. ExcludeFilter holds the comparison forms of the
 * exclusions and roots, and next_needed_exclude walks it like a cursor, handing back the kept
 * entries one by one in their listed order.
 */
#include "core/config/writer.h"

#include <algorithm>
#include <cstdio>

#include "core/config/validate.h"

namespace ft::config {

namespace {

constexpr std::string_view HEADER =
    "# Ferntracker machine-wide configuration.\n"
    "# Absent file or absent keys = defaults.\n"
    "\n";

// A byte the string forms treat as a control character: below 0x20 except tab and line feed, or DEL.
bool is_control(char c) {
    const auto b = static_cast<unsigned char>(c);
    // CR counts as a control, so a text holding one never takes a literal form and is always
    // escaped.
    return (b < 0x20 && b != '\t' && b != '\n') || b == 0x7F;
}

bool has_control(std::string_view t) { return std::any_of(t.begin(), t.end(), is_control); }
bool has(std::string_view t, char c) { return t.find(c) != std::string_view::npos; }
bool has(std::string_view t, std::string_view s) { return t.find(s) != std::string_view::npos; }

// Appends the escape of one byte of a basic string, or nothing when it needs none.
bool append_escape(std::string& out, char c) {
    // Line feed and the double quote are left to the callers: the single-line form escapes both,
    // while the multi-line form keeps them, escaping only a third quote in a row.
    switch (c) {
    case '\b': out += "\\b"; return true;
    case '\t': out += "\\t"; return true;
    case '\f': out += "\\f"; return true;
    case '\r': out += "\\r"; return true;
    case '\\': out += "\\\\"; return true;
    default: break;
    }
    if (is_control(c)) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += buf;
        return true;
    }
    return false;
}

std::string basic_escaped(std::string_view t) {
    std::string out = "\"";
    for (char c : t) {
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (!append_escape(out, c)) {
            out += c;
        }
    }
    return out + "\"";
}

// The multi-line basic form: line feeds stay, a double quote is escaped only where it would be
// the third in a row.
std::string multi_line_basic(std::string_view t) {
    std::string out = "\"\"\"";
    // TOML drops a line feed that comes right after the opening delimiter, so one is added when
    // the text has line feeds; a text that itself starts with one then keeps it.
    if (has(t, '\n')) out += '\n';
    int quotes = 0;
    for (char c : t) {
        if (c == '"') {
            // Example: a"""b is written a""\"b, and because the counter restarts after each
            // escape, six quotes in a row become ""\"""\".
            if (quotes == 2) {
                out += "\\\"";
                quotes = 0;
            } else {
                out += '"';
                ++quotes;
            }
            continue;
        }
        quotes = 0;
        if (c == '\n') {
            out += '\n';
        } else if (!append_escape(out, c)) {
            out += c;
        }
    }
    return out + "\"\"\"";
}

void write_section_header(std::string& out, std::string_view name) {
    out += "\n[";
    out += name;
    out += "]\n";
}

void write_u32_key(std::string& out, std::string_view key, std::uint32_t value) {
    out += key;
    out += " = ";
    out += std::to_string(value);
    out += '\n';
}

void write_string_key(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += " = ";
    out += toml_string(value);
    out += '\n';
}

std::vector<std::string> forms_of(const std::optional<std::vector<std::string>>& roots) {
    std::vector<std::string> forms;
    if (roots) {
        for (const auto& root : *roots) forms.push_back(comparison_form(root));
    }
    return forms;
}

}  // namespace

std::string toml_string(std::string_view t) {
    const bool control = has_control(t);
    const bool line_feed = has(t, '\n');
    const bool backslash = has(t, '\\');
    // Forms are tried in order. A basic string is used when nothing needs escaping except perhaps
    // a tab. A literal such as 'C:\data' is used when there is no apostrophe, line feed or
    // control. Multi-line basic is used when there is no backslash, no control and no triple
    // quote. Multi-line literal is used when there is no control and no triple apostrophe.
    if (!backslash && !has(t, '"') && !line_feed && !control) return basic_escaped(t);
    if (!has(t, '\'') && !line_feed && !control) return "'" + std::string(t) + "'";
    if (!backslash && !control && !has(t, "\"\"\"")) return multi_line_basic(t);
    if (!control && !has(t, "'''")) {
        // A multi-line literal has no escapes, so a leading line feed is added for the same reason
        // as in multi_line_basic: the reader drops the one right after '''.
        return "'''" + std::string(line_feed ? "\n" : "") + std::string(t) + "'''";
    }
    // Only a text with a control byte, or with ''' together with a backslash or a triple quote,
    // gets here; escapes carry any such text whole.
    return line_feed ? multi_line_basic(t) : basic_escaped(t);
}

void write_bool_key(std::string& out, std::string_view key, bool value) {
    out += key;
    out += value ? " = true\n" : " = false\n";
}

void write_string_items(std::string& out, std::span<const std::string> items) {
    // One item goes inline (roots = ['C:\']), several go one per line with a trailing comma each,
    // and none gives [].
    if (items.size() == 1) {
        out += toml_string(items[0]);
        return;
    }
    for (const auto& item : items) {
        out += "\n    ";
        out += toml_string(item);
        out += ',';
    }
    if (!items.empty()) out += '\n';
}

void write_string_array(std::string& out, std::string_view key, std::span<const std::string> items) {
    out += key;
    out += " = [";
    write_string_items(out, items);
    out += "]\n";
}

void write_optional_path(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (value) write_string_key(out, key, *value);
}

void write_notifications(std::string& out, const Notifications& s) {
    write_section_header(out, "notifications");
    write_bool_key(out, "db_size", s.db_size);
    write_bool_key(out, "db_prune", s.db_prune);
    write_bool_key(out, "updates", s.updates);
}

void write_appearance(std::string& out, const Appearance& s) {
    write_section_header(out, "appearance");
    write_string_key(out, "theme", written_name(s.theme));
    write_string_key(out, "language", written_name(s.language));
}

void write_tray(std::string& out, const Tray& s) {
    write_section_header(out, "tray");
    write_bool_key(out, "minimize_to_tray", s.minimize_to_tray);
    write_bool_key(out, "autostart_at_login", s.autostart_at_login);
    write_bool_key(out, "close_to_tray", s.close_to_tray);
    write_bool_key(out, "still_running_shown", s.still_running_shown);
}

void write_updates(std::string& out, const Updates& s) {
    write_section_header(out, "updates");
    write_bool_key(out, "automatic", s.automatic);
}

void write_popups(std::string& out, const Popups& s) {
    // All five at their default: the section is left out.
    if (s.exit && s.lock && s.unlock && s.alerts_on && s.alerts_off) return;
    write_section_header(out, "popups");
    write_bool_key(out, "exit", s.exit);
    write_bool_key(out, "lock", s.lock);
    write_bool_key(out, "unlock", s.unlock);
    write_bool_key(out, "alerts_on", s.alerts_on);
    write_bool_key(out, "alerts_off", s.alerts_off);
}

void retain_root_entries(std::vector<std::string>& list, std::span<const std::string> forms) {
    // An entry is kept only when its comparison form equals that of a root; with roots absent the
    // form list is empty, so every entry goes.
    std::erase_if(list, [&](const std::string& entry) {
        return std::find(forms.begin(), forms.end(), comparison_form(entry)) == forms.end();
    });
}

ExcludeFilter::ExcludeFilter(std::span<const std::string> exclude_,
                             const std::optional<std::vector<std::string>>& roots_)
    : exclude(exclude_) {
    forms.reserve(exclude.size());
    for (const auto& entry : exclude) forms.push_back(comparison_form(entry));
    // root_forms is engaged whenever roots are set, even to an empty list, and next_needed_exclude
    // then keeps no exclusion, unlike when roots are absent.
    if (roots_) {
        root_forms.emplace();
        for (const auto& root : *roots_) root_forms->push_back(comparison_form(root));
    }
}

std::optional<std::size_t> next_other_entry(const ExcludeFilter& f, std::size_t entry, std::size_t& cursor) {
    while (cursor < f.forms.size()) {
        const std::size_t j = cursor++;
        // Entries equal after normalising never count against each other, so they stay or go
        // together.
        if (j != entry && f.forms[j] != f.forms[entry]) return j;
    }
    return std::nullopt;
}

std::optional<std::string> next_needed_exclude(ExcludeFilter& f) {
    // f.next survives between calls, so each call resumes after the last entry looked at.
    while (f.next < f.exclude.size()) {
        const std::size_t i = f.next++;
        const std::string& form = f.forms[i];
        std::optional<std::size_t> covered_by;  // longest covering exclusion
        std::size_t cursor = 0;
        while (auto j = next_other_entry(f, i, cursor)) {
            // Both sides are comparison forms already, so they are compared without mapping again.
            if (form_is_inside(form, f.forms[*j])) {
                covered_by = std::max(covered_by.value_or(0), f.forms[*j].size());
            }
        }
        bool stays;
        if (!f.root_forms) {
            stays = !covered_by;
        } else {
            const auto root = longest_containing_form(*f.root_forms, form);
            // A root deeper than the covering exclusion takes the folder back in.
            stays = root && (!covered_by || *root > *covered_by);
        }
        if (stays) return f.exclude[i];
    }
    return std::nullopt;
}

std::string canonical_text(const Config& config) {
    // The record is copied so the caller's stays as it was; the filter reads config's exclude
    // rather than c's, so replacing c's list below leaves the filter's view valid.
    Config c = config;
    c.app_version = std::string(PROGRAM_VERSION);
    {
        ExcludeFilter filter(config.tracking.exclude, config.tracking.roots);
        std::vector<std::string> kept;
        while (auto entry = next_needed_exclude(filter)) kept.push_back(std::move(*entry));
        c.tracking.exclude = std::move(kept);
    }
    const std::vector<std::string> forms = forms_of(c.tracking.roots);
    retain_root_entries(c.tracking.alerts, forms);
    retain_root_entries(c.tracking.locks, forms);

    // Keys and sections go out in a fixed order. Roots, optional paths and the size limit appear
    // only when set, and alerts, locks and hidden processes only when non-empty, while exclude is
    // written even as [].
    std::string out(HEADER);
    write_string_key(out, "app_version", c.app_version);

    write_section_header(out, "tracking");
    write_bool_key(out, "enabled", c.tracking.enabled);
    write_bool_key(out, "ever_enabled", c.tracking.ever_enabled);
    if (c.tracking.roots) write_string_array(out, "roots", *c.tracking.roots);
    write_string_array(out, "exclude", c.tracking.exclude);
    if (!c.tracking.alerts.empty()) write_string_array(out, "alerts", c.tracking.alerts);
    if (!c.tracking.locks.empty()) write_string_array(out, "locks", c.tracking.locks);

    write_section_header(out, "history");
    write_u32_key(out, "retention_days", c.history.retention_days);
    write_bool_key(out, "never_clear", c.history.never_clear);
    write_optional_path(out, "folder", c.history.folder);
    write_optional_path(out, "move_to", c.history.move_to);
    if (!c.history.hidden_processes.empty()) {
        write_string_array(out, "hidden_processes", c.history.hidden_processes);
    }

    write_section_header(out, "database");
    if (c.database.db_size_warning_mb) write_u32_key(out, "db_size_warning_mb", *c.database.db_size_warning_mb);
    write_bool_key(out, "db_size_warning_enabled", c.database.db_size_warning_enabled);
    write_string_key(out, "over_limit_action", written_name(c.database.over_limit_action));

    write_notifications(out, c.notifications);
    write_appearance(out, c.appearance);
    write_tray(out, c.tray);
    write_updates(out, c.updates);
    write_popups(out, c.popups);
    return out;
}

}  // namespace ft::config
