// The reference scene in both themes at three scales, against reviewed images. With the
// environment variable FT_UPDATE_GOLDEN set, the images are written anew instead (look at them
// before committing them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "paint/golden_scene.h"

namespace ft::ds {
namespace {

std::filesystem::path golden_dir() {
    const char* root = std::getenv("FT_SOURCE_DIR");
    return std::filesystem::path(root ? root : ".") / "tests" / "paint" / "golden";
}

struct Compared {
    long differing = 0;  // pixels with a channel off by more than 2
    int worst = 0;
};

Compared compare(const d2d::Surface& a, const d2d::Surface& b) {
    Compared c;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const std::uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
            int off = 0;
            for (int s = 0; s < 32; s += 8)
                off = std::max(off, std::abs(static_cast<int>((p >> s) & 0xff) - static_cast<int>((q >> s) & 0xff)));
            c.worst = std::max(c.worst, off);
            c.differing += off > 2;
        }
    return c;
}

// Compares the bitmap with the reviewed image of that name (or writes it under FT_UPDATE_GOLDEN):
// at most 0.1 % of the pixels may have a channel off by more than 2.
void check_golden(const std::string& name, const d2d::Bitmap& bitmap) {
    const std::filesystem::path path = golden_dir() / name;
    if (std::getenv("FT_UPDATE_GOLDEN")) {
        ASSERT_TRUE(bitmap.pixels().write_png(path.string()).ok());
        GTEST_SKIP() << "wrote " << path;
    }
    auto golden = d2d::Surface::read_png(path.string());
    ASSERT_TRUE(golden.ok()) << golden.error().text() << " (FT_UPDATE_GOLDEN=1 writes it)";
    ASSERT_EQ(golden->width(), bitmap.pixels().width());
    ASSERT_EQ(golden->height(), bitmap.pixels().height());
    const Compared c = compare(bitmap.pixels(), *golden);
    const long allowed = static_cast<long>(golden->width()) * golden->height() / 1000;
    EXPECT_LE(c.differing, allowed) << name << ": worst channel difference " << c.worst;
}

using ThemeAndScale = std::tuple<bool, float>;

// Renders one picture in the theme at the scale and compares it with "<prefix>-<theme>-<percent>.png".
void check_picture(const char* prefix, ThemeAndScale param, float w, float h,
                   void (*paint)(Painter&, const Palette&, float, float)) {
    const auto [light, scale] = param;
    d2d::ScopedSettings settings(d2d::Backend::Pixels, /*traced=*/false);
    testing::SceneTarget target(w, h, scale);
    d2d::BitmapRef bitmap = target.render(light ? palette::light() : palette::dark(), paint);
    const std::string name = std::string(prefix) + "-" + (light ? "light" : "dark") + "-" +
        std::to_string(static_cast<int>(std::lround(scale * 100))) + ".png";
    check_golden(name, *bitmap);
}

std::string theme_and_scale_name(const ::testing::TestParamInfo<ThemeAndScale>& info) {
    return std::string(std::get<0>(info.param) ? "light" : "dark") + "_" +
        std::to_string(static_cast<int>(std::get<1>(info.param) * 100));
}

class Golden : public ::testing::TestWithParam<ThemeAndScale> {};

TEST_P(Golden, SceneMatchesTheReviewedImage) { check_picture("scene", GetParam(), 280, 200, testing::paint_scene); }

INSTANTIATE_TEST_SUITE_P(ThemesAndScales, Golden,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1.0f, 1.5f, 2.0f)),
                         theme_and_scale_name);

class GoldenSheet : public ::testing::TestWithParam<ThemeAndScale> {};

TEST_P(GoldenSheet, IconsAndShadowsMatchTheReviewedImage) {
    check_picture("sheet", GetParam(), 464, 332, testing::paint_sheet);
}

INSTANTIATE_TEST_SUITE_P(ThemesAndScales, GoldenSheet,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1.0f, 1.5f)), theme_and_scale_name);

class GoldenArtwork : public ::testing::TestWithParam<ThemeAndScale> {};

TEST_P(GoldenArtwork, LogosLockupsAndFigureMatchTheReviewedImage) {
    check_picture("artwork", GetParam(), 464, 252, testing::paint_artwork);
}

INSTANTIATE_TEST_SUITE_P(ThemesAndScales, GoldenArtwork,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1.0f, 1.5f)), theme_and_scale_name);

}  // namespace
}  // namespace ft::ds
