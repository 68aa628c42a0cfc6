// The handover of a rebuilt tree: interaction state, scroll offsets, effects, transitions, the
// dialog scroll area and an armed tooltip follow their elements by element id and child
// position; what has no counterpart is dropped; the new tree's own state stays.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/ui/ds/handover.h"
#include "core/ui/ds/host.h"

namespace ft::ds {
namespace handover {

// A small window: a keyed "body" holding unkeyed rows, and a keyed "ok" button placed first
// or last.
struct Build {
    // The defaults build "body" first with two selectable rows and "ok" last with a tooltip; each
    // test changes only the fields it needs, so old and new trees differ only there.
    bool ok_first = false;
    int rows = 2;
    // Puts a plain unkeyed node at child position 0 of "body", which pushes the rows to positions
    // 1 and 2.
    bool extra_row_first = false;
    // False builds the button without tooltip text, so a rebuilt "ok" no longer asks for a
    // tooltip.
    bool ok_tooltip = true;
    // Flags every row starts with in the new tree, to check that the new tree's own bits survive
    // the handover.
    std::uint16_t row_flags = 0;
};

// The indices that `build` got back from `push_node`, so a test can address the same element in
// the old tree and in the new one.
struct Built {
    Tree tree;
    std::uint32_t body = 0, ok = 0;
    std::vector<std::uint32_t> rows;
};

// Nodes are pushed in a fixed order, so placing "ok" first or last changes the indices of every
// node after it. The first test asserts that this changes the index of "ok".
Built build(const Build& b) {
    Built out;
    Tree& t = out.tree;
    // The button carries every kind of state a handover may move: the id "ok", a button
    // interaction, an optional tooltip, and a hover-triggered effect of kind 2.
    auto button = [&] {
        Node n = Node{}.with_id("ok");
        n.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), true};
        if (b.ok_tooltip) n.tooltip = NodeText{NodeText::Static{"Install now"}};
        n.effects.push_back({2, effect_trigger::Hover, 0});
        return n;
    };
    if (b.ok_first) out.ok = t.push_node(0, button());
    out.body = t.push_node(0, Node{}.with_id("body"));
    if (b.extra_row_first) t.push_node(out.body, Node{});
    for (int i = 0; i < b.rows; ++i) {
        Node n;
        // Rows have no id, so the only way to match them is by their position under the keyed
        // "body".
        n.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::SelectableRow), true};
        n.flags = b.row_flags;
        out.rows.push_back(t.push_node(out.body, std::move(n)));
    }
    if (!b.ok_first) out.ok = t.push_node(0, button());
    return out;
}

// The host stays the same for the whole test. `start` moves the old tree into it, so afterwards
// only the indices in `old` can be used, not `old.tree`.
struct Handover : ::testing::Test {
    Host host;
    Built old;
    void start(const Build& b) {
        old = build(b);
        host.tree = std::make_shared<Tree>(std::move(old.tree));
    }
    Tree& tree() { return *host.tree; }
};

// The interaction bits that a matched node is expected to carry into the new tree.
constexpr std::uint16_t kInteraction = flags::HOVER | flags::PRESSED | flags::FOCUS | flags::FOCUS_VISIBLE;

// Every kind of per-element state is put on the old "ok". The tree is then rebuilt with "ok"
// first, so the handover must point each piece of state at the new index.
TEST_F(Handover, AKeyedButtonMovedElsewhereKeepsItsState) {
    start({});
    tree().at(old.ok).flags |= kInteraction | flags::POINTER_INSIDE;
    host.pointer.hover = host.pointer.pressed = host.keyboard.focus = old.ok;
    host.pointer.pointer_chain = {0, old.ok};
    host.caret.last_click_element = old.ok;
    host.popups.tooltip_armed = 1;
    host.popups.tooltip_candidate = old.ok;
    (void)host.transitions.insert({old.ok, "bg"}, motion::Transition{});
    host.effect_state.effects.push_back(EffectRun{.kind = 2, .node = old.ok});
    Built next = build({.ok_first = true});
    const std::uint32_t ok = next.ok;
    ASSERT_NE(ok, old.ok);
    host.set_tree(0, std::move(next.tree));
    // POINTER_INSIDE moves along with the four interaction bits.
    EXPECT_EQ(tree().at(ok).flags & (kInteraction | flags::POINTER_INSIDE), kInteraction | flags::POINTER_INSIDE);
    EXPECT_EQ(host.pointer.hover, ok);
    EXPECT_EQ(host.pointer.pressed, ok);
    EXPECT_EQ(host.keyboard.focus, ok);
    EXPECT_EQ(host.pointer.pointer_chain, (std::vector<std::uint32_t>{0, ok}));
    EXPECT_EQ(host.caret.last_click_element, ok);
    EXPECT_EQ(host.popups.tooltip_armed, 1);
    EXPECT_EQ(host.popups.tooltip_candidate, ok);
    EXPECT_NE(host.transitions.find(ok, "bg"), nullptr);
    // A size of one shows the transition was moved to the new index, not copied.
    EXPECT_EQ(host.transitions.size(), 1u);
    ASSERT_EQ(host.effect_state.effects.size(), 1u);
    EXPECT_EQ(host.effect_state.effects[0].node, ok);
}

// With an extra node first, old position 0 (row 0) maps to the inserted plain node and old
// position 1 maps to the former row 0. The kind of node plays no part in the match.
TEST_F(Handover, UnkeyedSiblingsAreMatchedByPosition) {
    start({});
    // The first row hovered and scrolled, the second with a transition and an effect.
    tree().at(old.rows[0]).flags |= flags::HOVER;
    tree().at(old.rows[0]).scroll_y = 40;
    (void)host.transitions.insert({old.rows[1], "bg"}, motion::Transition{});
    host.effect_state.effects.push_back(EffectRun{.kind = 0, .node = old.rows[1]});
    host.pointer.hover = old.rows[0];
    Built next = build({.extra_row_first = true});
    const std::uint32_t first = tree().at(old.body).children[0];  // old position 0
    (void)first;
    const std::vector<std::uint32_t> kids = next.tree.at(next.body).children;  // extra, row, row
    host.set_tree(0, std::move(next.tree));
    // Hover and the 40 of vertical scroll go to the new child at position 0, even though it is not
    // a row.
    EXPECT_TRUE(tree().at(kids[0]).flags & flags::HOVER);  // position 0 is now the inserted node
    EXPECT_EQ(tree().at(kids[0]).scroll_y, 40);
    EXPECT_FALSE(tree().at(kids[1]).flags & flags::HOVER);
    EXPECT_NE(host.transitions.find(kids[1], "bg"), nullptr);
    // Old position 2 did not exist, so the last new row gets no transition.
    EXPECT_EQ(host.transitions.find(kids[2], "bg"), nullptr);
    ASSERT_EQ(host.effect_state.effects.size(), 1u);
    EXPECT_EQ(host.effect_state.effects[0].node, kids[1]);
    EXPECT_EQ(host.pointer.hover, kids[0]);
}

// The tree shrinks from three rows to two, so the row at position 2 has nothing to map to. All
// state that pointed at it has to go.
TEST_F(Handover, WhatHasNoCounterpartIsDropped) {
    start({.rows = 3});
    const std::uint32_t gone = old.rows[2];
    tree().at(gone).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    host.keyboard.focus = host.keyboard.key_pressed = gone;
    host.pointer.pointer_chain = {0, old.body, gone};
    host.caret.last_click_element = gone;
    (void)host.transitions.insert({gone, "bg"}, motion::Transition{});
    host.effect_state.held_effects[{gone, 3}] = EffectStart{3, 0, 0, 0, gone};
    host.effect_state.held_elements.insert(gone);
    host.scroll.dialog_scroll = {1, gone, 12};
    Built next = build({.rows = 2});
    host.set_tree(0, std::move(next.tree));
    EXPECT_EQ(host.keyboard.focus, std::nullopt);
    EXPECT_EQ(host.keyboard.key_pressed, std::nullopt);
    // FOCUS is not moved to some other node: no node in the new tree has it.
    for (std::uint32_t i = 0; i < tree().size(); ++i) EXPECT_FALSE(tree().at(i).flags & flags::FOCUS) << i;
    // Only the lost element is removed from the chain; root and "body" still match and stay.
    EXPECT_EQ(host.pointer.pointer_chain, (std::vector<std::uint32_t>{0, old.body}));
    EXPECT_EQ(host.caret.last_click_element, 0xFFFFFFFFu);
    EXPECT_EQ(host.transitions.size(), 0u);
    EXPECT_TRUE(host.effect_state.held_effects.empty());
    EXPECT_TRUE(host.effect_state.held_elements.empty());
    // The dialog scroll area's element is gone, so the scroll area is turned off.
    EXPECT_EQ(host.scroll.dialog_scroll.active, 0);
}

// The same structure gives every node its own index again. State is kept, but the pointer repeat,
// the entered list, the frame phases and the layout validity are reset.
TEST_F(Handover, AnIdenticalTreeKeepsEverythingButStopsRepetition) {
    start({});
    tree().at(old.rows[1]).flags |= flags::PRESSED | flags::HOVER;
    tree().at(old.rows[1]).scroll_x = 7;
    tree().at(old.rows[1]).carry_state = {3, 4};
    host.pointer.pressed = host.pointer.hover = old.rows[1];
    host.pointer.repeat = old.rows[1];
    host.pointer.entered = {old.rows[1]};
    host.frame.phases.push_back({});
    host.frame.layout_valid = 1;
    host.scroll.dialog_scroll = {1, old.body, 30};
    host.effect_state.held_effects[{old.ok, 3}] = EffectStart{3, 0, 0, 5, old.ok};
    host.effect_state.held_elements.insert(old.ok);
    (void)host.transitions.insert({old.ok, "bg"}, motion::Transition{});
    host.transitions.now = 123;
    host.popups.tooltip_armed = 1;
    host.popups.tooltip_candidate = old.ok;
    // The copy is cleared first so it holds exactly one node per live node at the same index. Only
    // the flags are kept, since the live tree is about to be replaced.
    const Tree before_flags = [&] {
        Tree copy;
        copy.nodes.clear();
        for (const Node& n : tree().nodes) {
            Node c;
            c.flags = n.flags;
            copy.nodes.push_back(std::move(c));
        }
        return copy;
    }();
    host.set_tree(0, build({}).tree);
    for (std::uint32_t i = 0; i < tree().size(); ++i) EXPECT_EQ(tree().at(i).flags, before_flags.at(i).flags) << i;
    EXPECT_EQ(tree().at(old.rows[1]).scroll_x, 7);
    EXPECT_EQ(tree().at(old.rows[1]).carry_state, (std::array<std::uint32_t, 2>{3, 4}));
    EXPECT_EQ(host.pointer.pressed, old.rows[1]);
    // The repeat stops even though its element survives the rebuild.
    EXPECT_EQ(host.pointer.repeat, std::nullopt);
    EXPECT_TRUE(host.pointer.entered.empty());
    EXPECT_TRUE(host.frame.phases.empty());
    // The new tree has not been laid out yet, so the layout is marked invalid.
    EXPECT_EQ(host.frame.layout_valid, 0);
    EXPECT_EQ(host.scroll.dialog_scroll, (DialogScroll{1, old.body, 30}));
    ASSERT_EQ(host.effect_state.held_effects.count({old.ok, 3}), 1u);
    EXPECT_EQ(host.effect_state.held_effects.at({old.ok, 3}).start, 5);
    EXPECT_EQ(host.effect_state.held_elements.count(old.ok), 1u);
    EXPECT_NE(host.transitions.find(old.ok, "bg"), nullptr);
    EXPECT_EQ(host.transitions.now, 123);
    EXPECT_EQ(host.popups.tooltip_armed, 1);
}

// The new tree has two "ok" nodes: `next.ok` and `twin`, which is pushed after it. Hover goes to
// the later one. SELECTED and ON were bits the old tree set itself and are not carried over.
TEST_F(Handover, DuplicateIdsGiveTheStateToTheLastAndOwnBitsStay) {
    start({});
    tree().at(old.ok).flags |= flags::HOVER | flags::SELECTED | flags::ON;
    host.pointer.hover = old.ok;
    Built next = build({.row_flags = flags::SELECTED});
    const std::uint32_t twin = next.tree.push_node(0, Node{}.with_id("ok"));
    next.tree.at(next.ok).flags = flags::DISABLED;
    const std::vector<std::uint32_t> rows = next.rows;
    host.set_tree(0, std::move(next.tree));
    EXPECT_EQ(host.pointer.hover, twin);
    EXPECT_EQ(tree().at(twin).flags, flags::HOVER);  // SELECTED and ON were the old tree's own
    // The old rows had no flags, so the handover leaves the SELECTED bit the new rows were built
    // with.
    for (std::uint32_t r : rows) EXPECT_EQ(tree().at(r).flags, flags::SELECTED);
}

// On the pass that keeps, "ok" still has its tooltip and is enabled. On the other pass it has no
// tooltip and is DISABLED, so the armed tooltip and the HoverSweep effect are dropped, while the
// kind-0 effect stays.
TEST_F(Handover, TooltipAndHoverEffectFollowOnlyWhileTheElementStillAsksForThem) {
    for (const bool keeps : {true, false}) {
        // The host lives across both passes and `start` only replaces the tree, so effects left
        // over from the first pass must be cleared.
        host.effect_state.effects.clear();
        start({});
        host.popups.tooltip_armed = 1;
        host.popups.tooltip_candidate = old.ok;
        host.effect_state.effects.push_back(EffectRun{.kind = effect_kind::HoverSweep, .node = old.ok});
        host.effect_state.effects.push_back(EffectRun{.kind = 0, .node = old.ok});
        Built next = build({.ok_tooltip = keeps});
        if (!keeps) next.tree.at(next.ok).flags |= flags::DISABLED;
        host.set_tree(0, std::move(next.tree));
        EXPECT_EQ(host.popups.tooltip_armed, keeps ? 1 : 0);
        ASSERT_EQ(host.effect_state.effects.size(), keeps ? 2u : 1u);
        // The kind-0 effect was pushed last, so it is the last entry in both cases; only the
        // HoverSweep ahead of it can be dropped.
        EXPECT_EQ(host.effect_state.effects.back().kind, 0);
    }
}

// Each node's identity is the id of its nearest keyed ancestor (or its own id) plus its child
// positions below that node. The root has an empty identity, and a node that cannot be reached has
// none.
TEST(NodeIdentities, AnchorsAndPaths) {
    Tree t;
    const std::uint32_t a = t.push_node(0, Node{});
    const std::uint32_t k = t.push_node(a, Node{}.with_id("k"));
    const std::uint32_t c = t.push_node(k, Node{});
    const std::uint32_t d = t.push_node(k, Node{});
    // This node is added to the list without a parent, so it cannot be reached from the root.
    const std::uint32_t unreachable = static_cast<std::uint32_t>(t.nodes.size());
    t.nodes.emplace_back();
    const auto ids = popup::node_identities(t.nodes);
    ASSERT_EQ(ids.size(), t.nodes.size());
    EXPECT_EQ(ids[0], (popup::NodeIdentity{}));
    // `a` has no keyed ancestor, so its anchor is null and its path is its position 0 under the
    // root.
    EXPECT_EQ(ids[a], (popup::NodeIdentity{nullptr, {0}}));
    EXPECT_EQ(ids[k]->path, std::vector<std::uint16_t>{});
    EXPECT_EQ(*ids[k]->anchor, "k");
    EXPECT_EQ(ids[c]->path, std::vector<std::uint16_t>{0});
    EXPECT_EQ(ids[d]->path, std::vector<std::uint16_t>{1});
    // Equal by the id's text, not by the shared pointer.
    EXPECT_EQ(*ids[d], (popup::NodeIdentity{std::make_shared<const std::string>("k"), {1}}));
    EXPECT_FALSE(ids[unreachable]);
}

}  // namespace handover
}  // namespace ft::ds
