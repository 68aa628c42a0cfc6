#include "setup/uninstall.h"

#include "core/config/unicode.h"
#include "plat/fs.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "setup/aside.h"
#include "setup/autostart.h"
#include "setup/install.h"
#include "setup/lock_release.h"
#include "setup/log.h"
#include "setup/procs.h"
#include "setup/registry_entries.h"
#include "setup/resume.h"
#include "setup/secure_folder.h"
#include "setup/service.h"
#include "setup/shell_link.h"
#include "setup/token.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ft::engine {
namespace {

constexpr std::string_view process_chains_file = "process-chains.json";
constexpr std::string_view resume_folder_name = "resume";
constexpr std::string_view user_hive_prefix = "S-1-5-21-";
constexpr std::string_view classes_hive_suffix = "_Classes";
constexpr std::string_view tray_argument = "--tray";

// The trees the sequence removes itself, in this order; the Explorer keys, the class key and the
// service's keys go with their own operations first.
constexpr std::array<std::string_view, 3> product_trees = {product_key, uninstall_entry_key, active_setup_key};

// A failed remove or finish step: the sequence stops and reports it after the notice wait.
struct StepError {
    SetupStep step = SetupStep::remove;
    std::string message;
};

// Paths compared as the sequence compares them: ASCII letters folded, everything else exact.
bool same_path(std::string_view a, std::string_view b) { return a.size() == b.size() && text::iequals_ascii(a, b); }

bool exists(std::string_view path) { return win::GetFileAttributesW(path).ok(); }

// Hands a path to Windows for deletion at the next restart; a refusal only leaves it there. What
// it names is looked at as it is handed over: a path that passes a link or junction on its way
// is not handed over, since at the restart it would lead elsewhere.
void delete_at_restart(std::string_view path) {
    if (!parent_leads_to_itself(path)) {
        log::write_line("not deleted at restart (a link on the way): " + std::string(path));
        return;
    }
    (void)win::MoveFileExW(path, std::nullopt, win::MOVEFILE_DELAY_UNTIL_REBOOT);
}

// Every build of the setup program carries this text, and so does its uninstaller, which is the
// same program without the payload: an "uninstall.exe" without it is another product's.
constexpr std::string_view uninstaller_mark = "Ferntracker-Setup: the uninstaller of Ferntracker, and of nothing else.";
// Far beyond the setup program's size: a bigger file is not ours and is not read whole.
constexpr std::uint64_t largest_uninstaller = 256ull << 20;

// Whether the folder holds this product's own uninstaller: a file (not a link) owned by the
// system or the administrators that carries the mark. Read through one handle that lets no one
// write it meanwhile.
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

// Whether the folder holds nothing but what a run of this setup leaves on its own: its staging
// folder, the folder test's files and files it renamed away for the restart. An uninstall deletes
// none of them but the renamed product files, so it can take nothing of another product's there.
bool only_run_leftovers(std::string_view folder) {
    auto entries = fs::list_directory(folder);
    if (!entries) return false;
    const auto leftover = [](std::string_view name) {
        if (name == staging_folder_name || name.starts_with(".ferntracker-check") || name == removed_uninstaller_file)
            return true;
        for (std::string_view file : product_files)
            if (name.size() > file.size() && text::iequals_ascii(name.substr(0, file.size()), file) &&
                name.substr(file.size()).starts_with(".removed."))
                return true;
        return false;
    };
    return std::all_of(entries->begin(), entries->end(), [&](const fs::FindData& e) { return leftover(e.name); });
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

// The Start-menu shortcut goes only when it starts this installation's app.
void remove_shortcut(std::string_view folder) {
    auto path = shell_link::shortcut_path();
    if (!path) return;
    const auto target = shell_link::read_target(*path);
    if (target && same_path(*target, install_file(folder, ui_program))) (void)win::DeleteFileW(*path);
}

// A file that cannot be deleted now (a library loaded by a running program) is renamed out of the
// way to the first free "<file>.removed.<n>" and deleted at the next restart.
Status remove_product_file(const std::string& path) {
    if (!exists(path)) return success();
    Status deleted = win::DeleteFileW(path);
    if (deleted) return success();
    for (std::uint32_t n = 0; n < removed_name_count; ++n) {
        const std::string candidate = path + ".removed." + std::to_string(n);
        if (exists(candidate) && !win::DeleteFileW(candidate)) continue;
        TRY_STATUS(win::MoveFileExW(path, candidate, 0).context("renaming " + path + " to " + candidate));
        delete_at_restart(candidate);
        return success();
    }
    return std::move(deleted).context("deleting " + path);
}

// Hands what is left of a folder that could not be removed to the next restart, deepest first so
// that each folder comes after its content. Links are removed themselves, never followed.
void hand_to_restart(const std::string& folder) {
    if (auto entries = fs::list_directory(folder)) {
        for (const auto& entry : *entries) {
            const std::string path = fs::join(folder, entry.name);
            if (entry.is_directory() && !entry.is_reparse_point()) hand_to_restart(path);
            else delete_at_restart(path);
        }
    }
    delete_at_restart(folder);
}

// The product key, the Add/Remove Programs entry and the Active Setup component; a tree that
// exists and cannot be deleted, or cannot be told absent, fails the step.
Status remove_product_trees() {
    for (std::string_view tree : product_trees) {
        if (!TRY(key_present(tree))) continue;
        TRY_STATUS(win::RegDeleteTreeW(win::HKEY_LOCAL_MACHINE, tree)
                       .context("deleting HKEY_LOCAL_MACHINE\\" + std::string(tree)));
    }
    return success();
}

// The data folder: the resume state always, the whole folder with "/purge". After a purge this
// process writes no more log lines.
void remove_data(bool purge) {
    if (auto data = data_folder_path()) {
        (void)win::DeleteFileW(fs::join(*data, process_chains_file));
        resume::delete_task();
        (void)fs::remove_dir_all(fs::join(*data, resume_folder_name));
    }
    if (!purge) return;
    auto data = data_folder_path();
    if (!data) return;
    if (Status removed = fs::remove_dir_all(*data); !removed && exists(*data)) {
        // Said while the log can still take it; what is left, this line's log included, goes at the
        // next restart.
        log::write_line("data folder not removed: " + removed.error().text());
        hand_to_restart(*data);
    }
    log::switch_off();
}

// Actions of the remove step after the app was closed; the first failure ends them.
std::optional<StepError> remove_product(const std::string& folder, bool purge) {
    const auto failed = [](const Error& e) { return StepError{SetupStep::remove, e.text()}; };

    // The data folder is made sure of before anything is written or deleted in it: a folder a user
    // made, or links put in it, must not turn the notice, the deletes or what is handed to the
    // restart onto other folders.
    bool data_secure = true;
    if (auto data = data_folder_path(); data && exists(*data)) {
        if (Status secured = secure_folder(*data); !secured) {
            log::write_line("data folder not made sure of: " + secured.error().text());
            data_secure = false;
        }
    }

    // The lock list and the settings name folders whose lists the release changes: read only from
    // a data folder taken back whole, never from one whose files someone else may have put there.
    if (data_secure) lock_release::release_folder_locks();
    if (Status deleted = service::delete_daemon().context("removing the service " + std::string(service::daemon_name));
        !deleted)
        return failed(deleted.error());
    if (data_secure) lock_release::release_folder_locks();
    if (Status removed = remove_shell_extension_keys(); !removed) return failed(removed.error());
    if (Status removed = remove_class_key(); !removed) return failed(removed.error());

    remove_run_values(folder);
    remove_shortcut(folder);

    for (std::string_view name : product_files)
        if (Status removed = remove_product_file(install_file(folder, name)); !removed) return failed(removed.error());

    std::vector<std::string> names(product_files.begin(), product_files.end());
    names.emplace_back(uninstaller_file);
    (void)remove_old_leftovers(folder, names);

    if (Status removed = remove_product_trees(); !removed) return failed(removed.error());
    if (data_secure) remove_data(purge);
    return std::nullopt;
}

// The uninstaller: when it is the running program it can only be renamed now, and it and the
// folder go at the next restart; otherwise it is deleted and the folder removed when empty.
std::optional<StepError> finish(const std::string& folder) {
    const auto failed = [](const Error& e) { return StepError{SetupStep::finish, e.text()}; };

    auto running = win::GetModuleFileNameW();
    if (!running) return failed(running.error());
    const std::string uninstaller = install_file(folder, uninstaller_file);

    if (same_path(*running, uninstaller)) {
        const std::string removed = install_file(folder, removed_uninstaller_file);
        if (exists(removed)) {
            if (Status deleted = win::DeleteFileW(removed).context("deleting " + removed); !deleted)
                return failed(deleted.error());
        }
        if (Status renamed = win::MoveFileExW(*running, removed, 0).context("renaming " + *running + " to " + removed);
            !renamed)
            return failed(renamed.error());
        (void)win::RemoveDirectoryW(folder);
        delete_at_restart(removed);
        delete_at_restart(folder);
        return std::nullopt;
    }

    if (exists(uninstaller)) {
        if (Status deleted = win::DeleteFileW(uninstaller).context("deleting " + uninstaller); !deleted)
            return failed(deleted.error());
    }
    if (!win::RemoveDirectoryW(folder)) delete_at_restart(folder);
    return std::nullopt;
}

}  // namespace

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
    const std::string folder = std::move(*found);
    // An empty or relative folder would point the removal at the current folder.
    if (!is_absolute_folder(folder))
        return JobResult::failure(JobError{main::ExitCode::failed,
                                           "The install folder is not a full path: \"" + folder + "\"", false, false,
                                           SetupStep::remove});
    // The product's file names are deleted in the folder and the folder is handed to the next
    // restart: only the registered install folder qualifies, or, once the product key is gone, a
    // folder that only the system and the administrators own and that holds this product's own
    // uninstaller (what is left of an installation). A missing folder, or one with nothing but a
    // run's own leftovers (what an uninstall cut off after its last file, or an install that
    // failed before its first, leaves), qualifies too: nothing of anyone else's can go there.
    const bool acceptable = registered ? same_folder(*registered, folder)
                                       : !exists(folder) ||
            ((holds_own_uninstaller(folder) || only_run_leftovers(folder)) && check_install_folder_owners(folder).ok());
    if (!acceptable)
        return JobResult::failure(JobError{main::ExitCode::failed,
                                           "The folder is not the install folder: \"" + folder + "\"", false, false,
                                           SetupStep::remove});

    log::write_line("uninstall " + std::string(product_version_text));

    std::optional<survey::PendingNotice> notice;
    if (request.silent) log::write_line("uninstall notice: not sent (silent)");
    else if (!request.survey_answer) log::write_line("uninstall notice: not sent (no answer)");
    else notice.emplace(start_notice(request.survey_answer->reason, request.survey_answer->text));

    progress(SetupStep::close);
    (void)procs::close_app(folder);

    progress(SetupStep::remove);
    std::optional<StepError> failure = remove_product(folder, request.purge);
    if (!failure) {
        progress(SetupStep::finish);
        failure = finish(folder);
    }

    log_notice_outcome(notice);
    if (failure) {
        log::write_line("failed at " + std::string(step_label_keys[step_number(failure->step)]) + ": " +
                        failure->message);
        return JobResult::failure(
            JobError{main::ExitCode::failed, std::move(failure->message), false, false, failure->step});
    }
    log::write_line("done");
    return JobResult::success(false);
}

}  // namespace ft::engine
