// What identifies a node across rebuilds of a window's tree: the element id of the node or of its
// nearest keyed ancestor, and the child positions below that ancestor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ui/ds/tree.h"

namespace ft::ds::popup {

struct NodeIdentity {
    std::shared_ptr<const std::string> anchor;  // null: no keyed node up to the root
    std::vector<std::uint16_t> path;
    bool operator==(const NodeIdentity& o) const;
};

struct NodeIdentityHash {
    std::size_t operator()(const NodeIdentity& id) const;
};

// One identity per node reachable from the root (absent for the others).
std::vector<std::optional<NodeIdentity>> node_identities(std::span<const Node> nodes);

}  // namespace ft::ds::popup
