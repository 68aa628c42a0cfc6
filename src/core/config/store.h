// Storing the settings file: an atomic replacement serialised across every process of the machine
// by a named mutex, and dated backups of which at most BACKUPS_KEPT are kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "plat/mutex.h"
#include "plat/result.h"

namespace ft::config {

// The settings mutex of a program whose token holds the Administrators group (an elevated
// administrator's, LocalSystem's): only such programs may write the settings, as the data
// folder's list lets no one else change it. Such a writer holds the settings while it is the maker
// of a private namespace bound to that group (found only while its maker's handle is open, so there
// is one at a time, whichever writers opened it and in whatever order they end), and the others wait
// on the mutex named in it. No standard user can make or open that namespace, so none can keep the
// setup or the service from the settings. A program outside that group, which may not write the
// settings there, takes the global name MUTEX_NAME; no reader takes any.
inline constexpr std::string_view MUTEX_BOUNDARY = "Ferntracker-Config";
inline constexpr std::string_view MUTEX_NAMESPACE_ALIAS = "FerntrackerConfig";
inline constexpr std::string_view PRIVATE_MUTEX_NAME = "FerntrackerConfig\\Ferntracker-Config";
inline constexpr std::string_view MUTEX_NAME = "Global\\Ferntracker-Config";
inline constexpr std::uint32_t MUTEX_WAIT_MS = 10'000;
inline constexpr std::size_t BACKUPS_KEPT = 30;

// The settings mutex owned (released and closed when dropped): the private one when the caller
// may open its namespace, else the global one; waited for at most `timeout_ms`. Fails with
// "config mutex acquire timed out" when it is not had.
class SettingsMutex {
public:
    SettingsMutex(win::NamespaceHandle space, win::MutexHandle mutex);
    SettingsMutex(SettingsMutex&&) noexcept;
    SettingsMutex& operator=(SettingsMutex&&) = delete;
    SettingsMutex(const SettingsMutex&) = delete;
    SettingsMutex& operator=(const SettingsMutex&) = delete;
    ~SettingsMutex();

private:
    win::NamespaceHandle space_;
    win::MutexHandle mutex_;
};
Result<SettingsMutex> take_settings_mutex(std::uint32_t timeout_ms = MUTEX_WAIT_MS);

// Replaces the file at `path` with `bytes` in one move, under the settings mutex: the bytes go to
// "config.toml.tmp.<process id>" beside it, are flushed and moved over the target through their
// handle with POSIX semantics (a target that programs have open, sharing delete, is replaced all
// the same), then flushed again. The name never leads to nothing: a reader sees the whole old file
// or the whole new one, whenever it reads.
Status write_atomic(std::string_view path, std::string_view bytes);
// Reads the settings file, taking no mutex: a writer never leaves its name free.
Result<std::string> read_settings(std::string_view path);

// Copies `source` into `folder` as "config-<stamp>.toml" (or "-2", "-3", ... within one second)
// unless the newest backup already holds the same bytes; keeps the last BACKUPS_KEPT by name.
// Returns the path of the backup that holds the file's bytes.
Result<std::string> backup(std::string_view source, std::string_view folder);

// The backups in `folder`: plain files named "config-*.toml", sorted by path; the last is the
// newest. An unreadable folder gives none.
std::vector<std::string> list_backups(std::string_view folder);

}  // namespace ft::config
