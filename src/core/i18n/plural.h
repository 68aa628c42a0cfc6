// Plural rules of the interface languages and the form names a plural message may hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ft::i18n {

// One byte per language, stored in its LanguageInfo.
enum class PluralRule : std::uint8_t { EnDe = 0, FrPt = 1, ItEs = 2, Pl = 3, JaZh = 4 };

// The six form names, in the order a plural message stores them.
enum class PluralCategory : std::uint8_t { Zero = 0, One, Two, Few, Many, Other };

inline constexpr std::size_t PLURAL_CATEGORY_COUNT = 6;

// The key name of a form in the catalogs ("zero" ... "other").
std::string_view plural_category_name(PluralCategory category);
// The form named by `name`, or none for a name outside the six.
std::optional<PluralCategory> plural_category_from_name(std::string_view name);

// The form that `rule` chooses for the count `n`. Never Zero or Two.
PluralCategory plural_category(PluralRule rule, std::int64_t n);

// Whether `rule` can ever choose `category`: the forms a language file is expected to give.
bool rule_picks(PluralRule rule, PluralCategory category);

}  // namespace ft::i18n
