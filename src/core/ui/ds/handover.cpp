/*
 * Carries interaction state across a replacement of the host's tree. `node_identities` names each
 * node reached from the root by a key anchor plus a path of child positions. `set_tree` matches
 * old nodes to new nodes by that identity and copies carried flags, scroll and caret state onto
 * each match. It then remaps every stored element index (pointer, keyboard, effects, held effects,
 * transitions, caret, dialog scroll, tooltip), dropping the ones without a match. Finally it moves
 * the new tree into the existing cell, tells UI Automation and invalidates the window.
 */
#include "core/ui/ds/handover.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "core/ui/ds/elements/tooltip.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/popup/host_popups.h"
#include "core/ui/ds/uia/host_uia.h"

namespace ft::ds {

namespace popup {

bool NodeIdentity::operator==(const NodeIdentity& o) const {
    // Identities differ when only one of them has an anchor. Equal anchor pointers skip the text
    // comparison; otherwise the texts decide.
    if (static_cast<bool>(anchor) != static_cast<bool>(o.anchor)) return false;
    if (anchor && anchor != o.anchor && *anchor != *o.anchor) return false;
    return path == o.path;
}

std::size_t NodeIdentityHash::operator()(const NodeIdentity& id) const {
    // A missing anchor starts from a fixed constant. Each path step is XORed in and multiplied,
    // and the path length is mixed in last.
    std::size_t h = id.anchor ? std::hash<std::string_view>{}(*id.anchor) : 0x9E3779B97F4A7C15ull;
    for (std::uint16_t p : id.path) h = (h ^ p) * 0x100000001B3ull;
    return h ^ (id.path.size() << 1);
}

std::vector<std::optional<NodeIdentity>> node_identities(std::span<const Node> nodes) {
    std::vector<std::optional<NodeIdentity>> out(nodes.size());
    // The root is index 0 with an empty identity, so `nodes` must hold at least the root.
    out[0] = NodeIdentity{};
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const std::uint32_t at = stack.back();
        stack.pop_back();
        const NodeIdentity parent = *out[at];
        const std::vector<std::uint32_t>& children = nodes[at].children;
        for (std::size_t j = 0; j < children.size(); ++j) {
            const std::uint32_t c = children[j];
            check_index(c, nodes.size());
            // A keyed node starts a new anchor with an empty path, so it matches wherever it
            // moves. Its unkeyed third child gets that anchor with path [2].
            if (nodes[c].key) {
                out[c] = NodeIdentity{nodes[c].key, {}};
            } else {
                NodeIdentity id{parent.anchor, parent.path};
                // Positions beyond 16 bits wrap; no parent of this program comes near that.
                id.path.push_back(static_cast<std::uint16_t>(j));
                out[c] = std::move(id);
            }
            // Nodes not reached from the root keep no identity and are never matched.
            stack.push_back(c);
        }
    }
    return out;
}

}  // namespace popup

namespace {

constexpr std::uint16_t kCarriedFlags =
    flags::HOVER | flags::PRESSED | flags::FOCUS | flags::FOCUS_VISIBLE | flags::POINTER_INSIDE;

}  // namespace

void Host::set_tree(win::HWND window, Tree next) {
    // Old index -> new index, for every old node whose identity the new tree holds (the new node
    // with the highest index when several share it).
    std::vector<std::uint32_t> to(tree->size(), 0xFFFFFFFF);
    {
        const Tree& old = *tree;
        std::unordered_map<popup::NodeIdentity, std::uint32_t, popup::NodeIdentityHash> found;
        std::vector<std::optional<popup::NodeIdentity>> ids = popup::node_identities(next.nodes);
        found.reserve(ids.size());
        for (std::uint32_t i = 0; i < ids.size(); ++i)
            if (ids[i]) found.insert_or_assign(std::move(*ids[i]), i);
        ids = popup::node_identities(old.nodes);
        for (std::uint32_t i = 0; i < ids.size(); ++i) {
            if (!ids[i]) continue;
            const auto it = found.find(*ids[i]);
            if (it == found.end()) continue;
            to[i] = it->second;
            const Node& o = old.at(i);
            Node& n = next.at(it->second);
            // Only interaction flags are carried; every other flag comes from the new tree.
            n.flags |= o.flags & kCarriedFlags;
            n.scroll_x = o.scroll_x;
            n.scroll_y = o.scroll_y;
            n.caret_view_key = o.caret_view_key;
            n.carry_state = o.carry_state;
        }
    }
    // Old indexes past the table, or with no match, map to nothing.
    auto map = [&](std::uint32_t i) -> std::optional<std::uint32_t> {
        return i < to.size() && to[i] != 0xFFFFFFFF ? std::optional<std::uint32_t>(to[i]) : std::nullopt;
    };
    auto map_opt = [&](std::optional<std::uint32_t> i) { return i ? map(*i) : std::nullopt; };
    pointer.hover = map_opt(pointer.hover);
    pointer.pressed = map_opt(pointer.pressed);
    keyboard.focus = map_opt(keyboard.focus);
    keyboard.key_pressed = map_opt(keyboard.key_pressed);
    std::vector<std::uint32_t> chain;
    for (std::uint32_t e : pointer.pointer_chain)
        if (const auto m = map(e)) chain.push_back(*m);
    pointer.pointer_chain = std::move(chain);
    // Entered and left lists name old-tree transitions, so they are emptied.
    pointer.entered.clear();
    pointer.left.clear();

    std::vector<EffectRun> runs;
    for (EffectRun& r : effect_state.effects)
        if (const auto m = map(r.node)) {
            r.node = *m;
            runs.push_back(r);
        }
    // A hover run stays only on an element that still asks for one and is not disabled.
    std::erase_if(runs, [&](const EffectRun& r) {
        if (r.kind != effect_kind::HoverSweep) return false;
        // `r.node` has already been mapped, so it indexes `next`.
        const Node& n = next.at(r.node);
        const bool declared = std::any_of(n.effects.begin(), n.effects.end(),
                                          [](const NodeEffect& e) { return e.trigger == effect_trigger::Hover; });
        return !declared || (n.flags & flags::DISABLED);
    });
    effect_state.effects = std::move(runs);
    decltype(effect_state.held_effects) held;
    for (auto& [key, start] : effect_state.held_effects)
        if (const auto m = map(key.first)) {
            EffectStart s = start;
            s.node = *m;
            held.insert_or_assign({*m, key.second}, s);
        }
    effect_state.held_effects = std::move(held);
    decltype(effect_state.held_elements) held_elements;
    for (std::uint32_t e : effect_state.held_elements)
        if (const auto m = map(e)) held_elements.insert(*m);
    effect_state.held_elements = std::move(held_elements);
    // An unmatched last-click element becomes 0xFFFFFFFF.
    caret.last_click_element = map(caret.last_click_element).value_or(0xFFFFFFFF);
    // A drag selection goes on in the rebuilt field (the application rebuilds after every Change).
    if (caret.drag_selection.mode != DragSelectMode::None) {
        if (const auto m = map(caret.drag_selection.element)) caret.drag_selection.element = *m;
        else caret.drag_selection.mode = DragSelectMode::None;
    }

    // `take_all` empties the transitions; only those whose node matched are put back under the new
    // index.
    for (auto& [key, transition] : transitions.take_all())
        if (const auto m = map(key.node)) transitions.insert({*m, key.property}, transition);

    // Phases and a pending scroll describe the old layout. Clearing both `geometry_moved` and
    // `layout_valid` makes the next frame lay out the new tree.
    frame.phases.clear();
    scroll.pending_move.reset();
    frame.geometry_moved = 0;
    frame.layout_valid = 0;
    // A running press repeat is stopped whatever its element maps to.
    if (pointer.repeat) stop_repeat(window);
    if (scroll.dialog_scroll.active) {
        if (const auto m = map(scroll.dialog_scroll.node)) scroll.dialog_scroll.node = *m;
        else scroll.dialog_scroll.active = 0;
    }
    if (popups.tooltip_armed) {
        const auto m = map(popups.tooltip_candidate);
        // The tooltip stays armed only when its candidate matched and still has text; otherwise it
        // is closed.
        if (m && tooltip::text_for(next, *m)) {
            popups.tooltip_candidate = *m;
        } else {
            popup::close_tooltip(*this, window);
            popups.tooltip_armed = 0;
        }
    }
    // An open option list belongs to the old tree's dropdown.
    if (popups.dropdown) {
        (void)win::PostMessageW(popups.dropdown->list.window, win::WM_CLOSE, popups.dropdown->list.serial, 0);
        popups.dropdown.reset();
    }
    // The new tree goes into the same cell, so weak holders of the cell see it.
    *tree = std::move(next);
    // UI Automation is told only after the new tree is in the cell, so it sees the new nodes.
    uia::tree_handed_over(*this);
    (void)win::InvalidateRect(window, nullptr, false);
}

}  // namespace ft::ds
