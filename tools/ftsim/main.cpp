// ftsim: the simulated Windows machine's tool. It makes a machine, puts programs on it, runs them
// as a user, elevated or as LocalSystem, holds files open, restarts the machine, moves its time on
// (running the scheduled tasks that became due) and prints its state as JSON.
#include "dump.h"
#include "reg.h"

#include "plat/clock.h"
#include "plat/clipboard.h"
#include "plat/cmdline.h"
#include "plat/display.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/mutex.h"
#include "plat/pipe.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

using namespace ft;

namespace {

constexpr const char* kUsage = R"(usage: ftsim [--machine FOLDER] COMMAND ...
The machine folder is --machine, else the environment variable FT_MACHINE.

  init [--user NAME]... [--consent accept|decline] [--build N]
                        make a machine: drive C:, the users (default "user") with profiles and hives,
                        Program Files, ProgramData, Windows\System32 with schtasks.exe and icacls.exe
  put [--as USER] HOST-FILE WINDOWS-PATH
                        copy a file (e.g. a program) into the machine, making its folders; with
                        --as the file and folders are made as that user (not elevated): the user
                        owns them, and where the user may not write (Program Files) nothing is made
  run [--as USER | --system] [--elevated] [--env NAME=VALUE]... [--no-wait] PROGRAM [ARG]...
                        start a program of the machine (as the first user by default) and wait for
                        it; ftsim ends with its exit code
  hold WINDOWS-PATH SECONDS [--share none|r|w|d|rw|rwd]
                        hold a file open (default: shared for reading only) for a while
  name [--as USER] mutex|pipe NAME SECONDS
                        make a named mutex (open to everyone) or a pipe "\\.\pipe\..." first and
                        hold it for a while, as a user of the machine may (default the first user,
                        not elevated)
  kill PID [EXIT-CODE]  end a program of the machine as TerminateProcess does
  restart               end every program, carry out the restart list, start automatic services,
                        run the tasks that start at boot
  tick SECONDS [--no-wait]
                        move the machine's time forward and run the time-triggered tasks that
                        became due (each as its user; one whose previous run is alive is skipped);
                        waits for the runs unless --no-wait
  consent accept|decline
                        what the elevation prompt answers
  fault RULE-JSON | fault clear
                        add a fault rule (see plat/machine.h) or remove them all
  paused NAME [SECONDS] wait (default 60 s) until a program stops at the pause rule NAME; prints
                        the path or name of the call it stopped at
  release NAME          let the program stopped at the pause rule NAME go on
  link [--as USER] [--hard] LINK-PATH TARGET-PATH
                        make a link to a folder, or with --hard another name (hard link) for a
                        file, as a user of the machine may (default the first user, not elevated)
  display [--monitor N] [--dpi N] [--rect L T R B] [--work L T R B] [--add-monitor L T R B DPI]
          [--text-scale F] [--high-contrast on|off] [--hc-color INDEX #RRGGBB]
          [--animations on|off] [--caret-blink MS|infinite] [--caret-width N]
          [--double-click MS] [--double-click-size W H] [--font-smoothing on|off]
          [--font-smoothing-type standard|cleartype] [--light-theme 0|1] [--reset]
                        change the display settings (--monitor picks the monitor, 0 = primary, that
                        --dpi, --rect and --work change; --light-theme sets the first user's
                        AppsUseLightTheme) and tell the running programs; without options print them
  clipboard [TEXT]      put TEXT on the machine's clipboard (CF_UNICODETEXT), or print what is there
  reg get KEY [NAME] | reg set KEY NAME [TYPE] DATA... | reg delete KEY [NAME]
                        read, write or delete a registry value (a whole key: get lists it, delete
                        removes it); KEY begins HKLM, HKU or HKCU (the first user; reg get --as USER
                        KEY for another); TYPE REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ,
                        REG_DWORD, REG_QWORD or REG_BINARY; e.g.
                        reg set 'HKLM\SOFTWARE\Ferntracker' Version 1.0.0
  language [--as USER] [TAG]...
                        set the user's preferred interface languages in order (e.g. fr-FR en-US),
                        as GetUserPreferredUILanguages reports them; without TAG print them
  dump [all|files|registry|services|tasks|restart-list|processes|windows|display|time|journal]
                        print the machine's state as JSON
)";

int usage_error(const std::string& why) {
    std::fprintf(stderr, "ftsim: %s\n%s", why.c_str(), kUsage);
    return 2;
}

int failed(const Error& e) {
    std::fprintf(stderr, "ftsim: %s\n", e.text().c_str());
    return 1;
}

// Copies a host file into the machine, making its folders; 0, or the tool's exit code for the failure.
int put_file(const std::string& host_file, const std::string& target) {
    std::ifstream in(host_file, std::ios::binary);
    if (!in) return usage_error("cannot read " + host_file);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto slash = target.rfind('\\');
    if (slash != std::string::npos) {
        auto made = fs::create_dir_all(target.substr(0, slash));
        if (!made) return failed(made.error().context("making the folder " + target.substr(0, slash)));
    }
    auto written = fs::write_file(target, bytes.str());
    if (!written) return failed(written.error().context("writing " + target));
    return 0;
}

// The command-line tools every Windows has in System32 and the setup engine runs: without
// schtasks.exe an install would go on with its finish task silently off.
#if defined(FT_SCHTASKS) && defined(FT_ICACLS)
constexpr std::pair<const char*, const char*> system_tools[] = {
    {FT_SCHTASKS, "C:\\Windows\\System32\\schtasks.exe"},
    {FT_ICACLS, "C:\\Windows\\System32\\icacls.exe"},
};
#endif

int cmd_init(const std::string& folder, const std::vector<std::string>& args) {
    machine::MachineSpec spec;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
        if (a == "--user") names.push_back(value());
        else if (a == "--consent") spec.consent = value();
        else if (a == "--build") spec.build = static_cast<std::uint32_t>(std::stoul(value()));
        else return usage_error("init does not know " + a);
    }
    if (!names.empty()) {
        spec.users.clear();
        for (std::size_t i = 0; i < names.size(); ++i)
            spec.users.push_back({names[i], "S-1-5-21-1000-1000-1000-" + std::to_string(1001 + i)});
    }
    if (spec.consent != "accept" && spec.consent != "decline") return usage_error("consent is accept or decline");
    auto made = machine::init(folder, spec);
    if (!made) return failed(made.error());
#if defined(FT_SCHTASKS) && defined(FT_ICACLS)
    for (const auto& [host_file, target] : system_tools)
        if (int rc = put_file(host_file, target); rc != 0) return rc;
#else
    std::fprintf(stderr, "ftsim: built without schtasks.exe and icacls.exe; System32 has neither\n");
#endif
    std::printf("made a machine in %s\n", folder.c_str());
    return 0;
}

int cmd_run(const std::vector<std::string>& args) {
    // A program started as a program of the machine keeps its identity; the tool otherwise runs
    // them as the first user, not elevated.
    win::Identity who = win::current_identity();
    if (!std::getenv("FT_SID")) who.elevated = false;
    bool explicit_user = false, wait = true;
    std::vector<std::string> extra_env;
    std::size_t i = 0;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& a = args[i];
        if (a == "--as" && i + 1 < args.size()) {
            auto user = machine::user_by_name(args[++i]);
            if (!user) return failed(user.error());
            who.sid = user->sid;
            explicit_user = true;
        } else if (a == "--system") {
            who = {std::string(win::LOCAL_SYSTEM_SID), true};
            explicit_user = true;
        } else if (a == "--elevated") {
            who.elevated = true;
        } else if (a == "--env" && i + 1 < args.size()) {
            extra_env.push_back(args[++i]);
        } else if (a == "--no-wait") {
            wait = false;
        } else {
            return usage_error("run does not know " + a);
        }
    }
    if (i >= args.size()) return usage_error("run needs a program");
    if (!explicit_user && !std::getenv("FT_SID")) {
        // The tool itself runs as nobody of the machine: its programs run as the first user.
        auto users = machine::users();
        if (users && !users->empty()) who.sid = (*users)[0].sid;
    }
    std::vector<std::string> line_args(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    win::StartOptions options;
    options.identity = who;
    options.environment = machine::program_environment(who.sid, extra_env);
    auto p = win::CreateProcessW(line_args[0], cmdline::build(line_args), win::CREATE_NO_WINDOW, options);
    if (!p) return failed(p.error());
    if (!wait) {
        std::printf("%u\n", p->pid());
        return 0;
    }
    auto waited = win::WaitForSingleObject(*p, win::INFINITE);
    if (!waited) return failed(waited.error());
    auto code = win::GetExitCodeProcess(*p).value_or(1);
    if (code > 255) std::fprintf(stderr, "ftsim: %s exited with exit code 0x%08X\n", line_args[0].c_str(), code);
    return static_cast<int>(code & 0xFF);
}

int cmd_link(const std::vector<std::string>& args) {
    std::size_t i = 0;
    std::string user;
    bool hard = false;
    for (bool more = true; more;) {
        more = false;
        if (args.size() >= i + 2 && args[i] == "--as") user = args[i + 1], i += 2, more = true;
        if (args.size() >= i + 1 && args[i] == "--hard") hard = true, i += 1, more = true;
    }
    if (args.size() != i + 2) return usage_error("link takes [--as USER] [--hard], the link's path and its target");
    auto users = machine::users();
    if (!users || users->empty()) return usage_error("the machine has no users");
    std::string sid = (*users)[0].sid;
    if (!user.empty()) {
        auto found = machine::user_by_name(user);
        if (!found) return failed(found.error());
        sid = found->sid;
    }
    // The link is made with that user's rights, not the tool's.
    (void)win::SetEnvironmentVariableW("FT_SID", sid);
    (void)win::SetEnvironmentVariableW("FT_ELEVATED", std::nullopt);
    auto made =
        hard ? win::CreateHardLinkW(args[i], args[i + 1]) : win::CreateSymbolicLinkW(args[i], args[i + 1], true);
    return made ? 0 : failed(made.error());
}

// Acts as a user of the machine from here on (not elevated): what is made next is made with that
// user's rights, not the tool's.
Status act_as(const std::string& user) {
    auto users = TRY(machine::users());
    if (users.empty()) return Error::msg("the machine has no users");
    std::string sid = users[0].sid;
    if (!user.empty()) sid = TRY(machine::user_by_name(user)).sid;
    TRY_STATUS(win::SetEnvironmentVariableW("FT_SID", sid));
    TRY_STATUS(win::SetEnvironmentVariableW("FT_ELEVATED", std::nullopt));
    return success();
}

int cmd_put(const std::vector<std::string>& args) {
    std::size_t i = 0;
    std::optional<std::string> user;
    if (args.size() >= 2 && args[0] == "--as") user = args[1], i = 2;
    if (args.size() != i + 2) return usage_error("put takes [--as USER], a host file and a Windows path");
    if (user) {
        if (auto acting = act_as(*user); !acting) return failed(acting.error());
    }
    return put_file(args[i], args[i + 1]);
}

int cmd_name(const std::vector<std::string>& args) {
    std::size_t i = 0;
    std::string user;
    if (args.size() >= 2 && args[0] == "--as") user = args[1], i = 2;
    if (args.size() != i + 3 || (args[i] != "mutex" && args[i] != "pipe"))
        return usage_error("name takes [--as USER], mutex or pipe, the name and seconds");
    if (auto acting = act_as(user); !acting) return failed(acting.error());
    const std::string& name = args[i + 1];
    // A mutex with an empty list: nobody but its maker can open it.
    win::SecurityDescriptor closed;
    closed.control = win::SE_SELF_RELATIVE | win::SE_DACL_PRESENT | win::SE_DACL_PROTECTED;
    closed.dacl = std::vector<std::uint8_t>(win::ACL_HEADER_SIZE);
    (void)win::InitializeAcl(*closed.dacl, win::ACL_HEADER_SIZE, win::ACL_REVISION);
    std::optional<win::MutexHandle> mutex;
    std::optional<win::FileHandle> pipe;
    if (args[i] == "mutex") {
        auto made = win::CreateMutexW(name, true, &closed);
        if (!made) return failed(made.error());
        if (made->already_existed()) return failed(Error::msg(name + " exists already"));
        mutex = std::move(*made);
    } else {
        auto made = win::CreateNamedPipeW(name, win::PIPE_ACCESS_INBOUND, 0, 1, 0, 4096);
        if (!made) return failed(made.error());
        pipe = std::move(*made);
    }
    machine::journal("name", {{"object", args[i]}, {"name", name}});
    std::printf("holding %s\n", name.c_str());
    std::fflush(stdout);
    win::Sleep(static_cast<std::uint32_t>(std::stod(args[i + 2]) * 1000));
    return 0;
}

int cmd_hold(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage_error("hold takes a Windows path and seconds");
    std::uint32_t share = win::FILE_SHARE_READ;
    for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] != "--share") return usage_error("hold does not know " + args[i]);
        share = 0;
        for (char c : args[i + 1])
            share |= c == 'r' ? win::FILE_SHARE_READ
                : c == 'w'    ? win::FILE_SHARE_WRITE
                : c == 'd'    ? win::FILE_SHARE_DELETE
                              : 0;
    }
    auto f = win::CreateFileW(args[0], win::GENERIC_READ | win::GENERIC_WRITE, share, win::OPEN_EXISTING);
    if (!f) return failed(f.error());
    machine::journal("hold", {{"path", args[0]}, {"share", share}});
    std::printf("holding %s\n", args[0].c_str());
    std::fflush(stdout);
    win::Sleep(static_cast<std::uint32_t>(std::stod(args[1]) * 1000));
    return 0;
}

int cmd_tick(const std::vector<std::string>& args) {
    bool wait = true;
    std::optional<std::uint64_t> seconds;
    for (const auto& a : args) {
        if (a == "--no-wait") {
            wait = false;
        } else if (!seconds && !a.empty() && a.find_first_not_of("0123456789") == std::string::npos && a.size() <= 12) {
            seconds = std::stoull(a);
        } else {
            return usage_error("tick takes a whole number of seconds and --no-wait");
        }
    }
    if (!seconds) return usage_error("tick takes a whole number of seconds");
    auto runs = machine::advance_time(*seconds * 1000, wait);
    if (!runs) return failed(runs.error());
    for (const auto& run : *runs) {
        if (run.skipped) std::printf("skipped %s: its previous run is still running\n", run.task.c_str());
        else if (!run.error.empty()) std::printf("not started %s: %s\n", run.task.c_str(), run.error.c_str());
        else if (run.exit_code)
            std::printf("ran %s (process %u, exit code %u)\n", run.task.c_str(), run.pid, *run.exit_code);
        else std::printf("started %s (process %u)\n", run.task.c_str(), run.pid);
    }
    return 0;
}

int cmd_kill(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("kill takes a process id");
    // The machine's own tool, like a debugger run as LocalSystem: it may end any program,
    // whatever user or level it runs at.
    (void)win::SetEnvironmentVariableW("FT_SID", std::string(win::LOCAL_SYSTEM_SID));
    (void)win::SetEnvironmentVariableW("FT_ELEVATED", "1");
    const win::LUID_AND_ATTRIBUTES debug{win::LookupPrivilegeValueW(win::SE_DEBUG_NAME).value_or(win::LUID{}),
                                         win::SE_PRIVILEGE_ENABLED};
    if (auto enabled = win::AdjustTokenPrivileges(std::span(&debug, 1)); !enabled || enabled->last_error != 0)
        return failed(enabled ? Error::win32("AdjustTokenPrivileges", enabled->last_error) : enabled.error());
    auto p = win::OpenProcess(win::PROCESS_TERMINATE, static_cast<std::uint32_t>(std::stoul(args[0])));
    if (!p) return failed(p.error());
    const std::uint32_t code = args.size() > 1 ? static_cast<std::uint32_t>(std::stoul(args[1], nullptr, 0)) : 1;
    auto done = win::TerminateProcess(*p, code);
    return done ? 0 : failed(done.error());
}

bool on_off(const std::string& v, bool& out) {
    if (v != "on" && v != "off") return false;
    out = v == "on";
    return true;
}

int cmd_display(const std::vector<std::string>& args) {
    win::DisplaySettings d = win::display_settings();
    if (args.empty()) {
        std::cout << win::display_settings_json(d).dump(2) << "\n";
        return 0;
    }
    std::size_t monitor = 0;
    std::optional<std::uint32_t> light_theme;
    try {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
                return args[++i];
            };
            auto number = [&]() { return std::stoi(value()); };
            auto rect = [&]() { return win::RECT{number(), number(), number(), number()}; };
            auto m = [&]() -> win::MonitorSetting& {
                if (monitor >= d.monitors.size()) throw std::invalid_argument("no monitor " + std::to_string(monitor));
                return d.monitors[monitor];
            };
            if (a == "--reset") d = win::DisplaySettings{};
            else if (a == "--monitor") monitor = static_cast<std::size_t>(number());
            else if (a == "--dpi") m().dpi = static_cast<std::uint32_t>(number());
            else if (a == "--rect") m().rect = rect();
            else if (a == "--work") m().work = rect();
            else if (a == "--add-monitor") {
                win::MonitorSetting added;
                added.rect = added.work = rect();
                added.dpi = static_cast<std::uint32_t>(number());
                d.monitors.push_back(added);
            } else if (a == "--text-scale") {
                const std::string v = value();
                std::size_t used = 0;
                double scale = std::numeric_limits<double>::quiet_NaN();
                try {
                    scale = std::stod(v, &used);
                } catch (const std::exception&) {
                    // not a number at all, or too large to hold: refused below
                }
                if (used != v.size() || !std::isfinite(scale))
                    return usage_error("the text scale must be a finite number, not " + v);
                if (scale < 1.0 || scale > 2.25) return usage_error("the text scale is between 1 and 2.25");
                d.text_scale = scale;
            } else if (a == "--high-contrast") {
                if (!on_off(value(), d.high_contrast)) return usage_error("--high-contrast on|off");
            } else if (a == "--hc-color") {
                const int index = number();
                const std::string c = value();
                unsigned r, g, b;
                if (c.size() != 7 || std::sscanf(c.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3)
                    return usage_error("a colour is #RRGGBB");
                d.high_contrast_colors[index] = r | (g << 8) | (b << 16);
            } else if (a == "--animations") {
                if (!on_off(value(), d.client_area_animation)) return usage_error("--animations on|off");
            } else if (a == "--caret-blink") {
                const std::string v = value();
                d.caret_blink_ms = v == "infinite" ? win::INFINITE : static_cast<std::uint32_t>(std::stoul(v));
            } else if (a == "--caret-width") d.caret_width = static_cast<std::uint32_t>(number());
            else if (a == "--double-click") d.double_click_ms = static_cast<std::uint32_t>(number());
            else if (a == "--double-click-size") d.double_click_cx = number(), d.double_click_cy = number();
            else if (a == "--font-smoothing") {
                if (!on_off(value(), d.font_smoothing)) return usage_error("--font-smoothing on|off");
            } else if (a == "--font-smoothing-type") {
                const auto type = win::font_smoothing_type_from(value());
                if (!type) return usage_error("--font-smoothing-type standard|cleartype");
                d.font_smoothing_type = *type;
            } else if (a == "--light-theme") light_theme = static_cast<std::uint32_t>(number());
            else return usage_error("display does not know " + a);
        }
    } catch (const std::exception& e) {
        return usage_error(std::string("display: ") + e.what());
    }
    auto done = win::set_display_settings(d);
    if (!done) return failed(done.error());
    if (light_theme) {
        auto users = machine::users();
        if (!users || users->empty()) return failed(Error::msg("the machine has no user for the theme"));
        const std::string path =
            (*users)[0].sid + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
        auto key = win::RegCreateKeyExW(win::HKEY_USERS, path, 0, win::KEY_ALL_ACCESS);
        if (!key) return failed(key.error());
        auto set = win::RegSetValueExW(key->key, "AppsUseLightTheme", win::REG_DWORD, win::reg_dword(*light_theme));
        if (!set) return failed(set.error());
    }
    auto told = win::notify_display_change();
    return told ? 0 : failed(told.error());
}

int cmd_clipboard(const std::vector<std::string>& args) {
    if (args.size() > 1) return usage_error("clipboard takes at most one text");
    auto opened = win::OpenClipboard(0);
    if (!opened) return failed(opened.error());
    int rc = 0;
    if (args.empty()) {
        if (auto block = win::GetClipboardData(win::CF_UNICODETEXT)) {
            const auto* units = static_cast<const char16_t*>(win::GlobalLock(*block));
            const std::u16string_view units_view(units, win::GlobalSize(*block) / 2);
            std::cout << text::from_wide_lossy(text::until_nul(units_view)) << "\n";
            win::GlobalUnlock(*block);
        }
    } else {
        const std::u16string text = text::to_wide(args[0]);  // with its final 0
        const win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE, text.size() * 2);
        if (void* p = win::GlobalLock(block)) std::memcpy(p, text.data(), text.size() * 2);
        win::GlobalUnlock(block);
        auto emptied = win::EmptyClipboard();
        auto set = emptied ? win::SetClipboardData(win::CF_UNICODETEXT, block)
                           : Result<win::HGLOBAL>(std::move(emptied).error());
        if (!set) rc = failed(set.error());
    }
    (void)win::CloseClipboard();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--machine") {
        (void)win::SetEnvironmentVariableW("FT_MACHINE", args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const char* folder = std::getenv("FT_MACHINE");
    if (!folder || !*folder) return usage_error("no machine: give --machine FOLDER or set FT_MACHINE");
    // The tool acts for the machine itself (restart, dumps): it may do what LocalSystem may,
    // unless it was started as a program of the machine.
    if (!std::getenv("FT_SID")) (void)win::SetEnvironmentVariableW("FT_ELEVATED", "1");

    const std::string cmd = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (cmd == "init") return cmd_init(folder, rest);
    if (cmd == "put") return cmd_put(rest);
    if (cmd == "run") return cmd_run(rest);
    if (cmd == "hold") return cmd_hold(rest);
    if (cmd == "name") return cmd_name(rest);
    if (cmd == "kill") return cmd_kill(rest);
    if (cmd == "tick") return cmd_tick(rest);
    if (cmd == "restart") {
        auto done = machine::restart();
        return done ? 0 : failed(done.error());
    }
    if (cmd == "consent") {
        if (rest.size() != 1 || (rest[0] != "accept" && rest[0] != "decline"))
            return usage_error("consent accept|decline");
        auto done = machine::update_settings([&](nlohmann::json& s) { s["consent"] = rest[0]; });
        return done ? 0 : failed(done.error());
    }
    if (cmd == "fault") {
        if (rest.size() != 1) return usage_error("fault takes one rule or clear");
        if (rest[0] == "clear") {
            auto done = machine::update_store("faults.json", nlohmann::json::array(), [](nlohmann::json& j) {
                j = nlohmann::json::array();
                return true;
            });
            return done ? 0 : failed(done.error());
        }
        auto rule = nlohmann::json::parse(rest[0], nullptr, false);
        if (rule.is_discarded() || !rule.is_object()) return usage_error("a fault rule is a JSON object");
        auto done = machine::add_fault(rule);
        return done ? 0 : failed(done.error());
    }
    if (cmd == "paused") {
        if (rest.empty() || rest.size() > 2) return usage_error("paused takes a name and seconds");
        const auto seconds = rest.size() == 2 ? std::strtoul(rest[1].c_str(), nullptr, 10) : 60ul;
        auto subject = machine::wait_for_pause(rest[0], static_cast<std::uint32_t>(seconds * 1000));
        if (!subject) return failed(subject.error());
        std::printf("%s\n", subject->c_str());
        return 0;
    }
    if (cmd == "release") {
        if (rest.size() != 1) return usage_error("release takes a name");
        auto done = machine::release_pause(rest[0]);
        return done ? 0 : failed(done.error());
    }
    if (cmd == "link") return cmd_link(rest);
    if (cmd == "display") return cmd_display(rest);
    if (cmd == "clipboard") return cmd_clipboard(rest);
    if (cmd == "reg") return ftsim::reg_command(rest);
    if (cmd == "language") return ftsim::language_command(rest);
    if (cmd == "dump") {
        auto state = ftsim::dump(rest.empty() ? "all" : rest[0]);
        if (!state) return failed(state.error());
        std::cout << state->dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return 0;
    }
    return usage_error("unknown command " + cmd);
}
