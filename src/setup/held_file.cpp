#include "setup/held_file.h"

#include "plat/clock.h"
#include "plat/process.h"
#include "plat/restart_manager.h"
#include "plat/text.h"
#include "setup/aside.h"
#include "setup/log.h"
#include "setup/procs.h"
#include "setup/token.h"

#include <algorithm>

namespace ft::engine {
namespace {

// The programs holding `file`; with `running_it` false, those that run the file itself are left
// out (a running image shares delete, and the steps stop the product's own programs themselves).
std::string holders(const std::string& file, bool running_it) {
    auto session = win::RmStartSession();
    if (!session) return {};
    std::vector<win::RM_PROCESS_INFO> found;
    if (win::RmRegisterResources(*session, std::span(&file, 1))) found = win::RmGetList(*session).value_or(found);
    (void)win::RmEndSession(*session);
    // Another user's program opens to an elevated run only with the debug privilege; without it
    // the program is named as the Restart Manager names it.
    auto debug = token::enable_debug_privilege();
    std::string out;
    for (const auto& info : found) {
        const std::uint32_t pid = info.Process.dwProcessId;
        std::string image = info.strAppName.empty() ? "a program" : info.strAppName;
        if (auto process = win::OpenProcess(win::PROCESS_QUERY_LIMITED_INFORMATION, pid)) {
            if (auto path = win::QueryFullProcessImageNameW(*process)) image = *path;
            (void)win::CloseHandle(*process);
        }
        if (!running_it && image.size() == file.size() && text::iequals_ascii(image, file)) continue;
        if (!out.empty()) out += ", ";
        out += image + " (process " + std::to_string(pid) + ")";
    }
    return out;
}

}  // namespace

std::string holders_of(const std::string& file) { return holders(file, true); }

Result<bool> held_by_others(const std::string& file) {
    const std::uint32_t session = TRY(win::RmStartSession());
    Result<std::vector<win::RM_PROCESS_INFO>> found = win::RmRegisterResources(session, std::span(&file, 1))
        ? win::RmGetList(session)
        : Result<std::vector<win::RM_PROCESS_INFO>>(Error::msg("the Restart Manager did not take " + file));
    (void)win::RmEndSession(session);
    const auto list = TRY(std::move(found));
    const std::uint32_t self = win::GetCurrentProcessId();
    return std::any_of(list.begin(), list.end(),
                       [&](const win::RM_PROCESS_INFO& info) { return info.Process.dwProcessId != self; });
}

Error naming_holders(Error failed, const std::string& file) {
    const std::string others = holders_of(file);
    if (others.empty()) return failed;
    return Error::msg(file + " is open in " + others).context(failed.text());
}

bool close_running_app(std::string_view folder) {
    auto debug = token::enable_debug_privilege();
    if (!debug) log::write_line("closing the app with no more rights than the lists give: " + debug.error().text());
    return procs::close_app(folder);
}

Result<HeldFiles> hold_for_delete(std::string_view folder, std::span<const std::string> names, std::string_view what) {
    HeldFiles held;
    for (const auto& name : names) {
        const std::string path = fs::join(folder, name);
        if (!win::GetFileAttributesW(path)) continue;
        const std::uint64_t start = win::GetTickCount64();
        for (;;) {
            auto opened = win::CreateFileW(path, win::DELETE, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                           win::FILE_FLAG_OPEN_REPARSE_POINT);
            if (opened) {
                held.push_back(std::move(*opened));
                break;
            }
            if (opened.error().win32_code() != win::ERROR_SHARING_VIOLATION) break;
            if (win::GetTickCount64() - start >= rename_deadline_ms) {
                const std::string others = holders(path, false);
                Error refusal = others.empty() ? std::move(opened).error().context(path)
                                               : Error::msg(path + " is open in " + others);
                return std::move(refusal).context(std::string(what));
            }
            win::Sleep(rename_retry_sleep_ms);
        }
    }
    return held;
}

}  // namespace ft::engine
