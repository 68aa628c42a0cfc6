// The registry defaults, the hover-effect helper of specimens and the three shared sample lookups.
#include <gtest/gtest.h>

#include "core/ui/ds/registry.h"
#include "ds/element_fixture.h"
#include "core/ui/ds/samples.h"

namespace ft::ds {
namespace {

TEST(RegistryDefaults, NoSampleAndTheStateWordsOnly) {
    // sample_none gives an empty sample for every word, the empty word included.
    for (std::string_view word : {"hover", "default", "done", "folder", ""}) EXPECT_EQ(registry::sample_none(word), "");
    Tree t;
    const std::uint32_t n = t.push_node(0, Node{});
    registry::set_variant_default(t, n, "default");
    registry::set_variant_default(t, n, "off");
    registry::set_variant_default(t, n, "shimmer");
    // "default", "off" and "shimmer" leave the flags at 0. Of the words tried, only "pressed" sets
    // a flag.
    EXPECT_EQ(t.at(n).flags, 0);
    registry::set_variant_default(t, n, "pressed");
    EXPECT_EQ(t.at(n).flags, flags::PRESSED);
}

using testing::effect_pairs;

TEST(RegistryDefaults, HoverEffectReplacesOnlyEntriesArmedForThePointer) {
    struct Case {
        std::vector<NodeEffect> before;
        std::vector<std::pair<int, int>> after;
    };
    // Entries {2,4,0} are removed, and a single {1,0} pair is added after the kept entries, even
    // when two were present. {0,3,0} and {1,3,0} entries stay in order. With no {2,4,0} entry,
    // nothing is added.
    const Case cases[] = {
        {{}, {}},
        {{{0, 3, 0}, {1, 3, 0}}, {{0, 3}, {1, 3}}},
        {{{2, 4, 0}}, {{1, 0}}},
        {{{2, 4, 0}, {0, 3, 0}, {2, 4, 0}}, {{0, 3}, {1, 0}}},
    };
    for (const Case& c : cases) {
        Tree t;
        Node n;
        n.effects = c.before;
        // Each case uses a fresh tree, so effects from one case never carry into the next.
        const std::uint32_t i = t.push_node(0, std::move(n));
        t.add_hover_effect(i);
        EXPECT_EQ(effect_pairs(t.at(i)), c.after) << c.before.size() << " entries before";
    }
}

TEST(SampleLookups, EveryWordOfTheThreeTables) {
    using Lookup = std::string_view (*)(std::string_view);
    struct Case {
        Lookup lookup;
        std::string_view word, sample;
    };
    // Known words map to themselves. Any word outside a lookup's table gives an empty sample, even
    // if it is known to another lookup.
    std::vector<Case> cases;
    for (std::string_view w : {"hover",         "error",          "slider",
                               "missed",        "notice",         "action",
                               "running",       "disabled",       "with-link",
                               "with-copy",     "title-only",     "link-focus",
                               "over-limit",    "placeholder",    "unavailable",
                               "not-running",   "text-actions",   "row-of-three",
                               "switch-slider", "segmented-wide", "dependency-disabled"})
        cases.push_back({&data::sample_for, w, w});
    // The three folder words share the single sample "folder".
    for (std::string_view w : {"folder", "folder-moving", "folder-disabled"})
        cases.push_back({&data::sample_for, w, "folder"});
    // Matching is exact: "Hover" differs in case, "hover " has a trailing space and "folder-" is a
    // bare prefix, so each gives an empty sample.
    for (std::string_view w : {"default", "normal", "update", "Hover", "hover ", "folder-", "info"})
        cases.push_back({&data::sample_for, w, ""});
    for (std::string_view w :
         {"info", "live", "above", "below", "error", "warning", "success", "default", "buttons", "not-running",
          "info-action", "error-plain", "error-again", "dismissible", "warning-link", "below-wrapped",
          "nothing-recorded", "success-with-link", "warning-with-link"})
        cases.push_back({&feedback::sample_for, w, w});
    for (std::string_view w : {"neutral", "hover", "folder"}) cases.push_back({&feedback::sample_for, w, ""});
    for (std::string_view w : {"move", "lock", "unlock", "dialog", "dialog-off", "alerts-on", "alerts-off", "with-list",
                               "read-only", "long-name", "with-counts", "remove-records"})
        cases.push_back({&popups::sample_for, w, w});
    for (std::string_view w : {"hover", "default", "info"}) cases.push_back({&popups::sample_for, w, ""});
    for (const Case& c : cases) {
        const std::string word(c.word);  // a copy: the result must not point into the caller's text
        const std::string_view got = c.lookup(word);
        EXPECT_EQ(got, c.sample) << c.word;
        if (!got.empty()) {
            // The returned view must lie outside the word's buffer, so it stays valid after the
            // caller's string is freed.
            EXPECT_FALSE(got.data() >= word.data() && got.data() < word.data() + word.size());
        }
    }
}

}  // namespace
}  // namespace ft::ds
