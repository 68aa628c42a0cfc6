// Text at the Windows boundary. Inside, text is UTF-8; Windows takes UTF-16. Unpaired surrogates
// (which Windows names and registry strings may hold) travel losslessly inside as their three-byte
// generalised UTF-8 form (WTF-8), so a name read from Windows and given back is unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::text {

// ---- the UTF-8 codec ---------------------------------------------------------------------------

// Which sequences count as well-formed. `utf8` is UTF-8 proper; `wtf8` also takes the three-byte
// form of a surrogate code point, which is how an unpaired surrogate from Windows travels inside.
enum class Utf8Form : std::uint8_t { utf8, wtf8 };

inline constexpr char32_t replacement_char = 0xFFFD;

// One decoded step: the code point and the bytes it took. The rule for bytes that are not
// well-formed is the maximal subpart: the longest start of a well-formed sequence (an over-long
// form, a surrogate under `utf8`, a value above U+10FFFF and a stray continuation byte are no
// such start, so they end it at one byte) is one step of `replacement_char` with `valid` false.
// Every step takes at least one byte, so a loop over the text always ends and, since the steps
// cover the bytes, copying them back gives the text unchanged.
struct Utf8Step {
    char32_t code_point = replacement_char;
    std::uint32_t length = 1;
    bool valid = false;
};

// The step at byte `at` of `s` (`at` < `s.size()`).
Utf8Step decode_utf8(std::string_view s, std::size_t at, Utf8Form form = Utf8Form::utf8);

// Whether every step of the text is well-formed.
bool is_utf8(std::string_view s, Utf8Form form = Utf8Form::utf8);

// ---- UTF-16 at the Windows boundary ------------------------------------------------------------

// UTF-8 (or WTF-8) text to UTF-16 code units followed by one 0, the form every Windows call is
// given. Bytes that are not WTF-8 become U+FFFD by the codec's rule.
std::u16string to_wide(std::string_view utf8);

// Appends one code point as UTF-8 (a surrogate in its WTF-8 form).
void append_utf8(std::string& out, char32_t cp);

// UTF-16 code units to UTF-8; unpaired surrogates become their WTF-8 form (lossless). Every unit
// is converted, a 0 included; use `until_nul` first for a 0-terminated buffer.
std::string from_wide(std::u16string_view wide);

// UTF-16 code units to UTF-8 when they are well-formed (no unpaired surrogate), none otherwise.
std::optional<std::string> from_wide_strict(std::u16string_view wide);

// Like from_wide, but an unpaired surrogate becomes U+FFFD (for display and logs).
std::string from_wide_lossy(std::u16string_view wide);

// The units up to the first 0 (all of them when there is none).
std::u16string_view until_nul(std::u16string_view wide);

// UTF-16 units as little-endian bytes, and back (an odd last byte is dropped).
std::vector<std::uint8_t> to_utf16le(std::u16string_view wide);
std::u16string from_utf16le(std::span<const std::uint8_t> bytes);

// Bytes as lower-case hexadecimal digits, two per byte.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// ASCII-only case helpers (the comparisons the Parts call "ASCII case-insensitive").
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix);

// Case folding as NTFS compares names: simple upper-casing of each code point (ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic), text otherwise compared as it stands.
std::string fold_name(std::string_view utf8);
bool iequals_name(std::string_view a, std::string_view b);

}  // namespace ft::text
