// Lifting the product's folder locks at uninstall: the deny-delete entries for Everyone that the
// product put on folders it protects, found again through locks.json and the settings.
#pragma once

#include "plat/fs.h"
#include "plat/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::lock_release {

// One recorded lock of locks.json.
struct Entry {
    std::string path;  // the locked folder as recorded
    std::string id;  // its 128-bit file id as 32 lower-case hexadecimal digits
    bool done = false;  // read, not acted on
    bool operator==(const Entry&) const = default;
};

// The root record of locks.json.
struct State {
    std::vector<Entry> locks;
    bool operator==(const State&) const = default;
};

// What the reader expects where it finds something else (its errors are never shown: any error
// gives an empty list).
inline constexpr std::string_view entry_expecting = "struct Entry";
inline constexpr std::string_view state_expecting = "struct State";
inline constexpr std::string_view entry_seq_error = "struct Entry with 3 elements";
// Nesting deeper than this is an error.
inline constexpr std::size_t max_depth = 128;
// locks.json after a release: a State with an empty list, two-blank indent, no final line end.
inline constexpr std::string_view emptied_state = "{\n  \"locks\": []\n}";

// Reads locks.json's text: a JSON object with "locks" (or a one-element array); every key of a
// record required, other keys ignored, a repeated key an error, only white space after the value.
Result<State> parse_state(std::string_view text);
// Reads the value of "locks" alone: the array of Entry records (objects with "path", "id" and
// "done", or three-element arrays of them); an error ends the read.
Result<std::vector<Entry>> deserialize_entry(std::string_view locks_value);
// The State as the object form with a two-blank indent (keys in record order).
std::string serialize_state(const State& state);

// The product's own record of its lock list: the text of locks.json as the product last wrote it,
// which its service keeps (REG_BINARY) in the value LOCK_RECORD_VALUE of the product's key
// (HKEY_LOCAL_MACHINE\SOFTWARE\Ferntracker) before it writes the file. Only the system and the administrators may
// change that key, so the record tells the list the product wrote from one another program wrote
// where an administrator let others write in the data folder, also after the grant is taken back.
inline constexpr std::string_view LOCK_RECORD_VALUE = "LockList";
// The record; nothing when the product keeps none (the key or the value is not there).
Result<std::optional<std::string>> recorded_lock_list();
// Keeps `text` as the record (what the service does before it writes locks.json).
Status record_lock_list(std::string_view text);

// CreateFileW for FILE_READ_ATTRIBUTES only, sharing read, write and delete, OPEN_EXISTING and
// FILE_FLAG_BACKUP_SEMANTICS, so that folders open too.
Result<win::FileHandle> probe_path(std::string_view path);
// The 16 bytes of a file id as 32 lower-case hexadecimal digits.
std::string id_text(const std::array<std::uint8_t, 16>& id);
// "id" decoded two characters at a time: each pair that reads as a hexadecimal number gives a
// byte, other pairs and a final single character are skipped; nothing unless 16 bytes result.
std::optional<std::array<std::uint8_t, 16>> decode_id(std::string_view id);
// Whether the path leads to an existing folder (links followed).
bool is_existing_folder(std::string_view path);
// The path an entry stands for now: its recorded path when the folder that path names itself (no
// link in its place or on the way) has the recorded id, else the folder found by that id on the
// path's volume, else the recorded path.
std::string resolve_entry(const Entry& entry);
// The first component of a path followed by a backslash: "C:\" for C:\Data\Photos.
std::string volume_root_of(std::string_view path);
// The targets: the resolved entries in order, then each settings lock in its normalized form
// unless the list already holds a path of the same comparison form.
std::vector<std::string> build_targets(const std::vector<std::string>& resolved,
                                       const std::vector<std::string>& settings_locks);
// Whether an entry of a permission list is exactly the product's folder lock: denied, flags OI|CI,
// mask DELETE|FILE_DELETE_CHILD, trustee Everyone, at least 20 bytes.
bool is_folder_lock(std::span<const std::uint8_t> ace);

// The outcome of one folder: removed, not there, or failed with the error's text.
struct Outcome {
    enum class Kind { removed, not_there, failed } kind = Kind::not_there;
    std::string error;
};
// Acts only on the folder that `folder` names itself, opened without following a link: a link
// or junction in its place, or a final path other than `folder`, fails with the reason.
Outcome release_lock(std::string_view folder);

// Removes the lock of every recorded folder, logs one line per folder and empties locks.json.
// The folders come from the product's record where it keeps one (recorded_lock_list), else from
// locks.json. It never fails: a folder's problem is logged on its line, and a list that cannot be
// emptied (held open by a program, named in the line) is logged as "lock list not emptied: ...".
void release_folder_locks();

// Fails, naming the file, why others could have written it and what an administrator can do, when
// the lock list of the data folder is a file of the product's that someone else could have written
// (engine::written_by_others): such a list is trusted for nothing, empty or not (emptied, it would
// let the locks it named outlive the product; released, it would unlock what he wrote in), so the
// run goes on only where the product's record says it holds no lock. The same for settings that
// others could have written and that name folder locks. A run stops on it before it changes
// anything.
Status check_lists_trusted();

// The same for an uninstall that could not make sure of the data folder (someone refuses its
// listing): the list and the settings are read where they are, only from the administrators' own
// folder and only as files check_trusted_file accepts (engine::read_in_own_folder), and the list
// is emptied there. Fails, having released nothing, when either is there and cannot be read so;
// in a folder that is not the administrators' own there is no list of the product's to read.
Status release_folder_locks_in_place();

}  // namespace ft::lock_release
