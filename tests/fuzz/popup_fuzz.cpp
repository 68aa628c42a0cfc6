// Random sequences against the popups of a kit window on a headless machine: menus, option lists,
// edit menus and tooltips opened, presses inside and outside them (beyond the 16-bit range too),
// capture changes, wheel turns, keys, close requests with any serial, rebuilds of the owner's
// tree and the owner's destruction. After every step: no more results than openings, every
// parked popup is a hidden window of its key's owner, and once the owner is gone nothing of it
// is left open or parked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ui/ds/elements/dropdown.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/popup/host_popups.h"
#include "core/ui/ds/popup/popup.h"
#include "core/ui/ds/probe.h"
#include "plat/clock.h"
#include "plat/display.h"
#include "plat/machine.h"
#include "plat/window.h"

namespace {

using namespace ft;
using namespace ft::ds;

// Kept per input; results counts the popup result messages that reach the owner window, so it can
// be compared with the number of popups opened.
struct Owner {
    std::unique_ptr<Host> host;
    std::uint64_t results = 0;
};
// owner_proc is a plain window procedure and reaches the current input's Owner only through this
// pointer; it is null between inputs, so stray messages then go to the default procedure.
Owner* g_owner = nullptr;

win::LRESULT owner_proc(win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
    // Results are counted before the host check, so a result arriving while no host is present
    // still counts against the bound checked after each step.
    if (m == popup::WM_KIT_POPUP_RESULT && g_owner) ++g_owner->results;
    if (!g_owner || !g_owner->host) return win::DefWindowProcW(h, m, wp, lp);
    const auto [handled, result] = g_owner->host->handle_message(h, m, wp, lp);
    // Events are dropped after every message so they don't pile up over a long sequence.
    g_owner->host->events.clear();
    return handled ? result : win::DefWindowProcW(h, m, wp, lp);
}

// A machine of its own for the whole run, with a virtual clock and no animations.
void setup_once() {
    // The lambda runs once per process: every input shares the machine folder, the virtual clock
    // and both window classes.
    static bool done = [] {
        std::string base = std::filesystem::temp_directory_path().string() + "/ft-popup-fuzz-XXXXXX";
        std::vector<char> buf(base.begin(), base.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data()) || !machine::init(buf.data()).ok()) std::abort();
        ::setenv("FT_MACHINE", buf.data(), 1);
        ::setenv("FT_DISPLAY", "headless", 1);
        // Time moves only when the virtual clock is advanced, and nothing here advances it, so
        // runs never depend on wall time.
        ft::clock::set(std::make_shared<ft::clock::VirtualClock>());
        win::DisplaySettings d = win::display_settings();
        d.client_area_animation = false;
        if (!win::set_display_settings(d).ok()) std::abort();
        (void)win::RegisterClassExW({.lpszClassName = "FuzzOwner", .lpfnWndProc = &owner_proc});
        (void)win::RegisterClassExW({.lpszClassName = "FuzzOther", .lpfnWndProc = &win::DefWindowProcW});
        return true;
    }();
    (void)done;
}

// The options byte shapes the dropdown: options % 24 rows and options / 24 as the value, e.g. 50
// gives two rows with value 2, so the value can lie past the rows.
Tree owner_tree(std::uint8_t options) {
    Tree t;
    t.at(0).layout.direction = Direction::Column;
    t.at(0).layout.padding = Sides::all(16);
    t.at(0).layout.gap = 8;
    Node b;
    b.layout.width = SizeSpec::fixed(100);
    b.layout.height = SizeSpec::fixed(30);
    b.tooltip = NodeText{NodeText::Static{"Tip"}};
    b.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::Button), true};
    t.push_node(0, std::move(b));
    BuildProps p;
    for (int i = 0; i < options % 24; ++i) p.texts.push_back(NodeText{NodeText::Owned{"Option " + std::to_string(i)}});
    p.value = static_cast<float>(options / 24);
    (void)dropdown::add(t, 0, p, false);
    Node f;
    f.tag = "input-text";
    f.text = NodeText{NodeText::Owned{"text"}};
    f.layout.width = SizeSpec::fixed(200);
    f.layout.height = SizeSpec::fixed(30);
    f.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::TextInput), true};
    t.push_node(0, std::move(f));
    return t;
}

// True only while the window still exists and is owned by the given window.
bool popup_of(win::HWND owner, win::HWND w) { return win::IsWindow(w) && win::GetWindow(w, win::GW_OWNER) == owner; }

void pump() {
    win::MSG m;
    // The budget of 200 bounds a step even if handling a message keeps posting new ones.
    for (int n = 0; n < 200 && win::PeekMessageW(m, 0, 0, 0, win::PM_REMOVE); ++n) win::DispatchMessageW(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setup_once();
    std::size_t i = 0;
    auto byte = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    Owner owner;
    g_owner = &owner;
    // Read once, so the rebuilds of case 10 hand over a tree of the same shape.
    const std::uint8_t options = byte();
    win::HWND window =
        win::CreateWindowExW(0, "FuzzOwner", "owner", win::WS_POPUP | win::WS_VISIBLE, 100, 80, 500, 300).value();
    // A second top-level window, used to take capture away from the owner and its popups.
    const win::HWND other =
        win::CreateWindowExW(0, "FuzzOther", "other", win::WS_POPUP | win::WS_VISIBLE, 700, 500, 200, 200).value();
    Environment env;
    probe_environment(env, window, ThemeMode::FollowSystem);
    owner.host = Host::create(std::make_shared<Tree>(owner_tree(options)), env).value();
    layout::layout_tree(*owner.host->tree, env, 500, 300);
    // Taken before any opening, so next_serial() - first_serial counts the openings of this input.
    const std::uint32_t first_serial = popup::next_serial();
    std::vector<win::HWND> seen;
    // Every opened popup window is kept, duplicates included, as a target for later steps and for
    // the final check that all are gone.
    auto remember = [&](const PopupHandle& h) {
        if (!h.empty()) seen.push_back(h.window);
    };
    while (i < size && window) {
        Host& host = *owner.host;
        const std::uint8_t op = byte();
        // A byte is consumed for the target only once some popup has been seen.
        const win::HWND target = seen.empty() ? window : seen[byte() % seen.size()];
        switch (op % 12) {
        case 0: {  // a menu of a few rows at a random anchor
            Tree t;
            for (int r = 0; r < 1 + byte() % 40; ++r) {
                Node n;
                n.tag = "menu-item";
                n.layout.width = SizeSpec::fixed(120);
                n.layout.height = SizeSpec::fixed(32);
                n.interaction = Interaction{std::nullopt, InteractionKind::of(InteractionTag::MenuItem), true};
                t.push_node(0, std::move(n));
            }
            // x spans -100 to 1940 and y -100 to 1175, so the anchor can lie above, left of or
            // beyond the 500 by 300 window.
            const Rect anchor{static_cast<float>(byte() * 8) - 100, static_cast<float>(byte() * 5) - 100, 80, 30};
            if (auto h = popup::open(window, op & 0x80 ? popup::PopupKind::Tooltip : popup::PopupKind::Menu, anchor,
                                     std::move(t), byte()))
                remember(*h);
            break;
        }
        case 1: (void)win::PostMessageW(window, popup::WM_KIT_TYPEAHEAD, byte() % 6, 0); break;
        case 2:
            // Arming directly lets show_tooltip run without any hover or timer; the candidate can
            // be any node, the root included.
            host.popups.tooltip_armed = 1;
            host.popups.tooltip_candidate = byte() % host.tree->size();
            popup::show_tooltip(host, window);
            remember(host.popups.tooltip_popup);
            break;
        case 3:
            popup::open_edit_menu(host, window, byte() % host.tree->size(), std::nullopt);
            remember(host.popups.edit_menu);
            break;
        case 4: {  // a press anywhere, in or beyond the 16-bit range
            win::LPARAM lp = 0;
            // Four bytes give the low 32 bits; with 0x40 a fifth lands above them, outside what a
            // 16-bit coordinate pair can hold.
            for (int b = 0; b < 4; ++b) lp = (lp << 8) | byte();
            if (op & 0x40) lp |= static_cast<win::LPARAM>(byte()) << 32;
            (void)win::SendMessageW(target, op & 0x20 ? win::WM_RBUTTONDOWN : win::WM_LBUTTONDOWN, 0, lp);
            (void)win::SendMessageW(target, win::WM_LBUTTONUP, 0, lp);
            break;
        }
        case 5: (void)win::SetCapture(op & 0x40 ? other : target); break;
        case 6:
            (void)win::SendMessageW(op & 0x40 ? window : target, win::WM_MOUSEWHEEL,
                                    static_cast<win::WPARAM>(static_cast<std::uint16_t>(byte() * 257)) << 16, 0);
            break;
        case 7: {
            static constexpr std::uint8_t keys[] = {win::VK_TAB,  win::VK_RETURN, win::VK_SPACE, win::VK_ESCAPE,
                                                    win::VK_HOME, win::VK_END,    win::VK_UP,    win::VK_DOWN,
                                                    'B',          win::VK_APPS};
            (void)win::SendMessageW(window, op & 0x40 ? win::WM_SYSKEYDOWN : win::WM_KEYDOWN,
                                    keys[byte() % std::size(keys)], 0);
            break;
        }
        case 8: {
            std::uint32_t c = 0;
            // Three bytes reach up to 0xFFFFFF, well past the largest Unicode scalar.
            for (int b = 0; b < 3; ++b) c = (c << 8) | byte();
            (void)win::SendMessageW(window, win::WM_CHAR, c, 0);
            break;
        }
        case 9: {  // a close request with any serial
            std::uint32_t serial = 0;
            for (int b = 0; b < 2; ++b) serial = (serial << 8) | byte();
            (void)win::PostMessageW(target, win::WM_CLOSE, op & 0x40 ? serial : first_serial + serial % 64, 0);
            break;
        }
        case 10: host.set_tree(window, owner_tree(options)); break;
        case 11:
            if (op & 0x10) {
                (void)win::DestroyWindow(window);
                window = 0;
            }
            break;
        }
        pump();
        // Each opening reports at most once.
        if (owner.results > popup::next_serial() - first_serial) std::abort();
        // A parked popup must stay hidden and owned by this window.
        for (std::uint8_t slot : {1, 2})
            if (auto p = window ? popup::parked(window, slot) : std::nullopt)
                if (!popup_of(window, *p) || win::IsWindowVisible(*p)) std::abort();
    }
    const win::HWND gone = window;
    if (window) (void)win::DestroyWindow(window);
    // Once the owner is destroyed, no popup window opened during the input may survive.
    for (win::HWND w : seen)
        if (win::IsWindow(w)) std::abort();
    if (popup::parked_count() != 0) std::abort();
    (void)gone;
    // The pointer is cleared before the host is freed, so messages from the teardown that follows
    // never reach a destroyed host.
    g_owner = nullptr;
    owner.host.reset();
    (void)win::DestroyWindow(other);
    win::end_thread_windows();
    return 0;
}
