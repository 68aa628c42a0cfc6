#include "core/i18n/fmt.h"

#include <cmath>
#include <charconv>

#include "plat/panic.h"

namespace ft::fmt {

namespace {

constexpr std::uint32_t MAX_DECIMALS = 65'535;

// nearest(v): the integer nearest to v, halves away from zero.
double snap(double x, std::uint32_t decimals) {
    if (x == 0.0) return 0.0;
    const double scale = std::pow(10.0, static_cast<double>(decimals));
    const double scaled = std::fabs(x) * scale;
    // With so many decimals that the scaling overflows, x already has that precision.
    if (!std::isfinite(scaled)) return x;
    return std::copysign(std::round(scaled) / scale, x);
}

// |r| in plain decimal notation with exactly `decimals` digits after a full stop, correctly
// rounded from the binary value.
std::string plain_digits(double magnitude, std::uint32_t decimals) {
    // A finite double has at most 309 integer digits.
    std::string out(320 + static_cast<std::size_t>(decimals), '\0');
    const auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), magnitude, std::chars_format::fixed,
                                         static_cast<int>(decimals));
    require(ec == std::errc(), "format_number: digit buffer too small");
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

}  // namespace

std::string format_number(const catalog::Fmt& fmt, double value, std::uint32_t decimals) {
    if (decimals > MAX_DECIMALS) panic("Formatting argument out of range");
    // Not produced by this system's callers; shown plainly rather than as digits.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-∞" : "∞";

    const double r = snap(value, decimals);
    const std::string digits = plain_digits(std::fabs(r), decimals);
    const std::size_t stop = digits.find('.');
    const std::string_view integer = std::string_view(digits).substr(0, stop);
    const std::string_view fraction =
        stop == std::string::npos ? std::string_view() : std::string_view(digits).substr(stop + 1);

    std::string out;
    out.reserve(digits.size() + integer.size() / 3 * fmt.group.size() + fmt.decimal.size() + 1);
    if (r < 0) out += '-';
    const bool grouped = integer.size() >= fmt.group_min;
    for (std::size_t i = 0; i < integer.size(); ++i) {
        const std::size_t remaining = integer.size() - i;
        if (grouped && i > 0 && remaining % 3 == 0) out += fmt.group;
        out += integer[i];
    }
    if (decimals != 0) {
        out += fmt.decimal;
        out += fraction;
    }
    return out;
}

std::string format_number(const catalog::Catalog& catalog, double value, std::uint32_t decimals) {
    return format_number(catalog.fmt, value, decimals);
}

std::string format_size(const catalog::Fmt& fmt, std::uint64_t bytes) {
    double x = static_cast<double>(bytes);
    std::size_t unit = 0;
    // An empty unit list keeps the count in bytes with no unit name.
    const std::size_t last_unit = fmt.size_units.empty() ? 0 : fmt.size_units.size() - 1;
    if (bytes >= 1024) {
        do {
            if (unit == last_unit) break;
            x = x * (1.0 / 1024.0);
            ++unit;
        } while (x >= 1024.0);
    }

    std::uint32_t decimals = 0;
    if (x != 0.0 && unit >= 2 && x < 100.0) {
        const auto rounded = [x](std::uint32_t k) {
            const double scale = std::pow(10.0, static_cast<double>(k));
            return std::round(x * scale) / scale;
        };
        decimals = x < 10.0 ? 2 : 1;
        while (decimals > 0 && rounded(decimals) == rounded(decimals - 1)) --decimals;
    }

    std::string out = format_number(fmt, x, decimals);
    out += fmt.unit_space;
    if (unit < fmt.size_units.size()) out += fmt.size_units[unit];
    return out;
}

std::string format_size(const catalog::Catalog& catalog, std::uint64_t bytes) {
    return format_size(catalog.fmt, bytes);
}

const catalog::Catalog& current_fmt() {
    const catalog::CatalogList& list = catalog::catalogs();
    if (const auto* own = catalog::catalog_of(list, i18n::current_language.load(std::memory_order_relaxed))) {
        return *own;
    }
    if (const auto* english = catalog::catalog_of(list, i18n::ENGLISH)) return *english;
    panic("en [fmt]");
}

}  // namespace ft::fmt
