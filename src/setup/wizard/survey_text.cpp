/*
 * Cleans the survey's free text one code point at a time. The input is decoded from UTF-8, each
 * carriage return is folded into a line feed, control characters are dropped, white space is
 * trimmed from both ends, the result is capped at max_text_chars and then encoded again. Because
 * the text is decoded first, the cap counts characters and not bytes.
 */
#include "setup/wizard/survey_text.h"

#include <vector>

#include "plat/text.h"

namespace ft::survey {
namespace {

// Decodes UTF-8; bytes that are not text become U+FFFD by the codec's rule.
std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    // The byte count is an upper bound on the code point count, so one reservation is enough.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const text::Utf8Step step = text::decode_utf8(text, i);
        out.push_back(step.code_point);
        i += step.length;
    }
    return out;
}

bool is_control(char32_t cp) { return (cp < 32 && cp != U'\t' && cp != U'\n') || (cp >= 0x7F && cp <= 0x9F); }

// The Unicode White_Space property.
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
        (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::optional<std::string> normalize_newlines(std::string_view text) {
    const std::vector<char32_t> in = decode(text);
    std::vector<char32_t> kept;
    kept.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp == U'\r') {
            // A CR followed by LF is consumed as a pair: "a\r\nb\rc" becomes "a\nb\nc".
            if (i + 1 < in.size() && in[i + 1] == U'\n') ++i;
            cp = U'\n';
        }
        if (!is_control(cp)) kept.push_back(cp);
    }

    std::size_t begin = 0;
    std::size_t end = kept.size();
    while (begin < end && is_white_space(kept[begin])) ++begin;
    while (end > begin && is_white_space(kept[end - 1])) --end;
    // The cap is counted from the first character that is not white space: 2,500 kept characters
    // after trimming leave the first 2,000.
    if (end - begin > max_text_chars) end = begin + max_text_chars;
    // Gives nothing for an empty text and for a text made only of white space or control
    // characters.
    if (begin == end) return std::nullopt;

    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) text::append_utf8(out, kept[i]);
    return out;
}

}  // namespace ft::survey
