// The feedback elements that say how something went: the inline message (an icon and a line of
// text under the thing it is about, optionally a link and a dismiss button), the banner (a tinted
// box with an icon, a title and an optional action) and the slot, which holds several
// alternatives in one place, shows one and keeps the room of the tallest.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

// The tone of a feedback element, stored as its variant word.
enum class Tone : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3, Neutral = 4 };

std::string_view tone_word(Tone tone);

// A "btn-link" with only a label, padded 1 px left and right, whose hit area grows to a 24 × 24
// target at text scale 1 (from a nominal 24 × 14).
std::uint32_t add_link_button(Tree& tree, std::uint32_t parent, NodeText label);

namespace inline_message {

// The icon of each tone.
std::string_view icon_of(Tone tone);

// Appends a message of the width kind (Fit or Fill) under the parent.
std::uint32_t add(Tree& tree, std::uint32_t parent, Tone tone, NodeText text, std::optional<NodeText> link,
                  bool dismissible, SizeKind width);
// Empties the node and builds the message anew.
void fill(Tree& tree, std::uint32_t node, Tone tone, NodeText text, std::optional<NodeText> link, bool dismissible);

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace inline_message

namespace banner {

// Appends a banner of the width kind (a Fixed banner is 640 wide) under the parent.
std::uint32_t add(Tree& tree, std::uint32_t parent, Tone tone, std::string_view icon, NodeText title,
                  std::optional<NodeText> action, SizeKind width);
void fill(Tree& tree, std::uint32_t node, Tone tone, std::string_view icon, NodeText title,
          std::optional<NodeText> action);

// The banner's fill, border and icon colours for the tone word and theme.
struct Colours {
    Color fill, border, icon, title;
};
Colours colours_of(std::string_view word, const Theme& theme);

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace banner

// One alternative of a slot.
struct SlotAlt {
    struct Hint {
        NodeText text;
    };
    struct InlineMessage {
        Tone tone = Tone::Info;
        NodeText text;
        std::optional<NodeText> link;
    };
    struct Button {
        NodeText label;
        std::string_view tag;
    };
    struct Blank {};
    struct Banner {
        Tone tone = Tone::Info;
        std::string_view icon;
        NodeText title;
        std::optional<NodeText> action;
    };
    std::variant<Hint, InlineMessage, Button, Blank, Banner> value;
};

namespace slot {

// Appends a slot holding the alternatives (alternative `selected` shown) under the parent.
std::uint32_t add(Tree& tree, std::uint32_t parent, const std::vector<SlotAlt>& alternatives, std::uint32_t selected,
                  SizeKind width, float width_value);
// Replaces the slot's alternatives and shows `selected`; an empty list leaves the children as
// they are and only selects.
void add_alternatives(Tree& tree, std::uint32_t slot, const std::vector<SlotAlt>& alternatives, std::uint32_t selected,
                      SizeKind width, float width_value);
// Shows alternative n: the others are hidden, the slot's text becomes the shown one's and its
// value n. Past the last alternative everything is hidden and the text is none.
void select(Tree& tree, std::uint32_t slot, std::uint32_t n);
// Releases a list of alternatives.
void drop_alternatives(std::vector<SlotAlt>& alternatives);

struct Sample {
    std::vector<SlotAlt> alternatives;
    std::uint32_t selected = 0;
    SizeKind width = SizeKind::Fit;
    float width_value = 0;
};
// The specimen's alternatives for the word; an unknown word gives the "default" set.
Sample sample_alternatives(std::string_view word);

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace slot

}  // namespace ft::ds
