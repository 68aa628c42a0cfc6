// The service control manager of the simulated machine (services.json). A service is a program of
// the machine run as LocalSystem; a stop request ends it with SIGTERM, and the program itself
// decides how long it takes to stop (its state is STOP_PENDING until it has ended).
//
// The manager counts the handles open to each service, per process (a process that ends closes
// its own). A service marked for deletion stays, and its name stays taken, while any handle to it
// is open or it runs; it goes when both are over, or at the next restart.
#pragma once

#include "plat/errors.h"
#include "plat/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace ft::win {

inline constexpr std::uint32_t SC_MANAGER_CONNECT = 0x0001;
inline constexpr std::uint32_t SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr std::uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr std::uint32_t SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr std::uint32_t SERVICE_QUERY_STATUS = 0x0004;
inline constexpr std::uint32_t SERVICE_START = 0x0010;
inline constexpr std::uint32_t SERVICE_STOP = 0x0020;
inline constexpr std::uint32_t SERVICE_ALL_ACCESS = 0xF01FF;
inline constexpr std::uint32_t SERVICE_DELETE = 0x00010000;  // DELETE
inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr std::uint32_t SERVICE_AUTO_START = 2;
inline constexpr std::uint32_t SERVICE_DEMAND_START = 3;
inline constexpr std::uint32_t SERVICE_DISABLED = 4;
inline constexpr std::uint32_t SERVICE_NO_CHANGE = 0xFFFFFFFF;
// Service states.
inline constexpr std::uint32_t SERVICE_STOPPED = 1;
inline constexpr std::uint32_t SERVICE_START_PENDING = 2;
inline constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr std::uint32_t SERVICE_RUNNING = 4;
inline constexpr std::uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr std::uint32_t ERROR_SERVICE_EXISTS = 1073;

// A handle of the manager or of one service; closed (CloseServiceHandle) when it goes out of scope.
struct ScHandle {
    std::string service;  // empty for the manager itself
    std::uint32_t access = 0;
    std::string id;  // a service handle's entry among the service's open handles

    ScHandle() = default;
    ScHandle(std::string service, std::uint32_t access, std::string id = {});
    ScHandle(ScHandle&& other) noexcept;
    ScHandle& operator=(ScHandle&& other) noexcept;
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    ~ScHandle();
};

struct ServiceStatus {
    std::uint32_t current_state = SERVICE_STOPPED;
    std::uint32_t process_id = 0;
};

// Connecting needs no rights; creating, starting, stopping, changing and deleting need an elevated
// caller. A service marked for deletion still opens (for its status, say) while it stays.
Result<ScHandle> OpenSCManagerW(std::uint32_t access);
Result<ScHandle> OpenServiceW(const ScHandle& manager, std::string_view name, std::uint32_t access);
// `command_line` starts with the quoted image path. ERROR_SERVICE_EXISTS (1073) when the name is
// taken, ERROR_SERVICE_MARKED_FOR_DELETE (1072) while a service of that name marked for deletion stays.
Result<ScHandle> CreateServiceW(const ScHandle& manager, std::string_view name, std::uint32_t access,
                                std::uint32_t start_type, std::string_view command_line);
// ERROR_SERVICE_MARKED_FOR_DELETE for a service marked for deletion.
Status StartServiceW(const ScHandle& service);
// ChangeServiceConfigW with every other setting SERVICE_NO_CHANGE: the start type (SERVICE_AUTO_START,
// SERVICE_DEMAND_START, SERVICE_DISABLED or SERVICE_NO_CHANGE). Needs SERVICE_CHANGE_CONFIG;
// ERROR_SERVICE_MARKED_FOR_DELETE for a service marked for deletion, even when nothing would change.
Status ChangeServiceConfigW(const ScHandle& service, std::uint32_t start_type);
// SERVICE_CONTROL_STOP: ERROR_SERVICE_NOT_ACTIVE (1062) when it does not run.
Result<ServiceStatus> ControlService(const ScHandle& service, std::uint32_t control);
// QueryServiceStatusEx(SC_STATUS_PROCESS_INFO).
Result<ServiceStatus> QueryServiceStatusEx(const ScHandle& service);
// Marks the service for deletion and sets its start type to disabled; it goes once it has stopped
// and every handle to it is closed, this one included (ERROR_SERVICE_MARKED_FOR_DELETE when it
// already is marked).
Status DeleteService(const ScHandle& service);
Status CloseServiceHandle(ScHandle& handle);

// The services the manager knows now, by name, for those who look at the machine from outside (the
// machine tool, tests): each as the machine stores it, and one marked for deletion with
// "marked_for_deletion": true, its start "disabled", and the count of handles still open to it,
// "open_handles". A marked service is gone once its process has ended and its last handle is
// closed, as every call above sees it, though the store may still hold it.
Result<nlohmann::json> registered_services();

}  // namespace ft::win
