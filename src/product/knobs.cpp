#include "product/knobs.h"

#include "plat/machine.h"
#include "plat/process.h"

#include <cstdio>

namespace ft::product {

namespace {

// Each missing level (no settings, no "products", no entry for the program) yields an empty
// object, so knob and knob_text then return their fallback.
nlohmann::json section(std::string_view program) {
    auto settings = machine::settings();
    if (!settings) return nlohmann::json::object();
    auto products = settings->value("products", nlohmann::json::object());
    return products.value(std::string(program), nlohmann::json::object());
}

}  // namespace

std::uint32_t knob(std::string_view program, std::string_view name, std::uint32_t fallback) {
    auto s = section(program);
    auto v = s.find(std::string(name));
    // A negative, fractional or non-number value is ignored in favour of the fallback, not
    // converted.
    if (v == s.end() || !v->is_number_unsigned()) return fallback;
    return v->get<std::uint32_t>();
}

std::string knob_text(std::string_view program, std::string_view name, std::string_view fallback) {
    auto s = section(program);
    auto v = s.find(std::string(name));
    if (v == s.end() || !v->is_string()) return std::string(fallback);
    return v->get<std::string>();
}

std::string own_folder() {
    auto image = win::GetModuleFileNameW().value_or("");
    auto slash = image.rfind('\\');
    // "C:\Program Files\Ferntracker\Ferntracker.exe" gives "C:\Program Files\Ferntracker"; an
    // unreadable image path or one without a backslash gives an empty string.
    return slash == std::string::npos ? std::string() : image.substr(0, slash);
}

void report(std::string_view program, std::string_view line) {
    // The precision argument bounds each string_view, which need not end in a null character.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(line.size()), line.data());
}

}  // namespace ft::product
