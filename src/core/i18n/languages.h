// The nine interface languages: their fixed order, static descriptors, codes, and the process-wide
// current language with its change counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/i18n/plural.h"

namespace ft::i18n {

// The index of a language in the fixed order en, fr, it, de, es, pl, pt, ja, zh-tw.
using Language = std::uint8_t;

inline constexpr Language ENGLISH = 0;
inline constexpr Language LANGUAGE_COUNT = 9;
// Stands for no language: an unknown code, or a key found in no catalog.
inline constexpr Language NO_LANGUAGE = 255;

struct LanguageInfo {
    std::string_view code;  // names the language file: code + ".toml"
    std::string_view native_name;
    std::string_view english_name;
    std::string_view tag;  // handed to text layout
    std::span<const std::string_view> ui_fonts;  // CJK fallback families, in preference order
    PluralRule plural;
    std::uint8_t site_pages;  // 1 when the web site has pages in this language
};

// The descriptors in Language order.
extern const LanguageInfo language_info[LANGUAGE_COUNT];

// The Language whose code equals `code` byte for byte, else NO_LANGUAGE.
Language language_index(std::string_view code);

// The code of one of the nine languages (NO_LANGUAGE is not a valid argument).
std::string_view language_code(Language language);

// The codes of the languages the web site has pages in, in Language order; built once.
std::span<const std::string_view> site_language_codes();
// All nine codes in Language order; built once.
std::span<const std::string_view> all_language_codes();

// The interface language of the moment. Written only by the setup window's thread; read anywhere.
extern std::atomic<Language> current_language;
// Raised by one at every write of current_language; starts at 1 so that a copy of 0 is never current.
extern std::atomic<std::uint64_t> language_generation;

// Stores `language` (one of the nine) as the current language, then raises the change counter,
// also when the value is unchanged so that text caches are rebuilt.
void write_current_language(Language language);

// The language chosen from the user's preferred display language tags (in preference order):
// the first tag that names one of the nine, else English.
Language choose_language(std::span<const std::string_view> preferred_tags);

}  // namespace ft::i18n
