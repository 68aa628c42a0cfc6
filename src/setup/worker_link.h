// The wizard's half of the link to the elevated worker. `launch` builds the worker's command line,
// makes the pipe (first instance only, open to the user and Administrators), starts the worker
// through the elevation prompt and two threads: `read_pipe` turns the worker's lines into events,
// `watch_exit` notes when the worker ends and releases a reader that still waits for it.
//
// Events never travel inside window messages. The reader puts owned events, tagged with their
// launch, into the window's `EventQueue` and posts `WM_SETUP_WORKER` with no payload as a wake-up;
// the window then takes the events of the launch in flight. A forged wake-up only makes the window
// look into its queue; events of an earlier launch are dropped.
//
// Only the worker the wizard started is heard: a client of the pipe whose process is not the
// worker is disconnected and the reader waits again, so another program of the user can neither
// speak for the worker nor shut it out unnoticed. A stream that ends without a closing line gives
// its final event only once the worker has ended, so the window never leaves the progress page
// while the elevated worker may still change the machine.
#pragma once

#include "plat/fs.h"
#include "plat/process.h"
#include "plat/window.h"
#include "setup/wizard/model.h"
#include "setup/worker.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ft::worker {

// Appends the argument quoted as the Windows command-line splitter needs it to give the argument
// back unchanged (`cmdline::quote`).
void push_quoted_arg(std::vector<std::string>& args, std::string arg);

// The worker's arguments after "/worker" and the pipe's name: the mode's arguments ("/uninstall",
// "/purge", "/feedback" with the survey answer; or "/allow-downgrade"), then "/dir" and the folder.
std::vector<std::string> job_arguments(const wizard::WizardModel& model);

// "worker launch {}": the arguments joined by blanks, unquoted, with the value of "/feedback"
// shown as "<redacted>": the survey text is the user's own and the log is readable by every user.
std::string launch_log_line(const std::vector<std::string>& args);

// "\\.\pipe\FerntrackerSetup-{}-{}" with the process id and a random part: the form the worker
// accepts. The random part keeps anyone from making the pipe's name before the wizard does.
std::string pipe_name(std::uint32_t process_id, std::string_view random_part);
// A fresh random part: 128 bits from the system's cryptographic generator in lower-case hex.
Result<std::string> pipe_random_part();

// "D:P(A;;GA;;;{user})(A;;GA;;;BA)".
std::string pipe_sddl(std::string_view user_sid);

// What a wake-up attempt came to.
enum class Wake : std::uint8_t {
    delivered,  // a wake-up is on its way, or nothing waits to be taken
    failed,  // the post failed; the events stay queued and a later attempt posts again
    window_gone,  // the window no longer exists: nobody will take the events
};

// The window's queue of worker events. The window owns it; each launch's threads share it. All
// members are safe from any thread.
class EventQueue {
public:
    // --- The window's side (UI thread).
    // A new launch is in flight from now on; events of any earlier launch are dropped. Its serial.
    std::uint64_t begin_launch();
    std::optional<std::uint64_t> launch_in_flight() const;
    // The queued events of the launch in flight, in order (events of other launches are dropped).
    // Once its final event (done, failed, gone, folder refused) is taken, no launch is in flight.
    std::vector<WorkerEvent> take();
    // Whether the worker of the launch in flight has ended: its final event is then queued or on
    // its way, and the progress page may close even if that event never arrives.
    bool worker_ended() const;

    // --- A launch's side (reader and watcher threads).
    // Queues an event of `launch` (dropped when that launch is no longer in flight) and makes
    // sure a wake-up is posted to `window` unless one is pending.
    Wake push(std::uint64_t launch, WorkerEvent event, win::HWND window);
    // Posts a wake-up again when events wait and none is pending.
    Wake wake(win::HWND window);
    void mark_worker_ended(std::uint64_t launch);

private:
    struct Queued {
        std::uint64_t launch = 0;
        WorkerEvent event;
    };
    Wake wake_locked(win::HWND window);

    mutable std::mutex mutex_;
    std::deque<Queued> events_;
    std::uint64_t last_launch_ = 0;
    std::optional<std::uint64_t> in_flight_;
    std::uint64_t ended_launch_ = 0;
    bool wake_pending_ = false;
};

// What `launch` did.
enum class LaunchOutcome : std::uint8_t {
    started,  // the worker runs; the window shows the progress page and waits for its events
    refused,  // the user declined the elevation prompt
    failed,  // the worker could not be started (`error` tells why)
};

struct LaunchResult {
    LaunchOutcome outcome = LaunchOutcome::failed;
    std::string error;  // failed: the error's text (its context chain joined by ": ")
    std::uint64_t launch = 0;  // started: the launch's serial in the queue
};

// Starts the worker for the model; the events of the started worker arrive in `queue` with
// wake-ups posted to `window`. Logs "worker launch {}" and the outcome.
LaunchResult launch(const wizard::WizardModel& model, win::HWND window, const std::shared_ptr<EventQueue>& queue);

// What a launch's two threads share: where events go, whose connection counts, and when the
// worker has ended.
struct LaunchLink {
    std::shared_ptr<EventQueue> queue;
    std::uint64_t launch = 0;
    win::HWND window = 0;
    std::uint32_t worker_pid = 0;

    void mark_worker_ended();
    bool worker_ended() const;
    void wait_worker_ended() const;
    // The reader is done with the pipe: called before it closes its handle, so that a later
    // launch's pipe of the same name never gets this launch's releasing connection.
    void mark_reader_done();
    // Opens the pipe for writing and closes it at once, while the reader still waits; tried again
    // until the reader is done, since a reader between a disconnect and its next wait takes no
    // client.
    void release_reader(const std::string& pipe_name) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool ended_ = false;
    bool reader_done_ = false;
};

// Body of the reader thread: owns the pipe and closes it in every ending; queues the worker's
// events and exactly one final event.
void read_pipe(const std::shared_ptr<LaunchLink>& link, win::FileHandle pipe);

// Body of the exit-watching thread: waits for the worker to end, tells the link, then opens the
// pipe so that a reader still waiting for a connection is released.
void watch_exit(const std::shared_ptr<LaunchLink>& link, std::string pipe_name, win::ProcessHandle process);

}  // namespace ft::worker
