// A program of the simulated machine for the cross-process tests: each command does one thing
// another process can observe, then signals readiness by creating a file the test waits for.
#include "plat/cmdline.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/mutex.h"
#include "plat/pipe.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/token.h"
#include "plat/window.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

using namespace ft;

namespace {

void ready(const std::string& path) { (void)fs::write_file(path, "ready"); }

[[noreturn]] void wait_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

int fail(const Error& e) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    return static_cast<int>(e.win32_code().value_or(1));
}

}  // namespace

int main() {
    auto args = cmdline::split_arguments(win::GetCommandLineW());
    if (args.empty()) return 100;
    const std::string& cmd = args[0];
    auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };

    if (cmd == "hold-file") {  // hold-file <path> <share> <ready>
        std::uint32_t share = 0;
        for (char c : arg(2)) share |= c == 'r' ? win::FILE_SHARE_READ : c == 'w' ? win::FILE_SHARE_WRITE : c == 'd' ? win::FILE_SHARE_DELETE : 0;
        auto f = win::CreateFileW(arg(1), win::GENERIC_READ | win::GENERIC_WRITE, share, win::OPEN_ALWAYS);
        if (!f) return fail(f.error());
        ready(arg(3));
        wait_forever();
    }
    if (cmd == "sleep") {  // sleep <ready>
        ready(arg(1));
        wait_forever();
    }
    if (cmd == "hold-mutex") {  // hold-mutex <name> <own: 0|1> <ready> [<child program>]
        auto m = win::CreateMutexW(arg(1), arg(2) == "1");
        if (!m) return fail(m.error());
        if (args.size() > 4) {
            std::string line = cmdline::build({arg(4), "sleep", arg(3) + ".child"});
            auto child = win::CreateProcessW(arg(4), line, 0);
            if (!child) return fail(child.error());
        }
        ready(arg(3));
        wait_forever();
    }
    if (cmd == "window") {  // window <class> <ready>: quits on WM_APP+0x24 with exit code 24
        auto registered = win::RegisterClassExW({.lpszClassName = std::string(arg(1)), .lpfnWndProc = win::DefWindowProcW});
        if (!registered) return fail(registered.error());
        auto hwnd = win::CreateWindowExW(0, arg(1), "helper", win::WS_POPUP, 0, 0, 10, 10);
        if (!hwnd) return fail(hwnd.error());
        ready(arg(2));
        win::MSG msg;
        for (;;) {
            auto got = win::GetMessageW(msg);
            if (!got) return fail(got.error());
            if (msg.message == win::WM_APP + 0x24) return 24;
            win::DispatchMessageW(msg);
        }
    }
    if (cmd == "exit") return std::stoi(arg(1));
    if (cmd == "exit-process") win::ExitProcess(static_cast<std::uint32_t>(std::stoul(arg(1), nullptr, 0)));
    if (cmd == "crash") {
        // A crash as the system sees it, even under a sanitizer that would catch the signal.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        return 1;
    }
    if (cmd == "whoami") {  // whoami <out>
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
    if (cmd == "reg-set") {  // reg-set <HKLM subkey> <name> <text>
        auto key = win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, arg(1), 0, win::KEY_WRITE);
        if (!key) return fail(key.error());
        auto bytes = win::reg_sz(arg(3));
        auto s = win::RegSetValueExW(key->key, arg(2), win::REG_SZ, bytes);
        return s ? 0 : fail(s.error());
    }
    if (cmd == "write-pipe") {  // write-pipe <pipe> <text>
        auto p = win::CreateFileW(arg(1), win::GENERIC_WRITE, win::FILE_SHARE_ALL, win::OPEN_EXISTING, 0);
        if (!p) return fail(p.error());
        auto w = win::WriteFile(*p, arg(2));
        return w ? 0 : fail(w.error());
    }
    if (cmd == "make-files") {  // make-files <folder> <count>
        for (int i = 1; i <= std::stoi(arg(2)); ++i) {
            auto w = fs::write_file(fs::join(arg(1), std::to_string(i) + ".txt"), "x");
            if (!w) return fail(w.error());
        }
        return 0;
    }
    return 100;
}
