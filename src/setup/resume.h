// The resume record and folder that let a cut-off install be finished by the "/resume" task, the
// finish task's document, and the two system tools (schtasks, icacls) the engine runs.
#pragma once

#include "plat/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ft::resume {

struct Record {
    std::string version;  // of the setup program that wrote it
    std::string dir;  // install folder
    bool fresh = false;
    bool downgrade = false;
    std::uint32_t attempts = 0;
    // File name in the install folder and the name of its aside copy, in the order moved.
    std::vector<std::pair<std::string, std::string>> moved;
    bool operator==(const Record&) const = default;
};

inline constexpr std::string_view record_file = "install.json";
inline constexpr std::string_view copy_file = "Ferntracker-Setup.exe";
inline constexpr std::string_view removed_copy_file = "Ferntracker-Setup.removed";
inline constexpr std::string_view task_document_file = "finish-install.xml";
// The folder, in the resume folder, that holds the task document while schtasks reads it: made
// fresh for each registration with a list that lets only LocalSystem and Administrators in.
inline constexpr std::string_view task_document_folder = "finish-task";
inline constexpr std::string_view task_name = "Ferntracker\\Finish install";
inline constexpr std::string_view task_folder = "\\Ferntracker";
// Deeper JSON than this is no record of ours.
inline constexpr std::size_t max_json_depth = 128;
// The mark of the live run, under HKEY_LOCAL_MACHINE, which only the system and the administrators
// may change and which no open handle keeps from changing: the value holds how many resume runs
// the run has had. Written before the run's record and deleted first when the run ends, so that a
// record without it is an ended run's, whoever keeps its file. The key is not the product key: it
// never makes the product look installed.
inline constexpr std::string_view live_run_key = "SOFTWARE\\Ferntracker Setup";
inline constexpr std::string_view live_run_value = "ResumeAttempts";
// The resume runs a run may have; the last one only starts what is in the install folder.
inline constexpr std::uint32_t max_attempts = 4;

// The data folder's "resume" folder, both made sure of as engine::secure_folder does (owned by
// Administrators, protected grants, never taken over in place from a user): the data folder with
// the protected descriptor, the resume folder with the resume folder's, which lets no user in.
Result<std::string> ensure_dir();
// "install.json" of the folder, or nothing when missing, unreadable or not a record this program
// may act on: a file (not a link) owned by LocalSystem or Administrators; every moved name one of
// `payload_names` (and its aside that name followed by ".old" or ".old.<n>"); "dir" an absolute
// drive or UNC path, and the registered install folder when one is registered. The one-argument
// form checks against the names of the built-in payload.
std::optional<Record> load_record(std::string_view folder);
std::optional<Record> load_record(std::string_view folder, std::span<const std::string> payload_names);
// Whether an elevated run may act on the record: "dir" an absolute drive or UNC path, every moved
// name one of `payload_names` and its aside that name followed by ".old" or ".old.<n>".
bool may_act_on(const Record& record, std::span<const std::string> payload_names);
// Parses a record text (object or array form); nothing on any fault.
std::optional<Record> parse_record(std::string_view text);
// The file names of the built-in payload, read once per process.
const std::vector<std::string>& payload_names();
// The compact JSON text of a record; an error when "dir" or a name is not valid Unicode.
Result<std::string> serialize_record(const Record& record);
Status save_record(std::string_view folder, const Record& record);
// Puts the moved files of the record back in the install folder; keeps in the record only the
// pairs that could not be put back.
void put_back_moved(std::string_view install_folder, Record& record);
// Marks a run as live with `attempts` resume runs made so far (the set-up, before its record is
// saved, and each resume run as it begins).
Status mark_live(std::uint32_t attempts);
// The resume runs the live run has had, or nothing when no run is live.
std::optional<std::uint32_t> live_attempts();
// Deletes the mark of the live run; success also when there was none.
Status end_live();
// Ends the run: its mark first, then the record (one that is held open goes at the next restart),
// the task and the setup copy; the folder stays. A mark that cannot be deleted keeps the task and
// its copy, whose next run finds no record and clears again.
void clear(std::string_view folder);
// Deletes the finish task and its folder, ignoring failures.
void delete_task();
// Runs System32\schtasks.exe with the arguments; a non-zero exit is "schtasks exited with {}".
Status run_schtasks(const std::vector<std::string>& arguments);

// "YYYY-MM-DDTHH:MM:SSZ" of the UTC time `unix_seconds`.
std::string utc_stamp(std::int64_t unix_seconds);
// "&", "<" and ">" written as entities.
std::string xml_escape(std::string_view text);
// The finish task's document (UTF-8 text) for the start boundary and the copy's path.
std::string task_document(std::string_view start_boundary, std::string_view copy_path);
// The document as stored: UTF-16LE with its byte-order mark.
std::vector<std::uint8_t> task_document_bytes(std::string_view start_boundary, std::string_view copy_path);

}  // namespace ft::resume

namespace ft::engine {

// Writes "<path>.part" (a leftover of that name is deleted first, and the file is then made new
// and checked to be this run's own: owned by LocalSystem or Administrators, with one name),
// flushes it and renames it over the path; on failure the ".part" stays.
Status write_atomic(std::string_view path, std::span<const std::uint8_t> bytes);
// Runs System32\icacls.exe with the path and the arguments; a non-zero exit is
// "icacls {} failed: {}" with the path and the tool's error text.
Status run_icacls(std::string_view path, const std::vector<std::string>& arguments);
// The system folder as the system reports it (GetSystemDirectoryW), never from the environment.
std::string system32_path();

}  // namespace ft::engine
