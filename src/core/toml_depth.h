// How deeply a TOML text nests tables and arrays, found lexically before any reader builds it, so
// that a crafted file cannot exhaust the stack of the reader or of the walks over its result.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace ft::toml_depth {

struct NestingBound {
    std::size_t depth = 0;  // deepest nesting below the root
    std::size_t line = 1;  // where that depth is reached
};

namespace detail {

// Index just past the string that starts at `i` (basic, literal or either multi-line form). An
// unterminated string runs to the end of the text or, for the one-line forms, of the line.
inline std::size_t skip_string(std::string_view t, std::size_t i) {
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
    // An escape as the last character steps past the end: the string ends with the text.
    return std::min(i, t.size());
}

inline std::size_t skip_line(std::string_view t, std::size_t i) {
    while (i < t.size() && t[i] != '\n') ++i;
    return i;
}

}  // namespace detail

// Counts tables named by headers and dotted keys, arrays of tables, arrays and inline tables.
// Exact for texts without arrays of tables; with them an upper bound.
inline NestingBound nesting_bound(std::string_view t) {
    struct Open {
        char kind;
        std::size_t depth;
    };
    enum class State { Statement, Key, Value };
    std::vector<Open> open;
    State state = State::Statement;
    std::size_t header = 0;  // depth of the table the last header names
    std::size_t key_base = 0;  // depth of the table a key being read is relative to
    std::size_t segments = 0;  // segments of that key so far
    std::size_t level = 0;  // depth of the container that holds the next value
    std::size_t deepest = 0;
    std::size_t deepest_at = 0;  // where the deepest level was reached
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
                i = detail::skip_line(t, i);
            } else if (c == '[') {
                const bool array_of_tables = i + 1 < t.size() && t[i + 1] == '[';
                i += array_of_tables ? 2 : 1;
                std::size_t parts = 1;
                while (i < t.size() && t[i] != ']' && t[i] != '\n') {
                    if (t[i] == '"' || t[i] == '\'') {
                        i = detail::skip_string(t, i);
                    } else {
                        if (t[i] == '.') ++parts;
                        ++i;
                    }
                }
                arrays_of_tables = arrays_of_tables || array_of_tables;
                header = arrays_of_tables ? 2 * parts : parts;
                if (header > deepest) {
                    deepest = header;
                    deepest_at = i;
                }
                i = detail::skip_line(t, i);
            } else {
                state = State::Key;
                key_base = header;
                segments = 1;
            }
            break;
        case State::Key:
            if (c == '"' || c == '\'') {
                i = detail::skip_string(t, i);
            } else if (c == '.') {
                ++segments;
                ++i;
            } else if (c == '=') {
                level = key_base + segments - 1;
                if (level > deepest) {
                    deepest = level;
                    deepest_at = i;
                }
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
                i = detail::skip_string(t, i);
            } else if (c == '[' || c == '{') {
                ++level;
                if (level > deepest) {
                    deepest = level;
                    deepest_at = i;
                }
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
                i = detail::skip_line(t, i);
            } else if (c == '\n') {
                if (open.empty()) state = State::Statement;
                ++i;
            } else {
                ++i;
            }
            break;
        }
    }
    const auto line = 1 + std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(deepest_at), '\n');
    return {deepest, static_cast<std::size_t>(line)};
}

}  // namespace ft::toml_depth
