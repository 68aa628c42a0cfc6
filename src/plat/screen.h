// The display the windows are shown on. Headless (the default) keeps a virtual screen: each
// window's own pixels composed in z-order over the desktop colour, saved as PNG on request, and
// input injected by calls; the environment variable FT_SCREEN_PNG names a PNG file that is
// rewritten whenever the screen changed and a message queue goes idle.
//
// Injected input is routed by the thread that owns the target window when it next takes a
// message (window.h): these calls may come from any thread.
#pragma once

#include "plat/result.h"
#include "plat/window.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ft::screen {

enum class Button { Left = 0, Right = 1, Middle = 2 };

void mouse_move(std::int32_t x, std::int32_t y);
void button(Button which, bool down);
// `delta` in wheel units: +120 is one notch away from the user.
void wheel(int delta, bool horizontal = false);
// A key going down or up; `ch` is the character it makes (0: the United States layout's).
void key(std::uint8_t vk, bool down, char32_t ch = 0);
// Text typed as characters (each a VK_PACKET press and release).
void text(std::u32string_view chars);
// An input method commits text to the focus window (WM_IME_COMPOSITION with GCS_RESULTSTR).
void ime_commit(std::u16string_view committed);
// Another program takes the activation.
void app_deactivate();

// Premultiplied BGRA pixels, top row first.
struct Image {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

inline constexpr std::uint32_t kDesktop = 0xFF1E2A38u;

// The visible windows composed over the desktop (the monitors' bounding box).
Image compose();
// A window's own pixels (empty for an unknown window).
Image window_pixels(win::HWND window);
Status save_png(const Image& image, const std::string& path);
Result<Image> load_png(const std::string& path);
// Waits until the display has carried out every request made so far (XSync under X11; nothing
// to wait for headless).
void display_sync();
// The X window showing a window (0 when it is not shown through X11).
std::uint64_t native_window(win::HWND window);

// Bumped on every change of what the screen shows.
std::uint64_t version();

// Whether a person or a script can give the windows input: they are shown through X11, an input
// script drives this process (set_input_script), or FT_INPUT_SCRIPT is set for it. A program that
// waits for input without one would wait for ever.
bool input_available();
void set_input_script(bool attached);
// What a person can do so that a program gets a display to show its windows on, for when
// input_available() is false, in this layer's own terms (on Windows there always is one): "run it
// where DISPLAY reaches an X server", naming the DISPLAY that none answers at, or the FT_DISPLAY
// that keeps windows off any screen.
std::string display_advice();

}  // namespace ft::screen
