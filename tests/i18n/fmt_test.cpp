// Number and byte-size formatting in the conventions of each language.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/i18n/fmt.h"
#include "i18n_fixtures.h"

namespace ft {
namespace {

#define NBSP "\xC2\xA0"

// One table row: the language code handed to fmt_of, the value, the number of decimals, and the
// exact text expected.
struct NumberCase {
    const char* lang;
    double value;
    std::uint32_t decimals;
    const char* expected;
};

// The conventions come from fmt_table. For "es" and "pl" group_min is 5, so 1234 stays ungrouped
// while 12345 is grouped. Halves round away from zero (2.5 gives "3", -2.5 gives "-3"). A negative
// that rounds to zero loses its sign: -0.004 with 2 decimals gives "0.00", but -0.006 gives
// "-0.01".
TEST(FormatNumber, GroupsRoundsAndSigns) {
    const NumberCase cases[] = {
        {"en", 1234, 0, "1,234"},
        {"de", 1234, 0, "1.234"},
        {"es", 1234, 0, "1234"},
        {"pl", 1234, 0, "1234"},
        {"fr", 1234, 0, "1" NBSP "234"},
        {"es", 12345, 0, "12.345"},
        {"pl", 12345, 0, "12" NBSP "345"},
        {"en", 1234567, 0, "1,234,567"},
        {"fr", 1234567, 0, "1" NBSP "234" NBSP "567"},
        {"ja", 123, 0, "123"},
        {"en", 0, 0, "0"},
        {"en", -0.0, 2, "0.00"},
        {"en", -5, 0, "-5"},
        {"en", -1234, 0, "-1,234"},
        {"en", 2.5, 0, "3"},
        {"en", -2.5, 0, "-3"},
        {"en", -0.004, 2, "0.00"},
        {"en", -0.006, 2, "-0.01"},
        {"fr", 1.5, 2, "1,50"},
        {"en", 1023.5, 0, "1,024"},
        {"en", 10.25, 1, "10.3"},
        {"zh-tw", 1234.5, 1, "1,234.5"},
        {"en", 9'007'199'254'740'992.0, 0, "9,007,199,254,740,992"},
        {"en", 1e22, 0, "10,000,000,000,000,000,000,000"},
        {"en", std::nan(""), 0, "NaN"},
        {"en", -std::numeric_limits<double>::infinity(), 0, "-∞"},
    };
    // The streamed language, value and decimals identify which row failed.
    for (const NumberCase& c : cases) {
        EXPECT_EQ(fmt::format_number(i18n_test::fmt_of(c.lang), c.value, c.decimals), c.expected)
            << c.lang << " " << c.value << " with " << c.decimals;
    }
}

// 65,535 is the largest decimal count accepted. The result is "0." plus 65,535 digits, 65,537
// bytes in all. It reads "0.5" and then only zeros from index 3 onward.
TEST(FormatNumber, ManyDecimalsAreWrittenOut) {
    const std::string text = fmt::format_number(i18n_test::fmt_of("en"), 0.5, 65'535);
    ASSERT_EQ(text.size(), 2u + 65'535u);
    EXPECT_EQ(text.substr(0, 4), "0.50");
    EXPECT_EQ(text.find_first_not_of('0', 3), std::string::npos);
}

// One decimal past that limit aborts the process with the quoted message instead of returning
// text, so only a death test can observe it.
TEST(FormatNumberDeathTest, MoreThan65535DecimalsIsAFault) {
    EXPECT_DEATH(fmt::format_number(i18n_test::fmt_of("en"), 1.0, 65'536), "Formatting argument out of range");
}

struct SizeCase {
    const char* lang;
    std::uint64_t bytes;
    const char* expected;
};

// Binary multiples: each unit is 1024 times the previous one.
constexpr std::uint64_t KB = 1024, MB = KB * KB, GB = MB * KB, TB = GB * KB;

// Worked values: 1,572,864 / 1,048,576 = 1.5 MB. 1536 bytes is 1.5 KB, yet it shows as "2".
// 104,815,165 bytes is 99.96 MB and rounds to "100". MB - 1 rounds to 1,024 in KB rather than
// moving up to MB. Past TB the last unit keeps growing: the uint64 maximum is 2^64 / 2^40 =
// 16,777,216 TB.
TEST(FormatSize, PicksTheUnitAndDropsZeroDecimals) {
    const SizeCase cases[] = {
        {"en", 0, "0" NBSP "B"},
        {"en", 1023, "1,023" NBSP "B"},
        {"en", 1024, "1" NBSP "KB"},
        {"en", 1536, "2" NBSP "KB"},
        {"en", 1'572'864, "1.5" NBSP "MB"},
        {"en", 1'310'720, "1.25" NBSP "MB"},
        {"en", 3 * MB, "3" NBSP "MB"},
        {"en", 10'747'904, "10.3" NBSP "MB"},
        {"en", 104'815'165, "100" NBSP "MB"},  // 99.96 MB
        {"en", 10'481'468, "10" NBSP "MB"},  // 9.996 MB
        {"en", 1'153'434, "1.1" NBSP "MB"},  // slightly above 1.1 MB
        {"en", 250 * GB, "250" NBSP "GB"},
        {"en", MB - 1, "1,024" NBSP "KB"},
        {"en", 5 * TB * KB, "5,120" NBSP "TB"},
        {"en", std::numeric_limits<std::uint64_t>::max(), "16,777,216" NBSP "TB"},
        {"fr", 0, "0" NBSP "o"},
        {"fr", MB, "1" NBSP "Mo"},
        {"fr", 1'572'864, "1,5" NBSP "Mo"},
        {"zh-tw", 2 * KB, "2 KB"},
        {"pl", 12'345 * TB, "12" NBSP "345" NBSP "TB"},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(fmt::format_size(i18n_test::fmt_of(c.lang), c.bytes), c.expected) << c.lang << " " << c.bytes;
    }
}

// The chosen unit never goes past the last entry of size_units, so with only B and KB, 3 GB is
// written as 3 × 1,048,576 KB. With an empty list the number stays in bytes, followed by the unit
// space and no unit name.
TEST(FormatSize, ShortUnitListsStopAtTheirLastUnit) {
    catalog::Fmt fmt = i18n_test::fmt_of("en");
    fmt.size_units = {"B", "KB"};
    EXPECT_EQ(fmt::format_size(fmt, 3 * GB), "3,145,728" NBSP "KB");
    fmt.size_units.clear();
    EXPECT_EQ(fmt::format_size(fmt, 2048), "2,048" NBSP);
}

// Index 7 may have no catalog of its own, so either its own catalog or English's is accepted; both
// use "." as the decimal sign. current_language is process-wide, so the original value is written
// back at the end.
TEST(CurrentFmt, FollowsTheCurrentLanguageElseEnglish) {
    const i18n::Language before = i18n::current_language.load();
    EXPECT_EQ(fmt::current_fmt().language, before);
    i18n::write_current_language(7);  // ja: English's conventions until its file exists
    const catalog::Catalog& c = fmt::current_fmt();
    EXPECT_TRUE(c.language == 7 || c.language == i18n::ENGLISH);
    EXPECT_EQ(c.fmt.decimal, ".");
    i18n::write_current_language(before);
}

}  // namespace
}  // namespace ft
