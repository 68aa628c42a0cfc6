/*
 * Starts helper programs and waits for them, and finds and ends the product's processes that run
 * from one folder. run_and_wait quotes a command line, starts the program without a window, waits
 * without limit and turns a nonzero exit code into an error. close_app posts a quit message to the
 * app's window, polls find_product_processes until none is left or ten seconds pass, then
 * terminates whatever remains.
 */
#include "setup/procs.h"

#include "plat/clock.h"
#include "plat/cmdline.h"
#include "plat/mutex.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/window.h"

#include <cstdio>

namespace ft::procs {

namespace {

// How long close_app waits for the product's processes to leave on their own before ending them,
// checking every 200 ms.
constexpr std::uint64_t close_wait_ms = 10'000;
constexpr std::uint32_t close_poll_ms = 200;

bool is_product_image(std::string_view exe_file) {
    // The name is cut at its first zero character and then compared without regard to ASCII case.
    const std::string name = text::ascii_lower(exe_file.substr(0, exe_file.find('\0')));
    return name == "ferntracker.exe" || name == "ferntrackerui.exe";
}

std::string_view folder_part(std::string_view path) {
    auto slash = path.rfind('\\');
    // A path with no backslash gives an empty folder, which matches no non-empty folder.
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

std::string exit_status_text(std::uint32_t code) {
    char buf[32];
    // Codes with the top bit set print in hexadecimal: 2147483648 gives "exit code: 0x80000000",
    // while 1 gives "exit code: 1".
    if (code & 0x80000000u) std::snprintf(buf, sizeof buf, "exit code: 0x%x", code);
    else std::snprintf(buf, sizeof buf, "exit code: %u", code);
    return buf;
}

Status run_and_wait(std::string_view program, std::string_view argument) {
    // The quoting rule of the C run time, which leaves our plain arguments as they are.
    const std::string line = "\"" + std::string(program) + "\" " + cmdline::quote(argument);
    auto process = TRY(win::CreateProcessW(program, line, win::CREATE_NO_WINDOW)
                           .context("starting " + std::string(program) + " " + std::string(argument)));
    auto waited = win::WaitForSingleObject(process, win::INFINITE);
    if (!waited) return std::move(waited).error();
    auto code = TRY(win::GetExitCodeProcess(process));
    (void)win::CloseHandle(process);
    if (code == 0) return success();
    return Error::msg(std::string(program) + " " + std::string(argument) + " exited with " + exit_status_text(code));
}

std::vector<std::uint32_t> find_product_processes(std::string_view folder) {
    std::vector<std::uint32_t> out;
    auto snapshot = win::CreateToolhelp32Snapshot();
    // With no snapshot the list is empty, so close_app neither waits nor terminates anything.
    if (!snapshot) return out;
    for (const auto& entry : *snapshot) {
        if (!is_product_image(entry.exe_file)) continue;
        auto process = win::OpenProcess(win::PROCESS_QUERY_LIMITED_INFORMATION, entry.pid);
        if (!process) continue;
        auto image = win::QueryFullProcessImageNameW(*process);
        (void)win::CloseHandle(*process);
        if (!image) continue;
        const std::string_view dir = folder_part(*image);
        // Only a process whose image lies directly in `folder` matches; one in a subfolder has a
        // longer folder part and is skipped.
        if (dir.size() == folder.size() && text::iequals_ascii(dir, folder)) out.push_back(entry.pid);
    }
    return out;
}

bool close_app(std::string_view folder) {
    bool posted = false;
    if (const win::HWND window = win::FindWindowW(product::app_window_class); window != 0)
        posted = win::PostMessageW(window, product::WM_KITAPP_QUIT, 0, 0).ok();

    auto& clock = clock::current();
    const std::uint64_t start = clock.now_ms();
    while (!find_product_processes(folder).empty() && clock.now_ms() - start < close_wait_ms)
        clock.sleep_ms(close_poll_ms);

    for (std::uint32_t pid : find_product_processes(folder)) {
        auto process = win::OpenProcess(win::PROCESS_TERMINATE, pid);
        if (!process) continue;
        (void)win::TerminateProcess(*process, 1);
        (void)win::CloseHandle(*process);
    }
    // Whether the quit message was posted, not whether every process ended.
    return posted;
}

}  // namespace ft::procs
