/*
 * Builds, switches and paints four catalogue card kinds: the featured card, the stat tile, the
 * identity card and the help links. Builders push nodes into the tree. Each set_variant either
 * sets flags on the existing node or builds the new form in a scratch tree and copies it over the
 * node with replace_from, so the node index that callers hold stays the same. Each painter draws
 * the card's own panel and texts, then ends with paint_children, which hands every child to the
 * generic node painter. High-contrast themes replace palette colours with the theme's system
 * colours throughout.
 */
#include "core/ui/ds/elements/data_cards.h"

#include <limits>
#include <utility>
#include <vector>

#include "core/i18n/fmt.h"
#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/cards.h"
#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/shell.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"
#include "core/ui/ds/samples.h"

namespace ft::ds {

namespace {

using parts::key;

// Each direct child goes to the generic node painter in the current paint scope. The card painters
// call this last, so child nodes land on top of the panel and text drawn before.
void paint_children(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    for (std::uint32_t c : tree.at(node).children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

// A tile counts as hovered when its hover flag is set outright, which a variant can do even on a
// disabled tile, or when the pointer is inside a tile that is not disabled.
bool tile_hovered(const Node& n) {
    return look::has(n, flags::HOVER) || (look::has(n, flags::POINTER_INSIDE) && !look::disabled(n));
}

// Puts a copy of the scratch tree's node in place of `node` (keeping its parent link), the node's
// former children detached.
void replace_from(Tree& tree, std::uint32_t node, const Tree& scratch, std::uint32_t made) {
    // Detaching must come first, while the node still lists its former children; after
    // replace_with it lists the copied ones, and those would be detached instead.
    parts::detach_children(tree, node);
    tree.replace_with(node, scratch, made);
}

}  // namespace

// ---- featured card ---------------------------------------------------------------------------------

namespace featured_card {

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const bool hc = look::high_contrast(theme);
    // In high contrast the glow ring gives way to a flat button face with a one-pixel outline.
    if (hc) {
        painter.fill_rect(n.rect, card_radius, Paint::solid(theme.button_face));
        painter.stroke_rect(n.rect, card_radius, 1, Paint::solid(theme.button_text));
    } else {
        painter.glow_border(n.rect, card_radius, theme, node, Paint::solid(theme.palette.surface_2_flat), true, false);
    }
    // The icon tile is looked up by tag among all descendants; a card without one skips both the
    // tile fill and the icon. The tile is tinted success green at 14 % alpha, and the icon uses
    // the full success colour. An icon node with an empty variant names no icon and is not drawn.
    if (const auto tile = tree.find_descendant(node, "tile")) {
        const Node& t = tree.at(*tile);
        painter.fill_rect(t.rect, 12,
                          Paint::solid(hc ? theme.button_face : look::with_alpha(look::success_green, 0.14f)));
        if (const auto icon = tree.find_descendant(*tile, "i"); icon && !tree.at(*icon).variant.empty())
            painter.icon(tree.at(*icon).variant, tree.at(*icon).rect, hc ? theme.button_text : theme.palette.success);
    }
    // Shared card content is painted before the children, so child nodes draw over it.
    data::paint_card_content(painter, tree, node, theme);
    paint_children(painter, tree, node, theme);
}

}  // namespace featured_card

// ---- stat tile -------------------------------------------------------------------------------------

namespace stat_tile {

// Only three words change anything. The hover word sets a flag on the existing node. The missed
// and row-of-three words are built afresh in a scratch tree, under its root at index 0, and copied
// over the node. Every other word returns without a change.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word == "hover") {
        tree.at(node).flags |= flags::HOVER;
        return;
    }
    if (word != "missed" && word != "row-of-three") return;
    Tree scratch;
    std::uint32_t made = 0;
    if (word == "missed") {
        made = append_tile(scratch, 0, "options.stats.missed.title", NodeText{NodeText::Static{"37"}},
                           key("options.status.missed_some.hint"));
        // This mark makes paint_tile draw the caption of this tile in the warning colour.
        scratch.at(made).variant = "missed";
    } else {
        // The row's variant makes paint treat each of its children as a separate tile.
        Node row = parts::sized({}, SizeSpec::fixed(640), SizeSpec::fit(), Direction::Row);
        row.layout.gap = 12;
        row.variant = "row";
        made = scratch.push_node(0, std::move(row));
        // The first value goes through the current number format with no decimals, so the sample
        // total appears with the locale's digit grouping. Its caption is an empty static text, not
        // an absent one.
        const std::uint32_t tiles[] = {
            append_tile(scratch, made, "options.stats.recorded.title",
                        NodeText{NodeText::Owned{fmt::format_number(fmt::current_fmt(), 128406, 0)}},
                        NodeText{NodeText::Static{""}}),
            append_tile(scratch, made, "options.stats.missed.title", NodeText{NodeText::Static{"0"}},
                        key("options.stats.missed.hint")),
            append_tile(scratch, made, "options.stats.since.title", NodeText{NodeText::Static{"12 May, 09:41"}},
                        key("common.unit.days_count.label", {TextArg::integer("count", 13)})),
        };
        // Each tile is set to fill the row and its width cap is lifted to infinity. The row's
        // fixed 640, less two gaps of 12, is then what bounds the three tiles: 616 between them.
        for (std::uint32_t t : tiles) {
            scratch.at(t).layout.width = SizeSpec::fill();
            scratch.at(t).layout.max_width = std::numeric_limits<float>::infinity();
        }
    }
    replace_from(tree, node, scratch, made);
    // replace_with also copies the scratch node's tag, which is the tile's own tag or none for the
    // row. The stat-tile tag is therefore set back afterwards.
    tree.at(node).tag = "stat-tile";
}

// Words of exactly five letters never reach the data kinds' lookup. Because of this, hover, which
// is also five letters, gets no sample, while a longer word such as missed is delegated.
std::string_view sample_for(std::string_view word) {
    if (word.size() == 5) return word == "error" ? std::string_view("error") : std::string_view{};
    return data::sample_for(word);
}

void paint_tile(Painter& painter, const Tree& tree, std::uint32_t tile, std::uint32_t variant_node,
                const Theme& theme) {
    const Node& n = tree.at(tile);
    const bool disabled = look::disabled(n);
    // This hovered value drops a forced hover flag on a disabled tile; it only chooses the
    // high-contrast outline colour.
    const bool hovered = tile_hovered(n) && !disabled;
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    if (hc) {
        painter.fill_rect(n.rect, card_radius, Paint::solid(theme.button_face));
        painter.stroke_rect(n.rect, card_radius, 1, Paint::solid(hovered ? theme.highlight : theme.button_text));
    } else {
        painter.glow_border(n.rect, card_radius, theme, tile, Paint::solid(p.surface_1_flat), false, false);
    }
    // In high contrast every text part uses one colour: gray when disabled, otherwise highlight
    // when hovered, otherwise button text. Disabled is tested first, so the unfiltered
    // tile_hovered call here never colours a disabled tile.
    const Color hc_text = disabled ? theme.gray_text : tile_hovered(n) ? theme.highlight : theme.button_text;
    // Both callers below pass the tile itself, so each tile in a row reads its own variant.
    const bool missed = tree.at(variant_node).variant == "missed";
    // Light themes use a dedicated warning text colour instead of the palette warning.
    const Color warning = look::light(theme) ? look::warning_text_light : p.warning;
    // Only the title, value and caption children are drawn here, at their layout position with no
    // offset; children with any other tag are skipped.
    for (std::uint32_t c : n.children) {
        const std::string_view tag = tree.at(c).tag;
        Color colour;
        if (tag == "stat-k") colour = p.text_secondary;
        else if (tag == "stat-v") colour = p.text_primary;
        else if (tag == "stat-s") colour = missed ? warning : p.text_secondary;
        else continue;
        paint::node_text(painter, tree, c, hc ? hc_text : colour, 0);
    }
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    // A row paints no panel of its own. Each child is painted as a tile with its own flags and
    // variant, so state set on the row itself does not reach its tiles.
    if (n.variant == "row") {
        for (std::uint32_t c : n.children) paint_tile(painter, tree, c, c, theme);
        return;
    }
    paint_tile(painter, tree, node, node, theme);
}

}  // namespace stat_tile

// ---- identity card ---------------------------------------------------------------------------------

namespace identity_card {

// The about card is a row: a 48 by 48 mark, then a filling column with the name, a wrapping line
// holding the version text and the copy button, and the tagline. With 21 of padding on each side
// and an 18 gap, 532 of the 640 remain for the column.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node c = parts::sized("identity-card", SizeSpec::fixed(640), SizeSpec::fit(), Direction::Row);
    c.layout.gap = 18;
    c.layout.padding = Sides::all(21);
    const std::uint32_t card = tree.push_node(parent, std::move(c));
    tree.push_node(card, parts::fixed_box("mark", 48, 48, false));
    Node col = parts::sized({}, SizeSpec::fill(), SizeSpec::fit(), Direction::Column);
    col.layout.gap = 8;
    const std::uint32_t column = tree.push_node(card, std::move(col));
    tree.push_node(column,
                   parts::text("id-name", key("common.app.name.label"), text::Style::custom(180, 120, 600), false));
    Node l = parts::sized({}, SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    l.layout.wrap = true;
    l.layout.gap = 12;
    l.layout.align = Align::Center;
    const std::uint32_t line = tree.push_node(column, std::move(l));
    tree.push_node(line,
                   parts::text("id-ver", key("help.about.version.label", {TextArg::text("version", "1.1.8")}),
                               text::Style::custom(130, 140, 400), false));
    // The copy button lists both of its labels in texts. Later, set_variant finds the button by
    // its btn-small tag to show it done.
    BuildProps copy;
    copy.label = key("help.about.copy.label");
    copy.texts = {key("help.about.copy.label"), key("help.about.copied.label")};
    copy.name_key = "help.about.copy.name";
    copy.icon = "copy";
    button::add(tree, line, copy, "btn-small");
    tree.push_node(column,
                   parts::text("id-tag", key("help.about.tagline.body"), text::Style::custom(130, 140, 400), true));
    return card;
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word != "copied") return;
    // Only the first btn-small descendant changes, and build adds exactly one.
    if (const auto b = tree.find_descendant(node, "btn-small")) button::set_variant(tree, *b, "done");
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const bool hc = look::high_contrast(theme);
    data::paint_card(painter, n.rect, theme, 0, false);
    if (const auto div = tree.find_descendant(node, "id-div"))
        painter.fill_rect(tree.at(*div).rect, 0, Paint::solid(hc ? theme.window_text : theme.palette.border_subtle));
    // The mark is drawn by the painter. High contrast gets a one-colour app mark in button text;
    // other themes get the logo form matching a light or dark surface.
    if (const auto mark = tree.find_descendant(node, "mark")) {
        const Rect r = tree.at(*mark).rect;
        if (hc) painter.app_mark(r, theme.button_text);
        else painter.logo(look::light(theme) ? LogoForm::MarkOnLight : LogoForm::MarkOnDark, r);
    }
    data::paint_card_content(painter, tree, node, theme);
    paint_children(painter, tree, node, theme);
}

}  // namespace identity_card

// ---- help links ------------------------------------------------------------------------------------

namespace help_links {

namespace {

struct Link {
    std::string_view label, icon;
};
struct Section {
    std::string_view title;
    std::vector<Link> links;
};

// The section list is built once, on first use, as a function-local static, and shared by every
// later call. The labels are i18n keys. The file-text icon also decides which link stays enabled
// in the placeholder form.
const std::vector<Section>& sections() {
    static const std::vector<Section> s = {
        {"help.links.section.title",
         {{"help.links.website.label", "external-link"},
          {"help.links.report.label", "external-link"},
          {"common.action.release_notes.label", "external-link"},
          {"help.links.email.label", "external-link"},
          {"help.links.x.label", "external-link"}}},
        {"help.legal.section.title",
         {{"help.legal.terms.label", "external-link"},
          {"help.legal.privacy_policy.label", "external-link"},
          {"help.legal.open_source.label", "file-text"}}},
    };
    return s;
}

}  // namespace

std::uint32_t append_cards(Tree& tree, std::uint32_t parent, std::string_view word) {
    Node r = parts::sized("help-links", SizeSpec::fixed(480), SizeSpec::fit(), Direction::Column);
    r.layout.gap = 16;
    const std::uint32_t root = tree.push_node(parent, std::move(r));
    bool first_section = true;
    for (const Section& section : sections()) {
        Node c = parts::sized("links", SizeSpec::fill(), SizeSpec::fit(), Direction::Column);
        c.layout.gap = 12;
        c.layout.padding = {19, 21, 19, 21};
        const std::uint32_t card = tree.push_node(root, std::move(c));
        tree.push_node(card,
                       parts::text("links-h", key(section.title), text::Style::custom_exact(120, 100, 500), false));
        Node l = parts::sized({}, SizeSpec::fit(), SizeSpec::fit(), Direction::Column);
        l.layout.gap = 10;
        const std::uint32_t list = tree.push_node(card, std::move(l));
        // index counts the links within the current section and restarts at 0 for each section.
        std::size_t index = 0;
        for (const Link& link : section.links) {
            Node ln = parts::sized({}, SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
            ln.layout.gap = 10;
            ln.layout.align = Align::Center;
            const std::uint32_t line = tree.push_node(list, std::move(ln));
            BuildProps p;
            p.label = key(link.label);
            p.icon = link.icon;
            const std::uint32_t button = button::add(tree, line, p, "btn-link");
            // In the placeholder form only the file-text link stays enabled. The other seven links
            // are disabled, and a coming-soon note follows each of them on the same line.
            if (word == "placeholder" && link.icon != "file-text") {
                tree.at(button).flags |= flags::DISABLED;
                tree.push_node(
                    line,
                    parts::text("meta", key("help.link.coming_soon.label"), text::Style::custom(120, 140, 400), false));
            }
            // index 1 is the second link of the first section; the other section never gets focus.
            if (word == "link-focus" && first_section && index == 1)
                tree.at(button).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
            ++index;
        }
        if (word == "error" && first_section) {
            inline_message::add(tree, card, Tone::Error, key("help.link.browser_failed.body"), std::nullopt, false,
                                SizeKind::Fill);
        }
        first_section = false;
    }
    return root;
}

// live is not a word that append_cards tests, so build yields the plain form.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) { return append_cards(tree, parent, "live"); }

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    // The scratch root already carries the help-links tag from append_cards, so unlike the stat
    // tile no tag is restored after the copy.
    Tree scratch;
    const std::uint32_t made = append_cards(scratch, 0, word);
    replace_from(tree, node, scratch, made);
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const bool hc = look::high_contrast(theme);
    // Each direct child is a section card, so its panel is drawn here from its rect, before the
    // content and the children.
    for (std::uint32_t c : tree.at(node).children) {
        const Rect r = tree.at(c).rect;
        if (hc) {
            painter.fill_rect(r, card_radius, Paint::solid(theme.window));
            painter.stroke_rect(r, card_radius, 1, Paint::solid(theme.window_text));
        } else {
            data::paint_card(painter, r, theme, 0, true);
        }
    }
    data::paint_card_content(painter, tree, node, theme);
    paint_children(painter, tree, node, theme);
}

}  // namespace help_links

}  // namespace ft::ds
