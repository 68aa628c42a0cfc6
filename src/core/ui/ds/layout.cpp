// Layout entry and the measure pass.
#include "core/ui/ds/layout.h"

#include <algorithm>
#include <cmath>

#include "core/ui/ds/layout_math.h"

namespace ft::layout {

using ds::Direction;
using ds::Node;
using ds::SizeKind;

namespace {

// Counts root measure passes on this thread; layout_tree adds one before each measure of node 0,
// and detail::root_measures reports it.
thread_local std::uint64_t root_measure_count = 0;

// Room given to measure_text when only the natural, unwrapped width is wanted.
constexpr float kUnbounded = 1000000.0f;
// Size of the shared-width tables; a share_width index at or above this is ignored by measure.
constexpr std::size_t kSharedColumns = 256;

// With fixed_scales_half the size grows by half the text-scale increase and is rounded: at scale 2
// the factor is 1.5, so 20 becomes 30; at scale 1.5 the factor is 1.25, so 20 becomes 25.
float scaled_fixed(const ds::LayoutStyle& st, float v, float s) {
    if (st.fixed_scales_half) return std::round(v * ((s - 1.0f) * 0.5f + 1.0f));
    if (st.fixed_scales) return v * s;
    return v;
}

float scaled_min_width(const ds::LayoutStyle& st, float s) {
    return st.min_width_scales ? st.min_width * s : st.min_width;
}
float scaled_max_width(const ds::LayoutStyle& st, float s) {
    return st.max_width_scales ? st.max_width * s : st.max_width;
}

// Text comes either from the single text value or from the texts list.
bool has_text(const Node& n) { return !std::holds_alternative<ds::NodeText::None>(n.text.value) || !n.texts.empty(); }

bool fill_width(const Node& n) { return n.layout.width.kind == SizeKind::Fill; }
bool fill_height(const Node& n) { return n.layout.height.kind == SizeKind::Fill; }

// Row without wrap: content size from the children, with collapsing and Fill shares.
Size measure_row(Tree& tree, const Node& row, float inner, float tw, float th, const Environment& env,
                 SizeTable& sizes) {
    const auto& children = row.children;
    // Collapse is decided first, so the gap count and the Fill share below leave out children that
    // give way.
    const std::vector<bool> collapsed = collapse_row(tree, children, inner, env);
    const auto n_collapsed = static_cast<float>(std::count(collapsed.begin(), collapsed.end(), true));
    const float gap = row.layout.gap;
    // One gap between each pair of children still shown: four children with one collapsed and gap
    // 8 give 16.
    float running = (static_cast<float>(children.size()) - 1.0f - n_collapsed) * gap;
    float content_h = th;
    std::size_t fill_count = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::uint32_t c = children[i];
        if (collapsed[i]) {
            // A collapsed child is still measured so that its subtree's sizes and least heights
            // are current, and is then reported as zero size.
            measure(tree, c, inner, env, sizes);
            sizes[c] = {0, 0};
        } else if (fill_width(tree.nodes[c])) {
            ++fill_count;
        } else {
            const Size sz = measure(tree, c, inner, env, sizes);
            running += sz.w;
            content_h = fmax_nan(content_h, sz.h);
        }
    }
    // Fill children split evenly what the fixed and Fit children leave, never below zero: inner
    // 300, running 100 and two Fill children give 100 each.
    const float share = fill_count > 0 ? fmax_nan(0.0f, (inner - running) / static_cast<float>(fill_count)) : 0.0f;
    float fills = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::uint32_t c = children[i];
        if (collapsed[i] || !fill_width(tree.nodes[c])) continue;
        Size sz = measure(tree, c, share, env, sizes);
        // A Fill child that cannot fit its share is measured again at the width it needs, so its
        // stored size and text layout match the width it reports; the 0.01 slack absorbs rounding.
        if (sz.w > share + 0.01f) sz = measure(tree, c, sz.w, env, sizes);
        fills += sz.w;
        content_h = fmax_nan(content_h, sz.h);
    }
    if (row.layout.align == ds::Align::Baseline) {
        float ascent = 0, descent = 0;
        for (std::uint32_t c : children) {
            const Node& child = tree.nodes[c];
            const float h = sizes[c].h;
            // A text child's ascent is its top padding plus its first baseline; a child without
            // text counts its whole height as ascent and no descent.
            const float a = child.text_layout ? child.layout.padding.top + child.text_layout->baseline : h;
            ascent = fmax_nan(ascent, fmax_nan(a, 0.0f));
            descent = fmax_nan(descent, fmax_nan(h - a, 0.0f));
        }
        content_h = fmax_nan(content_h, ascent + descent);
    }
    // The row is never narrower than its own text.
    return {fmax_nan(tw, running + fills), content_h};
}

// Row with wrap: lines broken at the inner width, Fill children sharing each line's leftover.
Size measure_wrapping_row(Tree& tree, const Node& row, float inner, float tw, float th, const Environment& env,
                          SizeTable& sizes) {
    const auto& children = row.children;
    const float s = env.text_scale;
    std::vector<float> widths(children.size()), heights(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Every child is first measured at the full inner width; these widths drive line breaking.
        const Size sz = measure(tree, children[i], inner, env, sizes);
        widths[i] = sz.w;
        heights[i] = sz.h;
    }
    // Break widths may exceed the measured widths (see break_widths), so lines break earlier than
    // the plain widths alone would.
    const std::vector<float> b = break_widths(tree, children, widths, env, inner);
    const float gap = row.layout.gap;
    // Each entry is a half-open [start, end) range of child indices forming one line.
    const auto lines = break_lines(b, gap, inner);
    const float line_gap = row.layout.line_gap.value_or(gap);
    // Gaps between lines only: three lines with line_gap 6 start at 12 before their heights are
    // added.
    float content_h = lines.empty() ? 0.0f : static_cast<float>(lines.size() - 1) * line_gap;
    float widest = 0;
    for (const auto& [start, end] : lines) {
        const float len = static_cast<float>(end - start);
        std::vector<std::size_t> fills;
        float others = 0;
        for (std::size_t i = start; i < end; ++i) {
            if (fill_width(tree.nodes[children[i]])) fills.push_back(i);
            else others += widths[i];
        }
        if (!fills.empty()) {
            std::vector<std::pair<float, float>> bounds;
            for (std::size_t i : fills) {
                const float m = scaled_max_width(tree.nodes[children[i]].layout, s);
                // A Fill child may grow from its measured width up to its max width, or not at all
                // when the max is smaller.
                bounds.emplace_back(widths[i], fmax_nan(m, widths[i]));
            }
            // The line's leftover is the inner width less the other children and the gaps between
            // this line's children; Fill children are measured again at their shares only to
            // update their heights.
            const std::vector<float> got = share_leftover(inner - (others + gap * (len - 1)), bounds);
            for (std::size_t k = 0; k < fills.size(); ++k)
                heights[fills[k]] = measure(tree, children[fills[k]], got[k], env, sizes).h;
        }
        float line_h = 0, line_w = gap * (len - 1);
        for (std::size_t i = start; i < end; ++i) {
            line_h = fmax_nan(line_h, heights[i]);
            // Line width uses the first-pass widths, not the Fill shares.
            line_w += widths[i];
        }
        content_h += line_h;
        widest = fmax_nan(widest, line_w);
    }
    return {fmax_nan(tw, widest), fmax_nan(th, content_h)};
}

}  // namespace

ds::Sides insets(const Node& node, const Environment& env) {
    // Padding grows with the text scale by padding_growth per side, and high-contrast mode 1 adds
    // hc_border on every side: padding 8, growth 4 and scale 1.5 give 10 before the border.
    const float g = env.text_scale - 1.0f;
    const float hc = env.high_contrast == 1 ? node.layout.hc_border : 0.0f;
    const ds::Sides& p = node.layout.padding;
    const ds::Sides& grow = node.layout.padding_growth;
    return {p.top + grow.top * g + hc, p.right + grow.right * g + hc, p.bottom + grow.bottom * g + hc,
            p.left + grow.left * g + hc};
}

// Measures children before the node's own width and height are settled, stores the result in
// sizes, and sets least_height from the children's least heights, which their own measure calls
// set first.
Size measure(Tree& tree, std::uint32_t node, float room, const Environment& env, SizeTable& sizes) {
    const Node& n = tree.at(node);
    const ds::LayoutStyle& st = n.layout;
    const float s = env.text_scale;
    const float half = (s - 1.0f) * 0.5f + 1.0f;
    const ds::Sides in = insets(n, env);

    // 1–5: Fixed sizes, limits, word floor, hit growth, least-height floor.
    const float fixed_w = st.width.kind == SizeKind::Fixed ? scaled_fixed(st, st.width.value, s) : 0.0f;
    const float fixed_h = st.height.kind == SizeKind::Fixed ? scaled_fixed(st, st.height.value, s) : 0.0f;
    float max_w = scaled_max_width(st, s);
    float min_w = scaled_min_width(st, s);
    // min_width_capped keeps the minimum from exceeding the room offered.
    if (st.min_width_capped) min_w = fmin_nan(min_w, room);
    float min_h = st.min_height_scales ? st.min_height * s : st.min_height;
    // max_width_fraction limits the width to a fraction of the room: 0.5 with room 400 caps it at
    // 200.
    if (st.max_width_fraction) max_w = fmin_nan(max_w, *st.max_width_fraction * room);
    // A Fit node with word_width_floor is held at least as wide as its least width, raising the
    // max too so the clamp below cannot undo it.
    if (st.width.kind == SizeKind::Fit && st.word_width_floor) {
        const float least = in.left + measure_subtree(tree, node, env) + in.right;
        min_w = fmax_nan(min_w, least);
        max_w = fmax_nan(max_w, least);
    }
    if (st.hit_size) {
        Node& w = tree.nodes[node];
        // Hit growth pads each axis up to 24 DIPs: a hit size of 16 at scale 1 grows 4 on each
        // side; sizes of 24 or more grow nothing.
        for (int a = 0; a < 2; ++a) w.hit_grow[a] = fmax_nan(0.0f, (24.0f - (*st.hit_size)[a] * s) * 0.5f);
    }
    float floor_h = min_h;
    // With min_height_scales_half the minimum grows by half the scale increase and no longer
    // floors the least height.
    if (st.min_height_scales_half) {
        min_h *= half;
        floor_h = 0;
    }

    // 6–7: inner room and text.
    const float avail = st.width.kind == SizeKind::Fixed ? fixed_w : room;
    // Inner room is the offered or fixed width, capped by the max width, less the insets, never
    // negative.
    const float inner = fmax_nan(0.0f, fmin_nan(avail, max_w) - in.left - in.right);
    Size text{};
    if (has_text(n)) text = measure_text(tree, node, inner, env);
    const float tw = text.w, th = text.h;

    // 8: content size by direction.
    const auto& children = n.children;
    const float gap = st.gap;
    float content_w = tw, content_h = th;
    if (!children.empty()) {
        switch (st.direction) {
        case Direction::Stack:
            for (std::uint32_t c : children) {
                const Size sz = measure(tree, c, inner, env, sizes);
                const Node& child = tree.nodes[c];
                content_w = fmax_nan(content_w, sz.w);
                // Hidden children still widen a stack but add height only when cover_alternatives
                // is set.
                if (child.hidden && !st.cover_alternatives) continue;
                // A Fill-height child adds only its min height, since its real height comes from
                // its parent.
                content_h = fmax_nan(content_h, fill_height(child) ? child.layout.min_height : sz.h);
            }
            break;
        case Direction::Column: {
            float running = static_cast<float>(children.size() - 1) * gap;
            for (std::uint32_t c : children) {
                const Size sz = measure(tree, c, inner, env, sizes);
                const Node& child = tree.nodes[c];
                // Fill-height children count their min height unless fill_covers_content asks for
                // their content.
                running += fill_height(child) && !child.layout.fill_covers_content ? child.layout.min_height : sz.h;
                content_w = fmax_nan(content_w, sz.w);
            }
            content_h = fmax_nan(th, running);
            break;
        }
        case Direction::Row: {
            const Size c = st.wrap ? measure_wrapping_row(tree, n, inner, tw, th, env, sizes)
                                   : measure_row(tree, n, inner, tw, th, env, sizes);
            content_w = c.w;
            content_h = c.h;
            break;
        }
        }
    }

    // 9: width by kind.
    float width = 0;
    switch (st.width.kind) {
    case SizeKind::Fixed: width = clamp_nan(fixed_w, min_w, max_w); break;
    case SizeKind::Fit: {
        if (st.natural_width_floor) content_w = fmax_nan(content_w, measure_node(tree, node, env).first);
        const float natural = content_w + in.left + in.right;
        // Natural width is limited by the room (or the min width if larger) and then clamped, so a
        // Fit node shrinks to the room rather than overflow it.
        width = clamp_nan(fmin_nan(natural, fmax_nan(room, min_w)), min_w, max_w);
        break;
    }
    case SizeKind::Fill: {
        // A Fill width measures only as its floor: the min width, or the natural or least content
        // width when those floors are set.
        float base = min_w;
        if (st.natural_width_floor) base = fmax_nan(min_w, measure_node(tree, node, env).first + in.left + in.right);
        else if (st.word_width_floor) base = fmax_nan(min_w, measure_subtree(tree, node, env) + in.left + in.right);
        width = clamp_nan(base, min_w, max_w);
        break;
    }
    }

    // 10: shared column.
    if (st.width.kind == SizeKind::Fit && st.share_width != 0) {
        const std::size_t k = st.share_width;
        // Each pass records the widest member of column k, including its indent and limited to the
        // room, for the next pass.
        if (k < tree.shared_widths.size())
            tree.shared_widths[k] =
                fmax_nan(tree.shared_widths[k], fmin_nan(width + st.share_indent, fmax_nan(room, width)));
        // The width is raised to the previous pass's column width less the indent, capped by the
        // room and by the max width unless already wider: previous 120, indent 16, width 80 and
        // room 200 give 104.
        if (k < tree.shared_widths_prev.size())
            width = fmin_nan(fmax_nan(width, fmin_nan(tree.shared_widths_prev[k] - st.share_indent, room)),
                             fmax_nan(max_w, width));
    }

    // 11: a Fit column narrower than offered measures its Fill children again at its own width.
    if (st.direction == Direction::Column && st.width.kind == SizeKind::Fit && !children.empty() &&
        inner - 0.01f > width - in.left - in.right &&
        std::any_of(children.begin(), children.end(), [&](std::uint32_t c) { return fill_width(tree.nodes[c]); })) {
        // Fill children were measured at the wider inner room; measuring them again at the
        // column's real inner width gives their real heights, and content height is summed anew.
        const float narrower = fmax_nan(0.0f, width - in.left - in.right);
        float running = static_cast<float>(children.size() - 1) * gap;
        for (std::uint32_t c : children) {
            const Size sz = measure(tree, c, narrower, env, sizes);
            running += fill_height(tree.nodes[c]) ? tree.nodes[c].layout.min_height : sz.h;
        }
        content_h = running;
    }

    // 12: height by kind.
    float height = 0;
    switch (st.height.kind) {
    case SizeKind::Fixed: height = fixed_h; break;
    case SizeKind::Fit: height = in.top + content_h + in.bottom; break;
    case SizeKind::Fill:
        // A Fill height is its min height unless fill_covers_content makes it cover its content as
        // well.
        height = st.fill_covers_content ? fmax_nan(min_h, in.top + content_h + in.bottom) : min_h;
        break;
    }
    height = fmax_nan(height, min_h);

    // 13: least height.
    float least = 0;
    if (st.height.kind == SizeKind::Fixed) {
        least = fixed_h;
    } else {
        float c = 0;
        if (st.direction == Direction::Column) {
            // A column's least height sums its children's least heights and gaps; a non-wrapping
            // row or stack takes the tallest, and a wrapping row keeps its content height.
            for (std::uint32_t ch : children) c += tree.nodes[ch].least_height;
            c += gap * static_cast<float>(children.empty() ? 0 : children.size() - 1);
        } else if (st.wrap) {
            c = content_h;
        } else {
            for (std::uint32_t ch : children) c = fmax_nan(c, tree.nodes[ch].least_height);
        }
        // Least height is at least the insets around the text or children and the floor, but never
        // above the height just chosen.
        least = fmin_nan(fmax_nan(in.top + fmax_nan(th, c) + in.bottom, floor_h), height);
    }
    tree.nodes[node].least_height = least;

    sizes[node] = {width, height};
    return {width, height};
}

// Width the node would take with unlimited room, clamped by its min and max; a Fixed node keeps
// its fixed width.
float natural_width(Tree& tree, std::uint32_t node, const Environment& env) {
    const Node& n = tree.at(node);
    const ds::LayoutStyle& st = n.layout;
    const float s = env.text_scale;
    float w;
    if (st.width.kind == SizeKind::Fixed) {
        w = scaled_fixed(st, st.width.value, s);
    } else {
        const ds::Sides in = insets(n, env);
        w = in.left + measure_node(tree, node, env).first + in.right;
    }
    return clamp_nan(w, scaled_min_width(st, s), scaled_max_width(st, s));
}

std::pair<float, float> measure_node(Tree& tree, std::uint32_t node, const Environment& env) {
    Size text{};
    {
        Node& n = tree.at(node);
        if (has_text(n)) {
            // A wrapping or shrink-to-fit text with a current layout has it set aside, so the
            // unbounded measure builds a separate layout instead of replacing the one the node
            // draws with.
            if ((n.layout.wrap_text || n.layout.fit_min > 0) && n.text_layout) {
                // The node keeps the layout it has for its real width; the unbounded one only
                // measures, then goes to the thread's cache for the next time. A shrunk text is
                // kept too: its layout never enters a cache, so giving it up would lay it out
                // again on every pass.
                std::optional<text::TextLayout> kept_layout = std::move(n.text_layout);
                std::optional<ds::LayoutKey> kept_key = std::move(n.layout_key);
                const float kept_scale = n.fitted_scale;
                n.text_layout.reset();
                n.layout_key.reset();
                text = measure_text(tree, node, kUnbounded, env);
                Node& m = tree.nodes[node];
                // Only an unshrunk unbounded layout (fitted_scale 0) goes to the cache, keyed by
                // tag, style, wrap and text.
                if (m.text_layout && m.layout_key && m.fitted_scale == 0) {
                    const text::Style style = m.layout.text_style.value_or(text::Style::named(text::Style::Kind::Body));
                    ds::TextCacheKey key{m.tag, style, m.layout.wrap_text, m.layout_key->text};
                    cached_text_layout(std::move(key), std::move(*m.layout_key), std::move(*m.text_layout), env);
                }
                m.text_layout = std::move(kept_layout);
                m.layout_key = std::move(kept_key);
                m.fitted_scale = kept_scale;
            } else {
                text = measure_text(tree, node, kUnbounded, env);
            }
        }
    }
    const Node& n = tree.nodes[node];
    float children = 0;
    if (!n.children.empty()) {
        if (n.layout.direction == Direction::Row) {
            children = n.layout.gap * static_cast<float>(n.children.size() - 1);
            // A row's natural width is its children's natural widths plus the gaps between them;
            // other directions take the widest child.
            for (std::uint32_t c : n.children) children += natural_width(tree, c, env);
        } else {
            for (std::uint32_t c : n.children) children = fmax_nan(children, natural_width(tree, c, env));
        }
    }
    return {fmax_nan(text.w, children), text.h};
}

// Least width of the subtree: the text's least width or the children's, with non-wrapping rows
// summing children and gaps and other nodes taking the widest child, each child clamped by its min
// and max width.
float measure_subtree(Tree& tree, std::uint32_t node, const Environment& env) {
    const float text = least_text_width(tree, node, env);
    const Node& n = tree.nodes[node];
    const float s = env.text_scale;
    float children = 0;
    if (!n.children.empty()) {
        const bool adds = n.layout.direction == Direction::Row && !n.layout.wrap;
        if (adds) children = n.layout.gap * static_cast<float>(n.children.size() - 1);
        for (std::uint32_t c : n.children) {
            const Node& child = tree.at(c);
            float w;
            if (child.layout.width.kind == SizeKind::Fixed) {
                w = scaled_fixed(child.layout, child.layout.width.value, s);
            } else {
                const ds::Sides in = insets(child, env);
                w = in.left + measure_subtree(tree, c, env) + in.right;
            }
            // The child is read again after the recursive call, not through the earlier reference.
            const Node& again = tree.nodes[c];
            w = clamp_nan(w, scaled_min_width(again.layout, s), scaled_max_width(again.layout, s));
            children = adds ? children + w : fmax_nan(children, w);
        }
    }
    return fmax_nan(text, children);
}

std::vector<bool> collapse_row(Tree& tree, std::span<const std::uint32_t> children, float room,
                               const Environment& env) {
    std::vector<bool> out(children.size(), false);
    if (children.empty()) return out;
    const auto first_fill =
        std::find_if(children.begin(), children.end(), [&](std::uint32_t c) { return fill_width(tree.at(c)); });
    // The natural widths are needed only when some child can give way: measuring them lays out
    // the Fill child's text unbounded, which is as costly as its real layout.
    const bool any_share = std::any_of(children.begin(), children.end(),
                                       [&](std::uint32_t c) { return tree.at(c).layout.collapse_share > 0; });
    // Collapse applies only to rows with a Fill child and at least one child that may give way; f
    // is the first Fill child.
    if (first_fill != children.end() && any_share) {
        const auto f = static_cast<std::size_t>(first_fill - children.begin());
        const Node& first = tree.at(children[0]);
        // The gap comes from the children's parent, which is the row itself.
        const float gap = first.parent ? tree.at(*first.parent).layout.gap : 0.0f;
        std::vector<float> w(children.size(), 0.0f);
        for (std::size_t i = 0; i < children.size(); ++i)
            if (!fill_width(tree.nodes[children[i]])) w[i] = natural_width(tree, children[i], env);
        float before = 0;
        for (std::size_t i = 0; i < f; ++i) before += w[i];
        // Fill children other than f keep a zero natural width in w; only f's natural width is the
        // demand's cap.
        const float fill = natural_width(tree, children[f], env);
        for (std::size_t k = 0; k < children.size(); ++k) {
            const float share = tree.nodes[children[k]].layout.collapse_share;
            if (k == f || !(share > 0)) continue;
            float others = 0;
            std::size_t kept = 0;
            // Children already collapsed in this loop are left out, so decisions run in child
            // order and each sees the ones before it; the child being checked still counts.
            for (std::size_t l = 0; l < children.size(); ++l) {
                if (out[l]) continue;
                ++kept;
                if (l != f) others += w[l];
            }
            // Room left for the Fill child once the kept children and the gaps between them are
            // placed.
            const float left = room - others - static_cast<float>(kept > 0 ? kept - 1 : 0) * gap;
            // The Fill child claims its share of the room beyond what comes before it, but never
            // more than its natural width: room 250, share 0.5, one 100-wide child before it and
            // gap 0 give min(75, natural).
            const float demand = fmin_nan(share * (room - (static_cast<float>(f) * gap + before)), fill);
            // With that example, kept widths 100 and 80 leave 70, less than 75, so the child
            // collapses; at room 300, 120 is left and it stays.
            if (left < demand) out[k] = true;
        }
    }
    // Every child's collapsed flag is rewritten, so children that no longer collapse are reset.
    for (std::size_t i = 0; i < children.size(); ++i) tree.nodes[children[i]].collapsed = out[i];
    return out;
}

std::vector<float> break_widths(Tree& tree, std::span<const std::uint32_t> children, std::span<const float> widths,
                                const Environment& env, float room) {
    const float s = env.text_scale;
    std::vector<float> out(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Node& c = tree.at(children[i]);
        // Break width is the largest of the measured width, the scaled break minimum and the room
        // fraction: 60, 40 × 1.5 and 0.3 × 400 give 120.
        float b = fmax_nan(fmax_nan(widths[i], c.layout.break_min_width * s), c.layout.break_fraction * room);
        if (c.layout.break_natural) {
            const ds::Sides in = insets(c, env);
            b = fmax_nan(b, in.left + measure_node(tree, children[i], env).first + in.right);
        }
        out[i] = b;
    }
    return out;
}

// Splits amount evenly among bounded entries: each round, entries whose bounds exclude the even
// share are clamped and fixed, and what is left is split again among the rest.
std::vector<float> share_leftover(float amount, std::span<const std::pair<float, float>> bounds) {
    std::vector<float> out(bounds.size(), 0.0f);
    std::vector<bool> resolved(bounds.size(), false);
    std::size_t unresolved = bounds.size();
    float x = amount;
    while (unresolved > 0) {
        // The share stays fixed through a round while x drops: amount 300 and bounds
        // (50,80),(0,1000),(0,1000) give share 100, the first is clamped to 80, the next round's
        // share is 110 and fits both, so the result is 80, 110, 110.
        const float share = fmax_nan(x / static_cast<float>(unresolved), 0.0f);
        bool any = false;
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            if (resolved[i]) continue;
            const auto [lo, hi] = bounds[i];
            if (!(lo > share || share > hi)) continue;
            // A NaN bound or lo > hi is clamped as the NaN-ignoring min/max give it: never fatal.
            const float got = clamp_nan(share, lo, hi);
            out[i] = got;
            resolved[i] = true;
            --unresolved;
            x -= got;
            any = true;
        }
        // A round that clamps nothing ends the loop, and every entry left takes that round's
        // share.
        if (!any) {
            for (std::size_t i = 0; i < bounds.size(); ++i)
                if (!resolved[i]) out[i] = share;
            break;
        }
    }
    return out;
}

void layout_tree(Tree& tree, const Environment& env, float width, float height) {
    use_interface_language();
    // When the text environment differs from the one the tree was last laid out in, each node's
    // layout key and text measure are reset, so text is measured anew.
    if (!tree.layout_env || !ds::TextEnv::of(*tree.layout_env).same(ds::TextEnv::of(env))) {
        for (Node& n : tree.nodes) {
            n.layout_key.reset();
            n.text_measure.reset();
        }
    }
    tree.layout_env = env;
    SizeTable sizes(tree.nodes.size());

    const bool shared = std::any_of(tree.nodes.begin(), tree.nodes.end(), [](const Node& n) {
        return n.layout.share_width != 0 && n.layout.width.kind == SizeKind::Fit;
    });
    if (shared) {
        std::vector<float>& thread_table = thread_shared_widths();
        // A tree without widths of its own starts from the widths last left on this thread.
        if (tree.shared_widths_prev.empty()) tree.shared_widths_prev = thread_table;
        tree.shared_widths.assign(kSharedColumns, 0.0f);
        ++root_measure_count;
        measure(tree, 0, width, env, sizes);
        for (std::size_t j = 0; j < kSharedColumns; ++j) {
            const float p = j < tree.shared_widths_prev.size() ? tree.shared_widths_prev[j] : 0.0f;
            // When any column's width moved by more than 0.01, the root is measured once more
            // against the new widths; at most two root passes run.
            if (std::fabs(tree.shared_widths[j] - p) > 0.01f) {
                tree.shared_widths_prev = std::move(tree.shared_widths);
                tree.shared_widths.assign(kSharedColumns, 0.0f);
                ++root_measure_count;
                measure(tree, 0, width, env, sizes);
                break;
            }
        }
        // The thread table gets the widths the final pass sized against, ready for the next tree
        // laid out on this thread.
        thread_table = tree.shared_widths_prev;
    } else {
        // Empty tables make the share-width bounds checks in measure fail, so no node is widened.
        tree.shared_widths.clear();
        tree.shared_widths_prev.clear();
        ++root_measure_count;
        measure(tree, 0, width, env, sizes);
    }

    // Device pixels per DIP; 96 DPI is 1.
    const float s = static_cast<float>(env.dpi) / 96.0f;
    arrange(tree, 0, {0, 0, width, height}, sizes, s);

    for (Node& n : tree.nodes) {
        n.layout_rect = n.rect;
        const ds::Rect r = n.rect;
        const float x = std::round(r.x * s) / s;
        const float y = std::round(r.y * s) / s;
        // Edges are snapped to whole device pixels and sizes come from the snapped edges, so
        // adjacent rects meet exactly; at 144 DPI, x 10.2 and right 30.5 become 10 and 30.667,
        // width 20.667. layout_rect keeps the unsnapped rect.
        n.rect = {x, y, std::round((r.x + r.w) * s) / s - x, std::round((r.y + r.h) * s) / s - y};
    }
}

// Thread-local shared-column widths, carried from one tree's layout to the next on the same
// thread.
std::vector<float>& thread_shared_widths() {
    thread_local std::vector<float> table;
    return table;
}

namespace detail {
// Number of root measure passes made on the calling thread so far.
std::uint64_t root_measures() { return root_measure_count; }
}  // namespace detail

}  // namespace ft::layout
