#include "plat/text.h"

#include <gtest/gtest.h>

namespace ft::text {
namespace {

TEST(Text, ToWideEndsWithOneZeroAndPairsSurrogates) {
    EXPECT_EQ(to_wide("A\xC3\xA9"), (std::u16string{u'A', u'\u00E9', u'\0'}));
    EXPECT_EQ(to_wide("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00, 0}));
    EXPECT_EQ(to_wide(""), std::u16string(1, u'\0'));
}

TEST(Text, UnpairedSurrogatesSurviveTheRoundTrip) {
    const std::u16string cases[] = {
        {u'a', 0xD800, u'b'},          // lone high surrogate
        {0xDC00},                      // lone low surrogate
        {0xDBFF, 0xDBFF, 0xDFFF},      // high then a valid pair
        {u'x', 0, u'y'},               // an inner 0
    };
    for (const auto& w : cases) {
        std::u16string back = to_wide(from_wide(w));
        back.pop_back();
        EXPECT_EQ(back, w);
    }
    EXPECT_EQ(from_wide_lossy(std::u16string{u'a', 0xD800}), "a\xEF\xBF\xBD");
}

TEST(Text, InvalidUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(to_wide("a\xFF" "b"), (std::u16string{u'a', 0xFFFD, u'b', 0}));
    EXPECT_EQ(to_wide("\xC3"), (std::u16string{0xFFFD, 0}));  // cut short
}

TEST(Text, NamesCompareAsNtfsDoes) {
    EXPECT_TRUE(iequals_name("Program Files", "PROGRAM FILES"));
    EXPECT_TRUE(iequals_name("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"));          // été / ÉTÉ
    EXPECT_TRUE(iequals_name("\xD0\xB4\xD0\xB0", "\xD0\x94\xD0\x90"));            // да / ДА
    EXPECT_FALSE(iequals_name("a.txt", "a.txt.old"));
    EXPECT_TRUE(iequals_ascii("/DIR", "/dir"));
    EXPECT_FALSE(iequals_ascii("\xC3\xA9", "\xC3\x89"));
}

TEST(Text, Utf16LeBytes) {
    auto bytes = to_utf16le(u"A\u00E9");
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x41, 0, 0xE9, 0}));
    EXPECT_EQ(from_utf16le(bytes), u"A\u00E9");
}

}  // namespace
}  // namespace ft::text
