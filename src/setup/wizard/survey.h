// The uninstall survey sender: on a thread of its own in the worker, it posts the user's survey answer
// once to the product's web service and reports the outcome to the uninstall over a one-value channel.
// The uninstall waits for that outcome at most until five seconds after the thread started and never
// fails because of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/http.h"

namespace ft::survey {

// The survey reason as the engine carries it: 0 one_problem, 1 price, 2 missing, 3 broken, 4 hard,
// 5 other_app, 6 other. The code text is the "reason" value of the notice; absent for other bytes.
std::optional<std::string_view> reason_code(std::uint8_t reason);

inline constexpr std::uint8_t reason_other = 6;
inline constexpr std::string_view notice_path = "/v1/uninstall";
inline constexpr std::string_view program_version = "1.1.8";
// How long after the thread started the uninstall waits for the outcome.
inline constexpr std::chrono::seconds notice_wait{5};

// The one message of the notice thread: sent, or not sent with the client's code text
// ("no_connection", "bad_request", "server_error" or the service's own "error" text).
struct NoticeOutcome {
    bool sent = false;
    std::string code;

    static NoticeOutcome success() { return {true, {}}; }
    static NoticeOutcome not_sent(std::string code) { return {false, std::move(code)}; }
    bool operator==(const NoticeOutcome&) const = default;
};

// What a wait on the channel found.
enum class NoticeWaitKind : std::uint8_t {
    sent,
    not_sent,  // `code` holds the client's code
    sender_gone,  // the thread ended without sending (a fault on the thread)
    no_answer,  // nothing by the deadline
};

struct NoticeWait {
    NoticeWaitKind kind = NoticeWaitKind::no_answer;
    std::string code;

    // The text of the uninstall's "uninstall notice: {}" line: "sent", the code, "failed" or
    // "no answer in 5 s".
    std::string log_text() const;
};

namespace detail {
struct NoticeSlot;
}

// The sending end. Dropping it without sending tells the receiving end that no outcome will come.
class NoticeSender {
public:
    NoticeSender(NoticeSender&&) noexcept = default;
    NoticeSender& operator=(NoticeSender&&) noexcept;
    NoticeSender(const NoticeSender&) = delete;
    NoticeSender& operator=(const NoticeSender&) = delete;
    ~NoticeSender();

    // Delivers the outcome; never blocks. When the receiving end is gone the outcome is dropped.
    void send(NoticeOutcome outcome) &&;

private:
    friend struct NoticeChannel;
    explicit NoticeSender(std::shared_ptr<detail::NoticeSlot> slot) : slot_(std::move(slot)) {}
    void close();
    std::shared_ptr<detail::NoticeSlot> slot_;
};

// The receiving end, kept by the uninstall.
class NoticeReceiver {
public:
    NoticeReceiver(NoticeReceiver&&) noexcept = default;
    NoticeReceiver& operator=(NoticeReceiver&&) noexcept;
    NoticeReceiver(const NoticeReceiver&) = delete;
    NoticeReceiver& operator=(const NoticeReceiver&) = delete;
    ~NoticeReceiver();

    // Waits until the outcome arrives, the sender is gone or `deadline` passes. With a deadline
    // already passed it only looks at what is already there. An outcome that arrived stays
    // readable by later waits.
    NoticeWait wait_until(std::chrono::steady_clock::time_point deadline) const;

private:
    friend struct NoticeChannel;
    explicit NoticeReceiver(std::shared_ptr<detail::NoticeSlot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<detail::NoticeSlot> slot_;
};

// An unbounded channel for one `NoticeOutcome`.
struct NoticeChannel {
    NoticeSender sender;
    NoticeReceiver receiver;

    static NoticeChannel make();
};

// Posts the notice the way `send_notice` does; the product uses `http::post_json`.
using Poster = std::function<http::PostResult(std::string_view path, std::string_view body)>;

// The request body: compact JSON {"reason": code, "text" (only for reason 6 with a text that is not
// empty after `normalize_newlines`), "version": "1.1.8"}. Absent for a reason outside 0 to 6.
std::optional<std::string> build_notice(std::uint8_t reason, const std::optional<std::string>& text);

// The body of the notice thread: builds the notice, posts it once to "/v1/uninstall" and sends
// exactly one outcome. A fault on the thread (an exception, a reason outside 0 to 6) ends it without
// sending, which the receiving end sees as the sender gone; nothing here can stop the uninstall.
void send_notice(NoticeSender sender, std::optional<std::string> text, std::uint8_t reason) noexcept;
void send_notice(NoticeSender sender, std::optional<std::string> text, std::uint8_t reason,
                 const Poster& post) noexcept;

// A started notice thread as the uninstall keeps it: the receiving end and the deadline, fixed
// before the thread started.
struct PendingNotice {
    NoticeReceiver receiver;
    std::chrono::steady_clock::time_point deadline;

    NoticeWait wait() const { return receiver.wait_until(deadline); }
};

// Notes the time, makes the channel and starts one detached thread running `send_notice`. The
// deadline is `wait_budget` after the noted time. When no thread can be started the receiving end
// sees the sender gone.
PendingNotice start_notice(std::uint8_t reason, std::optional<std::string> text);
PendingNotice start_notice(std::uint8_t reason, std::optional<std::string> text, Poster post,
                           std::chrono::steady_clock::duration wait_budget);

}  // namespace ft::survey
