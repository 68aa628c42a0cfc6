/*
 * Draws one-line text that does not fit by keeping its end: split_tail separates a path's last
 * part, a drive label or an extension, fit_with_ellipsis lays out head and tail so the head is cut
 * first, and draw_fitted_text draws a node's text whole when it fits and otherwise through a
 * per-thread cache of those fits. The cell builders make the table nodes this drawing serves. The
 * answer line stacks three alternative answers and shows only the one whose no_uia flag is clear,
 * which set_variant picks by word.
 */
#include "core/ui/ds/elements/data_b.h"

#include <bit>
#include <cmath>
#include <unordered_map>

#include "core/i18n/message.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/layout_math.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"
#include "core/ui/ds/element_spec.h"
#include "plat/panic.h"

namespace ft::data_b {

namespace {

struct FitKey {
    std::string text;
    // Floats are kept as bit patterns so that keys compare and hash exactly.
    std::uint32_t room = 0, height = 0, dpi_scale = 0;  // bit patterns
    text::Style style;
    std::uint64_t generation = 0;

    bool operator==(const FitKey& o) const {
        // Named styles compare by kind alone; custom styles must also match in full.
        const bool named_style =
            style.kind != text::Style::Kind::Custom && style.kind != text::Style::Kind::CustomExact;
        const bool same_style = style.kind == o.style.kind && (named_style || style == o.style);
        return text == o.text && room == o.room && height == o.height && dpi_scale == o.dpi_scale && same_style &&
            generation == o.generation;
    }
};

struct FitKeyHash {
    // Only the style kind enters the hash, so keys equal under the kind-only comparison still hash
    // equal.
    std::size_t operator()(const FitKey& k) const {
        std::size_t h = std::hash<std::string>{}(k.text);
        const auto mix = [&h](std::uint64_t v) {
            // A hash-combine step: the constant and the shifts spread each field into the running
            // value.
            h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        };
        mix(k.room);
        mix(k.height);
        mix(k.dpi_scale);
        mix(static_cast<std::uint64_t>(k.style.kind));
        mix(k.generation);
        return h;
    }
};

struct FitCache {
    std::unordered_map<FitKey, FitResult, FitKeyHash> map;
    // Set while a call uses the map, so that Borrow catches a nested use.
    bool borrowed = false;
};

FitCache& fit_cache() {
    // Each thread keeps its own cache, so no fit is shared across threads.
    thread_local FitCache cache;
    return cache;
}

// Borrows the thread's cache for one call; a nested use ends the process.
class Borrow {
public:
    explicit Borrow(FitCache& c) : c_(c) {
        if (c_.borrowed) panic("the fitted-text cache used re-entrantly");
        c_.borrowed = true;
    }
    // Clears the flag on every exit, the return after a failed fit included.
    ~Borrow() { c_.borrowed = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

private:
    FitCache& c_;
};

bool ends_with_drive_label(std::string_view t) {
    // Needs a character before the five-character label: "Backup (E:)" matches, " (E:)" alone does
    // not.
    if (t.size() < 6) return false;
    const std::string_view l = t.substr(t.size() - 5);
    return l[0] == ' ' && l[1] == '(' && l[2] >= 'A' && l[2] <= 'Z' && l[3] == ':' && l[4] == ')';
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

}  // namespace

std::pair<std::string_view, std::string_view> split_tail(std::string_view t) {
    // The first rule that applies wins: the last backslash splits "C:\Docs\report.txt" into
    // "C:\Docs\" and "report.txt"; else a drive label splits "Backup (E:)" into "Backup" and "
    // (E:)"; else the last dot, unless leading, splits "notes.txt" into "notes" and ".txt"; else
    // everything is head.
    if (const auto slash = t.rfind('\\'); slash != std::string_view::npos)
        return {t.substr(0, slash + 1), t.substr(slash + 1)};
    if (ends_with_drive_label(t)) return {t.substr(0, t.size() - 5), t.substr(t.size() - 5)};
    if (const auto dot = t.rfind('.'); dot != std::string_view::npos && dot != 0)
        return {t.substr(0, dot), t.substr(dot)};
    return {t, {}};
}

std::optional<FitResult> fit_with_ellipsis(std::string_view text, const text::Style& style, float room, float height) {
    layout::use_interface_language();
    const auto [head, tail] = split_tail(text);
    ds::Environment env;
    env.generation = text::language_generation();
    env.dpi = 96;
    env.text_scale = height / std::max(height, 1.0f);
    const auto lay = [&](std::string_view s) { return text::layout_styled(s, style, env, std::nullopt, false); };

    // These first layouts only measure the head's height; if either fails there is no result.
    auto probe_head = lay(head);
    auto probe_tail = lay(tail);
    if (!probe_head.ok() || !probe_tail.ok()) return std::nullopt;
    // The text scale at which the head is as tall as the node's text.
    env.text_scale = height / std::max(probe_head->height, 1.0f);
    auto head_layout = lay(head);
    auto tail_layout = lay(tail);
    if (!head_layout.ok() || !tail_layout.ok()) return std::nullopt;
    FitResult r{std::move(head_layout).value(), std::move(tail_layout).value(), 0};

    // NaN-ignoring, as everywhere in layout: a NaN room leaves no room rather than a NaN shift.
    const float remaining = layout::fmax_nan(room - layout::fmin_nan(room, r.tail_layout.width), 0.0f);
    const auto ellipsis = lay("\xE2\x80\xA6");
    // When the room the tail leaves is narrower than the ellipsis, the head is dropped: shift
    // stays 0, so only the tail is drawn, cut to the full room. An empty tail or a failed ellipsis
    // layout goes on below.
    if (ellipsis.ok() && !tail.empty() && remaining < ellipsis->width) {
        text::layout_for_width(r.tail_layout, room);  // only the tail, itself cut
        return r;
    }
    // The head is cut to the remaining room and the tail starts at that room or the head's width,
    // whichever is larger: room 200 with a 60-wide tail gives a shift of 140 and a tail laid out
    // to 60.
    const float w = text::layout_for_width(r.head_layout, remaining);
    r.shift = layout::fmax_nan(remaining, w);
    text::layout_for_width(r.tail_layout, room - r.shift);
    return r;
}

void draw_fitted_text(ds::Painter& painter, const ds::Tree& tree, std::uint32_t node, ds::Color color, float y) {
    const ds::Node& n = tree.at(node);
    if (!n.text_layout) return;
    layout::use_interface_language();
    const text::TextLayout& layout = *n.text_layout;
    const float room = n.layout_rect.w;
    const float x = n.layout_rect.x;
    // Half a pixel of tolerance keeps text that fits within rounding from being cut.
    if (layout.width <= room + 0.5f) {
        ds::paint::text(painter, layout, x, y, color);
        return;
    }
    FitCache& cache = fit_cache();
    Borrow borrow(cache);
    // Without a node style the key uses the same custom style that append_path_cell gives its
    // cells.
    FitKey key{i18n::resolve_text(n.text),
               bits(room),
               bits(layout.height),
               bits(layout.dpi_scale),
               n.layout.text_style.value_or(text::Style::custom(130, 130, 400)),
               text::language_generation()};
    auto it = cache.map.find(key);
    if (it == cache.map.end()) {
        auto fitted = fit_with_ellipsis(key.text, key.style, room, layout.height);
        // A failed fit is not cached, so it is tried again on every draw.
        if (!fitted) return;  // nothing to draw for a text that cannot be laid out
        // At the limit the whole map is dropped rather than single entries.
        if (cache.map.size() >= kFitCacheLimit) cache.map.clear();
        it = cache.map.emplace(std::move(key), std::move(*fitted)).first;
    }
    const FitResult& r = it->second;
    // The head is drawn only when the tail was shifted, so it had room.
    if (r.shift > 0) ds::paint::text(painter, r.head_layout, x, y, color);
    ds::paint::text(painter, r.tail_layout, x + r.shift, y, color);
}

std::uint32_t append_path_cell(ds::Tree& tree, std::uint32_t parent, std::string_view path, float max_width) {
    ds::Node n;
    n.tag = "c-path";
    n.text = ds::NodeText{ds::NodeText::Owned{std::string(path)}};
    n.role = ds::RoleOverride{static_cast<std::uint8_t>(ds::ControlType::Text), {}};
    n.layout.width = ds::SizeSpec::fit();
    n.layout.height = ds::SizeSpec::fit();
    // Fits its text up to max_width; wider text is cut when drawn, with a tooltip.
    n.layout.max_width = max_width;
    n.layout.text_style = text::Style::custom(130, 130, 400);
    n.layout.direction = ds::Direction::Row;
    n.layout.align = ds::Align::Start;
    n.tooltip_when_cut = true;
    return tree.push_node(parent, std::move(n));
}

std::uint32_t append_wide_cell(ds::Tree& tree, std::uint32_t parent) {
    ds::Node n;
    n.tag = "c-wide";
    n.layout.width = ds::SizeSpec::fill();
    n.layout.height = ds::SizeSpec::fit();
    n.layout.direction = ds::Direction::Row;
    n.layout.wrap = true;
    n.layout.gap = 10;
    n.layout.align = ds::Align::Center;
    n.layout.justify = ds::Justify::Start;
    return tree.push_node(parent, std::move(n));
}

void draw_path_cell(ds::Painter& painter, const ds::Tree& tree, std::uint32_t cell, ds::Color color) {
    const ds::Node& n = tree.at(cell);
    // The text starts at the cell's top padding rather than being centred.
    draw_fitted_text(painter, tree, cell, color, n.layout_rect.y + n.layout.padding.top);
}

namespace detail {
// Counts only the calling thread's cache.
std::size_t fit_cache_size() { return fit_cache().map.size(); }
}  // namespace detail

}  // namespace ft::data_b

namespace ft::ds::answer_line {

namespace {

constexpr std::string_view data_b_process = "Photo Importer.exe";

using parts::key;

std::uint32_t add_alternative(Tree& tree, std::uint32_t line, NodeText answer, bool error, bool shown) {
    Node a = parts::sized("alt", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    a.layout.gap = 8;
    a.layout.align = Align::Center;
    // A hidden alternative keeps its place but is left out of accessibility and skipped by paint.
    a.no_uia = !shown;
    const std::uint32_t alt = tree.push_node(line, std::move(a));
    if (error) {
        Node i = parts::fixed_box("ic-err", 20, 20, true);
        i.variant = "x-circle";
        tree.push_node(alt, std::move(i));
    }
    Node t = parts::fit_text("ans", text::Style::custom(200, 125, 600));
    t.text = std::move(answer);
    tree.push_node(alt, std::move(t));
    return alt;
}

}  // namespace

std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    Node l = parts::sized("answer-line", SizeSpec::fit(), SizeSpec::fit(), Direction::Stack);
    l.layout.align = Align::Start;
    const std::uint32_t line = tree.push_node(parent, std::move(l));
    add_alternative(tree, line,
                    key("lookup.answer.found.title", {TextArg::text("process", std::string(data_b_process))}), false,
                    true);
    add_alternative(tree, line, key("lookup.answer.no_record.title"), false, false);
    add_alternative(tree, line, key("history.results.error.title"), true, false);
    return line;
}

void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    // "found" picks the first alternative, "miss" the second and any other word the error one;
    // every other child is hidden.
    const std::size_t chosen = word == "found" ? 0 : word == "miss" ? 1 : 2;
    const std::vector<std::uint32_t> children = tree.at(node).children;
    for (std::size_t i = 0; i < children.size(); ++i) tree.at(children[i]).no_uia = i != chosen;
}

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const bool hc = look::high_contrast(theme);
    const Color danger = hc ? theme.window_text : theme.palette.danger;
    const Color ink = hc ? theme.window_text : theme.palette.text_primary;
    for (std::uint32_t a : tree.at(node).children) {
        const Node& alt = tree.at(a);
        if (alt.no_uia) continue;
        std::optional<std::uint32_t> answer;
        for (std::uint32_t c : alt.children)
            if (tree.at(c).tag == "ans") {
                answer = c;
                break;
            }
        for (std::uint32_t c : alt.children) {
            const Node& n = tree.at(c);
            if (n.tag == "ic-err" && !n.variant.empty()) {
                // The icon keeps its laid-out y unless its bottom passes the answer's top by more
                // than half a pixel.
                float y = n.rect.y;
                // Centred on the answer's first line only when it would reach into the text.
                if (answer && n.rect.y + n.rect.h > tree.at(*answer).rect.y + 0.5f)
                    y = paint::first_line_center(tree, *answer, n.rect.h, painter.scale);
                painter.icon(n.variant, {n.rect.x, y, n.rect.w, n.rect.h}, danger);
            } else if (n.tag == "ans") {
                paint::text_at(painter, tree, c, ink, n.layout_rect.x + n.layout.padding.left,
                               n.layout_rect.y + n.layout.padding.top);
            }
        }
    }
}

}  // namespace ft::ds::answer_line
