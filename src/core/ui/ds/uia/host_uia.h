// The window host's side of UI Automation: its answer to WM_GETOBJECT, the application of queued
// requests at WM_KIT_UIA_ACTIONS, and the focus-changed and structure-changed events it raises.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "plat/window.h"

namespace ft::ds {
class Host;
}

namespace ft::ds::uia {

// WM_GETOBJECT: the root provider for UiaRootObjectId; any other object is left to the default.
std::pair<bool, win::LRESULT> get_object(Host& host, win::HWND window, win::WPARAM wparam, win::LPARAM lparam);
// WM_KIT_UIA_ACTIONS: takes every queued request and applies them in order with the tree held for
// writing; each change appends an Activate; a request for a node past the tree's end is dropped.
// Repaints.
void apply_queued(Host& host, win::HWND window);
// Raises focus changed when the host's focus is on an element other than the one last reported.
void focus_moved(Host& host);
// After a tree handover: the focus reported follows its element, and clients hear that the
// window's children changed.
void tree_handed_over(Host& host);
// Announces a text on the host's window through its root provider (nothing without one).
void announce(Host& host, std::string_view text);

}  // namespace ft::ds::uia
