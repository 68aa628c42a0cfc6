// The kit's kerning: GPOS pair rules on synthetic tables, the pen arithmetic on a synthetic
// font laid out for real, and the variable sans at two weights.
#include <cmath>

#include <gtest/gtest.h>

#include "core/ui/ds/kern.h"
#include "core/ui/ds/text.h"
#include "text/synthetic_font.h"

namespace ft::kern {
namespace {

using testfont::glyph;
using testfont::Lookup;

FaceKernData data_for(const testfont::Bytes& gpos) { return make_face_data(gpos, {}, {}, {}, {}); }

TEST(KernPairs, PairPosRulesOfBothFormats) {
    // Lookup 0: format 1, A·V −50 / +5 (second), and a second subtable that would give −30.
    // Lookup 1: format 2 over A and T, class 0 everywhere but "o" (class 1): [0][0] −10, [0][1] −20.
    // Lookup 2: a pair lookup outside "kern". Lookup 3: an extension holding a pair A·W −7.
    Lookup l0{2,
              {testfont::pair_pos_1({{glyph('A'), glyph('V'), -50, 5}}),
               testfont::pair_pos_1({{glyph('A'), glyph('V'), -30, 0}, {glyph('L'), glyph('T'), -40, 0}})}};
    Lookup l1{2, {testfont::pair_pos_2({glyph('A'), glyph('T')}, {}, {{glyph('o'), 1}}, 1, 2, {-10, -20})}};
    Lookup l2{2, {testfont::pair_pos_1({{glyph('A'), glyph('B'), -99, 0}})}};
    Lookup l3{9, {testfont::pair_pos_1({{glyph('A'), glyph('W'), -7, 0}})}};
    auto gpos = testfont::gpos("latn", {{"kern", {1, 0, 3}}, {"mark", {2}}}, {l0, l1, l2, l3});
    FaceKernData d = data_for(gpos);
    EXPECT_EQ(d.lookups, (std::vector<std::uint16_t>{0, 1, 3}));

    struct Case {
        char first, second;
        double a1, a2;
    } cases[] = {
        {'A', 'V', -60, 5},  // both lookups add up; only the first subtable of lookup 0
        {'L', 'T', -40, 0},  // the second subtable applies when the first has no coverage
        {'A', 'o', -20, 0},  // format 2, class (0, 1)
        {'T', 'x', -10, 0},  // format 2, class (0, 0) applies to any covered first glyph
        {'B', 'o', 0, 0},  // not covered
        {'A', 'B', -10, 0},  // the "mark" lookup is not kerning
        {'A', 'W', -17, 0},  // the extension lookup adds its pair to class (0, 0)
    };
    for (const auto& c : cases) {
        auto [a1, a2] = pair_adjustment(d, glyph(c.first), glyph(c.second));
        EXPECT_EQ(a1, c.a1) << c.first << c.second;
        EXPECT_EQ(a2, c.a2) << c.first << c.second;
    }
}

TEST(KernPairs, OnlyDefaultAndLatinScriptsCount) {
    Lookup l0{2, {testfont::pair_pos_1({{glyph('A'), glyph('V'), -50, 0}})}};
    EXPECT_TRUE(kern_lookups(testfont::gpos("cyrl", {{"kern", {0}}}, {l0})).empty());
    EXPECT_EQ(kern_lookups(testfont::gpos("DFLT", {{"kern", {0}}}, {l0})).size(), 1u);
    // Truncated or empty tables give no lookups and no adjustments, without reading outside.
    auto gpos = testfont::gpos("latn", {{"kern", {0}}}, {l0});
    for (std::size_t cut : {std::size_t(0), std::size_t(9), std::size_t(20), gpos.size() - 3}) {
        testfont::Bytes part(gpos.begin(), gpos.begin() + static_cast<std::ptrdiff_t>(cut));
        FaceKernData d = data_for(part);
        auto [a1, a2] = pair_adjustment(d, glyph('A'), glyph('V'));
        EXPECT_EQ(a1, 0.0) << cut;
        EXPECT_EQ(a2, 0.0) << cut;
    }
}

TEST(KernPairs, NormalisesAxisValuesThroughFvarAndAvar) {
    // fvar with one wght axis 100..900, default 400.
    testfont::Writer fvar;
    fvar.u16(1).u16(0).u16(16).u16(2).u16(1).u16(20).u16(0).u16(0);
    fvar.tag("wght").u32(100 << 16).u32(400 << 16).u32(900 << 16).u16(0).u16(256);
    std::vector<std::pair<std::uint32_t, float>> at650{{dwrite::make_tag('w', 'g', 'h', 't'), 650.0f}};
    std::vector<std::pair<std::uint32_t, float>> at250{{dwrite::make_tag('w', 'g', 'h', 't'), 250.0f}};
    std::vector<std::pair<std::uint32_t, float>> at2000{{dwrite::make_tag('w', 'g', 'h', 't'), 2000.0f}};
    EXPECT_EQ(normalized_coords(fvar.b, {}, at650), (std::vector<std::int16_t>{8192}));  // 0.5
    EXPECT_EQ(normalized_coords(fvar.b, {}, at250), (std::vector<std::int16_t>{-8192}));  // −0.5
    EXPECT_EQ(normalized_coords(fvar.b, {}, at2000), (std::vector<std::int16_t>{16384}));  // clamped
    EXPECT_EQ(normalized_coords(fvar.b, {}, {}), (std::vector<std::int16_t>{0}));
    // avar 1: maps 0.5 to 0.25.
    testfont::Writer avar;
    avar.u16(1).u16(0).u16(0).u16(1).u16(4);
    avar.u16(std::uint16_t(-16384)).u16(std::uint16_t(-16384)).u16(0).u16(0).u16(8192).u16(4096).u16(16384).u16(16384);
    EXPECT_EQ(normalized_coords(fvar.b, avar.b, at650), (std::vector<std::int16_t>{4096}));
}

// A synthetic font laid out through the text layer, kerned by the kit.
class KernRunsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dwrite::DWriteCreateFactory(dwrite::FactoryType::Shared, &factory);
        std::shared_ptr<dwrite::InMemoryFontFileLoader> loader;
        factory->CreateInMemoryFontFileLoader(&loader);
        std::shared_ptr<dwrite::FontSetBuilder> builder;
        factory->CreateFontSetBuilder(&builder);
        Lookup l0{2, {testfont::pair_pos_1({{glyph('A'), glyph('V'), -50, 0}})}};
        auto bytes = testfont::font("Kern Test", testfont::gpos("latn", {{"kern", {0}}}, {l0}));
        std::shared_ptr<dwrite::FontFile> file;
        ASSERT_EQ(
            loader->CreateInMemoryFontFileReference(bytes.data(), static_cast<dwrite::UINT32>(bytes.size()), &file),
            dwrite::S_OK);
        ASSERT_EQ(builder->AddFontFile(file), dwrite::S_OK);
        std::shared_ptr<dwrite::FontSet> set;
        builder->CreateFontSet(&set);
        ASSERT_EQ(factory->CreateFontCollectionFromFontSet(set, &collection), dwrite::S_OK);
    }
    static std::shared_ptr<dwrite::TextLayout> layout(std::u16string_view text, float max_width = 1e6f) {
        std::shared_ptr<dwrite::TextFormat> format;
        EXPECT_EQ(factory->CreateTextFormat(u"Kern Test", collection, 400, dwrite::FontStyle::Normal, 5, 14, u"en-US",
                                            &format),
                  dwrite::S_OK);
        std::shared_ptr<dwrite::TextLayout> l;
        factory->CreateTextLayout(text.data(), static_cast<dwrite::UINT32>(text.size()), format, max_width, 1e6f, &l);
        l->SetLineSpacing(dwrite::LineSpacingMethod::Uniform, 20, 15);
        return l;
    }
    static inline std::shared_ptr<dwrite::Factory> factory;
    static inline std::shared_ptr<dwrite::FontCollection> collection;
};

TEST_F(KernRunsTest, PairAdjustmentMovesEveryFollowingGlyph) {
    auto runs = kern_runs(*layout(u"AVA"), 0);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].glyphs.size(), 3u);
    const double shift = std::round(-50.0 * 14 / 1000 * 65536) / 65536;  // ≈ −0.7
    EXPECT_EQ(runs[0].glyphs[0].x, 0.0f);
    EXPECT_FLOAT_EQ(runs[0].glyphs[1].x, static_cast<float>(7 + shift));
    EXPECT_FLOAT_EQ(runs[0].glyphs[2].x, static_cast<float>(14 + shift));
    EXPECT_EQ(runs[0].glyphs[0].y, 15.0f);
    EXPECT_EQ(runs[0].em_size, 14.0f);
}

TEST_F(KernRunsTest, TrackingFollowsEveryGlyphTheLastIncluded) {
    auto plain = kern_runs(*layout(u"BCDEF"), 0);
    auto tight = kern_runs(*layout(u"BCDEF"), -0.2f);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FLOAT_EQ(plain[0].end_x - tight[0].end_x, 1.0f);
}

TEST_F(KernRunsTest, RunsOnOneLineContinueButNeverKernAcrossEachOther) {
    auto l = layout(u"AV");
    std::shared_ptr<dwrite::Typography> typography;
    factory->CreateTypography(&typography);
    typography->AddFontFeature({dwrite::make_tag('s', 's', '0', '1'), 1});
    l->SetTypography(typography, {1, 1});  // "V" becomes a run of its own
    auto runs = kern_runs(*l, -0.5f);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FLOAT_EQ(runs[0].end_x, 6.5f);
    EXPECT_FLOAT_EQ(runs[1].glyphs[0].x, 6.5f);  // continues at the kerned end, no A·V pair
    EXPECT_EQ(runs[0].face_id, runs[1].face_id);
}

TEST_F(KernRunsTest, WrappedLineStartsAtItsOwnOrigin) {
    auto runs = kern_runs(*layout(u"AV AV", 20), 0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].glyphs[0].x, 0.0f);
    EXPECT_EQ(runs[1].glyphs[0].y, 35.0f);
}

TEST_F(KernRunsTest, EmptyTextHasNoRuns) { EXPECT_TRUE(kern_runs(*layout(u""), 0).empty()); }

// The stored variable sans kerns with the deltas of its weight.
TEST(KernPairs, RememberedPairsMatchFreshLookupsAcrossGrowth) {
    // Enough pairs that the remembered table grows several times; each pair asked for again
    // after all the others gives what a table that never saw it works out.
    Lookup l0{2, {testfont::pair_pos_2({glyph('A'), glyph('T')}, {}, {{glyph('o'), 1}}, 1, 2, {-10, -20})}};
    Lookup l1{2, {testfont::pair_pos_1({{glyph('A'), glyph('V'), -50, 5}, {glyph('L'), glyph('T'), -40, 0}})}};
    auto gpos = testfont::gpos("latn", {{"kern", {0, 1}}}, {l0, l1});
    FaceKernData cached = data_for(gpos);
    const std::uint16_t first = glyph(' '), last = glyph('~');
    for (std::uint16_t a = first; a <= last; ++a)
        for (std::uint16_t b = first; b <= last; ++b) pair_adjustment(cached, a, b);
    EXPECT_EQ(cached.pair_cache.size(), std::size_t(last - first + 1) * (last - first + 1));
    for (std::uint16_t a = first; a <= last; ++a)
        for (std::uint16_t b = first; b <= last; ++b) {
            FaceKernData fresh = data_for(gpos);
            EXPECT_EQ(pair_adjustment(cached, a, b), pair_adjustment(fresh, a, b)) << a << " " << b;
        }
    EXPECT_EQ(pair_adjustment(cached, glyph('A'), glyph('V')), std::make_pair(-60.0, 5.0));  // both lookups
    EXPECT_EQ(pair_adjustment(cached, glyph('A'), glyph('o')), std::make_pair(-20.0, 0.0));
}

TEST(KernManrope, CoordinatesAndPairsFollowTheWeight) {
    const auto* set = std::get_if<text::FontSet>(&text::font_set());
    ASSERT_NE(set, nullptr);
    dwrite::UINT32 index = 0;
    bool exists = false;
    set->collection->FindFamilyName(u"Manrope", &index, &exists);
    ASSERT_TRUE(exists);
    std::shared_ptr<dwrite::FontFamily> family;
    set->collection->GetFontFamily(index, &family);
    auto face_at = [&](dwrite::UINT32 weight) {
        std::shared_ptr<dwrite::Font> font;
        family->GetFirstMatchingFont(weight, 5, dwrite::FontStyle::Normal, &font);
        std::shared_ptr<dwrite::FontFace> face;
        font->CreateFontFace(&face);
        return face;
    };
    auto data_at = [&](const dwrite::FontFace& face) {
        return make_face_data(font_table(face, dwrite::make_tag('G', 'P', 'O', 'S')),
                              font_table(face, dwrite::make_tag('G', 'D', 'E', 'F')),
                              font_table(face, dwrite::make_tag('f', 'v', 'a', 'r')),
                              font_table(face, dwrite::make_tag('a', 'v', 'a', 'r')), axis_values(face));
    };
    auto regular = face_at(400), bold = face_at(800);
    FaceKernData r = data_at(*regular), b = data_at(*bold);
    ASSERT_FALSE(r.lookups.empty());
    // wght runs from 200 (the default) to 800 and the font has no avar.
    for (auto [face, data] : {std::pair{regular, &r}, std::pair{bold, &b}}) {
        ASSERT_EQ(data->coords.size(), 1u);
        float value = axis_values(*face).at(0).second;
        float expected = (value - 200.0f) / 600.0f;  // wght 200..800, default 200, no avar
        EXPECT_NEAR(data->coords[0] / 16384.0, expected, 1.0 / 16384);
    }
    EXPECT_EQ(b.coords[0], 16384);
    // Most pairs keep one value; a quote before a round letter tightens with the weight.
    auto pair = [&](FaceKernData& d, char a, char b) {
        std::uint32_t cps[2] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
        std::uint16_t g[2];
        regular->GetGlyphIndices(cps, 2, g);
        return pair_adjustment(d, g[0], g[1]).first;
    };
    EXPECT_EQ(pair(r, 'A', 'V'), -140.0);
    EXPECT_EQ(pair(b, 'A', 'V'), -140.0);
    EXPECT_EQ(pair(b, '\'', 'c'), -180.0);
    EXPECT_GT(pair(r, '\'', 'c'), -180.0);
    EXPECT_LT(pair(r, '\'', 'c'), -120.0);
}

}  // namespace
}  // namespace ft::kern
