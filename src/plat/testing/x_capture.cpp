#include "plat/testing/x_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdlib>

namespace ft::testing {

::Display* test_display() {
    static ::Display* d = [] {
        const char* name = std::getenv("DISPLAY");
        return name && *name ? XOpenDisplay(name) : nullptr;
    }();
    return d;
}

Result<screen::Image> capture_from_x(win::HWND window) {
    ::Display* d = test_display();
    if (!d) return Error::msg("no X display reachable");
    const auto xid = static_cast<::Window>(screen::native_window(window));
    if (!xid) return Error::msg("the window is not shown through X11");
    // The layer's own connection carries the presents: once it is synced the server has drawn
    // them, and this connection's request comes after.
    screen::display_sync();
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, xid, &attributes)) return Error::msg("XGetWindowAttributes failed");
    XImage* image = XGetImage(d, xid, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return Error::msg("XGetImage failed");
    screen::Image out;
    out.width = attributes.width;
    out.height = attributes.height;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                       static_cast<std::size_t>(x)] =
                0xFF000000u | static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    // Outside the window's shape (its rounded corners) the server shows what lies below: those
    // pixels are not the window's and come out clear.
    int count = 0, ordering = 0;
    XRectangle* shape = XShapeGetRectangles(d, xid, ShapeBounding, &count, &ordering);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            bool inside = false;
            for (int i = 0; i < count && !inside; ++i)
                inside = x >= shape[i].x && x < shape[i].x + shape[i].width && y >= shape[i].y &&
                    y < shape[i].y + shape[i].height;
            if (!inside)
                out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                           static_cast<std::size_t>(x)] = 0;
        }
    if (shape) XFree(shape);
    return out;
}

}  // namespace ft::testing
