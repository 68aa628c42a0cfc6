/*
 * Checks that version::parse accepts exactly three dot-separated unsigned 32-bit numbers, with
 * surrounding blanks (Unicode spaces included) trimmed, and that versions compare part by part as
 * numbers. own() is pinned to 1.1.8.
 */
#include "setup/version.h"

#include <gtest/gtest.h>

namespace ft::version {
namespace {

TEST(VersionParse, Table) {
    // Each part may have one leading "+" and leading zeros. 4294967295 is the largest value taken,
    // and blanks inside the text are refused.
    const std::pair<std::string, std::optional<Version>> cases[] = {
        {" 1.2.3\t", Version{1, 2, 3}},
        {"\xE3\x80\x80"
         "1.2.3\xC2\xA0",
         Version{1, 2, 3}},
        {"+1.02.3", Version{1, 2, 3}},
        {"0.0.0", Version{0, 0, 0}},
        {"4294967295.0.1", Version{4294967295u, 0, 1}},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.2.-3", std::nullopt},
        {"1.2.+", std::nullopt},
        {"1.2.++3", std::nullopt},
        {"1.2.4294967296", std::nullopt},
        {"1. 2.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse(text), expected) << text;
}

TEST(VersionParse, ComparesAsNumbers) {
    // 1.1.10 is greater than 1.1.8 even though "10" sorts before "8" as text.
    EXPECT_GT(*parse("1.1.10"), own());
    EXPECT_GT(*parse("1.10.0"), *parse("1.9.9"));
    EXPECT_LT(*parse("1.0.99"), own());
    EXPECT_EQ(own(), (Version{1, 1, 8}));
}

}  // namespace
}  // namespace ft::version
