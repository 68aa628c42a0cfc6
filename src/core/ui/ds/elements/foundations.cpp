/*
 * Builds, restyles and paints the catalogue's foundation specimens. Each kind has a build that
 * pushes its nodes under a parent, a set_variant that turns a word into the node's variant, text,
 * size or effects, and a paint that reads those fields back with the theme and draws. The tree
 * nodes are the only state these three share, and every painter takes the tree as const.
 * High-contrast themes swap most fills for the theme's window and window-text colours. The effect
 * painters also read the phase of any running effect from the theme so that they can draw its
 * motion.
 */
#include "core/ui/ds/elements/foundations.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/popups.h"
#include "core/ui/ds/elements/tooltip.h"
#include "core/ui/ds/elements/type_rows.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/orb.h"
#include "core/ui/ds/paint/palette.h"
#include "core/ui/ds/paint/text_paint.h"
#include "plat/panic.h"

namespace ft::ds {

namespace {

// A linear scan, so the order of the list does not matter and an empty list always gives false.
bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// A palette value that should read as a number, or the fallback.
float number_or(const std::string& text, float fallback) {
    // strtof leaves end at the start when it parses nothing, so "0.4" gives 0.4 and "" or "abc"
    // give the fallback. A leading number followed by text, such as "0.5x", still gives 0.5.
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    return end != text.c_str() ? v : fallback;
}

// Shrinks each side by `by`: {10,10,100,40} inset by 1 gives {11,11,98,38}. Nothing clamps the
// result, so a rect narrower than 2·by comes out with a negative size.
Rect inset(Rect r, float by) { return {r.x + by, r.y + by, r.w - 2 * by, r.h - 2 * by}; }
// Same centre, new size: r={0,0,100,60} with w=40 and h=20 gives {30,20,40,20}. A size larger than
// r's puts the rect's origin before r's.
Rect centred(Rect r, float w, float h) { return {r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h}; }

// Returns the phase of the first theme entry matching both the effect code and the node. The
// painters below treat nullopt as the resting state.
std::optional<float> running_phase(const Theme& theme, std::uint8_t code, std::uint32_t node) {
    for (const EffectPhase& e : theme.effects)
        if (e.effect == code && e.node == node) return e.phase;
    return std::nullopt;
}

NodeText stat(std::string_view s) { return NodeText{NodeText::Static{s}}; }

}  // namespace

// ---- shared ----------------------------------------------------------------------------------------

std::uint32_t foundations::append_sized_node(Tree& tree, std::uint32_t parent, std::string_view tag, float width,
                                             float height) {
    // Both sizes are Fixed, so the node keeps them until a variant setter replaces layout.width or
    // height, as logo_form and figure do.
    return tree.push_node(parent, parts::sized(tag, SizeSpec::fixed(width), SizeSpec::fixed(height)));
}

// Returns the word only when it is one of the catalogue's own foundation words, else an empty
// view. The view points into the static table, so it stays valid after the caller's word is gone.
std::string_view foundations::sample_for(std::string_view word) {
    static constexpr std::string_view own[] = {
        "s4",      "s8",   "s12",         "s16",   "s20",           "s24",           "s32",        "s48",
        "caption", "body", "body-strong", "label", "section-title", "view-subtitle", "page-title", "ladder"};
    for (std::string_view w : own)
        if (w == word) return w;
    return {};
}

// ---- type scale and names in texts --------------------------------------------------------------

namespace {

// The accent of the page title's serif half in the light theme, darker than the token so that it
// reads on the light background.
constexpr Color serif_accent_light = Color::hex(0xC2560A);

// Sample names the name-in-text specimens show inside their texts.
constexpr std::string_view foundation_process = "sync-helper.exe";
constexpr std::string_view sample_folder = "Projects";
constexpr std::string_view sample_history_path = "D:\\Ferntracker\\History";
// Byte counts that the dialog-text sample passes as size arguments to the storage-move texts.
constexpr std::uint64_t sample_history_bytes = 222'298'112;
constexpr std::uint64_t sample_limit_bytes = 99'857'989'632;

// Matches only Static text equal to `text`. A node whose text is another NodeText alternative
// never matches, even when it shows the same words.
bool holds_static(const Node& n, std::string_view text) {
    const auto* s = std::get_if<NodeText::Static>(&n.text.value);
    return s && s->text == text;
}

}  // namespace

// A row holding a meta column 220 px wide (the name over the spec line) and a sample row. Both
// texts start empty, and the row is first filled as "body", just as set_variant("body") would fill
// it.
std::uint32_t type_specimen::build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node row = parts::sized("type-specimen", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    row.layout.gap = 16;
    // Paint draws the bottom divider only while padding.bottom is above 14, so this padding, and
    // any later change to it, decides whether the row shows one.
    row.layout.padding = {14, 0, 15, 0};
    row.layout.align = Align::Center;
    const std::uint32_t node = tree.push_node(parent, std::move(row));

    Node meta = parts::sized("meta", SizeSpec::fixed(220), SizeSpec::fit(), Direction::Column);
    meta.layout.gap = 2;
    const std::uint32_t m = tree.push_node(node, std::move(meta));
    tree.push_node(m, parts::text("name", stat(""), text::Style::custom(130, 130, 500), true));
    tree.push_node(m, parts::text("spec", stat(""), text::Style::custom(110, 140, 400), true));

    Node sample = parts::sized("sample", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    sample.layout.gap = 2;
    // Baseline alignment keeps text runs of different sizes in the sample on one line.
    sample.layout.align = Align::Baseline;
    tree.push_node(node, std::move(sample));

    type_specimen::append_row(tree, node, "body");
    return node;
}

void type_specimen::set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    type_specimen::append_row(tree, node, word);
}

void type_specimen::paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    // Both parts must exist. A specimen that has lost one is a fatal fault rather than a silently
    // blank row.
    if (!tree.find_descendant(node, "meta") || !tree.find_descendant(node, "sample"))
        panic("a type specimen without its part");
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    const std::vector<std::uint32_t> all = tree.descendants(node);
    // The caption and view-subtitle rows show their sample in the quieter colour.
    const bool quiet = std::any_of(all.begin(), all.end(), [&](std::uint32_t d) {
        return holds_static(tree.at(d), "Caption") || holds_static(tree.at(d), "View subtitle");
    });
    // Every row but the caption row has a divider under it.
    if (n.layout.padding.bottom > 14)
        painter.fill_solid({n.rect.x, n.rect.y + n.rect.h - 1, n.rect.w, 1}, hc ? theme.window_text : p.border_subtle);
    // Only name, spec and txt nodes are painted, and the containers are skipped. Runs with variant
    // "em" take the accent, or in the light theme the darker serif constant. In high contrast
    // every run uses window_text.
    for (std::uint32_t d : all) {
        const Node& t = tree.at(d);
        Color colour;
        if (t.tag == "name") colour = p.text_primary;
        else if (t.tag == "spec") colour = p.text_secondary;
        else if (t.tag == "txt" && t.variant == "em") colour = look::light(theme) ? serif_accent_light : p.accent;
        else if (t.tag == "txt") colour = quiet ? p.text_secondary : p.text_primary;
        else continue;
        paint::node_text(painter, tree, d, hc ? theme.window_text : colour, 0);
    }
}

// Build goes through set_variant, so the first content and every later switch take the same path.
std::uint32_t name_in_text::build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    const std::uint32_t node = tree.push_node(parent, parts::sized("name-in-text", SizeSpec::fit(), SizeSpec::fit()));
    set_variant(tree, node, "message");
    return node;
}

void name_in_text::set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    using parts::key;
    // Detaching first means every word starts from an empty node. A word matching none of the
    // branches leaves the node empty.
    parts::detach_children(tree, node);
    if (word == "message") {
        // A success message whose text key takes the process name. It has no link, no dismiss
        // button and a Fit width.
        inline_message::add(tree, node, Tone::Success,
                            key("history.hide.done.body", {TextArg::text("process", std::string(foundation_process))}),
                            std::nullopt, false, SizeKind::Fit);
    } else if (word == "tooltip") {
        tooltip::add(tree, node,
                     key("tracked.tree.unlock_first.tooltip", {TextArg::text("folder", std::string(sample_folder))}),
                     true);
    } else if (word == "dialog-title") {
        // The catalogue's own dialog: replacing the settings with a named backup file.
        dialog_confirm::build(tree, node, BuildProps{});
    } else if (word == "dialog-text") {
        // The confirm body takes a title key, then two body keys: the first takes the history size
        // and path, the second the limit. A last label key follows them.
        dialog_confirm::add_body(
            tree, node, DialogTone::Info, "folder", key("options.storage.move_confirm.title"),
            {key("options.storage.move_confirm.body",
                 {TextArg::size("size", sample_history_bytes),
                  TextArg::text("path", std::string(sample_history_path))}),
             key("options.storage.move_confirm_limit.body", {TextArg::size("limit", sample_limit_bytes)})},
            key("options.storage.move.label"));
    }
}

// Returns a view into the literal list rather than the argument, as foundations::sample_for does.
std::string_view name_in_text::sample_for(std::string_view word) {
    for (std::string_view w : {"message", "tooltip", "dialog-title", "dialog-text"})
        if (w == word) return w;
    return {};
}

void name_in_text::paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    // The children are painted in the frame's paint context; there is none outside a frame.
    if (!paint::frame_paint_open()) panic("name-in-text painted outside a frame paint");
    // Each child is painted with the current frame scope, so it draws as it would in a live frame.
    for (std::uint32_t c : tree.at(node).children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

void token_specimen::set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    // Any word outside this table leaves the variant at "sh-3". The assigned value is a view into
    // the static table, not the caller's word.
    static constexpr std::string_view kept[] = {"r6", "r10", "r14", "r999", "sh-1", "sh-2"};
    Node& n = tree.at(node);
    n.variant = "sh-3";
    for (std::string_view k : kept)
        if (k == word) n.variant = k;
}

// ---- radius and shadow -----------------------------------------------------------------------------

std::uint32_t radius::build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    // A tile 72 × 44, so the pill radius of "r999" comes out at 22.
    return foundations::append_sized_node(tree, parent, "radius", 72, 44);
}

void radius::paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    // "r999" is a full pill: half the tile's height.
    const float r = n.variant == "r6" ? 6 : n.variant == "r10" ? 10 : n.variant == "r14" ? 14 : n.rect.h / 2;
    if (look::high_contrast(theme)) {
        painter.fill_rect(n.rect, r, Paint::solid(theme.window));
        painter.stroke_rect(n.rect, r, 1, Paint::solid(theme.window_text));
        return;
    }
    // The border is an outer fill with a 1 px inset fill on top. Its radius is r − 1 so the two
    // curves stay concentric, and max stops a radius of 0 from going negative.
    painter.fill_rect(n.rect, r, theme.palette.gborder);
    painter.fill_rect(inset(n.rect, 1), std::max(r - 1, 0.0f), theme.palette.surface_2);
}

std::uint32_t shadow::build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    return foundations::append_sized_node(tree, parent, "shadow", 88, 56);
}

void shadow::paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    // In high contrast the shadow specimen paints nothing at all, neither the shadow nor the card.
    if (look::high_contrast(theme)) return;
    const Node& n = tree.at(node);
    const Palette& p = theme.palette;
    // Every variant but sh-1 and sh-2 uses the sh-3 layers, which matches the default of
    // token_specimen's setter.
    const std::vector<ShadowLayer>& layers = n.variant == "sh-1" ? p.sh_1 : n.variant == "sh-2" ? p.sh_2 : p.sh_3;
    // The shadow goes down first and the card is filled over it. Both use radius 12, so the shadow
    // follows the card's outline.
    painter.shadow(n.rect, 12, layers, true);
    painter.fill_rect(n.rect, 12, Paint::solid(p.card_left));
}

// ---- spacing ---------------------------------------------------------------------------------------

std::uint32_t spacing::build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    // A number cell 20 px wide holding "4" and a 12 × 8 bar. set_variant rewrites the text of the
    // first and the width of the second.
    Node s = parts::sized("spacing", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    s.layout.gap = 12;
    s.layout.align = Align::Center;
    const std::uint32_t node = tree.push_node(parent, std::move(s));
    Node t = parts::sized("txt", SizeSpec::fixed(20), SizeSpec::fit());
    t.text = stat("4");
    t.layout.wrap_text = true;
    t.layout.text_style = text::Style::custom(110, 100, 500, true);
    tree.push_node(node, std::move(t));
    tree.push_node(node, parts::fixed_box("bar", 12, 8, false));
    return node;
}

void spacing::set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    static constexpr std::pair<std::string_view, std::string_view> steps[] = {
        {"s4", "4"}, {"s8", "8"}, {"s12", "12"}, {"s16", "16"}, {"s20", "20"}, {"s24", "24"}, {"s32", "32"}};
    // "s48" and any unknown word both give 48.
    std::string_view number = "48";
    for (const auto& [w, n] : steps)
        if (w == word) number = n;
    const std::vector<std::uint32_t>& kids = tree.at(node).children;
    // Both children are indexed below, so index 1 is checked against the child count first.
    check_index(1, kids.size());
    tree.at(kids[0]).text = stat(number);
    // The bar is three times the step, e.g. s16 gives 48 px. Parsing the number back is sound
    // because the table holds only digits.
    tree.at(kids[1]).layout.width = SizeSpec::fixed(3 * std::strtof(std::string(number).c_str(), nullptr));
}

void spacing::paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const bool hc = look::high_contrast(theme);
    for (std::uint32_t c : tree.at(node).children) {
        const Node& n = tree.at(c);
        if (n.tag == "txt" && n.text_layout) {
            // Right-aligns the number: x is the cell's right edge minus the text width, so "4" and
            // "48" end at the same x.
            const float x = n.layout_rect.x + n.layout_rect.w - n.text_layout->width;
            paint::text(painter, *n.text_layout, x, n.layout_rect.y + n.layout.padding.top,
                        hc ? theme.window_text : theme.palette.text_secondary);
        } else if (n.tag == "bar" && !hc) {
            // A left-to-right ramp from ember to accent. The bar is left out in high contrast.
            painter.fill_rect(n.rect, 2,
                              Paint::linear_angle(90, {{theme.palette.glow_ember, 0}, {theme.palette.accent, 1}}));
        }
    }
}

// ---- effects ---------------------------------------------------------------------------------------

namespace effect {

namespace {

struct Parts {
    std::uint32_t pill, txt;
};

// Finds the pill first and then the txt under it, with a fatal fault if either is missing. Setter
// and painter look the parts up on every call rather than storing indices.
Parts parts_of(const Tree& tree, std::uint32_t node) {
    const auto pill = tree.find_descendant(node, "pill");
    if (!pill) panic("an effect specimen without its pill");
    const auto txt = tree.find_descendant(*pill, "txt");
    if (!txt) panic("an effect specimen's pill without its text");
    return {*pill, *txt};
}

// In high contrast the frame is a plain window fill with a window-text outline. Otherwise a 1 px
// border fill sits under a surface fill with radius 13.
void frame(Painter& painter, Rect r, const Theme& theme) {
    if (look::high_contrast(theme)) {
        painter.fill_solid(r, theme.window);
        painter.stroke_rect(r, 14, 1, Paint::solid(theme.window_text));
        return;
    }
    painter.fill_rect(r, 14, theme.palette.gborder_quiet);
    painter.fill_rect(inset(r, 1), 13, theme.palette.surface_1);
}

// The three bars of the view reveal: in place, or staggered 60 ms apart while a run plays.
void reveal_bars(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Palette& p = theme.palette;
    const float cx = n.rect.x + n.rect.w / 2, cy = n.rect.y + n.rect.h / 2;
    // The phase runs from 0 to 1 over a duration of 600 ms plus 60 ms per item. With the parameter
    // 2 that e4 sets, that is 720 ms, exactly when bar 2, starting at 120 ms, finishes.
    const auto phase = running_phase(theme, effect_kind::Reveal, node);
    std::uint32_t items = 0;
    for (const NodeEffect& e : n.effects)
        if (e.effect == effect_kind::Reveal) items = e.parameter;
    const float elapsed = phase ? *phase * (600.0f + 60.0f * static_cast<float>(items)) : 0;
    constexpr motion::Easing reveal_ease = motion::Easing::cubic(0, 0, 0.58f, 1);
    for (int i = 0; i < 3; ++i) {
        // The bars start at cx − 60 and sit 14 px apart. The first is 84 wide, the others 120, all
        // 8 tall.
        const Rect bar{cx - 60, cy - 18 + 14.0f * static_cast<float>(i), i == 0 ? 84.0f : 120.0f, 8};
        const Color colour = i == 0 ? p.accent : p.card_right;
        const float own = i == 0 ? 0.7f : 1.0f;
        // At rest each bar is drawn in a layer at its own opacity: 0.7 for the first and 1 for the
        // others.
        if (!phase) {
            painter.push_layer(LayerMask{}, own);
            painter.fill_rect(bar, 4, Paint::solid(colour));
            painter.pop_layer();
            continue;
        }
        // Each bar lags by 60 ms. At an elapsed 300 ms, bars 0, 1 and 2 are at t = 0.5, 0.4 and
        // 0.3.
        const float t = std::clamp((elapsed - 60.0f * static_cast<float>(i)) / 600.0f, 0.0f, 1.0f);
        const float eased = motion::ease(reveal_ease, t);
        painter.begin_effect(bar);
        painter.fill_rect(bar, 4, Paint::solid(colour));
        // Every bar rises from 12 px below its place. The first keeps its 0.7 opacity, while the
        // others fade in with the eased value.
        painter.end_effect(GroupEffect::offset(0, 12 * (1 - eased)), i == 0 ? own : eased);
    }
    // Marking the area as animating keeps it repainting while the run plays.
    if (phase) painter.mark_animating(look::paint_bounds(n.rect));
}

}  // namespace

// A Stack 112 tall that centres a pill holding one text, first set up as "e1".
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node e = parts::sized("effect", SizeSpec::fill(), SizeSpec::fixed(112), Direction::Stack);
    e.layout.align = Align::Center;
    e.layout.justify = Justify::Center;
    const std::uint32_t node = tree.push_node(parent, std::move(e));
    Node pill = parts::sized("pill", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    pill.layout.align = Align::Center;
    const std::uint32_t p = tree.push_node(node, std::move(pill));
    tree.push_node(p, parts::text("txt", stat(""), text::Style::custom(130, 100, 500), false));
    set_variant(tree, node, "e1");
    return node;
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    const Parts parts = parts_of(tree, node);
    Node& n = tree.at(node);
    // Any other word, "e3" for example, becomes "e9", the orbit. Paint reaches that through its
    // final non-"e1" branch.
    n.variant = one_of(word, {"e1", "e2", "e4", "e6", "e7"}) ? word : std::string_view("e9");
    // Effects, padding and min height are reset so that leaving "e2" drops its padded pill and
    // leaving any variant drops its effects.
    n.effects.clear();
    Node& pill = tree.at(parts.pill);
    pill.effects.clear();
    pill.layout.padding = {};
    pill.layout.min_height = 0;
    std::string_view label;
    if (n.variant == "e1") {
        n.effects.push_back({effect_kind::GlowBorder, effect_trigger::FocusOrHeld, 1});
        label = "Featured";
    } else if (n.variant == "e2") {
        pill.layout.padding = {1, 21, 1, 21};
        pill.layout.min_height = 36;
        pill.effects.push_back({effect_kind::Sweep, effect_trigger::FocusOrHeld, 0});
        label = "Sweep";
    } else if (n.variant == "e4") {
        // reveal_bars reads this parameter as the item count, which sets the run length (see
        // above).
        n.effects.push_back({effect_kind::Reveal, effect_trigger::State, 2});
    } else if (n.variant == "e9") {
        // Two orbit runs: one on creation and one on pointer entry.
        n.effects.push_back({effect_kind::Orbit, effect_trigger::Creation, 0});
        n.effects.push_back({effect_kind::Orbit, effect_trigger::PointerEntry, 0});
    }
    // The label is empty for e4, e6, e7 and e9, so those specimens show no text.
    tree.at(parts.txt).text = stat(label);
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Parts parts = parts_of(tree, node);
    const Node& n = tree.at(node);
    const Rect r = n.rect;
    const bool hc = look::high_contrast(theme);
    const Palette& p = theme.palette;
    if (n.variant == "e1") {
        // The glow border is masked to the rounded 14 px tile.
        painter.push_layer(LayerMask{MaskKind::Rectangle, r, 14}, 1);
        painter.glow_border(r, 14, theme, node, Paint::solid(p.surface_2_flat), true, false);
        painter.pop_layer();
    } else {
        frame(painter, r, theme);
    }
    if (n.variant == "e2") {
        const Rect pill = tree.at(parts.pill).rect;
        if (hc) {
            painter.stroke_rect(pill, 18, 1, Paint::solid(theme.window_text));
        } else {
            painter.fill_rect(pill, 18, p.gborder_quiet);
            painter.fill_rect(inset(pill, 1), 17, p.surface_2);
        }
        // The sweep is drawn over the pill in high contrast too.
        painter.sweep(pill, 18, 1, theme, parts.pill, 0, false, std::nullopt);
    } else if (n.variant == "e4") {
        if (!hc) reveal_bars(painter, tree, node, theme);
    } else if (n.variant == "e6") {
        if (!hc) {
            painter.push_layer(LayerMask{MaskKind::Rectangle, inset(r, 1), 13}, 1);
            const std::vector<ColorStop> stops = {
                {p.glow_core, 0}, {p.glow_hot, 0.18f}, {p.accent, 0.34f}, {p.glow_ember, 0.52f}, {Color{}, 0.72f}};
            // A 220 × 140 glow in the middle. Its alpha is 0.6 times the palette's glow_alpha, or
            // 0.6 when that value is not a number.
            painter.radial_glow(centred(r, 220, 140), 0.55f, stops, 28, 0.6f * number_or(p.glow_alpha, 1.0f));
            painter.pop_layer();
        }
    } else if (n.variant == "e7") {
        const Rect card = centred(r, 120, 64);
        if (hc) {
            painter.stroke_rect(card, 12, 1, Paint::solid(theme.window_text));
        } else {
            painter.fill_rect(card, 12, p.gborder);
            painter.fill_rect(inset(card, 1), 11, p.surface_1);
        }
    } else if (n.variant != "e1") {
        painter.push_layer(LayerMask{MaskKind::Rectangle, inset(r, 1), 13}, 1);
        // The orb grows with text scale: 40 px at scale 1, 60 at 1.5.
        const float side = 40 * theme.environment.text_scale;
        const auto phase = running_phase(theme, effect_kind::Orbit, node);
        paint::status_orb(painter, centred(r, side, side), 1, phase ? 1 : 0, phase.value_or(0), theme);
        painter.pop_layer();
    }
    paint::node_text(painter, tree, parts.txt, hc ? theme.window_text : p.text_primary, 0);
}

}  // namespace effect

// ---- logo forms and the figure ---------------------------------------------------------------------

namespace logo_form {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    // A 120 × 120 "mark-dark" tile whose name is the app-name key.
    const std::uint32_t node = foundations::append_sized_node(tree, parent, "logo-form", 120, 120);
    tree.at(node).variant = "mark-dark";
    tree.at(node).name_key = "common.app.name.label";
    return node;
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    Node& n = tree.at(node);
    const bool kept = one_of(word, {"mark-dark", "mark-light", "small-dark", "small-light", "plate", "mono"});
    // Any other word gives the ladder, 294 × 64: the six marks 16+20+24+32+48+64 = 204 plus five
    // gaps of 18 = 294, and the tallest mark is 64.
    n.variant = kept ? word : std::string_view("ladder");
    n.layout.width = SizeSpec::fixed(kept ? 120 : 294);
    n.layout.height = SizeSpec::fixed(kept ? 120 : 64);
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Rect r = n.rect;
    const bool hc = look::high_contrast(theme);
    const bool light = look::light(theme);
    const Palette& p = theme.palette;
    if (n.variant == "ladder") {
        static constexpr float sizes[] = {16, 20, 24, 32, 48, 64};
        float x = r.x;
        for (float s : sizes) {
            // Marks sit on the tile's bottom edge, so sizes of 16 to 64 share one baseline.
            const Rect m{x, r.y + r.h - s, s, s};
            if (hc) painter.app_mark(m, theme.window_text);
            else if (s <= 24) painter.logo(light ? LogoForm::SmallMarkOnLight : LogoForm::SmallMarkOnDark, m);
            else painter.logo(light ? LogoForm::MarkOnLight : LogoForm::MarkOnDark, m);
            x += s + 18;
        }
        return;
    }
    struct Form {
        std::string_view word;
        Color tile;
        float side;
        std::optional<LogoForm> form;  // none: the mono mark
    };
    const Form forms[] = {{"mark-dark", Color::hex(0x161616), 96, LogoForm::MarkOnDark},
                          {"mark-light", Color::hex(0xE5E5E5), 96, LogoForm::MarkOnLight},
                          {"small-dark", Color::hex(0x161616), 24, LogoForm::SmallMarkOnDark},
                          {"small-light", Color::hex(0xE5E5E5), 24, LogoForm::SmallMarkOnLight},
                          {"plate", p.bg, 96, LogoForm::PlateDark},
                          {"mono", p.bg, 96, std::nullopt}};
    // The first entry is the fallback when no word matches. The loop keeps the last match, and the
    // words are distinct.
    const Form* f = &forms[0];
    for (const Form& candidate : forms)
        if (candidate.word == n.variant) f = &candidate;
    painter.fill_rect(r, 12, Paint::solid(hc ? theme.window : f->tile));
    const Rect m = centred(r, f->side, f->side);
    // A form without a LogoForm draws the app mark in text_primary. The others draw their logo, or
    // in high contrast the mark in window_text.
    if (!f->form) painter.app_mark(m, p.text_primary);
    else if (hc) painter.app_mark(m, theme.window_text);
    else painter.logo(*f->form, m);
}

}  // namespace logo_form

namespace figure {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    // A 160 square with no UIA node. Its variant stays empty until set_variant runs, and an empty
    // variant paints the figure across the whole node.
    const std::uint32_t node = foundations::append_sized_node(tree, parent, "figure", 160, 160);
    tree.at(node).layout.max_width_fraction = 1.0f;
    tree.at(node).no_uia = true;
    return node;
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    Node& n = tree.at(node);
    // Unknown words become "dark". Every call fixes the size at 400 × 220, so the empty-variant
    // path only happens before any variant is set.
    n.variant = word == "light" || word == "high-contrast" ? word : std::string_view("dark");
    n.layout.width = SizeSpec::fixed(400);
    n.layout.height = SizeSpec::fixed(220);
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Rect r = n.rect;
    const bool hc = look::high_contrast(theme);
    if (n.variant.empty()) {
        const Palette& p = theme.palette;
        painter.figure(r, 2 * r.w, p.glow_hot, number_or(p.glow_alpha, 1.0f), hc);
        return;
    }
    const bool light = n.variant == "light";
    const Color tile = hc     ? theme.window
        : light               ? Color::hex(0xE5E5E5)
        : n.variant == "dark" ? Color::hex(0x161616)
                              : Color::hex(0x000000);
    painter.fill_rect(r, 12, Paint::solid(tile));
    painter.push_clip(r);
    // The palette follows the variant rather than the current theme, so the light tile shows
    // light-palette glow even under a dark theme.
    const Palette& p = light ? palette::light() : palette::dark();
    // A 160 square centred across the tile, 24 px below its top and clipped to it. It is drawn in
    // high-contrast form when either the theme or the variant calls for it.
    painter.figure({r.x + (r.w - 160) / 2, r.y + 24, 160, 160}, r.w, p.glow_hot, number_or(p.glow_alpha, 1.0f),
                   hc || n.variant == "high-contrast");
    painter.pop_clip();
}

}  // namespace figure

}  // namespace ft::ds
