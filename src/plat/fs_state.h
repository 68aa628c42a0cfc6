// The state behind a FileHandle and the access checks of the file operations (layer-internal).
#pragma once

#include "plat/fs.h"

#include <string>
#include <utility>
#include <vector>

namespace ft::win {

struct FileHandle::State {
    enum class Kind { file, folder, pipe_client, pipe_server } kind = Kind::file;
    int fd = -1;
    int listen_fd = -1;        // a pipe server before its client connected
    std::string host;          // host path (files, folders) or socket path (pipes)
    std::string windows;       // the Windows path as resolved
    std::string share_id;      // the entry in the machine's share table
    std::uint32_t access = 0;
    bool delete_on_close = false;
    std::uint32_t peer_pid = 0;
    ~State();
};

}  // namespace ft::win

namespace ft::plat_internal {
// Opens the client end of "\\.\pipe\NAME" (pipe.cpp).
Result<win::FileHandle> open_pipe_client(std::string_view path, std::uint32_t access);
}

// The access checks of the file operations against the machine's security store (security.cpp).
// Host paths name objects of the machine; `call` names the Windows call that fails with
// ERROR_ACCESS_DENIED.
namespace ft::plat_internal::access {

// The rights in `access` that change an existing file or folder (links followed).
Status check_write(std::string_view call, const std::string& host, std::uint32_t access);
// Deleting (or renaming away) an existing object: DELETE on it or FILE_DELETE_CHILD on its folder.
Status check_delete(std::string_view call, const std::string& host);

// What a creation leaves to record: the creator as the new object's owner, when a CREATOR OWNER
// entry reaches it and its owner would otherwise show as someone else.
struct Creation {
    std::string owner;
};
// Making the file or folder `host` in its (existing) folder.
Result<Creation> check_create(std::string_view call, const std::string& host, bool folder);
// After the object was made.
void created(const std::string& host, const Creation& creation);
// An object is gone (deleted, or replaced by a rename): its store entry goes too.
void removed(std::uint64_t dev, std::uint64_t ino);

// The lists of a new machine: Program Files, ProgramData and each profile (folder name, SID).
Status write_defaults(const std::string& machine_folder, const std::vector<std::pair<std::string, std::string>>& profiles);

}  // namespace ft::plat_internal::access
