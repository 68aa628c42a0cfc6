#include "setup/wizard/survey_text.h"

#include <vector>

namespace ft::survey {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes UTF-8, turning every byte that does not start a well-formed sequence into U+FFFD.
std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        // Sequence length, payload bits of the lead byte, and the smallest code point that needs
        // that length (anything smaller is an over-long form).
        struct Lead {
            unsigned char mask, value, payload;
            std::size_t length;
            char32_t min;
        };
        static constexpr Lead leads[] = {
            {0xE0, 0xC0, 0x1F, 2, 0x80}, {0xF0, 0xE0, 0x0F, 3, 0x800}, {0xF8, 0xF0, 0x07, 4, 0x10000}};
        std::size_t length = 0;
        char32_t cp = 0;
        char32_t min = 0;
        for (const Lead& lead : leads) {
            if ((b0 & lead.mask) == lead.value) {
                length = lead.length;
                cp = b0 & lead.payload;
                min = lead.min;
            }
        }
        bool good = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; good && k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) good = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (good && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
        if (good) {
            out.push_back(cp);
            i += length;
        } else {
            out.push_back(replacement);
            ++i;
        }
    }
    return out;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_control(char32_t cp) { return (cp < 32 && cp != U'\t' && cp != U'\n') || (cp >= 0x7F && cp <= 0x9F); }

// The Unicode White_Space property.
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

std::optional<std::string> normalize_newlines(std::string_view text) {
    const std::vector<char32_t> in = decode(text);
    std::vector<char32_t> kept;
    kept.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp == U'\r') {
            if (i + 1 < in.size() && in[i + 1] == U'\n') ++i;
            cp = U'\n';
        }
        if (!is_control(cp)) kept.push_back(cp);
    }

    std::size_t begin = 0;
    std::size_t end = kept.size();
    while (begin < end && is_white_space(kept[begin])) ++begin;
    while (end > begin && is_white_space(kept[end - 1])) --end;
    if (end - begin > max_text_chars) end = begin + max_text_chars;
    if (begin == end) return std::nullopt;

    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) encode(kept[i], out);
    return out;
}

}  // namespace ft::survey
