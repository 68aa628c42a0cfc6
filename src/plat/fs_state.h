// The state behind a FileHandle (layer-internal).
#pragma once

#include "plat/fs.h"

#include <string>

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
