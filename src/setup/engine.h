// The setup engine's entry points used by the roles, the installed state and the step tables.
// The job itself (install, update, repair, downgrade, uninstall) is built on these signatures.
#pragma once

#include "plat/result.h"
#include "setup/folder_refusal.h"
#include "setup/job.h"
#include "setup/version.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ft {

// The steps of a job, by the numbers the worker pipe, the wizard and the setup log carry.
enum class SetupStep : std::uint8_t {
    backup = 0,
    close = 1,
    stop = 2,
    copy = 3,
    start = 4,
    menu = 5,
    finish = 6,
    remove = 7,
};

// The step's number as it is written on the pipe and in the log.
constexpr unsigned step_number(SetupStep step) { return static_cast<unsigned>(step); }

}  // namespace ft

namespace ft::engine {

inline constexpr std::array<std::string_view, 8> step_label_keys = {
    "setup.step.backup.label", "setup.step.close.label", "setup.step.stop.label",   "setup.step.copy.label",
    "setup.step.start.label",  "setup.step.menu.label",  "setup.step.finish.label", "setup.step.remove.label",
};
// A step's label key; the first one's for a number no step has.
constexpr std::string_view step_label_key(SetupStep step) {
    return step_number(step) < step_label_keys.size() ? step_label_keys[step_number(step)] : step_label_keys[0];
}
inline constexpr std::array<SetupStep, 7> install_order = {SetupStep::backup, SetupStep::close, SetupStep::stop,
                                                           SetupStep::copy,   SetupStep::start, SetupStep::menu,
                                                           SetupStep::finish};
inline constexpr std::array<SetupStep, 3> uninstall_order = {SetupStep::close, SetupStep::remove, SetupStep::finish};

inline constexpr std::string_view product_key = "SOFTWARE\\Ferntracker";
inline constexpr std::string_view daemon_program = "FerntrackerDaemon.exe";
inline constexpr std::string_view default_install_dir = "C:\\Program Files\\Ferntracker";

// Ferntracker in the system's ProgramData folder (the known folder, not the environment variable);
// "ProgramData not set" when the system gives none.
Result<std::string> data_folder_path();

// Whether two install folders are the same as Windows compares paths: case folded, a trailing
// backslash ignored.
bool same_folder(std::string_view a, std::string_view b);

// Opens the running program's image for reading, once; called as the process starts, so that the
// setup copy comes from the program that runs and not from whatever its name leads to later (the
// name is often in the user's Downloads, where the user can swap it).
void hold_running_image();
// The running program's bytes, read through that handle.
Result<std::string> running_image_bytes();

// An existing install folder an elevated run may use: not a link, owned by LocalSystem or
// Administrators, and with nothing below it that is a link or owned by anyone else. A user who
// owns the folder or a file in it could change what the service runs.
// Refused, `why` (when given) tells the kind: a link, someone else's, or files that cannot be looked at.
Status check_install_folder_owners(std::string_view folder, FolderRefusal* why = nullptr);

// A path from a drive letter's root: "C:\\...".
bool is_drive_path(std::string_view path);

// A folder an elevated run may act on: an absolute drive path ("C:\\...") or a UNC path with a
// server and a share. Anything else would be taken relative to the process's current folder.
bool is_absolute_folder(std::string_view dir);

struct InstalledState {
    std::string folder;  // "InstallDir" as stored
    version::Version version;
    bool operator==(const InstalledState&) const = default;
};

// The installation as HKLM\SOFTWARE\Ferntracker and the install folder describe it: "InstallDir"
// and "Version" readable strings, the version parsable, and the service program present (links
// followed, not a folder). Anything else gives nothing.
std::optional<InstalledState> installed_state();

// "InstallDir" of the product key as a REG_SZ / REG_EXPAND_SZ string (not expanded, trailing NULs
// dropped, valid UTF-16), or nothing.
std::optional<std::string> registered_install_dir();

// Called as each step begins, on the engine's thread; it cannot fail the job.
using Progress = std::function<void(SetupStep)>;

// The progress callback of the silent and resume roles: logs "step {}" with the step's label key.
void log_step(const void* context, SetupStep step);

struct JobError {
    main::ExitCode code = main::ExitCode::failed;
    std::string message;
    bool rolled_back = false;
    bool app_closed = false;
    SetupStep step = SetupStep::backup;
    // Why the install folder was refused (code 8).
    FolderRefusal folder_refusal = FolderRefusal::files;
};

// Success carries whether the running app had to be closed; a failure its `JobError`.
struct JobResult {
    bool app_closed = false;
    std::optional<JobError> error;

    bool ok() const { return !error.has_value(); }
    static JobResult success(bool app_closed) { return {app_closed, std::nullopt}; }
    static JobResult failure(JobError e) { return {false, std::move(e)}; }
};

// The one entry point of the setup engine.
JobResult run_job(const main::JobRequest& request, const Progress& progress);

}  // namespace ft::engine
