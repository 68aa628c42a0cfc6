#include <gtest/gtest.h>

#include "plat/display.h"
#include "plat/sys_color.h"
#include "plat/testing/sim_machine.h"

namespace ft::win {
namespace {

TEST(SysColor, SchemesAndSetColours) {
    struct Case {
        int index;
        COLORREF standard, high_contrast;
    };
    const Case cases[] = {
        {COLOR_WINDOW, RGB(255, 255, 255), RGB(0, 0, 0)},
        {COLOR_WINDOWTEXT, RGB(0, 0, 0), RGB(255, 255, 255)},
        {COLOR_HIGHLIGHT, RGB(0, 120, 215), RGB(26, 235, 255)},
        {COLOR_HOTLIGHT, RGB(0, 102, 204), RGB(255, 255, 0)},
        {COLOR_GRAYTEXT, RGB(109, 109, 109), RGB(63, 242, 63)},
        {-1, 0, 0},  // not a display element
        {31, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(GetSysColor(c.index), c.standard);
        testing::set_high_contrast(true);
        EXPECT_EQ(GetSysColor(c.index), c.high_contrast);
        testing::set_sys_color(c.index, 0x00123456);
        EXPECT_EQ(GetSysColor(c.index), c.index >= 0 && c.index <= 30 ? 0x00123456u : 0u);
        testing::set_high_contrast(false);  // switching the scheme restores its colours
        EXPECT_EQ(GetSysColor(c.index), c.standard);
    }
    EXPECT_EQ(RGB(0x11, 0x22, 0x33), 0x00332211u);
}

// Without a test's own colours, the machine's display settings decide: high contrast there shows
// the colours set there, over the "High Contrast Black" scheme.
class MachineSysColor : public ft::testing::SimMachine {};

TEST_F(MachineSysColor, FollowsTheMachinesHighContrastSettings) {
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    DisplaySettings settings = display_settings();
    settings.high_contrast = true;
    settings.high_contrast_colors[COLOR_WINDOW] = RGB(0, 0, 64);
    ASSERT_TRUE(set_display_settings(settings).ok());
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(0, 0, 64));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), high_contrast_black(COLOR_WINDOWTEXT));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(255, 255, 255));
    EXPECT_TRUE(testing::high_contrast());

    testing::set_high_contrast(true);  // the test's own scheme stands over the machine's
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(0, 0, 0));
    testing::set_high_contrast(false);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(0, 0, 64));

    settings.high_contrast = false;
    ASSERT_TRUE(set_display_settings(settings).ok());
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_FALSE(testing::high_contrast());
}

}  // namespace
}  // namespace ft::win
