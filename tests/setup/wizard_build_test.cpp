// The setup window's tree: one table over the twelve pages (shown page, title, start button,
// default focus), the start line and notices, the terms sentence split around its link, every
// page in every language without a missing text, the progress fraction, the error details, the
// equalised button line and the survey fitted to a small work area.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/i18n/catalog.h"
#include "core/ui/ds/elements/selection.h"
#include "wizard_fixture.h"

namespace ft::wizard {
namespace {

using testing::find_id;
using testing::id_of;
using testing::model_on;
using testing::title_of;

// Each case starts on a fresh simulated machine in English, and the fixture's TearDown sets
// English again, so the cases below that switch the language leave nothing behind for later cases.
class WizardBuild : public testing::WizardTest {};

// Each of the twelve model pages is built once. Exactly one child of the page stack may be
// visible, its title and default focus must match the row, and no node on a hidden page may be
// interactive.
TEST_F(WizardBuild, EveryPageShowsItsBuilderTitleAndDefaultFocus) {
    struct Row {
        PageKind page;
        build::PageKind shown;
        std::string_view title;
        std::string_view focus;  // element id; "reasons" for the survey's group, "" for none
    };
    // Install, update and repair all show the one built start page, so `shown` can differ from
    // `page`. The version texts come from the installed version set in the loop and the setup's
    // own 1.1.8.
    const Row rows[] = {
        {PageKind::install, build::PageKind::start, "Find out which program created any file on this PC.",
         "btn-install"},
        {PageKind::update, build::PageKind::start, "Update from 1.0.2 to 1.1.8", "btn-update"},
        {PageKind::repair, build::PageKind::start, "Ferntracker 1.1.8 is installed.", "btn-repair"},
        {PageKind::downgrade, build::PageKind::downgrade, "A newer version (1.0.2) is installed. Install 1.1.8 anyway?",
         "btn-down-cancel"},
        {PageKind::progress, build::PageKind::progress, "", ""},
        {PageKind::done, build::PageKind::done, "Ferntracker is installed.", "btn-done"},
        {PageKind::error, build::PageKind::error, "Setup stopped at: Copying files", "btn-err-close"},
        {PageKind::survey, build::PageKind::survey, "I'm sorry to see you go", "reasons"},
        {PageKind::uninstall_confirm, build::PageKind::uninstall_confirm, "Remove Ferntracker from this PC?",
         "btn-un-cancel"},
        {PageKind::uninstalled, build::PageKind::uninstalled, "Ferntracker is removed.", "btn-un-close"},
        {PageKind::another_running, build::PageKind::another_running, "Setup is already running.", "btn-run-close"},
        {PageKind::windows_too_old, build::PageKind::windows_too_old, "This Windows is too old for Ferntracker.",
         "btn-too-old-close"},
    };
    for (const Row& row : rows) {
        // Failures are tagged with the model page's numeric value, so a failing row can be told
        // apart from the others.
        SCOPED_TRACE(static_cast<int>(row.page));
        WizardModel m = model_on(row.page);
        // Set for every row so that the update, downgrade and error titles have values to show,
        // such as "Update from 1.0.2 to 1.1.8" and "Setup stopped at: Copying files".
        m.page.installed_version = {1, 0, 2};
        m.page.step = SetupStep::copy;
        // 10000 is also what work_area_dips returns for a zero height. It gives a work area roomy
        // enough that no page here is made to scroll.
        const build::WindowTree w = build::build_window(m, testing::environment(), 10000);
        const auto& pages = w.tree.at(w.pages.page_stack).children;
        // Child i of the stack is built page kind i, which is why the loop below compares the
        // index with the cast of `row.shown`.
        ASSERT_EQ(pages.size(), build::page_kind_count);
        for (std::uint32_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(w.tree.at(pages[i]).hidden, i != static_cast<std::uint32_t>(row.shown)) << i;
        EXPECT_EQ(title_of(w), row.title);
        // The survey's focus target is the reasons group itself, so node indices are compared
        // rather than element ids.
        if (row.focus == "reasons") {
            EXPECT_EQ(w.pages.default_focus, w.pages.reasons);
        } else {
            // id_of gives an empty string for an absent, out-of-range or keyless node, so the
            // progress row's "" expects no focusable default.
            EXPECT_EQ(id_of(w.tree, w.pages.default_focus), row.focus);
        }
        // Nothing on a hidden page can take the focus or be activated.
        for (std::uint32_t i = 0; i < pages.size(); ++i) {
            if (i == static_cast<std::uint32_t>(row.shown)) continue;
            // An empty `interaction` is what keeps a node out of focus and activation.
            for (std::uint32_t d : w.tree.descendants(pages[i])) {
                EXPECT_FALSE(w.tree.at(d).interaction) << d;
            }
        }
        // The record points at nodes carrying their ids.
        EXPECT_EQ(id_of(w.tree, w.pages.done), "btn-done");
        EXPECT_EQ(id_of(w.tree, w.pages.next), "btn-sv-next");
        EXPECT_EQ(id_of(w.tree, w.pages.too_old_close), "btn-too-old-close");
        EXPECT_EQ(w.tree.at(w.pages.close).tag, "close");
    }
}

// On the install page the done kind chooses the start button and line: downgraded gives the update
// button and line, and repaired gives the repair button and line. The installed flag alone decides
// whether "Change" exists.
TEST_F(WizardBuild, StartLineAndButtonFollowThePageOrTheDoneKind) {
    struct Row {
        PageKind page;
        DoneKind done;
        bool installed;
        std::string_view start;
        std::string_view line;
    };
    const Row rows[] = {
        {PageKind::install, DoneKind::installed, false, "btn-install",
         "Find out which program created any file on this PC."},
        {PageKind::install, DoneKind::downgraded, false, "btn-update", "Update from 1.1.8 to 1.1.8"},
        {PageKind::install, DoneKind::repaired, false, "btn-repair", "Ferntracker 1.1.8 is installed."},
        {PageKind::update, DoneKind::updated, true, "btn-update", "Update from 1.0.2 to 1.1.8"},
        {PageKind::repair, DoneKind::repaired, true, "btn-repair", "Ferntracker 1.1.8 is installed."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        WizardModel m = model_on(row.page);
        m.page.installed_version = {1, 0, 2};
        // The done kind and the installed flag are set apart from the page kind, so each row mixes
        // them freely.
        m.done_kind = row.done;
        m.installed = row.installed;
        const build::WindowTree w = build::build_window(m, testing::environment(), 10000);
        EXPECT_EQ(id_of(w.tree, w.pages.start), row.start);
        EXPECT_TRUE(w.tree.at(w.pages.start).interaction);
        EXPECT_EQ(title_of(w), row.line);
        // "Change" exists only when nothing is installed.
        EXPECT_EQ(w.pages.change.has_value(), !row.installed);
        EXPECT_EQ(find_id(w.tree, "btn-change").has_value(), !row.installed);
    }
}

// The flags show a priority: refused rights beat a failed worker, which beats a refused folder
// (rows 1 and 2). Index 0 is the terms line, shown when no notice applies. The window height must
// stay the same in every row.
TEST_F(WizardBuild, NoticesShareTheTermsLinesRoom) {
    struct Row {
        bool rights, worker, folder;
        std::uint32_t shown;
    };
    const Row rows[] = {
        {false, false, false, 0}, {true, true, false, 1}, {false, true, true, 2}, {false, false, true, 3}};
    std::set<float> heights;
    for (const Row& row : rows) {
        WizardModel m = model_on(PageKind::install);
        m.rights_refused = row.rights;
        m.worker_failed = row.worker;
        m.folder_refused = row.folder;
        const build::WindowTree w = build::build_window(m, testing::environment(), 10000);
        const std::uint32_t link = *w.pages.terms_link;
        // Three parent steps up from the terms link reach the node whose value selects which line
        // is shown.
        const std::uint32_t notices = *w.tree.at(*w.tree.at(*w.tree.at(link).parent).parent).parent;
        EXPECT_EQ(w.tree.at(notices).value, static_cast<float>(row.shown));
        // The link can be activated only while the terms line itself is the one shown.
        EXPECT_EQ(w.tree.at(link).interaction.has_value(), row.shown == 0);
        heights.insert(w.height);
    }
    EXPECT_EQ(heights.size(), 1u);
}

// In each sentence, \x01 marks where the link goes. The part before it loses trailing white space,
// but the part after keeps its leading space (" apply."). A sentence without the marker goes whole
// into `before`, with an empty `after`.
TEST_F(WizardBuild, TermsSentenceIsCutAroundItsLink) {
    struct Row {
        std::string_view sentence, before, after;
    };
    const Row rows[] = {
        {"By installing, you agree to the \x01.", "By installing, you agree to the", "."},
        {"\x01 apply.", "", " apply."},
        {"Mit der Installation stimmst du zu.", "Mit der Installation stimmst du zu.", ""},
        {"Agree\xC2\xA0\x01", "Agree", ""},  // no-break space is white space too
    };
    for (const Row& row : rows) {
        const auto [before, after] = build::split_at_link(row.sentence);
        EXPECT_EQ(before, row.before);
        EXPECT_EQ(after, row.after);
    }
    // The built install page splits the English sentence into three children: the text before, the
    // link, and the text after.
    const build::WindowTree w = build::build_window(model_on(PageKind::install), testing::environment(), 10000);
    const ds::Node& line = w.tree.at(*w.tree.at(*w.pages.terms_link).parent);
    ASSERT_EQ(line.children.size(), 3u);
    EXPECT_EQ(i18n::resolve_text(w.tree.at(line.children[0]).text), "By installing, you agree to the");
    EXPECT_EQ(i18n::resolve_text(w.tree.at(line.children[2]).text), ".");
}

// For every language and all twelve page kinds, each text key a node uses must be found in that
// language's own catalog. This covers the node's text, its extra texts, its accessible name and
// its name key. A key answered only by another language fails the check.
TEST_F(WizardBuild, EveryPageInEveryLanguageHasAllItsTexts) {
    const auto& catalogs = catalog::catalogs();
    for (i18n::Language lang = 0; lang < i18n::LANGUAGE_COUNT; ++lang) {
        i18n::write_current_language(lang);
        // The int loop relies on the page kinds taking the values 0 to 11.
        for (int page = 0; page <= 11; ++page) {
            WizardModel m = model_on(static_cast<PageKind>(page));
            // A message is set so that the error page builds its message text as well.
            m.page.message = "disk full";
            const build::WindowTree w = build::build_window(m, testing::environment(), 10000);
            auto check = [&](std::string_view key) {
                const auto found = catalog::find_message(catalogs, lang, key);
                EXPECT_EQ(found.language, lang) << i18n::language_code(lang) << " " << key;
            };
            for (const ds::Node& n : w.tree.nodes) {
                if (const auto* k = std::get_if<ds::NodeText::Key>(&n.text.value)) check(k->key);
                for (const ds::NodeText& t : n.texts)
                    if (const auto* k = std::get_if<ds::NodeText::Key>(&t.value)) check(k->key);
                if (n.name)
                    if (const auto* k = std::get_if<ds::NodeText::Key>(&n.name->value)) check(k->key);
                if (n.name_key) check(*n.name_key);
            }
        }
    }
}

// The bar's value is the step's place over the flow's step count. Installing, backup is 1 of 7 and
// copy is 4 of 7. Uninstalling, remove is 2 of 3 and finish is 3 of 3. A step outside the current
// flow gives 0. The label is the bar's accessible name.
TEST_F(WizardBuild, ProgressBarStandsAtTheStepsPlaceInItsOrder) {
    struct Row {
        bool uninstall;
        SetupStep step;
        float fraction;
        std::string_view label;
    };
    using S = SetupStep;
    const Row rows[] = {
        {true, S::remove, 2.0f / 3, "Removing Ferntracker"}, {true, S::finish, 1.0f, "Finishing"},
        {false, S::copy, 4.0f / 7, "Copying files"},         {false, S::backup, 1.0f / 7, "Backing up your settings"},
        {false, S::remove, 0.0f, "Removing Ferntracker"},    {true, S::backup, 0.0f, "Backing up your settings"},
    };
    for (const Row& row : rows) {
        WizardModel m = model_on(PageKind::progress);
        m.uninstall = row.uninstall;
        m.page.step = row.step;
        const build::WindowTree w = build::build_window(m, testing::environment(), 10000);
        const auto bar = w.tree.find_descendant(testing::shown_page(w), "usage-bar");
        ASSERT_TRUE(bar);
        EXPECT_FLOAT_EQ(w.tree.at(*bar).value, row.fraction);
        EXPECT_EQ(i18n::resolve_text(*w.tree.at(*bar).name), row.label);
        // Throughout the progress page, Cancel is both flagged disabled and not interactive.
        EXPECT_FALSE(w.tree.at(w.pages.progress_cancel).interaction);
        EXPECT_TRUE(w.tree.at(w.pages.progress_cancel).flags & ds::flags::DISABLED);
    }
}

// The details are joined by CRLF: the step line, the message, the put-back line only when
// `put_back` is set, and the setup's name and version.
TEST_F(WizardBuild, ErrorDetailsHoldStepMessagePutBackAndVersion) {
    WizardModel m = model_on(PageKind::error);
    m.page.message = "Access is denied.";
    m.page.step = SetupStep::start;
    EXPECT_EQ(build::error_details(m),
              "Setup stopped at: Starting the service\r\nAccess is denied.\r\nFerntracker Setup 1.1.8");
    m.page.put_back = true;
    EXPECT_EQ(build::error_details(m),
              "Setup stopped at: Starting the service\r\nAccess is denied.\r\nYour previous version was put back.\r\n"
              "Ferntracker Setup 1.1.8");
    // With the message, step and put-back flag all still set, any page that is not the error page
    // yields empty details.
    for (PageKind other : {PageKind::install, PageKind::done, PageKind::progress}) {
        m.page.kind = other;
        EXPECT_EQ(build::error_details(m), "");
    }
}

// The five install-flow pages must share one height, and none may scroll. The error page gets a
// message so that its text counts toward its height.
TEST_F(WizardBuild, InstallFlowPagesShareOneButtonLineAndOthersComePartWay) {
    std::set<float> install_flow;
    for (PageKind page :
         {PageKind::install, PageKind::downgrade, PageKind::progress, PageKind::done, PageKind::error}) {
        WizardModel m = model_on(page);
        m.page.message = "The disk is full.";
        const build::WindowTree w = build::build_window(m, testing::environment(), 10000);
        install_flow.insert(w.height);
        EXPECT_FALSE(w.scrolls);
    }
    EXPECT_EQ(install_flow.size(), 1u);
    // The set holds exactly one height, so its first element is that shared height.
    const float tallest = *install_flow.begin();
    // The closing pages are shorter, but their buttons were pushed down part of the way.
    const build::WindowTree running =
        build::build_window(model_on(PageKind::another_running), testing::environment(), 10000);
    EXPECT_LT(running.height, tallest);
    const ds::Tree& t = running.tree;
    // The shown page's last child is its button row.
    const std::uint32_t row = t.at(testing::shown_page(running)).children.back();
    EXPECT_TRUE(t.at(row).layout.wrap);
    // The wrap and the extra top padding push the buttons part of the way down the shorter page.
    EXPECT_GT(t.at(row).layout.padding.top, 10.5f);
    // Kept line or not, the uninstalled page keeps its height.
    WizardModel kept = model_on(PageKind::uninstalled);
    kept.page.data_kept = true;
    WizardModel gone = model_on(PageKind::uninstalled);
    EXPECT_EQ(build::build_window(kept, testing::environment(), 10000).height,
              build::build_window(gone, testing::environment(), 10000).height);
}

// Given a roomy work area, the survey neither scrolls nor has a foot. When the work area is 120
// dips short, it scrolls, fits within one dip of the area, and moves the consent row into a foot
// outside the clipped body.
TEST_F(WizardBuild, OnlyASurveyTallerThanTheWorkAreaScrollsWithItsFootOutside) {
    WizardModel survey = model_on(PageKind::survey);
    const build::WindowTree roomy = build::build_window(survey, testing::environment(), 10000);
    EXPECT_FALSE(roomy.scrolls);
    EXPECT_FALSE(roomy.tree.find_descendant(roomy.pages.frame, "foot"));

    const float small = roomy.height - 120;
    const build::WindowTree tight = build::build_window(survey, testing::environment(), small);
    EXPECT_TRUE(tight.scrolls);
    EXPECT_LE(tight.height, small + 1);
    const auto foot = tight.tree.find_descendant(tight.pages.frame, "foot");
    ASSERT_TRUE(foot);
    // The consent's parent sits in the foot, so the consent row stays visible while the body
    // scrolls.
    const std::uint32_t sw_foot = *tight.tree.at(tight.pages.consent).parent;
    EXPECT_EQ(tight.tree.at(sw_foot).parent, foot);
    // The Next button stays inside the window.
    const ds::Rect next = tight.tree.at(tight.pages.next).rect;
    EXPECT_LE(next.y + next.h, tight.height);
    EXPECT_EQ(tight.tree.at(tight.pages.body).variant, "clip");

    // Any other page never scrolls.
    const build::WindowTree done = build::build_window(model_on(PageKind::done), testing::environment(), 100);
    EXPECT_FALSE(done.scrolls);
}

// With no reason chosen, nothing is selected and Next is disabled. Once a reason and a text are
// set, rebuilds in English and German keep both, enable Next and focus it.
TEST_F(WizardBuild, SurveyKeepsReasonAndTextAcrossRebuildsAndLanguages) {
    WizardModel m = model_on(PageKind::survey);
    const build::WindowTree none = build::build_window(m, testing::environment(), 10000);
    EXPECT_FALSE(tree::selected_choice(none.tree, none.pages.reasons));
    EXPECT_TRUE(none.tree.at(none.pages.next).flags & ds::flags::DISABLED);

    m.survey_reason = 2;
    m.survey_text = "Needs a portable mode";
    for (i18n::Language lang : {i18n::ENGLISH, i18n::language_index("de")}) {
        i18n::write_current_language(lang);
        // This runs at 144 DPI with text scale 1.5, so the choice and the text are kept across a
        // changed layout too.
        const build::WindowTree w = build::build_window(m, testing::environment(1.5f * 96, 1.5f), 10000);
        EXPECT_EQ(tree::selected_choice(w.tree, w.pages.reasons), 2u);
        EXPECT_FALSE(w.tree.at(w.pages.next).flags & ds::flags::DISABLED);
        EXPECT_EQ(w.pages.default_focus, w.pages.next);
        EXPECT_EQ(tree::textarea_text(w.tree, w.pages.survey_text), "Needs a portable mode");
    }
    // Long text is cut to the box's 2,000 characters.
    m.survey_text = std::string(5000, 'x');
    const build::WindowTree w = build::build_window(m, testing::environment(), 10000);
    EXPECT_EQ(tree::textarea_text(w.tree, w.pages.survey_text).size(), 2000u);
}

// Starting from reason 1, selecting the other choice moves the selection to option 6. The SELECTED
// flags must then total exactly one, so the earlier choice is cleared.
TEST_F(WizardBuild, SelectOtherChoiceSelectsOnlyTheLastReason) {
    WizardModel m = model_on(PageKind::survey);
    m.survey_reason = 1;
    build::WindowTree w = build::build_window(m, testing::environment(), 10000);
    tree::select_other_choice(w.tree, w.pages.reasons);
    EXPECT_EQ(tree::selected_choice(w.tree, w.pages.reasons), 6u);
    int selected = 0;
    for (std::uint32_t o : ds::radio::option_nodes(w.tree, w.pages.reasons))
        selected += (w.tree.at(o).flags & ds::flags::SELECTED) != 0;
    EXPECT_EQ(selected, 1);
}

// The size in dips is scaled by dpi/96 and rounded up: 840 × 144/96 gives 1260, and 400.2 at 96
// gives 401. Too large a size saturates at the int32 maximum, and NaN gives 0. A work area of 1080
// pixels at 144 DPI is 720 dips, and a zero height gives 10000.
TEST(WizardSize, DeviceSizeRoundsUpAndSaturates) {
    EXPECT_EQ(build::device_size(560 * 1.5f, 144), 1260);
    EXPECT_EQ(build::device_size(400.2f, 96), 401);
    EXPECT_EQ(build::device_size(1e12f, 96), 2147483647);
    EXPECT_EQ(build::device_size(std::nanf(""), 96), 0);
    EXPECT_EQ(build::work_area_dips(0, 96), 10000);
    EXPECT_EQ(build::work_area_dips(1080, 144), 720);
}

}  // namespace
}  // namespace ft::wizard
