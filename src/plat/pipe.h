// Named pipes "\\.\pipe\NAME" of the simulated machine: one-way byte streams, as the worker
// pipe needs. Each server instance creates the pipe (or another instance of it) and waits for its
// one client; the client
// opens it with CreateFileW (fs.h) and writes; ReadFile/WriteFile/CloseHandle of fs.h work on
// both ends.
#pragma once

#include "plat/fs.h"
#include "plat/security.h"

namespace ft::win {

inline constexpr std::uint32_t PIPE_ACCESS_INBOUND = 0x1;
inline constexpr std::uint32_t PIPE_ACCESS_OUTBOUND = 0x2;
inline constexpr std::uint32_t FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;
inline constexpr std::uint32_t PIPE_TYPE_BYTE = 0;
inline constexpr std::uint32_t PIPE_READMODE_BYTE = 0;
inline constexpr std::uint32_t PIPE_WAIT = 0;
inline constexpr std::uint32_t PIPE_REJECT_REMOTE_CLIENTS = 0x8;
inline constexpr std::uint32_t PIPE_UNLIMITED_INSTANCES = 255;
// The right to make another server instance of a pipe (FILE_APPEND_DATA's bit).
inline constexpr std::uint32_t FILE_CREATE_PIPE_INSTANCE = 0x0004;

// CreateNamedPipeW. The first server of a name makes the pipe with its list and the count of
// instances it may have (`max_instances`, 1 to PIPE_UNLIMITED_INSTANCES); a further server makes
// another instance when the pipe's list grants it the server end's rights and
// FILE_CREATE_PIPE_INSTANCE (ERROR_ACCESS_DENIED otherwise, and always with
// FILE_FLAG_FIRST_PIPE_INSTANCE), and while fewer than that count are there (else
// ERROR_PIPE_BUSY, 231); its own list and count are not used. A client takes the first instance
// whose server waits. `sddl` is the pipe's
// descriptor (its text is journalled); without one the pipe gets Windows' default: full control
// to LocalSystem, the administrators and its owner, read to Everyone and the anonymous account. A
// client's open (CreateFileW) is checked against it for the rights it asks and fails with
// ERROR_ACCESS_DENIED when they are not all granted. Text that is no descriptor fails as
// ConvertStringSecurityDescriptorToSecurityDescriptorW fails. A client opening
// "\\SERVER\pipe\NAME" (any server name but ".") is a remote client, which a pipe made with
// PIPE_REJECT_REMOTE_CLIENTS turns away (ERROR_ACCESS_DENIED); the journal's "pipe" line records
// the flag as "reject_remote_clients". Pipe-mode bits beyond 0xF: ERROR_INVALID_PARAMETER.
Result<FileHandle> CreateNamedPipeW(std::string_view name, std::uint32_t open_mode, std::uint32_t pipe_mode,
                                    std::uint32_t max_instances, std::uint32_t out_buffer_size,
                                    std::uint32_t in_buffer_size, std::string_view sddl = {});
// The same with SECURITY_ATTRIBUTES: the descriptor's SDDL text is what is recorded.
// ERROR_INVALID_PARAMETER without a (valid) descriptor or with another nLength.
Result<FileHandle> CreateNamedPipeW(std::string_view name, std::uint32_t open_mode, std::uint32_t pipe_mode,
                                    std::uint32_t max_instances, std::uint32_t out_buffer_size,
                                    std::uint32_t in_buffer_size, const SECURITY_ATTRIBUTES& attributes);
// Waits until a client opens the pipe. A client that came and went already still connects (its
// bytes are read, then the end of the stream); ERROR_PIPE_CONNECTED when one is connected. While
// connected, other clients cannot open the name, and it stays this server's.
Status ConnectNamedPipe(FileHandle& server);
// Ends the connection with the client (which can no longer write) and lets the pipe take the next
// client with ConnectNamedPipe.
Status DisconnectNamedPipe(FileHandle& server);
// The process id of the connected client.
Result<std::uint32_t> GetNamedPipeClientProcessId(FileHandle& server);

}  // namespace ft::win
