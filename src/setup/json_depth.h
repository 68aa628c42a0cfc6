// The nesting bound of the JSON files the elevated setup reads from the data folder (the resume
// record, the folder-lock list): a file nested deeper than its records ever are is refused before
// it is parsed, since users may be able to write there.
#pragma once

#include <cstddef>
#include <string_view>

namespace ft::json_depth {

inline constexpr std::size_t max_depth = 128;

// Whether no array or object of the text (strings skipped) lies deeper than `bound` levels.
inline bool within_bound(std::string_view text, std::size_t bound = max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > bound) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace ft::json_depth
