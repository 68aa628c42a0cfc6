// A small program of the simulated machine: it shows what a program started through the layer
// sees (its command line, image, user and environment) and leaves a trace in the machine's
// files, registry and journal.
#include "plat/cmdline.h"
#include "plat/clock.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/shell.h"
#include "plat/token.h"

#include <cstdio>
#include <string>

using namespace ft;

int main() {
    const std::string line = win::GetCommandLineW();
    const auto who = win::current_identity();
    const std::string image = win::GetModuleFileNameW().value_or("?");
    std::printf("demo: command line %s\n", line.c_str());
    std::printf("demo: image %s\n", image.c_str());
    std::printf("demo: user %s%s\n", who.sid.c_str(), who.elevated ? " (elevated)" : "");
    for (auto& arg : cmdline::split_arguments(line)) std::printf("demo: argument [%s]\n", arg.c_str());

    const auto local = win::GetEnvironmentVariableW("LOCALAPPDATA");
    if (!local) {
        std::fprintf(stderr, "demo: LOCALAPPDATA not set\n");
        return 2;
    }
    const std::string folder = fs::join(*local, "Ferntracker Demo");
    const std::string file = fs::join(folder, "last-run.txt");
    auto st = win::GetLocalTime();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                  st.wSecond);
    Status wrote = fs::create_dir_all(folder);
    if (wrote) wrote = fs::write_file(file, std::string(stamp) + " " + line + "\n");
    if (!wrote) {
        std::fprintf(stderr, "demo: %s\n", wrote.error().text().c_str());
        return 1;
    }
    win::SHChangeNotify(win::SHCNE_UPDATEITEM, win::SHCNF_PATHW, file);

    auto key = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, "Software\\Ferntracker Demo", 0, win::KEY_ALL_ACCESS);
    if (!key) {
        std::fprintf(stderr, "demo: %s\n", key.error().text().c_str());
        return 1;
    }
    auto set = win::RegSetValueExW(key->key, "LastRun", win::REG_SZ, win::reg_sz(stamp));
    if (!set) {
        std::fprintf(stderr, "demo: %s\n", set.error().text().c_str());
        return 1;
    }
    std::printf("demo: wrote %s and HKEY_CURRENT_USER\\Software\\Ferntracker Demo\\LastRun\n", file.c_str());
    return 0;
}
