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
#include <vector>

namespace ft::win {

using HWND = std::uint64_t;

inline constexpr std::uint32_t FOS_PICKFOLDERS = 0x20;
inline constexpr std::uint32_t FOS_FORCEFILESYSTEM = 0x40;
inline constexpr std::uint32_t SIGDN_FILESYSPATH = 0x80058000u;
// HRESULT_FROM_WIN32(ERROR_CANCELLED): what Show gives when the person cancels.
inline constexpr std::uint32_t HRESULT_CANCELLED = 0x800704C7u;

// IShellItem of a folder of the machine (the chosen one, or one the caller names).
class ShellItem {
public:
    // GetDisplayName: a NUL-terminated UTF-16 copy that the caller frees with CoTaskMemFree;
    // E_INVALIDARG (0x80070057) for any other form than SIGDN_FILESYSPATH.
    Result<char16_t*> GetDisplayName(std::uint32_t form) const;

private:
    friend class FileOpenDialog;
    friend Result<ShellItem> SHCreateItemFromParsingName(std::string_view path);
    std::string path_;
};

// SHCreateItemFromParsingName for a file-system path: the item of an existing file or folder;
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (0x80070002) for a path that names nothing, E_INVALIDARG
// for one that is not absolute.
Result<ShellItem> SHCreateItemFromParsingName(std::string_view path);

class FileOpenDialog {
public:
    // CO_E_NOTINITIALIZED (0x800401F0) when the thread has not initialised COM; can be made to
    // fail ("CoCreateInstance" injected).
    static Result<FileOpenDialog> create();

    Status SetTitle(std::string_view title);
    Result<std::uint32_t> GetOptions() const;
    Status SetOptions(std::uint32_t options);
    // IFileDialog::SetFolder: the folder the dialog shows when it opens (without one it opens at
    // the first drive's root). An item that is not a folder gives E_INVALIDARG.
    Status SetFolder(const ShellItem& folder);
    // Modal over the owner (disabled meanwhile, enabled again afterwards). The answer: a folder
    // of the machine (one that does not exist gives HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)), a
    // cancel (HRESULT_CANCELLED) or the scripted HRESULT. Scripted answers (or a hold) come
    // first; otherwise, when the owner is shown on a display (or on_screen is set), the picker's
    // window asks the person; else it cancels at once.
    Status Show(HWND owner);
    // E_UNEXPECTED (0x8000FFFF) unless Show chose a folder.
    Result<ShellItem> GetResult() const;

    std::string_view title() const { return title_; }

private:
    FileOpenDialog() = default;
    std::string title_;
    std::uint32_t options_ = 0;
    std::optional<std::string> folder_;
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
// How many times Show ran, and the title and the opening folder (SetFolder's; empty without
// one) of the last one.
std::uint32_t shown_count();
std::string last_title();
std::string last_folder();
// Headless, Show opens its window as it does on a display, for tests that drive it with input.
void on_screen(bool shown);

// The folder browser behind the picker's window: the folder shown, its subfolders, the selected
// one and the path line that OK answers. Plain functions over the machine's folders.
struct Browser {
    std::string folder;  // a normalised folder path ("C:\", "C:\Users")
    std::vector<std::string> subfolders;  // names, ignoring case in order
    std::optional<std::size_t> selected;
    std::string path_line;  // the folder or the selected subfolder's path, or what was typed
    // The path line's caret and the other end of its selection, in code points (equal when
    // nothing is selected). A path line set by the browser has its caret at the end.
    std::size_t caret = 0, anchor = 0;
    bool missing = false;  // the path line named no folder of the machine when last used
};
// A typed path as a folder path: blanks around it dropped, '/' as '\', no trailing '\' but a
// drive root's ("c:" and "c:\\" give "C:\"). Empty for a path that is not absolute.
std::string normalise_folder(std::string_view typed);
// The folder above (nothing for a drive root or a share's root).
std::optional<std::string> parent_folder(std::string_view folder);
// Shows a folder: its subfolders listed (none when it cannot be read), nothing selected.
Browser browse(std::string folder);
void select(Browser& b, std::size_t index);
// Into the selected subfolder; false when nothing is selected.
bool open_selected(Browser& b);
// To the parent folder, the one left selected; false at a root.
bool go_up(Browser& b);
// Opens the folder the path line names; false (and `missing`) when there is none.
bool open_path_line(Browser& b);
// What OK answers: the path line's folder when it exists; nothing (and `missing`) otherwise.
std::optional<std::string> confirm(Browser& b);

// Editing the path line, as a single-line edit box does. Words are runs of characters other than
// blanks and path separators, so that Ctrl+arrows and a double click go by path component.
enum class CaretMove { Left, Right, WordLeft, WordRight, Home, End };
// Without `extend` a selection collapses: Left and Right to its own start and end, the others
// from the caret. With it the selection's other end stays.
void move_caret(Browser& b, CaretMove move, bool extend);
// The caret at a code-point index (clamped to the line), for a press or a drag.
void put_caret(Browser& b, std::size_t at, bool extend);
void select_all(Browser& b);
// A double click: the word at the index, or the run of separators there.
void select_word(Browser& b, std::size_t at);
// Typing and pasting: the text replaces the selection and the caret follows it. Only the first
// line of a text is taken, and control characters are dropped.
void insert_text(Browser& b, std::string_view utf8);
// Backspace (backward) and Delete: the selection, else the character beside the caret.
void erase(Browser& b, bool forward);
std::string selected_text(const Browser& b);
// The path line's length in code points.
std::size_t line_length(const Browser& b);

// The picker's own texts in the user's display language (GetUserPreferredUILanguages: the first
// language the picker has its texts in, else English), as the system's dialogs carry their own.
struct Texts {
    std::string_view up, ok, cancel, empty, missing;
};
const Texts& texts_for_user();
// The language code those texts are in ("en", "fr", ... "zh-tw").
std::string_view language_for_user();
}  // namespace file_dialog

}  // namespace ft::win
