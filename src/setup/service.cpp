#include "setup/service.h"

#include "plat/clock.h"
#include "plat/env.h"
#include "plat/errors.h"
#include "plat/fs.h"
#include "plat/registry.h"
#include "setup/registry_entries.h"
#include "setup/trusted_file.h"

#include <array>

namespace ft::service {

namespace {

constexpr std::uint32_t poll_ms = 300;

// Errors of the service manager read "IO error in winapi call: <message> (os error <code>)".
Error winapi(Error e) { return std::move(e).context("IO error in winapi call"); }

template <class T>
Result<T> winapi(Result<T> r) {
    if (r) return r;
    return winapi(std::move(r).error());
}

Status winapi(Status r) {
    if (r) return r;
    return winapi(std::move(r).error());
}

// Closes a service manager handle when the scope ends, on every path.
struct Closer {
    win::ScHandle& handle;
    ~Closer() { (void)win::CloseServiceHandle(handle); }
};

// Said of a service marked for deletion that stays: Windows removes it only once it has stopped
// and every handle to it is closed, and no one can take a handle from another program.
constexpr std::string_view goes_when =
    "goes once every program that has it open (the Services console, for one) closes it, or at a restart";

// Whether the product's service is there but marked for deletion: it still opens, but takes no
// change, not even one that changes nothing.
Result<bool> daemon_marked(const win::ScHandle& manager) {
    auto service = win::OpenServiceW(manager, daemon_name, win::SERVICE_CHANGE_CONFIG);
    if (!service) {
        if (service.error().win32_code() == win::ERROR_SERVICE_DOES_NOT_EXIST) return false;
        return winapi(std::move(service).error());
    }
    Status probe = win::ChangeServiceConfigW(*service, win::SERVICE_NO_CHANGE);
    if (probe) return false;
    if (probe.error().win32_code() == win::ERROR_SERVICE_MARKED_FOR_DELETE) return true;
    return winapi(std::move(probe).error());
}

}  // namespace

std::optional<std::string_view> state_name(std::uint32_t state) {
    static constexpr std::array<std::string_view, 7> names = {
        "Stopped", "StartPending", "StopPending", "Running", "ContinuePending", "PausePending", "Paused"};
    if (state < 1 || state > 7) return std::nullopt;
    return names[state - 1];
}

Result<win::ScHandle> open_daemon(const win::ScHandle& manager, std::uint32_t access) {
    return winapi(win::OpenServiceW(manager, daemon_name, access));
}

Status stop_daemon(std::uint32_t timeout_seconds) {
    auto manager = TRY(winapi(win::OpenSCManagerW(win::SC_MANAGER_CONNECT)));
    Closer close_manager{manager};
    auto service = TRY(open_daemon(manager, stop_rights));
    Closer close_service{service};
    auto status = TRY(winapi(win::ControlService(service, win::SERVICE_CONTROL_STOP)));
    if (!state_name(status.current_state))
        return Error::msg("unknown service state " + std::to_string(status.current_state));
    return wait_state(service, timeout_seconds);
}

Status wait_state(const win::ScHandle& service, std::uint32_t timeout_seconds) {
    auto& clock = clock::current();
    const std::uint64_t start = clock.now_ms();
    for (;;) {
        auto status = TRY(winapi(win::QueryServiceStatusEx(service)));
        const auto state = status.current_state;
        if (!state_name(state)) return Error::msg("unknown service state " + std::to_string(state));
        if (state == win::SERVICE_STOPPED) return success();
        if (clock.now_ms() - start >= std::uint64_t{timeout_seconds} * 1000)
            return Error::msg("service did not reach Stopped within " + std::to_string(timeout_seconds) + "s");
        clock.sleep_ms(poll_ms);
    }
}

Status delete_daemon(Notice notice) {
    (void)stop_daemon(30);
    auto manager = TRY(winapi(win::OpenSCManagerW(win::SC_MANAGER_CONNECT)));
    Closer close_manager{manager};
    if (auto service = open_daemon(manager, delete_rights)) {
        Closer close_service{*service};
        // Marked already (by an earlier run whose delete a handle outlived): Windows removes it no
        // sooner for being asked again.
        Status deleted = winapi(win::DeleteService(*service));
        if (!deleted && deleted.error().win32_code() != win::ERROR_SERVICE_MARKED_FOR_DELETE) return deleted;
    } else if (service.error().win32_code() != win::ERROR_SERVICE_DOES_NOT_EXIST) {
        return std::move(service).error();
    }

    if (TRY(winapi(engine::key_present(event_source_key))))
        TRY_STATUS(winapi(win::RegDeleteTreeW(win::HKEY_LOCAL_MACHINE, event_source_key)));

    if (notice == Notice::none) return success();
    return leave_notice();
}

std::optional<std::string> marked_but_there() {
    auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT);
    auto marked = manager ? daemon_marked(*manager) : Result<bool>(winapi(std::move(manager).error()));
    if (marked && !*marked) return std::nullopt;
    std::string note = "the service " + std::string(daemon_name) +
        " is marked for deletion: it will not start again, and " + std::string(goes_when);
    if (!marked) note += "; whether it has gone already could not be told: " + marked.error().text();
    return note;
}

Status wait_marked_gone(std::uint32_t timeout_seconds) {
    auto manager = TRY(winapi(win::OpenSCManagerW(win::SC_MANAGER_CONNECT)));
    Closer close_manager{manager};
    auto& clock = clock::current();
    const std::uint64_t start = clock.now_ms();
    while (TRY(daemon_marked(manager).context("checking the service " + std::string(daemon_name)))) {
        if (clock.now_ms() - start >= std::uint64_t{timeout_seconds} * 1000)
            return winapi(Error::win32("ChangeServiceConfigW", win::ERROR_SERVICE_MARKED_FOR_DELETE))
                .context("the previous service " + std::string(daemon_name) + " is marked for deletion and " +
                         std::string(goes_when));
        clock.sleep_ms(poll_ms);
    }
    return success();
}

Status leave_notice() {
    auto program_data = win::SHGetKnownFolderPath(win::FOLDERID_ProgramData);
    if (!program_data) return Error::msg("ProgramData not set");
    const std::string data_folder = fs::join(*program_data, "Ferntracker");
    TRY_STATUS(fs::create_dir_all(data_folder));
    // A name there may have been another name of a file elsewhere, or a link: the notice is a new
    // file of this run's own.
    return engine::write_new_file(fs::join(data_folder, notice_file_name), notice_text);
}

bool stop_error_accepted(const Error& error) {
    // A code decides on its own: texts of other errors may hold these digits too (a path, a
    // process id, another code's message).
    if (auto code = error.win32_code())
        return *code == win::ERROR_SERVICE_DOES_NOT_EXIST || *code == win::ERROR_SERVICE_NOT_ACTIVE;
    const std::string text = error.text();
    for (std::string_view accepted : {"1060", "1062", "does not exist", "not been started"})
        if (text.find(accepted) != std::string::npos) return true;
    return false;
}

}  // namespace ft::service
