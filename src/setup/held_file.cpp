#include "setup/held_file.h"

#include "plat/process.h"
#include "plat/restart_manager.h"

#include <span>
#include <vector>

namespace ft::engine {

std::string holders_of(const std::string& file) {
    auto session = win::RmStartSession();
    if (!session) return {};
    std::vector<win::RM_PROCESS_INFO> found;
    if (win::RmRegisterResources(*session, std::span(&file, 1))) found = win::RmGetList(*session).value_or(found);
    (void)win::RmEndSession(*session);
    std::string out;
    for (const auto& info : found) {
        const std::uint32_t pid = info.Process.dwProcessId;
        std::string image = info.strAppName.empty() ? "a program" : info.strAppName;
        if (auto process = win::OpenProcess(win::PROCESS_QUERY_LIMITED_INFORMATION, pid)) {
            if (auto path = win::QueryFullProcessImageNameW(*process)) image = *path;
            (void)win::CloseHandle(*process);
        }
        if (!out.empty()) out += ", ";
        out += image + " (process " + std::to_string(pid) + ")";
    }
    return out;
}

}  // namespace ft::engine
