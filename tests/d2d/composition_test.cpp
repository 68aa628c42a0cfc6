// The composition side of the drawing layer: surfaces handing out update rectangles at atlas
// offsets, virtual surfaces in bands, the visual tree's z order, offsets and rounded clips as
// Commit composes them, and failures on demand.
#include <gtest/gtest.h>

#include <functional>

#include "plat/d2d/device.h"

namespace ft::d2d {
namespace {

struct Comp {
    // settings is declared before dev, so it is constructed first and destroyed last.
    ScopedSettings settings{Backend::Pixels};
    CompositionDevice dev{std::make_shared<Device>(Backend::Pixels, nullptr)};

    // Fills `rect` of the surface with an opaque colour through one draw.
    static void fill(CompositionSurface& s, RectL rect, ColorF colour) {
        std::shared_ptr<DeviceContext> dc;
        PointL off;
        ASSERT_EQ(s.BeginDraw(&rect, &dc, &off), S_OK);
        // BeginDraw says where the update rectangle sits in the context, so the fill is placed at
        // that offset with the rectangle's size, and callers can pass surface coordinates.
        const RectF r{static_cast<float>(off.x), static_cast<float>(off.y),
                      static_cast<float>(off.x + rect.right - rect.left),
                      static_cast<float>(off.y + rect.bottom - rect.top)};
        dc->FillRectangle(r, Brush::solid(colour));
        ASSERT_EQ(s.EndDraw(), S_OK);
    }
};

// Colours are float RGBA. Pixels read back as 0xAARRGGBB, so RED is 0xFFFF0000 and BLUE is
// 0xFF0000FF.
constexpr ColorF RED{1, 0, 0, 1}, BLUE{0, 0, 1, 1}, GREEN{0, 1, 0, 1};

TEST(Composition, UpdateRectanglesLandWhereAskedWhateverTheAtlasOffset) {
    Comp c;
    // The first surface hands out its rectangles inside an atlas, the second at the origin.
    for (int i = 0; i < 2; ++i) {
        auto s = c.dev.CreateSurface(40, 30, DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Premultiplied).value();
        std::shared_ptr<DeviceContext> dc;
        PointL off;
        const RectL update{10, 5, 20, 15};
        ASSERT_EQ(s->BeginDraw(&update, &dc, &off), S_OK);
        EXPECT_EQ(off == PointL{}, i == 1) << i;
        // Drawing over the whole context stays inside the update rectangle.
        dc->FillRectangle({-100, -100, 100, 100}, Brush::solid(RED));
        ASSERT_EQ(s->EndDraw(), S_OK);
        EXPECT_EQ(s->pixel(10, 5), 0xFFFF0000u);
        EXPECT_EQ(s->pixel(19, 14), 0xFFFF0000u);
        EXPECT_EQ(s->pixel(9, 5), 0u);
        EXPECT_EQ(s->pixel(20, 14), 0u);
        // A later partial draw keeps what it does not cover.
        Comp::fill(*s, {15, 5, 20, 15}, BLUE);
        EXPECT_EQ(s->pixel(10, 5), 0xFFFF0000u);
        EXPECT_EQ(s->pixel(15, 5), 0xFF0000FFu);
    }
}

TEST(Composition, DrawingStateIsChecked) {
    Comp c;
    auto s = c.dev.CreateSurface(10, 10, DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Ignore).value();
    std::shared_ptr<DeviceContext> dc;
    PointL off;
    // EndDraw with no open draw fails. Right = 11 on a 10-wide surface is rejected, a null
    // rectangle means the whole surface, and a second BeginDraw while one is open fails.
    EXPECT_EQ(s->EndDraw(), DCOMPOSITION_ERROR_SURFACE_NOT_BEING_RENDERED);
    const RectL outside{5, 5, 11, 10};
    EXPECT_EQ(s->BeginDraw(&outside, &dc, &off), E_INVALIDARG);
    ASSERT_EQ(s->BeginDraw(nullptr, &dc, &off), S_OK);
    EXPECT_EQ(s->BeginDraw(nullptr, &dc, &off), DCOMPOSITION_ERROR_SURFACE_BEING_RENDERED);
    EXPECT_EQ(s->EndDraw(), S_OK);
}

TEST(Composition, AddVisualPlacesChildrenByInsertAboveAndReference) {
    Comp c;
    auto root = c.dev.CreateVisual().value();
    auto a = c.dev.CreateVisual().value(), b = c.dev.CreateVisual().value(), d = c.dev.CreateVisual().value(),
         e = c.dev.CreateVisual().value();
    ASSERT_EQ(root->AddVisual(a, true, nullptr), S_OK);  // [a]
    ASSERT_EQ(root->AddVisual(b, false, nullptr), S_OK);  // beneath all: [b a]
    ASSERT_EQ(root->AddVisual(d, true, b), S_OK);  // right above b: [b d a]
    ASSERT_EQ(root->AddVisual(e, false, b), S_OK);  // right below b: [e b d a]
    EXPECT_EQ(root->children(), (std::vector<VisualRef>{e, b, d, a}));
    // Adding a visual that already has a parent is refused. Removing a child that is no longer
    // there fails, and the order of the rest stays the same.
    EXPECT_EQ(root->AddVisual(a, true, nullptr), E_INVALIDARG) << "a visual has one parent";
    ASSERT_EQ(root->RemoveVisual(b), S_OK);
    EXPECT_EQ(root->RemoveVisual(b), E_INVALIDARG);
    EXPECT_EQ(root->children(), (std::vector<VisualRef>{e, d, a}));
}

TEST(Composition, ComposesZOrderOffsetsAndRoundedClips) {
    Comp c;
    auto target = std::make_shared<CompositionTarget>(1, true);
    auto root = c.dev.CreateVisual().value();
    auto back = c.dev.CreateSurface(60, 40, DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Ignore).value();
    Comp::fill(*back, {0, 0, 60, 40}, RED);
    ASSERT_EQ(root->SetContent(back), S_OK);
    // A child 20 x 20 at (30, 10) in green, clipped to 20 x 20 with a bottom-right radius of 8.
    auto child = c.dev.CreateVisual().value();
    auto front = c.dev.CreateSurface(20, 20, DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Premultiplied).value();
    Comp::fill(*front, {0, 0, 20, 20}, GREEN);
    ASSERT_EQ(child->SetContent(front), S_OK);
    ASSERT_EQ(child->SetOffsetX(30), S_OK);
    ASSERT_EQ(child->SetOffsetY(10), S_OK);
    auto clip = c.dev.CreateRectangleClip().value();
    // A pointer to each member function lets one loop set both left and top to 0.
    for (auto set : {&RectangleClip::SetLeft, &RectangleClip::SetTop}) ASSERT_EQ(((*clip).*set)(0), S_OK);
    ASSERT_EQ(clip->SetRight(20), S_OK);
    ASSERT_EQ(clip->SetBottom(20), S_OK);
    ASSERT_EQ(clip->SetBottomRightRadiusX(8), S_OK);
    ASSERT_EQ(clip->SetBottomRightRadiusY(8), S_OK);
    ASSERT_EQ(child->SetClip(clip), S_OK);
    ASSERT_EQ(root->AddVisual(child, true, nullptr), S_OK);
    ASSERT_EQ(target->SetRoot(root), S_OK);

    // compose_target returns 70 x 50 pixels row by row, hence y * 70 + x. The child covers x 30 to
    // 49 and y 10 to 29, and (65, 45) lies beyond the 60 x 40 background.
    const auto rows = compose_target(*target, 70, 50);
    auto at = [&](int x, int y) { return rows[static_cast<std::size_t>(y * 70 + x)]; };
    EXPECT_EQ(at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(at(30, 10), 0xFF00FF00u);
    EXPECT_EQ(at(30, 29), 0xFF00FF00u) << "the bottom-left corner is square";
    // (49, 29) is the child's bottom-right pixel, inside the radius-8 corner, so the red
    // background shows through.
    EXPECT_EQ(at(49, 29), 0xFFFF0000u) << "the bottom-right corner is rounded away";
    EXPECT_EQ(at(65, 45), 0u) << "outside every visual";
}

TEST(Composition, VirtualSurfacesKeepBandsThatTrimAndResizeGiveBack) {
    Comp c;
    auto v = c.dev.CreateVirtualSurface(50, 2000, DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Ignore).value();
    EXPECT_EQ(v->band_count(), 0u) << "nothing is held before it is drawn";
    Comp::fill(*v, {0, 10, 50, 20}, RED);
    Comp::fill(*v, {0, 800, 50, 840}, BLUE);
    EXPECT_EQ(v->band_count(), 2u);
    // The mask compares only the colour bytes and leaves alpha unchecked.
    EXPECT_EQ(v->pixel(3, 839) & 0xFFFFFF, 0x0000FFu);
    const RectL keep{0, 780, 50, 1000};
    // Trim keeps only the bands that meet the given rectangles: 780 to 1000 keeps the band at 800
    // and drops the one at 10, whose pixels then read 0.
    ASSERT_EQ(v->Trim({&keep, 1}), S_OK);
    EXPECT_EQ(v->band_count(), 1u);
    EXPECT_EQ(v->pixel(3, 15), 0u);
    EXPECT_EQ(v->pixel(3, 820) & 0xFFFFFF, 0x0000FFu);
    ASSERT_EQ(v->Resize(50, 900), S_OK);
    EXPECT_EQ(v->pixel(3, 820) & 0xFFFFFF, 0x0000FFu) << "rows that still fit are kept";
    // At height 700 the band at rows 800 to 840 no longer fits, so none is held.
    ASSERT_EQ(v->Resize(50, 700), S_OK);
    EXPECT_EQ(v->band_count(), 0u);
    auto plain = c.dev.CreateSurface(5, 5, DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Ignore).value();
    EXPECT_EQ(plain->Resize(6, 6), D2DERR_WRONG_STATE) << "only a virtual surface resizes";
}

TEST(Composition, EveryCallFailsOnDemandWithItsCode) {
    Comp c;
    auto visual = c.dev.CreateVisual().value();
    auto surface = c.dev.CreateSurface(4, 4, DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Ignore).value();
    auto clip = c.dev.CreateRectangleClip().value();
    CompositionTarget target(1, true);
    std::shared_ptr<DeviceContext> dc;
    PointL off;
    // Surface calls are keyed by interface-qualified names, while visual, clip, target and device
    // calls use bare names.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"SetContent", [&] { return visual->SetContent(surface); }},
        {"SetOffsetX", [&] { return visual->SetOffsetX(1); }},
        {"SetOffsetY", [&] { return visual->SetOffsetY(1); }},
        {"SetClip", [&] { return visual->SetClip(clip); }},
        {"SetBottomLeftRadiusX", [&] { return clip->SetBottomLeftRadiusX(2); }},
        {"SetRoot", [&] { return target.SetRoot(visual); }},
        {"IDCompositionSurface::BeginDraw", [&] { return surface->BeginDraw(nullptr, &dc, &off); }},
        {"Commit", [&] { return c.dev.Commit(); }},
    };
    // Each call runs twice: the first takes the injected code, and the second proves the injection
    // lasts for one call only.
    for (const auto& [name, call] : calls) {
        inject(name, 0x887A0005);
        EXPECT_EQ(call(), 0x887A0005u) << name;
        EXPECT_EQ(call(), S_OK) << name << " fails once";
    }
    inject("CreateVirtualSurface", 0x887A0007);
    // A failing factory call reports the injected code through the result's error instead of a
    // value.
    auto made = c.dev.CreateVirtualSurface(4, 4, DxgiFormat::B8G8R8A8_UNORM, AlphaMode::Ignore);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().hresult_code(), 0x887A0007u);
    inject("IDCompositionSurface::EndDraw", E_FAIL);
    EXPECT_EQ(surface->EndDraw(), E_FAIL);
    EXPECT_FALSE(surface->drawing()) << "a failed EndDraw still ends the draw";
}

}  // namespace
}  // namespace ft::d2d
