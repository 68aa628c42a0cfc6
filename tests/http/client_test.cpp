// The HTTPS JSON client against a local TLS server: how each kind of answer is classified, the
// answer cap, the nesting bound, redirects, and every transport failure.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "core/http/http.h"
#include "core/http/transport.h"
#include "http/test_pki.h"
#include "http/tls_server.h"

namespace ft {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Reply;
using test::TestPki;
using test::TlsServer;

http::detail::Endpoint local(std::uint16_t port, std::chrono::milliseconds phase = 30'000ms) {
    return {"127.0.0.1", port, phase, TestPki::get().ca_pem};
}

// "ok" for an answer, else the error code.
std::string code_of(const http::PostResult& result) {
    // A PostResult holds either an ApiError or an Answer; only the error carries a code, so any
    // Answer counts as "ok".
    if (const auto* error = std::get_if<http::ApiError>(&result)) return error->code;
    return "ok";
}

// Returns a reference into `result`, so the result must outlive it; for an error this is its
// detail, which the tests expect to be null on transport failures.
const json& payload_of(const http::PostResult& result) {
    if (const auto* error = std::get_if<http::ApiError>(&result)) return error->detail;
    return std::get<http::Answer>(result);
}

// An object nested `depth` deep: {"a":{"a":...{}...}}.
std::string nested_object(int depth) {
    // Expects depth of at least 1. For depth 3 the loop adds two `{"a":` prefixes, then `{}`, then
    // two closing braces: {"a":{"a":{}}}.
    std::string text;
    for (int i = 1; i < depth; ++i) text += R"({"a":)";
    text += "{}";
    text.append(static_cast<std::size_t>(depth - 1), '}');
    return text;
}

// A JSON object of exactly `size` bytes.
std::string object_of_size(std::size_t size) { return R"({"p":")" + std::string(size - 8, 'x') + R"("})"; }

// Each test gets its own TLS server with the valid server identity; `post` scripts the next reply
// before sending, so the reply and the request pair up.
class HttpsClient : public ::testing::Test {
protected:
    http::PostResult post(const Reply& reply, std::string_view body = R"({"reason":"price"})") {
        server_.script(reply);
        return http::detail::post_json_at(local(server_.port()), "/v1/uninstall", body);
    }

    TlsServer server_{TestPki::get().server};
};

TEST_F(HttpsClient, ClassifiesEachKindOfAnswer) {
    struct Case {
        std::uint32_t status;
        std::string body;
        std::string code;  // "ok" for a success
        bool detail_is_answer;
    };
    // From the table: a 2xx object without an "error" key is "ok". A string "error" becomes the
    // code at any status, even an empty one. Otherwise a 4xx or 3xx, or a non-string error at 2xx,
    // is "bad_request", and a 5xx is "server_error". A body that is not exactly one JSON object
    // (empty, HTML, array, trailing data) is "no_connection" with a null payload.
    const Case cases[] = {
        {200, "{}", "ok", true},
        {201, R"({"id":7,"note":"thanks"})", "ok", true},
        {299, "{}", "ok", true},
        {200, "{} \t\r\n", "ok", true},
        {200, R"({"error":"x"})", "x", true},
        {200, R"({"error":""})", "", true},
        {200, R"({"error":null})", "bad_request", true},
        {404, R"({"error":5})", "bad_request", true},
        {400, R"({"error":"quota"})", "quota", true},
        {409, "{}", "bad_request", true},
        {499, "{}", "bad_request", true},
        {500, "{}", "server_error", true},
        {503, R"({"error":null})", "server_error", true},
        {502, R"({"error":"busy"})", "busy", true},
        {204, "", "no_connection", false},
        {500, "", "no_connection", false},
        {200, "<html><body>Gateway</body></html>", "no_connection", false},
        {200, "[1,2]", "no_connection", false},
        {200, "true", "no_connection", false},
        {404, R"("missing")", "no_connection", false},
        {200, "{} x", "no_connection", false},
        {200, "{}{}", "no_connection", false},
        {200, R"({"a":1)", "no_connection", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        const http::PostResult result = post(Reply(c.status, c.body));
        EXPECT_EQ(code_of(result), c.code);
        // When the body was a JSON object, it comes back whole, either as the answer or as the
        // error's detail.
        if (c.detail_is_answer) {
            EXPECT_EQ(payload_of(result), json::parse(c.body));
        } else {
            EXPECT_TRUE(payload_of(result).is_null());
        }
    }
}

TEST_F(HttpsClient, SendsThePostTheServiceExpects) {
    const std::string body = R"({"reason":"other","text":"a\nb","version":"1.1.8"})";
    ASSERT_EQ(code_of(post(Reply(), body)), "ok");
    ASSERT_EQ(code_of(post(Reply(), "")), "ok");

    // The server records each request in arrival order, so got[1] is the empty-body post.
    const std::vector<test::Received> got = server_.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/v1/uninstall");
    EXPECT_EQ(got[0].header("User-Agent"), "Ferntracker/1.1.8");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_EQ(got[0].header("Expect"), "");
    EXPECT_EQ(got[0].body, body);
    EXPECT_EQ(got[1].header("Content-Length"), "0");
    EXPECT_EQ(got[1].body, "");
}

// object_of_size wraps the x's in 8 bytes of `{"p":""}`, so a cap of N gives N-8 x's, and the
// string length checks that nothing was cut.
TEST_F(HttpsClient, ReadsAnswersUpToTheCapAndNoFurther) {
    const http::PostResult at_cap = post(Reply(200, object_of_size(http::answer_cap)));
    ASSERT_EQ(code_of(at_cap), "ok");
    EXPECT_EQ(std::get<http::Answer>(at_cap)["p"].get<std::string>().size(), http::answer_cap - 8);

    // One byte over the cap is refused as a transport failure, not truncated.
    const http::PostResult over = post(Reply(200, object_of_size(http::answer_cap + 1)));
    EXPECT_EQ(code_of(over), "no_connection");
    EXPECT_TRUE(payload_of(over).is_null());
}

// nested_object(max_json_depth) opens exactly max_json_depth objects, so this checks that the
// bound is inclusive.
TEST_F(HttpsClient, RefusesAnswersNestedDeeperThanTheBound) {
    EXPECT_EQ(code_of(post(Reply(200, nested_object(http::max_json_depth)))), "ok");
    EXPECT_EQ(code_of(post(Reply(200, nested_object(http::max_json_depth + 1)))), "no_connection");
}

TEST(AnswerNesting, AFullCapOfOpeningBracketsIsRefusedWithoutRecursing) {
    EXPECT_FALSE(http::parse_bounded(std::string(http::answer_cap, '[')).has_value());
    std::string objects;
    while (objects.size() + 5 <= http::answer_cap) objects += R"({"a":)";
    EXPECT_FALSE(http::parse_bounded(objects).has_value());
    // Depth counts arrays and objects alike; the bound itself is accepted.
    EXPECT_TRUE(http::parse_bounded(std::string(128, '[') + std::string(128, ']')).has_value());
    // The brackets balance here, yet one level past 128 is still refused.
    EXPECT_FALSE(http::parse_bounded(std::string(129, '[') + std::string(129, ']')).has_value());
}

// The 302 is classified like any 3xx/4xx without a string error, and its body is kept as detail. A
// single received request shows that the Location was not followed.
TEST_F(HttpsClient, DoesNotFollowRedirects) {
    const std::string elsewhere = "Location: https://127.0.0.1:" + std::to_string(server_.port()) + "/v1/elsewhere";
    const http::PostResult result = post(Reply(302, R"({"moved":true})").with_header(elsewhere));
    EXPECT_EQ(code_of(result), "bad_request");
    EXPECT_EQ(payload_of(result), json::parse(R"({"moved":true})"));
    EXPECT_EQ(server_.received().size(), 1u);
}

TEST(HttpsTransport, EveryTransportFailureIsNoConnection) {
    const TestPki& pki = TestPki::get();
    struct Case {
        const char* name;
        const test::Identity* identity;  // null: nothing listens on the port
        Reply reply;
    };
    const Case cases[] = {
        {"certificate from an untrusted CA", &pki.untrusted, Reply()},
        {"certificate for another host", &pki.wrong_name, Reply()},
        {"connection refused", nullptr, Reply()},
        {"stall before the handshake", &pki.server, Reply().stalling(Reply::Stall::before_handshake)},
        {"stall after the request", &pki.server, Reply().stalling(Reply::Stall::after_request)},
        {"stall in the body", &pki.server, Reply(200, object_of_size(64 * 1024)).stalling(Reply::Stall::mid_body)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional stays empty for the refused-connection case, so nothing listens on the
        // closed port.
        std::optional<TlsServer> server;
        std::uint16_t port = 0;
        if (c.identity) {
            server.emplace(*c.identity);
            server->script(c.reply);
            port = server->port();
        } else {
            port = test::closed_port();
        }
        // A 200 ms phase timeout lets each stall case fail fast instead of waiting the 30 s
        // default.
        const http::PostResult result = http::detail::post_json_at(local(port, 200ms), "/v1/uninstall", "{}");
        EXPECT_EQ(code_of(result), "no_connection");
        EXPECT_TRUE(payload_of(result).is_null());
    }
}

TEST(HttpsTransport, TheProductTrustsOnlyTheSystemStore) {
    // The shipped endpoint has no CA PEM of its own, so it relies on the system store alone.
    const http::detail::Endpoint product = http::detail::service_endpoint();
    EXPECT_EQ(product.port, 443);
    EXPECT_EQ(product.phase_timeout, 30'000ms);
    EXPECT_FALSE(product.trusted_ca_pem.has_value());

    // Without the test CA the local server's certificate is refused.
    TlsServer server(TestPki::get().server);
    // This is the local endpoint minus the test CA; an empty received list shows that the
    // handshake failed before any request was sent.
    const http::PostResult result =
        http::detail::post_json_at({"127.0.0.1", server.port(), 2'000ms, std::nullopt}, "/v1/uninstall", "{}");
    EXPECT_EQ(code_of(result), "no_connection");
    EXPECT_TRUE(server.received().empty());
}

}  // namespace
}  // namespace ft
