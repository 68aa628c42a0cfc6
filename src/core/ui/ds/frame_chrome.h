// The frame a kit window draws itself: its caption buttons and title bar are elements of the
// tree. Windows is told which points are caption buttons, title bar and resize border, and the
// non-client pointer messages over the caption buttons become hover, press and click on their
// elements as client input does.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/ui/ds/host.h"

namespace ft::ds {

// The custom-frame record an application keeps beside its window's host.
struct WindowFrame {
    struct CaptionButton {
        std::uint32_t element = 0;
        win::LRESULT hit = 0;  // HTMINBUTTON, HTMAXBUTTON or HTCLOSE
    };
    std::vector<CaptionButton> caption_buttons;
    // Elements whose rectangles act as title bar.
    std::vector<std::uint32_t> drag_regions;
    // The application's pending minimise, maximise and close requests (its own codes).
    std::vector<std::uint8_t> actions;
    // The last pointer position over a caption button (client DIPs).
    std::optional<pointer::Point> nc_point;
    std::uint8_t maximised = 0;
    std::uint8_t fixed = 0;
    std::uint8_t nc_tracking = 0;
};

namespace frame {

// The frame's share of a window message: hit tests and the non-client pointer messages. When it
// is not handled the message goes on to the host.
std::pair<bool, win::LRESULT> handle_nc_message(WindowFrame& frame, Host& host, win::HWND window, win::UINT message,
                                                win::WPARAM wparam, win::LPARAM lparam);
// After the host handled a message: a client leave towards a caption button gives that button
// its hover back.
void handle_mouse_leave(WindowFrame& frame, Host& host, win::HWND window, win::UINT message);

}  // namespace frame

}  // namespace ft::ds
