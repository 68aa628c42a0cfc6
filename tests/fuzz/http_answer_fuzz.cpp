// The web service's answer is read by the elevated worker, so any status and body must give one
// of the two results: an answer object, or an error whose detail is null or an object. A body the
// bounded reader accepts holds no nesting deeper than the limit and reads again to the same value.
#include "core/http/http.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

int depth_of(const nlohmann::json& value) {
    int deepest = 0;
    if (value.is_object() || value.is_array()) {
        for (const auto& item : value) deepest = std::max(deepest, depth_of(item));
        return deepest + 1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first two bytes give the status (so every class of it is reached), the rest is the body.
    if (size < 2) return 0;
    const std::uint32_t status = 100u + (static_cast<std::uint32_t>(data[0]) << 8 | data[1]) % 600u;
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

    const auto parsed = ft::http::parse_bounded(body);
    if (parsed) {
        require(!parsed->is_discarded());
        require(depth_of(*parsed) <= ft::http::max_json_depth);
        const std::string text = parsed->dump();
        const auto again = ft::http::parse_bounded(text);
        require(again.has_value() && again->dump() == text);
    }

    const auto result = ft::http::classify(status, body);
    if (const auto* answer = std::get_if<ft::http::Answer>(&result)) {
        require(status >= 200 && status <= 299);
        require(answer->is_object() && !answer->contains("error"));
        require(parsed.has_value() && *answer == *parsed);
    } else {
        const auto& error = std::get<ft::http::ApiError>(result);
        require(error.detail.is_null() || error.detail.is_object());
        if (error.detail.is_null()) {
            require(error.code == "no_connection");
            require(!parsed || !parsed->is_object());
        } else {
            require(parsed.has_value() && error.detail == *parsed);
        }
    }
    return 0;
}
