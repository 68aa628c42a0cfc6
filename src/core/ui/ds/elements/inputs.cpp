/*
 * Builds and paints the text field and the text area, and holds the text helpers both share. Text
 * is kept as UTF-8 and edited as code points. Code-point caret and anchor positions are turned
 * into UTF-16 offsets for DirectWrite hit tests, which place the caret and the selection. The
 * field scrolls sideways to keep its caret visible, and the area scrolls down to it. The area also
 * enforces a character limit, shown by a counter and a warning slot. Both reuse the shared box
 * painter and border colours, whose transitions animate the border and focus halo.
 */
#include "core/ui/ds/elements/inputs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"
#include "plat/display.h"
#include "plat/text.h"

namespace ft::ds {

namespace {

// Child tags that builders and painters must agree on; the painters find parts by these tags, not
// by child order.
constexpr std::string_view area_tag = "area";
constexpr std::string_view placeholder_tag = "ph";
constexpr std::string_view clear_tag = "clear";
constexpr std::string_view input_icon_tag = "i";
constexpr std::string_view path_tag = "c-path";
constexpr std::string_view textarea_tag = "textarea";
constexpr std::string_view ta_text_tag = "ta-text";

using parts::fixed_box;
using parts::key;

// One code point from byte i: its value and byte length. Bytes that are not text become U+FFFD by
// the codec's rule, the rule the layout's UTF-16 conversion follows; a surrogate, which UTF-8 must
// not carry, is one U+FFFD over its three bytes (one UTF-16 unit there too).
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    // The wtf8 form lets an encoded surrogate decode as one code point, so it can be replaced
    // while its full byte length is still skipped.
    const text::Utf8Step step = text::decode_utf8(s, i, text::Utf8Form::wtf8);
    const bool surrogate = step.code_point >= 0xD800 && step.code_point <= 0xDFFF;
    return {surrogate ? text::replacement_char : step.code_point, step.length};
}

// Text of the inputs is UTF-8 proper: a value that is no scalar value is stored as U+FFFD.
void encode(std::string& out, char32_t cp) {
    // Values above U+10FFFF or in the surrogate range are written as U+FFFD, so stored text never
    // holds a non-scalar value.
    text::append_utf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? char32_t{0xFFFD} : cp);
}

// Snaps a logical value to the device pixel grid. At scale 1.5, 10.3 becomes round(15.45) / 1.5 =
// 10.0.
float round_px(float v, float s) { return std::round(v * s) / s; }

// A DirectWrite hit test of the leading edge at a code-point position.
std::optional<dwrite::HitTestMetrics> hit_position(const text::TextLayout& layout, std::string_view text,
                                                   std::uint32_t position, float& x) {
    if (!layout.dwrite_layout) return std::nullopt;
    float y = 0;
    dwrite::HitTestMetrics m{};
    // The position is converted to UTF-16 units because DirectWrite indexes the layout that way. A
    // negative HRESULT counts as a failure.
    if (layout.dwrite_layout->HitTestTextPosition(inputs::utf16_position(text, position), false, &x, &y, &m) < 0)
        return std::nullopt;
    return m;
}

// The colours of a field's body.
struct BodyColours {
    Color fill, text, icon;
};

// Outside high contrast only the palette is used and the flags are ignored. In high contrast the
// order matters: selected, on or mixed comes first, then disabled, then active, then hover. Hover
// lights the text only when the field is not read-only.
BodyColours body_colours(const Theme& theme, std::uint16_t f, bool read_only) {
    const auto has = [f](std::uint16_t b) { return (f & b) != 0; };
    if (!look::high_contrast(theme))
        return {theme.palette.input_bg, theme.palette.text_primary, theme.palette.text_secondary};
    const bool disabled = has(flags::DISABLED);
    Color fill, text;
    if (has(flags::SELECTED | flags::ON | flags::MIXED)) {
        fill = theme.highlight;
        text = disabled ? theme.gray_text : theme.highlight_text;
    } else if (disabled) {
        fill = has(flags::ACTIVE) ? theme.highlight : theme.button_face;
        text = theme.gray_text;
    } else if (has(flags::ACTIVE)) {
        fill = theme.highlight;
        text = theme.highlight_text;
    } else {
        fill = theme.button_face;
        text = !read_only && has(flags::HOVER) ? theme.highlight : theme.button_text;
    }
    return {fill, text, text};
}

Color placeholder_colour(const Theme& theme) {
    return look::high_contrast(theme) ? theme.gray_text : theme.palette.text_muted;
}
Color caret_colour(const Theme& theme) {
    return look::high_contrast(theme) ? theme.window_text : theme.palette.accent_ink;
}
Color selection_colour(const Theme& theme) {
    // Outside high contrast this colour is partly transparent, so the text stays readable through
    // the selection.
    return look::high_contrast(theme) ? theme.highlight : Color{0.35f, 255, 122, 26};
}

// The box every field-like input draws: halo, fill, border and, in high contrast, the focus ring.
void paint_box(Painter& painter, const Theme& theme, std::uint32_t node, Rect r, std::uint16_t f, Color fill) {
    const inputs::BorderState b = inputs::border_color(theme, node, f);
    // The halo comes from `border_color` and so follows its transitions. The high-contrast focus
    // ring sits 4 outside the box, with radius 14 matching the box's 10 grown by 4.
    painter.shadow(r, 10, b.halo, fill.alpha >= 1);
    painter.fill_rect(r, 10, Paint::solid(fill));
    painter.stroke_rect(r, 10, 1, Paint::solid(b.border));
    if ((f & flags::FOCUS) && look::high_contrast(theme))
        painter.stroke_rect(look::grown(r, 4), 14, 2, Paint::solid(theme.highlight));
}

// Looks at direct children only and returns the first match.
std::optional<std::uint32_t> child_tagged(const Tree& tree, std::uint32_t node, std::string_view tag) {
    for (std::uint32_t c : tree.at(node).children)
        if (tree.at(c).tag == tag) return c;
    return std::nullopt;
}

}  // namespace

// ---- text-input helpers ------------------------------------------------------------------------------

namespace inputs {

std::string field_text(const Tree& tree, std::uint32_t node) {
    const Node& n = tree.at(node);
    // A text area keeps its text on its "ta-text" descendant, and a text area without one reads as
    // empty.
    if (n.tag == textarea_tag) {
        const auto t = tree.find_descendant(node, ta_text_tag);
        return t ? i18n::resolve_text(tree.at(*t).text) : std::string();
    }
    return i18n::resolve_text(n.text);
}

std::vector<char32_t> to_chars(std::string_view text) {
    std::vector<char32_t> out;
    // Each code point takes at least one byte, so the byte count is an upper bound on the result.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, len] = decode_at(text, i);
        out.push_back(cp);
        i += len;
    }
    return out;
}

std::string chars_to_string(std::vector<char32_t>&& chars) {
    // Moving the vector into a local takes over the caller's buffer, and it is freed when the
    // function returns.
    const std::vector<char32_t> taken = std::move(chars);
    std::string out;
    out.reserve(taken.size());
    for (char32_t c : taken) encode(out, c);
    return out;
}

std::uint32_t count_chars(std::string_view text) {
    std::uint32_t n = 0;
    // Counts decode steps: each malformed sequence counts as one character, matching what
    // `to_chars` produces.
    for (std::size_t i = 0; i < text.size(); ++n) i += decode_at(text, i).second;
    return n;
}

// Example: for "a😀b" at position 2 this gives 1 + 2 = 3, because the emoji needs a surrogate pair.
// A position past the end stops at the text's full length.
std::uint32_t utf16_position(std::string_view text, std::uint32_t position) {
    std::uint32_t units = 0;
    std::size_t i = 0;
    for (std::uint32_t k = 0; k < position && i < text.size(); ++k) {
        const auto [cp, len] = decode_at(text, i);
        units += cp > 0xFFFF ? 2 : 1;
        i += len;
    }
    return units;
}

void set_text(Tree& tree, std::uint32_t node, std::vector<char32_t> chars, std::uint32_t anchor, std::uint32_t caret) {
    if (tree.at(node).tag == textarea_tag) {
        textarea::store_text(tree, node, chars_to_string(std::move(chars)), anchor, caret);
        return;
    }
    // Emptiness is read before the characters are moved out. It hides the clear button from UI
    // Automation when the field has no text.
    const bool empty = chars.empty();
    Node& n = tree.at(node);
    n.text = NodeText{NodeText::Owned{chars_to_string(std::move(chars))}};
    n.anchor = anchor;
    n.caret = caret;
    if (const auto clear = tree.find_descendant(node, clear_tag)) tree.at(*clear).no_uia = empty;
}

float caret_x(const text::TextLayout& layout, std::string_view text, std::uint32_t position) {
    float x = 0;
    return hit_position(layout, text, position, x) ? x : 0.0f;
}

CaretPoint caret_point(const text::TextLayout& layout, std::string_view text, std::uint32_t position) {
    float x = 0;
    const auto m = hit_position(layout, text, position, x);
    if (!m) return kCaretFallback;
    return {x, m->top, m->height};
}

float caret_width() {
    std::uint32_t width = 1;
    if (!win::SystemParametersInfoW(win::SPI_GETCARETWIDTH, 0, &width, 0)) width = 1;
    // Falls back to 1 when the system query fails. Widths below 3 are drawn as 2, so 1 and 2 both
    // give 2 and 3 stays 3.
    return width < 3 ? 2.0f : static_cast<float>(width);
}

// Returns the field's horizontal scroll and stores it in `scroll_x`. An unfocused field, or one
// without a layout or area, is reset to 0.
float caret_metrics(const Tree& tree, std::uint32_t node) {
    const Node& n = tree.at(node);
    const auto area = tree.find_descendant(node, area_tag);
    if (!n.text_layout || !(n.flags & flags::FOCUS) || !area) {
        n.scroll_x = 0;
        return 0;
    }
    const float w = tree.at(*area).rect.w;
    const float g = caret_width();
    const float x = caret_x(*n.text_layout, field_text(tree, node), n.caret);
    const float s = n.scroll_x;
    const float t = n.text_layout->width;
    // When the caret falls past the right edge, the field scrolls just enough to show it. With
    // area width 100, caret width 2, caret at 150 and scroll 0, the scroll becomes 150 − 100 + 2 =
    // 52, so the caret is drawn at 98.
    float candidate = x - s > w - g ? x - w + g : s;
    // A caret left of the view pulls the scroll back to it. With caret 30 and scroll 52, the
    // scroll becomes 30.
    candidate = std::max(std::min(candidate, x), 0.0f);
    // The scroll never goes past the text width plus the caret. For text 200 wide in a 100 area
    // this cap is 102.
    const float result = std::min(candidate, std::max(0.0f, t + g - w));
    n.scroll_x = result;
    return result;
}

BorderState border_color(const Theme& theme, std::uint32_t node, std::uint16_t f) {
    const auto has = [f](std::uint16_t b) { return (f & b) != 0; };
    const bool disabled = has(flags::DISABLED);
    const bool hovered = has(flags::HOVER) && !disabled;
    const Palette& p = theme.palette;
    Color border;
    std::optional<ShadowLayer> halo;
    // In high contrast focus decides first. Otherwise an error beats focus, and focus beats hover,
    // so an erroring field keeps its red halo while focused.
    if (look::high_contrast(theme)) {
        if (has(flags::FOCUS)) border = theme.highlight;
        else if (has(flags::SELECTED | flags::ON | flags::MIXED)) border = disabled ? theme.gray_text : theme.highlight;
        else if (disabled) border = theme.gray_text;
        else if (has(flags::ACTIVE) || hovered) border = theme.highlight;
        else border = theme.button_text;
    } else if (has(flags::ERROR)) {
        border = p.danger;
        halo = ShadowLayer{0, 0, 0, 3, Color{0.15f, 229, 72, 77}, 0};
    } else if (has(flags::FOCUS)) {
        border = p.accent;
        halo = ShadowLayer{0, 0, 0, 3, Color{0.18f, 255, 122, 26}, 0};
    } else if (hovered) {
        border = look::light(theme) ? Color{1.0f, 184, 184, 184} : p.btn2_border;
    } else {
        border = p.border_main;
    }
    BorderState out;
    // Both the border and the halo go through the node's transitions, so state changes fade rather
    // than jump.
    out.border = theme.transitions.color(node, "border-color", border, look::colour_fade);
    out.halo = shadow_layers(theme.transitions, node,
                             halo ? std::span<const ShadowLayer>(&*halo, 1) : std::span<const ShadowLayer>(),
                             look::colour_fade);
    return out;
}

// Always tracks four shadow slots. Slots beyond `targets` aim at a default `ShadowLayer`. A layer
// is dropped only once its animated colour has zero alpha, so a halo that is removed fades out
// first.
std::vector<ShadowLayer> shadow_layers(motion::Transitions& transitions, std::uint32_t node,
                                       std::span<const ShadowLayer> targets, const motion::TransitionSpec& spec) {
    static constexpr std::array<std::string_view, 4> geometry = {"box-shadow.0", "box-shadow.1", "box-shadow.2",
                                                                 "box-shadow.3"};
    static constexpr std::array<std::string_view, 4> colour = {"box-shadow.0.color", "box-shadow.1.color",
                                                               "box-shadow.2.color", "box-shadow.3.color"};
    std::vector<ShadowLayer> out;
    for (std::size_t k = 0; k < 4; ++k) {
        const ShadowLayer target = k < targets.size() ? targets[k] : ShadowLayer{};
        const motion::Lanes g = transitions.value(static_cast<std::uint32_t>(node), geometry[k],
                                                  {target.dx, target.dy, target.blur, target.spread}, spec);
        const Color c = transitions.color(node, colour[k], target.color, spec);
        if (c.alpha > 0) out.push_back(ShadowLayer{g[0], g[1], g[2], g[3], c, target.inset});
    }
    return out;
}

}  // namespace inputs

// ---- text field ------------------------------------------------------------------------------------

namespace input_text {

namespace {

constexpr std::string_view sample_folder = "C:\\Users\\Public\\Reports";  // 23 characters

// Anchor and caret both go to the end, so the sample text has no selection.
void fill_sample(Tree& tree, std::uint32_t node) {
    std::vector<char32_t> chars = inputs::to_chars(sample_folder);
    const auto n = static_cast<std::uint32_t>(chars.size());
    inputs::set_text(tree, node, std::move(chars), n, n);
}

// The editable field's subtree, in pre-order.
void paint_editable(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const bool hc = look::high_contrast(theme);
    const float s = painter.scale;
    const look::DisabledLayer layer(painter, theme, look::disabled(n), look::disabled_field,
                                    look::DisabledLayer::Extent{look::paint_bounds(n.rect)});
    const BodyColours c = body_colours(theme, n.flags, false);
    paint_box(painter, theme, node, n.rect, n.flags, c.fill);

    const std::string text = inputs::field_text(tree, node);
    const auto area = tree.find_descendant(node, area_tag);
    // The field's own layout is used when there is text. When there is none, the placeholder's
    // layout is used, so an empty field shows the placeholder in the same slot.
    text::TextLayout* layout = nullptr;
    if (area) {
        if (!text.empty()) {
            if (n.text_layout) layout = &*n.text_layout;
        } else if (const auto ph = tree.find_descendant(*area, placeholder_tag); ph && tree.at(*ph).text_layout) {
            layout = &*tree.at(*ph).text_layout;
        }
    }
    const bool focused = (n.flags & flags::FOCUS) != 0;
    const bool caret_on = !look::disabled(n) && theme.caret_visible == 1;
    const float g = inputs::caret_width();

    std::optional<std::uint32_t> skip_below;  // a subtree already drawn (the clear button's)
    for (std::uint32_t d : tree.descendants(node)) {
        if (d == node) continue;
        // Walks up the parents to test whether this node lies inside the clear button, whose
        // subtree was already handled.
        if (skip_below && d != *skip_below) {
            std::optional<std::uint32_t> up = tree.at(d).parent;
            while (up && *up != *skip_below) up = tree.at(*up).parent;
            if (up) continue;
        }
        const Node& dn = tree.at(d);
        // Only an icon directly under the field is the leading icon; the clear button's "x" icon
        // has the clear button as parent.
        if (dn.tag == input_icon_tag && dn.parent == node) {
            if (dn.variant.empty()) continue;
            Rect r = dn.rect;
            if (layout && area) {
                const Rect a = tree.at(*area).rect;
                // Centres the icon on the middle of the first line's capitals rather than on the
                // whole line box, then snaps to device pixels.
                r.y =
                    round_px(a.y + (a.h - layout->height) / 2 + layout->baseline - layout->cap_height / 2 - r.h / 2, s);
            }
            painter.icon(dn.variant, r, c.icon);
        } else if (dn.tag == area_tag && area && d == *area) {
            const Rect a = dn.rect;
            painter.push_clip(a);
            if (layout) {
                text::TextLayout& l = *layout;
                // An unfocused field, or an empty one, is fitted to the area width. A focused
                // field with text undoes fitting up to the layout key's width, or 1000000 without
                // one, so the caret can scroll along the full line.
                if (!(focused && !text.empty())) {
                    text::layout_for_width(l, a.w);
                } else {
                    const float max_width =
                        n.layout_key && n.layout_key->max_width ? *n.layout_key->max_width : 1000000.0f;
                    text::undo_fitting(l, max_width);
                }
                const float ty = a.y + (a.h - l.height) / 2;
                if (text.empty()) {
                    paint::text(painter, l, a.x, ty, placeholder_colour(theme));
                    if (focused && caret_on)
                        painter.fill_rect({a.x, ty, g, l.height}, 0, Paint::solid(caret_colour(theme)));
                } else if (!focused) {
                    // Called only for its side effect: the field is unfocused here, so this resets
                    // the stored scroll to 0.
                    inputs::caret_metrics(tree, node);
                    paint::text(painter, l, a.x, ty, c.text);
                } else {
                    const float scroll = inputs::caret_metrics(tree, node);
                    if (n.anchor != n.caret) {
                        const float x0 = inputs::caret_x(l, text, std::min(n.anchor, n.caret));
                        const float x1 = inputs::caret_x(l, text, std::max(n.anchor, n.caret));
                        painter.fill_rect({a.x + x0 - scroll, ty, x1 - x0, l.height}, 0,
                                          Paint::solid(selection_colour(theme)));
                    }
                    paint::text(painter, l, a.x - scroll, ty, c.text);
                    if (caret_on)
                        painter.fill_rect({a.x + inputs::caret_x(l, text, n.caret) - scroll, ty, g, l.height}, 0,
                                          Paint::solid(caret_colour(theme)));
                }
            }
            painter.pop_clip();
        } else if (dn.tag == clear_tag) {
            skip_below = d;
            // Marked as drawn even when empty, so the "x" under it is never drawn by the icon
            // branch.
            if (text.empty()) continue;
            const bool hovered = look::hovered(dn);
            if (hovered) painter.fill_rect(dn.rect, 6, Paint::solid(hc ? theme.highlight : theme.palette.card_hover));
            const Color icon = hc ? (hovered ? theme.highlight_text : c.text)
                                  : (hovered ? theme.palette.text_primary : theme.palette.text_secondary);
            if (const auto i = tree.find_descendant(d, input_icon_tag); i && !tree.at(*i).variant.empty())
                painter.icon(tree.at(*i).variant, tree.at(*i).rect, icon);
        }
    }
}

void paint_read_only(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    // Hover is dropped from the flags, so a read-only field neither lights its border nor changes
    // its body on hover.
    const std::uint16_t f = n.flags & ~flags::HOVER;
    const BodyColours c = body_colours(theme, f, true);
    paint_box(painter, theme, node, n.rect, f, c.fill);
    const std::optional<std::uint32_t> path = child_tagged(tree, node, path_tag);
    for (std::uint32_t k : n.children) {
        const Node& kn = tree.at(k);
        if (kn.tag == input_icon_tag) paint::node_icon(painter, tree, k, path.has_value(), path.value_or(k), c.icon);
        else if (kn.tag == path_tag) data_b::draw_path_cell(painter, tree, k, c.text);
    }
}

}  // namespace

// Builds the field as a row with three children: the leading icon, the text area holding the
// placeholder, and the clear button with its "x". `paint_editable` finds the area, placeholder and
// clear button by tag.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    Node f;
    f.tag = "input-text";
    // Without a label the field holds an empty owned string, so `field_text` has text to read and
    // the placeholder shows.
    f.text = std::holds_alternative<NodeText::None>(props.label.value) ? NodeText{NodeText::Owned{}} : props.label;
    f.name_key = props.name_key.value_or("history.filter.search.placeholder");
    f.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::TextInput), true};
    LayoutStyle& s = f.layout;
    s.direction = Direction::Row;
    s.align = Align::Center;
    s.width = SizeSpec::fixed(260);
    s.height = SizeSpec::fit();
    s.min_height = 40;
    s.min_height_scales_half = true;
    s.gap = 8;
    s.padding = {1, 9, 1, 13};
    s.text_style = text::Style::custom(130, 100, 400);
    const std::uint32_t field = tree.push_node(parent, std::move(f));

    Node icon = fixed_box(input_icon_tag, 16, 16, true);
    icon.variant = props.icon.value_or("search");
    tree.push_node(field, std::move(icon));

    Node area;
    area.tag = area_tag;
    area.layout.width = SizeSpec::fill();
    area.layout.height = SizeSpec::fixed(34);
    area.layout.direction = Direction::Stack;
    area.layout.align = Align::Center;
    const std::uint32_t a = tree.push_node(field, std::move(area));
    Node ph;
    ph.tag = placeholder_tag;
    ph.text = key("history.filter.search.placeholder");
    ph.no_uia = true;
    ph.layout.width = SizeSpec::fit();
    ph.layout.height = SizeSpec::fit();
    ph.layout.text_style = text::Style::custom(130, 100, 400);
    tree.push_node(a, std::move(ph));

    Node clear = fixed_box(clear_tag, 22, 22, false);
    clear.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), false};
    static constexpr std::uint8_t invoke[] = {pattern::Invoke};
    clear.role = RoleOverride{static_cast<std::uint8_t>(ControlType::Button), invoke};
    clear.name_key = "history.filter.clear.name";
    clear.layout.direction = Direction::Row;
    clear.layout.align = Align::Center;
    clear.layout.justify = Justify::Center;
    clear.hit_grow = {1, 1};
    const std::uint32_t x = tree.push_node(field, std::move(clear));
    Node xi = fixed_box(input_icon_tag, 14, 14, false);
    xi.variant = "x";
    tree.push_node(x, std::move(xi));

    // Done after the "x" is pushed, so a field built with a label starts with the clear button
    // visible to UI Automation.
    tree.at(x).no_uia = inputs::field_text(tree, field).empty();
    return field;
}

// Flags are only added, never cleared. "empty" deliberately leaves the built state as it is.
// Unknown words go to the tree's state variants, and their result is ignored.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    Node& n = tree.at(node);
    if (word == "filled") {
        fill_sample(tree, node);
    } else if (word == "empty") {
    } else if (word == "hover") {
        n.flags |= flags::HOVER;
    } else if (word == "focus") {
        n.flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
        fill_sample(tree, node);
    } else if (word == "mixed") {
        n.flags |= flags::MIXED;
    } else if (word == "error") {
        n.flags |= flags::ERROR;
        fill_sample(tree, node);
    } else {
        (void)tree.set_state_variant(node, word);
    }
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    if (tree.at(node).variant == "readonly") paint_read_only(painter, tree, node, theme);
    else paint_editable(painter, tree, node, theme);
}

}  // namespace input_text

// ---- text area ---------------------------------------------------------------------------------------

namespace textarea {

namespace {

constexpr std::string_view sentence_42 = "Setup took much longer than I'd expected. ";  // 42 characters
constexpr std::string_view sentence_102 =
    "The app did what I needed for a while, but now I use a different tool for my backups and for reports. ";

// Text style of the text area's body, shared by its text and placeholder so both wrap the same
// way.
text::Style style_b() { return text::Style::custom(130, 145, 400); }
text::Style counter_style() { return text::Style::custom(120, 140, 400, true); }

NodeText counter_text(std::string_view k, std::uint32_t count, std::uint32_t max) {
    return key(k, {TextArg::integer("count", count), TextArg::integer("max", max)});
}

// Asks DirectWrite twice for the range: first for the rectangle count, then for the rectangles.
// Each rectangle is at least 2 wide, so a selected empty stretch such as a line end still shows.
void fill_selection(Painter& painter, const text::TextLayout& l, std::string_view text, std::uint32_t a,
                    std::uint32_t b, float x0, float y0, Color colour) {
    if (!l.dwrite_layout) return;
    const std::uint32_t from = inputs::utf16_position(text, std::min(a, b));
    const std::uint32_t to = inputs::utf16_position(text, std::max(a, b));
    dwrite::UINT32 count = 0;
    (void)l.dwrite_layout->HitTestTextRange(from, to - from, 0, 0, nullptr, 0, &count);
    if (count == 0) return;
    std::vector<dwrite::HitTestMetrics> rects(count);
    if (l.dwrite_layout->HitTestTextRange(from, to - from, 0, 0, rects.data(), count, &count) < 0) return;
    for (dwrite::UINT32 i = 0; i < count; ++i) {
        const dwrite::HitTestMetrics& m = rects[i];
        painter.fill_rect({x0 + m.left, y0 + m.top, std::max(m.width, 2.0f), m.height}, 0, Paint::solid(colour));
    }
}

}  // namespace

// What the caret-scrolling key records of a layout environment: its text scale and language
// generation; a fixed non-zero value without one.
std::uint64_t view_key(const Tree& tree) {
    // `store_text` writes 0 to ask for a re-scroll, so 0 is never returned; a zero mix becomes 1.
    if (!tree.layout_env) return 1;
    const std::uint64_t bits = std::bit_cast<std::uint32_t>(tree.layout_env->text_scale);
    const std::uint64_t k = (bits << 32) ^ (tree.layout_env->generation * 0x9E3779B97F4A7C15ull) ^ 0x5bd1e995u;
    return k == 0 ? 1 : k;
}

// The limit is stored as a float in `value`. NaN, zero or a negative value give 0, values from
// 4294967295 up give the largest `uint32_t`, and anything else is truncated.
std::uint32_t max_chars(const Tree& tree, std::uint32_t node) {
    const float v = tree.at(node).value;
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

// Builds the text area as follows. Under the node sits a box with 1 of padding for the border,
// which holds a fixed-height scaling area with the text and placeholder stacked. Below that come a
// 6-high spacer and a wrapping foot row holding the warning slot and the counter. The node's
// `value` of 2000 is the character limit.
std::uint32_t add(Tree& tree, std::uint32_t parent, NodeText label, NodeText placeholder) {
    Node t;
    t.tag = textarea_tag;
    t.name = std::move(label);
    t.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::TextArea), true};
    t.value = 2000;
    t.layout.direction = Direction::Column;
    t.layout.align = Align::Start;
    t.layout.width = SizeSpec::fixed(300);
    t.layout.max_width_fraction = 1.0f;
    t.layout.height = SizeSpec::fit();
    const std::uint32_t node = tree.push_node(parent, std::move(t));

    Node box;
    box.tag = "ta-box";
    box.layout.direction = Direction::Column;
    box.layout.width = SizeSpec::fill();
    box.layout.height = SizeSpec::fit();
    box.layout.padding = Sides::all(1);
    const std::uint32_t b = tree.push_node(node, std::move(box));

    Node area;
    area.tag = area_tag;
    area.layout.direction = Direction::Stack;
    area.layout.width = SizeSpec::fill();
    // The area is 97.2 high. Its top and bottom padding of 8 each leaves 81.2 for text, the
    // visible height `paint` scrolls within.
    area.layout.height = SizeSpec::fixed(97.2f);
    area.layout.fixed_scales = true;
    area.layout.padding = {8, 2, 8, 12};
    area.layout.padding_growth = {8, 0, 8, 0};
    const std::uint32_t a = tree.push_node(b, std::move(area));

    Node text;
    text.tag = ta_text_tag;
    text.text = NodeText{NodeText::Owned{}};
    text.no_uia = true;
    text.layout.width = SizeSpec::fill();
    text.layout.height = SizeSpec::fit();
    text.layout.text_style = style_b();
    text.layout.wrap_text = true;
    text.layout.narrow_above_lines = 4;
    tree.push_node(a, std::move(text));

    Node ph;
    ph.tag = placeholder_tag;
    ph.text = std::move(placeholder);
    ph.no_uia = true;
    ph.layout.width = SizeSpec::fill();
    ph.layout.height = SizeSpec::fit();
    ph.layout.text_style = style_b();
    ph.layout.wrap_text = true;
    tree.push_node(a, std::move(ph));

    tree.push_node(node, fixed_box({}, 0, 6, true));

    Node foot;
    foot.tag = "ta-foot";
    foot.layout.direction = Direction::Row;
    foot.layout.wrap = true;
    foot.layout.width = SizeSpec::fill();
    foot.layout.height = SizeSpec::fit();
    foot.layout.gap = 12;
    foot.layout.line_gap = 4;
    foot.layout.justify = Justify::End;
    const std::uint32_t f = tree.push_node(node, std::move(foot));

    std::vector<SlotAlt> alternatives{
        SlotAlt{SlotAlt::Blank{}},
        SlotAlt{SlotAlt::InlineMessage{Tone::Warning, key("setup.survey.limit.body", {TextArg::integer("max", 2000)}),
                                       std::nullopt}}};
    // The slot starts on its blank alternative; `update_counter` switches it to the warning at the
    // limit.
    const std::uint32_t s = slot::add(tree, f, alternatives, 0, SizeKind::Fill, 0);
    slot::drop_alternatives(alternatives);
    // At least 60 % of the foot's row: a counter that does not fit beside it wraps under it.
    tree.at(s).layout.break_fraction = 0.6f;

    Node count;
    count.tag = "count";
    count.layout.direction = Direction::Stack;
    count.layout.align = Align::End;
    count.layout.justify = Justify::End;
    count.layout.width = SizeSpec::fit();
    count.layout.height = SizeSpec::fit();
    const std::uint32_t c = tree.push_node(f, std::move(count));
    Node shown;
    shown.tag = "n";
    shown.text = counter_text("setup.survey.counter.label", 0, 2000);
    shown.layout.width = SizeSpec::fit();
    shown.layout.height = SizeSpec::fit();
    shown.layout.text_style = counter_style();
    tree.push_node(c, std::move(shown));
    // A hidden copy of the counter at 2000 of 2000, stacked with the shown count inside the
    // "count" node.
    Node reserve;
    reserve.tag = "w";
    reserve.text = counter_text("setup.survey.counter.label", 2000, 2000);
    reserve.hidden = true;
    reserve.no_uia = true;
    reserve.layout.width = SizeSpec::fit();
    reserve.layout.height = SizeSpec::fit();
    reserve.layout.text_style = counter_style();
    tree.push_node(c, std::move(reserve));

    // Sets the counter and slot from the text, which is still empty here.
    update_counter(tree, node);
    return node;
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    NodeText label =
        std::holds_alternative<NodeText::None>(props.label.value) ? key("setup.survey.text.name") : props.label;
    return add(tree, parent, std::move(label), key("setup.survey.text.placeholder"));
}

// Copies at most the limit's number of code points and re-encodes each one, then puts the caret at
// the end. With a limit of 2000 and 2050 characters pasted, 2000 are kept and the caret lands at
// 2000; a limit of 0 keeps nothing.
void set_text(Tree& tree, std::uint32_t node, std::string_view text) {
    const std::uint32_t max = max_chars(tree, node);
    std::size_t i = 0;
    std::uint32_t copied = 0;
    std::string out;
    while (copied < max && i < text.size()) {
        const auto [cp, len] = decode_at(text, i);
        encode(out, cp);
        i += len;
        ++copied;
    }
    store_text(tree, node, std::move(out), copied, copied);
}

void store_text(Tree& tree, std::uint32_t node, std::string text, std::uint32_t anchor, std::uint32_t caret) {
    if (const auto t = tree.find_descendant(node, ta_text_tag))
        tree.at(*t).text = NodeText{NodeText::Owned{std::move(text)}};
    Node& n = tree.at(node);
    n.anchor = anchor;
    n.caret = caret;
    // Clearing the key makes the next paint scroll the caret into view, since `view_key` never
    // returns 0.
    n.caret_view_key = 0;
    update_counter(tree, node);
}

void update_counter(Tree& tree, std::uint32_t node) {
    const std::uint32_t max = max_chars(tree, node);
    const auto t = tree.find_descendant(node, ta_text_tag);
    const std::uint32_t n = t ? inputs::count_chars(i18n::resolve_text(tree.at(*t).text)) : 0;
    // Above a limit of 100, the last 100 characters count as "near". For 2000, 1950 characters
    // give "near" and 2000 give "full".
    const std::uint32_t near = max < 100 ? 0 : max - 100;
    if (const auto count = tree.find_descendant(node, "count")) {
        tree.at(*count).variant = n >= max ? "full" : n >= near ? "near" : "";
        if (const auto shown = tree.find_descendant(*count, "n")) {
            Node& sn = tree.at(*shown);
            const auto* k = std::get_if<NodeText::Key>(&sn.text.value);
            // Keeps whichever counter key the shown text already has and only refreshes its
            // numbers.
            sn.text = counter_text(k ? k->key : "setup.survey.counter.label", n, max);
        }
    }
    if (const auto s = tree.find_descendant(node, "slot")) slot::select(tree, *s, n >= max ? 1 : 0);
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const auto box = tree.find_descendant(node, "ta-box");
    if (!box) return;
    const Rect r = tree.at(*box).rect;
    const bool hc = look::high_contrast(theme);
    const BodyColours c = body_colours(theme, n.flags, false);
    {
        const look::DisabledLayer layer(painter, theme, look::disabled(n), look::disabled_field);
        paint_box(painter, theme, node, r, n.flags, c.fill);
        const Rect inner{r.x + 1, r.y + 1, std::max(r.w - 2, 0.0f), std::max(r.h - 2, 0.0f)};
        painter.push_clip(inner);
        const auto t = tree.find_descendant(node, ta_text_tag);
        if (t && tree.at(*t).text_layout) {
            const Node& tn = tree.at(*t);
            const text::TextLayout& l = *tn.text_layout;
            const std::string text = i18n::resolve_text(tn.text);
            // 81.2 is the area's text height (97.2 less 8 + 8 of padding), scaled by the text
            // scale.
            const float v = 81.2f * (tree.layout_env ? tree.layout_env->text_scale : 1.0f);
            const float h = l.height;
            float scroll = n.scroll_y;
            const std::uint64_t k = view_key(tree);
            // The view follows the caret only after a text store or a change of text scale or
            // language generation. Otherwise the stored scroll is kept.
            if (n.caret_view_key != k) {
                const std::uint32_t caret = std::min(n.caret, inputs::count_chars(text));
                const inputs::CaretPoint p = inputs::caret_point(l, text, caret);
                if (p.top + p.height > scroll + v) scroll = p.top + p.height - v;
                else if (p.top < scroll) scroll = p.top;
                n.caret_view_key = k;
            }
            // Clamped so the text never scrolls past its end. Text 200 high in an 81.2 view can
            // scroll at most 118.8.
            scroll = std::min(std::max(scroll, 0.0f), std::max(h - v, 0.0f));
            n.scroll_y = scroll;
            const float x0 = tn.layout_rect.x + tn.layout.padding.left;
            const float y0 = tn.layout_rect.y + tn.layout.padding.top - scroll;
            if (text.empty()) {
                if (const auto ph = tree.find_descendant(node, placeholder_tag); ph && tree.at(*ph).text_layout) {
                    const Node& pn = tree.at(*ph);
                    paint::text(painter, *pn.text_layout, pn.layout_rect.x + pn.layout.padding.left,
                                pn.layout_rect.y + pn.layout.padding.top, placeholder_colour(theme));
                }
            } else {
                if ((n.flags & flags::FOCUS) && n.anchor != n.caret)
                    fill_selection(painter, l, text, n.anchor, n.caret, x0, y0, selection_colour(theme));
                paint::text(painter, l, x0, y0, c.text);
            }
            if (!look::disabled(n) && (n.flags & flags::FOCUS) && theme.caret_visible == 1) {
                const float g = inputs::caret_width();
                const inputs::CaretPoint p =
                    text.empty() ? inputs::CaretPoint{0, 0, l.height} : inputs::caret_point(l, text, n.caret);
                painter.fill_rect({x0 + p.x, y0 + p.top, g, p.height}, 0, Paint::solid(caret_colour(theme)));
            }
            // The scrollbar appears only beyond four lines. The 10-wide track sits inside the
            // right border and is left undrawn in high contrast.
            if (l.line_count > 4) {
                const float track_x = inner.x + inner.w - 10;
                if (!hc)
                    painter.fill_rect({track_x, inner.y, 10, inner.h}, 999, Paint::solid(Color{0.08f, 128, 128, 128}));
                // The total counts the text plus the area's non-text height. With an inner height
                // of 97.2, text 200 high and view 81.2, total is 216 and the thumb is 97.2² / 216
                // ≈ 43.7, never below 18.
                const float total = h + inner.h - v;
                const float thumb = std::min(std::max(inner.h * inner.h / std::max(total, inner.h), 18.0f), inner.h);
                const float range = std::max(total - inner.h, 0.0f);
                // The range equals the text's scroll limit, so scroll 0 puts the thumb at the top
                // and the full scroll puts it at the bottom.
                const float thumb_y = range > 0 ? inner.y + scroll * (inner.h - thumb) / range : inner.y;
                const Color tc = hc
                    ? theme.window_text
                    : theme.transitions.color(node, "background-color", Color{0.28f, 128, 128, 128}, look::colour_fade);
                painter.fill_rect({track_x, thumb_y, 10, thumb}, 999, Paint::solid(tc));
            }
        }
        painter.pop_clip();
    }
    // The slot and counter are painted after the disabled layer ends, so they are not dimmed with
    // the field.
    if (const auto s = tree.find_descendant(node, "slot")) slot::paint(painter, tree, *s, theme);
    if (const auto count = tree.find_descendant(node, "count")) {
        if (const auto shown = tree.find_descendant(*count, "n")) {
            const std::string_view state = tree.at(*count).variant;
            Color colour = theme.palette.text_secondary;
            if (hc) colour = theme.window_text;
            else if (!state.empty()) colour = look::light(theme) ? Color{1.0f, 138, 83, 0} : theme.palette.warning;
            paint::node_text(painter, tree, *shown, colour, 0);
        }
    }
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    Node& n = tree.at(node);
    if (word == "hover") {
        n.flags |= flags::HOVER;
    } else if (word == "focus") {
        set_text(tree, node, sentence_42);
        tree.at(node).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    } else if (word == "filled") {
        set_text(tree, node, sentence_42);
    } else if (word == "near-limit") {
        set_text(tree, node, sample_text(1950));
    } else if (word == "at-limit") {
        set_text(tree, node, sample_text(2000));
    } else if (word == "disabled") {
        n.flags |= flags::DISABLED;
    }
}

// Starts at the current length modulo the sentence length, so repeated calls keep cycling through
// the sentence. A 150-character text continues at index 48.
void sample_chars(std::string& text, std::uint32_t n) {
    // The sentence is ASCII, so its characters are its bytes.
    std::size_t at = text.size() % sentence_102.size();
    for (std::uint32_t k = 0; k < n; ++k) {
        text += sentence_102[at];
        at = (at + 1) % sentence_102.size();
    }
}

std::string sample_text(std::uint32_t n) {
    std::string out;
    out.reserve(n);
    sample_chars(out, n);
    return out;
}

}  // namespace textarea

}  // namespace ft::ds
