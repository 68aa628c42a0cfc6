/*
 * Builds and paints three feedback elements that share one rebuild pattern. Each add pushes a
 * tagged node and hands it to fill or add_alternatives, which detach the old children, reset the
 * node's layout and push fresh children, so set_variant can refill the same node in place. An
 * inline message is an icon box plus a text, moved into a keyed main row when a link or dismiss
 * button joins it. A banner is an icon, a title and an optional small action button, and a slot
 * stacks alternatives and shows one chosen by index. Each paint finds children by tag, draws icons
 * and texts in tone colours, then paints every child so buttons draw themselves.
 */
#include "core/ui/ds/elements/feedback.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds {

namespace {

// fill writes these tags and paint searches for them. main_row_key is the id of the row holding
// the text and its buttons, and paint matches it through the node's key.
constexpr std::string_view icon_tag = "i";
constexpr std::string_view text_tag = "txt";
constexpr std::string_view main_row_key = "imsg-main";

// The small text of feedback elements: 12 px, drawn raised to 13 px.
text::Style small_text() { return text::Style::custom(120, 140, 400); }

using parts::key;

// True only when the text holds no value. select then falls back to a descendant's text.
bool is_none(const NodeText& t) { return std::holds_alternative<NodeText::None>(t.value); }

// Empties the child list: the earlier children stay in the node table, detached.
void detach_children(Tree& tree, std::uint32_t node) {
    // Only the parent links are reset. The detached nodes keep their own children and stay in the
    // tree's table.
    for (std::uint32_t c : tree.at(node).children) tree.at(c).parent.reset();
    tree.at(node).children.clear();
}

Node fixed_box(std::string_view tag, float w, float h) { return parts::fixed_box(tag, w, h, true); }

// Any unknown word falls to Info. tone_word maps each tone back to the word that selects it, so a
// variant written by fill reads back as the same tone.
Tone tone_of(std::string_view word) {
    if (word == "success") return Tone::Success;
    if (word == "warning") return Tone::Warning;
    if (word == "error") return Tone::Error;
    if (word == "neutral") return Tone::Neutral;
    return Tone::Info;
}

// Sample names shown in the specimens.
constexpr std::string_view sample_settings_file = "settings-2026-03-14.json";
constexpr std::string_view sample_export_file = "history-export.csv";
constexpr std::string_view sample_folder = "D:\\Archive\\History";

}  // namespace

// Inverse of tone_of. The trailing return covers a value outside the listed tones.
std::string_view tone_word(Tone tone) {
    switch (tone) {
    case Tone::Info: return "info";
    case Tone::Success: return "success";
    case Tone::Warning: return "warning";
    case Tone::Error: return "error";
    case Tone::Neutral: return "neutral";
    }
    return "info";
}

// Sets min_height to zero and padding to one on each side, so the link fits a line of text, and
// gives it a 24 by 14 hit size.
std::uint32_t add_link_button(Tree& tree, std::uint32_t parent, NodeText label) {
    BuildProps props;
    props.label = std::move(label);
    const std::uint32_t b = button::add(tree, parent, props, "btn-link");
    LayoutStyle& s = tree.at(b).layout;
    s.min_height = 0;
    s.padding = {0, 1, 0, 1};
    s.hit_size = std::array<float, 2>{24, 14};
    return b;
}

// ---- inline message ------------------------------------------------------------------------------

namespace inline_message {

// Icon variant per tone, given to the 16 px icon in fill.
std::string_view icon_of(Tone tone) {
    switch (tone) {
    case Tone::Info: return "info";
    case Tone::Success: return "check-circle";
    case Tone::Warning: return "alert";
    case Tone::Error: return "x-circle";
    case Tone::Neutral: return "power";
    }
    return "info";
}

// The width value is always 0, so only the width kind matters. fill reads it back to choose
// between a fit layout and a wrapping one.
std::uint32_t add(Tree& tree, std::uint32_t parent, Tone tone, NodeText text, std::optional<NodeText> link,
                  bool dismissible, SizeKind width) {
    Node m;
    m.tag = "inline-message";
    m.layout.width = SizeSpec{width, 0};
    m.layout.height = SizeSpec::fit();
    const std::uint32_t node = tree.push_node(parent, std::move(m));
    fill(tree, node, tone, std::move(text), std::move(link), dismissible);
    return node;
}

void fill(Tree& tree, std::uint32_t node, Tone tone, NodeText text, std::optional<NodeText> link, bool dismissible) {
    detach_children(tree, node);
    Node& m = tree.at(node);
    m.variant = tone_word(tone);
    // A Fit-width message never wraps and sets no minimum widths. Any other width kind wraps its
    // lines and centres them.
    const bool fit = m.layout.width.kind == SizeKind::Fit;
    LayoutStyle& s = m.layout;
    s.direction = Direction::Row;
    s.gap = 8;
    s.line_gap = 8;
    s.align = Align::Start;
    s.wrap = !fit;
    s.center_lines = true;
    s.height = SizeSpec::fit();

    // The 16 px icon sits centred in an untagged 16 by 16.8 stack box. paint reaches the icon
    // through that box by checking for an untagged child whose first child is the icon.
    Node box = fixed_box({}, 16, 16.8f);
    box.layout.direction = Direction::Stack;
    box.layout.align = Align::Center;
    const std::uint32_t b = tree.push_node(node, std::move(box));
    Node icon = fixed_box(icon_tag, 16, 16);
    icon.variant = icon_of(tone);
    tree.push_node(b, std::move(icon));

    Node t;
    t.tag = text_tag;
    t.text = std::move(text);
    t.layout.width = fit ? SizeSpec::fit() : SizeSpec::fill();
    t.layout.height = SizeSpec::fit();
    t.layout.text_style = small_text();
    t.layout.wrap_text = true;

    // Applies only in wrapping layouts: a 130 px minimum width that scales and is capped. It goes
    // to the text alone, or to the main row when there is one.
    const auto with_room = [fit](LayoutStyle& l) {
        if (fit) return;
        l.min_width = 130;
        l.min_width_scales = true;
        l.min_width_capped = true;
    };
    // A plain message puts the text straight under the node. A link or a dismiss button moves the
    // text into the main row, so it and those buttons wrap as one group.
    if (!link && !dismissible) {
        with_room(t.layout);
        tree.push_node(node, std::move(t));
        return;
    }

    Node row = Node{}.with_id(main_row_key);
    row.layout.direction = Direction::Row;
    row.layout.width = fit ? SizeSpec::fit() : SizeSpec::fill();
    row.layout.height = SizeSpec::fit();
    row.layout.gap = 8;
    row.layout.line_gap = 4;
    row.layout.align = Align::Center;
    row.layout.wrap = !fit;
    with_room(row.layout);
    const std::uint32_t r = tree.push_node(node, std::move(row));

    // Four px of right padding separates the text from the link that follows it.
    if (link) t.layout.padding.right = 4;
    if (!fit) {
        // The row flow measures the text at its natural width first, so a link that fits beside
        // a short text stays on its line and a long text pushes it under.
        t.layout.break_natural = true;
        t.layout.fill_natural_cap = true;
    }
    tree.push_node(r, std::move(t));
    if (link) add_link_button(tree, r, std::move(*link));
    // The dismiss button is a 28 px icon button inside a holder that is 16.8 px tall, the same
    // height as the icon box, which centres the button.
    if (dismissible) {
        Node holder;
        holder.layout.direction = Direction::Row;
        holder.layout.width = SizeSpec::fit();
        holder.layout.height = SizeSpec::fixed(16.8f);
        holder.layout.fixed_scales = true;
        holder.layout.align = Align::Center;
        const std::uint32_t h = tree.push_node(r, std::move(holder));
        BuildProps props;
        props.icon = "x";
        props.name_key = "common.action.dismiss.name";
        const std::uint32_t x = button::add(tree, h, props, "btn-icon");
        LayoutStyle& l = tree.at(x).layout;
        l.width = SizeSpec::fixed(28);
        l.height = SizeSpec::fixed(28);
        l.fixed_scales = false;
        l.fixed_scales_half = true;
        l.min_height = 0;
    }
}

// Default specimen: a fit-width success message with no link and no dismiss button.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    return add(tree, parent, Tone::Success,
               key("options.backup.import_done.body", {TextArg::text("file", std::string(sample_settings_file))}),
               std::nullopt, false, SizeKind::Fit);
}

// The result of set_state_variant is ignored. Each known word refills the node with a full-width
// message; an unknown word keeps the current children.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    const auto file = [](std::string_view f) { return TextArg::text("file", std::string(f)); };
    if (word == "success") {
        fill(tree, node, Tone::Success, key("options.backup.import_done.body", {file(sample_settings_file)}),
             std::nullopt, false);
    } else if (word == "success-with-link") {
        fill(tree, node, Tone::Success, key("options.backup.export_done.body", {file(sample_settings_file)}),
             key("common.action.show_in_folder.label"), false);
    } else if (word == "dismissible") {
        fill(tree, node, Tone::Success,
             key("history.export.done.body", {TextArg::integer("count", 14), file(sample_export_file)}),
             key("common.action.show_in_folder.label"), true);
    } else if (word == "error") {
        fill(tree, node, Tone::Error, key("common.error.save_failed.body"), std::nullopt, false);
    } else if (word == "warning-with-link") {
        fill(tree, node, Tone::Warning, key("options.notify.blocked.title"), key("options.notify.open_settings.label"),
             false);
    }
}

// Text uses window text in high contrast, otherwise the primary text colour. Outside high
// contrast, error, warning and success tint the icon, and info and neutral leave it in the text
// colour.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    const Palette& p = theme.palette;
    const bool hc = look::high_contrast(theme);
    Color text = hc ? theme.window_text : p.text_primary;
    Color icon = text;
    if (!hc) {
        if (n.variant == "error") icon = p.danger;
        else if (n.variant == "warning") icon = p.warning;
        else if (n.variant == "success") icon = look::light(theme) ? Color::hex(0x1E7A38) : p.success;
    }

    const auto is_main = [&](const Node& c) { return c.key && *c.key == main_row_key; };
    // The first text found, either as a direct child or inside the main row. node_icon lines the
    // icon up against it, or against the icon itself when there is none.
    std::optional<std::uint32_t> text_node;
    for (std::uint32_t c : n.children) {
        const Node& cn = tree.at(c);
        if (cn.tag == text_tag) text_node = c;
        else if (is_main(cn))
            for (std::uint32_t g : cn.children)
                if (tree.at(g).tag == text_tag) {
                    text_node = g;
                    break;
                }
        if (text_node) break;
    }
    const auto draw_icon = [&](std::uint32_t i) {
        paint::node_icon(painter, tree, i, text_node.has_value(), text_node.value_or(i), icon);
    };

    // Icons and texts are drawn directly here. The final loop paints every child, which draws the
    // link and dismiss buttons.
    for (std::uint32_t c : n.children) {
        const Node& cn = tree.at(c);
        if (cn.tag == icon_tag) {
            draw_icon(c);
        } else if (cn.tag == text_tag) {
            paint::node_text(painter, tree, c, text, 0);
        } else if (is_main(cn)) {
            for (std::uint32_t g : cn.children)
                if (tree.at(g).tag == text_tag) paint::node_text(painter, tree, g, text, 0);
        } else if (cn.tag.empty() && !cn.children.empty() && tree.at(cn.children.front()).tag == icon_tag) {
            draw_icon(cn.children.front());
        }
    }
    for (std::uint32_t c : n.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
}

}  // namespace inline_message

// ---- banner --------------------------------------------------------------------------------------

namespace banner {

// The 640 is the width for the Fixed kind; slot passes Fill with the same value.
std::uint32_t add(Tree& tree, std::uint32_t parent, Tone tone, std::string_view icon, NodeText title,
                  std::optional<NodeText> action, SizeKind width) {
    Node b;
    b.tag = "banner";
    b.layout.width = SizeSpec{width, 640};
    b.layout.height = SizeSpec::fit();
    const std::uint32_t node = tree.push_node(parent, std::move(b));
    fill(tree, node, tone, icon, std::move(title), std::move(action));
    return node;
}

void fill(Tree& tree, std::uint32_t node, Tone tone, std::string_view icon, NodeText title,
          std::optional<NodeText> action) {
    detach_children(tree, node);
    Node& b = tree.at(node);
    b.variant = tone_word(tone);
    LayoutStyle& s = b.layout;
    s.direction = Direction::Row;
    // Padding is 13 vertical and 15 horizontal, with a 12 px gap. The row wraps and centres its
    // lines, so an action that doesn't fit moves under the title.
    s.padding = {13, 15, 13, 15};
    s.gap = 12;
    s.align = Align::Center;
    s.wrap = true;
    s.center_lines = true;
    s.height = SizeSpec::fit();

    Node i = fixed_box(icon_tag, 18, 18);
    i.variant = icon;
    tree.push_node(node, std::move(i));

    Node t;
    t.tag = text_tag;
    t.text = std::move(title);
    t.layout.width = SizeSpec::fill();
    t.layout.height = SizeSpec::fit();
    // Never narrower than 200 px (growing with the text) nor than half the room: what does not
    // fit beside the title goes to the next line.
    t.layout.min_width = 200;
    t.layout.min_width_scales = true;
    t.layout.break_min_width = 200;
    t.layout.break_fraction = 0.5f;
    // max_width_fraction 1.0 lets the title grow to the full row width.
    t.layout.max_width_fraction = 1.0f;
    t.layout.text_style = text::Style::custom(130, 140, 500);
    t.layout.wrap_text = true;
    tree.push_node(node, std::move(t));

    if (action) {
        BuildProps props;
        props.label = std::move(*action);
        const std::uint32_t a = button::add(tree, node, props, "btn-small");
        // indent_to_previous is set on the action button, so a wrapped action is indented to the
        // previous child's position rather than the row start.
        tree.at(a).layout.indent_to_previous = true;
    }
}

// In high contrast, button face and button text cover every role. Otherwise the fill blends the
// tone into the page background: each channel is round(tone·a + bg·b), clamped to 0 to 255.
// Example for Info: a tone channel of 200 and a background of 20 give round(20 + 18) = 38.
Colours colours_of(std::string_view word, const Theme& theme) {
    if (look::high_contrast(theme)) return {theme.button_face, theme.button_text, theme.button_text, theme.button_text};
    const Palette& p = theme.palette;
    const bool light = look::light(theme);
    const auto mix = [&](Color tone, float a, float b) {
        const auto channel = [&](std::uint8_t t, std::uint8_t g) {
            const float v = std::round(float(t) * a + float(g) * b);
            return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        };
        return Color{1.0f, channel(tone.r, p.bg.r), channel(tone.g, p.bg.g), channel(tone.b, p.bg.b)};
    };
    switch (tone_of(word)) {
    case Tone::Info:
        return {mix(p.info, 0.10f, 0.90f), Color::hex(0x0078D4, 0.35f), Color::hex(light ? 0x0067B8 : 0x4BA3F0),
                p.text_primary};
    case Tone::Success:
        return {mix(p.success, 0.09f, 0.91f), Color::hex(0x2FA84F, 0.35f), light ? Color::hex(0x1F7A38) : p.success,
                p.text_primary};
    case Tone::Warning:
        return {mix(p.warning, 0.09f, 0.91f), Color::hex(0xF5A524, 0.35f), light ? Color::hex(0xA86500) : p.warning,
                p.text_primary};
    // Error uses the palette's danger colour for the icon in both light and dark themes; the tones
    // above pick a darker fixed colour in light themes.
    case Tone::Error: return {mix(p.danger, 0.09f, 0.91f), Color::hex(0xE5484D, 0.35f), p.danger, p.text_primary};
    case Tone::Neutral: return {p.card_right, p.border_main, p.text_secondary, p.text_primary};
    }
    // Reached only for a tone outside the switch.
    return {};
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    return add(tree, parent, Tone::Info, "info", key("options.status.off.body"), std::nullopt, SizeKind::Fixed);
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    if (word == "info") {
        fill(tree, node, Tone::Info, "info", key("options.status.off.body"), std::nullopt);
    } else if (word == "info-action") {
        fill(tree, node, Tone::Info, "info", key("options.status.off.body"), key("tray.menu.turn_on.label"));
    } else if (word == "success") {
        // The counts are resolved in the current language now and passed on as texts.
        std::string folders = i18n::resolve_text(key("tracked.status.folders.label", {TextArg::integer("count", 4)}));
        std::string drives = i18n::resolve_text(key("tracked.status.drives.label", {TextArg::integer("count", 2)}));
        fill(tree, node, Tone::Success, "check-circle",
             key("common.tracking.some.body",
                 {TextArg::text("folders", std::move(folders)), TextArg::text("drives", std::move(drives))}),
             std::nullopt);
    } else if (word == "warning") {
        fill(tree, node, Tone::Warning, "alert", key("tracked.banner.no_folders.title"),
             key("tracked.banner.choose_folders.label"));
    } else if (word == "error") {
        fill(tree, node, Tone::Error, "x-circle", key("common.settings.read_only.body"), std::nullopt);
    } else if (word == "error-plain") {
        fill(tree, node, Tone::Error, "x-circle", key("options.status.start_failed.body"), std::nullopt);
    } else if (word == "not-running") {
        fill(tree, node, Tone::Neutral, "power", key("history.banner.monitoring_stopped.title"),
             key("history.banner.start_again.label"));
    }
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    // Colours come from the variant word that fill stored, painted with a radius-12 fill and a 1
    // px border.
    const Colours c = colours_of(n.variant, theme);
    painter.fill_rect(n.rect, 12, Paint::solid(c.fill));
    painter.stroke_rect(n.rect, 12, 1, Paint::solid(c.border));

    // The first title child, used by node_icon to line up the icon, as in the inline message.
    std::optional<std::uint32_t> title;
    for (std::uint32_t k : n.children)
        if (tree.at(k).tag == text_tag) {
            title = k;
            break;
        }
    for (std::uint32_t k : n.children) {
        const Node& kn = tree.at(k);
        if (kn.tag == icon_tag) paint::node_icon(painter, tree, k, title.has_value(), title.value_or(k), c.icon);
        else if (kn.tag == text_tag) paint::node_text(painter, tree, k, c.title, 0);
    }
    // Painting every child afterwards draws the action button.
    for (std::uint32_t k : n.children) paint::paint_node(painter, tree, k, theme, paint::current_scope());
}

}  // namespace banner

// ---- slot ----------------------------------------------------------------------------------------

namespace slot {

namespace {

// Builds one alternative under the slot by visiting its variant. Hints become small wrapping text
// nodes. Messages and banners take Fill width to span the slot, and messages are never
// dismissible. Blank is an empty fit node that takes no room of its own.
std::uint32_t add_alternative(Tree& tree, std::uint32_t slot, const SlotAlt& alt) {
    struct Make {
        Tree& tree;
        std::uint32_t slot;
        std::uint32_t operator()(const SlotAlt::Hint& h) const {
            Node n;
            n.tag = "hint";
            n.text = h.text;
            n.layout.width = SizeSpec::fit();
            n.layout.height = SizeSpec::fit();
            n.layout.text_style = small_text();
            n.layout.wrap_text = true;
            return tree.push_node(slot, std::move(n));
        }
        std::uint32_t operator()(const SlotAlt::InlineMessage& m) const {
            return inline_message::add(tree, slot, m.tone, m.text, m.link, false, SizeKind::Fill);
        }
        std::uint32_t operator()(const SlotAlt::Button& b) const {
            BuildProps props;
            props.label = b.label;
            return button::add(tree, slot, props, b.tag);
        }
        std::uint32_t operator()(const SlotAlt::Blank&) const {
            Node n;
            n.layout.width = SizeSpec::fit();
            n.layout.height = SizeSpec::fit();
            return tree.push_node(slot, std::move(n));
        }
        std::uint32_t operator()(const SlotAlt::Banner& b) const {
            return banner::add(tree, slot, b.tone, b.icon, b.title, b.action, SizeKind::Fill);
        }
    };
    return std::visit(Make{tree, slot}, alt.value);
}

Color quiet_text(const Theme& theme) {
    return look::high_contrast(theme) ? theme.window_text : theme.palette.text_secondary;
}

}  // namespace

// The slot stacks its alternatives, and the width kind and value are passed through to the layout.
std::uint32_t add(Tree& tree, std::uint32_t parent, const std::vector<SlotAlt>& alternatives, std::uint32_t selected,
                  SizeKind width, float width_value) {
    Node s;
    s.tag = "slot";
    s.layout.width = SizeSpec{width, width_value};
    s.layout.height = SizeSpec::fit();
    s.layout.direction = Direction::Stack;
    // Hidden alternatives count for the size, so switching never moves what lies below.
    s.layout.cover_alternatives = true;
    s.layout.text_style = small_text();
    s.layout.wrap_text = true;
    const std::uint32_t node = tree.push_node(parent, std::move(s));
    add_alternatives(tree, node, alternatives, selected, width, width_value);
    return node;
}

void add_alternatives(Tree& tree, std::uint32_t slot, const std::vector<SlotAlt>& alternatives, std::uint32_t selected,
                      SizeKind width, float width_value) {
    if (alternatives.empty()) {
        // Nothing to replace the shown alternatives with: keep them and only select.
        select(tree, slot, selected);
        return;
    }
    // Width and text style are rewritten on every refill, since a sample may bring a different
    // width.
    detach_children(tree, slot);
    LayoutStyle& s = tree.at(slot).layout;
    s.width = SizeSpec{width, width_value};
    s.text_style = small_text();
    s.wrap_text = true;
    for (const SlotAlt& alt : alternatives) add_alternative(tree, slot, alt);
    select(tree, slot, selected);
}

// Every child except index n is hidden, and n past the end hides all of them and leaves the slot's
// text empty. The slot takes the shown alternative's own text, or else that of its first txt or
// lbl descendant. value records n for paint.
void select(Tree& tree, std::uint32_t slot, std::uint32_t n) {
    const std::vector<std::uint32_t> children = tree.at(slot).children;
    for (std::size_t i = 0; i < children.size(); ++i) tree.at(children[i]).hidden = i != n;
    NodeText text;
    if (n < children.size()) {
        const std::uint32_t shown = children[n];
        if (!is_none(tree.at(shown).text)) {
            text = tree.at(shown).text;
        } else if (const auto t = tree.find_descendant(shown, text_tag)) {
            text = tree.at(*t).text;
        } else if (const auto l = tree.find_descendant(shown, "lbl")) {
            text = tree.at(*l).text;
        }
    }
    Node& s = tree.at(slot);
    s.value = static_cast<float>(n);
    s.text = std::move(text);
}

// Clears the list and releases its capacity once the alternatives have been built into the tree.
void drop_alternatives(std::vector<SlotAlt>& alternatives) {
    alternatives.clear();
    alternatives.shrink_to_fit();
}

// Unknown words, including default, get the retention hint plus the save-failed error. Only
// warning-link sets a fixed 320 px width. live and buttons leave selected at the value Sample
// starts with.
Sample sample_alternatives(std::string_view word) {
    const auto hint = [](std::string_view k) { return SlotAlt{SlotAlt::Hint{key(k)}}; };
    const auto message = [](Tone tone, NodeText text, std::optional<NodeText> link = std::nullopt) {
        return SlotAlt{SlotAlt::InlineMessage{tone, std::move(text), std::move(link)}};
    };
    const auto button = [](std::string_view k) { return SlotAlt{SlotAlt::Button{key(k), "btn-secondary"}}; };
    Sample s;
    if (word == "error") {
        s.alternatives = {hint("options.storage.retention.hint"),
                          message(Tone::Error, key("common.error.save_failed.body"))};
        s.selected = 1;
    } else if (word == "success") {
        s.alternatives = {
            hint("options.storage.folder.hint"),
            message(Tone::Success,
                    key("options.storage.moved.body", {TextArg::text("path", std::string(sample_folder))}))};
        s.selected = 1;
    } else if (word == "warning-link") {
        s.alternatives = {
            hint("options.notify.history_full.hint"),
            message(Tone::Warning, key("options.notify.blocked.title"), key("options.notify.open_settings.label"))};
        s.selected = 1;
        s.width = SizeKind::Fixed;
        s.width_value = 320;
    } else if (word == "live") {
        s.alternatives = {hint("options.storage.retention.hint"), hint("options.storage.forever.hint"),
                          message(Tone::Error, key("common.error.save_failed.body"))};
    } else if (word == "buttons") {
        s.alternatives = {button("lookup.open_folder.action.label"), button("tracked.banner.choose_folders.label"),
                          button("common.action.try_again.label"), SlotAlt{SlotAlt::Blank{}}};
    } else {
        s.alternatives = {hint("options.storage.retention.hint"),
                          message(Tone::Error, key("common.error.save_failed.body"))};
    }
    return s;
}

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Sample s = sample_alternatives("default");
    const std::uint32_t node = add(tree, parent, s.alternatives, s.selected, s.width, s.width_value);
    drop_alternatives(s.alternatives);
    return node;
}

// Unlike the other elements, an empty sample here would keep the old alternatives; every word
// yields at least two alternatives.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    (void)tree.set_state_variant(node, word);
    Sample s = sample_alternatives(word);
    add_alternatives(tree, node, s.alternatives, s.selected, s.width, s.width_value);
    drop_alternatives(s.alternatives);
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& n = tree.at(node);
    // A slot with no alternatives paints its own text in the quiet colour.
    if (n.children.empty()) {
        paint::node_text(painter, tree, node, quiet_text(theme), 0);
        return;
    }
    // Negative values and NaN show the first alternative; huge ones saturate past the last.
    const float v = n.value;
    // Example: 1.7 gives 1. Both -3 and NaN give 0, because !(v > 0) is true for each. An index
    // past the last child paints nothing.
    const std::uint32_t k = !(v > 0)                                         ? 0u
        : v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()) ? std::numeric_limits<std::uint32_t>::max()
                                                                             : static_cast<std::uint32_t>(v);
    if (k >= n.children.size()) return;
    const std::uint32_t a = n.children[k];
    const Node& an = tree.at(a);
    if (an.tag == "hint") {
        paint::node_text(painter, tree, a, quiet_text(theme), 0);
    } else if (const ElementSpec* spec = registry::find_spec(an.tag)) {
        spec->paint(painter, tree, a, theme);
    } else {
        for (std::uint32_t c : an.children) paint::paint_node(painter, tree, c, theme, paint::current_scope());
    }
}

}  // namespace slot

}  // namespace ft::ds
