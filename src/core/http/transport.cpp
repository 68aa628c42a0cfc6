#include "core/http/transport.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "core/http/http.h"
#include "plat/host_library.h"

namespace ft::http::detail {
namespace {

using Clock = std::chrono::steady_clock;

// The HTTP client's calls, bound and initialised at the first request (see plat/host_library.h):
// only the runs that ask the web service anything load it.
struct Curl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The bound calls, or null when the library cannot be loaded or initialised.
const Curl* curl() {
    static const Curl* const ready = [] {
        static Curl c;
        constexpr const char* library = "libcurl.so.4";
        using plat::host_function;
        const bool bound = host_function(c.global_init, library, "curl_global_init") &&
            host_function(c.easy_init, library, "curl_easy_init") &&
            host_function(c.easy_cleanup, library, "curl_easy_cleanup") &&
            host_function(c.easy_setopt, library, "curl_easy_setopt") &&
            host_function(c.easy_getinfo, library, "curl_easy_getinfo") &&
            host_function(c.multi_init, library, "curl_multi_init") &&
            host_function(c.multi_cleanup, library, "curl_multi_cleanup") &&
            host_function(c.multi_add_handle, library, "curl_multi_add_handle") &&
            host_function(c.multi_remove_handle, library, "curl_multi_remove_handle") &&
            host_function(c.multi_perform, library, "curl_multi_perform") &&
            host_function(c.multi_poll, library, "curl_multi_poll") &&
            host_function(c.multi_info_read, library, "curl_multi_info_read") &&
            host_function(c.slist_append, library, "curl_slist_append") &&
            host_function(c.slist_free_all, library, "curl_slist_free_all");
        return bound && c.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? &c : nullptr;
    }();
    return ready;
}

// The handles are made only once curl() is known to be bound.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl()->easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl()->multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl()->slist_free_all(list); }
};

struct Sink {
    std::string body;
    bool over_cap = false;
};

// Stores the answer body, failing the transfer at the first chunk that carries it over the cap.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t length = size * count;
    if (length > answer_cap - sink->body.size()) {
        sink->over_cap = true;
        return 0;  // makes the transfer fail with a write error
    }
    sink->body.append(data, length);
    return length;
}

template <class T>
bool set(CURL* easy, CURLoption option, T value) {
    return curl()->easy_setopt(easy, option, value) == CURLE_OK;
}

// Bytes moved so far in either direction, headers included; a change means the phase made progress.
curl_off_t bytes_moved(CURL* easy) {
    curl_off_t up = 0;
    curl_off_t down = 0;
    long header = 0;
    const Curl& c = *curl();
    c.easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &up);
    c.easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    c.easy_getinfo(easy, CURLINFO_HEADER_SIZE, &header);
    return up + down + header;
}

bool connected(CURL* easy) {
    curl_off_t app_connect = 0;
    curl()->easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &app_connect);
    return app_connect > 0;
}

// Drives the transfer, failing it when, once connected, no byte moves for a whole phase time-out
// (the send and receive time-outs); curl's own connect time-out covers resolving and connecting.
bool run(CURLM* multi, CURL* easy, std::chrono::milliseconds phase_timeout) {
    const Curl& c = *curl();
    std::optional<Clock::time_point> last_progress;
    curl_off_t last_bytes = -1;
    for (;;) {
        int running = 0;
        if (c.multi_perform(multi, &running) != CURLM_OK) return false;
        if (running == 0) break;

        const Clock::time_point now = Clock::now();
        if (connected(easy)) {
            const curl_off_t moved = bytes_moved(easy);
            if (!last_progress || moved != last_bytes) {
                last_progress = now;
                last_bytes = moved;
            } else if (now - *last_progress >= phase_timeout) {
                return false;
            }
        }

        auto wait = std::chrono::milliseconds(1000);
        if (last_progress) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*last_progress + phase_timeout - now);
            wait = std::clamp(left, std::chrono::milliseconds(1), wait);
        } else {
            // Until the handshake ends, look again often enough to start the stall clock promptly.
            wait = std::min(wait, std::chrono::milliseconds(50));
        }
        if (c.multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) return false;
    }

    int queued = 0;
    while (CURLMsg* message = c.multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result == CURLE_OK;
    }
    return false;
}

}  // namespace

Endpoint service_endpoint() { return Endpoint{FT_SERVICE_HOST, 443, std::chrono::milliseconds(30'000), std::nullopt}; }

std::optional<Response> perform(const Endpoint& endpoint, std::string_view path, std::string_view body) {
    const Curl* c = curl();
    if (!c) return std::nullopt;
    std::unique_ptr<CURL, EasyDeleter> easy(c->easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(c->multi_init());
    if (!easy || !multi) return std::nullopt;

    curl_slist* raw_headers = nullptr;
    // The only request header of our own; the empty "Accept:" and "Expect:" remove what curl would
    // add by itself, so the request carries what the service expects and nothing else.
    for (const char* line : {"Content-Type: application/json", "Accept:", "Expect:"}) {
        curl_slist* grown = c->slist_append(raw_headers, line);
        if (!grown) {
            c->slist_free_all(raw_headers);
            return std::nullopt;
        }
        raw_headers = grown;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers(raw_headers);

    const std::string url = "https://" + endpoint.host + ":" + std::to_string(endpoint.port) + std::string(path);
    const std::string agent(user_agent);
    Sink sink;
    CURL* e = easy.get();
    const long phase_ms = static_cast<long>(endpoint.phase_timeout.count());

    bool ok = set(e, CURLOPT_URL, url.c_str()) && set(e, CURLOPT_PROTOCOLS_STR, "https") &&
        set(e, CURLOPT_NOSIGNAL, 1L) && set(e, CURLOPT_USERAGENT, agent.c_str()) &&
        set(e, CURLOPT_HTTPHEADER, headers.get()) && set(e, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) &&
        set(e, CURLOPT_POST, 1L) && set(e, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data()) &&
        set(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) &&
        // Never follow a redirect: the answer of the host we were built for is the answer.
        set(e, CURLOPT_FOLLOWLOCATION, 0L) &&
        // Peer and host name are always verified; there is no switch to turn that off.
        set(e, CURLOPT_SSL_VERIFYPEER, 1L) && set(e, CURLOPT_SSL_VERIFYHOST, 2L) &&
        // Resolving and connecting are two phases with a time-out each.
        set(e, CURLOPT_CONNECTTIMEOUT_MS, 2 * phase_ms) &&
        // A proxy never serves the loopback addresses.
        set(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1") && set(e, CURLOPT_WRITEFUNCTION, &on_body) &&
        set(e, CURLOPT_WRITEDATA, &sink);
    if (ok && endpoint.trusted_ca_pem) {
        curl_blob blob{const_cast<char*>(endpoint.trusted_ca_pem->data()), endpoint.trusted_ca_pem->size(),
                       CURL_BLOB_COPY};
        ok = set(e, CURLOPT_CAINFO_BLOB, &blob) && set(e, CURLOPT_CAINFO, static_cast<const char*>(nullptr)) &&
            set(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (!ok || c->multi_add_handle(multi.get(), e) != CURLM_OK) return std::nullopt;

    const bool done = run(multi.get(), e, endpoint.phase_timeout);
    c->multi_remove_handle(multi.get(), e);
    if (!done || sink.over_cap) return std::nullopt;

    long status = 0;
    if (c->easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0) return std::nullopt;
    return Response{static_cast<std::uint32_t>(status), std::move(sink.body)};
}

}  // namespace ft::http::detail
