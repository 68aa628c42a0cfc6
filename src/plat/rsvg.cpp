/*
 * Binds the librsvg and GLib functions into one static Rsvg the first time rsvg() is called, all
 * through the renderer's library. The result is all or nothing: callers get the table only when
 * every function was found, and null otherwise.
 */
#include "plat/rsvg.h"

#include "plat/host_library.h"

namespace ft::plat {

const Rsvg* rsvg() {
    // A function-local static is initialised once even with concurrent first calls, and the
    // outcome, null included, is kept: a failed binding is not retried.
    static const Rsvg* const bound = [] {
        static Rsvg calls;
        // The GLib calls are found through the renderer, which loads GLib with it.
        constexpr const char* library = "librsvg-2.so.2";
        // The && chain stops at the first function that is not found, so later fields stay null,
        // and a partly filled table is never returned.
        const bool all = host_function(calls.handle_new_from_data, library, "rsvg_handle_new_from_data") &&
            host_function(calls.handle_new_from_stream_sync, library, "rsvg_handle_new_from_stream_sync") &&
            host_function(calls.handle_get_intrinsic_size_in_pixels, library,
                          "rsvg_handle_get_intrinsic_size_in_pixels") &&
            host_function(calls.handle_get_intrinsic_dimensions, library, "rsvg_handle_get_intrinsic_dimensions") &&
            host_function(calls.handle_render_document, library, "rsvg_handle_render_document") &&
            host_function(calls.memory_input_stream_new_from_data, library, "g_memory_input_stream_new_from_data") &&
            host_function(calls.object_unref, library, "g_object_unref") &&
            host_function(calls.error_free, library, "g_error_free");
        return all ? &calls : nullptr;
    }();
    return bound;
}

}  // namespace ft::plat
