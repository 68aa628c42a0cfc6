/*
 * Turns a settings text into a validated Config. It parses the text and reads the file's version,
 * first converting the numbered scheme through LEGACY_STEPS, which leaves app_version at 0.1.0. A
 * version above PROGRAM_VERSION stops with Newer, and an older file runs the MIGRATIONS entries
 * above its version on the document. The converted document then reaches read_config as text:
 * either the file's own text with only its version line replaced, or the document rendered anew.
 * The result must pass validate, and each failure comes back as a Corrupt outcome whose text names
 * the stage that failed.
 */
#include "core/config/load.h"

#include <algorithm>
#include <vector>

#include "core/config/schema.h"
#include "core/config/unicode.h"
#include "core/config/validate.h"
#include "plat/panic.h"

namespace ft::config {

namespace {

// Kind Corrupt with the reason in text; config stays default-constructed.
LoadOutcome corrupt(std::string reason) {
    LoadOutcome out;
    out.kind = LoadOutcome::Corrupt;
    out.text = std::move(reason);
    return out;
}

// Sets one key of a top-level section, inserting the section when it is absent.
Status set_in_section(Document& doc, std::string_view section, std::string_view key, auto value) {
    toml::table* table = section_table(doc, section);
    if (!table) return Error::msg(std::string(section) + " must be a table");
    // insert_or_assign overwrites a value the file already has, so each migration step forces its
    // key to the new value instead of keeping the file's.
    table->insert_or_assign(key, value);
    return {};
}

// Always yields at least one part: "" gives {""}, "1..8" gives {"1", "", "8"}, and "1.1." ends
// with an empty part, which parse_version_segment then rejects.
std::vector<std::string_view> split_at_full_stops(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

// The read text with its version line set to this program's version, or nothing when the line
// cannot be found before the first table header.
std::optional<std::string> replace_version_line(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = text.find('\n', pos);
        // next is one past the line's line feed, or the text's end for a last line without one.
        next = next == std::string_view::npos ? text.size() : next + 1;
        const std::string_view line = text.substr(pos, next - pos);
        std::size_t content_end = line.size();
        // Strips the line ending, "\n" or "\r\n", so it can be put back unchanged after the new
        // value.
        while (content_end > 0 && (line[content_end - 1] == '\n' || line[content_end - 1] == '\r')) {
            --content_end;
        }
        const std::string_view content = line.substr(0, content_end);
        const std::string_view trimmed = unicode::trim_white_space(content);
        // indent counts the leading white space; a blank line counts as all indent, leaving body
        // empty.
        const std::size_t indent =
            trimmed.empty() ? content.size() : static_cast<std::size_t>(trimmed.data() - content.data());
        const std::string_view body = content.substr(indent);
        // The version key belongs to the root table, which ends at the first header (a table or an
        // array of tables), so a matching line after it would sit inside a section.
        if (body.starts_with("[")) return std::nullopt;
        // Needs "app_version" followed, after optional white space, by "=", so a key such as
        // app_version_x is passed over; the 11 skipped bytes are the key itself.
        if (body.starts_with("app_version") && unicode::trim_white_space(body.substr(11)).starts_with("=")) {
            // The line is rebuilt from the key on, so a comment after the old value is dropped,
            // while the indent, the line ending and all later text stay byte for byte.
            out.append(content.substr(0, indent));
            out.append("app_version = \"");
            out.append(PROGRAM_VERSION);
            out.append("\"");
            out.append(line.substr(content_end));
            out.append(text.substr(next));
            return out;
        }
        out.append(line);
        pos = next;
    }
    // No version line in the root table: the caller falls back to rendering the document.
    return std::nullopt;
}

}  // namespace

std::string SettingsVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The front segment is taken off the span even when it then fails, so the next call always sees
// the segment after it.
std::optional<std::uint32_t> parse_version_segment(std::span<const std::string_view>& segments) {
    if (segments.empty()) return std::nullopt;
    const std::string_view s = segments.front();
    segments = segments.subspan(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // The bound is checked after every digit, so value never exceeds 4294967295 * 10 + 9 and
        // the 64-bit sum cannot wrap; "4294967296" fails at its last digit.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

SettingsVersion workspace_version() {
    const std::vector<std::string_view> parts = split_at_full_stops(PROGRAM_VERSION);
    std::span<const std::string_view> rest(parts);
    const auto major = parse_version_segment(rest);
    const auto minor = parse_version_segment(rest);
    const auto patch = parse_version_segment(rest);
    if (!major || !minor || !patch || !rest.empty()) panic("the workspace version is major.minor.patch");
    return {*major, *minor, *patch};
}

// Each legacy step sets one key, overwriting any value the file held; read_document_version runs
// them in LEGACY_STEPS order.
Status migrate_v1_to_v2(Document& doc) { return set_in_section(doc, "tracking", "enabled", true); }

Status migrate_v2_to_v3(Document& doc) {
    return set_in_section(doc, "database", "over_limit_action", std::string("warn"));
}

Status migrate_v3_to_v4(Document& doc) { return set_in_section(doc, "notifications", "db_prune", true); }

std::uint32_t default_size_warning_mb(std::optional<std::uint64_t> disk_total_bytes) {
    if (!disk_total_bytes) return 500;
    const std::uint64_t total = *disk_total_bytes;
    // 20ull << 30 is 20 GiB, so this is 5 % of the volume in whole GiB. For 500,000,000,000 bytes:
    // 500e9 / 21,474,836,480 = 23, giving 23,552 MB. The floor of 1 GiB is then cut back to the
    // volume's whole-GiB size, so a volume under 1 GiB gets 0.
    std::uint64_t gib = std::max<std::uint64_t>(total / (20ull << 30), 1);
    gib = std::min<std::uint64_t>(gib, total >> 30);
    const std::uint64_t mb = std::min<std::uint64_t>(gib * 1024, 0xFFFFFFFFull);
    // mb is a multiple of 1024, so only 0 falls below 51 and becomes 50; the cap at the 32-bit
    // maximum keeps the cast exact.
    return mb < 51 ? 50 : static_cast<std::uint32_t>(mb);
}

Status migrate_0_19_1(Document& doc, std::optional<std::uint64_t> disk_total_bytes) {
    toml::table* database = section_table(doc, "database");
    if (!database) return Error::msg("database must be a table");
    const toml::node* size = database->get("db_size_warning_mb");
    // Replaced only when absent or still at 500, the value given without a size; any other value,
    // a non-integer included, is left for the schema to judge.
    if (!size || (size->is_integer() && size->as_integer()->get() == 500)) {
        database->insert_or_assign("db_size_warning_mb",
                                   static_cast<std::int64_t>(default_size_warning_mb(disk_total_bytes)));
    }
    toml::table* tracking = section_table(doc, "tracking");
    if (!tracking) return Error::msg("tracking must be a table");
    const toml::node* enabled = tracking->get("enabled");
    const toml::array* roots = tracking->get_as<toml::array>("roots");
    // A non-boolean enabled or a roots that is not an array counts as not enabled; any
    // ever_enabled already present is overwritten.
    const bool ever = (enabled && enabled->is_boolean() && enabled->as_boolean()->get()) || (roots && !roots->empty());
    tracking->insert_or_assign("ever_enabled", ever);
    return {};
}

Result<SettingsVersion> read_document_version(Document& doc) {
    // Only the numbered scheme has config_version; files with app_version skip this block.
    if (const toml::node* scheme = doc.get("config_version")) {
        const auto* n = scheme->as_integer();
        if (!n || n->get() < 1 || n->get() > 4) {
            return Error::msg("config_version must be an integer from 1 to 4");
        }
        // Runs the steps from scheme n onward: n = 2 runs LEGACY_STEPS[1] and [2] (2 to 3, then 3
        // to 4), and n = 4 runs none. The range check above keeps i - 1 inside the array.
        for (auto i = static_cast<std::size_t>(n->get()); i <= LEGACY_STEPS.size(); ++i) {
            TRY_STATUS(LEGACY_STEPS[i - 1](doc));
        }
        doc.erase("config_version");
        doc.erase("written_by_app_version");
        // The converted file is stamped 0.1.0, replacing any app_version it had, so load_text then
        // runs the MIGRATIONS entries above 0.1.0 on it.
        doc.insert_or_assign("app_version", std::string("0.1.0"));
    }
    const auto* version = doc.get_as<std::string>("app_version");
    if (!version) return Error::msg("app_version missing or not major.minor.patch");
    // Leading zeros are accepted, so "01.2.3" reads as 1.2.3.
    const std::vector<std::string_view> parts = split_at_full_stops(version->get());
    std::span<const std::string_view> rest(parts);
    const auto major = parse_version_segment(rest);
    const auto minor = parse_version_segment(rest);
    const auto patch = parse_version_segment(rest);
    if (!major || !minor || !patch || !rest.empty()) {
        return Error::msg("app_version missing or not major.minor.patch");
    }
    return SettingsVersion{*major, *minor, *patch};
}

LoadOutcome load_text(std::string_view text, std::optional<std::uint64_t> disk_total_bytes) {
    auto parsed = parse_document(text);
    if (!parsed) return corrupt("syntax: " + parsed.error().text());
    Document doc = std::move(parsed).value();
    // read_document_version changes doc in place, so an untouched copy is kept to tell whether
    // conversion changed anything but the version.
    const Document as_parsed = doc;

    auto read_version = read_document_version(doc);
    if (!read_version) return corrupt(read_version.error().text());
    const SettingsVersion file_version = *read_version;
    const SettingsVersion current = workspace_version();

    // A newer file is neither converted nor read; text carries its version, such as "2.0.0", for
    // the caller.
    if (file_version > current) {
        LoadOutcome out;
        out.kind = LoadOutcome::Newer;
        out.text = file_version.text();
        return out;
    }

    std::optional<std::string> to_read;
    if (file_version < current) {
        // Entries are taken in array order, and those at or below the file's version are skipped:
        // a 0.19.1 file skips the 0.19.1 step, while a 0.18.4 file or a converted 0.1.0 file runs
        // it. The first failing step ends the load.
        for (const Migration& m : MIGRATIONS) {
            if (m.version <= file_version) continue;
            if (auto step = m.step(doc, disk_total_bytes); !step) {
                return corrupt("migration " + m.version.text() + " failed: " + step.error().text());
            }
        }
        // Both copies drop app_version before comparing, so a file whose only change is the
        // version keeps its own text.
        doc.insert_or_assign("app_version", std::string(PROGRAM_VERSION));
        Document converted = doc;
        Document original = as_parsed;
        converted.erase("app_version");
        original.erase("app_version");
        // Unchanged apart from the version: keep the file's own text, so the reader's positions
        // point into the file as it stands.
        if (converted == original) {
            to_read = replace_version_line(text);
            // A line that only looks like the version key (inside a multi-line string) must not be
            // the one replaced: the replaced text has to read as the converted document.
            if (to_read) {
                auto reread = parse_document(*to_read);
                if (!reread || *reread != doc) to_read.reset();
            }
        }
    }
    // Reached when the text could not be reused, when conversion changed other keys, or for a file
    // already at this version. The document is then rendered and read back, so positions in a
    // schema message refer to the rendered text.
    if (!to_read) {
        auto rendered = render_document(doc);
        if (!rendered) return corrupt("re-serialize: " + rendered.error().text());
        to_read = std::move(rendered).value();
    }

    auto config = read_config(*to_read);
    if (!config) return corrupt("schema: " + config.error().text());
    // validate returns a message only on failure.
    if (auto message = validate(*config)) return corrupt("validation: " + *message);

    LoadOutcome out;
    out.kind = LoadOutcome::Loaded;
    out.config = std::move(config).value();
    return out;
}

}  // namespace ft::config
