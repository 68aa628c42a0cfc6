#include "http/tls_server.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace ft::test {
namespace {

// Strings of different lengths are never equal; bytes go through unsigned char because
// std::tolower on a negative char is undefined.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips leading blanks and trailing blanks or a CR, e.g. " application/json \r" becomes
// "application/json".
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

bool write_all(SSL* ssl, std::string_view data) {
    while (!data.empty()) {
        // SSL_write takes an int length, so chunks are capped at 64 KiB; a partial write only
        // advances the view by n.
        const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 64 * 1024));
        const int n = SSL_write(ssl, data.data(), chunk);
        // An error or a closed peer ends the write, and the caller drops the rest of the answer.
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// Splits head on CRLF and skips lines without a colon; the first header whose name matches,
// ignoring case, wins.
std::string Received::header(std::string_view name) const {
    std::string_view rest = head;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        // With no CRLF left, the remainder is the last line and the loop ends after it.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && iequals(line.substr(0, colon), name))
            return trim(line.substr(colon + 1));
    }
    return {};
}

TlsServer::TlsServer(const Identity& identity) {
#ifdef SIGPIPE
    // A client that gives up mid-answer must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ || SSL_CTX_use_certificate(context_, identity.cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context_, identity.key.get()) != 1) {
        throw std::runtime_error("test server: TLS context");
    }
    // Port 0 lets the system choose; the first BIO_do_accept binds and listens, and later calls
    // accept connections.
    acceptor_ = BIO_new_accept("127.0.0.1:0");
    if (!acceptor_ || BIO_do_accept(acceptor_) <= 0) throw std::runtime_error("test server: listen");
    // The chosen port is read back as text; std::stoi throws if it is not a number.
    port_ = static_cast<std::uint16_t>(std::stoi(BIO_get_accept_port(acceptor_)));
    // The thread starts last, so serve never sees acceptor_ or context_ before they are set.
    thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that pause and pause_until_stopped, which test it under the same
        // lock, cannot miss the notify.
        stopping_ = true;
    }
    stop_signal_.notify_all();
    // Wake the accept call with a connection of our own.
    const std::string address = "127.0.0.1:" + std::to_string(port_);
    // The outcome of the connect is ignored; it only needs to return serve's blocking accept so
    // that the loop sees stopping_.
    if (BIO* wake = BIO_new_connect(address.c_str())) {
        BIO_do_connect(wake);
        BIO_free(wake);
    }
    // Joined before the acceptor and context are freed, since serve and handle still use both.
    thread_.join();
    BIO_free(acceptor_);
    SSL_CTX_free(context_);
}

// Applies from the next connection; a connection already in handle keeps its own copy.
void TlsServer::script(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

std::vector<Received> TlsServer::received() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can read it while the server thread
    // appends.
    return received_;
}

bool TlsServer::pause(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns true once stopping_ holds, so, e.g., a 50 ms delay with no
    // stop returns true after 50 ms.
    return !stop_signal_.wait_for(lock, time, [&] { return stopping_; });
}

void TlsServer::pause_until_stopped() {
    std::unique_lock lock(mutex_);
    stop_signal_.wait(lock, [&] { return stopping_; });
}

void TlsServer::serve() {
    for (;;) {
        const bool accepted = BIO_do_accept(acceptor_) > 0;
        {
            std::lock_guard lock(mutex_);
            // Tested after the accept, so the destructor's wake connection ends the loop instead
            // of being handled.
            if (stopping_) break;
        }
        if (!accepted) continue;
        // BIO_pop detaches the accepted connection from the acceptor, and handle becomes its
        // owner.
        handle(BIO_pop(acceptor_));
    }
    // The wake connection accepted just before the break is still chained to the acceptor and is
    // freed here.
    if (BIO* left = BIO_pop(acceptor_)) BIO_free(left);
}

void TlsServer::handle(BIO* connection) {
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock so that a script change during this connection cannot alter its
        // answer.
        reply = reply_;
    }
    if (reply.stall == Reply::Stall::before_handshake) {
        // The connection stays open but unread until shutdown, so the client's handshake never
        // completes.
        pause_until_stopped();
        BIO_free(connection);
        return;
    }

    SSL* ssl = SSL_new(context_);
    // The SSL takes the connection BIO for both directions, and SSL_free below releases it.
    SSL_set_bio(ssl, connection, connection);
    std::string data;
    std::size_t head_end = std::string::npos;
    bool ok = SSL_accept(ssl) == 1;
    char buffer[16 * 1024];
    while (ok && (head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        // Stops on a read error, or once 1 << 20 = 1048576 bytes have built up without a blank
        // line; the last chunk read is still appended.
        ok = n > 0 && data.size() < (1u << 20);
        if (n > 0) data.append(buffer, static_cast<std::size_t>(n));
    }
    Received request;
    if (ok) {
        const std::string_view text = data;
        const std::string_view first = text.substr(0, text.find("\r\n"));
        request.method = std::string(first.substr(0, first.find(' ')));
        const std::size_t target_at = first.find(' ') + 1;
        request.target = std::string(first.substr(target_at, first.find(' ', target_at) - target_at));
        // Keeps the last header's CRLF but drops the blank line, e.g. "GET / HTTP/1.1\r\nA:
        // b\r\n\r\n" has head_end 20, so head is substr(16, 6) = "A: b\r\n".
        request.head = std::string(text.substr(first.size() + 2, head_end + 2 - (first.size() + 2)));
        const std::string length_text = request.header("Content-Length");
        // A request without Content-Length has an empty body.
        const std::size_t length = length_text.empty() ? 0 : std::stoul(length_text);
        // Bytes already read past the blank line are the start of the body.
        request.body = data.substr(head_end + 4);
        while (ok && request.body.size() < length) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            ok = n > 0;
            if (ok) request.body.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (ok) {
        std::lock_guard lock(mutex_);
        // Only complete requests are recorded; a failed handshake or a request cut short leaves
        // received_ unchanged.
        received_.push_back(request);
    }

    if (ok && reply.stall == Reply::Stall::after_request) {
        pause_until_stopped();
        // Clearing ok means no answer is sent and no close_notify either.
        ok = false;
    }
    // A stop during the delay returns false, which drops the answer.
    if (ok && reply.delay.count() > 0) ok = pause(reply.delay);
    if (ok) {
        // Content-Length always gives the full body size, so a mid_body stall leaves the client
        // short of bytes.
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n" +
            "Content-Type: application/json\r\n" + "Content-Length: " + std::to_string(reply.body.size()) + "\r\n" +
            "Connection: close\r\n";
        for (const std::string& line : reply.extra_headers) head += line + "\r\n";
        head += "\r\n";
        if (reply.stall == Reply::Stall::mid_body) {
            // Sends the head and the first half of the body, e.g. 5 of 10 bytes, then waits until
            // the server stops.
            ok = write_all(ssl, head + reply.body.substr(0, reply.body.size() / 2));
            if (ok) pause_until_stopped();
        } else if (write_all(ssl, head) && write_all(ssl, reply.body)) {
            // close_notify goes out only after a full answer; stalls and failed writes close
            // without it.
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
}

std::uint16_t closed_port() {
    // The probe listens on a port the system picks; freeing it closes the listener, leaving that
    // port with nothing behind it.
    BIO* probe = BIO_new_accept("127.0.0.1:0");
    if (!probe || BIO_do_accept(probe) <= 0) throw std::runtime_error("closed_port: listen");
    const auto port = static_cast<std::uint16_t>(std::stoi(BIO_get_accept_port(probe)));
    BIO_free(probe);
    return port;
}

}  // namespace ft::test
