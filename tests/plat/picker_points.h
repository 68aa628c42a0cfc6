// Where a person clicks in the folder picker's window (its layout at 96 DPI), in screen pixels.
#pragma once

#include "plat/file_dialog.h"
#include "plat/window.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ft::testing::picker_points {

inline win::POINT corner(win::HWND picker) {
    const win::RECT r = win::GetWindowRect(picker).value_or(win::RECT{});
    return {r.left, r.top};
}
inline win::POINT row(win::HWND picker, std::size_t index) {
    return {corner(picker).x + 80, corner(picker).y + 98 + static_cast<std::int32_t>(index) * 28 + 14};
}
inline win::POINT ok(win::HWND picker) { return {corner(picker).x + 520 - 208 + 40, corner(picker).y + 440 - 52 + 16}; }
inline win::POINT cancel(win::HWND picker) {
    return {corner(picker).x + 520 - 108 + 40, corner(picker).y + 440 - 52 + 16};
}
inline win::POINT up(win::HWND picker) { return {corner(picker).x + 40, corner(picker).y + 68}; }
// Inside the path line's box: before its text starts, and after a short path ends.
inline win::POINT path_start(win::HWND picker) { return {corner(picker).x + 114, corner(picker).y + 68}; }
inline win::POINT path_end(win::HWND picker) { return {corner(picker).x + 500, corner(picker).y + 68}; }

// The row of a subfolder of the folder shown (-1 when it is not listed).
inline std::ptrdiff_t row_of(std::string_view folder, std::string_view name) {
    const auto names = win::file_dialog::browse(std::string(folder)).subfolders;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

}  // namespace ft::testing::picker_points
