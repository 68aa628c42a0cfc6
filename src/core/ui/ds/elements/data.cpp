/*
 * Builds, fills and paints two data elements. The note line is a row whose first child is its
 * text; set_variant swaps in a sample message and may append a link or a small button after it,
 * and paint draws that text in the tone the variant picks before painting each child. The usage
 * bar is built once with placeholder parts, then fill copies one catalogue sample's tone, value
 * and texts onto the nodes found by tag; paint reads the bar's variant and value and draws the
 * track, fill and texts it finds under the bar.
 */
#include "core/ui/ds/elements/data.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"
#include "plat/panic.h"

namespace ft::ds {

namespace {

using parts::fit_text;
using parts::key;

// A child with no tag or content, used for fixed gaps and for pushing siblings apart.
Node spacer(SizeSpec w, SizeSpec h) { return parts::sized({}, w, h); }

// A full-width row whose children wrap onto further lines when they do not fit.
Node wrapping_row(float gap) {
    Node n = parts::sized({}, SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    n.layout.wrap = true;
    n.layout.gap = gap;
    return n;
}

}  // namespace

// ---- note line -----------------------------------------------------------------------------------

namespace note_line {

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node l = parts::sized("note-line", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    l.layout.gap = 12;
    l.layout.padding = {0, 16, 0, 16};
    l.layout.align = Align::Center;
    const std::uint32_t line = tree.push_node(parent, std::move(l));
    Node t = fit_text("note", text::Style::custom(120, 140, 400));
    // Placeholder text until set_text or set_variant replaces it.
    t.text = key("options.updates.version.body", {TextArg::text("version", "1.1.8")});
    tree.push_node(line, std::move(t));
    return line;
}

void set_text(Tree& tree, std::uint32_t line, NodeText text) {
    const Node& l = tree.at(line);
    if (l.children.empty()) panic("a note line without its text");
    tree.at(l.children.front()).text = std::move(text);
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    // Every size message pairs a used amount with the same fixed limit.
    const auto sizes = [](std::uint64_t used) {
        return std::vector<TextArg>{TextArg::size("used", used), TextArg::size("limit", 524'288'000)};
    };
    if (word == "with-link") {
        set_text(tree, node, key("history.size.limit.label", sizes(110'100'480)));
        add_link_button(tree, node, key("history.size.options.label"));
    } else if (word == "over-limit") {
        set_text(tree, node, key("history.size.over.label", sizes(536'870'912)));
        // Paint reads "over" to draw the text in the primary tone instead of the secondary one.
        tree.at(node).variant = "over";
        // Restyles the first child, the text node that set_text has just written.
        tree.at(tree.at(node).children.front()).layout.text_style = text::Style::custom(120, 140, 500);
        add_link_button(tree, node, key("history.size.options.label"));
    } else if (word == "with-copy") {
        set_text(tree, node, key("help.about.debug.label"));
        tree.at(node).layout.gap = 10;
        BuildProps props;
        props.label = key("help.about.copy.label");
        props.name_key = "help.about.debug_copy.name";
        props.icon = "copy";
        // The button is pushed after the text, so it follows it in the row.
        button::add(tree, node, props, "btn-small");
    }
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& l = tree.at(node);
    if (l.children.empty()) panic("a note line without its text");
    const Color ink = look::high_contrast(theme) ? theme.window_text
        : l.variant == "over"                    ? theme.palette.text_primary
                                                 : theme.palette.text_secondary;
    paint::node_text(painter, tree, l.children.front(), ink, 0);
    // Each child then goes through the generic painter, which draws the link or button that
    // set_variant appended.
    for (std::uint32_t c : l.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace note_line

// ---- usage bar -----------------------------------------------------------------------------------

namespace usage_bar {

namespace {

constexpr std::uint64_t sample_total = 1'048'576'000;
constexpr std::uint64_t sample_limit = 524'288'000;

// One catalogue entry: the word it answers to, the bar's variant, the used amount, the percent
// (none when the limit is off) and the record count.
struct Sample {
    std::string_view word, variant;
    std::uint64_t used;
    std::optional<std::int64_t> percent;
    std::int64_t records;
};

constexpr Sample samples[] = {
    {"normal", "", 110'100'480, 21, 128'406},
    {"over", "over", 536'870'912, 102, 673'880},
    {"warning", "warning", 471'859'200, 90, 561'204},
    {"limit-off", "off", 110'100'480, std::nullopt, 128'406},
    {"unavailable", "unavailable", 220'200'960, 42, 97'212},
    {"drive-free", "", 110'100'480, 21, 128'406},
};

// Without a percent the text names only the used amount; otherwise used, the sample limit and the
// percent.
NodeText value_text(std::uint64_t used, std::optional<std::int64_t> percent) {
    if (!percent) return key("options.storage.usage_off.label", {TextArg::size("used", used)});
    return key(
        "options.storage.usage_value.label",
        {TextArg::size("used", used), TextArg::size("limit", sample_limit), TextArg::integer("percent", *percent)});
}

// Sets the note layout's width and alignment while it is drawn and puts them back after, so the
// record pass and the drawing pass (and other trees sharing the cached layout) see the same one.
class SizedNote {
public:
    SizedNote(const text::TextLayout& layout, float width, dwrite::TextAlignment alignment)
        : layout_(layout.dwrite_layout.get()) {
        // A layout with no DirectWrite object is left untouched by both constructor and
        // destructor.
        if (!layout_) return;
        // Read before changing, so the destructor restores exactly these values.
        width_ = layout_->GetMaxWidth();
        alignment_ = layout_->GetTextAlignment();
        // Failures leave the layout as it was; it is drawn as it then stands.
        (void)layout_->SetMaxWidth(width);
        (void)layout_->SetTextAlignment(alignment);
    }
    ~SizedNote() {
        if (!layout_) return;
        (void)layout_->SetMaxWidth(width_);
        (void)layout_->SetTextAlignment(alignment_);
    }
    SizedNote(const SizedNote&) = delete;
    SizedNote& operator=(const SizedNote&) = delete;

private:
    dwrite::TextLayout* layout_ = nullptr;
    float width_ = 0;
    dwrite::TextAlignment alignment_ = dwrite::TextAlignment::Leading;
};

// A node without a text of its own still gets a layout (of nothing) when it has alternatives.
bool has_text(const Node& n) { return !std::holds_alternative<NodeText::None>(n.text.value); }

}  // namespace

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node b = parts::sized("usage-bar", SizeSpec::fixed(300), SizeSpec::fit(), Direction::Column);
    // The fixed width scales with the display, and the fraction caps it at the parent's width.
    b.layout.fixed_scales = true;
    b.layout.max_width_fraction = 1.0f;
    const std::uint32_t bar = tree.push_node(parent, std::move(b));

    const std::uint32_t top = tree.push_node(bar, wrapping_row(12));
    Node title = fit_text("usage-top", text::Style::custom(120, 100, 400));
    title.text = key("options.storage.usage.title");
    tree.push_node(top, std::move(title));
    // The fill spacer takes the room between title and value, pushing the value to the row's end.
    tree.push_node(top, spacer(SizeSpec::fill(), SizeSpec::fixed(1)));
    Node value = fit_text("usage-val", text::Style::custom(120, 100, 500));
    // Sized for its widest text, so that the value never moves the line when it changes.
    value.texts = {key("options.storage.usage_value.label",
                       {TextArg::size("used", sample_total), TextArg::size("limit", sample_total),
                        TextArg::integer("percent", 100)}),
                   key("options.storage.usage_off.label", {TextArg::size("used", sample_total)})};
    tree.push_node(top, std::move(value));

    // One-wide spacers 8 tall keep the track 8 clear of the rows above and below it.
    tree.push_node(bar, spacer(SizeSpec::fixed(1), SizeSpec::fixed(8)));
    Node track = spacer(SizeSpec::fill(), SizeSpec::fixed(8));
    track.tag = "track";
    tree.push_node(bar, std::move(track));
    tree.push_node(bar, spacer(SizeSpec::fixed(1), SizeSpec::fixed(8)));

    Node bottom = wrapping_row(12);
    bottom.layout.line_gap = 4;
    const std::uint32_t under = tree.push_node(bar, std::move(bottom));
    tree.push_node(under, fit_text("usage-sub", text::Style::custom(120, 100, 400)));
    Node note = fit_text("usage-note", text::Style::custom(120, 140, 400));
    note.layout.width = SizeSpec::fill();
    note.layout.break_fraction = 0.5f;
    note.layout.wrap_text = true;
    // fill picks these by index: the first for "unavailable", the second for "drive-free".
    note.texts = {key("options.storage.usage_unavailable.label"),
                  key("options.storage.drive_free.body", {TextArg::size("free", 442'381'631'488)})};
    tree.push_node(under, std::move(note));

    // A fresh bar already shows the "normal" sample's value and texts.
    fill(tree, bar, "normal");
    return bar;
}

void fill(Tree& tree, std::uint32_t node, std::string_view word) {
    const Sample* s = &samples[0];
    // An unknown word keeps the first entry; the words are distinct, so at most one entry matches.
    for (const Sample& c : samples)
        if (c.word == word) s = &c;
    const bool unavailable = s->word == "unavailable";
    const bool drive_free = s->word == "drive-free";

    Node& b = tree.at(node);
    b.variant = s->variant;
    // The percent becomes a fraction capped at 1 but not floored: 21 gives 0.21, 102 gives 1.0,
    // and no percent gives 0.
    b.value = s->percent ? std::min(static_cast<float>(*s->percent) / 100.0f, 1.0f) : 0.0f;
    if (unavailable) {
        // The records line is unlinked from its row and loses its parent; a later fill with
        // another word does not put it back.
        if (const auto sub = tree.find_descendant(node, "usage-sub")) {
            if (const auto parent = tree.at(*sub).parent) {
                std::vector<std::uint32_t>& kids = tree.at(*parent).children;
                kids.erase(std::remove(kids.begin(), kids.end(), *sub), kids.end());
            }
            tree.at(*sub).parent.reset();
        }
    }
    const NodeText value = value_text(s->used, s->percent);
    // Every fill rewrites each text, so nothing from the previous sample's texts remains.
    for (std::uint32_t d : tree.descendants(node)) {
        Node& n = tree.at(d);
        if (n.tag == "usage-val") {
            n.text = value;
        } else if (n.tag == "usage-sub") {
            n.text = key("options.storage.usage_records.label", {TextArg::integer("count", s->records)});
        } else if (n.tag == "usage-note") {
            // The note stays empty unless the word picks one of its alternatives; "drive-free"
            // also marks it "free" for a secondary tone.
            n.text = {};
            if (unavailable && !n.texts.empty()) n.text = n.texts[0];
            if (drive_free && n.texts.size() > 1) {
                n.text = n.texts[1];
                n.variant = "free";
            }
        }
    }
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) { fill(tree, node, word); }

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& b = tree.at(node);
    const Palette& p = theme.palette;
    const bool hc = look::high_contrast(theme);
    const bool light = look::light(theme);
    const bool unavailable = b.variant == "unavailable";

    // The default fill is a gradient from glow to accent; over and warning replace it with a solid
    // colour, and high contrast replaces every tone.
    Paint fill = Paint::linear_angle(90, {{p.glow_ember, 0}, {p.accent, 1}});
    Color value_ink = p.text_primary;
    if (b.variant == "over") {
        fill = Paint::solid(p.danger);
        value_ink = Color::hex(light ? 0xB42328 : 0xF26B6F);
    } else if (b.variant == "warning") {
        fill = Paint::solid(p.warning);
        value_ink = light ? look::warning_text_light : p.warning;
    }
    if (hc) {
        fill = Paint::solid(theme.highlight);
        value_ink = theme.window_text;
    }
    const Color secondary = hc ? theme.window_text : p.text_secondary;

    const std::vector<std::uint32_t> all = tree.descendants(node);
    for (std::size_t i = 1; i < all.size(); ++i) {
        const std::uint32_t d = all[i];
        const Node& n = tree.at(d);
        if (n.tag == "track") {
            const Rect& t = n.rect;
            if (hc) {
                painter.fill_rect(t, 4, Paint::solid(theme.button_face));
                painter.stroke_rect(t, 4, 1, Paint::solid(theme.window_text));
            } else {
                painter.fill_rect(t, 4, Paint::solid(p.slider_track));
            }
            // Not clamped: the track's mask keeps a value above 1 inside it; 0, below 0 and NaN
            // draw no fill.
            if (!unavailable && b.value > 0) {
                // The fill is clipped to the track's rounded rectangle and spans the track width
                // times the value: a 300-wide track at 0.21 fills 63.
                painter.push_layer({MaskKind::Rectangle, t, 4}, 1.0f);
                painter.fill_rect({t.x, t.y, t.w * b.value, t.h}, 4, fill);
                painter.pop_layer();
            }
        } else if (n.tag == "usage-top") {
            paint::node_text(painter, tree, d, secondary, 0);
        } else if (n.tag == "usage-val") {
            // An unavailable bar shows no value and no records line, only the title, the track and
            // the note.
            if (!unavailable && has_text(n)) paint::node_text(painter, tree, d, value_ink, 0);
        } else if (n.tag == "usage-sub") {
            if (!unavailable) paint::node_text(painter, tree, d, secondary, 0);
        } else if (n.tag == "usage-note" && n.text_layout && has_text(n)) {
            const Color ink = hc ? theme.window_text : n.variant == "free" ? p.text_secondary : p.text_primary;
            // For drawing, the note takes its node's current width (at least 1), leading-aligned
            // when unavailable and trailing-aligned otherwise; SizedNote restores both once the
            // text call returns.
            const SizedNote sized(*n.text_layout, std::max(n.rect.w, 1.0f),
                                  unavailable ? dwrite::TextAlignment::Leading : dwrite::TextAlignment::Trailing);
            paint::text(painter, *n.text_layout, n.layout_rect.x + n.layout.padding.left,
                        n.layout_rect.y + n.layout.padding.top, ink);
        }
    }
}

}  // namespace usage_bar

}  // namespace ft::ds
