// The SVG renderer's calls that the program makes (librsvg and the GLib object calls that go with
// it), bound when the first document is drawn (see host_library.h): most runs draw none.
#pragma once

#include <librsvg/rsvg.h>

namespace ft::plat {

struct Rsvg {
    decltype(&::rsvg_handle_new_from_data) handle_new_from_data = nullptr;
    decltype(&::rsvg_handle_new_from_stream_sync) handle_new_from_stream_sync = nullptr;
    decltype(&::rsvg_handle_get_intrinsic_size_in_pixels) handle_get_intrinsic_size_in_pixels = nullptr;
    decltype(&::rsvg_handle_get_intrinsic_dimensions) handle_get_intrinsic_dimensions = nullptr;
    decltype(&::rsvg_handle_render_document) handle_render_document = nullptr;
    decltype(&::g_memory_input_stream_new_from_data) memory_input_stream_new_from_data = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
    decltype(&::g_error_free) error_free = nullptr;
};

// The bound calls, or null when the renderer or one of its calls cannot be found on this host.
const Rsvg* rsvg();

}  // namespace ft::plat
