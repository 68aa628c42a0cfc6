// Popup windows on the headless machine: an owner window whose procedure hands its messages to a
// host opens menus, option lists, edit menus and tooltips; the tests drive them with posted
// messages and injected input and read what reached the owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/i18n/message.h"
#include "core/ui/ds/elements/dropdown.h"
#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/menus.h"
#include "core/ui/ds/elements/text_edit.h"
#include "core/ui/ds/elements/tooltip.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/uia/provider.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/popup/host_popups.h"
#include "core/ui/ds/popup/popup.h"
#include "core/ui/ds/probe.h"
#include "plat/clipboard.h"
#include "plat/display.h"
#include "plat/screen.h"
#include "plat/ui_fixture.h"

namespace ft::ds {
namespace {

using popup::PopupKind;
using Tag = InteractionTag;

// Packs a client point as mouse messages carry it: x in the low 16 bits, y in the next 16. Masking
// keeps negative values as 16-bit two's complement, so at(-5, 10) yields 0x000AFFFB.
constexpr win::LPARAM at(std::int32_t x, std::int32_t y) {
    return static_cast<win::LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                    static_cast<std::uint32_t>(x & 0xFFFF));
}

// Fails the test if the message cannot be queued. The ASSERT only returns from post, and the
// caller goes on.
void post(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    ASSERT_TRUE(win::PostMessageW(window, message, wparam, lparam));
}

// What the owner's procedure saw: its host, and every popup result before the host took it.
struct Owner {
    // Host that handles the owner's messages. While null (before SetUp and from TearDown on), the
    // procedure only calls DefWindowProcW.
    Host* host = nullptr;
    // wparam/lparam of each WM_KIT_POPUP_RESULT that reached the owner, recorded before the host
    // consumes it.
    std::vector<std::pair<win::WPARAM, win::LPARAM>> results;
};
// Global, since a window procedure cannot capture test state. SetUp fills it and TearDown resets
// it.
Owner g_owner;

// Records popup results first so a test sees them even when the host handles the message. Anything
// the host leaves unhandled goes to DefWindowProcW.
win::LRESULT owner_proc(win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
    if (m == popup::WM_KIT_POPUP_RESULT) g_owner.results.emplace_back(wp, lp);
    if (!g_owner.host) return win::DefWindowProcW(h, m, wp, lp);
    const auto [handled, result] = g_owner.host->handle_message(h, m, wp, lp);
    return handled ? result : win::DefWindowProcW(h, m, wp, lp);
}

// A column of `rows` rows (at least one) of `w` x `h / rows` DIPs: a popup tree whose content
// size is known without text.
Tree box_tree(float w, float h, int rows = 0) {
    // Node 0 is the root. The body pushed next becomes node 1 and the rows nodes 2 onward, which
    // is why a click result can name a row by index.
    Tree t;
    Node body;
    body.layout.direction = Direction::Column;
    body.layout.width = SizeSpec::fit();
    body.layout.height = SizeSpec::fit();
    const std::uint32_t b = t.push_node(0, std::move(body));
    // rows of 0 still builds one row, untagged and not interactive, so the content is exactly w x
    // h. Example: box_tree(100, 60, 3) gives three 100x20 menu items.
    const int n = std::max(rows, 1);
    for (int i = 0; i < n; ++i) {
        Node r;
        r.tag = rows ? "menu-item" : "";
        r.layout.width = SizeSpec::fixed(w);
        r.layout.height = SizeSpec::fixed(h / static_cast<float>(n));
        if (rows) r.interaction = Interaction{std::nullopt, InteractionKind::of(Tag::MenuItem), true};
        t.push_node(b, std::move(r));
    }
    return t;
}

// The owner: a 600 x 400 window at (100, 80) on a 1920 x 1080 screen, with a host over a tree
// holding a button with a tooltip, a dropdown and a text field.
class Popups : public ft::testing::UiMachine {
protected:
    void SetUp() override {
        UiMachine::SetUp();
        // Without animations no frame clock runs beside the test and moves the virtual clock.
        win::DisplaySettings still;
        still.client_area_animation = false;
        ASSERT_TRUE(win::set_display_settings(still));
        (void)win::RegisterClassExW({.lpszClassName = "PopupOwner", .lpfnWndProc = &owner_proc});
        // The owner's client origin (100, 80) is the offset that pointer_to and the edit-menu
        // position checks add.
        owner = *win::CreateWindowExW(0, "PopupOwner", "owner", win::WS_POPUP | win::WS_VISIBLE, 100, 80, 600, 400);
        Environment env;
        probe_environment(env, owner, ThemeMode::FollowSystem);
        auto made = Host::create(std::make_shared<Tree>(), env);
        ASSERT_TRUE(made) << made.error().text();
        host = std::move(*made);
        // Set before the tree is built, so messages reaching the owner from here on go to this
        // host.
        g_owner = {host.get(), {}};
        Tree& t = *host->tree;
        t.at(0).layout.direction = Direction::Column;
        t.at(0).layout.padding = Sides::all(20);
        t.at(0).layout.gap = 12;
        Node b;
        b.tag = "btn";
        b.layout.width = SizeSpec::fixed(120);
        b.layout.height = SizeSpec::fixed(32);
        b.tooltip = NodeText{NodeText::Static{"Refresh the list"}};
        b.interaction = Interaction{std::nullopt, InteractionKind::of(Tag::Button), true};
        button = t.push_node(0, std::move(b));
        BuildProps p;
        // The second option starts with a space. The type-ahead cases still find it with "b", so
        // leading blanks do not block a match.
        p.texts = {NodeText{NodeText::Static{"Alpha"}}, NodeText{NodeText::Static{" Beta"}},
                   NodeText{NodeText::Static{"bravo"}}};
        drop = dropdown::add(t, 0, p, false);
        Node f;
        f.tag = "input-text";
        f.text = NodeText{NodeText::Owned{"hello world"}};
        f.layout.width = SizeSpec::fixed(200);
        f.layout.height = SizeSpec::fixed(32);
        f.interaction = Interaction{std::nullopt, InteractionKind::of(Tag::TextInput), true};
        field = t.push_node(0, std::move(f));
        // Layout runs after all three nodes are pushed so their rects are known to the tests that
        // click or hover them.
        layout::layout_tree(t, host->environment, 600, 400);
    }
    void TearDown() override {
        // Cleared first so messages sent while windows are torn down reach DefWindowProcW, not a
        // host about to be destroyed.
        g_owner = {};
        win::end_thread_windows();
        host.reset();
        // Undoes a host maker that FailedOpeningsLeaveNoPopup may have installed, so later tests
        // build real hosts.
        popup::set_host_maker(nullptr);
        UiMachine::TearDown();
    }

    Result<PopupHandle> open_box(PopupKind kind = PopupKind::Menu, float w = 100, float h = 60, int rows = 3) {
        // Every box opens under the same anchor with 7 as the value the owner gets back; the
        // closing tests expect 7 as each result's wparam.
        return popup::open(owner, kind, {150, 150, 80, 30}, box_tree(w, h, rows), 7);
    }
    std::size_t results() { return g_owner.results.size(); }
    // A path cell 120 DIPs wide showing `path` (cut when it is longer), laid out with the page.
    std::uint32_t path_label(std::string path) {
        Tree& t = *host->tree;
        Node l;
        l.tag = "c-path";
        l.text = NodeText{NodeText::Owned{std::move(path)}};
        l.tooltip_when_cut = true;
        l.layout.width = SizeSpec::fixed(120);
        l.layout.height = SizeSpec::fixed(24);
        l.layout.text_style = text::Style::custom(130, 130, 400);
        const std::uint32_t label = t.push_node(0, std::move(l));
        layout::layout_tree(t, host->environment, 600, 400);
        return label;
    }
    // The screen's pointer moves to a point of the owner's client area (DIPs at 96 DPI).
    void pointer_to(float x, float y) {
        // Client DIPs map to screen pixels by adding the owner's origin (100, 80). The pump
        // delivers the resulting mouse messages to the host.
        screen::mouse_move(100 + static_cast<std::int32_t>(x), 80 + static_cast<std::int32_t>(y));
        pump();
    }

    win::HWND owner = 0;
    std::unique_ptr<Host> host;
    std::uint32_t button = 0, drop = 0, field = 0;
};

// The menu must not change the active window or the focus, and it must capture the mouse. The halo
// window carries WS_EX_TRANSPARENT and answers WM_NCHITTEST with HTTRANSPARENT, so it never takes
// the pointer.
TEST_F(Popups, AnOpenMenuIsShownWithoutActivationBehindItsHaloAndHoldsTheCapture) {
    const win::HWND active = win::GetActiveWindow();
    auto h = open_box();
    ASSERT_TRUE(h) << h.error().text();
    pump();
    EXPECT_TRUE(win::IsWindowVisible(h->window));
    EXPECT_EQ(win::GetWindow(h->window, win::GW_OWNER), owner);
    EXPECT_EQ(win::GetCapture(), h->window);
    EXPECT_EQ(win::GetActiveWindow(), active);
    EXPECT_EQ(win::GetWindowLongPtrW(h->window, win::GWL_EXSTYLE) & (win::WS_EX_NOACTIVATE | win::WS_EX_TOOLWINDOW),
              win::WS_EX_NOACTIVATE | win::WS_EX_TOOLWINDOW);
    EXPECT_EQ(win::dwm_attribute(h->window, win::DWMWA_WINDOW_CORNER_PREFERENCE), 2);
    EXPECT_EQ(win::dwm_attribute(h->window, win::DWMWA_BORDER_COLOR), 0xFFFFFFFE);
    const popup::PopupHost* ph = popup::host_of(h->window);
    ASSERT_TRUE(ph && ph->host->halo);
    const win::HWND halo = ph->host->halo->window;
    EXPECT_NE(win::GetWindowLongPtrW(halo, win::GWL_EXSTYLE) & win::WS_EX_TRANSPARENT, 0);
    EXPECT_EQ(win::SendMessageW(halo, win::WM_NCHITTEST, 0, 0), win::HTTRANSPARENT);
    // The popup's own painting places the halo 40 DIPs past it on every side, directly behind.
    win::SendMessageW(h->window, win::WM_PAINT, 0, 0);
    // After the paint, the halo's left edge is 40 left of the popup's and its bottom 40 below.
    const win::RECT pr = *win::GetWindowRect(h->window), hr = *win::GetWindowRect(halo);
    EXPECT_EQ(hr.left, pr.left - 40);
    EXPECT_EQ(hr.bottom, pr.bottom + 40);
    const auto z = win::z_order();
    const auto pi = std::find(z.begin(), z.end(), h->window), hi = std::find(z.begin(), z.end(), halo);
    ASSERT_NE(hi, z.end());
    // The halo sits right after the popup in the z-order list, with no window between them.
    EXPECT_EQ(hi - pi, 1);
    ASSERT_TRUE(ph->host->automation && ph->host->automation->root) << "the popup answers screen readers itself";
    EXPECT_EQ(ph->host->automation->context->window, h->window);
}

// Every way a popup closes reports exactly one result with the right choice and parks it.
TEST_F(Popups, EachWayOfClosingReportsOneResultAndParksThePopup) {
    struct Case {
        const char* name;
        std::function<void(const PopupHandle&)> close;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {"close request with the serial", [](const PopupHandle& h) { post(h.window, win::WM_CLOSE, h.serial, 0); }, -1},
        {"close request with 0", [](const PopupHandle& h) { post(h.window, win::WM_CLOSE, 0, 0); }, -1},
        {"two close requests",
         [](const PopupHandle& h) {
             post(h.window, win::WM_CLOSE, h.serial, 0);
             post(h.window, win::WM_CLOSE, 0, 0);
         },
         -1},
        {"left press outside",
         [](const PopupHandle& h) { win::SendMessageW(h.window, win::WM_LBUTTONDOWN, 0, at(-5, 10)); }, -1},
        {"right press beyond the 16-bit range",
         [](const PopupHandle& h) {
             // Only the low two 16-bit words name the point: x's word is 0xFFFF and y's is 0.
             // Further bits are set above them and must not move the point into the popup.
             win::SendMessageW(h.window, win::WM_RBUTTONDOWN, 0, static_cast<win::LPARAM>(0x7FFF0000FFFFll));
         },
         -1},
        {"another window takes the capture", [this](const PopupHandle&) { win::SetCapture(owner); }, -1},
        {"a row is clicked",
         [](const PopupHandle& h) {
             // Rows are 20 DIPs high, so y 30 lies in the second row, node 3 (body 1, rows 2..4).
             // The expected result is that index. The close request that follows must not replace
             // the chosen row with -1.
             win::SendMessageW(h.window, win::WM_MOUSEMOVE, 0, at(20, 30));
             win::SendMessageW(h.window, win::WM_LBUTTONDOWN, win::MK_LBUTTON, at(20, 30));
             win::SendMessageW(h.window, win::WM_LBUTTONUP, 0, at(20, 30));
             post(h.window, win::WM_CLOSE, h.serial, 0);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_owner.results.clear();
        auto h = open_box();
        ASSERT_TRUE(h) << h.error().text();
        pump();
        c.close(*h);
        pump();
        // Exactly one result, even in the case that posts two close requests.
        ASSERT_EQ(results(), 1u);
        EXPECT_EQ(g_owner.results[0].first, 7u);
        EXPECT_EQ(g_owner.results[0].second, c.expected);
        EXPECT_FALSE(win::IsWindowVisible(h->window));
        EXPECT_EQ(popup::parked(owner, 1), h->window);
        if (c.expected == -1) {
            EXPECT_NE(win::GetCapture(), h->window);
        }
        // A late close request changes nothing.
        post(h->window, win::WM_CLOSE, 0, 0);
        pump();
        EXPECT_EQ(results(), 1u);
    }
}

// A new opening takes the parked window, adds one to its serial and creates no new window, halo or
// painter. It also empties the parked slot, so a close request with the old serial leaves the
// popup shown and reports nothing.
TEST_F(Popups, ASecondOpeningReusesTheParkedWindowWithANewSerial) {
    auto first = open_box();
    ASSERT_TRUE(first);
    post(first->window, win::WM_CLOSE, first->serial, 0);
    pump();
    const popup::Made before = popup::made();
    auto second = open_box();
    ASSERT_TRUE(second);
    pump();
    EXPECT_EQ(second->window, first->window);
    EXPECT_EQ(second->serial, first->serial + 1);
    const popup::Made after = popup::made();
    EXPECT_EQ(after.windows, before.windows);
    EXPECT_EQ(after.halos, before.halos);
    EXPECT_EQ(after.painters, before.painters);
    EXPECT_FALSE(popup::parked(owner, 1));
    // A close request of the first opening is stale.
    post(second->window, win::WM_CLOSE, first->serial, 0);
    pump();
    EXPECT_TRUE(win::IsWindowVisible(second->window));
    EXPECT_EQ(results(), 1u);
    post(second->window, win::WM_CLOSE, second->serial, 0);
    pump();
    EXPECT_EQ(results(), 2u);
}

// Two menus open at once get separate windows. Closing a parks it. Closing b while a holds the
// parked slot destroys b instead, yet both report a result. Destroying the owner then destroys the
// parked window, the tooltip and its halo, and leaves no parked entry.
TEST_F(Popups, APopupClosingWhileItsKeyIsParkedIsDestroyedAndTheOwnerTakesEveryPopupWithIt) {
    auto a = open_box();
    auto b = open_box();
    auto tip = open_box(PopupKind::Tooltip);
    ASSERT_TRUE(a && b && tip);
    EXPECT_NE(a->window, b->window);
    post(a->window, win::WM_CLOSE, a->serial, 0);
    pump();
    post(b->window, win::WM_CLOSE, b->serial, 0);
    pump();
    EXPECT_EQ(popup::parked(owner, 1), a->window);
    EXPECT_FALSE(win::IsWindow(b->window));
    EXPECT_EQ(results(), 2u);
    const win::HWND halo = popup::host_of(tip->window)->host->halo->window;
    ASSERT_TRUE(win::DestroyWindow(owner));
    // From here the procedure stops using the host, since its window is gone.
    g_owner.host = nullptr;
    EXPECT_FALSE(win::IsWindow(a->window));
    EXPECT_FALSE(win::IsWindow(tip->window));
    EXPECT_FALSE(win::IsWindow(halo));
    EXPECT_EQ(popup::parked_count(), 0u);
}

// After serial 0xFFFFFFFF the next opening gets 1, skipping 0.
TEST_F(Popups, SerialsWrapToOneNeverZero) {
    popup::set_next_serial(0xFFFFFFFFu);
    auto a = open_box();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->serial, 0xFFFFFFFFu);
    post(a->window, win::WM_CLOSE, a->serial, 0);
    pump();
    auto b = open_box();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->serial, 1u);
}

// Failures while opening leave no popup (or no halo) and nothing parked; the owner keeps working.
TEST_F(Popups, FailedOpeningsLeaveNoPopup) {
    struct Case {
        const char* name;
        std::function<void()> inject;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"CreateWindowExW", [] { win::inject_failure("CreateWindowExW", 8); }, false},
        {"SetWindowPos", [] { win::inject_failure("SetWindowPos", 5); }, false},
        {"Host::new",
         [] {
             popup::set_host_maker([](SharedTree, Environment) -> Result<std::unique_ptr<Host>> {
                 return Error::msg("no graphics device");
             });
         },
         false},
        {"the halo's window", [] { win::inject_failure("CreateWindowExW", 8, 1, 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win::end_thread_windows();
        owner = *win::CreateWindowExW(0, "PopupOwner", "owner", win::WS_POPUP | win::WS_VISIBLE, 100, 80, 600, 400);
        // Window count before the opening; the cases compare against it.
        const std::size_t windows = win::z_order().size();
        c.inject();
        auto h = open_box();
        // Injections and the host maker are removed right after the open, so the pump and the next
        // case run normally.
        win::clear_injected_failures();
        popup::set_host_maker(nullptr);
        pump();
        EXPECT_EQ(static_cast<bool>(h), c.opens);
        if (c.opens) {
            EXPECT_FALSE(popup::host_of(h->window)->host->halo);
            EXPECT_EQ(win::z_order().size(), windows + 1);
        } else {
            EXPECT_EQ(win::z_order().size(), windows);
            EXPECT_NE(win::GetCapture(), owner);
        }
        EXPECT_EQ(results(), 0u);
    }
    // A failed show batch of a reused window leaves it hidden and out of the registry.
    auto first = open_box();
    ASSERT_TRUE(first);
    post(first->window, win::WM_CLOSE, first->serial, 0);
    pump();
    // Reopening the parked window fails at its show step. The window must stay hidden and leave
    // the parked registry, so the next opening creates a new window.
    win::inject_failure("EndDeferWindowPos", 5);
    auto again = open_box();
    win::clear_injected_failures();
    EXPECT_FALSE(again);
    EXPECT_FALSE(win::IsWindowVisible(first->window));
    EXPECT_FALSE(popup::parked(owner, 1));
    auto third = open_box();
    ASSERT_TRUE(third);
    EXPECT_NE(third->window, first->window);
}

TEST_F(Popups, MadeUpMessagesAreNoOps) {
    auto h = open_box();
    ASSERT_TRUE(h);
    pump();
    // A serial no opening has leaves the menu shown.
    post(h->window, win::WM_CLOSE, h->serial + 5, 0);
    // Type-ahead for an index past the tree and for the button (not a dropdown) opens no list.
    post(owner, popup::WM_KIT_TYPEAHEAD, 0xFFFFFFF0u, 0);
    post(owner, popup::WM_KIT_TYPEAHEAD, button, 0);
    pump();
    EXPECT_TRUE(win::IsWindowVisible(h->window));
    EXPECT_FALSE(host->popups.dropdown);
    // A result for an element no popup waits on still reaches the application as a PopupClosed
    // event for that element.
    post(owner, popup::WM_KIT_POPUP_RESULT, 12345, 99);
    pump();
    // A result nobody waits for only tells the application.
    ASSERT_EQ(host->events.size(), 1u);
    EXPECT_EQ(host->events[0].kind, HostEventKind::PopupClosed);
    EXPECT_EQ(host->events[0].element, 12345u);
}

// A menu placed for an anchor (screen DIPs) in a 1000 x 800 work area, with or without the
// owner's client area at (100, 100, 400 x 300).
TEST(PopupPlacement, MenusStayInsideTheirBounds) {
    struct Case {
        const char* name;
        Rect anchor;
        float w, h;
        bool client;
        popup::Placement expected;
    };
    const Rect work{0, 0, 1000, 800};
    const std::vector<Case> cases = {
        {"inside the owner, below", {150, 150, 80, 30}, 100, 60, true, {150, 186, 100, 60}},
        {"too tall for the owner: the work area", {150, 150, 80, 30}, 100, 350, true, {150, 186, 100, 350}},
        {"pushed left to the owner's right edge", {450, 150, 80, 30}, 100, 60, true, {400, 186, 100, 60}},
        {"above when below does not fit", {150, 340, 80, 30}, 100, 100, true, {150, 234, 100, 100}},
        {"roomier side below on a tie", {150, 385, 80, 30}, 100, 790, false, {150, 421, 100, 379, true}},
        {"roomier side above", {150, 600, 80, 30}, 100, 790, false, {150, 0, 100, 594, true}},
        {"never left of the bounds", {-50, 150, 80, 30}, 100, 60, false, {0, 186, 100, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.tree = std::make_shared<Tree>(box_tree(c.w, c.h));
        // A bare host is enough, since placement only measures the host's tree and sets its scroll
        // state.
        const auto client = c.client ? std::optional<Rect>(Rect{100, 100, 400, 300}) : std::nullopt;
        const popup::Placement p = popup::place_menu(host, c.anchor, work, client);
        EXPECT_FLOAT_EQ(p.x, c.expected.x);
        EXPECT_FLOAT_EQ(p.y, c.expected.y);
        EXPECT_FLOAT_EQ(p.height, c.expected.height);
        EXPECT_EQ(p.scrolls, c.expected.scrolls);
        // place_menu turns on the host's dialog scroll exactly when it reports scrolls.
        EXPECT_EQ(host.scroll.dialog_scroll.active, c.expected.scrolls ? 1 : 0);
        if (c.expected.scrolls) {
            // A scrolling menu is 10 DIPs wider than its content.
            EXPECT_FLOAT_EQ(p.width, c.w + 10);
        }
    }
}

// 30 rows of 50 DIPs cannot fit the screen, so the menu opens with dialog scroll on. Each wheel is
// followed by a paint, and the offset is read after it. One notch down moves 96. Three up from
// there stop at 0, not below. A hundred down stop within one DIP of the content height minus the
// view.
TEST_F(Popups, ATallMenuScrollsByWheelWithinItsContent) {
    auto h = popup::open(owner, PopupKind::Menu, {150, 500, 80, 30}, box_tree(100, 1500, 30), 7);
    ASSERT_TRUE(h);
    pump();
    Host& ph = *popup::host_of(h->window)->host;
    ASSERT_TRUE(ph.scroll.dialog_scroll.active);
    const auto wheel = [&](int notches) {
        // The wheel delta goes in the high word of wparam: for one notch, -120 as an unsigned
        // 16-bit value, which is a notch toward the user.
        win::SendMessageW(h->window, win::WM_MOUSEWHEEL,
                          static_cast<win::WPARAM>(static_cast<std::uint16_t>(-120 * notches)) << 16, 0);
        win::SendMessageW(h->window, win::WM_PAINT, 0, 0);
    };
    wheel(1);
    EXPECT_FLOAT_EQ(ph.scroll.dialog_scroll.offset, 96);
    wheel(-3);
    EXPECT_FLOAT_EQ(ph.scroll.dialog_scroll.offset, 0);
    wheel(100);
    const float view = ph.tree->at(ph.scroll.dialog_scroll.node).rect.h;
    EXPECT_LE(ph.scroll.dialog_scroll.offset, 1500 - view + 1);
    EXPECT_GT(ph.scroll.dialog_scroll.offset, 96);
}

// Real presses on the screen: outside a menu it closes with -1 and the window under the pointer
// never sees the press; another window taking the capture closes it too, its own does not.
TEST_F(Popups, APressOutsideClosesTheMenuAndNeverReachesTheWindowUnderIt) {
    // A second window at (900,600)..(1100,800) lies under the point pressed later.
    const win::HWND other = make({900, 600, 1100, 800});
    pump();
    auto h = open_box();
    ASSERT_TRUE(h);
    pump();
    // The popup moving the capture to itself must not count as a dismissal.
    win::SetCapture(h->window);  // its own capture change
    pump();
    EXPECT_TRUE(win::IsWindowVisible(h->window));
    log().clear();
    screen::mouse_move(950, 650);
    screen::button(screen::Button::Left, true);
    screen::button(screen::Button::Left, false);
    pump();
    pump();
    ASSERT_EQ(results(), 1u);
    EXPECT_EQ(g_owner.results[0].second, -1);
    // The cleared log shows that the other window received no WM_LBUTTONDOWN for the press.
    EXPECT_TRUE(received({win::WM_LBUTTONDOWN}).empty());
    EXPECT_FALSE(win::IsWindowVisible(h->window));
    (void)other;
}

// Resting on the button arms a tooltip for it. After 500 ms nothing shows, after 1000 ms it shows
// topmost. Moving within the button keeps the same opening. A press closes it and blocks it from
// reopening on this element. Leaving all candidates disarms, and returning arms again.
TEST_F(Popups, TooltipsShowAfterTheRestAndNotAgainAfterAPress) {
    const Rect r = host->tree->at(button).rect;
    const auto move = [&](float x, float y) { pointer_to(x, y); };
    move(r.x + 10, r.y + 10);
    EXPECT_TRUE(host->popups.tooltip_armed);
    EXPECT_EQ(host->popups.tooltip_candidate, button);
    // Half the rest, not 999 ms: the hover's frame clock paces itself on the same virtual clock and
    // may move it on a frame or two between the test's steps.
    clock().advance_ms(500);
    pump();
    EXPECT_TRUE(host->popups.tooltip_popup.empty());
    clock().advance_ms(500);
    pump();
    ASSERT_FALSE(host->popups.tooltip_popup.empty());
    const PopupHandle shown = host->popups.tooltip_popup;
    EXPECT_TRUE(win::IsWindowVisible(shown.window));
    EXPECT_NE(win::GetWindowLongPtrW(shown.window, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST, 0);
    // Moving within the button neither restarts nor reopens it.
    move(r.x + 40, r.y + 12);
    clock().advance_ms(2000);
    pump();
    EXPECT_EQ(host->popups.tooltip_popup, shown);
    // A press closes it for good on this element.
    win::SendMessageW(owner, win::WM_LBUTTONDOWN, win::MK_LBUTTON,
                      at(static_cast<std::int32_t>(r.x + 40), static_cast<std::int32_t>(r.y + 12)));
    win::SendMessageW(owner, win::WM_LBUTTONUP, 0,
                      at(static_cast<std::int32_t>(r.x + 40), static_cast<std::int32_t>(r.y + 12)));
    pump();
    EXPECT_TRUE(host->popups.tooltip_popup.empty());
    EXPECT_FALSE(win::IsWindowVisible(shown.window));
    move(r.x + 41, r.y + 12);
    clock().advance_ms(2000);
    pump();
    EXPECT_TRUE(host->popups.tooltip_popup.empty());
    // Another candidate arms again; leaving every candidate disarms.
    move(r.x + 41, r.y + 200);
    EXPECT_FALSE(host->popups.tooltip_armed);
    move(r.x + 10, r.y + 10);
    clock().advance_ms(1000);
    pump();
    EXPECT_FALSE(host->popups.tooltip_popup.empty());
    // A tooltip closes on any press on it.
    win::SendMessageW(host->popups.tooltip_popup.window, win::WM_LBUTTONDOWN, 0, at(3, 3));
    pump();
    EXPECT_TRUE(host->popups.tooltip_popup.empty());
}

// Tooltip placement in a 1000 x 800 work area: centred, kept 8 DIPs inside, above only when
// below does not fit and above does; the arrow points at the anchor's centre.
TEST_F(Popups, APressInsideAMenuLeavesTheOwnerActiveWithTheKeyboard) {
    // SetActiveWindow returns null when no window was active before; the test also accepts that
    // the owner was active already.
    ASSERT_TRUE(win::SetActiveWindow(owner) || win::GetActiveWindow() == owner);
    auto h = open_box();
    ASSERT_TRUE(h);
    pump();
    const win::RECT r = *win::GetWindowRect(h->window);
    screen::mouse_move(r.left + 5, r.top + 5);
    screen::button(screen::Button::Left, true);
    pump();
    EXPECT_EQ(win::GetActiveWindow(), owner);
    EXPECT_EQ(win::GetFocus(), owner);
    EXPECT_TRUE(win::IsWindowVisible(h->window));
    screen::button(screen::Button::Left, false);
    pump();
}

// A tooltip window reused before the result of its previous opening arrived keeps its new handle.
TEST_F(Popups, ALateTooltipResultLeavesTheNextTooltipShown) {
    host->popups.tooltip_armed = 1;
    host->popups.tooltip_candidate = button;
    popup::show_tooltip(*host, owner);
    const PopupHandle first = host->popups.tooltip_popup;
    ASSERT_FALSE(first.empty());
    post(first.window, win::WM_CLOSE, first.serial, 0);
    win::MSG m;
    while (win::PeekMessageW(m, first.window, 0, 0, win::PM_REMOVE)) win::DispatchMessageW(m);
    host->popups.tooltip_popup = {};
    popup::show_tooltip(*host, owner);
    const PopupHandle second = host->popups.tooltip_popup;
    ASSERT_EQ(second.window, first.window);
    pump();  // the first opening's result arrives now
    EXPECT_EQ(host->popups.tooltip_popup, second);
    EXPECT_TRUE(win::IsWindowVisible(second.window));
    post(second.window, win::WM_CLOSE, second.serial, 0);
    pump();
    EXPECT_TRUE(host->popups.tooltip_popup.empty());
}

// place_tooltip keeps the tip 8 DIPs inside the 1000-wide work area (x from 8, right edge at most
// 992). It is centred on the anchor where that fits. It sits 6 DIPs below, or above when below
// does not fit. Example: anchor {400,300,100,30} gives y = 336 and centre 450. variant records the
// side, and value records the arrow offset from the tip's left edge, clamped to 12..width-12.
TEST_F(Popups, TooltipsArePlacedWithMarginsAndArrow) {
    struct Case {
        const char* name;
        Rect anchor;
        bool above;
        float arrow_from_anchor;  // expected arrow offset − (anchor centre − x)
    };
    const std::vector<Case> cases = {
        {"centred below", {400, 300, 100, 30}, false, 0},
        {"near the bottom: above", {400, 770, 100, 20}, true, 0},
        {"at the left edge", {0, 300, 10, 30}, false, 0},
        {"fits neither way: below", {400, 10, 100, 780}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        h.environment = host->environment;
        h.tree = std::make_shared<Tree>();
        (void)tooltip::add(*h.tree, 0, NodeText{NodeText::Static{"A tooltip text"}}, true);
        const popup::Placement p = popup::place_tooltip(h, c.anchor, {0, 0, 1000, 800}, std::nullopt);
        EXPECT_GE(p.x, 8.0f);
        EXPECT_LE(p.x + p.width, 992.0f + 0.01f);
        const float centre = c.anchor.x + c.anchor.w / 2;
        // The left-edge anchor pushes the tip to the 8-DIP margin, so centring is checked only for
        // anchors away from it.
        if (c.anchor.x > 100) {
            EXPECT_NEAR(p.x + p.width / 2, centre, 0.01f);
        }
        EXPECT_FLOAT_EQ(p.y, c.above ? c.anchor.y - 6 - p.height : c.anchor.y + c.anchor.h + 6);
        const Node& tip = h.tree->at(h.tree->at(0).children.front());
        EXPECT_EQ(tip.variant, c.above ? "above" : "below");
        // The arrow points at the anchor's centre but keeps 12 DIPs from either end of the tip.
        EXPECT_FLOAT_EQ(tip.value, std::clamp(centre - p.x, 12.0f, std::max(12.0f, p.width - 12)));
    }
}

// The long path does not fit 120 DIPs, so text_for gives a tooltip. text_span is the drawn text's
// extent, wider than 60 and no wider than the label. Resting over that span for 1000 ms shows a
// tip whose box carries the key "path-tip".
TEST_F(Popups, ACutLabelShowsItsFullTextOnlyOverItsDrawnText) {
    const std::uint32_t label = path_label("C:\\Program Files\\Ferntracker\\a rather long folder name\\bin");
    const Tree& t = *host->tree;
    ASSERT_TRUE(tooltip::text_for(t, label));
    const Rect span = tooltip::text_span(t, label);
    EXPECT_GT(span.w, 60.0f);
    EXPECT_LE(span.w, 120.5f);
    const Rect r = t.at(label).rect;
    pointer_to(span.x + 5, r.y + 5);
    EXPECT_TRUE(host->popups.tooltip_armed);
    EXPECT_EQ(host->popups.tooltip_candidate, label);
    clock().advance_ms(1000);
    pump();
    ASSERT_FALSE(host->popups.tooltip_popup.empty());
    // The path tooltip is anchored to the drawn text and holds the hinted full path.
    const Host& tip = *popup::host_of(host->popups.tooltip_popup.window)->host;
    const Node& box = tip.tree->at(tip.tree->at(0).children.front());
    ASSERT_TRUE(box.key);
    EXPECT_EQ(*box.key, "path-tip");
}

// A path that fits has no tooltip text, so hovering it does not arm one.
TEST_F(Popups, AShortLabelThatFitsHasNoTooltip) {
    const std::uint32_t label = path_label("C:\\Data");
    const Tree& t = *host->tree;
    EXPECT_FALSE(tooltip::text_for(t, label));
    pointer_to(t.at(label).rect.x + 5, t.at(label).rect.y + 5);
    EXPECT_FALSE(host->popups.tooltip_armed);
}

class Dropdowns : public Popups {
protected:
    void open_list() {
        // The owner treats WM_KIT_TYPEAHEAD with the dropdown's index as a request to open its
        // list.
        post(owner, popup::WM_KIT_TYPEAHEAD, drop, 0);
        pump();
        ASSERT_TRUE(host->popups.dropdown);
    }
    std::uint32_t highlighted() const { return host->popups.dropdown->highlighted; }
    // The list has its own host, found through the list window.
    Host& list_host() const { return *popup::host_of(host->popups.dropdown->list.window)->host; }
};

// The list opens on the option in value: row 1 is highlighted and holds the list host's keyboard
// focus. The dropdown gets OPEN, the owner stays active, and the list takes the capture.
TEST_F(Dropdowns, TheListOpensWithTheSelectedRowHighlighted) {
    host->tree->at(drop).value = 1;
    open_list();
    EXPECT_NE(host->tree->at(drop).flags & flags::OPEN, 0);
    EXPECT_EQ(host->popups.dropdown->rows.size(), 3u);
    EXPECT_EQ(highlighted(), 1u);
    EXPECT_EQ(list_host().keyboard.focus, host->popups.dropdown->rows[1]);
    EXPECT_EQ(win::GetActiveWindow(), owner);
    EXPECT_EQ(win::GetCapture(), host->popups.dropdown->list.window);
}

// value 9 lies past the three options, so the last row, 2, is highlighted. With no options, the
// request opens no list, sets no OPEN and leaves no pending type-ahead character.
TEST_F(Dropdowns, AnIndexPastTheEndHighlightsTheLastRowAndNoOptionsOpenNoList) {
    host->tree->at(drop).value = 9;
    open_list();
    EXPECT_EQ(highlighted(), 2u);
    post(host->popups.dropdown->list.window, win::WM_CLOSE, 0, 0);
    pump();
    EXPECT_FALSE(host->popups.dropdown);
    host->tree->at(drop).texts.clear();
    post(owner, popup::WM_KIT_TYPEAHEAD, drop, 0);
    pump();
    EXPECT_FALSE(host->popups.dropdown);
    EXPECT_EQ(host->tree->at(drop).flags & flags::OPEN, 0);
    EXPECT_EQ(host->popups.typeahead_char, HostPopups::NO_CHAR);
}

// Characters go to the owner while the list is open. The cases place the type-ahead pause between
// 100 ms and 500 ms. Within it, characters extend a prefix ("b" then "r" finds bravo). After it,
// the same letter steps on to the next match. The search wraps from the last row and folds case. A
// letter without a match leaves the highlight.
TEST_F(Dropdowns, TypeAheadFollowsTimingCaseAndBlanksCircularly) {
    struct Case {
        const char* name;
        std::vector<std::pair<char32_t, std::uint64_t>> keys;  // character, pause before it (ms)
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"b finds Beta after Alpha", {{U'b', 0}}, 1},
        {"b again after a pause steps on to bravo", {{U'b', 0}, {U'b', 500}}, 2},
        {"b r within the pause finds bravo", {{U'b', 0}, {U'r', 100}}, 2},
        {"b b within the pause stays on Beta", {{U'b', 0}, {U'b', 100}}, 1},
        {"capital B folds", {{U'B', 0}}, 1},
        {"circular: a from the last row", {{U'b', 0}, {U'b', 600}, {U'a', 600}}, 0},
        {"no match keeps the highlight", {{U'z', 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->tree->at(drop).value = 0;
        // Moves past the pause, so the previous case's characters are no longer part of the
        // prefix.
        clock().advance_ms(1000);
        open_list();
        for (const auto& [ch, pause] : c.keys) {
            clock().advance_ms(pause);
            win::SendMessageW(owner, win::WM_CHAR, ch, 0);
        }
        EXPECT_EQ(highlighted(), c.expected);
        EXPECT_EQ(list_host().keyboard.focus, host->popups.dropdown->rows[c.expected]);
        // Escape closes the list, so each case starts from a fresh opening.
        win::SendMessageW(owner, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
        pump();
        ASSERT_FALSE(host->popups.dropdown);
    }
}

TEST_F(Dropdowns, TypeAheadReadsMalformedOptionTextAsTheCodecDoes) {
    // Each malformed stretch of an option's text is U+FFFD by the codec's maximal-subpart rule, so
    // a key matches the text as the list draws it; a decoder of its own would read other letters.
    host->tree->at(drop).texts = {NodeText{NodeText::Owned{"Alpha"}},
                                  NodeText{NodeText::Owned{"\xC3(x"}},  // lead byte, then no continuation
                                  NodeText{NodeText::Owned{"\xC1\x81-b"}},  // over-long "A"
                                  NodeText{NodeText::Owned{"d\xE2\x82"}},  // cut off at the end: one U+FFFD
                                  NodeText{NodeText::Owned{"d\uFFFD\uFFFD"}}};
    // Keys are sent with no pause between them, so they form one prefix, matched against the
    // option texts decoded as the existing comments describe.
    struct Case {
        const char* name;
        std::u32string keys;  // typed within the pause
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"a lead byte before ( is no U+00E8", U"\u00E8", 0},
        {"it is U+FFFD followed by (", U"\uFFFD(", 1},
        {"an over-long A is no a", U"a", 0},
        {"it is two U+FFFD", U"\uFFFD\uFFFD-", 2},
        {"a cut-off sequence is one U+FFFD", U"d\uFFFD\uFFFD", 4},
        {"and matches as one", U"d\uFFFD", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->tree->at(drop).value = 0;
        clock().advance_ms(1000);
        open_list();
        for (const char32_t ch : c.keys) win::SendMessageW(owner, win::WM_CHAR, ch, 0);
        EXPECT_EQ(highlighted(), c.expected);
        win::SendMessageW(owner, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
        pump();
        ASSERT_FALSE(host->popups.dropdown);
    }
}

// A character typed while the dropdown has focus is first stored as typeahead_char. The pump then
// opens the list and searches with it, highlighting Beta, and the stored character is cleared.
TEST_F(Dropdowns, APendingCharacterOpensTheListAndSearches) {
    host->set_focus(owner, true, drop, true);
    win::SendMessageW(owner, win::WM_CHAR, U'b', 0);
    EXPECT_EQ(host->popups.typeahead_char, static_cast<std::uint32_t>(U'b'));
    pump();
    ASSERT_TRUE(host->popups.dropdown);
    EXPECT_EQ(highlighted(), 1u);
    EXPECT_EQ(host->popups.typeahead_char, HostPopups::NO_CHAR);
}

// Three Down keys from row 0 stop at the last row, 2. Choosing it sets the value to 2 and clears
// OPEN. The owner then gets Change followed by PopupClosed, which carries 1 and the chosen row.
// Escape reports PopupClosed with 0 and 0xFFFFFFFF and leaves the value at 2.
TEST_F(Dropdowns, AChosenRowSetsTheOptionAndADismissedListOnlyCloses) {
    open_list();
    win::SendMessageW(owner, win::WM_KEYDOWN, win::VK_DOWN, 0);
    win::SendMessageW(owner, win::WM_KEYDOWN, win::VK_DOWN, 0);
    win::SendMessageW(owner, win::WM_KEYDOWN, win::VK_DOWN, 0);
    EXPECT_EQ(highlighted(), 2u);
    const std::uint32_t row = host->popups.dropdown->rows[2];
    // The list's host accepts its focused row as the key handling gives it: an Activate.
    Host& lh = list_host();
    lh.events.push_back({HostEventKind::Activate, row, 0, 0});
    // The WM_NULL makes the list window run its message handling, with the queued Activate
    // pending.
    win::SendMessageW(host->popups.dropdown->list.window, win::WM_NULL, 0, 0);
    // Cleared before the pump, so only the events of choosing the row are counted.
    host->events.clear();
    pump();
    EXPECT_FALSE(host->popups.dropdown);
    EXPECT_FLOAT_EQ(host->tree->at(drop).value, 2);
    EXPECT_EQ(host->tree->at(drop).flags & flags::OPEN, 0);
    ASSERT_EQ(host->events.size(), 2u);
    EXPECT_EQ(host->events[0], (HostEvent{HostEventKind::Change, drop, 0, 0}));
    EXPECT_EQ(host->events[1], (HostEvent{HostEventKind::PopupClosed, drop, 1, row}));
    host->events.clear();
    open_list();
    win::SendMessageW(owner, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
    pump();
    ASSERT_EQ(host->events.size(), 1u);
    EXPECT_EQ(host->events[0], (HostEvent{HostEventKind::PopupClosed, drop, 0, 0xFFFFFFFFu}));
    EXPECT_FLOAT_EQ(host->tree->at(drop).value, 2);
}

// A move, press and release over the dropdown open its list once the pump runs.
TEST_F(Dropdowns, ClickingTheDropdownOpensItsList) {
    const Rect r = host->tree->at(drop).rect;
    const win::LPARAM p = at(static_cast<std::int32_t>(r.x + 10), static_cast<std::int32_t>(r.y + 10));
    win::SendMessageW(owner, win::WM_MOUSEMOVE, 0, p);
    win::SendMessageW(owner, win::WM_LBUTTONDOWN, win::MK_LBUTTON, p);
    win::SendMessageW(owner, win::WM_LBUTTONUP, 0, p);
    pump();
    EXPECT_TRUE(host->popups.dropdown);
}

// With list_matches_width, the list window is at least as wide as the dropdown. Each row carries
// its option text as a tooltip that resolves to non-empty text.
TEST_F(Dropdowns, AListAsWideAsItsDropdownCarriesItsRowsTextsAsTooltips) {
    Node& d = host->tree->at(drop);
    d.list_matches_width = 1;
    // Texts of the program's own (owned) become tooltips; catalogue texts would not.
    d.texts = {NodeText{NodeText::Owned{"First"}}, NodeText{NodeText::Owned{"Second"}}};
    open_list();
    const win::RECT r = *win::GetWindowRect(host->popups.dropdown->list.window);
    EXPECT_GE(r.right - r.left, static_cast<std::int32_t>(host->tree->at(drop).rect.w));
    const Tree& lt = *list_host().tree;
    for (std::uint32_t row : host->popups.dropdown->rows) {
        ASSERT_TRUE(lt.at(row).tooltip);
        EXPECT_FALSE(i18n::resolve_text(*lt.at(row).tooltip).empty());
    }
}

class EditMenus : public Popups {
protected:
    void open_menu() {
        // Focuses the field first, since the edit menu acts on the focused field.
        host->set_focus(owner, true, field, false);
        popup::open_edit_menu(*host, owner, field, std::nullopt);
        ASSERT_FALSE(host->popups.edit_menu.empty());
    }
    // The menu's host activates a row as its key or pointer handling would.
    void choose(std::size_t row) {
        const win::HWND menu = host->popups.edit_menu.window;
        // Queues an Activate for the chosen row on the menu's host. WM_NULL makes the menu window
        // run its handling, and the pump delivers the outcome to the owner.
        popup::host_of(menu)->host->events.push_back({HostEventKind::Activate, host->popups.edit_menu_rows[row], 0, 0});
        win::SendMessageW(menu, win::WM_NULL, 0, 0);
        pump();
    }
    // Reads the DISABLED flag of the four rows in order: cut, copy, paste, select all.
    std::array<bool, 4> disabled() const {
        const Host& m = *popup::host_of(host->popups.edit_menu.window)->host;
        std::array<bool, 4> out{};
        for (std::size_t i = 0; i < 4; ++i)
            out[i] = (m.tree->at(host->popups.edit_menu_rows[i]).flags & flags::DISABLED) != 0;
        return out;
    }
};

// Cut and copy need a selection, paste needs clipboard text, and select all needs text. Keyboard
// focus starts on the first enabled row, or on none when all are disabled (focus_row 4). The menu
// stands 6 DIPs below the field's bottom-left corner, offset by the owner's origin. Tab closes it.
TEST_F(EditMenus, RowsAreDisabledByTheFieldAndTheClipboard) {
    struct Case {
        const char* name;
        const char* text;
        std::uint32_t anchor, caret;
        bool clipboard;
        std::array<bool, 4> disabled;  // cut, copy, paste, select all
        std::size_t focus_row;
    };
    const std::vector<Case> cases = {
        {"empty field, empty clipboard", "", 0, 0, false, {true, true, true, true}, 4},
        {"text without selection", "hello", 2, 2, true, {true, true, false, false}, 2},
        {"a selection", "hello", 0, 3, false, {false, false, true, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node& f = host->tree->at(field);
        f.text = NodeText{NodeText::Owned{c.text}};
        f.anchor = c.anchor;
        f.caret = c.caret;
        if (c.clipboard) {
            ASSERT_TRUE(inputs::copy_text("clip"));
        } else if (win::OpenClipboard(0)) {
            (void)win::EmptyClipboard();
            (void)win::CloseClipboard();
        }
        open_menu();
        EXPECT_EQ(disabled(), c.disabled);
        const Host& m = *popup::host_of(host->popups.edit_menu.window)->host;
        if (c.focus_row < 4) {
            EXPECT_EQ(m.keyboard.focus, host->popups.edit_menu_rows[c.focus_row]);
        } else {
            EXPECT_FALSE(m.keyboard.focus);
        }
        // Below the field's bottom-left corner.
        const win::RECT wr = *win::GetWindowRect(host->popups.edit_menu.window);
        EXPECT_EQ(wr.left, 100 + static_cast<std::int32_t>(f.rect.x));
        EXPECT_EQ(wr.top, 80 + static_cast<std::int32_t>(std::lround(f.rect.y + f.rect.h)) + 6);
        win::SendMessageW(owner, win::WM_KEYDOWN, win::VK_TAB, 0);
        pump();
        EXPECT_TRUE(host->popups.edit_menu.empty());
    }
}

// Given a pointer position, the menu's top-left is that point plus the owner's origin, 6 DIPs
// lower: (250, 156).
TEST_F(EditMenus, AMenuOpenedByThePointerStandsAtThePointer) {
    host->set_focus(owner, true, field, false);
    popup::open_edit_menu(*host, owner, field, std::pair<float, float>{150, 70});
    ASSERT_FALSE(host->popups.edit_menu.empty());
    const win::RECT r = *win::GetWindowRect(host->popups.edit_menu.window);
    EXPECT_EQ(r.left, 100 + 150);
    EXPECT_EQ(r.top, 80 + 70 + 6);
}

// Select all (row 3) on "hello world" sets anchor 0 and caret 11 and reports one Change. With the
// variant "readonly", the same choice changes nothing and reports nothing.
TEST_F(EditMenus, ACommandChangesOnlyTheFocusedEditableFieldOnce) {
    open_menu();
    host->events.clear();
    choose(3);
    EXPECT_TRUE(host->popups.edit_menu.empty());
    ASSERT_EQ(host->events.size(), 1u);
    EXPECT_EQ(host->events[0], (HostEvent{HostEventKind::Change, field, 0, 0}));
    EXPECT_EQ(host->tree->at(field).caret, 11u);
    EXPECT_EQ(host->tree->at(field).anchor, 0u);
    // Read-only: the same command changes nothing.
    host->tree->at(field).anchor = host->tree->at(field).caret = 0;
    host->tree->at(field).variant = "readonly";
    host->events.clear();
    open_menu();
    choose(3);
    EXPECT_TRUE(host->events.empty());
    EXPECT_EQ(host->tree->at(field).caret, 0u);
}

}  // namespace
}  // namespace ft::ds
