#include "plat/window.h"

#include "plat/internal.h"
#include "plat/machine.h"

#include <unistd.h>

namespace ft::win {

using nlohmann::json;

namespace {

bool live(const json& w) {
    return plat_internal::process_alive(w.value("pid", 0u), w.value("start", std::uint64_t{0}));
}

}  // namespace

Result<HWND> CreateWindowExW(std::string_view class_name, std::string_view title) {
    const auto pid = static_cast<std::uint32_t>(::getpid());
    HWND made = 0;
    TRY_STATUS(machine::update_store("windows.json", json::object(), [&](json& all) {
        HWND next = all.value("next", HWND{0x10010});
        made = next;
        all["next"] = next + 0x10;
        all["windows"][std::to_string(made)] = {{"class", class_name}, {"title", title}, {"pid", pid},
                                                 {"start", plat_internal::process_start_ticks(pid)},
                                                 {"queue", json::array()}};
        return true;
    }));
    return made;
}

Status DestroyWindow(HWND window) {
    bool found = false;
    TRY_STATUS(machine::update_store("windows.json", json::object(), [&](json& all) {
        found = all.contains("windows") && all["windows"].erase(std::to_string(window)) > 0;
        return found;
    }));
    if (!found) return Error::win32("DestroyWindow", ERROR_INVALID_WINDOW_HANDLE);
    return success();
}

HWND FindWindowW(std::string_view class_name, std::optional<std::string_view> title) {
    auto all = machine::read_store("windows.json");
    if (!all || !all->contains("windows")) return 0;
    for (auto& [id, w] : (*all)["windows"].items()) {
        if (w.value("class", "") != class_name || !live(w)) continue;
        if (title && w.value("title", "") != *title) continue;
        return std::stoull(id);
    }
    return 0;
}

Status PostMessageW(HWND window, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
    bool posted = false;
    std::string cls;
    TRY_STATUS(machine::update_store("windows.json", json::object(), [&](json& all) {
        const std::string id = std::to_string(window);
        if (!all.contains("windows") || !all["windows"].contains(id) || !live(all["windows"][id])) return false;
        auto& w = all["windows"][id];
        w["queue"].push_back({{"message", message}, {"wparam", wparam}, {"lparam", lparam}});
        cls = w.value("class", "");
        posted = true;
        return true;
    }));
    if (!posted) return Error::win32("PostMessageW", ERROR_INVALID_WINDOW_HANDLE);
    machine::journal("post", {{"window", window}, {"class", cls}, {"message", message}, {"wparam", wparam}, {"lparam", lparam}});
    return success();
}

std::uint32_t GetWindowThreadProcessId(HWND window) {
    auto all = machine::read_store("windows.json");
    if (!all || !all->contains("windows")) return 0;
    auto& ws = (*all)["windows"];
    const std::string id = std::to_string(window);
    return ws.contains(id) ? ws[id].value("pid", 0u) : 0;
}

Result<std::vector<PostedMessage>> take_posted_messages(HWND window) {
    std::vector<PostedMessage> out;
    bool found = false;
    TRY_STATUS(machine::update_store("windows.json", json::object(), [&](json& all) {
        const std::string id = std::to_string(window);
        if (!all.contains("windows") || !all["windows"].contains(id)) return false;
        found = true;
        auto& q = all["windows"][id]["queue"];
        if (q.empty()) return false;
        for (auto& m : q)
            out.push_back({m.value("message", 0u), m.value("wparam", std::uint64_t{0}), m.value("lparam", std::int64_t{0})});
        q = json::array();
        return true;
    }));
    if (!found) return Error::win32("PeekMessageW", ERROR_INVALID_WINDOW_HANDLE);
    return out;
}

}  // namespace ft::win
