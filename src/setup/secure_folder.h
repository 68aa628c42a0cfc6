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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::engine {

// Owner Administrators; a protected list giving LocalSystem and Administrators full control and
// Users read and execute, each inherited by every folder and file below.
win::SecurityDescriptor protected_folder_descriptor();

// The resume folder's: owner Administrators; a protected list giving LocalSystem and
// Administrators full control, inherited by every folder and file below, and no one else
// anything. No unelevated program reads the record or the setup copy the finish task runs, and a
// user who could open them could hold them open past the run's clean-up.
win::SecurityDescriptor resume_folder_descriptor();

// No owner given (the creator's), and a protected list granting `rights` to LocalSystem and
// Administrators only: for the objects of a setup run that no one else may open. With
// `users_rights`, every signed-in user (Authenticated Users) is also granted those rights.
win::SecurityDescriptor admins_only_descriptor(std::uint32_t rights, std::uint32_t users_rights = 0);

// Opens a folder itself, never a link in its place, with READ_CONTROL, FILE_TRAVERSE and
// `access`, sharing reading and writing but not deleting: while the handle is open no process can
// open the folder for delete (traversing takes part in sharing as reading does), and no folder
// above it can be renamed (an open below refuses that), so its path keeps leading to it. A link, a junction or a file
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

// Makes sure of a product folder an elevated run relies on, to be owned by Administrators with
// the list of `wanted` (the protected descriptor when not given), and all below it the product's.
// A handle keeps the rights it was opened with whatever owner or list the object is given later,
// so nothing that anyone but the system and the administrators could have opened with a right a
// handle keeps (any right that changes the object itself: its list, owner, name, attributes or
// extended attributes, and for a folder adding to it, for a file writing it) is taken over in
// place: not one owned by someone else, nor one whose list grants such a right, or a
// generic right that holds one, to anyone else. A missing folder is made with the descriptor. An
// existing folder whose own owner and list are already the product's is set in place (owner and
// list) and what lies below it reset through handles by the same rule: a link is removed itself,
// never followed; what else is not the product's (a file with another name, anything someone
// else owns or may change so) goes aside, kept for whoever made it and said in the log ("<name>
// moved to <aside>"): below the data folder out of it, beside it as "<data folder's name>.<name>
// .untrusted.<random part>" (nothing others may write in stays below a folder the runs delete
// from or hand to the restart), elsewhere beside itself as "<name>.untrusted.<random part>";
// what an earlier run set aside there is left alone by every later run (below the data folder,
// where no run sets anything aside, a name of that form is judged as any other); the rest is owned
// by Administrators and left with what it inherits (a folder with a product list of its own, the
// resume folder, keeps it). A folder of the administrators' own whose list an administrator
// opened to others, for whatever rights (Users (OI)(CI)M, say), is still theirs: who owns a folder
// decides whose files are in it. It is given its list first, then taken back in place only while no other program has it open (a handle opened
// before may still write its attributes), everything below it that took the grant by inheritance
// going aside by the same rule; a failure puts its owner and list back as they were, so that the
// next run judges what is below it alike. Every call checks the whole tree, not
// only the folder; names below it are reached exactly as listed (a name ending in a dot or a
// blank too). Such a folder of the administrators' own never goes aside because a call failed
// (someone refusing its listing, a file held below it): the error is returned, and nothing may be
// written there. Anything else in the folder's place (a link, a file, a folder that may not be
// taken over in place) goes whole, a link removed itself and the rest moved aside to
// "<path>.untrusted.<random part>", and the folder is made anew with its descriptor, so no handle
// opened before reaches it; made again by someone else meanwhile, the name is looked at again, a
// bounded number of times. When it cannot be moved, the error is returned and nothing may be
// written there, its restart entries, taken off the list before the move, put back as they were.
// That error ends with what a program holds open there, the folder itself or else
// the first file or folder below it (any open below a folder pins it, whatever its sharing), as
// the Restart Manager finds the programs: "<file> is open in <image> (process <pid>)", so that the
// administrator knows what to close; the look-up
// lists only what the administrators' own rights let it list, each folder through its own handle,
// never through a link, and no deeper than a bound.
Status secure_folder(std::string_view path);
Status secure_folder(std::string_view path, const win::SecurityDescriptor& wanted);

// A file of a product folder that a run could not make sure of (someone refuses its listing, or
// holds what below it would go aside), read where it is: only from a folder that is the
// administrators' own as secure_folder sees it (opened itself, no link, owned by the system or
// the administrators, its list granting no one else a right a handle keeps) and reached by its own
// name, and only a file that check_trusted_file accepts. Nothing when the folder or the file is
// not there or the folder is not the administrators' own (no file of the product's lies in a
// folder someone else may change); an error, naming any program that holds the file, when the
// file is there and cannot be read so.
Result<std::optional<std::string>> read_in_own_folder(std::string_view folder, std::string_view name);

// Why the product's file `name` (owned by the system or the administrators) in a product folder
// could have been written by someone else, as the take-back judges it (it has other names, or its
// list, its own or what it takes from its folder, lets someone else change it), so that what it
// names is not acted on: "its list lets <sid> change it". Nothing when it could not, or it is not
// there, or is a link or someone else's (no file of the product's), or its folder is not the
// administrators' own (what is in a folder a user made is not the product's at all).
Result<std::optional<std::string>> written_by_others(std::string_view folder, std::string_view name);

// Why the folder at `path` is not the administrators' own as secure_folder judges what it may take
// over in place: opened itself, it is a link or not a folder, it is someone else's, or its list
// grants someone else a right a handle keeps (to write data or add files, add folders, write
// attributes or extended attributes, change the list or owner, delete), or its path leads through
// a link on the way. Empty when it is theirs; an error when it cannot be looked at. A folder that
// others may write in can be emptied and made a mount point by them, so that a path through it,
// taken later (by the restart), leads elsewhere.
Result<std::string> not_own_folder(std::string_view path);

// The product data folder, made sure of as secure_folder does, once the lock list and the
// settings there are seen to be no files someone else could have written that name folder locks
// (lock_release::check_lists_trusted): else that error, and nothing is changed. The first time in
// a run, the restart entries at or below it then come off the restart list (each said in the log):
// what an uninstall that could not remove the folder handed to the restart must not take with it
// what this run and the product write there.
Result<std::string> secure_data_folder();

}  // namespace ft::engine
