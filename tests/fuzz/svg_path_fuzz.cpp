// Random path data must never crash the reader, nor the measuring and dashing fed by its output,
// and a path that comes back never holds a non-finite point.
#include "skpath/dash.h"
#include "skpath/path.h"
#include "skpath/svg.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require_finite(const ft::skpath::Path& path) {
    for (const auto& p : path.points()) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto path = ft::skpath::svg::parse_path(text);
    if (!path) return 0;
    require_finite(*path);

    ft::skpath::ContourMeasureIter contours(*path, false, 1.0f);
    float total = 0.0f;
    while (auto contour = contours.next()) {
        if (!std::isfinite(contour->length) || contour->length < 0.0f) std::abort();
        total += contour->length;
    }
    // The status ring's pattern, in fractions of the whole length as the kit dashes it.
    if (total > 0.0f && std::isfinite(total)) {
        const float on = total * 0.22f;
        const float off = total * 0.78f;
        if (const auto dashed = ft::skpath::dash::dash_path(*path, {on, off}, -total * 0.3f, 2.0f)) {
            require_finite(*dashed);
        }
    }
    return 0;
}
