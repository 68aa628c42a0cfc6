#include "setup/uninstall.h"

#include "core/config/unicode.h"
#include "plat/fs.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "setup/aside.h"
#include "setup/autostart.h"
#include "setup/held_file.h"
#include "setup/install.h"
#include "setup/install_folder.h"
#include "setup/lock_release.h"
#include "setup/log.h"
#include "setup/registry_entries.h"
#include "setup/resume.h"
#include "setup/secure_folder.h"
#include "setup/service.h"
#include "setup/shell_link.h"
#include "setup/token.h"

#include <array>
#include <functional>
#include <span>
#include <vector>

namespace ft::engine {
namespace {

constexpr std::string_view process_chains_file = "process-chains.json";
constexpr std::string_view resume_folder_name = "resume";
constexpr std::string_view user_hive_prefix = "S-1-5-21-";
constexpr std::string_view classes_hive_suffix = "_Classes";
constexpr std::string_view tray_argument = "--tray";

// The trees the remove step deletes itself, in this order (the last is the mark of a run the
// finish task would carry on); the Explorer keys, the class key and the service's keys go with
// their own operations first. The product key goes last of all, after the folder: an uninstall
// cut off before then (by a power loss, say) leaves it, and through it the next uninstall finds
// the folder and finishes.
constexpr std::array<std::string_view, 3> product_trees = {uninstall_entry_key, active_setup_key, resume::live_run_key};
constexpr std::array<std::string_view, 1> last_tree = {product_key};

// The folder the uninstall acts on, as found at the start. Only a folder that was there then and
// passed the walk from the drive root is acted on, held until the run ends: nothing is deleted in
// one that appears later (a junction, say) or handed to the restart for it.
struct Folder {
    std::string path;
    bool there = false;
    // Held by the walk from the drive root.
    std::optional<HeldInstallFolder> held;
    // The walk over the registered folder could not look at it (a call failed): the remove step
    // fails with this before it removes anything, so that the uninstall run again finishes.
    std::optional<Error> unseen;
    // The files the uninstall deletes in it, held from before the close step until the folder is
    // let go.
    HeldFiles files;
};

// A failed remove or finish step: the sequence stops and reports it after the notice wait.
struct StepError {
    SetupStep step = SetupStep::remove;
    std::string message;
};

// Paths compared as the sequence compares them: ASCII letters folded, everything else exact.
bool same_path(std::string_view a, std::string_view b) { return a.size() == b.size() && text::iequals_ascii(a, b); }

// Every build of the setup program carries this text, and so does its uninstaller, which is the
// same program without the payload: an "uninstall.exe" without it is another product's.
constexpr std::string_view uninstaller_mark = "Ferntracker-Setup: the uninstaller of Ferntracker, and of nothing else.";
// Far beyond the setup program's size: a bigger file is not ours and is not read whole.
constexpr std::uint64_t largest_uninstaller = 256ull << 20;

// Without the product key an existing folder is this product's only when it is held by the walk
// from the drive root (no link is on the way, and nothing on the way may be renamed, deleted or
// re-listed by anyone but the system and the administrators), holds this product's own
// uninstaller and has nothing below it of anyone else's. An empty folder is not: it may well be
// another product's. Refused: the reason.
Result<HeldInstallFolder> take_unregistered_folder(const std::string& folder) {
    auto held = TRY(hold_existing_folder(folder));
    if (!holds_own_uninstaller(folder)) return Error::msg(folder + " holds no uninstaller of this product");
    TRY_STATUS(check_install_folder_owners(folder));
    return held;
}

// The registered folder is acted on only when the walk from the drive root holds it: a link in
// its place (a junction a user made where a cut uninstall had removed it), or a folder on the way
// that others may replace, is refused with the walk's reason. A refusal that comes of a failed
// call rather than of what the walk found is told apart by its kind.
void take_registered_folder(Folder& folder, std::string& refused) {
    FolderRefusal why{};
    auto held = hold_existing_folder(folder.path, why);
    if (held) {
        folder.held = std::move(*held);
        return;
    }
    folder.there = false;
    // Gone meanwhile: not there, as if it had never been.
    if (why == FolderRefusal::files && fs::exists(folder.path)) folder.unseen = std::move(held).error();
    else if (why != FolderRefusal::files) refused = held.error().text();
}

// The notice thread's outcome, logged once; the receiving end goes with `notice`.
void log_notice_outcome(const std::optional<survey::PendingNotice>& notice) {
    if (notice) log::write_line("uninstall notice: " + notice->wait().log_text());
}

std::optional<std::string> run_value_text(const win::RegKey& run) {
    auto value = win::RegQueryValueExW(run, autostart::value_name);
    if (!value || (value->type != win::REG_SZ && value->type != win::REG_EXPAND_SZ)) return std::nullopt;
    return win::reg_sz_text(value->data);
}

// The signed-in user's value goes whatever it holds; as LocalSystem the values of the other loaded
// accounts go only when they start this installation's app.
void remove_run_values(std::string_view folder) {
    if (auto own = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, autostart::run_key, 0, autostart::run_key_access))
        autostart::remove_value(own->key);
    if (!token::is_local_system()) return;

    for (std::uint32_t index = 0;; ++index) {
        auto hive = win::RegEnumKeyExW(win::HKEY_USERS, index);
        if (!hive) break;
        if (!is_user_hive(*hive)) continue;
        auto run = win::RegOpenKeyExW(win::HKEY_USERS, *hive + "\\" + std::string(autostart::run_key), 0,
                                      autostart::run_key_access);
        if (!run) continue;
        const auto value = run_value_text(*run);
        if (value && run_value_matches(*value, folder)) (void)win::RegDeleteValueW(*run, autostart::value_name);
        (void)win::RegCloseKey(*run);
    }
}

// The Start-menu shortcut goes only when it starts this installation's app, and only from the
// user's own Start-menu folder: any process of the user may have named another folder of the
// machine as it, or put a link on the way. It is read and deleted while that folder, inside the
// user's profile, is held from the drive root down.
void remove_shortcut(std::string_view folder) {
    auto path = shell_link::shortcut_path();
    if (!path) return;
    const auto held = engine::pin_in_profile(path->substr(0, path->find_last_of('\\')), {}, false);
    if (!held) {
        log::write_line("shortcut not removed: " + held.error().text());
        return;
    }
    // The folder is the user's, so Windows forces no read sharing on his programs there: one may
    // hold the shortcut unshared, or without delete sharing, and it stays. The log says so, and who.
    const auto target = shell_link::read_target(*path);
    if (!target) {
        if (fs::exists(*path))
            log::write_line("shortcut not removed: " +
                            naming_holders(Error::msg(*path + " could not be read"), *path).text());
        return;
    }
    if (!same_path(*target, install_file(folder, ui_program))) return;
    if (Status deleted = win::DeleteFileW(*path); !deleted)
        log::write_line("shortcut not removed: " + naming_holders(std::move(deleted).error(), *path).text());
}

// A file that cannot be deleted now (a library loaded by a running program) is renamed out of the
// way to the first free "<file>.removed.<n>" and deleted at the next restart.
Status remove_product_file(const std::string& path) {
    if (!fs::exists(path)) return success();
    Status deleted = win::DeleteFileW(path);
    if (deleted) return success();
    for (std::uint32_t n = 0; n < removed_name_count; ++n) {
        const std::string candidate = path + ".removed." + std::to_string(n);
        if (fs::exists(candidate) && (!fs::retire_file(candidate) || fs::exists(candidate))) continue;
        TRY_STATUS(win::MoveFileExW(path, candidate, 0).context("renaming " + path + " to " + candidate));
        (void)delete_at_restart(candidate);
        return success();
    }
    return std::move(deleted).context("deleting " + path);
}

// Hands what is left of a folder that could not be removed to the next restart, deepest first so
// that each folder comes after its content. Links are handed themselves, never followed. The
// restart deletes each path as it leads then: a folder that others may write in (write data, add
// folders, write attributes) could be emptied by them and made a mount point meanwhile, leading
// every path through it elsewhere. So nothing is handed below a folder that is not the
// administrators' own, nor that folder itself (whatever its name), and nothing of a folder that
// cannot be looked at or listed: the log says what stays.
void hand_to_restart(const std::string& folder) {
    const auto left = [](const std::string& path, const std::string& why) {
        log::write_lasting_line("not handed to the restart (" + why + "): " + path);
    };
    if (auto others = not_own_folder(folder); !others || !others->empty()) {
        left(folder, others ? *others : others.error().text());
        return;
    }
    auto entries = fs::list_directory(folder);
    if (!entries) {
        left(folder, naming_holders(std::move(entries).error(), folder).text());
        return;
    }
    for (const auto& entry : *entries) {
        const std::string path = fs::join(folder, entry.name);
        if (entry.is_directory() && !entry.is_reparse_point()) hand_to_restart(path);
        else (void)delete_at_restart(path);
    }
    (void)delete_at_restart(folder);
}

// Registry trees under HKEY_LOCAL_MACHINE; a tree that exists and cannot be deleted, or cannot be
// told absent, fails the step.
Status remove_trees(std::span<const std::string_view> trees) {
    for (std::string_view tree : trees) {
        if (!TRY(key_present(tree))) continue;
        TRY_STATUS(win::RegDeleteTreeW(win::HKEY_LOCAL_MACHINE, tree)
                       .context("deleting HKEY_LOCAL_MACHINE\\" + std::string(tree)));
    }
    return success();
}

// A folder the product owns goes whatever its read-only attribute, which an administrator's
// "attrib +r", a tool, or a user once let write its attributes may have set, and which Windows'
// RemoveDirectoryW and DeleteFileW (and so the restart's deletes) refuse: each file and folder of
// it is cleared through an open of its own, never through a link, before it is deleted.
Status remove_owned_tree(const std::string& folder) { return fs::remove_dir_all(folder, fs::ReadOnly::clear); }

// Before a folder of the product is removed its restart entries come off the list: once it is
// gone a user may make a folder or a link of that name where its parent lets users make folders,
// and an entry left would delete through it at the restart. `remove` removes the folder; when it
// is still there afterwards, the entries go back on the list exactly as they were: some may be
// other programs' renames into the folder, which must stay renames. When the list cannot be taken
// back the folder is left as it is, entries and all. Gives the failure.
Status remove_with_restart_entries(const std::string& folder, const std::function<Status()>& remove) {
    auto taken = take_restart_entries(folder);
    if (!taken) return std::move(taken).error().context("taking the restart entries of " + folder + " back");
    Status removed = remove();
    if (!removed && fs::exists(folder)) {
        if (Status back = put_back_restart_entries(*taken); !back)
            log::write_line("restart entries not put back: " + back.error().text());
    }
    return removed;
}

// The resume state in a data folder that could not be made sure of (someone holds it open, or
// holds what below it would go aside): only in a folder that is the administrators' own, reached
// by its own name, and only by the names the product made there: the process-chain file, deleted
// by its name (a link there goes itself), and the resume folder, which is made sure of by itself
// before it is removed. Nothing else there is written, read or deleted.
void remove_resume_state_in_place(const std::string& data) {
    const std::string chains = fs::join(data, process_chains_file);
    const std::string resume = fs::join(data, resume_folder_name);
    if (!fs::exists(chains) && !fs::exists(resume)) return;
    if (auto others = not_own_folder(data); !others || !others->empty()) {
        log::write_line("resume state left in " + data + ": " + (others ? *others : others.error().text()));
        return;
    }
    (void)win::DeleteFileW(chains);
    if (!fs::exists(resume)) return;
    Status removed = secure_folder(resume, resume_folder_descriptor());
    if (removed) removed = remove_with_restart_entries(resume, [&] { return remove_owned_tree(resume); });
    if (!removed && fs::exists(resume)) log::write_line("resume folder not removed: " + removed.error().text());
}

// The data folder: the resume state always, the whole folder with "/purge". The finish task is no
// file of the folder and goes whatever the folder's state. Of a folder that could not be made sure
// of (`unsecured` says why), a purge removes nothing now: the log says so, naming what holds it,
// and what of it may safely be is handed to the restart. After a purge this process writes no
// more log lines.
void remove_data(bool purge, const std::optional<std::string>& unsecured) {
    resume::delete_task();
    auto data = data_folder_path();
    if (!data) return;
    if (unsecured) {
        remove_resume_state_in_place(*data);
        if (!purge) return;
        log::write_line("data folder not purged: " + *unsecured);
        hand_to_restart(*data);
        return;
    }
    (void)win::DeleteFileW(fs::join(*data, process_chains_file));
    const std::string resume = fs::join(*data, resume_folder_name);
    (void)remove_with_restart_entries(resume, [&] { return remove_owned_tree(resume); });
    if (!purge) return;
    Status removed = remove_with_restart_entries(*data, [&] { return remove_owned_tree(*data); });
    // The log's folder went with the data folder, or goes at the next restart with what is left of
    // it: no line makes it again. What stays is still said, in the log where it is still there,
    // else in the runner's own.
    log::switch_off();
    if (!removed && fs::exists(*data)) {
        log::write_lasting_line("data folder not removed: " + *data + ": " + removed.error().text());
        hand_to_restart(*data);
    }
}

// Actions of the remove step after the app was closed; the first failure ends them.
std::optional<StepError> remove_product(const Folder& folder, bool purge) {
    const auto failed = [](const Error& e) { return StepError{SetupStep::remove, e.text()}; };
    if (folder.unseen) return failed(*folder.unseen);

    // The data folder is made sure of (made, when it is missing) before anything is written or
    // deleted in it: a folder a user made, or links and other names put in it, must not turn the
    // notice, the deletes or what is handed to the restart onto other files and folders. One that
    // cannot be made sure of is left alone but for its lock list (below) and the resume state the
    // product made there (remove_data): nothing else is written, read or deleted there.
    // The lock list and the settings name folders whose locks the release lifts. When someone
    // else could have written them the run stops here, before anything is changed, naming the
    // file: released, they would unlock what he wrote in; taken back, they would go aside and
    // their locks stay with the product gone.
    if (Status trusted = lock_release::check_lists_trusted(); !trusted)
        return failed(Error::msg("the folder locks cannot be released: " + trusted.error().text()));

    std::optional<std::string> unsecured;
    if (auto data = data_folder_path()) {
        if (Status secured = secure_folder(*data); !secured) {
            unsecured = secured.error().text();
            log::write_line("data folder not made sure of: " + *unsecured);
            log::write_line("data folder left alone: no notice is written there");
        }
    }
    const bool data_secure = !unsecured;

    // The lock list and the settings name folders whose lists the release changes: read from a
    // data folder taken back whole, or else where they are, only from the administrators' own
    // folder and only as files of theirs. The product must not go while a lock its list names
    // stays: the folder's owner could never delete it. A list that cannot be read ends the run
    // here, before anything is removed, naming what holds the folder.
    const auto release = [&]() -> std::optional<StepError> {
        if (data_secure) {
            lock_release::release_folder_locks();
            return std::nullopt;
        }
        if (Status released = lock_release::release_folder_locks_in_place(); !released)
            return failed(
                Error::msg("the folder locks cannot be released (" + released.error().text() + "): " + *unsecured));
        return std::nullopt;
    };
    if (auto refused = release()) return refused;
    const auto notice = data_secure ? service::Notice::leave : service::Notice::none;
    if (Status deleted =
            service::delete_daemon(notice).context("removing the service " + std::string(service::daemon_name));
        !deleted)
        return failed(deleted.error());
    if (auto stays = service::marked_but_there()) log::write_line(*stays);
    if (auto refused = release()) return refused;
    if (Status removed = remove_shell_extension_keys(); !removed) return failed(removed.error());
    if (Status removed = remove_class_key(); !removed) return failed(removed.error());

    remove_run_values(folder.path);
    remove_shortcut(folder.path);

    if (folder.there) {
        for (std::string_view name : product_files)
            if (Status removed = remove_product_file(install_file(folder.path, name)); !removed)
                return failed(removed.error());
        std::vector<std::string> names(product_files.begin(), product_files.end());
        names.emplace_back(uninstaller_file);
        (void)remove_old_leftovers(folder.path, names);
    }

    if (Status removed = remove_trees(product_trees); !removed) return failed(removed.error());
    remove_data(purge, unsecured);
    return std::nullopt;
}

// A file that another program holds without delete sharing could be neither deleted nor renamed:
// before anything is changed, the files the uninstall deletes in the folder it acts on are held
// for delete, or the run stops with the remove step, saying which program to close, and leaves
// the service, the files and the product key as they are. The running uninstaller takes its removed
// name at the finish: an earlier one left there is held too, as it must go first.
std::optional<StepError> hold_files(Folder& folder) {
    if (!folder.held) return std::nullopt;
    std::vector<std::string> names(product_files.begin(), product_files.end());
    names.emplace_back(uninstaller_file);
    if (auto running = win::GetModuleFileNameW();
        running && same_path(*running, install_file(folder.path, uninstaller_file)))
        names.emplace_back(removed_uninstaller_file);
    auto held = hold_for_delete(folder.path, names,
                                "Ferntracker's files cannot be removed while another program holds one open");
    if (!held) return StepError{SetupStep::remove, held.error().text()};
    folder.files = std::move(*held);
    return std::nullopt;
}

// The install folder's read-only attribute, which RemoveDirectoryW and the restart's delete refuse
// (ERROR_ACCESS_DENIED), is cleared before the folder is let go: through an open of the folder
// itself (never a link in its place) made while the walk holds it and every folder above it, and
// checked to be the very folder held.
Status make_removable(Folder& found) {
    if (!found.held || found.held->held.empty()) return success();
    win::FileHandle& held = found.held->held.back();
    const auto tag = TRY(win::GetFileAttributeTagInfo(held));
    if (!(tag.attributes & win::FILE_ATTRIBUTE_READONLY)) return success();
    auto opened = TRY(open_folder_pinned(found.path, win::FILE_WRITE_ATTRIBUTES));
    const auto want = TRY(win::GetFileIdInfo(held));
    const auto got = TRY(win::GetFileIdInfo(opened));
    if (want.volume_serial != got.volume_serial || want.file_id != got.file_id)
        return Error::msg(found.path + " is no longer the folder the run holds");
    win::FILE_BASIC_INFO basic;
    basic.FileAttributes = tag.attributes & ~win::FILE_ATTRIBUTE_READONLY;
    return win::SetFileBasicInfo(opened, basic).context("clearing the read-only attribute of " + found.path);
}

// A product folder that stays is said, with why, on a line that outlives the run.
void say_folder_stays(std::string_view what, const std::string& folder, const Error& why) {
    log::write_lasting_line(std::string(what) + " not removed: " + folder + ": " + why.text());
}

// The uninstaller: when it is the running program it can only be renamed now, and it and the
// folder go at the next restart; otherwise it is deleted and the folder removed when empty. The
// folder itself is let go before it is removed (the folders above it stay held), and then the
// product key goes.
std::optional<StepError> finish(Folder& found) {
    const auto failed = [](const Error& e) { return StepError{SetupStep::finish, e.text()}; };
    const auto let_folder_go = [&] {
        found.files.clear();
        if (found.held && !found.held->held.empty()) found.held->held.pop_back();
    };
    const std::string& folder = found.path;

    auto running = win::GetModuleFileNameW();
    if (!running) return failed(running.error());
    const std::string uninstaller = install_file(folder, uninstaller_file);

    if (!found.there) {
        // Nothing of the folder is left to remove.
    } else if (same_path(*running, uninstaller)) {
        const std::string removed = install_file(folder, removed_uninstaller_file);
        // Renamed aside before it is deleted: a program that has it open (sharing delete) would
        // keep its name until it closes it on builds before 18362. Held since before the close
        // step, so that none keeps it without delete sharing: a failure here is no one's hold.
        if (Status retired = fs::retire_file(removed).context("deleting " + removed); !retired)
            return failed(retired.error());
        if (Status renamed = win::MoveFileExW(*running, removed, 0).context("renaming " + *running + " to " + removed);
            !renamed)
            return failed(renamed.error());
        // Not empty until the restart deletes the uninstaller; a folder that stays read-only would
        // outlast the restart.
        Status removable = make_removable(found);
        if (!removable) say_folder_stays("install folder", folder, removable.error());
        let_folder_go();
        (void)remove_with_restart_entries(folder, [&] { return win::RemoveDirectoryW(folder); });
        (void)delete_at_restart(removed);
        (void)delete_at_restart(folder);
    } else {
        if (fs::exists(uninstaller)) {
            if (Status deleted = win::DeleteFileW(uninstaller).context("deleting " + uninstaller); !deleted)
                return failed(deleted.error());
        }
        Status removable = make_removable(found);
        let_folder_go();
        if (Status removed = remove_with_restart_entries(folder, [&] { return win::RemoveDirectoryW(folder); });
            !removed) {
            say_folder_stays("install folder", folder, removable ? removed.error() : removable.error());
            (void)delete_at_restart(folder);
        }
    }
    if (Status removed = remove_trees(last_tree); !removed) return failed(removed.error());
    return std::nullopt;
}

}  // namespace

// Read through one handle that lets no one write it meanwhile.
bool holds_own_uninstaller(std::string_view folder) {
    auto file = win::CreateFileW(install_file(folder, uninstaller_file), win::GENERIC_READ | win::READ_CONTROL,
                                 win::FILE_SHARE_READ | win::FILE_SHARE_DELETE, win::OPEN_EXISTING,
                                 win::FILE_FLAG_OPEN_REPARSE_POINT);
    if (!file) return false;
    auto tag = win::GetFileAttributeTagInfo(*file);
    if (!tag || (tag->attributes & (win::FILE_ATTRIBUTE_REPARSE_POINT | win::FILE_ATTRIBUTE_DIRECTORY))) return false;
    auto sd = win::GetSecurityInfo(*file, win::SE_FILE_OBJECT, win::OWNER_SECURITY_INFORMATION);
    if (!sd || !is_trusted_owner(win::ConvertSidToStringSidW(sd->owner).value_or(""))) return false;
    auto size = win::GetFileSizeEx(*file);
    if (!size || *size > largest_uninstaller) return false;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(*size));
    std::uint8_t buffer[65536];
    for (;;) {
        auto n = win::ReadFile(*file, buffer);
        if (!n) return false;
        if (*n == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer), *n);
    }
    return bytes.find(uninstaller_mark) != std::string::npos;
}

bool run_value_matches(std::string_view value, std::string_view folder) {
    std::string_view v = config::unicode::trim_white_space(value);
    if (v.ends_with(tray_argument)) v.remove_suffix(tray_argument.size());
    v = config::unicode::trim_white_space(v);
    while (v.starts_with('"')) v.remove_prefix(1);
    while (v.ends_with('"')) v.remove_suffix(1);
    return same_path(v, install_file(folder, ui_program));
}

bool is_user_hive(std::string_view name) {
    return name.starts_with(user_hive_prefix) && !name.ends_with(classes_hive_suffix);
}

JobResult run_uninstall(const main::JobRequest& request, const Progress& progress) {
    return run_uninstall(request, progress, [](std::uint8_t reason, std::optional<std::string> text) {
        return survey::start_notice(reason, std::move(text));
    });
}

JobResult run_uninstall(const main::JobRequest& request, const Progress& progress, const NoticeStart& start_notice) {
    const std::optional<std::string> registered = registered_install_dir();
    std::optional<std::string> found = request.dir;
    if (!found) found = registered;
    if (!found)
        return JobResult::failure(
            JobError{main::ExitCode::failed, std::string(not_installed_message), false, false, SetupStep::remove});
    Folder folder;
    folder.path = std::move(*found);
    // An empty or relative folder would point the removal at the current folder.
    if (!is_absolute_folder(folder.path))
        return JobResult::failure(JobError{main::ExitCode::failed,
                                           "The install folder is not a full path: \"" + folder.path + "\"", false,
                                           false, SetupStep::remove});
    // The product's file names are deleted in the folder and the folder is handed to the next
    // restart: only the registered install folder qualifies, or, once the product key is gone, a
    // folder taken as what is left of an installation; either is held by the walk from the drive
    // root until the run ends. A folder that is not there, or a registered one the walk refuses,
    // is not acted on at all; what lies outside it (the service, the registry entries, the data)
    // still goes, so that an uninstall run again goes over what an earlier one left.
    folder.there = fs::exists(folder.path);
    std::string refused;
    std::string registered_refused;
    if (registered) {
        if (!same_folder(*registered, folder.path)) refused = folder.path + " is not the registered install folder";
        else if (folder.there) take_registered_folder(folder, registered_refused);
    } else if (folder.there) {
        if (auto taken = take_unregistered_folder(folder.path)) folder.held = std::move(*taken);
        else refused = taken.error().text();
    }
    if (!refused.empty()) {
        log::write_line("uninstall refused: " + refused);
        return JobResult::failure(JobError{main::ExitCode::failed,
                                           "The folder is not the install folder: \"" + folder.path + "\"", false,
                                           false, SetupStep::remove});
    }

    log::write_line("uninstall " + std::string(product_version_text));

    std::optional<survey::PendingNotice> notice;
    if (request.silent) log::write_line("uninstall notice: not sent (silent)");
    else if (!request.survey_answer) log::write_line("uninstall notice: not sent (no answer)");
    else notice.emplace(start_notice(request.survey_answer->reason, request.survey_answer->text));

    if (!registered_refused.empty())
        log::write_line("the folder is refused, so nothing in it is removed (" + registered_refused +
                        "): " + folder.path);
    else if (!folder.there && !folder.unseen)
        log::write_line("the folder is not there, so nothing in it is removed: " + folder.path);

    std::optional<StepError> failure = hold_files(folder);
    if (!failure) {
        progress(SetupStep::close);
        (void)close_running_app(folder.path);

        progress(SetupStep::remove);
        failure = remove_product(folder, request.purge);
    }
    if (!failure) {
        progress(SetupStep::finish);
        failure = finish(folder);
    }

    log_notice_outcome(notice);
    if (failure) {
        log::write_line("failed at " + std::string(step_label_key(failure->step)) + ": " + failure->message);
        return JobResult::failure(
            JobError{main::ExitCode::failed, std::move(failure->message), false, false, failure->step});
    }
    log::write_line("done");
    return JobResult::success(false);
}

}  // namespace ft::engine
