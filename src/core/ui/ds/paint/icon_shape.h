// One element of a stroke icon (a path, a circle or a rectangle) with its Direct2D geometry in
// icon units, and the painter's cache keys for icons and their stroked realizations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "plat/d2d/objects.h"
#include "skpath/path.h"

namespace ft::ds {

struct IconCircle {
    float cx = 0, cy = 0, r = 0;
};
struct IconRect {
    float x = 0, y = 0, width = 0, height = 0, rx = 0;
};

struct IconShape {
    std::variant<skpath::Path, IconCircle, IconRect> shape;
    d2d::GeometryRef geometry;  // none when it could not be made
};

struct RealizationKey {
    std::string name;
    std::uint32_t scale_bits = 0, width_bits = 0;
    bool operator==(const RealizationKey&) const = default;
};

struct RealizationKeyHash {
    std::size_t operator()(const RealizationKey& k) const {
        return std::hash<std::string>{}(k.name) ^ (std::size_t{k.scale_bits} * 0x9e3779b97f4a7c15ull) ^
            (std::size_t{k.width_bits} << 1);
    }
};

}  // namespace ft::ds
