// A program of the simulated machine for the cross-process tests: each command does one thing
// another process can observe, then signals readiness by creating a file the test waits for.
#include "plat/cmdline.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/mutex.h"
#include "plat/pipe.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/service.h"
#include "plat/text.h"
#include "plat/token.h"
#include "plat/clipboard.h"
#include "plat/display.h"
#include "plat/window.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using namespace ft;

namespace {

// The write's result is ignored. The waiting test only looks for the file.
void ready(const std::string& path) { (void)fs::write_file(path, "ready"); }

// Keeps the process alive, together with every handle it opened, until something outside ends it.
[[noreturn]] void wait_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Prints the error text and exits with its Win32 code, or with 1 when the error has none, so the
// test reads the code from the exit status.
int fail(const Error& e) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    return static_cast<int>(e.win32_code().value_or(1));
}

// What the settings probe window was told (ui-settings mode).
nlohmann::json g_told = nlohmann::json::array();
// Recorded in ui-settings mode so the text-scale callback can tell whether it runs on another
// thread.
std::thread::id g_ui_thread;

// Appends each watched message to g_told as JSON and hands every other message to DefWindowProcW.
win::LRESULT settings_probe(win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
    using namespace win;
    switch (m) {
    case WM_DPICHANGED: {
        // lparam points to the suggested new window rectangle, which is recorded and then applied
        // with SetWindowPos.
        const RECT r = *reinterpret_cast<const RECT*>(static_cast<std::intptr_t>(lp));
        g_told.push_back({{"message", "WM_DPICHANGED"}, {"wparam", wp}, {"rect", {r.left, r.top, r.right, r.bottom}}});
        (void)SetWindowPos(h, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SETTINGCHANGE: {
        std::string text;
        // A zero lparam is recorded as an empty string.
        if (lp) text = ft::text::from_wide(reinterpret_cast<const char16_t*>(static_cast<std::intptr_t>(lp)));
        g_told.push_back({{"message", "WM_SETTINGCHANGE"}, {"wparam", wp}, {"lparam", text}});
        return 0;
    }
    case WM_SYSCOLORCHANGE: g_told.push_back({{"message", "WM_SYSCOLORCHANGE"}}); return 0;
    case WM_THEMECHANGED: g_told.push_back({{"message", "WM_THEMECHANGED"}}); return 0;
    // Posted by the text-scale callback. wparam is 1 when the callback ran off the UI thread.
    case WM_APP + 0x20:
        g_told.push_back({{"message", "text scale"},
                          {"other_thread", wp == 1},
                          {"scale", UISettings::activate()->TextScaleFactor()}});
        return 0;
    default: return DefWindowProcW(h, m, wp, lp);
    }
}

}  // namespace

int main() {
    auto args = cmdline::split_arguments(win::GetCommandLineW());
    // An empty command line, like an unknown command, exits with 100.
    if (args.empty()) return 100;
    const std::string& cmd = args[0];
    // A missing argument reads as an empty string instead of failing.
    auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };

    if (cmd == "hold-file") {  // hold-file <path> <share> <ready>
        std::uint32_t share = 0;
        // Each letter adds one share flag, so "rw" gives read and write sharing. Any other
        // character adds nothing.
        for (char c : arg(2))
            share |= c == 'r' ? win::FILE_SHARE_READ
                : c == 'w'    ? win::FILE_SHARE_WRITE
                : c == 'd'    ? win::FILE_SHARE_DELETE
                              : 0;
        // OPEN_ALWAYS creates the file when it is absent.
        auto f = win::CreateFileW(arg(1), win::GENERIC_READ | win::GENERIC_WRITE, share, win::OPEN_ALWAYS);
        if (!f) return fail(f.error());
        ready(arg(3));
        wait_forever();
    }
    if (cmd == "hold-service") {  // hold-service <name> <ready>: a handle for its status, as the Services console keeps
        auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT);
        if (!manager) return fail(manager.error());
        auto service = win::OpenServiceW(*manager, arg(1), win::SERVICE_QUERY_STATUS);
        if (!service) return fail(service.error());
        ready(arg(2));
        wait_forever();
    }
    if (cmd == "sleep") {  // sleep <ready>
        ready(arg(1));
        wait_forever();
    }
    if (cmd == "hold-mutex") {  // hold-mutex <name> <own: 0|1> <ready> [<child program>]
        // An own value of "1" asks for ownership when the mutex is created.
        auto m = win::CreateMutexW(arg(1), arg(2) == "1");
        if (!m) return fail(m.error());
        if (args.size() > 4) {
            // The child runs "sleep" with its own ready file, named after this one plus ".child".
            // This process writes its own ready file right after starting the child, without
            // waiting for the child's file.
            std::string line = cmdline::build({arg(4), "sleep", arg(3) + ".child"});
            auto child = win::CreateProcessW(arg(4), line, 0);
            if (!child) return fail(child.error());
        }
        ready(arg(3));
        wait_forever();
    }
    if (cmd == "window") {  // window <class> <ready>: quits on WM_APP+0x24 with exit code 24
        auto registered =
            win::RegisterClassExW({.lpszClassName = std::string(arg(1)), .lpfnWndProc = win::DefWindowProcW});
        if (!registered) return fail(registered.error());
        auto hwnd = win::CreateWindowExW(0, arg(1), "helper", win::WS_POPUP, 0, 0, 10, 10);
        if (!hwnd) return fail(hwnd.error());
        ready(arg(2));
        win::MSG msg;
        for (;;) {
            auto got = win::GetMessageW(msg);
            if (!got) return fail(got.error());
            // The quit message is checked before dispatch, so it never reaches the window
            // procedure.
            if (msg.message == win::WM_APP + 0x24) return 24;
            win::DispatchMessageW(msg);
        }
    }
    if (cmd == "ui-settings") {  // ui-settings <ready> <out>: what a display change delivers
        if (!win::RegisterClassExW({.lpszClassName = "SettingsProbe", .lpfnWndProc = settings_probe})) return 1;
        auto hwnd =
            win::CreateWindowExW(0, "SettingsProbe", "probe", win::WS_POPUP | win::WS_VISIBLE, 100, 100, 300, 200);
        if (!hwnd) return fail(hwnd.error());
        auto ui = win::UISettings::activate();
        if (!ui) return fail(ui.error());
        const win::HWND target = *hwnd;
        g_ui_thread = std::this_thread::get_id();
        // The callback posts a message instead of writing to g_told, so the record is made by
        // settings_probe.
        ui->add_TextScaleFactorChanged([target] {
            (void)win::PostMessageW(target, win::WM_APP + 0x20, std::this_thread::get_id() != g_ui_thread ? 1 : 0, 0);
        });
        ready(arg(1));
        win::MSG msg;
        while (win::GetMessageW(msg).value_or(false)) {
            win::DispatchMessageW(msg);
            // After each dispatched message, g_told is scanned. The output is written only once a
            // DPI change, a text-scale note and a WM_SETTINGCHANGE carrying "ImmersiveColorSet"
            // have all arrived.
            bool dpi = false, scale = false, theme = false;
            for (auto& t : g_told) {
                dpi = dpi || t["message"] == "WM_DPICHANGED";
                scale = scale || t["message"] == "text scale";
                theme = theme || t.value("lparam", "") == "ImmersiveColorSet";
            }
            if (!(dpi && scale && theme)) continue;
            win::HIGHCONTRASTW hc;
            win::SystemParametersInfoW(win::SPI_GETHIGHCONTRAST, 0, &hc, 0);
            nlohmann::json out = {{"told", g_told},
                                  {"dpi", win::GetDpiForWindow(target)},
                                  {"high_contrast", (hc.dwFlags & win::HCF_HIGHCONTRASTON) != 0}};
            return fs::write_file(arg(2), out.dump()).ok() ? 0 : 1;
        }
        // Reached when the message loop ends before all three notices have arrived.
        return 3;
    }
    if (cmd == "post-to") {  // post-to <class> <message>: posts to the first window of the class
        const win::HWND target = win::FindWindowW(arg(1));
        if (!target) return 2;
        // Base 0 accepts both hex and decimal message numbers. The fixed wparam of 7 and lparam of
        // -7 give the receiver values it can check.
        auto posted = win::PostMessageW(target, static_cast<win::UINT>(std::stoul(arg(2), nullptr, 0)), 7, -7);
        if (posted) return 0;
        // Exit codes keep eight bits here: a refused post by quota is told apart as 16.
        return posted.error().win32_code() == win::ERROR_NOT_ENOUGH_QUOTA ? 16 : fail(posted.error());
    }
    if (cmd == "clip-hold") {  // clip-hold <text> <ready> <release>: holds the clipboard open
        if (auto opened = win::OpenClipboard(0); !opened) return fail(opened.error());
        // The text goes on without its final 0, as a careless program might put it.
        const std::u16string units = ft::text::to_wide(arg(1));
        // This drops the last unit. For "hi", three units including the final 0 give 4 bytes.
        const std::size_t bytes = (units.size() - 1) * 2;
        const win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE, bytes);
        std::memcpy(win::GlobalLock(block), units.data(), bytes);
        win::GlobalUnlock(block);
        if (auto e = win::EmptyClipboard(); !e) return fail(e.error());
        if (auto set = win::SetClipboardData(win::CF_UNICODETEXT, block); !set) return fail(set.error());
        ready(arg(2));
        while (!fs::exists(arg(3))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return win::CloseClipboard().ok() ? 0 : 1;
    }
    if (cmd == "exit") return std::stoi(arg(1));
    // The exit code is parsed as hex or decimal.
    if (cmd == "exit-process") win::ExitProcess(static_cast<std::uint32_t>(std::stoul(arg(1), nullptr, 0)));
    if (cmd == "crash") {
        // A crash as the system sees it, even under a sanitizer that would catch the signal.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        // Reached only if the signal does not end the process.
        return 1;
    }
    if (cmd == "whoami") {  // whoami <out>
        // Values that cannot be read become an empty string, or false for elevation.
        nlohmann::json j = {
            {"command_line", win::GetCommandLineW()},
            {"arguments", args},
            {"image", win::GetModuleFileNameW().value_or("")},
            {"sid", win::GetTokenUserSid().value_or("")},
            {"elevated", win::GetTokenElevation().value_or(false)},
            {"ProgramData", win::GetEnvironmentVariableW("ProgramData").value_or("")},
            {"LOCALAPPDATA", win::GetEnvironmentVariableW("LOCALAPPDATA").value_or("")},
        };
        auto w = fs::write_file(arg(1), j.dump());
        return w ? 0 : fail(w.error());
    }
    if (cmd == "set-owner") {  // set-owner <path> <sid>: 0, or the call's Win32 code
        auto owner = win::ConvertStringSidToSidW(arg(2));
        if (!owner) return fail(owner.error());
        auto s = win::SetNamedSecurityInfoW(arg(1), win::SE_FILE_OBJECT, win::OWNER_SECURITY_INFORMATION,
                                            std::span<const std::uint8_t>(*owner), std::nullopt);
        return s ? 0 : fail(s.error());
    }
    if (cmd == "reg-set") {  // reg-set <HKLM subkey> <name> <text>
        // The key is created when it is absent.
        auto key = win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, arg(1), 0, win::KEY_WRITE);
        if (!key) return fail(key.error());
        auto bytes = win::reg_sz(arg(3));
        auto s = win::RegSetValueExW(key->key, arg(2), win::REG_SZ, bytes);
        return s ? 0 : fail(s.error());
    }
    if (cmd == "write-pipe") {  // write-pipe <pipe> <text>
        // OPEN_EXISTING means the pipe must already exist.
        auto p = win::CreateFileW(arg(1), win::GENERIC_WRITE, win::FILE_SHARE_ALL, win::OPEN_EXISTING, 0);
        if (!p) return fail(p.error());
        auto w = win::WriteFile(*p, arg(2));
        return w ? 0 : fail(w.error());
    }
    if (cmd == "make-files") {  // make-files <folder> <count>
        // Writes files 1.txt through <count>.txt, each holding "x". A count of 0 writes none.
        for (int i = 1; i <= std::stoi(arg(2)); ++i) {
            auto w = fs::write_file(fs::join(arg(1), std::to_string(i) + ".txt"), "x");
            if (!w) return fail(w.error());
        }
        return 0;
    }
    // An unrecognised command exits with 100, the same as an empty command line.
    return 100;
}
