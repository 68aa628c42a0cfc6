// Whole setup pages assembled from the element constructors (the install page, the progress page,
// the start page with its folder field and terms sentence, and the uninstall survey), painted in
// the three themes at 96 and 144 DPI and the install page once in German and in Japanese, checked
// like the specimens and compared with their reviewed images in tests/ds/golden/composite.
#include <gtest/gtest.h>

#include "core/i18n/languages.h"
#include "ds/setup_pages.h"
#include "ds/specimen.h"

namespace ft::ds::testing {
namespace {

std::filesystem::path image(std::string_view page, std::string_view env) {
    return source_dir() / "tests" / "ds" / "golden" / "composite" /
        (std::string(page) + "__" + std::string(env) + ".png");
}

// The frame's window shadow (sh-3: 24 down, 64 blur) reaches past the record margin; the picture
// keeps what falls on the 32 DIPs around the frame.
constexpr float shadow_reach = 96;

std::uint32_t make_install(Tree& t) { return install_page(t, 0).frame; }
std::uint32_t make_progress(Tree& t) { return progress_page(t, 0, 0.42f).frame; }
// A folder too long for its field: the path cell keeps its end and cuts the middle.
constexpr std::string_view long_folder =
    "C:\\Users\\avery.lindqvist\\AppData\\Local\\Programs\\Ferntracker for every user\\versions\\1.1.8";
std::uint32_t make_start(Tree& t) { return start_page(t, 0, long_folder).frame; }
// The survey after typing: the reason other chosen, the text counted.
std::uint32_t make_survey(Tree& t) {
    return survey_page(t, 0, 6, "The history view was too slow on my old laptop, so I went back to the file list.")
        .page.frame;
}

// Switches the interface language for one scope.
struct InLanguage {
    explicit InLanguage(std::string_view code) { i18n::write_current_language(i18n::language_index(code)); }
    ~InLanguage() { i18n::write_current_language(i18n::ENGLISH); }
};

TEST(Composite, InstallAndProgressPagesInEveryThemeAtTwoScales) {
    for (const auto& [name, make] : {std::pair{"install", &make_install}, std::pair{"progress", &make_progress},
                                     std::pair{"start", &make_start}, std::pair{"survey", &make_survey}})
        for (float dpi : {1.0f, 1.5f})
            for (const SpecimenEnv env :
                 {SpecimenEnv{false, false, dpi}, SpecimenEnv{true, false, dpi}, SpecimenEnv{false, true, dpi}}) {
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

// What the two wizard pages show: the folder cut with "…" keeping its end, the terms link inside
// the sentence, Install at the end of its row; on the survey the reason chosen, Next enabled, the
// counter counting the typed words and the consent line above the buttons.
TEST(Composite, StartAndSurveyPagesShowTheirParts) {
    {
        Tree t;
        const SetupPage page = start_page(t, 0, long_folder);
        const auto link = t.find_descendant(page.frame, "btn-link");
        ASSERT_TRUE(link);
        ASSERT_TRUE(t.at(*link).key);
        EXPECT_EQ(*t.at(*link).key, "lk-terms");
        const auto terms = t.at(*link).parent;
        ASSERT_TRUE(terms);
        EXPECT_EQ(t.at(*terms).children.size(), 3u) << "before, the link, after";
        EXPECT_EQ(i18n::resolve_text(t.at(t.at(*terms).children.back()).text), ".");
        EXPECT_EQ(i18n::resolve_text(t.at(t.at(*terms).children.front()).text), "By installing, you agree to the");
        EXPECT_TRUE(t.at(page.install).key && *t.at(page.install).key == "btn-install");
    }
    {
        Tree t;
        const SurveyPage s = survey_page(t, 0, 6, "Too slow.");
        EXPECT_EQ(radio::option_nodes(t, s.reasons).size(), 7u);
        EXPECT_FALSE(t.at(s.next).flags & flags::DISABLED);
        Tree none;
        const SurveyPage n = survey_page(none, 0, 255, "");
        EXPECT_TRUE(none.at(n.next).flags & flags::DISABLED);
    }
}

}  // namespace
}  // namespace ft::ds::testing
