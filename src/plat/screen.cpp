/*
 * Runs a headless screen. Each input call packs one event into a RawInput and queues it under the
 * shared UI state lock, so calls may come from any thread. compose sizes an image to the monitors'
 * bounding box, fills it with the desktop colour, and blends every visible window's premultiplied
 * pixels over it from the back of the z-order to the front. save_png and load_png move that Image
 * to and from PNG through Cairo. screen_changed_locked marks the screen dirty and bumps its
 * version; write_screen_if_asked clears the flag and writes one composed image, so a burst of
 * changes costs a single write.
 */
#include "plat/screen.h"

#include "plat/display.h"
#include "plat/internal.h"
#include "plat/ui_state.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ft::screen {

using namespace win;
using namespace win::ui;

namespace {

// queue_input_locked expects s.m to be held, and taking it here gives events from every thread one
// order in the queue.
void inject(RawInput raw) {
    auto& s = state();
    std::lock_guard lock(s.m);
    queue_input_locked(raw);
}

// `src` over `dst`, both premultiplied.
inline std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t a = src >> 24;
    if (a == 255) return src;
    if (a == 0) return dst;
    // Per channel, alpha included, the result is src + dst·(255−a)/255, rounded. For example, with
    // a = 128 over an opaque blue 255, blue is 0 + (255·127+127)/255 = 127 and alpha is 128 + 127
    // = 255. The min clamps a source channel that exceeds its alpha.
    const std::uint32_t inv = 255 - a;
    auto channel = [&](int shift) {
        const std::uint32_t d = (dst >> shift) & 0xFF;
        const std::uint32_t s = (src >> shift) & 0xFF;
        return std::min<std::uint32_t>(255, s + (d * inv + 127) / 255) << shift;
    };
    return channel(0) | channel(8) | channel(16) | channel(24);
}

}  // namespace

void mouse_move(std::int32_t x, std::int32_t y) {
    RawInput raw;
    raw.kind = RawInput::Kind::Move;
    raw.pt = {x, y};
    inject(raw);
}

void button(Button which, bool down) {
    RawInput raw;
    raw.kind = RawInput::Kind::Button;
    raw.button = static_cast<int>(which);
    raw.down = down;
    inject(raw);
}

void wheel(int delta, bool horizontal) {
    RawInput raw;
    raw.kind = RawInput::Kind::Wheel;
    raw.delta = delta;
    raw.horizontal = horizontal;
    inject(raw);
}

void key(std::uint8_t vk, bool down, char32_t ch) {
    RawInput raw;
    raw.kind = RawInput::Kind::Key;
    raw.vk = vk;
    raw.down = down;
    raw.ch = ch;
    inject(raw);
}

// Each character becomes a VK_PACKET press and release carrying it, so n characters queue 2n key
// events.
void text(std::u32string_view chars) {
    for (char32_t c : chars) {
        key(VK_PACKET, true, c);
        key(VK_PACKET, false, c);
    }
}

void ime_commit(std::u16string_view committed) {
    auto& s = state();
    std::lock_guard lock(s.m);
    // The result is stored before the message is posted, so the window reads it when it handles
    // WM_IME_COMPOSITION. It is stored even when there is neither a focus nor an active window and
    // nothing is posted.
    s.ime_result = std::u16string(committed);
    const HWND target = s.focus ? s.focus : s.active;
    if (target) (void)post_locked(target, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
}

void app_deactivate() {
    RawInput raw;
    raw.kind = RawInput::Kind::Deactivate;
    inject(raw);
}

Image compose() {
    const std::vector<MonitorSetting> monitors = shown_monitors(display_settings());
    // front() needs at least one shown monitor. For example, monitors (0,0,1920,1080) and
    // (−1280,0,0,1024) give bounds (−1280,0,1920,1080), an image 3200×1080.
    RECT bounds = monitors.front().rect;
    for (auto& m : monitors) {
        bounds.left = std::min(bounds.left, m.rect.left);
        bounds.top = std::min(bounds.top, m.rect.top);
        bounds.right = std::max(bounds.right, m.rect.right);
        bounds.bottom = std::max(bounds.bottom, m.rect.bottom);
    }
    Image img;
    img.width = bounds.right - bounds.left;
    img.height = bounds.bottom - bounds.top;
    img.pixels.assign(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height), kDesktop);
    auto& s = state();
    std::lock_guard lock(s.m);
    // Painting runs from the back of z to the front, so the first entry of z ends up on top.
    for (auto it = s.z.rbegin(); it != s.z.rend(); ++it) {
        const Window* w = find(*it);
        if (!w || !w->visible || w->iconic || w->destroying) continue;
        // The window is clipped to the bounds using its pixel size rather than rect.right. When it
        // lies wholly outside, x0 ≥ x1 or y0 ≥ y1 and nothing is copied.
        const std::int32_t x0 = std::max(w->rect.left, bounds.left),
                           x1 = std::min(w->rect.left + w->pixel_width, bounds.right);
        const std::int32_t y0 = std::max(w->rect.top, bounds.top),
                           y1 = std::min(w->rect.top + w->pixel_height, bounds.bottom);
        for (std::int32_t y = y0; y < y1; ++y) {
            const std::uint32_t* from =
                w->pixels.data() + static_cast<std::size_t>(y - w->rect.top) * static_cast<std::size_t>(w->pixel_width);
            std::uint32_t* to =
                img.pixels.data() + static_cast<std::size_t>(y - bounds.top) * static_cast<std::size_t>(img.width);
            for (std::int32_t x = x0; x < x1; ++x)
                to[x - bounds.left] = over(from[x - w->rect.left], to[x - bounds.left]);
        }
    }
    return img;
}

Image window_pixels(HWND window) {
    auto& s = state();
    std::lock_guard lock(s.m);
    const Window* w = find(window);
    if (!w) return {};
    // The pixels are copied under the lock, so the caller gets a snapshot that later drawing does
    // not change.
    return Image{w->pixel_width, w->pixel_height, w->pixels};
}

Status save_png(const Image& image, const std::string& path) {
    if (image.width <= 0 || image.height <= 0) return Error::msg("an empty screen image cannot be saved");
    // cairo_image_surface_create_for_data takes writable memory, so it gets a copy, and ARGB32
    // rows are width·4 bytes.
    std::vector<std::uint32_t> copy = image.pixels;  // Cairo's ARGB32 is premultiplied BGRA in memory
    using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
    Surface surface(
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.data()), CAIRO_FORMAT_ARGB32,
                                            image.width, image.height, image.width * 4),
        &cairo_surface_destroy);
    // The PNG is written beside the target and renamed over it, so a reader of path never sees a
    // half-written file.
    const std::string tmp = path + ".tmp";
    if (cairo_surface_write_to_png(surface.get(), tmp.c_str()) != CAIRO_STATUS_SUCCESS)
        return Error::msg("could not write the screen to " + path);
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        return plat_internal::errno_error("rename", errno).context("saving the screen to " + path);
    return success();
}

Result<Image> load_png(const std::string& path) {
    using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
    // On failure Cairo returns an error surface, not null, so only its status tells.
    Surface surface(cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return Error::msg("could not read the image " + path);
    cairo_surface_flush(surface.get());
    Image img;
    img.width = cairo_image_surface_get_width(surface.get());
    img.height = cairo_image_surface_get_height(surface.get());
    // Cairo's stride can exceed width·4, so rows are copied one at a time into the packed Image.
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    img.pixels.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y)
        std::memcpy(img.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width),
                    data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(img.width) * 4);
    return img;
}

void display_sync() { x11::sync(); }

std::uint64_t native_window(HWND window) {
    auto& s = state();
    std::lock_guard lock(s.m);
    const Window* w = find(window);
    // Returns 0 for an unknown window and for one not mapped through X11.
    return w && w->x_mapped ? w->xid : 0;
}

namespace {
std::atomic<bool> g_input_script{false};
}  // namespace

void set_input_script(bool attached) { g_input_script.store(attached); }

bool input_available() {
    return g_input_script.load() || std::getenv("FT_INPUT_SCRIPT") != nullptr || win::ui::x11::wanted();
}

std::string display_advice() {
    const std::string where = "run it where DISPLAY reaches an X server";
    const char* choice = std::getenv("FT_DISPLAY");
    // A non-empty FT_DISPLAY other than x11 is named first. For example, FT_DISPLAY=none gives
    // "run it without FT_DISPLAY=none, where DISPLAY reaches an X server".
    if (choice && *choice && std::strcmp(choice, "x11") != 0)
        return "run it without FT_DISPLAY=" + std::string(choice) + ", where DISPLAY reaches an X server";
    const char* display = std::getenv("DISPLAY");
    if (display && *display) return where + " (none answers at DISPLAY=" + display + ")";
    return where;
}

std::uint64_t version() {
    auto& s = state();
    std::lock_guard lock(s.m);
    return s.screen_version;
}

}  // namespace ft::screen

namespace ft::win::ui {

// The caller holds s.m. Every change bumps the version, while the dirty flag only records that
// some change is still unwritten.
void screen_changed_locked() {
    auto& s = state();
    s.screen_dirty = true;
    ++s.screen_version;
    x11::sync_locked(s);
}

void write_screen_if_asked() {
    const char* path = std::getenv("FT_SCREEN_PNG");
    // With no FT_SCREEN_PNG set, the dirty flag stays set and nothing locks.
    if (!path || !*path) return;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        if (!s.screen_dirty) return;
        // The flag is cleared and the lock released before compose, which takes s.m itself. A
        // failed save is not retried until the next change sets the flag again.
        s.screen_dirty = false;
    }
    (void)screen::save_png(screen::compose(), path);
}

}  // namespace ft::win::ui
