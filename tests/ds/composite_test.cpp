// Whole setup pages assembled from the element constructors (the install page and the progress
// page), painted in the three themes at 96 and 144 DPI and once in German and in Japanese, checked
// like the specimens and compared with their reviewed images in tests/ds/golden/composite.
#include <gtest/gtest.h>

#include "core/i18n/languages.h"
#include "ds/setup_pages.h"
#include "ds/specimen.h"

namespace ft::ds::testing {
namespace {

std::filesystem::path image(std::string_view page, std::string_view env) {
    return source_dir() / "tests" / "ds" / "golden" / "composite" / (std::string(page) + "__" + std::string(env) + ".png");
}

// The frame's window shadow (sh-3: 24 down, 64 blur) reaches past the record margin; the picture
// keeps what falls on the 32 DIPs around the frame.
constexpr float shadow_reach = 96;

std::uint32_t make_install(Tree& t) { return install_page(t, 0).frame; }
std::uint32_t make_progress(Tree& t) { return progress_page(t, 0, 0.42f).frame; }

// Switches the interface language for one scope.
struct InLanguage {
    explicit InLanguage(std::string_view code) { i18n::write_current_language(i18n::language_index(code)); }
    ~InLanguage() { i18n::write_current_language(i18n::ENGLISH); }
};

TEST(Composite, InstallAndProgressPagesInEveryThemeAtTwoScales) {
    for (const auto& [name, make] : {std::pair{"install", &make_install}, std::pair{"progress", &make_progress}})
        for (float dpi : {1.0f, 1.5f})
            for (const SpecimenEnv env : {SpecimenEnv{false, false, dpi}, SpecimenEnv{true, false, dpi},
                                          SpecimenEnv{false, true, dpi}}) {
                const SpecimenResult r = render_tree(env, make);
                EXPECT_FLOAT_EQ(r.node.w, 560);
                check_image(image(name, env.name()), env, r, shadow_reach);
            }
}

TEST(Composite, InstallPageInGermanAndJapanese) {
    for (std::string_view code : {"de", "ja"}) {
        InLanguage language(code);
        const SpecimenEnv env{false, false};
        const SpecimenResult r = render_tree(env, &make_install);
        EXPECT_FLOAT_EQ(r.node.w, 560);
        check_image(image("install", env.name() + "-" + std::string(code)), env, r, shadow_reach);
    }
}

}  // namespace
}  // namespace ft::ds::testing
