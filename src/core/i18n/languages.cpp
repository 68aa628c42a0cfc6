/*
 * Maps language codes and the user's preferred display language tags to the nine Language indices,
 * and holds the static descriptor table and the process-wide current language. Tags are
 * lower-cased, split at dashes and matched by their primary subtag, and Chinese is decided by its
 * script and region subtags; codes match byte for byte. Each write of the current language raises
 * the generation counter after the store, so readers can compare generations to learn that cached
 * texts are stale.
 */
#include "core/i18n/languages.h"

#include <string>
#include <vector>

#include "plat/panic.h"

namespace ft::i18n {

namespace {

// The descriptors' ui_fonts spans point into these arrays, so the arrays need static storage
// duration.
constexpr std::string_view JA_FONTS[] = {"Yu Gothic UI", "Meiryo UI"};
constexpr std::string_view ZH_TW_FONTS[] = {"Microsoft JhengHei UI", "Microsoft JhengHei"};

// The two-byte codes in Language order; "zh-tw" is the only longer one.
constexpr std::string_view SHORT_CODES[] = {"en", "fr", "it", "de", "es", "pl", "pt", "ja"};

// Only the bytes A to Z are changed, so UTF-8 sequences pass through untouched; "ZH-Hant-TW"
// becomes "zh-hant-tw".
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Always yields at least one part, so parts.front() is valid even for an empty tag; "zh-hant-tw"
// gives zh, hant, tw, and a doubled dash gives an empty part.
std::vector<std::string_view> split_tag(std::string_view tag) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = tag.find('-', start);
        parts.push_back(tag.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    return parts;
}

// What one lower-cased tag names: a Language, or NO_LANGUAGE.
Language language_of_tag(std::string_view tag) {
    const std::vector<std::string_view> parts = split_tag(tag);
    if (parts.front() == "zh") {
        // Only a tag that marks Traditional script or a Traditional region names zh-tw. An explicit
        // Simplified script wins over a region ("zh-Hans-HK" is Simplified Chinese written in Hong
        // Kong), and a Simplified region such as "zh-CN" names none of the nine.
        bool hant = false, hans = false, traditional_region = false;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            hant = hant || parts[i] == "hant";
            hans = hans || parts[i] == "hans";
            traditional_region = traditional_region || parts[i] == "tw" || parts[i] == "hk" || parts[i] == "mo";
        }
        // Examples: "zh-hant-cn" names zh-tw, "zh-hans-hk" names none, and a bare "zh" names none.
        if (hant) return language_index("zh-tw");
        if (hans) return NO_LANGUAGE;
        return traditional_region ? language_index("zh-tw") : NO_LANGUAGE;
    }
    // Only the primary subtag counts, so "pt-pt" names the Brazilian Portuguese entry and "fr-ca"
    // names French; zh tags never reach this loop.
    for (Language l = 0; l < LANGUAGE_COUNT; ++l) {
        const std::string_view code = language_info[l].code;
        if (code.substr(0, code.find('-')) == parts.front()) return l;
    }
    return NO_LANGUAGE;
}

}  // namespace

constinit const LanguageInfo language_info[LANGUAGE_COUNT] = {
    {"en", "English", "English", "en-US", {}, PluralRule::EnDe, 1},
    {"fr", "Français", "French", "fr-FR", {}, PluralRule::FrPt, 1},
    {"it", "Italiano", "Italian", "it-IT", {}, PluralRule::ItEs, 1},
    {"de", "Deutsch", "German", "de-DE", {}, PluralRule::EnDe, 1},
    {"es", "Español", "Spanish", "es-ES", {}, PluralRule::ItEs, 1},
    {"pl", "Polski", "Polish", "pl-PL", {}, PluralRule::Pl, 1},
    {"pt", "Português (Brasil)", "Portuguese (Brazil)", "pt-BR", {}, PluralRule::FrPt, 1},
    {"ja", "日本語", "Japanese", "ja-JP", JA_FONTS, PluralRule::JaZh, 1},
    {"zh-tw", "繁體中文", "Chinese (Traditional)", "zh-Hant", ZH_TW_FONTS, PluralRule::JaZh, 1},
};

constinit std::atomic<Language> current_language{ENGLISH};
constinit std::atomic<std::uint64_t> language_generation{1};

Language language_index(std::string_view code) {
    // Index 8 is zh-tw's place in Language order; any other five-byte code, including one that
    // differs only in case, gives NO_LANGUAGE.
    if (code.size() == 5) return code == "zh-tw" ? Language{8} : NO_LANGUAGE;
    if (code.size() == 2) {
        // A SHORT_CODES index equals its Language, so "fr" returns 1; this holds only while
        // SHORT_CODES follows the order of language_info.
        for (Language l = 0; l < std::size(SHORT_CODES); ++l) {
            if (SHORT_CODES[l] == code) return l;
        }
    }
    return NO_LANGUAGE;
}

std::string_view language_code(Language language) {
    require(language < LANGUAGE_COUNT, "language_code: not one of the nine languages");
    return language_info[language].code;
}

std::span<const std::string_view> site_language_codes() {
    // Built on the first call; a function-local static is initialised once even with concurrent
    // callers, and the returned span stays valid for the life of the process.
    static const std::vector<std::string_view> codes = [] {
        std::vector<std::string_view> out;
        for (const LanguageInfo& info : language_info) {
            if (info.site_pages != 0) out.push_back(info.code);
        }
        return out;
    }();
    return codes;
}

std::span<const std::string_view> all_language_codes() {
    static const std::vector<std::string_view> codes = [] {
        std::vector<std::string_view> out;
        for (const LanguageInfo& info : language_info) out.push_back(info.code);
        return out;
    }();
    return codes;
}

void write_current_language(Language language) {
    require(language < LANGUAGE_COUNT, "write_current_language: not one of the nine languages");
    // The store comes before the counter is raised, and both are sequentially consistent, so a
    // reader that sees the new generation and then loads current_language gets the new value.
    current_language.store(language);
    language_generation.fetch_add(1);
}

Language choose_language(std::span<const std::string_view> preferred_tags) {
    // Example: {"zh-CN", "de-AT"} skips zh-CN, which names none of the nine, and returns German.
    for (std::string_view tag : preferred_tags) {
        const Language l = language_of_tag(ascii_lower(tag));
        if (l != NO_LANGUAGE) return l;
    }
    return ENGLISH;
}

}  // namespace ft::i18n
