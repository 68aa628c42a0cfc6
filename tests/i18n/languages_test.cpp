// The interface languages, their plural rules, and the choice of the language from preferred tags.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/i18n/languages.h"

namespace ft {
namespace {

using i18n::Language;

// Codes must match exactly, including case. Anything outside the nine, such as "pt-BR" or "zh-TW",
// yields 255. The loop then checks that language_code and language_index invert each other for
// every index below LANGUAGE_COUNT.
TEST(LanguageIndex, ExactCodesOnly) {
    const std::pair<std::string_view, Language> cases[] = {
        {"en", 0},   {"fr", 1},   {"it", 2},      {"de", 3},      {"es", 4},    {"pl", 5},
        {"pt", 6},   {"ja", 7},   {"zh-tw", 8},   {"pt-BR", 255}, {"zh", 255},  {"", 255},
        {"En", 255}, {"EN", 255}, {"zh-TW", 255}, {"zh-tx", 255}, {"eng", 255},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(i18n::language_index(code), expected) << code;
    for (Language l = 0; l < i18n::LANGUAGE_COUNT; ++l) {
        EXPECT_EQ(i18n::language_index(i18n::language_code(l)), l);
    }
}

// Both lists hold the same nine codes in index order. Comparing data() across two calls shows the
// same storage is handed back each time. language_info[6] carries the tag "pt-BR", index 8 has two
// UI fonts, and index 3 has none.
TEST(LanguageCodes, BothListsHoldTheNineInOrder) {
    const std::vector<std::string_view> nine{"en", "fr", "it", "de", "es", "pl", "pt", "ja", "zh-tw"};
    const auto all = i18n::all_language_codes();
    const auto site = i18n::site_language_codes();
    EXPECT_EQ(std::vector<std::string_view>(all.begin(), all.end()), nine);
    EXPECT_EQ(std::vector<std::string_view>(site.begin(), site.end()), nine);
    EXPECT_EQ(all.data(), i18n::all_language_codes().data());  // built once
    EXPECT_EQ(i18n::language_info[6].tag, "pt-BR");
    EXPECT_EQ(i18n::language_info[8].ui_fonts.size(), 2u);
    EXPECT_TRUE(i18n::language_info[3].ui_fonts.empty());
}

// The first tag that maps to one of the nine wins, and the primary subtag matches regardless of
// case ("FR-ca" gives 1). An empty list, or tags that name none of the nine, gives 0. Chinese
// reaches 8 only through the Hant script or the TW, HK and MO regions. A Hans script cancels the
// HK region in either position. The private-use "x-zh-tw" is skipped in favour of the next tag.
TEST(ChooseLanguage, FirstTagThatNamesOneOfTheNine) {
    using Tags = std::vector<std::string_view>;
    const std::pair<Tags, Language> cases[] = {
        {{}, 0},
        {{"en-US"}, 0},
        {{"FR-ca"}, 1},
        {{"pt-BR"}, 6},
        {{"pt-PT"}, 6},
        {{"sv-SE", "nb-NO", "de-AT"}, 3},
        {{"zh-Hant"}, 8},
        {{"zh-TW"}, 8},
        {{"zh-HK"}, 8},
        {{"zh-MO"}, 8},
        {{"zh-Hant-CN"}, 8},
        {{"zh-Hans-HK"}, 0},  // Simplified script wins over the Hong Kong region
        {{"zh-Hans-HK", "it-IT"}, 2},
        {{"zh-HK-Hans"}, 0},
        {{"zh"}, 0},
        {{"zh-CN", "ja-JP"}, 7},  // Simplified Chinese is none of the nine
        {{"zh-SG"}, 0},
        {{"tw"}, 0},
        {{""}, 0},
        {{"-"}, 0},
        {{"x-zh-tw", "pl"}, 5},
    };
    for (const auto& [tags, expected] : cases) {
        std::string joined;
        for (auto t : tags) joined += std::string(t) + " ";
        EXPECT_EQ(i18n::choose_language(tags), expected) << joined;
    }
}

// The threadsafe style runs the child in a freshly started copy of the test binary, so it sees
// start-up state that no earlier test has touched: language 0 at generation 1. _Exit skips
// destructors and handlers, so the child reports its check only through the exit code.
TEST(CurrentLanguageDeathTest, AProcessThatNeverSetsItStaysEnglishAtGenerationOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process
    EXPECT_EXIT(
        {
            const bool fresh = i18n::current_language.load() == 0 && i18n::language_generation.load() == 1;
            std::_Exit(fresh ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each write raises the generation by exactly one, whatever language is written. The final write
// restores the language for later tests, and that write raises the generation again.
TEST(CurrentLanguage, EveryWriteRaisesTheGeneration) {
    const Language before = i18n::current_language.load();
    const std::uint64_t g = i18n::language_generation.load();
    i18n::write_current_language(5);
    EXPECT_EQ(i18n::current_language.load(), 5);
    EXPECT_EQ(i18n::language_generation.load(), g + 1);
    i18n::write_current_language(5);  // the same language still makes caches stale
    EXPECT_EQ(i18n::language_generation.load(), g + 2);
    i18n::write_current_language(before);
}

// Expected forms per value, o = other, 1 = one, f = few, m = many.
TEST(PluralCategory, RulesOfAllNineLanguages) {
    // The values and the expected strings line up by position: the i-th letter is the category of
    // values[i]. For fr, for example, 0 and 1 are "one", while 1,000,000, 2,000,000 and -1,000,000
    // are "many" and 1,000,001 is "other". For pl, 22 and 104 are "few", while 12, 13, 14 and 112
    // are "many".
    const std::int64_t values[] = {0,         1, 2, 5,  12, 22,  104, 1'000'000, 1'000'001, -2,
                                   2'000'000, 3, 4, 13, 14, 112, 11,  21,        -1'000'000};
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"en", "o1ooooooooooooooooo"}, {"fr", "11ooooomoomooooooom"}, {"it", "o1ooooomoomooooooom"},
        {"de", "o1ooooooooooooooooo"}, {"es", "o1ooooomoomooooooom"}, {"pl", "m1fmmffmmmmffmmmmmm"},
        {"pt", "11ooooomoomooooooom"}, {"ja", "ooooooooooooooooooo"}, {"zh-tw", "ooooooooooooooooooo"},
    };
    // Any category outside the four maps to '?', which no expected string contains, so such a
    // result fails the comparison.
    const auto letter = [](i18n::PluralCategory c) {
        switch (c) {
        case i18n::PluralCategory::One: return '1';
        case i18n::PluralCategory::Few: return 'f';
        case i18n::PluralCategory::Many: return 'm';
        case i18n::PluralCategory::Other: return 'o';
        default: return '?';
        }
    };
    for (const auto& [code, forms] : expected) {
        const i18n::PluralRule rule = i18n::language_info[i18n::language_index(code)].plural;
        std::string got;
        for (std::int64_t n : values) got += letter(i18n::plural_category(rule, n));
        EXPECT_EQ(got, forms) << code;
    }
}

// Raw values 0 to 4 are cast straight to PluralRule. For each rule, every category that
// plural_category returns between -250 and 250 must be one that rule_picks accepts. No rule picks
// Zero or Two, and the Pl rule does not pick Other either.
TEST(PluralCategory, RulePicksEveryFormTheRuleChooses) {
    for (std::uint8_t r = 0; r <= 4; ++r) {
        const auto rule = static_cast<i18n::PluralRule>(r);
        for (std::int64_t n = -250; n <= 250; ++n) {
            EXPECT_TRUE(i18n::rule_picks(rule, i18n::plural_category(rule, n))) << int(r) << " " << n;
        }
        EXPECT_FALSE(i18n::rule_picks(rule, i18n::PluralCategory::Zero));
        EXPECT_FALSE(i18n::rule_picks(rule, i18n::PluralCategory::Two));
    }
    EXPECT_FALSE(i18n::rule_picks(i18n::PluralRule::Pl, i18n::PluralCategory::Other));
}

}  // namespace
}  // namespace ft
