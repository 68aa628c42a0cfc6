// The element registry: the catalogue of the kit's 70 element kinds. Each kind is one constant
// `ElementSpec` (tag, catalogue id, category, variants, UI Automation role and patterns, and the
// kind's builder, variant setter, sample lookup and painter) in one of twelve tables; a map from
// tag to record is built once per process on the first lookup. The node painter wraps every
// registered painter call in a paint-record node and defers tooltips until the tree is painted.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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
    Button = 0, Hyperlink = 1, CheckBox = 2, RadioButton = 3, TabItem = 4, Tab = 5, ComboBox = 6, Edit = 7,
    Spinner = 8, Slider = 9, List = 10, ListItem = 11, Tree = 12, TreeItem = 13, Table = 14, HeaderItem = 15,
    DataItem = 16, Menu = 17, MenuItem = 18, Window = 19, Pane = 20, Text = 21, Group = 22, Image = 23,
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

// The twelve tables in the order of their source modules.
std::span<const std::span<const ElementSpec>> tables();

// The record of a tag; none for an empty or unknown tag (an empty tag never builds the map).
const ElementSpec* find_spec(std::string_view tag);
// How many times the map was built in this process (once at most).
int map_builds();

// Paints the node with the kind's painter inside a paint-record node of its own.
void paint_registered(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme, ElementPainter paint);
// Record mode only: opens the node's record entry over its rectangle grown by 24 DIPs.
void record_bounds(Painter& painter, std::uint32_t node, const Rect& rect);

// The deferred-paint list of the UI thread: present only while a tree is painted.
// Appends a tooltip to the open list; false when no list is open.
bool defer_paint(std::uint32_t node, const PaintScope& scope);
// Whether a tree is being painted: a deferred-paint list is open or being drained.
bool frame_paint_open();
// Opens the list, runs `paint_tree`, then hands every deferred entry (also those added while
// draining) to `drain`, and closes the list. Using the list from inside `drain` is fatal.
// Runs `paint` with a fresh deferred-paint list and gives what it gathered; the list that was
// open before (if any) is put back, so a nested walk keeps its own overlays.
std::vector<DeferredPaint> gather_deferred(const std::function<void()>& paint);
void with_deferred_list(const std::function<void()>& paint_tree, const std::function<void(const DeferredPaint&)>& drain);

// The sample-name lookup of kinds without sample names of their own: always empty.
std::string_view sample_none(std::string_view variant);
// The variant setter of kinds without one of their own: the state word's flag.
void set_variant_default(Tree& tree, std::uint32_t node, std::string_view variant);

}  // namespace registry

}  // namespace ft::ds
