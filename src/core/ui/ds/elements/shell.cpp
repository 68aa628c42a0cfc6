/*
 * Builds and paints the window-shell elements: the rail item, the logo, the four caption buttons,
 * the monitoring card and the status orb. Each build pushes a node and its children into the Tree,
 * each set_variant turns a state word into that node's flags, variant or effects, and each paint
 * reads the flags and child rects back from the tree to draw through the Painter. Colours go
 * through look::fade keyed on the node, so every frame eases toward targets worked out from the
 * current flags. Each painter shown has a high-contrast branch that draws with the theme's system
 * colours instead of the palette.
 */
#include "core/ui/ds/elements/shell.h"

#include <utility>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/orbit.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/selection.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/orb.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds {

namespace {

// Looks up a descendant of node by tag; callers treat an empty result as the part being absent and
// skip drawing or changing it.
std::optional<std::uint32_t> first_of(const Tree& tree, std::uint32_t node, std::string_view tag) {
    return tree.find_descendant(node, tag);
}

}  // namespace

// For example, the logo's 32-wide mark gets MarkOnLight or MarkOnDark, while a mark laid out 24
// wide or narrower gets the small form.
LogoForm mark_form(float width, bool light) {
    if (width <= 24) return light ? LogoForm::SmallMarkOnLight : LogoForm::SmallMarkOnDark;
    return light ? LogoForm::MarkOnLight : LogoForm::MarkOnDark;
}

// ---- rail item -------------------------------------------------------------------------------------

namespace rail_item {

// Assigning effects replaces the whole list, so "active" drops the HoverSweep that build
// installed; "hover" adds to it instead.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    if (word == "hover") tree.add_hover_effect(node);
    else if (word == "active") tree.at(node).effects = {{effect_kind::GlowBorder, effect_trigger::FocusOrHeld, 0}};
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Rect r = n.rect;
    const Palette& p = theme.palette;
    const bool hc = look::high_contrast(theme);
    const bool disabled = look::disabled(n);
    const bool ring = look::focus_visible(n);
    if (ring) look::focus_ring(painter, r, 10, theme, p.focus_ring);
    Color label, icon;
    if (hc) {
        // Any of hover, pressed, selected or active lights the item, but disabled overrides all of
        // them and also wins for the label colour.
        const bool lit =
            (n.flags & (flags::HOVER | flags::PRESSED | flags::SELECTED | flags::ACTIVE)) != 0 && !disabled;
        painter.fill_rect(r, 10, Paint::solid(lit ? theme.highlight : theme.button_face));
        label = disabled ? theme.gray_text : lit ? theme.highlight_text : theme.button_text;
    } else if (look::has(n, flags::ACTIVE)) {
        // The border colour fills the whole rect first, and glow_border then draws the inner
        // surface over it.
        painter.fill_rect(r, 10, Paint::solid(p.border_main));
        painter.glow_border(r, 10, theme, node, Paint::solid(p.surface_2_flat), false, false);
        label = p.text_primary;
        // The dark palette's accent edge is transparent: the icon takes the accent there, or the
        // active item would lose its icon.
        icon = p.accent_edge.alpha > 0 ? p.accent_edge : p.accent;
    } else {
        const bool hovered = look::hovered(n);
        if (hovered) painter.fill_rect(r, 10, Paint::solid(p.hover_tint));
        label = hovered ? p.text_primary : p.text_secondary;
        // The sweep runs while hovered and also while the focus ring is visible, so keyboard focus
        // animates like the pointer.
        painter.sweep(r, 10, 0, theme, node, 40, hovered || ring, std::nullopt);
    }
    // The icon takes this faded label colour in every case except the active item outside high
    // contrast.
    label = look::fade(theme, node, "color", label);
    // Only the active item outside high contrast draws its icon in a colour of its own.
    if (hc || !look::has(n, flags::ACTIVE)) icon = label;
    // The node itself is skipped; each "i" child with an icon name draws its icon and each "lbl"
    // child draws its text.
    for (std::uint32_t d : tree.descendants(node)) {
        if (d == node) continue;
        const Node& k = tree.at(d);
        if (k.tag == "i" && !k.variant.empty()) {
            painter.icon(k.variant, k.rect, icon);
        } else if (k.tag == "lbl") {
            // Passes 1 under high contrast and 0 otherwise.
            const auto [x, y] = paint::label_origin(tree, node, d, hc ? 1.0f : 0.0f, painter.scale);
            paint::text_at(painter, tree, d, label, x, y);
        }
    }
}

}  // namespace rail_item

// ---- logo ------------------------------------------------------------------------------------------

namespace logo {

// A row that fits its contents: a 32 by 32 "mark" box, then the application name text.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node l = parts::sized("logo", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    l.layout.padding = {8, 12, 8, 8};
    l.layout.gap = 10;
    l.layout.align = Align::Center;
    const std::uint32_t node = tree.push_node(parent, std::move(l));
    tree.push_node(node, parts::fixed_box("mark", 32, 32, false));
    tree.push_node(node,
                   parts::text("name", parts::key("common.app.name.label"),
                               text::Style::named(text::Style::Kind::LogoName), false));
    return node;
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const bool hc = look::high_contrast(theme);
    if (const auto mark = first_of(tree, node, "mark")) {
        const Rect r = tree.at(*mark).rect;
        // High contrast draws the plain app mark in the window text colour; otherwise the logo
        // form follows the mark's laid-out width and the theme's lightness.
        if (hc) painter.app_mark(r, theme.window_text);
        else painter.logo(mark_form(r.w, look::light(theme)), r);
    }
    if (const auto name = first_of(tree, node, "name"))
        paint::node_text(painter, tree, *name, hc ? theme.window_text : theme.palette.text_primary, 0);
}

}  // namespace logo

// ---- caption buttons -------------------------------------------------------------------------------

namespace winbtn {

namespace {

// One caption button's tag, icon name and accessible-name key.
struct Caption {
    std::string_view tag, icon, name_key;
};
constexpr Caption captions[] = {
    {"winbtn-min", "win-min", "common.window.minimize.name"},
    {"winbtn-max", "win-max", "common.window.maximize.name"},
    {"winbtn-restore", "win-restore", "common.window.restore.name"},
    {"winbtn-close", "win-close", "common.window.close.name"},
};

// Linear scan of the four entries; an unknown tag falls back to captions[3], the close button.
const Caption& caption_of(std::string_view tag) {
    for (const Caption& c : captions)
        if (c.tag == tag) return c;
    return captions[3];
}

}  // namespace

// A 46 by 36 button with one centred 14 by 14 "i" child; paint draws the first such icon child it
// finds.
std::uint32_t add(Tree& tree, std::uint32_t parent, std::string_view tag) {
    const Caption& c = caption_of(tag);
    Node b = parts::sized(tag, SizeSpec::fixed(46), SizeSpec::fixed(36), Direction::Row);
    b.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), true};
    b.name_key = c.name_key;
    b.layout.hc_border = 1;
    b.layout.align = Align::Center;
    b.layout.justify = Justify::Center;
    const std::uint32_t node = tree.push_node(parent, std::move(b));
    Node i = parts::fixed_box("i", 14, 14, false);
    i.variant = c.icon;
    tree.push_node(node, std::move(i));
    return node;
}

std::uint32_t build_min(Tree& tree, std::uint32_t parent, const BuildProps&) { return add(tree, parent, "winbtn-min"); }
std::uint32_t build_max(Tree& tree, std::uint32_t parent, const BuildProps&) { return add(tree, parent, "winbtn-max"); }
std::uint32_t build_restore(Tree& tree, std::uint32_t parent, const BuildProps&) {
    return add(tree, parent, "winbtn-restore");
}
std::uint32_t build_close(Tree& tree, std::uint32_t parent, const BuildProps&) {
    return add(tree, parent, "winbtn-close");
}

// Disabled masks hover and pressed, so a disabled button always gets its rest colours.
Targets targets(std::string_view tag, std::uint16_t state, const Theme& theme) {
    const bool disabled = (state & flags::DISABLED) != 0;
    const bool hover = (state & flags::HOVER) != 0 && !disabled;
    const bool pressed = (state & flags::PRESSED) != 0 && !disabled;
    if (look::high_contrast(theme))
        return hover ? Targets{theme.highlight, theme.highlight_text} : Targets{theme.button_face, theme.button_text};
    const Palette& p = theme.palette;
    // Transparent rest background; paint skips the fill once the faded alpha reaches 0.
    const Color clear = look::with_alpha(p.text_primary, 0);
    const Color white = Color::hex(0xFFFFFF);
    // Close uses the danger colours with a white glyph whenever it is hovered or pressed.
    if (tag == "winbtn-close") {
        if (pressed) return {p.danger_active, white};
        if (hover) return {p.danger, white};
        return {clear, p.text_secondary};
    }
    const bool light = look::light(theme);
    const Color black = Color::hex(0x000000);
    // Light themes darken with black at 0.14 pressed and 0.07 hovered; dark themes use card_right
    // and card_hover. Pressed with the pointer moved off (PRESSED without HOVER) keeps the
    // secondary glyph, e.g. {card_right, text_secondary} on a dark theme.
    if (pressed)
        return {light ? look::with_alpha(black, 0.14f) : p.card_right,
                (state & flags::HOVER) != 0 ? p.text_primary : p.text_secondary};
    if (hover) return {light ? look::with_alpha(black, 0.07f) : p.card_hover, p.text_primary};
    return {clear, p.text_secondary};
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Targets t = targets(n.tag, n.flags, theme);
    // Background and glyph fade separately, keyed "background-color" and "color" on the node.
    const Color background = look::fade(theme, node, "background-color", t.background);
    const Color glyph = look::fade(theme, node, "color", t.glyph);
    if (background.alpha > 0) painter.fill_rect(n.rect, 0, Paint::solid(background));
    // Focus draws a 2-wide square outline over the background, before the glyph.
    if (look::focus_visible(n))
        painter.stroke_rect(n.rect, 0, 2,
                            Paint::solid(look::high_contrast(theme) ? theme.highlight : theme.palette.focus_ring));
    for (std::uint32_t d : tree.descendants(node)) {
        const Node& k = tree.at(d);
        if (d != node && k.tag == "i" && !k.variant.empty()) {
            painter.icon(k.variant, k.rect, glyph);
            break;
        }
    }
}

}  // namespace winbtn

// ---- monitoring card -------------------------------------------------------------------------------

namespace monitoring {

// A 184-wide row card: a 14 by 14 orb hidden from automation, a label filling the remaining width,
// then a switch built with the same name key and the caller's value.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    Node c = parts::sized("monitoring", SizeSpec::fixed(184), SizeSpec::fit(), Direction::Row);
    c.layout.padding = {11, 13, 11, 13};
    c.layout.gap = 10;
    c.layout.align = Align::Center;
    orbit::set_live_entries(c);
    const std::uint32_t node = tree.push_node(parent, std::move(c));
    Node orb = parts::fixed_box("orb", 14, 14, true);
    orb.no_uia = true;
    tree.push_node(node, std::move(orb));
    Node label = parts::text("lbl", parts::key("rail.monitoring.toggle.label"),
                             text::Style::named(text::Style::Kind::Label), false);
    label.layout.width = SizeSpec::fill();
    tree.push_node(node, std::move(label));
    BuildProps switch_props;
    switch_props.name_key = "rail.monitoring.toggle.label";
    switch_props.value = props.value;
    toggle::build(tree, node, switch_props);
    return node;
}

// Only the switch's flags change, and nothing happens without one. "off" clears ON alone, so hover
// or focus flags set by an earlier word stay; unknown words change nothing.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    const auto toggle = first_of(tree, node, "toggle");
    if (!toggle) return;
    std::uint16_t& f = tree.at(*toggle).flags;
    if (word == "on") f |= flags::ON;
    else if (word == "off") f &= std::uint16_t(~flags::ON);
    else if (word == "hover") f |= flags::HOVER | flags::ON;
    else if (word == "focus") f |= flags::FOCUS | flags::FOCUS_VISIBLE | flags::ON;
}

// A card without an orb still counts as live when its switch is on.
bool live(const Tree& tree, std::uint32_t node) {
    const auto toggle = first_of(tree, node, "toggle");
    const auto orb = first_of(tree, node, "orb");
    return toggle && look::has(tree.at(*toggle), flags::ON) && (!orb || tree.at(*orb).variant != "off");
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Rect r = n.rect;
    const bool hc = look::high_contrast(theme);
    if (hc) {
        painter.stroke_rect(r, 14, 1, Paint::solid(theme.window_text));
    } else {
        // Two fills make a 1-wide border: the quiet border colour at radius 14, then the surface
        // inset by 1 at radius 13.
        painter.fill_rect(r, 14, theme.palette.gborder_quiet);
        painter.fill_rect({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, 13, theme.palette.surface_1);
    }
    if (const auto orb = first_of(tree, node, "orb")) {
        const bool is_live = live(tree, node);
        const std::optional<float> phase = orbit::running_phase(theme, effect_kind::Orbit, node);
        // The orb repaints every frame while it orbits: an entry of its own keeps that damage to the
        // orb instead of the whole card. Closing it continues the card in a fresh entry of its key.
        paint::record_bounds(painter, *orb, tree.at(*orb).rect);
        paint::status_orb(painter, tree.at(*orb).rect, is_live ? 1 : 0, phase ? 1 : 0, phase.value_or(0), theme);
        // Closes the orb's entry opened by record_bounds, and only when the painter is recording.
        if (painter.record) painter.record->close_node();
        // Asks for another frame over the card while a live orb's phase is still below 1; high
        // contrast never does.
        if (!hc && is_live && phase && *phase < 1) painter.mark_animating(r);
    }
    if (const auto label = first_of(tree, node, "lbl")) {
        const auto [x, y] = paint::label_origin(tree, node, *label, 1, painter.scale);
        paint::text_at(painter, tree, *label, hc ? theme.window_text : theme.palette.text_primary, x, y);
    }
    // Every child is then passed to the general node painter in the current scope, after the orb
    // and label above.
    for (std::uint32_t c : n.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace monitoring

// ---- status orb ------------------------------------------------------------------------------------

namespace status_orb {

// Words starting with "small" give "small", e.g. "small-live"; any other word, such as "live",
// gives an empty sample.
std::string_view sample_for(std::string_view word) {
    return word.size() >= 5 && word.substr(0, 5) == "small" ? std::string_view("small") : std::string_view{};
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node o = parts::fixed_box("status-orb", 14, 14, true);
    o.variant = "live";
    o.no_uia = true;
    orbit::set_live_entries(o);
    return tree.push_node(parent, std::move(o));
}

// The table sets the variant, size and live entries; a word outside it gets variant "off" at 12,
// not the table's 14, e.g. "bogus" becomes a 12 by 12 off orb.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    struct Row {
        std::string_view word, variant;
        float size;
        bool live;
    };
    static constexpr Row table[] = {
        {"live", "live", 14, true},
        {"small-live", "live", 12, true},
        {"orbiting", "orbiting", 14, false},
        {"off", "off", 14, false},
    };
    Row row{word, "off", 12, false};
    for (const Row& r : table)
        if (r.word == word) row = r;
    Node& n = tree.at(node);
    n.variant = row.variant;
    n.layout.width = SizeSpec::fixed(row.size);
    n.layout.height = SizeSpec::fixed(row.size);
    // Every row starts from no effects and only live rows get the orbit entries back, so
    // "orbiting" and "off" end with none.
    n.effects.clear();
    n.effects.shrink_to_fit();
    if (row.live) orbit::set_live_entries(n);
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const std::optional<float> phase = orbit::running_phase(theme, effect_kind::Orbit, node);
    // "orbiting" always draws the animated form, at phase 0.15 when no orbit is running.
    if (n.variant == "orbiting") {
        paint::status_orb(painter, n.rect, 1, 1, phase.value_or(0.15f), theme);
        return;
    }
    // Any variant but "off" draws lit; it animates only while an orbit phase is running.
    paint::status_orb(painter, n.rect, n.variant == "off" ? 0 : 1, phase ? 1 : 0, phase.value_or(0), theme);
}

}  // namespace status_orb

}  // namespace ft::ds
