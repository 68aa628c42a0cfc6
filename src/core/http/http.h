// The HTTPS JSON client: one synchronous POST of a JSON body to the product's web service, giving the
// service's answer object or a short error code. Used by the uninstall survey sender in the worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace ft::http {

// The service's answer on success: always a JSON object.
using Answer = nlohmann::json;

struct ApiError {
    // "no_connection", "bad_request", "server_error", or the text of the answer's "error" member
    // (any string, also the empty one).
    std::string code;
    // null when no usable answer arrived, else the whole answer object.
    nlohmann::json detail;
};

using PostResult = std::variant<Answer, ApiError>;

inline constexpr std::string_view user_agent = "Ferntracker/1.1.8";
// Most bytes of answer body that are read; one more fails the request.
inline constexpr std::size_t answer_cap = 4'194'304;
// Deepest nesting of arrays and objects accepted in an answer (the outermost value counts as 1).
inline constexpr int max_json_depth = 128;

// POSTs `body` (UTF-8 JSON text, may be empty) to `path` (beginning with "/") on the product's web
// service over HTTPS, port 443. Blocks the calling thread; every network phase is bounded by 30 s.
// Keeps no state between calls and may run on several threads at once.
PostResult post_json(std::string_view path, std::string_view body);

// Turns an HTTP status and the answer body into the result of `post_json`.
PostResult classify(std::uint32_t status, std::string_view body);

// Reads `text` as exactly one JSON value (white space may follow it), refusing nesting deeper than
// `max_json_depth`. Absent for anything else.
std::optional<nlohmann::json> parse_bounded(std::string_view text);

inline bool is_answer(const PostResult& r) { return std::holds_alternative<Answer>(r); }

}  // namespace ft::http
