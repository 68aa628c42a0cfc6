#include "plat/fs.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/share.h"

#include <chrono>
#include <csignal>
#include <unistd.h>
#include <thread>

namespace ft::machine {

using nlohmann::json;

namespace {

void end_all_programs() {
    auto procs = read_store("procs.json");
    if (!procs) return;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> killed;
    for (auto& [k, r] : procs->items()) {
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
}

void carry_out_restart_list() {
    auto list = read_store("pending.json", json::array());
    if (!list || !list->is_array()) return;
    for (auto& op : *list) {
        const std::string from = op.value("from", "");
        Status done;
        if (op["to"].is_null()) {
            auto attrs = win::GetFileAttributesExW(from);
            if (!attrs) done = std::move(attrs).error();
            else if ((attrs->attributes & win::FILE_ATTRIBUTE_DIRECTORY) && !(attrs->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT))
                done = win::RemoveDirectoryW(from);  // a folder that is not empty stays
            else if (attrs->attributes & win::FILE_ATTRIBUTE_DIRECTORY)
                done = win::RemoveDirectoryW(from);
            else
                done = win::DeleteFileW(from);
            journal("restart-delete", {{"path", from}, {"ok", done.ok()}});
        } else {
            const std::string to = op["to"].get<std::string>();
            done = win::MoveFileExW(from, to, win::MOVEFILE_REPLACE_EXISTING);
            journal("restart-move", {{"from", from}, {"to", to}, {"ok", done.ok()}});
        }
    }
    (void)update_store("pending.json", json::array(), [](json& l) {
        l = json::array();
        return true;
    });
}

win::StartOptions as_system() {
    win::StartOptions o;
    o.identity = win::Identity{std::string(win::LOCAL_SYSTEM_SID), true};
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.push_back(*e);
    for (auto& [name, value] : user_environment(win::LOCAL_SYSTEM_SID)) env.push_back(name + "=" + value);
    o.environment = env;
    return o;
}

void start_services() {
    auto services = read_store("services.json");
    if (!services) return;
    for (auto& [name, s] : services->items()) {
        if (s.value("start", "") != "auto" || s.value("deleted", false)) continue;
        auto started = plat_internal::start_service(name);
        if (!started) journal("service-start", {{"service", name}, {"error", started.error().text()}});
    }
}

void run_boot_tasks() {
    auto tasks = read_store("tasks.json");
    if (!tasks) return;
    for (auto& [name, t] : tasks->items()) {
        if (!t.value("boot", false)) continue;
        const std::string command = t.value("command", "");
        std::string line = "\"" + command + "\"";
        if (auto args = t.value("arguments", std::string()); !args.empty()) line += " " + args;
        auto p = win::CreateProcessW(command, line, win::CREATE_NO_WINDOW, as_system());
        if (p) (void)win::WaitForSingleObject(*p, win::INFINITE);
        journal("task-run", {{"task", name}, {"trigger", "boot"}, {"ok", p.ok()},
                             {"exit_code", p ? win::GetExitCodeProcess(*p).value_or(1) : 0}});
    }
}

}  // namespace

void kill_process(std::uint32_t pid) {
    if (pid != 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

Status restart() {
    TRY(root());
    journal("restart");
    end_all_programs();
    (void)update_store("procs.json", json::object(), [](json& p) {
        p = json::object();
        return true;
    });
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
