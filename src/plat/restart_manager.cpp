/*
 * Keeps a process-wide map from session number to the file names registered with it, guarded by
 * one mutex. RmStartSession adds an empty entry, RmRegisterResources appends names to it and
 * RmEndSession erases it; any unknown session number gives ERROR_INVALID_HANDLE. RmGetList copies
 * the names under the lock, then without it resolves each to a host path and takes device and
 * inode keys for the target and for a symbolic link itself. It asks the share table which
 * processes hold those keys, keeps one entry per process id, and names each from the machine's
 * process store.
 */
#include "plat/restart_manager.h"

#include "plat/errors.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/share.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace ft::win {
namespace {

// The sessions of this process and the files registered with each.
std::mutex sessions_lock;
// Names are appended as given, so a file registered twice appears twice; RmGetList still lists
// each process once because it deduplicates by process id.
std::map<std::uint32_t, std::vector<std::string>> sessions;
// Numbers start at 0 and rise by one with each session; ended numbers are not handed out again.
std::uint32_t next_session = 0;

// The file name of the image the machine started the process with.
std::string image_name_of(const plat_internal::share::Holder& holder) {
    auto procs = machine::read_store("procs.json");
    if (!procs || !procs->is_object()) return {};
    for (const auto& [key, record] : procs->items()) {
        const auto start = record.value("start", std::uint64_t{0});
        // A record matches on the process id, and on the start time only when both sides know it:
        // a zero start on either side matches any start time.
        if (record.value("pid", 0u) != holder.pid || (start && holder.start_ticks && start != holder.start_ticks))
            continue;
        const std::string image = record.value("image", "");
        // Keeps the text after the last backslash: "C:\bin\tool.exe" gives "tool.exe", and an
        // image with no backslash is returned whole.
        const auto slash = image.rfind('\\');
        return slash == std::string::npos ? image : image.substr(slash + 1);
    }
    // An unreadable store, one that is not an object, or no matching record all give an empty
    // name.
    return {};
}

}  // namespace

Result<std::uint32_t> RmStartSession() {
    std::lock_guard lock(sessions_lock);
    const std::uint32_t session = next_session++;
    sessions[session] = {};
    return session;
}

Status RmRegisterResources(std::uint32_t session, std::span<const std::string> files) {
    std::lock_guard lock(sessions_lock);
    auto found = sessions.find(session);
    if (found == sessions.end()) return Error::win32("RmRegisterResources", ERROR_INVALID_HANDLE);
    found->second.insert(found->second.end(), files.begin(), files.end());
    return success();
}

Result<std::vector<RM_PROCESS_INFO>> RmGetList(std::uint32_t session) {
    std::vector<std::string> files;
    {
        std::lock_guard lock(sessions_lock);
        auto found = sessions.find(session);
        if (found == sessions.end()) return Error::win32("RmGetList", ERROR_INVALID_HANDLE);
        // A copy, so the lock is not held during the file-system and store look-ups below.
        files = found->second;
    }
    std::vector<RM_PROCESS_INFO> out;
    for (const auto& file : files) {
        auto path = plat_internal::resolve("RmGetList", file);
        // A name that cannot be resolved adds no holders and is not reported as an error.
        if (!path) continue;
        // What the name leads to, and a link or junction itself: a program that has the link
        // open (one that set a junction through its handle, say) holds that name as much.
        std::vector<plat_internal::share::FileKey> keys;
        struct stat st {};
        // A missing file fails stat and gives no key, so no one holds it.
        if (::stat(path->host.c_str(), &st) == 0)
            keys.push_back({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
        // lstat describes the link itself, so its own key is added only when the name is a
        // symbolic link.
        if (::lstat(path->host.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            keys.push_back({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
        std::vector<plat_internal::share::Holder> holding;
        for (const auto& key : keys) {
            const auto more = plat_internal::share::holders(key);
            holding.insert(holding.end(), more.begin(), more.end());
        }
        for (const auto& holder : holding) {
            // The check runs over every file listed so far, so a process holding several files
            // keeps the first holder's start ticks.
            const bool listed = std::any_of(out.begin(), out.end(), [&](const RM_PROCESS_INFO& info) {
                return info.Process.dwProcessId == holder.pid;
            });
            if (listed) continue;
            RM_PROCESS_INFO info;
            info.Process = {holder.pid, holder.start_ticks};
            // The process store is read again for each newly listed process.
            info.strAppName = image_name_of(holder);
            out.push_back(std::move(info));
        }
    }
    return out;
}

Status RmEndSession(std::uint32_t session) {
    std::lock_guard lock(sessions_lock);
    if (sessions.erase(session) == 0) return Error::win32("RmEndSession", ERROR_INVALID_HANDLE);
    return success();
}

}  // namespace ft::win
