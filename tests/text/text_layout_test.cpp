// Text styles, line placement, the layout cache, soft hyphens, emphasised names and fallback.
#include <bit>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "core/ui/ds/text.h"

namespace ft::text {
namespace {

using Kind = Style::Kind;

// Checks the text layer from the style table to laid-out runs: the FontSpec each named or custom
// style yields, the pixel arithmetic of line_placement and snap_width, and whole layouts through
// layout_text and layout_cached. The fixture wraps layout_text with an en-US locale and no
// fallback families. It reads results back from the kerned runs: glyph ids grouped by line, the
// face's wght axis value, and glyph ids from the first run's face. Several tests take their limits
// from a first layout, such as a width just wide enough for a word with its hyphen, and then lay
// out the real text against it. The cache and CJK tests change process-wide state: the layout
// cache and the system font list.
TEST(TextStyle, FontSpecFollowsTheStyleTable) {
    struct Case {
        Style style;
        float size, line_height, tracking;
        std::uint16_t weight;
        bool serif;
    } cases[] = {
        {Style::custom(120, 130, 400), 13, 1.3f, 0, 400, false},
        {Style::custom(130, 100, 500), 14, 1.0f, 0, 500, false},
        {Style::custom(125, 150, 600), 12.5f, 1.5f, 0, 600, false},
        {Style::custom_exact(120, 130, 400), 12, 1.3f, 0, 400, false},
        {Style::custom_exact(130, 130, 400), 13, 1.3f, 0, 400, false},
        {Style::named(Kind::Caption), 11, 1.3f, 0, 400, false},
        {Style::named(Kind::Body), 14, 1.45f, 0, 400, false},
        {Style::named(Kind::BodyStrong), 14, 1.4f, 0, 600, false},
        {Style::named(Kind::Label), 14, 1.3f, 0, 500, false},
        {Style::named(Kind::SectionTitle), 20, 1.2f, -0.01f, 600, false},
        {Style::named(Kind::ViewSubtitle), 16, 1.4f, 0, 400, false},
        {Style::named(Kind::PageTitle), 32, 1.1f, -0.02f, 600, false},
        {Style::named(Kind::PageTitleSerif), 32, 1.0f, 0, 400, true},
        {Style::named(Kind::Chip), 13, 1.3f, 0, 500, false},
        {Style::named(Kind::LogoName), 16, 1.2f, -0.01f, 700, false},
    };
    // The rows show custom and custom_exact differing for the same tenths: custom(120, …) expects
    // 13 and custom(130, …) 14, while custom_exact gives 12 and 13; tracking is per em, e.g. −0.02
    // for PageTitle.
    for (const auto& c : cases) {
        FontSpec s = c.style.font_spec();
        EXPECT_EQ(s.size, c.size) << int(c.style.kind) << " " << c.style.size_tenths;
        EXPECT_EQ(s.line_height, c.line_height) << int(c.style.kind);
        EXPECT_EQ(s.tracking, c.tracking) << int(c.style.kind);
        EXPECT_EQ(s.weight, c.weight) << int(c.style.kind);
        EXPECT_EQ(s.serif, c.serif) << int(c.style.kind);
    }
    FontSpec flags = Style::custom(120, 100, 400, true, true, true).font_spec();
    EXPECT_TRUE(flags.tabular && flags.fixed_size && flags.italic);
    EXPECT_FALSE(Style::named(Kind::Body).font_spec().tabular);
}

TEST(TextPlacement, LinesAreWholePixelsOrSixtyFourthsCentredOnTheBox) {
    // Ascent 0.95 and descent 0.26 of the em, the values the real sans face reports in the
    // baseline test below.
    const FaceMetrics sans{0.95f, 0.26f, 0.7f};
    // At 96 dpi, 14 × 1.45 = 20.3 px is expected as 1299/64 = 20.296875. Ascent 13.3 and descent
    // 3.64 are expected as 13 and 4, leaving (20.296875 − 17) / 2 ≈ 1.65 per side, expected as 1,
    // so the baseline is 1 + 13 = 14.
    LinePlacement at96 = line_placement(14, 1.45f, 1.0f, sans);
    EXPECT_EQ(at96.line_px, 20.296875f);
    EXPECT_EQ(at96.ascent_px, 13.0f);
    EXPECT_EQ(at96.descent_px, 4.0f);
    EXPECT_EQ(at96.half_leading_px, 1.0f);
    EXPECT_EQ(at96.baseline, 14.0f);
    EXPECT_EQ(at96.pitch, 20.296875f);
    // At scale 1.5: 30.45 px becomes 1948/64, ascent 19.95 becomes 20, descent 5.46 becomes 5 and
    // the leading 2; baseline and pitch come back in DIPs, divided by 1.5.
    LinePlacement at144 = line_placement(14, 1.45f, 1.5f, sans);
    EXPECT_EQ(at144.line_px, 1948.0f / 64);
    EXPECT_EQ(at144.ascent_px, 20.0f);
    EXPECT_EQ(at144.descent_px, 5.0f);
    EXPECT_EQ(at144.half_leading_px, 2.0f);
    EXPECT_FLOAT_EQ(at144.baseline, 22.0f / 1.5f);
    EXPECT_FLOAT_EQ(at144.pitch, 30.4375f / 1.5f);
}

TEST(TextPlacement, SnappedWidthsRiseToTheNextSixtyFourthPixel) {
    struct Case {
        float in, scale, out;
    } cases[] = {
        {10.3f, 1, 10.3125f}, {40.2f, 1, 40.203125f},  {5.1f, 1, 5.109375f},
        {10.0f, 1, 10.0f},    {10.01f, 1, 10.015625f}, {10.0f, 1.5f, 10.0f},
    };
    // 10.3 × 64 = 659.2 goes up to 660 / 64 = 10.3125; 10.0 stays, and 10.0 at scale 1.5 is
    // exactly 15 px, so it stays too.
    for (const auto& c : cases) EXPECT_EQ(snap_width(c.in, c.scale), c.out) << c.in;
}

class TextLayoutTest : public ::testing::Test {
protected:
    // Only dpi and text_scale are set; the rest of the environment keeps its defaults.
    static ds::Environment env(std::uint32_t dpi = 96, float scale = 1.0f) {
        ds::Environment e;
        e.dpi = dpi;
        e.text_scale = scale;
        return e;
    }
    static Result<TextLayout> lay(std::string_view text, const FontSpec& spec, const ds::Environment& e,
                                  std::optional<float> width = std::nullopt, bool wrap = false,
                                  const NameRanges& names = {}, std::uint16_t emphasis = 0) {
        return layout_text(text, spec, e, width, wrap, {}, "en-US", names, emphasis);
    }
    static std::uint16_t glyph_of(const TextLayout& l, char32_t cp) {
        std::uint32_t c = cp;
        std::uint16_t g = 0;
        // Uses the face of the first kerned run, so the layout must have at least one run.
        l.runs.kerned->front().face->GetGlyphIndices(&c, 1, &g);
        return g;
    }
    // Glyphs of each line, in order, from the kerned runs.
    static std::vector<std::vector<std::uint16_t>> glyph_lines(const TextLayout& l) {
        std::vector<std::vector<std::uint16_t>> out;
        // y starts at −1, which no baseline is expected to have, so the first glyph always opens a
        // line; after that, any change in y starts the next one, so all glyphs of a line must
        // share one y.
        float y = -1;
        for (const auto& run : *l.runs.kerned)
            for (const auto& g : run.glyphs) {
                if (out.empty() || g.y != y) {
                    out.emplace_back();
                    y = g.y;
                }
                out.back().push_back(g.index);
            }
        return out;
    }
    static float wght_of(const kern::KernedRun& run) {
        // Gives −1 when the face has no wght axis, e.g. a static face.
        for (auto [tag, value] : kern::axis_values(*run.face))
            if (tag == dwrite::make_tag('w', 'g', 'h', 't')) return value;
        return -1;
    }
};

TEST_F(TextLayoutTest, BaselineAndPitchFollowTheFixedSansMetrics) {
    FontSpec body = Style::named(Kind::Body).font_spec();
    // Body is 14 px at 1.45, as in the placement test above: 96 dpi is scale 1 and 144 dpi is
    // scale 1.5.
    for (auto [dpi, baseline, pitch] :
         {std::tuple{96u, 14.0f, 20.296875f}, std::tuple{144u, 22.0f / 1.5f, 30.4375f / 1.5f}}) {
        auto l = lay("Two\nlines", body, env(dpi));
        ASSERT_TRUE(l.ok()) << l.error().text();
        EXPECT_FLOAT_EQ(l->baseline, baseline) << dpi;
        // Two lines give a height of exactly two pitches and one kerned run per line.
        EXPECT_FLOAT_EQ(l->height, 2 * pitch) << dpi;
        EXPECT_EQ(l->line_count, 2u);
        EXPECT_EQ(l->dpi_scale, dpi / 96.0f);
        EXPECT_EQ(l->underline_thickness, 1.4f);
        ASSERT_EQ(l->runs.kerned->size(), 2u);
        EXPECT_FLOAT_EQ(l->runs.kerned->at(0).glyphs[0].y, baseline);
    }
    // The serif's metrics are the font's own.
    const auto& fs = std::get<FontSet>(font_set());
    EXPECT_EQ(fs.sans.ascent, 0.95f);
    EXPECT_EQ(fs.sans.descent, 0.26f);
    EXPECT_GT(fs.sans.cap_height, 0.5f);
    EXPECT_NE(fs.serif.ascent, 0.95f);
    EXPECT_GT(fs.serif.cap_height, 0.5f);
}

TEST_F(TextLayoutTest, TextScaleGrowsAllButFixedSizes) {
    // custom(130, …) is a 14 px style per the style table, so a 1.5 text scale gives 21 unless the
    // fixed-size flag keeps it at 14.
    for (auto [fixed, em] : {std::pair{false, 21.0f}, std::pair{true, 14.0f}}) {
        auto l = lay("Scale", Style::custom(130, 100, 400, false, fixed).font_spec(), env(96, 1.5f));
        ASSERT_TRUE(l.ok());
        EXPECT_EQ(l->runs.kerned->front().em_size, em);
    }
    auto serif = lay("Title", Style::named(Kind::PageTitleSerif).font_spec(), env());
    auto sans = lay("Title", Style::named(Kind::PageTitle).font_spec(), env());
    ASSERT_TRUE(serif.ok() && sans.ok());
    // The serif is the static italic face; the sans is the variable one.
    EXPECT_TRUE(kern::font_table(*serif->runs.kerned->front().face, dwrite::make_tag('f', 'v', 'a', 'r')).empty());
    EXPECT_FALSE(kern::font_table(*sans->runs.kerned->front().face, dwrite::make_tag('f', 'v', 'a', 'r')).empty());
    // PageTitle tracking −0.02 em × 32 px = −0.64.
    EXPECT_FLOAT_EQ(sans->tracking, -0.64f);
}

TEST_F(TextLayoutTest, UnwrappedTextHasNoLimitAndOneLinePerBreak) {
    auto l = lay("one\ntwo\nthree", Style::named(Kind::Body).font_spec(), env());
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(l->line_count, 3u);
    // Without a width, the layout gets a 1,000,000 maximum, so only the line breaks in the text
    // end lines.
    EXPECT_EQ(l->dwrite_layout->GetMaxWidth(), 1000000.0f);
    // Empty text still lays out, with no kerned runs and zero width.
    auto empty = lay("", Style::named(Kind::Body).font_spec(), env());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->runs.kerned->empty());
    EXPECT_EQ(empty->width, 0.0f);
}

TEST_F(TextLayoutTest, SoftHyphenShowsOnlyWhereALineEnds) {
    const FontSpec body = Style::named(Kind::Body).font_spec();
    const std::string text = "Installations\u00ADverzeichnis";
    auto head = lay("Installations-", body, env());
    ASSERT_TRUE(head.ok());
    // The width of the first half with a visible hyphen, plus 2: room for "Installations-" but not
    // for the whole word, so wrapping must split at the soft hyphen.
    const float room = head->width + 2;
    auto wrapped = lay(text, body, env(), room, true);
    ASSERT_TRUE(wrapped.ok());
    auto lines = glyph_lines(*wrapped);
    // The hyphen glyph is looked up in the wrapped layout's own face, so the ids are comparable.
    const std::uint16_t hyphen = glyph_of(*wrapped, U'-');
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].back(), hyphen);
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), hyphen), 0);

    // 1000 wide holds the whole word on one line, where the soft hyphen stays invisible.
    auto one_line = lay(text, body, env(), 1000, true);
    ASSERT_TRUE(one_line.ok());
    for (const auto& line : glyph_lines(*one_line)) EXPECT_EQ(std::count(line.begin(), line.end(), hyphen), 0);

    // Same width, but with a name range over bytes 0..4 inside the word; no line may show a hyphen
    // then.
    auto named = lay(text, body, env(), room, true, {{0, 4}});
    ASSERT_TRUE(named.ok());
    for (const auto& line : glyph_lines(*named)) EXPECT_EQ(std::count(line.begin(), line.end(), hyphen), 0);
}

TEST_F(TextLayoutTest, ShownHyphenThatPushesTheBreakIsNotLeftMidLine) {
    // The line fits with the invisible soft hyphen but not with a visible one: showing it
    // moves the break to the space, which would leave a hyphen inside the second line.
    const FontSpec body = Style::named(Kind::Body).font_spec();
    const std::string text = "Please open the Installations\u00ADverzeichnis";
    auto head = lay("Please open the Installations", body, env());
    ASSERT_TRUE(head.ok());
    // Half a pixel over the unhyphenated width: "Installations" fits on line one only while its
    // hyphen is invisible.
    auto l = lay(text, body, env(), head->width + 0.5f, true);
    ASSERT_TRUE(l.ok());
    const std::uint16_t hyphen = glyph_of(*l, U'-');
    auto lines = glyph_lines(*l);
    // Only the last glyph of a line may be a hyphen.
    for (const auto& line : lines) {
        for (std::size_t i = 0; i + 1 < line.size(); ++i) EXPECT_NE(line[i], hyphen) << "a hyphen inside a line";
    }
    // Without room for its hyphen the word is not split at all: it moves to the next line whole.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].front(), glyph_of(*l, U'I'));
}

TEST_F(TextLayoutTest, NamesAreDrawnHeavier) {
    const std::string text = "Delete report.txt now";
    // Bytes 7 to 17 cover "report.txt"; "Delete " is 7 bytes and the name 10.
    const NameRanges names{{7, 17}};
    struct Case {
        std::uint16_t weight, emphasis;
        float text_wght, name_wght;
    } cases[] = {
        {400, 0, 400, 600},
        {700, 0, 700, 700},
        {400, 800, 400, 800},
    };
    // The name weight is the emphasis when given, else at least 600: 400 becomes 600 but 700 stays
    // 700. Equal weights merge into one run; otherwise before, name and after make three.
    for (const auto& c : cases) {
        FontSpec spec = Style::custom(140, 130, c.weight).font_spec();
        auto l = lay(text, spec, env(), std::nullopt, false, names, c.emphasis);
        ASSERT_TRUE(l.ok());
        const auto& runs = *l->runs.kerned;
        ASSERT_EQ(runs.size(), c.text_wght == c.name_wght ? 1u : 3u) << c.weight;
        EXPECT_EQ(wght_of(runs.front()), c.text_wght);
        if (runs.size() == 3) {
            EXPECT_EQ(wght_of(runs[1]), c.name_wght);
        }
        // pieces holds the three widths even when the runs merged.
        ASSERT_EQ(l->pieces.size(), 3u);
        // The name piece is the emphasised text measured on its own.
        FontSpec heavy = spec;
        heavy.weight = c.emphasis ? c.emphasis : std::max<std::uint16_t>(c.weight, 600);
        auto alone = lay("report.txt", heavy, env());
        // The middle piece must equal "report.txt" laid out alone at heavy's weight, compared
        // exactly.
        EXPECT_EQ(l->pieces[1], alone->width);
    }
    // The cached measure's snapped_width is the sum of each piece snapped on its own at scale 1,
    // not the snap of the total. For example, pieces of 10.3 and 5.1 give 10.3125 + 5.109375 =
    // 15.421875 rather than 15.40625.
    auto measure =
        layout_cached(text, Style::named(Kind::Body).font_spec(), env(), std::nullopt, false, {}, "en-US", names, 0);
    auto l = lay(text, Style::named(Kind::Body).font_spec(), env(), std::nullopt, false, names);
    ASSERT_TRUE(measure && l.ok());
    float sum = 0;
    for (float p : l->pieces) sum += snap_width(p, 1);
    EXPECT_EQ(measure->snapped_width, sum);
    // Ranges that are empty, reversed or past the end are ignored.
    auto ignored =
        lay(text, Style::named(Kind::Body).font_spec(), env(), std::nullopt, false, {{5, 5}, {9, 3}, {10, 99}});
    ASSERT_TRUE(ignored.ok());
    EXPECT_TRUE(ignored->pieces.empty());
}

TEST_F(TextLayoutTest, CacheKeysComparePatternsAndResetWhenFull) {
    FontSpec spec = Style::named(Kind::Body).font_spec();
    auto m = [&](std::string_view text, const FontSpec& s) {
        return layout_cached(text, s, env(), std::nullopt, false, {}, "en-US", {}, 0);
    };
    // The cache is shared by every test in the process, so sizes are compared against the count at
    // the start.
    const std::size_t before = detail::layout_cache_size();
    ASSERT_TRUE(m("zero", spec));
    FontSpec negative = spec;
    negative.tracking = -0.0f;
    ASSERT_TRUE(m("zero", negative));
    EXPECT_EQ(detail::layout_cache_size(), before + 2);  // 0.0 and −0.0 are different keys
    // The same text and spec again is a hit, so the size stays.
    ASSERT_TRUE(m("zero", spec));
    EXPECT_EQ(detail::layout_cache_size(), before + 2);

    FontSpec broken = spec;
    broken.weight = 0;  // cannot be laid out
    EXPECT_FALSE(m("zero", broken));
    EXPECT_EQ(detail::layout_cache_size(), before + 2);  // failures are not kept

    // Fills exactly up to kLayoutCacheLimit with distinct texts; the expected size of 1 after one
    // more means the full cache is dropped and only the new entry kept.
    for (std::size_t i = detail::layout_cache_size(); i < kLayoutCacheLimit; ++i)
        ASSERT_TRUE(m("t" + std::to_string(i), spec));
    EXPECT_EQ(detail::layout_cache_size(), kLayoutCacheLimit);
    ASSERT_TRUE(m("one more", spec));
    EXPECT_EQ(detail::layout_cache_size(), 1u);
}

TEST_F(TextLayoutTest, DigitWidthIsTheWidthOfZero) {
    auto zero = layout_styled("0", Style::custom(130, 100, 500), env(), std::nullopt, false);
    ASSERT_TRUE(zero.ok());
    // measure_digit_width takes no style; the expectation ties it to "0" in custom(130, 100, 500),
    // and the second check keeps a zero width from passing.
    EXPECT_EQ(measure_digit_width(), zero->width);
    EXPECT_GT(zero->width, 5.0f);
}

TEST_F(TextLayoutTest, EastAsianTextUsesTheLanguageFamiliesFirst) {
    const std::string sans = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    const std::string serif = "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc";
    if (!std::ifstream(sans) || !std::ifstream(serif)) GTEST_SKIP() << "the CJK fonts are not installed";
    // Only these two families exist for this test: System Serif maps to the serif CJK file and
    // Meiryo UI to the sans one.
    dwrite::set_system_fonts_for_testing({{"System Serif", serif, 0}, {"Meiryo UI", sans, 0}});
    // The file's reference key is compared as the path it was registered with.
    auto file_of = [](const TextLayout& l) {
        std::shared_ptr<dwrite::FontFile> file;
        l.runs.kerned->back().face->GetFiles(&file);
        const void* key = nullptr;
        dwrite::UINT32 size = 0;
        file->GetReferenceKey(&key, &size);
        return std::string(static_cast<const char*>(key), size);
    };
    FontSpec body = Style::named(Kind::Body).font_spec();
    // Yu Gothic UI is not in the test list, so the expected file is the sans one registered for
    // Meiryo UI.
    auto ja =
        layout_text("設定を保存", body, env(), std::nullopt, false, {"Yu Gothic UI", "Meiryo UI"}, "ja-JP", {}, 0);
    ASSERT_TRUE(ja.ok());
    EXPECT_EQ(file_of(*ja), sans);
    // With no families for en-US, the text is expected in the serif file, so the language's list
    // is what picks the sans.
    auto en = layout_text("設定を保存", body, env(), std::nullopt, false, {}, "en-US", {}, 0);
    ASSERT_TRUE(en.ok());
    EXPECT_EQ(file_of(*en), serif);
}

}  // namespace
}  // namespace ft::text
