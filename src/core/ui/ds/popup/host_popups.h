// The popups of a kit window's host: its tooltip (armed by the pointer, shown after a delay), a
// dropdown's option list with its type-ahead, the text-field edit menu, and their share of the
// host's message handling. They work on the host's popups part (HostPopups, host.h) and on what
// the popups change in the host: its focus, its tree and its events.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/ui/ds/host.h"
#include "plat/window.h"

namespace ft::ds::popup {

// Kills the tooltip timer and closes the shown tooltip (the candidate stays armed).
void close_tooltip(Host& host, win::HWND window);
// The tooltip candidate under the pointer (client DIPs) is armed for 1,000 ms; another one closes
// the shown tooltip first.
void arm_tooltip(Host& host, win::HWND window, float x, float y);
// The armed candidate's tooltip, opened in a popup below or above it.
void show_tooltip(Host& host, win::HWND window);
// Opens the option list of a dropdown and applies a pending type-ahead character.
void open_dropdown(Host& host, win::HWND window, std::uint32_t element);
// A character typed while the list is open moves the highlight to the matching option.
void type_ahead(Host& host, std::uint32_t character);
// Focuses a row inside the list popup of this serial and scrolls it into view.
void highlight_row(win::HWND list, std::uint32_t serial, std::uint32_t row, bool focus_visible);
// The cut / copy / paste / select all menu of a text field, at the pointer or below the field.
void open_edit_menu(Host& host, win::HWND window, std::uint32_t element, std::optional<std::pair<float, float>> at);
// Applies the command of the chosen row to the focused editable field.
void edit_menu_result(Host& host, win::HWND window, std::array<std::uint32_t, 4> rows, bool accepted,
                      std::int64_t chosen);
// The popup rows of the message handling: before the dispatch (tooltip close on input, keys to an
// open edit menu or list, type-ahead on a closed dropdown); the kit's popup messages; and the
// dropdown decisions on the events a message appended from `first_event` on. The first two answer
// when they took the message.
std::optional<std::pair<bool, win::LRESULT>> popup_before(Host& host, win::HWND window, win::UINT message,
                                                          win::WPARAM wparam, win::LPARAM lparam);
std::optional<std::pair<bool, win::LRESULT>> popup_message(Host& host, win::HWND window, win::UINT message,
                                                           win::WPARAM wparam, win::LPARAM lparam);
void popup_after(Host& host, win::HWND window, win::UINT message, std::size_t first_event);
// Closes every popup this host has open (each by its serial) and forgets them.
void close_popups(Host& host, win::HWND window);

}  // namespace ft::ds::popup
