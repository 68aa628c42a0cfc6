// Ferntracker.exe: with "--register" it registers the product's Explorer integration (the menu
// items, the shell extension's classes served by FerntrackerShell.dll and the "ferntracker" class);
// started plainly it is the app's companion, which ends together with the app's window.
#include "plat/cmdline.h"
#include "plat/module.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/window.h"
#include "product/app_window.h"
#include "product/knobs.h"

#include <chrono>
#include <string>
#include <thread>

using namespace ft;

namespace {

constexpr std::string_view kProgram = "Ferntracker";

// Writes one REG_SZ value; an empty name sets the key's default value.
Status set_text(const win::RegKey& key, std::string_view name, std::string_view value) {
    return win::RegSetValueExW(key, name, win::REG_SZ, win::reg_sz(value));
}

// Creates or opens the key under HKEY_LOCAL_MACHINE and writes the values in order, returning at
// the first failed creation or write.
Status write_key(std::string_view path, std::initializer_list<std::pair<std::string_view, std::string>> values) {
    auto key = TRY(win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, path, 0, win::KEY_ALL_ACCESS));
    for (auto& [name, value] : values) TRY_STATUS(set_text(key.key, name, value));
    return success();
}

Status register_integration() {
    const std::string folder = product::own_folder();
    const std::string menu = folder + "\\Ferntracker.exe";
    const std::string shell_dll = folder + "\\FerntrackerShell.dll";
    // The shell library is loaded from the program's own folder only to ask it for its class ids;
    // if loading or either export lookup fails, nothing has been written yet.
    auto shell = TRY(win::LoadLibraryW(shell_dll));
    auto count =
        reinterpret_cast<std::uint32_t (*)()>(TRY(win::GetProcAddress(shell, "ferntracker_shell_class_count")));
    auto class_at =
        reinterpret_cast<const char* (*)(std::uint32_t)>(TRY(win::GetProcAddress(shell, "ferntracker_shell_class")));

    // The clicked item's path replaces "%1" and is quoted so it stays one argument for "--open".
    const std::string open = "\"" + menu + "\" --open \"%1\"";
    TRY_STATUS(write_key("SOFTWARE\\Classes\\AllFilesystemObjects\\shell\\Ferntracker",
                         {{"", "Who created this?"}, {"Icon", menu + ",0"}}));
    TRY_STATUS(write_key("SOFTWARE\\Classes\\AllFilesystemObjects\\shell\\Ferntracker\\command", {{"", open}}));
    for (std::string_view base : {"SOFTWARE\\Classes\\AllFilesystemObjects\\shell\\Ferntracker.Menu",
                                  "SOFTWARE\\Classes\\Directory\\Background\\shell\\Ferntracker.Menu",
                                  "SOFTWARE\\Classes\\Drive\\shell\\Ferntracker.Menu"}) {
        // The menu entries on files, folder backgrounds and drives all name the first class as
        // their command handler.
        TRY_STATUS(write_key(base, {{"MUIVerb", "Ferntracker"}, {"ExplorerCommandHandler", class_at(0)}}));
    }
    // Every class the library lists gets a CLSID key whose InprocServer32 points at the library by
    // full path; the library lists three.
    for (std::uint32_t i = 0; i < count(); ++i) {
        const std::string clsid = std::string("SOFTWARE\\Classes\\CLSID\\") + class_at(i);
        TRY_STATUS(write_key(clsid, {{"", "Ferntracker shell extension"}}));
        TRY_STATUS(write_key(clsid + "\\InprocServer32", {{"", shell_dll}, {"ThreadingModel", "Apartment"}}));
    }
    // The empty "URL Protocol" value makes "ferntracker" a URL scheme, opened through the same
    // command line as the menu item.
    TRY_STATUS(write_key("SOFTWARE\\Classes\\ferntracker", {{"", "URL:Ferntracker"}, {"URL Protocol", ""}}));
    TRY_STATUS(write_key("SOFTWARE\\Classes\\ferntracker\\shell\\open\\command", {{"", open}}));
    return success();
}

// Keeps the shell extension loaded while the app's window is there.
int companion() {
    auto shell = win::LoadLibraryW("FerntrackerShell.dll");
    if (!shell) {
        product::report(kProgram, shell.error().text());
        return 1;
    }
    // Polls every 100 ms while any window of the app's class exists; with no app running the
    // companion ends at once.
    while (win::FindWindowW(product::app_window_class) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

}  // namespace

int main() {
    const auto args = cmdline::split_arguments(win::GetCommandLineW());
    if (args.size() == 1 && args[0] == "--register") {
        // A nonzero configured code makes registration fail with that code before anything is
        // loaded or written.
        if (auto code = product::knob("menu", "register_exit", 0)) win::ExitProcess(code);
        auto done = register_integration();
        if (!done) {
            product::report(kProgram, "--register: " + done.error().text());
            // The exit code is the error's Win32 code, or 1 when it has none.
            win::ExitProcess(done.error().win32_code().value_or(1));
        }
        return 0;
    }
    return companion();
}
