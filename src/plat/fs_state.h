// The state behind a FileHandle and the access checks of the file operations (layer-internal).
#pragma once

#include "plat/fs.h"
#include "plat/security.h"

#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace ft::win {

struct FileHandle::State {
    // std_stream: a standard stream the program was started with (GetStdHandle); it is no object
    // of the machine's file system.
    enum class Kind { file, folder, pipe_client, pipe_server, std_stream } kind = Kind::file;
    int fd = -1;
    int listen_fd = -1;  // a pipe server's listener: it holds the name (refusing clients while connected)
    int local_only_fd = -1;  // a pipe server made with PIPE_REJECT_REMOTE_CLIENTS: the mark remote opens find
    std::uint32_t pipe_instance = 0;  // a pipe server's place among its pipe's instances
    std::string host;  // host path (files, folders) or socket path (pipes)
    std::string windows;  // the Windows path as resolved
    std::string share_id;  // the entry in the machine's share table
    std::uint32_t access = 0;
    bool delete_on_close = false;
    bool reparse = false;  // a link or junction opened itself (FILE_FLAG_OPEN_REPARSE_POINT)
    std::uint32_t peer_pid = 0;
    // A folder listed through the handle (GetFileIdBothDirectoryInfo): the names taken when the
    // listing (re)started, and how many of them were given.
    bool listing_started = false;
    std::vector<std::string> listing;
    std::size_t listed = 0;
    // A file or folder of the machine (not a pipe end or a standard stream).
    bool names_object() const { return kind == Kind::file || kind == Kind::folder; }
    ~State();
};

}  // namespace ft::win

namespace ft::plat_internal {
// Opens the client end of "\\.\pipe\NAME" (pipe.cpp) with CreateFileW's flags; `remote` when
// the path named a server ("\\SERVER\pipe\NAME"), which reaches the pipe over the network.
Result<win::FileHandle> open_pipe_client(std::string_view path, std::uint32_t access, std::uint32_t flags,
                                         bool remote = false);
// Closes a pipe server's instance (pipe.cpp): the pipe's descriptor goes with its last instance.
void close_pipe_server(win::FileHandle::State& server);
}  // namespace ft::plat_internal

// The access checks of the file operations against the machine's security store (security.cpp).
// Host paths name objects of the machine; `call` names the Windows call that fails with
// ERROR_ACCESS_DENIED.
namespace ft::plat_internal::access {

// The specific rights a mask stands for, its generic rights mapped as a file's are.
std::uint32_t map_generic(std::uint32_t mask);

// The rights in `access` that change an existing file or folder (links followed unless not
// `follow`).
Status check_write(std::string_view call, const std::string& host, std::uint32_t access, bool follow = true);
// The rights in `access` that read an existing file or folder: its data (or a folder's listing)
// and its security descriptor.
Status check_read(std::string_view call, const std::string& host, std::uint32_t access, bool follow = true);
// Whether the list of the folder that holds `host` (a volume root's own list for the root) grants
// the caller `desired`, by its entries alone (no privilege counts): an opener whom it does not
// grant FILE_WRITE_DATA (FILE_ADD_FILE) shares reading whatever he asks, as Windows forces it.
bool parent_grants(const std::string& host, std::uint32_t desired);
// Deleting (or renaming away) an existing object: DELETE on it or FILE_DELETE_CHILD on its folder.
Status check_delete(std::string_view call, const std::string& host);
// Opening an existing object (CreateFileW): every right in `access` (generic rights mapped) from
// its list, FILE_READ_ATTRIBUTES also from FILE_LIST_DIRECTORY on its folder, DELETE (asked, or
// `for_delete` for a delete-on-close open) also from FILE_DELETE_CHILD there. With
// `backup_intent` (FILE_FLAG_BACKUP_SEMANTICS) the backup and restore privileges count.
Status check_open(std::string_view call, const std::string& host, std::uint32_t access, bool follow, bool backup_intent,
                  bool for_delete);

// What a creation leaves to record: the creator as the new object's owner, when a CREATOR OWNER
// entry reaches it and its owner would otherwise show as someone else.
struct Creation {
    std::string owner;
};
// Making the file or folder `host` in its (existing) folder; with `backup_intent` the restore
// privilege gives the right to add it.
Result<Creation> check_create(std::string_view call, const std::string& host, bool folder, bool backup_intent = false);
// After the object was made.
void created(const std::string& host, const Creation& creation);
// An object is gone (deleted, or replaced by a rename): its store entry goes too.
void removed(std::uint64_t dev, std::uint64_t ino);
// A name is gone (stat taken before): the object with it only when that was its last name.
void removed(const struct stat& before);
// Before the object at `from` moves to `to`, another folder on the same volume: Windows keeps
// its inherited entries (and its owner) with it, so when its new folder would give it others they
// are recorded as its own now (invisibly: they are what it has where it is).
Status keep_list_on_move(const std::string& from, const std::string& to);
// The object that had the identity `before` now stands at `host` under another identity of the
// host's (a folder made a junction): its entry goes with it.
void same_object(const struct stat& before, const std::string& host);
// A file about to get a second name keeps the list it has now as its own, inherited entries
// included, since Windows stores them with the file rather than taking them from a folder.
Status keep_list_with_file(const std::string& host);

// Kernel objects (named mutexes) keep their descriptor as JSON text: {"owner":SID,"dacl":[...]}.
// The descriptor given at creation (its owner as the creator may set it), or the creator's default:
// owner the caller's default owner, LocalSystem, Administrators and the owner with full access.
Result<std::string> kernel_descriptor(std::string_view call, const win::SecurityDescriptor* given);
// A named pipe's descriptor: the one given, or Windows' default for a pipe, the creator's default
// (LocalSystem, Administrators and the owner with full access) and read access for Everyone and
// the anonymous account.
Result<std::string> pipe_descriptor(std::string_view call, const win::SecurityDescriptor* given);
// Whether the caller may open an object with that descriptor for `desired` (no descriptor: yes).
bool kernel_access(const std::string& descriptor, std::uint32_t desired);
// The same for a pipe, whose list is part of it: text that is no descriptor grants nothing.
bool pipe_access(const std::string& descriptor, std::uint32_t desired);
// The owner (SID text) a kernel object's descriptor records.
std::string kernel_owner(const std::string& descriptor);
// Whether the caller's token holds the SID (text form) as an enabled group or as its user.
bool caller_has_sid(std::string_view sid);

// The lists of a new machine: Program Files, ProgramData and each profile (folder name, SID).
Status write_defaults(const std::string& machine_folder,
                      const std::vector<std::pair<std::string, std::string>>& profiles);

}  // namespace ft::plat_internal::access
