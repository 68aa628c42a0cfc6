// Cleaning of the survey's free text, shared by the wizard (for the worker's command line) and the
// survey sender (for the notice it posts).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ft::survey {

// Longest survey text, in characters (code points).
inline constexpr std::size_t max_text_chars = 2000;

// Every carriage return plus line feed becomes one line feed and every other carriage return a line
// feed; control characters other than tab and line feed (below 32, and 127 to 159) are removed;
// white space is trimmed at both ends; the text is cut to its first 2,000 characters. An empty
// result gives nothing. Bytes that are not UTF-8 count as U+FFFD.
std::optional<std::string> normalize_newlines(std::string_view text);

}  // namespace ft::survey
