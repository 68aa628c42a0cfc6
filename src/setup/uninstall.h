// The uninstall half of the job: closes the app, releases the folder locks, removes the service,
// the Explorer integration, the start-with-Windows values, the shortcut, the program files, the
// registry entries, the resume state and (on request) the data folder, then the uninstaller itself;
// an optional survey answer goes to the product's web service on a thread of its own meanwhile.
#pragma once

#include "setup/engine.h"
#include "setup/wizard/survey.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ft::engine {

// The product's programs, removed in this order; the uninstaller goes last, at the finish step.
inline constexpr std::array<std::string_view, 6> product_files = {
    "FerntrackerDaemon.exe", "FerntrackerMessages.dll", "Ferntracker.exe",
    "FerntrackerUI.exe",     "FerntrackerShell.dll",    "THIRD-PARTY-NOTICES.txt",
};
inline constexpr std::string_view uninstaller_file = "uninstall.exe";
// What the running uninstaller is renamed to, so that the folder can go at the next restart.
inline constexpr std::string_view removed_uninstaller_file = "uninstall.removed";
inline constexpr std::string_view ui_program = "FerntrackerUI.exe";
inline constexpr std::string_view not_installed_message = "Ferntracker is not installed.";
// A product file that cannot be deleted is renamed "<file>.removed.<n>" with n below this.
inline constexpr std::uint32_t removed_name_count = 1000;

// Starts the survey notice thread for an answer and gives what the uninstall waits on. The
// product's is `survey::start_notice`; tests give one with their own poster and wait budget.
using NoticeStart = std::function<survey::PendingNotice(std::uint8_t reason, std::optional<std::string> text)>;

// Removes the product; success carries `app_closed` false, a failure a `JobError` with code 2,
// nothing put back and the remove or finish step.
JobResult run_uninstall(const main::JobRequest& request, const Progress& progress);
JobResult run_uninstall(const main::JobRequest& request, const Progress& progress, const NoticeStart& start_notice);

// Whether a start-with-Windows value points at "FerntrackerUI.exe" of `folder`: white space
// trimmed, a final "--tray" dropped, trimmed again, double quotes at both ends removed, then
// compared with ASCII letters folded and every other character exact.
bool run_value_matches(std::string_view value, std::string_view folder);

// A loaded hive of an ordinary account under HKEY_USERS: "S-1-5-21-..." but not "..._Classes".
bool is_user_hive(std::string_view name);

// Whether the folder holds this product's own uninstaller: an "uninstall.exe" that is a file (not
// a link) owned by the system or the administrators and carries the mark every build of the setup
// program has. Another product's uninstaller of the same name does not count.
bool holds_own_uninstaller(std::string_view folder);

}  // namespace ft::engine
