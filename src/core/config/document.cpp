#include "core/config/document.h"

#include "core/toml_depth.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace ft::config {

std::size_t nesting_depth(std::string_view t) { return toml_depth::nesting_bound(t).depth; }

Result<Document> parse_document(std::string_view text) {
    if (const std::size_t depth = nesting_depth(text); depth > MAX_NESTING) {
        return Error::msg("the document nests " + std::to_string(depth) + " levels deep; at most " +
                          std::to_string(MAX_NESTING) + " are allowed");
    }
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        std::ostringstream out;
        out << e.description() << " at line " << e.source().begin.line << ", column " << e.source().begin.column;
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
