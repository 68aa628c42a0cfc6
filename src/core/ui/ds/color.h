// Colours and fills of the kit: `Color` (straight alpha as a float, then red, green and blue
// bytes), gradient stops, the fill description `Paint` and one layer of a shadow.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace ft::ds {

struct Color {
    float alpha = 0;
    std::uint8_t r = 0, g = 0, b = 0;

    // #RRGGBB with an alpha.
    static constexpr Color hex(std::uint32_t rgb, float alpha = 1.0f) {
        return {alpha, std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)};
    }
    // 0xAARRGGBB, AA = round(clamp(alpha, 0, 1) × 255): the key of the solid-brush cache.
    std::uint32_t packed() const {
        const float a = alpha > 1 ? 1.0f : alpha > 0 ? alpha : 0.0f;  // NaN gives 0
        const auto aa = static_cast<std::uint32_t>(std::lround(a * 255.0f));
        return aa << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
    }
    bool operator==(const Color&) const = default;
};

struct ColorStop {
    Color color;
    float offset = 0;
    bool operator==(const ColorStop&) const = default;
};

// A fill: one colour or one of four gradients over the rectangle being filled.
struct Paint {
    enum class Kind : std::uint32_t { Solid = 0, LinearAngle = 1, RadialAt = 2, LinearPoints = 3, RadialRelative = 4 };

    Kind kind = Kind::Solid;
    Color color;  // Solid
    float angle = 0;  // LinearAngle: degrees; 0 runs bottom to top, 90 left to right
    float cx = 0, cy = 0;  // RadialAt and RadialRelative: the centre as fractions of the rectangle
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // LinearPoints, in the rectangle's unit square
    float radius = 0;  // RadialRelative: radii radius·w and radius·h
    std::vector<ColorStop> stops;

    static Paint solid(Color c) { return Paint{Kind::Solid, c, 0, 0, 0, 0, 0, 0, 0, 0, {}}; }
    static Paint linear_angle(float angle, std::vector<ColorStop> stops) {
        Paint p{Kind::LinearAngle, {}, angle, 0, 0, 0, 0, 0, 0, 0, std::move(stops)};
        return p;
    }
    static Paint radial_at(float cx, float cy, std::vector<ColorStop> stops) {
        return Paint{Kind::RadialAt, {}, 0, cx, cy, 0, 0, 0, 0, 0, std::move(stops)};
    }
    static Paint linear_points(float x0, float y0, float x1, float y1, std::vector<ColorStop> stops) {
        return Paint{Kind::LinearPoints, {}, 0, 0, 0, x0, y0, x1, y1, 0, std::move(stops)};
    }
    static Paint radial_relative(float radius, float cx, float cy, std::vector<ColorStop> stops) {
        return Paint{Kind::RadialRelative, {}, 0, cx, cy, 0, 0, 0, 0, radius, std::move(stops)};
    }

    // A deep copy (the stop list is copied).
    Paint clone() const { return *this; }
    // Mixes the paint into a record hash: the kind as a tag, then its fields and stops.
    void hash_into(std::uint64_t& h) const;
    // Whether every pixel the paint covers is opaque: a solid alpha of at least 1, or every stop's.
    bool opaque() const {
        if (kind == Kind::Solid) return color.alpha >= 1.0f;
        for (const ColorStop& s : stops)
            if (!(s.color.alpha >= 1.0f)) return false;
        return true;
    }
    bool operator==(const Paint&) const = default;
};

// One layer of a shadow or glow: offset, blur radius and spread in DIPs, colour, inner or outer.
struct ShadowLayer {
    float dx = 0, dy = 0, blur = 0, spread = 0;
    Color color;
    std::uint8_t inset = 0;
    bool operator==(const ShadowLayer&) const = default;
};

}  // namespace ft::ds
