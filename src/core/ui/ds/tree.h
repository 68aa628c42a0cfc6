// The element tree of one window or popup: an arena of nodes addressed by 32-bit index (the root
// is 0). Builders append nodes; the layout pass writes sizes and rectangles into them; painters,
// input and UI Automation read them. Nodes are only ever appended or replaced in place, never
// removed or moved, so an index stays valid for the tree's life. An index at or beyond the node
// count is a programming error and ends the process.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/i18n/message.h"
#include "core/ui/ds/effect_codes.h"
#include "core/ui/ds/environment.h"
#include "core/ui/ds/geometry.h"
#include "core/ui/ds/text.h"
#include "plat/panic.h"

namespace ft::ds {

using i18n::ArgValue;
using i18n::NodeText;
using i18n::TextArg;

// ---- layout vocabulary -----------------------------------------------------------------------

enum class SizeKind : std::uint32_t { Fixed = 0, Fit = 1, Fill = 2 };

struct SizeSpec {
    SizeKind kind = SizeKind::Fill;
    float value = 0;  // Fixed only

    static constexpr SizeSpec fixed(float v) { return {SizeKind::Fixed, v}; }
    static constexpr SizeSpec fit() { return {SizeKind::Fit, 0}; }
    static constexpr SizeSpec fill() { return {SizeKind::Fill, 0}; }
};

enum class Direction : std::uint8_t { Row = 0, Column = 1, Stack = 2 };
enum class Align : std::uint8_t { Start = 0, Center = 1, End = 2, Stretch = 3, Baseline = 4 };
enum class Justify : std::uint8_t { Start = 0, Center = 1, End = 2 };

// Four sides in the order top, right, bottom, left.
struct Sides {
    float top = 0, right = 0, bottom = 0, left = 0;
    static constexpr Sides all(float v) { return {v, v, v, v}; }
};

struct LayoutStyle {
    SizeSpec width, height;
    float min_width = 0;
    float max_width = std::numeric_limits<float>::infinity();
    std::optional<float> max_width_fraction;
    float min_height = 0;
    float gap = 0;
    std::optional<float> line_gap;
    Sides padding;
    Sides padding_growth;  // each side grows by this times (text scale − 1)
    float hc_border = 0;
    Direction direction = Direction::Stack;
    Align align = Align::Start;
    Justify justify = Justify::Start;
    bool wrap = false;
    std::uint8_t share_width = 0;  // 0: not shared; 1..255 a column of the shared-width tables
    float share_indent = 0;
    std::optional<std::array<float, 2>> hit_size;
    bool fixed_scales = false;
    bool fixed_scales_half = false;
    bool max_width_scales = false;
    bool min_width_scales = false;
    bool min_height_scales = false;
    bool min_height_scales_half = false;
    bool min_width_capped = false;
    bool natural_width_floor = false;
    bool word_width_floor = false;
    bool fill_covers_content = false;
    bool fill_natural_cap = false;
    bool shrinkable = false;
    bool cover_alternatives = false;
    float break_fraction = 0;
    float break_min_width = 0;
    float collapse_share = 0;
    bool break_natural = false;
    bool indent_to_previous = false;
    bool center_lines = false;
    bool center_on_text = false;
    bool wrap_text = false;
    std::uint32_t narrow_above_lines = 0;
    float fit_min = 0;
    std::optional<text::Style> text_style;
    std::uint16_t emphasis_weight = 0;
    bool cap_height_box = false;  // the text counts with its cap height, not its layout height
    bool text_align_end = false;
    bool align_to_next_text = false;  // centred on the first text line of the next sibling
    float clip_grow_x = 0;  // the clip reaches this far beyond the left and right edges
};

// ---- state, interaction and effects ------------------------------------------------------------

namespace flags {
inline constexpr std::uint16_t HOVER = 0x0001;
inline constexpr std::uint16_t PRESSED = 0x0002;
inline constexpr std::uint16_t FOCUS = 0x0004;
inline constexpr std::uint16_t FOCUS_VISIBLE = 0x0008;
inline constexpr std::uint16_t DISABLED = 0x0010;
inline constexpr std::uint16_t SELECTED = 0x0020;
inline constexpr std::uint16_t ON = 0x0040;
inline constexpr std::uint16_t MIXED = 0x0080;
inline constexpr std::uint16_t OPEN = 0x0100;
inline constexpr std::uint16_t ERROR = 0x0200;
inline constexpr std::uint16_t DONE = 0x0400;
inline constexpr std::uint16_t ACTIVE = 0x0800;
inline constexpr std::uint16_t POINTER_INSIDE = 0x1000;
inline constexpr std::uint16_t BUSY = 0x2000;
}  // namespace flags

// How input acts on a node. The window host activates MenuItem (10) with Enter and Space like a
// button and treats a TreeGroup (11) as the tree whose items expand and collapse together; the
// group kinds 3, 5, 9, 11 and 13 give their members one tab stop.
enum class InteractionTag : std::uint32_t {
    Button = 0,
    Toggle = 1,
    Checkbox = 2,
    RadioGroup = 3,
    RadioItem = 4,
    TabList = 5,
    TabItem = 6,
    Range = 7,
    Dropdown = 8,
    Menu = 9,
    MenuItem = 10,
    TreeGroup = 11,
    TreeItem = 12,
    OptionList = 13,
    SelectableRow = 14,
    TextInput = 15,
    TextArea = 16,
    ReadOnlyField = 17,
};

// How input acts on a node; only Range carries data.
struct InteractionKind {
    InteractionTag tag = InteractionTag::Button;
    float step = 0, page = 0, min = 0, max = 0;  // Range: UI Automation small and large change, range

    static constexpr InteractionKind of(InteractionTag t) { return {t, 0, 0, 0, 0}; }
    static constexpr InteractionKind range(float step, float page, float min, float max) {
        return {InteractionTag::Range, step, page, min, max};
    }
    bool operator==(const InteractionKind&) const = default;
};

struct Interaction {
    std::optional<std::uint32_t> group;
    InteractionKind kind;
    bool tab_stop = false;
};

// Pointer shapes, the codes of `Node.cursor`.
namespace cursor {
inline constexpr std::uint8_t None = 0, Arrow = 1, Hand = 2, HandUnlessDisabled = 3, Forbidden = 4, Busy = 5, Text = 6;
}  // namespace cursor

struct NodeEffect {
    std::uint8_t effect = effect_kind::GlowBorder;  // an `effect_kind` code
    std::uint8_t trigger = effect_trigger::Creation;
    std::uint32_t parameter = 0;
};

// The UI Automation override of a node: a ControlType byte and a static pattern list.
struct RoleOverride {
    std::uint8_t control_type = 0;
    std::span<const std::uint8_t> patterns;
};

// An image the node painter draws; defined by its painter.
struct NodeImage;

// ---- text results ------------------------------------------------------------------------------

// What a node's `text_layout` was made from.
struct LayoutKey {
    std::string text;
    text::NameRanges ranges;
    std::optional<float> max_width;  // the wrap width; none for unwrapped text
};

struct FitCache {
    std::string text;
    std::uint64_t generation = 0;
    float width = 0;
    float text_scale = 0;
    float fitted = 0;
};

struct TextMeasure {
    std::uint64_t generation = 0;
    float width = 0;  // the offered width
    float height = 0;  // tallest alternative
    float widest = 0;  // widest alternative
    bool multi_line = false;
};

// ---- the measured-text caches' key and entry (their use is in layout) -------------------------

struct TextCacheKey {
    std::string_view tag;
    text::Style style;
    bool wrap = false;
    std::string text;
    bool operator==(const TextCacheKey&) const;
};

struct CachedLayout {
    std::string text;
    text::NameRanges ranges;
    std::optional<float> max_width;
    std::uint64_t seq = 0;  // only in the thread's cache
    text::TextLayout layout;
};

// A snapshot of the environment values the text caches depend on.
struct TextEnv {
    std::uint64_t generation = 0;
    std::uint32_t dpi = 0;
    float text_scale = 0;
    std::uint8_t high_contrast = 0;

    static TextEnv of(const Environment& e) { return {e.generation, e.dpi, e.text_scale, e.high_contrast}; }
    // Unequal text scales, and a NaN one, differ.
    bool same(const TextEnv& o) const {
        return generation == o.generation && dpi == o.dpi && text_scale == o.text_scale &&
            high_contrast == o.high_contrast;
    }
};

// SipHash-1-3 under keys drawn at random for each new map.
struct TextCacheKeyHash {
    TextCacheKeyHash();
    std::size_t operator()(const TextCacheKey& k) const;
    std::uint64_t k0, k1;
};

// A tree's own cache of layouts: measuring only takes layouts out of it.
struct TextCache {
    TextEnv env;
    std::unordered_map<TextCacheKey, std::vector<CachedLayout>, TextCacheKeyHash> map;
};

// ---- nodes -----------------------------------------------------------------------------------

struct Node {
    // Structure and identity.
    std::vector<std::uint32_t> children;
    std::optional<std::uint32_t> parent;
    std::string_view tag;
    std::string_view variant;
    std::shared_ptr<const std::string> key;

    // Text and content.
    NodeText text;
    std::vector<NodeText> texts;
    std::optional<NodeText> name;
    std::optional<NodeText> tooltip;
    std::optional<std::string> full_text;
    std::optional<std::string_view> name_key;
    std::optional<std::string_view> help_key;
    float value = 0;
    std::shared_ptr<const NodeImage> image;
    std::vector<std::array<std::uint64_t, 2>> extras;
    std::vector<NodeEffect> effects;

    // Interaction, state and accessibility.
    std::optional<Interaction> interaction;
    std::uint16_t flags = 0;
    std::optional<RoleOverride> role;
    bool no_uia = false;
    bool multi_select = false;
    bool press_repeat = false;
    bool tooltip_when_cut = false;
    bool hidden = false;
    bool clip = false;
    std::uint8_t cursor = 0;
    std::optional<bool> list_align_end;
    // A dropdown's option list opens as wide as the dropdown: 1 when its builder was asked to.
    std::uint8_t list_matches_width = 0;

    LayoutStyle layout;

    // Layout results, input state and caches.
    Rect rect;
    Rect layout_rect;
    std::array<float, 2> hit_grow{};
    std::uint32_t anchor = 0, caret = 0;
    // Painting keeps a text input's caret in view, so its painter writes the scroll offsets and
    // the layout environment (text scale and language generation) a text area last scrolled its
    // caret into view for (0: not yet) into the tree it otherwise only reads. Both passes of a
    // frame compute the same values from the same inputs.
    mutable float scroll_x = 0, scroll_y = 0;
    mutable std::uint64_t caret_view_key = 0;
    std::array<std::uint32_t, 2> carry_state{};
    float least_height = 0;
    float fitted_scale = 0;
    bool collapsed = false;
    // Painting fits a one-line layout to its box (an ellipsis); the fitting is undone when the
    // layout enters a cache, so it is treated as part of drawing, not of the tree's content.
    mutable std::optional<text::TextLayout> text_layout;
    std::optional<LayoutKey> layout_key;
    std::optional<FitCache> fit_cache;
    std::optional<TextMeasure> text_measure;

    // A copy for placing into another tree: content, style and identity are kept (the key is
    // shared), links, caches, measurements and per-placement state are reset.
    Node clone() const;
    // Sets `key` to a new shared text holding the id.
    Node with_id(std::string_view id) &&;
};

class Tree {
public:
    // A tree whose only node is the default root.
    Tree();
    Tree(Tree&&) noexcept = default;
    Tree& operator=(Tree&&) noexcept = default;

    std::vector<Node> nodes;
    std::vector<float> shared_widths_prev;
    std::vector<float> shared_widths;
    std::optional<Environment> layout_env;
    std::unique_ptr<TextCache> text_cache;

    Node& at(std::uint32_t index, SourcePlace where = SourcePlace::current());
    const Node& at(std::uint32_t index, SourcePlace where = SourcePlace::current()) const;
    std::uint32_t size() const { return static_cast<std::uint32_t>(nodes.size()); }

    // Appends the node under `parent` and gives its index.
    std::uint32_t push_node(std::uint32_t parent, Node node);
    // The start node and all nodes below it in pre-order (paint and hit-test order).
    std::vector<std::uint32_t> descendants(std::uint32_t start) const;
    // The first node below `start` in pre-order (never `start` itself) whose tag equals `tag`.
    std::optional<std::uint32_t> find_descendant(std::uint32_t start, std::string_view tag) const;
    // The content height of a scroll area (DIPs): the lowest bottom edge among the node and its
    // descendants, plus the node's bottom padding, minus its top, plus the scroll offset.
    float scroll_extent(std::uint32_t node, float offset) const;
    // Sets the state bit a state word names; true when the word is known. Bits are only added.
    bool set_state_variant(std::uint32_t index, std::string_view word);
    // Makes a specimen show its hover sweep without a pointer: when the node has entries armed for
    // the pointer (trigger 4), they give way to one sweep that runs at once (effect 1, trigger 0).
    void add_hover_effect(std::uint32_t index);
    // Copies every descendant of the source node, in pre-order, under the destination parent.
    // The source may be this tree, also when the destination lies inside the copied subtree.
    static void copy_children(const Tree& source, std::uint32_t source_node, Tree& destination,
                              std::uint32_t destination_parent);
    // Puts a copy of the source node and its subtree in place of the node at `index`, which keeps
    // its parent and its place among the parent's children; its former descendants stay in the
    // array, unlinked.
    void replace_with(std::uint32_t index, const Tree& source, std::uint32_t source_node);
    // Gives the node an owned copy of the text in place of its text; nothing without a node.
    void set_owned_text(std::optional<std::uint32_t> index, std::string_view text);
};

// The window host's shared cell: the host holds the strong reference, UI Automation objects weak
// ones that find the tree gone once the last strong reference is released.
using SharedTree = std::shared_ptr<Tree>;
using WeakTree = std::weak_ptr<Tree>;

namespace menu {
// The root node of a menu popup: Column, Fit × Fit, padding 7, at most 320 × text scale wide.
std::uint32_t append_root(Tree& tree, std::uint32_t parent, std::string_view tag, float min_width,
                          std::optional<std::string_view> name_key);
// A separator: "sep", Fill × Fixed 13, no UI Automation element.
std::uint32_t append_separator(Tree& tree, std::uint32_t parent);
}  // namespace menu

// Fatal error naming the caller's place when `index` is not below `count`.
void check_index(std::uint32_t index, std::size_t count, SourcePlace where = SourcePlace::current());

}  // namespace ft::ds
