#include "core/config/document.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace ft::config {

namespace {

// Index just past the string that starts at `i` (basic, literal or either multi-line form). An
// unterminated string runs to the end of the text or, for the one-line forms, of the line.
std::size_t skip_string(std::string_view t, std::size_t i) {
    const char q = t[i];
    const bool multi = t.substr(i, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''");
    i += multi ? 3 : 1;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '\\' && q == '"') {
            i += 2;
            continue;
        }
        if (!multi && c == '\n') return i;
        if (c == q) {
            if (!multi) return i + 1;
            if (t.substr(i, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''")) {
                i += 3;
                // Up to two more quotes belong to the content ("""a"""" ends in a quote).
                for (int k = 0; k < 2 && i < t.size() && t[i] == q; ++k) ++i;
                return i;
            }
        }
        ++i;
    }
    return i;
}

std::size_t skip_line(std::string_view t, std::size_t i) {
    while (i < t.size() && t[i] != '\n') ++i;
    return i;
}

}  // namespace

std::size_t nesting_depth(std::string_view t) {
    struct Open {
        char kind;
        std::size_t depth;
    };
    enum class State { Statement, Key, Value };
    std::vector<Open> open;
    State state = State::Statement;
    std::size_t header = 0;    // depth of the table the last header names
    std::size_t key_base = 0;  // depth of the table a key being read is relative to
    std::size_t segments = 0;  // segments of that key so far
    std::size_t level = 0;     // depth of the container that holds the next value
    std::size_t deepest = 0;
    // Once an array of tables exists, a header segment may name one: count an array level for
    // every segment from then on, so the count stays an upper bound.
    bool arrays_of_tables = false;
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        switch (state) {
        case State::Statement:
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i;
            } else if (c == '#') {
                i = skip_line(t, i);
            } else if (c == '[') {
                const bool array_of_tables = i + 1 < t.size() && t[i + 1] == '[';
                i += array_of_tables ? 2 : 1;
                std::size_t parts = 1;
                while (i < t.size() && t[i] != ']' && t[i] != '\n') {
                    if (t[i] == '"' || t[i] == '\'') {
                        i = skip_string(t, i);
                    } else {
                        if (t[i] == '.') ++parts;
                        ++i;
                    }
                }
                arrays_of_tables = arrays_of_tables || array_of_tables;
                header = arrays_of_tables ? 2 * parts : parts;
                deepest = std::max(deepest, header);
                i = skip_line(t, i);
            } else {
                state = State::Key;
                key_base = header;
                segments = 1;
            }
            break;
        case State::Key:
            if (c == '"' || c == '\'') {
                i = skip_string(t, i);
            } else if (c == '.') {
                ++segments;
                ++i;
            } else if (c == '=') {
                level = key_base + segments - 1;
                deepest = std::max(deepest, level);
                state = State::Value;
                ++i;
            } else if (c == '}') {  // an empty inline table
                if (!open.empty()) open.pop_back();
                level = open.empty() ? 0 : open.back().depth;
                state = State::Value;
                ++i;
            } else if (c == '\n' && open.empty()) {
                state = State::Statement;
                ++i;
            } else {
                ++i;
            }
            break;
        case State::Value:
            if (c == '"' || c == '\'') {
                i = skip_string(t, i);
            } else if (c == '[' || c == '{') {
                ++level;
                deepest = std::max(deepest, level);
                open.push_back({c, level});
                if (c == '{') {
                    state = State::Key;
                    key_base = level;
                    segments = 1;
                }
                ++i;
            } else if (c == ']' || c == '}') {
                if (!open.empty()) open.pop_back();
                level = open.empty() ? 0 : open.back().depth;
                ++i;
            } else if (c == ',') {
                if (!open.empty() && open.back().kind == '{') {
                    state = State::Key;
                    key_base = open.back().depth;
                    segments = 1;
                }
                ++i;
            } else if (c == '#') {
                i = skip_line(t, i);
            } else if (c == '\n') {
                if (open.empty()) state = State::Statement;
                ++i;
            } else {
                ++i;
            }
            break;
        }
    }
    return deepest;
}

Result<Document> parse_document(std::string_view text) {
    if (const std::size_t depth = nesting_depth(text); depth > MAX_NESTING) {
        return Error::msg("the document nests " + std::to_string(depth) + " levels deep; at most " +
                          std::to_string(MAX_NESTING) + " are allowed");
    }
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        std::ostringstream out;
        out << e.description() << " at line " << e.source().begin.line << ", column "
            << e.source().begin.column;
        return Error::msg(out.str());
    }
}

namespace {

// The TOML printer writes a key bare when every character but line feeds, tabs and single quotes
// may stand in a bare key; such a key would read back as another key (a leading line feed) or not
// at all. Keys made only of bare characters, and keys with any other character, come out right.
bool printed_unquoted_wrongly(std::string_view key) {
    bool needs_quotes = false;
    for (const char c : key) {
        if (c == '\n' || c == '\t' || c == '\'') {
            needs_quotes = true;
        } else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-')) {
            return false;
        }
    }
    return needs_quotes;
}

// The first key below `node` that the printer would write wrongly.
const toml::key* misprinted_key(const toml::node& node) {
    if (const toml::table* table = node.as_table()) {
        for (auto&& [key, value] : *table) {
            if (printed_unquoted_wrongly(key.str())) return &key;
            if (const toml::key* inner = misprinted_key(value)) return inner;
        }
    } else if (const toml::array* array = node.as_array()) {
        for (const toml::node& item : *array) {
            if (const toml::key* inner = misprinted_key(item)) return inner;
        }
    }
    return nullptr;
}

}  // namespace

Result<std::string> render_document(const Document& doc) {
    if (const toml::key* key = misprinted_key(doc)) {
        std::string shown;
        for (const char c : key->str()) shown += c == '\n' ? "\\n" : c == '\t' ? "\\t" : std::string(1, c);
        return Error::msg("the key \"" + shown + "\" cannot be written");
    }
    try {
        std::ostringstream out;
        // Plain forms only (basic strings, decimal integers), which read back unchanged.
        out << toml::toml_formatter{doc, toml::format_flags::none};
        return out.str();
    } catch (const std::exception& e) {
        return Error::msg(e.what());
    }
}

toml::table* section_table(Document& doc, std::string_view key) {
    if (toml::node* existing = doc.get(key)) return existing->as_table();
    auto [it, inserted] = doc.insert(key, toml::table{});
    (void)inserted;
    return it->second.as_table();
}

}  // namespace ft::config
