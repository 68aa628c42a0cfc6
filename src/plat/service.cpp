#include "plat/service.h"

#include "plat/cmdline.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/token.h"

#include <csignal>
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

std::string key_of(const json& all, std::string_view name) {
    for (auto& [key, s] : all.items())
        if (text::iequals_name(key, name)) return key;
    return std::string(name);
}

bool running(const json& s) {
    return plat_internal::process_alive(s.value("pid", 0u), s.value("start_ticks", std::uint64_t{0}));
}

ServiceStatus status_of(const json& s) {
    ServiceStatus st;
    if (running(s)) {
        st.current_state = s.value("stop_requested", false) ? SERVICE_STOP_PENDING : SERVICE_RUNNING;
        st.process_id = s.value("pid", 0u);
    }
    if (s.contains("forced_state")) st.current_state = s["forced_state"].get<std::uint32_t>();
    return st;
}

// Forgets a service marked for deletion once it has stopped.
void sweep(json& all) {
    for (auto it = all.begin(); it != all.end();) {
        if (it->value("deleted", false) && !running(*it)) it = all.erase(it);
        else ++it;
    }
}

Status need_elevation(std::string_view call) {
    if (!current_identity().elevated) return Error::win32(call, ERROR_ACCESS_DENIED);
    return success();
}

}  // namespace

Result<ScHandle> OpenSCManagerW(std::uint32_t access) {
    if (access & ~(SC_MANAGER_CONNECT | 0x20000u /*READ_CONTROL*/)) TRY_STATUS(need_elevation("OpenSCManagerW"));
    TRY(machine::root());
    return ScHandle{"", access};
}

Result<ScHandle> OpenServiceW(const ScHandle&, std::string_view name, std::uint32_t access) {
    constexpr std::string_view call = "OpenServiceW";
    if (auto code = machine::fault_error("scm.open", name, call)) return Error::win32(call, *code);
    if (access & (SERVICE_START | SERVICE_STOP | SERVICE_DELETE)) TRY_STATUS(need_elevation(call));
    auto all = TRY(machine::read_store("services.json"));
    sweep(all);
    json* s = find_service(all, name);
    if (!s) return Error::win32(call, ERROR_SERVICE_DOES_NOT_EXIST);
    return ScHandle{key_of(all, name), access};
}

Result<ScHandle> CreateServiceW(const ScHandle&, std::string_view name, std::uint32_t access, std::uint32_t start_type,
                                std::string_view command_line) {
    constexpr std::string_view call = "CreateServiceW";
    TRY_STATUS(need_elevation(call));
    std::optional<std::uint32_t> error;
    machine::before_change();
    TRY_STATUS(machine::update_store("services.json", json::object(), [&](json& all) {
        sweep(all);
        if (json* s = find_service(all, name)) {
            error = s->value("deleted", false) ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
            return false;
        }
        auto args = cmdline::split(command_line);
        all[std::string(name)] = {{"image", args.empty() ? std::string() : args[0]},
                                  {"command_line", command_line},
                                  {"start", start_type == SERVICE_AUTO_START ? "auto" : "demand"}};
        return true;
    }));
    if (error) return Error::win32(call, *error);
    machine::journal("service-create", {{"service", name}});
    return ScHandle{std::string(name), access};
}

Status StartServiceW(const ScHandle& service) {
    TRY_STATUS(need_elevation("StartServiceW"));
    return plat_internal::start_service(service.service);
}

}  // namespace ft::win

namespace ft::plat_internal {

using namespace ft::win;

Status start_service(const std::string& name) {
    constexpr std::string_view call = "StartServiceW";
    const ScHandle service{name, SERVICE_START};
    auto all = TRY(machine::read_store("services.json"));
    json* s = find_service(all, service.service);
    if (!s) return Error::win32(call, ERROR_SERVICE_DOES_NOT_EXIST);
    if (s->value("deleted", false)) return Error::win32(call, ERROR_SERVICE_MARKED_FOR_DELETE);
    if (running(*s)) return Error::win32(call, ERROR_SERVICE_ALREADY_RUNNING);
    StartOptions options;
    options.identity = Identity{std::string(LOCAL_SYSTEM_SID), true};
    options.environment = machine::program_environment(LOCAL_SYSTEM_SID);
    // A service has no console: what it prints is not the output of whoever asked the manager to
    // start it (a test's output would stay open for as long as the service runs). It stays in the
    // machine's temporary folder.
    options.capture_output = true;
    auto p = CreateProcessW(s->value("image", ""), s->value("command_line", ""), CREATE_NO_WINDOW, options);
    if (!p) return Error::win32(call, p.error().win32_code().value_or(1053));
    const std::uint32_t pid = p->pid();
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
        if (!running(*s)) {
            error = ERROR_SERVICE_NOT_ACTIVE;
            return false;
        }
        pid = s->value("pid", 0u);
        (*s)["stop_requested"] = true;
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
        json* s = find_service(all, service.service);
        if (!s) {
            error = ERROR_SERVICE_DOES_NOT_EXIST;
            return false;
        }
        if (s->value("deleted", false)) {
            error = ERROR_SERVICE_MARKED_FOR_DELETE;
            return false;
        }
        (*s)["deleted"] = true;
        sweep(all);
        return true;
    }));
    if (error) return Error::win32(call, *error);
    machine::journal("service-delete", {{"service", service.service}});
    return success();
}

Status CloseServiceHandle(ScHandle& handle) {
    handle = ScHandle{};
    return success();
}

Result<json> registered_services() {
    auto all = TRY(machine::read_store("services.json", json::object()));
    sweep(all);
    return all;
}

}  // namespace ft::win
