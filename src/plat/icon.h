// Icons of the simulated machine. A program's icon resources are what its build linked in (the
// resource section of a Windows program): icon resource 1 is an SVG document that the program
// embeds as ft_icon_resource_1 (ft_embed); a program without one has no icon resources. Loading
// renders the document at the size asked for; the icon is kept until DestroyIcon.
#pragma once

#include "plat/module.h"  // ERROR_MOD_NOT_FOUND
#include "plat/result.h"
#include "plat/window.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ft::win {

using HINSTANCE = std::uint64_t;

inline constexpr std::uint32_t ERROR_RESOURCE_DATA_NOT_FOUND = 1812, ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
                               ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT LR_DEFAULTCOLOR = 0;

// GetModuleHandleW: the program's own instance for no name; ERROR_MOD_NOT_FOUND for any other
// module (the layer loads none by name without LoadLibraryW).
Result<HINSTANCE> GetModuleHandleW(std::optional<std::string_view> module_name);
// LoadIconW: the program's icon resource `id` at SM_CXICON x SM_CYICON. ERROR_RESOURCE_TYPE_NOT_FOUND
// when the program has no icon resources, ERROR_RESOURCE_NAME_NOT_FOUND for another id (or an
// instance that is not the program's); can be made to fail ("LoadIconW" injected).
Result<HICON> LoadIconW(HINSTANCE instance, std::uint32_t id);
// LoadImageW with IMAGE_ICON: the resource at cx x cy (0: SM_CXICON, SM_CYICON). The same
// errors, ERROR_INVALID_PARAMETER for another image type; can be made to fail ("LoadImageW").
Result<HICON> LoadImageW(HINSTANCE instance, std::uint32_t id, UINT type, std::int32_t cx, std::int32_t cy, UINT flags);
bool DestroyIcon(HICON icon);

// An icon's pixels: unpremultiplied ARGB (0xAARRGGBB), rows top first.
struct IconImage {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};
std::optional<IconImage> icon_image(HICON icon);

}  // namespace ft::win
