// The focus part of a window's pointer state: which element has the keyboard focus, which holds a
// key down, and whether the focus is being moved by keyboard. The keyboard's navigation (focus.h)
// and the pointer's press (pointer.h), which also moves the focus, both work on it.
#pragma once

#include <cstdint>
#include <optional>

namespace ft::ds::input {

struct FocusState {
    std::optional<std::uint32_t> focus;
    std::optional<std::uint32_t> key_pressed;
    std::uint8_t keyboard_focus_mode = 0;
};

}  // namespace ft::ds::input
