#include "core/ui/ds/elements/popups.h"

#include <array>
#include <utility>

#include "core/i18n/message.h"
#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/artwork.h"
#include "core/ui/ds/paint/op_trace.h"
#include "core/ui/ds/paint/text_paint.h"
#include "core/ui/ds/element_spec.h"
#include "plat/panic.h"

namespace ft::ds {

namespace {

constexpr float frame_radius = 8;
constexpr std::uint8_t invoke_only[] = {pattern::Invoke};

// Texts whose parent is a registered kind are that kind's to draw; hidden subtrees and texts kept
// only for their size draw nothing.
bool frame_draws_text(const Tree& tree, std::uint32_t node) {
    // Returns false when the text or any ancestor up to the root is hidden, when it is no_uia, or
    // when its parent's tag has a registered spec; the frame painter then leaves the text alone.
    const Node& n = tree.at(node);
    if (n.no_uia) return false;
    if (n.parent && registry::find_spec(tree.at(*n.parent).tag)) return false;
    for (std::optional<std::uint32_t> a = node; a; a = tree.at(*a).parent)
        if (tree.at(*a).hidden) return false;
    return true;
}

bool inside(const Tree& tree, std::uint32_t node, std::uint32_t ancestor) {
    // A node counts as inside itself.
    for (std::optional<std::uint32_t> a = node; a; a = tree.at(*a).parent)
        if (*a == ancestor) return true;
    return false;
}

// The one-colour lockup of high contrast: its own operation in the record, its artwork otherwise.
void mono_lockup(Painter& painter, Rect r, Color tint) {
    // When a paint record is present, only the rect and tint are hashed into a MonoLockup op and
    // no artwork is drawn.
    const OpTrace traced(painter, "mono_lockup", {r.x, r.y, r.w, r.h}, trace_colour(tint));
    if (painter.record) {
        PaintRecord& rec = *painter.record;
        rec.op(RecordOp::MonoLockup, [&](std::uint64_t& h) {
            rec.mix_rect(h, r);
            record::mix_color(h, tint);
        });
        return;
    }
    painter.paint_svg(artwork::mono_lockup(), r, tint);
}

}  // namespace

namespace popup_window {

std::uint32_t add_frame(Tree& tree, std::uint32_t parent, NodeText title) {
    // The 440 width is fixed but scales with text; the height fits the bar and body.
    Node f = parts::sized("popup-window", SizeSpec::fixed(440), SizeSpec::fit(), Direction::Column).with_id("popup");
    f.layout.fixed_scales = true;
    const std::uint32_t frame = tree.push_node(parent, std::move(f));

    Node bar = parts::sized("bar", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    bar.layout.min_height = 36;
    bar.layout.gap = 8;
    bar.layout.padding = {0, 0, 0, 14};
    bar.layout.align = Align::Center;
    const std::uint32_t b = tree.push_node(frame, std::move(bar));

    tree.push_node(b, parts::fixed_box("app-mark", 16, 16, true));
    Node t = parts::fit_text("title", text::Style::custom(120, 130, 400));
    t.layout.width = SizeSpec::fill();
    t.text = std::move(title);
    tree.push_node(b, std::move(t));
    // An untagged 2 × 1 spacer with no scaling sits between the title and the close button.
    tree.push_node(b, parts::fixed_box({}, 2, 1, false));

    Node close = parts::fixed_box("close", 46, 36, false);
    close.layout.direction = Direction::Row;
    close.layout.align = Align::Center;
    close.layout.justify = Justify::Center;
    // The close button sits last in the bar, 46 × 36 wide, with a 14 × 14 "win-close" icon that
    // the frame painter tints.
    close.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), true};
    close.role = RoleOverride{static_cast<std::uint8_t>(ControlType::Button), invoke_only};
    close.name_key = "common.window.close.name";
    const std::uint32_t c = tree.push_node(b, std::move(close));
    Node icon = parts::fixed_box("i", 14, 14, false);
    icon.variant = "win-close";
    tree.push_node(c, std::move(icon));

    Node body = parts::sized("body", SizeSpec::fill(), SizeSpec::fit(), Direction::Column);
    body.layout.gap = 14;
    body.layout.padding = {4, 24, 24, 24};
    // Padding grows only on the body's sides and bottom, not its top.
    body.layout.padding_growth = {0, 24, 24, 24};
    tree.push_node(frame, std::move(body));
    return frame;
}

LogoForm app_mark_form(float width, bool light) {
    // This picks by laid-out width, not the declared 16: a 16 px mark scaled to 24 is still the
    // small form, and scaled to 32 it is the full mark.
    if (width > 24) return light ? LogoForm::MarkOnLight : LogoForm::MarkOnDark;
    return light ? LogoForm::SmallMarkOnLight : LogoForm::SmallMarkOnDark;
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& f = tree.at(node);
    const Palette& p = theme.palette;
    const bool hc = look::high_contrast(theme);
    const bool light = look::light(theme);
    const bool inactive = f.variant == "inactive";

    // High contrast draws a flat window fill with a window-text outline and no shadow; otherwise
    // the shadow goes first, then the background.
    if (hc) {
        painter.fill_rect(f.rect, frame_radius, Paint::solid(theme.window));
        painter.stroke_rect(f.rect, frame_radius, 1, Paint::solid(theme.window_text));
    } else {
        painter.shadow(f.rect, frame_radius, p.sh_3, true);
        painter.fill_rect(f.rect, frame_radius, Paint::solid(p.bg));
    }
    // The title is muted when the frame's variant is "inactive"; set_variant writes that.
    const Color title = hc ? theme.window_text : inactive ? p.text_muted : p.text_secondary;
    const Color primary = hc ? theme.window_text : p.text_primary;
    const Color secondary = hc ? theme.window_text : p.text_secondary;

    const std::vector<std::uint32_t> all = tree.descendants(node);
    // Tagged parts are drawn first and then every child goes through paint_node on the last line,
    // so node painters draw on top of this pass.
    for (std::size_t i = 1; i < all.size(); ++i) {
        const std::uint32_t d = all[i];
        const Node& n = tree.at(d);
        if (n.tag == "title") {
            paint::node_text(painter, tree, d, title, 0);
        } else if (n.tag == "app-mark") {
            if (hc) painter.app_mark(n.rect, theme.window_text);
            else painter.logo(app_mark_form(n.rect.w, light), n.rect);
        } else if (n.tag == "lockup") {
            if (hc) mono_lockup(painter, n.rect, theme.window_text);
            else painter.logo(light ? LogoForm::LockupOnLight : LogoForm::LockupOnDark, n.rect);
        } else if (n.tag == "close") {
            const bool hot = look::hovered(n), down = look::pressed(n);
            std::optional<Color> fill;
            Color glyph;
            if (hc) {
                if (hot || down) fill = theme.highlight;
                glyph = hot || down ? theme.highlight_text : theme.window_text;
            } else {
                // Pressed wins over hover, and the glyph turns white whenever a red fill is shown.
                if (down) fill = p.danger_active;
                else if (hot) fill = p.danger;
                glyph = fill ? Color::hex(0xFFFFFF) : inactive ? p.text_muted : p.text_secondary;
            }
            if (fill) {
                // Masked by the frame's rounded outline, so the fill follows its top-right corner.
                painter.push_layer({MaskKind::Rectangle, f.rect, frame_radius}, 1.0f);
                painter.fill_rect(n.rect, 0, Paint::solid(*fill));
                painter.pop_layer();
            }
            if (look::focus_visible(n))
                painter.stroke_rect(n.rect, 0, 2, Paint::solid(hc ? theme.highlight : p.focus_ring));
            for (std::uint32_t k : n.children) {
                const Node& icon = tree.at(k);
                if (icon.tag == "i" && !icon.variant.empty()) painter.icon(icon.variant, icon.rect, glyph);
            }
        } else if (n.tag == "head") {
            if (frame_draws_text(tree, d)) paint::node_text(painter, tree, d, primary, 0);
        } else if (n.tag == "note" || n.tag == "text") {
            // The node passed is the frame, so scroll clipping applies only when the frame has a
            // "dialog-scroll" descendant.
            if (frame_draws_text(tree, d)) dialog_confirm::paint_scroll(painter, tree, node, d, secondary);
        } else if (n.tag == "c-path" && n.variant == "head") {
            if (frame_draws_text(tree, d)) data_b::draw_path_cell(painter, tree, d, primary);
        }
    }
    for (std::uint32_t c : f.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

namespace {

// The catalogue's sample file name, shown as the frame's heading.
constexpr std::string_view sample_file = "invoice-2026-03.pdf";

Node heading(NodeText text) {
    // The heading wraps and fills the width, so a long file name breaks into lines instead of
    // overflowing.
    Node h = parts::text("head", std::move(text), text::Style::custom(150, 130, 600), true);
    h.layout.width = SizeSpec::fill();
    return h;
}

std::uint32_t body_of(const Tree& tree, std::uint32_t frame) {
    const std::optional<std::uint32_t> body = tree.find_descendant(frame, "body");
    // add_frame always pushes a "body", so this only fires on a frame built some other way.
    if (!body) panic("a popup-window frame without a body");
    return *body;
}

// The question asked before the app exits, in a frame of its own: the heading names the app, the
// text says whether monitoring goes on, then the don't-show checkbox and Cancel / Exit with Exit
// focused.
std::uint32_t add_exit_confirmation(Tree& tree, bool monitoring_on) {
    // Built at parent 0, which in the fresh scratch tree from set_variant is the tree's first
    // node.
    const std::uint32_t frame = add_frame(tree, 0, parts::key("common.app.name.label"));
    const std::uint32_t body = body_of(tree, frame);
    // The product's name as the catalogs have it now: an owned text, so it does not follow a
    // later language switch on its own (the dialog is rebuilt then).
    std::string app = i18n::resolve_text(parts::key("common.app.name.label"));
    // The resolved name goes in as owned text in the "app" argument of the title key.
    tree.push_node(body, heading(parts::key("dialog.exit.confirm.title", {TextArg::text("app", std::move(app))})));
    Node text = parts::text("text", parts::key(monitoring_on ? "dialog.exit.on.body" : "dialog.exit.off.body"),
                            text::Style::custom(130, 145, 400), true);
    text.layout.width = SizeSpec::fill();
    tree.push_node(body, std::move(text));
    dialog_confirm::add_dont_show(tree, body);

    Node a = parts::sized("actions", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    a.layout.gap = 8;
    a.layout.justify = Justify::End;
    a.layout.padding = {10, 0, 0, 0};
    // Top padding of 10 that grows by 24 spaces the buttons from the checkbox.
    a.layout.padding_growth = {24, 0, 0, 0};
    const std::uint32_t actions = tree.push_node(body, std::move(a));
    BuildProps cancel;
    cancel.label = parts::key("common.action.cancel.label");
    button::add(tree, actions, cancel, "btn-secondary");
    BuildProps exit;
    exit.label = parts::key("common.action.exit.label");
    const std::uint32_t e = button::add(tree, actions, exit, "btn-primary");
    // Exit is the last action and shows focus with its ring.
    tree.at(e).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    return frame;
}

}  // namespace

// Props are ignored; the specimen always shows the lookup title, a sample file heading and the
// status note.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    const std::uint32_t frame = add_frame(tree, parent, parts::key("lookup.window.title.label"));
    const std::uint32_t body = body_of(tree, frame);
    tree.push_node(body, heading(NodeText{NodeText::Owned{std::string(sample_file)}}));
    Node note = parts::text("note", parts::key("options.status.on.body"), text::Style::custom(120, 140, 400), true);
    note.layout.width = SizeSpec::fill();
    tree.push_node(body, std::move(note));
    return frame;
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    // "default" returns before set_state_variant, like every branch here except the final
    // fallthrough.
    if (word == "default") return;
    if (word == "close-hover" || word == "close-pressed") {
        if (const auto close = tree.find_descendant(node, "close"))
            tree.at(*close).flags |= word == "close-hover" ? flags::HOVER : flags::PRESSED;
        return;
    }
    if (word == "inactive") {
        tree.at(node).variant = "inactive";
        return;
    }
    if (word == "dialog" || word == "dialog-off") {
        Tree scratch;
        // "dialog" means monitoring on and "dialog-off" means off. The frame is swapped into
        // `node`, which keeps its index.
        const std::uint32_t frame = add_exit_confirmation(scratch, word == "dialog");
        tree.replace_with(node, scratch, frame);
        return;
    }
    (void)tree.set_state_variant(node, word);
}

}  // namespace popup_window

namespace dialog_confirm {

void paint_scroll(Painter& painter, const Tree& tree, std::uint32_t dialog, std::uint32_t text_node, Color color) {
    // With no scroll, or a text outside it, the text is drawn unclipped.
    const std::optional<std::uint32_t> scroll = tree.find_descendant(dialog, "dialog-scroll");
    if (scroll && inside(tree, text_node, *scroll)) {
        painter.push_clip(tree.at(*scroll).rect);
        paint::node_text(painter, tree, text_node, color, 0);
        painter.pop_clip();
        return;
    }
    paint::node_text(painter, tree, text_node, color, 0);
}

}  // namespace dialog_confirm

namespace scrim {

namespace {

constexpr float radius = 12;
constexpr float rail_width = 120;
constexpr float bar_left = 144;
constexpr float bar_height = 12;
// The mock window's content: bar tops and widths as shares of the content width.
constexpr std::array<std::array<float, 2>, 5> bars{{{24, 0.4f}, {46, 1.0f}, {68, 0.8f}, {90, 1.0f}, {112, 0.6f}}};

}  // namespace

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props) {
    // 300 high with at least 480 wide; the centred confirm dialog sits inside it.
    Node n = parts::sized("scrim", SizeSpec::fill(), SizeSpec::fixed(300));
    n.layout.min_width = 480;
    n.layout.align = Align::Center;
    const std::uint32_t node = tree.push_node(parent, std::move(n));
    dialog_confirm::build(tree, node, props);
    return node;
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Rect r = n.rect;
    const Palette& p = theme.palette;
    const bool hc = look::high_contrast(theme);
    // The layer masks everything below to the rounded rectangle. The outline is stroked after
    // pop_layer, so it is not clipped.
    painter.push_layer({MaskKind::Rectangle, r, radius}, 1.0f);
    painter.fill_rect(r, radius, Paint::solid(hc ? theme.window : p.bg));
    if (!hc) {
        // The owner window behind the dialog: its rail and a few lines of content.
        painter.fill_rect({r.x, r.y, rail_width, r.h}, 0, p.surface_1);
        // Bars start 144 in and a full bar ends 24 before the right edge: at 480 wide the content
        // is 312, so a 0.4 bar is 124.8 long.
        const float content = r.w - 168;
        for (const auto& [top, share] : bars)
            painter.fill_rect({r.x + bar_left, r.y + top, share * content, bar_height}, bar_height / 2,
                              Paint::solid(p.card_right));
        // The scrim colour is laid over the mock window, so its rail and bars show through dimmed;
        // high contrast skips all of it.
        painter.fill_rect(r, 0, Paint::solid(p.scrim));
    }
    painter.pop_layer();
    painter.stroke_rect(r, radius, 1, Paint::solid(hc ? theme.window_text : p.border_subtle));
    // Children, the confirm dialog, are painted after the backdrop and outline.
    for (std::uint32_t c : n.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace scrim

}  // namespace ft::ds
