// The kit-drawn window frame: a bar with the app mark, the title and the Close button above a
// body. The setup window builds its chrome with it on every rebuild and puts its pages into the
// body; the frame painter draws the chrome, the lockup and the body's plain texts, and hands the
// registered elements inside back to the node painter.
#pragma once

#include <cstdint>

#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/tree.h"

namespace ft::ds {

namespace popup_window {

// Appends the frame (440 wide at text scale 1, growing with it) under the parent, with the title
// moved into its bar, and gives the frame's index; callers find the body by its tag "body".
std::uint32_t add_frame(Tree& tree, std::uint32_t parent, NodeText title);

// The logo form of an app mark that wide (DIPs) in that theme.
LogoForm app_mark_form(float width, bool light);

void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme);

}  // namespace popup_window

namespace dialog_confirm {

// Draws one text node of a frame or dialog: clipped to the frame's first "dialog-scroll" node when
// the text lies inside it, unclipped otherwise.
void paint_scroll(Painter& painter, const Tree& tree, std::uint32_t dialog, std::uint32_t text_node, Color color);

}  // namespace dialog_confirm

}  // namespace ft::ds
