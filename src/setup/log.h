// The setup log: every diagnostic of every role and thread is one time-stamped line appended to
// %ProgramData%\Ferntracker\logs\setup.log or, when that cannot take it, to Ferntracker\setup.log
// in the user's local application data folder (as the known-folder call gives it, never from the
// LOCALAPPDATA variable). Logging never fails its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ft::log {

// A log file this large or larger is deleted before the next line is written to it.
inline constexpr std::uint64_t too_large_bytes = 1'048'577;

// Appends "<stamp> <message>\n". Safe from any thread and any process; no lock is taken. The first
// call of the process moves old logs out of the data folder first. Only an elevated (or
// LocalSystem) process creates the machine-wide logs folder; any other appends to a machine-wide
// log that is already there, or else writes to its own per-user log.
void write_line(std::string_view message);

// Switches logging off for the rest of the process (after a purging uninstall removed the data
// folder): later lines touch nothing on disk.
void switch_off();

// A line that must outlive the run: what of the product stays, and why. While logging is on it is
// any line; once switch_off took the machine-wide log's folder away it still goes to that log
// where the log is still there (it is never made again), else to the runner's own log (the
// user's per-user one; LocalSystem's for the finish task), so that the run never ends silent
// over what it left.
void write_lasting_line(std::string_view message);

// Moves "setup.log" and "setup.log.<n>" from the data folder into its "logs" folder, unless a
// file or folder of that name is already there.
void move_old_logs(std::string_view data_folder);

// The stamp of a local time: YYYYMMDD-HHMMSS.
std::string stamp(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour, std::uint16_t minute,
                  std::uint16_t second);

}  // namespace ft::log
