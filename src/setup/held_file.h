// Who holds a file open or runs it, as the Restart Manager finds the programs: named in a refusal
// so that the administrator knows which program to close.
#pragma once

#include "plat/fs.h"
#include "plat/result.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::engine {

// The programs that hold `file`, as "<image> (process <pid>)" each, joined by ", "; empty when no
// running program has it open (or the look-up failed).
std::string holders_of(const std::string& file);
// Whether a program other than this one holds `file` open or runs it; an error when the Restart
// Manager cannot tell.
Result<bool> held_by_others(const std::string& file);
// `failed` followed by "<file> is open in <holders>" when running programs have the file open
// (what stops a rename, replace or delete of it), so that the administrator knows what to close;
// `failed` as it is otherwise.
Error naming_holders(Error failed, const std::string& file);

// Closes the product's programs running from `folder` (procs::close_app) with the debug privilege
// enabled: other users' programs open only to them and LocalSystem, so without it an elevated run
// could neither see nor end them. A run that cannot enable it logs so and closes what it may
// open; what still runs is then moved aside with the rest of the old files. True when the close
// request was posted.
bool close_running_app(std::string_view folder);

// Product files this run holds open for delete access, sharing read, write and delete: while the
// handles are open no program can open one of the files without sharing delete, so none can stop
// the run from moving or deleting it. Running programs and loaded libraries share delete and keep
// nothing from the run: the steps close and stop the product's own themselves.
using HeldFiles = std::vector<win::FileHandle>;

// Opens each of `names` that is present in `folder` (a link itself, never what it leads to) for
// delete access. A file that another program holds without delete sharing is tried again as a
// rename is (every 250 ms, for up to 10 s); when it is still held the whole fails with `what`
// followed by "<file> is open in <holders>" (a program running the file itself is not named: it
// is not what holds it). A file that cannot be opened for any other reason is left to the step
// that acts on it.
Result<HeldFiles> hold_for_delete(std::string_view folder, std::span<const std::string> names, std::string_view what);

}  // namespace ft::engine
