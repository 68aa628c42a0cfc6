/*
 * Keeps the simulated machine's registry as a JSON tree in the store "registry.json". Each key is
 * an object holding "name", "values" and "keys", and children are indexed by their folded name.
 * Every public call first turns its handle and subkey into a Location, with the current user
 * mapped to HKU\<sid>. It then applies the rights rules and any injected fault, and reads the tree
 * or changes it through machine::update_store. A handle is also checked against the identity kept
 * for its key's place in "regkeys.json", so a handle to a deleted key fails. Values are stored as
 * a type plus the lowercase hex of their bytes. The Session Manager's PendingFileRenameOperations
 * value is not kept in the tree at all: reads and writes of it go to the restart list in
 * "pending.json".
 */
#include "plat/registry.h"

#include "plat/machine.h"
#include "plat/text.h"
#include "plat/token.h"

#include <algorithm>
#include <random>

namespace ft::win {

using nlohmann::json;

namespace {

// Asking for any of these bits makes open and create require writable(). KEY_READ (0x20019) shares
// none of them, so a read-only open never needs the rights check. KEY_WRITE (0x20006) shares 0x6,
// so it does.
constexpr std::uint32_t WRITE_RIGHTS = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x00010000u /*DELETE*/ |
    0x00040000u /*WRITE_DAC*/ | 0x00080000u /*WRITE_OWNER*/;

// Splits on backslashes and drops empty parts, so "A\\B\" gives {"A","B"} and "" gives no parts.
// The loop runs to i == size so that a last part with no backslash after it is still taken.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        auto j = path.find('\\', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) out.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Where a key is: the store's root ("HKLM" or "HKU") and the components below it, with
// HKEY_CURRENT_USER turned into the caller's hive.
struct Location {
    // The root is "HKLM" or "HKU". HKEY_CURRENT_USER never appears here, because it becomes "HKU"
    // with the caller's SID as the first part.
    std::string root;
    std::vector<std::string> parts;
    // The full key name used as the subject of injected faults, for example
    // "HKEY_USERS\<sid>\Software" for HKCU\Software.
    std::string text() const {
        std::string out = root == "HKLM" ? "HKEY_LOCAL_MACHINE" : "HKEY_USERS";
        for (auto& p : parts) out += "\\" + p;
        return out;
    }
};

// The current user's SID is read when the key is located, so the same HKCU handle resolves to
// whichever identity is current at the time of each call.
Location locate(const RegKey& key, std::string_view subkey) {
    Location loc;
    if (key.root == RegRoot::local_machine) {
        loc.root = "HKLM";
    } else {
        loc.root = "HKU";
        if (key.root == RegRoot::current_user) loc.parts.push_back(current_identity().sid);
    }
    for (auto& p : components(key.path)) loc.parts.push_back(p);
    for (auto& p : components(subkey)) loc.parts.push_back(p);
    return loc;
}

// The caller may change the key: an elevated caller anything, others only their own hive.
bool writable(const Location& loc) {
    const Identity me = current_identity();
    if (me.elevated) return true;
    // Without elevation, HKLM and the HKU root itself (no parts) are never writable.
    if (loc.root != "HKU" || loc.parts.empty()) return false;
    // The first part must match the caller's SID, or the SID with "_Classes" appended, ignoring
    // ASCII case.
    return text::iequals_ascii(loc.parts[0], me.sid) || text::iequals_ascii(loc.parts[0], me.sid + "_Classes");
}

// Walks down from the root, looking up each folded component under "keys". It returns nullptr when
// the root or any component is missing, or when a "keys" member is not an object.
json* find(json& reg, const Location& loc) {
    if (!reg.contains(loc.root)) return nullptr;
    json* node = &reg[loc.root];
    for (auto& p : loc.parts) {
        auto& kids = (*node)["keys"];
        auto k = text::fold_name(p);
        if (!kids.is_object() || !kids.contains(k)) return nullptr;
        node = &kids[k];
    }
    return node;
}

// "name" keeps the case the caller gave, while the parent indexes the new key under the folded
// name.
json new_key(const std::string& name) {
    return json{{"name", name}, {"values", json::object()}, {"keys", json::object()}};
}

// Each key made gets an identity of its own, which its handles keep: a key made again under the
// name of a deleted one is another key. The identities are kept beside the registry (its store
// holds what programs see), by the key's place ("HKLM\<folded path>"); a key without one
// (the machine's first keys) is 0. They change under the registry's lock, before the registry.
constexpr std::string_view ids_store = "regkeys.json";

// A key's entry in the identity store is its root plus its folded parts, so two spellings of a
// path that differ only in case share one identity.
std::string place(const Location& loc) {
    std::string out = loc.root;
    for (auto& p : loc.parts) out += "\\" + text::fold_name(p);
    return out;
}

// Zero is reserved to mean "no identity", so draws are repeated until they are nonzero. The
// generator is per thread and seeded once from random_device.
std::uint64_t new_key_id() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uint64_t id = 0;
    while (id == 0) id = rng();
    return id;
}

json load_ids() {
    auto ids = machine::read_store(ids_store);
    // A missing or malformed store reads as empty, so every key then has identity 0.
    return ids && ids->is_object() ? *ids : json::object();
}

std::uint64_t key_id(const json& ids, const Location& loc) {
    const auto it = ids.find(place(loc));
    // A place with no entry, or with an entry that is not an unsigned number, counts as identity
    // 0.
    return it != ids.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// Forgets the identities of the key at `loc` (unless `below_only`) and of every key below it.
void forget_ids(json& ids, const Location& loc, bool below_only) {
    const std::string at = place(loc);
    for (auto it = ids.begin(); it != ids.end();) {
        // The backslash in the check stops "HKLM\a" from matching "HKLM\ab" as if it were a key
        // below it.
        const bool below = it.key().size() > at.size() && it.key().starts_with(at + "\\");
        if (below || (!below_only && it.key() == at)) it = ids.erase(it);
        else ++it;
    }
}

Status change_ids(const std::function<void(json&)>& fn) {
    return machine::update_store(ids_store, json::object(), [&](json& ids) {
        // The callback always returns true, so any change fn makes to the identities is always
        // written.
        if (!ids.is_object()) ids = json::object();
        fn(ids);
        return true;
    });
}

// The key a handle names, when it is still there. A handle names its key, not its path (ZwDeleteKey's
// remarks: deleting a key makes every handle to it invalid): once its key is deleted it names
// nothing, even when a key of that name has been made since. The predefined roots name their place.
json* find_key(json& reg, const json& ids, const RegKey& key) {
    const Location loc = locate(key, {});
    json* node = find(reg, loc);
    // A root handle has no id, so only its place is checked. A handle holding id 0 still fails
    // once its place has gained a real identity, for instance after the key was deleted and made
    // again.
    if (node && key.id && key_id(ids, loc) != *key.id) return nullptr;
    return node;
}

// Two lowercase digits per byte, so {0x0A, 0xFF} becomes "0aff".
std::string hex(std::span<const std::uint8_t> data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<std::uint8_t> unhex(const std::string& s) {
    std::vector<std::uint8_t> out;
    // Expects the lowercase form written by hex(). A dangling last character is ignored, because
    // pairs are read only while i + 1 < size.
    auto val = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(val(s[i]) * 16 + val(s[i + 1])));
    return out;
}

Result<json> load() { return machine::read_store("registry.json"); }

// The callbacks return false when they changed nothing, and RegCreateKeyExW also returns false
// when its identities were not written.
Status change(const std::function<bool(json&)>& fn) {
    return machine::update_store("registry.json", json::object(), fn);
}

Status injected(std::string_view op, std::string_view call, const Location& loc, std::string_view value = {}) {
    std::string subject = loc.text();
    if (!value.empty()) subject += "\\" + std::string(value);
    // A fault configured for this operation, subject and call makes the call fail with that win32
    // code before anything is read or changed.
    if (auto code = machine::fault_error(op, subject, call)) return Error::win32(call, *code);
    return success();
}

std::vector<std::string> sorted_names(const json& obj) {
    std::vector<std::string> names;
    // Gives each key's stored original-case name, or the object key when it has none. The sort
    // compares folded names so that order ignores case.
    for (auto& [k, v] : obj.items()) names.push_back(v.value("name", k));
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return text::fold_name(a) < text::fold_name(b); });
    return names;
}

// The restart list (pending.json) is what Windows keeps in the value "PendingFileRenameOperations"
// of this key: pairs of "\??\<path>" and the target ("!\??\<path>" for a rename that replaces
// what is there, empty for a delete), read and set as a REG_MULTI_SZ value.
constexpr std::string_view session_manager_key = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr std::string_view pending_value = "PendingFileRenameOperations";
// The "\??\" prefix of a path, its question marks escaped so that no compiler reads a trigraph.
constexpr std::string_view nt_prefix = "\\\?\?\\";

bool is_pending_value(const Location& loc, std::string_view name) {
    // Matches only under HKLM, and only the exact Session Manager key part by part, so a subkey of
    // it or a same-named value elsewhere is an ordinary value.
    if (loc.root != "HKLM" || text::fold_name(name) != text::fold_name(pending_value)) return false;
    const auto parts = components(session_manager_key);
    if (loc.parts.size() != parts.size()) return false;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (text::fold_name(loc.parts[i]) != text::fold_name(parts[i])) return false;
    return true;
}

Result<json> pending_list() {
    auto list = TRY(machine::read_store("pending.json", json::array()));
    // A store that holds something other than an array reads as an empty list, while a read error
    // is passed back to the caller.
    return list.is_array() ? list : json::array();
}

std::vector<std::uint8_t> pending_data(const json& list) {
    std::vector<std::string> items;
    for (const auto& op : list) {
        items.push_back(std::string(nt_prefix) + op.value("from", ""));
        const auto to = op.find("to");
        const bool moves = to != op.end() && to->is_string();
        const std::string mark = op.value("replace", false) ? "!" : "";
        items.push_back(moves ? mark + std::string(nt_prefix) + to->get<std::string>() : "");
    }
    return reg_multi_sz(items);
}

// The pairs of a REG_MULTI_SZ value as restart-list entries; a last path without its target is a
// delete.
json pending_entries(std::span<const std::uint8_t> data) {
    const std::vector<std::string> items = reg_multi_sz_items(data);
    const auto plain = [](std::string_view item) {
        // The "!" is removed before the prefix, because that is the order in which pending_data
        // writes them.
        if (item.starts_with('!')) item.remove_prefix(1);
        if (item.starts_with(nt_prefix)) item.remove_prefix(nt_prefix.size());
        return std::string(item);
    };
    json list = json::array();
    for (std::size_t i = 0; i < items.size(); i += 2) {
        // An empty target and a missing last target both make a delete. "replace" is set only on
        // moves, from the target's leading "!".
        const bool moves = i + 1 < items.size() && !items[i + 1].empty();
        json entry = {{"from", plain(items[i])}, {"to", moves ? json(plain(items[i + 1])) : json(nullptr)}};
        if (moves) entry["replace"] = items[i + 1].starts_with('!');
        list.push_back(std::move(entry));
    }
    return list;
}

Status set_pending_list(json list) {
    // The list is always replaced as a whole, so setting the value drops every entry that was
    // there before.
    machine::before_change();
    return machine::update_store("pending.json", json::array(), [&](json& stored) {
        stored = std::move(list);
        return true;
    });
}

}  // namespace

// Checks run in this order: injected fault, deleted parent (ERROR_KEY_DELETED), missing key
// (ERROR_FILE_NOT_FOUND), then write rights only when write bits were asked for. The options
// argument is ignored.
Result<RegKey> RegOpenKeyExW(const RegKey& parent, std::string_view subkey, std::uint32_t, std::uint32_t access) {
    constexpr std::string_view call = "RegOpenKeyExW";
    auto loc = locate(parent, subkey);
    TRY_STATUS(injected("reg.open", call, loc));
    auto reg = TRY(load());
    const json ids = load_ids();
    if (!find_key(reg, ids, parent)) return Error::win32(call, ERROR_KEY_DELETED);
    if (!find(reg, loc)) return Error::win32(call, ERROR_FILE_NOT_FOUND);
    if ((access & WRITE_RIGHTS) && !writable(loc)) return Error::win32(call, ERROR_ACCESS_DENIED);
    // The handle takes the target's identity at opening time, or 0 if its place has none. Later
    // calls compare that identity with the store.
    RegKey out{parent.root, parent.path, access, key_id(ids, loc)};
    // The subkey's parts are joined again, so "A\\B\" is stored in the path as "A\B".
    for (auto& p : components(subkey)) out.path += (out.path.empty() ? "" : "\\") + p;
    return out;
}

Result<RegCreated> RegCreateKeyExW(const RegKey& parent, std::string_view subkey, std::uint32_t, std::uint32_t access) {
    constexpr std::string_view call = "RegCreateKeyExW";
    auto loc = locate(parent, subkey);
    TRY_STATUS(injected("reg.create", call, loc));
    RegCreated out{{parent.root, parent.path, access, std::nullopt}, false};
    for (auto& p : components(subkey)) out.key.path += (out.key.path.empty() ? "" : "\\") + p;
    {
        auto reg = TRY(load());
        const json ids = load_ids();
        if (!find_key(reg, ids, parent)) return Error::win32(call, ERROR_KEY_DELETED);
        // An existing key is opened, not created, so only the requested write bits are checked and
        // out.created stays false.
        if (find(reg, loc)) {
            if ((access & WRITE_RIGHTS) && !writable(loc)) return Error::win32(call, ERROR_ACCESS_DENIED);
            out.key.id = key_id(ids, loc);
            return out;
        }
    }
    // Making a key needs both a writable place and KEY_CREATE_SUB_KEY on the parent handle,
    // whatever access the new key asks for.
    if (!writable(loc) || !(parent.access & KEY_CREATE_SUB_KEY)) return Error::win32(call, ERROR_ACCESS_DENIED);
    if (loc.root == "HKU" && loc.parts.size() >= 1) {
        // Hives are loaded, not created.
        auto reg = TRY(load());
        Location hive{loc.root, {loc.parts[0]}};
        if (!find(reg, hive)) return Error::win32(call, ERROR_ACCESS_DENIED);
    }
    machine::before_change();
    Status named;
    TRY_STATUS(change([&](json& reg) {
        if (!reg.contains(loc.root)) reg[loc.root] = new_key(loc.root);
        json* node = &reg[loc.root];
        std::vector<Location> made;
        Location at{loc.root, {}};
        // Every missing component on the way is made, not just the last one, and each made key is
        // noted so that it gets an identity.
        for (auto& p : loc.parts) {
            auto& kids = (*node)["keys"];
            auto k = text::fold_name(p);
            at.parts.push_back(p);
            if (!kids.contains(k)) {
                kids[k] = new_key(p);
                made.push_back(at);
                out.created = true;
            }
            node = &kids[k];
        }
        named = change_ids([&](json& ids) {
            for (const auto& m : made) {
                // Any identities left under a made key's place belong to deleted keys, so they are
                // dropped before the new key's own identity is set.
                forget_ids(ids, m, true);
                ids[place(m)] = new_key_id();
            }
            out.key.id = key_id(ids, loc);
        });
        // The tree is written only when a key was made and its identities were saved. If another
        // caller made the key in between, nothing is written, and out.key.id still comes from the
        // stored identity.
        return out.created && named.ok();
    }));
    // This surfaces a failure to write the identities even when the registry update itself
    // reported success.
    TRY_STATUS(std::move(named));
    return out;
}

Result<RegValue> RegQueryValueExW(const RegKey& key, std::string_view name) {
    constexpr std::string_view call = "RegQueryValueExW";
    // The access check comes before the deleted-key check, so a handle without KEY_QUERY_VALUE
    // gets ERROR_ACCESS_DENIED even if its key is gone.
    if (!(key.access & KEY_QUERY_VALUE)) return Error::win32(call, ERROR_ACCESS_DENIED);
    auto loc = locate(key, {});
    auto reg = TRY(load());
    json* node = find_key(reg, load_ids(), key);
    if (!node) return Error::win32(call, ERROR_KEY_DELETED);
    if (is_pending_value(loc, name)) {
        const auto list = TRY(pending_list());
        // Windows removes the value once the restart has carried the list out.
        if (list.empty()) return Error::win32(call, ERROR_FILE_NOT_FOUND);
        return RegValue{REG_MULTI_SZ, pending_data(list)};
    }
    auto& values = (*node)["values"];
    auto k = text::fold_name(name);
    if (!values.contains(k)) return Error::win32(call, ERROR_FILE_NOT_FOUND);
    RegValue v;
    // A value with no stored type reads as REG_NONE, and one with no data reads as empty.
    v.type = values[k].value("type", REG_NONE);
    v.data = unhex(values[k].value("data", ""));
    return v;
}

Status RegSetValueExW(const RegKey& key, std::string_view name, std::uint32_t type,
                      std::span<const std::uint8_t> data) {
    constexpr std::string_view call = "RegSetValueExW";
    auto loc = locate(key, {});
    // The rights checks come before the injected fault, so a refused caller never reaches the
    // fault.
    if (!(key.access & KEY_SET_VALUE) || !writable(loc)) return Error::win32(call, ERROR_ACCESS_DENIED);
    TRY_STATUS(injected("reg.set", call, loc, name));
    if (is_pending_value(loc, name)) {
        // The restart list is taken only as REG_MULTI_SZ data, and its pairs replace the whole
        // list.
        if (type != REG_MULTI_SZ) return Error::win32(call, ERROR_INVALID_PARAMETER);
        return set_pending_list(pending_entries(data));
    }
    machine::before_change();
    bool gone = false;
    TRY_STATUS(change([&](json& reg) {
        // The identity is checked again inside the locked update, so a key deleted since the
        // handle was made is caught. Returning false then leaves the store unwritten.
        json* node = find_key(reg, load_ids(), key);
        if (!node) {
            gone = true;
            return false;
        }
        (*node)["values"][text::fold_name(name)] = {{"name", name}, {"type", type}, {"data", hex(data)}};
        return true;
    }));
    if (gone) return Error::win32(call, ERROR_KEY_DELETED);
    return success();
}

Status RegDeleteValueW(const RegKey& key, std::string_view name) {
    constexpr std::string_view call = "RegDeleteValueW";
    auto loc = locate(key, {});
    if (!(key.access & KEY_SET_VALUE) || !writable(loc)) return Error::win32(call, ERROR_ACCESS_DENIED);
    TRY_STATUS(injected("reg.delete_value", call, loc, name));
    if (is_pending_value(loc, name)) {
        // When the list is already empty the value does not exist, so deleting it reports
        // ERROR_FILE_NOT_FOUND as it would for any missing value.
        if (TRY(pending_list()).empty()) return Error::win32(call, ERROR_FILE_NOT_FOUND);
        return set_pending_list(json::array());
    }
    bool found = false, gone = false;
    machine::before_change();
    TRY_STATUS(change([&](json& reg) {
        json* node = find_key(reg, load_ids(), key);
        gone = !node;
        if (!node) return false;
        found = (*node)["values"].erase(text::fold_name(name)) > 0;
        return found;
    }));
    if (gone) return Error::win32(call, ERROR_KEY_DELETED);
    if (!found) return Error::win32(call, ERROR_FILE_NOT_FOUND);
    return success();
}

// No access bits of the handle are checked here, only writable(). A missing key is reported before
// a refused one.
Status RegDeleteTreeW(const RegKey& key, std::string_view subkey) {
    constexpr std::string_view call = "RegDeleteTreeW";
    auto loc = locate(key, subkey);
    {
        auto reg = TRY(load());
        if (!find_key(reg, load_ids(), key)) return Error::win32(call, ERROR_KEY_DELETED);
        if (!find(reg, loc)) return Error::win32(call, ERROR_FILE_NOT_FOUND);
    }
    if (!writable(loc)) return Error::win32(call, ERROR_ACCESS_DENIED);
    // A root or a loaded hive cannot be deleted, only emptied.
    const bool whole = !components(subkey).empty() && !(loc.root == "HKU" && loc.parts.size() == 1);
    if (!components(subkey).empty() && !whole) return Error::win32(call, ERROR_ACCESS_DENIED);
    TRY_STATUS(injected("reg.delete_tree", call, loc));
    machine::before_change();
    Status forgotten;
    TRY_STATUS(change([&](json& reg) {
        // Handles of the keys that go name nothing from now on.
        forgotten = change_ids([&](json& ids) { forget_ids(ids, loc, !whole); });
        if (!forgotten.ok()) return false;
        if (whole) {
            Location parent = loc;
            // parts cannot be empty here, because whole requires the subkey to have at least one
            // component.
            std::string last = parent.parts.back();
            parent.parts.pop_back();
            json* p = find(reg, parent);
            if (!p) return false;
            (*p)["keys"].erase(text::fold_name(last));
        } else {
            json* node = find(reg, loc);
            if (!node) return false;
            (*node)["values"] = json::object();
            (*node)["keys"] = json::object();
        }
        return true;
    }));
    // This is the outcome of the identity write, which is success whenever the tree was changed.
    return forgotten;
}

Result<std::string> RegEnumKeyExW(const RegKey& key, std::uint32_t index) {
    constexpr std::string_view call = "RegEnumKeyExW";
    // The whole sorted list is rebuilt on each call, so indexes stay stable only while no subkeys
    // are made or deleted between calls.
    auto names = TRY(reg_subkeys(key));
    if (index >= names.size()) return Error::win32(call, ERROR_NO_MORE_ITEMS);
    return names[index];
}

Result<std::vector<std::string>> reg_subkeys(const RegKey& key) {
    constexpr std::string_view call = "RegEnumKeyExW";
    if (!(key.access & KEY_ENUMERATE_SUB_KEYS)) return Error::win32(call, ERROR_ACCESS_DENIED);
    auto reg = TRY(load());
    json* node = find_key(reg, load_ids(), key);
    if (!node) return Error::win32(call, ERROR_KEY_DELETED);
    return sorted_names((*node)["keys"]);
}

Result<std::vector<std::string>> reg_value_names(const RegKey& key) {
    constexpr std::string_view call = "RegEnumValueW";
    if (!(key.access & KEY_QUERY_VALUE)) return Error::win32(call, ERROR_ACCESS_DENIED);
    auto reg = TRY(load());
    const auto loc = locate(key, {});
    json* node = find_key(reg, load_ids(), key);
    if (!node) return Error::win32(call, ERROR_KEY_DELETED);
    auto names = sorted_names((*node)["values"]);
    // The restart-list value is listed only while the list has entries, and the names are sorted
    // again so it falls into folded-name order.
    if (is_pending_value(loc, pending_value) && !TRY(pending_list()).empty()) {
        names.emplace_back(pending_value);
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return text::fold_name(a) < text::fold_name(b); });
    }
    return names;
}

Status RegCloseKey(RegKey& key) {
    // The handle becomes a default RegKey, that is HKLM with KEY_READ and no identity.
    key = RegKey{};
    return success();
}

std::vector<std::uint8_t> reg_sz(std::string_view text) { return text::to_utf16le(text::to_wide(text)); }

std::string reg_sz_text(std::span<const std::uint8_t> data) {
    std::u16string w = text::from_utf16le(data);
    while (!w.empty() && w.back() == u'\0') w.pop_back();
    return text::from_wide(w);
}

std::vector<std::uint8_t> reg_dword(std::uint32_t value) {
    // Little-endian, so 0x12345678 becomes the bytes 78 56 34 12.
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::vector<std::uint8_t> reg_qword(std::uint64_t value) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

std::optional<std::uint32_t> reg_dword_value(std::span<const std::uint8_t> data) {
    // Only data of exactly four bytes counts as a DWORD. The top byte is widened before its shift
    // of 24 so that the shift does not reach the sign bit of an int.
    if (data.size() != 4) return std::nullopt;
    return static_cast<std::uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                      (static_cast<std::uint32_t>(data[3]) << 24));
}

std::vector<std::uint8_t> reg_multi_sz(const std::vector<std::string>& items) {
    std::u16string w;
    for (auto& item : items) w += text::to_wide(item);  // each with its 0
    // After the items, each ending in its own 0, this extra 0 closes the list, so {"a","b"}
    // becomes a\0b\0\0.
    w += u'\0';
    return text::to_utf16le(w);
}

std::vector<std::string> reg_multi_sz_items(std::span<const std::uint8_t> data) {
    std::u16string w = text::from_utf16le(data);
    // Only one 0 is removed from a closing double 0. The split that follows then keeps empty items
    // inside the list, so a\0\0b\0\0 gives "a", "" and "b".
    if (w.size() >= 2 && w[w.size() - 1] == 0 && w[w.size() - 2] == 0) w.pop_back();  // the list's end
    std::vector<std::string> items;
    for (std::size_t at = 0; at < w.size();) {
        std::size_t end = w.find(u'\0', at);
        if (end == std::u16string::npos) end = w.size();
        // The lossy conversion keeps odd data such as unpaired surrogates from failing the whole
        // list.
        items.push_back(text::from_wide_lossy(std::u16string_view(w).substr(at, end - at)));
        at = end + 1;
    }
    return items;
}

}  // namespace ft::win
