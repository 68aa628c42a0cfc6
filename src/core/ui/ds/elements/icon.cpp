/*
 * Paints a 36 × 36 icon tile whose tile and glyph colours follow the node's ACTIVE, HOVER and
 * POINTER_INSIDE flags. `set_variant` writes the ACTIVE and HOVER flags that `paint` reads.
 * Outside high contrast, colour changes pass through the theme's fades.
 */
#include "core/ui/ds/elements/icon.h"

#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"

namespace ft::ds::icon {

namespace {

constexpr float tile_radius = 9;
// An inset of 9 on each side plus an 18-unit glyph adds up to the 36-unit tile, centring the
// glyph.
constexpr float glyph_inset = 9;
constexpr float glyph_size = 18;

// The pointer is over the tile.
bool lit(const Node& n) { return (n.flags & (flags::HOVER | flags::POINTER_INSIDE)) != 0; }

// The tile and glyph colours for one state, outside high contrast.
struct Look {
    Color tile;
    Color glyph;
};

// ACTIVE wins over hover, so an accented tile keeps its orange tint while the pointer is over it.
Look look_of(const Node& n, const Theme& theme) {
    const Palette& p = theme.palette;
    if (look::has(n, flags::ACTIVE)) return {look::with_alpha(look::glow_orange, 0.12f), p.accent};
    if (lit(n)) return {p.card_hover, p.text_primary};
    // The hover colour made transparent: leaving hover fades the tile out instead of dropping it.
    return {look::with_alpha(p.card_hover, 0), p.text_secondary};
}

}  // namespace

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    Node n = parts::fixed_box("icon", 36, 36, false);
    n.variant = props.icon.value_or("chevron-down");
    return tree.push_node(parent, std::move(n));
}

// Both flags are cleared first, so switching from "hover" to "accent" never leaves the two set
// together.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    Node& n = tree.at(node);
    n.flags &= static_cast<std::uint16_t>(~(flags::HOVER | flags::ACTIVE));
    if (word == "hover") n.flags |= flags::HOVER;
    else if (word == "accent") n.flags |= flags::ACTIVE;
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Rect r = n.rect;
    const Rect glyph_box{r.x + glyph_inset, r.y + glyph_inset, glyph_size, glyph_size};
    Color glyph;
    // In high contrast the tile is only stroked unless it is active, and only the glyph colour is
    // faded.
    if (look::high_contrast(theme)) {
        if (look::has(n, flags::ACTIVE)) {
            painter.fill_stroke_rect(r, tile_radius, theme.highlight, theme.highlight);
            glyph = theme.highlight_text;
        } else if (lit(n)) {
            painter.fill_stroke_rect(r, tile_radius, std::nullopt, theme.highlight);
            glyph = theme.highlight;
        } else {
            painter.fill_stroke_rect(r, tile_radius, std::nullopt, theme.window);
            glyph = theme.window_text;
        }
        glyph = look::fade(theme, node, "color", glyph);
    } else {
        const Look l = look_of(n, theme);
        const Color tile = look::fade(theme, node, "background-color", l.tile);
        glyph = look::fade(theme, node, "color", l.glyph);
        // A fully transparent tile, the resting state once its fade ends, is not filled at all.
        if (tile.alpha > 0) painter.fill_rect(r, tile_radius, Paint::solid(tile));
    }
    painter.icon(n.variant, glyph_box, glyph);
}

}  // namespace ft::ds::icon
