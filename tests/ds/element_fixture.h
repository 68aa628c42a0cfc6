// Small readers shared by the element tests.
#pragma once

#include <string>
#include <string_view>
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

// Whether any traced operation contains the text.
inline bool has_op(const std::vector<std::string>& ops, std::string_view part) {
    for (const std::string& o : ops)
        if (o.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace ft::ds::testing
