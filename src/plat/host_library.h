// Libraries of this host that only some runs use, loaded at their first use instead of with the
// program. The SVG renderer and the HTTP client each bring a few dozen libraries of their own, and
// every library loaded at start costs its mapping and relocation in every program of the machine,
// which starts again and again (the setup, its worker, the product's programs), most of which never
// draw an SVG document or make a request.
//
// `host_function` binds one function by its declaration in the library's own header, so a call
// through it is checked as a direct call would be:
//
//     decltype(&rsvg_handle_new_from_data) make = nullptr;
//     bool bound = host_function(make, rsvg_library, "rsvg_handle_new_from_data");
#pragma once

namespace ft::plat {

// The address of `symbol` in the library whose file name is `soname` (found as the dynamic linker
// finds libraries), loading the library on first use; null when the library or the symbol cannot
// be found. A loaded library stays loaded for the rest of the process. Thread-safe.
void* host_symbol(const char* soname, const char* symbol);

// Points `slot` at `symbol` of `soname`; false (and `slot` null) when it cannot be found.
template <class F>
bool host_function(F*& slot, const char* soname, const char* symbol) {
    slot = reinterpret_cast<F*>(host_symbol(soname, symbol));
    return slot != nullptr;
}

}  // namespace ft::plat
