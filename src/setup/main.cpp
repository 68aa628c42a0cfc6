#include "setup/main.h"

#include "plat/clock.h"
#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/mutex.h"
#include "plat/process.h"
#include "plat/screen.h"
#include "plat/std_handle.h"
#include "plat/security.h"
#include "plat/shell.h"
#include "plat/text.h"
#include "plat/token.h"
#include "setup/aside.h"
#include "setup/engine.h"
#include "setup/install_folder.h"
#include "setup/log.h"
#include "setup/payload.h"
#include "setup/procs.h"
#include "setup/resume.h"
#include "setup/secure_folder.h"
#include "setup/token.h"
#include "setup/worker.h"
#include "setup/wizard/host.h"

#include <exception>
#include <optional>

namespace ft::main {
namespace {

enum class Option { dir, purge, worker, silent, resume, feedback, uninstall, allow_downgrade };

struct OptionName {
    std::string_view name;
    Option option;
    bool takes_value;
};

constexpr OptionName options[] = {
    {"/dir", Option::dir, true},
    {"/purge", Option::purge, false},
    {"/worker", Option::worker, true},
    {"/silent", Option::silent, false},
    {"/resume", Option::resume, false},
    {"/feedback", Option::feedback, true},
    {"/uninstall", Option::uninstall, false},
    {"/allow-downgrade", Option::allow_downgrade, false},
};

ExitCode code_of(const engine::JobResult& result) { return result.ok() ? ExitCode::success : result.error->code; }

// The setup mutex handle of this process: created once, never closed while the process runs.
std::optional<win::MutexHandle>& held_setup_mutex() {
    static std::optional<win::MutexHandle> handle;
    return handle;
}

void log_too_old(std::uint32_t build) {
    log::write_line("Windows build " + std::to_string(build) + " is older than " + std::to_string(min_windows_build) +
                    ".");
}

[[noreturn]] void on_terminate() {
    std::string message = "terminate called";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "unknown exception";
        }
    }
    panic(std::move(message));
}

// Writes a line to the standard error stream the program was started with, when it has one.
void tell_standard_error(std::string_view line) {
    auto stream = win::GetStdHandle(win::STD_ERROR_HANDLE);
    if (!stream) return;
    (void)win::WriteFile(*stream, std::string(line) + "\n");
    (void)win::CloseHandle(*stream);
}

// The one line for a person at a console: the reason says what they can do instead.
std::string no_window_line(const Error& error) { return "Ferntracker Setup: " + error.text(); }

}  // namespace

std::vector<std::string> arguments_of(std::string_view command_line) {
    auto args = cmdline::split_arguments(command_line);
    for (auto& arg : args) {
        std::u16string wide = text::to_wide(arg);
        if (!wide.empty() && wide.back() == 0) wide.pop_back();
        arg = text::from_wide_lossy(wide);
    }
    return args;
}

std::string trim_dir(std::string_view value) {
    if (value.ends_with('"')) value.remove_suffix(1);
    if (value.ends_with('\\') && !(value.size() >= 2 && value[value.size() - 2] == ':')) value.remove_suffix(1);
    return std::string(value);
}

JobRequest read_options(const std::vector<std::string>& args) {
    JobRequest request;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string lowered = text::ascii_lower(args[i]);
        const OptionName* found = nullptr;
        for (const auto& o : options)
            if (o.name == lowered) found = &o;
        if (!found) continue;
        std::optional<std::string> value;
        if (found->takes_value && i + 1 < args.size()) value = args[++i];
        switch (found->option) {
        case Option::dir: request.dir = value ? std::optional(trim_dir(*value)) : std::nullopt; break;
        case Option::worker: request.worker_pipe = value; break;
        case Option::feedback: request.survey_answer = value ? survey::decode_answer(*value) : std::nullopt; break;
        case Option::purge: request.purge = true; break;
        case Option::silent: request.silent = true; break;
        case Option::resume: request.resume = true; break;
        case Option::uninstall: request.uninstall = true; break;
        case Option::allow_downgrade: request.allow_downgrade = true; break;
        }
    }
    return request;
}

Role choose_role(const JobRequest& request) {
    if (request.worker_pipe) return Role::worker;
    if (request.resume) return Role::resume;
    if (request.silent) return Role::silent;
    return Role::interactive;
}

bool refused_without_payload(const JobRequest& request) { return !request.uninstall && payload::carries_nothing(); }

bool take_setup_mutex() {
    // Only the system and the administrators may open the mutex a setup made for more than a look:
    // a user who could own it or wait on it could fake a running setup.
    const auto descriptor =
        engine::admins_only_descriptor(win::MUTEX_ALL_ACCESS, win::READ_CONTROL | win::MUTANT_QUERY_STATE);
    // Owned until the process ends: a window tells a live setup from a mutex that outlived its
    // setup (a user may keep a handle to it) by that.
    auto handle = win::CreateMutexW(setup_mutex_name, true, &descriptor);
    if (!handle) {
        // Access denied: another setup created it with rights this process lacks.
        return handle.error().win32_code() != win::ERROR_ACCESS_DENIED;
    }
    if (handle->already_existed()) {
        (void)win::CloseHandle(*handle);
        return false;
    }
    held_setup_mutex() = std::move(*handle);
    return true;
}

bool window_sees_another_setup() {
    if (take_setup_mutex()) return false;
    // Any failure to look (the name gone, or made by someone who does not grant what every setup
    // grants) means no setup's mutex holds the name.
    auto look = win::OpenMutexW(win::READ_CONTROL | win::MUTANT_QUERY_STATE, false, setup_mutex_name);
    if (!look) return false;
    const auto sd = win::GetSecurityInfo(*look, win::SE_KERNEL_OBJECT, win::OWNER_SECURITY_INFORMATION);
    const auto owner = sd ? win::ConvertSidToStringSidW(sd->owner) : Result<std::string>(sd.error());
    if (!owner) return false;
    if (*owner == win::GetTokenUserSid().value_or("")) return true;
    if (*owner != win::ADMINISTRATORS_SID && *owner != win::LOCAL_SYSTEM_SID) return false;
    const auto state = win::NtQueryMutant(*look);
    return state && state->CurrentCount <= 0 && !state->AbandonedState;
}

bool take_elevated_lock() {
    // Once per process: the handles stay open until it ends.
    struct Held {
        win::NamespaceHandle space;
        win::MutexHandle lock;
    };
    static std::optional<Held> held;
    if (held) return true;
    // Access denied means another setup holds what this process may not; any other failure lets
    // the run go on, as for the setup mutex.
    const auto verdict = [](const Error& e) { return e.win32_code() != win::ERROR_ACCESS_DENIED; };
    auto boundary = win::CreateBoundaryDescriptorW(elevated_boundary_name, 0);
    if (!boundary) return verdict(boundary.error());
    const auto admins = win::ConvertStringSidToSidW(win::ADMINISTRATORS_SID);
    if (!admins) return verdict(admins.error());
    if (auto added = win::AddSIDToBoundaryDescriptor(*boundary, *admins); !added) return verdict(added.error());
    auto sd =
        win::ConvertStringSecurityDescriptorToSecurityDescriptorW("D:P(A;;GA;;;SY)(A;;GA;;;BA)", win::SDDL_REVISION_1);
    if (!sd) return verdict(sd.error());
    const win::SECURITY_ATTRIBUTES attributes{win::sizeof_security_attributes, &*sd, false};
    // The setup that made the namespace holds the lock: a namespace is found only while its maker's
    // handle is open, so while one exists another elevated setup runs, and once its maker ended
    // (whoever else had opened it) it is made anew.
    auto space = win::CreatePrivateNamespaceW(&attributes, *boundary, elevated_namespace_alias);
    (void)win::LocalFree(*sd);
    if (!space && space.error().win32_code() == win::ERROR_ALREADY_EXISTS) return false;
    if (!space) return verdict(space.error());
    const auto descriptor = engine::admins_only_descriptor(win::MUTEX_ALL_ACCESS);
    auto lock = win::CreateMutexW(elevated_lock_name, false, &descriptor);
    if (!lock) return verdict(lock.error());
    if (lock->already_existed()) return false;
    held = Held{std::move(*space), std::move(*lock)};
    return true;
}

std::optional<std::uint32_t> windows_build_too_old() {
    win::OSVERSIONINFOW info;
    info.dwOSVersionInfoSize = 276;
    if (win::RtlGetVersion(info) < 0) return std::nullopt;
    if (info.dwBuildNumber < min_windows_build) return info.dwBuildNumber;
    return std::nullopt;
}

void log_panic(const PanicInfo& info) { log::write_line("panic " + info.describe()); }

bool is_worker_pipe_path(std::string_view path) {
    if (!text::starts_with_ascii_ci(path, worker_pipe_prefix)) return false;
    std::string_view id = path.substr(worker_pipe_prefix.size());
    const auto dash = id.find('-');
    if (dash != std::string_view::npos) {
        const std::string_view random = id.substr(dash + 1);
        if (random.size() != worker_pipe_random_digits) return false;
        for (char c : random)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        id = id.substr(0, dash);
    }
    if (id.empty()) return false;
    for (char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

ExitCode run_worker(const JobRequest& request) {
    // Only the wizard's own pipe: any other path (a file, a device) is never opened or written.
    if (!is_worker_pipe_path(*request.worker_pipe)) return ExitCode::failed;
    // The pipe's server may identify this elevated process but never act as it.
    auto pipe = win::CreateFileW(*request.worker_pipe, win::GENERIC_WRITE, win::FILE_SHARE_ALL, win::OPEN_EXISTING,
                                 win::SECURITY_SQOS_PRESENT | win::SECURITY_IDENTIFICATION);
    if (!pipe) return ExitCode::failed;
    if (!token::is_elevated()) {
        worker::send_line(*pipe, worker::not_elevated_line);
        return ExitCode::not_elevated;
    }
    if (refused_without_payload(request)) {
        const auto refused = engine::JobResult::failure(
            engine::JobError{ExitCode::failed, std::string(uninstall_only_message), false, false, SetupStep::backup});
        worker::send_line(*pipe, worker::closing_line(refused));
        (void)win::CloseHandle(*pipe);
        return ExitCode::failed;
    }
    // The window's setup mutex proves nothing (any user can make that name): the worker takes the
    // elevated lock itself.
    if (!take_elevated_lock()) {
        worker::send_line(*pipe, another_setup_line);
        (void)win::CloseHandle(*pipe);
        return ExitCode::another_setup;
    }
    (void)take_setup_mutex();
    const auto result = engine::run_job(request, [&pipe](SetupStep step) { worker::send_step(*pipe, step); });
    worker::send_line(*pipe, worker::closing_line(result));
    (void)win::CloseHandle(*pipe);
    return code_of(result);
}

ExitCode run_resume() {
    if (!token::is_elevated()) return ExitCode::not_elevated;
    bool mutex_taken = take_elevated_lock();
    if (!mutex_taken) {
        // Another setup may be about to end: the task waits for it a while rather than giving up
        // this start, and says so.
        log::write_line("resume: waiting for another setup");
        auto& clock = clock::current();
        const std::uint64_t deadline = clock.now_ms() + mutex_wait_ms;
        while (!mutex_taken && clock.now_ms() < deadline) {
            clock.sleep_ms(mutex_poll_ms);
            mutex_taken = take_elevated_lock();
        }
    }
    // The data folder is another setup's to make sure of while it runs: the task neither takes it
    // back meanwhile nor takes its restart entries off the list.
    if (!mutex_taken) {
        log::write_line("resume: another setup is running");
        return ExitCode::another_setup;
    }
    (void)take_setup_mutex();
    auto folder = resume::ensure_dir();
    if (!folder) {
        log::write_line("resume: no folder: " + folder.error().text());
        return ExitCode::failed;
    }
    auto record = resume::load_record(*folder);
    const auto nothing_to_finish = [&] {
        log::write_line("resume: nothing to finish");
        resume::clear(*folder);
        return ExitCode::success;
    };
    if (!record) return nothing_to_finish();
    // The count comes from the mark, which no one but the system and the administrators can keep
    // from changing: a record file that someone holds open never makes the task run for ever.
    const auto live = resume::live_attempts();
    if (!live) {
        log::write_line("resume: the run of this record has ended");
        return nothing_to_finish();
    }
    // Nothing is looked at or done in the record's folder before it is held from the drive root
    // down: a link put in its place, or on the way to it, would lead all of it elsewhere.
    auto held = engine::hold_existing_folder(record->dir);
    if (!held) {
        log::write_line("resume: folder refused (" + held.error().text() + "): " + record->dir);
        return nothing_to_finish();
    }
    record->attempts = *live + 1;
    log::write_line("resume " + record->version + " (attempt " + std::to_string(record->attempts) + ")");
    // An attempt that cannot be counted is the last one.
    if (auto counted = resume::mark_live(record->attempts); !counted) {
        log::write_line("resume: attempt not counted: " + counted.error().text());
        record->attempts = resume::max_attempts;
    }
    resume::put_back_moved(record->dir, *record);
    if (auto saved = resume::save_record(*folder, *record); !saved)
        log::write_line("resume record not saved: " + saved.error().text());
    if (record->attempts < resume::max_attempts) {
        // The job walks to the folder and holds it again itself.
        held->held.clear();
        JobRequest request;
        request.dir = record->dir;
        request.allow_downgrade = record->downgrade;
        request.silent = true;
        request.resume = true;
        return code_of(engine::run_job(request, [](SetupStep step) { engine::log_step(nullptr, step); }));
    }
    // Files still aside leave a folder that mixes versions, from which nothing is started: the
    // record and the task stay, and each later run puts back what it can until all is back.
    if (!record->moved.empty()) {
        std::string aside;
        for (const auto& pair : record->moved) aside += (aside.empty() ? "" : ", ") + pair.first;
        log::write_line("resume: attempts used up, files still aside (" + aside +
                        "): nothing is started until they are back");
        return ExitCode::failed;
    }
    log::write_line("resume: attempts used up, starting what is in the folder");
    const std::string daemon = fs::join(record->dir, engine::daemon_program);
    const std::string app = fs::join(record->dir, "Ferntracker.exe");
    for (auto [program, argument] : {std::pair{daemon, "install"}, {daemon, "start"}, {app, "--register"}})
        if (!procs::run_and_wait(program, argument)) log::write_line(std::string("repair: ") + argument + " failed");
    // The files the put-back moved out of the way are no one's any more.
    if (auto removed = engine::remove_old_leftovers(record->dir, resume::payload_names()); !removed)
        log::write_line("resume: leftovers not removed: " + removed.error().text());
    resume::clear(*folder);
    return ExitCode::success;
}

ExitCode run_silent(const JobRequest& request) {
    // Decided before anything is looked at or taken: the request cannot be carried out, and
    // nothing of the machine changes.
    if (refused_without_payload(request)) {
        log::write_line("nothing changed: " + std::string(uninstall_only_message));
        return ExitCode::failed;
    }
    if (!request.uninstall) {
        if (auto build = windows_build_too_old()) {
            log_too_old(*build);
            return ExitCode::windows_too_old;
        }
    }
    if (!token::is_elevated()) return ExitCode::not_elevated;
    // Only the elevated lock decides: the setup mutex's name is open to anyone to make first. It is
    // still made, so that a window sees this setup running.
    if (!take_elevated_lock()) return ExitCode::another_setup;
    (void)take_setup_mutex();
    return code_of(engine::run_job(request, [](SetupStep step) { engine::log_step(nullptr, step); }));
}

ExitCode run_interactive(const JobRequest& request) {
    wizard::WizardModel model;
    ExitCode planned = ExitCode::success;
    // A copy without the product's files offers no install, update, repair or downgrade: started
    // plainly it is the uninstaller, and goes where "/uninstall" leads.
    if (request.uninstall || refused_without_payload(request)) {
        model = wizard::host::decide_mode(true, window_sees_another_setup());
        if (request.uninstall && request.dir) model.folder = *request.dir;
    } else if (auto build = windows_build_too_old()) {
        log_too_old(*build);
        // The mutex is not taken: this setup will not run.
        model = wizard::host::decide_mode(false, false);
        model.page = wizard::WizardPage();
        model.page.kind = wizard::PageKind::windows_too_old;
        planned = ExitCode::windows_too_old;
    } else {
        model = wizard::host::decide_mode(false, window_sees_another_setup());
    }
    log::write_line("wizard first page " + std::to_string(model.page.number()));
    if (auto shown = wizard::host::run_window(std::move(model)); !shown) {
        log::write_line("wizard failed: " + shown.error().text());
        // Started from a console without a display, the person there learns why as well: the log
        // sits in a profile folder they may not know of.
        if (!screen::input_available()) tell_standard_error(no_window_line(shown.error()));
        return ExitCode::failed;
    }
    return planned;
}

void install_fault_handler() {
    // The handler stays for the whole process and runs the one it replaced after logging.
    static PanicHook previous;
    previous = set_panic_hook([](const PanicInfo& info) {
        log_panic(info);
        if (previous) previous(info);
    });
    std::set_terminate(on_terminate);
}

int run() {
    install_fault_handler();
    engine::hold_running_image();

    const JobRequest request = read_options(arguments_of(win::GetCommandLineW()));
    switch (choose_role(request)) {
    case Role::worker: return static_cast<int>(run_worker(request));
    case Role::resume: return static_cast<int>(run_resume());
    case Role::silent: return static_cast<int>(run_silent(request));
    case Role::interactive: return static_cast<int>(run_interactive(request));
    }
    return static_cast<int>(ExitCode::failed);
}

}  // namespace ft::main
