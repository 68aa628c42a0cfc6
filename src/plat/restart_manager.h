// The Restart Manager's look-up of the programs that use a file (rstrtmgr.dll): a session, the
// files registered with it, and the list of the running processes that have one of them open or
// run it as their image, from the machine's table of open files and running images.
#pragma once

#include "plat/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ft::win {

// RM_APP_TYPE: the layer knows no windows or services of a holder, only that it runs.
inline constexpr std::uint32_t RmUnknownApp = 0;

struct RM_UNIQUE_PROCESS {
    std::uint32_t dwProcessId = 0;
    // When the process started (on Windows its creation FILETIME; here the host's start ticks).
    std::uint64_t ProcessStartTime = 0;
};

struct RM_PROCESS_INFO {
    RM_UNIQUE_PROCESS Process;
    std::string strAppName;  // the image's file name ("tool.exe"), empty when the machine does not know it
    std::uint32_t ApplicationType = RmUnknownApp;
};

// RmStartSession: a new session of this process, by its handle.
Result<std::uint32_t> RmStartSession();
// RmRegisterResources with files only: they are looked up when the list is asked for.
Status RmRegisterResources(std::uint32_t session, std::span<const std::string> files);
// RmGetList: every running process that holds one of the session's files open or runs it, once,
// however many of them it holds. A file that does not exist is held by no one.
Result<std::vector<RM_PROCESS_INFO>> RmGetList(std::uint32_t session);
Status RmEndSession(std::uint32_t session);

}  // namespace ft::win
