// The setup window itself: the interface language, the window and its procedure, the message
// loop, closing with the page's finishing action, the folder picker and the clipboard.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/i18n/languages.h"
#include "core/i18n/message.h"
#include "core/ui/ds/popup/popup.h"
#include "core/ui/ds/probe.h"
#include "plat/clipboard.h"
#include "plat/display.h"
#include "plat/file_dialog.h"
#include "plat/icon.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/screen.h"
#include "plat/shell.h"
#include "plat/text.h"
#include "setup/log.h"
#include "setup/wizard/host.h"
#include "setup/wizard/survey.h"

namespace ft::wizard::host {

namespace {

// Registered once per process; run_window accepts the error that says the class already exists.
constexpr std::string_view class_name = "FerntrackerSetup";
constexpr std::string_view app_program = "FerntrackerUI.exe";

// run_window stores the state here only after the first rebuild; before that, and once
// WM_NCDESTROY has cleared the value, this returns null.
WizardState* state_of(win::HWND window) {
    return reinterpret_cast<WizardState*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA));
}

void carry_out_actions(WizardState& state, win::HWND window) {
    // The actions are taken out before any of them runs, so an action queued while ShowWindow
    // dispatches nested messages lands in a fresh list and a later call runs it.
    const std::vector<std::uint8_t> actions = std::exchange(state.frame.actions, {});
    // Any byte other than minimise or maximise_or_restore closes the window; the close is posted,
    // so handle_close runs after the current message returns.
    for (std::uint8_t a : actions) {
        if (a == static_cast<std::uint8_t>(WindowAction::minimise)) (void)win::ShowWindow(window, win::SW_MINIMIZE);
        else if (a == static_cast<std::uint8_t>(WindowAction::maximise_or_restore))
            (void)win::ShowWindow(window, win::IsZoomed(window) ? win::SW_RESTORE : win::SW_MAXIMIZE);
        else (void)win::PostMessageW(window, win::WM_CLOSE, 0, 0);
    }
}

void refresh_environment(WizardState& state, win::HWND window) {
    // The environment is probed on a copy and stored back in one assignment; a contrast override
    // then replaces the probed high-contrast value.
    ds::Environment env = state.host->environment;
    ds::probe_environment(env, window, state.theme_mode);
    if (state.contrast_override != ContrastOverride::None)
        env.high_contrast = state.contrast_override == ContrastOverride::On;
    env.generation = i18n::language_generation.load();
    state.host->environment = env;
}

void start_app(const WizardModel& model) {
    std::string path = model.folder;
    // A backslash is added only when one is missing: "C:\Apps" becomes "C:\Apps\" followed by
    // app_program.
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += app_program;
    // The path is quoted in the command line so that a folder with spaces stays one argument; a
    // failure is only logged.
    auto started = win::CreateProcessW(path, "\"" + path + "\"", 0);
    if (!started) log::write_line("open app failed: " + started.error().text());
}

void finishing_action(WizardState& state) {
    const WizardModel& m = state.model;
    switch (m.page.kind) {
    case PageKind::done:
        // On the done page the app starts when the person asked for it or when the job had closed
        // it.
        if (m.open_app || m.app_closed) start_app(m);
        return;
    case PageKind::error:
        // On the error page the app restarts only when put_back is set and the job had closed it.
        if (m.page.put_back && m.app_closed) start_app(m);
        return;
    case PageKind::uninstalled: {
        // Removes the app's value from the current user's Run key; if the key cannot be opened
        // nothing else happens.
        auto key = win::RegOpenKeyExW(win::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                      win::KEY_READ | win::KEY_WRITE);
        if (!key) return;
        (void)win::RegDeleteValueW(*key, "FerntrackerUI");
        (void)win::RegCloseKey(*key);
        return;
    }
    default: return;
    }
}

// WM_SETUP_PREFS: theme, high contrast or language from any sender; values out of range do nothing.
void apply_prefs(WizardState& state, win::HWND window, win::WPARAM which, win::LPARAM value) {
    switch (which) {
    // Selector 0 returns before the rebuild, so it changes nothing.
    case 0: return;
    case 1:
        static_assert(static_cast<int>(ds::ThemeMode::FollowSystem) == 0 && static_cast<int>(ds::ThemeMode::Dark) == 2);
        // Theme values run from 0 to 2, as the static_assert pins down; any other value is
        // ignored.
        if (value < 0 || value > 2) return;
        state.theme_mode = static_cast<ds::ThemeMode>(value);
        ds::popup::set_theme_mode(state.theme_mode);
        break;
    // Any value other than 1, including 0 and negative values, turns the override off.
    case 2: state.contrast_override = value == 1 ? ContrastOverride::On : ContrastOverride::Off; break;
    case 3: {
        const auto codes = i18n::all_language_codes();
        // The value indexes all_language_codes: 2 picks the third code; an index past the end, or
        // a code with no language, is ignored.
        if (value < 0 || static_cast<std::uint64_t>(value) >= codes.size()) return;
        const i18n::Language language = i18n::language_index(codes[static_cast<std::size_t>(value)]);
        if (language == i18n::NO_LANGUAGE) return;
        i18n::write_current_language(language);
        break;
    }
    default: state.host->start_state_effects(window); return;
    }
    // Every change that is accepted probes the environment again and rebuilds the page so it is
    // laid out anew.
    refresh_environment(state, window);
    rebuild(state, window);
}

// After each message the kit host handled on the survey: typing selects "other", the reason
// follows the group, Next is enabled exactly with a reason, and a newly focused control inside
// the scrolled body is brought into view.
void survey_bookkeeping(WizardState& state, win::HWND window, std::optional<std::uint32_t> focus_before) {
    ds::Host& host = *state.host;
    ds::Tree& tree = *host.tree;
    const build::PageRecord& p = state.pages;
    // If the page record's indices do not fit the current tree, the bookkeeping is skipped.
    if (p.survey_text >= tree.size() || p.reasons >= tree.size() || p.next >= tree.size()) return;
    bool changed = false;
    std::string text = wizard::tree::textarea_text(tree, p.survey_text);
    if (text != state.model.survey_text) {
        state.model.survey_text = std::move(text);
        // A change in the text selects the "other" choice.
        wizard::tree::select_other_choice(tree, p.reasons);
        changed = true;
    }
    const std::optional<std::uint32_t> choice = wizard::tree::selected_choice(tree, p.reasons);
    const survey::SurveyReason reason =
        choice && *choice <= survey::reason_other ? static_cast<survey::SurveyReason>(*choice) : survey::no_reason;
    if (reason != state.model.survey_reason) {
        state.model.survey_reason = reason;
        changed = true;
    }
    // Next stays disabled until a reason is chosen.
    if (reason == survey::no_reason) tree.at(p.next).flags |= ds::flags::DISABLED;
    else tree.at(p.next).flags &= static_cast<std::uint16_t>(~ds::flags::DISABLED);

    // The control is revealed only when focus has moved; that invalidation also covers any text or
    // reason change, so the function returns here.
    if (host.keyboard.focus && host.keyboard.focus != focus_before && host.scroll.reveal(tree, *host.keyboard.focus)) {
        (void)win::InvalidateRect(window, nullptr, false);
        return;
    }
    if (changed) (void)win::InvalidateRect(window, nullptr, false);
}

// The task bar's and the switcher's icons, each drawn at the size they are shown at; an icon that
// fails to load is left out.
void set_window_icons(win::HWND window, win::HINSTANCE instance) {
    const struct {
        win::WPARAM which;
        int cx, cy;
    } sizes[] = {{win::ICON_BIG, win::SM_CXICON, win::SM_CYICON},
                 {win::ICON_SMALL, win::SM_CXSMICON, win::SM_CYSMICON}};
    // Icon resource 1 is loaded at the size its system metric gives, and each icon is set only if
    // it loads.
    for (const auto& s : sizes)
        if (auto icon = win::LoadImageW(instance, 1, win::IMAGE_ICON, win::GetSystemMetrics(s.cx),
                                        win::GetSystemMetrics(s.cy), win::LR_DEFAULTCOLOR))
            (void)win::SendMessageW(window, win::WM_SETICON, s.which, static_cast<win::LPARAM>(*icon));
}

// A maximised window's rectangle reaches past the monitor's edges by the sizing frame: the client
// area keeps inside the work area so that nothing of the page is cut off.
void fit_maximised_client(win::HWND window, win::LPARAM lparam) {
    // With no parameters, or when the window is not maximised, the rectangle is left alone and the
    // client area is the whole window.
    if (!lparam || !win::IsZoomed(window)) return;
    const std::uint32_t dpi = win::GetDpiForWindow(window);
    const std::int32_t inset =
        win::GetSystemMetricsForDpi(win::SM_CXFRAME, dpi) + win::GetSystemMetricsForDpi(win::SM_CXPADDEDBORDER, dpi);
    win::RECT& r = reinterpret_cast<win::NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
    // With an inset of 8, a rectangle from 0 to 1920 becomes 8 to 1912.
    r = {r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
}

win::LRESULT handle_close(WizardState& state, win::HWND window, win::WPARAM wparam, win::LPARAM lparam) {
    // No closing while the worker runs.
    if (!may_close(state)) return 0;
    // The closing flag runs the finishing action only once; DefWindowProcW then destroys the
    // window, which leads to WM_DESTROY and the quit message.
    if (!state.closing) {
        state.closing = true;
        finishing_action(state);
    }
    return win::DefWindowProcW(window, win::WM_CLOSE, wparam, lparam);
}

}  // namespace

i18n::Language preferred_language() {
    std::uint32_t count = 0, size = 0;
    // The first call asks only for the buffer size; a failure or a size of zero falls back to
    // English.
    if (!win::GetUserPreferredUILanguages(win::MUI_LANGUAGE_NAME, count, nullptr, size) || size == 0)
        return i18n::ENGLISH;
    std::u16string list(size, u'\0');
    if (!win::GetUserPreferredUILanguages(win::MUI_LANGUAGE_NAME, count, list.data(), size)) return i18n::ENGLISH;
    // The list is trimmed in case the second call reports fewer units than the first.
    list.resize(std::min<std::size_t>(size, list.size()));
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < list.size()) {
        // Entries are separated by nulls: "en-US\0fr-FR\0\0" gives two names, and the empty pieces
        // between nulls are skipped.
        const std::size_t end = std::min(list.find(u'\0', at), list.size());
        if (end > at) {
            // An entry that is not valid UTF-16 ends the list.
            auto name = text::from_wide(std::u16string_view(list).substr(at, end - at));
            if (name.empty()) break;
            names.push_back(std::move(name));
        }
        at = end + 1;
    }
    std::vector<std::string_view> tags(names.begin(), names.end());
    return i18n::choose_language(tags);
}

win::LRESULT wnd_proc(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    // The client area is the whole window; the kit draws its own frame.
    if (message == win::WM_NCCALCSIZE && wparam != 0) {
        fit_maximised_client(window, lparam);
        return 0;
    }
    // An lParam of -1 tells DefWindowProc not to repaint the non-client area.
    if (message == win::WM_NCACTIVATE) return win::DefWindowProcW(window, message, wparam, -1);
    WizardState* state = state_of(window);
    // This covers messages that arrive before the state is stored or after it has been freed.
    if (!state) return win::DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
    // Posting quit ends the message loop in run_window.
    case win::WM_DESTROY: win::PostQuitMessage(0); return 0;
    case win::WM_NCDESTROY:
        (void)win::SetWindowLongPtrW(window, win::GWLP_USERDATA, 0);
        delete state;
        return win::DefWindowProcW(window, message, wparam, lparam);
    case win::WM_CLOSE: return handle_close(*state, window, wparam, lparam);
    case worker::WM_SETUP_WORKER:
        // Worker events can queue window actions, and these are run at once.
        take_worker_events(*state, window);
        carry_out_actions(*state, window);
        return 0;
    default: break;
    }

    // Timer messages skip the frame handler and go straight to the kit host.
    if (message != win::WM_TIMER) {
        const auto [framed, result] =
            ds::frame::handle_nc_message(state->frame, *state->host, window, message, wparam, lparam);
        if (framed) {
            // Messages the frame handles still drain page events and window actions.
            handle_events(*state, window);
            carry_out_actions(*state, window);
            return result;
        }
    }

    bool handled = false;
    win::LRESULT result = 0;
    bool passed_on = true;
    switch (message) {
    case win::WM_MOUSEWHEEL:
        // A text area under the wheel takes the scroll first.
        if (ds::popup::wheel_textarea(state->host->environment.dpi, *state->host->tree, window, wparam, lparam)) {
            handled = true;
            passed_on = false;
        } else if (state->host->scroll.dialog_scroll.active) {
            // The high word is a signed delta: one notch of +120 scrolls the dialog by -100.
            const auto notch = static_cast<std::int16_t>((wparam >> 16) & 0xFFFF);
            state->host->scroll.scroll_dialog(window, state->host->scroll_context(),
                                              static_cast<float>(notch) / -120.0f * 100.0f);
            handled = true;
            passed_on = false;
        }
        break;
    case WM_SETUP_TEXT_SCALE:
    case win::WM_SETTINGCHANGE:
    case win::WM_DISPLAYCHANGE:
        // These messages probe the environment again and rebuild, yet stay unhandled, so
        // DefWindowProcW still sees them.
        refresh_environment(*state, window);
        rebuild(*state, window);
        passed_on = false;
        break;
    case WM_SETUP_PREFS:
        apply_prefs(*state, window, wparam, lparam);
        handled = true;
        passed_on = false;
        break;
    case win::WM_KEYDOWN:
        // Escape asks for a close only when no popup is open; otherwise it goes on to the kit
        // host.
        if (wparam == win::VK_ESCAPE && !popup_open(*state)) {
            request_close(*state);
            handled = true;
            passed_on = false;
        }
        break;
    default: break;
    }
    if (passed_on) {
        // Focus is noted before the host handles the message, so the survey bookkeeping can tell
        // whether focus moved.
        const std::optional<std::uint32_t> focus_before = state->host->keyboard.focus;
        std::tie(handled, result) = state->host->handle_message(window, message, wparam, lparam);
        ds::frame::handle_mouse_leave(state->frame, *state->host, window, message);
        if (state->model.page.kind == PageKind::survey) survey_bookkeeping(*state, window, focus_before);
        handle_events(*state, window);
    }
    carry_out_actions(*state, window);
    // Any message nothing handled goes to DefWindowProcW.
    return handled ? result : win::DefWindowProcW(window, message, wparam, lparam);
}

Status run_window(WizardModel model) {
    // The language is set from Windows' preferred list before any page is built.
    i18n::write_current_language(preferred_language());
    if (!screen::input_available())
        return Error::msg("no display to show the setup window on: " + screen::display_advice() + ", or with /silent");

    const win::HINSTANCE instance = TRY(win::GetModuleHandleW(std::nullopt));
    const win::HCURSOR cursor = win::LoadCursorW(0, win::IDC_ARROW);
    // Without its icon the program still runs: the class then has none.
    const win::HICON icon = win::LoadIconW(instance, 1).value_or(0);
    if (auto registered = win::RegisterClassExW(
            {.lpszClassName = std::string(class_name), .lpfnWndProc = &wnd_proc, .hCursor = cursor, .hIcon = icon});
        !registered && registered.error().win32_code() != win::ERROR_CLASS_ALREADY_EXISTS)
        return Error::msg("RegisterClassExW: " + registered.error().text());

    // At 144 DPI the scale is 1.5, so the window is made 840 by 600.
    const float scale = static_cast<float>(win::GetDpiForSystem()) / 96.0f;
    auto truncated = [](float v) {
        // Guards the conversion: NaN gives 0, and values at or above the int maximum are held at
        // that maximum.
        if (std::isnan(v)) return 0;
        if (v >= 2147483647.0f) return 2147483647;
        return static_cast<int>(v);
    };
    const win::HWND window = TRY(win::CreateWindowExW(
        win::WS_EX_APPWINDOW, class_name, "Ferntracker Setup", win::WS_POPUP | win::WS_SYSMENU | win::WS_MINIMIZEBOX,
        win::CW_USEDEFAULT, win::CW_USEDEFAULT, truncated(560 * scale), truncated(400 * scale)));
    set_window_icons(window, instance);

    // The window's popups (edit menu, dropdown lists) follow Windows' theme as the window does.
    ds::popup::set_theme_mode(ds::ThemeMode::FollowSystem);
    ds::Environment environment;
    ds::probe_environment(environment, window, ds::ThemeMode::FollowSystem);
    environment.generation = i18n::language_generation.load();
    auto host = TRY(ds::Host::create(std::make_shared<ds::Tree>(), environment));
    std::unique_ptr<WizardState> state = make_state(std::move(model), std::move(host));
    // Screen readers reach the window through its root provider from the first message on.
    state->host->create_root_provider(window);
    rebuild(*state, window);
    state->host->start_state_effects(window);
    // The window now owns the state; WM_NCDESTROY deletes it.
    WizardState* live = state.release();
    (void)win::SetWindowLongPtrW(window, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(live));

    win::RECT work{};
    if (win::SystemParametersInfoW(win::SPI_GETWORKAREA, 0, &work, 0)) {
        if (auto r = win::GetWindowRect(window)) {
            const std::int32_t ww = r->right - r->left, wh = r->bottom - r->top;
            // The window is centred in the work area: a 1920-wide area with an 840-wide window
            // gives x = left + 540, and a window larger than the area is placed at the area's
            // edge.
            const std::int32_t x = work.left + std::max(0, (work.right - work.left - ww) / 2);
            const std::int32_t y = work.top + std::max(0, (work.bottom - work.top - wh) / 2);
            (void)win::SetWindowPos(window, 0, x, y, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
        }
    }
    (void)win::DwmSetWindowAttribute(window, win::DWMWA_WINDOW_CORNER_PREFERENCE, 2);
    (void)win::ShowWindow(window, win::SW_SHOW);
    focus_default(*live, window);
    (void)win::SetForegroundWindow(window);

    // Windows may call the handler on any thread: it only posts.
    std::optional<win::UISettings> settings;
    win::UISettings::Token token = 0;
    // If activation fails there are no text-scale notices, and the window still runs.
    if (auto activated = win::UISettings::activate()) {
        settings = *activated;
        token = settings->add_TextScaleFactorChanged(
            [window] { (void)win::PostMessageW(window, WM_SETUP_TEXT_SCALE, 0, 0); });
    }

    Status outcome;
    win::MSG msg;
    while (true) {
        // A false value with no error means WM_QUIT, and the loop ends normally.
        auto got = win::GetMessageW(msg);
        if (!got) {
            // GetMessageW's -1: the loop cannot go on.
            outcome = Error::msg("GetMessageW failed: " + got.error().text());
            break;
        }
        if (!*got) break;
        win::TranslateMessage(msg);
        win::DispatchMessageW(msg);
    }
    // The handler is removed before returning, so it cannot post to a window that is gone.
    if (settings) settings->remove_TextScaleFactorChanged(token);
    if (!outcome && win::IsWindow(window)) (void)win::DestroyWindow(window);
    return outcome;
}

Result<std::optional<std::string>> pick_folder(win::HWND owner, std::string_view title, std::string_view shown) {
    (void)win::CoInitializeEx(0x2);
    win::FileOpenDialog dialog = TRY(win::FileOpenDialog::create());
    TRY_STATUS(dialog.SetTitle(title));
    const std::uint32_t options = TRY(dialog.GetOptions());
    TRY_STATUS(dialog.SetOptions(options | win::FOS_PICKFOLDERS));
    // Where the person starts looking: the folder shown, or the part of it that exists. Without
    // it the dialog opens where it would anyway.
    if (const auto start = nearest_existing_folder(shown))
        if (auto item = win::SHCreateItemFromParsingName(*start)) (void)dialog.SetFolder(*item);
    // A cancelled dialog gives an empty optional rather than an error.
    if (!dialog.Show(owner)) return std::optional<std::string>();
    const win::ShellItem item = TRY(dialog.GetResult());
    // The shell's string is copied and then freed with CoTaskMemFree.
    char16_t* name = TRY(item.GetDisplayName(win::SIGDN_FILESYSPATH));
    std::string folder = text::from_wide(name);
    win::CoTaskMemFree(name);
    return std::optional<std::string>(std::move(folder));
}

}  // namespace ft::wizard::host

namespace ft::wizard::clipboard {

Status set_text(win::HWND owner, std::string_view text) {
    std::u16string wide = text::to_wide(text);
    // CF_UNICODETEXT needs a terminating null, so "ab" is stored as 3 units, or 6 bytes.
    wide.push_back(u'\0');
    if (!win::OpenClipboard(owner)) return Error::msg("OpenClipboard failed");
    // The lambda lets CloseClipboard run after every early return.
    Status result = [&]() -> Status {
        TRY_STATUS(win::EmptyClipboard());
        const std::size_t bytes = wide.size() * sizeof(char16_t);
        const win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE, bytes);
        if (!block) return Error::msg("GlobalAlloc failed");
        void* at = win::GlobalLock(block);
        if (!at) {
            (void)win::GlobalFree(block);
            return Error::msg("GlobalLock failed");
        }
        std::memcpy(at, wide.data(), bytes);
        (void)win::GlobalUnlock(block);
        // Once SetClipboardData succeeds the clipboard owns the block, so it is freed here only
        // when that call fails.
        if (!win::SetClipboardData(win::CF_UNICODETEXT, block)) {
            (void)win::GlobalFree(block);
            return Error::msg("SetClipboardData failed");
        }
        return {};
    }();
    (void)win::CloseClipboard();
    return result;
}

}  // namespace ft::wizard::clipboard
