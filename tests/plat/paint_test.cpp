// Painting: regions as GDI bands them, update regions and BeginPaint, the software present into
// a window's pixels, and the headless screen composed from overlapping windows.
#include "plat/display.h"
#include "plat/region.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ft {
namespace {

using namespace win;

// Reads a region's rectangles in two calls: the first, with a zero size and no buffer, returns the
// byte size needed, and the second fills a buffer of that size. The data is a 32-byte header
// followed by one 16-byte RECT per rectangle, so a region of three bands takes 32 + 3 * 16 = 80
// bytes.
std::vector<RECT> rects_of(HRGN h) {
    std::vector<unsigned char> data(GetRegionData(h, 0, nullptr));
    EXPECT_EQ(GetRegionData(h, static_cast<std::uint32_t>(data.size()), data.data()), data.size());
    // Only the first four 32-bit header words are checked: header size, type, rectangle count and
    // the byte size of the rectangles. The rest of the 32-byte header is skipped.
    std::uint32_t header[4];
    std::memcpy(header, data.data(), 16);
    EXPECT_EQ(header[0], 32u);
    EXPECT_EQ(header[1], 1u);  // RDH_RECTANGLES
    // A RECT is four 32-bit ints, so the rectangle part must be 16 bytes per rectangle.
    EXPECT_EQ(header[3], header[2] * 16);
    std::vector<RECT> out(header[2]);
    // An empty region has a count of zero, and then nothing is copied.
    if (!out.empty()) std::memcpy(out.data(), data.data() + 32, out.size() * 16);
    return out;
}

// Each case combines two rectangles with one mode, then checks the returned kind, the banded
// rectangles and the size GetRegionData reports.
TEST(Regions, CombineAndRegionData) {
    struct Case {
        const char* what;
        RECT a, b;
        int mode;
        std::vector<RECT> expected;  // in GDI's band order
        // What CombineRgn returns: NULLREGION for nothing, SIMPLEREGION for exactly one rectangle,
        // COMPLEXREGION for more.
        int kind;
    };
    // Bands split at every top and bottom edge. For example, the union of (0,0,10,10) and
    // (5,5,15,15) cuts at y = 5 and y = 10, giving three rectangles, while two touching halves
    // that cover the same x range merge into one.
    const Case cases[] = {
        {"nothing in common", {0, 0, 10, 10}, {20, 20, 30, 30}, RGN_AND, {}, NULLREGION},
        {"overlap", {0, 0, 10, 10}, {5, 5, 15, 15}, RGN_AND, {{5, 5, 10, 10}}, SIMPLEREGION},
        {"union of overlapping squares: three bands",
         {0, 0, 10, 10},
         {5, 5, 15, 15},
         RGN_OR,
         {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}},
         COMPLEXREGION},
        {"side by side in one band",
         {0, 0, 10, 10},
         {20, 0, 30, 10},
         RGN_OR,
         {{0, 0, 10, 10}, {20, 0, 30, 10}},
         COMPLEXREGION},
        {"touching halves merge", {0, 0, 10, 5}, {0, 5, 10, 10}, RGN_OR, {{0, 0, 10, 10}}, SIMPLEREGION},
        {"a hole punched",
         {0, 0, 30, 30},
         {10, 10, 20, 20},
         RGN_DIFF,
         {{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}},
         COMPLEXREGION},
        {"either but not both",
         {0, 0, 10, 10},
         {0, 5, 10, 15},
         RGN_XOR,
         {{0, 0, 10, 5}, {0, 10, 10, 15}},
         COMPLEXREGION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // dest starts as an empty region, and CombineRgn overwrites it with the result.
        const HRGN a = CreateRectRgnIndirect(c.a), b = CreateRectRgnIndirect(c.b), dest = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(dest, a, b, c.mode), c.kind);
        EXPECT_EQ(rects_of(dest), c.expected);
        // The size query must agree with the rectangles read. For the punched hole that is 32 + 4
        // * 16 = 96 bytes.
        EXPECT_EQ(GetRegionData(dest, 0, nullptr), 32 + 16 * c.expected.size());
        // Each of the case's three regions is deleted, and each deletion must succeed.
        for (HRGN h : {a, b, dest}) EXPECT_TRUE(DeleteObject(h));
    }
    // For a handle that no call above returned, the size query gives 0 and CombineRgn reports
    // ERROR.
    EXPECT_EQ(GetRegionData(0x1234, 0, nullptr), 0u);
    EXPECT_EQ(CombineRgn(0x1234, 0x1235, 0x1236, RGN_OR), ERROR);
}

class Paint : public testing::UiMachine {};

// The update region is the union of every invalidated rectangle, clipped to the client area. The
// clipped corner (190,90,200,100) shows that this window's client area is 200 by 100.
TEST_F(Paint, UpdateRegionAndRcPaint) {
    const HWND h = make({100, 100, 300, 200});
    pump();  // the first paint after showing
    // Clearing the log leaves only what the invalidations below cause.
    log().clear();
    const RECT first{10, 10, 20, 20};
    InvalidateRect(h, &first, false);
    const RECT second{30, 5, 40, 15};
    InvalidateRect(h, &second, false);
    const RECT outside{190, 90, 400, 400};
    InvalidateRect(h, &outside, false);  // clipped to the client area
    const HRGN update = CreateRectRgn(0, 0, 0, 0);
    // The two small rectangles overlap in y from 10 to 15. The region is therefore banded into y
    // 5–10, 10–15 and 15–20, plus the clipped corner, which gives five rectangles in top-to-bottom
    // order.
    EXPECT_EQ(GetUpdateRgn(h, update, false), COMPLEXREGION);
    EXPECT_EQ(rects_of(update),
              (std::vector<RECT>{
                  {30, 5, 40, 10}, {10, 10, 20, 15}, {30, 10, 40, 15}, {10, 15, 20, 20}, {190, 90, 200, 100}}));
    RECT box;
    // The box bounds every part: left 10 from first, top 5 from second, right and bottom 200 and
    // 100 from the clipped corner.
    EXPECT_EQ(GetRgnBox(update, box), COMPLEXREGION);
    EXPECT_EQ(box, (RECT{10, 5, 200, 100}));
    // The handler answers only WM_PAINT.
    answers()[h] = [&](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        BeginPaint(h, ps);
        // rcPaint is the bounding box of the update region, not its individual rectangles.
        EXPECT_EQ(ps.rcPaint, (RECT{10, 5, 200, 100}));
        // Every InvalidateRect above passed false for erase, so no erase is pending.
        EXPECT_FALSE(ps.fErase);
        EndPaint(h, ps);
        return 0;
    };
    auto got = pump();
    // EndPaint validates the window, so the update region empties and no second WM_PAINT follows.
    ASSERT_EQ(got.size(), 1u) << "painted once, then validated";
    EXPECT_EQ(got[0].message, WM_PAINT);
    EXPECT_EQ(GetUpdateRgn(h, update, false), NULLREGION);
    DeleteObject(update);
}

TEST_F(Paint, EraseOnlyWhenAsked) {
    const HWND h = make({0, 0, 50, 50});
    pump();
    struct Case {
        bool erase;
        std::optional<LRESULT> erase_answer;
        bool erase_sent, f_erase;
    };
    // There are three cases. With no erase requested, no WM_ERASEBKGND is sent. With erase
    // requested and the window answering 1, the message is sent and fErase is false. With erase
    // requested and the window answering 0, fErase is true.
    const Case cases[] = {{false, std::nullopt, false, false}, {true, 1, true, false}, {true, 0, true, true}};
    for (const Case& c : cases) {
        log().clear();
        bool f_erase = false;
        // The handler is replaced on each pass because it captures this pass's case and flag by
        // reference.
        answers()[h] = [&](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_ERASEBKGND) return c.erase_answer;
            if (m != WM_PAINT) return std::nullopt;
            PAINTSTRUCT ps;
            BeginPaint(h, ps);
            f_erase = ps.fErase;
            EndPaint(h, ps);
            return 0;
        };
        // A null rectangle invalidates the whole client area.
        InvalidateRect(h, nullptr, c.erase);
        pump();
        EXPECT_EQ(!received({WM_ERASEBKGND}).empty(), c.erase_sent) << c.erase;
        EXPECT_EQ(f_erase, c.f_erase);
    }
}

// The window is 4 by 3, and the buffer holds values 1 to 12 in memory order, four per row.
TEST_F(Paint, StretchDIBitsCopiesRowsIntoTheWindow) {
    const HWND h = make({0, 0, 4, 3});
    // A 4x3 image, bottom-up: its first row in memory is the window's last.
    std::vector<std::uint32_t> rows = {0x00000001, 0x00000002, 0x00000003, 0x00000004, 0x00000005, 0x00000006,
                                       0x00000007, 0x00000008, 0x00000009, 0x0000000A, 0x0000000B, 0x0000000C};
    BITMAPINFO bottom_up;
    bottom_up.bmiHeader.biWidth = 4;
    bottom_up.bmiHeader.biHeight = 3;
    const HDC dc = GetDC(h);
    ASSERT_NE(dc, 0u);
    // The return value is the number of rows copied. With a positive height, memory row 2 (9 to
    // 12) becomes window row 0, so (0,0) gets 9 and (3,2) gets 4.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 3, 0, 0, 4, 3, rows.data(), bottom_up, DIB_RGB_COLORS, SRCCOPY), 3);
    auto px = screen::window_pixels(h);
    EXPECT_EQ(px.at(0, 0), 0xFF000009u) << "an ordinary window is opaque whatever the alpha given";
    EXPECT_EQ(px.at(3, 2), 0xFF000004u);
    // Top-down, a part of it, into a part of the window.
    BITMAPINFO top_down = bottom_up;
    // A negative height makes the same buffer top-down, so memory row 0 is window row 0.
    top_down.bmiHeader.biHeight = -3;
    // This copies source columns 2 and 3 of memory row 1 (values 7 and 8) to window (1,1) and
    // (2,1). Window (0,1) keeps the 5 from the bottom-up copy, whose middle row is the same memory
    // row.
    EXPECT_EQ(StretchDIBits(dc, 1, 1, 2, 1, 2, 1, 2, 1, rows.data(), top_down, DIB_RGB_COLORS, SRCCOPY), 1);
    px = screen::window_pixels(h);
    EXPECT_EQ(px.at(1, 1), 0xFF000007u);
    EXPECT_EQ(px.at(2, 1), 0xFF000008u);
    EXPECT_EQ(px.at(0, 1), 0xFF000005u);
    // Doubling: each source pixel covers two.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 1, 0, 0, 2, 1, rows.data(), top_down, DIB_RGB_COLORS, SRCCOPY), 1);
    px = screen::window_pixels(h);
    EXPECT_EQ(px.at(0, 0), 0xFF000001u);
    EXPECT_EQ(px.at(1, 0), 0xFF000001u);
    EXPECT_EQ(px.at(2, 0), 0xFF000002u);
    // A source outside the image, or a wrong format, copies nothing.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 3, 1, 0, 4, 3, rows.data(), top_down, DIB_RGB_COLORS, SRCCOPY), 0);
    BITMAPINFO wrong = top_down;
    // With biBitCount set to 24, the call copies nothing.
    wrong.bmiHeader.biBitCount = 24;
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 3, 0, 0, 4, 3, rows.data(), wrong, DIB_RGB_COLORS, SRCCOPY), 0);
    ReleaseDC(h, dc);
}

// Fills a window with one premultiplied colour through the software present.
void fill(HWND h, std::uint32_t color) {
    // A client rectangle starts at (0,0), so right and bottom are the width and height.
    const RECT r = GetClientRect(h).value();
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(r.right) * static_cast<std::size_t>(r.bottom), color);
    BITMAPINFO info;
    info.bmiHeader.biWidth = r.right;
    // A negative height makes the buffer top-down.
    info.bmiHeader.biHeight = -r.bottom;
    const HDC dc = GetDC(h);
    // Every row must be copied. The assertion only ends this helper, not the calling test.
    ASSERT_EQ(
        StretchDIBits(dc, 0, 0, r.right, r.bottom, 0, 0, r.right, r.bottom, rows.data(), info, DIB_RGB_COLORS, SRCCOPY),
        r.bottom);
    ReleaseDC(h, dc);
}

// Returns the largest difference among the four 8-bit channels. For example, 0xFF8F959C against
// 0xFF90959C gives 1.
int channel_off(std::uint32_t a, std::uint32_t b) {
    int off = 0;
    for (int s = 0; s < 32; s += 8)
        off = std::max(off, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
    return off;
}

TEST_F(Paint, ScreenComposesOverlappingWindowsInZOrder) {
    DisplaySettings small;
    // A single 320 by 200 monitor sets the composed image's size, which the asserts below confirm.
    small.monitors[0] = {{0, 0, 320, 200}, {0, 0, 320, 180}, 96};
    ASSERT_TRUE(set_display_settings(small).ok());
    const HWND back = make({20, 20, 180, 140});
    const HWND front = make({120, 60, 280, 170});
    // A layered window at half strength: premultiplied white at alpha 128.
    const HWND veil = make({60, 40, 240, 110}, WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TOPMOST);
    // This window covers the whole screen, yet the desktop probe at (5,5) must not show its red
    // fill.
    const HWND hidden = make({0, 0, 320, 200}, 0, 0, false);
    fill(back, 0xFF2060C0u);
    fill(front, 0xFFE08020u);
    fill(veil, 0x80808080u);
    fill(hidden, 0xFFFF0000u);
    const screen::Image img = screen::compose();
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 200);
    struct Probe {
        const char* what;
        POINT at;
        std::uint32_t expected;
    };
    // The veil blends as 128 + c * 127 / 255 per channel. Over the back window's 0x20, 0x60, 0xC0
    // this gives about 144, 176 and 224, that is 0x90, 0xB0, 0xE0.
    const Probe probes[] = {
        {"desktop", {5, 5}, screen::kDesktop},
        {"back window alone", {30, 130}, 0xFF2060C0u},
        {"front over back", {150, 130}, 0xFFE08020u},
        // 128 + channel * 127 / 255 for each channel under the veil.
        {"veil over desktop", {200, 50}, 0xFF8F959Cu},
        {"veil over back", {70, 50}, 0xFF90B0E0u},
        {"veil over front", {200, 100}, 0xFFF0C090u},
    };
    // A difference of 1 per channel allows for rounding in the blend.
    for (const Probe& p : probes)
        EXPECT_LE(channel_off(img.at(p.at.x, p.at.y), p.expected), 1)
            << p.what << std::hex << " got " << img.at(p.at.x, p.at.y);

    // The reviewed image, within a small tolerance.
    const char* root = std::getenv("FT_SOURCE_DIR");
    // The reference image is found under FT_SOURCE_DIR when that is set, and otherwise under the
    // compiled-in FT_SOURCE_TREE.
    const std::filesystem::path golden =
        std::filesystem::path(root ? root : FT_SOURCE_TREE) / "tests/plat/golden/screen_overlap.png";
    // With FT_UPDATE_GOLDEN set, the current image is written first, so the comparison below
    // matches it.
    if (std::getenv("FT_UPDATE_GOLDEN")) {
        ASSERT_TRUE(screen::save_png(img, golden.string()).ok());
    }
    auto reviewed = screen::load_png(golden.string());
    ASSERT_TRUE(reviewed.ok()) << reviewed.error().text();
    // Equal sizes are required before the two pixel arrays are indexed together.
    ASSERT_EQ(reviewed->width, img.width);
    ASSERT_EQ(reviewed->height, img.height);
    // A pixel counts as differing when any channel is off by more than 2, and any such pixel fails
    // the test.
    long differing = 0;
    for (std::size_t i = 0; i < img.pixels.size(); ++i)
        differing += channel_off(img.pixels[i], reviewed->pixels[i]) > 2;
    EXPECT_EQ(differing, 0);
}

TEST_F(Paint, ScreenPngIsWrittenWhenTheQueueGoesIdle) {
    const std::string path = machine_folder() + "/screen.png";
    ::setenv("FT_SCREEN_PNG", path.c_str(), 1);
    const HWND h = make({0, 0, 40, 30});
    fill(h, 0xFF00FF00u);
    // The posted message keeps the queue busy, so no screen file is expected yet.
    ASSERT_TRUE(PostMessageW(h, WM_APP, 0, 0).ok());
    MSG m;
    ASSERT_TRUE(GetMessageW(m).value_or(false));
    EXPECT_FALSE(std::filesystem::exists(path)) << "not while messages are waiting";
    while (PeekMessageW(m, 0, 0, 0, PM_REMOVE)) DispatchMessageW(m);
    // A zero-timeout wait that finds nothing is the idle point after which the file must exist.
    EXPECT_FALSE(WaitMessage(0));
    ::unsetenv("FT_SCREEN_PNG");
    auto written = screen::load_png(path);
    ASSERT_TRUE(written.ok()) << written.error().text();
    EXPECT_EQ(written->at(5, 5), 0xFF00FF00u);
    // A point outside the 40 by 30 window shows the desktop, so the file holds the whole screen.
    EXPECT_EQ(written->at(100, 100), screen::kDesktop);
}

}  // namespace
}  // namespace ft
