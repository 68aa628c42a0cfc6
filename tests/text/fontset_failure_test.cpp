// A font set that cannot be built is built once; every layout then fails with its text and the
// program goes on without text.
#include <gtest/gtest.h>

#include "core/ui/ds/text.h"

namespace ft::text {
namespace {

TEST(FontSetFailure, IsStoredOnceAndFailsEveryLayoutWithItsText) {
    detail::set_stored_fonts_for_testing({{'w', 'O', 'F', '2', 1, 2, 3}});
    const auto& set = font_set();
    ASSERT_TRUE(std::holds_alternative<std::string>(set));
    const std::string failure = std::get<std::string>(set);
    EXPECT_EQ(failure.rfind("UnpackFontFile: ", 0), 0u) << failure;

    ds::Environment env;
    for (int i = 0; i < 2; ++i) {
        auto l = layout_styled("Install", Style::named(Style::Kind::Body), env, std::nullopt, false);
        ASSERT_FALSE(l.ok());
        EXPECT_EQ(l.error().text(), failure);
    }
    EXPECT_FALSE(layout_cached("Install", Style::named(Style::Kind::Body).font_spec(), env, std::nullopt, false, {},
                               "en-US", {}, 0));
    EXPECT_EQ(measure_digit_width(), 7.5f);
    EXPECT_EQ(detail::font_set_builds(), 1);
}

}  // namespace
}  // namespace ft::text
