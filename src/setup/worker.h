// The worker pipe: the elevated worker writes one "STEP" line as each step begins and then one
// closing line ("DONE", "FAIL" or "REFUSED"); the wizard reads them. The writer is here, and so
// is the reader's grammar as a pure state machine that the wizard's reader thread drives.
#pragma once

#include "plat/fs.h"
#include "plat/window.h"
#include "setup/engine.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::worker {

// The wake-up the wizard's pipe reader posts to the setup window when worker events wait in the
// window's queue: wParam and lParam 0 (WM_APP + 0x30). The reader and the window procedure both
// take it from here.
inline constexpr win::UINT WM_SETUP_WORKER = 0x8030;
static_assert(WM_SETUP_WORKER == win::WM_APP + 0x30);

// Logs the line, then writes it and a line feed to the pipe; write failures are ignored.
void send_line(win::FileHandle& pipe, std::string_view line);
// "STEP {}" with the step number: the worker's progress callback.
void send_step(win::FileHandle& pipe, SetupStep step);

// The closing lines of a job's outcome.
std::string done_line(bool app_closed);
// "FAIL {step} {put back} {app closed} {message}" with every carriage return and line feed of the
// message turned into a blank; "REFUSED folder {reason}" for the folder-refused code 8, with the
// word of the reason (a reader that takes only "REFUSED" still sees the refusal).
std::string closing_line(const engine::JobResult& result);

inline constexpr std::string_view not_elevated_line = "FAIL 0 0 0 Setup needs administrator rights.";
inline constexpr std::string_view helper_stopped_message = "Setup's helper stopped.";

struct FailReport {
    std::string message;
    bool put_back = false;
    bool app_closed = false;
    SetupStep step = SetupStep::backup;
    bool operator==(const FailReport&) const = default;
};

enum class EventKind : std::uint8_t { step = 0, done = 1, failed = 2, gone = 3, folder_refused = 4 };

struct WorkerEvent {
    EventKind kind = EventKind::gone;
    SetupStep step = SetupStep::backup;  // step
    bool app_closed = false;  // done
    FailReport fail;  // failed
    engine::FolderRefusal folder_refusal = engine::FolderRefusal::files;  // folder refused
    bool operator==(const WorkerEvent&) const = default;
};

// The reading side's grammar. Bytes go in as they arrive (a line may come in pieces); each whole
// line gives at most one event. After a closing event (done, failed, folder refused) nothing more
// is read. A line longer than `max_line_bytes` keeps its first 64 KiB and drops the rest up to its
// line feed; bytes that are not UTF-8 read as U+FFFD, so neither ends the reading (an elevated
// worker may still be running; the reading ends only with its closing line or the stream).
class PipeReader {
public:
    static constexpr std::size_t max_line_bytes = 64 * 1024;

    // The events of the lines completed by `bytes`.
    std::vector<WorkerEvent> feed(std::span<const std::uint8_t> bytes);
    std::vector<WorkerEvent> feed(std::string_view bytes);
    // The end of the stream (or a read error): the event of a last line that has no line feed,
    // then, unless a closing event came, a failure "Setup's helper stopped." with the last step
    // when a step was seen, else the worker gone. Nothing after a closing event.
    std::vector<WorkerEvent> finish();

    bool closed() const { return closed_; }
    bool step_seen() const { return step_seen_; }
    // Whether the stream ended without a closing line.
    bool ended_early() const { return ended_early_; }

    // The log line the reader writes when the stream ended with `event` (done, failed, refused,
    // or the early end).
    std::string end_log_line(const WorkerEvent& event) const;

private:
    std::optional<WorkerEvent> take_line(std::string_view line);

    std::string line_;
    std::size_t line_length_ = 0;
    char last_byte_ = 0;
    bool closed_ = false;
    bool step_seen_ = false;
    bool ended_early_ = false;
    SetupStep last_step_ = SetupStep::backup;
};

// One line (without its line feed, a carriage return already dropped) read as the grammar says,
// given the last step seen: nothing for a line that is ignored.
std::optional<WorkerEvent> parse_line(std::string_view line, SetupStep last_step);

}  // namespace ft::worker
