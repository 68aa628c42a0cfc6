/*
 * Serves the program's one embedded SVG icon as Win32-style icon handles. LoadIconW and LoadImageW
 * first pass find_resource, which accepts only the instance that GetModuleHandleW returns and id
 * 1. render then draws the document with librsvg onto a cairo ARGB surface, converts the pixels to
 * straight alpha and files them in a process-wide table under a fresh handle. icon_image copies an
 * entry out and DestroyIcon removes it, both under the table's mutex.
 */
#include "plat/icon.h"

#include "plat/display.h"
#include "plat/rsvg.h"

#include <cairo.h>

#include <map>
#include <mutex>

// The program's icon resource, when its build linked one in.
extern "C" const unsigned char ft_icon_resource_1[] __attribute__((weak));
// Weak, so a program built without the resource still links; the addresses are then null, which
// find_resource checks.
extern "C" const unsigned long long ft_icon_resource_1_size __attribute__((weak));

namespace ft::win {

namespace {

// Where a program's image is mapped on Windows; any constant names "this program".
constexpr HINSTANCE program_instance = 0x140000000ull;

// next is the handle the next render gets; it only grows, so a destroyed handle is never handed
// out again. m guards both fields.
struct Icons {
    std::mutex m;
    std::map<HICON, IconImage> live;
    HICON next = 0x30010;
};

Icons& icons() {
    static Icons* i = new Icons;  // process-wide, never freed: windows of any thread show them
    return *i;
}

Status find_resource(std::string_view call, HINSTANCE instance, std::uint32_t id) {
    // Both weak symbols must be present, or the program has no icon resources at all.
    if (!ft_icon_resource_1 || !&ft_icon_resource_1_size) return Error::win32(call, ERROR_RESOURCE_TYPE_NOT_FOUND);
    if (instance != program_instance || id != 1) return Error::win32(call, ERROR_RESOURCE_NAME_NOT_FOUND);
    return success();
}

// The SVG document drawn to fit a cx x cy square, as an icon of that size.
Result<HICON> render(std::string_view call, std::int32_t cx, std::int32_t cy) {
    // Each side must be 1 to 1024 pixels; LoadImageW has already replaced a 0 by the system
    // metric.
    if (cx <= 0 || cy <= 0 || cx > 1024 || cy > 1024) return Error::win32(call, ERROR_INVALID_PARAMETER);
    const plat::Rsvg* calls = plat::rsvg();
    if (!calls) return Error::win32(call, ERROR_RESOURCE_DATA_NOT_FOUND);
    GError* error = nullptr;
    RsvgHandle* svg =
        calls->handle_new_from_data(ft_icon_resource_1, static_cast<gsize>(ft_icon_resource_1_size), &error);
    if (!svg) {
        if (error) calls->error_free(error);
        return Error::win32(call, ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(cx), static_cast<double>(cy)};
    const bool drawn = calls->handle_render_document(svg, cr, &viewport, &error);
    // The context is destroyed and the surface flushed before its pixels are read, so all drawing
    // has reached the buffer.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    calls->object_unref(svg);
    if (error) calls->error_free(error);
    if (!drawn) {
        cairo_surface_destroy(surface);
        return Error::win32(call, ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    IconImage image{cx, cy, {}};
    image.argb.reserve(static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::int32_t y = 0; y < cy; ++y)
        for (std::int32_t x = 0; x < cx; ++x) {
            // Cairo keeps premultiplied pixels; icons carry straight alpha.
            const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
            const std::uint32_t a = p >> 24;
            // Each channel is divided back by alpha with rounding: alpha 0x80 with premultiplied
            // red 0x40 gives (64 * 255 + 64) / 128 = 128; a fully transparent pixel becomes 0.
            auto channel = [&](int shift) { return a ? (((p >> shift) & 0xFF) * 255 + a / 2) / a : 0u; };
            image.argb.push_back((a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0));
        }
    cairo_surface_destroy(surface);
    Icons& all = icons();
    std::lock_guard lock(all.m);
    // Handles are taken under the table lock, so loads on different threads get distinct handles.
    const HICON handle = all.next++;
    all.live.emplace(handle, std::move(image));
    return handle;
}

}  // namespace

Result<HINSTANCE> GetModuleHandleW(std::optional<std::string_view> module_name) {
    if (module_name) return Error::win32("GetModuleHandleW", ERROR_MOD_NOT_FOUND);
    return program_instance;
}

Result<HICON> LoadIconW(HINSTANCE instance, std::uint32_t id) {
    if (auto code = ui_fault("LoadIconW")) return Error::win32("LoadIconW", *code);
    TRY_STATUS(find_resource("LoadIconW", instance, id));
    return render("LoadIconW", GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}

Result<HICON> LoadImageW(HINSTANCE instance, std::uint32_t id, UINT type, std::int32_t cx, std::int32_t cy, UINT) {
    if (auto code = ui_fault("LoadImageW")) return Error::win32("LoadImageW", *code);
    if (type != IMAGE_ICON) return Error::win32("LoadImageW", ERROR_INVALID_PARAMETER);
    TRY_STATUS(find_resource("LoadImageW", instance, id));
    return render("LoadImageW", cx ? cx : GetSystemMetrics(SM_CXICON), cy ? cy : GetSystemMetrics(SM_CYICON));
}

bool DestroyIcon(HICON icon) {
    Icons& all = icons();
    std::lock_guard lock(all.m);
    // False for a handle never given out or already destroyed.
    return all.live.erase(icon) > 0;
}

std::optional<IconImage> icon_image(HICON icon) {
    Icons& all = icons();
    std::lock_guard lock(all.m);
    auto it = all.live.find(icon);
    if (it == all.live.end()) return std::nullopt;
    // A copy is returned, so the pixels stay valid after the lock is dropped or the icon is
    // destroyed.
    return it->second;
}

}  // namespace ft::win
