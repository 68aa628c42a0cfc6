#include "setup/lock_release.h"

#include "core/config/load.h"
#include "core/config/store.h"
#include "core/config/unicode.h"
#include "core/config/validate.h"
#include "plat/errors.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/text.h"
#include "setup/engine.h"
#include "setup/held_file.h"
#include "setup/install_folder.h"
#include "setup/json_depth.h"
#include "setup/log.h"
#include "setup/secure_folder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <span>

namespace ft::lock_release {
namespace {

using nlohmann::json;

// The reader of locks.json as one pass over the parser's events: each array or object opened
// gets a frame that knows what it holds (the State, the list of locks, one Entry, or a value
// that is ignored), so a wrong type, a missing or repeated key and a wrong element count end the
// read at once with the reason.
class Reader final : public json::json_sax_t {
public:
    enum class Start { state, locks };
    explicit Reader(Start start) : start_(start) {}

    std::vector<Entry> entries;
    std::string error;

    bool null() override { return scalar(Kind::other); }
    bool boolean(bool value) override {
        flag_ = value;
        return scalar(Kind::boolean);
    }
    bool number_integer(number_integer_t) override { return scalar(Kind::other); }
    bool number_unsigned(number_unsigned_t) override { return scalar(Kind::other); }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::other); }
    bool string(string_t& value) override {
        text_ = std::move(value);
        return scalar(Kind::string);
    }
    bool binary(binary_t&) override { return scalar(Kind::other); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool key(string_t& key) override {
        Frame& f = frames_.back();
        if (f.role == Role::state_object || f.role == Role::entry_object) {
            if (std::find(f.keys.begin(), f.keys.end(), key) != f.keys.end())
                return fail("duplicate field `" + key + "`");
            f.keys.push_back(key);
        }
        f.key = std::move(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        if (error.empty()) error = e.what();
        return false;
    }

private:
    enum class Kind { boolean, string, other, object, array };
    enum class Role { state_object, state_array, locks, entry_object, entry_array, ignored };
    struct Frame {
        Role role;
        std::vector<std::string> keys;  // of a record
        std::string key;  // the key whose value comes next
        std::size_t count = 0;  // elements of an array so far
        Entry entry;
    };

    bool fail(std::string why) {
        error = std::move(why);
        return false;
    }

    static std::string_view kind_name(Kind kind) {
        switch (kind) {
        case Kind::boolean: return "boolean";
        case Kind::string: return "string";
        case Kind::object: return "map";
        case Kind::array: return "sequence";
        default: return "value";
        }
    }
    bool wrong(Kind kind, std::string_view expected) {
        return fail("invalid type: " + std::string(kind_name(kind)) + ", expected " + std::string(expected));
    }

    // Where a value of `kind` lands: the role of the frame it opens (for an array or object), or
    // nothing after the value was taken or refused (`ok`).
    std::optional<Role> place(Kind kind, bool& ok) {
        ok = true;
        const bool container = kind == Kind::object || kind == Kind::array;
        if (frames_.empty()) {
            if (root_done_) return ok = fail("trailing characters"), std::nullopt;
            if (start_ == Start::locks) {
                if (kind == Kind::array) return Role::locks;
                return ok = wrong(kind, "a sequence"), std::nullopt;
            }
            if (kind == Kind::object) return Role::state_object;
            if (kind == Kind::array) return Role::state_array;
            return ok = wrong(kind, state_expecting), std::nullopt;
        }
        Frame& f = frames_.back();
        switch (f.role) {
        case Role::state_object:
            if (f.key == "locks") {
                if (kind == Kind::array) return Role::locks;
                return ok = wrong(kind, "a sequence"), std::nullopt;
            }
            break;
        case Role::state_array:
            if (f.count++ == 0) {
                if (kind == Kind::array) return Role::locks;
                return ok = wrong(kind, "a sequence"), std::nullopt;
            }
            return ok = fail("invalid length " + std::to_string(f.count) + ", expected struct State with 1 element"),
                   std::nullopt;
        case Role::locks:
            if (kind == Kind::object) return Role::entry_object;
            if (kind == Kind::array) return Role::entry_array;
            return ok = wrong(kind, entry_expecting), std::nullopt;
        case Role::entry_object:
            if (f.key == "path" || f.key == "id" || f.key == "done") {
                ok = take(f, f.key == "path" ? 0 : f.key == "id" ? 1 : 2, kind);
                return std::nullopt;
            }
            break;
        case Role::entry_array:
            if (f.count >= 3)
                return ok = fail("invalid length " + std::to_string(f.count + 1) + ", expected " +
                                 std::string(entry_seq_error)),
                       std::nullopt;
            ok = take(f, f.count++, kind);
            return std::nullopt;
        case Role::ignored: break;
        }
        if (container) return Role::ignored;
        return std::nullopt;
    }

    // Field `field` (0 path, 1 id, 2 done) of the entry being read.
    bool take(Frame& f, std::size_t field, Kind kind) {
        if (field < 2) {
            if (kind != Kind::string) return wrong(kind, "a string");
            (field == 0 ? f.entry.path : f.entry.id) = std::move(text_);
            return true;
        }
        if (kind != Kind::boolean) return wrong(kind, "a boolean");
        f.entry.done = flag_;
        return true;
    }

    bool scalar(Kind kind) {
        bool ok = true;
        (void)place(kind, ok);
        if (frames_.empty() && ok) root_done_ = true;  // a scalar root is refused by place() anyway
        return ok;
    }

    bool open(bool object) {
        bool ok = true;
        auto role = place(object ? Kind::object : Kind::array, ok);
        if (!ok) return false;
        if (!role) return wrong(object ? Kind::object : Kind::array, "a string or boolean");
        frames_.push_back(Frame{*role, {}, {}, 0, {}});
        return true;
    }

    bool close() {
        Frame f = std::move(frames_.back());
        frames_.pop_back();
        auto has = [&](const char* key) { return std::find(f.keys.begin(), f.keys.end(), key) != f.keys.end(); };
        switch (f.role) {
        case Role::state_object:
            if (!has("locks")) return fail("missing field `locks`");
            break;
        case Role::state_array:
            if (f.count != 1) return fail("invalid length 0, expected struct State with 1 element");
            break;
        case Role::entry_object:
            for (const char* key : {"path", "id", "done"})
                if (!has(key)) return fail(std::string("missing field `") + key + "`");
            entries.push_back(std::move(f.entry));
            break;
        case Role::entry_array:
            if (f.count != 3)
                return fail("invalid length " + std::to_string(f.count) + ", expected " + std::string(entry_seq_error));
            entries.push_back(std::move(f.entry));
            break;
        default: break;
        }
        if (frames_.empty()) root_done_ = true;
        return true;
    }

    Start start_;
    std::vector<Frame> frames_;
    bool root_done_ = false;
    bool flag_ = false;
    std::string text_;
};

Result<std::vector<Entry>> read(std::string_view text, Reader::Start start) {
    // A byte-order mark is no JSON white space.
    if (text.starts_with("\xEF\xBB\xBF")) return Error::msg("expected value at line 1 column 1");
    if (!json_depth::within_bound(text, max_depth)) return Error::msg("recursion limit exceeded");
    Reader reader(start);
    if (!json::sax_parse(text, &reader)) return Error::msg(reader.error.empty() ? "invalid JSON" : reader.error);
    return std::move(reader.entries);
}

// The Everyone SID: revision 1, one sub-authority, identifier authority 1, sub-authority 0.
constexpr std::uint8_t everyone_sid[] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};

int hex_value(std::string_view c) {
    if (c.size() != 1) return -1;
    const char d = c[0];
    if (d >= '0' && d <= '9') return d - '0';
    if (d >= 'a' && d <= 'f') return d - 'a' + 10;
    if (d >= 'A' && d <= 'F') return d - 'A' + 10;
    return -1;
}

// A path normalized as the settings' paths are, with each '/' read as the separator it is to
// Windows (no name holds one).
std::string listed_form(std::string_view path) {
    std::string out = config::normalize_path_text(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// Opens the folder that `path` names, itself: a link or junction in its place is refused rather
// than followed, and so is a folder that the name reaches by another way (a link on the way, a
// short name, ".."), since the lock list names folders, not whatever their names lead to now.
Result<win::FileHandle> open_listed_folder(std::string_view path, std::uint32_t access) {
    auto handle = TRY(win::CreateFileW(path, access, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                       win::FILE_FLAG_BACKUP_SEMANTICS | win::FILE_FLAG_OPEN_REPARSE_POINT));
    const auto tag = TRY(win::GetFileAttributeTagInfo(handle));
    if (tag.attributes & win::FILE_ATTRIBUTE_REPARSE_POINT) return Error::msg(std::string(path) + " is a link");
    if (!(tag.attributes & win::FILE_ATTRIBUTE_DIRECTORY)) return Error::msg(std::string(path) + " is not a folder");
    const std::string final_path = config::strip_verbatim_prefix(TRY(win::GetFinalPathNameByHandleW(handle)));
    if (!text::iequals_name(listed_form(final_path), listed_form(path)))
        return Error::msg(std::string(path) + " leads to " + final_path);
    return handle;
}

// The id of the folder at the path, as text, when the path names it itself and it tells it.
std::optional<std::string> current_id(std::string_view path) {
    auto handle = open_listed_folder(path, win::FILE_READ_ATTRIBUTES);
    if (!handle) return std::nullopt;
    auto info = win::GetFileIdInfo(*handle);
    (void)win::CloseHandle(*handle);
    if (!info) return std::nullopt;
    return id_text(info->file_id);
}

// The folder that has the id on the volume of `path`, by its final name.
std::optional<std::string> find_by_id(std::string_view path, const std::array<std::uint8_t, 16>& id) {
    auto root = probe_path(volume_root_of(path));
    if (!root) return std::nullopt;
    // A link with that id is opened itself, so that its own name is found, never what it leads to.
    auto found = win::OpenFileById(*root, id, win::FILE_READ_ATTRIBUTES, win::FILE_SHARE_ALL,
                                   win::FILE_FLAG_BACKUP_SEMANTICS | win::FILE_FLAG_OPEN_REPARSE_POINT);
    (void)win::CloseHandle(*root);
    if (!found) return std::nullopt;
    auto name = win::GetFinalPathNameByHandleW(*found);
    (void)win::CloseHandle(*found);
    if (!name) return std::nullopt;
    // The name must fit the call's buffer of 1,024 UTF-16 units with its terminating zero.
    const std::size_t units = text::to_wide(*name).size() - 1;
    if (units < 1 || units >= 1024) return std::nullopt;
    return config::strip_verbatim_prefix(*name);
}

// The size of the volume that holds the data folder: asked of its first existing ancestor.
std::optional<std::uint64_t> data_volume_size() {
    auto data = engine::data_folder_path();
    if (!data) return std::nullopt;
    std::string folder = *data;
    for (;;) {
        if (is_existing_folder(folder)) {
            auto space = win::GetDiskFreeSpaceExW(folder);
            if (!space) return std::nullopt;
            return space->total_bytes;
        }
        const auto slash = folder.find_last_of("\\/");
        if (slash == std::string::npos || slash == 0) return std::nullopt;
        std::string parent = folder.substr(0, slash);
        if (parent.size() == 2 && parent[1] == ':') parent += '\\';
        if (parent == folder) return std::nullopt;
        folder = std::move(parent);
    }
}

constexpr std::string_view lock_list_file = "locks.json";

// The folders the settings' text names to lock.
std::vector<std::string> settings_locks(const std::optional<std::string>& text) {
    if (!text || !config::unicode::is_utf8(*text)) return {};
    auto outcome = config::load_text(*text, data_volume_size());
    if (outcome.kind != config::LoadOutcome::Loaded) return {};
    return outcome.config.tracking.locks;
}

// "locks.json" replaced by the emptied State through "locks.json.tmp", made new as every file the
// elevated run writes in the data folder. A list a program reads (sharing delete) goes aside
// first; one held without delete sharing stays as it was, and the error names who holds it.
Status empty_lock_list(const std::string& file) {
    const std::string tmp = file + ".tmp";
    TRY_STATUS(engine::write_new_file(tmp, emptied_state).context("writing " + tmp));
    Status replaced = engine::replace_file(tmp, file);
    if (replaced) return replaced;
    (void)win::DeleteFileW(tmp);
    return engine::naming_holders(std::move(replaced).error(), file);
}

}  // namespace

Result<std::optional<std::string>> recorded_lock_list() {
    auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, engine::product_key, 0, win::KEY_READ);
    if (!key && key.error().win32_code() == win::ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
    auto value = TRY(std::move(key).context("opening HKEY_LOCAL_MACHINE\\" + std::string(engine::product_key)));
    auto read = win::RegQueryValueExW(value, LOCK_RECORD_VALUE);
    if (!read && read.error().win32_code() == win::ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
    const auto got = TRY(std::move(read).context("reading the value " + std::string(LOCK_RECORD_VALUE)));
    return std::optional<std::string>(std::string(got.data.begin(), got.data.end()));
}

Status record_lock_list(std::string_view text) {
    auto key = TRY(win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, engine::product_key, 0, win::KEY_ALL_ACCESS));
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return win::RegSetValueExW(key.key, LOCK_RECORD_VALUE, win::REG_BINARY, bytes);
}

Result<State> parse_state(std::string_view text) {
    auto entries = TRY(read(text, Reader::Start::state));
    return State{std::move(entries)};
}

Result<std::vector<Entry>> deserialize_entry(std::string_view locks_value) {
    return read(locks_value, Reader::Start::locks);
}

std::string serialize_state(const State& state) {
    nlohmann::ordered_json locks = nlohmann::ordered_json::array();
    for (const auto& e : state.locks) locks.push_back({{"path", e.path}, {"id", e.id}, {"done", e.done}});
    nlohmann::ordered_json doc = {{"locks", std::move(locks)}};
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<win::FileHandle> probe_path(std::string_view path) {
    return win::CreateFileW(path, win::FILE_READ_ATTRIBUTES, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                            win::FILE_FLAG_BACKUP_SEMANTICS);
}

std::string id_text(const std::array<std::uint8_t, 16>& id) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : id) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<std::array<std::uint8_t, 16>> decode_id(std::string_view id) {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    // A character is one step of the codec: a malformed stretch is one character, as it reads.
    while (at < id.size()) {
        const std::size_t first = text::decode_utf8(id, at).length;
        if (at + first >= id.size()) break;  // a final single character
        const std::size_t second = text::decode_utf8(id, at + first).length;
        const int high = hex_value(id.substr(at, first)), low = hex_value(id.substr(at + first, second));
        if (high >= 0 && low >= 0) bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
        at += first + second;
    }
    if (bytes.size() != 16) return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

bool is_existing_folder(std::string_view path) { return fs::is_directory(path); }

std::string resolve_entry(const Entry& entry) {
    if (is_existing_folder(entry.path)) {
        if (current_id(entry.path) == entry.id) return entry.path;
    }
    const auto id = decode_id(entry.id);
    if (!id) return entry.path;
    return find_by_id(entry.path, *id).value_or(entry.path);
}

std::string volume_root_of(std::string_view path) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    auto until_separator = [&](std::size_t from) {
        std::size_t i = from;
        while (i < path.size() && !separator(path[i])) ++i;
        return i;
    };
    std::size_t end;
    if (path.size() >= 4 && separator(path[0]) && separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
        separator(path[3])) {
        // \\?\C:, \\?\UNC\server\share or \\.\device.
        end = until_separator(4);
        if (text::iequals_ascii(path.substr(4, end - 4), "UNC")) end = until_separator(until_separator(end + 1) + 1);
    } else if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
        end = until_separator(until_separator(2) + 1);  // \\server\share
    } else if (path.size() >= 2 && path[1] == ':') {
        end = 2;
    } else if (!path.empty() && separator(path[0])) {
        end = 1;
    } else {
        end = until_separator(0);
    }
    end = std::min(end, path.size());
    std::string root(path.substr(0, end));
    if (root.empty() || !separator(root.back())) root += '\\';
    return root;
}

std::vector<std::string> build_targets(const std::vector<std::string>& resolved,
                                       const std::vector<std::string>& settings_locks) {
    std::vector<std::string> targets = resolved;
    std::vector<std::string> forms;
    for (const auto& path : targets) forms.push_back(config::comparison_form(path));
    for (const auto& lock : settings_locks) {
        std::string normalized = config::normalize_path_text(lock);
        std::string form = config::unicode::to_lower(normalized);
        if (std::find(forms.begin(), forms.end(), form) != forms.end()) continue;
        forms.push_back(std::move(form));
        targets.push_back(std::move(normalized));
    }
    return targets;
}

bool is_folder_lock(std::span<const std::uint8_t> ace) {
    if (ace.size() < 20) return false;
    const auto header = win::read_ace_header(ace);
    if (header.AceSize < 20 || header.AceSize > ace.size()) return false;
    return header.AceType == win::ACCESS_DENIED_ACE_TYPE &&
        header.AceFlags == (win::OBJECT_INHERIT_ACE | win::CONTAINER_INHERIT_ACE) &&
        win::read_ace_mask(ace) == (win::DELETE | win::FILE_DELETE_CHILD) &&
        std::memcmp(ace.data() + win::ACCESS_ACE_SID_OFFSET, everyone_sid, sizeof everyone_sid) == 0;
}

Outcome release_lock(std::string_view folder) {
    auto failed = [](const Error& e) { return Outcome{Outcome::Kind::failed, e.text()}; };
    // The list is read and written through one handle on the folder the path names itself: a
    // junction in its place, or one on the way, would carry the release onto a folder that was
    // never listed, and a name that is made to lead elsewhere between the check and the change
    // cannot move what was checked.
    auto handle = open_listed_folder(folder, win::READ_CONTROL | win::WRITE_DAC);
    if (!handle) return failed(handle.error());
    auto descriptor = win::GetSecurityInfo(*handle, win::SE_FILE_OBJECT, win::DACL_SECURITY_INFORMATION);
    if (!descriptor) return failed(descriptor.error());
    auto control = win::GetSecurityDescriptorControl(*descriptor);
    if (!control) return failed(control.error());
    if (!descriptor->dacl) return {Outcome::Kind::failed, "the folder has no permission list"};
    const std::vector<std::uint8_t>& dacl = *descriptor->dacl;
    const bool is_protected = control->control & win::SE_DACL_PROTECTED;

    win::ACL_SIZE_INFORMATION size{};
    if (!win::GetAclInformation(dacl, &size, sizeof size, win::AclSizeInformation)) size.AceCount = 0;
    std::vector<std::span<const std::uint8_t>> entries;
    std::optional<std::size_t> found;
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < size.AceCount; ++i) {
        auto ace = win::GetAce(dacl, i);
        if (!ace) break;
        if (!found && is_folder_lock(*ace)) found = entries.size();
        total += win::read_ace_header(*ace).AceSize;
        entries.push_back(*ace);
    }
    if (!found) return {Outcome::Kind::not_there, {}};

    // Every entry but the first lock, in order; only that one goes.
    const std::uint32_t length = total + 36;
    std::vector<std::uint8_t> acl(length);
    if (auto made = win::InitializeAcl(acl, length, win::ACL_REVISION); !made) return failed(made.error());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == *found) continue;
        if (auto added = win::AddAce(acl, win::ACL_REVISION, win::MAXDWORD, entries[i]); !added)
            return failed(added.error());
    }
    // Inheritance from the parent stays as it was.
    const std::uint32_t information = win::DACL_SECURITY_INFORMATION |
        (is_protected ? win::PROTECTED_DACL_SECURITY_INFORMATION : win::UNPROTECTED_DACL_SECURITY_INFORMATION);
    auto written = win::SetSecurityInfo(*handle, win::SE_FILE_OBJECT, information, std::nullopt,
                                        std::span<const std::uint8_t>(acl));
    if (!written) return failed(written.error());
    return {Outcome::Kind::removed, {}};
}

namespace {

// Releases every folder the lock list's text (`list`) and the settings' text name, one log line
// each, then empties the list at `file` when `empty`.
void release_named(const std::string& file, const std::optional<std::string>& list,
                   const std::optional<std::string>& settings, bool empty) {
    // The product's record names what it locked whatever the file says now; a record that cannot
    // be read proves nothing, and the file is taken as it was before records were kept.
    auto record = recorded_lock_list();
    if (!record) log::write_line("lock record not read: " + record.error().text());
    const bool recorded = record && *record;
    const std::optional<std::string>& named = recorded ? **record : list;
    std::vector<Entry> entries;
    if (named && config::unicode::is_utf8(*named))
        if (auto state = parse_state(*named)) entries = std::move(state->locks);

    std::vector<std::string> resolved;
    for (const auto& entry : entries) resolved.push_back(resolve_entry(entry));
    std::vector<std::string> targets;
    for (auto& target : build_targets(resolved, settings_locks(settings)))
        if (is_existing_folder(target)) targets.push_back(std::move(target));

    std::vector<std::string> lines;
    const std::string of = " of " + std::to_string(targets.size()) + ": ";
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const auto outcome = release_lock(targets[i]);
        std::string line = "lock " + std::to_string(i + 1) + of;
        switch (outcome.kind) {
        case Outcome::Kind::removed: line += "removed"; break;
        case Outcome::Kind::not_there: line += "not there"; break;
        case Outcome::Kind::failed: line += "failed: " + outcome.error; break;
        }
        lines.push_back(std::move(line));
    }
    // The lines follow only once every folder is done.
    for (const auto& line : lines) log::write_line(line);

    // Left as it is, the list names folders whose locks are gone; a later release finds them
    // "not there", so the uninstall goes on, but the failure is said.
    if (empty && fs::exists(file)) {
        if (Status emptied = empty_lock_list(file); !emptied)
            log::write_line("lock list not emptied: " + emptied.error().text());
    }
    if (recorded) {
        if (Status emptied = record_lock_list(emptied_state); !emptied)
            log::write_line("lock record not emptied: " + emptied.error().text());
    }
}

}  // namespace

void release_folder_locks() {
    auto data = engine::data_folder_path();
    if (!data) return;
    const std::string file = fs::join(*data, lock_list_file);
    std::optional<std::string> list, settings;
    if (auto bytes = fs::read_file(file)) list = std::move(*bytes);
    if (auto path = config::config_path())
        if (auto bytes = config::read_settings(*path)) settings = std::move(*bytes);
    release_named(file, list, settings, true);
}

Status check_lists_trusted() {
    auto data = engine::data_folder_path();
    if (!data) return success();
    const auto refused = [&](const std::string& path, const std::string& why) {
        return Error::msg(path + " could have been written by others (" + why +
                          ") and is trusted for nothing: an administrator can take that right back on " + *data +
                          " and all below it, then run the setup again");
    };
    for (std::string_view name : {lock_list_file, config::settings_file_name}) {
        const std::string path = fs::join(*data, name);
        // A file that cannot be looked at is left to the release, which reads it only as the
        // administrators' own or stops, naming what holds it.
        const auto why = engine::written_by_others(*data, name);
        if (!why || !*why) continue;
        if (name == lock_list_file) {
            // Whatever it says, empty or not, someone may have written it: the run goes on only
            // where the product's own record says it holds no lock, and the release goes by that.
            auto record = recorded_lock_list();
            if (record && *record) {
                auto state = parse_state(**record);
                if (state && state->locks.empty()) continue;
            }
            return refused(path, **why);
        }
        // Settings others could have written lend the release no folder to unlock: a run goes on
        // only while they name none (one that cannot be read may name anything).
        auto text = engine::read_trusted_file(path);
        if (!text || !settings_locks(std::move(*text)).empty()) return refused(path, **why);
    }
    return success();
}

Status release_folder_locks_in_place() {
    auto data = engine::data_folder_path();
    if (!data) return success();
    const std::string file = fs::join(*data, lock_list_file);
    auto list = TRY(engine::read_in_own_folder(*data, lock_list_file).context("reading the lock list where it is"));
    auto settings = TRY(
        engine::read_in_own_folder(*data, config::settings_file_name).context("reading the settings where they are"));
    // Emptied where it was read: a folder of the administrators' own, where only they add files.
    release_named(file, list, settings, list.has_value());
    return success();
}

}  // namespace ft::lock_release
