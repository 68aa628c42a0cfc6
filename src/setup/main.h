// Process entry of Ferntracker-Setup.exe: the command line read into a `JobRequest`, the four
// roles, the single-instance guard and the fatal-fault handler.
#pragma once

#include "plat/panic.h"
#include "setup/job.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ft::main {

enum class Role : std::uint8_t { worker, resume, silent, interactive };

// The oldest Windows build the product runs on.
inline constexpr std::uint32_t min_windows_build = 17134;
// The worker accepts only a pipe of this name followed by the wizard's process id.
inline constexpr std::string_view worker_pipe_prefix = "\\\\.\\pipe\\FerntrackerSetup-";
// The hexadecimal digits of the pipe name's random part (128 bits).
inline constexpr std::size_t worker_pipe_random_digits = 32;
inline constexpr std::string_view setup_mutex_name = "Global\\FerntrackerSetup";
// The private namespace of the elevated lock: its boundary (bound to the Administrators group), the
// alias this process gives it, and the lock's name in it.
inline constexpr std::string_view elevated_boundary_name = "FerntrackerSetup";
inline constexpr std::string_view elevated_namespace_alias = "Ferntracker";
inline constexpr std::string_view elevated_lock_name = "Ferntracker\\FerntrackerSetup";
// The worker's line when another elevated setup holds the lock.
inline constexpr std::string_view another_setup_line = "FAIL 0 0 0 Another setup is running.";
// Why a copy of the program built without the product's files ("uninstall.exe") refuses an
// install, update, repair or downgrade; the worker sends it and the silent role logs it.
inline constexpr std::string_view uninstall_only_message =
    "This copy of the setup program carries no product files: it can only remove Ferntracker (/uninstall).";
// How long the finish task waits for another setup's mutex, and how often it looks.
inline constexpr std::uint64_t mutex_wait_ms = 10 * 60 * 1000;
inline constexpr std::uint64_t mutex_poll_ms = 2000;

// The arguments of a whole Windows command line (the program name dropped), split by the rules of
// the Microsoft C run time. Text that is not valid Unicode (an unpaired surrogate, a stray byte)
// is replaced by U+FFFD, so such an argument keeps its place but never names an option.
std::vector<std::string> arguments_of(std::string_view command_line);

// Reads the options: whole arguments compared ASCII case-insensitively, a value being the next
// argument whatever it is; a later occurrence replaces an earlier one; unknown ones are ignored.
JobRequest read_options(const std::vector<std::string>& args);

// "/dir" trimming: a final double quote is removed, then a final backslash unless a colon is
// before it (C:\ stays); a lone backslash or double quote becomes empty.
std::string trim_dir(std::string_view value);

Role choose_role(const JobRequest& request);
// True when a run of this program with `request` would install, update, repair or downgrade
// from a payload it does not carry (the uninstaller without "/uninstall").
bool refused_without_payload(const JobRequest& request);
// The interactive role: the setup window on the first page the machine calls for, until it is
// closed; the exit code that page plans (Windows too old: 7; otherwise 0, or 2 when no window).
ExitCode run_interactive(const JobRequest& request);

// True when the setup mutex was created here. It is owned by the thread that made it and never
// closed; the system and the administrators may do anything with it, every signed-in user may read
// its owner and whether a live thread owns it (and nothing else: no user can own it or wait on it).
bool take_setup_mutex();

// The window's test for "another setup is running": the setup mutex could not be made here and
// what holds its name is a setup's: one made by an elevated setup (owner the Administrators or the
// system) whose owning thread still runs, or one made by this user's own window. A name made by
// anyone else (another user's window, or a user who made it first) does not count: it cannot stand
// for an elevated setup, which takes its own lock.
bool window_sees_another_setup();

// The lock of the elevated roles (silent, worker, resume): a mutex in a private namespace that only
// the administrators and the system can create or open, so that no name a standard user made first
// turns an elevated setup away. True when this process may run: it made the mutex, or the lock
// could not be set up for another reason than a refusal (as for the setup mutex). The namespace
// and the mutex stay open until the process ends. The elevated roles then also make the setup
// mutex, whatever comes of it, so that a window still sees that a setup runs.
bool take_elevated_lock();

// The Windows build when it is older than 17134; nothing when it is new enough or unknown.
std::optional<std::uint32_t> windows_build_too_old();

// Installs `log_panic` in front of the fault handler it replaces (which still runs after it), and
// routes the run time's termination (an exception nobody caught) through the same fault path.
void install_fault_handler();

// The fatal-fault handler: appends "panic {}" with the fault's description to the setup log.
void log_panic(const PanicInfo& info);

// True for a path the worker may open: the worker pipe prefix followed by decimal digits (the
// wizard's process id), optionally followed by "-" and the 32 lower-case hexadecimal digits of
// its random part, and nothing else.
bool is_worker_pipe_path(std::string_view path);

// The roles; each returns the process's exit code.
ExitCode run_worker(const JobRequest& request);
ExitCode run_resume();
ExitCode run_silent(const JobRequest& request);
ExitCode run_interactive(const JobRequest& request);

// The whole program: installs the fault handler, reads GetCommandLineW and runs the role.
int run();

}  // namespace ft::main
