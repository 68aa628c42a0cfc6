/*
 * Builds, restyles and paints every button kind. `add` maps the tag to a ButtonKind through
 * `kind_of`, sets the layout and effects of that kind, pushes the button node, then pushes its
 * icon "i" and label "lbl" children. `set_variant` first hands the word to the tree's own state
 * variant, then changes flags, effects, icon and label, making a missing icon through
 * `set_icon_label`. `paint` takes a Look from either the palette or the high-contrast system
 * colours, fades fill, border and label through the node's transitions, and draws the fill,
 * shadow, highlight, border and sweep. It then draws each icon (turned by `spin_angle`) and each
 * label, all moved down by the same press slide.
 */
#include "core/ui/ds/elements/buttons.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/paint/op_trace.h"
#include "core/ui/ds/paint/text_paint.h"
#include "plat/d2d/device.h"

namespace ft::ds::button {

namespace {

// `set_icon_label`, `add_spin`, `set_variant` and `paint` all find the children by these two tags,
// so a change here must hold for all of them.
constexpr std::string_view icon_tag = "i";
constexpr std::string_view label_tag = "lbl";

// The one size serves as both the width and the height of the icon, so a Link's icon is 14 units
// square and every other kind's is 16.
float icon_size(ButtonKind kind) { return kind == ButtonKind::Link ? 14.0f : 16.0f; }

// The icon's name rides in `variant`; `paint` hands it to `icon_rotated` and skips an icon whose
// variant is empty.
Node icon_node(std::string_view name, ButtonKind kind) {
    Node i;
    i.tag = icon_tag;
    i.variant = name;
    i.layout.width = SizeSpec::fixed(icon_size(kind));
    i.layout.height = SizeSpec::fixed(icon_size(kind));
    i.layout.fixed_scales = true;
    return i;
}

// Copies both the shown label and its `texts` alternatives. Small uses an exact custom style (130,
// 130, 500); every other kind uses the named Label style.
Node label_node(const BuildProps& props, ButtonKind kind) {
    Node l;
    l.tag = label_tag;
    l.text = props.label;
    l.texts = props.texts;
    l.layout.width = SizeSpec::fit();
    l.layout.height = SizeSpec::fit();
    l.layout.wrap_text = true;
    l.layout.shrinkable = true;
    l.layout.text_style = kind == ButtonKind::Small ? text::Style::custom_exact(130, 130, 500)
                                                    : text::Style::named(text::Style::Kind::Label);
    return l;
}

// Every kind starts as a centred row that fits its content, with a minimum height of 40 and a gap
// of 8. The switch then overrides padding, size and scaling per kind. Icon is the only kind with a
// fixed 40 by 40 box, and Link keeps the base min_height without half scaling.
void set_sizes(LayoutStyle& s, ButtonKind kind) {
    s.direction = Direction::Row;
    s.align = Align::Center;
    s.justify = Justify::Center;
    s.width = SizeSpec::fit();
    s.height = SizeSpec::fit();
    s.min_height = 40;
    s.gap = 8;
    switch (kind) {
    case ButtonKind::Primary:
        s.padding = {0, 18, 0, 18};
        s.min_height_scales_half = true;
        s.hc_border = 1;
        break;
    case ButtonKind::Secondary:
    case ButtonKind::Ghost:
    case ButtonKind::Danger:
        s.padding = {1, 19, 1, 19};
        s.min_height_scales_half = true;
        break;
    case ButtonKind::Icon:
        s.width = SizeSpec::fixed(40);
        s.height = SizeSpec::fixed(40);
        s.padding = Sides::all(1);
        s.fixed_scales_half = true;
        break;
    case ButtonKind::Small:
        s.min_height = 32;
        s.padding = {1, 13, 1, 13};
        s.min_height_scales_half = true;
        break;
    case ButtonKind::Link:
        s.padding = {3, 1, 3, 1};
        s.gap = 6;
        break;
    }
}

// Primary gets a glow border and a sweep, both triggered by focus or hold. Secondary, Ghost, Icon
// and Small get a hover sweep. Danger and Link fall through to an empty list.
std::vector<NodeEffect> effects_of(ButtonKind kind) {
    switch (kind) {
    case ButtonKind::Primary:
        return {{effect_kind::GlowBorder, effect_trigger::FocusOrHeld, 0},
                {effect_kind::Sweep, effect_trigger::FocusOrHeld, 0}};
    case ButtonKind::Secondary:
    case ButtonKind::Ghost:
    case ButtonKind::Icon:
    case ButtonKind::Small: return {{effect_kind::HoverSweep, effect_trigger::Hover, 0}};
    case ButtonKind::Danger:
    case ButtonKind::Link: break;
    }
    return {};
}

// Puts the Spin on the first descendant tagged "i"; on a button without an icon nothing is added,
// and `spin_angle` stays 0.
void add_spin(Tree& tree, std::uint32_t button) {
    if (const auto i = tree.find_descendant(button, icon_tag)) tree.at(*i).effects.push_back({effect_kind::Spin, 0, 0});
}

using parts::key;

}  // namespace

// The first Spin entry of this node wins. A phase of 0.25 gives 0.25 * 5 * 360 = 450, which fmod
// turns into 90 degrees.
float spin_angle(const Theme& theme, std::uint32_t icon) {
    for (const EffectPhase& e : theme.effects)
        if (e.effect == effect_kind::Spin && e.node == icon) return std::fmod(e.phase * 5.0f * 360.0f, 360.0f);
    return 0;
}

// Only exact tags match. "btn-link" and any unrelated tag both fall through to Link, and the
// "-icon" tags share the kind of their plain tag.
ButtonKind kind_of(std::string_view tag) {
    if (tag == "btn-primary" || tag == "btn-primary-icon") return ButtonKind::Primary;
    if (tag == "btn-secondary" || tag == "btn-secondary-icon") return ButtonKind::Secondary;
    if (tag == "btn-ghost") return ButtonKind::Ghost;
    if (tag == "btn-danger") return ButtonKind::Danger;
    if (tag == "btn-icon") return ButtonKind::Icon;
    if (tag == "btn-small") return ButtonKind::Small;
    return ButtonKind::Link;
}

// The button node must be pushed before its children so that `index` exists. A non-Link's icon is
// pushed before the label and a Link's after it. A label of NodeText::None adds no label child.
// `id`, `extras`, `value` and `flag` of the props are never read.
std::uint32_t add(Tree& tree, std::uint32_t parent, const BuildProps& props, std::string_view tag) {
    const ButtonKind kind = kind_of(tag);
    Node b;
    b.tag = tag;
    b.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), true};
    b.name_key = props.name_key;
    set_sizes(b.layout, kind);
    // Only a Link enlarges its hit area, by {0, 2}.
    if (kind == ButtonKind::Link) b.hit_grow = {0, 2};
    b.effects = effects_of(kind);
    const std::uint32_t index = tree.push_node(parent, std::move(b));
    const bool has_label = !std::holds_alternative<NodeText::None>(props.label.value);
    if (kind != ButtonKind::Link && props.icon) tree.push_node(index, icon_node(*props.icon, kind));
    if (has_label) tree.push_node(index, label_node(props, kind));
    if (kind == ButtonKind::Link && props.icon) tree.push_node(index, icon_node(*props.icon, kind));
    return index;
}

// Each builder only fixes the tag. The two "-icon" builders keep their own tag on the node while
// painting and sizing as Primary or Secondary.
std::uint32_t build_primary(Tree& t, std::uint32_t p, const BuildProps& b) { return add(t, p, b, "btn-primary"); }
std::uint32_t build_secondary(Tree& t, std::uint32_t p, const BuildProps& b) { return add(t, p, b, "btn-secondary"); }
std::uint32_t build_ghost(Tree& t, std::uint32_t p, const BuildProps& b) { return add(t, p, b, "btn-ghost"); }
std::uint32_t build_danger(Tree& t, std::uint32_t p, const BuildProps& b) { return add(t, p, b, "btn-danger"); }
std::uint32_t build_icon(Tree& t, std::uint32_t p, const BuildProps& b) { return add(t, p, b, "btn-icon"); }
std::uint32_t build_small(Tree& t, std::uint32_t p, const BuildProps& b) { return add(t, p, b, "btn-small"); }
std::uint32_t build_link(Tree& t, std::uint32_t p, const BuildProps& b) { return add(t, p, b, "btn-link"); }
std::uint32_t build_primary_icon(Tree& t, std::uint32_t p, const BuildProps& b) {
    return add(t, p, b, "btn-primary-icon");
}
std::uint32_t build_secondary_icon(Tree& t, std::uint32_t p, const BuildProps& b) {
    return add(t, p, b, "btn-secondary-icon");
}

// An existing icon only has its name changed. Otherwise a new icon is made at the size of the
// button's kind.
void set_icon_label(Tree& tree, std::uint32_t button, std::string_view icon, NodeText label) {
    if (const auto i = tree.find_descendant(button, icon_tag)) {
        tree.at(*i).variant = icon;
    } else {
        // A Link's icon follows its label at the Link's own size; every other kind leads with it.
        const ButtonKind kind = kind_of(tree.at(button).tag);
        const std::uint32_t made = tree.push_node(button, icon_node(icon, kind));
        if (kind != ButtonKind::Link) {
            auto& children = tree.at(button).children;
            // The new icon was pushed last; rotating with end() - 1 as the middle moves it to the
            // front, so [lbl, i] becomes [i, lbl].
            std::rotate(children.begin(), children.end() - 1, children.end());
        }
        (void)made;
    }
    // A button without a label child keeps none; the given label is dropped.
    if (const auto l = tree.find_descendant(button, label_tag)) tree.at(*l).text = std::move(label);
}

// Each word only adds to the node's state and never undoes an earlier word's changes. A word this
// switch does not know gets just the tree's state variant, whose result is ignored.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    const ButtonKind kind = kind_of(tree.at(node).tag);
    if (word == "done") {
        set_icon_label(tree, node, "check", key("help.about.copied.label"));
    } else if (word == "hover") {
        tree.add_hover_effect(node);
    } else if (word == "disabled") {
        // Clearing the list removes the glow, sweep and hover effects that `effects_of` added.
        tree.at(node).effects.clear();
    } else if (word == "back") {
        // The icon changes only if one exists, but the accessible-name key always changes.
        if (const auto i = tree.find_descendant(node, icon_tag)) tree.at(*i).variant = "arrow-left";
        tree.at(node).name_key = "lookup.back.action.name";
    } else if (word == "loading") {
        // Primary gets the saving label and every other kind the exporting label. `add_spin` runs
        // after `set_icon_label`, so the spin lands on the loader icon even when the button had no
        // icon before.
        tree.at(node).flags |= flags::BUSY;
        tree.at(node).cursor = cursor::Busy;
        set_icon_label(
            tree, node, "loader",
            key(kind == ButtonKind::Primary ? "common.progress.saving.label" : "common.progress.exporting.label"));
        add_spin(tree, node);
    } else if (word == "checking") {
        // The effects are cleared before `add_spin`, so the Spin is left as the only effect.
        // Unlike "loading", no icon is created, so a button without one gets no spinner.
        tree.at(node).flags |= flags::BUSY | flags::DISABLED;
        tree.at(node).cursor = cursor::Busy;
        tree.at(node).effects.clear();
        add_spin(tree, node);
    }
}

// Each of the three words is its own sample; every other word gives an empty view.
std::string_view sample_for(std::string_view word) {
    for (std::string_view own : {std::string_view("done"), std::string_view("back"), std::string_view("loading")})
        if (word == own) return own;
    return {};
}

// ---- painting ----------------------------------------------------------------------------------

namespace {

// The colours of one paint pass. A slot counts only when its flag is set: `fades` gates `faded`,
// `bordered` gates `border` and `own_icon` gates `icon`.
struct Look {
    std::optional<Paint> fill;  // drawn as it is
    bool fades = false;  // the fill goes through "background-color"
    Color faded;
    bool bordered = false;
    Color border;
    Color label;
    bool own_icon = false;  // the icon's colour differs from the label's
    Color icon;
};

// Sets the flag and the colour together, so no slot is ever set without its flag.
void set(bool& flag, Color& slot, Color value) {
    flag = true;
    slot = value;
}

// A two-stop gradient at an angle of 180, from `top` at stop 0 to `bottom` at stop 1.
Paint vertical(Color top, Color bottom) { return Paint::linear_angle(180, {{top, 0}, {bottom, 1}}); }

// Chosen by kind, then by pressed before hovered. Only Primary, Secondary, Icon and Small set a
// direct fill. Ghost and Danger fade theirs through the transition, and Link has no fill.
Look palette_look(const Node& n, ButtonKind kind, const Theme& theme) {
    const Palette& p = theme.palette;
    const bool hov = look::hovered(n), prs = look::pressed(n);
    Look l;
    switch (kind) {
    case ButtonKind::Primary:
        l.fill = prs ? Paint::solid(p.accent_active)
            : hov    ? vertical(Color::hex(0xFF9442), p.accent_hover)
                     : vertical(Color::hex(0xFF8A33), p.accent);
        l.label = p.text_on_accent;
        break;
    case ButtonKind::Secondary:
    case ButtonKind::Icon:
    case ButtonKind::Small:
        l.fill = prs ? Paint::solid(p.card_right) : p.surface_2;
        l.label = hov ? p.text_primary : kind == ButtonKind::Icon ? p.text_secondary : p.btn2_text;
        set(l.bordered, l.border, p.btn2_border);
        // Only a DONE button of these three kinds colours its icon apart from the label, with a
        // fixed colour in the light theme and `success` otherwise.
        if (look::has(n, flags::DONE)) set(l.own_icon, l.icon, look::light(theme) ? Color::hex(0x1E7A38) : p.success);
        break;
    case ButtonKind::Ghost: {
        // Idle Ghost uses hover_tint with alpha 0, so idle and hover differ only in alpha. `paint`
        // draws no fill while the faded alpha is 0.
        Color clear = p.hover_tint;
        clear.alpha = 0;
        set(l.fades, l.faded, prs ? p.card_hover : hov ? p.hover_tint : clear);
        l.label = hov ? p.text_primary : p.text_secondary;
        break;
    }
    case ButtonKind::Danger:
        set(l.fades, l.faded, prs ? p.danger_active : hov ? p.danger_hover : p.danger);
        l.label = Color::hex(0xFFFFFF);
        set(l.bordered, l.border, Color::hex(0xFFFFFF, 0.1f));
        break;
    case ButtonKind::Link:
        if (look::light(theme))
            l.label = prs ? Color::hex(0x6E3004) : hov ? Color::hex(0x8F3F06) : Color::hex(0xA84A07);
        else l.label = prs ? p.accent_hover : hov ? p.glow_hot : p.accent;
        break;
    }
    return l;
}

// The order of the checks decides the result. Link comes first, then selected/on/mixed, then
// disabled, then active, then the default. A Link has no fill and is bordered only when disabled.
Look contrast_look(const Node& n, ButtonKind kind, const Theme& t) {
    const bool dis = look::disabled(n), hov = look::hovered(n);
    Look l;
    if (kind == ButtonKind::Link) {
        l.label = hov ? t.highlight : t.hot_light;
        if (dis) set(l.bordered, l.border, t.gray_text);
    } else if (n.flags & (flags::SELECTED | flags::ON | flags::MIXED)) {
        set(l.fades, l.faded, t.highlight);
        l.label = dis ? t.gray_text : t.highlight_text;
        set(l.bordered, l.border, dis ? t.gray_text : t.highlight);
    } else if (dis) {
        set(l.fades, l.faded, look::has(n, flags::ACTIVE) ? t.highlight : t.button_face);
        l.label = t.gray_text;
        set(l.bordered, l.border, t.gray_text);
    } else if (look::has(n, flags::ACTIVE)) {
        set(l.fades, l.faded, t.highlight);
        l.label = t.highlight_text;
        set(l.bordered, l.border, t.highlight);
    } else {
        set(l.fades, l.faded, t.button_face);
        l.label = hov ? t.highlight : t.button_text;
        set(l.bordered, l.border, kind == ButtonKind::Ghost && !hov ? t.button_face : l.label);
    }
    return l;
}

// Small 8, Link 4, every other kind 10. The plain Primary path in `paint` uses a literal 10
// instead.
float radius_of(ButtonKind kind) { return kind == ButtonKind::Small ? 8.0f : kind == ButtonKind::Link ? 4.0f : 10.0f; }

// The 1 px light along the top edge of a Primary: its rounded rectangle minus the same moved down
// by one pixel.
void top_highlight(Painter& painter, Rect r, float radius, Color color) {
    // The radius is clamped to half the shorter side and to at least 0. For example, a 100 by 16
    // rect with radius 10 gives 8.
    const float rc = std::max(0.0f, std::min({radius, r.w / 2, r.h / 2}));
    const OpTrace traced(painter, "top_highlight", {r.x, r.y, r.w, r.h, rc}, [&] { return trace_colour(color); });
    // While recording, only a hash of the rect, radius and colour is stored and nothing is drawn.
    if (painter.record) {
        PaintRecord& rec = *painter.record;
        rec.op(RecordOp::TopHighlight, [&](std::uint64_t& h) {
            rec.mix_rect(h, r);
            record::mix_f32(h, rc);
            record::mix_color(h, color);
        });
        return;
    }
    if (!painter.context || !painter.factory) return;
    const d2d::RectF box{r.x, r.y, r.x + r.w, r.y + r.h};
    auto outer = painter.factory->CreateRoundedRectangleGeometry({box, rc, rc});
    auto inner =
        painter.factory->CreateRoundedRectangleGeometry({{box.left, box.top + 1, box.right, box.bottom + 1}, rc, rc});
    auto path = painter.factory->CreatePathGeometry();
    if (!outer || !inner || !path) return;
    auto sink = d2d::open_path_geometry(*path);
    if (!sink) return;
    if (d2d::failed((*outer)->CombineWithGeometry(*inner, d2d::CombineMode::Exclude, nullptr, 0.25f, **sink)) ||
        d2d::failed((*sink)->Close()))
        return;
    d2d::BrushRef brush = painter.solid_brush(color);
    if (brush) painter.context->FillGeometry(*path, brush);
}

// Draws the label at its origin moved by `dy`, the same press slide as the button rect, and
// underlines it on request.
void paint_label(Painter& painter, const Tree& tree, std::uint32_t button, std::uint32_t label, float inset, float dy,
                 Color color, bool underline) {
    const Node& l = tree.at(label);
    auto [x, y] = paint::label_origin(tree, button, label, inset, painter.scale);
    y += dy;
    if (l.text_layout && l.text_layout->line_count > 1 && l.text_layout->dwrite_layout) {
        // `centred` lives to the end of the branch, so it spans the `text_at` call below.
        const look::AlignedText centred(*l.text_layout, dwrite::TextAlignment::Center);
        const float content = l.layout_rect.w - l.layout.padding.left - l.layout.padding.right;
        // The x is shifted by half the difference between the content width and the layout's max
        // width. For example, content 120 and max width 100 move the text 10 to the right.
        paint::text_at(painter, tree, label, color, x + (content - l.text_layout->dwrite_layout->GetMaxWidth()) / 2, y);
    } else {
        paint::text_at(painter, tree, label, color, x, y);
    }
    if (!underline || !l.text_layout) return;
    const text::TextLayout& t = *l.text_layout;
    const float s = painter.scale;
    // Thickness is rounded to whole device pixels and kept at 1 or more, then converted back. For
    // example, 0.8 at scale 1.5 gives round(1.2) = 1, so 1 / 1.5 ≈ 0.67 units.
    const float thickness = std::max(1.0f, std::round(t.underline_thickness * s)) / s;
    painter.fill_solid({x, y + t.baseline + 3, t.width, thickness}, color);
}

}  // namespace

// A Link never slides when pressed. Every other kind slides by the first component of its
// "translate-y" transition, and that `dy` moves the rect, icons and labels together.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const ButtonKind kind = kind_of(n.tag);
    const bool hc = look::high_contrast(theme);
    const bool disabled = look::disabled(n);

    const float press = look::pressed(n) && kind != ButtonKind::Link ? 1.0f : 0.0f;
    const motion::TransitionSpec slide{100, 0, motion::Easing::of(motion::EasingKind::Ease)};
    const float dy = theme.transitions.value(node, "translate-y", {press, 0, 0, 0}, slide)[0];
    Rect r = n.rect;
    r.y += dy;
    const float radius = radius_of(kind);

    Look l = hc ? contrast_look(n, kind, theme) : palette_look(n, kind, theme);
    std::optional<Paint> fill = l.fill;
    // In the normal look, a faded colour that reaches alpha 0 leaves `fill` as it was. For Ghost
    // and Danger it was empty, so nothing is filled. High contrast always fills.
    if (l.fades) {
        const Color c = look::fade(theme, node, "background-color", l.faded);
        if (hc || c.alpha > 0) fill = Paint::solid(c);
    }
    const Color border = l.bordered ? look::fade(theme, node, "border-color", l.border) : Color{};
    const Color label = look::fade(theme, node, "color", l.label);
    // The icon follows the faded label colour unless the look gives it its own colour, which is
    // not faded.
    const Color icon = l.own_icon ? l.icon : label;

    // The layer is in scope for the rest of `paint`, so every draw below it, icon and label
    // included, falls under the disabled treatment.
    const look::DisabledLayer layer(painter, theme, disabled, look::disabled_control,
                                    look::DisabledLayer::Extent{look::paint_bounds(r)});
    if (theme.transitions.is_running(node, "translate-y")) painter.mark_animating(r);

    // Only Primary outside high contrast gets the shadow, top highlight, glow border and fixed
    // radius 10.
    const bool plain_primary = kind == ButtonKind::Primary && !hc;
    // A focused button draws the ring and fill only, so a focused Primary loses its shadow and top
    // highlight.
    if (look::focus_visible(n)) {
        look::focus_ring(painter, r, radius, theme,
                         kind == ButtonKind::Danger ? Color::hex(0xE5484D, 0.6f) : theme.palette.focus_ring);
        if (fill) painter.fill_rect(r, radius, *fill);
    } else if (plain_primary && !disabled) {
        const ShadowLayer drop[] = {{0, 6, 18, -6, Color::hex(0xFF7A1A, 0.6f), 0}};
        painter.shadow(r, 10, drop, fill && fill->opaque());
        if (fill) painter.fill_rect(r, radius, *fill);
        top_highlight(painter, r, 10, Color::hex(0xFFFFFF, 0.18f));
    } else if (fill) {
        painter.fill_rect(r, radius, *fill);
    }

    // Plain Primary never strokes a border. Its glow and sweep need it enabled and filled.
    if (plain_primary) {
        if (!disabled && fill) {
            painter.glow_border(r, 10, theme, node, *fill, false, false);
            painter.sweep(r, 10, 0, theme, node, 0, false, std::nullopt);
        }
    } else {
        if (l.bordered) painter.stroke_rect(r, radius, 1, Paint::solid(border));
        // These are the four kinds that `effects_of` gives a hover sweep.
        const bool swept = kind == ButtonKind::Secondary || kind == ButtonKind::Ghost || kind == ButtonKind::Icon ||
            kind == ButtonKind::Small;
        if (swept && !disabled)
            painter.sweep(r, radius, 1, theme, node, 40, look::hovered(n) || look::focus_visible(n), std::nullopt);
    }

    // Label inset is 0 for a plain Primary and 1 for every other look.
    const float inset = plain_primary ? 0.0f : 1.0f;
    for (std::uint32_t d : tree.descendants(node)) {
        const Node& part = tree.at(d);
        // An icon with an empty name is skipped. A Link's label is underlined only while hovered.
        if (part.tag == icon_tag && !part.variant.empty()) {
            const float angle = spin_angle(theme, d);
            Rect ir = part.rect;
            ir.y += dy;
            if (angle != 0) painter.mark_animating(ir);
            painter.icon_rotated(part.variant, ir, icon, angle);
        } else if (part.tag == label_tag) {
            paint_label(painter, tree, node, d, inset, dy, label, kind == ButtonKind::Link && look::hovered(n));
        }
    }
}

}  // namespace ft::ds::button
