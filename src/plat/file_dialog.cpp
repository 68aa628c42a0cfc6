/*
 * Emulates the shell's folder-open dialog and the model behind its picker window. Show records
 * each call in one process-wide Script. When a person can answer, it runs the picker window;
 * otherwise it takes scripted answers, pumping the owner thread's messages while a held-back
 * script has none yet. The answered path is checked against the file system before GetResult hands
 * it out. The file_dialog functions let tests queue answers and read back what Show was given.
 * They also drive a Browser: a path line with a caret and anchor counted in code points, plus the
 * sorted subfolders of the current folder. The picker's texts come from the user's preferred UI
 * languages.
 */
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
#include "plat/shell.h"
#include "plat/shell_link.h"
#include "plat/text.h"
#include "plat/ui_state.h"
#include "plat/window.h"

namespace ft::win {

namespace {

// HRESULT values for the dialog failures this file reports.
constexpr std::uint32_t E_INVALIDARG_HR = 0x80070057u, E_UNEXPECTED_HR = 0x8000FFFFu, CO_E_NOTINITIALIZED = 0x800401F0u;

// One Script per process, guarded by m: answers are consumed first in, first out; held makes Show
// wait rather than cancel when none are queued; shown, last_title and last_folder record every
// Show; on_screen forces the window path.
struct Script {
    std::mutex m;
    std::deque<file_dialog::Answer> answers;
    bool held = false;
    std::uint32_t shown = 0;
    std::string last_title, last_folder;
    bool on_screen = false;
};

Script& script() {
    // A function-local static, built on first use and shared by every thread.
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
    // Order of precedence: a queued answer first; with none queued and nothing held back, a
    // cancel; held back with an empty queue gives nullopt, so Show keeps pumping.
    if (!s.held) return file_dialog::Answer{file_dialog::Cancel{}};
    return std::nullopt;
}

// A person answers when nothing is scripted or held back and the owner is on a display (or a
// test asks for the window headless).
bool asks_a_person(HWND owner) {
    Script& s = script();
    {
        std::lock_guard lock(s.m);
        // A queued answer or a hold always keeps the dialog scripted, even when on_screen is set.
        if (!s.answers.empty() || s.held) return false;
        if (s.on_screen) return true;
    }
    // Shown through the display, whether or not its first paint has reached the X server yet.
    auto& state = ui::state();
    // The UI state lock stays held while the owner's window record is read.
    std::lock_guard lock(state.m);
    const ui::Window* w = owner ? ui::find(owner) : nullptr;
    return w && w->x11 && w->visible;
}

}  // namespace

// The owner's thread keeps handling its messages while the dialog waits.
bool picker_window::pump_once() {
    MSG m;
    // PM_REMOVE takes one message per call; returning true tells the caller to keep waiting, false
    // that a quit ended the wait.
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
    // Idle, as GetMessageW is when it waits: the screen's picture (FT_SCREEN_PNG) shows the picker.
    ui::write_screen_if_asked();
    // The 1 ms sleep keeps an idle wait from spinning a core.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

Result<char16_t*> ShellItem::GetDisplayName(std::uint32_t form) const {
    // Only file-system paths are supported; any other display form is refused with E_INVALIDARG.
    if (form != SIGDN_FILESYSPATH) return Error::hresult("IShellItem::GetDisplayName", E_INVALIDARG_HR);
    const std::u16string wide = text::to_wide(path_);
    // The block is allocated with malloc so that CoTaskMemFree, which calls free, can release it;
    // the caller owns it. "C:\" needs 3 units plus the terminator: 8 bytes.
    auto* block = static_cast<char16_t*>(std::malloc((wide.size() + 1) * sizeof(char16_t)));
    if (!block) return Error::hresult("IShellItem::GetDisplayName", 0x8007000Eu);
    std::memcpy(block, wide.data(), wide.size() * sizeof(char16_t));
    block[wide.size()] = u'\0';
    return block;
}

Result<ShellItem> SHCreateItemFromParsingName(std::string_view path) {
    // An empty result means the text is neither a drive path nor a share path.
    const std::string full = file_dialog::normalise_folder(path);
    if (full.empty()) return Error::hresult("SHCreateItemFromParsingName", E_INVALIDARG_HR);
    // A missing path carries ERROR_FILE_NOT_FOUND in the low bits of 0x80070000.
    if (!GetFileAttributesW(full))
        return Error::hresult("SHCreateItemFromParsingName", 0x80070000u | ERROR_FILE_NOT_FOUND);
    ShellItem item;
    item.path_ = full;
    return item;
}

Result<FileOpenDialog> FileOpenDialog::create() {
    // An injected fault takes precedence and wraps its Win32 code; only then is COM initialisation
    // checked.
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

Status FileOpenDialog::SetFolder(const ShellItem& folder) {
    // Only an existing directory can be the start folder.
    const auto attributes = GetFileAttributesW(folder.path_);
    if (!attributes || !(*attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Error::hresult("IFileDialog::SetFolder", E_INVALIDARG_HR);
    folder_ = folder.path_;
    return {};
}

Status FileOpenDialog::Show(HWND owner) {
    // Cleared first, so a cancelled or failed Show leaves GetResult failing with E_UNEXPECTED.
    chosen_.reset();
    {
        Script& s = script();
        std::lock_guard lock(s.m);
        ++s.shown;
        s.last_title = title_;
        s.last_folder = folder_.value_or("");
    }
    // The owner is disabled, and later re-enabled, only if it was enabled to begin with, so a
    // disabled owner stays that way.
    const bool owner_was_enabled = owner && IsWindowEnabled(owner);
    std::optional<file_dialog::Answer> answer;
    if (asks_a_person(owner)) {
        // The window disables the owner itself once it is there. A folder set before that has
        // gone meanwhile leaves the picker at the first drive's root.
        std::string start = folder_ && fs::is_directory(*folder_) ? *folder_ : std::string("C:\\");
        std::optional<std::string> picked = picker_window::run(owner, title_, std::move(start), owner_was_enabled);
        // The window returning nothing counts as a cancel.
        answer = picked ? file_dialog::Answer{std::move(*picked)} : file_dialog::Answer{file_dialog::Cancel{}};
    } else {
        if (owner_was_enabled) (void)EnableWindow(owner, false);
        // The loop goes on while a held script has no answer; a quit seen by pump_once becomes a
        // cancel, which ends the loop.
        while (!(answer = take_answer()))
            if (!picker_window::pump_once()) answer = file_dialog::Answer{file_dialog::Cancel{}};
        if (owner_was_enabled) (void)EnableWindow(owner, true);
    }

    // A scripted Failure returns its own HRESULT rather than a cancel.
    if (std::holds_alternative<file_dialog::Cancel>(*answer))
        return Error::hresult("IModalWindow::Show", HRESULT_CANCELLED);
    if (const auto* failure = std::get_if<file_dialog::Failure>(&*answer))
        return Error::hresult("IModalWindow::Show", failure->hresult);
    const std::string& folder = std::get<std::string>(*answer);
    // Only folders of the machine can be chosen (files too unless folders are asked for).
    const auto attributes = GetFileAttributesW(folder);
    // A missing path always fails; with FOS_PICKFOLDERS set, a file fails too.
    if (!attributes || ((options_ & FOS_PICKFOLDERS) && !(*attributes & FILE_ATTRIBUTE_DIRECTORY)))
        return Error::hresult("IModalWindow::Show", 0x80070000u | ERROR_PATH_NOT_FOUND);
    chosen_ = folder;
    return {};
}

Result<ShellItem> FileOpenDialog::GetResult() const {
    // GetResult is only valid after a Show that succeeded.
    if (!chosen_) return Error::hresult("IFileOpenDialog::GetResult", E_UNEXPECTED_HR);
    ShellItem item;
    item.path_ = *chosen_;
    return item;
}

void CoTaskMemFree(void* block) { std::free(block); }

namespace file_dialog {

// Answers are consumed by Show in the order they are pushed.
void push_answer(Answer answer) {
    Script& s = script();
    std::lock_guard lock(s.m);
    s.answers.push_back(std::move(answer));
}

// hold(false) lets a Show that is waiting on an empty queue cancel on its next pass.
void hold(bool held) {
    Script& s = script();
    std::lock_guard lock(s.m);
    s.held = held;
}

// Every Script field goes back to its initial value, including any hold and queued answers.
void reset() {
    Script& s = script();
    std::lock_guard lock(s.m);
    s.answers.clear();
    s.held = false;
    s.shown = 0;
    s.last_title.clear();
    s.last_folder.clear();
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

std::string last_folder() {
    Script& s = script();
    std::lock_guard lock(s.m);
    return s.last_folder;
}

// Makes Show open the window without a displayed owner, unless answers are queued or held back.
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

// Turns slashes into backslashes and trims spaces and tabs, then reads the root. For example, "
// c:/a/./b/../d " gives root "C:" and names {a, d}; relative or rootless text gives nullopt.
std::optional<Parts> split(std::string_view typed) {
    std::string p;
    for (char c : typed) p += c == '/' ? '\\' : c;
    const auto first = p.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    p = p.substr(first, p.find_last_not_of(" \t") - first + 1);
    Parts parts;
    std::string_view rest;
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        // The drive letter is upper-cased, so "c:" and "C:" normalise alike.
        parts.root = {static_cast<char>(std::toupper(static_cast<unsigned char>(p[0]))), ':'};
        rest = std::string_view(p).substr(2);
        if (!rest.empty() && rest.front() != '\\') return std::nullopt;  // "C:name" is relative
    } else if (p.starts_with("\\\\")) {
        // A share: its server and share names belong to the root.
        rest = std::string_view(p).substr(2);
        // Takes two names, server then share, skipping extra backslashes; a missing one fails.
        // "//srv//pub/x" gives root "\\srv\pub" and names {x}.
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
        // Empty and "." names are skipped, so doubled separators collapse; ".." above the root is
        // dropped rather than rejected.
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
    // Only a bare drive gets a trailing backslash ("C:\"); a share root gets none. Root "C:" with
    // names {a, b} gives "C:\a\b".
    if (parts.names.empty() && parts.root.size() == 2) return out + "\\";
    for (const std::string& name : parts.names) out += "\\" + name;
    return out;
}

std::u32string chars_of(std::string_view utf8) {
    const std::u16string terminated = text::to_wide(utf8);
    // The text is cut at its first NUL.
    const std::u16string_view wide = text::until_nul(terminated);
    std::u32string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t u = wide[i];
        // Surrogate pairs are combined into one code point: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. A lone surrogate is kept as it is.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            out += static_cast<char32_t>(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (wide[++i] - 0xDC00));
        } else {
            out += u;
        }
    }
    return out;
}

std::string utf8_of(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars) text::append_utf8(out, c);
    return out;
}

// Path components are the words of the path line.
bool word_char(char32_t c) { return c != U'\\' && c != U'/' && c != U' ' && c != U'\t'; }

// The line set anew: caret at its end, nothing selected.
void set_line(Browser& b, std::string line) {
    b.path_line = std::move(line);
    // Caret and anchor count code points, not UTF-8 bytes, so a multibyte character takes one
    // step.
    b.caret = b.anchor = chars_of(b.path_line).size();
}

// Replaces the selection with `with` and puts the caret after it.
void replace_selection(Browser& b, std::u32string_view with) {
    std::u32string line = chars_of(b.path_line);
    // Both ends are clamped to the line length, whichever of caret and anchor comes first.
    const std::size_t from = std::min({b.caret, b.anchor, line.size()});
    const std::size_t to = std::min(std::max(b.caret, b.anchor), line.size());
    line.replace(from, to - from, with);
    b.path_line = utf8_of(line);
    b.caret = b.anchor = from + with.size();
    // What was typed names a folder of its own now.
    b.selected.reset();
    b.missing = false;
}

}  // namespace

std::string normalise_folder(std::string_view typed) {
    const auto parts = split(typed);
    return parts ? joined(*parts) : std::string();
}

std::optional<std::string> parent_folder(std::string_view folder) {
    auto parts = split(folder);
    // A root has no parent, so nullopt is returned for it.
    if (!parts || parts->names.empty()) return std::nullopt;
    parts->names.pop_back();
    return joined(*parts);
}

Browser browse(std::string folder) {
    Browser b;
    b.folder = std::move(folder);
    set_line(b, b.folder);
    // A folder that cannot be listed leaves the subfolder list empty.
    if (auto listed = fs::list_directory(b.folder))
        for (const fs::FindData& entry : *listed)
            if (entry.is_directory()) b.subfolders.push_back(entry.name);
    // Sorted ignoring ASCII case; names equal under that rule keep their listing order.
    std::stable_sort(b.subfolders.begin(), b.subfolders.end(), [](const std::string& x, const std::string& y) {
        return text::ascii_lower(x) < text::ascii_lower(y);
    });
    return b;
}

void select(Browser& b, std::size_t index) {
    // An index past the list is ignored and the current selection is kept.
    if (index >= b.subfolders.size()) return;
    b.selected = index;
    set_line(b, fs::join(b.folder, b.subfolders[index]));
    b.missing = false;
}

bool open_selected(Browser& b) {
    if (!b.selected) return false;
    // browse builds a fresh Browser, so caret, selection and missing are all reset.
    b = browse(fs::join(b.folder, b.subfolders[*b.selected]));
    return true;
}

bool go_up(Browser& b) {
    const auto parent = parent_folder(b.folder);
    if (!parent) return false;
    // Safe to index here: parent_folder succeeded, so split parsed the folder and it has names.
    const std::string from = split(b.folder)->names.back();
    b = browse(*parent);
    // Reselects the folder just left; names are compared exactly, so case matters.
    for (std::size_t i = 0; i < b.subfolders.size(); ++i)
        if (b.subfolders[i] == from) select(b, i);
    return true;
}

std::optional<std::string> confirm(Browser& b) {
    // On failure, missing is set for the window to show; success leaves it unchanged.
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

std::size_t line_length(const Browser& b) { return chars_of(b.path_line).size(); }

void move_caret(Browser& b, CaretMove move, bool extend) {
    const std::u32string line = chars_of(b.path_line);
    const std::size_t n = line.size();
    std::size_t at = std::min(b.caret, n);
    const std::size_t low = std::min({b.caret, b.anchor, n}), high = std::min(std::max(b.caret, b.anchor), n);
    switch (move) {
    // With a selection and no extend, Left collapses to its start and Right to its end; otherwise
    // the caret moves one step, stopping at 0 or n.
    case CaretMove::Left: at = !extend && low != high ? low : at > 0 ? at - 1 : 0; break;
    case CaretMove::Right: at = !extend && low != high ? high : std::min(n, at + 1); break;
    case CaretMove::Home: at = 0; break;
    case CaretMove::End: at = n; break;
    // In "C:\ab\cd" with the caret at 8, WordLeft moves back over "cd" to 6.
    case CaretMove::WordLeft:
        // Back over the separators before the caret, then to the start of that word.
        while (at > 0 && !word_char(line[at - 1])) --at;
        while (at > 0 && word_char(line[at - 1])) --at;
        break;
    case CaretMove::WordRight:
        // Past the rest of this word and the separators after it: the start of the next word.
        while (at < n && word_char(line[at])) ++at;
        while (at < n && !word_char(line[at])) ++at;
        break;
    }
    b.caret = at;
    // Extending keeps the anchor, so the selection grows from it.
    if (!extend) b.anchor = at;
}

void put_caret(Browser& b, std::size_t at, bool extend) {
    b.caret = std::min(at, line_length(b));
    if (!extend) b.anchor = b.caret;
}

void select_all(Browser& b) {
    b.anchor = 0;
    b.caret = line_length(b);
}

void select_word(Browser& b, std::size_t at) {
    const std::u32string line = chars_of(b.path_line);
    // An empty line just puts the caret at 0.
    if (line.empty()) return put_caret(b, 0, false);
    at = std::min(at, line.size());
    // Past the end, the word that ends there.
    if (at == line.size()) --at;
    // Selects the run of word characters, or of separators, that contains the position: in "C:\ab
    // cd", position 4 selects 3 to 5 ("ab").
    const bool word = word_char(line[at]);
    std::size_t from = at, to = at;
    while (from > 0 && word_char(line[from - 1]) == word) --from;
    while (to < line.size() && word_char(line[to]) == word) ++to;
    b.anchor = from;
    b.caret = to;
}

void insert_text(Browser& b, std::string_view utf8) {
    std::u32string taken;
    for (char32_t c : chars_of(utf8)) {
        // Stops at the first line break; other control characters and DEL are dropped.
        if (c == U'\r' || c == U'\n') break;  // a single line takes the first line only
        if (c < 0x20 || c == 0x7F) continue;
        taken += c;
    }
    // With nothing to insert and no selection, the call changes nothing, and the selection and
    // missing flags are kept.
    if (taken.empty() && b.caret == b.anchor) return;
    replace_selection(b, taken);
}

void erase(Browser& b, bool forward) {
    const std::size_t n = line_length(b);
    if (b.caret == b.anchor) {
        // Backspace at 0 or Delete at the end does nothing; otherwise one character is selected
        // and then removed.
        if (forward ? b.caret >= n : b.caret == 0) return;
        b.anchor = forward ? b.caret + 1 : b.caret - 1;
    }
    replace_selection(b, {});
}

std::string selected_text(const Browser& b) {
    const std::u32string line = chars_of(b.path_line);
    const std::size_t from = std::min({b.caret, b.anchor, line.size()});
    const std::size_t to = std::min(std::max(b.caret, b.anchor), line.size());
    return utf8_of(std::u32string_view(line).substr(from, to - from));
}

namespace {

struct LanguageTexts {
    std::string_view code;
    Texts texts;
};

// The picker's texts in the languages it carries, English first.
constexpr LanguageTexts language_texts[] = {
    {"en", {"Up", "OK", "Cancel", "No folders here", "There is no such folder."}},
    {"fr", {"Haut", "OK", "Annuler", "Aucun dossier ici", "Ce dossier n'existe pas."}},
    {"it", {"Su", "OK", "Annulla", "Nessuna cartella qui", "Questa cartella non esiste."}},
    {"de", {"Nach oben", "OK", "Abbrechen", "Keine Ordner vorhanden", "Dieser Ordner existiert nicht."}},
    {"es", {"Subir", "Aceptar", "Cancelar", "No hay carpetas aqu\u00ED", "Esta carpeta no existe."}},
    {"pl", {"W g\u00F3r\u0119", "OK", "Anuluj", "Brak folder\u00F3w", "Taki folder nie istnieje."}},
    {"pt", {"Acima", "OK", "Cancelar", "N\u00E3o h\u00E1 pastas aqui", "Esta pasta n\u00E3o existe."}},
    {"ja",
     {"\u4E0A\u3078", "OK", "\u30AD\u30E3\u30F3\u30BB\u30EB",
      "\u30D5\u30A9\u30EB\u30C0\u30FC\u304C\u3042\u308A\u307E\u305B\u3093",
      "\u305D\u306E\u30D5\u30A9\u30EB\u30C0\u30FC\u306F\u5B58\u5728\u3057\u307E\u305B\u3093\u3002"}},
    {"zh-tw",
     {"\u4E0A\u4E00\u5C64", "\u78BA\u5B9A", "\u53D6\u6D88", "\u9019\u88E1\u6C92\u6709\u8CC7\u6599\u593E",
      "\u6C92\u6709\u9019\u500B\u8CC7\u6599\u593E\u3002"}},
};

// The carried language a display-language tag names: its primary subtag, and for Chinese only the
// Traditional script or a Traditional region (Simplified Chinese is not carried).
const LanguageTexts* texts_of_tag(std::string_view tag) {
    std::vector<std::string> parts;
    // Lower-cases the tag and splits it on '-' or '_': "zh-Hant-TW" gives zh, hant, tw.
    for (std::string rest = text::ascii_lower(tag); !rest.empty();) {
        const std::size_t end = std::min(rest.find_first_of("-_"), rest.size());
        parts.push_back(rest.substr(0, end));
        rest.erase(0, std::min(end + 1, rest.size()));
    }
    if (parts.empty()) return nullptr;
    if (parts.front() == "zh") {
        bool traditional = false;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            // A "hans" subtag rejects the tag even when a Traditional region appears, as in
            // "zh-Hans-HK".
            if (parts[i] == "hans") return nullptr;
            traditional = traditional || parts[i] == "hant" || parts[i] == "tw" || parts[i] == "hk" || parts[i] == "mo";
        }
        // Index 8 is the zh-tw entry, so this index depends on the table's order.
        return traditional ? &language_texts[8] : nullptr;
    }
    // Other languages match on the primary subtag alone, so "pt_BR" takes "pt".
    for (const LanguageTexts& l : language_texts)
        if (l.code == parts.front()) return &l;
    return nullptr;
}

const LanguageTexts& user_texts() {
    std::uint32_t count = 0, size = 0;
    // The first call only asks for the size; a failure or a size of 0 falls back to English.
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, count, nullptr, size) || size == 0) return language_texts[0];
    std::u16string list(size, u'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, count, list.data(), size)) return language_texts[0];
    // The list is NUL-separated and ends at an empty name; the first carried language in it wins.
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find(u'\0', at), list.size());
        if (end == at) break;
        if (const LanguageTexts* l = texts_of_tag(text::from_wide(std::u16string_view(list).substr(at, end - at))))
            return *l;
        at = end + 1;
    }
    return language_texts[0];
}

}  // namespace

// Each call queries the preferred languages again, so a changed preference applies the next time.
const Texts& texts_for_user() { return user_texts().texts; }
std::string_view language_for_user() { return user_texts().code; }

}  // namespace file_dialog

}  // namespace ft::win
