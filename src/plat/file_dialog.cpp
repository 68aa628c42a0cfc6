#include "plat/file_dialog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "plat/errors.h"
#include "plat/file_dialog_window.h"
#include "plat/fs.h"
#include "plat/shell_link.h"
#include "plat/text.h"
#include "plat/ui_state.h"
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
    bool on_screen = false;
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

// A person answers when nothing is scripted or held back and the owner is on a display (or a
// test asks for the window headless).
bool asks_a_person(HWND owner) {
    Script& s = script();
    {
        std::lock_guard lock(s.m);
        if (!s.answers.empty() || s.held) return false;
        if (s.on_screen) return true;
    }
    // Shown through the display, whether or not its first paint has reached the X server yet.
    auto& state = ui::state();
    std::lock_guard lock(state.m);
    const ui::Window* w = owner ? ui::find(owner) : nullptr;
    return w && w->x11 && w->visible;
}

}  // namespace

// The owner's thread keeps handling its messages while the dialog waits.
bool picker_window::pump_once() {
    MSG m;
    if (PeekMessageW(m, 0, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // A quit seen inside a modal loop ends the dialog and is put back for the outer loop.
            PostQuitMessage(static_cast<int>(m.wParam));
            return false;
        }
        TranslateMessage(m);
        DispatchMessageW(m);
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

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
    std::optional<file_dialog::Answer> answer;
    if (asks_a_person(owner)) {
        // The window disables the owner itself once it is there.
        std::optional<std::string> picked = picker_window::run(owner, title_, owner_was_enabled);
        answer = picked ? file_dialog::Answer{std::move(*picked)} : file_dialog::Answer{file_dialog::Cancel{}};
    } else {
        if (owner_was_enabled) (void)EnableWindow(owner, false);
        while (!(answer = take_answer()))
            if (!picker_window::pump_once()) answer = file_dialog::Answer{file_dialog::Cancel{}};
        if (owner_was_enabled) (void)EnableWindow(owner, true);
    }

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
    s.on_screen = false;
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

void on_screen(bool shown) {
    Script& s = script();
    std::lock_guard lock(s.m);
    s.on_screen = shown;
}

namespace {

// A folder path taken apart: its root (a drive, C:, or a share, \\server\share) and the names
// below it.
struct Parts {
    std::string root;
    std::vector<std::string> names;
};

std::optional<Parts> split(std::string_view typed) {
    std::string p;
    for (char c : typed) p += c == '/' ? '\\' : c;
    const auto first = p.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    p = p.substr(first, p.find_last_not_of(" \t") - first + 1);
    Parts parts;
    std::string_view rest;
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        parts.root = {static_cast<char>(std::toupper(static_cast<unsigned char>(p[0]))), ':'};
        rest = std::string_view(p).substr(2);
        if (!rest.empty() && rest.front() != '\\') return std::nullopt;  // "C:name" is relative
    } else if (p.starts_with("\\\\")) {
        // A share: its server and share names belong to the root.
        rest = std::string_view(p).substr(2);
        for (int i = 0; i < 2; ++i) {
            rest.remove_prefix(std::min(rest.find_first_not_of('\\'), rest.size()));
            const std::size_t end = std::min(rest.find('\\'), rest.size());
            if (end == 0) return std::nullopt;
            parts.root += "\\" + std::string(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        parts.root = "\\" + parts.root;
    } else {
        return std::nullopt;
    }
    while (!rest.empty()) {
        rest.remove_prefix(std::min(rest.find_first_not_of('\\'), rest.size()));
        const std::size_t end = std::min(rest.find('\\'), rest.size());
        const std::string_view name = rest.substr(0, end);
        rest.remove_prefix(end);
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!parts.names.empty()) parts.names.pop_back();
            continue;
        }
        parts.names.emplace_back(name);
    }
    return parts;
}

std::string joined(const Parts& parts) {
    std::string out = parts.root;
    if (parts.names.empty() && parts.root.size() == 2) return out + "\\";
    for (const std::string& name : parts.names) out += "\\" + name;
    return out;
}

}  // namespace

std::string normalise_folder(std::string_view typed) {
    const auto parts = split(typed);
    return parts ? joined(*parts) : std::string();
}

std::optional<std::string> parent_folder(std::string_view folder) {
    auto parts = split(folder);
    if (!parts || parts->names.empty()) return std::nullopt;
    parts->names.pop_back();
    return joined(*parts);
}

Browser browse(std::string folder) {
    Browser b;
    b.folder = std::move(folder);
    b.path_line = b.folder;
    if (auto listed = fs::list_directory(b.folder))
        for (const fs::FindData& entry : *listed)
            if (entry.is_directory()) b.subfolders.push_back(entry.name);
    std::stable_sort(b.subfolders.begin(), b.subfolders.end(), [](const std::string& x, const std::string& y) {
        return text::ascii_lower(x) < text::ascii_lower(y);
    });
    return b;
}

void select(Browser& b, std::size_t index) {
    if (index >= b.subfolders.size()) return;
    b.selected = index;
    b.path_line = fs::join(b.folder, b.subfolders[index]);
    b.missing = false;
}

bool open_selected(Browser& b) {
    if (!b.selected) return false;
    b = browse(fs::join(b.folder, b.subfolders[*b.selected]));
    return true;
}

bool go_up(Browser& b) {
    const auto parent = parent_folder(b.folder);
    if (!parent) return false;
    const std::string from = split(b.folder)->names.back();
    b = browse(*parent);
    for (std::size_t i = 0; i < b.subfolders.size(); ++i)
        if (b.subfolders[i] == from) select(b, i);
    return true;
}

std::optional<std::string> confirm(Browser& b) {
    const std::string folder = normalise_folder(b.path_line);
    if (folder.empty() || !fs::is_directory(folder)) {
        b.missing = true;
        return std::nullopt;
    }
    return folder;
}

bool open_path_line(Browser& b) {
    const std::optional<std::string> folder = confirm(b);
    if (!folder) return false;
    b = browse(*folder);
    return true;
}

}  // namespace file_dialog

}  // namespace ft::win
