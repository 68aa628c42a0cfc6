/*
 * Maps the config enums to the names written in config.toml by using each value's ordinal as an
 * index into a fixed table of names, and turns a language choice into an interface-language index.
 */
#include "core/config/config.h"

#include <array>

namespace ft::config {

namespace {
// Each table's order must follow its enum's declaration order, because written_name and the name
// spans are indexed by ordinal.
constexpr std::array<std::string_view, 3> THEMES{"system", "light", "dark"};
constexpr std::array<std::string_view, 10> LANGUAGES{"system", "en", "fr", "it", "de", "es", "pl", "pt", "ja", "zh-tw"};
constexpr std::array<std::string_view, 2> ACTIONS{"warn", "prune"};
}  // namespace

std::span<const std::string_view> theme_names() { return THEMES; }
std::span<const std::string_view> language_choice_names() { return LANGUAGES; }
std::span<const std::string_view> over_limit_action_names() { return ACTIONS; }

std::string_view written_name(ThemeChoice v) { return THEMES[static_cast<std::size_t>(v)]; }
std::string_view written_name(LanguageChoice v) { return LANGUAGES[static_cast<std::size_t>(v)]; }
std::string_view written_name(OverLimitAction v) { return ACTIONS[static_cast<std::size_t>(v)]; }

std::uint8_t language_index(LanguageChoice v) {
    // System, ordinal 0, becomes 255; every other choice moves down by one, so Fr (ordinal 2)
    // gives 1 and ZhTw (ordinal 9) gives 8.
    return v == LanguageChoice::System ? 255 : static_cast<std::uint8_t>(static_cast<int>(v) - 1);
}

}  // namespace ft::config
