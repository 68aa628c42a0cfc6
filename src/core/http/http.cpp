/*
 * Turns one POST into the service's result. `perform` fetches the status and the body, and
 * `classify` reads the body and sorts it into an answer object or an error code. The body is read
 * in two passes: a counting SAX pass first, and only text that is well formed and at most
 * `max_json_depth` deep is then built into a tree. A missing response and an unusable body both
 * give the same `no_connection` error.
 */
#include "core/http/http.h"

#include <utility>

#include "core/http/transport.h"

namespace ft::http {
namespace {

using json = nlohmann::json;

// Checks syntax and nesting without building anything. The library's parser keeps its own stack,
// so even a 4 MiB run of "[" is walked without recursion; only a value that passes here is built
// (and later destroyed) as a tree.
class DepthCheck final : public nlohmann::json_sax<json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Each opening bracket or brace raises the depth. Returning false stops the walk, so 128
    // nested "[" pass and the 129th makes `sax_parse` fail.
    bool start_object(std::size_t) override { return ++depth_ <= max_json_depth; }
    bool key(string_t&) override { return true; }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override { return ++depth_ <= max_json_depth; }
    bool end_array() override {
        --depth_;
        return true;
    }
    // Any syntax error ends the walk with failure, which `parse_bounded` turns into an absent
    // value.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int depth_ = 0;
};

ApiError no_connection() { return ApiError{"no_connection", nullptr}; }

}  // namespace

std::optional<json> parse_bounded(std::string_view text) {
    DepthCheck check;
    // In strict mode the input must end after one value, white space aside, so text such as "{} x"
    // fails here.
    if (!json::sax_parse(text.begin(), text.end(), &check, nlohmann::json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
        return std::nullopt;
    }
    // Without exceptions, a failed build yields a discarded value, which the next line checks.
    json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

PostResult classify(std::uint32_t status, std::string_view body) {
    std::optional<json> answer = parse_bounded(body);
    // A body that is not a JSON object counts as no answer at all and carries a null detail.
    // Examples are an empty body, an array or a bare number.
    if (!answer || !answer->is_object()) return no_connection();

    const auto error = answer->find("error");
    const bool has_error = error != answer->end();
    // Success needs both a 2xx status and no "error" member, so a 200 that carries "error" goes
    // down the error path.
    if (status >= 200 && status <= 299 && !has_error) return std::move(*answer);

    std::string code;
    if (has_error && error->is_string()) {
        code = error->get<std::string>();
    } else {
        // Without a string "error", the status picks the code. A 404 gives bad_request and a 503
        // gives server_error; a 302, or a 200 whose "error" is not a string, also gives
        // bad_request, since both are below 500.
        code = status < 500 ? "bad_request" : "server_error";
    }
    return ApiError{std::move(code), std::move(*answer)};
}

PostResult post_json(std::string_view path, std::string_view body) {
    return detail::post_json_at(detail::service_endpoint(), path, body);
}

namespace detail {

PostResult post_json_at(const Endpoint& endpoint, std::string_view path, std::string_view body) {
    std::optional<Response> response = perform(endpoint, path, body);
    // A failed transport maps to the same code as an unreadable body, with a null detail.
    if (!response) return no_connection();
    return classify(response->status, response->body);
}

}  // namespace detail

}  // namespace ft::http
