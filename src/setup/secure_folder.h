// The folders an elevated run keeps files in or writes to (the product data folder, its resume
// and log folders, the install folder), made and checked so that no standard user can steer what
// the run writes, deletes or starts there: every check is made on an open handle, and a name on
// the way is never followed when it is a link.
#pragma once

#include "plat/fs.h"
#include "plat/result.h"
#include "plat/security.h"
#include "setup/trusted_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::engine {

// Owner Administrators; a protected list giving LocalSystem and Administrators full control and
// Users read and execute, each inherited by every folder and file below.
win::SecurityDescriptor protected_folder_descriptor();

// No owner given (the creator's), and a protected list granting `rights` to LocalSystem and
// Administrators only: for the objects of a setup run that no one else may open. With
// `users_rights`, every signed-in user (Authenticated Users) is also granted those rights.
win::SecurityDescriptor admins_only_descriptor(std::uint32_t rights, std::uint32_t users_rights = 0);

// Opens a folder itself, never a link in its place, with READ_CONTROL and `access`, sharing
// reading and writing but not deleting: while the handle is open no process can rename the
// folder or any folder above it, so its path keeps leading to it. A link, a junction or a file
// is refused with "<path> is a link" or "<path> is not a folder".
Result<win::FileHandle> open_folder_pinned(std::string_view path, std::uint32_t access = 0);

// A folder path with every folder on the way held by open_folder_pinned.
struct PinnedPath {
    std::string path;
    std::vector<win::FileHandle> held;
};
// Pins `root` and then each of `names` below it in turn; a missing one is made (plainly, so it
// takes the list of its folder) when `create`, else its error is returned.
Result<PinnedPath> pin_folders(std::string_view root, std::span<const std::string> names, bool create);

// Pins every folder of the absolute path `folder` from its drive root down ("C:\", "C:\Users",
// ...), as pin_folders does: a link or junction anywhere on the way is refused, so what is written
// there lands in that folder and nowhere else. For the per-user folders an elevated run writes
// in, which any process of that user may change.
Result<PinnedPath> pin_path(std::string_view folder, bool create);

// A folder of the user's own that an elevated run writes in or deletes from (the Start-menu
// folder, the per-user log's folder), as the known-folder call names it: the values that name
// these folders are the user's, and any process of the user may point them at any folder of the
// machine. `known` is pinned as pin_path pins it (never made), and taken only when the folder
// opened lies inside the profile folder of the user the process runs as (the account's profile
// path, which only administrators may change): both are compared on the paths their open handles
// give (no "..", no short name), ignoring case as Windows compares names, and at a separator, so
// C:\Users\bob2 is not inside C:\Users\bob. Then each of `below` is pinned in turn, made when
// `create`. Else "<known> is not inside the profile folder <profile>".
Result<PinnedPath> pin_in_profile(std::string_view known, std::span<const std::string> below, bool create);

// Makes sure of a product folder an elevated run relies on. A missing folder is made with the
// protected descriptor; a link or file in its place is removed and the folder made anew; an
// existing folder owned by someone else or with another list is reset whole through handles:
// owner and protected list on it, and below it every link and everything owned by neither
// LocalSystem nor Administrators removed (and every file with another name), the rest owned by
// Administrators and left with the entries it inherits. Every call checks the whole tree, not
// only the folder. Names below it are reached exactly as listed (a name ending in a dot or a
// blank too). A folder that cannot be taken back whole (a subfolder whose list shuts the
// administrators out, a program of a user's running from it, say) is moved aside whole to
// "<path>.untrusted.<random part>" and made anew; when it cannot be moved either, the error is
// returned and nothing may be written there. That error ends with the first file below it that a
// program holds (a file held open without delete sharing pins the folder), as the Restart Manager
// finds the programs: "<file> is open in <image> (process <pid>)", so that the administrator knows
// what to close.
Status secure_folder(std::string_view path);

// The product data folder, made sure of as secure_folder does.
Result<std::string> secure_data_folder();

}  // namespace ft::engine
