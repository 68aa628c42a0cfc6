// The machine's table of open files and running images (shares.json), which gives sharing
// violations across processes. Entries of ended processes drop out when the table is read.
#pragma once

#include "plat/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ft::plat_internal::share {

struct FileKey {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
};

// Whether an open asking `access` with sharing `share` meets a sharing violation with an open
// already there that was granted `existing_access` with sharing `existing_share`, as Windows
// checks it: generic rights count as the specific ones they stand for, execute counts as read,
// and only opens that read, execute, write, append or delete meet (or cause) a violation at all.
bool share_conflict(std::uint32_t existing_access, std::uint32_t existing_share, std::uint32_t access,
                    std::uint32_t share);
// Adds an open handle unless it conflicts with one already there (ERROR_SHARING_VIOLATION) or
// the name it opens (`host`) is delete-pending (ERROR_ACCESS_DENIED).
Result<std::string> open(const FileKey& key, const std::string& host, std::uint32_t access, std::uint32_t share);
void close(const std::string& id);
// The error an open asking `access` with sharing `share` would meet now, as `open` decides it,
// with nothing added: for an open that lasts only as long as the call that makes it (a folder's
// listing), which no other open can meet meanwhile.
std::optional<std::uint32_t> would_refuse(const FileKey& key, std::uint32_t access, std::uint32_t share);
// Adds the image of a started program.
void add_image(const FileKey& key, const std::string& host, std::uint32_t pid, std::uint64_t start_ticks);

enum class Use { delete_file, rename_source, replace_target, write };
// The error code (5 or 32) when another handle or a running image forbids the use; `except` is
// the handle doing it. A file open at all is not replaced, and a delete-pending name (`name`, the
// host path used; empty: any name of the object) is not used.
std::optional<std::uint32_t> forbids(const FileKey& key, Use use, const std::string& except = {},
                                     const std::string& name = {});
// 5 when a file or folder below the folder is open at all, whatever its sharing (any handle pins
// every name on its way); running images are no open handles and pin nothing.
std::optional<std::uint32_t> folder_in_use(const std::string& host_folder, const std::string& except = {});
// A process that has the file open or runs it as its image.
struct Holder {
    std::uint32_t pid = 0;
    std::uint64_t start_ticks = 0;
};
// The live processes holding the file, each once, in the table's order.
std::vector<Holder> holders(const FileKey& key);
// Runs `change`, which makes the object `from` stand on the host as another one (a folder made a
// junction is a link of the host's), under the table's lock; when it gives that object's key, the
// entries of `from` (its opens and any delete pending) become that object's: on Windows it is the
// same file still, and nothing it kept from others may be taken meanwhile.
Status same_object(const FileKey& from, const std::function<Result<FileKey>()>& change);
// The object a handle's entry names now and the host path it was last known by: what a handle
// whose host object was replaced (a folder made a junction through another handle) acts on.
struct Named {
    FileKey key;
    std::string host;
};
std::optional<Named> entry_of(const std::string& id);
// Follows a rename: entries of the file (or below the folder) take the new host path.
void renamed(const std::string& old_host, const std::string& new_host);
// Removes the name of an object whose delete the checks allowed, by `remove` (0 or an errno),
// unless other handles than `except` have it open and not `at_once`: then the name stays,
// delete-pending, and goes when the last of them closes or its process ends. True when it went
// now; ERROR_ACCESS_DENIED when it is delete-pending already, unless `closing` (the delete of a
// handle's close, which completes and leaves the name to go with the last close).
Result<bool> delete_name(std::string_view call, const FileKey& key, const std::string& host, bool at_once,
                         const std::string& except, const std::function<int()>& remove, bool closing = false);
// A handle's disposition: while set, its object's name is delete-pending.
void dispose(const std::string& id, bool delete_pending_now);
// Whether the object's name `name` (a host path; empty: any of its names) is delete-pending. A
// pending delete whose holders all ended goes first (so does it on every read or change of the
// table).
bool pending(const FileKey& key, const std::string& name = {});
// Completes the pending deletes whose holders all ended without closing.
void settle_now();
// The machine restarts: every handle goes, and with them the delete-pending names.
void clear();

}  // namespace ft::plat_internal::share
