// What UI Automation sees of small hand-built trees: exposure, names, values, marks, relations and
// the searches, read straight from the node view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/uia/view.h"

namespace ft::ds::uia {
namespace {

// Used by the pane and group containers below, which take no part in the pattern-dependent checks.
constexpr std::uint8_t kInvoke[] = {pattern::Invoke};
constexpr std::uint8_t kNone[] = {13};
constexpr std::uint8_t kItem[] = {pattern::SelectionItem};
constexpr std::uint8_t kList[] = {pattern::Selection};
constexpr std::uint8_t kValue[] = {pattern::Value};
// All eight pattern codes. The last test round-trips each one through its UIA id. A node given
// this list gets every optional state field at once.
constexpr std::uint8_t kEverything[] = {pattern::Invoke,     pattern::Toggle,         pattern::SelectionItem,
                                        pattern::Selection,  pattern::ExpandCollapse, pattern::Value,
                                        pattern::RangeValue, pattern::ScrollItem};
// el takes roles as raw byte codes, so the two control types that the tests use by name are cast
// down to that width here.
constexpr std::uint8_t kEdit = static_cast<std::uint8_t>(ControlType::Edit);
constexpr std::uint8_t kComboBox = static_cast<std::uint8_t>(ControlType::ComboBox);

NodeText txt(std::string_view s) { return NodeText{NodeText::Static{s}}; }

// A node with a role of its own (tag "el" has no registered kind, so only the role exposes it).
std::uint32_t el(Tree& t, std::uint32_t parent, std::uint8_t role, std::span<const std::uint8_t> patterns, Rect r = {},
                 std::string_view text = {}) {
    Node n;
    n.tag = "el";
    n.role = RoleOverride{role, patterns};
    n.rect = r;
    n.text = txt(text);
    // push_node returns the new node's index. The fixtures rely on indexes following push order,
    // with the root as 0, which is how the Shape comment numbers its nodes.
    return t.push_node(parent, std::move(n));
}

// A node without an element of its own.
std::uint32_t plain(Tree& t, std::uint32_t parent, std::string_view tag = "box") {
    Node n;
    n.tag = tag;
    return t.push_node(parent, std::move(n));
}

// root
//   1 pane
//     2 no_uia container: 3 button "A", 4 button "B"
//     5 a tag without a kind: 6 button "C"
//     7 hidden group: 8 button "D"
//   9 button "E"
struct Shape {
    Tree t;
    Shape() {
        // Node 1, the pane, is large enough to hold every button below it, so a hit test that
        // misses a button lands on it.
        el(t, 0, 20, kNone, {0, 0, 400, 300});
        const std::uint32_t c = el(t, 1, 22, kNone, {0, 0, 200, 100});
        // no_uia takes away node 2's own element but not its children's, so A and B become the
        // pane's exposed children.
        t.at(c).no_uia = true;
        // Rects read as x, y, width, height. A spans x 10 to 60 and B spans x 30 to 80, so they
        // overlap between 30 and 60, and both end at y = 40.
        el(t, c, 0, kInvoke, {10, 10, 50, 30}, "A");
        el(t, c, 0, kInvoke, {30, 10, 50, 30}, "B");
        // Node 5 has an unregistered tag and no role override, so it gets no element and hands
        // button C (node 6) up to the pane.
        const std::uint32_t k = plain(t, 1, "no-such-kind");
        el(t, k, 0, kInvoke, {10, 50, 50, 30}, "C");
        const std::uint32_t h = el(t, 1, 22, kNone, {0, 100, 200, 100});
        // Hiding node 7 removes it and everything below it, so button D (node 8) is never exposed
        // even though its own flags are clear.
        t.at(h).hidden = true;
        el(t, h, 0, kInvoke, {10, 110, 50, 30}, "D");
        el(t, 0, 0, kInvoke, {300, 250, 90, 32}, "E");
    }
};

using Ids = std::vector<std::uint32_t>;

TEST(UiaNodeView, ElementlessNodesPassTheirChildrenUpAndHiddenSubtreesAreAbsent) {
    const Shape s;
    EXPECT_EQ(exposed_children(s.t, 0), (Ids{1, 9}));
    // Nodes 2 and 5 are replaced in place by their exposed children, so the list keeps document
    // order: 3, 4, 6.
    EXPECT_EQ(exposed_children(s.t, 1), (Ids{3, 4, 6})) << "document order, hidden group and its button left out";
    // access_info is empty for the elementless nodes (2 and 5), for the hidden group (7) and for
    // node 8 under it.
    for (const std::uint32_t n : {2u, 5u, 7u, 8u}) EXPECT_FALSE(access_info(s.t, n)) << n;
    for (const std::uint32_t n : {1u, 3u, 4u, 6u, 9u}) EXPECT_TRUE(access_info(s.t, n)) << n;
    // The parent walk skips elementless ancestors. Node 3 sits under 2 and node 6 under 5, yet
    // both report the pane.
    EXPECT_EQ(exposed_parent(s.t, 3), 1u);
    EXPECT_EQ(exposed_parent(s.t, 6), 1u);
    EXPECT_EQ(exposed_parent(s.t, 1), 0u) << "the root stands for the fragment root, exposed or not";
    EXPECT_EQ(exposed_parent(s.t, 0), std::nullopt);
}

TEST(UiaNodeView, RelationsFollowTheExposedChildren) {
    const Shape s;
    struct Case {
        std::uint32_t node;
        std::int32_t direction;
        std::optional<std::uint32_t> want;
    };
    // Read from the cases, the directions are: 0 parent, 1 next sibling, 2 previous sibling, 3
    // first child, 4 last child; 7 and -1 give nothing. Siblings come from the parent's exposed
    // list, so 4's next sibling is 6 even though their tree parents differ.
    const Case cases[] = {
        {4, 1, 6},
        {4, 2, 3},
        {3, 2, std::nullopt},
        {6, 1, std::nullopt},
        {3, 0, 1},
        {1, 0, 0},
        {1, 3, 3},
        {1, 4, 6},
        {3, 3, std::nullopt},
        {0, 3, 1},
        {0, 4, 9},
        {0, 0, std::nullopt},
        {0, 1, std::nullopt},
        {9, 2, 1},
        {1, 7, std::nullopt},
        {1, -1, std::nullopt},
        {8, 1, std::nullopt},  // a hidden node is in no list of exposed children
    };
    for (const Case& c : cases)
        EXPECT_EQ(relation(s.t, c.node, c.direction), c.want) << c.node << " direction " << c.direction;
}

TEST(UiaNodeView, HitAndFocusSearchesSeeOnlyExposedNodesLastPaintedFirst) {
    Shape s;
    // (40, 20) lies in both A and B. The search runs from the last painted node backwards and
    // stops at the first exposed hit.
    EXPECT_EQ(hit(s.t, 40, 20), 4u) << "B overlaps A and comes later in paint order";
    EXPECT_EQ(hit(s.t, 15, 20), 3u);
    // (20, 120) lies in the hidden group and in D. Neither is exposed, so the next hit going
    // backwards is the pane.
    EXPECT_EQ(hit(s.t, 20, 120), 1u) << "the hidden button is passed over; the pane under it answers";
    // (30, 40) lies on y = 10 + 30, where A and B end. That far edge counts as outside.
    EXPECT_EQ(hit(s.t, 30, 40), 1u) << "right edge exclusive";
    // The root has a default rect and no element, so a point outside the pane finds nothing.
    EXPECT_EQ(hit(s.t, 500, 500), std::nullopt);
    EXPECT_EQ(focused(s.t), std::nullopt);
    // Node 8 carries FOCUS but sits in the hidden subtree. focused reports only exposed nodes, so
    // the answer stays empty.
    s.t.at(8).flags |= flags::FOCUS;
    EXPECT_EQ(focused(s.t), std::nullopt) << "a focused node that is not exposed is not found";
    s.t.at(6).flags |= flags::FOCUS;
    EXPECT_EQ(focused(s.t), 6u);
}

TEST(UiaNodeView, TheNameChainTakesTheFirstRuleThatApplies) {
    struct Case {
        const char* what;
        std::function<void(Tree&, std::uint32_t)> setup;
        std::uint8_t role;
        std::string want;
    };
    // Each case adds one source on top of the same subtree. The missing-key case shows that a
    // name_key which fails to resolve still ends the chain, with an empty name rather than a
    // fall-back to the texts.
    const Case cases[] = {
        {"name over everything",
         [](Tree& t, std::uint32_t n) {
             t.at(n).name = txt("Named");
             t.at(n).name_key = "common.action.cancel.label";
         },
         0, "Named"},
        {"name key", [](Tree& t, std::uint32_t n) { t.at(n).name_key = "common.action.cancel.label"; }, 0, "Cancel"},
        {"missing key", [](Tree& t, std::uint32_t n) { t.at(n).name_key = "no.such.key.label"; }, 0, ""},
        {"own text", [](Tree& t, std::uint32_t n) { t.at(n).text = txt("Own"); }, 0, "Own"},
        {"descendant texts", [](Tree&, std::uint32_t) {}, 0, "Save now"},
        {"an edit field is never named by its text", [](Tree&, std::uint32_t) {}, kEdit, ""},
    };
    for (const Case& c : cases) {
        Tree t;
        // Every case builds a fresh tree, so one case's setup cannot leak into the next.
        const std::uint32_t n = el(t, 0, c.role, kInvoke);
        const std::uint32_t inner = plain(t, n);
        // "Save" sits two levels below the node, so the descendant walk reaches past direct
        // children.
        t.at(plain(t, inner)).text = txt("Save");
        plain(t, n);  // empty texts are skipped
        // This hidden child's "now" is part of the expected "Save now". So the descendant walk
        // reads hidden nodes, and it joins texts with one space.
        const std::uint32_t hidden = plain(t, n);
        t.at(hidden).hidden = true;
        t.at(hidden).text = txt("now");
        c.setup(t, n);
        EXPECT_EQ(access_info(t, n)->name, c.want) << c.what;
    }
}

TEST(UiaNodeView, ValueTextOfComboBoxesTextAreasAndOtherNodes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        std::string want;
    };
    // The value indexes texts after truncation. 1.9 reads as 1 (Beta), 3 is past the end and gives
    // empty, and both -2 and NaN land on index 0 (Alpha).
    for (const Case& c : {Case{1, "Beta"}, Case{1.9f, "Beta"}, Case{3, ""}, Case{-2, "Alpha"}, Case{nan, "Alpha"}}) {
        Tree t;
        const std::uint32_t n = el(t, 0, kComboBox, kValue);
        t.at(n).texts = {txt("Alpha"), txt("Beta"), txt("Gamma")};
        t.at(n).value = c.value;
        EXPECT_EQ(access_info(t, n)->value_text, c.want) << c.value;
    }
    Tree t;
    const std::uint32_t area = el(t, 0, kEdit, kValue);
    // A textarea takes its value from a child tagged ta-text, not from its own text.
    t.at(area).tag = "textarea";
    EXPECT_EQ(access_info(t, area)->value_text, "") << "no ta-text yet";
    t.at(plain(t, area, "ta-text")).text = txt("typed");
    EXPECT_EQ(access_info(t, area)->value_text, "typed");
    // An Edit field without that tag reports its own text as its value, with backslashes and
    // spaces unchanged.
    const std::uint32_t field = el(t, 0, kEdit, kValue, {}, "C:\\Program Files");
    EXPECT_EQ(access_info(t, field)->value_text, "C:\\Program Files");
    // A node without the Value pattern has no value text at all, rather than an empty one.
    EXPECT_EQ(access_info(t, el(t, 0, 0, kInvoke))->value_text, std::nullopt) << "only with the Value pattern";
}

TEST(UiaNodeView, TagsDecideLiveAndHeadingAndHelpIsEmptyRatherThanAbsent) {
    struct Case {
        std::string_view tag;
        bool live;
        std::optional<std::uint8_t> heading;
    };
    // Tags match only whole: banner-x and view-heading-2 match no rule. view-heading gives heading
    // level 1 and section-heading gives level 2.
    const Case cases[] = {{"banner", true, {}},          {"slot", true, {}},         {"inline-message", true, {}},
                          {"banner-x", false, {}},       {"view-heading", false, 1}, {"section-heading", false, 2},
                          {"view-heading-2", false, {}}, {"el", false, {}}};
    for (const Case& c : cases) {
        Tree t;
        const std::uint32_t n = el(t, 0, 21, kNone);
        t.at(n).tag = c.tag;
        const auto info = access_info(t, n);
        EXPECT_EQ(info->live, c.live) << c.tag;
        EXPECT_EQ(info->heading, c.heading) << c.tag;
        // With no help_key, help is absent.
        EXPECT_EQ(info->help, std::nullopt) << c.tag;
    }
    Tree t;
    const std::uint32_t n = el(t, 0, 0, kInvoke);
    // Once a help_key is set, help is present even if the key does not resolve.
    t.at(n).help_key = "no.such.help.hint";
    EXPECT_EQ(access_info(t, n)->help, std::string()) << "present and empty";
    t.at(n).help_key = "common.action.cancel.label";
    EXPECT_EQ(access_info(t, n)->help, "Cancel");
}

TEST(UiaNodeView, StateFieldsArePresentOnlyWithTheirPatterns) {
    Tree t;
    const std::uint32_t all = el(t, 0, 2, kEverything);
    // MIXED and ON are both set to show which toggle state wins. DISABLED drives enabled to false.
    t.at(all).flags = flags::MIXED | flags::ON | flags::OPEN | flags::SELECTED | flags::DISABLED;
    t.at(all).value = 42;
    // Per the checks below, the range arguments read as small change, large change, minimum,
    // maximum (2, 20, 10, 90). The current value comes from the node's value.
    t.at(all).interaction = Interaction{std::nullopt, InteractionKind::range(2, 20, 10, 90), true};
    t.at(all).multi_select = true;
    auto i = access_info(t, all);
    EXPECT_EQ(i->toggle, 2) << "mixed wins over on";
    EXPECT_EQ(i->expanded, true);
    EXPECT_EQ(i->selected, true);
    // multi_select reports true as the integer 1.
    EXPECT_EQ(i->multi_select, 1);
    EXPECT_FALSE(i->enabled);
    ASSERT_TRUE(i->range);
    EXPECT_EQ(i->range->value, 42);
    EXPECT_EQ(i->range->minimum, 10);
    EXPECT_EQ(i->range->maximum, 90);
    EXPECT_EQ(small_change(t, all), 2);
    EXPECT_EQ(large_change(t, all), 20);

    const std::uint32_t bare = el(t, 0, 0, kInvoke);
    // Flags alone add no state. With only Invoke, ON, OPEN and SELECTED produce no toggle,
    // expanded or selected field.
    t.at(bare).flags = flags::ON | flags::OPEN | flags::SELECTED;
    i = access_info(t, bare);
    EXPECT_FALSE(i->toggle || i->expanded || i->selected || i->multi_select || i->range || i->value_text);
    // Without a range interaction, the change sizes fall back to 1 and 10.
    EXPECT_EQ(small_change(t, bare), 1);
    EXPECT_EQ(large_change(t, bare), 10);

    const std::uint32_t plain_range = el(t, 0, 9, kEverything);
    // The range exists only because kEverything includes RangeValue, and its bounds default to 0
    // and 100.
    EXPECT_EQ(access_info(t, plain_range)->range->maximum, 100) << "not a range interaction: 0 to 100";
}

TEST(UiaNodeView, SelectionReachesItemsAtAnyDepthAndTheirContainer) {
    Tree t;
    // The tree is list (Selection) > group (no element) > sub (an element without Selection) > box
    // > deep item. near and hidden are items directly under list.
    const std::uint32_t list = el(t, 0, 10, kList);
    const std::uint32_t group = plain(t, list);
    const std::uint32_t sub = el(t, group, 22, kNone);
    const std::uint32_t deep = el(t, plain(t, sub), 13, kItem);
    const std::uint32_t near = el(t, list, 11, kItem);
    const std::uint32_t hidden = el(t, list, 11, kItem);
    t.at(hidden).hidden = true;
    for (const std::uint32_t n : {deep, near, hidden}) t.at(n).flags |= flags::SELECTED;
    // Items are collected at any depth in document order. The hidden item is skipped even though
    // it is SELECTED.
    EXPECT_EQ(selected_items(t, list), (Ids{deep, near}));
    // The upward walk passes the elementless box and also sub, which is an element but lacks
    // Selection, and stops at list.
    EXPECT_EQ(selection_container(t, deep), list) << "through an element without the pattern";
    EXPECT_EQ(selection_container(t, near), list);
    EXPECT_EQ(selection_container(t, list), std::nullopt) << "the walk stops at the root";
    // ~ promotes the flag to int, so the mask is cast back to the 16-bit width of flags before
    // SELECTED is cleared.
    t.at(deep).flags &= static_cast<std::uint16_t>(~flags::SELECTED);
    EXPECT_EQ(selected_items(t, list), (Ids{near}));
}

TEST(UiaNodeView, RegisteredKindsGiveRoleAndPatternsAndReadOnlyFieldsAreMarked) {
    Tree t;
    Node box;
    box.tag = "checkbox";
    // There is no role override here. The checkbox tag alone is registered, and its registration
    // supplies role 2 and Toggle.
    const std::uint32_t cb = t.push_node(0, std::move(box));
    const auto i = access_info(t, cb);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->role, 2);
    EXPECT_TRUE(i->has(pattern::Toggle));
    EXPECT_FALSE(i->read_only);

    const std::uint32_t field = el(t, 0, kEdit, kValue);
    // read_only comes from the readonly variant or, as below, from a ReadOnlyField interaction.
    t.at(field).variant = "readonly";
    EXPECT_TRUE(access_info(t, field)->read_only);
    const std::uint32_t other = el(t, 0, kEdit, kValue);
    t.at(other).interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::ReadOnlyField), true};
    EXPECT_TRUE(access_info(t, other)->read_only);
}

TEST(UiaNodeView, PatternIdsMapOnlyTheEightPatterns) {
    for (const std::uint8_t c : kEverything) EXPECT_EQ(code_for_pattern_id(pattern_id(c)), c);
    // Any other id, including zero and negative ones, gives no code.
    for (const std::int32_t id : {9999, 10004, 10014, 10018, 10006, -1, 0})
        EXPECT_EQ(code_for_pattern_id(id), std::nullopt) << id;
    // Control type ids are not a fixed offset from the code: 7 gives 50004 and 24 gives 50012.
    EXPECT_EQ(control_type_id(0), 50000);
    EXPECT_EQ(control_type_id(7), 50004);
    EXPECT_EQ(control_type_id(24), 50012);
}

}  // namespace
}  // namespace ft::ds::uia
