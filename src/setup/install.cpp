#include "setup/install.h"

#include "core/config/load.h"
#include "core/config/rewrite.h"
#include "core/config/store.h"
#include "plat/clock.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/process.h"
#include "plat/security.h"
#include "plat/service.h"
#include "plat/shell.h"
#include "plat/text.h"
#include "setup/aside.h"
#include "setup/autostart.h"
#include "setup/held_file.h"
#include "setup/install_folder.h"
#include "setup/log.h"
#include "setup/payload.h"
#include "setup/procs.h"
#include "setup/registry_entries.h"
#include "setup/secure_folder.h"
#include "setup/service.h"
#include "setup/shell_link.h"
#include "setup/token.h"

// A program built without a payload container (the uninstaller, the tests) has an empty one; the
// container that the build embeds into the setup program takes the place of this one.
extern "C" {
__attribute__((weak)) extern const unsigned char ft_payload_data[] = {'F', 'T', 'P', 'K', '1', 0, 0, 0, 0, 0};
__attribute__((weak)) extern const unsigned long long ft_payload_data_size = 10;
}

namespace ft::engine {
namespace {

constexpr std::uint32_t stop_timeout_seconds = 120;

struct Run {
    std::string folder;
    bool downgrade = false;
    const Progress& progress;
    resume::Record record;
    bool resume_ready = false;
    std::string resume_folder;
    bool app_closed = false;
    MoveSet moves;
    std::vector<std::string> payload_names;
    // The settings backup of the backup step and whether the downgrade rewrote the settings since.
    std::optional<std::string> settings_backup;
    bool settings_rewritten = false;
    std::uint64_t payload_total = 0;
    // The shortcut the menu step made where there was none, which the previous state does not have.
    std::optional<std::string> new_shortcut;
    // The installed files the copy step moves aside, held from step 0 until the run ends.
    HeldFiles held_files;
};

StepFailure failure(const Run& run, SetupStep step, std::string message, bool rolled_back) {
    return StepFailure{std::move(message), rolled_back, run.app_closed, step};
}

Status start_service(std::string_view folder) {
    const std::string daemon = fs::join(folder, daemon_program);
    TRY_STATUS(procs::run_and_wait(daemon, "install"));
    return procs::run_and_wait(daemon, "start");
}

// Step 0's legacy backups folder in the install folder moves into the data folder's backups.
void move_legacy_backups(std::string_view folder, std::string_view backups) {
    const std::string legacy = fs::join(folder, "config-backups");
    auto entries = fs::list_directory(legacy);
    if (!entries) return;
    (void)fs::create_dir_all(backups);
    for (const auto& entry : *entries) {
        const std::string from = fs::join(legacy, entry.name);
        const std::string to = fs::join(backups, entry.name);
        if (win::GetFileAttributesW(to)) (void)win::DeleteFileW(from);
        else (void)win::MoveFileExW(from, to, 0);
    }
    (void)win::RemoveDirectoryW(legacy);
}

// The service runs what is in the install folder as LocalSystem: only the system and the
// administrators may change it, whatever the folder above it lets users do. Set through a handle
// on the folder itself, so a link put in its place meanwhile is refused, never followed.
Status protect_install_folder(std::string_view folder) {
    auto handle = TRY(open_folder_pinned(folder, win::WRITE_DAC | win::WRITE_OWNER));
    const auto wanted = protected_folder_descriptor();
    return win::SetSecurityInfo(
        handle, win::SE_FILE_OBJECT,
        win::OWNER_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION | win::PROTECTED_DACL_SECURITY_INFORMATION,
        std::span<const std::uint8_t>(wanted.owner), std::span<const std::uint8_t>(*wanted.dacl));
}

// schtasks takes the task's document only from a file. Between writing it and schtasks reading
// it, no one but the system and the administrators may reach that file: it is made new (never
// one that was there) in a folder made fresh for it whose list lets only them in, and both go
// again whatever schtasks answered.
Status register_finish_task(const std::string& resume_folder, std::span<const std::uint8_t> document) {
    const std::string folder = fs::join(resume_folder, resume::task_document_folder);
    if (fs::exists(folder)) (void)fs::remove_dir_all(folder);
    TRY_STATUS(win::CreateDirectoryW(folder, admins_only_descriptor(win::FILE_ALL_ACCESS)));
    const std::string path = fs::join(folder, resume::task_document_file);
    Status registered = [&]() -> Status {
        auto pinned = TRY(open_folder_pinned(folder));
        TRY_STATUS(write_new_file(path, document));
        return resume::run_schtasks({"/Create", "/TN", std::string(resume::task_name), "/XML", path, "/F"});
    }();
    (void)win::DeleteFileW(path);
    (void)win::RemoveDirectoryW(folder);
    return registered;
}

Status set_up_resume(Run& run) {
    run.resume_folder = TRY(resume::ensure_dir());
    const std::string self = TRY(win::GetModuleFileNameW());
    const std::string copy = fs::join(run.resume_folder, resume::copy_file);
    if (!(self.size() == copy.size() && text::iequals_ascii(self, copy))) {
        (void)fs::retire_file(fs::join(run.resume_folder, resume::removed_copy_file));
        const std::string bytes = TRY(running_image_bytes());
        TRY_STATUS(write_atomic(copy, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    }
    // The run is live before its record is there, so that no record of it ever lacks the mark. A
    // record an earlier run could only hand to the restart must not take this one with it.
    TRY_STATUS(resume::mark_live(run.record.attempts));
    (void)take_restart_entries(fs::join(run.resume_folder, resume::record_file));
    TRY_STATUS(resume::save_record(run.resume_folder, run.record));
    const std::uint64_t filetime = win::GetSystemTimePreciseAsFileTime();
    constexpr std::uint64_t unix_epoch_filetime = 116'444'736'000'000'000ull;
    if (filetime < unix_epoch_filetime) return Error::msg("the system time is before 1970");
    const auto seconds = static_cast<std::int64_t>((filetime - unix_epoch_filetime) / 10'000'000ull);
    const auto document = resume::task_document_bytes(resume::utc_stamp(seconds + 300), copy);
    TRY_STATUS(register_finish_task(run.resume_folder, document));
    run.resume_ready = true;
    return success();
}

// Step 0: everything up to the resume set-up; a failure here changed nothing.
std::optional<StepFailure> backup_step(Run& run) {
    run.progress(SetupStep::backup);
    // A file another program holds without delete sharing could be neither moved aside nor put
    // back: the run stops before anything is changed, and says which program to close.
    auto held = hold_for_delete(run.folder, run.payload_names,
                                "Ferntracker's files cannot be replaced while another program holds one open");
    if (!held) return failure(run, SetupStep::backup, held.error().text(), false);
    run.held_files = std::move(*held);
    // Made sure of before anything is written below it: a folder a user made or a link put there
    // must not receive the settings backups.
    auto data = secure_data_folder();
    if (!data) return failure(run, SetupStep::backup, data.error().text(), false);
    const std::string backups = fs::join(*data, "config-backups");
    move_legacy_backups(run.folder, backups);
    if (auto settings = config::config_path()) {
        auto attributes = win::GetFileAttributesExW(*settings);
        if (attributes &&
            !(attributes->attributes & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_REPARSE_POINT))) {
            auto saved = config::backup(*settings, backups).context("backing up the settings " + *settings);
            if (!saved) return failure(run, SetupStep::backup, saved.error().text(), false);
            run.settings_backup = *saved;
        }
    }
    (void)win::DeleteFileW(fs::join(*data, service::notice_file_name));
    if (auto set_up = set_up_resume(run); !set_up) {
        log::write_line("resume not set up: " + set_up.error().text());
        // What it did write (the copy, the record, the task) would outlive the run: no finish task
        // will come for this run. An earlier run's record with pairs still aside stays.
        if (!run.resume_folder.empty() && run.record.moved.empty()) resume::clear(run.resume_folder);
    }
    return std::nullopt;
}

std::optional<StepFailure> stop_step(Run& run) {
    run.progress(SetupStep::stop);
    // The accepted errors are found in the text whatever stands in front of them.
    auto stopped =
        service::stop_daemon(stop_timeout_seconds).context("stopping the service " + std::string(service::daemon_name));
    if (stopped) return std::nullopt;
    const std::string text = stopped.error().text();
    for (std::string_view accepted : {"1060", "1062", "does not exist", "not been started"})
        if (text.find(accepted) != std::string::npos) return std::nullopt;
    // The service may still stop on its own; then it must run again before this run gives up.
    bool restart = false;
    if (auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT)) {
        if (auto daemon = service::open_daemon(*manager, service::query_rights)) {
            restart = service::wait_state(*daemon, stop_timeout_seconds).ok();
            (void)win::CloseServiceHandle(*daemon);
        } else {
            restart = true;
        }
        (void)win::CloseServiceHandle(*manager);
    }
    if (restart) {
        log::write_line(start_service(run.folder) ? "the service stopped late and was started again"
                                                  : "the service stopped late and could not start again");
    }
    return failure(run, SetupStep::stop, text, false);
}

Status write_staged(const std::string& path, const PayloadEntry& entry) {
    auto file = TRY(win::CreateFileW(path, win::GENERIC_WRITE, 0, win::CREATE_ALWAYS).context("creating " + path));
    TRY_STATUS(fs::write_all(file, entry.bytes).context("writing " + path));
    TRY_STATUS(win::FlushFileBuffers(file).context("writing " + path));
    return win::CloseHandle(file).context("writing " + path);
}

Status move_in(Run& run, const std::vector<PayloadEntry>& entries, const std::string& staging) {
    // Aside names still held by pairs of an earlier run that could not be put back keep their
    // old copies: no new aside may take (and delete) them.
    std::vector<std::string> in_use;
    for (const auto& pair : run.record.moved) in_use.push_back(fs::join(run.folder, pair.second));
    for (const auto& entry : entries) {
        const std::string target = fs::join(run.folder, entry.name);
        std::optional<std::string> aside;
        if (win::GetFileAttributesW(target)) {
            aside = free_old_name(target, in_use);
            in_use.push_back(*aside);
            const std::string aside_name = aside->substr(run.folder.size() + (run.folder.ends_with('\\') ? 0 : 1));
            run.record.moved.emplace_back(entry.name, aside_name);
            if (run.resume_ready)
                if (auto saved = resume::save_record(run.resume_folder, run.record); !saved)
                    log::write_line("resume record not saved: " + saved.error().chain().front());
            TRY_STATUS(rename_retrying(target, *aside).context("renaming " + target + " to " + aside_name));
        }
        run.moves.names.push_back(entry.name);
        run.moves.asides.push_back(aside);
        const std::string staged = fs::join(staging, entry.name);
        // The staged file is not held by the run (the installed ones are, from the backup step on):
        // a program that holds it is named.
        if (Status moved = rename_retrying(staged, target); !moved)
            return naming_holders(std::move(moved).error(), staged).context("moving " + staged + " into " + run.folder);
    }
    return success();
}

std::optional<StepFailure> copy_step(Run& run, bool fresh) {
    run.progress(SetupStep::copy);
    const std::string staging = fs::join(run.folder, staging_folder_name);
    Status undone = success();
    Status copied = [&]() -> Status {
        auto entries = TRY(payload::read_entries().context("reading the product files in the setup program"));
        // The estimated size of the finish step comes from the same read: the payload cannot change between.
        run.payload_total = 0;
        for (const auto& entry : entries) run.payload_total += entry.size();
        if (fs::exists(staging)) (void)fs::remove_dir_all(staging);
        TRY_STATUS(fs::create_dir_all(staging).context("creating the folder " + staging));
        for (const auto& entry : entries) TRY_STATUS(write_staged(fs::join(staging, entry.name), entry));
        run.moves.folder = run.folder;
        Status moved = move_in(run, entries, staging);
        if (!moved) undone = undo_moves(run.moves).context("the files are not all back");
        return moved;
    }();
    if (copied) return std::nullopt;
    // A folder that mixes the versions starts nothing: the record and the finish task stay, and the
    // task puts the files still aside back once nothing holds them.
    // A first install has nothing to start again: with its files gone, the machine is as before.
    Status back = std::move(undone);
    if (back && !fresh) back = start_service(run.folder).context("starting the previous service again");
    StepFailure failed = failure(run, SetupStep::copy, copied.error().text(), back.ok());
    if (!back) {
        log::write_line("the rollback did not complete: " + back.error().text());
        // What stays in the folder must be finished by the finish task, also after a first install.
        failed.registrations_left = true;
    }
    return failed;
}

// After a failure at the start, menu or finish step: the previous files and services, the
// shortcut the run made, and the settings the downgrade rewrote. Success only when all of it is
// back; else the first of what is not.
Status put_previous_back(Run& run, bool fresh) {
    Status back = restore_previous(run.moves, fresh);
    if (run.new_shortcut) {
        // From the folder it was written in, held again as for the write: the folders on the way
        // were free to change since.
        const auto& shortcut = *run.new_shortcut;
        Status removed = [&]() -> Status {
            auto held = TRY(pin_in_profile(shortcut.substr(0, shortcut.find_last_of('\\')), {}, false));
            return win::DeleteFileW(shortcut);
        }();
        if (back && !removed) back = std::move(removed).context("removing the shortcut " + shortcut);
    }
    if (run.settings_rewritten) {
        Status restored = [&]() -> Status {
            if (!run.settings_backup) return Error::msg("no backup of the settings was made");
            const std::string settings = TRY(config::config_path());
            const std::string bytes = TRY(fs::read_file(*run.settings_backup));
            Status written = config::write_atomic(settings, bytes);
            if (!written) return naming_holders(std::move(written).error(), settings);
            return written;
        }();
        log::write_line(restored ? "config restored from the backup"
                                 : "config not restored: " + restored.error().text());
        if (back && !restored) back = std::move(restored).context("restoring the settings");
    }
    return back;
}

// The failure of a step after the copy, once the previous state was put back as far as it could
// be (`restored`: what the step itself put back first). "Rolled back" only when all of it is back;
// else the log says what stays, and a first install keeps its folder, which that names.
StepFailure failed_after_copy(Run& run, bool fresh, SetupStep step, std::string message, Status restored = success()) {
    Status back = put_previous_back(run, fresh);
    // A first install's service, deleted, stays while a program has it open: it counts as gone,
    // as Windows has it (it will not start again), and the log says it stays.
    if (fresh)
        if (auto stays = service::marked_but_there()) log::write_line(*stays);
    if (!restored) back = std::move(restored);
    StepFailure failed = failure(run, step, std::move(message), back.ok());
    if (!back) {
        log::write_line("the rollback did not complete: " + back.error().text());
        failed.registrations_left = true;
    }
    return failed;
}

// The Start-menu folder is the user's own: any process of the user, unelevated, may have put a
// link on the way to it, or named another folder of the machine as it. The shortcut is written
// only in a folder inside the user's profile, while every folder on the way, from the drive root
// down, is held, each opened itself. Gives the path it was written at: the shortcut's name in the
// folder that was held.
Result<std::string> write_shortcut_held(const std::string& target, const std::string& shortcut) {
    const std::size_t slash = shortcut.find_last_of('\\');
    const auto held = TRY(pin_in_profile(shortcut.substr(0, slash), {}, false));
    const std::string written = fs::join(held.path, shortcut.substr(slash + 1));
    TRY_STATUS(shell_link::write_shortcut(target, written));
    return written;
}

std::optional<StepFailure> steps_after_copy(Run& run, bool fresh) {
    if (run.downgrade) {
        auto settings = config::config_path();
        auto rewritten = settings ? config::rewrite_for_version(*settings) : Result<bool>(std::move(settings).error());
        if (!rewritten) {
            log::write_line("config not rewritten: " + rewritten.error().text());
        } else if (*rewritten) {
            run.settings_rewritten = true;
            log::write_line("config rewritten for the older version");
        }
    }

    run.progress(SetupStep::start);
    if (auto started = start_service(run.folder); !started)
        return failed_after_copy(run, fresh, SetupStep::start, started.error().text());

    run.progress(SetupStep::menu);
    const std::string menu = fs::join(run.folder, "Ferntracker.exe");
    const std::string ui = fs::join(run.folder, "FerntrackerUI.exe");
    if (auto registered = procs::run_and_wait(menu, "--register"); !registered)
        return failed_after_copy(run, fresh, SetupStep::menu, registered.error().text());
    // The shell hears only of a shortcut that was written, and where: a path refused (outside the
    // profile, a link on the way) names a file of someone else's that nothing here changed.
    std::optional<std::string> shortcut;
    if (token::is_local_system()) {
        log::write_line("run as SYSTEM: the shortcut and Start with Windows wait for each person's sign-in");
    } else {
        auto path = shell_link::shortcut_path();
        const bool existed = path && win::GetFileAttributesW(*path).ok();
        auto written = path ? write_shortcut_held(ui, *path) : Result<std::string>(std::move(path).error());
        if (written) {
            shortcut = *written;
            if (!existed) run.new_shortcut = shortcut;
        } else {
            log::write_line("shortcut not written: " + written.error().text());
        }
    }
    win::SHChangeNotify(win::SHCNE_UPDATEITEM, win::SHCNF_PATHW, ui);
    win::SHChangeNotify(win::SHCNE_UPDATEITEM, win::SHCNF_PATHW, menu);
    if (shortcut) win::SHChangeNotify(win::SHCNE_UPDATEITEM, win::SHCNF_PATHW, *shortcut);
    win::SHChangeNotify(win::SHCNE_ASSOCCHANGED, win::SHCNF_IDLIST);

    run.progress(SetupStep::finish);
    // Entries written before a later one fails would stay new among the previous version's files.
    const SavedEntries previous_entries = save_registry_entries();
    if (auto written = write_registry_entries(run.folder, static_cast<std::uint32_t>(run.payload_total >> 10));
        !written) {
        Status restored = restore_registry_entries(previous_entries);
        if (!restored) log::write_line("registry entries not restored: " + restored.error().text());
        return failed_after_copy(run, fresh, SetupStep::finish, written.error().text(),
                                 std::move(restored).context("restoring the registry entries"));
    }
    return std::nullopt;
}

}  // namespace

StepsResult install_steps(std::string_view folder, bool downgrade, const std::optional<resume::Record>& earlier,
                          const Progress& progress) {
    Run run{std::string(folder), downgrade, progress, {},           false, {}, false, {}, {},
            std::nullopt,        false,     0,        std::nullopt, {}};
    const bool installed = installed_state().has_value();
    // An installed product is never a first install, whatever an earlier record says: a failure
    // must start its service again, not leave it stopped.
    const bool fresh = !installed && (!earlier || earlier->fresh);
    run.record = resume::Record{
        std::string(product_version_text), std::string(folder), fresh, downgrade, earlier ? earlier->attempts : 0u, {}};
    if (earlier) run.record.moved = earlier->moved;
    run.payload_names = resume::payload_names();

    // A previous service of the product's name that is marked for deletion (an uninstall's, that a
    // program still has open) takes the name the service step registers: nothing is changed until
    // it has gone.
    if (Status gone = service::wait_marked_gone(service::marked_wait_seconds); !gone)
        return {false, StepFailure{gone.error().text(), false, false, SetupStep::stop}};
    if (auto made = fs::create_dir_all(folder).context("creating the install folder " + std::string(folder)); !made)
        return {false, StepFailure{made.error().text(), false, false, SetupStep::copy}};
    if (auto secured = protect_install_folder(folder).context("securing the install folder " + std::string(folder));
        !secured)
        return {false, StepFailure{secured.error().text(), false, false, SetupStep::copy}};

    if (auto failed = backup_step(run)) return {false, std::move(*failed)};

    std::optional<StepFailure> failed;
    run.progress(SetupStep::close);
    run.app_closed = close_running_app(folder);
    failed = stop_step(run);
    if (!failed) failed = copy_step(run, fresh);
    if (!failed) failed = steps_after_copy(run, fresh);

    if (!failed) {
        if (!token::is_local_system()) {
            auto settings = config::config_path();
            Status synced = settings ? autostart::sync(fs::join(folder, "FerntrackerUI.exe"), *settings)
                                     : Status(std::move(settings).error());
            if (!synced) log::write_line("run value not written: " + synced.error().text());
        }
        run.record.moved.clear();
        if (run.resume_ready) (void)resume::save_record(run.resume_folder, run.record);
        (void)finish_cleanup(folder, run.payload_names);
    }

    if (run.resume_ready) {
        // A first install that failed has nothing of an earlier version to finish, unless what it
        // registered could not all be removed: the finish task then completes it, as it does an
        // update whose rollback did not complete.
        if (!failed || failed->rolled_back || failed->step == SetupStep::stop || (fresh && !failed->registrations_left))
            resume::clear(run.resume_folder);
        else log::write_line("the repair job will finish this run");
    }
    if (failed) return {run.app_closed, std::move(*failed)};
    return {run.app_closed, std::nullopt};
}

}  // namespace ft::engine
