#include "dump.h"

#include "plat/display.h"

#include "plat/clock.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/service.h"
#include "plat/text.h"

#include <cstdio>

namespace ft::ftsim {
namespace {

using nlohmann::json;

void walk(const std::string& folder, json& out) {
    auto list = fs::machine_listing(folder);
    if (!list) return;
    for (auto& e : *list) {
        std::string path = fs::join(folder, e.name);
        json item = {{"path", path}};
        if (e.is_reparse_point()) {
            item["type"] = "link";
        } else if (e.is_directory()) {
            item["type"] = "folder";
        } else {
            item["type"] = "file";
            item["size"] = e.size;
        }
        if (e.attributes & win::FILE_ATTRIBUTE_READONLY) item["readonly"] = true;
        out.push_back(item);
        if (e.is_directory() && !e.is_reparse_point()) walk(path, out);
    }
}

const char* stored_type_name(std::uint32_t t) {
    switch (t) {
    case win::REG_SZ: return "REG_SZ";
    case win::REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case win::REG_BINARY: return "REG_BINARY";
    case win::REG_DWORD: return "REG_DWORD";
    case win::REG_MULTI_SZ: return "REG_MULTI_SZ";
    case win::REG_QWORD: return "REG_QWORD";
    default: return "REG_NONE";
    }
}

std::string hex(const std::vector<std::uint8_t>& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

json show_value(const win::RegValue& v) {
    json out = {{"type", stored_type_name(v.type)}};
    switch (v.type) {
    case win::REG_SZ:
    case win::REG_EXPAND_SZ: out["data"] = text::from_wide_lossy(text::until_nul(text::from_utf16le(v.data))); break;
    case win::REG_DWORD:
        if (auto d = win::reg_dword_value(v.data)) out["data"] = *d;
        else out["hex"] = hex(v.data);
        break;
    case win::REG_QWORD:
        if (v.data.size() == 8) {
            std::uint64_t q = 0;
            for (int i = 0; i < 8; ++i) q |= static_cast<std::uint64_t>(v.data[i]) << (8 * i);
            out["data"] = q;
        } else {
            out["hex"] = hex(v.data);
        }
        break;
    case win::REG_MULTI_SZ: {
        json items = json::array();
        std::u16string w = text::from_utf16le(v.data);
        std::size_t i = 0;
        while (i < w.size() && w[i] != 0) {
            auto end = w.find(u'\0', i);
            if (end == std::u16string::npos) end = w.size();
            items.push_back(text::from_wide_lossy(std::u16string_view(w).substr(i, end - i)));
            i = end + 1;
        }
        out["data"] = items;
        break;
    }
    default: out["hex"] = hex(v.data);
    }
    return out;
}

// Keys with values and keys without subkeys, by full name: the whole tree in a flat, readable
// form.
void walk_key(const win::RegKey& key, const std::string& name, json& out) {
    auto subkeys = win::reg_subkeys(key).value_or({});
    auto values = win::reg_value_names(key).value_or({});
    if (!values.empty() || subkeys.empty()) {
        json shown = json::object();
        for (auto& v : values)
            if (auto data = win::RegQueryValueExW(key, v)) shown[v.empty() ? "(Default)" : v] = show_value(*data);
        out[name] = shown;
    }
    for (auto& sub : subkeys)
        if (auto child = win::RegOpenKeyExW(key, sub, 0, win::KEY_READ)) walk_key(*child, name + "\\" + sub, out);
}

Result<json> files() {
    json out = json::array();
    for (const char* drive : {"C:\\"}) walk(drive, out);
    return out;
}

Result<json> registry() {
    json out = json::object();
    walk_key(win::RegKey{win::RegRoot::local_machine, "", win::KEY_READ, std::nullopt}, "HKEY_LOCAL_MACHINE", out);
    walk_key(win::RegKey{win::RegRoot::users, "", win::KEY_READ, std::nullopt}, "HKEY_USERS", out);
    return out;
}

Result<json> processes() {
    json out = json::array();
    for (auto& p : TRY(win::CreateToolhelp32Snapshot()))
        out.push_back({{"pid", p.pid},
                       {"parent", p.parent_pid},
                       {"image", p.image_path},
                       {"sid", p.sid},
                       {"elevated", p.elevated}});
    return out;
}

// The machine's system time and how far ticks have moved it ahead of the host's clock.
Result<json> time() {
    const win::SYSTEMTIME t = win::GetSystemTime();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return json{{"system_time", stamp}, {"ahead_seconds", machine::time_offset_ms() / 1000}};
}

Result<json> journal() {
    json out = json::array();
    for (auto& line : TRY(machine::read_journal())) out.push_back(line);
    return out;
}

}  // namespace

Result<json> dump(std::string_view part) {
    if (part == "files") return files();
    if (part == "registry") return registry();
    if (part == "services") return win::registered_services();
    if (part == "tasks") return machine::read_store("tasks.json");
    if (part == "restart-list") return machine::read_store("pending.json", json::array());
    if (part == "processes") return processes();
    if (part == "windows") return machine::read_store("windows.json");
    if (part == "display") return win::display_settings_json(win::display_settings());
    if (part == "journal") return journal();
    if (part == "time") return time();
    if (part == "all") {
        json all = json::object();
        for (const char* p : {"files", "registry", "services", "tasks", "restart-list", "processes", "windows",
                              "display", "time", "journal"})
            all[p] = TRY(dump(p));
        return all;
    }
    return Error::msg("unknown part to show: " + std::string(part));
}

}  // namespace ft::ftsim
