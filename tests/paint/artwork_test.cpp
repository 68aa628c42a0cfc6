// The kit's artwork: the embedded documents in their forms, the cache key of a drawn document
// (device size in, tint alpha out), "currentColor" tinting, stretching to the box, parse failures,
// the size bound, the mono mark shared with the app mark, the figure's square and floor light,
// and what record mode fingerprints.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/ui/ds/paint/artwork.h"
#include "core/ui/ds/paint/svg_doc.h"
#include "fixture.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// Test documents live in static storage: a document's address is its identity in the cache.
constexpr std::string_view kHalfRed =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10" width="10" height="10">)"
    R"(<rect x="0" y="0" width="5" height="10" fill="#ff0000"/></svg>)";
constexpr std::string_view kTinted =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4" width="4" height="4">)"
    R"(<rect width="4" height="4" fill="currentColor"/></svg>)";
constexpr std::string_view kBroken = R"(<svg xmlns="http://www.w3.org/2000/svg"><rect></svg>)";

std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The premultiplied pixel (0xAARRGGBB) of a stored entry.
std::uint32_t pixel(const BitmapEntry& e, int x, int y) { return e.bitmap->pixels().pixel(x, y); }

TEST(Artwork, DocumentsHaveTheirForms) {
    struct Case {
        std::string_view text;
        const char* view_box;
        float w, h;
        const char* root_class;  // empty: none
        std::size_t ids;
        const char* first_ids;  // the ids all begin so, or the one id
        bool label, current_color;
    };
    const Case cases[] = {
        {artwork::logo_document(LogoForm::MarkOnDark), "123.33 68.14 157.34 157.34", 157.34f, 157.34f,
         "lg lg-mark lg-dark lg-color", 21, "logo-on-dark-moorlet-", true, false},
        {artwork::logo_document(LogoForm::MarkOnLight), "123.33 68.14 157.34 157.34", 157.34f, 157.34f,
         "lg lg-mark lg-light lg-color", 21, "logo-on-light-moorlet-", true, false},
        {artwork::logo_document(LogoForm::SmallMarkOnDark), "123.33 68.14 157.34 157.34", 157.34f, 157.34f,
         "lg lg-mark lg-dark lg-color", 21, "logo-small-on-dark-moorlet-", true, false},
        {artwork::logo_document(LogoForm::SmallMarkOnLight), "123.33 68.14 157.34 157.34", 157.34f, 157.34f,
         "lg lg-mark lg-light lg-color", 21, "logo-small-on-light-moorlet-", true, false},
        {artwork::logo_document(LogoForm::PlateDark), "0 0 96 96", 96, 96, "lg lg-plate lg-plate-dark lg-color", 23,
         "logo-plate-", true, false},
        {artwork::logo_document(LogoForm::PlateLight), "0 0 96 96", 96, 96, "lg lg-plate lg-plate-light lg-color", 23,
         "logo-plate-light-", true, false},
        {artwork::logo_document(LogoForm::MonoMark), "123.33 68.14 157.34 157.34", 157.34f, 157.34f, "lg lg-mono", 1,
         "logo-mono-mask", true, true},
        {artwork::logo_document(LogoForm::LockupOnDark), "0 0 805.2 117.6", 805.2f, 117.6f, "", 21,
         "lockup-on-dark-moorlet-", true, false},
        {artwork::logo_document(LogoForm::LockupOnLight), "0 0 805.2 117.6", 805.2f, 117.6f, "", 21,
         "lockup-on-light-moorlet-", true, false},
        {artwork::mono_lockup(), "0 0 805.2 117.6", 805.2f, 117.6f, "", 1, "lockup-mono-mask", true, true},
        {artwork::figure(), "0 0 400 400", 400, 400, "", 58, "moorlet-", false, false},
    };
    const std::regex root(R"(^<svg ([^>]*)>)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_ids);
        ASSERT_FALSE(c.text.empty());
        std::cmatch m;
        ASSERT_TRUE(std::regex_search(c.text.data(), c.text.data() + c.text.size(), m, root));
        const std::string attrs = m[1];
        EXPECT_NE(attrs.find(std::string("viewBox=\"") + c.view_box + "\""), std::string::npos) << attrs;
        EXPECT_EQ(attrs.find("class=\"") == std::string::npos, std::string_view(c.root_class).empty()) << attrs;
        if (*c.root_class) {
            EXPECT_NE(attrs.find(std::string("class=\"") + c.root_class + "\""), std::string::npos);
        }
        EXPECT_EQ(attrs.find("aria-label=\"") != std::string::npos, c.label) << attrs;
        EXPECT_EQ(count(c.text, "<title>"), 1u);
        EXPECT_EQ(count(c.text, " id=\""), c.ids);
        EXPECT_EQ(count(c.text, std::string(" id=\"") + c.first_ids), c.ids);
        EXPECT_EQ(count(c.text, "currentColor") > 0, c.current_color);
        auto doc = svg_doc::parse(c.text, svg_doc::default_options());
        ASSERT_TRUE(doc.ok()) << doc.error().text();
        EXPECT_FLOAT_EQ(doc->width(), c.w);
        EXPECT_FLOAT_EQ(doc->height(), c.h);
    }
    // Plates carry their plate and its rim besides the mark.
    EXPECT_EQ(count(artwork::logo_document(LogoForm::PlateDark), " id=\"logo-plate-pl\""), 1u);
    EXPECT_EQ(count(artwork::logo_document(LogoForm::PlateDark), " id=\"logo-plate-plr\""), 1u);
    EXPECT_EQ(count(artwork::logo_document(LogoForm::PlateDark), " id=\"logo-plate-moorlet-"), 21u);
    for (const char* id : {"moorlet-shadow", "moorlet-leg-far", "moorlet-body", "moorlet-torso", "moorlet-coat"})
        EXPECT_EQ(count(artwork::figure(), std::string(" id=\"") + id + "\""), 1u) << id;
    EXPECT_TRUE(artwork::logo_document(static_cast<LogoForm>(9)).empty());
}

TEST(Artwork, CurrentColorBecomesLowerCaseHex) {
    std::string storage;
    EXPECT_EQ(artwork::tinted("a currentColor b currentColor", Color{1.0f, 0x12, 0xAB, 0x05}, storage),
              "a #12ab05 b #12ab05");
    EXPECT_EQ(artwork::tinted("fill=\"currentColor\"", Color::hex(0x000000, 1.0f), storage), "fill=\"#000000\"");
    // Without the keyword the text itself is parsed, not a copy.
    const std::string_view plain = "<svg/>";
    EXPECT_EQ(artwork::tinted(plain, Color{1, 1, 2, 3}, storage).data(), plain.data());
    const std::string_view mono = artwork::mono_mark();
    const std::string_view out = artwork::tinted(mono, Color{1.0f, 0x12, 0xAB, 0x05}, storage);
    EXPECT_EQ(count(out, "currentColor"), 0u);
    EXPECT_EQ(count(out, "#12ab05"), count(mono, "currentColor"));

    // And the parsed document paints in exactly that colour.
    TracePainter tp;
    tp.p.paint_svg(kTinted, {0, 0, 4, 4}, Color{0.25f, 0x12, 0xAB, 0x05});
    ASSERT_EQ(tp.p.bitmap_cache.size(), 1u);
    EXPECT_EQ(pixel(tp.p.bitmap_cache.begin()->second, 2, 2), 0xff12ab05u);
}

TEST(Artwork, KeyHoldsDeviceSizeNotTintAlpha) {
    TracePainter tp;
    tp.p.paint_svg(kHalfRed, {0, 0, 24, 24}, Color{1.0f, 9, 9, 9});
    tp.p.paint_svg(kHalfRed, {0, 0, 24, 24}, Color{0.5f, 9, 9, 9});
    EXPECT_EQ(tp.p.bitmap_cache.size(), 1u);
    tp.p.paint_svg(kHalfRed, {0, 0, 32, 32}, Color{1.0f, 9, 9, 9});
    EXPECT_EQ(tp.p.bitmap_cache.size(), 2u);
    tp.p.paint_svg(kHalfRed, {0, 0, 32, 32}, Color{1.0f, 9, 9, 10});
    EXPECT_EQ(tp.p.bitmap_cache.size(), 3u);
    // The second 24 × 24 draw was a cache hit: three bitmaps made, four drawn pixel for pixel.
    EXPECT_EQ(tp.calls({"CreateBitmap"}).size(), 3u);
    EXPECT_EQ(tp.calls({"DrawBitmap"}),
              (std::vector<std::string>{"DrawBitmap(bitmap(24x24) dest=0,0,24,24 opacity=1 nearest)",
                                        "DrawBitmap(bitmap(24x24) dest=0,0,24,24 opacity=1 nearest)",
                                        "DrawBitmap(bitmap(32x32) dest=0,0,32,32 opacity=1 nearest)",
                                        "DrawBitmap(bitmap(32x32) dest=0,0,32,32 opacity=1 nearest)"}));
}

TEST(Artwork, DocumentIsStretchedToItsDeviceBox) {
    // At scale 1.5 the box (10.2, 4, 26.8, 6) spans device x 15.3 .. 55.5 and y 6 .. 15: placed at
    // the snapped corner (15, 6), 40 × 9 pixels, the square document squeezed into them.
    TracePainter tp(1.5f);
    tp.p.paint_svg(kHalfRed, {10.2f, 4, 26.8f, 6}, Color::hex(0));
    EXPECT_EQ(tp.calls({"CreateBitmap", "DrawBitmap", "SetTransform"}),
              (std::vector<std::string>{"CreateBitmap(40x9 format=87 alpha=1 options=0)", "SetTransform(1,0,0,1,0,0)",
                                        "DrawBitmap(bitmap(40x9) dest=15,6,55,15 opacity=1 nearest)",
                                        "SetTransform(1.5,0,0,1.5,0,0)"}));
    ASSERT_EQ(tp.p.bitmap_cache.size(), 1u);
    const BitmapEntry& e = tp.p.bitmap_cache.begin()->second;
    for (int y : {0, 4, 8}) {
        EXPECT_EQ(pixel(e, 0, y), 0xffff0000u);
        EXPECT_EQ(pixel(e, 19, y), 0xffff0000u);  // the left half of the document is the left 20 pixels
        EXPECT_EQ(pixel(e, 20, y), 0u);
        EXPECT_EQ(pixel(e, 39, y), 0u);
    }
}

TEST(Artwork, NothingDrawnOrStoredWithoutAPicture) {
    struct Case {
        const char* why;
        std::string_view doc;
        Rect r;
    };
    const Case cases[] = {
        {"parse failure", kBroken, {0, 0, 20, 20}},
        {"not a document", "hello", {0, 0, 20, 20}},
        {"width rounds to 0", kHalfRed, {3, 0, 0.4f, 20}},
        {"negative height", kHalfRed, {0, 0, 20, -5}},
        {"side above 16,384 pixels", kHalfRed, {0, 0, 16385, 1}},
        {"more than 0x6000000 bytes", kHalfRed, {0, 0, 8000, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TracePainter tp;
        tp.p.paint_svg(c.doc, c.r, Color::hex(0));
        tp.p.paint_svg(c.doc, c.r, Color::hex(0));  // and the next frame tries again, still nothing
        EXPECT_TRUE(tp.p.bitmap_cache.empty());
        EXPECT_TRUE(tp.calls({"CreateBitmap", "DrawBitmap"}).empty());
    }
}

TEST(Artwork, AppMarkAndMonoMarkShareEntries) {
    TracePainter tp;
    tp.p.app_mark({0, 0, 24, 24}, Color::hex(0x000000, 0.6f));
    tp.p.logo(LogoForm::MonoMark, {0, 0, 24, 24});
    EXPECT_EQ(tp.p.bitmap_cache.size(), 1u);
    EXPECT_EQ(tp.calls({"CreateBitmap"}).size(), 1u);
    EXPECT_EQ(tp.calls({"DrawBitmap"}).size(), 2u);
    // A colour form is a document of its own.
    tp.p.logo(LogoForm::MarkOnDark, {0, 0, 24, 24});
    EXPECT_EQ(tp.p.bitmap_cache.size(), 2u);
    // In a system colour the mark is a new entry whose ink is that colour.
    tp.p.app_mark({0, 0, 24, 24}, Color::hex(0xFFFF00));
    EXPECT_EQ(tp.p.bitmap_cache.size(), 3u);
}

TEST(Artwork, FigureStandsOnTheBottomOfItsSquareOverTheFloorLight) {
    const Color colour = Color::hex(0x3FA45B, 1.0f);
    TracePainter got;
    got.p.figure({10, 20, 300, 200}, 240, colour, 0.8f, false);
    // The same calls as the floor light (120 × 26.67 units, centred on the square's bottom edge)
    // followed by the figure document in the 200 × 200 square 50 units from the left.
    TracePainter want;
    const ColorStop stops[] = {{Color{0.36f, colour.r, colour.g, colour.b}, 0},
                               {Color{0, colour.r, colour.g, colour.b}, 0.70710677f}};
    want.p.radial({60 + 100 - 60, 20 + 200 - 26.666666f / 2, 120, 26.666666f}, stops, 0, 0.8f);
    want.p.paint_svg(artwork::figure(), {60, 20, 200, 200}, Color::hex(0));
    EXPECT_EQ(got.calls(), want.calls());
    EXPECT_EQ(got.calls({"DrawBitmap"}),
              std::vector<std::string>{"DrawBitmap(bitmap(200x200) dest=60,20,260,220 opacity=1 nearest)"});
    EXPECT_GT(got.draws().size(), 1u);

    // Without a floor (or with no_floor) only the figure is drawn; a floor wider than the square
    // is held to it.
    TracePainter bare;
    bare.p.figure({10, 20, 300, 200}, 240, colour, 0.8f, true);
    EXPECT_EQ(bare.draws(), got.calls({"DrawBitmap"}));
    TracePainter wide, held;
    wide.p.figure({0, 0, 100, 100}, 1000, colour, 1, false);
    held.p.radial({0, 100 - 100 / 4.5f / 2, 100, 100 / 4.5f}, stops, 0, 1);
    held.p.paint_svg(artwork::figure(), {0, 0, 100, 100}, Color::hex(0));
    EXPECT_EQ(wide.calls(), held.calls());
}

TEST(Artwork, RecordModeOnlyFingerprints) {
    // Each operation's hash after drawing into a fresh record.
    const auto hash_of = [](auto&& paint) {
        TracePainter tp;
        PaintRecord::begin(tp.p, {0, 0, 400, 400}, 0);
        paint(tp.p);
        const std::vector<RecordEntry> entries = PaintRecord::finish(tp.p);
        EXPECT_TRUE(tp.p.bitmap_cache.empty());
        EXPECT_TRUE(tp.calls({"CreateBitmap", "DrawBitmap", "Fill"}).empty());
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? 0 : entries[0].hash;
    };
    const Color c = Color::hex(0x102030);
    const std::uint64_t mark = hash_of([&](Painter& p) { p.app_mark({1, 2, 24, 24}, c); });
    EXPECT_NE(mark, hash_of([&](Painter& p) { p.app_mark({1, 2, 24, 24}, Color::hex(0x102030, 0.5f)); }));
    EXPECT_NE(mark, hash_of([&](Painter& p) { p.logo(LogoForm::MonoMark, {1, 2, 24, 24}); }));
    const std::uint64_t logo = hash_of([&](Painter& p) { p.logo(LogoForm::MarkOnDark, {1, 2, 24, 24}); });
    EXPECT_NE(logo, hash_of([&](Painter& p) { p.logo(LogoForm::MarkOnLight, {1, 2, 24, 24}); }));
    EXPECT_NE(logo, hash_of([&](Painter& p) { p.logo(LogoForm::MarkOnDark, {1, 2.5f, 24, 24}); }));
    const std::uint64_t fig = hash_of([&](Painter& p) { p.figure({0, 0, 300, 200}, 240, c, 1, false); });
    EXPECT_NE(fig, hash_of([&](Painter& p) { p.figure({0, 0, 300, 200}, 240, c, 1, true); }));
    EXPECT_NE(fig, hash_of([&](Painter& p) { p.figure({0, 0, 300, 200}, 200, c, 1, false); }));
    EXPECT_NE(fig, hash_of([&](Painter& p) { p.figure({0, 0, 300, 200}, 240, c, 0.5f, false); }));
}

}  // namespace
}  // namespace ft::ds
