// The product's background service "FerntrackerDaemon": stopping it, waiting for it to stop and,
// at uninstall, deleting it with its event-log source. Installing and starting it is the service
// program's own work ("FerntrackerDaemon.exe install" / "start").
#pragma once

#include "plat/result.h"
#include "plat/service.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ft::service {

inline constexpr std::string_view daemon_name = "FerntrackerDaemon";
inline constexpr std::string_view event_source_key =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\FerntrackerDaemon";
inline constexpr std::string_view notice_file_name = "NOTICE-uninstalled.txt";
// Three lines, each ended by a line feed: 154 bytes.
inline constexpr std::string_view notice_text =
    "Ferntracker was uninstalled. attribution.db (up to 90 days of\n"
    "file-creation records by default) was left in place; delete this\n"
    "folder to remove all data.\n";

// Rights: stopping, the late-stop check, deletion.
inline constexpr std::uint32_t stop_rights = win::SERVICE_STOP | win::SERVICE_QUERY_STATUS;  // 0x24
inline constexpr std::uint32_t query_rights = win::SERVICE_QUERY_STATUS;  // 4
inline constexpr std::uint32_t delete_rights = win::SERVICE_DELETE | win::SERVICE_QUERY_STATUS;  // 0x10004

// The state names of dwCurrentState 1 to 7, or nothing for any other value.
std::optional<std::string_view> state_name(std::uint32_t state);

Result<win::ScHandle> open_daemon(const win::ScHandle& manager, std::uint32_t access);
// Stops the service and waits up to `timeout_seconds` for it to be stopped. 1060 when it does not
// exist, 1062 when it is not running (errors carry the Win32 code).
Status stop_daemon(std::uint32_t timeout_seconds);
// Polls every 300 ms until the service is stopped: "service did not reach Stopped within {N}s".
Status wait_state(const win::ScHandle& service, std::uint32_t timeout_seconds);
// Whether a deletion leaves the notice in the product data folder: only in one the run made sure
// of, never in one it left alone (a folder a user made, which may hold names of his in its place).
enum class Notice { leave, none };

// Stops (30 s, error dropped) and deletes the service, removes its event-log source and, with
// Notice::leave, writes the notice file in the product data folder, made new. A service marked for
// deletion stays while it runs or any program has it open (the Services console, for one); it will
// not start again and goes at the restart, which is all Windows gives: it counts as deleted (one
// marked by an earlier run as well), and marked_but_there says that it stays.
Status delete_daemon(Notice notice);
// A line for the log when the service is marked for deletion but still there (or whether it is
// cannot be told), saying what it waits for; nothing when it has gone or is not marked.
std::optional<std::string> marked_but_there();
// Writes the notice file in the product data folder, made new (what Notice::leave adds).
Status leave_notice();

// How long a run waits for a previous service marked for deletion to go before it stops.
inline constexpr std::uint32_t marked_wait_seconds = 10;
// Waits up to `timeout_seconds` for a service of the product's name marked for deletion to go:
// while it stays, its name is taken and no service of the product can be registered. Success when
// there is none, or one that is not marked; else an error (Win32 code 1072) saying that the
// previous service is marked for deletion and what it waits for.
Status wait_marked_gone(std::uint32_t timeout_seconds);

// Whether a stop failure only says the service is not there to stop: by its Win32 code (1060 does
// not exist, 1062 not started) when it has one, else by the text of the error.
bool stop_error_accepted(const Error& error);

}  // namespace ft::service
