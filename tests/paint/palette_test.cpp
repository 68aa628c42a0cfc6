// Every token of both themes, by name, with its kind and value.
#include <gtest/gtest.h>

#include <thread>

#include "core/ui/ds/paint/palette.h"

namespace ft::ds {
namespace {

// Checks the dark and light palettes through Palette::token, which gives a TokenValue tagged by
// kind (colour, gradient, shadow, text or easing), or nothing for a name it does not know.
// kColours lists each colour token with its dark and light hex and alpha. The other kinds are
// spot-checked by value, and near-miss names must find nothing. token_names is then walked to
// count how many tokens differ between the themes, and the last test shows each palette is one
// object returned on every call, from any thread.
struct ColourToken {
    const char* name;
    std::uint32_t dark;
    float dark_alpha;
    std::uint32_t light;
    float light_alpha;
};

// Each row gives hex and alpha separately; alpha 0 with 0x000000 makes a token fully transparent
// in that theme, as accent-edge and thumb-edge are in dark.
const ColourToken kColours[] = {
    {"accent", 0xFF7A1A, 1, 0xFF7A1A, 1},
    {"accent-hover", 0xE86D17, 1, 0xE86D17, 1},
    {"accent-active", 0xD05F13, 1, 0xD05F13, 1},
    {"info", 0x0078D4, 1, 0x0078D4, 1},
    {"success", 0x2FA84F, 1, 0x2FA84F, 1},
    {"danger", 0xD63A3F, 1, 0xD63A3F, 1},
    {"danger-hover", 0xC8363B, 1, 0xC8363B, 1},
    {"danger-active", 0xB32F34, 1, 0xB32F34, 1},
    {"warning", 0xF5A524, 1, 0xF5A524, 1},
    {"bg", 0x161616, 1, 0xE5E5E5, 1},
    {"header", 0x1E1E1E, 1, 0xFFFFFF, 1},
    {"subnav", 0x222222, 1, 0xDCDCDC, 1},
    {"card-left", 0x202020, 1, 0xFFFFFF, 1},
    {"card-right", 0x2A2A2A, 1, 0xEAEAEA, 1},
    {"card-hover", 0x262626, 1, 0xF8F8F8, 1},
    {"input-bg", 0x1A1A1A, 1, 0xFFFFFF, 1},
    {"control-off", 0x6C6C6C, 1, 0x838383, 1},
    {"slider-track", 0x6C6C6C, 1, 0x838383, 1},
    {"border-main", 0x6C6C6C, 1, 0x838383, 1},
    {"border-subtle", 0x2B2B2B, 1, 0xE0E0E0, 1},
    {"text-primary", 0xF0F0F0, 1, 0x1C1C1C, 1},
    {"text-secondary", 0x929292, 1, 0x666666, 1},
    {"text-muted", 0x898989, 1, 0x666666, 1},
    {"btn2-bg", 0x222222, 1, 0xEAEAEA, 1},
    {"btn2-border", 0x6C6C6C, 1, 0x838383, 1},
    {"btn2-text", 0xCCCCCC, 1, 0x333333, 1},
    {"glow-core", 0xFFE2B8, 1, 0xFFE2B8, 1},
    {"glow-hot", 0xFFA25C, 1, 0xFFA25C, 1},
    {"glow-ember", 0xB8480F, 1, 0xB8480F, 1},
    {"surface-1-flat", 0x1C1C1C, 1, 0xFAFAFA, 1},
    {"surface-2-flat", 0x222222, 1, 0xF2F2F2, 1},
    {"focus-ring", 0xFF7A1A, 1, 0xC2410C, 1},
    {"scrim", 0x000000, 0.55f, 0x000000, 0.25f},
    {"text-on-accent", 0x1A0D04, 1, 0x1A0D04, 1},
    {"control-border", 0x6C6C6C, 1, 0x838383, 1},
    {"accent-edge", 0x000000, 0, 0xB8490C, 1},
    {"accent-ink", 0xFF7A1A, 1, 0xA84A07, 1},
    {"thumb-edge", 0x000000, 0, 0x838383, 1},
    {"icon-folder", 0xE8A04A, 1, 0xC77A1E, 1},
    {"icon-drive", 0x5AA9F0, 1, 0x0078D4, 1},
    {"hover-tint", 0xFF7A1A, 0.08f, 0xFF7A1A, 0.07f},
    {"hover-tint-danger", 0xE5484D, 0.1f, 0xE5484D, 0.08f},
};

TEST(Palette, EveryColourTokenOfBothThemes) {
    // The later test finds 42 colour tokens among the 53 names, so this table must cover every one
    // of them.
    ASSERT_EQ(std::size(kColours), 42u);
    for (const ColourToken& t : kColours) {
        for (bool light : {false, true}) {
            const Palette& p = light ? palette::light() : palette::dark();
            // A miss stops the case here and names the token.
            auto v = p.token(t.name);
            ASSERT_TRUE(v) << t.name;
            EXPECT_EQ(v->kind, TokenValue::Kind::Color) << t.name;
            EXPECT_EQ(v->color, light ? Color::hex(t.light, t.light_alpha) : Color::hex(t.dark, t.dark_alpha))
                << t.name << (light ? " light" : " dark");
        }
    }
}

TEST(Palette, GradientShadowTextAndEasingTokens) {
    const Palette& dark = palette::dark();
    const Palette& light = palette::light();

    auto gradient = dark.token("gborder");
    ASSERT_TRUE(gradient);
    ASSERT_EQ(gradient->kind, TokenValue::Kind::Gradient);
    // The gradient points at the palette's own gborder member, so the addresses compare equal and
    // the value compared next is the stored one.
    EXPECT_EQ(gradient->gradient, &dark.gborder);  // by reference into the palette
    EXPECT_EQ(dark.gborder,
              Paint::linear_angle(130,
                                  {{Color::hex(0xFF7A1A, 0.5f), 0},
                                   {Color::hex(0x3A3A3A, 0.2f), 0.25f},
                                   {Color::hex(0x3A3A3A, 0.2f), 0.775f},
                                   {Color::hex(0xFF7A1A, 0.5f), 0.95f}}));
    EXPECT_EQ(light.token("surface-1")->gradient->stops,
              (std::vector<ColorStop>{{Color::hex(0xFFFFFF), 0}, {Color::hex(0xF6F6F6), 1}}));
    EXPECT_EQ(dark.token("surface-2")->gradient->angle, 180);
    EXPECT_EQ(light.token("gborder-quiet")->gradient->stops[3], (ColorStop{Color::hex(0x000000, 0.12f), 1}));

    auto sh3 = dark.token("sh-3");
    ASSERT_EQ(sh3->kind, TokenValue::Kind::Shadow);
    EXPECT_EQ(*sh3->shadow,
              (std::vector<ShadowLayer>{{0, 24, 64, 0, Color::hex(0, 0.6f), 0},
                                        {0, 0, 0, 1, Color::hex(0xFFFFFF, 0.06f), 0}}));
    EXPECT_EQ(light.token("sh-1")->shadow->at(1), (ShadowLayer{0, 4, 12, 0, Color::hex(0, 0.06f), 0}));
    EXPECT_EQ(light.token("sh-2")->shadow->at(0), (ShadowLayer{0, 8, 24, 0, Color::hex(0, 0.14f), 0}));

    // Text tokens keep their raw string, ".55" without a leading zero included, and are compared
    // as text, not as numbers.
    EXPECT_EQ(*dark.token("glow-alpha")->text, "1");
    EXPECT_EQ(*light.token("glow-alpha")->text, ".55");
    EXPECT_EQ(*light.token("focus")->text, "0 0 0 2px var(--bg), 0 0 0 4px var(--focus-ring)");
    EXPECT_EQ(*dark.token("focus-inset")->text, "inset 0 0 0 2px var(--focus-ring)");

    auto ease = light.token("ease-out");
    ASSERT_EQ(ease->kind, TokenValue::Kind::Easing);
    // The four easing numbers are compared exactly.
    EXPECT_EQ(ease->easing, (std::array<float, 4>{0.22f, 1.0f, 0.36f, 1.0f}));
}

TEST(Palette, NamesThatAreNotTokensGiveNone) {
    // Case changes, spaces, a cut-off name, a longer name, the empty name, a trailing newline and
    // a bare prefix all miss: a lookup matches a whole name only.
    for (const char* name :
         {"Accent", "accent ", " accent", "", "sh-4", "surface-1-fla", "hover-tint-danger-", "ACCENT", "bg\n", "glow"})
        EXPECT_FALSE(palette::dark().token(name)) << '"' << name << '"';
    // A name that is a prefix of another still finds its own token: surface-1 is a gradient,
    // surface-1-flat a colour.
    EXPECT_EQ(palette::dark().token("surface-1")->kind, TokenValue::Kind::Gradient);
    EXPECT_EQ(palette::dark().token("surface-1-flat")->kind, TokenValue::Kind::Color);
}

TEST(Palette, EveryNameResolvesAndTheLightThemeChangesWhatItSays) {
    // Of the 53 names, 42 are colours and 11 are other kinds.
    ASSERT_EQ(palette::token_names().size(), 53u);
    int colours = 0, changed_colours = 0, changed_other = 0;
    for (std::string_view name : palette::token_names()) {
        auto d = palette::dark().token(name);
        auto l = palette::light().token(name);
        ASSERT_TRUE(d && l) << name;
        ASSERT_EQ(d->kind, l->kind) << name;
        switch (d->kind) {
        case TokenValue::Kind::Color:
            ++colours;
            // The comparison adds 0 or 1.
            changed_colours += d->color != l->color;
            break;
        case TokenValue::Kind::Gradient: changed_other += *d->gradient != *l->gradient; break;
        case TokenValue::Kind::Shadow: changed_other += *d->shadow != *l->shadow; break;
        case TokenValue::Kind::Text: changed_other += *d->text != *l->text; break;
        case TokenValue::Kind::Easing: changed_other += d->easing != l->easing; break;
        }
    }
    EXPECT_EQ(colours, 42);
    // In 13 rows of kColours the dark and light values are the same (the accent, status and glow
    // colours and text-on-accent), leaving 42 − 13 = 29.
    EXPECT_EQ(changed_colours, 29);
    EXPECT_EQ(changed_other, 3 + 4 + 1);  // the shadows, the gradients and "glow-alpha"
}

TEST(Palette, BuiltOnceAndSharedBetweenThreads) {
    const Palette* seen[2] = {};
    // The two threads may race to build the light palette first; both must see one address, the
    // same one the main thread gets afterwards.
    std::thread a([&] { seen[0] = &palette::light(); });
    std::thread b([&] { seen[1] = &palette::light(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &palette::light());
    EXPECT_EQ(&palette::dark(), &palette::dark());
}

}  // namespace
}  // namespace ft::ds
