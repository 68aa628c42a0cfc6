#include "plat/process.h"

#include "plat/clock.h"
#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/security.h"
#include "plat/share.h"
#include "plat/text.h"
#include "plat/window.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ft::win {

using nlohmann::json;
using plat_internal::errno_error;

struct ProcessHandle::State {
    std::uint32_t pid = 0;
    std::uint64_t start = 0;
    bool child = false;  // started by this process: its end is collected with waitpid
    bool ended = false;
    std::uint32_t exit_code = STILL_ACTIVE;
    std::uint32_t access = PROCESS_ALL_ACCESS;
    std::string image;
    std::string out_path, err_path;
};

namespace {

std::string key(std::uint32_t pid) { return std::to_string(pid); }

// The record of a program in procs.json, when it is there and is the same process.
std::optional<json> record_of(std::uint32_t pid, std::uint64_t start) {
    auto procs = machine::read_store("procs.json");
    if (!procs || !procs->contains(key(pid))) return std::nullopt;
    json r = (*procs)[key(pid)];
    if (start && r.value("start", std::uint64_t{0}) && r.value("start", std::uint64_t{0}) != start) return std::nullopt;
    return r;
}

void update_record(std::uint32_t pid, const std::function<void(json&)>& change) {
    (void)machine::update_store("procs.json", json::object(), [&](json& procs) {
        if (!procs.contains(key(pid))) return false;
        change(procs[key(pid)]);
        return true;
    });
}

std::uint32_t code_from_status(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        switch (WTERMSIG(status)) {
        case SIGSEGV:
        case SIGBUS:
        case SIGILL:
        case SIGFPE: return STATUS_ACCESS_VIOLATION;
        case SIGABRT: return 0xC0000409u;  // a fail-fast end
        default: return STATUS_CONTROL_C_EXIT;
        }
    }
    return 1;
}

// Records the end of a program: an exit code set by TerminateProcess, a fault rule or an exit
// code above 255 wins over what the host reports.
void finish(ProcessHandle::State& s, int status) {
    s.ended = true;
    s.exit_code = code_from_status(status);
    if (auto r = record_of(s.pid, s.start); r && r->contains("exit_override"))
        s.exit_code = (*r)["exit_override"].get<std::uint32_t>();
    const std::uint32_t code = s.exit_code;
    update_record(s.pid, [&](json& r) {
        r["exit_code"] = code;
        r["ended"] = true;
    });
    machine::journal("exit", {{"child", s.pid}, {"image", s.image}, {"exit_code", code}});
}

bool poll_end(ProcessHandle::State& s) {
    if (s.ended) return true;
    if (s.child) {
        int status = 0;
        pid_t r = ::waitpid(static_cast<pid_t>(s.pid), &status, WNOHANG);
        if (r == static_cast<pid_t>(s.pid)) {
            finish(s, status);
            return true;
        }
        if (r < 0 && errno == ECHILD) {
            s.child = false;
        } else {
            return false;
        }
    }
    if (plat_internal::process_alive(s.pid, s.start)) return false;
    s.ended = true;
    auto r = record_of(s.pid, s.start);
    if (r && r->contains("exit_override")) s.exit_code = (*r)["exit_override"].get<std::uint32_t>();
    else if (r && r->contains("exit_code")) s.exit_code = (*r)["exit_code"].get<std::uint32_t>();
    else s.exit_code = 0;
    return true;
}

bool is_program(const std::string& host) {
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[4] = {};
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
    return n >= 2 && head[0] == '#' && head[1] == '!';
}

std::string unique_name() {
    static thread_local std::mt19937_64 rng{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
    return buf;
}

void set_var(std::vector<std::string>& env, std::string_view name, std::string_view value) {
    for (auto& e : env) {
        auto eq = e.find('=');
        if (eq != std::string::npos && text::iequals_ascii(std::string_view(e).substr(0, eq), name)) {
            e = std::string(name) + "=" + std::string(value);
            return;
        }
    }
    env.push_back(std::string(name) + "=" + std::string(value));
}

// What a process's generic read and execute rights stand for (its type's generic mapping).
constexpr std::uint32_t process_read = READ_CONTROL | PROCESS_VM_READ | PROCESS_QUERY_INFORMATION;
constexpr std::uint32_t process_execute = READ_CONTROL | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
// What the mandatory label of a process keeps from a caller of a lower integrity level: every
// right that writes to it and those that read its memory or full information.
constexpr std::uint32_t above_caller =
    PROCESS_ALL_ACCESS & ~(READ_CONTROL | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION);

// Integrity levels: medium for a standard user's programs, high for elevated ones, system.
int integrity_of(const Identity& id) { return is_local_system_sid(id.sid) ? 3 : id.elevated ? 2 : 1; }

// The rights the process list gives a caller, the list being the default one of the token that
// made the process (user or administrators, LocalSystem, and the logon's read and execute).
std::uint32_t granted_by_list(const Identity& caller, const Identity& target) {
    const bool caller_admin = caller.elevated;  // LocalSystem's token has the administrators too
    std::uint32_t granted = 0;
    if (is_local_system_sid(caller.sid)) granted |= PROCESS_ALL_ACCESS;
    if (is_local_system_sid(target.sid)) {
        if (caller_admin) granted |= process_read | process_execute;
    } else if (target.elevated) {
        if (caller_admin) granted |= PROCESS_ALL_ACCESS;
        if (caller.sid == target.sid) granted |= process_read | process_execute;
    } else if (caller.sid == target.sid) {
        granted |= PROCESS_ALL_ACCESS;
    }
    if (integrity_of(caller) < integrity_of(target)) granted &= ~above_caller;
    // Full information includes the limited one.
    if (granted & PROCESS_QUERY_INFORMATION) granted |= PROCESS_QUERY_LIMITED_INFORMATION;
    return granted;
}

Status need(std::string_view call, const ProcessHandle::State& s, std::uint32_t rights) {
    if ((s.access & rights) == 0) return Error::win32(call, ERROR_ACCESS_DENIED);
    return success();
}

Status need_query(std::string_view call, const ProcessHandle::State& s) {
    return need(call, s, PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_QUERY_INFORMATION);
}

}  // namespace

ProcessHandle::ProcessHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
std::unique_ptr<ProcessHandle::State> ProcessHandle::take_state() { return std::move(state_); }
ProcessHandle::ProcessHandle() = default;
ProcessHandle::ProcessHandle(ProcessHandle&&) noexcept = default;
ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) state_ = std::move(other.state_);
    return *this;
}
ProcessHandle::~ProcessHandle() = default;
std::uint32_t ProcessHandle::pid() const { return state_ ? state_->pid : 0; }

Result<ProcessHandle> CreateProcessW(std::string_view application, std::string_view command_line,
                                     std::uint32_t creation_flags, const StartOptions& options) {
    constexpr std::string_view call = "CreateProcessW";
    (void)creation_flags;  // no windows or consoles here: CREATE_NO_WINDOW changes nothing visible
    std::string line(command_line);
    std::string program(application);
    if (program.empty()) {
        auto args = cmdline::split(line);
        if (args.empty()) return Error::win32(call, ERROR_INVALID_PARAMETER);
        program = args[0];
    }
    if (line.empty()) line = cmdline::build({program});
    auto p = TRY(plat_internal::resolve(call, program));
    struct stat st;
    if (::stat(p.host.c_str(), &st) != 0)
        return Error::win32(call, p.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    if (S_ISDIR(st.st_mode)) return Error::win32(call, ERROR_ACCESS_DENIED);
    if (auto code = machine::fault_error("exec", p.windows, call)) return Error::win32(call, *code);
    if (!is_program(p.host)) return Error::win32(call, ERROR_BAD_EXE_FORMAT);
    // Windows programs need no execute bit; the host does.
    if (!(st.st_mode & S_IXUSR)) ::chmod(p.host.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH);
    const auto forced_exit = machine::fault_exit(p.windows, line);

    const Identity me = current_identity();
    const Identity who = options.identity.value_or(me);
    std::vector<std::string> env;
    if (options.environment) {
        env = *options.environment;
    } else {
        for (char** e = environ; e && *e; ++e) {
            // A power cut is aimed at one process; programs it starts do not inherit it.
            if (std::strncmp(*e, "FT_POWER_CUT=", 13) == 0) continue;
            env.push_back(*e);
        }
        if (who.sid != me.sid)
            for (auto& [name, value] : machine::user_environment(who.sid)) set_var(env, name, value);
    }
    auto root = TRY(machine::root());
    set_var(env, "FT_MACHINE", root);
    set_var(env, "FT_SID", who.sid);
    set_var(env, "FT_ELEVATED", who.elevated ? "1" : "0");
    set_var(env, "FT_CMDLINE", line);
    set_var(env, "FT_IMAGE", p.windows);

    std::vector<std::string> args = cmdline::split(line);
    if (args.empty()) args.push_back(p.host);
    args[0] = p.host;
    std::string exec_path = p.host;
    if (forced_exit) {
        // A fault rule decides how this run ends: the program does not really run.
        exec_path = "/bin/true";
        args = {exec_path};
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    auto state = std::make_unique<ProcessHandle::State>();
    if (options.capture_output) {
        std::string base = root + "/tmp/" + unique_name();
        state->out_path = base + ".out";
        state->err_path = base + ".err";
        posix_spawn_file_actions_addopen(&actions, 1, state->out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        posix_spawn_file_actions_addopen(&actions, 2, state->err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    machine::before_change();
    // The program starts under the lock of the process list and its record is written before the
    // lock goes, so that no program, the new one included, ever sees it running without its record
    // (its exit code above 255, its image name in a snapshot).
    int rc = 0;
    const std::uint32_t parent = static_cast<std::uint32_t>(::getpid());
    Status recorded = machine::update_store("procs.json", json::object(), [&](json& procs) {
        pid_t pid = 0;
        rc = ::posix_spawn(&pid, exec_path.c_str(), &actions, nullptr, argv.data(), envp.data());
        if (rc != 0) return false;
        state->pid = static_cast<std::uint32_t>(pid);
        state->child = true;
        state->start = plat_internal::process_start_ticks(state->pid);
        state->image = p.windows;
        json r = {{"pid", state->pid},    {"start", state->start}, {"parent", parent},        {"image", p.windows},
                  {"command_line", line}, {"sid", who.sid},        {"elevated", who.elevated}};
        if (forced_exit) r["exit_override"] = *forced_exit;
        procs[key(state->pid)] = r;
        return true;
    });
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return errno_error(call, rc);
    if (!recorded && !state->child) return recorded.error().context(std::string(call));
    plat_internal::share::add_image({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                                    p.host, state->pid, state->start);
    machine::journal("start",
                     {{"child", state->pid},
                      {"image", p.windows},
                      {"command_line", line},
                      {"sid", who.sid},
                      {"elevated", who.elevated}});
    return ProcessHandle(std::move(state));
}

Result<ProcessHandle> ShellExecuteExW(std::string_view verb, std::string_view file, std::string_view parameters) {
    constexpr std::string_view call = "ShellExecuteExW";
    StartOptions options;
    if (verb == "runas") {
        auto settings = TRY(machine::settings());
        const std::string answer = settings.value("consent", "accept");
        machine::journal("elevation", {{"file", file}, {"answer", answer}});
        if (answer != "accept") return Error::win32(call, ERROR_CANCELLED);
        Identity id = current_identity();
        id.elevated = true;
        options.identity = id;
    } else if (!verb.empty() && verb != "open") {
        return Error::win32(call, 1155);  // ERROR_NO_ASSOCIATION
    }
    std::string line = cmdline::build({std::string(file)});
    if (!parameters.empty()) line += " " + std::string(parameters);
    auto r = CreateProcessW(file, line, 0, options);
    if (!r) {
        auto code = r.error().win32_code();
        return code ? Error::win32(call, *code) : std::move(r).error();
    }
    // The elevated program is made by the elevation service, not by the caller: the handle it
    // hands back carries what the caller's own token may open that program for.
    if (options.identity) r->state()->access = granted_by_list(current_identity(), *options.identity);
    return r;
}

Result<std::uint32_t> WaitForSingleObject(ProcessHandle& process, std::uint32_t timeout_ms) {
    auto* s = process.state();
    if (!s) return Error::win32("WaitForSingleObject", ERROR_INVALID_HANDLE);
    TRY_STATUS(need("WaitForSingleObject", *s, SYNCHRONIZE));
    if (s->ended) return WAIT_OBJECT_0;
    if (timeout_ms == INFINITE && s->child) {
        int status = 0;
        for (;;) {
            pid_t r = ::waitpid(static_cast<pid_t>(s->pid), &status, 0);
            if (r == static_cast<pid_t>(s->pid)) {
                finish(*s, status);
                return WAIT_OBJECT_0;
            }
            if (r < 0 && errno == EINTR) continue;
            s->child = false;
            break;
        }
    }
    auto& clock = clock::current();
    const std::uint64_t deadline = timeout_ms == INFINITE ? UINT64_MAX : clock.now_ms() + timeout_ms;
    for (;;) {
        if (poll_end(*s)) return WAIT_OBJECT_0;
        const std::uint64_t now = clock.now_ms();
        if (now >= deadline) return WAIT_TIMEOUT;
        // A program runs in real time whatever the clock: give it some before the next look.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        clock.sleep_ms(std::min<std::uint64_t>(5, deadline - now));
    }
}

Result<std::uint32_t> GetExitCodeProcess(ProcessHandle& process) {
    auto* s = process.state();
    if (!s) return Error::win32("GetExitCodeProcess", ERROR_INVALID_HANDLE);
    TRY_STATUS(need_query("GetExitCodeProcess", *s));
    poll_end(*s);
    return s->ended ? s->exit_code : STILL_ACTIVE;
}

Status TerminateProcess(ProcessHandle& process, std::uint32_t exit_code) {
    constexpr std::string_view call = "TerminateProcess";
    auto* s = process.state();
    if (!s) return Error::win32(call, ERROR_INVALID_HANDLE);
    TRY_STATUS(need(call, *s, PROCESS_TERMINATE));
    if (poll_end(*s)) return Error::win32(call, ERROR_ACCESS_DENIED);
    machine::before_change();
    update_record(s->pid, [&](json& rec) { rec["exit_override"] = exit_code; });
    machine::journal("terminate", {{"target", s->pid}, {"image", s->image}, {"exit_code", exit_code}});
    if (::kill(static_cast<pid_t>(s->pid), SIGKILL) != 0 && errno != ESRCH) return errno_error(call, errno);
    return success();
}

Result<ProcessHandle> OpenProcess(std::uint32_t access, std::uint32_t pid) {
    constexpr std::string_view call = "OpenProcess";
    auto state = std::make_unique<ProcessHandle::State>();
    state->pid = pid;
    state->access = access;
    if (pid == static_cast<std::uint32_t>(::getpid())) {
        // Its own list grants the process's token everything.
        state->image = GetModuleFileNameW().value_or("");
        state->start = plat_internal::process_start_ticks(pid);
        return ProcessHandle(std::move(state));
    }
    auto r = record_of(pid, 0);
    if (!r || r->value("ended", false)) return Error::win32(call, ERROR_INVALID_PARAMETER);
    state->start = r->value("start", std::uint64_t{0});
    if (!plat_internal::process_alive(pid, state->start)) return Error::win32(call, ERROR_INVALID_PARAMETER);
    const Identity target{r->value("sid", ""), r->value("elevated", false)};
    if (!plat_internal::privilege_enabled(SE_DEBUG_NAME) &&
        (granted_by_list(current_identity(), target) & access) != access)
        return Error::win32(call, ERROR_ACCESS_DENIED);
    state->image = r->value("image", "");
    return ProcessHandle(std::move(state));
}

Result<std::string> QueryFullProcessImageNameW(ProcessHandle& process) {
    auto* s = process.state();
    if (!s) return Error::win32("QueryFullProcessImageNameW", ERROR_INVALID_HANDLE);
    TRY_STATUS(need_query("QueryFullProcessImageNameW", *s));
    if (s->image.empty()) return Error::win32("QueryFullProcessImageNameW", ERROR_ACCESS_DENIED);
    return s->image;
}

Status CloseHandle(ProcessHandle& process) {
    if (!process.take_state()) return Error::win32("CloseHandle", ERROR_INVALID_HANDLE);
    return success();
}

ProcessOutput take_output(ProcessHandle& process) {
    ProcessOutput out;
    auto* s = process.state();
    if (!s || s->out_path.empty()) return out;
    out.out = plat_internal::read_host_file(s->out_path).value_or("");
    out.err = plat_internal::read_host_file(s->err_path).value_or("");
    ::unlink(s->out_path.c_str());
    ::unlink(s->err_path.c_str());
    s->out_path.clear();
    s->err_path.clear();
    return out;
}

Result<std::vector<ProcessEntry>> CreateToolhelp32Snapshot() {
    auto procs = TRY(machine::read_store("procs.json"));
    std::vector<ProcessEntry> out;
    for (auto& [k, r] : procs.items()) {
        if (r.value("ended", false)) continue;
        const auto pid = r.value("pid", 0u);
        if (!plat_internal::process_alive(pid, r.value("start", std::uint64_t{0}))) continue;
        ProcessEntry e;
        e.pid = pid;
        e.parent_pid = r.value("parent", 0u);
        e.image_path = r.value("image", "");
        auto bs = e.image_path.rfind('\\');
        e.exe_file = bs == std::string::npos ? e.image_path : e.image_path.substr(bs + 1);
        e.sid = r.value("sid", "");
        e.elevated = r.value("elevated", false);
        out.push_back(std::move(e));
    }
    std::sort(out.begin(), out.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return out;
}

std::uint32_t GetCurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::string GetCommandLineW() {
    if (const char* v = std::getenv("FT_CMDLINE")) return v;
    // Started outside the machine: the line the run time would have been given for these arguments.
    auto raw = plat_internal::read_host_file("/proc/self/cmdline").value_or("");
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < raw.size()) {
        auto j = raw.find('\0', i);
        if (j == std::string::npos) j = raw.size();
        args.push_back(raw.substr(i, j - i));
        i = j + 1;
    }
    return cmdline::build(args);
}

Result<std::string> GetModuleFileNameW() {
    if (auto code = ui_fault("GetModuleFileNameW")) return Error::win32("GetModuleFileNameW", *code);
    if (const char* v = std::getenv("FT_IMAGE"); v && *v) return std::string(v);
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        if (auto win = machine::windows_path(std::string(buf, static_cast<std::size_t>(n)))) return *win;
    }
    return Error::win32("GetModuleFileNameW", ERROR_FILE_NOT_FOUND);
}

void ExitProcess(std::uint32_t exit_code) {
    if (exit_code > 255) {
        // The host keeps only 8 bits of an exit code: the machine keeps the whole code.
        const auto pid = static_cast<std::uint32_t>(::getpid());
        update_record(pid, [&](json& r) { r["exit_override"] = exit_code; });
    }
    std::fflush(nullptr);
    ::_exit(static_cast<int>(exit_code & 0xFF));
}

}  // namespace ft::win
