// What UI Automation sees of an element tree, computed from the tree alone each time it is asked:
// which nodes are exposed, what an exposed node reports, how exposed nodes relate, and the
// searches for the element under a point, the focused element, the selected items of a container
// and the container of an item. Nothing here changes the tree or keeps anything between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ui/ds/tree.h"

namespace ft::ds::uia {

struct RangeInfo {
    double value = 0, minimum = 0, maximum = 0;
};

// What UI Automation sees of one exposed node; the optional parts are present only when the
// pattern list holds their pattern.
struct AccessInfo {
    std::optional<RangeInfo> range;
    std::string name;
    std::vector<std::uint8_t> patterns;
    std::optional<std::string> value_text;
    std::optional<std::string> help;
    std::optional<std::uint8_t> heading;  // 1 or 2
    bool enabled = true;
    bool live = false;
    std::optional<bool> expanded;
    std::optional<bool> selected;
    std::optional<std::uint8_t> multi_select;
    std::optional<std::uint8_t> toggle;  // 0 off, 1 on, 2 mixed
    std::uint8_t role = 0;
    // A field the user reads but does not type into (variant "readonly" or a read-only field's
    // interaction): its value cannot be set from outside either, or the screen would show a value
    // the application never took.
    bool read_only = false;

    bool has(std::uint8_t pattern_code) const;
};

// The node's AccessInfo; none when it is not exposed. The index must lie inside the tree.
std::optional<AccessInfo> access_info(const Tree& tree, std::uint32_t node);
// Whether the node is exposed (the cheap part of access_info).
bool exposed(const Tree& tree, std::uint32_t node);
// The node's role and pattern list when it has an element of its own (its override, else its
// registered kind's); none for a tag without a kind.
std::optional<std::pair<std::uint8_t, std::span<const std::uint8_t>>> role_of(const Tree& tree, std::uint32_t node);

std::vector<std::uint32_t> exposed_children(const Tree& tree, std::uint32_t node);
std::optional<std::uint32_t> exposed_parent(const Tree& tree, std::uint32_t node);
std::string name_from_texts(const Tree& tree, std::uint32_t node);

// Navigation by UI Automation's direction numbers (0 parent, 1 next, 2 previous, 3 first child,
// 4 last child); node 0 stands for the fragment root.
std::optional<std::uint32_t> relation(const Tree& tree, std::uint32_t node, std::int32_t direction);

// The last exposed node in paint order whose rectangle holds the point (client DIPs), node 0 aside.
std::optional<std::uint32_t> hit(const Tree& tree, float x, float y);
// The first exposed node in pre-order with the FOCUS flag, node 0 aside.
std::optional<std::uint32_t> focused(const Tree& tree);
// The exposed, selected descendants of a container at any depth, in pre-order.
std::vector<std::uint32_t> selected_items(const Tree& tree, std::uint32_t container);
// The nearest exposed ancestor below the root whose patterns hold Selection.
std::optional<std::uint32_t> selection_container(const Tree& tree, std::uint32_t item);
// A range's small and large change: the interaction's step and page step for a range, else 1 and 10.
double small_change(const Tree& tree, std::uint32_t node);
double large_change(const Tree& tree, std::uint32_t node);

// UI Automation ids: the control type of a role, the pattern id of a code, and the code a pattern
// id stands for (none for ids outside the provider's eight patterns).
std::int32_t control_type_id(std::uint8_t role);
std::int32_t pattern_id(std::uint8_t pattern_code);
std::optional<std::uint8_t> code_for_pattern_id(std::int32_t id);

}  // namespace ft::ds::uia
