#include "plat/share.h"

#include "plat/fs.h"
#include "plat/fs_state.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/security.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace ft::plat_internal::share {
namespace {

using nlohmann::json;

using access::map_generic;

// Execute counts as read for sharing.
bool reads(std::uint32_t a) { return map_generic(a) & (win::FILE_READ_DATA | win::FILE_EXECUTE); }
bool writes(std::uint32_t a) { return map_generic(a) & (win::FILE_WRITE_DATA | win::FILE_APPEND_DATA); }
bool deletes(std::uint32_t a) { return map_generic(a) & win::DELETE; }
// An open with none of these rights (only the list, attributes or synchronize, say) neither meets
// nor causes a sharing violation.
bool takes_part(std::uint32_t a) { return reads(a) || writes(a) || deletes(a); }

// A name deleted while others had its object open: it stays, delete-pending, until the last of
// their handles is gone. It is no handle of its own and belongs to no process.
bool is_pending(const json& e) { return e.value("kind", "") == "pending"; }

bool same(const json& e, const FileKey& k) {
    return e.value("dev", std::uint64_t{0}) == k.dev && e.value("ino", std::uint64_t{0}) == k.ino;
}

std::string new_id() {
    static thread_local std::mt19937_64 rng{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    return std::to_string(rng());
}

// Whether an entry other than the pending mark itself (a handle or an image) names the key.
bool opened(const json& t, const json& mark) {
    const FileKey key{mark.value("dev", std::uint64_t{0}), mark.value("ino", std::uint64_t{0})};
    return std::any_of(t.begin(), t.end(), [&](const json& e) { return !is_pending(e) && same(e, key); });
}

// Removes the name a pending mark keeps, when it still names that object; true when the object
// went with it (a file with other names stays, and so does a folder that is no longer empty:
// MS-FSA 2.1.5.5 then skips the delete).
bool delete_pending_name(const json& mark) {
    const std::string path = mark.value("path", "");
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
    if (static_cast<std::uint64_t>(st.st_dev) != mark.value("dev", std::uint64_t{0}) ||
        static_cast<std::uint64_t>(st.st_ino) != mark.value("ino", std::uint64_t{0}))
        return false;
    if (S_ISDIR(st.st_mode)) return ::rmdir(path.c_str()) == 0;
    return ::unlink(path.c_str()) == 0 && st.st_nlink <= 1;
}

// The table's entries whose processes still run. A process holds many entries (its handles, its
// image, the libraries it loaded): each is asked after once.
json live_only(json t) {
    std::map<std::pair<std::uint32_t, std::uint64_t>, bool> seen;
    json kept = json::array();
    for (auto& e : t) {
        if (!is_pending(e)) {
            const std::pair key{e.value("pid", 0u), e.value("start", std::uint64_t{0})};
            auto it = seen.find(key);
            if (it == seen.end()) it = seen.emplace(key, process_alive(key.first, key.second)).first;
            if (!it->second) continue;
        }
        kept.push_back(std::move(e));
    }
    return kept;
}

// Completes each pending delete whose object no handle holds any longer (its last holder closed
// it or ended without closing it); the objects deleted are added to `gone`. True when the table
// changed.
bool complete_pending(json& t, std::vector<FileKey>& gone) {
    if (std::none_of(t.begin(), t.end(), [](const json& e) { return is_pending(e); })) return false;
    json out = json::array();
    for (auto& e : t) {
        if (is_pending(e) && !opened(t, e)) {
            if (delete_pending_name(e))
                gone.push_back({e.value("dev", std::uint64_t{0}), e.value("ino", std::uint64_t{0})});
            continue;
        }
        out.push_back(e);
    }
    const bool changed = out.size() != t.size();
    t = std::move(out);
    return changed;
}

// Drops the entries of ended processes, then completes the pending deletes they leave unheld.
bool settle(json& t, std::vector<FileKey>& gone) {
    if (!t.is_array()) t = json::array();
    const std::size_t before = t.size();
    t = live_only(std::move(t));
    const bool dropped = t.size() != before;
    return complete_pending(t, gone) || dropped;
}

// The access lists of objects deleted by a settled table go too (after the table's lock is let go).
void forget(const std::vector<FileKey>& gone) {
    for (const auto& k : gone) access::removed(k.dev, k.ino);
}

Status update(const std::function<bool(json&)>& change) {
    std::vector<FileKey> gone;
    Status s = machine::update_store("shares.json", json::array(), [&](json& t) {
        // Settled before the change (so it sees only live entries); after it only the pending
        // deletes are looked at again (a handle it removed may have been one's last), since what
        // it added belongs to running processes (this one, or a program it just started).
        bool changed = settle(t, gone);
        changed = change(t) || changed;
        return complete_pending(t, gone) || changed;
    });
    forget(gone);
    return s;
}

// Reads the table, dropping the entries of ended processes; a pending delete left behind by
// them is completed first.
json live_entries() {
    auto t = machine::read_store("shares.json", json::array());
    if (!t || !t->is_array()) return json::array();
    json out = live_only(std::move(*t));
    const bool stale =
        std::any_of(out.begin(), out.end(), [&](const json& e) { return is_pending(e) && !opened(out, e); });
    if (!stale) return out;
    json settled = json::array();
    (void)update([&](json& now) {
        settled = now;
        return false;
    });
    return settled;
}

// Whether a name of the object is delete-pending: marked so, or a handle of it opened through
// that name (other than `except`) has its disposition set. A delete marks one name of a file, not
// the file (MS-FSA 2.1.5.15.3 and 2.1.5.5 set Open.Link.IsDeleted): its other hard-linked names
// are not pending. With no `name`, any of its names.
bool delete_pending(const json& t, const FileKey& key, const std::string& except = {}, const std::string& name = {}) {
    return std::any_of(t.begin(), t.end(), [&](const json& e) {
        if (!same(e, key) || (!name.empty() && e.value("path", "") != name)) return false;
        return is_pending(e) || (e.value("dispose", false) && (except.empty() || e.value("id", "") != except));
    });
}

}  // namespace

bool share_conflict(std::uint32_t ea, std::uint32_t es, std::uint32_t access, std::uint32_t share_mode) {
    if (!takes_part(access) || !takes_part(ea)) return false;
    return (reads(access) && !(es & win::FILE_SHARE_READ)) || (writes(access) && !(es & win::FILE_SHARE_WRITE)) ||
        (deletes(access) && !(es & win::FILE_SHARE_DELETE)) || (reads(ea) && !(share_mode & win::FILE_SHARE_READ)) ||
        (writes(ea) && !(share_mode & win::FILE_SHARE_WRITE)) ||
        (deletes(ea) && !(share_mode & win::FILE_SHARE_DELETE));
}

namespace {

// Whether an open asking `access` with sharing `share_mode` meets a sharing violation with what
// the table holds of the object.
bool conflicts(const json& t, const FileKey& key, std::uint32_t access, std::uint32_t share_mode) {
    for (const auto& e : t) {
        if (!same(e, key)) continue;
        if (e.value("kind", "") == "image") {
            if (writes(access)) return true;
            continue;
        }
        if (share_conflict(e.value("access", 0u), e.value("share", 0u), access, share_mode)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::uint32_t> would_refuse(const FileKey& key, std::uint32_t access, std::uint32_t share_mode) {
    const json t = live_entries();
    if (delete_pending(t, key)) return win::ERROR_ACCESS_DENIED;
    if (conflicts(t, key, access, share_mode)) return win::ERROR_SHARING_VIOLATION;
    return std::nullopt;
}

Result<std::string> open(const FileKey& key, const std::string& host, std::uint32_t access, std::uint32_t share_mode) {
    std::string id = new_id();
    bool conflict = false, pending = false;
    const std::uint32_t self = own_pid();
    TRY_STATUS(update([&](json& kept) {
        // A name that is delete-pending opens for no one (STATUS_DELETE_PENDING).
        pending = delete_pending(kept, key, {}, host);
        if (pending) return false;
        conflict = conflicts(kept, key, access, share_mode);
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
        return !conflict;
    }));
    if (pending) return Error::win32("CreateFileW", win::ERROR_ACCESS_DENIED);
    if (conflict) return Error::win32("CreateFileW", win::ERROR_SHARING_VIOLATION);
    return id;
}

void close(const std::string& id) {
    if (id.empty()) return;
    // The last handle of a delete-pending object takes its name with it.
    (void)update([&](json& t) {
        json kept = json::array();
        for (auto& e : t)
            if (e.value("id", "") != id) kept.push_back(e);
        const bool changed = kept.size() != t.size();
        t = std::move(kept);
        return changed;
    });
}

void add_image(const FileKey& key, const std::string& host, std::uint32_t pid, std::uint64_t start_ticks) {
    (void)update([&](json& t) {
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

std::optional<std::uint32_t> forbids(const FileKey& key, Use use, const std::string& except, const std::string& name) {
    std::optional<std::uint32_t> out;
    for (auto& e : live_entries()) {
        if (!same(e, key) || (!except.empty() && e.value("id", "") == except)) continue;
        // A delete-pending name opens for nothing (MS-FSA 2.1.5.1.2: STATUS_DELETE_PENDING); another
        // name of the file is no open of its own.
        const bool this_name = name.empty() || e.value("path", "") == name;
        if (this_name && (is_pending(e) || e.value("dispose", false))) return win::ERROR_ACCESS_DENIED;
        if (is_pending(e)) continue;
        if (e.value("kind", "") == "image") {
            // A running program's image may be renamed, but not deleted, replaced or written.
            if (use == Use::delete_file || use == Use::replace_target) return win::ERROR_ACCESS_DENIED;
            if (use == Use::write) out = win::ERROR_SHARING_VIOLATION;
            continue;
        }
        // A rename does not replace a file that is open at all, whatever the open shares
        // (MS-FSCC 2.4.42: the target file was open and ReplaceIfExists is nonzero).
        if (use == Use::replace_target) {
            out = win::ERROR_ACCESS_DENIED;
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
        if (is_pending(e) || (!except.empty() && e.value("id", "") == except)) continue;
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
        if (is_pending(e) || !same(e, key)) continue;
        const Holder h{e.value("pid", 0u), e.value("start", std::uint64_t{0})};
        const bool known = std::any_of(out.begin(), out.end(), [&](const Holder& o) { return o.pid == h.pid; });
        if (!known) out.push_back(h);
    }
    return out;
}

Status same_object(const FileKey& from, const std::function<Result<FileKey>()>& change) {
    Status result;
    TRY_STATUS(update([&](json& t) {
        auto now = change();
        if (!now) {
            result = std::move(now).error();
            return false;
        }
        bool changed = false;
        for (auto& e : t) {
            if (!same(e, from)) continue;
            e["dev"] = now->dev;
            e["ino"] = now->ino;
            changed = true;
        }
        return changed;
    }));
    return result;
}

std::optional<Named> entry_of(const std::string& id) {
    if (id.empty()) return std::nullopt;
    for (const auto& e : live_entries())
        if (e.value("id", "") == id)
            return Named{{e.value("dev", std::uint64_t{0}), e.value("ino", std::uint64_t{0})}, e.value("path", "")};
    return std::nullopt;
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

Result<bool> delete_name(std::string_view call, const FileKey& key, const std::string& host, bool at_once,
                         const std::string& except, const std::function<int()>& remove, bool closing) {
    bool pending = false, gone = false;
    int error = 0;
    TRY_STATUS(update([&](json& t) {
        pending = delete_pending(t, key, except, host);
        if (pending) return false;
        const bool others = std::any_of(t.begin(), t.end(), [&](const json& e) {
            return same(e, key) && (except.empty() || e.value("id", "") != except);
        });
        if (others && !at_once) {
            t.push_back({{"id", new_id()}, {"kind", "pending"}, {"dev", key.dev}, {"ino", key.ino}, {"path", host}});
            return true;
        }
        error = remove();
        gone = error == 0;
        return false;
    }));
    // A close whose delete finds the name waiting already completes (MS-FSA 2.1.5.5): the name
    // goes with the last close, as that delete asked.
    if (pending && closing) return false;
    if (pending) return Error::win32(call, win::ERROR_ACCESS_DENIED);
    if (error != 0) return errno_error(call, error);
    return gone;
}

void dispose(const std::string& id, bool delete_pending_now) {
    if (id.empty()) return;
    (void)update([&](json& t) {
        bool changed = false;
        for (auto& e : t)
            if (e.value("id", "") == id && e.value("dispose", false) != delete_pending_now) {
                e["dispose"] = delete_pending_now;
                changed = true;
            }
        return changed;
    });
}

bool pending(const FileKey& key, const std::string& name) { return delete_pending(live_entries(), key, {}, name); }

void settle_now() { (void)live_entries(); }

void clear() {
    // Every program ended: the delete-pending names go with their last handles.
    (void)update([](json& t) {
        json kept = json::array();
        for (auto& e : t)
            if (is_pending(e)) kept.push_back(e);
        t = std::move(kept);
        return true;
    });
}

}  // namespace ft::plat_internal::share
