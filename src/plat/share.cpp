#include "plat/share.h"

#include "plat/fs.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/security.h"

#include <algorithm>
#include <random>
#include <unistd.h>

namespace ft::plat_internal::share {
namespace {

using nlohmann::json;

// The specific rights a mask stands for, its generic rights mapped as a file's.
std::uint32_t mapped(std::uint32_t a) {
    std::uint32_t out = a & ~(win::GENERIC_READ | win::GENERIC_WRITE | win::GENERIC_EXECUTE | win::GENERIC_ALL);
    if (a & win::GENERIC_READ) out |= win::FILE_GENERIC_READ;
    if (a & win::GENERIC_WRITE) out |= win::FILE_GENERIC_WRITE;
    if (a & win::GENERIC_EXECUTE) out |= win::FILE_GENERIC_EXECUTE;
    if (a & win::GENERIC_ALL) out |= win::FILE_ALL_ACCESS;
    return out;
}
// Execute counts as read for sharing.
bool reads(std::uint32_t a) { return mapped(a) & (win::FILE_READ_DATA | win::FILE_EXECUTE); }
bool writes(std::uint32_t a) { return mapped(a) & (win::FILE_WRITE_DATA | win::FILE_APPEND_DATA); }
bool deletes(std::uint32_t a) { return mapped(a) & win::DELETE; }
// An open with none of these rights (only the list, attributes or synchronize, say) neither meets
// nor causes a sharing violation.
bool takes_part(std::uint32_t a) { return reads(a) || writes(a) || deletes(a); }

bool live(const json& e) { return process_alive(e.value("pid", 0u), e.value("start", std::uint64_t{0})); }

bool same(const json& e, const FileKey& k) {
    return e.value("dev", std::uint64_t{0}) == k.dev && e.value("ino", std::uint64_t{0}) == k.ino;
}

std::string new_id() {
    static thread_local std::mt19937_64 rng{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    return std::to_string(rng());
}

// Reads the table, dropping the entries of ended processes.
json live_entries() {
    auto t = machine::read_store("shares.json", json::array());
    json out = json::array();
    if (!t || !t->is_array()) return out;
    for (auto& e : *t)
        if (live(e)) out.push_back(e);
    return out;
}

}  // namespace

bool share_conflict(std::uint32_t ea, std::uint32_t es, std::uint32_t access, std::uint32_t share_mode) {
    if (!takes_part(access) || !takes_part(ea)) return false;
    return (reads(access) && !(es & win::FILE_SHARE_READ)) || (writes(access) && !(es & win::FILE_SHARE_WRITE)) ||
        (deletes(access) && !(es & win::FILE_SHARE_DELETE)) || (reads(ea) && !(share_mode & win::FILE_SHARE_READ)) ||
        (writes(ea) && !(share_mode & win::FILE_SHARE_WRITE)) ||
        (deletes(ea) && !(share_mode & win::FILE_SHARE_DELETE));
}

Result<std::string> open(const FileKey& key, const std::string& host, std::uint32_t access, std::uint32_t share_mode) {
    std::string id = new_id();
    bool conflict = false;
    const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
    TRY_STATUS(machine::update_store("shares.json", json::array(), [&](json& t) {
        if (!t.is_array()) t = json::array();
        json kept = json::array();
        for (auto& e : t)
            if (live(e)) kept.push_back(e);
        for (auto& e : kept) {
            if (!same(e, key)) continue;
            if (e.value("kind", "") == "image") {
                if (writes(access)) conflict = true;
                continue;
            }
            if (share_conflict(e.value("access", 0u), e.value("share", 0u), access, share_mode)) conflict = true;
        }
        if (!conflict) {
            kept.push_back({{"id", id},
                            {"kind", "handle"},
                            {"pid", self},
                            {"start", process_start_ticks(self)},
                            {"dev", key.dev},
                            {"ino", key.ino},
                            {"path", host},
                            {"access", access},
                            {"share", share_mode}});
        }
        t = std::move(kept);
        return true;
    }));
    if (conflict) return Error::win32("CreateFileW", win::ERROR_SHARING_VIOLATION);
    return id;
}

void close(const std::string& id) {
    if (id.empty()) return;
    (void)machine::update_store("shares.json", json::array(), [&](json& t) {
        if (!t.is_array()) return false;
        json kept = json::array();
        for (auto& e : t)
            if (e.value("id", "") != id && live(e)) kept.push_back(e);
        t = std::move(kept);
        return true;
    });
}

void add_image(const FileKey& key, const std::string& host, std::uint32_t pid, std::uint64_t start_ticks) {
    (void)machine::update_store("shares.json", json::array(), [&](json& t) {
        if (!t.is_array()) t = json::array();
        t.push_back({{"id", new_id()},
                     {"kind", "image"},
                     {"pid", pid},
                     {"start", start_ticks},
                     {"dev", key.dev},
                     {"ino", key.ino},
                     {"path", host},
                     {"access", 0},
                     {"share", 0}});
        return true;
    });
}

std::optional<std::uint32_t> forbids(const FileKey& key, Use use, const std::string& except) {
    std::optional<std::uint32_t> out;
    for (auto& e : live_entries()) {
        if (!same(e, key) || (!except.empty() && e.value("id", "") == except)) continue;
        if (e.value("kind", "") == "image") {
            // A running program's image may be renamed, but not deleted, replaced or written.
            if (use == Use::delete_file || use == Use::replace_target) return win::ERROR_ACCESS_DENIED;
            if (use == Use::write) out = win::ERROR_SHARING_VIOLATION;
            continue;
        }
        std::uint32_t es = e.value("share", 0u);
        // Deleting, renaming and writing open the file for delete or write access: an open that
        // reads, writes or deletes nothing does not stand in their way.
        if (use != Use::replace_target && !takes_part(e.value("access", 0u))) continue;
        if (use == Use::write ? !(es & win::FILE_SHARE_WRITE) : !(es & win::FILE_SHARE_DELETE))
            out = win::ERROR_SHARING_VIOLATION;
    }
    return out;
}

std::optional<std::uint32_t> folder_in_use(const std::string& host_folder, const std::string& except) {
    std::string prefix = host_folder + "/";
    for (auto& e : live_entries()) {
        if (!except.empty() && e.value("id", "") == except) continue;
        // Any open handle below a folder pins it, whatever its sharing; a running program's image
        // (and a loaded library's) is no open handle, so the folders above it may be renamed.
        if (e.value("kind", "") == "image") continue;
        if (e.value("path", "").rfind(prefix, 0) == 0) return win::ERROR_ACCESS_DENIED;
    }
    return std::nullopt;
}

std::vector<Holder> holders(const FileKey& key) {
    std::vector<Holder> out;
    for (auto& e : live_entries()) {
        if (!same(e, key)) continue;
        const Holder h{e.value("pid", 0u), e.value("start", std::uint64_t{0})};
        const bool known = std::any_of(out.begin(), out.end(), [&](const Holder& o) { return o.pid == h.pid; });
        if (!known) out.push_back(h);
    }
    return out;
}

void renamed(const std::string& old_host, const std::string& new_host) {
    (void)machine::update_store("shares.json", json::array(), [&](json& t) {
        if (!t.is_array()) return false;
        bool changed = false;
        for (auto& e : t) {
            std::string p = e.value("path", "");
            if (p == old_host) {
                e["path"] = new_host;
                changed = true;
            } else if (p.rfind(old_host + "/", 0) == 0) {
                e["path"] = new_host + p.substr(old_host.size());
                changed = true;
            }
        }
        return changed;
    });
}

void clear() {
    (void)machine::update_store("shares.json", json::array(), [](json& t) {
        t = json::array();
        return true;
    });
}

}  // namespace ft::plat_internal::share
