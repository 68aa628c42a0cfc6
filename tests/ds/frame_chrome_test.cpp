// The frame a kit window draws itself: hit tests for Windows and the caption buttons' non-client
// pointer messages, on a 600 x 400 window at (100, 50) with a title bar, a close button and a
// small button in the bar.
#include <gtest/gtest.h>

#include <memory>

#include "core/ui/ds/frame_chrome.h"
#include "plat/ui_fixture.h"

namespace ft::ds {
namespace {

using Tag = InteractionTag;

// Drives frame::handle_nc_message and a Host the way Windows would deliver messages to a window
// that draws its own frame. Non-client messages carry a screen point packed into an LPARAM with x
// in the low 16 bits and y in the high 16 bits, each masked so negative values keep their 16-bit
// two's-complement form; the fixture's at() shifts client points by the window origin before
// packing. The fixture marks a 600 by 40 drag bar, a close button registered as the HTCLOSE
// caption button, a 12 by 12 button inside the bar and one in the body. Tests feed WM_NCHITTEST
// for the hit-test table, or mix non-client and client mouse messages through nc() and client() to
// check hover and pressed flags, activation events and tracking state.
constexpr win::LPARAM screen_at(std::int32_t x, std::int32_t y) {
    return static_cast<win::LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                    static_cast<std::uint32_t>(x & 0xFFFF));
}

class CustomFrame : public ft::testing::UiMachine {
protected:
    void SetUp() override {
        UiMachine::SetUp();
        // The window spans 100..700 by 50..450 on the screen, matching the 600 by 400 root rect
        // and the origin used by at().
        window = make({100, 50, 700, 450});
        host = std::make_unique<Host>();
        host->tree = std::make_shared<Tree>();
        Tree& t = *host->tree;
        t.at(0).rect = {0, 0, 600, 400};
        // Adds a child of the root at the rect; with a tag it is an interactive element of that
        // kind, without one a plain node.
        auto put = [&](Rect r, std::optional<Tag> kind) {
            Node n;
            n.rect = r;
            if (kind) n.interaction = Interaction{std::nullopt, InteractionKind::of(*kind), true};
            return t.push_node(0, std::move(n));
        };
        bar = put({0, 0, 600, 40}, std::nullopt);
        close = put({554, 0, 46, 32}, Tag::Button);
        help = put({100, 10, 12, 12}, Tag::Button);
        body_button = put({20, 100, 100, 30}, Tag::Button);
        // Only the close button is a caption button, so the small bar button is still reported as
        // client.
        frame.caption_buttons = {{close, win::HTCLOSE}};
        // The bar is the drag region that hit-tests as HTCAPTION wherever no element or border
        // claims the point.
        frame.drag_regions = {bar};
    }
    // Client device pixels to the screen point of a non-client message.
    static win::LPARAM at(std::int32_t x, std::int32_t y) { return screen_at(100 + x, 50 + y); }
    // Returns whether the frame handled the message and the result it would return.
    std::pair<bool, win::LRESULT> nc(win::UINT message, win::WPARAM hit, win::LPARAM lparam) {
        return frame::handle_nc_message(frame, *host, window, message, hit, lparam);
    }
    // Routes one message through the frame's non-client handler, then the host, then the frame's
    // mouse-leave hook, dropping the non-client result.
    void client(win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
        (void)nc(message, wparam, lparam);
        host->handle_message(window, message, wparam, lparam);
        frame::handle_mouse_leave(frame, *host, window, message);
    }

    win::HWND window = 0;
    std::unique_ptr<Host> host;
    WindowFrame frame;
    std::uint32_t bar = 0, close = 0, help = 0, body_button = 0;
};

TEST_F(CustomFrame, HitTestTable) {
    struct Case {
        const char* what;
        std::uint32_t dpi;
        std::uint8_t fixed, maximised;
        std::int32_t x, y;
        win::LRESULT code;
    };
    // At 96 DPI the resize border is 6 pixels: x = 5 is HTLEFT, x = 6 is client, and at 144 DPI it
    // scales to 9. The bar button's 24 by 24 hit box is centred on the 12 by 12 button at x
    // 100..112, so it spans 94..118: x = 95 is client, x = 93 falls through to the caption.
    const Case cases[] = {
        {"close button inside the top border", 96, 0, 0, 590, 2, win::HTCLOSE},
        {"top-left corner", 96, 0, 0, 2, 2, win::HTTOPLEFT},
        {"left edge", 96, 0, 0, 5, 200, win::HTLEFT},
        {"bottom-left", 96, 0, 0, 0, 395, win::HTBOTTOMLEFT},
        {"right edge", 96, 0, 0, 594, 200, win::HTRIGHT},
        {"bottom-right corner", 96, 0, 0, 596, 399, win::HTBOTTOMRIGHT},
        {"top edge", 96, 0, 0, 300, 5, win::HTTOP},
        {"bottom edge", 96, 0, 0, 300, 394, win::HTBOTTOM},
        {"just inside the border", 96, 0, 0, 6, 200, win::HTCLIENT},
        {"title bar", 96, 0, 0, 300, 20, win::HTCAPTION},
        {"small button in the bar", 96, 0, 0, 105, 15, win::HTCLIENT},
        {"within its 24 x 24 hit box", 96, 0, 0, 95, 20, win::HTCLIENT},
        {"past its hit box", 96, 0, 0, 93, 20, win::HTCAPTION},
        {"body", 96, 0, 0, 300, 300, win::HTCLIENT},
        {"fixed: no border", 96, 1, 0, 2, 200, win::HTCLIENT},
        {"fixed: the bar's edge is caption", 96, 1, 0, 300, 1, win::HTCAPTION},
        {"maximised: no border", 96, 0, 1, 300, 394, win::HTCLIENT},
        {"144 DPI: 9 pixels of border", 144, 0, 0, 8, 300, win::HTLEFT},
        {"144 DPI: the tenth pixel is inside", 144, 0, 0, 9, 300, win::HTCLIENT},
    };
    // Each case sets DPI, fixed and maximised itself, so no case depends on the one before it.
    for (const Case& c : cases) {
        host->environment.dpi = c.dpi;
        frame.fixed = c.fixed;
        frame.maximised = c.maximised;
        const auto [handled, code] = nc(win::WM_NCHITTEST, 0, at(c.x, c.y));
        EXPECT_TRUE(handled) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
    }
}

TEST_F(CustomFrame, CloseButtonClicks) {
    const win::LPARAM on = at(570, 10);
    // A non-client move over the close button is handled, hovers it and starts non-client
    // tracking.
    EXPECT_TRUE(nc(win::WM_NCMOUSEMOVE, win::HTCLOSE, on).first);
    EXPECT_TRUE(host->tree->at(close).flags & flags::HOVER);
    EXPECT_TRUE(frame.nc_tracking);
    nc(win::WM_NCLBUTTONDOWN, win::HTCLOSE, on);
    EXPECT_TRUE(host->tree->at(close).flags & flags::PRESSED);
    nc(win::WM_NCLBUTTONUP, win::HTCLOSE, on);
    // Releasing on the same caption button activates it, and the host records one Activate event
    // for the close button.
    EXPECT_EQ(host->events, (std::vector<HostEvent>{{HostEventKind::Activate, close, 0, 0}}));
    host->events.clear();

    // Released elsewhere: nothing.
    nc(win::WM_NCLBUTTONDOWN, win::HTCLOSE, on);
    // An up reported over another hit area activates nothing and clears the pressed flag.
    nc(win::WM_NCLBUTTONUP, win::HTMAXBUTTON, at(500, 10));
    EXPECT_TRUE(host->events.empty());
    EXPECT_FALSE(host->tree->at(close).flags & flags::PRESSED);
}

TEST_F(CustomFrame, FromTheClientStraightOntoTheCloseButton) {
    // A client mouse move takes client coordinates, so (30, 110) lies on the body button at {20,
    // 100, 100, 30}.
    client(win::WM_MOUSEMOVE, 0, screen_at(30, 110));
    EXPECT_EQ(host->pointer.hover, body_button);
    // Windows reports the move over the button, then the client area left.
    client(win::WM_NCMOUSEMOVE, win::HTCLOSE, at(570, 10));
    // The client leave that arrives after the non-client move must not take the hover off the
    // close button.
    client(win::WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(host->pointer.hover, close);
    EXPECT_TRUE(host->tree->at(close).flags & flags::HOVER);
    EXPECT_FALSE(host->tree->at(body_button).flags & flags::HOVER);

    // A non-client move elsewhere clears the hover and goes on to Windows.
    EXPECT_FALSE(nc(win::WM_NCMOUSEMOVE, win::HTCAPTION, at(300, 10)).first);
    EXPECT_FALSE(host->pointer.hover);
    EXPECT_FALSE(frame.nc_point);
    EXPECT_TRUE(host->pointer.pointer_chain.empty());
    EXPECT_FALSE(host->tree->at(close).flags & flags::HOVER);

    nc(win::WM_NCMOUSEMOVE, win::HTCLOSE, at(570, 10));
    // The non-client leave is handled and ends hover, the non-client point and tracking together.
    EXPECT_TRUE(nc(win::WM_NCMOUSELEAVE, 0, 0).first);
    EXPECT_FALSE(host->pointer.hover || frame.nc_point || frame.nc_tracking);
}

}  // namespace
}  // namespace ft::ds
