/*
 * Tests how text nodes are measured and how their layouts are reused. The fixture `FixedText` is
 * read as a counter of fresh layouts (`layouts`) and a log of the scales tried (`text_scales`).
 * Its results fit 7 units per character and 21 per line; for example, "Install" is 49 wide and
 * "aaaaaaaaaa" is 70. The cases cover skipped relayouts, a per-thread cache of given-up layouts
 * and its bounds, generation checks, shrink-to-fit steps, wrap narrowing, alternative texts,
 * failing text and language changes.
 */
#include <gtest/gtest.h>

#include "core/i18n/languages.h"
#include "ds/layout_fixture.h"

namespace ft::layout {
namespace {

using ds::Direction;
using ds::Node;
using ds::NodeText;
using ds::SizeSpec;
using namespace ds::testing;

NodeText owned(std::string s) { return NodeText{NodeText::Owned{std::move(s)}}; }

// A column of the given width holding one node; gives the node's index.
std::uint32_t in_column(ds::Tree& t, float width, Node n) {
    // The column goes under the root (node 0) with a fixed width and fit height, so the child's
    // fill width resolves to exactly `width`. In a fresh tree this column is node 1, which later
    // tests change directly.
    const auto col = t.push_node(0, box(SizeSpec::fixed(width), SizeSpec::fit(), Direction::Column));
    return t.push_node(col, std::move(n));
}

// The node fills its parent's width and fits its height to the wrapped lines, so its wrap width
// comes from the parent.
Node wrapping(std::string s) {
    Node n = box(SizeSpec::fill(), SizeSpec::fit());
    n.text = owned(std::move(s));
    n.layout.wrap_text = true;
    return n;
}

// Each child takes a different measuring path: plain wrapping, narrowing, alternative texts,
// shrink-to-fit, and a fit-width wrapped word with a word-width floor. A repeated layout must
// therefore skip every kind of measurement, not just the simplest one.
TEST(MeasuredText, AnUnchangedTreeIsNotLaidOutAgain) {
    FixedText text;
    ds::Tree t;
    const auto col = t.push_node(0, box(SizeSpec::fit(), SizeSpec::fit(), Direction::Column));
    t.nodes[col].layout.natural_width_floor = true;
    t.push_node(col, wrapping("Ferntracker records which process created each file"));
    Node narrow = wrapping("one two three four five six seven eight nine ten");
    narrow.layout.narrow_above_lines = 1;
    t.push_node(col, std::move(narrow));
    Node choice = label("Daily");
    choice.texts = {owned("Every hour"), owned("Weekly")};
    t.push_node(col, std::move(choice));
    Node fitted = label("Supercalifragilistic");
    fitted.layout.fit_min = 9;
    fitted.layout.max_width = 100;
    t.push_node(col, std::move(fitted));
    Node word = wrapping("unbreakable\xC2\xADword here");
    word.layout.width = SizeSpec::fit();
    word.layout.word_width_floor = true;
    t.push_node(col, std::move(word));

    layout_tree(t, Environment{}, 180, 1000);
    // The count after the first pass is the baseline. The three later passes over the unchanged
    // tree must add no layouts and must leave every rect equal.
    const int first = text.layouts;
    const auto rects = [&] {
        std::vector<ds::Rect> r;
        for (const Node& n : t.nodes) r.push_back(n.rect);
        return r;
    };
    const auto before = rects();
    for (int i = 0; i < 3; ++i) layout_tree(t, Environment{}, 180, 1000);
    EXPECT_EQ(text.layouts, first);
    EXPECT_EQ(rects(), before);
}

TEST(MeasuredText, ALayoutGivenUpIsFoundAgainWhenTheNodeFlipsBack) {
    FixedText text;
    ds::Tree t;
    const auto n = in_column(t, 300, wrapping("Ferntracker records which process created each file"));
    layout_tree(t, Environment{}, 1000, 1000);
    EXPECT_EQ(t.nodes[n].layout_key->max_width, 300.0f);
    // Narrowing the column to 200 forces one new layout. The node's 300-wide layout is handed to
    // the thread cache rather than thrown away.
    t.nodes[1].layout.width = SizeSpec::fixed(200);
    const int before = text.layouts;
    layout_tree(t, Environment{}, 1000, 1000);
    EXPECT_EQ(text.layouts, before + 1);
    // The live count is read while the 300 layout sits in the thread cache, before the flip back.
    const auto live = thread_text_cache().live;
    t.nodes[1].layout.width = SizeSpec::fixed(300);
    layout_tree(t, Environment{}, 1000, 1000);
    EXPECT_EQ(text.layouts, before + 1);  // taken from the thread's cache
    EXPECT_EQ(t.nodes[n].layout_key->max_width, 300.0f);
    EXPECT_EQ(thread_text_cache().live, live);  // one taken, the 200 one given
}

// Every key shares the tag "p" and the Body style, so keys differ only by text. The tag matches
// the one set on the node in the generation test.
ds::TextCacheKey key_of(std::string s) {
    return {"p", text::Style::named(text::Style::Kind::Body), false, std::move(s)};
}

// Only the generation is set, since the cache tests check nothing but storage, eviction and
// generation.
text::TextLayout made(std::uint64_t generation) {
    text::TextLayout l;
    l.generation = generation;
    return l;
}

TEST(MeasuredText, TheThreadCacheKeepsTheNewestAndCompactsItsQueue) {
    MeasuredTextCache cache;
    Environment env;
    sync_text_cache(cache, env);
    // There are 4097 inserts and a prune after each one. The live count never exceeds `kCacheLive`
    // and ends at 4096, so exactly one entry was evicted: the oldest, "text 0".
    for (int i = 0; i < 4097; ++i) {
        const std::string s = "text " + std::to_string(i);
        cache_text(cache, key_of(s), ds::LayoutKey{s, {}, std::nullopt}, made(0), 0);
        prune_text_cache(cache);
        ASSERT_LE(cache.live, kCacheLive);
    }
    EXPECT_EQ(cache.live, 4096u);
    EXPECT_FALSE(cache.map.contains(key_of("text 0")));
    EXPECT_TRUE(cache.map.contains(key_of("text 1")));
    EXPECT_TRUE(cache.map.contains(key_of("text 4096")));

    // Entries taken out leave their queue items behind until the queue passes 16,384 items.
    MeasuredTextCache q;
    sync_text_cache(q, env);
    std::size_t most = 0;
    // The first 100 entries stay in the map. Each later one is erased at once, leaving only a
    // stale queue item, so the queue grows while the live count stays at 100.
    for (int i = 0; i < 20000; ++i) {
        const std::string s = "t" + std::to_string(i);
        cache_text(q, key_of(s), ds::LayoutKey{s, {}, std::nullopt}, made(0), 0);
        if (i >= 100) {  // taken by a node, as measuring does
            q.map.erase(key_of(s));
            --q.live;
        }
        prune_text_cache(q);
        most = std::max(most, q.order.size());
    }
    EXPECT_EQ(most, kCacheQueue);  // compacted as soon as it held more
    // Compaction happens when the queue reaches 16,385 items and leaves the 100 live items. The
    // 3,615 inserts from i = 16,385 to 19,999 then add stale items again, giving 3,715.
    EXPECT_EQ(q.order.size(), 100u + (20000u - 16385u));
    // The surviving items keep their insertion order. Their first field runs from 1 for "t0" to
    // 100 for "t99".
    EXPECT_EQ(q.order.front().first, 1u);
    EXPECT_EQ(q.order[99].first, 100u);
    EXPECT_EQ(q.live, 100u);
    // A layout older than the environment's generation is dropped, not stored.
    cache_text(q, key_of("old"), ds::LayoutKey{"old", {}, std::nullopt}, made(3), 4);
    EXPECT_FALSE(q.map.contains(key_of("old")));
    // An environment change empties the cache.
    env.dpi = 120;
    sync_text_cache(q, env);
    EXPECT_EQ(q.live, 0u);
    EXPECT_TRUE(q.map.empty() && q.order.empty());
}

TEST(MeasuredText, ANewerGenerationNeverTakesAnOlderLayout) {
    FixedText text;
    // The environment is at generation 5. A stored layout from generation 5 is reused, but one
    // from generation 4 must be replaced by a fresh layout.
    for (std::uint64_t stored : {4u, 5u}) {
        ds::Tree t;
        const auto n = t.push_node(0, label("Install"));
        Environment env;
        env.generation = 5;
        t.text_cache = std::make_unique<ds::TextCache>();
        t.text_cache->env = ds::TextEnv::of(env);
        text::TextLayout l = made(stored);
        l.width = 1;  // tells it from a fresh layout
        l.line_count = 1;
        // The entry is placed straight into the tree's own cache under the key for "Install". The
        // node's tag is set to "p" next so that its key matches.
        t.text_cache->map[key_of("Install")].push_back(ds::CachedLayout{"Install", {}, std::nullopt, 0, l});
        t.nodes[n].tag = "p";
        const int before = text.layouts;
        layout_tree(t, env, 100, 100);
        // Reuse shows as no new layout and the marker width 1. A fresh layout shows as width 49,
        // seven characters at 7 each.
        EXPECT_EQ(text.layouts - before, stored == 5 ? 0 : 1) << stored;
        EXPECT_EQ(t.nodes[n].text_layout->width, stored == 5 ? 1.0f : 49.0f);
    }
}

TEST(MeasuredText, ShrinkToFit) {
    struct Case {
        const char* what;
        std::string text;
        float width;
        float fitted;  // 0: not shrunk
        std::vector<float> tried;
    };
    // Widths are for base size 14 and `fit_min` 11, and scales are relative to 14.
    // "Supercalifragilistic" is 140 wide at scale 1, so a width of 139.4 is 0.6 short and needs
    // one step down to 13.
    const Case cases[] = {
        // 140 wide at 14: 14, 13 and 12 are tried, 11 is taken untried.
        {"far too wide", "Supercalifragilistic", 50, 11.0f / 14, {1, 13.0f / 14, 12.0f / 14, 11.0f / 14}},
        {"0.4 over is within tolerance", "Supercalifragilistic", 139.6f, 0, {1, 1}},
        {"0.6 over shrinks one step", "Supercalifragilistic", 139.4f, 13.0f / 14, {1, 13.0f / 14, 13.0f / 14}},
        {"the widest word decides",
         "a Supercalifragilistic b",
         139.4f,
         13.0f / 14,
         {1, 1, 1, 13.0f / 14, 13.0f / 14, 13.0f / 14, 13.0f / 14}},
        {"CJK words are left out",
         "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97",
         20,
         0,
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedText text;
        ds::Tree t;
        Node n = box(SizeSpec::fixed(c.width), SizeSpec::fit());
        n.text = owned(c.text);
        n.layout.fit_min = 11;
        const auto i = t.push_node(0, std::move(n));
        layout_tree(t, Environment{}, 1000, 1000);
        EXPECT_FLOAT_EQ(t.nodes[i].fitted_scale, c.fitted);
        EXPECT_EQ(text.text_scales, c.tried);
        // The fit result is stored on the node, so the second pass below can reuse both the scale
        // and the layout without trying sizes again.
        ASSERT_TRUE(t.nodes[i].fit_cache);
        // Measured again: the fit result and the layout are reused.
        const int before = text.layouts;
        layout_tree(t, Environment{}, 1000, 1000);
        EXPECT_EQ(text.layouts, before);
    }
}

TEST(MeasuredText, WrappingNarrowingAlternativesAndFailures) {
    FixedText text;
    const std::string nine =
        "aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa";
    const std::string six = "aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa";
    struct Case {
        const char* what;
        std::string text;
        std::uint32_t narrow;
        float wrap_width;
        float width, height;
    };
    // Words are 70 wide with 7-wide spaces. Three words take 224 and four take 301, so three fit
    // per line at 300 or 290: nine words make 3 lines (63 tall) and six make 2 (42).
    const Case cases[] = {
        {"three lines above two: 10 narrower", nine, 2, 290, 290, 63},
        {"two lines: as offered", six, 2, 300, 300, 42},
        {"a wrapped text reports the offered width", six, 0, 300, 300, 42},
        {"one line reports its own width", "aaaaaaaaaa", 2, 300, 70, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ds::Tree t;
        Node n = wrapping(c.text);
        n.layout.narrow_above_lines = c.narrow;
        const auto i = in_column(t, 300, std::move(n));
        EXPECT_EQ(measure_text(t, i, 300, Environment{}), (Size{c.width, c.height}));
        // The stored wrap width is the one actually used. It is 290 only when the line count
        // exceeds `narrow_above_lines`; a single short line still records 300 while reporting its
        // own width of 70.
        EXPECT_EQ(t.nodes[i].layout_key->max_width, c.wrap_width);
    }

    // Alternatives: the widest sets the width; the tallest counts only with cover_alternatives.
    for (bool cover : {false, true}) {
        ds::Tree t;
        Node n = label("ab");
        // "abcdef" is the widest at 42 and "a\nb\nc" is the tallest at three lines. The last
        // alternative cannot be laid out, which shows that a failing alternative does not spoil
        // the measurement of the others.
        n.texts = {owned("abcdef"), owned("a\nb\nc"), owned("bad\x7F")};
        n.layout.cover_alternatives = cover;
        const auto i = t.push_node(0, std::move(n));
        EXPECT_EQ(measure_text(t, i, 500, Environment{}), (Size{42, cover ? 63.0f : 21.0f}));
        EXPECT_EQ(t.nodes[i].text_measure->widest, 42);
    }

    // A text that cannot be laid out measures 0 × 0 and leaves no layout.
    ds::Tree t;
    // This is the same text that failed as an alternative above, now the node's only text.
    const auto bad = t.push_node(0, label("bad\x7F"));
    layout_tree(t, Environment{}, 100, 100);
    EXPECT_FALSE(t.nodes[bad].text_layout);
    EXPECT_EQ(t.nodes[bad].layout_rect.w, 0);
    EXPECT_EQ(t.nodes[bad].layout_rect.h, 0);
}

TEST(MeasuredText, ALanguageChangeLaysEverythingOutAgain) {
    FixedText text;
    ds::Tree t;
    t.push_node(0, label("Install"));
    t.push_node(0, label("Cancel"));
    Environment env;
    env.generation = i18n::language_generation.load();
    layout_tree(t, env, 300, 300);
    const int before = text.layouts;
    // The test expects that writing the current language advances `language_generation`. The new
    // generation in `env` then makes both labels lay out again, once each.
    i18n::write_current_language(i18n::ENGLISH);
    env.generation = i18n::language_generation.load();
    layout_tree(t, env, 300, 300);
    EXPECT_EQ(text.layouts - before, 2);
    for (std::uint32_t i = 1; i < 3; ++i) EXPECT_EQ(t.nodes[i].text_layout->generation, env.generation);
}

}  // namespace
}  // namespace ft::layout
