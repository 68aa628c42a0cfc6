// The text specimen at two scales against reviewed images: every named style, the serif title,
// a name drawn heavier, a wrapped paragraph breaking at a soft hyphen, a trimmed line, Polish,
// Japanese and Traditional Chinese. With FT_UPDATE_GOLDEN set the images are written anew
// (look at them before committing them).
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/ui/ds/paint/text_paint.h"
#include "paint/fixture.h"

namespace ft::ds::paint {
namespace {

const std::string kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::filesystem::path golden_dir() {
    const char* root = std::getenv("FT_SOURCE_DIR");
    return std::filesystem::path(root ? root : ".") / "tests" / "text" / "golden";
}

// Draws the specimen; gives the bitmap.
const d2d::Surface& draw_specimen(testing::PixelPainter& target, float scale) {
    Painter& p = target.p;
    Environment env;
    env.dpi = static_cast<std::uint32_t>(std::lround(96 * scale));
    p.fill_solid({0, 0, 440, 500}, Color::hex(0xFBFAF7));
    float y = 12;
    auto draw = [&](Result<text::TextLayout> l, float width = 0) {
        ASSERT_TRUE(l.ok()) << l.error().text();
        const float height = l->height;
        Tree tree;
        Node n;
        n.tag = "p";
        n.layout_rect = {16, y, width > 0 ? width : 408, height};
        n.text_layout = std::move(l).value();
        const std::uint32_t node = tree.push_node(0, std::move(n));
        node_text(p, tree, node, Color::hex(0x1D2420), 0);
        y += height + 6;
    };
    using K = text::Style::Kind;
    draw(text::layout_styled("Install Ferntracker", text::Style::named(K::PageTitleSerif), env, std::nullopt, false));
    for (auto [kind, label] : {std::pair{K::PageTitle, ""},
                               {K::SectionTitle, ""},
                               {K::ViewSubtitle, ""},
                               {K::BodyStrong, ""},
                               {K::Body, ""},
                               {K::Label, ""},
                               {K::Chip, "chip"},
                               {K::LogoName, "logo name"},
                               {K::Caption, ""}}) {
        auto style = text::Style::named(kind);
        std::string name = *label ? std::string(label) : std::string(style.specimen_name());
        draw(text::layout_styled(name + " \u2014 Records which process made each file", style, env, std::nullopt,
                                 false));
    }
    const std::string message = "Close report.txt before you continue.";
    draw(text::layout_text(message, text::Style::named(K::Body).font_spec(), env, std::nullopt, false, {}, "en-US",
                           {{6, 16}}, 0));
    draw(
        text::layout_styled("Die Dateien werden in das Installations\u00ADverzeichnis kopiert und danach gepr\u00FCft.",
                            text::Style::named(K::Body), env, 275.0f, true));
    draw(text::layout_styled("C:\\Program Files\\Ferntracker\\data\\process-chains.json", text::Style::named(K::Body),
                             env, std::nullopt, false),
         220);
    draw(text::layout_styled("Zażółć gęślą jaźń \u2014 instalacja zakończona.", text::Style::named(K::Body), env,
                             std::nullopt, false));
    draw(text::layout_text("セットアップを完了しました。", text::Style::named(K::Body).font_spec(), env, std::nullopt,
                           false, {"Yu Gothic UI", "Meiryo UI"}, "ja-JP", {}, 0));
    draw(text::layout_text("安裝程式已完成設定。", text::Style::named(K::Body).font_spec(), env, std::nullopt, false,
                           {"Microsoft JhengHei UI", "Microsoft JhengHei"}, "zh-Hant", {}, 0));
    return target.finish();
}

class TextGolden : public ::testing::TestWithParam<float> {};

TEST_P(TextGolden, SpecimenMatchesTheReviewedImage) {
    if (!std::ifstream(kCjk)) GTEST_SKIP() << "the CJK fonts are not installed";
    // The East Asian families come from a fixed list so the image does not depend on the machine.
    dwrite::set_system_fonts_for_testing(
        {{"Meiryo UI", kCjk, 0}, {"Microsoft JhengHei UI", kCjk, 3}, {"Noto Sans CJK JP", kCjk, 0}});
    const float scale = GetParam();
    testing::PixelPainter target(440, 500, scale);
    const d2d::Surface& pixels = draw_specimen(target, scale);
    const std::string name = "text-specimen-" + std::to_string(static_cast<int>(std::lround(scale * 100))) + ".png";
    const std::filesystem::path path = golden_dir() / name;
    if (std::getenv("FT_UPDATE_GOLDEN")) {
        ASSERT_TRUE(pixels.write_png(path.string()).ok());
        GTEST_SKIP() << "wrote " << path;
    }
    auto golden = d2d::Surface::read_png(path.string());
    ASSERT_TRUE(golden.ok()) << golden.error().text() << " (FT_UPDATE_GOLDEN=1 writes it)";
    ASSERT_EQ(golden->width(), pixels.width());
    ASSERT_EQ(golden->height(), pixels.height());
    long differing = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const std::uint32_t a = pixels.pixel(x, y), b = golden->pixel(x, y);
            for (int s = 0; s < 32; s += 8)
                if (std::abs(static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff)) > 2) {
                    ++differing;
                    break;
                }
        }
    EXPECT_LE(differing, static_cast<long>(pixels.width()) * pixels.height() / 1000) << name;
}

INSTANTIATE_TEST_SUITE_P(Scales, TextGolden, ::testing::Values(1.0f, 1.5f));

}  // namespace
}  // namespace ft::ds::paint

// Cairo 1.16 does not free the variation description (FT_Get_MM_Var) it reads when it wraps a
// variable FreeType face in cairo_ft_font_face_create_for_ft_face. FreeType has no frame
// pointers, so the leak checker's fast stacks end inside it: the suppression names the library.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:cairo_ft_font_face_create_for_ft_face\nleak:libfreetype.so\n";
}
