/*
 * Keeps the simulated machine's service manager in the services.json store, one JSON entry per
 * service keyed by name, each holding its image, command line, start type, the pid and start ticks
 * of its running process, and a list of open handles. The calls that change the store do so inside
 * machine::update_store with a lambda that returns whether anything changed. A service handle owns
 * one entry in its service's handle list, added by OpenServiceW or CreateServiceW and removed by
 * CloseServiceHandle, which the ScHandle destructor calls. sweep drops handles of ended processes
 * and forgets marked services that no longer run and have no handle left. Whether a service runs
 * is always worked out from its recorded pid and start ticks, never stored as a state.
 */
#include "plat/service.h"

#include "plat/cmdline.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/token.h"

#include <csignal>
#include <map>
#include <random>
#include <utility>
#include <unistd.h>

namespace ft::win {

using nlohmann::json;

namespace {

// The entry of a service, found by its name ignoring case; nullptr when there is none.
json* find_service(json& all, std::string_view name) {
    for (auto& [key, s] : all.items())
        if (text::iequals_name(key, name)) return &s;
    return nullptr;
}

// The service of that name that still takes changes, or why not: it is not there, or it is
// marked for deletion (MS-SCMR: a marked service takes no change and is not deleted again).
json* live_service(json& all, std::string_view name, std::optional<std::uint32_t>& error) {
    json* s = find_service(all, name);
    if (!s) error = ERROR_SERVICE_DOES_NOT_EXIST;
    else if (s->value("deleted", false)) error = ERROR_SERVICE_MARKED_FOR_DELETE;
    // Returns nullptr whenever `error` holds a value, so the caller must pass it empty.
    return error ? nullptr : s;
}

// The name as the store spells it, so a handle opened as "mysvc" to a service stored as "MySvc"
// carries "MySvc"; the name as given when no entry matches.
std::string key_of(const json& all, std::string_view name) {
    for (auto& [key, s] : all.items())
        if (text::iequals_name(key, name)) return key;
    return std::string(name);
}

// The pid must still belong to the process that started at the recorded ticks, so a reused pid
// does not count as the service; an entry with no pid reads as pid 0.
bool running(const json& s) {
    return plat_internal::process_alive(s.value("pid", 0u), s.value("start_ticks", std::uint64_t{0}));
}

// STOPPED with pid 0 unless the recorded process lives; a running one with stop_requested reads
// STOP_PENDING. A "forced_state" entry overrides the state in every case but leaves the pid as
// found.
ServiceStatus status_of(const json& s) {
    ServiceStatus st;
    if (running(s)) {
        st.current_state = s.value("stop_requested", false) ? SERVICE_STOP_PENDING : SERVICE_RUNNING;
        st.process_id = s.value("pid", 0u);
    }
    if (s.contains("forced_state")) st.current_state = s["forced_state"].get<std::uint32_t>();
    return st;
}

// The id is a decimal 64-bit number, so it is never empty; the empty id is what marks a handle
// with no entry in the store.
std::string new_handle_id() {
    static thread_local std::mt19937_64 rng{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    return std::to_string(rng());
}

// Drops the handles of processes that have ended (a process that ends closes its handles), then
// forgets each service marked for deletion that no longer runs and has no handle open
// (DeleteService: the entry is removed once all open handles are closed and the service is not
// running). True when the store changed.
bool sweep(json& all) {
    bool changed = false;
    // Keyed by pid and start ticks, so each process is looked up once per sweep, however many
    // handles it holds.
    std::map<std::pair<std::uint32_t, std::uint64_t>, bool> alive;
    for (auto it = all.begin(); it != all.end();) {
        if (it->contains("handles")) {
            json kept = json::array();
            for (auto& h : (*it)["handles"]) {
                const std::pair key{h.value("pid", 0u), h.value("start", std::uint64_t{0})};
                auto seen = alive.find(key);
                if (seen == alive.end())
                    seen = alive.emplace(key, plat_internal::process_alive(key.first, key.second)).first;
                if (seen->second) kept.push_back(std::move(h));
            }
            changed = changed || kept.size() != (*it)["handles"].size();
            // An emptied list is erased rather than kept, so the contains("handles") test below
            // means "some handle is open".
            if (kept.empty()) it->erase("handles");
            else (*it)["handles"] = std::move(kept);
        }
        // For example, a marked service whose process ended and whose handles all came from ended
        // processes loses its handles above and its entry here, in the same pass.
        if (it->value("deleted", false) && !running(*it) && !it->contains("handles")) {
            // erase hands back the next entry, so the iterator is not advanced as well.
            it = all.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    return changed;
}

// Records a handle of this process to the service.
std::string add_handle(json& s) {
    std::string id = new_handle_id();
    // The owner is recorded as pid plus start ticks, the same pair sweep checks.
    const std::uint32_t self = plat_internal::own_pid();
    if (!s.contains("handles")) s["handles"] = json::array();
    s["handles"].push_back({{"id", id}, {"pid", self}, {"start", plat_internal::process_start_ticks(self)}});
    return id;
}

Status need_elevation(std::string_view call) {
    if (!current_identity().elevated) return Error::win32(call, ERROR_ACCESS_DENIED);
    return success();
}

}  // namespace

// Built without an id (the manager handle, or start_service's local one), closing it never touches
// the store.
ScHandle::ScHandle(std::string service_name, std::uint32_t granted, std::string handle_id)
    : service(std::move(service_name)), access(granted), id(std::move(handle_id)) {}

// The moved-from handle is left with no id and no access, so its destructor's close returns
// without touching the store.
ScHandle::ScHandle(ScHandle&& other) noexcept
    : service(std::move(other.service)), access(other.access), id(std::exchange(other.id, {})) {
    other.access = 0;
}

ScHandle& ScHandle::operator=(ScHandle&& other) noexcept {
    if (this != &other) {
        (void)CloseServiceHandle(*this);
        service = std::move(other.service);
        access = std::exchange(other.access, 0u);
        id = std::exchange(other.id, {});
    }
    return *this;
}

ScHandle::~ScHandle() { (void)CloseServiceHandle(*this); }

Result<ScHandle> OpenSCManagerW(std::uint32_t access) {
    // Any right beyond connect and READ_CONTROL needs elevation: SC_MANAGER_ALL_ACCESS (0xF003F)
    // includes SC_MANAGER_CREATE_SERVICE (0x0002), so it does.
    if (access & ~(SC_MANAGER_CONNECT | 0x20000u /*READ_CONTROL*/)) TRY_STATUS(need_elevation("OpenSCManagerW"));
    TRY(machine::root());
    return ScHandle{"", access};
}

Result<ScHandle> OpenServiceW(const ScHandle&, std::string_view name, std::uint32_t access) {
    constexpr std::string_view call = "OpenServiceW";
    // When machine::fault_error yields a code for this name, the open fails with it before any
    // check or store access.
    if (auto code = machine::fault_error("scm.open", name, call)) return Error::win32(call, *code);
    // An open that only queries status needs no elevation.
    if (access & (SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_STOP | SERVICE_DELETE))
        TRY_STATUS(need_elevation(call));
    std::string key, id;
    TRY_STATUS(machine::update_store("services.json", json::object(), [&](json& all) {
        const bool swept = sweep(all);
        json* s = find_service(all, name);
        // Not found: the store is written only if sweep changed it, and `id` stays empty.
        if (!s) return swept;
        key = key_of(all, name);
        id = add_handle(*s);
        return true;
    }));
    // `id` is empty only when no service matched, since new ids never are.
    if (id.empty()) return Error::win32(call, ERROR_SERVICE_DOES_NOT_EXIST);
    return ScHandle{key, access, id};
}

Result<ScHandle> CreateServiceW(const ScHandle&, std::string_view name, std::uint32_t access, std::uint32_t start_type,
                                std::string_view command_line) {
    constexpr std::string_view call = "CreateServiceW";
    TRY_STATUS(need_elevation(call));
    std::optional<std::uint32_t> error;
    std::string id;
    machine::before_change();
    TRY_STATUS(machine::update_store("services.json", json::object(), [&](json& all) {
        const bool swept = sweep(all);
        // A marked service keeps its name taken: 1072 for it, 1073 for a live one.
        if (json* s = find_service(all, name)) {
            error = s->value("deleted", false) ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
            return swept;
        }
        // The image is the first argument of the split command line; an empty command line gives
        // an empty image.
        auto args = cmdline::split(command_line);
        json& made = all[std::string(name)] = {{"image", args.empty() ? std::string() : args[0]},
                                               {"command_line", command_line},
                                               {"start", start_type == SERVICE_AUTO_START ? "auto" : "demand"}};
        // The creator's handle is recorded in the same update as the entry, so a sweep never finds
        // the new service without it.
        id = add_handle(made);
        return true;
    }));
    if (error) return Error::win32(call, *error);
    machine::journal("service-create", {{"service", name}});
    return ScHandle{std::string(name), access, id};
}

Status StartServiceW(const ScHandle& service) {
    TRY_STATUS(need_elevation("StartServiceW"));
    // Only elevation is checked here; start_service works from the name with a handle of its own.
    return plat_internal::start_service(service.service);
}

Status ChangeServiceConfigW(const ScHandle& service, std::uint32_t start_type) {
    constexpr std::string_view call = "ChangeServiceConfigW";
    if (!(service.access & SERVICE_CHANGE_CONFIG)) return Error::win32(call, ERROR_ACCESS_DENIED);
    if (start_type != SERVICE_NO_CHANGE && start_type != SERVICE_AUTO_START && start_type != SERVICE_DEMAND_START &&
        start_type != SERVICE_DISABLED)
        return Error::win32(call, ERROR_INVALID_PARAMETER);
    std::optional<std::uint32_t> error;
    TRY_STATUS(machine::update_store("services.json", json::object(), [&](json& all) {
        // A service marked for deletion takes no change (MS-SCMR RChangeServiceConfigW).
        json* s = live_service(all, service.service, error);
        if (!s) return false;
        // SERVICE_NO_CHANGE is answered after the lookup, so a missing or marked service still
        // reports its error; returning false leaves the store unwritten.
        if (start_type == SERVICE_NO_CHANGE) return false;
        (*s)["start"] = start_type == SERVICE_AUTO_START ? "auto"
            : start_type == SERVICE_DEMAND_START         ? "demand"
                                                         : "disabled";
        return true;
    }));
    if (error) return Error::win32(call, *error);
    return success();
}

}  // namespace ft::win

namespace ft::plat_internal {

using namespace ft::win;

Status start_service(const std::string& name) {
    constexpr std::string_view call = "StartServiceW";
    // Built without an id, this handle's destructor leaves the store alone.
    const ScHandle service{name, SERVICE_START};
    // The checks and the launch work from a read copy; the new pid is written by a later update
    // that looks the entry up again and writes nothing if it has gone.
    auto all = TRY(machine::read_store("services.json"));
    json* s = find_service(all, service.service);
    if (!s) return Error::win32(call, ERROR_SERVICE_DOES_NOT_EXIST);
    if (s->value("deleted", false)) return Error::win32(call, ERROR_SERVICE_MARKED_FOR_DELETE);
    if (running(*s)) return Error::win32(call, ERROR_SERVICE_ALREADY_RUNNING);
    StartOptions options;
    // Services run as LocalSystem with an elevated identity.
    options.identity = Identity{std::string(LOCAL_SYSTEM_SID), true};
    options.environment = machine::program_environment(LOCAL_SYSTEM_SID);
    // A service has no console: what it prints is not the output of whoever asked the manager to
    // start it (a test's output would stay open for as long as the service runs). It stays in the
    // machine's temporary folder.
    options.capture_output = true;
    auto p = CreateProcessW(s->value("image", ""), s->value("command_line", ""), CREATE_NO_WINDOW, options);
    // A failure carrying no Win32 code is reported as 1053.
    if (!p) return Error::win32(call, p.error().win32_code().value_or(1053));
    const std::uint32_t pid = p->pid();
    // Stored with the pid, the start ticks let running() recognise this process and no later one
    // with the same pid.
    const std::uint64_t ticks = plat_internal::process_start_ticks(pid);
    TRY_STATUS(machine::update_store("services.json", json::object(), [&](json& store) {
        json* entry = find_service(store, service.service);
        if (!entry) return false;
        (*entry)["pid"] = pid;
        (*entry)["start_ticks"] = ticks;
        (*entry)["stop_requested"] = false;
        return true;
    }));
    machine::journal("service-start", {{"service", service.service}, {"child", pid}});
    return success();
}

}  // namespace ft::plat_internal

namespace ft::win {

Result<ServiceStatus> ControlService(const ScHandle& service, std::uint32_t control) {
    constexpr std::string_view call = "ControlService";
    if (control != SERVICE_CONTROL_STOP) return Error::win32(call, 1052);  // ERROR_INVALID_SERVICE_CONTROL
    if (!(service.access & SERVICE_STOP)) return Error::win32(call, ERROR_ACCESS_DENIED);
    if (auto code = machine::fault_error("scm.stop", service.service, call)) return Error::win32(call, *code);
    std::optional<std::uint32_t> error;
    std::uint32_t pid = 0;
    ServiceStatus status;
    machine::before_change();
    TRY_STATUS(machine::update_store("services.json", json::object(), [&](json& all) {
        json* s = find_service(all, service.service);
        if (!s) {
            error = ERROR_SERVICE_DOES_NOT_EXIST;
            return false;
        }
        // A service whose recorded process has ended reports 1062, and the store stays unwritten.
        if (!running(*s)) {
            error = ERROR_SERVICE_NOT_ACTIVE;
            return false;
        }
        pid = s->value("pid", 0u);
        (*s)["stop_requested"] = true;
        // Taken after the flag is set, the status reads STOP_PENDING with the pid, unless a forced
        // state overrides it.
        status = status_of(*s);
        return true;
    }));
    if (error) return Error::win32(call, *error);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    machine::journal("service-stop", {{"service", service.service}, {"child", pid}});
    return status;
}

Result<ServiceStatus> QueryServiceStatusEx(const ScHandle& service) {
    constexpr std::string_view call = "QueryServiceStatusEx";
    if (!(service.access & SERVICE_QUERY_STATUS)) return Error::win32(call, ERROR_ACCESS_DENIED);
    auto all = TRY(machine::read_store("services.json"));
    // Looked up with find_service, not live_service, so a marked service still reports its status.
    json* s = find_service(all, service.service);
    if (!s) return Error::win32(call, ERROR_SERVICE_DOES_NOT_EXIST);
    return status_of(*s);
}

Status DeleteService(const ScHandle& service) {
    constexpr std::string_view call = "DeleteService";
    if (!(service.access & SERVICE_DELETE)) return Error::win32(call, ERROR_ACCESS_DENIED);
    if (auto code = machine::fault_error("scm.delete", service.service, call)) return Error::win32(call, *code);
    std::optional<std::uint32_t> error;
    machine::before_change();
    TRY_STATUS(machine::update_store("services.json", json::object(), [&](json& all) {
        // A second delete of a marked service fails here with 1072.
        json* s = live_service(all, service.service, error);
        if (!s) return false;
        // Marked for deletion, it is disabled as well (MS-SCMR 3.1.4.3: the start type becomes
        // SERVICE_DISABLED), so nothing starts it while it stays.
        (*s)["deleted"] = true;
        (*s)["start"] = "disabled";
        // The caller's own handle is normally still listed, so the entry usually stays until that
        // handle closes.
        sweep(all);
        return true;
    }));
    if (error) return Error::win32(call, *error);
    machine::journal("service-delete", {{"service", service.service}});
    return success();
}

Status CloseServiceHandle(ScHandle& handle) {
    // The fields are cleared before the store is touched, so a second close, or the destructor
    // after an explicit close, returns at once.
    const std::string service = std::exchange(handle.service, {});
    const std::string id = std::exchange(handle.id, {});
    handle.access = 0;
    if (id.empty()) return success();
    // The last handle of a service marked for deletion, closed, takes the service with it.
    return machine::update_store("services.json", json::object(), [&](json& all) {
        bool changed = false;
        if (json* s = find_service(all, service); s && s->contains("handles")) {
            auto& handles = (*s)["handles"];
            // Only the first entry with this id is removed.
            for (auto it = handles.begin(); it != handles.end(); ++it)
                if (it->value("id", "") == id) {
                    handles.erase(it);
                    changed = true;
                    break;
                }
            if (handles.empty()) s->erase("handles");
        }
        // sweep comes first in the expression so it runs even when the id was not found.
        return sweep(all) || changed;
    });
}

Result<json> registered_services() {
    // Works on a read copy: what sweep drops here is not written back.
    auto all = TRY(machine::read_store("services.json", json::object()));
    sweep(all);
    for (auto& [name, s] : all.items()) {
        // The count is taken before the list is erased; the handle lists go from every entry,
        // marked or not.
        const std::size_t open = s.contains("handles") ? s["handles"].size() : 0;
        s.erase("handles");
        if (s.value("deleted", false)) {
            s.erase("deleted");
            s["marked_for_deletion"] = true;
            s["open_handles"] = open;
        }
    }
    return all;
}

}  // namespace ft::win
