// A scripted HTTPS server on 127.0.0.1 and an ephemeral port for the client tests: it records every
// request and answers each with the current script (status, body, extra headers, a delay, or a
// stall at a chosen point). It serves one connection at a time on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "http/test_pki.h"

namespace ft::test {

struct Reply {
    enum class Stall : std::uint8_t {
        none,
        before_handshake,  // accept the connection, never start TLS
        after_request,  // read the request, never answer
        mid_body,  // send the head and half the body, then nothing
    };

    explicit Reply(std::uint32_t status_ = 200, std::string body_ = "{}") : status(status_), body(std::move(body_)) {}
    Reply& with_header(std::string line) {
        extra_headers.push_back(std::move(line));
        return *this;
    }
    Reply& after(std::chrono::milliseconds time) {
        delay = time;
        return *this;
    }
    Reply& stalling(Stall where) {
        stall = where;
        return *this;
    }

    std::uint32_t status;
    std::string body;
    std::vector<std::string> extra_headers;  // whole header lines without the line end
    std::chrono::milliseconds delay{0};  // before the answer
    Stall stall = Stall::none;
};

struct Received {
    std::string method;
    std::string target;
    std::string head;  // the header lines as sent
    std::string body;

    // The value of the first header called `name` (case-insensitive), or empty.
    std::string header(std::string_view name) const;
};

class TlsServer {
public:
    explicit TlsServer(const Identity& identity);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::uint16_t port() const { return port_; }
    void script(Reply reply);
    std::vector<Received> received() const;

private:
    void serve();
    void handle(BIO* connection);
    // Sleeps up to `time`; false when the server stops first.
    bool pause(std::chrono::milliseconds time);
    void pause_until_stopped();

    SSL_CTX* context_ = nullptr;
    BIO* acceptor_ = nullptr;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stop_signal_;
    bool stopping_ = false;
    Reply reply_;
    std::vector<Received> received_;
    std::thread thread_;
};

// A local port where nothing listens, so that connecting is refused.
std::uint16_t closed_port();

}  // namespace ft::test
