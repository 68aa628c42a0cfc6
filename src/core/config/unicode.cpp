#include "core/config/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "plat/text.h"

namespace ft::config::unicode {

bool is_utf8(std::string_view bytes) { return text::is_utf8(bytes); }

namespace {

// Unicode White_Space; bytes that are not text are U+FFFD by the codec's rule, which is none.
bool white_space_at(std::string_view s, std::size_t at, std::size_t& length) {
    const text::Utf8Step step = text::decode_utf8(s, at);
    length = step.length;
    return u_isUWhiteSpace(static_cast<UChar32>(step.code_point));
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && white_space_at(text, 0, length)) text.remove_prefix(length);
    // From the end: step back over continuation bytes to the start of the last code point; a
    // step that does not end the text is a malformed tail, which stays.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (!white_space_at(text, start, length) || start + length != text.size()) break;
        text.remove_suffix(length);
    }
    return text;
}

std::string to_lower(std::string_view text) {
    // Plain ASCII needs no table; most paths are.
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString wide =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    wide.toLower(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    return out;
}

bool is_printable(char32_t c) {
    if (c == U' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return false;
    default: return true;
    }
}

}  // namespace ft::config::unicode
