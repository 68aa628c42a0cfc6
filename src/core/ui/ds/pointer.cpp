/*
 * Pointer hit testing and the element flags it drives. Both hit tests walk tree.descendants(0)
 * from last to first, so the last matching node in that order wins. hit_interactive takes enabled,
 * non-group interactive nodes inside their clips, using a hit box grown to at least 24 by 24;
 * hit_any takes any node that is not hidden. update_hover, pointer_press and pointer_release keep
 * PointerState and the HOVER, PRESSED, FOCUS, SELECTED and ON flags in step. update_pointer_chain
 * records which ancestors the pointer entered or left, and cursor_at picks a cursor by walking up
 * from the hit node.
 */
#include "core/ui/ds/pointer.h"

#include <algorithm>

namespace ft::ds {

namespace {

using Tag = InteractionTag;

// Group containers are never hit targets for interaction; only their items are.
bool group_kind(Tag t) { return t == Tag::RadioGroup || t == Tag::TabList || t == Tag::Menu || t == Tag::OptionList; }

// The point lies inside every clipping ancestor of the node (the node itself included).
bool inside_clips(const Tree& tree, std::uint32_t node, float x, float y) {
    // The walk stops at a node without a parent or at an index past the tree's end.
    for (std::optional<std::uint32_t> n = node; n && *n < tree.size(); n = tree.at(*n).parent) {
        const Node& c = tree.at(*n);
        if (c.clip && !pointer::inside(c.rect, x, y)) return false;
    }
    return true;
}

bool hidden_here_or_above(const Tree& tree, std::uint32_t node) {
    for (std::optional<std::uint32_t> n = node; n && *n < tree.size(); n = tree.at(*n).parent)
        if (tree.at(*n).hidden) return true;
    return false;
}

bool disabled_here_or_above(const Tree& tree, std::uint32_t node) {
    for (std::optional<std::uint32_t> n = node; n && *n < tree.size(); n = tree.at(*n).parent)
        if (tree.at(*n).flags & flags::DISABLED) return true;
    return false;
}

// hit_grow is added on each side. For example, x=10 and w=16 with a grow of 2 give x=8 and w=20.
Rect grown(const Node& n) {
    return {n.rect.x - n.hit_grow[0], n.rect.y - n.hit_grow[1], n.rect.w + 2 * n.hit_grow[0],
            n.rect.h + 2 * n.hit_grow[1]};
}

// Every interactive element is at least 24 x 24 to the pointer.
Rect hit_box(const Node& n) {
    Rect r = grown(n);
    // The box stays centred as it grows. For example, w=20 gives 2 more on each side, so x moves
    // left by 2 and w becomes 24.
    if (r.w < 24) {
        const float more = (24 - r.w) / 2;
        r.x -= more;
        r.w += 2 * more;
    }
    if (r.h < 24) {
        const float more = (24 - r.h) / 2;
        r.y -= more;
        r.h += 2 * more;
    }
    return r;
}

void set_flag(Tree& tree, std::optional<std::uint32_t> node, std::uint16_t flag, bool on) {
    if (!node || *node >= tree.size()) return;
    std::uint16_t& f = tree.at(*node).flags;
    // The cast is needed because `|` and `~` promote the flags to int.
    f = static_cast<std::uint16_t>(on ? f | flag : f & ~flag);
}

template <class Test>
std::optional<std::uint32_t> topmost(const Tree& tree, Test test) {
    // An empty tree gives nothing. The reverse walk returns the last node in descendant order that
    // passes the test.
    if (tree.size() == 0) return std::nullopt;
    const std::vector<std::uint32_t> order = tree.descendants(0);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (test(*it)) return *it;
    return std::nullopt;
}

}  // namespace

namespace pointer {

std::optional<std::uint32_t> hit_interactive(const Tree& tree, float x, float y) {
    return topmost(tree, [&](std::uint32_t i) {
        const Node& n = tree.at(i);
        // Only the node's own DISABLED flag is checked here; a disabled ancestor does not exclude
        // it, and neither does a hidden one.
        if (!n.interaction || (n.flags & flags::DISABLED) || group_kind(n.interaction->kind.tag)) return false;
        return inside_clips(tree, i, x, y) && pointer::inside(hit_box(n), x, y);
    });
}

std::optional<std::uint32_t> hit_any(const Tree& tree, float x, float y) {
    return topmost(tree, [&](std::uint32_t i) {
        // Uses the grown rectangle without the 24-pixel minimum, and excludes nodes that are
        // hidden or that have a hidden ancestor.
        return pointer::inside(grown(tree.at(i)), x, y) && inside_clips(tree, i, x, y) &&
            !hidden_here_or_above(tree, i);
    });
}

bool update_hover(PointerState& state, Tree& tree, float x, float y) {
    const std::optional<std::uint32_t> found = hit_interactive(tree, x, y);
    bool changed = false;
    if (state.hover != found) {
        set_flag(tree, state.hover, flags::HOVER, false);
        set_flag(tree, found, flags::HOVER, true);
        changed = state.hover.has_value() || found.has_value();
    }
    state.hover = found;
    // The chain is updated even when the hover target is unchanged, because the pointer can move
    // between non-interactive nodes.
    const bool chain = update_pointer_chain(state, tree, Point{x, y});
    return changed || chain;
}

// The chain is the hit node followed by its ancestors up to the root, and no point gives an empty
// chain, so every node in the old chain leaves. The entered and left lists are only appended to
// here. A left node past the tree's end gets no flag change and is not reported.
bool update_pointer_chain(PointerState& state, Tree& tree, std::optional<Point> point) {
    std::vector<std::uint32_t> chain;
    if (point)
        if (const auto hit = hit_any(tree, point->x, point->y))
            for (std::optional<std::uint32_t> n = *hit; n && *n < tree.size(); n = tree.at(*n).parent)
                chain.push_back(*n);
    // When the chains are equal, no flags change and the call reports no change.
    if (chain == state.pointer_chain) return false;
    auto in = [](const std::vector<std::uint32_t>& list, std::uint32_t i) {
        return std::find(list.begin(), list.end(), i) != list.end();
    };
    for (std::uint32_t old : state.pointer_chain)
        if (!in(chain, old) && old < tree.size()) {
            set_flag(tree, old, flags::POINTER_INSIDE, false);
            state.left.push_back(old);
        }
    for (std::uint32_t now : chain)
        if (!in(state.pointer_chain, now)) {
            set_flag(tree, now, flags::POINTER_INSIDE, true);
            state.entered.push_back(now);
        }
    state.pointer_chain = std::move(chain);
    return true;
}

bool clear_hover(PointerState& state, Tree& tree) {
    const bool had = state.hover.has_value();
    set_flag(tree, state.hover, flags::HOVER, false);
    state.hover.reset();
    const bool chain = update_pointer_chain(state, tree, std::nullopt);
    return had || chain;
}

void pointer_press(PointerState& state, input::FocusState& keyboard, Tree& tree, float x, float y) {
    // A press leaves keyboard focus mode and cancels any key press in progress.
    keyboard.keyboard_focus_mode = 0;
    if (keyboard.key_pressed) {
        set_flag(tree, keyboard.key_pressed, flags::PRESSED, false);
        keyboard.key_pressed.reset();
    }
    const std::optional<std::uint32_t> found = hit_interactive(tree, x, y);
    // The old pressed node is unflagged only when it differs, so pressing the same node again
    // keeps PRESSED set.
    if (state.pressed != found) set_flag(tree, state.pressed, flags::PRESSED, false);
    set_flag(tree, found, flags::PRESSED, true);
    state.pressed = found;
    // Focus moves to the hit node, or to none when nothing interactive is hit, and FOCUS_VISIBLE
    // is left off for it.
    set_flag(tree, keyboard.focus, flags::FOCUS | flags::FOCUS_VISIBLE, false);
    keyboard.focus = found;
    set_flag(tree, found, flags::FOCUS, true);
    set_flag(tree, found, flags::FOCUS_VISIBLE, false);
}

// Activates and returns the pressed node only when the release lands on that same node; otherwise
// it returns nothing, with PRESSED cleared either way.
std::optional<std::uint32_t> pointer_release(PointerState& state, Tree& tree, float x, float y) {
    const std::optional<std::uint32_t> pressed = state.pressed;
    state.pressed.reset();
    if (!pressed || *pressed >= tree.size()) return std::nullopt;
    set_flag(tree, pressed, flags::PRESSED, false);
    if (hit_interactive(tree, x, y) != pressed) return std::nullopt;
    Node& n = tree.at(*pressed);
    if (n.interaction) {
        switch (n.interaction->kind.tag) {
        case Tag::RadioItem:
        case Tag::TabItem:
        case Tag::SelectableRow: select_in_group(tree, *pressed); break;
        case Tag::Toggle:
        case Tag::Checkbox:
            // A mixed checkbox or toggle becomes on with MIXED cleared; any other state flips ON.
            if (n.flags & flags::MIXED) n.flags = static_cast<std::uint16_t>((n.flags | flags::ON) & ~flags::MIXED);
            else n.flags ^= flags::ON;
            break;
        default: break;
        }
    }
    return pressed;
}

// Clears SELECTED on the enabled descendants of the group whose group is that group; disabled
// members keep their flag. The element is then selected, even when it has no group.
void select_in_group(Tree& tree, std::uint32_t element) {
    if (element >= tree.size()) return;
    const Node& n = tree.at(element);
    if (n.interaction && n.interaction->group && *n.interaction->group < tree.size()) {
        const std::uint32_t g = *n.interaction->group;
        for (std::uint32_t m : tree.descendants(g)) {
            const Node& member = tree.at(m);
            if (member.interaction && member.interaction->group == g && !(member.flags & flags::DISABLED))
                set_flag(tree, m, flags::SELECTED, false);
        }
    }
    set_flag(tree, element, flags::SELECTED, true);
}

void clear_press(PointerState& state, Tree& tree) {
    set_flag(tree, state.pressed, flags::PRESSED, false);
    state.pressed.reset();
}

std::optional<std::uint32_t> repeat_due(std::optional<std::uint32_t> repeat, std::optional<std::uint32_t> pressed,
                                        const Tree& tree) {
    // A repeat is due only while the repeating node is still the pressed node and still carries
    // HOVER.
    if (!repeat || repeat != pressed || *repeat >= tree.size() || !(tree.at(*repeat).flags & flags::HOVER))
        return std::nullopt;
    return repeat;
}

// Walks up from the hit node. The first node with an explicit cursor, or with a recognised
// interactive kind, decides the cursor. A disabled node of any other kind gives Arrow, and an
// enabled one lets the walk continue upward.
std::uint8_t cursor_at(const Tree& tree, float x, float y) {
    const std::optional<std::uint32_t> hit = hit_any(tree, x, y);
    if (!hit) return cursor::Arrow;
    for (std::optional<std::uint32_t> at = *hit; at && *at < tree.size(); at = tree.at(*at).parent) {
        const Node& n = tree.at(*at);
        const bool disabled = disabled_here_or_above(tree, *at);
        if (n.cursor == cursor::HandUnlessDisabled) return disabled ? cursor::Forbidden : cursor::Hand;
        if (n.cursor != cursor::None) return n.cursor;
        if (!n.interaction) continue;
        switch (n.interaction->kind.tag) {
        case Tag::TextInput:
        case Tag::TextArea: return disabled ? cursor::Arrow : cursor::Text;
        case Tag::Button:
        case Tag::Toggle:
        case Tag::Checkbox:
        case Tag::RadioItem:
        case Tag::TabItem:
        case Tag::Range:
        case Tag::Dropdown:
        case Tag::MenuItem:
        case Tag::SelectableRow: return disabled ? cursor::Arrow : cursor::Hand;
        default:
            if (disabled) return cursor::Arrow;
        }
    }
    return cursor::Arrow;
}

}  // namespace pointer

namespace tree_row {

void toggle_check(Tree& tree, std::uint32_t row) {
    if (row >= tree.size()) return;
    std::uint16_t& f = tree.at(row).flags;
    // On and not mixed becomes off; off or mixed becomes on, with MIXED cleared.
    if ((f & flags::ON) && !(f & flags::MIXED)) f = static_cast<std::uint16_t>(f & ~flags::ON);
    else f = static_cast<std::uint16_t>((f | flags::ON) & ~flags::MIXED);
}

}  // namespace tree_row

namespace input {

// A press counts as inside the text box when it falls in the "ta-box" descendant, or in the
// element itself when that descendant is missing, and not on a "clear" descendant.
bool press_in_text_box(bool text_field, std::uint32_t element, float x, float y, const Tree& tree) {
    if (!text_field || element >= tree.size()) return false;
    const std::optional<std::uint32_t> box = tree.find_descendant(element, "ta-box");
    if (!pointer::inside(tree.at(box.value_or(element)).rect, x, y)) return false;
    const std::optional<std::uint32_t> clear = tree.find_descendant(element, "clear");
    return !(clear && pointer::inside(tree.at(*clear).rect, x, y));
}

}  // namespace input

}  // namespace ft::ds
