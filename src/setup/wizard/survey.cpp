/*
 * Sends the uninstall survey notice and hands its outcome back to the uninstall. build_notice
 * turns the reason byte and the cleaned text into a JSON body; send_notice posts that body once
 * and sends exactly one outcome; start_notice fixes the deadline, makes the channel and runs
 * send_notice on a detached thread. The two ends share one NoticeSlot, and every change to it is
 * made under its mutex. Each end clears its alive flag when it goes, so a sender drops an outcome
 * that no one will read and a waiter stops early when the sender dies without sending.
 */
#include "setup/wizard/survey.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "setup/wizard/survey_text.h"

namespace ft::survey {

namespace detail {

// The shared state of one channel: at most one outcome, and whether each end still exists.
struct NoticeSlot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<NoticeOutcome> outcome;
    // Cleared by NoticeSender::close; the waiter's predicate treats a cleared flag as the end of
    // the wait.
    bool sender_alive = true;
    bool receiver_alive = true;
};

}  // namespace detail

namespace {

constexpr std::array<std::string_view, 7> reason_codes = {
    "one_problem", "price", "missing", "broken", "hard", "other_app", "other",
};

}  // namespace

std::optional<std::string_view> reason_code(std::uint8_t reason) {
    // A byte of 7 or more, such as 200, has no code, and build_notice then returns no body.
    if (reason >= reason_codes.size()) return std::nullopt;
    return reason_codes[reason];
}

std::string NoticeWait::log_text() const {
    switch (kind) {
    case NoticeWaitKind::sent: return "sent";
    case NoticeWaitKind::not_sent: return code;
    case NoticeWaitKind::sender_gone: return "failed";
    case NoticeWaitKind::no_answer: break;
    }
    // Kept outside the switch so that every path through the function returns a text.
    return "no answer in 5 s";
}

NoticeChannel NoticeChannel::make() {
    auto slot = std::make_shared<detail::NoticeSlot>();
    return NoticeChannel{NoticeSender(slot), NoticeReceiver(slot)};
}

void NoticeSender::close() {
    // A moved-from sender, or one already closed, has no slot, so a second close does nothing.
    if (!slot_) return;
    {
        std::lock_guard lock(slot_->mutex);
        slot_->sender_alive = false;
    }
    // The notification comes after the lock is released, so the woken waiter can take the mutex at
    // once.
    slot_->changed.notify_all();
    slot_.reset();
}

NoticeSender& NoticeSender::operator=(NoticeSender&& other) noexcept {
    if (this != &other) {
        // The old slot is closed first, so its receiver learns that no outcome will come from it.
        close();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

NoticeSender::~NoticeSender() { close(); }

void NoticeSender::send(NoticeOutcome outcome) && {
    if (!slot_) return;
    {
        std::lock_guard lock(slot_->mutex);
        // Only the first outcome is kept, and none is stored once the receiver has gone.
        if (slot_->receiver_alive && !slot_->outcome) slot_->outcome = std::move(outcome);
    }
    // The sender closes even after a successful send; the waiter still reports the outcome because
    // it checks outcome before sender_alive.
    close();
}

NoticeReceiver& NoticeReceiver::operator=(NoticeReceiver&& other) noexcept {
    if (this != &other) {
        if (slot_) {
            std::lock_guard lock(slot_->mutex);
            slot_->receiver_alive = false;
        }
        slot_ = std::move(other.slot_);
    }
    return *this;
}

NoticeReceiver::~NoticeReceiver() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->receiver_alive = false;
    // The stored outcome goes with the receiver, since no one is left to read it.
    slot_->outcome.reset();
}

NoticeWait NoticeReceiver::wait_until(std::chrono::steady_clock::time_point deadline) const {
    // A moved-from receiver has no slot and reports the sender as gone.
    if (!slot_) return {NoticeWaitKind::sender_gone, {}};
    std::unique_lock lock(slot_->mutex);
    // The predicate guards against spurious wakeups, and with a deadline already passed it is
    // checked only once.
    slot_->changed.wait_until(lock, deadline, [&] { return slot_->outcome || !slot_->sender_alive; });
    if (slot_->outcome) {
        if (slot_->outcome->sent) return {NoticeWaitKind::sent, {}};
        return {NoticeWaitKind::not_sent, slot_->outcome->code};
    }
    if (!slot_->sender_alive) return {NoticeWaitKind::sender_gone, {}};
    return {NoticeWaitKind::no_answer, {}};
}

std::optional<std::string> build_notice(std::uint8_t reason, const std::optional<std::string>& text) {
    const std::optional<std::string_view> code = reason_code(reason);
    if (!code) return std::nullopt;

    // Members in the order the service documents: reason, text, version.
    nlohmann::ordered_json notice = nlohmann::ordered_json::object();
    notice["reason"] = std::string(*code);
    // Only reason 6 carries text: reason 1 with a text gives just the reason and version members,
    // and a text that cleans to nothing is also left out.
    if (reason == reason_other && text) {
        if (std::optional<std::string> cleaned = normalize_newlines(*text)) notice["text"] = std::move(*cleaned);
    }
    notice["version"] = std::string(program_version);
    // Compact output, with invalid UTF-8 replaced rather than thrown as an exception.
    return notice.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void send_notice(NoticeSender sender, std::optional<std::string> text, std::uint8_t reason) noexcept {
    send_notice(std::move(sender), std::move(text), reason, Poster(&http::post_json));
}

void send_notice(NoticeSender sender, std::optional<std::string> text, std::uint8_t reason,
                 const Poster& post) noexcept {
    // Any fault here must end only this thread: the sender then dies unsent and the uninstall logs
    // the notice as failed and carries on.
    try {
        const std::optional<std::string> body = build_notice(reason, text);
        // The text is released before the post, so its memory is freed before the network call.
        text.reset();
        // With no body the function returns, the sender is destroyed unsent, and the waiter sees
        // sender_gone.
        if (!body) return;
        const http::PostResult result = post(notice_path, *body);
        if (const auto* error = std::get_if<http::ApiError>(&result)) {
            std::move(sender).send(NoticeOutcome::not_sent(error->code));
        } else {
            std::move(sender).send(NoticeOutcome::success());
        }
    } catch (...) {}
}

PendingNotice start_notice(std::uint8_t reason, std::optional<std::string> text) {
    return start_notice(reason, std::move(text), Poster(&http::post_json), notice_wait);
}

PendingNotice start_notice(std::uint8_t reason, std::optional<std::string> text, Poster post,
                           std::chrono::steady_clock::duration wait_budget) {
    const auto started = std::chrono::steady_clock::now();
    NoticeChannel channel = NoticeChannel::make();
    // The deadline is taken from the time noted before the thread exists, so a slow thread start
    // uses up part of the wait budget.
    PendingNotice pending{std::move(channel.receiver), started + wait_budget};
    try {
        std::thread([sender = std::move(channel.sender), text = std::move(text), reason,
                     post = std::move(post)]() mutable {
            // The lambda's own copy of the poster is passed by reference; it lives as long as the
            // thread does.
            send_notice(std::move(sender), std::move(text), reason, post);
        }).detach();
    } catch (...) {
        // No thread: the lambda and with it the sender are gone, so the wait reports "failed".
    }
    return pending;
}

}  // namespace ft::survey
