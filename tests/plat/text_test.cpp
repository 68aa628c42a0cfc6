/*
 * Tests the text layer, which converts between UTF-8 bytes, UTF-16 strings and UTF-16LE bytes and
 * compares names. A single step decoder, decode_utf8, reads one code point or one invalid step at
 * a time. The cases show that to_wide and is_utf8 follow the same step rule, so malformed bytes
 * become U+FFFD in the same places. from_wide keeps unpaired surrogates through a round trip,
 * while from_wide_lossy replaces them. iequals_name folds case beyond ASCII, and iequals_ascii
 * folds only ASCII letters.
 */
#include "plat/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace ft::text {
namespace {

TEST(Text, ToWideEndsWithOneZeroAndPairsSurrogates) {
    // to_wide always appends one terminating zero, so every expected string ends in u'\0'; the
    // two-byte sequence here becomes a single UTF-16 unit.
    EXPECT_EQ(to_wide("A\xC3\xA9"), (std::u16string{u'A', u'\u00E9', u'\0'}));
    // A code point above U+FFFF needs two units, a high surrogate followed by a low one.
    EXPECT_EQ(to_wide("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00, 0}));
    // Empty input still gives the terminator, so the result has size 1, not 0.
    EXPECT_EQ(to_wide(""), std::u16string(1, u'\0'));
}

TEST(Text, UnpairedSurrogatesSurviveTheRoundTrip) {
    const std::u16string cases[] = {
        {u'a', 0xD800, u'b'},  // lone high surrogate
        {0xDC00},  // lone low surrogate
        {0xDBFF, 0xDBFF, 0xDFFF},  // high then a valid pair
        {u'x', 0, u'y'},  // an inner 0
    };
    for (const auto& w : cases) {
        // Each case must come back unit for unit, including lone surrogates and an inner 0, so
        // from_wide cannot drop or replace them.
        std::u16string back = to_wide(from_wide(w));
        // Removes the zero that to_wide adds; without this no case could compare equal.
        back.pop_back();
        EXPECT_EQ(back, w);
    }
    // The lossy form writes U+FFFD's three UTF-8 bytes in place of the unpaired surrogate instead
    // of keeping it.
    EXPECT_EQ(from_wide_lossy(std::u16string{u'a', 0xD800}), "a\xEF\xBF\xBD");
}

TEST(Text, InvalidUtf8BecomesReplacementCharacter) {
    // The literal is split so that 'b' is not read as another hex digit of the escape; the one bad
    // byte becomes one U+FFFD, and decoding goes on after it.
    EXPECT_EQ(to_wide("a\xFF"
                      "b"),
              (std::u16string{u'a', 0xFFFD, u'b', 0}));
    // A lead byte at the end with nothing after it also yields exactly one replacement.
    EXPECT_EQ(to_wide("\xC3"), (std::u16string{0xFFFD, 0}));  // cut short
}

// Every step of a text: the code point, its byte length and whether it was well-formed.
std::vector<Utf8Step> steps_of(std::string_view s, Utf8Form form) {
    std::vector<Utf8Step> out;
    // i moves on by the length of the step just decoded, so every step must be at least one byte
    // long or the loop never ends; for the cut-short case the lengths 2, 1 and 3 add up to its 6
    // bytes.
    for (std::size_t i = 0; i < s.size(); i += out.back().length) out.push_back(decode_utf8(s, i, form));
    return out;
}

TEST(Text, OneCodecWithOneRuleForBytesThatAreNotText) {
    constexpr char32_t bad = replacement_char;
    struct Case {
        const char* why;
        std::string_view bytes;
        Utf8Form form;
        std::vector<std::pair<char32_t, std::uint32_t>> steps;  // code point, length; U+FFFD is invalid
    };
    const Case cases[] = {
        {"ASCII, two, three and four bytes",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         Utf8Form::utf8,
         {{'a', 1}, {0xE9, 2}, {0x20AC, 3}, {0x1F600, 4}}},
        {"the highest code point", "\xF4\x8F\xBF\xBF", Utf8Form::utf8, {{0x10FFFF, 4}}},
        {"over-long forms end at their lead",
         "\xC0\xAF\xE0\x80\xAF",
         Utf8Form::utf8,
         {{bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}}},
        {"an over-long four-byte form", "\xF0\x8F\xBF\xBF", Utf8Form::utf8, {{bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", Utf8Form::utf8, {{bad, 1}, {bad, 1}, {bad, 1}, {bad, 1}}},
        {"a surrogate is no UTF-8", "\xED\xA0\x80", Utf8Form::utf8, {{bad, 1}, {bad, 1}, {bad, 1}}},
        {"a surrogate is WTF-8", "\xED\xA0\x80", Utf8Form::wtf8, {{0xD800, 3}}},
        {"cut short: the started sequence is one step",
         "\xE2\x82"
         "a\xF0\x9F\x98",
         Utf8Form::utf8,
         {{bad, 2}, {'a', 1}, {bad, 3}}},
        {"stray continuation bytes, one step each",
         "\x80\xBF"
         "a",
         Utf8Form::utf8,
         {{bad, 1}, {bad, 1}, {'a', 1}}},
        {"bytes that start nothing", "\xC1\xF5\xFF", Utf8Form::wtf8, {{bad, 1}, {bad, 1}, {bad, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<Utf8Step> got = steps_of(c.bytes, c.form);
        ASSERT_EQ(got.size(), c.steps.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code_point, c.steps[i].first) << i;
            EXPECT_EQ(got[i].length, c.steps[i].second) << i;
            // valid is expected to be false exactly when the table lists replacement_char.
            EXPECT_EQ(got[i].valid, c.steps[i].first != bad) << i;
        }
        const bool all_valid =
            std::all_of(c.steps.begin(), c.steps.end(), [&](const auto& st) { return st.first != bad; });
        // is_utf8 must agree with the step walk: true only if no step is invalid, under the same
        // form.
        EXPECT_EQ(is_utf8(c.bytes, c.form), all_valid);
    }
    // The Windows boundary takes the same steps: a cut-short sequence is one U+FFFD there too.
    EXPECT_EQ(to_wide("\xE2\x82"
                      "a"),
              (std::u16string{0xFFFD, u'a', 0}));
}

TEST(Text, NamesCompareAsNtfsDoes) {
    EXPECT_TRUE(iequals_name("Program Files", "PROGRAM FILES"));
    EXPECT_TRUE(iequals_name("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"));  // été / ÉTÉ
    EXPECT_TRUE(iequals_name("\xD0\xB4\xD0\xB0", "\xD0\x94\xD0\x90"));  // да / ДА
    // Case folding does not make a prefix equal to a longer name.
    EXPECT_FALSE(iequals_name("a.txt", "a.txt.old"));
    EXPECT_TRUE(iequals_ascii("/DIR", "/dir"));
    // iequals_ascii folds only ASCII letters, so the non-ASCII pair that iequals_name would match
    // differs here.
    EXPECT_FALSE(iequals_ascii("\xC3\xA9", "\xC3\x89"));
}

TEST(Text, Utf16LeBytes) {
    auto bytes = to_utf16le(u"A\u00E9");
    // Each unit is written as two bytes, low byte first, and no terminator is added: two units
    // give four bytes.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x41, 0, 0xE9, 0}));
    EXPECT_EQ(from_utf16le(bytes), u"A\u00E9");
}

}  // namespace
}  // namespace ft::text
