// The folder picker of the simulated machine: CoCreateInstance(FileOpenDialog) with
// IFileOpenDialog and the chosen IShellItem. Show is modal: the owner is disabled and a nested
// loop keeps handling the thread's messages until the dialog has its answer. Without a person at
// the machine the answers come from a script (a folder, a cancel or an HRESULT) that a test may
// hold back while it does other things to the owner.
#pragma once

#include "plat/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ft::win {

using HWND = std::uint64_t;

inline constexpr std::uint32_t FOS_PICKFOLDERS = 0x20;
inline constexpr std::uint32_t FOS_FORCEFILESYSTEM = 0x40;
inline constexpr std::uint32_t SIGDN_FILESYSPATH = 0x80058000u;
// HRESULT_FROM_WIN32(ERROR_CANCELLED): what Show gives when the person cancels.
inline constexpr std::uint32_t HRESULT_CANCELLED = 0x800704C7u;

// IShellItem of a chosen folder.
class ShellItem {
public:
    // GetDisplayName: a NUL-terminated UTF-16 copy that the caller frees with CoTaskMemFree;
    // E_INVALIDARG (0x80070057) for any other form than SIGDN_FILESYSPATH.
    Result<char16_t*> GetDisplayName(std::uint32_t form) const;

private:
    friend class FileOpenDialog;
    std::string path_;
};

class FileOpenDialog {
public:
    // CO_E_NOTINITIALIZED (0x800401F0) when the thread has not initialised COM; can be made to
    // fail ("CoCreateInstance" injected).
    static Result<FileOpenDialog> create();

    Status SetTitle(std::string_view title);
    Result<std::uint32_t> GetOptions() const;
    Status SetOptions(std::uint32_t options);
    // Modal over the owner (disabled meanwhile, enabled again afterwards). The answer: a folder
    // of the machine (one that does not exist gives HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)), a
    // cancel (HRESULT_CANCELLED) or the scripted HRESULT. With no scripted answer and nothing held
    // back it cancels at once.
    Status Show(HWND owner);
    // E_UNEXPECTED (0x8000FFFF) unless Show chose a folder.
    Result<ShellItem> GetResult() const;

    std::string_view title() const { return title_; }

private:
    FileOpenDialog() = default;
    std::string title_;
    std::uint32_t options_ = 0;
    std::optional<std::string> chosen_;
};

void CoTaskMemFree(void* block);
// COM on the calling thread (declared with the shell link too).
std::uint32_t CoInitializeEx(std::uint32_t flags);

// The scripted answers of the next pickers, process-wide.
namespace file_dialog {
struct Cancel {};
struct Failure {
    std::uint32_t hresult = 0;
};
using Answer = std::variant<std::string, Cancel, Failure>;
// Appends an answer for a later Show.
void push_answer(Answer answer);
// While held, Show waits (its nested loop running) for an answer instead of cancelling.
void hold(bool held);
// Drops the answers, the hold and the record of shown dialogs.
void reset();
// How many times Show ran, and the title of the last one.
std::uint32_t shown_count();
std::string last_title();
}  // namespace file_dialog

}  // namespace ft::win
