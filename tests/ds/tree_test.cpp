/*
 * Tests the tree that nodes live in: one vector of nodes addressed by index, with the root at 0,
 * each node holding its parent index and an ordered child list, and new nodes appended at the end.
 * The checks cover pre-order traversal and tag search, replacing a node by a copy of a subtree
 * from another tree or the same one, the menu helpers' root and separator nodes, state words that
 * add flag bits, what clone keeps and what it resets, shared and weak ownership of a whole tree,
 * and the fatal error on an index past the end. Most cases start from sample(), a six-node tree.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/ui/ds/tree.h"

namespace ft::ds {
namespace {

// A default node that differs only in its tag, which is what find_descendant matches on.
Node tagged(std::string_view tag) {
    Node n;
    n.tag = tag;
    return n;
}

// 0 root
// ├─ 1 "row"  ├─ 2 "btn"  └─ 3 "lbl"
// └─ 4 "row"  └─ 5 "btn"
Tree sample() {
    Tree t;
    // push_node appends and returns the new index, giving a = 1, its children 2 and 3, then b = 4
    // and its child 5.
    const auto a = t.push_node(0, tagged("row"));
    t.push_node(a, tagged("btn"));
    t.push_node(a, tagged("lbl"));
    const auto b = t.push_node(0, tagged("row"));
    t.push_node(b, tagged("btn"));
    return t;
}

using Indices = std::vector<std::uint32_t>;

TEST(Tree, Operations) {
    struct Case {
        const char* what;
        std::function<void()> check;
    };
    // Each case is a closure run under its own SCOPED_TRACE, so a failure names the case.
    const Case cases[] = {
        {"pre-order from the root",
         [] {
             // Pre-order visits a node before its children, children in list order, so node 1's
             // subtree comes before node 4.
             EXPECT_EQ(sample().descendants(0), (Indices{0, 1, 2, 3, 4, 5}));
         }},
        {"pre-order of a leaf is the leaf", [] { EXPECT_EQ(sample().descendants(3), (Indices{3})); }},
        {"a fresh tree is its root", [] { EXPECT_EQ(Tree().descendants(0), (Indices{0})); }},
        {"find skips its start node", [] { EXPECT_EQ(sample().find_descendant(1, "row"), std::nullopt); }},
        {"find takes the first in pre-order", [] { EXPECT_EQ(sample().find_descendant(0, "btn"), 2u); }},
        {"find below a matching start", [] { EXPECT_EQ(sample().find_descendant(0, "row"), 1u); }},
        {"find compares bytes", [] { EXPECT_EQ(sample().find_descendant(0, "Btn"), std::nullopt); }},
        {"replace keeps the place and unlinks the old subtree",
         [] {
             Tree t = sample();
             Tree src;
             const auto s = src.push_node(0, tagged("card"));
             src.push_node(s, tagged("title"));
             // replace_with puts a copy of src's node s, with its subtree, into slot 1 of t. The
             // copied child title is appended at the end as 6.
             t.replace_with(1, src, s);
             EXPECT_EQ(t.nodes[0].children, (Indices{1, 4}));
             EXPECT_EQ(t.nodes[1].tag, "card");
             EXPECT_EQ(t.nodes[1].parent, 0u);
             // Old children 2 and 3 are not reachable from slot 1 any more.
             EXPECT_EQ(t.descendants(1), (Indices{1, 6}));
             EXPECT_EQ(t.nodes[6].tag, "title");
             EXPECT_EQ(t.nodes[2].tag, "btn");  // still in the array with its old index
             EXPECT_EQ(t.descendants(0), (Indices{0, 1, 6, 4, 5}));
         }},
        {"menu root",
         [] {
             Tree t = sample();
             // A menu root is appended under node 4 with min width 260. The other layout values
             // checked below come from append_root itself.
             const auto m = menu::append_root(t, 4, "ctx-menu", 260, std::nullopt);
             const Node& n = t.nodes[m];
             EXPECT_EQ(m, 6u);
             EXPECT_EQ(n.interaction->kind, InteractionKind::of(InteractionTag::Menu));
             EXPECT_TRUE(n.interaction->tab_stop);
             EXPECT_FALSE(n.interaction->group);
             EXPECT_EQ(n.layout.width.kind, SizeKind::Fit);
             EXPECT_EQ(n.layout.min_width, 260);
             EXPECT_EQ(n.layout.max_width, 320);
             EXPECT_TRUE(n.layout.max_width_scales);
             EXPECT_EQ(n.layout.padding.left, 7);
             EXPECT_EQ(n.layout.direction, Direction::Column);
             EXPECT_TRUE(n.layout.natural_width_floor);
         }},
        {"separator is the next index and the parent's last child",
         [] {
             Tree t = sample();
             // The separator is appended after node 1's existing children 2 and 3, and index 6 is
             // simply the next free slot.
             const auto sep = menu::append_separator(t, 1);
             EXPECT_EQ(sep, 6u);
             EXPECT_EQ(t.nodes[1].children.back(), 6u);
             EXPECT_EQ(t.nodes[sep].tag, "sep");
             EXPECT_EQ(t.nodes[sep].layout.height.kind, SizeKind::Fixed);
             EXPECT_EQ(t.nodes[sep].layout.height.value, 13);
             EXPECT_TRUE(t.nodes[sep].no_uia);
             EXPECT_FALSE(t.nodes[sep].interaction);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST(Tree, StateWords) {
    struct Case {
        std::string_view word;
        bool known;
        std::uint16_t bits;
    };
    // focus sets two bits. on and checked set the same bit, as do mixed and indeterminate, and
    // open and expanded. default and off are known but add nothing. A capital letter or a trailing
    // space makes a word unknown.
    const Case cases[] = {
        {"focus", true, 0x000C},  {"on", true, flags::ON},    {"checked", true, flags::ON},
        {"hover", true, 0x0001},  {"pressed", true, 0x0002},  {"disabled", true, 0x0010},
        {"selected", true, 0x20}, {"mixed", true, 0x0080},    {"indeterminate", true, 0x0080},
        {"open", true, 0x0100},   {"expanded", true, 0x0100}, {"error", true, 0x0200},
        {"done", true, 0x0400},   {"active", true, 0x0800},   {"default", true, 0},
        {"off", true, 0},         {"Focus", false, 0},        {"loading", false, 0},
        {"", false, 0},           {"hover ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Tree t;
        t.nodes[0].flags = flags::BUSY;  // bits are only ever added
        // Known words return true and OR their bits in. Unknown words return false and leave the
        // flags as they were.
        EXPECT_EQ(t.set_state_variant(0, c.word), c.known);
        EXPECT_EQ(t.nodes[0].flags, flags::BUSY | c.bits);
    }
}

TEST(Tree, CloneKeepsContentAndIdentityAndResetsPlacement) {
    Tree t;
    Node n = tagged("btn-primary");
    // with_id is called on an rvalue and returns the node, so n is reassigned from its own moved
    // value.
    n = std::move(n).with_id("btn-install");
    n.variant = "hover";
    n.text = NodeText{NodeText::Key{"setup.install.label",
                                    {TextArg::text("path", "C:\\Program Files"), TextArg::integer("count", 2)}}};
    n.texts.push_back(NodeText{NodeText::Owned{"alternative"}});
    n.tooltip = NodeText{NodeText::Static{"tip"}};
    n.name = NodeText{NodeText::Static{"name"}};
    n.help_key = "help";
    n.full_text = "full";
    n.hidden = n.clip = n.multi_select = n.tooltip_when_cut = true;
    n.flags = flags::HOVER | flags::ON;
    n.value = 3;
    n.anchor = 4;
    n.caret = 5;
    n.hit_grow = {1, 2};
    n.layout.min_width = 80;
    n.layout.cover_alternatives = n.layout.center_on_text = true;
    n.layout.wrap_text = true;
    n.rect = n.layout_rect = {1, 2, 3, 4};
    n.scroll_y = 9;
    n.least_height = 7;
    n.collapsed = true;
    n.extras.push_back({1, 2});
    n.list_align_end = true;
    const auto index = t.push_node(0, std::move(n));
    t.push_node(index, tagged("child"));

    Node c = t.nodes[index].clone();
    const Node& src = t.nodes[index];
    // The key pointer is shared, so the use count is two: one for the source and one for the
    // clone.
    EXPECT_EQ(c.key.get(), src.key.get());  // shared, not copied
    EXPECT_EQ(src.key.use_count(), 2);
    EXPECT_EQ(*c.key, "btn-install");
    EXPECT_EQ(c.tag, "btn-primary");
    EXPECT_EQ(c.variant, "hover");
    EXPECT_EQ(c.flags, src.flags);
    EXPECT_EQ(c.value, 3);
    EXPECT_EQ(c.anchor, 4u);
    EXPECT_EQ(c.caret, 5u);
    EXPECT_EQ(c.hit_grow, (std::array<float, 2>{1, 2}));
    EXPECT_EQ(c.layout.min_width, 80);
    EXPECT_TRUE(c.layout.wrap_text);
    // min_width and wrap_text are kept, while cover_alternatives and center_on_text are reset.
    EXPECT_FALSE(c.layout.cover_alternatives);
    EXPECT_FALSE(c.layout.center_on_text);
    // Tooltip, name, help key, full text and the listed bools are dropped rather than copied.
    EXPECT_FALSE(c.tooltip || c.name || c.help_key || c.full_text || c.list_align_end);
    EXPECT_FALSE(c.hidden || c.clip || c.multi_select || c.tooltip_when_cut || c.collapsed);
    EXPECT_TRUE(c.children.empty());
    EXPECT_FALSE(c.parent);
    EXPECT_TRUE(c.extras.empty());
    EXPECT_EQ(c.rect, Rect{});
    EXPECT_EQ(c.layout_rect, Rect{});
    EXPECT_EQ(c.scroll_y, 0);
    EXPECT_EQ(c.least_height, 0);
    // texts is kept, with its one alternative.
    ASSERT_EQ(c.texts.size(), 1u);

    // The clone's texts are independent strings: dropping the source leaves them intact.
    t = Tree();
    // Assigning a fresh Tree destroys the source nodes. src must not be read from here on; only c
    // is read.
    const auto& key = std::get<NodeText::Key>(c.text.value);
    EXPECT_EQ(key.key, "setup.install.label");
    EXPECT_EQ(std::get<ArgValue::Str>(key.args[0].value.value).text, "C:\\Program Files");
    EXPECT_EQ(std::get<ArgValue::Int>(key.args[1].value.value).value, 2);
    EXPECT_EQ(std::get<NodeText::Owned>(c.texts[0].value).text, "alternative");
}

// Copies within one tree read their source while appending to the same vector.
TEST(Tree, CopiesWithinOneTreeWhileTheArrayGrows) {
    Tree t;
    const auto a = t.push_node(0, tagged("a"));
    const auto b = t.push_node(a, tagged("b"));
    t.push_node(b, tagged("c"));
    t.nodes.shrink_to_fit();  // the first append reallocates

    // Node 0's children (a, with b and c below it) are copied under b, which lies inside what is
    // being copied.
    Tree::copy_children(t, 0, t, b);  // into the subtree being copied
    EXPECT_EQ(t.size(), 7u);
    // The copy holds only the three nodes that existed before it started, appended at 4, 5 and 6.
    // It does not pick up its own new nodes.
    EXPECT_EQ(t.descendants(b), (Indices{2, 3, 4, 5, 6}));
    const char* tags[] = {"b", "c", "a", "b", "c"};
    const auto order = t.descendants(b);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(t.nodes[order[i]].tag, tags[i]);
    // Parent links point at the new copies, 2 to 4 to 5, and not back at the originals.
    EXPECT_EQ(t.nodes[4].parent, 2u);
    EXPECT_EQ(t.nodes[5].parent, 4u);

    Tree u;
    const auto x = u.push_node(0, tagged("x"));
    u.push_node(x, tagged("y"));
    u.nodes.shrink_to_fit();
    // x is replaced by a copy of the root's subtree taken as it was, so slot x takes the root's
    // empty tag. Copies of x and y are appended at 3 and 4.
    u.replace_with(x, u, 0);  // a node replaced by a copy of its own ancestor
    EXPECT_EQ(u.nodes[x].tag, "");
    EXPECT_EQ(u.nodes[x].parent, 0u);
    // The old y at 2 is no longer reachable from the root.
    EXPECT_EQ(u.descendants(0), (Indices{0, 1, 3, 4}));
    EXPECT_EQ(u.nodes[3].tag, "x");
    EXPECT_EQ(u.nodes[4].tag, "y");
}

TEST(Tree, WeakReferencesSeeTheTreeGoneAfterTheLastStrongOne) {
    SharedTree host = std::make_shared<Tree>(sample());
    SharedTree borrowed = host;
    // uia is a weak reference and keeps nothing alive by itself.
    WeakTree uia = host;
    host.reset();
    ASSERT_FALSE(uia.expired());
    // borrowed still owns the tree, so locking uia gives the six-node tree.
    EXPECT_EQ(uia.lock()->size(), 6u);
    borrowed.reset();
    // With the last strong owner reset, the tree is destroyed, uia reports expired and lock
    // returns null.
    EXPECT_TRUE(uia.expired());
    EXPECT_EQ(uia.lock(), nullptr);
}

TEST(TreeDeathTest, AnIndexPastTheEndIsFatal) {
    Tree t = sample();
    // Each out-of-range index aborts the process. The first message also gives the tree's node
    // count.
    EXPECT_DEATH(t.push_node(6, Node{}), "node index 6 out of range for a tree of 6 nodes");
    EXPECT_DEATH(t.descendants(9), "node index 9");
    // set_state_variant checks the index only when a known word has bits to set, as the default
    // call below shows.
    EXPECT_DEATH(t.set_state_variant(6, "hover"), "node index 6");
    EXPECT_DEATH(Tree::copy_children(t, 6, t, 0), "node index 6");
    EXPECT_DEATH(t.replace_with(0, t, 7), "node index 7");
    // Without a bit to set the index is not looked at.
    EXPECT_TRUE(t.set_state_variant(6, "default"));
}

}  // namespace
}  // namespace ft::ds
