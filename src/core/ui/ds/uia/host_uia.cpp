/*
 * Joins a Host to UI Automation. create_root_provider builds a context that shares the host's
 * tree, writing flag and action queue, and get_object hands the root provider to clients. Requests
 * that providers validate on the UI thread are applied to the tree in one batch by apply_queued
 * when the window's message arrives. apply_uia_action changes focus, flags, text or values for one
 * request and reports whether the application should see an Activate. focus_moved and
 * tree_handed_over keep reported_focus in step and raise the matching events.
 */
#include "core/ui/ds/uia/host_uia.h"

#include <thread>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/tree_row.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/uia/provider.h"
#include "core/ui/ds/uia/view.h"

namespace ft::ds {

namespace {

// True when the node or any ancestor up to the root is hidden; the walk ends at the first node
// without a parent.
bool in_hidden_subtree(const Tree& tree, std::uint32_t node) {
    for (std::optional<std::uint32_t> i = node; i; i = tree.at(*i).parent)
        if (tree.at(*i).hidden) return true;
    return false;
}

// Clears the bits only when an index is given and still lies inside the tree, so a remembered
// pressed or focused index past the end is not read.
void clear_flags(Tree& tree, std::optional<std::uint32_t> node, std::uint16_t bits) {
    if (node && *node < tree.size()) tree.at(*node).flags &= static_cast<std::uint16_t>(~bits);
}

}  // namespace

void Host::create_root_provider(win::HWND window) {
    // The link is made once and kept; a later call replaces only its context and root.
    if (!automation) automation = std::make_shared<uia::HostLink>();
    auto context = std::make_shared<uia::UiaContext>();
    context->tree = tree;
    context->writing = automation->writing;
    context->sink = uia::make_sink(automation->queue, window);
    context->window = window;
    // The calling thread becomes the UI thread: provider calls made on any other thread are
    // carried here before they read the tree.
    context->thread = std::this_thread::get_id();
    win::uia::ComPtr<win::uia::IRawElementProviderSimple> root;
    (void)uia::new_provider(context, 0).as(win::uia::IID_IRawElementProviderSimple, root);
    automation->context = std::move(context);
    automation->root = std::move(root);
}

// Returns true when the request changed the control in a way the application should hear as an
// Activate; focus moves, rejected requests and scrolling return false.
bool Host::apply_uia_action(PointerState& pointer, input::FocusState& keyboard, Tree& tree, std::uint32_t node,
                            const uia::UiaAction& action) {
    using Kind = uia::UiaAction::Kind;
    Node& n = tree.at(node);
    // Only an enabled control that takes input and is shown can be operated: a page kept hidden in
    // the tree, or an element without interaction, never reaches the application as a click.
    if ((n.flags & flags::DISABLED) || !n.interaction || in_hidden_subtree(tree, node)) return false;
    const InteractionTag kind = n.interaction->kind.tag;
    switch (action.kind) {
    case Kind::SetFocus:
        // A focus set from automation counts as keyboard focus. Any pressed element is released,
        // and the old focus loses both focus flags before the new node gets them.
        keyboard.keyboard_focus_mode = 1;
        clear_flags(tree, pointer.pressed, flags::PRESSED);
        pointer.pressed.reset();
        clear_flags(tree, keyboard.focus, flags::FOCUS | flags::FOCUS_VISIBLE);
        keyboard.focus = node;
        tree.at(node).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
        return false;
    case Kind::Toggle:
        if (kind == InteractionTag::TreeItem) {
            tree_row::toggle_check(tree, node);
            return true;
        }
        // A toggle on any interaction other than a tree item is handled like an invoke.
        [[fallthrough]];
    case Kind::Invoke:
    case Kind::Select:
        if (kind == InteractionTag::RadioItem || kind == InteractionTag::TabItem ||
            kind == InteractionTag::SelectableRow) {
            pointer::select_in_group(tree, node);
        } else if (kind == InteractionTag::Toggle || kind == InteractionTag::Checkbox) {
            std::uint16_t& f = tree.at(node).flags;
            // Mixed resolves to on, otherwise the on bit flips. MIXED|ON gives ON with MIXED
            // cleared, and ON alone gives neither.
            if (f & flags::MIXED) f = static_cast<std::uint16_t>((f & ~flags::MIXED) | flags::ON);
            else f ^= flags::ON;
        }
        // Every other interaction kind changes nothing here but still reports an Activate.
        return true;
    case Kind::Expand:
    case Kind::Collapse: tree_row::set_expanded(tree, node, action.kind == Kind::Expand); return true;
    case Kind::SetValue:
        // A read-only field shows what the application decided; a value set from outside would
        // show something the application never took.
        if (kind == InteractionTag::ReadOnlyField || n.variant == "readonly") return false;
        // A textarea's text goes through textarea::set_text; any other field stores the text as
        // owned by the tree.
        if (n.tag == "textarea") textarea::set_text(tree, node, action.text);
        else tree.set_owned_text(node, action.text);
        return true;
    case Kind::SetRangeValue: {
        float v = static_cast<float>(action.value);
        // Only a Range interaction is clamped: with min 0 and max 10, 12.5 is stored as 10. Other
        // kinds store the value as given.
        if (kind == InteractionTag::Range) v = std::clamp(v, n.interaction->kind.min, n.interaction->kind.max);
        tree.at(node).value = v;
        return true;
    }
    case Kind::ScrollIntoView: return false;
    }
    return false;
}

namespace uia {

std::pair<bool, win::LRESULT> get_object(Host& host, win::HWND window, win::WPARAM wparam, win::LPARAM lparam) {
    // WM_GETOBJECT carries the object id in the LPARAM's low 32 bits, so only those are compared.
    if (static_cast<std::int32_t>(lparam) != win::uia::UiaRootObjectId || !host.automation || !host.automation->root)
        return {false, 0};
    return {true, win::uia::UiaReturnRawElementProvider(window, wparam, lparam, host.automation->root.get())};
}

void apply_queued(Host& host, win::HWND window) {
    if (host.automation && host.tree) {
        // The queue is taken whole before any action runs, so a request queued during this loop
        // waits for the next message; clear leaves the moved-from vector empty.
        std::vector<std::pair<std::uint32_t, UiaAction>> pending = std::move(host.automation->queue->pending);
        host.automation->queue->pending.clear();
        Tree& tree = *host.tree;
        *host.automation->writing = 1;
        for (const auto& [node, action] : pending) {
            if (node >= tree.size()) continue;
            if (Host::apply_uia_action(host.pointer, host.keyboard, tree, node, action))
                host.events.push_back({HostEventKind::Activate, node, 0, 0});
        }
        *host.automation->writing = 0;
    }
    (void)win::InvalidateRect(window, nullptr, false);
}

void focus_moved(Host& host) {
    if (!host.automation) return;
    // Only a change is raised. reported_focus is updated even when focus is empty, so a later
    // return to the same element raises again.
    if (host.keyboard.focus && host.keyboard.focus != host.automation->reported_focus)
        raise_focus_changed(host.automation->context, *host.keyboard.focus);
    host.automation->reported_focus = host.keyboard.focus;
}

void tree_handed_over(Host& host) {
    if (!host.automation) return;
    // The current focus counts as already reported, so a handover raises no focus event; clients
    // are told to refetch the root's children instead.
    host.automation->reported_focus = host.keyboard.focus;
    raise_structure_changed(host.automation->context);
}

void announce(Host& host, std::string_view text) {
    // root may be empty, and uia::announce does nothing for a null provider.
    if (host.automation) announce(host.automation->root.get(), text);
}

}  // namespace uia

}  // namespace ft::ds
