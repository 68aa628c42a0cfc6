// The Unicode facts the settings rules rely on: White_Space for trimming, the default full
// lower-case mapping for comparing paths, and which characters a quoted message shows as escapes.
#pragma once

#include <string>
#include <string_view>

namespace ft::config::unicode {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view bytes);

// The text without White_Space characters at either end (a view of the same text).
std::string_view trim_white_space(std::string_view text);

// The default (locale-free) full lower-case mapping of the whole text.
std::string to_lower(std::string_view text);

// Whether a code point is shown as itself in a quoted message: not a control, format, surrogate,
// private-use, unassigned or separator character (the blank excepted).
bool is_printable(char32_t c);

}  // namespace ft::config::unicode
