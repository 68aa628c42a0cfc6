// The specimen builders of the rail item, the featured card and the stat tile.
#include <utility>

#include "core/i18n/fmt.h"
#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/cards.h"
#include "core/ui/ds/elements/data_cards.h"
#include "core/ui/ds/elements/headings.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/shell.h"

namespace ft::ds {

namespace {

using parts::key;

// A text node stretched to fill its parent's width; it passes true to parts::text where the other
// text parts in this file pass false.
Node wrapping_text(std::string_view tag, NodeText text, text::Style style) {
    Node t = parts::text(tag, std::move(text), style, true);
    t.layout.width = SizeSpec::fill();
    return t;
}

}  // namespace

namespace rail_item {

// A fill-width row of at least 168 by 40 that carries the hover sweep from the start; its icon
// defaults to "history".
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    Node r = parts::sized("rail-item", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    r.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), true};
    r.name_key = props.name_key;
    r.layout.align = Align::Center;
    r.layout.min_width = 168;
    r.layout.min_height = 40;
    r.layout.min_height_scales_half = true;
    r.layout.gap = 10;
    r.layout.padding = {11, 12, 11, 12};
    // Larger text keeps the item's width: the side padding gives way as the label grows.
    r.layout.padding_growth = {0, -1.6f, 0, -1.6f};
    r.layout.hc_border = 1;
    r.effects = {{effect_kind::HoverSweep, effect_trigger::Hover, 0}};
    const std::uint32_t node = tree.push_node(parent, std::move(r));
    tree.push_node(node, parts::icon("i", props.icon.value_or("history"), 18));
    // A None label falls back to the history item's label key, so the item never ends without
    // text.
    const bool labelled = !std::holds_alternative<NodeText::None>(props.label.value);
    Node label = parts::text("lbl", labelled ? props.label : key("rail.item.history.label"),
                             text::Style::named(text::Style::Kind::Label), false);
    label.layout.width = SizeSpec::fill();
    tree.push_node(node, std::move(label));
    return node;
}

}  // namespace rail_item

namespace featured_card {

// A 640-wide row: an icon tile, a column of title and description, then an action area holding a
// "running" badge and a secondary button.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node c = parts::sized("featured-card", SizeSpec::fixed(640), SizeSpec::fit(), Direction::Row);
    c.layout.align = Align::Center;
    c.layout.gap = 16;
    c.layout.padding = {18, 20, 18, 20};
    // The held glow border in its second form.
    c.effects = {{effect_kind::GlowBorder, effect_trigger::FocusOrHeld, 1}};
    const std::uint32_t card = tree.push_node(parent, std::move(c));

    // A 40 by 40 box centring a 20-pixel "eye" icon.
    Node t = parts::fixed_box("tile", 40, 40, true);
    t.layout.align = Align::Center;
    t.layout.justify = Justify::Center;
    const std::uint32_t tile = tree.push_node(card, std::move(t));
    tree.push_node(tile, parts::icon("i", "eye", 20));

    Node col = parts::sized({}, SizeSpec::fill(), SizeSpec::fit(), Direction::Column);
    col.layout.gap = 2;
    const std::uint32_t column = tree.push_node(card, std::move(col));
    tree.push_node(column,
                   wrapping_text("c-title", key("tracked.status.card.title"), text::Style::custom(140, 130, 500)));
    // The counts are worded (and made plural) once, in the language shown when the card is built.
    const std::string folders = i18n::resolve_text(key("tracked.status.folders.label", {TextArg::integer("count", 4)}));
    const std::string drives = i18n::resolve_text(key("tracked.status.drives.label", {TextArg::integer("count", 2)}));
    tree.push_node(column,
                   wrapping_text("c-desc",
                                 key("tracked.status.summary.body",
                                     {TextArg::text("folders", folders), TextArg::text("drives", drives)}),
                                 text::Style::custom(120, 140, 400)));

    // The badge and the button go into the action node this returns, not into the card itself.
    const std::uint32_t action = data::append_card_action(tree, card);
    badge::append(tree, action, "running");
    BuildProps b;
    b.label = key("tracked.status.open_history.label");
    b.icon = "history";
    button::add(tree, action, b, "btn-secondary");
    return card;
}

}  // namespace featured_card

namespace stat_tile {

// Label, a 10-high spacer, then the value; a sub line adds a 6-high spacer and text capped at 196,
// the tile's minimum width.
std::uint32_t append_tile(Tree& tree, std::uint32_t parent, std::string_view label_key, NodeText value,
                          std::optional<NodeText> sub_line) {
    Node t = parts::sized("tile", SizeSpec::fit(), SizeSpec::fit(), Direction::Column);
    t.layout.min_width = 196;
    t.layout.padding = {15, 17, 15, 17};
    t.effects = {{effect_kind::GlowBorder, effect_trigger::FocusOrHeld, 0}};
    const std::uint32_t tile = tree.push_node(parent, std::move(t));
    tree.push_node(tile, parts::text("stat-k", key(label_key), text::Style::custom_exact(120, 130, 500), false));
    tree.push_node(tile, parts::fixed_box({}, 1, 10, false));
    tree.push_node(tile, parts::text("stat-v", std::move(value), text::Style::custom(200, 130, 600), false));
    if (sub_line) {
        tree.push_node(tile, parts::fixed_box({}, 1, 6, false));
        Node s = parts::text("stat-s", std::move(*sub_line), text::Style::custom(110, 130, 400), false);
        s.layout.max_width = 196;
        tree.push_node(tile, std::move(s));
    }
    return tile;
}

// A specimen tile showing 128406 in the current number format with no decimals and no sub line.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    const std::uint32_t tile =
        append_tile(tree, parent, "options.stats.recorded.title",
                    NodeText{NodeText::Owned{fmt::format_number(fmt::current_fmt(), 128406, 0)}}, std::nullopt);
    // append_tile tags the node "tile", the same tag as the featured card's icon box; the
    // specimen's tag is then changed to "stat-tile".
    tree.at(tile).tag = "stat-tile";
    return tile;
}

}  // namespace stat_tile

}  // namespace ft::ds
