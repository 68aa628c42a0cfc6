/*
 * Maps a count to a plural form under one of five language rules, and converts forms to and from
 * their catalog key names. The name table is indexed by the enum value, so both lookups depend on
 * the enum order Zero to Other. rule_picks lists, for each rule, exactly the forms that
 * plural_category can return for it.
 */
#include "core/i18n/plural.h"

#include <array>

namespace ft::i18n {

namespace {

constexpr std::array<std::string_view, PLURAL_CATEGORY_COUNT> NAMES = {"zero", "one", "two", "few", "many", "other"};

// Counts of a million, two million, ... (negative ones included) take "many" in the Romance rules.
bool whole_millions(std::int64_t n) { return n != 0 && n % 1'000'000 == 0; }

}  // namespace

std::string_view plural_category_name(PluralCategory category) { return NAMES[static_cast<std::size_t>(category)]; }

std::optional<PluralCategory> plural_category_from_name(std::string_view name) {
    // A linear scan with exact comparison, so a name outside the six, or one in different case,
    // gives nullopt.
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        if (NAMES[i] == name) return static_cast<PluralCategory>(i);
    }
    return std::nullopt;
}

PluralCategory plural_category(PluralRule rule, std::int64_t n) {
    switch (rule) {
    case PluralRule::EnDe: return n == 1 ? PluralCategory::One : PluralCategory::Other;
    case PluralRule::FrPt:
        if (n == 0 || n == 1) return PluralCategory::One;
        // 0 and 1 both take One here; 2,000,000 is a whole million and takes Many, while 2,000,001
        // takes Other.
        return whole_millions(n) ? PluralCategory::Many : PluralCategory::Other;
    case PluralRule::ItEs:
        if (n == 1) return PluralCategory::One;
        return whole_millions(n) ? PluralCategory::Many : PluralCategory::Other;
    case PluralRule::Pl: {
        if (n == 1) return PluralCategory::One;
        const std::int64_t ones = n % 10;
        const std::int64_t tens = n % 100;
        // n=22 gives ones 2 and tens 22, so Few; n=12 gives ones 2 but tens 12, so Many; n=5 and
        // n=0 give Many.
        if (ones >= 2 && ones <= 4 && !(tens >= 12 && tens <= 14)) return PluralCategory::Few;
        return PluralCategory::Many;
    }
    case PluralRule::JaZh: return PluralCategory::Other;
    }
    // Reached only for a byte outside the five enumerators cast into PluralRule.
    return PluralCategory::Other;
}

bool rule_picks(PluralRule rule, PluralCategory category) {
    switch (rule) {
    case PluralRule::EnDe: return category == PluralCategory::One || category == PluralCategory::Other;
    case PluralRule::FrPt:
    case PluralRule::ItEs:
        return category == PluralCategory::One || category == PluralCategory::Many || category == PluralCategory::Other;
    case PluralRule::Pl:
        return category == PluralCategory::One || category == PluralCategory::Few || category == PluralCategory::Many;
    case PluralRule::JaZh: return category == PluralCategory::Other;
    }
    return false;
}

}  // namespace ft::i18n
