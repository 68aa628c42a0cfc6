// A second process for the settings tests, started on the simulated machine:
//   hold <marker>            takes the settings mutex, writes <marker> and holds it until killed
//                            (at most two minutes)
//   write <path> <n> <id>    writes <path> n times through config::write, each time different
// Exit code 0 on success, 1 when a write fails, 2 on bad arguments.
#include <string>

#include "core/config/store.h"
#include "core/config/writer.h"
#include "plat/clock.h"
#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/mutex.h"
#include "plat/process.h"

using namespace ft;

int main() {
    const auto args = cmdline::split_arguments(win::GetCommandLineW());
    if (args.size() == 2 && args[0] == "hold") {
        auto mutex = config::take_settings_mutex(win::INFINITE);
        if (!mutex) return 1;
        if (!fs::write_file(args[1], "held")) return 1;
        // Held until killed; a test that fails before killing it does not leave it behind for long.
        for (int i = 0; i < 120; ++i) win::Sleep(1000);
        return 3;
    }
    if (args.size() == 4 && args[0] == "write") {
        const int n = std::stoi(args[2]);
        const int id = std::stoi(args[3]);
        for (int i = 0; i < n; ++i) {
            config::Config c;
            c.history.retention_days = static_cast<std::uint32_t>(id * 1000 + i + 1);
            // Large enough that a torn or partial file would fail to read.
            std::vector<std::string> roots;
            for (int r = 0; r < 200 + i; ++r)
                roots.push_back("C:\\Writer" + std::to_string(id) + "\\Folder" + std::to_string(r));
            c.tracking.roots = roots;
            if (!config::write(args[1], c)) return 1;
        }
        return 0;
    }
    return 2;
}
