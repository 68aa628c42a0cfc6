// Opening and closing rows of a flat tree group: random levels (fractional, negative, NaN), stray
// nodes naming the group and containers that are no tree view, under random opens and closes.
// After every call the container shows exactly the members whose tree ancestors are all open, in
// index order (or is untouched when it is no flat tree group), and opening every row shows every
// member again.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/ui/ds/elements/tree_row.h"

namespace {

using namespace ft::ds;

float level_of(std::uint8_t b) {
    switch (b >> 5) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return -static_cast<float>(b & 3);
    case 2: return static_cast<float>(b & 7) + 0.5f;
    default: return static_cast<float>(b & 7);
    }
}

bool all_ancestors_open(const Tree& t, std::uint32_t g, std::uint32_t m) {
    for (auto p = tree_row::parent_in_group(t, g, m); p; p = tree_row::parent_in_group(t, g, *p))
        if ((t.at(*p).flags & flags::OPEN) == 0) return false;
    return true;
}

void check(const Tree& t, std::uint32_t g, bool tree_view, const std::vector<std::uint32_t>& before) {
    const std::vector<std::uint32_t>& shown = t.at(g).children;
    if (!tree_view || !tree_row::is_flat_group(t, g)) {
        if (shown != before) __builtin_trap();
        return;
    }
    std::vector<std::uint32_t> want;
    for (std::uint32_t m : tree_row::group_members(t, g))
        if (all_ancestors_open(t, g, m)) want.push_back(m);
    if (shown != want) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t shape = data[0];
    const std::size_t rows = 1 + data[1] % 40;
    if (size < 2 + rows) return 0;
    const bool tree_view = (shape & 1) == 0;

    Tree t;
    Node c;
    c.interaction = Interaction{
        std::nullopt, InteractionKind::of(tree_view ? InteractionTag::TreeGroup : InteractionTag::OptionList), true};
    const std::uint32_t g = t.push_node(0, std::move(c));
    std::vector<std::uint32_t> all;
    for (std::size_t i = 0; i < rows; ++i) {
        const std::uint32_t r = tree_row::build(t, g, {});
        t.at(r).value = level_of(data[2 + i]);
        t.at(r).interaction->group = g;
        if (data[2 + i] & 0x10) tree_row::build_tree_row_body(t, r, 0, "folder", "f", false);
        all.push_back(r);
    }
    // Nodes elsewhere naming the group, or a plain node among the rows.
    if (shape & 2) {
        Node s;
        s.interaction = Interaction{g, InteractionKind::of(InteractionTag::TreeItem), true};
        t.push_node((shape & 4) ? all[0] : 0, std::move(s));
    }
    if (shape & 8) t.push_node(g, Node{});

    for (std::size_t k = 2 + rows; k < size; ++k) {
        const std::uint32_t row = all[data[k] % rows];
        const std::vector<std::uint32_t> before = t.at(g).children;
        tree_row::set_expanded(t, row, (data[k] & 0x80) != 0);
        check(t, g, tree_view, before);
    }
    const std::vector<std::uint32_t> before = t.at(g).children;
    for (std::uint32_t r : all) tree_row::set_expanded(t, r, true);
    if (tree_view && tree_row::is_flat_group(t, g) && t.at(g).children != tree_row::group_members(t, g))
        __builtin_trap();
    if (!(tree_view && tree_row::is_flat_group(t, g)) && t.at(g).children != before) __builtin_trap();
    return 0;
}
