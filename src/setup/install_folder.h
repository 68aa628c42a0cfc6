// The install folder as the elevated run takes it: the service runs what is there as LocalSystem,
// so the run makes sure, on open handles and never through a link, that no one but the system and
// the administrators can change the folder, what is in it, or any folder on the way to it (by
// renaming, deleting or re-listing one, or by making a name lead elsewhere), and it holds every
// folder on the way while it works.
#pragma once

#include "plat/fs.h"
#include "plat/result.h"
#include "plat/security.h"
#include "setup/folder_refusal.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::engine {

// Whether the folder is on a local fixed drive: a network share ("\\server\share", "\\?\UNC\") or a
// mapped network drive is never an install folder, since its owner decides what is in it.
bool on_local_fixed_drive(std::string_view folder);

// Why a folder on the way can be made to lead elsewhere by someone other than the system and the
// administrators: its owner is someone else, or its list (or its parent's, for delete-child)
// gives someone else the right to delete it, change its list or take it over. Empty when no one
// can. `parent` holds the effective list of the folder that holds it (none for a drive root).
std::string replaceable_by_others(const win::SecurityDescriptor& folder, const win::SecurityDescriptor* parent);

// The install folder, held: a handle on every folder from the drive root down to it, each opened
// without delete sharing, so that none of them can be renamed or moved while the run lasts.
struct HeldInstallFolder {
    std::string path;
    bool made = false;  // the run made the folder itself
    std::vector<win::FileHandle> held;
};

// Takes the install folder `folder` (an absolute path on a local fixed drive, with no '/' in it:
// such a path is refused before anything is made): folders missing on the way are made one by
// one, each with the protected list in the same call; each is then opened itself (a link or
// junction in its place is refused) and must be safe from everyone but the system and the
// administrators; the final path of the folder must be the path asked for. An
// existing install folder must not be a folder of someone else's: unless `holds_product` (the
// registered or the interrupted run's folder) or it holds this product's own uninstaller (a file
// that merely has one of the product's names is no proof) or already has the product's protected
// list, it is refused, so that its list is never replaced. Refused: the reason, and its kind in
// `why`; the install folder goes again when this call made it (folders made above it stay).
Result<HeldInstallFolder> take_install_folder(std::string_view folder, bool holds_product, FolderRefusal& why);

// The kind of refusal for a folder on the way that could not be opened as a folder: a link or
// junction in its place, a file in its place, or (anything else) a folder where files cannot be.
FolderRefusal unopened_folder_refusal(std::string_view path);

// Releases the folders and removes the install folder when this run made it and it is empty.
void give_back_made_folder(HeldInstallFolder& taken);

// Holds an existing folder as take_install_folder holds an install folder, making nothing and
// setting nothing: every folder from the drive root down to it must be there, be a folder itself
// (not a link) and be safe from everyone but the system and the administrators, and the final
// path must be the path asked for. Refused: the reason.
Result<HeldInstallFolder> hold_existing_folder(std::string_view folder);
// The same, with the kind of refusal in `why` (FolderRefusal::files also when a call failed).
Result<HeldInstallFolder> hold_existing_folder(std::string_view folder, FolderRefusal& why);

// Hands a path to Windows for deletion at the next restart, which runs as LocalSystem, only when
// the folder that holds it passes hold_existing_folder, and while it is held: a folder on the way
// that a user could replace by a link before the restart would let the deletion land elsewhere.
// Refused: logged with "not deleted at restart (<reason>): <path>", and the reason given back.
Status delete_at_restart(std::string_view path);
// fs::replace_file, with the replaced file that could not be deleted (a running image) handed to
// the restart by delete_at_restart: the replace took place, so it is success whatever the hand-over
// gives, and a hand-over refused or failed is logged, naming the copy that stays.
Status replace_file(std::string_view from, std::string_view to, std::uint32_t flags = 0);

// Whether `path` is `folder` or lies below it, ignoring case as the file system compares names, and
// at a separator: C:\Users\bob2 is not below C:\Users\bob.
bool at_or_below(std::string_view path, std::string_view folder);

// One entry of the restart list as it stands there: both items of its pair exactly as listed
// (their "\??\" and "!" included; the target empty for a delete), and how many pairs came
// before it in the list it was taken from.
struct RestartEntry {
    std::string from;
    std::string to;
    std::size_t place = 0;
};

// Takes the restart entries at or below `folder` (by the path they delete or move, or the path they
// move to) off the restart list, and gives them back in list order: a run calls it before it
// removes or moves the folder away, since no entry may outlive the folder it lies in (a user who
// may make folders where it was could put a link in its place before the restart). The entries
// may be other programs' (a rename of theirs into the folder). Fails when the list cannot be read
// or set; its entries may then still be there.
Result<std::vector<RestartEntry>> take_restart_entries(std::string_view folder);

// Puts entries that take_restart_entries took off back on the restart list as they were, each at
// its place among the pairs: for a folder that is still there after all, so that every program's
// entry acts at the restart as it was asked to.
Status put_back_restart_entries(std::span<const RestartEntry> taken);

}  // namespace ft::engine
