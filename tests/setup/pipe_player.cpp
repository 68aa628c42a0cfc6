// A small program of the simulated machine that plays the worker's side of the pipe where the real
// worker cannot: it never connects, connects late, stops after a step, closes the pipe and runs
// on, or speaks for somebody else.
//
//   pipe_player /worker <pipe> ...     plays the script in C:\Work\player-<n>.txt, <n> being the
//                                      number in C:\Work\player-next.txt (1 when missing), which it
//                                      raises by one; each script line is a command:
//                                        connect | line <text> | close | wait <path> | exit <code>
//   pipe_player impostor <pipe> <text> opens the pipe once, writes the text and a line feed
#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/process.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ft;

int play(const std::string& pipe_name) {
    const std::string counter = "C:\\Work\\player-next.txt";
    const int n = std::atoi(fs::read_file(counter).value_or("1").c_str());
    (void)fs::write_file(counter, std::to_string(n + 1));
    const std::string script = fs::read_file("C:\\Work\\player-" + std::to_string(n) + ".txt").value_or("exit 9\n");
    win::FileHandle pipe;
    std::size_t at = 0;
    while (at < script.size()) {
        auto lf = script.find('\n', at);
        if (lf == std::string::npos) lf = script.size();
        const std::string line = script.substr(at, lf - at);
        at = lf + 1;
        const auto blank = line.find(' ');
        const std::string cmd = line.substr(0, blank);
        const std::string arg = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (cmd == "connect") {
            auto opened = win::CreateFileW(pipe_name, win::GENERIC_WRITE, 0, win::OPEN_EXISTING);
            if (!opened) return 2;
            pipe = std::move(*opened);
        } else if (cmd == "line") {
            (void)win::WriteFile(pipe, arg + "\n");
        } else if (cmd == "close") {
            (void)win::CloseHandle(pipe);
        } else if (cmd == "wait") {
            while (!fs::exists(arg)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else if (cmd == "exit") {
            return std::atoi(arg.c_str());
        }
    }
    return 0;
}

}  // namespace

int main() {
    const auto args = cmdline::split_arguments(win::GetCommandLineW());
    if (args.size() >= 2 && args[0] == "/worker") return play(args[1]);
    if (args.size() == 3 && args[0] == "impostor") {
        auto pipe = win::CreateFileW(args[1], win::GENERIC_WRITE, 0, win::OPEN_EXISTING);
        if (!pipe) return 2;
        (void)win::WriteFile(*pipe, args[2] + "\n");
        return 0;
    }
    return 1;
}
