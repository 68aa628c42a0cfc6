/*
 * Builds Error values around chain_, an ordered list of messages, plus an optional Win32 code, an
 * optional HRESULT and the failing call's name. The factories set the first message and those
 * fields, context puts messages in front, explained puts them at the end, and text joins them all.
 * hresult_code maps the stored fields back to one HRESULT, and system_message supplies the English
 * text from a fixed table of codes.
 */
#include "plat/result.h"

#include <cstdio>

namespace ft {

Error Error::msg(std::string text) {
    Error e;
    e.chain_.push_back(std::move(text));
    return e;
}

Error Error::win32(std::string_view call, std::uint32_t code) {
    Error e;
    // Code 5 gives "Access is denied. (os error 5)".
    e.chain_.push_back(system_message(code) + " (os error " + std::to_string(code) + ")");
    e.code_ = code;
    e.call_ = std::string(call);
    return e;
}

Error Error::win32_hresult_text(std::string_view call, std::uint32_t code) {
    // Starting from win32 sets code_ and call_; only the single message is then replaced.
    Error e = win32(call, code);
    char buf[24];
    // Only the low 16 bits are kept: code 5 gives " (0x80070005)", code 0x12345 gives "
    // (0x80072345)". The text needs 14 characters with its terminator, within the 24 of buf.
    std::snprintf(buf, sizeof buf, " (0x%08X)", static_cast<unsigned>(0x80070000u | (code & 0xFFFFu)));
    e.chain_.back() = system_message(code) + buf;
    return e;
}

Error Error::hresult(std::string_view call, std::uint32_t hr) {
    Error e;
    // An HRESULT of facility Win32 keeps its Win32 code so callers can test it.
    if ((hr & 0xFFFF0000u) == 0x80070000u) {
        e = win32(call, hr & 0xFFFFu);
        return e;
    }
    char buf[64];
    // Any other value, such as 0x80004001, gives "HRESULT 0x80004001" with no Win32 code, so
    // win32_code() is empty.
    std::snprintf(buf, sizeof buf, "HRESULT 0x%08X", static_cast<unsigned>(hr));
    e.chain_.push_back(buf);
    e.hr_ = hr;
    e.call_ = std::string(call);
    return e;
}

Error Error::context(std::string what) && {
    // Putting it at the front keeps the outermost step first: "opening x" before "Access is
    // denied. (os error 5)" reads "opening x: Access is denied. (os error 5)".
    chain_.insert(chain_.begin(), std::move(what));
    return std::move(*this);
}

Error Error::context(std::string what) const& {
    // Works on a copy through the rvalue overload, so the original Error is unchanged.
    Error copy = *this;
    return std::move(copy).context(std::move(what));
}

Error Error::explained(std::string why) && {
    // Goes after the system message; code_, hr_ and call_ are untouched.
    chain_.push_back(std::move(why));
    return std::move(*this);
}

std::string Error::text() const {
    std::string out;
    for (std::size_t i = 0; i < chain_.size(); ++i) {
        // The separator goes only between entries; an empty chain, as in a default Error, gives an
        // empty string.
        if (i) out += ": ";
        out += chain_[i];
    }
    return out;
}

std::uint32_t Error::hresult_code() const {
    // hr_ is set only by hresult for a value outside facility Win32, so it takes precedence.
    if (hr_) return *hr_;
    // Code 0 maps to 0 rather than 0x80070000; any other code keeps its low 16 bits under 0x8007.
    if (code_) return *code_ == 0 ? 0u : (0x80070000u | (*code_ & 0xFFFFu));
    // Neither field set, as for Error::msg, gives E_FAIL.
    return 0x80004005u;
}

std::string system_message(std::uint32_t code) {
    // The order of the cases does not matter; the "%1" in the text for code 193 is returned as it
    // stands, not filled in.
    switch (code) {
    case 0: return "The operation completed successfully.";
    case 1: return "Incorrect function.";
    case 2: return "The system cannot find the file specified.";
    case 3: return "The system cannot find the path specified.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 8: return "Not enough memory resources are available to process this command.";
    case 13: return "The data is invalid.";
    case 17: return "The system cannot move the file to a different disk drive.";
    case 18: return "There are no more files.";
    case 32: return "The process cannot access the file because it is being used by another process.";
    case 33: return "The process cannot access the file because another process has locked a portion of the file.";
    case 38: return "Reached the end of the file.";
    case 50: return "The request is not supported.";
    case 53: return "The network path was not found.";
    case 80: return "The file exists.";
    case 87: return "The parameter is incorrect.";
    case 109: return "The pipe has been ended.";
    case 112: return "There is not enough space on the disk.";
    case 122: return "The data area passed to a system call is too small.";
    case 123: return "The filename, directory name, or volume label syntax is incorrect.";
    case 145: return "The directory is not empty.";
    case 183: return "Cannot create a file when that file already exists.";
    case 193: return "%1 is not a valid Win32 application.";
    case 203: return "The system could not find the environment option that was entered.";
    case 206: return "The filename or extension is too long.";
    case 231: return "All pipe instances are busy.";
    case 232: return "The pipe is being closed.";
    case 233: return "No process is on the other end of the pipe.";
    case 234: return "More data is available.";
    case 258: return "The wait operation timed out.";
    case 259: return "No more data is available.";
    case 267: return "The directory name is invalid.";
    case 288: return "Attempt to release mutex not owned by caller.";
    case 535: return "Pipe connected.";
    case 536: return "Waiting for a process to open the other end of the pipe.";
    case 1018: return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case 1051: return "A stop control has been sent to a service that other running services are dependent on.";
    case 1052: return "The requested control is not valid for this service.";
    case 1053: return "The service did not respond to the start or control request in a timely fashion.";
    case 1056: return "An instance of the service is already running.";
    case 1058:
        return "The service cannot be started, either because it is disabled or because it has no enabled devices "
               "associated with it.";
    case 1060: return "The specified service does not exist as an installed service.";
    case 1061: return "The service cannot accept control messages at this time.";
    case 1062: return "The service has not been started.";
    case 1072: return "The specified service has been marked for deletion.";
    case 1073: return "The specified service already exists.";
    case 1155: return "No application is associated with the specified file for this operation.";
    case 1168: return "Element not found.";
    case 1223: return "The operation was canceled by the user.";
    case 1314: return "A required privilege is not held by the client.";
    case 1332: return "No mapping between account names and security IDs was done.";
    case 1400: return "Invalid window handle.";
    case 1407: return "Cannot find window class.";
    case 1408: return "Invalid window; it belongs to other thread.";
    case 1411: return "Class does not exist.";
    case 1418: return "Thread does not have a clipboard open.";
    case 1816: return "Not enough quota is available to process this command.";
    case 1410: return "Class already exists.";
    case 1450: return "Insufficient system resources exist to complete the requested service.";
    case 1460: return "This operation returned because the timeout period expired.";
    case 4319: return "The device is not ready.";
    case 4392: return "The data present in the reparse point buffer is invalid.";
    case 4394:
        return "There is a mismatch between the tag specified in the request and the tag present in the reparse point.";
    // Any code not in the table, such as 9999, gives "Unknown error 9999.".
    default: return "Unknown error " + std::to_string(code) + ".";
    }
}

}  // namespace ft
