#include "plat/clock.h"
#include "plat/fs.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/share.h"
#include "plat/text.h"
#include "plat/token.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <unistd.h>
#include <thread>

namespace ft::machine {

using nlohmann::json;

namespace {

// Ends every program of the machine and forgets them in one step, under the lock of the process
// list: a start writes its program's record under the same lock, so no program can start another
// between the two and leave it running unrecorded, past the restart and past the test that made
// the machine.
void end_all_programs() {
    (void)update_store("procs.json", json::object(), [](json& procs) {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> killed;
        for (auto& [k, r] : procs.items()) {
            auto pid = r.value("pid", 0u);
            auto start = r.value("start", std::uint64_t{0});
            if (r.value("ended", false) || !plat_internal::process_alive(pid, start)) continue;
            // The process carrying out the restart is the machine itself here.
            if (pid == static_cast<std::uint32_t>(::getpid())) continue;
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            killed.emplace_back(pid, start);
        }
        // The machine is off only when they are gone (a killed program ends within moments).
        for (int i = 0; i < 2000; ++i) {
            bool any = false;
            for (auto& [pid, start] : killed) any = any || plat_internal::process_alive(pid, start);
            if (!any) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        procs = json::object();
        return true;
    });
}

// Named objects live as long as the handles of the processes that hold them, so none outlives the
// machine being off. Only the process carrying out the restart can still hold one here; what it
// holds names nothing of the new start (its handles keep the old objects).
void forget_named_objects() {
    auto folder = root();
    if (!folder) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(*folder + "/mutex", ec))
        std::filesystem::remove(entry.path(), ec);
}

// The list is carried out early in the start, as LocalSystem, whoever asked for the restart: a
// deletion a user could not make himself still happens, and one that leads into the system's own
// folders is not stopped by the asker's lack of rights.
class AsLocalSystem {
public:
    AsLocalSystem() {
        for (auto& [name, value] : saved_) {
            if (const char* now = std::getenv(name.c_str())) value = now;
        }
        ::setenv("FT_SID", std::string(win::LOCAL_SYSTEM_SID).c_str(), 1);
        ::setenv("FT_ELEVATED", "1", 1);
    }
    ~AsLocalSystem() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    AsLocalSystem(const AsLocalSystem&) = delete;
    AsLocalSystem& operator=(const AsLocalSystem&) = delete;

private:
    std::array<std::pair<std::string, std::optional<std::string>>, 2> saved_{
        {{"FT_SID", std::nullopt}, {"FT_ELEVATED", std::nullopt}}};
};

void carry_out_restart_list() {
    const AsLocalSystem system;
    auto list = read_store("pending.json", json::array());
    if (!list || !list->is_array()) return;
    for (auto& op : *list) {
        const std::string from = op.value("from", "");
        Status done;
        if (op["to"].is_null()) {
            auto attrs = win::GetFileAttributesExW(from);
            if (!attrs) done = std::move(attrs).error();
            else if ((attrs->attributes & win::FILE_ATTRIBUTE_DIRECTORY) &&
                     !(attrs->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT))
                done = win::RemoveDirectoryW(from);  // a folder that is not empty, or read-only, stays
            else if (attrs->attributes & win::FILE_ATTRIBUTE_DIRECTORY) done = win::RemoveDirectoryW(from);
            else done = win::DeleteFileW(from);
            journal("restart-delete", {{"path", from}, {"ok", done.ok()}});
        } else {
            // A file already at the target is replaced only when the rename was listed so; else
            // both stay and the restart goes on (ERROR_ALREADY_EXISTS, journalled).
            const std::string to = op["to"].get<std::string>();
            done = win::MoveFileExW(from, to, op.value("replace", false) ? win::MOVEFILE_REPLACE_EXISTING : 0u);
            journal("restart-move", {{"from", from}, {"to", to}, {"ok", done.ok()}});
        }
    }
    (void)update_store("pending.json", json::array(), [](json& l) {
        l = json::array();
        return true;
    });
}

void start_services() {
    // No handle to a service outlives the restart (not even one of the process carrying it out),
    // and a service marked for deletion is gone once the machine has been off.
    (void)update_store("services.json", json::object(), [](json& all) {
        bool changed = false;
        for (auto it = all.begin(); it != all.end();) {
            if (it->value("deleted", false)) {
                it = all.erase(it);
                changed = true;
                continue;
            }
            changed = it->erase("handles") > 0 || changed;
            ++it;
        }
        return changed;
    });
    auto services = read_store("services.json");
    if (!services) return;
    for (auto& [name, s] : services->items()) {
        if (s.value("start", "") != "auto" || s.value("deleted", false)) continue;
        auto started = plat_internal::start_service(name);
        if (!started) journal("service-start", {{"service", name}, {"error", started.error().text()}});
    }
}

// The identity a task runs as: LocalSystem for "S-1-5-18" (or no user), else the machine's user
// of that SID or name, elevated when the task asks for the highest rights.
win::Identity task_identity(const json& task) {
    const std::string user = task.value("user", "");
    const bool highest = task.value("run_level", "") == "HighestAvailable";
    if (user.empty() || user == win::LOCAL_SYSTEM_SID || text::iequals_ascii(user, "SYSTEM"))
        return {std::string(win::LOCAL_SYSTEM_SID), true};
    if (auto all = users())
        for (auto& u : *all)
            if (text::iequals_ascii(u.sid, user) || text::iequals_ascii(u.name, user)) return {u.sid, highest};
    return {user, highest};
}

Result<win::ProcessHandle> start_task(const json& task) {
    const std::string command = task.value("command", "");
    std::string line = "\"" + command + "\"";
    if (auto args = task.value("arguments", std::string()); !args.empty()) line += " " + args;
    win::StartOptions options;
    options.identity = task_identity(task);
    // A power cut is aimed at one process of a test; the machine's own starts never carry it.
    std::vector<std::string> env = program_environment(options.identity->sid);
    std::erase_if(env, [](const std::string& e) { return e.starts_with("FT_POWER_CUT="); });
    options.environment = std::move(env);
    // A task has no console: what it prints is not the output of whoever made the machine run it.
    options.capture_output = true;
    return win::CreateProcessW(command, line, win::CREATE_NO_WINDOW, options);
}

void run_boot_tasks() {
    auto tasks = read_store("tasks.json");
    if (!tasks) return;
    for (auto& [name, t] : tasks->items()) {
        if (!t.value("boot", false) || !t.value("enabled", true)) continue;
        auto p = start_task(t);
        if (p) {
            (void)win::WaitForSingleObject(*p, win::INFINITE);
            (void)win::take_output(*p);
        }
        journal("task-run",
                {{"task", name},
                 {"trigger", "boot"},
                 {"ok", p.ok()},
                 {"exit_code", p ? win::GetExitCodeProcess(*p).value_or(1) : 0}});
    }
}

// A start boundary "YYYY-MM-DDTHH:MM:SS" with "Z", an offset "+HH:MM" / "-HH:MM" or nothing
// (the machine's local time), in milliseconds since 1970.
std::optional<std::int64_t> parse_boundary(std::string_view text) {
    std::tm tm{};
    const std::string s(text);
    const char* rest = strptime(s.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    if (!rest) return std::nullopt;
    std::string_view zone(rest);
    std::int64_t seconds = 0;
    if (zone.empty()) {
        tm.tm_isdst = -1;
        seconds = static_cast<std::int64_t>(std::mktime(&tm));
    } else if (zone == "Z") {
        seconds = static_cast<std::int64_t>(timegm(&tm));
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        auto digits = [&](std::size_t at) -> int {
            const char a = zone[at], b = zone[at + 1];
            if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
            return (a - '0') * 10 + (b - '0');
        };
        const int hours = digits(1), minutes = digits(4);
        if (hours < 0 || minutes < 0) return std::nullopt;
        const std::int64_t offset = (hours * 60 + minutes) * 60;
        seconds = static_cast<std::int64_t>(timegm(&tm)) - (zone[0] == '+' ? offset : -offset);
    } else {
        return std::nullopt;
    }
    return seconds * 1000;
}

// A repetition interval in ISO 8601 form ("PT5M", "PT1H30M", "P1D"), in milliseconds; 0 when
// there is none or it cannot be read.
std::int64_t parse_interval(std::string_view text) {
    if (text.size() < 3 || text[0] != 'P') return 0;
    std::int64_t total = 0, number = 0;
    bool time_part = false, any_digit = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            if (number > 100'000'000) return 0;
            any_digit = true;
            continue;
        }
        if (c == 'T' && !time_part && !any_digit) {
            time_part = true;
            continue;
        }
        if (!any_digit) return 0;
        std::int64_t unit = 0;
        if (!time_part && c == 'W') unit = 7 * 86'400;
        else if (!time_part && c == 'D') unit = 86'400;
        else if (time_part && c == 'H') unit = 3'600;
        else if (time_part && c == 'M') unit = 60;
        else if (time_part && c == 'S') unit = 1;
        else return 0;
        total += number * unit * 1000;
        number = 0;
        any_digit = false;
    }
    return any_digit ? 0 : total;
}

struct DueTask {
    std::string name;
    json task;
};

// Marks the tasks whose time trigger is due at `now` (machine time) as run and sets each one's
// next due time: the first start boundary plus whole intervals that lies after `now`, or none.
Result<std::vector<DueTask>> take_due_tasks(std::int64_t now) {
    std::vector<DueTask> due;
    TRY_STATUS(update_store("tasks.json", json::object(), [&](json& tasks) {
        bool changed = false;
        for (auto& [name, t] : tasks.items()) {
            if (!t.is_object() || !t.value("enabled", true) || !t.value("time_enabled", true)) continue;
            const auto boundary = parse_boundary(t.value("start_boundary", ""));
            if (!boundary) continue;
            if (t.contains("next_run") && t["next_run"].is_null()) continue;  // a single run that was made
            const std::int64_t next = t.value("next_run", *boundary);
            if (next > now) continue;
            due.push_back({name, t});
            const std::int64_t interval = parse_interval(t.value("interval", ""));
            if (interval > 0) t["next_run"] = next + ((now - next) / interval + 1) * interval;
            else t["next_run"] = nullptr;
            changed = true;
        }
        return changed;
    }));
    return due;
}

void note_run(const std::string& name, std::uint32_t pid, std::uint64_t start) {
    (void)update_store("tasks.json", json::object(), [&](json& tasks) {
        auto it = tasks.find(name);
        if (it == tasks.end() || !it->is_object()) return false;  // the run itself may have deleted it
        (*it)["last_pid"] = pid;
        (*it)["last_start"] = start;
        return true;
    });
}

}  // namespace

Result<std::vector<TaskRun>> advance_time(std::uint64_t ms, bool wait) {
    TRY(root());
    std::int64_t offset = 0;
    TRY_STATUS(update_settings([&](json& s) {
        const std::int64_t before = s.contains("time_offset_ms") && s["time_offset_ms"].is_number_integer()
            ? s["time_offset_ms"].get<std::int64_t>()
            : 0;
        offset = before + static_cast<std::int64_t>(ms);
        s["time_offset_ms"] = offset;
    }));
    journal("time", {{"advanced_ms", ms}, {"offset_ms", offset}});
    const std::int64_t now = clock::current().unix_ms() + offset;

    std::vector<TaskRun> runs;
    std::vector<win::ProcessHandle> started;
    for (auto& [name, task] : TRY(take_due_tasks(now))) {
        TaskRun run;
        run.task = name;
        const auto last_pid = task.value("last_pid", 0u);
        if (last_pid != 0 && plat_internal::process_alive(last_pid, task.value("last_start", std::uint64_t{0}))) {
            // The task never runs twice at the same time: a start while it runs is dropped.
            run.skipped = true;
            journal("task-skip", {{"task", name}, {"trigger", "time"}, {"running", last_pid}});
            runs.push_back(std::move(run));
            started.emplace_back();
            continue;
        }
        auto p = start_task(task);
        if (!p) {
            run.error = p.error().text();
            journal("task-run", {{"task", name}, {"trigger", "time"}, {"ok", false}, {"error", run.error}});
            started.emplace_back();
        } else {
            run.pid = p->pid();
            note_run(name, run.pid, plat_internal::process_start_ticks(run.pid));
            if (!wait) journal("task-run", {{"task", name}, {"trigger", "time"}, {"ok", true}, {"pid", run.pid}});
            started.push_back(std::move(*p));
        }
        runs.push_back(std::move(run));
    }
    if (wait) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (!started[i].valid()) continue;
            (void)win::WaitForSingleObject(started[i], win::INFINITE);
            (void)win::take_output(started[i]);
            runs[i].exit_code = win::GetExitCodeProcess(started[i]).value_or(1);
            journal("task-run",
                    {{"task", runs[i].task},
                     {"trigger", "time"},
                     {"ok", true},
                     {"pid", runs[i].pid},
                     {"exit_code", *runs[i].exit_code}});
        }
    }
    return runs;
}

void kill_process(std::uint32_t pid) {
    if (pid != 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

Status restart() {
    TRY(root());
    journal("restart");
    end_all_programs();
    forget_named_objects();
    plat_internal::share::clear();
    (void)update_store("windows.json", json::object(), [](json& w) {
        w["windows"] = json::object();
        return true;
    });
    carry_out_restart_list();
    start_services();
    run_boot_tasks();
    return success();
}

}  // namespace ft::machine
