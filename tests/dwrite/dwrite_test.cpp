// The DirectWrite-shaped text layer: unpacking and collections, line breaking, trimming,
// metrics, hit tests, fallback and drawing through a renderer.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "plat/dwrite/dwrite.h"

namespace ft::dwrite {
namespace {

// Looks under $FT_SOURCE_DIR/assets/fonts, or under ./assets/fonts when the variable is unset. A
// file that cannot be opened gives an empty vector, because the stream iterators read nothing;
// SetUpTestSuite asserts against that.
std::vector<std::uint8_t> read_asset(const std::string& name) {
    const char* root = std::getenv("FT_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/assets/fonts/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records the runs and inline objects a layout draws.
struct RecordingRenderer : TextRenderer {
    // Keeps the origin DrawGlyphRun was given with a copy of its GlyphRun, so positions can be
    // compared after Draw has returned.
    struct Run {
        float x, y;
        GlyphRun run;
    };
    std::vector<Run> runs;
    int inline_objects = 0;
    HRESULT IsPixelSnappingDisabled(void*, bool* d) override {
        *d = true;
        return S_OK;
    }
    HRESULT GetCurrentTransform(void*, Matrix* m) override {
        *m = {};
        return S_OK;
    }
    HRESULT GetPixelsPerDip(void*, float* p) override {
        *p = 1;
        return S_OK;
    }
    // Records every run in the order the layout draws it; the tests read runs.front() and
    // runs.back() by that order.
    HRESULT DrawGlyphRun(void*, float x, float y, MeasuringMode, const GlyphRun* r, const void*, void*) override {
        runs.push_back({x, y, *r});
        return S_OK;
    }
    HRESULT DrawUnderline(void*, float, float, const void*, void*) override { return S_OK; }
    HRESULT DrawStrikethrough(void*, float, float, const void*, void*) override { return S_OK; }
    // Counts the object, then has it draw itself back through this renderer. A trimming sign's
    // glyphs therefore arrive through DrawGlyphRun as the last recorded run.
    HRESULT DrawInlineObject(void* c, float x, float y, InlineObject* o, bool s, bool r, void* e) override {
        ++inline_objects;
        return o->Draw(c, this, x, y, s, r, e);
    }
};

class DwriteTest : public ::testing::Test {
protected:
    // Builds the one collection every test shares. Each WOFF2 asset is unpacked into a stream,
    // read whole as one fragment from offset 0, wrapped as an in-memory font file and added to the
    // builder. The resulting set then becomes `collection`. A failed ASSERT here returns early and
    // leaves `collection` null for the tests that follow.
    static void SetUpTestSuite() {
        ASSERT_EQ(DWriteCreateFactory(FactoryType::Shared, &factory), S_OK);
        std::shared_ptr<InMemoryFontFileLoader> loader;
        ASSERT_EQ(factory->CreateInMemoryFontFileLoader(&loader), S_OK);
        std::shared_ptr<FontSetBuilder> builder;
        ASSERT_EQ(factory->CreateFontSetBuilder(&builder), S_OK);
        for (const char* name :
             {"Manrope-latin.woff2", "Manrope-latin-ext.woff2", "InstrumentSerif-Italic-latin.woff2"}) {
            auto bytes = read_asset(name);
            ASSERT_FALSE(bytes.empty()) << name;
            std::shared_ptr<FontFileStream> stream;
            ASSERT_EQ(
                factory->UnpackFontFile(ContainerType::Woff2, bytes.data(), static_cast<UINT32>(bytes.size()), &stream),
                S_OK);
            std::uint64_t size = 0;
            stream->GetFileSize(&size);
            const void* data = nullptr;
            void* ctx = nullptr;
            // Asking for the whole size in one fragment gives one contiguous pointer to the
            // decoded bytes, which the in-memory reference below is made from.
            ASSERT_EQ(stream->ReadFileFragment(&data, 0, size, &ctx), S_OK);
            std::shared_ptr<FontFile> file;
            ASSERT_EQ(loader->CreateInMemoryFontFileReference(data, static_cast<UINT32>(size), &file), S_OK);
            ASSERT_EQ(builder->AddFontFile(file), S_OK);
        }
        std::shared_ptr<FontSet> set;
        ASSERT_EQ(builder->CreateFontSet(&set), S_OK);
        ASSERT_EQ(factory->CreateFontCollectionFromFontSet(set, &collection), S_OK);
    }

    // Uses weight 400 and stretch 5 with the given size, family, style and locale. The height of
    // 1e6 leaves only max_width to limit lines. Uniform spacing of 20 with baseline 15 makes every
    // line exactly 20 tall, and the tests rely on that: height 20 per line, and the second line's
    // top at y = 20.
    static std::shared_ptr<TextLayout> make(std::u16string_view text, float max_width, WordWrapping wrap,
                                            float size = 14, const char16_t* family = u"Manrope",
                                            FontStyle style = FontStyle::Normal, const char16_t* locale = u"en-US") {
        std::shared_ptr<TextFormat> format;
        EXPECT_EQ(factory->CreateTextFormat(family, collection, 400, style, 5, size, locale, &format), S_OK);
        format->SetWordWrapping(wrap);
        std::shared_ptr<TextLayout> layout;
        EXPECT_EQ(
            factory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format, max_width, 1e6f, &layout),
            S_OK);
        layout->SetLineSpacing(LineSpacingMethod::Uniform, 20, 15);
        return layout;
    }

    // Calls twice: first with no buffer only to learn the count in n, leaving that call's result
    // unchecked, then to fill a vector of that size.
    static std::vector<LineMetrics> lines(TextLayout& layout) {
        UINT32 n = 0;
        layout.GetLineMetrics(nullptr, 0, &n);
        std::vector<LineMetrics> out(n);
        EXPECT_EQ(layout.GetLineMetrics(out.data(), n, &n), S_OK);
        return out;
    }

    // Set once in SetUpTestSuite and shared, unchanged, by every test in the suite.
    static inline std::shared_ptr<Factory> factory;
    static inline std::shared_ptr<FontCollection> collection;
};

TEST_F(DwriteTest, UnpackRejectsWhatIsNotWoff2) {
    // Only eight bytes, far fewer than a WOFF2 header needs, though they begin with its signature.
    // `plain` lacks the signature altogether. Both must give DWRITE_E_FILEFORMAT.
    const std::uint8_t junk[] = {'w', 'O', 'F', '2', 0, 0, 0, 0};
    std::shared_ptr<FontFileStream> stream;
    EXPECT_EQ(factory->UnpackFontFile(ContainerType::Woff2, junk, sizeof junk, &stream), DWRITE_E_FILEFORMAT);
    const std::uint8_t plain[] = {0, 1, 0, 0};
    EXPECT_EQ(factory->UnpackFontFile(ContainerType::Woff2, plain, sizeof plain, &stream), DWRITE_E_FILEFORMAT);
}

TEST_F(DwriteTest, CollectionFindsTheStoredFamiliesOnly) {
    UINT32 index = 0;
    bool exists = false;
    ASSERT_EQ(collection->FindFamilyName(u"Manrope", &index, &exists), S_OK);
    EXPECT_TRUE(exists);
    ASSERT_EQ(collection->FindFamilyName(u"Instrument Serif", &index, &exists), S_OK);
    EXPECT_TRUE(exists);
    std::shared_ptr<FontFamily> family;
    // `index` still holds the Instrument Serif lookup, so this family is that one.
    ASSERT_EQ(collection->GetFontFamily(index, &family), S_OK);
    std::shared_ptr<Font> font;
    ASSERT_EQ(family->GetFirstMatchingFont(400, 5, FontStyle::Italic, &font), S_OK);
    EXPECT_EQ(font->GetStyle(), FontStyle::Italic);
    ASSERT_EQ(collection->FindFamilyName(u"Arial", &index, &exists), S_OK);
    EXPECT_FALSE(exists);
}

TEST_F(DwriteTest, VariableFaceFollowsTheWeightAxis) {
    UINT32 index = 0;
    bool exists = false;
    collection->FindFamilyName(u"Manrope", &index, &exists);
    std::shared_ptr<FontFamily> family;
    collection->GetFontFamily(index, &family);
    std::shared_ptr<Font> font;
    ASSERT_EQ(family->GetFirstMatchingFont(600, 5, FontStyle::Normal, &font), S_OK);
    std::shared_ptr<FontFace> face;
    ASSERT_EQ(font->CreateFontFace(&face), S_OK);
    // A single axis, checked next to be 'wght' at 600, shows the requested weight is applied to
    // the variable face rather than matched to a fixed one.
    ASSERT_EQ(face->GetFontAxisValueCount(), 1u);
    FontAxisValue axis;
    face->GetFontAxisValues(&axis, 1);
    EXPECT_EQ(axis.axisTag, make_tag('w', 'g', 'h', 't'));
    EXPECT_EQ(axis.value, 600.0f);
    ASSERT_NE(face->ft_face(), nullptr);
    // Bold glyphs are wider: the design advance of "m" grows with the axis.
    std::shared_ptr<Font> light;
    family->GetFirstMatchingFont(300, 5, FontStyle::Normal, &light);
    std::shared_ptr<FontFace> light_face;
    light->CreateFontFace(&light_face);
    UINT32 cp = 'm';
    std::uint16_t g = 0;
    // The glyph index is looked up on the 600 face only and reused on the 300 face, so the
    // comparison takes 'm' to map to the same glyph in both.
    face->GetGlyphIndices(&cp, 1, &g);
    std::int32_t heavy_adv = 0, light_adv = 0;
    face->GetDesignGlyphAdvances(1, &g, &heavy_adv);
    light_face->GetDesignGlyphAdvances(1, &g, &light_adv);
    EXPECT_GT(heavy_adv, light_adv);
}

TEST_F(DwriteTest, WrapsAtWordsAndCountsLineLengthsWithTrailingSpace) {
    // At 60 wide, "alpha " (6 units) fits on the first line. The sixteen units of text must all be
    // counted across the lines, trailing spaces included.
    auto layout = make(u"alpha beta gamma", 60, WordWrapping::Wrap);
    auto l = lines(*layout);
    ASSERT_GE(l.size(), 2u);
    UINT32 total = 0;
    for (const auto& line : l) total += line.length;
    EXPECT_EQ(total, 16u);
    EXPECT_EQ(l[0].length, 6u);  // "alpha " with its trailing space
    EXPECT_EQ(l[0].trailingWhitespaceLength, 1u);
    TextMetrics m;
    layout->GetMetrics(&m);
    EXPECT_LE(m.width, 60.0f);
    // With uniform spacing of 20, three lines give exactly 60, for example.
    EXPECT_EQ(m.height, 20.0f * static_cast<float>(l.size()));  // uniform spacing
}

TEST_F(DwriteTest, NoWrapKeepsOneLinePerExplicitBreak) {
    // A width of 30 would force breaks if wrapping were on; NoWrap breaks only at "\r\n" and "\n".
    // "\r\n" counts as one break two units long.
    auto layout = make(u"alpha beta gamma\r\nsecond\nthird", 30, WordWrapping::NoWrap);
    auto l = lines(*layout);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].newlineLength, 2u);
    EXPECT_EQ(l[1].newlineLength, 1u);
    auto ending = make(u"one\n", 100, WordWrapping::Wrap);
    EXPECT_EQ(lines(*ending).size(), 2u);  // a final break opens an empty line
    auto empty = make(u"", 100, WordWrapping::Wrap);
    EXPECT_EQ(lines(*empty).size(), 1u);
    // Laid out without wrapping first, then allowed to wrap: the breaks are found then.
    auto later = make(u"alpha beta gamma", 60, WordWrapping::NoWrap);
    EXPECT_EQ(lines(*later).size(), 1u);
    // Lines were already made without wrapping, so this change must make the layout break again;
    // it is compared line by line with a layout made with Wrap from the start.
    later->SetWordWrapping(WordWrapping::Wrap);
    auto wrapped = make(u"alpha beta gamma", 60, WordWrapping::Wrap);
    const auto a = lines(*later), b = lines(*wrapped);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].length, b[i].length) << i;
}

TEST_F(DwriteTest, TrimmingDrawsTheSignAfterTheCharactersThatFit) {
    auto layout = make(u"A rather long label that cannot fit", 1e6f, WordWrapping::NoWrap);
    TextMetrics full;
    layout->GetMetrics(&full);
    std::shared_ptr<InlineObject> sign;
    ASSERT_EQ(factory->CreateEllipsisTrimmingSign(*layout, &sign), S_OK);
    InlineObjectMetrics sm;
    sign->GetMetrics(&sm);
    EXPECT_GT(sm.width, 0.0f);
    Trimming trimming{TrimmingGranularity::Character, 0, 0};
    // The width shrinks only after the sign exists, so the 100-wide line no longer holds the label
    // and trimming applies.
    layout->SetMaxWidth(100);
    layout->SetTrimming(&trimming, sign);
    TextMetrics m;
    layout->GetMetrics(&m);
    EXPECT_LE(m.width, 100.0f);
    EXPECT_TRUE(lines(*layout)[0].isTrimmed);
    RecordingRenderer r;
    ASSERT_EQ(layout->Draw(nullptr, &r, 0, 0), S_OK);
    EXPECT_EQ(r.inline_objects, 1);
    ASSERT_GE(r.runs.size(), 2u);
    // The sign sits on the text's baseline, right after the last drawn glyphs.
    EXPECT_EQ(r.runs.back().y, r.runs.front().y);
    // The end of the last text run is its x plus the sum of its advances. The sign, drawn last,
    // must start there to within 1e-3.
    float end = r.runs[r.runs.size() - 2].x;
    for (float a : r.runs[r.runs.size() - 2].run.glyphAdvances) end += a;
    EXPECT_NEAR(r.runs.back().x, end, 1e-3);
}

TEST_F(DwriteTest, CharacterSpacingWidensEveryCluster) {
    auto plain = make(u"abcde", 1e6f, WordWrapping::NoWrap);
    auto spaced = make(u"abcde", 1e6f, WordWrapping::NoWrap);
    // Spacing of -0.5 on each of the five clusters in range {0, 5} narrows the line by 5 × 0.5 =
    // 2.5.
    spaced->SetCharacterSpacing(0, -0.5f, 0, {0, 5});
    TextMetrics a, b;
    plain->GetMetrics(&a);
    spaced->GetMetrics(&b);
    EXPECT_NEAR(a.width - b.width, 2.5f, 1e-4);
}

TEST_F(DwriteTest, TrailingAlignmentEndsLinesAtTheMaximumWidth) {
    auto layout = make(u"alpha beta gamma", 80, WordWrapping::Wrap);
    layout->SetTextAlignment(TextAlignment::Trailing);
    auto first = lines(*layout).at(0);
    float x = 0, y = 0;
    HitTestMetrics hm;
    // The trailing edge of the first line's last visible character.
    layout->HitTestTextPosition(first.length - first.trailingWhitespaceLength - 1, true, &x, &y, &hm);
    EXPECT_NEAR(x, 80.0f, 1e-3);
}

TEST_F(DwriteTest, HitTestsMapPointsAndPositions) {
    auto layout = make(u"alpha beta gamma", 60, WordWrapping::Wrap);
    float x = 0, y = 0;
    HitTestMetrics hm;
    ASSERT_EQ(layout->HitTestTextPosition(6, false, &x, &y, &hm), S_OK);  // "beta" starts line 2
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 20.0f);
    bool trailing = false, inside = false;
    // y = 25 lies within the second line's band of 20 to 40, and x = 1 lies on the leading half of
    // its first character.
    ASSERT_EQ(layout->HitTestPoint(1, 25, &trailing, &inside, &hm), S_OK);
    EXPECT_EQ(hm.textPosition, 6u);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(trailing);
    UINT32 count = 0;
    std::vector<HitTestMetrics> rects(4);
    // Positions 3 to 8 cross the break after position 5, so the range needs one rectangle per
    // line.
    ASSERT_EQ(layout->HitTestTextRange(3, 6, 0, 0, rects.data(), 4, &count), S_OK);
    EXPECT_EQ(count, 2u);  // "ha " on line 1, "bet" on line 2
}

TEST_F(DwriteTest, HitTestsFailWhenMadeTo) {
    auto layout = make(u"alpha beta", 1e6f, WordWrapping::NoWrap);
    float x = 7, y = 7;
    HitTestMetrics hm;
    // As the calls below show, the first call passes, the next two return E_FAIL, and after that
    // calls succeed again.
    testing::inject_failure("HitTestTextPosition", E_FAIL, 2, 1);
    EXPECT_EQ(layout->HitTestTextPosition(2, false, &x, &y, &hm), S_OK);  // skipped
    EXPECT_EQ(layout->HitTestTextPosition(2, false, &x, &y, &hm), E_FAIL);
    EXPECT_EQ(layout->HitTestTextPosition(2, false, &x, &y, &hm), E_FAIL);
    EXPECT_EQ(layout->HitTestTextPosition(2, false, &x, &y, &hm), S_OK);  // used up
    UINT32 count = 0;
    std::vector<HitTestMetrics> rects(2);
    // With -1 the failure repeats until clear_injected_failures.
    testing::inject_failure("HitTestTextRange", E_INVALIDARG, -1);
    EXPECT_EQ(layout->HitTestTextRange(0, 3, 0, 0, rects.data(), 2, &count), E_INVALIDARG);
    EXPECT_EQ(layout->HitTestTextRange(0, 3, 0, 0, rects.data(), 2, &count), E_INVALIDARG);
    testing::clear_injected_failures();
    EXPECT_EQ(layout->HitTestTextRange(0, 3, 0, 0, rects.data(), 2, &count), S_OK);
    // Positions 0 to 2 lie on the one unwrapped line, so one rectangle covers them.
    EXPECT_EQ(count, 1u);
}

TEST_F(DwriteTest, ClusterMetricsMarkSpacesSoftHyphensAndBreaks) {
    // A layout that may not wrap reports the same break opportunities as one that may, whether
    // or not its lines were made first.
    std::vector<bool> wrap_after;
    // The first configuration fills `wrap_after`; each later one must report the same
    // canWrapLineAfter sequence.
    for (auto [wrapping, measured_first] : {std::pair{WordWrapping::Wrap, true}, std::pair{WordWrapping::NoWrap, false},
                                            std::pair{WordWrapping::NoWrap, true}}) {
        // "ab", the soft hyphen, "cd", a space, "ef" and "\n" make nine UTF-16 units, which the
        // cluster lengths must add up to.
        auto layout = make(u"ab\u00ADcd ef\n", 1e6f, wrapping);
        if (measured_first) lines(*layout);
        UINT32 n = 0;
        layout->GetClusterMetrics(nullptr, 0, &n);
        std::vector<ClusterMetrics> c(n);
        ASSERT_EQ(layout->GetClusterMetrics(c.data(), n, &n), S_OK);
        UINT32 total = 0;
        bool soft = false, space = false, newline = false;
        std::vector<bool> after;
        for (const auto& m : c) {
            total += m.length;
            soft |= m.isSoftHyphen && m.canWrapLineAfter;
            space |= m.isWhitespace && !m.isNewline;
            newline |= m.isNewline;
            after.push_back(m.canWrapLineAfter);
        }
        EXPECT_EQ(total, 9u);
        EXPECT_TRUE(soft);
        EXPECT_TRUE(space);
        EXPECT_TRUE(newline);
        if (wrap_after.empty()) wrap_after = after;
        EXPECT_EQ(after, wrap_after);
    }
}

TEST_F(DwriteTest, FallbackFindsFamiliesThenTheSystemList) {
    const std::string cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    const std::string serif = "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc";
    // The test needs both collections on disk and is skipped without them.
    if (!std::ifstream(cjk) || !std::ifstream(serif)) GTEST_SKIP() << "the CJK fonts are not installed";
    // The order of this list is the system fallback order; the last case reverses it.
    set_system_fonts_for_testing({{"Meiryo UI", cjk, 0}, {"Fallback Serif", serif, 0}});
    const UnicodeRange ranges[] = {{0x3000, 0x30FF}, {0x4E00, 0x9FFF}};
    auto build = [&](std::vector<const char16_t*> families) {
        std::shared_ptr<FontFallbackBuilder> b;
        factory->CreateFontFallbackBuilder(&b);
        // Each named family gets a mapping of its own for the same ranges and locale. The system
        // mappings are appended after them, so named families are tried first, in the order given.
        for (auto* f : families) b->AddMapping(ranges, 2, &f, 1, nullptr, u"ja-JP", nullptr, 1.0f);
        std::shared_ptr<FontFallback> system;
        factory->GetSystemFontFallback(&system);
        b->AddMappings(system);
        std::shared_ptr<FontFallback> fb;
        b->CreateFontFallback(&fb);
        return fb;
    };
    // Draws Latin text followed by three ideographs, expecting one run for the Manrope part and
    // one for the fallback. It returns the fallback file's reference key as a string, which the
    // checks compare with the collection's path.
    auto first_cjk_run_path = [&](const std::shared_ptr<FontFallback>& fb, const char16_t* locale) {
        std::shared_ptr<TextFormat> format;
        factory->CreateTextFormat(u"Manrope", collection, 400, FontStyle::Normal, 5, 14, locale, &format);
        format->SetFontFallback(fb);
        std::u16string text = u"Go \u65E5\u672C\u8A9E";
        std::shared_ptr<TextLayout> layout;
        factory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format, 1e6f, 1e6f, &layout);
        RecordingRenderer r;
        layout->Draw(nullptr, &r, 0, 0);
        EXPECT_EQ(r.runs.size(), 2u);
        std::shared_ptr<FontFile> file;
        r.runs.back().run.fontFace->GetFiles(&file);
        const void* key = nullptr;
        UINT32 size = 0;
        file->GetReferenceKey(&key, &size);
        return std::string(static_cast<const char*>(key), size);
    };
    // "Yu Gothic UI" is in neither list, so the next mapping, "Meiryo UI", supplies the
    // ideographs.
    EXPECT_EQ(first_cjk_run_path(build({u"Yu Gothic UI", u"Meiryo UI"}), u"ja-JP"), cjk);
    EXPECT_EQ(first_cjk_run_path(build({}), u"en-US"), cjk);  // the system list's first font with the glyphs
    set_system_fonts_for_testing({{"Fallback Serif", serif, 0}, {"Meiryo UI", cjk, 0}});
    EXPECT_EQ(first_cjk_run_path(build({u"Meiryo UI"}), u"ja-JP"), cjk);
    // After the reorder, with no named families, the first system font holding the glyphs is the
    // serif collection, while the named "Meiryo UI" above still wins over it.
    EXPECT_EQ(first_cjk_run_path(build({}), u"en-US"), serif);
}

}  // namespace
}  // namespace ft::dwrite
