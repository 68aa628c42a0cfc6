/*
 * Runs the setup window's state machine. decide_mode picks the first page from the installed
 * state, and element events and worker events then move the model from page to page. A page change
 * usually goes through show, which stores the page, rebuilds the whole tree with
 * build::build_window and moves the focus to the page's default element; rebuild also resizes the
 * window and keeps it on its monitor's work area. A successful worker start saves the start page
 * in saved_page, so a refusal, a failure or a vanished worker can return to it with a notice.
 * Closing is queued in state.frame.actions and is held back while the progress page shows until
 * the worker has ended.
 */
#include "setup/wizard/host.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/i18n/message.h"
#include "core/ui/ds/uia/host_uia.h"
#include "plat/display.h"
#include "plat/fs.h"
#include "plat/shell.h"
#include "setup/web.h"
#include "setup/worker_link.h"

namespace ft::wizard::host {

namespace {

// What the done page says after the job a start page offers for a found installation.
DoneKind done_kind_for(PageKind start) {
    // The page kinds switched on here are host-level ones; install and any other kind fall to
    // installed.
    switch (start) {
    case PageKind::update: return DoneKind::updated;
    case PageKind::repair: return DoneKind::repaired;
    case PageKind::downgrade: return DoneKind::downgraded;
    default: return DoneKind::installed;
    }
}

}  // namespace

WizardModel decide_mode(bool uninstall, bool another_running) {
    WizardModel model;
    model.uninstall = uninstall;
    bool folder_set = false;
    // Precedence: another setup running beats uninstall, which beats the installed-state check, so
    // installed_state is read only on an install run.
    if (another_running) {
        model.page.kind = PageKind::another_running;
    } else if (uninstall) {
        // The survey comes first in the uninstall flow.
        model.page.kind = PageKind::survey;
    } else if (auto state = engine::installed_state()) {
        const auto own = version::own();
        // A newer installed version asks about a downgrade, an equal one repairs and an older one
        // updates; only downgrade and update record installed_version.
        if (state->version > own) {
            model.page.kind = PageKind::downgrade;
            model.page.installed_version = state->version;
        } else if (state->version == own) {
            model.page.kind = PageKind::repair;
        } else {
            model.page.kind = PageKind::update;
            model.page.installed_version = state->version;
        }
        model.installed = true;
        // Taken from the page kind just chosen, e.g. repair gives repaired; an install run keeps
        // the model's default done_kind.
        model.done_kind = done_kind_for(model.page.kind);
        model.folder = std::move(state->folder);
        folder_set = true;
    } else {
        model.page.kind = PageKind::install;
    }
    // The uninstall and another-setup pages show the registered folder even when the service
    // program is missing.
    if (!folder_set) model.folder = engine::registered_install_dir().value_or(std::string(engine::default_install_dir));
    return model;
}

namespace {

using wizard::PageKind;

// The downgrade page is not a start page, so a refused launch there leaves the model as it is and
// back_to_start does not return to it.
bool is_start_page(const WizardPage& page) {
    return page.kind == PageKind::install || page.kind == PageKind::update || page.kind == PageKind::repair;
}

std::string localised(std::string_view key) { return i18n::resolve_text(ds::NodeText{ds::NodeText::Key{key, {}}}); }

WizardPage error_page(std::string message, SetupStep step) {
    WizardPage page;
    page.kind = PageKind::error;
    page.message = std::move(message);
    page.step = step;
    return page;
}

// The page changed: rebuild, then the focus to its default element.
void show(WizardState& state, win::HWND window, WizardPage page) {
    // The page is stored before the rebuild so the new tree shows it, and the focus moves only
    // afterwards because default_focus comes from the record that rebuild fills.
    state.model.page = std::move(page);
    rebuild(state, window);
    focus_default(state, window);
}

// Whether an event's element is a control the person can use now: in the tree, interactive,
// not disabled and not inside a hidden page or alternative.
bool live_control(const ds::Tree& tree, std::uint32_t element) {
    // The index is checked before tree.at; the loop then walks every ancestor up to the root, and
    // one hidden ancestor is enough to reject the element.
    if (element >= tree.size()) return false;
    const ds::Node& node = tree.at(element);
    if (!node.interaction || (node.flags & ds::flags::DISABLED)) return false;
    for (std::optional<std::uint32_t> at = element; at; at = tree.at(*at).parent)
        if (tree.at(*at).hidden) return false;
    return true;
}

void start_worker(WizardState& state, win::HWND window) {
    // Without a starter the launch counts as failed with a fixed message, so apply_launch returns
    // to the start page or shows the error page.
    const Launch launch = state.start_worker ? state.start_worker(state, window)
                                             : Launch{LaunchOutcome::failed, "the worker cannot be started"};
    apply_launch(state, window, launch);
}

void change_folder(WizardState& state, win::HWND window) {
    if (!state.pick_folder) return;
    auto picked = state.pick_folder(window, build::plain_text("setup.folder.field.label"), state.model.folder);
    // A cancelled picker and its errors change nothing and show nothing.
    if (!picked || !*picked) return;
    // E.g. "D:\Apps" becomes "D:\Apps\Ferntracker".
    const std::string folder = with_product_folder(**picked);
    // The notice was about the folder shown before; another one has not been refused.
    if (!engine::same_folder(folder, state.model.folder)) state.model.folder_refused = false;
    state.model.folder = folder;
    rebuild(state, window);
}

void open_terms() {
    const std::string url = web::page_url(i18n::language_code(i18n::current_language.load()), web::terms_page);
    (void)win::ShellExecuteW(0, "open", url, {}, {}, win::SW_SHOWNORMAL);
}

void copy_details(WizardState& state, win::HWND window) {
    // The confirmation is announced only when the clipboard took the text.
    if (clipboard::set_text(window, build::error_details(state.model)))
        announce(state, localised("lookup.copy.done.label"));
}

void handle_control(WizardState& state, win::HWND window, std::uint32_t element) {
    const build::PageRecord& p = state.pages;
    WizardModel& m = state.model;
    const ds::Tree& tree = *state.host->tree;
    // The first matching recorded index wins, so the order of these tests decides between fields
    // that hold the same index; change works only on a start page.
    if (p.change && element == *p.change && is_start_page(m.page)) return change_folder(state, window);
    if (p.terms_link && element == *p.terms_link) return open_terms();
    if (element == p.start) return start_worker(state, window);
    if (element == p.anyway) {
        // Set before the start so the launch reads the model with the downgrade allowed.
        m.allow_downgrade = true;
        return start_worker(state, window);
    }
    if (element == p.open_app) {
        // The model copies the box's on flag from the current tree, so it follows what the tree
        // shows.
        m.open_app = is_checked(tree, p.open_app);
        return;
    }
    if (element == p.purge) {
        m.purge = is_checked(tree, p.purge);
        return;
    }
    if (element == p.remove) {
        // purge is read again at the moment of removal, so the launch gets the box's final state.
        m.purge = is_checked(tree, p.purge);
        return start_worker(state, window);
    }
    if (element == p.copy) return copy_details(state, window);
    if (element == p.next) {
        // Next does nothing until a reason is chosen.
        if (m.survey_reason == survey::no_reason) return;
        WizardPage next;
        next.kind = PageKind::uninstall_confirm;
        return show(state, window, next);
    }
    if (element == p.skip) {
        // Skipping drops both the reason and the typed text, so nothing of the survey is carried
        // on.
        m.survey_reason = survey::no_reason;
        m.survey_text.clear();
        WizardPage next;
        next.kind = PageKind::uninstall_confirm;
        return show(state, window, next);
    }
    // Every closing button goes through request_close, which refuses while the progress page
    // shows.
    for (std::uint32_t closer : {p.cancel, p.down_cancel, p.done, p.error_close, p.uninstall_cancel,
                                 p.uninstalled_close, p.running_close, p.too_old_close, p.survey_cancel})
        if (element == closer) return request_close(state);
}

void handle_event(WizardState& state, win::HWND window, const ds::HostEvent& event) {
    // Escape needs no element; request_close still applies may_close.
    if (event.kind == ds::HostEventKind::Escape) return request_close(state);
    if (event.kind != ds::HostEventKind::Activate && event.kind != ds::HostEventKind::Change) return;
    // Caption buttons are matched before the live check; the hit code picks minimise or maximise,
    // and any other code, such as the HTCLOSE that rebuild registers, closes.
    for (const ds::WindowFrame::CaptionButton& button : state.frame.caption_buttons) {
        if (button.element != event.element) continue;
        const WindowAction action = button.hit == win::HTMINBUTTON ? WindowAction::minimise
            : button.hit == win::HTMAXBUTTON                       ? WindowAction::maximise_or_restore
                                                                   : WindowAction::close;
        state.frame.actions.push_back(static_cast<std::uint8_t>(action));
        return;
    }
    if (!live_control(*state.host->tree, event.element)) return;
    handle_control(state, window, event.element);
}

}  // namespace

// The real folder picker and worker launch are wired in here; the event queue exists before any
// launch.
std::unique_ptr<WizardState> make_state(WizardModel model, std::unique_ptr<ds::Host> host) {
    auto state = std::make_unique<WizardState>();
    state->host = std::move(host);
    state->model = std::move(model);
    state->pick_folder = &pick_folder;
    state->start_worker = &launch_worker;
    state->worker_events = std::make_shared<worker::EventQueue>();
    return state;
}

namespace {

// The work area of the monitor the window is on: the one holding its centre, else the nearest.
std::optional<win::RECT> work_area_of(const win::RECT& window) {
    // Halving the width and height gives the centre; MONITOR_DEFAULTTONEAREST gives a monitor even
    // when the centre is off every screen.
    const win::POINT centre{window.left + (window.right - window.left) / 2,
                            window.top + (window.bottom - window.top) / 2};
    win::MONITORINFO info{};
    if (!win::GetMonitorInfoW(win::MonitorFromPoint(centre, win::MONITOR_DEFAULTTONEAREST), info)) return std::nullopt;
    return info.rcWork;
}

// A window that a rebuild made bigger stays on the monitor it was on: moved back inside that
// monitor's work area where it reaches past an edge, then limited to the work area's size, as
// Windows keeps its own windows. A maximised or minimised window keeps the place Windows gave it.
void keep_in_work_area(win::HWND window, const win::RECT& before) {
    if (win::IsZoomed(window) || win::IsIconic(window)) return;
    const auto now = win::GetWindowRect(window);
    if (!now) return;
    const std::int32_t w = now->right - now->left, h = now->bottom - now->top;
    // An unchanged size means the rebuild did not grow the window, so its place is left alone.
    if (w == before.right - before.left && h == before.bottom - before.top) return;
    const std::optional<win::RECT> area = work_area_of(before);
    if (!area) return;
    const win::RECT& work = *area;
    // Example: work area 0 to 1920, left 1500, width 600 gives x = min(1500, 1320) = 1320; a
    // window wider than the area ends at work.left after the max below.
    std::int32_t x = std::min(now->left, work.right - w), y = std::min(now->top, work.bottom - h);
    x = std::max(x, work.left);
    y = std::max(y, work.top);
    // The size is capped to the work area, so a too-big window is shrunk after being moved to the
    // left and top edges.
    const std::int32_t fit_w = std::min(w, work.right - work.left), fit_h = std::min(h, work.bottom - work.top);
    if (x == now->left && y == now->top && fit_w == w && fit_h == h) return;
    (void)win::SetWindowPos(window, 0, x, y, fit_w, fit_h, win::SWP_NOACTIVATE | win::SWP_NOZORDER);
}

}  // namespace

void rebuild(WizardState& state, win::HWND window) {
    ds::Host& host = *state.host;
    // A failed query gives an all-zero rectangle, and the monitor nearest its centre is then used.
    const win::RECT before = win::GetWindowRect(window).value_or(win::RECT{});
    win::RECT work{};
    // On failure the height is zero, which work_area_dips turns into 10000 DIPs, so the survey fit
    // is then not limited.
    if (!win::SystemParametersInfoW(win::SPI_GETWORKAREA, 0, &work, 0)) work = {};
    const std::uint32_t dpi = host.environment.dpi;
    // The width the window may take: its own monitor's work area.
    const std::optional<win::RECT> monitor_work = work_area_of(before);
    // Zero when the monitor is unknown, which likewise becomes the 10000 DIP width limit.
    const std::int32_t monitor_width = monitor_work ? monitor_work->right - monitor_work->left : 0;
    build::WindowTree built =
        build::build_window(state.model, host.environment, build::work_area_dips(work.bottom - work.top, dpi),
                            build::work_area_dips(monitor_width, dpi));
    // Caption buttons and drag regions are replaced on each rebuild because the new tree's indices
    // can differ from the old ones.
    state.frame.caption_buttons = {{built.pages.close, win::HTCLOSE}};
    state.frame.drag_regions = {built.pages.bar};
    // The host takes the tree before the body is named as the dialog area, so the body index
    // refers to the new tree.
    host.set_tree(window, std::move(built.tree));
    host.scroll.set_dialog_area(built.pages.body, built.scrolls);
    state.pages = built.pages;
    (void)win::SetWindowPos(window, 0, 0, 0, build::device_size(built.width, dpi),
                            build::device_size(built.height, dpi),
                            win::SWP_NOACTIVATE | win::SWP_NOZORDER | win::SWP_NOMOVE);
    keep_in_work_area(window, before);
    (void)win::InvalidateRect(window, nullptr, false);
}

void focus_default(WizardState& state, win::HWND window) {
    const std::optional<std::uint32_t> target = state.pages.default_focus;
    // With no default element the host is told there is no target, and index 0 is not used as one.
    state.host->set_focus(window, target.has_value(), target.value_or(0), false);
}

void announce(WizardState& state, std::string_view text) { ds::uia::announce(*state.host, text); }

bool popup_open(const WizardState& state) { return state.host->popups.menu_or_list_open(); }

void handle_events(WizardState& state, win::HWND window) {
    // The queue is swapped out first, so events queued while these are handled wait for the next
    // call.
    const std::vector<ds::HostEvent> events = std::exchange(state.host->events, {});
    const WizardPage before = state.model.page;
    for (const ds::HostEvent& event : events) {
        // One batch can hold two activations of the same button; after the first has moved the
        // wizard on, the rest were meant for a page that is gone.
        if (!(state.model.page == before)) break;
        handle_event(state, window, event);
    }
}

void apply_launch(WizardState& state, win::HWND window, const Launch& launch) {
    WizardModel& m = state.model;
    switch (launch.outcome) {
    case LaunchOutcome::started: {
        // A start clears every notice and remembers the start page, which the failure paths return
        // to.
        m.rights_refused = m.folder_refused = m.worker_failed = false;
        m.saved_page = m.page;
        WizardPage progress;
        progress.kind = PageKind::progress;
        progress.step = first_step(m);
        return show(state, window, progress);
    }
    case LaunchOutcome::refused:
        // On the downgrade question and the uninstall confirmation only the log notes it.
        if (!is_start_page(m.page)) return;
        m.rights_refused = true;
        m.folder_refused = m.worker_failed = false;
        rebuild(state, window);
        announce(state, localised("setup.rights.refused.body"));
        return;
    case LaunchOutcome::failed:
        // Back to the saved or current start page when there is one, else the error page at the
        // first step.
        if (back_to_start(state, window)) return;
        return show(state, window, error_page(launch.error, first_step(m)));
    }
}

void apply_worker_event(WizardState& state, win::HWND window, const worker::WorkerEvent& event) {
    WizardModel& m = state.model;
    switch (event.kind) {
    case worker::EventKind::step: {
        // A step without a label is ignored and the page stays.
        if (step_number(event.step) >= engine::step_label_keys.size()) return;  // a step the wizard has no label for
        WizardPage progress;
        progress.kind = PageKind::progress;
        progress.step = event.step;
        // Set directly rather than through show: the tree is rebuilt and the step announced, but
        // focus_default is not called.
        m.page = progress;
        rebuild(state, window);
        announce(state, localised(engine::step_label_key(progress.step)));
        return;
    }
    case worker::EventKind::done: {
        m.app_closed = event.app_closed;
        WizardPage next;
        if (m.uninstall) {
            next.kind = PageKind::uninstalled;
            // data_kept is the inverse of purge: a purged uninstall keeps no data.
            next.data_kept = !m.purge;
        } else {
            next.kind = PageKind::done;
            next.done_kind = m.done_kind;
        }
        return show(state, window, next);
    }
    case worker::EventKind::failed: {
        m.app_closed = event.fail.app_closed;
        WizardPage page = error_page(event.fail.message, event.fail.step);
        // The engine counts a failed fresh install as put back once its files are gone; there was
        // no previous version to put back, so the page (and what it copies) does not speak of one.
        page.put_back = event.fail.put_back && m.installed;
        return show(state, window, std::move(page));
    }
    case worker::EventKind::gone:
        if (back_to_start(state, window)) return;
        return show(state, window, error_page(std::string(worker::helper_stopped_message), first_step(m)));
    case worker::EventKind::folder_refused: {
        // The saved start page is consumed whichever way this goes; without one, the current page
        // is the target.
        WizardPage target = m.saved_page ? *m.saved_page : m.page;
        m.saved_page.reset();
        const std::string notice = localised(engine::folder_refusal_text(event.folder_refusal).notice_key);
        // When the target is not a start page, such as the downgrade question, the notice becomes
        // an error page's message.
        if (!is_start_page(target)) return show(state, window, error_page(notice, first_step(m)));
        m.folder_refused = true;
        m.folder_refusal = event.folder_refusal;
        m.rights_refused = m.worker_failed = false;
        // The page is shown before the notice is announced.
        show(state, window, std::move(target));
        announce(state, notice);
        return;
    }
    }
}

void take_worker_events(WizardState& state, win::HWND window) {
    if (!state.worker_events) return;
    for (const worker::WorkerEvent& event : state.worker_events->take()) apply_worker_event(state, window, event);
}

bool may_close(const WizardState& state) {
    // Every page but progress may close; during progress only an ended worker allows it.
    if (state.model.page.kind != PageKind::progress) return true;
    return state.worker_events && state.worker_events->worker_ended();
}

Launch launch_worker(WizardState& state, win::HWND window) {
    // Recreated when missing so the launch always has a queue to fill.
    if (!state.worker_events) state.worker_events = std::make_shared<worker::EventQueue>();
    const worker::LaunchResult result = worker::launch(state.model, window, state.worker_events);
    switch (result.outcome) {
    case worker::LaunchOutcome::started: return {LaunchOutcome::started, {}};
    case worker::LaunchOutcome::refused: return {LaunchOutcome::refused, {}};
    case worker::LaunchOutcome::failed: break;
    }
    return {LaunchOutcome::failed, result.error};
}

bool back_to_start(WizardState& state, win::HWND window) {
    WizardModel& m = state.model;
    // saved_page is cleared even when false is returned, so a later failure falls back to the
    // current page.
    WizardPage target = m.saved_page ? *m.saved_page : m.page;
    m.saved_page.reset();
    if (!is_start_page(target)) return false;
    m.worker_failed = true;
    m.rights_refused = m.folder_refused = false;
    show(state, window, std::move(target));
    announce(state, localised("setup.worker.failed.body"));
    return true;
}

void request_close(WizardState& state) {
    if (!may_close(state)) return;
    state.frame.actions.push_back(static_cast<std::uint8_t>(WindowAction::close));
}

bool is_checked(const ds::Tree& tree, std::uint32_t node) {
    // An index outside the tree counts as unchecked.
    return node < tree.size() && (tree.at(node).flags & ds::flags::ON) != 0;
}

std::optional<std::string> nearest_existing_folder(std::string_view shown) {
    std::string path(shown);
    while (!path.empty()) {
        // A root keeps its separator ("C:\\"); any other folder loses a trailing one.
        while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
        if (const auto attributes = win::GetFileAttributesW(path);
            attributes && (*attributes & win::FILE_ATTRIBUTE_DIRECTORY))
            return path;
        const std::size_t cut = path.find_last_of("\\/");
        // A path without any separator, or a root such as "C:\" that does not exist, has nothing
        // above it.
        if (cut == std::string::npos || cut + 1 == path.size()) return std::nullopt;
        // Example: "C:\Apps\Fern" missing gives "C:\Apps"; "C:\Apps" missing cuts at position 2
        // after the drive colon and keeps "C:\".
        path.erase(cut == 2 && path[1] == ':' ? cut + 1 : cut);
    }
    return std::nullopt;
}

std::string with_product_folder(std::string_view chosen) {
    constexpr std::string_view product = "Ferntracker";
    std::string_view path = chosen;
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    const std::size_t cut = path.find_last_of("\\/");
    std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    // A drive root ("D:" or "D:\") has no last component.
    if (last.size() == 2 && last[1] == ':' && cut == std::string_view::npos) last = {};
    // Only ASCII letters are folded, so "FERNTRACKER" matches but non-ASCII case variants do not.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const bool named = last.size() == product.size() &&
        std::equal(last.begin(), last.end(), product.begin(), [&](char a, char b) { return fold(a) == fold(b); });
    // An already named folder comes back exactly as chosen, trailing separator included.
    if (named) return std::string(chosen);
    // Built from the stripped path, so "D:\" gives "D:\Ferntracker" with a single separator.
    std::string out(path);
    out += '\\';
    out += product;
    return out;
}

}  // namespace ft::wizard::host
