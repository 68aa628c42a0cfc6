// A kit window's UI Automation objects: the root provider (the window's fragment root, node 0) and
// one element provider per exposed node asked about. They keep no copy of the tree and answer
// every question from the tree of the moment through the node view; they never change it. What a
// client asks to change becomes a UiaAction, queued for the window's UI thread and announced to
// the window by WM_KIT_UIA_ACTIONS. Also the three events raised towards clients: focus changed,
// structure changed and announcements.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/ui/ds/tree.h"
#include "plat/uia/uia.h"
#include "plat/window.h"

namespace ft::ds::uia {

// Posted to a kit window when UI Automation requests wait in its queue.
inline constexpr win::UINT WM_KIT_UIA_ACTIONS = 0x8051;

// One requested change.
struct UiaAction {
    enum class Kind : std::uint8_t {
        SetFocus = 0,
        Invoke = 1,
        Toggle = 2,
        Select = 3,
        Expand = 4,
        Collapse = 5,
        SetValue = 6,
        SetRangeValue = 7,
        ScrollIntoView = 8,
    };
    Kind kind = Kind::Invoke;
    std::string text;  // SetValue
    double value = 0;  // SetRangeValue
};

// The requests of one window in arrival order; used on its UI thread only.
struct ActionQueue {
    std::vector<std::pair<std::uint32_t, UiaAction>> pending;
};

using ActionSink = std::function<void(std::uint32_t node, UiaAction action)>;

// What all providers of one window share.
struct UiaContext {
    WeakTree tree;
    // Set while the UI thread changes the tree: providers then answer that the element is not
    // available instead of reading a tree in the middle of a change.
    std::shared_ptr<const std::uint8_t> writing;
    ActionSink sink;
    win::HWND window = 0;
    // The window's UI thread: the only thread on which the tree, the context and the queue are
    // touched. A provider called on another thread carries the call there and waits for it at most
    // `wait`; a call not started by then answers UIA_E_ELEMENTNOTAVAILABLE.
    std::thread::id thread;
    std::chrono::milliseconds wait{1000};
};

// What a window host keeps of UI Automation: its action queue, the write flag of its tree, and
// the current context and root provider.
struct HostLink {
    std::shared_ptr<ActionQueue> queue = std::make_shared<ActionQueue>();
    std::shared_ptr<std::uint8_t> writing = std::make_shared<std::uint8_t>(0);
    std::shared_ptr<UiaContext> context;
    win::uia::ComPtr<win::uia::IRawElementProviderSimple> root;
    // The focused element clients last heard of.
    std::optional<std::uint32_t> reported_focus;
};

// A new provider (count 1) for the node: the root provider for node 0, an element provider else.
win::uia::ComPtr<win::uia::IRawElementProviderFragment> new_provider(std::shared_ptr<UiaContext> context,
                                                                     std::uint32_t node);
// The sink of a window: appends to the queue and posts WM_KIT_UIA_ACTIONS (a failed post leaves
// the request for the next message).
ActionSink make_sink(std::shared_ptr<ActionQueue> queue, win::HWND window);

// Focus changed for a node, when clients listen; failures are ignored.
void raise_focus_changed(const std::shared_ptr<UiaContext>& context, std::uint32_t node);
// Children invalidated on the fragment root, after a tree handover, when clients listen.
void raise_structure_changed(const std::shared_ptr<UiaContext>& context);
// A screen-reader announcement of a UTF-8 text on the window of the provider, when clients listen.
void announce(win::uia::IRawElementProviderSimple* provider, std::string_view text);

// The activity id of every kit announcement.
inline constexpr std::u16string_view ANNOUNCE_ACTIVITY = u"ferntracker";

// Provider objects alive in this process (made and not yet released).
std::int64_t live_provider_count();

}  // namespace ft::ds::uia
