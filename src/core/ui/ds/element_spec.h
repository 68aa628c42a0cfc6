// The vocabulary of element kinds: what a builder is given (`BuildProps`), the builder, variant
// setter, sample lookup and painter pointer types, the UI Automation role and patterns of a kind,
// and the `ElementSpec` record that joins them. Element modules build on this alone; the catalogue
// of all kinds (registry.h) sits above them, and the node painter finds a kind's record through
// `registry::find_spec`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

// UI Automation control types.
enum class ControlType : std::uint8_t {
    Button = 0,
    Hyperlink = 1,
    CheckBox = 2,
    RadioButton = 3,
    TabItem = 4,
    Tab = 5,
    ComboBox = 6,
    Edit = 7,
    Spinner = 8,
    Slider = 9,
    List = 10,
    ListItem = 11,
    Tree = 12,
    TreeItem = 13,
    Table = 14,
    HeaderItem = 15,
    DataItem = 16,
    Menu = 17,
    MenuItem = 18,
    Window = 19,
    Pane = 20,
    Text = 21,
    Group = 22,
    Image = 23,
    ProgressBar = 24,
};

// UI Automation patterns of a kind (13: the window is reported modal, no pattern object).
namespace pattern {
inline constexpr std::uint8_t Invoke = 0;
inline constexpr std::uint8_t Toggle = 1;
inline constexpr std::uint8_t SelectionItem = 2;
inline constexpr std::uint8_t Selection = 3;
inline constexpr std::uint8_t ExpandCollapse = 4;
inline constexpr std::uint8_t Value = 5;
inline constexpr std::uint8_t RangeValue = 6;
inline constexpr std::uint8_t ScrollItem = 8;
inline constexpr std::uint8_t ModalWindow = 13;
}  // namespace pattern

// What a builder is given; each builder reads only the fields its kind uses. `label` is the text
// to show (the kind's sample text when None), `texts` alternatives the layout keeps room for,
// `extras` option flags with counts, `value` and `flag` a kind's initial value and switch.
struct BuildProps {
    NodeText label;
    std::optional<std::string_view> id;
    std::vector<NodeText> texts;
    std::optional<std::string_view> name_key;
    std::optional<std::string_view> icon;
    std::vector<std::array<std::uint64_t, 2>> extras;
    float value = 0;
    bool flag = false;
};

using ElementPainter = void (*)(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);
using ElementBuilder = std::uint32_t (*)(Tree& tree, std::uint32_t parent, const BuildProps& props);
using VariantSetter = void (*)(Tree& tree, std::uint32_t node, std::string_view variant);
using SampleLookup = std::string_view (*)(std::string_view variant);

struct ElementSpec {
    std::string_view tag;
    std::string_view id;
    std::string_view category;
    std::span<const std::string_view> variants;  // default first
    SampleLookup sample_for = nullptr;
    std::span<const std::uint8_t> patterns;
    ElementBuilder build = nullptr;
    VariantSetter set_variant = nullptr;
    ElementPainter paint = nullptr;
    std::string_view description;
    ControlType role = ControlType::Group;
};

namespace registry {

// The record of a tag; none for an empty or unknown tag (an empty tag never builds the map).
const ElementSpec* find_spec(std::string_view tag);

}  // namespace registry

}  // namespace ft::ds
