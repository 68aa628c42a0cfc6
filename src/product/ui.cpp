// FerntrackerUI.exe: the product's app. While it runs it owns the top-level window of class
// "FerntrackerKitApp" and keeps the shell extension loaded; it ends when that window receives the
// close request (WM_APP + 0x24). "--tray" starts it in the notification area (at sign-in);
// "--user-setup" makes the signed-in user's part of the installation once (Active Setup) and ends.
#include "plat/clock.h"
#include "plat/cmdline.h"
#include "plat/module.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/window.h"
#include "product/app_window.h"
#include "product/knobs.h"

#include <string>

using namespace ft;

namespace {

constexpr std::string_view kProgram = "FerntrackerUI";

win::LRESULT app_window_proc(win::HWND hwnd, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    return win::DefWindowProcW(hwnd, message, wparam, lparam);
}

int user_setup() {
    auto key = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, "Software\\Ferntracker", 0, win::KEY_ALL_ACCESS);
    if (!key) {
        product::report(kProgram, "--user-setup: " + key.error().text());
        return 1;
    }
    auto set = win::RegSetValueExW(key->key, "UserSetupVersion", win::REG_SZ, win::reg_sz("1.1.8"));
    return set ? 0 : 1;
}

int run_app(bool tray) {
    auto shell = win::LoadLibraryW("FerntrackerShell.dll");
    if (!shell) {
        product::report(kProgram, "FerntrackerShell.dll: " + shell.error().text());
        return 1;
    }
    auto registered = win::RegisterClassExW(
        {.lpszClassName = std::string(product::app_window_class), .lpfnWndProc = app_window_proc});
    auto window = registered
        ? win::CreateWindowExW(0, product::app_window_class, tray ? "" : "Ferntracker", win::WS_POPUP, 0, 0, 0, 0)
        : Result<win::HWND>(std::move(registered).error());
    if (!window) {
        product::report(kProgram, window.error().text());
        return 1;
    }
    // The app's message loop, as far as other programs reach it: the close request ends it.
    win::MSG msg;
    for (;;) {
        auto got = win::GetMessageW(msg);
        if (!got || !*got) break;
        if (msg.message == product::WM_KITAPP_QUIT) {
            if (product::knob_text("ui", "on_quit", "quit") == "ignore") continue;
            if (auto delay = product::knob("ui", "quit_delay_ms", 0)) clock::current().sleep_ms(delay);
            break;
        }
        win::DispatchMessageW(msg);
    }
    (void)win::DestroyWindow(*window);
    return static_cast<int>(product::knob("ui", "exit_code", 0));
}

}  // namespace

int main() {
    const auto args = cmdline::split_arguments(win::GetCommandLineW());
    if (args.size() == 1 && args[0] == "--user-setup") return user_setup();
    const bool tray = args.size() == 1 && args[0] == "--tray";
    if (!args.empty() && !tray) {
        product::report(kProgram, "usage: FerntrackerUI.exe [--tray | --user-setup]");
        return 87;
    }
    return run_app(tray);
}
