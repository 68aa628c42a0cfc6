// Message queues, posting and sending, GetMessageW's order, timers, and the wake paths that let a
// waiting thread sleep until something arrives.
#include "plat/clock.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/panic.h"
#include "plat/ui_state.h"
#include "plat/window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>

namespace ft::win {

using nlohmann::json;
using namespace ui;

namespace {

// post_locked refuses a post once the target thread's posted queue holds this many, and
// PostMessageW checks a window's machine-store queue against the same count; both report the
// refusal as ERROR_NOT_ENOUGH_QUOTA.
constexpr std::size_t kQueueLimit = 10'000;  // posted messages a queue holds, as on Windows

// A call carried to a window's thread (run_on_window_thread), dispatched with no window.
constexpr UINT WM_FT_CALL = 0x03F0;
// The machine's display settings changed (sent by another program such as ftsim).
constexpr UINT WM_FT_DISPLAY_NOTICE = 0x03F1;

// Read by wait_for_input on a virtual clock. When true, a wait that only a timer can end moves the
// clock to that timer. When false, the wait blocks until whoever moves the clock wakes the queue.
// Set through set_virtual_clock_follows_timers.
std::atomic<bool> g_clock_follows_timers{true};

// Message times keep the low 32 bits of the tick count, so they wrap after 2^32 ms, just as
// GetTickCount does.
std::uint32_t msg_time() { return static_cast<std::uint32_t>(GetTickCount64()); }

// Every message is stamped with the current tick time and the cursor position held in the shared
// UI state.
MSG make_msg(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    return MSG{h, message, wparam, lparam, msg_time(), state().cursor_pos};
}

// What a thread's end does to its windows and queue, as Windows does when a thread exits. The
// main thread ends with the process, whose windows go without messages (as on Windows), so that
// no window procedure runs while the program is being torn down.
struct ThreadEnd {
    // This runs at the exit of each thread that ever called own_queue. On Linux the main thread's
    // tid equals the pid, which is what excludes the main thread here.
    ~ThreadEnd() {
        if (static_cast<pid_t>(::gettid()) != ::getpid()) end_thread_windows();
    }
};

// A null filter accepts any window, and min and max both 0 accept any message. Otherwise the range
// is inclusive: min 0x100, max 0x109 accepts both 0x100 and 0x109.
bool matches(const MSG& m, HWND filter, UINT min, UINT max) {
    if (filter && m.hwnd != filter) return false;
    if (min == 0 && max == 0) return true;
    return m.message >= min && m.message <= max;
}

// The wake pipe of a program of this machine (another program's posts write a byte to it).
std::string wake_path(const std::string& root, std::uint32_t pid) { return root + "/wake/" + std::to_string(pid); }

// Opens this process's wake pipe for the current machine (lock held).
int wake_pipe_locked() {
    // The pipe is cached per machine folder. When FT_MACHINE now names another folder, the old
    // descriptor is closed and a FIFO under the new folder is made and opened.
    auto& s = state();
    auto root = machine::root();
    if (!root) return -1;
    if (s.wake_pipe >= 0 && s.wake_machine == *root) return s.wake_pipe;
    if (s.wake_pipe >= 0) ::close(s.wake_pipe);
    s.wake_pipe = -1;
    ::mkdir((*root + "/wake").c_str(), 0777);
    const std::string path = wake_path(*root, static_cast<std::uint32_t>(::getpid()));
    // EEXIST is accepted, because the FIFO of this pid may already exist from an earlier open.
    if (::mkfifo(path.c_str(), 0666) != 0 && errno != EEXIST) return -1;
    // Read-write, so the pipe never reports an end while no poster has it open.
    s.wake_pipe = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    s.wake_machine = *root;
    return s.wake_pipe;
}

// With O_NONBLOCK, opening a FIFO for writing fails when no process has it open for reading. The
// message then stays in windows.json with no wake-up sent.
void wake_process(std::uint32_t pid) {
    auto root = machine::root();
    if (!root) return;
    const int fd = ::open(wake_path(*root, pid).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    const char byte = 1;
    (void)!::write(fd, &byte, 1);  // a full pipe already holds a wake-up
    ::close(fd);
}

// Moves what other programs posted to this process's windows into their threads' queues.
void take_machine_posts() {
    // The windows.json lock and the state lock are never held together. Messages are first
    // collected and cleared under the store lock, then re-posted under the state lock.
    std::vector<std::pair<HWND, PostedMessage>> got;
    const auto pid = static_cast<std::uint32_t>(::getpid());
    (void)machine::update_store("windows.json", json::object(), [&](json& all) {
        if (!all.contains("windows")) return false;
        bool changed = false;
        for (auto& [id, w] : all["windows"].items()) {
            if (w.value("pid", 0u) != pid || w["queue"].empty()) continue;
            for (auto& m : w["queue"])
                got.push_back({std::stoull(id),
                               {m.value("message", 0u), m.value("wparam", std::uint64_t{0}),
                                m.value("lparam", std::int64_t{0})}});
            w["queue"] = json::array();
            changed = true;
        }
        return changed;
    });
    // However many display notices arrive in one batch, handle_display_notice runs once, after the
    // state lock is released. Other messages whose window is gone or whose queue is full are
    // dropped without notice.
    bool display_notice = false;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        for (auto& [h, m] : got) {
            if (m.message == WM_FT_DISPLAY_NOTICE) display_notice = true;
            else (void)post_locked(h, m.message, m.wparam, m.lparam);
        }
    }
    if (display_notice) handle_display_notice();
}

// The bytes only signal that something arrived. The pipe is read until the non-blocking read finds
// it empty, and any byte read triggers one take_machine_posts.
void drain_wake_pipe() {
    int fd;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        fd = wake_pipe_locked();
    }
    if (fd < 0) return;
    char buf[256];
    bool woke = false;
    while (::read(fd, buf, sizeof buf) > 0) woke = true;
    if (woke) take_machine_posts();
}

// Caller holds the state lock. Timers whose window is gone or belongs to another thread are
// ignored.
std::optional<std::uint64_t> next_timer_due(const Queue& q) {
    std::optional<std::uint64_t> due;
    for (const Timer& t : state().timers) {
        Window* w = find(t.window);
        if (!w || w->thread != q.thread) continue;
        if (!due || t.due < *due) due = t.due;
    }
    return due;
}

// One message from the queue in Windows' order, or nothing. Lock held on entry and exit; released
// while raw input is routed (routing sends messages).
bool take(std::unique_lock<std::mutex>& lock, Queue& q, MSG& out, HWND filter, UINT min, UINT max, bool remove) {
    // The search order is: translated characters (ready), posted messages, WM_QUIT, raw input,
    // WM_PAINT, and finally due timers.
    auto& s = state();
    for (;;) {
        auto pick = [&](std::deque<MSG>& from) {
            for (auto it = from.begin(); it != from.end(); ++it) {
                if (!matches(*it, filter, min, max)) continue;
                out = *it;
                if (remove) from.erase(it);
                return true;
            }
            return false;
        };
        if (pick(q.ready) || pick(q.posted)) return true;
        // WM_QUIT comes whatever the filters say, once no posted message is left.
        if (q.quit && q.posted.empty()) {
            out = make_msg(0, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0);
            if (remove) q.quit = false;
            return true;
        }
        // Raw input is routed one item at a time. After each item the loop checks the queues
        // again, because routing may have queued messages.
        if (!q.input.empty()) {
            RawInput raw = q.input.front();
            q.input.pop_front();
            lock.unlock();
            route_input(q, raw);
            lock.lock();
            continue;
        }
        break;
    }
    // A WM_PAINT is built fresh on every call and is never removed, even with `remove`. It keeps
    // coming until the window's update area is empty.
    for (auto& [h, w] : s.windows) {
        if (w.thread != q.thread || !w.visible || w.destroying || w.update.empty()) continue;
        MSG m = make_msg(h, WM_PAINT, 0, 0);
        if (!matches(m, filter, min, max)) continue;
        out = m;
        return true;
    }
    const std::uint64_t now = GetTickCount64();
    Timer* due = nullptr;
    // Among overdue timers that pass the filter, the one with the earliest due time wins. On a
    // tie, the one earlier in the list wins.
    for (Timer& t : s.timers) {
        Window* w = find(t.window);
        if (!w || w->thread != q.thread || t.due > now) continue;
        if (!matches(make_msg(t.window, WM_TIMER, t.id, 0), filter, min, max)) continue;
        if (!due || t.due < due->due) due = &t;
    }
    // Example: a 100 ms timer due at 1000 and taken at 1350 gives one WM_TIMER, and its next due
    // time is 1450, not 1100.
    if (due) {
        out = make_msg(due->window, WM_TIMER, due->id, 0);
        // However late, a timer gives one message and then runs a whole period from now.
        if (remove) due->due = now + due->period;
        return true;
    }
    return false;
}

// Waits for something new. On a virtual clock a wait that only a timer can end moves the clock
// to that timer; on a scaled clock the wait is shortened by the scale.
void wait_for_input(Queue& q, std::optional<std::uint64_t> until) {
    // `until` comes from WaitMessage's deadline. The earlier of it and the next timer bounds the
    // wait: with until 5000 and a timer at 4200, the wait ends at 4200.
    int pipe_fd;
    std::optional<std::uint64_t> timer_due;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        pipe_fd = wake_pipe_locked();
        timer_due = next_timer_due(q);
    }
    if (until && (!timer_due || *until < *timer_due)) timer_due = until;
    int timeout = -1;
    if (timer_due) {
        const std::uint64_t now = GetTickCount64();
        // An overdue time gives 0 left, so the poll below returns at once.
        const std::uint64_t left = *timer_due > now ? *timer_due - now : 0;
        clock::Clock& c = clock::current();
        if (auto* virt = dynamic_cast<clock::VirtualClock*>(&c); virt && !g_clock_follows_timers) {
            timeout = -1;  // only the one who moves the clock (and then wakes this queue) ends the wait
        } else if (virt) {
            // Nothing else is queued: let a post from another thread win if it is on its way.
            pollfd quick[2] = {{q.wake_fd, POLLIN, 0}, {pipe_fd, POLLIN, 0}};
            // The quick poll is a zero-timeout check. Reading the eventfd resets its counter. The
            // wake pipe itself is emptied by the caller's next drain_wake_pipe.
            if (::poll(quick, pipe_fd >= 0 ? 2 : 1, 0) > 0) {
                std::uint64_t count;
                (void)!::read(q.wake_fd, &count, sizeof count);
                return;
            }
            // The clock is moved, not slept on. The caller's loop then calls take again and finds
            // the timer due. With a WaitMessage deadline, the clock moves to that deadline
            // instead.
            virt->advance_ms(left);
            return;
        } else {
            double scale = 1.0;
            if (auto* scaled = dynamic_cast<clock::ScaledClock*>(&c)) scale = scaled->scale();
            // Example: 1000 ms left on a clock with scale 4 gives a 250 ms poll. The cap of 2^30
            // ms keeps the value inside an int.
            timeout = static_cast<int>(std::min<double>(std::ceil(static_cast<double>(left) / scale), 1 << 30));
        }
    }
    // Events Xlib already read off the connection would not wake the poll.
    if (x11::events_waiting()) return;
    pollfd fds[3];
    nfds_t count_fds = 0;
    // Negative descriptors (no wake pipe, no X connection) are left out of the poll set.
    for (int fd : {q.wake_fd, pipe_fd, x11::fd()})
        if (fd >= 0) fds[count_fds++] = {fd, POLLIN, 0};
    // After a signal interrupts the poll, it restarts with the whole timeout again.
    while (::poll(fds, count_fds, timeout) < 0 && errno == EINTR) {}
    std::uint64_t count;
    (void)!::read(q.wake_fd, &count, sizeof count);
}

}  // namespace

namespace ui {

Queue::~Queue() {
    if (wake_fd >= 0) ::close(wake_fd);
}

// Caller holds the state lock. A queue is made on first use for any thread, including another
// thread that is the target of a post. Making one also opens this process's wake pipe, so other
// programs' posts can wake it.
std::shared_ptr<Queue> queue_for(std::thread::id thread) {
    auto& s = state();
    auto& slot = s.queues[thread];
    if (!slot) {
        slot = std::make_shared<Queue>();
        slot->thread = thread;
        slot->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        (void)wake_pipe_locked();
    }
    return slot;
}

std::shared_ptr<Queue> own_queue() {
    // Constructed on each thread's first call here, so that its destructor runs when that thread
    // exits.
    thread_local ThreadEnd end;
    (void)end;
    auto& s = state();
    std::lock_guard lock(s.m);
    return queue_for(std::this_thread::get_id());
}

// Adds 1 to the eventfd counter. The write is non-blocking and its failure is ignored.
void wake(Queue& q) {
    const std::uint64_t one = 1;
    (void)!::write(q.wake_fd, &one, sizeof one);
}

// Caller holds the state lock. This returns false for an unknown or dying window and for a full
// queue, without posting.
bool post_locked(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* w = find(h);
    if (!w || w->destroying) return false;
    auto q = queue_for(w->thread);
    if (q->posted.size() >= kQueueLimit) return false;
    q->posted.push_back(make_msg(h, message, wparam, lparam));
    wake(*q);
    return true;
}

// On the window's own thread the message is sent and its result returned. From any other thread it
// is posted, and the caller gets 0. The lock is released first because SendMessageW takes the same
// non-recursive mutex.
LRESULT deliver(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = find(h);
        if (!w) return 0;
        if (!own(*w)) {
            (void)post_locked(h, message, wparam, lparam);
            return 0;
        }
    }
    return SendMessageW(h, message, wparam, lparam);
}

// Caller holds the state lock. Calls carried by WM_FT_CALL have no window, so they are never
// removed here.
void forget_window_locked(HWND h) {
    auto& s = state();
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.window == h; }),
                   s.timers.end());
    for (auto& [id, q] : s.queues) {
        auto gone = [&](const MSG& m) { return m.hwnd == h; };
        q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(), gone), q->posted.end());
        q->ready.erase(std::remove_if(q->ready.begin(), q->ready.end(), gone), q->ready.end());
    }
    if (s.capture == h) s.capture = 0;
    if (s.active == h) s.active = 0;
    if (s.focus == h) s.focus = 0;
    if (s.hover == h) s.hover = 0;
    if (s.tracking.window == h) s.tracking = {};
    if (s.moving && s.moving->window == h) s.moving.reset();
}

}  // namespace ui

// Windows are collected under the lock and destroyed outside it. The first pass destroys windows
// without an owner. The second pass destroys whichever of this thread's windows still exist, and
// IsWindow skips handles already gone.
void end_thread_windows() {
    std::vector<HWND> mine;
    const auto self = std::this_thread::get_id();
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        for (auto& [h, w] : s.windows)
            if (w.thread == self && !w.owner) mine.push_back(h);
    }
    for (HWND h : mine) (void)DestroyWindow(h);
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        for (auto& [h, w] : s.windows)
            if (w.thread == self) mine.push_back(h);
    }
    for (HWND h : mine)
        if (IsWindow(h)) (void)DestroyWindow(h);
    auto& s = state();
    std::lock_guard lock(s.m);
    // Calls carried to this thread that it never ran go with its queue, unrun.
    if (const auto it = s.queues.find(self); it != s.queues.end())
        for (const MSG& m : it->second->posted)
            if (m.hwnd == 0 && m.message == WM_FT_CALL)
                delete reinterpret_cast<std::function<void()>*>(static_cast<std::uintptr_t>(m.lParam));
    s.queues.erase(self);
}

// The path taken depends on the handle. A window of this process is posted in memory. Any other
// handle is looked up in windows.json as another program's window.
Status PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (auto code = ui_fault("PostMessageW")) return Error::win32("PostMessageW", *code);
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        if (Window* w = find(window); w && !w->destroying) {
            if (!post_locked(window, message, wparam, lparam))
                return Error::win32("PostMessageW", ERROR_NOT_ENOUGH_QUOTA);
            return success();
        }
    }
    // Another program's window: its entry on the machine takes the message and its wake pipe
    // gets a byte.
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::uint32_t pid = 0;
    bool full = false;
    std::string cls;
    TRY_STATUS(machine::update_store("windows.json", json::object(), [&](json& all) {
        const std::string id = std::to_string(window);
        if (!all.contains("windows") || !all["windows"].contains(id)) return false;
        auto& w = all["windows"][id];
        // The target must be another process, and alive. Passing the start value along with the
        // pid lets process_alive tell a reused pid from the window's program. This process's own
        // stale entry is never posted to.
        if (w.value("pid", 0u) == self ||
            !plat_internal::process_alive(w.value("pid", 0u), w.value("start", std::uint64_t{0})))
            return false;
        if (w["queue"].size() >= kQueueLimit) {
            full = true;
            return false;
        }
        w["queue"].push_back({{"message", message}, {"wparam", wparam}, {"lparam", lparam}});
        pid = w.value("pid", 0u);
        cls = w.value("class", "");
        return true;
    }));
    // A full queue is checked first, because it also leaves pid at 0.
    if (full) return Error::win32("PostMessageW", ERROR_NOT_ENOUGH_QUOTA);
    if (!pid) return Error::win32("PostMessageW", ERROR_INVALID_WINDOW_HANDLE);
    // Only posts that cross to another program are journaled.
    machine::journal(
        "post", {{"window", window}, {"class", cls}, {"message", message}, {"wparam", wparam}, {"lparam", lparam}});
    wake_process(pid);
    return success();
}

// This makes no liveness check, no queue-limit check and no check for this process. The receiver's
// take_machine_posts turns the notice into one handle_display_notice call instead of a window
// message. A handle missing from the store still returns success.
Status post_display_notice(HWND window) {
    std::uint32_t pid = 0;
    TRY_STATUS(machine::update_store("windows.json", json::object(), [&](json& all) {
        const std::string id = std::to_string(window);
        if (!all.contains("windows") || !all["windows"].contains(id)) return false;
        auto& w = all["windows"][id];
        w["queue"].push_back({{"message", WM_FT_DISPLAY_NOTICE}, {"wparam", 0}, {"lparam", 0}});
        pid = w.value("pid", 0u);
        return true;
    }));
    if (pid) wake_process(pid);
    return success();
}

// Quitting is a flag, not a queued message, so a second call only replaces the code. take hands
// WM_QUIT out only after every posted message.
void PostQuitMessage(int exit_code) {
    auto q = own_queue();
    auto& s = state();
    std::lock_guard lock(s.m);
    q->quit = true;
    q->quit_code = exit_code;
    wake(*q);
}

// An unknown window returns 0. The procedure is read under the lock and called without it, so the
// procedure can call back into these functions.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    WNDPROC proc = nullptr;
    {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = find(window);
        if (!w) return 0;
        if (!own(*w)) panic("SendMessageW to a window of another thread");
        proc = w->proc;
    }
    return proc ? proc(window, message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
}

// The filter window is checked once, up front. After that, the loop drains other programs' posts
// and X events, tries take, and otherwise waits with no deadline. It returns false only for
// WM_QUIT.
Result<bool> GetMessageW(MSG& msg, HWND filter, UINT min, UINT max) {
    if (auto code = ui_fault("GetMessageW")) return Error::win32("GetMessageW", *code);
    auto q = own_queue();
    if (filter) {
        auto& s = state();
        std::lock_guard lock(s.m);
        Window* w = find(filter);
        if (!w || !own(*w)) return Error::win32("GetMessageW", ERROR_INVALID_WINDOW_HANDLE);
    }
    for (;;) {
        drain_wake_pipe();
        x11::take_events();
        {
            auto& s = state();
            std::unique_lock lock(s.m);
            if (take(lock, *q, msg, filter, min, max, true)) return msg.message != WM_QUIT;
        }
        write_screen_if_asked();
        wait_for_input(*q, std::nullopt);
    }
}

// This makes one pass with no waiting and no fault check. Only the PM_REMOVE bit of `remove` is
// looked at.
bool PeekMessageW(MSG& msg, HWND filter, UINT min, UINT max, UINT remove) {
    auto q = own_queue();
    drain_wake_pipe();
    x11::take_events();
    auto& s = state();
    std::unique_lock lock(s.m);
    return take(lock, *q, msg, filter, min, max, (remove & PM_REMOVE) != 0);
}

// 0xFFFFFFFF means no deadline. Any available message counts, including paint and timer messages,
// and nothing is removed. With a timeout of 0, one failed take returns false at once.
bool WaitMessage(std::uint32_t timeout_ms) {
    auto q = own_queue();
    const std::uint64_t start = GetTickCount64();
    for (;;) {
        drain_wake_pipe();
        x11::take_events();
        {
            auto& s = state();
            std::unique_lock lock(s.m);
            MSG m;
            if (take(lock, *q, m, 0, 0, 0, false)) return true;
        }
        write_screen_if_asked();
        const std::uint64_t now = GetTickCount64();
        if (timeout_ms != 0xFFFFFFFFu && now >= start + timeout_ms) return false;
        wait_for_input(*q, timeout_ms == 0xFFFFFFFFu ? std::nullopt : std::optional<std::uint64_t>(start + timeout_ms));
    }
}

// A character is made only when the last key record matches this exact key-down (window, virtual
// key, lParam) and carries a character. The record is then reset, so a second call for the same
// message returns false.
bool TranslateMessage(const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    auto q = own_queue();
    auto& s = state();
    std::lock_guard lock(s.m);
    auto& k = q->last_key;
    if (!k || k->window != msg.hwnd || k->vk != msg.wParam || k->lparam != msg.lParam || k->ch == 0) return false;
    const UINT char_msg = msg.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // The character comes right behind its key: before anything else queued.
    std::vector<MSG> chars;
    if (k->ch > 0xFFFF) {
        // Example: U+1F600 gives v 0xF600, so the high surrogate is 0xD800+0x3D = 0xD83D and the
        // low is 0xDC00+0x200 = 0xDE00, queued in that order.
        const char32_t v = k->ch - 0x10000;
        chars.push_back(make_msg(msg.hwnd, char_msg, 0xD800 + (v >> 10), msg.lParam));
        chars.push_back(make_msg(msg.hwnd, char_msg, 0xDC00 + (v & 0x3FF), msg.lParam));
    } else {
        chars.push_back(make_msg(msg.hwnd, char_msg, k->ch, msg.lParam));
    }
    q->ready.insert(q->ready.begin(), chars.begin(), chars.end());
    k.reset();
    return true;
}

LRESULT DispatchMessageW(const MSG& msg) {
    // The boxed function is owned by this call, which runs it and then frees it.
    if (msg.hwnd == 0 && msg.message == WM_FT_CALL) {
        std::unique_ptr<std::function<void()>> call(
            reinterpret_cast<std::function<void()>*>(static_cast<std::uintptr_t>(msg.lParam)));
        (*call)();
        return 0;
    }
    if (!IsWindow(msg.hwnd)) return 0;
    return SendMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

// The call travels as a heap-allocated function whose pointer rides in lParam, with no window. It
// is not held to kQueueLimit. DispatchMessageW frees it after running it, and end_thread_windows
// frees it if the thread ends first.
Status run_on_window_thread(HWND window, std::function<void()> call) {
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = find(window);
    if (!w || w->destroying) return Error::win32("PostThreadMessageW", ERROR_INVALID_WINDOW_HANDLE);
    auto q = queue_for(w->thread);
    auto* boxed = new std::function<void()>(std::move(call));
    q->posted.push_back(make_msg(0, WM_FT_CALL, 0, static_cast<LPARAM>(reinterpret_cast<std::uintptr_t>(boxed))));
    wake(*q);
    return success();
}

Result<UINT_PTR> SetTimer(HWND window, UINT_PTR id, std::uint32_t period_ms) {
    if (auto code = ui_fault("SetTimer")) return Error::win32("SetTimer", *code);
    auto& s = state();
    std::lock_guard lock(s.m);
    Window* w = find(window);
    if (!w || w->destroying || !own(*w)) return Error::win32("SetTimer", ERROR_INVALID_WINDOW_HANDLE);
    // The period is clamped into USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM. Setting the same window
    // and id again replaces the period and restarts the count from now.
    const std::uint32_t period = std::clamp(period_ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    const std::uint64_t due = GetTickCount64() + period;
    for (Timer& t : s.timers)
        if (t.window == window && t.id == id) {
            t.period = period;
            t.due = due;
            return id;
        }
    s.timers.push_back({window, id, period, due});
    // Waking the owning thread makes a thread already in wait_for_input recompute its deadline
    // with the new timer.
    wake(*queue_for(w->thread));
    return id;
}

void set_virtual_clock_follows_timers(bool follow) { g_clock_follows_timers = follow; }

// There is no ownership check. Because WM_TIMER messages are made only when taken, no timer
// message arrives after this returns true.
bool KillTimer(HWND window, UINT_PTR id) {
    auto& s = state();
    std::lock_guard lock(s.m);
    auto it = std::find_if(s.timers.begin(), s.timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == s.timers.end()) return false;
    s.timers.erase(it);
    return true;
}

}  // namespace ft::win
