// Random sequences against the setup window on a headless machine: activations and changes of the
// shown page's elements (found by their ids), Escape as a key and as a kit event, worker events of
// any kind and payload, every outcome of starting the worker, preference messages with any values
// and text-scale changes. After every step: the shown page is the model's, every control the
// page record names is a node carrying its id, the progress page never lets the window close, the
// worker is started only from a page with a start button, and the closing action (starting the
// app) runs at most once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/languages.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/probe.h"
#include "plat/display.h"
#include "plat/machine.h"
#include "plat/window.h"
#include "setup/wizard/build.h"
#include "setup/wizard/host.h"
#include "setup/worker.h"
#include "setup/worker_link.h"

namespace {

using namespace ft;
using namespace ft::wizard;

constexpr std::string_view app_path = "C:\\Program Files\\Ferntracker\\FerntrackerUI.exe";
std::string g_machine;

// What the window did during one input.
struct Run {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0, at = 0;
    bool closed_on_progress = false;
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
};
Run* g_run = nullptr;

host::WizardState* state_of(win::HWND window) {
    return reinterpret_cast<host::WizardState*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA));
}

// The setup window's procedure, watched: a close that goes through while the progress page is
// shown is a fault.
win::LRESULT watched_proc(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    const host::WizardState* state = state_of(window);
    const bool on_progress = state && state->model.page.kind == PageKind::progress;
    const win::LRESULT result = host::wnd_proc(window, message, wparam, lparam);
    if (message == win::WM_CLOSE && on_progress && !win::IsWindow(window) && g_run) g_run->closed_on_progress = true;
    return result;
}

void setup_once() {
    static bool done = [] {
        std::string base = std::filesystem::temp_directory_path().string() + "/ft-wizard-fuzz-XXXXXX";
        std::vector<char> buf(base.begin(), base.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data()) || !machine::init(buf.data()).ok()) std::abort();
        g_machine = buf.data();
        ::setenv("FT_MACHINE", buf.data(), 1);
        ::setenv("FT_DISPLAY", "headless", 1);
        win::DisplaySettings d = win::display_settings();
        d.client_area_animation = false;
        if (!win::set_display_settings(d).ok()) std::abort();
        (void)win::RegisterClassExW({.lpszClassName = "FuzzSetup", .lpfnWndProc = &watched_proc});
        return true;
    }();
    (void)done;
}

int app_starts() {
    int n = 0;
    for (const auto& line : machine::read_journal().value_or(std::vector<nlohmann::json>{}))
        if (line.value("kind", "") == "start" && line.value("image", "") == app_path) ++n;
    return n;
}

void pump() {
    win::MSG m;
    for (int n = 0; n < 200 && win::PeekMessageW(m, 0, 0, 0, win::PM_REMOVE); ++n)
        if (m.message != win::WM_QUIT) win::DispatchMessageW(m);
}

// The first pages a setup run can open on.
WizardModel first_model(std::uint8_t b) {
    static constexpr PageKind kinds[] = {PageKind::install,         PageKind::update,
                                         PageKind::repair,          PageKind::downgrade,
                                         PageKind::survey,          PageKind::uninstall_confirm,
                                         PageKind::another_running, PageKind::windows_too_old};
    WizardModel m;
    m.folder = "C:\\Program Files\\Ferntracker";
    m.page.kind = kinds[b % std::size(kinds)];
    m.uninstall = m.page.kind == PageKind::survey || m.page.kind == PageKind::uninstall_confirm;
    m.installed = m.page.kind != PageKind::install;
    m.open_app = (b & 0x80) != 0;
    return m;
}

bool has_key(const ds::Tree& tree, std::uint32_t node, std::string_view key) {
    return node < tree.size() && tree.at(node).key && *tree.at(node).key == key;
}

void check(const host::WizardState& state) {
    const ds::Tree& tree = *state.host->tree;
    const build::PageRecord& p = state.pages;
    // Exactly the model's page is shown.
    if (p.page_stack >= tree.size()) std::abort();
    const std::vector<std::uint32_t>& pages = tree.at(p.page_stack).children;
    std::optional<std::size_t> shown;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (tree.at(pages[i]).hidden) continue;
        if (shown) std::abort();
        shown = i;
    }
    if (!shown || *shown != static_cast<std::size_t>(build::kind_of(state.model.page.kind))) std::abort();

    // The record's controls are the nodes carrying their ids.
    const std::pair<std::uint32_t, std::string_view> controls[] = {
        {p.cancel, "btn-cancel"},
        {p.anyway, "btn-anyway"},
        {p.down_cancel, "btn-down-cancel"},
        {p.progress_cancel, "btn-p-cancel"},
        {p.open_app, "cb-open"},
        {p.done, "btn-done"},
        {p.copy, "btn-err-copy"},
        {p.error_close, "btn-err-close"},
        {p.purge, "cb-purge"},
        {p.remove, "btn-remove"},
        {p.uninstall_cancel, "btn-un-cancel"},
        {p.uninstalled_close, "btn-un-close"},
        {p.running_close, "btn-run-close"},
        {p.too_old_close, "btn-too-old-close"},
        {p.skip, "btn-sv-skip"},
        {p.survey_cancel, "btn-sv-cancel"},
        {p.next, "btn-sv-next"},
    };
    for (const auto& [node, key] : controls)
        if (!has_key(tree, node, key)) std::abort();
    if (!has_key(tree, p.start, "btn-install") && !has_key(tree, p.start, "btn-update") &&
        !has_key(tree, p.start, "btn-repair"))
        std::abort();
    if (p.change && !has_key(tree, *p.change, "btn-change")) std::abort();
    for (std::uint32_t node : {p.frame, p.bar, p.app_mark, p.close, p.body, p.survey_page, p.reasons, p.consent})
        if (node >= tree.size()) std::abort();
    if (p.terms_link && *p.terms_link >= tree.size()) std::abort();
    if (p.default_focus && *p.default_focus >= tree.size()) std::abort();
}

// The ids of the shown page's elements and the window's Close button, in tree order.
std::vector<std::uint32_t> page_elements(const host::WizardState& state) {
    const ds::Tree& tree = *state.host->tree;
    std::vector<std::uint32_t> out{state.pages.close};
    const auto kind = static_cast<std::size_t>(build::kind_of(state.model.page.kind));
    const std::vector<std::uint32_t>& pages = tree.at(state.pages.page_stack).children;
    if (kind >= pages.size()) return out;
    std::vector<std::uint32_t> todo{pages[kind]};
    while (!todo.empty()) {
        const std::uint32_t at = todo.back();
        todo.pop_back();
        if (tree.at(at).key) out.push_back(at);
        for (std::uint32_t child : tree.at(at).children) todo.push_back(child);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setup_once();
    Run run{data, size};
    g_run = &run;
    i18n::write_current_language(i18n::ENGLISH);
    std::error_code ec;
    std::filesystem::resize_file(std::filesystem::path(g_machine) / "journal.jsonl", 0, ec);
    {
        win::DisplaySettings d = win::display_settings();
        d.text_scale = 1.0;
        (void)win::set_display_settings(d);
    }

    const win::HWND window =
        win::CreateWindowExW(0, "FuzzSetup", "Ferntracker Setup", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 560, 400)
            .value();
    ds::Environment environment;
    ds::probe_environment(environment, window, ds::ThemeMode::FollowSystem);
    environment.generation = i18n::language_generation.load();
    auto state =
        host::make_state(first_model(run.byte()), ds::Host::create(std::make_shared<ds::Tree>(), environment).value());
    // The worker is started only from a page with a start button: never again from the progress
    // page or the pages after it.
    state->start_worker = [](host::WizardState& s, win::HWND) {
        const PageKind k = s.model.page.kind;
        if (k != PageKind::install && k != PageKind::update && k != PageKind::repair && k != PageKind::downgrade &&
            k != PageKind::uninstall_confirm)
            std::abort();
        const std::uint8_t b = g_run->byte();
        return host::Launch{static_cast<host::LaunchOutcome>(b % 3), b & 0x80 ? std::string(200, 'x') : "no worker"};
    };
    // The folder picker answers with odd folders or nothing.
    state->pick_folder = [](win::HWND, std::string_view, std::string_view) -> Result<std::optional<std::string>> {
        switch (g_run->byte() % 5) {
        case 0: return std::optional<std::string>{};
        case 1: return std::optional<std::string>{"\\\\server\\share\\"};
        case 2: return std::optional<std::string>{"D:\\"};
        case 3: return std::optional<std::string>{std::string(300, 'a') + "\\"};
        default: return Error::msg("the picker failed");
        }
    };
    host::rebuild(*state, window);
    check(*state);
    (void)win::SetWindowLongPtrW(window, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(state.release()));

    while (run.at < run.size && win::IsWindow(window)) {
        host::WizardState& s = *state_of(window);
        const std::uint8_t op = run.byte();
        switch (op % 6) {
        case 0:
        case 1: {  // an element of the shown page activated or changed, a checkbox maybe ticked first
            const std::vector<std::uint32_t> elements = page_elements(s);
            const std::uint32_t node = elements[run.byte() % elements.size()];
            if (op & 0x40) s.host->tree->at(node).flags ^= ds::flags::ON;
            const auto kind = op & 0x80 ? ds::HostEventKind::Change : ds::HostEventKind::Activate;
            s.host->events.push_back({kind, node, 0, 0});
            if (op & 0x20) s.host->events.push_back({kind, node, 0, 0});
            if (op & 0x10) s.host->events.push_back({ds::HostEventKind::Escape, node, 0, 0});
            (void)watched_proc(window, win::WM_NULL, 0, 0);
            break;
        }
        case 2: (void)watched_proc(window, win::WM_KEYDOWN, win::VK_ESCAPE, 0); break;
        case 3: {  // a worker event of any kind, queued for the launch in flight, then the wake-up
            worker::WorkerEvent event;
            event.kind = static_cast<worker::EventKind>(run.byte() % 5);
            event.step = static_cast<SetupStep>(run.byte() % 8);
            const std::uint8_t flags = run.byte();
            event.app_closed = (flags & 4) != 0;
            event.fail.message = std::string(run.byte() % 64, 'e');
            event.fail.put_back = (flags & 1) != 0;
            event.fail.app_closed = (flags & 2) != 0;
            event.fail.step = event.step;
            if (host::WizardState* st = state_of(window); st && st->worker_events) {
                const std::uint64_t launch = st->worker_events->launch_in_flight().value_or(0);
                (void)st->worker_events->push(launch ? launch : st->worker_events->begin_launch(), event, window);
            }
            (void)watched_proc(window, worker::WM_SETUP_WORKER, 0, 0);
            break;
        }
        case 4: {  // preferences with any values
            const win::WPARAM which = run.byte() % 6;
            const auto value = static_cast<win::LPARAM>(static_cast<std::int16_t>(run.byte() << 8 | run.byte()));
            (void)watched_proc(window, host::WM_SETUP_PREFS, which, value);
            break;
        }
        case 5: {  // the text scale changed in Windows' settings
            win::DisplaySettings d = win::display_settings();
            d.text_scale = 1.0 + (run.byte() % 6) * 0.25;
            (void)win::set_display_settings(d);
            (void)watched_proc(window, host::WM_SETUP_TEXT_SCALE, 0, 0);
            break;
        }
        }
        pump();
        if (run.closed_on_progress) std::abort();
        if (win::IsWindow(window) && state_of(window)) check(*state_of(window));
    }
    if (win::IsWindow(window)) {
        (void)win::PostMessageW(window, win::WM_CLOSE, 0, 0);
        pump();
        if (win::IsWindow(window)) (void)win::DestroyWindow(window);
    }
    pump();
    if (app_starts() > 1) std::abort();
    i18n::write_current_language(i18n::ENGLISH);
    g_run = nullptr;
    return 0;
}
