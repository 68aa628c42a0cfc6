// Programs of the simulated machine. A program file of the machine (a ".exe" path) is a real Linux
// executable that the layer runs; its Windows command line, image path, identity and environment
// travel with it, so the started program's own layer answers GetCommandLineW, GetModuleFileNameW
// and the token queries as Windows would. While it runs, its image cannot be deleted or replaced.
#pragma once

#include "plat/mutex.h"
#include "plat/errors.h"
#include "plat/result.h"
#include "plat/token.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ft::win {

inline constexpr std::uint32_t CREATE_NO_WINDOW = 0x08000000u;
inline constexpr std::uint32_t STILL_ACTIVE = 259;
inline constexpr std::uint32_t PROCESS_TERMINATE = 0x0001u;
inline constexpr std::uint32_t PROCESS_CREATE_THREAD = 0x0002u;
inline constexpr std::uint32_t PROCESS_VM_OPERATION = 0x0008u;
inline constexpr std::uint32_t PROCESS_VM_READ = 0x0010u;
inline constexpr std::uint32_t PROCESS_VM_WRITE = 0x0020u;
inline constexpr std::uint32_t PROCESS_DUP_HANDLE = 0x0040u;
inline constexpr std::uint32_t PROCESS_SET_INFORMATION = 0x0200u;
inline constexpr std::uint32_t PROCESS_QUERY_INFORMATION = 0x0400u;
inline constexpr std::uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000u;
inline constexpr std::uint32_t SYNCHRONIZE = 0x00100000u;
inline constexpr std::uint32_t PROCESS_ALL_ACCESS = 0x001FFFFFu;
// How a program that crashed ends (an access violation) and one ended by an outside signal.
inline constexpr std::uint32_t STATUS_ACCESS_VIOLATION = 0xC0000005u;
inline constexpr std::uint32_t STATUS_CONTROL_C_EXIT = 0xC000013Au;

class ProcessHandle {
public:
    ProcessHandle();
    ProcessHandle(ProcessHandle&&) noexcept;
    ProcessHandle& operator=(ProcessHandle&&) noexcept;
    ~ProcessHandle();
    bool valid() const { return state_ != nullptr; }
    std::uint32_t pid() const;

    struct State;
    explicit ProcessHandle(std::unique_ptr<State> state);
    State* state() const { return state_.get(); }
    std::unique_ptr<State> take_state();

private:
    std::unique_ptr<State> state_;
};

struct StartOptions {
    // The identity of the new program; by default the caller's.
    std::optional<Identity> identity;
    // The whole environment ("NAME=value" entries); by default the caller's, with the machine's
    // variables of the new program's user when `identity` names another user.
    std::optional<std::vector<std::string>> environment;
    // Captures the standard output and error streams (read them with take_output after the end);
    // otherwise they are the caller's. The standard input is always empty.
    bool capture_output = false;
};

struct ProcessOutput {
    std::string out;
    std::string err;
};

// CreateProcessW(application, command_line, ..., flags, ...). `application` may be empty, then the
// program is the first argument of the command line. ERROR_FILE_NOT_FOUND when it is missing,
// ERROR_BAD_EXE_FORMAT when it is not a program.
Result<ProcessHandle> CreateProcessW(std::string_view application, std::string_view command_line,
                                     std::uint32_t creation_flags, const StartOptions& options = {});
// ShellExecuteExW with SEE_MASK_NOCLOSEPROCESS: the verb "runas" starts the program elevated when
// the machine's consent setting accepts (ERROR_CANCELLED, 1223, when it declines); "open" or an
// empty verb starts it with the caller's rights.
Result<ProcessHandle> ShellExecuteExW(std::string_view verb, std::string_view file, std::string_view parameters);

// A handle keeps the rights it was opened with: waiting needs SYNCHRONIZE, the exit code and the
// image's path PROCESS_QUERY_LIMITED_INFORMATION (or PROCESS_QUERY_INFORMATION), ending it
// PROCESS_TERMINATE; a handle without them fails with ERROR_ACCESS_DENIED. CreateProcessW gives
// its caller every right; ShellExecuteExW's "runas" from an unelevated caller hands back only what
// that caller may open the elevated program for (waiting and querying, not ending it).
Result<std::uint32_t> WaitForSingleObject(ProcessHandle& process, std::uint32_t timeout_ms);
// STILL_ACTIVE while it runs.
Result<std::uint32_t> GetExitCodeProcess(ProcessHandle& process);
Status TerminateProcess(ProcessHandle& process, std::uint32_t exit_code);
// Checks the rights asked against the process's list, which comes from its maker's token: a
// standard user's program grants its user and LocalSystem every right; an elevated program's
// grants the administrators and LocalSystem; LocalSystem's (a service, a task) grants LocalSystem
// every right and the administrators only to read and wait. Programs of one user's logon (elevated
// or not) may read and wait on each other, but a lower integrity level (a standard user's
// program below an elevated one, an elevated one below LocalSystem's) reads nothing of a higher
// one's and writes nothing (no-read-up, no-write-up). An enabled SeDebugPrivilege grants what is
// asked whatever the list. ERROR_ACCESS_DENIED when a right is not granted; ERROR_INVALID_PARAMETER
// when no such program runs.
Result<ProcessHandle> OpenProcess(std::uint32_t access, std::uint32_t pid);
// The Windows path of the process's image.
Result<std::string> QueryFullProcessImageNameW(ProcessHandle& process);
Status CloseHandle(ProcessHandle& process);
// The captured streams of a program started with capture_output (after it ended).
ProcessOutput take_output(ProcessHandle& process);

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    std::string exe_file;  // the image's file name ("FerntrackerUI.exe")
    std::string image_path;  // its full Windows path
    std::string sid;
    bool elevated = false;
};
// CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS): the running programs of the machine.
Result<std::vector<ProcessEntry>> CreateToolhelp32Snapshot();

std::uint32_t GetCurrentProcessId();
// The command line this program was started with (UTF-8 inside).
std::string GetCommandLineW();
// The Windows path of this program's image.
Result<std::string> GetModuleFileNameW();
// Ends this process with the exit code, without clean-up.
[[noreturn]] void ExitProcess(std::uint32_t exit_code);

}  // namespace ft::win
