// Effect groups: what reaches the drawing layer (trace) and what lands in the pixels.
#include <gtest/gtest.h>

#include "paint/fixture.h"

namespace ft::ds {
namespace {

using testing::PixelPainter;
using testing::TracePainter;

const std::vector<ColorStop> kGlow = {{Color::hex(0xFFE2B8), 0}, {Color::hex(0xB8480F, 0), 0.8f}};

std::string draw_image(const TracePainter& t) {
    auto images = t.calls({"DrawImage"});
    return images.size() == 1 ? images[0] : "";
}

TEST(Effects, ShadowOffsetIsRoundedButAnOffsetGroupMovesByFractions) {
    TracePainter shadow;
    shadow.p.begin_effect({0, 0, 20, 20});
    shadow.p.fill_solid({0, 0, 20, 20}, Color::hex(0xFFFFFF));
    shadow.p.end_effect(GroupEffect::shadow(0.4f, 2.6f, 3, Color::hex(0x000000, 0.5f)), 1.0f);
    EXPECT_EQ(draw_image(shadow),
              "DrawImage(Composite(in=2DAffineTransform(2=[1,0,0,1,0,3] in=Shadow(0=3 1=(0,0,0,0.5) 2=2 "
              "in=commandlist)),commandlist) linear source-over)");

    TracePainter offset(2.0f);
    offset.p.begin_effect({0, 0, 20, 20});
    offset.p.fill_solid({0, 0, 20, 20}, Color::hex(0xFFFFFF));
    offset.p.end_effect(GroupEffect::offset(0.4f, 0), 0.7f);
    EXPECT_EQ(draw_image(offset),
              "DrawImage(ColorMatrix(0=[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,0.7,0,0,0,0] 1=1 2=1 "
              "in=2DAffineTransform(0=1 2=[1,0,0,1,0.8,0] in=commandlist)) linear source-over)");
}

TEST(Effects, OffsetGroupMovesPixelsByAFraction) {
    PixelPainter t(20, 10);
    t.p.begin_effect({0, 0, 20, 10});
    t.p.fill_solid({5, 0, 5, 10}, Color::hex(0xFFFFFF));
    t.p.end_effect(GroupEffect::offset(0.4f, 0), 1.0f);
    const d2d::Surface& px = t.finish();
    EXPECT_EQ(px.pixel(4, 5), 0u);
    EXPECT_NEAR(static_cast<int>(px.pixel(5, 5) >> 24), 153, 2);  // 60 % of the first column
    EXPECT_EQ(px.pixel(7, 5) >> 24, 255u);
    EXPECT_NEAR(static_cast<int>(px.pixel(10, 5) >> 24), 102, 2);  // 40 % spills into the next
}

TEST(Effects, NestedGroupsUseSeparatePooledContexts) {
    TracePainter t;
    const std::uint64_t surface = t.p.context->id();
    t.p.begin_effect({0, 0, 50, 50});
    t.p.fill_solid({0, 0, 10, 10}, Color::hex(1));
    t.p.begin_effect({10, 10, 20, 20});
    t.p.fill_solid({10, 10, 10, 10}, Color::hex(2));
    EXPECT_EQ(t.p.context, t.p.context_pool.at(1));
    t.p.end_effect(GroupEffect::blur_by(2), 1.0f);
    EXPECT_EQ(t.p.context, t.p.context_pool.at(0));
    t.p.end_effect(GroupEffect::none(), 1.0f);
    EXPECT_EQ(t.p.context, t.p.own_context);
    EXPECT_EQ(t.p.target, t.p.own_context);

    std::vector<std::uint64_t> fills;
    for (const d2d::TraceCall& c : t.settings.trace().calls())
        if (c.text.starts_with("FillRectangle") || c.text.starts_with("DrawImage")) fills.push_back(c.object);
    const std::uint64_t outer = t.p.context_pool[0]->id(), inner = t.p.context_pool[1]->id();
    // Outer fill, inner fill, the inner group drawn into the outer one, the outer onto the surface.
    EXPECT_EQ(fills, (std::vector<std::uint64_t>{outer, inner, outer, surface}));
    EXPECT_EQ(t.calls({"PushAxisAlignedClip"}),
              (std::vector<std::string>{"PushAxisAlignedClip(0,0,50,50 aliased)",
                                        "PushAxisAlignedClip(10,10,30,30 aliased)"}));

    // A second frame reuses the pool.
    t.p.begin_effect({0, 0, 5, 5});
    t.p.end_effect(GroupEffect::none(), 1.0f);
    EXPECT_EQ(t.p.context_pool.size(), 2u);
}

TEST(Effects, RadialGlowDirectBlurredOrNothing) {
    TracePainter none;
    none.p.radial_glow({0, 0, 100, 50}, 0.55f, kGlow, 60, 0);
    EXPECT_TRUE(none.calls().empty());

    TracePainter direct;
    direct.p.radial_glow({0, 0, 100, 50}, 0.55f, kGlow, 0, 1.5f);
    EXPECT_TRUE(direct.calls({"CreateCommandList"}).empty());
    ASSERT_EQ(direct.calls({"FillEllipse"}).size(), 1u);
    EXPECT_EQ(direct.calls({"FillEllipse"})[0].substr(0, 22), "FillEllipse(50,25 r=50");  // opacity capped at 1

    TracePainter blurred(1.5f);
    blurred.p.radial_glow({0, 0, 100, 50}, 0.55f, kGlow, 60, 0.18f);
    const auto ellipse = blurred.calls({"FillEllipse"});
    ASSERT_EQ(ellipse.size(), 1u);
    EXPECT_EQ(ellipse[0].find("opacity"), std::string::npos) << ellipse[0];  // full strength inside
    const std::string image = draw_image(blurred);
    EXPECT_NE(image.find("GaussianBlur(0=90 1=2 2=0"), std::string::npos) << image;
    EXPECT_NE(image.find("0,0,0,0.18,"), std::string::npos) << image;

    TracePainter zero;
    zero.p.radial_glow({0, 0, 0.2f, 50}, 0.5f, kGlow, 0, 1);
    EXPECT_TRUE(zero.draws().empty());
}

TEST(Effects, EndWithoutBeginAndFailedGroups) {
    TracePainter t;
    t.p.end_effect(GroupEffect::blur_by(3), 1.0f);
    EXPECT_TRUE(t.calls().empty());

    // A group that cannot be opened draws its content unaffected.
    d2d::inject("CreateCommandList", d2d::E_OUTOFMEMORY);
    t.p.begin_effect({0, 0, 10, 10});
    t.p.fill_solid({0, 0, 10, 10}, Color::hex(0xFF));
    t.p.end_effect(GroupEffect::blur_by(3), 1.0f);
    EXPECT_EQ(t.calls({"FillRectangle", "DrawImage"}).size(), 1u);
    EXPECT_EQ(t.settings.trace().calls().back().object, t.p.own_context->id());

    // A chain that cannot be built draws nothing for the group.
    t.clear();
    d2d::inject("CreateEffect", d2d::E_OUTOFMEMORY);
    t.p.begin_effect({0, 0, 10, 10});
    t.p.fill_solid({0, 0, 10, 10}, Color::hex(0xFF));
    t.p.end_effect(GroupEffect::blur_by(3), 1.0f);
    EXPECT_TRUE(t.calls({"DrawImage"}).empty());
    EXPECT_EQ(t.p.context, t.p.own_context);
    EXPECT_TRUE(t.p.effect_stack.empty());
}

TEST(Effects, ZeroOpacityGroupLeavesNoPixels) {
    PixelPainter t(20, 20);
    t.p.begin_effect({0, 0, 20, 20});
    t.p.fill_solid({0, 0, 20, 20}, Color::hex(0xFFFFFF));
    t.p.end_effect(GroupEffect::none(), 0.0f);
    const d2d::Surface& px = t.finish();
    EXPECT_EQ(px.pixel(10, 10), 0u);
}

TEST(Effects, BlurSpreadsBeyondTheGroupRectangle) {
    PixelPainter t(60, 60);
    t.p.begin_effect({20, 20, 20, 20});
    t.p.fill_solid({0, 0, 60, 60}, Color::hex(0xFFFFFF));  // clipped to the group
    t.p.end_effect(GroupEffect::blur_by(4), 1.0f);
    const d2d::Surface& px = t.finish();
    EXPECT_GT(px.pixel(30, 30) >> 24, 250u);
    EXPECT_GT(px.pixel(17, 30) >> 24, 10u);  // blurred outward
    EXPECT_EQ(px.pixel(5, 30), 0u);  // but not the unclipped fill
}

// A group whose picture, spread by its effect, lies wholly outside the clips, masks and enclosing
// groups costs no effect work: no command list, no effect, no DrawImage. One that reaches in by a
// pixel is drawn. Scale 1.5; the clip is (0, 0)–(75, 75) device pixels.
TEST(Effects, GroupsThatCannotReachTheClipDoNoEffectWork) {
    struct Case {
        const char* name;
        void (*draw)(Painter&);
        bool drawn;
    };
    const Case cases[] = {
        // Blur 8 reaches 36 px: from 120 px to 84, short of 75; from 105 px to 69, inside.
        {"glow beyond its blur",
         [](Painter& p) {
             p.radial_glow({80, 0, 40, 40}, 0.5f, kGlow, 8, 1);
         },
         false},
        {"glow within its blur",
         [](Painter& p) {
             p.radial_glow({70, 0, 40, 40}, 0.5f, kGlow, 8, 1);
         },
         true},
        // A shadow reaches by its blur (9 px) and its offset (30 px): from 90 px up to 51.
        {"shadow moved into the clip",
         [](Painter& p) {
             p.begin_effect({10, 60, 10, 10});
             p.fill_solid({10, 60, 10, 10}, Color::hex(0xFFFFFF));
             p.end_effect(GroupEffect::shadow(0, -20, 2, Color::hex(0x000000, 0.5f)), 1.0f);
         },
         true},
        {"shadow further away",
         [](Painter& p) {
             p.begin_effect({10, 100, 10, 10});
             p.fill_solid({10, 100, 10, 10}, Color::hex(0xFFFFFF));
             p.end_effect(GroupEffect::shadow(0, 20, 2, Color::hex(0x000000, 0.5f)), 1.0f);
         },
         false},
        {"glow outside a rounded mask",
         [](Painter& p) {
             p.push_layer({MaskKind::Rectangle, {0, 0, 20, 20}, 8}, 1.0f);
             p.radial_glow({30, 0, 20, 20}, 0.5f, kGlow, 2, 1);
             p.pop_layer();
         },
         false},
    };
    for (const Case& c : cases) {
        TracePainter t(1.5f);
        t.p.push_clip({0, 0, 50, 50});
        c.draw(t.p);
        t.p.pop_clip();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.calls({"DrawImage"}).size(), c.drawn ? 1u : 0u);
        if (!c.drawn && std::string_view(c.name).starts_with("glow")) {
            EXPECT_TRUE(t.calls({"CreateCommandList", "CreateEffect"}).empty());
        }
        EXPECT_TRUE(t.p.effect_stack.empty());
        EXPECT_EQ(t.p.context, t.p.own_context);
    }

    // Inside a group, a glow beyond the group's rectangle is skipped; the group itself is drawn.
    TracePainter nested(1.5f);
    nested.p.begin_effect({0, 0, 20, 20});
    nested.p.fill_solid({0, 0, 20, 20}, Color::hex(0xFFFFFF));
    nested.p.radial_glow({40, 0, 10, 10}, 0.5f, kGlow, 1, 1);
    nested.p.end_effect(GroupEffect::blur_by(2), 1.0f);
    EXPECT_EQ(nested.calls({"CreateCommandList"}).size(), 1u);
    EXPECT_EQ(nested.calls({"DrawImage"}).size(), 1u);
}

// A glow and a shadow group cut by a clip give, inside it, the pixels they give uncut.
TEST(Effects, AClippedGroupHasTheUnclippedPixelsInsideTheClip) {
    const auto draw = [](Painter& p) {
        p.radial_glow({10, 10, 50, 30}, 0.5f, kGlow, 8, 0.8f);
        p.begin_effect({40, 20, 20, 14});
        p.fill_rect({40, 20, 20, 14}, 4, Paint::solid(Color::hex(0x3060C0)));
        p.end_effect(GroupEffect::shadow(1, 3, 3, Color::hex(0x000000, 0.6f)), 1.0f);
    };
    const Rect clip{30.4f, 20, 25, 30};  // (45.6, 30)–(83.1, 75) at scale 1.5
    PixelPainter whole(80, 60, 1.5f);
    draw(whole.p);
    PixelPainter cut(80, 60, 1.5f);
    cut.p.push_clip(clip);
    draw(cut.p);
    cut.p.pop_clip();
    const d2d::Surface& a = whole.finish();
    const d2d::Surface& b = cut.finish();
    int inside = 0, differing = 0;
    for (int y = 30; y < 75; ++y)
        for (int x = 46; x < 83; ++x) {
            differing += a.pixel(x, y) != b.pixel(x, y);
            inside += a.pixel(x, y) != 0;
        }
    EXPECT_GT(inside, 1000);  // the glow and the shadow both reach in
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(b.pixel(20, 20), 0u);  // nothing outside the clip
    EXPECT_NE(a.pixel(20, 20), 0u);
}

}  // namespace
}  // namespace ft::ds
