// Random keyboard, pointer, clipboard and timer input to a kit window holding a wizard-like tree,
// through the window host's message handling on a window of the headless stand-in: keys with
// modifiers, typed values (surrogates and values that are no scalar included), input-method text
// of any bytes, key releases, pointer moves, presses, releases and capture loss anywhere (also
// outside the window), the text-field menu, clipboard blocks of any size and content (or none, or
// an unavailable clipboard), timers firing as the virtual clock moves, application focus moves
// and now and then the handover of an identical rebuilt tree; frames are painted by the trace back end.
// After every message: the focus is none or on a shown, enabled element with an interaction and
// only it carries FOCUS; no text area is over its maximum; no field holds a character its kind
// refuses; anchor and caret lie within the text; the read-only field is unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/layout.h"
#include "plat/clipboard.h"
#include "plat/clock.h"
#include "plat/d2d/trace.h"
#include "plat/machine.h"
#include "plat/screen.h"
#include "plat/window.h"

namespace {

using namespace ft;
using namespace ft::ds;

struct Wizard {
    Tree tree;
    std::uint32_t readonly = 0, field = 0, area = 0, body = 0;
};

std::uint32_t control(Tree& t, std::uint32_t parent, InteractionTag kind, bool tab_stop = true,
                      std::optional<std::uint32_t> group = std::nullopt, std::string_view tag = {}) {
    Node n;
    n.tag = tag;
    n.interaction = Interaction{group, InteractionKind::of(kind), tab_stop};
    return t.push_node(parent, std::move(n));
}

Wizard make_wizard() {
    Wizard w;
    Tree& t = w.tree;
    Node hidden = Node{}.with_id("page-welcome");
    hidden.hidden = true;
    const std::uint32_t h = t.push_node(0, std::move(hidden));
    control(t, control(t, h, InteractionTag::Button), InteractionTag::Button);
    const std::uint32_t body = t.push_node(0, Node{}.with_id("page-options"));
    control(t, body, InteractionTag::Checkbox);
    control(t, body, InteractionTag::Toggle);
    const std::uint32_t g = control(t, body, InteractionTag::RadioGroup, false);
    for (int i = 0; i < 3; ++i) control(t, g, InteractionTag::RadioItem, i == 1, g, "rdo");
    t.at(t.at(g).children[2]).flags |= flags::DISABLED;
    Node range;
    range.interaction = Interaction{std::nullopt, InteractionKind::range(1, 10, 0, 100), true};
    t.push_node(body, std::move(range));
    w.readonly = control(t, body, InteractionTag::ReadOnlyField, true, std::nullopt, "input-text");
    t.at(w.readonly).variant = "readonly";
    inputs::set_text(t, w.readonly, inputs::to_chars("C:\\Program Files\\Ferntracker"), 0, 0);
    w.field = control(t, body, InteractionTag::TextInput, true, std::nullopt, "input-text");
    w.area = textarea::add(t, body, NodeText{NodeText::Static{"Why"}}, NodeText{});
    t.at(w.area).value = 12;
    control(t, 0, InteractionTag::Button);  // Next
    const std::uint32_t back = control(t, 0, InteractionTag::Button);
    t.at(back).flags |= flags::DISABLED;
    w.body = body;
    // The text field and area are laid out as the kit lays them out; the other controls get hand
    // rectangles in a column down the window, the body taller than its view so that it scrolls.
    layout::layout_tree(t, Environment{}, 400, 300);
    float y = 0;
    for (std::uint32_t n = 1; n < t.size(); ++n) {
        Node& node = t.at(n);
        if (node.rect.w > 0 && node.rect.h > 0) continue;
        node.rect = node.layout_rect = Rect{static_cast<float>(10 + 30 * (n % 5)), y, 120, 28};
        y += 24;
    }
    t.at(body).rect = t.at(body).layout_rect = Rect{0, 40, 300, 200};
    return w;
}

// Every input starts from the same laid-out tree, and a handover brings an identical one.
Wizard build() {
    static const Wizard prototype = make_wizard();
    Wizard w{Tree{}, prototype.readonly, prototype.field, prototype.area, prototype.body};
    w.tree.nodes = prototype.tree.nodes;
    w.tree.shared_widths = prototype.tree.shared_widths;
    w.tree.layout_env = prototype.tree.layout_env;
    return w;
}

bool shown(const Tree& t, std::uint32_t n) {
    for (std::optional<std::uint32_t> at = n; at; at = t.at(*at).parent)
        if (t.at(*at).hidden) return false;
    return true;
}

void check(const Host& host, const Wizard& w) {
    const Tree& t = *host.tree;
    if (host.keyboard.focus) {
        const std::uint32_t f = *host.keyboard.focus;
        if (f >= t.size() || !t.at(f).interaction || (t.at(f).flags & flags::DISABLED) || !shown(t, f))
            __builtin_trap();
    }
    for (std::uint32_t i = 0; i < t.size(); ++i)
        if (((t.at(i).flags & flags::FOCUS) != 0) != (host.keyboard.focus == i)) __builtin_trap();
    for (const std::uint32_t n : {w.readonly, w.field, w.area}) {
        const std::vector<char32_t> chars = inputs::to_chars(inputs::field_text(t, n));
        if (t.at(n).anchor > chars.size() || t.at(n).caret > chars.size()) __builtin_trap();
        for (const char32_t c : chars) {
            const bool control_char = c < 0x20 || (c >= 0x7F && c <= 0x9F);
            if (control_char && !(n == w.area && (c == U'\t' || c == U'\n'))) __builtin_trap();
        }
        if (n == w.area && chars.size() > 12) __builtin_trap();
    }
    if (inputs::field_text(t, w.readonly) != "C:\\Program Files\\Ferntracker") __builtin_trap();
}

constexpr std::uint32_t kKeys[] = {win::VK_TAB,   win::VK_RETURN,
                                   win::VK_SPACE, win::VK_ESCAPE,
                                   win::VK_LEFT,  win::VK_RIGHT,
                                   win::VK_UP,    win::VK_DOWN,
                                   win::VK_HOME,  win::VK_END,
                                   win::VK_PRIOR, win::VK_NEXT,
                                   win::VK_BACK,  win::VK_DELETE,
                                   'A',           'Q',
                                   'C',           'V',
                                   'X',           win::VK_APPS,
                                   win::VK_F10,   win::VK_F4};

constexpr win::UINT kPointer[] = {win::WM_MOUSEMOVE,  win::WM_LBUTTONDOWN, win::WM_LBUTTONUP, win::WM_CAPTURECHANGED,
                                  win::WM_MOUSELEAVE, win::WM_CONTEXTMENU, win::WM_SETCURSOR, win::WM_TIMER};

Host* g_host = nullptr;
const Wizard* g_wizard = nullptr;

win::LRESULT proc(win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
    if (!g_host && m == win::WM_PAINT) {
        win::PAINTSTRUCT ps;
        (void)win::BeginPaint(h, ps);
        win::EndPaint(h, ps);
        return 0;
    }
    if (g_host) {
        const auto [handled, result] = g_host->handle_message(h, m, wp, lp);
        g_host->events.clear();
        check(*g_host, *g_wizard);
        if (handled) return result;
    }
    return win::DefWindowProcW(h, m, wp, lp);
}

// One machine and one window for the whole run, on the virtual clock.
struct Machine {
    std::shared_ptr<ft::clock::VirtualClock> clock;
    win::HWND window = 0;
};

Machine& the_machine() {
    static Machine m = [] {
        Machine made;
        std::string folder = (std::filesystem::temp_directory_path() / "ft-keyboard-fuzz-XXXXXX").string();
        if (!::mkdtemp(folder.data()) || !ft::machine::init(folder).ok()) std::abort();
        ::setenv("FT_MACHINE", folder.c_str(), 1);
        ::setenv("FT_DISPLAY", "headless", 1);
        // Frames are painted by the trace back end, without keeping its record.
        static d2d::ScopedSettings painting(d2d::Backend::Trace, false);
        made.clock = std::make_shared<ft::clock::VirtualClock>();
        (void)ft::clock::set(made.clock);
        (void)win::RegisterClassExW({.lpszClassName = "KeyboardFuzz", .lpfnWndProc = proc});
        auto h = win::CreateWindowExW(0, "KeyboardFuzz", "fuzz", win::WS_POPUP | win::WS_VISIBLE, 100, 80, 400, 300);
        if (!h) std::abort();
        made.window = *h;
        return made;
    }();
    return m;
}

// Delivers what is queued for the window (keys made by injected input, timers now due).
void pump() {
    win::MSG m;
    for (int budget = 0; budget < 256 && win::PeekMessageW(m, 0, 0, 0, win::PM_REMOVE); ++budget) {
        win::TranslateMessage(m);
        win::DispatchMessageW(m);
    }
}

void put_clipboard(std::uint8_t how, const std::uint8_t* bytes, std::size_t n) {
    if (how % 4 == 3) {
        win::inject_failure("OpenClipboard", 5, 2);  // held by another program
        return;
    }
    if (!win::OpenClipboard(0).ok()) return;
    (void)win::EmptyClipboard();
    if (how % 4 != 1) {
        // Any bytes: no NUL, an odd size, or a short text with its NUL.
        const std::vector<std::uint8_t> text = how % 4 == 2 ? std::vector<std::uint8_t>{'a', 0, '\n', 0, 0, 0}
                                                            : std::vector<std::uint8_t>(bytes, bytes + n);
        const win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE, text.size());
        if (void* p = win::GlobalLock(block)) {
            if (!text.empty()) std::memcpy(p, text.data(), text.size());
            (void)win::GlobalUnlock(block);
        }
        (void)win::SetClipboardData(win::CF_UNICODETEXT, block);
    }
    (void)win::CloseClipboard();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Machine& m = the_machine();
    const win::HWND window = m.window;
    Wizard w = build();
    auto made = Host::create(std::make_shared<Tree>(std::move(w.tree)), Environment{});
    if (!made) std::abort();
    Host& host = **made;
    host.scroll.dialog_scroll = {1, w.body, 0};
    g_host = &host;
    g_wizard = &w;
    std::size_t i = 0;
    auto byte = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    auto word = [&]() -> std::uint32_t {
        std::uint32_t c = 0;
        for (int b = 0; b < 4; ++b) c = (c << 8) | byte();
        return c;
    };
    auto send = [&](win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
        (void)win::SendMessageW(window, message, wparam, lparam);
    };
    while (i < size) {
        const std::uint8_t op = byte();
        switch (op % 9) {
        case 0: {  // a key with modifiers held through the stand-in's key state
            const std::uint8_t k = byte();
            const std::uint32_t key = kKeys[k % std::size(kKeys)];
            const bool shift = k & 0x40, ctrl = k & 0x80;
            if (shift) screen::key(win::VK_SHIFT, true);
            if (ctrl) screen::key(win::VK_CONTROL, true);
            pump();
            send(op & 0x80 ? win::WM_SYSKEYDOWN : win::WM_KEYDOWN, key, 1);
            if (shift) screen::key(win::VK_SHIFT, false);
            if (ctrl) screen::key(win::VK_CONTROL, false);
            pump();
            break;
        }
        case 1: send(win::WM_KEYUP, byte() & 1 ? win::VK_SPACE : win::VK_RETURN, 0); break;
        case 2: {
            const std::uint32_t c = word();
            send(win::WM_CHAR, op & 0x80 ? c : c & 0x1FFFFF, 1);
            break;
        }
        case 3: {
            const std::size_t n = std::min<std::size_t>(byte() % 24, size - i);
            std::u16string units(n / 2, u'\0');
            if (n >= 2) std::memcpy(units.data(), data + i, units.size() * 2);
            i += n;
            screen::ime_commit(units);
            pump();
            break;
        }
        case 4: {  // pointer messages anywhere, in client device pixels or, for the menu, on the screen
            const win::UINT message = kPointer[byte() % std::size(kPointer)];
            const std::uint32_t keys = byte();
            const std::uint32_t where = word();
            const win::WPARAM wparam = message == win::WM_TIMER ? keys * 97
                : message == win::WM_SETCURSOR                  ? window
                                                                : keys;
            send(message, wparam, static_cast<win::LPARAM>(static_cast<std::int32_t>(where)));
            break;
        }
        case 5: {
            const std::uint8_t how = byte();
            const std::size_t n = std::min<std::size_t>(byte() % 40, size - i);
            put_clipboard(how, data + i, n);
            i += n;
            break;
        }
        case 6:  // time passes: due timers fire
            m.clock->advance_ms(std::uint64_t{byte()} * 8);
            pump();
            break;
        case 7:
            if (op & 0x40) host.set_tree(window, build().tree);
            break;
        case 8: {  // the application focuses a control or clears the focus
            const std::uint32_t n = byte() % host.tree->size();
            const Node& node = host.tree->at(n);
            const bool ok = node.interaction && !(node.flags & flags::DISABLED) && shown(*host.tree, n);
            host.set_focus(window, ok, ok ? n : 0, op & 0x80);
            break;
        }
        }
        check(host, w);
    }
    // Nothing of this input reaches the next one: its timers, capture and queued messages go.
    g_host = nullptr;
    for (const std::uintptr_t timer : {TIMER_REPEAT, TIMER_CARET}) (void)win::KillTimer(window, timer);
    (void)win::ReleaseCapture();
    win::clear_injected_failures();
    pump();
    return 0;
}
