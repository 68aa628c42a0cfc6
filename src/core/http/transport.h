// The HTTPS transport under `http::post_json`, kept apart so that the classification of answers does
// not depend on the network library. Internal to the http module and its tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/http.h"

namespace ft::http::detail {

struct Endpoint {
    std::string host;
    std::uint16_t port = 443;
    // Bound of each network phase: resolving and connecting, and every wait for the next bytes
    // while sending and receiving.
    std::chrono::milliseconds phase_timeout{30'000};
    // PEM certificates to trust in place of the system's CA store. Only the test seam sets it; the
    // product always verifies against the system store.
    std::optional<std::string> trusted_ca_pem;
};

// The product's web service, fixed at build time.
Endpoint service_endpoint();

struct Response {
    std::uint32_t status = 0;
    std::string body;
};

// One POST; absent on any transport failure (name resolution, connection, TLS, a stalled phase, an
// answer over the cap). Redirects are not followed: a 3xx answer is returned as it is.
std::optional<Response> perform(const Endpoint& endpoint, std::string_view path, std::string_view body);

// `http::post_json` against a given endpoint; the product calls it only with `service_endpoint()`,
// tests with a server of their own.
PostResult post_json_at(const Endpoint& endpoint, std::string_view path, std::string_view body);

}  // namespace ft::http::detail
