// The simulated Windows machine: one folder (named by the environment variable FT_MACHINE) that
// every process of a run shares. It holds the drives, the registry, the restart list, the running
// programs, the open-file share table, fault rules and a journal of notable calls. Every store is
// a small JSON document read and written under a file lock, so separate processes see one machine.
//
//   machine.json   settings: users, consent ("accept" | "decline"), Windows build, volume sizes,
//                  the time offset, the letters of mapped network drives ("network_drives")
//   drives/c/...   volume C:            unc/<server>/<share>/...   network paths
//   registry.json  HKLM and HKEY_USERS   pending.json  the restart list (MoveFileEx delay-until-reboot)
//                                        (also the Session Manager's "PendingFileRenameOperations")
//   procs.json     programs started      shares.json   open files and running images
//   services.json  services              tasks.json    scheduled tasks
//   acls.json      access lists, keyed by file identity so that they follow a renamed folder
//   windows.json   top-level windows and the messages posted to them
//   faults.json    fault rules           journal.jsonl notable calls, one JSON object per line
//   mutex/ pipes/ tmp/                   named mutexes, named pipes, captured program output
#pragma once

#include "plat/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ft::machine {

// The machine folder (FT_MACHINE), or an error when it is not set.
Result<std::string> root();

struct User {
    std::string name;  // "alice"
    std::string sid;  // "S-1-5-21-1000-1000-1000-1001"
};

struct MachineSpec {
    std::vector<User> users = {{"user", "S-1-5-21-1000-1000-1000-1001"}};
    std::string consent = "accept";  // what the elevation prompt answers: "accept" or "decline"
    std::uint32_t build = 19045;  // the Windows build RtlGetVersion reports
    std::uint64_t volume_total_bytes = 256ull << 30;
    std::uint64_t volume_free_bytes = 128ull << 30;
};

// Makes a machine in `folder` (which must be empty or missing): drives C:, the users with their
// profiles and hives, Program Files, ProgramData, Windows\System32 with its command-line tools.
Status init(const std::string& folder, const MachineSpec& spec = {});

// The machine's settings (machine.json) and the users it knows.
Result<nlohmann::json> settings();
Status update_settings(const std::function<void(nlohmann::json&)>& change);
Result<std::vector<User>> users();
Result<User> user_by_name(std::string_view name);
// The Windows environment variables of a user's programs (ProgramData, APPDATA, LOCALAPPDATA,
// SystemRoot, USERPROFILE, USERNAME); LocalSystem gets the system profile.
std::vector<std::pair<std::string, std::string>> user_environment(std::string_view sid);
// This process's environment ("NAME=value" entries) with the machine's variables of `sid`'s user
// and the `extra` entries in place: the environment to start a program of that user with.
std::vector<std::string> program_environment(std::string_view sid, const std::vector<std::string>& extra = {});

// Reads a store under its lock; a missing store reads as `empty`.
Result<nlohmann::json> read_store(std::string_view name, const nlohmann::json& empty = nlohmann::json::object());
// Reads, changes and writes a store under its lock, so concurrent processes never lose a change.
// `change` returns false to leave the store unwritten.
Status update_store(std::string_view name, const nlohmann::json& empty,
                    const std::function<bool(nlohmann::json&)>& change);

// Appends a line to the journal: {"pid":..,"kind":kind, ...fields}.
void journal(std::string_view kind, nlohmann::json fields = nlohmann::json::object());
Result<std::vector<nlohmann::json>> read_journal();

// Fault rules (faults.json): each rule {"op":..,"match":<glob>,"error":<code>} or
// {"op":"exec","match":<glob on the image path>,"exit":<code>}, optional "times" (how many
// matches fail; absent: every one). Globs use * and ?, compared case-insensitively.
// Ops: "create" "write" "flush" "rename" "delete" "copy" "mkdir" "rmdir" "reg.open" "reg.create"
// "reg.set" "reg.delete_value" "reg.delete_tree" "mutex" "pipe" "exec" "scm.open" "scm.stop"
// "scm.delete".
// "acl.get" "acl.set" "token" (AdjustTokenPrivileges; subject: the privileges' names, joined by ",").
// The N-th fallible call of a process, whatever its kind: {"op":"any","match":<glob on the image
// path>,"nth":N} makes that call of a matching process fail once, with "error" when given and
// otherwise with what Windows gives that kind of call (`default_fault_error`); the rule then
// records the call it hit as "hit": {"op","subject","call","n","error","pid"}, counts each later
// call of the same kind on the same subject by that process as "again" (the caller tried again)
// and journals "fault-hit". With "lasting":true each of those later calls fails too, with the same
// error, as a hold by another program keeps failing them; they take no number of their own, so the
// calls after them are numbered alike however often the caller tries. Several "any" rules may
// stand together: with a second "nth" rule a run fails one call and, later, another (its way back).
// {"op":"any","match":<glob>,"trace":true} journals every fallible call of a matching process as
// "fallible" {"n","op","subject","call"} (a lasting hit's calls made again left out), so that a
// run's calls are known.
// A power cut: {"op":"power-cut","match":<glob on the image path>,"at":N} ends a matching
// process at once just before its N-th change to the machine (so does FT_POWER_CUT=N).
// A pause: {"op":..,"match":..,"pause":NAME} stops the process that makes the matching call just
// before the call, until `release_pause(NAME)` (at most two minutes), so that a test or `ftsim`
// can change the machine at that moment; with an "error" too the call fails after the pause.
Status add_fault(nlohmann::json rule);
// Waits (host time, at most `timeout_ms`) until a process stopped at the pause NAME; its call's
// subject, or ERROR_TIMEOUT (1460).
Result<std::string> wait_for_pause(std::string_view name, std::uint32_t timeout_ms);
// Lets the process stopped at the pause NAME go on (also before it got there).
Status release_pause(std::string_view name);
// Every fallible call of the layer asks this first: the first matching rule's error code (its use
// is counted), or the error of an "any" rule whose N-th call this is. `call` is the Windows call.
std::optional<std::uint32_t> fault_error(std::string_view op, std::string_view subject, std::string_view call = {});
// The error Windows gives a call of that kind that fails for a reason outside the caller: a
// sharing violation for opening, renaming, copying and deleting files, a full disk for writes,
// a failed start for a program, access denied for folders, access lists, the registry, services,
// mutexes and pipes.
std::uint32_t default_fault_error(std::string_view op);
// The number of fallible calls this process made so far.
std::uint64_t fallible_call_count();
// The exit code a fault rule gives to a program started with that image and command line.
std::optional<std::uint32_t> fault_exit(std::string_view image, std::string_view command_line);
// Every operation that changes the machine calls this first: it counts the change and ends the
// process when a power cut is due.
void before_change();
// The number of changes this process made to the machine so far.
std::uint64_t change_count();

// Windows path <-> host path of the machine. `host_path` resolves existing components
// case-insensitively (the case on disk wins) and keeps the given case for the rest.
Result<std::string> host_path(std::string_view windows_path);
// The Windows path of a host path inside the machine's drives, or nullopt.
std::optional<std::string> windows_path(std::string_view host_path);

// Ends a program of this host at once (SIGKILL), as a crash or a power loss would: it runs
// nothing more and releases what it held.
void kill_process(std::uint32_t pid);

// Restart: ends every program of the machine, carries out the restart list in order (failures
// are skipped, so a folder that is not empty stays, and a rename not listed as replacing leaves a
// file at its target and its own file where they are), forgets open files and named mutexes (a
// handle the restarting process still holds keeps only its old object), starts the automatic
// services and runs the tasks that start at boot, each as its user (LocalSystem for the finish
// task), waiting for each.
Status restart();

// The machine's time: how far it has been moved ahead of the host's clock (machine.json
// "time_offset_ms", 0 when unset or without a machine). The layer's system-time calls add it, so
// every process of the machine sees the time move together.
std::int64_t time_offset_ms();

// One run of a scheduled task started by the machine, or one it skipped.
struct TaskRun {
    std::string task;  // "\Ferntracker\Finish install"
    bool skipped = false;  // its previous run was still alive
    std::uint32_t pid = 0;  // the run's process (0 when skipped or not started)
    std::optional<std::uint32_t> exit_code;  // when the run was waited for
    std::string error;  // why it could not start, else empty
};

// Moves the machine's time forward by `ms`, then runs every time-triggered task that became due:
// its start boundary is reached, and then once per interval after it (several intervals passed
// in one step give one run, as a missed start does). Each runs as its user (LocalSystem for
// "S-1-5-18"); a task whose previous run is still alive is skipped. Every run and skip is
// journaled ("task-run", "task-skip"). With `wait`, the runs are waited for and their exit codes
// reported. `ms` 0 runs what is due now.
Result<std::vector<TaskRun>> advance_time(std::uint64_t ms, bool wait = true);

}  // namespace ft::machine
