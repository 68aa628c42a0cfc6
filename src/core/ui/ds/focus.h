// Keyboard focus and navigation of a kit window: the keys each kind of focused element answers,
// the Tab order, arrow navigation inside groups, the release of a key held on a button or toggle,
// and typed characters and input-method text fed into the focused text field. These work on a
// window's focus state and tree; the host moves the focus itself (`Host::set_focus`) and its
// message handling turns their answers into events.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ui/ds/focus_state.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace input {

// What a key did: nothing, moved the focus (the caller repaints), or an event for an element.
struct Answer {
    enum class Kind : std::uint8_t { None, Moved, Activate, Change, Escape };
    Kind kind = Kind::None;
    std::uint32_t element = 0;
    bool operator==(const Answer&) const = default;
};

// A key pressed with the focus where it is (virtual-key code in the low 16 bits).
Answer key_on_focus(FocusState& state, Tree& tree, std::uint32_t key, bool shift);
// The arrows, Home and End inside the group `group` that the focused element belongs to.
Answer navigate_group(FocusState& state, Tree& tree, std::uint32_t focused, std::uint32_t group, std::uint32_t key);
// A key released: Space acts on the button or toggle it pressed while that still has the focus.
Answer key_up(FocusState& state, Tree& tree, std::uint32_t key);
// The editable text field among `focus`: "textarea", or "input-text" that is not "readonly".
std::optional<std::uint32_t> focused_text_field(const Tree& tree, std::optional<std::uint32_t> focus);
// The editing key's effect on the focused text field: 0 applied without change, 1 changed, 2 not
// an editing key there.
std::uint8_t edit_key(Tree& tree, std::optional<std::uint32_t> focus, std::uint32_t key, bool control, bool shift);
// A typed character into the focused text field; true when it changed the field.
bool type_char(Tree& tree, std::optional<std::uint32_t> focus, std::uint32_t character);
// Input-method text into the focused text field unless it is disabled.
bool insert_ime_text(Tree& tree, std::optional<std::uint32_t> focus, std::string_view text);
// Places the caret for the text-field menu opened at (x, y): a click inside the selection (its ends
// included) keeps it for Cut and Copy, anywhere else puts the caret there.
void caret_for_context_menu(Tree& tree, std::uint32_t element, float x, float y);

}  // namespace input

}  // namespace ft::ds
