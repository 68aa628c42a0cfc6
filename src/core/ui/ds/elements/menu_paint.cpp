// The menu painter: every menu popup (context, edit and dropdown menus, and the tray menu's rows)
// is drawn here, so that all menus look alike.
#include <cmath>
#include <optional>

#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/menus.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds::menu {

namespace {

constexpr float surface_radius = 8;
constexpr float row_radius = 8;
constexpr float sweep_band = 40;

// The colours of one row in one state: the first matching row of the state table decides.
struct RowLook {
    std::optional<Color> background;
    Color label, icon, check, count;
    bool danger_tint = false;
};

RowLook row_look(const Node& row, const Theme& theme) {
    if (look::high_contrast(theme)) {
        // Only hover and selection highlight a row; the danger variant makes no difference.
        if (look::disabled(row))
            return {std::nullopt, theme.gray_text, theme.gray_text, theme.gray_text, theme.gray_text};
        if (look::has(row, flags::HOVER) || look::has(row, flags::SELECTED)) {
            const Color t = theme.highlight_text;
            return {theme.highlight, t, t, t, t};
        }
        const Color t = theme.button_text;
        return {std::nullopt, t, t, t, t};
    }
    const Palette& p = theme.palette;
    const bool light = look::light(theme);
    const Color danger_text = Color::hex(light ? 0xB42328 : 0xF2676B);
    const Color selected_text = light ? Color::hex(0x9E4506) : p.accent;
    if (look::disabled(row)) return {std::nullopt, p.text_muted, p.text_muted, p.text_muted, p.text_muted};
    const bool hot = look::has(row, flags::HOVER) || look::has(row, flags::PRESSED);
    const bool danger = row.variant == "danger";
    const bool selected = look::has(row, flags::SELECTED);
    if (hot && danger) return {p.hover_tint_danger, danger_text, danger_text, p.accent_ink, p.text_secondary, true};
    if (hot && selected) return {p.hover_tint, selected_text, p.accent_ink, p.accent_ink, p.text_secondary};
    if (hot && look::has(row, flags::HOVER))
        return {p.hover_tint, p.text_primary, p.text_secondary, p.accent_ink, p.text_primary};
    if (hot) return {p.hover_tint, p.text_primary, p.text_secondary, p.accent_ink, p.text_secondary};
    if (danger) return {std::nullopt, danger_text, danger_text, p.accent_ink, p.text_secondary, true};
    if (selected) return {std::nullopt, selected_text, p.accent_ink, p.accent_ink, p.text_secondary};
    return {std::nullopt, p.text_primary, p.text_secondary, p.accent_ink, p.text_secondary};
}

// The count's top so that its first line is centred on the row's centre line, on a device pixel.
float count_top(const Node& row, const text::TextLayout& layout, float scale) {
    const float line_centre = layout.baseline - layout.cap_height / 2;
    return std::round((row.rect.y + row.rect.h / 2 - line_centre) * scale) / scale;
}

// Whether a row reaches into the area being drawn: a long list in a short popup draws only the
// rows in view (the record pass sees them all).
bool in_view(const Painter& painter, const Rect& r) {
    if (painter.recording() || !painter.visible) return true;
    const Rect& v = *painter.visible;
    return r.x < v.x + v.w && v.x < r.x + r.w && r.y < v.y + v.h && v.y < r.y + r.h;
}

}  // namespace

void paint_surface(Painter& painter, Rect r, float radius, const Theme& theme, std::span<const ShadowLayer> shadow) {
    if (look::high_contrast(theme)) {
        painter.fill_rect(r, radius, Paint::solid(theme.button_face));
        painter.stroke_rect(r, radius, 1, Paint::solid(theme.button_text));
        return;
    }
    const Palette& p = theme.palette;
    painter.shadow(r, radius, shadow, false);
    painter.fill_rect(r, radius, p.gborder);
    painter.fill_rect({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, radius - 1, p.surface_2);
}

void paint_item(Painter& painter, const Tree& tree, std::uint32_t item, const Theme& theme) {
    const Node& row = tree.at(item);
    const RowLook c = row_look(row, theme);
    const bool disabled = look::disabled(row);
    const bool ring = look::focus_visible(row);
    const bool sweep_active = look::has(row, flags::HOVER) || ring;

    if (c.background) painter.fill_rect(row.rect, row_radius, Paint::solid(*c.background));
    if (!disabled) {
        std::optional<std::array<Color, 3>> tint;
        if (c.danger_tint)
            tint = std::array<Color, 3>{Color::hex(0xFFD6D7), Color::hex(0xF2676B), Color::hex(0xB32F34)};
        painter.sweep(row.rect, row_radius, 0, theme, item, sweep_band, sweep_active, tint);
    }
    if (ring) {
        const Color ring_colour = look::high_contrast(theme) ? theme.highlight : theme.palette.focus_ring;
        painter.stroke_rect(row.rect, row_radius, 2, Paint::solid(ring_colour));
    }

    // The label anchors the icons: they sit centred on its first line.
    const std::optional<std::uint32_t> label = tree.find_descendant(item, "lbl");
    const std::vector<std::uint32_t> order = tree.descendants(item);
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::uint32_t d = order[k];
        const Node& n = tree.at(d);
        if (n.tag == "i" || n.tag == "check") {
            paint::node_icon(painter, tree, d, label.has_value(), label.value_or(d), n.tag == "i" ? c.icon : c.check);
        } else if (n.tag == "lbl") {
            paint::node_text(painter, tree, d, c.label, 0);
        } else if (n.tag == "count" && n.text_layout) {
            paint::text(painter, *n.text_layout, n.layout_rect.x, count_top(row, *n.text_layout, painter.scale),
                        c.count);
        }
    }
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& m = tree.at(node);
    paint_surface(painter, m.rect, surface_radius, theme, theme.palette.sh_2);
    const Color line = look::high_contrast(theme) ? theme.window_text : theme.palette.border_subtle;
    for (std::uint32_t c : m.children) {
        const Node& n = tree.at(c);
        if (!in_view(painter, n.rect)) continue;
        if (n.tag == "menu-item") paint_item(painter, tree, c, theme);
        else if (n.tag == "sep")
            painter.fill_rect({n.rect.x + 4, n.rect.y + 6, n.rect.w - 8, 1}, 0, Paint::solid(line));
    }
    for (std::uint32_t c : m.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace ft::ds::menu
