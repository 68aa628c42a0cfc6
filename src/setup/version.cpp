/*
 * Parses version text of the form major.minor.patch into a Version, after trimming Unicode white
 * space from both ends, and turns a Version back into that text. The setup program's own version
 * is parsed once and reused by every later call.
 */
#include "setup/version.h"

#include "plat/panic.h"

#include <array>

namespace ft::version {
namespace {

// Unicode White_Space code points, as UTF-8 sequences.
constexpr std::array<std::string_view, 25> white_space = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// Gives the byte length of the first white-space sequence the text starts with, or 0 if none
// matches; trim repeats this until nothing matches.
std::size_t white_prefix(std::string_view s) {
    for (auto w : white_space)
        if (s.starts_with(w)) return w.size();
    return 0;
}

std::size_t white_suffix(std::string_view s) {
    for (auto w : white_space)
        if (s.ends_with(w)) return w.size();
    return 0;
}

std::string_view trim(std::string_view s) {
    while (auto n = white_prefix(s)) s.remove_prefix(n);
    while (auto n = white_suffix(s)) s.remove_suffix(n);
    return s;
}

}  // namespace

std::string Version::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Takes one optional '+', then decimal digits only, and leading zeros pass, so "+007" gives 7. The
// 64-bit sum is checked after each digit, so "4294967296" fails at its last digit.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Example: "1.2" fails when i is 1, because no dot follows "2" before the third part.
std::optional<Version> parse(std::string_view text) {
    text = trim(text);
    std::array<std::uint32_t, 3> parts{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        const bool last = i == 2;
        // The third part must run to the end: a further "." (even a trailing one) is a fourth part.
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        auto value = parse_u32(text.substr(0, dot));
        if (!value) return std::nullopt;
        parts[i] = *value;
        if (!last) text.remove_prefix(dot + 1);
    }
    return Version{parts[0], parts[1], parts[2]};
}

// The static is built once, on the first call, and require stops the program if own_text does not
// parse.
Version own() {
    static const Version v = [] {
        auto parsed = parse(own_text);
        require(parsed.has_value(), "the setup program's own version does not parse");
        return *parsed;
    }();
    return v;
}

}  // namespace ft::version
