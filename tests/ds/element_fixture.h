// Small readers shared by the element tests.
#pragma once

#include <utility>
#include <vector>

#include "core/ui/ds/tree.h"

namespace ft::ds::testing {

// A node's effect entries as (effect, trigger) pairs.
inline std::vector<std::pair<int, int>> effect_pairs(const Node& n) {
    std::vector<std::pair<int, int>> out;
    for (const NodeEffect& e : n.effects) out.emplace_back(e.effect, e.trigger);
    return out;
}

}  // namespace ft::ds::testing
