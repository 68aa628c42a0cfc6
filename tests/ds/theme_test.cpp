/*
 * Tests theme::for_frame. The light setting chooses the palette, and the theme refers to the
 * caller's environment and transitions rather than copies. System colours are read only when the
 * environment's high_contrast is exactly 1. In that case there is one read for each of the eight
 * colour fields, each turned into an opaque Color. HighContrastScheme switches the simulated
 * system setting on for its scope and off in its destructor, so later tests see it off.
 */
#include <gtest/gtest.h>

#include "core/ui/ds/paint/theme.h"
#include "plat/sys_color.h"

namespace ft::ds {
namespace {

struct HighContrastScheme {
    HighContrastScheme() { win::testing::set_high_contrast(true); }
    ~HighContrastScheme() { win::testing::set_high_contrast(false); }
};

TEST(Theme, PaletteFollowsLight) {
    motion::Transitions transitions;
    // Only light == 1 picks the light palette; 0, 2 and 255 all get the dark one.
    for (std::uint8_t light : {0, 1, 2, 255}) {
        Environment env;
        env.light = light;
        const Theme t = theme::for_frame(env, {}, transitions);
        EXPECT_EQ(&t.palette, light == 1 ? &palette::light() : &palette::dark()) << int(light);
        EXPECT_EQ(&t.environment, &env);
        EXPECT_EQ(&t.transitions, &transitions);
        EXPECT_EQ(t.caret_visible, 1);
    }
}

TEST(Theme, SystemColoursAreReadOnlyInHighContrast) {
    motion::Transitions transitions;
    HighContrastScheme scheme;
    Environment env;
    // The system switch is on but env.high_contrast is 0. The theme stays off and reads no colour,
    // so the environment decides, not the system setting.
    const auto before = win::testing::sys_color_reads();
    const Theme off = theme::for_frame(env, {}, transitions);
    EXPECT_EQ(off.high_contrast, 0u);
    EXPECT_EQ(win::testing::sys_color_reads(), before);

    // Each field from its own index; COLORREF bytes are red, green, blue from the low end.
    const int indices[] = {5, 8, 26, 17, 13, 14, 15, 18};
    // Each index gets a distinct red byte, so a field read from the wrong index fails. For
    // example, i = 2 sets 0x00332213, which must come back as r 0x13, g 0x22, b 0x33.
    for (int i = 0; i < 8; ++i) win::testing::set_sys_color(indices[i], 0x00332211u + static_cast<std::uint32_t>(i));
    env.high_contrast = 1;
    const EffectPhase phases[] = {{0, 3, 0.5f}};
    const Theme on = theme::for_frame(env, phases, transitions);
    EXPECT_EQ(win::testing::sys_color_reads(), before + 8);
    EXPECT_EQ(on.high_contrast, 1u);
    EXPECT_EQ(on.effects.size(), 1u);
    const Color got[] = {on.window,    on.window_text,    on.hot_light,   on.gray_text,
                         on.highlight, on.highlight_text, on.button_face, on.button_text};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(indices[i]);
        EXPECT_EQ(got[i].alpha, 1.0f);
        EXPECT_EQ(got[i].r, 0x11 + i);
        EXPECT_EQ(got[i].g, 0x22);
        EXPECT_EQ(got[i].b, 0x33);
    }
    env.high_contrast = 2;  // only 1 means on
    EXPECT_EQ(theme::for_frame(env, {}, transitions).high_contrast, 0u);
}

}  // namespace
}  // namespace ft::ds
