#include "plat/file_dialog.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "plat/errors.h"
#include "plat/fs.h"
#include "plat/shell_link.h"
#include "plat/text.h"
#include "plat/window.h"

namespace ft::win {

namespace {

constexpr std::uint32_t E_INVALIDARG_HR = 0x80070057u, E_UNEXPECTED_HR = 0x8000FFFFu, CO_E_NOTINITIALIZED = 0x800401F0u;

struct Script {
    std::mutex m;
    std::deque<file_dialog::Answer> answers;
    bool held = false;
    std::uint32_t shown = 0;
    std::string last_title;
};

Script& script() {
    static Script s;
    return s;
}

// The next answer: a scripted one, a cancel when nothing is held back, or nothing yet.
std::optional<file_dialog::Answer> take_answer() {
    Script& s = script();
    std::lock_guard lock(s.m);
    if (!s.answers.empty()) {
        file_dialog::Answer a = std::move(s.answers.front());
        s.answers.pop_front();
        return a;
    }
    if (!s.held) return file_dialog::Answer{file_dialog::Cancel{}};
    return std::nullopt;
}

// The owner's thread keeps handling its messages while the dialog waits.
void pump_once() {
    MSG m;
    if (PeekMessageW(m, 0, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // A quit seen inside a modal loop is put back for the outer loop.
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        TranslateMessage(m);
        DispatchMessageW(m);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

Result<char16_t*> ShellItem::GetDisplayName(std::uint32_t form) const {
    if (form != SIGDN_FILESYSPATH) return Error::hresult("IShellItem::GetDisplayName", E_INVALIDARG_HR);
    const std::u16string wide = text::to_wide(path_);
    auto* block = static_cast<char16_t*>(std::malloc((wide.size() + 1) * sizeof(char16_t)));
    if (!block) return Error::hresult("IShellItem::GetDisplayName", 0x8007000Eu);
    std::memcpy(block, wide.data(), wide.size() * sizeof(char16_t));
    block[wide.size()] = u'\0';
    return block;
}

Result<FileOpenDialog> FileOpenDialog::create() {
    if (auto code = ui_fault("CoCreateInstance")) return Error::hresult("CoCreateInstance", 0x80070000u | *code);
    if (!com_initialised()) return Error::hresult("CoCreateInstance", CO_E_NOTINITIALIZED);
    return FileOpenDialog();
}

Status FileOpenDialog::SetTitle(std::string_view title) {
    title_ = std::string(title);
    return {};
}

Result<std::uint32_t> FileOpenDialog::GetOptions() const { return options_; }

Status FileOpenDialog::SetOptions(std::uint32_t options) {
    options_ = options;
    return {};
}

Status FileOpenDialog::Show(HWND owner) {
    chosen_.reset();
    {
        Script& s = script();
        std::lock_guard lock(s.m);
        ++s.shown;
        s.last_title = title_;
    }
    const bool owner_was_enabled = owner && IsWindowEnabled(owner);
    if (owner_was_enabled) (void)EnableWindow(owner, false);
    std::optional<file_dialog::Answer> answer;
    while (!(answer = take_answer())) pump_once();
    if (owner_was_enabled) (void)EnableWindow(owner, true);

    if (std::holds_alternative<file_dialog::Cancel>(*answer)) return Error::hresult("IModalWindow::Show", HRESULT_CANCELLED);
    if (const auto* failure = std::get_if<file_dialog::Failure>(&*answer))
        return Error::hresult("IModalWindow::Show", failure->hresult);
    const std::string& folder = std::get<std::string>(*answer);
    // Only folders of the machine can be chosen (files too unless folders are asked for).
    const auto attributes = GetFileAttributesW(folder);
    if (!attributes || ((options_ & FOS_PICKFOLDERS) && !(*attributes & FILE_ATTRIBUTE_DIRECTORY)))
        return Error::hresult("IModalWindow::Show", 0x80070000u | ERROR_PATH_NOT_FOUND);
    chosen_ = folder;
    return {};
}

Result<ShellItem> FileOpenDialog::GetResult() const {
    if (!chosen_) return Error::hresult("IFileOpenDialog::GetResult", E_UNEXPECTED_HR);
    ShellItem item;
    item.path_ = *chosen_;
    return item;
}

void CoTaskMemFree(void* block) { std::free(block); }

namespace file_dialog {

void push_answer(Answer answer) {
    Script& s = script();
    std::lock_guard lock(s.m);
    s.answers.push_back(std::move(answer));
}

void hold(bool held) {
    Script& s = script();
    std::lock_guard lock(s.m);
    s.held = held;
}

void reset() {
    Script& s = script();
    std::lock_guard lock(s.m);
    s.answers.clear();
    s.held = false;
    s.shown = 0;
    s.last_title.clear();
}

std::uint32_t shown_count() {
    Script& s = script();
    std::lock_guard lock(s.m);
    return s.shown;
}

std::string last_title() {
    Script& s = script();
    std::lock_guard lock(s.m);
    return s.last_title;
}

}  // namespace file_dialog

}  // namespace ft::win
