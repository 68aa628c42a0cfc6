// The kit-drawn window frame: a bar with the app mark, the title and the Close button above a
// body. The setup window builds its chrome with it on every rebuild and puts its pages into the
// body; the frame painter draws the chrome, the lockup and the body's plain texts, and hands the
// registered elements inside back to the node painter.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace popup_window {

// Appends the frame (440 wide at text scale 1, growing with it) under the parent, with the title
// moved into its bar, and gives the frame's index; callers find the body by its tag "body".
std::uint32_t add_frame(Tree& tree, std::uint32_t parent, NodeText title);

// The logo form of an app mark that wide (DIPs) in that theme.
LogoForm app_mark_form(float width, bool light);

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

// The catalogue's frame: a sample file name over the monitoring note; the props are unread.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// Hover or press on the Close button, the inactive bar, the exit confirmation ("dialog",
// "dialog-off") rebuilt in place, or a state word.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);

}  // namespace popup_window

// The confirmation dialog's tone: it colours the icon tile and picks the confirming button.
enum class DialogTone : std::uint8_t { Info = 0, Danger = 1, Warning = 2 };

namespace dialog_confirm {

// The dialog's variant word for the tone: "info", "danger" or "warning".
std::string_view tone_word(DialogTone tone);

// Appends the dialog under the parent: the icon tile, the title, one "body" line per text (each
// copied), and the actions Cancel and the confirming button ("btn-danger" for a danger tone,
// "btn-primary" otherwise). Gives the dialog.
std::uint32_t add_body(Tree& tree, std::uint32_t parent, DialogTone tone, std::string_view icon, NodeText title,
                       const std::vector<NodeText>& body, NodeText confirm);
// An info dialog under the root with the "Don't show this again" checkbox between the body and
// the actions. Gives the dialog and the checkbox.
std::pair<std::uint32_t, std::uint32_t> add_body_with_dont_show(Tree& tree, std::string_view icon, NodeText title,
                                                                const std::vector<NodeText>& body, NodeText confirm);
// Appends the "Don't show this again" checkbox (key "dont-show", its label wrapping) under the
// parent and gives it.
std::uint32_t add_dont_show(Tree& tree, std::uint32_t parent);

// The catalogue's dialog (replace the settings from a backup file); the props are unread.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
// "focus-cancel" focuses Cancel; the other catalogue words rebuild the dialog in place.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

// Draws one text node of a frame or dialog: clipped to the frame's first "dialog-scroll" node when
// the text lies inside it, unclipped otherwise.
void paint_scroll(Painter& painter, const Tree& tree, std::uint32_t dialog, std::uint32_t text_node, Color color);

}  // namespace dialog_confirm

namespace scrim {

// A veil over a mock owner window (at least 480 wide, 300 high) with the catalogue's dialog
// centred on it.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps& props);
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace scrim

}  // namespace ft::ds
