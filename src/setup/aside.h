// Aside names for old product files, the rename with retries, undoing a failed copy, putting the
// previous installation back and deleting the aside copies a successful run leaves behind.
#pragma once

#include "plat/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::engine {

// What the copy step has done to the install folder: per payload name handled so far, the full
// path of its old copy moved aside, or nothing when there was no old file.
struct MoveSet {
    std::string folder;
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> asides;
};

inline constexpr std::string_view staging_folder_name = ".new";
inline constexpr std::uint64_t rename_deadline_ms = 10'000;
inline constexpr std::uint32_t rename_retry_sleep_ms = 250;

// P + ".old" for n = 0, P + ".old." + n otherwise.
std::string old_name(std::string_view path, std::uint32_t n);
// The first aside name of `path` that is not in use (compared ignoring ASCII case) and free, or
// made free by deleting what is there; ".old.1000" unchecked when none of 0..999 is.
std::string free_old_name(std::string_view path, std::span<const std::string> in_use);
// Renames (replacing the target), retrying sharing violations and access denials every 250 ms
// for up to 10 seconds from the first try.
Status rename_retrying(std::string_view from, std::string_view to);
// Puts back what the copy step moved (each action tried once; a replaced file that cannot be
// deleted, a running image, goes at the next restart) and removes the staging folder. Success only
// when every moved file is back as it was; else every file that is not, each with the programs that
// hold it ("<file> is open in <image> (process <pid>)"). The staging folder's removal is no part
// of the result.
Status undo_moves(const MoveSet& moves);
// Undoes the moves, then removes what a fresh install registered (every removal tried), or, when
// every file is back, brings the previous version's service and menu back (nothing is started from
// a folder that mixes versions). Success only when the previous state is back: every file, and for
// a fresh install nothing it registered naming the folder any more (the service, the Explorer
// extension, the class key); else the first failure, naming what stays.
Status restore_previous(const MoveSet& moves, bool fresh);
// Whether `file_name` is an aside copy of one of `payload_names`: the name followed by ".old" or
// by ".old." and decimal digits (ASCII case ignored).
bool is_leftover(std::string_view file_name, std::span<const std::string> payload_names);
// Deletes the aside copies of the payload files directly in `folder` (a file that cannot go now
// is handed to the next restart). Only listing the folder can fail.
Status remove_old_leftovers(std::string_view folder, std::span<const std::string> payload_names);
// Leftovers removed (result dropped), then the staging folder, whose result is returned.
Status finish_cleanup(std::string_view folder, std::span<const std::string> payload_names);

}  // namespace ft::engine
