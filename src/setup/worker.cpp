/*
 * Implements both ends of the worker pipe's line protocol. The writing side logs each line before
 * it sends it, and turns a job result into one closing line. On the reading side, PipeReader
 * gathers arriving bytes into lines, decodes each one lossily, and hands it to parse_line.
 * take_line remembers the last step, so a FAIL whose step field can't be read reports that step,
 * and it closes the reader at the first event that is not a step. finish must be called when the
 * stream ends: it flushes a line that has no line feed and adds a failed or gone event when no
 * closing line came.
 */
#include "setup/worker.h"

#include "plat/text.h"
#include "setup/log.h"
#include "setup/version.h"

#include <array>

namespace ft::worker {
namespace {

// A STEP or FAIL step field: a decimal number of 0 to 7.
std::optional<SetupStep> read_step(std::string_view field) {
    auto value = version::parse_u32(field);
    if (!value || *value > step_number(SetupStep::remove)) return std::nullopt;
    return static_cast<SetupStep>(*value);
}

// At most five parts split at single blanks; the fifth is the rest of the line.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> parts;
    // Only four splits are made, so blanks inside the message survive: "FAIL 3 1 0 disk full"
    // gives "FAIL", "3", "1", "0" and "disk full".
    while (parts.size() < 4) {
        const auto blank = line.find(' ');
        if (blank == std::string_view::npos) break;
        parts.push_back(line.substr(0, blank));
        line.remove_prefix(blank + 1);
    }
    // The rest of the line is always pushed, so parts is never empty, which parse_line's parts[0]
    // relies on; an empty line gives a single empty part.
    parts.push_back(line);
    return parts;
}

}  // namespace

void send_line(win::FileHandle& pipe, std::string_view line) {
    log::write_line(line);
    std::string bytes(line);
    bytes += '\n';
    (void)win::WriteFile(pipe, bytes);
}

void send_step(win::FileHandle& pipe, SetupStep step) { send_line(pipe, "STEP " + std::to_string(step_number(step))); }

std::string done_line(bool app_closed) { return app_closed ? "DONE 1" : "DONE 0"; }

std::string closing_line(const engine::JobResult& result) {
    if (result.ok()) return done_line(result.app_closed);
    const auto& e = *result.error;
    // A refusal returns here, so the message below is neither used nor cleaned for it.
    if (e.code == main::ExitCode::folder_refused)
        return "REFUSED folder " + std::string(engine::folder_refusal_text(e.folder_refusal).word);
    std::string message = e.message;
    // A message with line breaks would otherwise reach the reader as several lines, and only its
    // first part would count as the FAIL line.
    for (char& c : message)
        if (c == '\r' || c == '\n') c = ' ';
    return "FAIL " + std::to_string(step_number(e.step)) + (e.rolled_back ? " 1" : " 0") +
        (e.app_closed ? " 1 " : " 0 ") + message;
}

std::optional<WorkerEvent> parse_line(std::string_view line, SetupStep last_step) {
    const auto parts = split_fields(line);
    const auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string_view{}; };
    const std::string_view word = parts[0];
    if (word == "STEP") {
        if (parts.size() < 2) return std::nullopt;
        auto step = read_step(parts[1]);
        if (!step) return std::nullopt;
        return WorkerEvent{EventKind::step, *step, false, {}};
    }
    // Both "DONE" alone and "DONE 0" give app_closed false.
    if (word == "DONE") return WorkerEvent{EventKind::done, {}, parts.size() >= 2 && parts[1] == "1", {}};
    if (word == "FAIL") {
        FailReport fail;
        // After STEP 3, both "FAIL" and "FAIL x 1 1 oops" report step 3.
        fail.step = parts.size() >= 2 ? read_step(parts[1]).value_or(last_step) : last_step;
        fail.put_back = part(2) == "1";
        fail.app_closed = part(3) == "1";
        if (parts.size() >= 5) fail.message = std::string(parts[4]);
        return WorkerEvent{EventKind::failed, fail.step, fail.app_closed, std::move(fail)};
    }
    if (word == "REFUSED") {
        // The reason's word after "folder"; a worker that names none, or one this program does not
        // know, refused it for its files.
        WorkerEvent event{EventKind::folder_refused, {}, false, {}};
        event.folder_refusal = engine::folder_refusal_from_word(part(2)).value_or(engine::FolderRefusal::files);
        return event;
    }
    return std::nullopt;
}

std::optional<WorkerEvent> PipeReader::take_line(std::string_view raw) {
    // Invalid bytes read as U+FFFD rather than ending the stream.
    std::u16string wide = text::to_wide(raw);
    // A trailing NUL character is dropped before the line is narrowed again.
    if (!wide.empty() && wide.back() == 0) wide.pop_back();
    const std::string line = text::from_wide_lossy(wide);
    auto event = parse_line(line, last_step_);
    if (!event) return std::nullopt;
    if (event->kind == EventKind::step) {
        last_step_ = event->step;
        step_seen_ = true;
    } else {
        // Every non-step event closes the reader; after that, feed stops and finish returns
        // nothing.
        closed_ = true;
    }
    return event;
}

std::vector<WorkerEvent> PipeReader::feed(std::span<const std::uint8_t> bytes) {
    return feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<WorkerEvent> PipeReader::feed(std::string_view bytes) {
    std::vector<WorkerEvent> events;
    while (!closed_ && !bytes.empty()) {
        const auto lf = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, lf);
        if (!piece.empty()) {
            // Only the first 64 KiB of a line are kept; its length and last byte are still noted
            // so that a carriage return before the line feed is recognised.
            if (line_.size() < max_line_bytes) line_.append(piece.substr(0, max_line_bytes - line_.size()));
            line_length_ += piece.size();
            // Kept across pieces, so "abc\r" followed by a piece of just "\n" still loses its
            // carriage return.
            last_byte_ = piece.back();
        }
        if (lf == std::string_view::npos) break;
        bytes.remove_prefix(lf + 1);
        // Built from line_length_, not line_.size(): "abc\r" has length 4 and ends in '\r', giving
        // 3; for an overlong line, substr clamps the count to the kept bytes.
        const std::size_t content = line_length_ - (line_length_ > 0 && last_byte_ == '\r' ? 1 : 0);
        const std::string_view line = std::string_view(line_).substr(0, content);
        if (auto event = take_line(line)) events.push_back(std::move(*event));
        line_.clear();
        line_length_ = 0;
        last_byte_ = 0;
    }
    return events;
}

std::vector<WorkerEvent> PipeReader::finish() {
    std::vector<WorkerEvent> events;
    if (closed_) return events;
    // The last line counts without its line feed.
    if (line_length_ > 0) {
        if (auto event = take_line(line_)) events.push_back(std::move(*event));
        line_.clear();
        line_length_ = 0;
        // A closing last line ends the stream normally: no synthetic event is added and
        // ended_early_ stays false.
        if (closed_) return events;
    }
    closed_ = true;
    ended_early_ = true;
    // A worker that got as far as a step counts as failed at that step; one that never reported a
    // step counts as gone.
    if (step_seen_)
        events.push_back(WorkerEvent{EventKind::failed, last_step_, false,
                                     FailReport{std::string(helper_stopped_message), false, false, last_step_}});
    else events.push_back(WorkerEvent{EventKind::gone, {}, false, {}});
    return events;
}

std::string PipeReader::end_log_line(const WorkerEvent& event) const {
    // The early end is reported whatever the event is, including the synthetic one from finish.
    if (ended_early_) return std::string("worker pipe end without DONE, started ") + (step_seen_ ? "true" : "false");
    switch (event.kind) {
    case EventKind::done: return "worker pipe end with DONE";
    case EventKind::failed: return "worker pipe end with FAIL";
    case EventKind::folder_refused: return "worker pipe end with REFUSED";
    default: return {};
    }
}

}  // namespace ft::worker
