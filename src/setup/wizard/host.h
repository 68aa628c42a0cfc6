// The setup window: its first page, its per-window state, the state machine that element events
// and worker events drive, the window procedure and the message loop.
#pragma once

#include "core/ui/ds/frame_chrome.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/probe.h"
#include "plat/result.h"
#include "plat/window.h"
#include "core/i18n/languages.h"
#include "setup/wizard/build.h"
#include "setup/wizard/model.h"
#include "setup/worker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ft::worker {
class EventQueue;
}

namespace ft::wizard::host {

// The window's private messages; the third, worker::WM_SETUP_WORKER, is the pipe reader's.
inline constexpr win::UINT WM_SETUP_TEXT_SCALE = 0x8020;
inline constexpr win::UINT WM_SETUP_PREFS = 0x8021;

// Queued window actions, carried out after the message that queued them.
enum class WindowAction : std::uint8_t { minimise = 0, maximise_or_restore = 1, close = 2 };

// How starting the worker went: started, the elevation prompt declined, or an error (its text).
enum class LaunchOutcome : std::uint8_t { started, refused, failed };
struct Launch {
    LaunchOutcome outcome = LaunchOutcome::failed;
    std::string error;
};

struct WizardState;
// Starts the elevated worker for the state's model (command line, pipe, reader threads) and says
// how it went; the wizard applies the outcome.
using WorkerStarter = std::function<Launch(WizardState& state, win::HWND window)>;
// The modal folder picker, opened at the folder the window shows: a folder, nothing when
// cancelled, or an error.
using FolderPicker =
    std::function<Result<std::optional<std::string>>(win::HWND owner, std::string_view title, std::string_view shown)>;

// What the environment's high-contrast flag is after every probe: forced off, forced on, or what
// Windows reports.
enum class ContrastOverride : std::uint8_t { Off = 0, On = 1, None = 2 };

// The setup window's record, kept in its user data.
struct WizardState {
    std::unique_ptr<ds::Host> host;
    ds::WindowFrame frame;
    WizardModel model;
    build::PageRecord pages;
    bool closing = false;
    ds::ThemeMode theme_mode = ds::ThemeMode::FollowSystem;
    ContrastOverride contrast_override = ContrastOverride::None;
    // How the worker is started (the real launch; tests may script the outcome) and how a folder
    // is picked.
    WorkerStarter start_worker;
    // The worker's events wait here until a wake-up makes the window take them; only the window
    // and the launch in flight's threads hold it.
    std::shared_ptr<worker::EventQueue> worker_events;
    FolderPicker pick_folder;
};

// The first page: another setup running, the uninstall survey, or install / update / repair /
// downgrade from the installed state. It cannot fail.
WizardModel decide_mode(bool uninstall, bool another_running);

// A state for the model over a fresh host, with the real worker start and folder picker.
std::unique_ptr<WizardState> make_state(WizardModel model, std::unique_ptr<ds::Host> host);

// Rebuilds the whole tree from the model, hands it to the host and fits the window to the page.
void rebuild(WizardState& state, win::HWND window);
// Moves the focus to the page's default element (not by keyboard: no focus ring).
void focus_default(WizardState& state, win::HWND window);
// Speaks a status text to screen readers through the window's root provider.
void announce(WizardState& state, std::string_view text);
// Whether a popup of the window (a text field's edit menu, a dropdown list) is open: Escape then
// belongs to the kit host, which closes only that popup.
bool popup_open(const WizardState& state);

// The element events the host queued, in order: caption buttons, the page's controls, Escape.
// A page change ends the batch: later events were meant for the page that is gone.
void handle_events(WizardState& state, win::HWND window);
// One worker event of the launch in flight.
void apply_worker_event(WizardState& state, win::HWND window, const worker::WorkerEvent& event);
// WM_SETUP_WORKER, a wake-up without payload from any sender: applies the queued events of the
// launch in flight, in order.
void take_worker_events(WizardState& state, win::HWND window);
// Whether the window may close: not while the progress page shows, unless the worker has ended
// (its final event then is queued or lost on its way; the machine no longer changes).
bool may_close(const WizardState& state);
// The real start of the worker: `worker::launch` for the state's model, its events into the
// state's queue.
Launch launch_worker(WizardState& state, win::HWND window);
// Back to the saved (or current) start page with the worker-failed notice; false when there is
// no start page to go back to.
bool back_to_start(WizardState& state, win::HWND window);
// Queues a close unless the progress page is shown.
void request_close(WizardState& state);
// Whether the node's "on" flag is set.
bool is_checked(const ds::Tree& tree, std::uint32_t node);
// What a start of the worker leads to.
void apply_launch(WizardState& state, win::HWND window, const Launch& launch);
// The chosen folder with the product folder name appended unless it is already the last
// component (ASCII case folded).
std::string with_product_folder(std::string_view chosen);

// The interface language from the user's preferred UI languages (English when unknown).
i18n::Language preferred_language();

// The window procedure of the class "FerntrackerSetup".
win::LRESULT wnd_proc(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam);

// Runs the setup window on the model until its message loop ends.
Status run_window(WizardModel model);

// The modal folder picker with the window as owner, opened at the folder shown or, when that
// does not exist yet, the nearest folder above it that does.
Result<std::optional<std::string>> pick_folder(win::HWND owner, std::string_view title, std::string_view shown);
// That folder: `shown` itself or the nearest folder above it that exists; nothing when not even
// its root does (or the path is not absolute).
std::optional<std::string> nearest_existing_folder(std::string_view shown);

}  // namespace ft::wizard::host

namespace ft::wizard::clipboard {
// Puts the text on the clipboard as CF_UNICODETEXT.
Status set_text(win::HWND owner, std::string_view text);
}  // namespace ft::wizard::clipboard
