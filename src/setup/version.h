// Version texts of the product ("1.1.8") as three numbers that compare as a tuple.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ft::version {

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    auto operator<=>(const Version&) const = default;
    // "major.minor.patch" in decimal.
    std::string text() const;
};

// White space (Unicode White_Space) is trimmed at both ends; then exactly three parts split at
// ".", each an unsigned 32-bit decimal number with at most one leading "+" (leading zeros
// allowed). Anything else gives nothing.
std::optional<Version> parse(std::string_view text);

// An unsigned 32-bit decimal number: digits only, one optional leading "+", leading zeros
// allowed, at most 4,294,967,295. The pipe grammar and the old-log names read numbers the same way.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// The setup program's own version.
inline constexpr std::string_view own_text = "1.1.8";
Version own();

}  // namespace ft::version
