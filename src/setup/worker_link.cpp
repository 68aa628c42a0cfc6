#include "setup/worker_link.h"

#include "plat/cmdline.h"
#include "plat/errors.h"
#include "plat/panic.h"
#include "plat/pipe.h"
#include "plat/random.h"
#include "plat/security.h"
#include "plat/text.h"
#include "plat/token.h"
#include "setup/log.h"
#include "setup/survey_answer.h"
#include "setup/wizard/survey.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <thread>

namespace ft::worker {
namespace {

bool is_final(const WorkerEvent& event) { return event.kind != EventKind::step; }

// The worker started and the pipe it is to connect to.
struct Started {
    win::FileHandle pipe;
    win::ProcessHandle process;
};

Result<Started> start_worker(const std::string& name, const std::vector<std::string>& args) {
    const std::string user = TRY(win::GetTokenUserSid().context("the user's SID"));
    const std::string self = TRY(win::GetModuleFileNameW().context("the setup program's own path"));
    std::vector<std::string> quoted;
    push_quoted_arg(quoted, "/worker");
    push_quoted_arg(quoted, name);
    for (const auto& arg : args) push_quoted_arg(quoted, arg);
    std::string parameters;
    for (const auto& arg : quoted) parameters += (parameters.empty() ? "" : " ") + arg;

    auto descriptor =
        TRY(win::ConvertStringSecurityDescriptorToSecurityDescriptorW(pipe_sddl(user), win::SDDL_REVISION_1)
                .context("the worker pipe's access list"));
    // First instance only: a pipe of this name made by anyone else fails the launch instead of
    // receiving the elevated worker's connection. Only clients of this machine may connect.
    auto pipe = win::CreateNamedPipeW(
        name, win::PIPE_ACCESS_INBOUND | win::FILE_FLAG_FIRST_PIPE_INSTANCE,
        win::PIPE_TYPE_BYTE | win::PIPE_READMODE_BYTE | win::PIPE_WAIT | win::PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 4096,
        win::SECURITY_ATTRIBUTES{win::sizeof_security_attributes, &descriptor, false});
    (void)win::LocalFree(descriptor);
    if (!pipe) return std::move(pipe).error().context("creating the worker pipe");
    auto process = win::ShellExecuteExW("runas", self, parameters);
    if (!process) {
        (void)win::CloseHandle(*pipe);
        return std::move(process).error().context("starting the worker");
    }
    return Started{std::move(*pipe), std::move(*process)};
}

// Queues the launch's final event; a failed wake-up is tried again until the window takes it or
// is gone, so the final event is never lost to a full or failing message queue.
void deliver_final(const LaunchLink& link, WorkerEvent event) {
    Wake wake = link.queue->push(link.launch, std::move(event), link.window);
    for (int pause_ms = 5; wake == Wake::failed; pause_ms = std::min(pause_ms * 2, 500)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        wake = link.queue->wake(link.window);
    }
}

// The watcher learns that the reader is done before the handle (and with it the name) goes.
void close_pipe(LaunchLink& link, win::FileHandle& pipe) {
    link.mark_reader_done();
    (void)win::CloseHandle(pipe);
}

// The reading ended before the worker was heard: the pipe is closed, and the final event waits
// for the worker's end.
void end_unheard(LaunchLink& link, win::FileHandle& pipe, std::string_view log_line) {
    close_pipe(link, pipe);
    log::write_line(log_line);
    link.wait_worker_ended();
    deliver_final(link, WorkerEvent{EventKind::gone, {}, false, {}});
}

// Waits for the worker's own connection. Any other client is disconnected, unless the worker has
// ended: then it is the exit watcher's connection (or one that came after it), and nobody is
// left to hear. False when the reading is over.
bool wait_for_worker(LaunchLink& link, win::FileHandle& pipe) {
    for (;;) {
        auto connected = win::ConnectNamedPipe(pipe);
        if (!connected && connected.error().win32_code() != win::ERROR_PIPE_CONNECTED) {
            end_unheard(link, pipe, "worker pipe connect failed " + connected.error().text());
            return false;
        }
        auto client = win::GetNamedPipeClientProcessId(pipe);
        if (client && *client == link.worker_pid) return true;
        if (link.worker_ended()) {
            end_unheard(link, pipe, "worker pipe end without DONE, started false");
            return false;
        }
        if (auto disconnected = win::DisconnectNamedPipe(pipe); !disconnected) {
            end_unheard(link, pipe, "worker pipe connect failed " + disconnected.error().text());
            return false;
        }
        // Said once it is so: the pipe takes the next client from here on.
        log::write_line("worker pipe client " + (client ? std::to_string(*client) : std::string("unknown")) +
                        " is not the worker, disconnected");
    }
}

}  // namespace

void push_quoted_arg(std::vector<std::string>& args, std::string arg) { args.push_back(cmdline::quote(arg)); }

std::vector<std::string> job_arguments(const wizard::WizardModel& model) {
    std::vector<std::string> args;
    if (model.uninstall) {
        args.emplace_back("/uninstall");
        if (model.purge) args.emplace_back("/purge");
        if (model.survey_reason <= survey::reason_other) {
            args.emplace_back("/feedback");
            args.push_back(survey::encode_answer(model.survey_reason, model.survey_text));
        }
    } else if (model.allow_downgrade) {
        args.emplace_back("/allow-downgrade");
    }
    args.emplace_back("/dir");
    args.push_back(model.folder);
    return args;
}

std::string launch_log_line(const std::vector<std::string>& args) {
    std::string line = "worker launch";
    bool redact = false;
    for (const auto& arg : args) {
        line += ' ';
        line += redact ? std::string_view("<redacted>") : std::string_view(arg);
        redact = arg == "/feedback";
    }
    return line;
}

std::string pipe_name(std::uint32_t process_id, std::string_view random_part) {
    return "\\\\.\\pipe\\FerntrackerSetup-" + std::to_string(process_id) + "-" + std::string(random_part);
}

Result<std::string> pipe_random_part() {
    std::array<std::uint8_t, 16> bytes{};
    TRY_STATUS(
        win::BCryptGenRandom(bytes, win::BCRYPT_USE_SYSTEM_PREFERRED_RNG).context("the worker pipe's random name"));
    return text::hex_lower(bytes);
}

std::string pipe_sddl(std::string_view user_sid) { return "D:P(A;;GA;;;" + std::string(user_sid) + ")(A;;GA;;;BA)"; }

// --- EventQueue

std::uint64_t EventQueue::begin_launch() {
    std::lock_guard lock(mutex_);
    in_flight_ = ++last_launch_;
    events_.clear();
    return *in_flight_;
}

std::optional<std::uint64_t> EventQueue::launch_in_flight() const {
    std::lock_guard lock(mutex_);
    return in_flight_;
}

std::vector<WorkerEvent> EventQueue::take() {
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
    std::vector<WorkerEvent> out;
    for (auto& queued : events_) {
        if (!in_flight_ || queued.launch != *in_flight_) continue;
        const bool final = is_final(queued.event);
        out.push_back(std::move(queued.event));
        if (final) in_flight_.reset();
    }
    events_.clear();
    return out;
}

bool EventQueue::worker_ended() const {
    std::lock_guard lock(mutex_);
    return in_flight_ && ended_launch_ == *in_flight_;
}

Wake EventQueue::push(std::uint64_t launch, WorkerEvent event, win::HWND window) {
    std::lock_guard lock(mutex_);
    if (in_flight_ == launch) events_.push_back(Queued{launch, std::move(event)});
    return wake_locked(window);
}

Wake EventQueue::wake(win::HWND window) {
    std::lock_guard lock(mutex_);
    return wake_locked(window);
}

Wake EventQueue::wake_locked(win::HWND window) {
    if (events_.empty() || wake_pending_) return Wake::delivered;
    // Posting only appends to the window's queue; it never calls into the window, so holding the
    // lock cannot deadlock with `take`.
    auto posted = win::PostMessageW(window, WM_SETUP_WORKER, 0, 0);
    if (posted) {
        wake_pending_ = true;
        return Wake::delivered;
    }
    return posted.error().win32_code() == win::ERROR_INVALID_WINDOW_HANDLE ? Wake::window_gone : Wake::failed;
}

void EventQueue::mark_worker_ended(std::uint64_t launch) {
    std::lock_guard lock(mutex_);
    ended_launch_ = std::max(ended_launch_, launch);
}

// --- LaunchLink

void LaunchLink::mark_worker_ended() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    queue->mark_worker_ended(launch);
}

bool LaunchLink::worker_ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void LaunchLink::wait_worker_ended() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_; });
}

void LaunchLink::mark_reader_done() {
    {
        std::lock_guard lock(mutex_);
        reader_done_ = true;
    }
    changed_.notify_all();
}

void LaunchLink::release_reader(const std::string& pipe_name) const {
    std::unique_lock lock(mutex_);
    while (!reader_done_) {
        // Opening a pipe never waits, so the lock may be held: the reader cannot close its handle
        // (and a new launch cannot make a pipe of this name) in between.
        auto opened = win::CreateFileW(pipe_name, win::GENERIC_WRITE, 0, win::OPEN_EXISTING);
        if (opened) (void)win::CloseHandle(*opened);
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
}

// --- The launch and its threads

LaunchResult launch(const wizard::WizardModel& model, win::HWND window, const std::shared_ptr<EventQueue>& queue) {
    const auto args = job_arguments(model);
    log::write_line(launch_log_line(args));
    auto random = pipe_random_part();
    const std::string name = random ? pipe_name(win::GetCurrentProcessId(), *random) : std::string();
    auto started = random ? start_worker(name, args) : Result<Started>(std::move(random).error());
    if (!started) {
        if (started.error().win32_code() == win::ERROR_CANCELLED) {
            log::write_line("worker Refused");
            return {LaunchOutcome::refused, {}, 0};
        }
        const std::string text = started.error().text();
        log::write_line("worker Failed " + text);
        return {LaunchOutcome::failed, text, 0};
    }
    auto link = std::make_shared<LaunchLink>();
    link->queue = queue;
    link->launch = queue->begin_launch();
    link->window = window;
    link->worker_pid = started->process.pid();
    try {
        std::thread(read_pipe, link, std::move(started->pipe)).detach();
        std::thread(watch_exit, link, name, std::move(started->process)).detach();
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
    log::write_line("worker Started");
    return {LaunchOutcome::started, {}, link->launch};
}

void read_pipe(const std::shared_ptr<LaunchLink>& link, win::FileHandle pipe) {
    if (!wait_for_worker(*link, pipe)) return;
    PipeReader reader;
    std::vector<WorkerEvent> events;
    std::array<std::uint8_t, 8192> buffer{};
    while (!reader.closed()) {
        auto n = win::ReadFile(pipe, buffer);
        if (!n || *n == 0) break;
        auto more = reader.feed(std::span<const std::uint8_t>(buffer.data(), *n));
        for (auto& event : more) {
            if (is_final(event)) events.push_back(std::move(event));
            // A step whose wake-up fails stays queued: the next wake-up brings it.
            else (void)link->queue->push(link->launch, std::move(event), link->window);
        }
    }
    if (!reader.closed())
        for (auto& event : reader.finish()) events.push_back(std::move(event));
    close_pipe(*link, pipe);
    // The events left: steps of an unfinished last line, then the final one.
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        (void)link->queue->push(link->launch, std::move(events[i]), link->window);
    require(!events.empty(), "a finished pipe reading gives a final event");
    log::write_line(reader.end_log_line(events.back()));
    // Without a closing line the worker may still run and finish the job: the window hears of
    // its end only once it has ended.
    if (reader.ended_early()) link->wait_worker_ended();
    deliver_final(*link, std::move(events.back()));
}

void watch_exit(const std::shared_ptr<LaunchLink>& link, std::string pipe_name, win::ProcessHandle process) {
    if (auto waited = win::WaitForSingleObject(process, win::INFINITE); !waited)
        log::write_line("worker wait failed " + waited.error().text());
    (void)win::CloseHandle(process);
    link->mark_worker_ended();
    link->release_reader(pipe_name);
}

}  // namespace ft::worker
