/*
 * Turns key presses into focus moves, value changes and text edits on a node tree. `key_on_focus`
 * is the entry point: Escape and Tab come first, then the focused node's interaction tag decides,
 * and keys the node does not take fall through to `navigate_group` when it has a group. FocusState
 * holds the focused node, whether focus came from the keyboard, and the node held down by Space,
 * which `key_up` releases and completes. The edit functions work apart from this, mapping keys or
 * characters to edits on a focused text field.
 */
#include "core/ui/ds/focus.h"

#include <algorithm>
#include <vector>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/text_edit.h"
#include "core/ui/ds/pointer.h"
#include "plat/window.h"

namespace ft::ds::input {

namespace {

using Kind = Answer::Kind;
using Tag = InteractionTag;

// Both focus flags are cleared together when focus leaves a node.
constexpr std::uint16_t kFocusBits = flags::FOCUS | flags::FOCUS_VISIBLE;

// Gives the node's interaction tag, or nothing for a node without an interaction; `navigate_group`
// treats such a group as moving only up and down.
std::optional<Tag> kind_of(const Tree& tree, std::uint32_t node) {
    const auto& i = tree.at(node).interaction;
    return i ? std::optional<Tag>(i->kind.tag) : std::nullopt;
}

bool is_group_kind(Tag t) {
    return t == Tag::RadioGroup || t == Tag::TabList || t == Tag::Menu || t == Tag::OptionList;
}

// Shown: neither the node nor an ancestor is hidden. The keyboard never lands on what is not
// shown (the pages of a wizard that are not current stay in the tree, hidden).
bool exposed(const Tree& tree, std::uint32_t node) {
    for (std::optional<std::uint32_t> at = node; at; at = tree.at(*at).parent)
        if (tree.at(*at).hidden) return false;
    return true;
}

// The enabled, shown members of group `g` in pre-order.
std::vector<std::uint32_t> members(const Tree& tree, std::uint32_t g) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t d : tree.descendants(g)) {
        const Node& n = tree.at(d);
        // A member must name g as its group; a nested node naming another group is skipped even
        // though it lies under g.
        if (d != g && n.interaction && n.interaction->group == g && !(n.flags & flags::DISABLED) && exposed(tree, d))
            out.push_back(d);
    }
    return out;
}

void release_key_press(FocusState& s, Tree& tree) {
    // The index is range-checked because the tree may have shrunk since the press. The pressed
    // state is forgotten either way.
    if (s.key_pressed && *s.key_pressed < tree.size()) tree.at(*s.key_pressed).flags &= ~flags::PRESSED;
    s.key_pressed.reset();
}

// Moves the focus to `target` as keyboard navigation does.
void move_focus(FocusState& s, Tree& tree, std::uint32_t target) {
    release_key_press(s, tree);
    // Only the old node loses its focus flags. The target gets FOCUS_VISIBLE only in keyboard
    // focus mode, which Tab and the arrow keys turn on.
    if (s.focus && *s.focus < tree.size()) tree.at(*s.focus).flags &= ~kFocusBits;
    s.focus = target;
    tree.at(target).flags |= flags::FOCUS;
    if (s.keyboard_focus_mode) tree.at(target).flags |= flags::FOCUS_VISIBLE;
}

void check_cycle(Node& n) {
    // Mixed becomes on; otherwise on flips. A tri-state check therefore goes mixed, on, off, on,
    // off, and never returns to mixed.
    if (n.flags & flags::MIXED) n.flags = static_cast<std::uint16_t>((n.flags & ~flags::MIXED) | flags::ON);
    else n.flags ^= flags::ON;
}

Answer tab(FocusState& s, Tree& tree, bool shift) {
    // Tab always turns keyboard focus mode on, so focus is shown from here on.
    s.keyboard_focus_mode = 1;
    // Each stop: the element focused on landing, and the group it stands for (if any).
    struct Stop {
        std::uint32_t node;
        std::optional<std::uint32_t> group;
    };
    std::vector<Stop> stops;
    // How many stops come before the focused element in pre-order: where a focus that is itself
    // no stop (a group that holds the focus as a whole) sits in the order.
    std::optional<std::size_t> focus_place;
    // Walks the tree from node 0 in pre-order, which fixes the order of the stops.
    for (std::uint32_t d : tree.descendants(0)) {
        if (s.focus == d) focus_place = stops.size();
        const Node& n = tree.at(d);
        if (!n.interaction) continue;
        // A group is a single stop. Focus lands on its selected member, else its first member
        // marked as a tab stop, else its first member. A group with no enabled, shown member is no
        // stop at all.
        if (is_group_kind(n.interaction->kind.tag)) {
            const std::vector<std::uint32_t> m = members(tree, d);
            if (m.empty()) continue;
            auto pick =
                std::find_if(m.begin(), m.end(), [&](std::uint32_t k) { return tree.at(k).flags & flags::SELECTED; });
            if (pick == m.end())
                pick =
                    std::find_if(m.begin(), m.end(), [&](std::uint32_t k) { return tree.at(k).interaction->tab_stop; });
            stops.push_back({pick == m.end() ? m.front() : *pick, d});
        } else if (!n.interaction->group && n.interaction->tab_stop && !(n.flags & flags::DISABLED) &&
                   exposed(tree, d)) {
            // Grouped nodes are reached only through their group, so a grouped node is never a
            // stop of its own.
            stops.push_back({d, std::nullopt});
        }
    }
    if (stops.empty()) return {};
    std::optional<std::size_t> at;
    if (s.focus && *s.focus < tree.size()) {
        const auto& fi = tree.at(*s.focus).interaction;
        // 0xFFFFFFFF stands for "no group" and matches no stop's group.
        const std::uint32_t fg = fi && fi->group ? *fi->group : 0xFFFFFFFF;
        for (std::size_t k = 0; k < stops.size() && !at; ++k)
            if (stops[k].node == *s.focus || (stops[k].group && *stops[k].group == fg)) at = k;
    }
    const std::size_t n = stops.size();
    std::size_t target = 0;
    // Example with 4 stops and focus at stop 3: Tab gives (3 + 1) % 4 = 0 and Shift+Tab gives 2. A
    // focus that is no stop, with 2 stops before it, goes to stop 2 with Tab and stop 1 with
    // Shift+Tab; one after the last stop wraps to stop 0. With no focus, Tab takes the first stop
    // and Shift+Tab the last.
    if (at) target = shift ? (*at + n - 1) % n : (*at + 1) % n;
    else if (focus_place) target = shift ? (*focus_place + n - 1) % n : *focus_place % n;
    else target = shift ? n - 1 : 0;
    move_focus(s, tree, stops[target].node);
    return {Kind::Moved, stops[target].node};
}

// The member of group `g` an arrow, Home or End on the focused group itself moves into: Home
// the first, End the last, an arrow that moves in this kind of group the selected member, else
// the first. The group then answers as its members do.
Answer enter_group(FocusState& s, Tree& tree, std::uint32_t g, std::uint32_t key) {
    const std::vector<std::uint32_t> m = members(tree, g);
    if (m.empty()) return {};
    const Tag gk = tree.at(g).interaction->kind.tag;
    // Radio groups move on both axes, tab lists only across, and menus and option lists only up
    // and down.
    const bool horizontal = gk == Tag::RadioGroup || gk == Tag::TabList;
    const bool vertical = gk != Tag::TabList;
    std::uint32_t to = m.front();
    switch (key) {
    case win::VK_HOME: break;
    case win::VK_END: to = m.back(); break;
    case win::VK_LEFT:
    case win::VK_RIGHT:
    case win::VK_UP:
    case win::VK_DOWN: {
        const bool across = key == win::VK_LEFT || key == win::VK_RIGHT;
        // An arrow along an axis the group does not use gives no answer and leaves focus on the
        // group.
        if (across ? !horizontal : !vertical) return {};
        const auto selected =
            std::find_if(m.begin(), m.end(), [&](std::uint32_t k) { return tree.at(k).flags & flags::SELECTED; });
        if (selected != m.end()) to = *selected;
        break;
    }
    default: return {};
    }
    move_focus(s, tree, to);
    // In radio groups and tab lists, moving also selects, so the answer is a Change rather than a
    // Moved.
    if (gk == Tag::RadioGroup || gk == Tag::TabList) {
        pointer::select_in_group(tree, to);
        return {Kind::Change, to};
    }
    return {Kind::Moved, to};
}

Answer range_key(Tree& tree, std::uint32_t f, std::uint32_t key) {
    Node& n = tree.at(f);
    const InteractionKind& k = n.interaction->kind;
    float v = n.value;
    switch (key) {
    case win::VK_PRIOR: v += k.page; break;
    case win::VK_NEXT: v -= k.page; break;
    case win::VK_END: v = k.max; break;
    case win::VK_HOME: v = k.min; break;
    case win::VK_LEFT: v -= k.step; break;
    // Up and Right raise the value, Left and Down lower it, and Page Up and Page Down move it by a
    // page.
    case win::VK_UP: v += k.step; break;
    case win::VK_RIGHT: v += k.step; break;
    case win::VK_DOWN: v -= k.step; break;
    default: return {};
    }
    // The upper bound is max(min, max), which keeps std::clamp's low-not-above-high rule. Example
    // with range 1 to 365, page 10 and value 360: Page Up gives 370, which is clamped to 365.
    n.value = std::clamp(v, k.min, std::max(k.min, k.max));
    return {Kind::Change, f};
}

}  // namespace

Answer key_on_focus(FocusState& s, Tree& tree, std::uint32_t key, bool shift) {
    // Only the low 16 bits name the key.
    key &= 0xFFFF;
    // Escape answers with the focused node, or with node 0 when nothing has focus.
    if (key == win::VK_ESCAPE) return {Kind::Escape, s.focus.value_or(0)};
    if (key == win::VK_TAB) return tab(s, tree, shift);
    // Apart from Escape and Tab, a key needs a focused node that is still in the tree and has an
    // interaction.
    if (!s.focus || *s.focus >= tree.size() || !tree.at(*s.focus).interaction) return {};
    const std::uint32_t f = *s.focus;
    Node& n = tree.at(f);
    const Tag t = n.interaction->kind.tag;
    const bool arrow = key == win::VK_LEFT || key == win::VK_UP || key == win::VK_RIGHT || key == win::VK_DOWN;
    if (arrow) {
        s.keyboard_focus_mode = 1;
        n.flags |= flags::FOCUS_VISIBLE;
    }
    const bool enter = key == win::VK_RETURN, space = key == win::VK_SPACE;
    // Space on a button or toggle only marks it pressed. `key_up` completes the action on release,
    // and only if focus has not moved meanwhile.
    if (space && (t == Tag::Button || t == Tag::Toggle)) {
        n.flags |= flags::PRESSED;
        s.key_pressed = f;
        return {};
    }
    switch (t) {
    case Tag::Button:
        if (enter) return {Kind::Activate, f};
        break;
    case Tag::Toggle:
        if (enter) {
            check_cycle(n);
            return {Kind::Change, f};
        }
        break;
    case Tag::Checkbox:
        if (enter || space) {
            check_cycle(n);
            return {Kind::Change, f};
        }
        break;
    case Tag::RadioItem:
        // Enter or Space selects only in radio items tagged "rdo"; other radio items fall through
        // to group navigation.
        if ((enter || space) && n.tag == "rdo") {
            pointer::select_in_group(tree, f);
            return {Kind::Change, f};
        }
        break;
    case Tag::Range: return range_key(tree, f, key);
    case Tag::Dropdown:
        // A dropdown opens on Enter, Space, Up or Down, and these keys never navigate its group.
        return enter || space || key == win::VK_UP || key == win::VK_DOWN ? Answer{Kind::Activate, f} : Answer{};
    case Tag::MenuItem:
        if (enter || space) return {Kind::Activate, f};
        break;
    case Tag::SelectableRow:
        if (enter || space) {
            pointer::select_in_group(tree, f);
            return {Kind::Activate, f};
        }
        break;
    case Tag::TreeItem:
        if (space) {
            // Space on a tree item toggles its check box and reports a change.
            tree_row::toggle_check(tree, f);
            return {Kind::Change, f};
        }
        break;
    default:
        if (is_group_kind(t)) return enter_group(s, tree, f, key);
        break;
    }
    // Any key a node did not take, such as an arrow on a button or a check box, moves within the
    // node's group when it has one.
    const auto group = tree.at(f).interaction->group;
    return group ? navigate_group(s, tree, f, *group, key) : Answer{};
}

Answer navigate_group(FocusState& s, Tree& tree, std::uint32_t focused, std::uint32_t g, std::uint32_t key) {
    // A group index outside the tree, or a focused node that is not an enabled, shown member,
    // gives no answer.
    if (g >= tree.size()) return {};
    const std::vector<std::uint32_t> m = members(tree, g);
    const auto it = std::find(m.begin(), m.end(), focused);
    if (it == m.end()) return {};
    const std::size_t j = static_cast<std::size_t>(it - m.begin()), n = m.size();
    const std::optional<Tag> gk = kind_of(tree, g);
    // Which arrows move in this kind of group: back and forward along it.
    const bool horizontal = gk && (*gk == Tag::RadioGroup || *gk == Tag::TabList);
    // A group node without an interaction counts as vertical only.
    const bool vertical = !gk || *gk != Tag::TabList;
    std::optional<std::size_t> target;
    switch (key & 0xFFFF) {
    case win::VK_HOME: target = 0; break;
    case win::VK_END: target = n - 1; break;
    case win::VK_LEFT:
        // Arrows wrap around. With 5 members and focus at index 0, Up goes to 4, and Down from 4
        // goes back to 0.
        if (horizontal) target = (j + n - 1) % n;
        break;
    case win::VK_RIGHT:
        if (horizontal) target = (j + 1) % n;
        break;
    case win::VK_UP:
        if (vertical) target = (j + n - 1) % n;
        break;
    case win::VK_DOWN:
        if (vertical) target = (j + 1) % n;
        break;
    default: break;
    }
    if (!target) return {};
    const std::uint32_t to = m[*target];
    move_focus(s, tree, to);
    if (gk && (*gk == Tag::RadioGroup || *gk == Tag::TabList)) {
        pointer::select_in_group(tree, to);
        return {Kind::Change, to};
    }
    return {Kind::Moved, to};
}

Answer key_up(FocusState& s, Tree& tree, std::uint32_t key) {
    // Only a Space release ends a key press. The pressed node is forgotten first, so a second
    // release does nothing.
    if ((key & 0xFFFF) != win::VK_SPACE || !s.key_pressed) return {};
    const std::uint32_t k = *s.key_pressed;
    s.key_pressed.reset();
    if (k >= tree.size()) return {};
    Node& n = tree.at(k);
    n.flags &= ~flags::PRESSED;
    // When released on a node that lost focus or has no interaction, the press completes nothing.
    if (s.focus != k || !n.interaction) return {};
    if (n.interaction->kind.tag == Tag::Toggle) {
        check_cycle(n);
        return {Kind::Change, k};
    }
    if (n.interaction->kind.tag == Tag::Button) return {Kind::Activate, k};
    return {};
}

std::optional<std::uint32_t> focused_text_field(const Tree& tree, std::optional<std::uint32_t> focus) {
    if (!focus || *focus >= tree.size()) return std::nullopt;
    const Node& n = tree.at(*focus);
    // Text fields are text areas, and text inputs whose variant is not "readonly".
    if (n.tag == "textarea" || (n.tag == "input-text" && n.variant != "readonly")) return focus;
    return std::nullopt;
}

std::uint8_t edit_key(Tree& tree, std::optional<std::uint32_t> focus, std::uint32_t key, bool control, bool shift) {
    const auto field = focused_text_field(tree, focus);
    // Returns 2 when this is not an edit key for the focused field (or there is no such field), 1
    // when `apply_edit` returns true, and 0 when it returns false.
    if (!field) return 2;
    const bool area = tree.at(*field).tag == "textarea";
    std::optional<EditCommand> cmd;
    switch (key & 0xFFFF) {
    case win::VK_BACK: cmd = EditCommand::Backspace; break;
    case win::VK_DELETE: cmd = EditCommand::Delete; break;
    case win::VK_LEFT: cmd = EditCommand::Left; break;
    case win::VK_RIGHT: cmd = EditCommand::Right; break;
    // Control+Home and Control+End reach the document ends only in text areas; in single-line
    // inputs they act as plain Home and End.
    case win::VK_HOME: cmd = area && control ? EditCommand::DocStart : EditCommand::Home; break;
    case win::VK_END: cmd = area && control ? EditCommand::DocEnd : EditCommand::End; break;
    case 'A':
        if (control) cmd = EditCommand::SelectAll;
        break;
    case 'C':
        if (control) cmd = EditCommand::Copy;
        break;
    case 'X':
        if (control) cmd = EditCommand::Cut;
        break;
    case 'V':
        if (control) cmd = EditCommand::Paste;
        break;
    // Enter, Up, Down, Page Up and Page Down edit only in text areas; in an input they give 2.
    case win::VK_RETURN:
        if (area) cmd = EditCommand::NewLine;
        break;
    case win::VK_UP:
        if (area) cmd = EditCommand::LineUp;
        break;
    case win::VK_DOWN:
        if (area) cmd = EditCommand::LineDown;
        break;
    case win::VK_PRIOR:
        if (area) cmd = EditCommand::PageUp;
        break;
    case win::VK_NEXT:
        if (area) cmd = EditCommand::PageDown;
        break;
    default: break;
    }
    if (!cmd) return 2;
    return inputs::apply_edit(tree, *field, edit_code(*cmd), shift) ? 1 : 0;
}

bool type_char(Tree& tree, std::optional<std::uint32_t> focus, std::uint32_t character) {
    const auto field = focused_text_field(tree, focus);
    // Control characters are refused: C0 below 0x20, DEL at 0x7F, and the C1 range up to 0x9F.
    if (!field || character < 0x20 || (character >= 0x7F && character <= 0x9F)) return false;
    return inputs::apply_edit(tree, *field, character, false);
}

bool insert_ime_text(Tree& tree, std::optional<std::uint32_t> focus, std::string_view text) {
    const auto field = focused_text_field(tree, focus);
    // IME text is refused when it is empty or the field is disabled.
    if (!field || text.empty() || (tree.at(*field).flags & flags::DISABLED)) return false;
    return inputs::insert_text(tree, *field, text);
}

void caret_for_context_menu(Tree& tree, std::uint32_t element, float x, float y) {
    const std::uint32_t i = inputs::caret_at_point(tree, element, x, y);
    Node& n = tree.at(element);
    const std::uint32_t lo = std::min(n.anchor, n.caret), hi = std::max(n.anchor, n.caret);
    // The caret moves to the click only when there is no selection or the click falls outside it.
    // With a selection from 3 to 8, a click at 5 keeps the selection and a click at 10 collapses
    // it to 10.
    if (n.anchor == n.caret || i < lo || i > hi) n.anchor = n.caret = i;
}

}  // namespace ft::ds::input
