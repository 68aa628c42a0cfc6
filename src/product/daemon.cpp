// FerntrackerDaemon.exe: the product's background service. "install" registers the service
// "FerntrackerDaemon" (started automatically) and its event-log source, "start" starts it; started
// by the service manager ("--service") it loads its message library and runs until the manager
// asks it to stop.
#include "plat/clock.h"
#include "plat/cmdline.h"
#include "plat/module.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/service.h"
#include "plat/service_program.h"
#include "product/knobs.h"

#include <string>

using namespace ft;

namespace {

constexpr std::string_view kName = "FerntrackerDaemon";
constexpr std::string_view kProgram = "FerntrackerDaemon";
// The event-log source key that install creates or opens and fills; its last component is the
// service name.
constexpr std::string_view kEventSource =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\FerntrackerDaemon";

// Reports "what: text" on stderr and turns the error into an exit code: its Win32 code, or 1 when
// it has none or it is 0, so a failure never exits as success.
int failed(std::string_view what, const Error& e) {
    product::report(kProgram, std::string(what) + ": " + e.text());
    const std::uint32_t code = e.win32_code().value_or(1);
    return static_cast<int>(code ? code : 1);
}

int install() {
    // A nonzero configured code makes install fail with that code before it touches the service
    // manager or the registry; 0, the default, runs it normally.
    if (auto code = product::knob("daemon", "install_exit", 0)) return static_cast<int>(code);
    auto image = win::GetModuleFileNameW();
    if (!image) return failed("install", image.error());
    auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT | win::SC_MANAGER_CREATE_SERVICE);
    if (!manager) return failed("install", manager.error());
    // The image path is quoted so a folder with spaces stays one argument, and "--service" is the
    // exact single argument main needs to run the service.
    const std::string line = "\"" + *image + "\" --service";
    auto created = win::CreateServiceW(*manager, kName, win::SERVICE_ALL_ACCESS, win::SERVICE_AUTO_START, line);
    // Installing again over an installed service keeps it.
    if (!created && created.error().win32_code() != win::ERROR_SERVICE_EXISTS)
        return failed("install", created.error());

    // Creating an existing key opens it, so a repeated install rewrites both values.
    auto source = win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, kEventSource, 0, win::KEY_ALL_ACCESS);
    if (!source) return failed("event source", source.error());
    const std::string messages = product::own_folder() + "\\FerntrackerMessages.dll";
    auto set = win::RegSetValueExW(source->key, "EventMessageFile", win::REG_EXPAND_SZ, win::reg_sz(messages));
    // Each value is written only after the one before it succeeded, so set carries the first
    // failure to the check below.
    if (set) set = win::RegSetValueExW(source->key, "TypesSupported", win::REG_DWORD, win::reg_dword(7));
    if (!set) return failed("event source", set.error());
    return 0;
}

int start() {
    // Same pattern as install: a nonzero configured code is returned without contacting the
    // service manager.
    if (auto code = product::knob("daemon", "start_exit", 0)) return static_cast<int>(code);
    auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT);
    if (!manager) return failed("start", manager.error());
    auto service = win::OpenServiceW(*manager, kName, win::SERVICE_START | win::SERVICE_QUERY_STATUS);
    if (!service) return failed("start", service.error());
    auto started = win::StartServiceW(*service);
    // An already running service counts as started, so repeated starts succeed.
    if (!started && started.error().win32_code() != win::ERROR_SERVICE_ALREADY_RUNNING)
        return failed("start", started.error());
    return 0;
}

// The service itself: holds its message library while it runs, until the manager's stop request.
int run_service() {
    // The library is loaded by bare name, not from own_folder, so the loader's search order
    // decides which file is used.
    auto messages = win::LoadLibraryW("FerntrackerMessages.dll");
    if (!messages) return failed("FerntrackerMessages.dll", messages.error());
    auto event_text = win::GetProcAddress(*messages, "ferntracker_event_text");
    if (!event_text) return failed("FerntrackerMessages.dll", event_text.error());
    // The export is called as a function from an event id to text; ids 1 and 2 give the started
    // and stopped lines reported around the wait.
    auto text_of = reinterpret_cast<const char* (*)(std::uint32_t)>(*event_text);
    product::report(kProgram, text_of(1));
    win::wait_for_stop_request();
    // A configured delay lengthens the stop, so the service can be made to stop slowly.
    if (auto delay = product::knob("daemon", "stop_delay_ms", 0)) clock::current().sleep_ms(delay);
    product::report(kProgram, text_of(2));
    return 0;
}

}  // namespace

int main() {
    const auto args = cmdline::split_arguments(win::GetCommandLineW());
    int code = 87;  // ERROR_INVALID_PARAMETER
    // Each mode requires exactly one argument; anything else, no argument included, prints usage
    // and exits with 87.
    if (args.size() == 1 && args[0] == "--service") {
        // Stop requests are accepted before the service runs, which wait_for_stop_request needs in
        // order to return.
        win::accept_stop_requests();
        code = run_service();
    } else if (args.size() == 1 && args[0] == "install") {
        code = install();
    } else if (args.size() == 1 && args[0] == "start") {
        code = start();
    } else {
        product::report(kProgram, "usage: FerntrackerDaemon.exe install | start");
    }
    // Windows keeps the whole exit code (a Win32 error above 255 included).
    win::ExitProcess(static_cast<std::uint32_t>(code));
}
