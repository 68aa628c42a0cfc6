// The arrange pass: every node's rectangle from the measured sizes, top down.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ui/ds/layout.h"
#include "core/ui/ds/layout_math.h"

namespace ft::layout {

using ds::Align;
using ds::Direction;
using ds::Node;
using ds::SizeKind;

namespace {

// When the tree carries no layout environment, every caller here gets the same default-constructed
// Environment, held in this function-local static.
const Environment& env_of(const Tree& tree) {
    static const Environment fallback;
    return tree.layout_env ? *tree.layout_env : fallback;
}

// Size and offset on the cross axis (or either axis of a Stack) of a child of `kind`.
std::pair<float, float> place(SizeKind kind, Align align, float measured, float room, float s) {
    // Fixed children keep their measured size even under Stretch. Fill children, or any other
    // child under Stretch, take the whole room; the rest keep the measured size.
    const float size = kind == SizeKind::Fixed              ? measured
        : kind == SizeKind::Fill || align == Align::Stretch ? room
                                                            : measured;
    // Under End the offset is room − size, so it goes negative and the child starts before the
    // room when the child is larger. Example: Center, room 100, measured 40, s = 1 gives
    // half_round(60, 1) = 30.
    const float offset = align == Align::Center ? half_round(room - size, s) : align == Align::End ? room - size : 0.0f;
    return {size, offset};
}

// Moves, by dx, the x of every node that tree.descendants yields for node. Widths and y are left
// unchanged.
void shift_subtree(Tree& tree, std::uint32_t node, float dx) {
    for (std::uint32_t i : tree.descendants(node)) tree.nodes[i].rect.x += dx;
}

// Stack children overlap inside the inner rectangle. Each axis is placed on its own, with the
// parent's align and the child's own size kind on that axis.
void arrange_stack(Tree& tree, const Node& n, ds::Rect inner, const SizeTable& sizes, float s) {
    for (std::uint32_t c : n.children) {
        const Node& child = tree.at(c);
        const auto [w, x] = place(child.layout.width.kind, n.layout.align, sizes[c].w, inner.w, s);
        const auto [h, y] = place(child.layout.height.kind, n.layout.align, sizes[c].h, inner.h, s);
        arrange(tree, c, {inner.x + x, inner.y + y, w, h}, sizes, s);
    }
}

// Lines come from break_widths, which can differ from the measured widths, and not from the
// measured widths directly. Lines stack downward, separated by line_gap, which falls back to gap.
// A line is as tall as its tallest child.
void arrange_wrapped(Tree& tree, const Node& n, ds::Rect inner, const SizeTable& sizes, float s) {
    const auto& children = n.children;
    std::vector<float> widths(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) widths[i] = sizes[children[i]].w;
    const std::vector<float> b = break_widths(tree, children, widths, env_of(tree), inner.w);
    const float gap = n.layout.gap;
    const auto lines = break_lines(b, gap, inner.w);
    const float line_gap = n.layout.line_gap.value_or(gap);
    std::vector<float> heights;
    // The gap count is (lines − 1), so it is guarded for zero lines, where size() − 1 would wrap
    // around.
    float total = lines.empty() ? 0.0f : static_cast<float>(lines.size() - 1) * line_gap;
    for (const auto& [start, end] : lines) {
        float h = 0;
        for (std::size_t i = start; i < end; ++i) h = fmax_nan(h, sizes[children[i]].h);
        heights.push_back(h);
        total += h;
    }
    // Example: inner.h 100, lines of 30 and 20, line_gap 10 give total 60 and spare 40.
    // center_lines moves y down by 20. Otherwise each line grows by 20, to 50 and 40. A negative
    // spare changes nothing.
    const float spare = inner.h - total;
    float y = inner.y;
    if (n.layout.center_lines) {
        y += fmax_nan(0.0f, spare * 0.5f);
    } else if (!lines.empty()) {
        const float grow = fmax_nan(0.0f, spare / static_cast<float>(lines.size()));
        for (float& h : heights) h += grow;
    }
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const auto [start, end] = lines[l];
        float indent = 0;
        // The previous child is the last one of the line above, and that line has already been
        // arranged, because lines go in order. Its x is therefore final. The indent is clamped to
        // [0, inner.w].
        if (l > 0 && tree.nodes[children[start]].layout.indent_to_previous) {
            const float previous_x = tree.nodes[children[start - 1]].rect.x;
            indent = fmin_nan(fmax_nan(0.0f, previous_x - inner.x), inner.w);
        }
        const std::span<const std::uint32_t> line(children.data() + start, end - start);
        arrange_flow(tree, line, n.layout, {inner.x + indent, y, inner.w - indent, heights[l]}, sizes, s);
        y += heights[l] + line_gap;
    }
}

// The text centring of the first child with `center_on_text`.
void center_on_text(Tree& tree, const Node& n, float s) {
    // Only the first child flagged center_on_text is handled. The return ends the loop even when
    // that child has no one-line text. Its rect narrows to the laid-out text width, and every
    // sibling's subtree then shifts by half the excess.
    for (std::uint32_t c : n.children) {
        Node& child = tree.nodes[c];
        if (!child.layout.center_on_text) continue;
        if (child.text_layout && child.text_layout->line_count == 1) {
            const float t = laid_out_width(*child.text_layout);
            const float e = child.rect.w - t;
            if (e > 0) {
                child.rect.w = t;
                const float dx = half_round(e, s);
                for (std::uint32_t k : n.children) shift_subtree(tree, k, dx);
            }
        }
        return;
    }
}

}  // namespace

// Works in 64ths of a device pixel. Integer division by 2 truncates toward zero. Example: s = 2,
// leftover 10.01 gives 1281.28, rounded to 1281, halved to 640, and 640 / 128 = 5.0. With leftover
// −3 and s = 1: −192 halves to −96, which is −1.5.
float half_round(float leftover, float s) {
    const std::int32_t k = ds::to_i32(std::round(leftover * s * 64.0f));
    return static_cast<float>(k / 2) / (s * 64.0f);
}

// The rect is stored before anything else, so leaves also get one. Children receive the rect minus
// the node's insets, with width and height clamped at zero.
void arrange(Tree& tree, std::uint32_t node, ds::Rect rect, const SizeTable& sizes, float s) {
    tree.at(node).rect = rect;
    const Node& n = tree.nodes[node];
    const ds::Sides in = insets(n, env_of(tree));
    const ds::Rect inner{rect.x + in.left, rect.y + in.top, fmax_nan(0.0f, rect.w - in.left - in.right),
                         fmax_nan(0.0f, rect.h - in.top - in.bottom)};
    if (n.children.empty()) return;
    switch (n.layout.direction) {
    case Direction::Column: arrange_flow(tree, n.children, n.layout, inner, sizes, s); break;
    case Direction::Row:
        if (n.layout.wrap) {
            arrange_wrapped(tree, n, inner, sizes, s);
        } else if (std::none_of(n.children.begin(), n.children.end(),
                                [&](std::uint32_t c) { return tree.nodes[c].layout.collapse_share > 0; })) {
            arrange_flow(tree, n.children, n.layout, inner, sizes, s);
        } else {
            // collapse_row decides which children to hide for this inner width. A hidden child
            // still gets arranged recursively, as a zero-size rect at the inner right edge, so its
            // subtree also gets rects. The visible children then flow as if the hidden ones were
            // absent.
            const std::vector<bool> collapsed = collapse_row(tree, n.children, inner.w, env_of(tree));
            std::vector<std::uint32_t> shown;
            for (std::size_t i = 0; i < n.children.size(); ++i) {
                if (collapsed[i]) arrange(tree, n.children[i], {inner.x + inner.w, inner.y, 0, 0}, sizes, s);
                else shown.push_back(n.children[i]);
            }
            arrange_flow(tree, shown, n.layout, inner, sizes, s);
        }
        break;
    case Direction::Stack: arrange_stack(tree, n, inner, sizes, s); break;
    }
    // This must run after the children are arranged, because it narrows and shifts rects that
    // already exist.
    center_on_text(tree, n, s);
}

void arrange_flow(Tree& tree, std::span<const std::uint32_t> children, const ds::LayoutStyle& style, ds::Rect rect,
                  const SizeTable& sizes, float s) {
    // The early return also keeps n − 1 in the gap sums below from wrapping.
    if (children.empty()) return;
    const bool row = style.direction == Direction::Row;
    const Environment& env = env_of(tree);
    const float scale = env.text_scale;
    const float main = row ? rect.w : rect.h;
    const float gap = style.gap;
    const std::size_t n = children.size();
    const auto main_kind = [&](const Node& c) { return row ? c.layout.width.kind : c.layout.height.kind; };
    const auto main_size = [&](std::uint32_t c) { return row ? sizes[c].w : sizes[c].h; };

    // 1–3: main-axis sizes, Fill children sharing what is left.
    float used = static_cast<float>(n - 1) * gap;
    // used holds the gaps plus the main size of every non-Fill child. What remains of main goes to
    // the Fill children.
    std::size_t fill_count = 0;
    for (std::uint32_t c : children) {
        if (main_kind(tree.at(c)) == SizeKind::Fill) ++fill_count;
        else used += main_size(c);
    }
    // Columns split the rest evenly among Fill children, floored at zero. Rows use the bounded
    // sharing below instead.
    const float share = fill_count > 0 ? fmax_nan(0.0f, (main - used) / static_cast<float>(fill_count)) : 0.0f;
    std::vector<float> m(n);
    std::vector<float> row_fill;
    // Each Fill child of a row is bounded from below by its measured width. Its upper bound is the
    // smaller of max_width (times the text scale when flagged) and, when fill_natural_cap is set,
    // its natural width plus insets. That upper bound is never below the measured width.
    if (row && fill_count > 0) {
        std::vector<std::pair<float, float>> bounds;
        for (std::uint32_t c : children) {
            const Node& child = tree.nodes[c];
            if (child.layout.width.kind != SizeKind::Fill) continue;
            float cap = std::numeric_limits<float>::infinity();
            if (child.layout.fill_natural_cap) {
                const ds::Sides in = insets(child, env);
                cap = in.left + measure_node(tree, c, env).first + in.right;
            }
            const float max_w = child.layout.max_width_scales ? child.layout.max_width * scale : child.layout.max_width;
            bounds.emplace_back(sizes[c].w, fmax_nan(fmin_nan(max_w, cap), sizes[c].w));
        }
        row_fill = share_leftover(main - used, bounds);
    }
    std::size_t next_fill = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Node& child = tree.nodes[children[i]];
        // row_fill was filled in child order with the non-Fill children skipped, so next_fill
        // walks it in step. A column Fill child gets at least its measured height or its
        // min_height.
        if (main_kind(child) != SizeKind::Fill) m[i] = main_size(children[i]);
        else if (row) m[i] = row_fill[next_fill++];
        else m[i] = fmax_nan(share, child.layout.fill_covers_content ? sizes[children[i]].h : child.layout.min_height);
    }

    // 4: overflow taken from the shrinkable children in proportion to their size.
    float total = static_cast<float>(n - 1) * gap;
    // Example: main 200 and total 260 give over 60. Shrinkable children of 100 and 50 (shrinkable
    // 150) lose 40 and 20, to 60 and 30, but never below their floors. A floor can therefore leave
    // some overflow.
    float shrinkable = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += m[i];
        if (tree.nodes[children[i]].layout.shrinkable) shrinkable += m[i];
    }
    const float over = total - main;
    if (over > 0 && shrinkable > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            const ds::LayoutStyle& cs = tree.nodes[children[i]].layout;
            if (!cs.shrinkable) continue;
            float floor;
            if (row) floor = cs.min_width_capped ? fmin_nan(cs.min_width, rect.w) : cs.min_width;
            else if (cs.min_height_scales_half) floor = tree.nodes[children[i]].least_height;
            else floor = cs.min_height_scales ? cs.min_height * scale : cs.min_height;
            m[i] = fmax_nan(m[i] - over * m[i] / shrinkable, floor);
        }
    }

    // 5: start offset from justify.
    float sum = static_cast<float>(n - 1) * gap;
    for (float v : m) sum += v;
    // leftover is negative on overflow. End then starts before the rect, and Center starts half as
    // far back.
    const float leftover = main - sum;
    const float offset = style.justify == ds::Justify::Center ? half_round(leftover, s)
        : style.justify == ds::Justify::End                   ? leftover
                                                              : 0.0f;
    // Positions accumulate in window coordinates, so that a child's far edge and the next child's
    // near edge are the same number and snap to the same device pixel.
    float p = (row ? rect.x : rect.y) + offset;

    // 6: cross axis.
    float baseline_a = 0;
    // Baseline alignment applies to rows only. A text child's ascent is its top padding plus its
    // first baseline. A child without text counts its whole height, so its bottom sits on the
    // shared baseline. Children keep their measured height.
    const bool baseline = row && style.align == Align::Baseline;
    const auto ascent = [&](std::uint32_t c) {
        const Node& child = tree.nodes[c];
        return child.text_layout ? child.layout.padding.top + child.text_layout->baseline : sizes[c].h;
    };
    if (baseline)
        for (std::uint32_t c : children) baseline_a = fmax_nan(baseline_a, ascent(c));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = children[i];
        const Node& child = tree.nodes[c];
        ds::Rect r;
        if (row) {
            float h, y;
            if (baseline) {
                h = sizes[c].h;
                y = baseline_a - ascent(c);
            } else {
                std::tie(h, y) = place(child.layout.height.kind, style.align, sizes[c].h, rect.h, s);
            }
            r = {p, rect.y + y, m[i], h};
        } else {
            // Columns have no baseline, so Baseline acts as Start there.
            const Align align = style.align == Align::Baseline ? Align::Start : style.align;
            const auto [w, x] = place(child.layout.width.kind, align, sizes[c].w, rect.w, s);
            r = {rect.x + x, p, w, m[i]};
        }
        arrange(tree, c, r, sizes, s);
        // Each child's far edge plus gap becomes the next child's start.
        p = p + m[i] + gap;
    }
}

}  // namespace ft::layout
