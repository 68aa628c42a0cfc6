// The folder-lock list lies in the data folder, where users may be able to write, and the
// elevated uninstall reads it. Any text must give either an error or a State that writes back (in
// the object form) and reads again to the same entries; what is accepted is valid JSON nested no
// deeper than the bound, and anything wrapped deeper than the bound is refused.
#include "setup/lock_release.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::size_t depth_of(const nlohmann::json& value) {
    std::size_t deepest = 0;
    if (value.is_object() || value.is_array()) {
        for (const auto& item : value) deepest = std::max(deepest, depth_of(item));
        return deepest + 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ft::lock_release;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto state = parse_state(text);
    if (state) {
        const auto doc = nlohmann::json::parse(text, nullptr, false);
        require(!doc.is_discarded() && (doc.is_object() || doc.is_array()));
        require(depth_of(doc) <= max_depth);
        const std::string written = serialize_state(*state);
        const auto again = parse_state(written);
        require(again.ok() && again->locks == state->locks);
        require(written.starts_with("{\n  \"locks\": ["));
    }
    const std::string wrapped =
        "{\"locks\": [], \"x\": " + std::string(max_depth, '[') + std::string(text) + std::string(max_depth, ']') + "}";
    require(!parse_state(wrapped).ok());
    return 0;
}
