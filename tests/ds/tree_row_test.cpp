// Tree rows: flat groups of rows with levels (membership, tree parents, opening and closing), the
// row's parts, its action buttons' state and tooltips, its variant words and its painting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/tree_row.h"
#include "ds/element_fixture.h"
#include "ds/element_scene.h"

namespace ft::ds {
namespace {

using testing::has_op;
using testing::Scene;
using testing::tags_of;
using testing::TracePainter;

using Rows = std::vector<std::uint32_t>;

// Returns the node's layout width after a non-fatal check that the width kind is Fixed; a
// non-fixed width still returns its value, so the caller's own comparison runs too.
float fixed_width(const Node& n) {
    EXPECT_EQ(n.layout.width.kind, SizeKind::Fixed);
    return n.layout.width.value;
}
// Shorthand for an absent parent, both in the expected-parent tables and as the value
// parent_in_group returns when a row has no tree parent.
constexpr auto none = std::nullopt;

// A tree-view container holding one row per level, every row naming it as its group.
struct FlatGroup {
    Tree tree;
    // Index of the tree-view container. A fresh tree is only its root at 0, so this is the first
    // pushed index, 1.
    std::uint32_t group = 0;
    // Every built row in build order, whether it is shown or hidden, so rows[i] matches the i-th
    // level passed in.
    Rows rows;
    // Rows are built closed, yet all of them start as children of the group. Hiding happens only
    // later, when set_expanded closes a row.
    explicit FlatGroup(std::initializer_list<float> levels, bool can_open = true) {
        Node g;
        g.tag = "tree";
        g.layout.direction = Direction::Column;
        // The container names no group itself and is tagged as a tree group. Only a container of
        // this kind lets set_expanded hide and reshow other rows; the OptionList case shows that
        // other kinds leave them alone.
        g.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::TreeGroup), true};
        group = tree.push_node(0, std::move(g));
        for (float level : levels) {
            // build links the row under the group as a child. Membership also needs the row's
            // interaction to name the group, which the next lines set.
            const std::uint32_t r = tree_row::build(tree, group, {});
            // The row's value is the level that parent_in_group and set_expanded read as depth.
            // Levels are compared exactly, as plain floats.
            tree.at(r).value = level;
            tree.at(r).interaction->group = group;
            // With can_open false, the body is rebuilt as a leaf with zero indent. Its chevron
            // then reads none and has no interaction.
            if (!can_open) tree_row::build_tree_row_body(tree, r, 0, "folder", "f", false);
            rows.push_back(r);
        }
    }
    // The group's current children are the shown rows. A closed row's descendants leave this list,
    // but their parent link still names the group.
    Rows shown() const { return tree.at(group).children; }
    // Maps positions in rows to node indices, so expected shown lists are written in build order.
    Rows pick(std::initializer_list<std::size_t> at) const {
        Rows out;
        for (std::size_t i : at) out.push_back(rows[i]);
        return out;
    }
    // Goes through set_expanded, which updates the row itself and, inside a flat tree group, also
    // hides or reshows the rows below it.
    void set(std::size_t i, bool open) { tree_row::set_expanded(tree, rows[i], open); }
    // Returns the variant of the row's chev part: open or closed for a row that can open, and none
    // for a leaf.
    std::string_view chevron(std::size_t i) const { return tree.at(*tree.find_descendant(rows[i], "chev")).variant; }
};

// ---- group queries -------------------------------------------------------------------------------

TEST(TreeGroup, MembershipAndFlatness) {
    // All five rows are direct children of the group and name it. The group is therefore flat, and
    // its members are exactly the rows in child order.
    FlatGroup f({0, 1, 2, 1, 2});
    EXPECT_TRUE(tree_row::is_flat_group(f.tree, f.group));
    EXPECT_EQ(tree_row::group_members(f.tree, f.group), f.rows);

    // A key nobody names.
    EXPECT_FALSE(tree_row::is_flat_group(f.tree, f.rows[0]));
    // A row index used as a group key. The row's own parts are its children but do not name it, so
    // the list is empty.
    EXPECT_TRUE(tree_row::group_members(f.tree, f.rows[0]).empty());
    // rows[1] names f.group, not rows[0], so inside rows[0] it has no tree parent.
    EXPECT_EQ(tree_row::parent_in_group(f.tree, f.rows[0], f.rows[1]), none);

    // One node elsewhere naming the group: not flat, and not a member, even with a matching level.
    Node stray;
    stray.tag = "tree-row";
    stray.value = 1;
    // The stray names the group but is pushed under the root. The group's children therefore no
    // longer account for every node that names it.
    stray.interaction = Interaction{f.group, InteractionKind::of(InteractionTag::TreeItem), true};
    const std::uint32_t s = f.tree.push_node(0, std::move(stray));
    // A node that names the group from outside its children is enough to make the group not flat.
    EXPECT_FALSE(tree_row::is_flat_group(f.tree, f.group));
    // group_members still lists only the group's children that name it, so the stray is left out.
    EXPECT_EQ(tree_row::group_members(f.tree, f.group), f.rows);
    // Because the stray is not a member, no tree parent is searched for it at all.
    EXPECT_EQ(tree_row::parent_in_group(f.tree, f.group, s), none);
    // A parentless node naming it too.
    f.tree.at(s).parent.reset();
    // The stray now has no parent link but still names the group, and that alone keeps the group
    // from being flat.
    EXPECT_FALSE(tree_row::is_flat_group(f.tree, f.group));
}

TEST(TreeGroup, TreeParentsByExactLevels) {
    struct Case {
        std::vector<float> levels;
        // parents[i] is the position, within the same case, of row i's expected tree parent, or
        // none.
        std::vector<std::optional<std::size_t>> parents;
    };
    // NaN compares unequal to everything, including itself. A row with a NaN level can neither
    // find a parent nor serve as one, as the third case shows.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Worked example for the first case: row 3 (level 1) looks back for the nearest earlier row at
    // level 0, skips rows 2 and 1, and finds row 0. Row 4 (level 2) takes row 3, not the earlier
    // level-1 row 1. In the last case, -0.0f equals 0, so row 2 takes row 1 rather than row 0.
    const Case cases[] = {
        {{0, 1, 2, 1, 2}, {none, 0, 1, 0, 3}},
        {{0, 2}, {none, none}},  // a jump of two levels has no parent
        {{0.5f, 1.5f, 1.5000001f}, {none, 0, none}},  // exact float comparison
        {{-1, 0, 0}, {none, 0, 0}},
        {{nan, 1, nan}, {none, none, none}},
        {{0, -0.0f, 1}, {none, none, 1}},  // the nearest earlier member one level up
    };
    for (const Case& c : cases) {
        Tree t;
        // The group here is a bare node with no interaction. parent_in_group still answers from
        // levels and naming, without needing the tree-group kind.
        const std::uint32_t g = t.push_node(0, Node{});
        Rows rows;
        for (float level : c.levels) {
            Node r;
            r.value = level;
            r.interaction = Interaction{g, InteractionKind::of(InteractionTag::TreeItem), true};
            rows.push_back(t.push_node(g, std::move(r)));
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            // Converts the expected position into that row's node index, because parent_in_group
            // returns indices.
            const auto want = c.parents[i] ? std::optional<std::uint32_t>(rows[*c.parents[i]]) : std::nullopt;
            EXPECT_EQ(tree_row::parent_in_group(t, g, rows[i]), want);
        }
    }
}

// ---- opening and closing -------------------------------------------------------------------------

TEST(TreeRowExpansion, ClosingHidesEveryDepthAndReopeningShowsOnlyOpenBranches) {
    //            0  1  2  3  4  5  6  7  8
    FlatGroup f({0, 2, 1, 2, 3, 2, 1, 0, 1});
    // Every row is opened first, so any row hidden later is hidden only because a closed row lies
    // above it.
    for (std::size_t i = 0; i < f.rows.size(); ++i) f.set(i, true);
    EXPECT_EQ(f.shown(), f.rows);

    f.set(2, false);  // hides 3, 4, 5 (depths 2 and 3)
    // Row 2 is at level 1. Rows 3 to 5 are deeper and descend from it, while row 6, back at level
    // 1, ends the run.
    EXPECT_EQ(f.shown(), f.pick({0, 1, 2, 6, 7, 8}));
    EXPECT_EQ(f.chevron(2), "closed");
    f.set(0, false);  // hides everything under the first top-level row but row 1, which has no tree parent
    // Rows 2 to 6 descend from row 0 through their tree parents. Row 1 jumps from level 0 to 2, so
    // its parent chain never reaches row 0 and it stays shown.
    EXPECT_EQ(f.shown(), f.pick({0, 1, 7, 8}));
    f.set(0, true);  // row 2 is still closed: its rows stay hidden
    // Reopening row 0 shows its own children, rows 2 and 6. Rows 3 to 5 stay hidden because their
    // ancestor, row 2, is still closed.
    EXPECT_EQ(f.shown(), f.pick({0, 1, 2, 6, 7, 8}));
    f.set(3, false);  // a hidden row closes; nothing shows or hides yet
    EXPECT_EQ(f.shown(), f.pick({0, 1, 2, 6, 7, 8}));
    f.set(2, true);  // back, but row 4 waits for row 3
    // Reopening row 2 shows its children, rows 3 and 5. Row 4's tree parent is row 3, which was
    // closed while hidden, so row 4 stays hidden.
    EXPECT_EQ(f.shown(), f.pick({0, 1, 2, 3, 5, 6, 7, 8}));
    f.set(7, false);
    // Row 8 (level 1) has row 7 (level 0) as its tree parent, so closing row 7 hides it.
    EXPECT_EQ(f.shown(), f.pick({0, 1, 2, 3, 5, 6, 7}));
    for (std::uint32_t r : f.rows) EXPECT_EQ(f.tree.at(r).parent, f.group) << "hidden rows stay members";
}

TEST(TreeRowExpansion, OutsideAFlatTreeGroupOnlyTheRowChanges) {
    // The container is not a tree view.
    FlatGroup plain({0, 1, 2});
    // Switching the container's kind to an option list is enough to keep set_expanded from
    // touching any other row.
    plain.tree.at(plain.group).interaction->kind = InteractionKind::of(InteractionTag::OptionList);
    plain.set(0, false);
    EXPECT_EQ(plain.shown(), plain.rows);
    // A node elsewhere names the group.
    FlatGroup stray({0, 1, 2});
    Node s;
    s.interaction = Interaction{stray.group, InteractionKind::of(InteractionTag::TreeItem), true};
    // A node under the root names the group, which makes the group not flat, so closing row 0
    // leaves rows 1 and 2 shown.
    stray.tree.push_node(0, std::move(s));
    stray.set(0, false);
    EXPECT_EQ(stray.shown(), stray.rows);
    // A row without a group.
    FlatGroup lone({0});
    // With no group named, set_expanded has no group to search but still updates the row itself.
    lone.tree.at(lone.rows[0]).interaction->group.reset();
    lone.set(0, true);
    // plain and stray were closed, so their chevrons read closed. lone was opened, so only its
    // chevron reads open and only its row carries OPEN.
    for (FlatGroup* f : {&plain, &stray, &lone}) EXPECT_EQ(f->chevron(0), f == &lone ? "open" : "closed");
    EXPECT_TRUE(look::has(lone.tree.at(lone.rows[0]), flags::OPEN));
    EXPECT_FALSE(look::has(plain.tree.at(plain.rows[0]), flags::OPEN));

    // A leaf's chevron never changes, and it still opens and closes its rows.
    FlatGroup leaves({0, 1}, false);
    leaves.set(0, true);
    EXPECT_EQ(leaves.chevron(0), "none");
    leaves.set(0, false);
    EXPECT_EQ(leaves.chevron(0), "none");
    // Closing leaf row 0 still hides row 1 at level 1, even though its chevron never showed a
    // state.
    EXPECT_EQ(leaves.shown(), leaves.pick({0}));
}

// ---- building ------------------------------------------------------------------------------------

TEST(TreeRow, PartsOfARowThatCanOpenAndOfALeaf) {
    Tree t;
    // The row is built under the root with default options; the next checks pin the built row's
    // width, height and interaction.
    const std::uint32_t r = tree_row::build(t, 0, {});
    const Node& row = t.at(r);
    EXPECT_EQ(fixed_width(row), 506);
    EXPECT_EQ(row.layout.min_height, 34);
    EXPECT_TRUE(row.layout.min_height_scales_half);
    EXPECT_EQ(row.interaction->kind.tag, InteractionTag::TreeItem);
    EXPECT_TRUE(row.interaction->tab_stop);
    // Empty strings are untagged parts between the tagged ones. The tagged parts sit at children
    // 0, 1, 3, 5 and 7, which the index lookups below rely on.
    EXPECT_EQ(tags_of(t, r), (std::vector<std::string_view>{"indent", "chev", "", "cbx", "", "row-ic", "", "row-lbl"}));
    const Node& chev = t.at(row.children[1]);
    EXPECT_EQ(chev.variant, "closed");
    ASSERT_TRUE(chev.interaction);
    // The chevron has an interaction but is not a tab stop, so keyboard focus lands on the row
    // rather than on its chevron.
    EXPECT_FALSE(chev.interaction->tab_stop);
    EXPECT_EQ(chev.hit_grow, (std::array<float, 2>{2, 2}));
    EXPECT_TRUE(chev.no_uia);
    // The chevron draws its arrow through an icon child. The painting test below finds this same
    // chevron-right icon in the trace and reads its rotation.
    EXPECT_EQ(t.at(chev.children[0]).variant, "chevron-right");
    EXPECT_EQ(t.at(row.children[3]).hit_grow, (std::array<float, 2>{3, 3}));
    // The icon at child 5 of a freshly built row is drive. TheVariantWords expects the matching
    // Local Disk (C:) label.
    EXPECT_EQ(t.at(row.children[5]).variant, "drive");

    // The body is rebuilt with indent 40, the folder icon, the label Reports and can_open false,
    // turning the row into a leaf.
    tree_row::build_tree_row_body(t, r, 40, "folder", "Reports", false);
    EXPECT_EQ(t.size(), 20u) << "the earlier parts stay in the table";
    // Parts are read again through t.at after the rebuild. The rebuild appends nodes to the tree,
    // which can move the storage that row and chev referred to.
    const Node& leaf_chev = t.at(t.at(r).children[1]);
    EXPECT_EQ(leaf_chev.variant, "none");
    // A leaf's chevron loses its interaction entirely, not just its tab stop.
    EXPECT_FALSE(leaf_chev.interaction);
    // The indent part takes the width passed to the rebuild.
    EXPECT_EQ(fixed_width(t.at(t.at(r).children[0])), 40);
}

// Joins a button's tooltip key and the text of its first argument with a space. std::get throws if
// the tooltip is not a key or the argument is not a string, and a thrown exception fails the test.
std::string tip_of(const Tree& t, std::uint32_t b) {
    const auto& k = std::get<NodeText::Key>(t.at(b).tooltip->value);
    return std::string(k.key) + " " + std::get<ArgValue::Str>(k.args.at(0).value.value).text;
}

TEST(TreeRow, ActionButtonStatesAndTooltipsFirstRuleWins) {
    using O = tree_row::RowActionOptions;
    struct Case {
        const char* what;
        O options;
        // Per button, ON and look::disabled are expected separately, because a parent or disabled
        // flag can leave a button on and disabled at once.
        bool alerts_on, alerts_disabled, lock_on, lock_disabled;
        std::string alerts_tip, lock_tip;
    };
    // Starts from default options and applies only the fields a case names, so each case lists
    // just what differs from plain.
    const auto opt = [](auto fill) {
        O o;
        fill(o);
        return o;
    };
    const Case cases[] = {
        {"plain",
         {},
         false,
         false,
         false,
         false,
         "tracked.tree.alerts_off.tooltip Logs",
         "tracked.tree.lock_off.tooltip Logs"},
        {"parents", opt([](O& o) {
             // A parent on either button turns it on and disables it, and its tooltip names the
             // parent instead of the row label. This outranks network, which is also set here.
             o.lock_parent = "Data";
             o.alerts_parent = "Home";
             o.alerts_on = true;
             o.network = true;
         }),
         true, true, true, true, "tracked.tree.alerts_parent.tooltip Home", "tracked.tree.lock_parent.tooltip Data"},
        {"network on", opt([](O& o) {
             // With network set, an on lock keeps its plain lock_on tooltip and stays enabled,
             // while the alerts tooltip switches to its network key.
             o.network = true;
             o.alerts_on = true;
             o.lock_on = true;
         }),
         true, false, true, false, "tracked.tree.alerts_on_network.tooltip Logs", "tracked.tree.lock_on.tooltip Logs"},
        {"network off", opt([](O& o) { o.network = true; }), false, false, false, true,
         "tracked.tree.alerts_off_network.tooltip Logs", "tracked.tree.lock_network.tooltip Logs"},
        {"refused before network", opt([](O& o) {
             // lock_refused is checked before network: the off lock is disabled with the refused
             // key. With network alone, as in the case above, it is disabled with the lock_network
             // key instead.
             o.network = true;
             o.lock_refused = true;
             o.alerts_on = true;
         }),
         true, false, false, true, "tracked.tree.alerts_on_network.tooltip Logs",
         "tracked.tree.lock_refused.tooltip Logs"},
        {"refused, own key", opt([](O& o) {
             // refused_tooltip replaces only the key; the argument is still the row label.
             o.lock_refused = true;
             o.refused_tooltip = "tracked.tree.lock_own.tooltip";
         }),
         false, false, false, true, "tracked.tree.alerts_off.tooltip Logs", "tracked.tree.lock_own.tooltip Logs"},
        {"refused but locked", opt([](O& o) {
             // lock_on outranks lock_refused for the lock's state and tooltip. disabled then
             // disables both buttons, whatever their state.
             o.lock_refused = true;
             o.lock_on = true;
             o.disabled = true;
         }),
         false, true, true, true, "tracked.tree.alerts_off.tooltip Logs", "tracked.tree.lock_on.tooltip Logs"},
        {"refused, locked, enabled", opt([](O& o) {
             // Without disabled, a refused lock that is on stays enabled, so refusal disables only
             // a lock that is off.
             o.lock_refused = true;
             o.lock_on = true;
         }),
         false, false, true, false, "tracked.tree.alerts_off.tooltip Logs", "tracked.tree.lock_on.tooltip Logs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        const std::uint32_t r = tree_row::build(t, 0, {});
        // build_tree_row_actions returns the alerts and lock button indices, in that order, and
        // appends their row-acts container as the row's last child.
        const auto [a, l] = tree_row::build_tree_row_actions(t, r, "Logs", c.options);
        EXPECT_EQ(t.at(t.at(r).children.back()).tag, "row-acts");
        EXPECT_EQ(look::has(t.at(a), flags::ON), c.alerts_on);
        EXPECT_EQ(look::disabled(t.at(a)), c.alerts_disabled);
        EXPECT_EQ(look::has(t.at(l), flags::ON), c.lock_on);
        EXPECT_EQ(look::disabled(t.at(l)), c.lock_disabled);
        // Each button's icon is chosen by its ON state alone, even when a parent forced that state
        // on.
        EXPECT_EQ(t.at(t.at(a).children[0]).variant, c.alerts_on ? "bell-ring" : "bell-off");
        EXPECT_EQ(t.at(t.at(l).children[0]).variant, c.lock_on ? "lock" : "lock-open");
        // The lock's cursor value follows only whether the lock is disabled.
        EXPECT_EQ(t.at(l).cursor, c.lock_disabled ? 1 : 2);
        EXPECT_EQ(tip_of(t, a), c.alerts_tip);
        EXPECT_EQ(tip_of(t, l), c.lock_tip);
        // The lock's name key is the same in every case, while its tooltip varies.
        EXPECT_EQ(std::get<NodeText::Key>(t.at(l).name->value).key, "tracked.tree.lock.name");
    }
}

TEST(TreeRow, TheVariantWords) {
    struct Case {
        std::string_view word;
        std::uint16_t row_flags;
        std::string_view label;  // empty: the built drive row's
        float indent;
        // acts expects a row-acts part, which only some words add.
        bool acts;
    };
    // The last word, unknown, leaves the row exactly as built: no flags, the drive label, zero
    // indent and no actions.
    const Case cases[] = {
        {"collapsed", 0, "", 0, false},
        {"expanded", flags::OPEN, "", 0, false},
        {"leaf", 0, "Projects", 60, false},
        {"hover", flags::HOVER, "", 0, false},
        {"focus", flags::FOCUS | flags::FOCUS_VISIBLE, "", 0, false},
        {"checked", flags::ON, "", 0, false},
        {"indeterminate", flags::MIXED, "", 0, false},
        {"disabled", flags::DISABLED, "", 0, false},
        {"locked", flags::ON, "Invoices", 40, true},
        {"with-count", flags::MIXED, "", 0, false},
        {"pressed", flags::PRESSED, "", 0, false},
        {"buttons", flags::MIXED, "Documents", 20, true},
        {"buttons-on", flags::ON, "Projects", 60, true},
        {"lock-parent", flags::ON, "Invoices", 40, true},
        {"alerts-parent", flags::ON, "Invoices", 40, true},
        {"button-hover", flags::MIXED, "Documents", 20, true},
        {"button-pressed", flags::MIXED, "Documents", 20, true},
        {"button-focus", flags::MIXED, "Documents", 20, true},
        {"lock-refused", flags::ON, "Projects", 20, true},
        {"network-drive", 0, "Team Share (Z:)", 0, false},
        {"shared-folder", 0, "Public", 20, false},
        {"lock-network", flags::ON, "Projects", 20, true},
        {"unknown", 0, "", 0, false},
    };
    const ElementSpec* spec = registry::find_spec("tree-row");
    ASSERT_EQ(spec->variants.size(), 23u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Tree t;
        const std::uint32_t r = spec->build(t, 0, {});
        spec->set_variant(t, r, c.word);
        // Flags are compared for equality, so a word may set no bits beyond those listed.
        EXPECT_EQ(t.at(r).flags, c.row_flags);
        const Node& lbl = t.at(*t.find_descendant(r, "row-lbl"));
        // Labels are owned strings. An empty expectation stands for the label the built row
        // already carries.
        EXPECT_EQ(std::get<NodeText::Owned>(lbl.text.value).text, c.label.empty() ? "Local Disk (C:)" : c.label);
        EXPECT_EQ(fixed_width(t.at(*t.find_descendant(r, "indent"))), c.indent);
        EXPECT_EQ(t.find_descendant(r, "row-acts").has_value(), c.acts);
    }
    // The words that act on parts.
    const auto variant_tree = [&](std::string_view word) {
        Tree t;
        const std::uint32_t r = spec->build(t, 0, {});
        spec->set_variant(t, r, word);
        return std::pair{std::move(t), r};
    };
    {
        auto [t, r] = variant_tree("disabled");
        // The disabled word reaches the chevron and the checkbox as well as the row.
        EXPECT_TRUE(look::disabled(t.at(*t.find_descendant(r, "chev"))));
        EXPECT_TRUE(look::disabled(t.at(*t.find_descendant(r, "cbx"))));
    }
    {
        auto [t, r] = variant_tree("button-hover");
        // Child 0 of row-acts is the alerts button, matching the order build_tree_row_actions
        // returns.
        const std::uint32_t a = t.at(*t.find_descendant(r, "row-acts")).children[0];
        EXPECT_TRUE(look::has(t.at(a), flags::HOVER));
        // Exactly one effect entry is expected, with the listed effect and trigger numbers.
        ASSERT_EQ(t.at(a).effects.size(), 1u);
        EXPECT_EQ(t.at(a).effects[0].effect, 1);
        EXPECT_EQ(t.at(a).effects[0].trigger, 0);
    }
    {
        auto [t, r] = variant_tree("button-focus");
        const Node& acts = t.at(*t.find_descendant(r, "row-acts"));
        // button-focus turns the alerts button on and shows a visible focus ring on the lock
        // button.
        EXPECT_TRUE(look::has(t.at(acts.children[0]), flags::ON));
        EXPECT_TRUE(look::focus_visible(t.at(acts.children[1])));
    }
    {
        auto [t, r] = variant_tree("with-count");
        // with-count appends a row-meta part after all the others, with a count key and a custom
        // text style.
        const Node& meta = t.at(t.at(r).children.back());
        EXPECT_EQ(meta.tag, "row-meta");
        EXPECT_EQ(std::get<NodeText::Key>(meta.text.value).key, "tracked.tree.count.label");
        EXPECT_EQ(meta.layout.text_style, text::Style::custom(110, 130, 400));
    }
    {
        // loading is not in the table because it replaces the row's parts. Only an untagged part
        // and the label remain, and the row loses its interaction.
        auto [t, r] = variant_tree("loading");
        EXPECT_FALSE(t.at(r).interaction) << "no longer focusable";
        EXPECT_EQ(tags_of(t, r), (std::vector<std::string_view>{"", "row-lbl"}));
        const Node& lbl = t.at(t.at(r).children[1]);
        EXPECT_EQ(lbl.variant, "loading");
        EXPECT_TRUE(lbl.layout.text_style->italic);
        EXPECT_EQ(std::get<NodeText::Key>(lbl.text.value).key, "tracked.tree.loading.label");
    }
}

// ---- painting ------------------------------------------------------------------------------------

long count_ops(const std::vector<std::string>& ops, std::string_view prefix, std::string_view part) {
    long n = 0;
    // rfind(prefix, 0) == 0 tests that the op starts with prefix. An empty part matches every op
    // with that prefix, which is how count_ops counts sweeps.
    for (const std::string& o : ops) n += o.rfind(prefix, 0) == 0 && o.find(part) != std::string::npos;
    return n;
}

TEST(TreeRowPaint, SelectedLookOnlyWithActionsOrInAViewTreeAndNeverMixed) {
    struct Case {
        const char* what;
        bool acts, view_tree;
        std::uint16_t flags;
        bool selected;
    };
    const Case cases[] = {
        {"actions, checked", true, false, flags::ON, true},
        {"actions, mixed", true, false, flags::ON | flags::MIXED, false},
        {"view tree, checked", false, true, flags::ON, true},
        {"plain parent, checked", false, false, flags::ON, false},
        {"actions, unchecked", true, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This is the same scene setup that the later high-contrast checks use. Its theme supplies
        // the highlight and button_face colours looked for below.
        Scene s(false, true);
        const std::uint32_t holder = s.tree.push_node(0, Node{});
        s.tree.at(holder).layout.direction = Direction::Column;
        // Giving the holder the frame:view-tree variant makes it a view tree, the second way to
        // allow the selected look.
        if (c.view_tree) s.tree.at(holder).variant = "frame:view-tree";
        const std::uint32_t r = tree_row::build(s.tree, holder, {});
        if (c.acts) tree_row::build_tree_row_actions(s.tree, r, "Local Disk (C:)", {});
        // Flags are set after the actions are built, so they override whatever the build set on
        // the row.
        s.tree.at(r).flags = c.flags;
        s.lay_out(600);
        const Theme h = s.frame.theme();
        const auto ops = s.ops(r);
        // The row's highlight fill (radius 8) and the chevron's face fill inside it.
        const std::string highlight = testing::rect_args(s.tree.at(r).rect) + ",8.00 " + trace_colour(h.highlight);
        // The selected look needs ON without MIXED, plus either actions or a view-tree holder. The
        // row highlight and the chevron face fill appear together or not at all.
        EXPECT_EQ(has_op(ops, highlight), c.selected);
        const Rect chev = s.tree.at(*s.tree.find_descendant(r, "chev")).rect;
        EXPECT_EQ(has_op(ops, "fill_rect(" + testing::rect_args(chev) + ",6.00 " + trace_colour(h.button_face)),
                  c.selected);
    }
}

TEST(TreeRowPaint, CheckBoxOfALockedRowInItsLayerWithAHairlineBorder) {
    // Each pair gives a painter scale and the expected checkbox stroke width as traced. Scales 2
    // and 0.5 expect the same width.
    for (const auto& [scale, width] : {std::pair{1.0f, "1.00"}, {1.5f, "1.33"}, {2.0f, "1.50"}, {0.5f, "1.50"}}) {
        SCOPED_TRACE(scale);
        Scene s;
        const std::uint32_t r = tree_row::build(s.tree, 0, {});
        // The variant field is set directly rather than through set_variant, so only painting
        // reads the locked word.
        s.tree.at(r).variant = "locked";
        s.tree.at(r).flags = flags::ON;
        s.lay_out(600);
        TracePainter tp(scale);
        std::vector<std::string> ops;
        // op_trace points at the local vector, which receives every op that tree_row::paint
        // issues.
        tp.p.op_trace = &ops;
        const Theme theme = s.frame.theme();
        tree_row::paint(tp.p, s.tree, r, theme);
        const Rect box = s.tree.at(*s.tree.find_descendant(r, "cbx")).rect;
        // push starts at ops.size() to mean not found, which the ASSERT catches. Each index keeps
        // the last matching op, and the push must be a push_layer whose arguments end in 0.40.
        std::size_t push = ops.size(), stroke = 0, mark = 0, pop = 0;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            if (ops[i].rfind("push_layer", 0) == 0 && ops[i].find(",0.40)") != std::string::npos) push = i;
            if (ops[i].rfind("stroke_rect(" + testing::rect_args(box) + ",6.00," + width, 0) == 0) stroke = i;
            if (ops[i].rfind("mark(", 0) == 0 && ops[i].find("check") != std::string::npos) mark = i;
            if (ops[i].rfind("pop_layer", 0) == 0) pop = i;
        }
        ASSERT_LT(push, ops.size());
        // The border and the check mark are drawn after the layer opens and before it closes, so
        // both are inside it.
        EXPECT_LT(push, stroke);
        EXPECT_LT(stroke, mark);
        EXPECT_LT(mark, pop);
    }
    // No layer in high contrast.
    Scene h(false, true);
    const std::uint32_t r = tree_row::build(h.tree, 0, {});
    // In high contrast a disabled row is painted with no layer.
    tree_row::set_variant(h.tree, r, "disabled");
    h.lay_out(600);
    EXPECT_FALSE(has_op(h.ops(r), "push_layer"));
}

TEST(TreeRowPaint, ChevronTurnsInTwoHundredMilliseconds) {
    Scene s;
    const std::uint32_t r = tree_row::build(s.tree, 0, {});
    s.lay_out(600);
    const std::uint32_t chev = *s.tree.find_descendant(r, "chev");
    // Sets the transition clock, paints the row and reads the chevron icon's angle: the number
    // after the last comma before the op's first space. It returns -1 if no chevron icon op was
    // traced.
    const auto angle_at = [&](double now) {
        s.frame.transitions.now = now;
        for (const std::string& o : s.ops(r))
            if (o.rfind("icon(", 0) == 0 && o.find("chevron-right") != std::string::npos) {
                const std::size_t end = o.find(' ');
                return std::stof(o.substr(o.rfind(',', end) + 1));
            }
        return -1.0f;
    };
    EXPECT_EQ(angle_at(0), 0);
    tree_row::set_expanded(s.tree, r, true);
    // The turn starts at the first paint after opening, at 1000, not when set_expanded ran with
    // the clock at 0. So it ends 200 later, at 1200.
    EXPECT_EQ(angle_at(1000), 0);
    const float mid = angle_at(1100);
    // At half the duration the angle is already past half of 90, which is what the ease-out check
    // means.
    EXPECT_GT(mid, 45) << "eases out";
    EXPECT_LT(mid, 90);
    EXPECT_EQ(angle_at(1200), 90);
    // Once the angle reaches 90, the rotate transition is no longer running.
    EXPECT_FALSE(s.frame.transitions.is_running(chev, "rotate"));
}

TEST(TreeRowPaint, LoadingRowAndTheActionButtons) {
    Scene s;
    const std::uint32_t r = tree_row::build(s.tree, 0, {});
    tree_row::set_variant(s.tree, r, "loading");
    s.lay_out(600);
    const Theme theme = s.frame.theme();
    const auto loading = s.ops(r);
    // A loading row draws exactly one text op in the secondary text colour.
    EXPECT_EQ(count_ops(loading, "text(", trace_colour(theme.palette.text_secondary)), 1);

    // Pressed lock button: moved down by 1; on alerts button: orange fill and ring, accent icon.
    Scene b;
    const std::uint32_t row = tree_row::build(b.tree, 0, {});
    tree_row::set_variant(b.tree, row, "button-pressed");
    const std::uint32_t alerts = b.tree.at(*b.tree.find_descendant(row, "row-acts")).children[0];
    const std::uint32_t lock = b.tree.at(*b.tree.find_descendant(row, "row-acts")).children[1];
    // ON is added to the alerts button after the variant is applied, giving one pressed button and
    // one on button.
    b.tree.at(alerts).flags |= flags::ON;
    b.lay_out(600);
    const auto ops = b.ops(row);
    Rect l = b.tree.at(lock).rect;
    // The pressed lock's expected fill rect is its laid-out rect shifted down by 1.
    l.y += 1;
    EXPECT_TRUE(has_op(ops, "fill_rect(" + testing::rect_args(l) + ",10.00 " + trace_colour(theme.palette.card_right)));
    const Rect a = b.tree.at(alerts).rect;
    EXPECT_TRUE(has_op(
        ops,
        "fill_rect(" + testing::rect_args(a) + ",10.00 " + trace_colour(look::with_alpha(look::glow_orange, 0.14f))));
    EXPECT_TRUE(has_op(ops,
                       "stroke_rect(" + testing::rect_args(a) + ",10.00,1.00 " +
                           trace_colour(look::with_alpha(look::glow_orange, 0.35f))));
    // The on alerts button's icon uses accent_ink, while the off lock's icon uses text_secondary.
    EXPECT_TRUE(has_op(ops, "bell-off " + trace_colour(theme.palette.accent_ink))) << "an on button's icon";
    EXPECT_TRUE(has_op(ops, "lock-open " + trace_colour(theme.palette.text_secondary)));
    // Exactly two sweep ops appear in the trace.
    EXPECT_EQ(count_ops(ops, "sweep(", ""), 2);

    // High contrast: no sweep paints and no orange.
    Scene h(false, true);
    const std::uint32_t hr = tree_row::build(h.tree, 0, {});
    tree_row::set_variant(h.tree, hr, "buttons-on");
    h.lay_out(600);
    const auto hops = h.ops(hr);
    const std::string orange = trace_colour(look::with_alpha(look::glow_orange, 0.14f));
    // Every op is scanned for the orange fill colour, and none may contain it.
    for (const std::string& o : hops) EXPECT_EQ(o.find(orange), std::string::npos) << o;
}

}  // namespace
}  // namespace ft::ds
