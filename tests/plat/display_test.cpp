// Display settings as programs read them and as a change reaches a running program (through the
// real ftsim), and the machine's clipboard between two programs.
#include "plat/clipboard.h"
#include "plat/cmdline.h"
#include "plat/display.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/text.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace ft {
namespace {

using namespace win;

// Full path of the helper program, installed in SetUp; `start` also passes it as the child's first
// argument.
constexpr const char* kHelper = "C:\\Tools\\helper.exe";
constexpr const char* kTool = "C:\\Tools\\ftsim.exe";

// Each test gets a simulated machine with a UI, the helper and ftsim installed, and C:\Work for
// the files the tests and child programs use to signal each other.
class Display : public testing::UiMachine {
protected:
    // The programs are installed before any test starts them, and C:\Work must exist before a
    // child writes its ready, output or release file there.
    void SetUp() override {
        UiMachine::SetUp();
        install_program(FT_PLAT_HELPER, kHelper);
        install_program(FT_FTSIM, kTool);
        ASSERT_TRUE(fs::create_dir_all("C:\\Work").ok());
    }

    // The program path is put in front of the arguments as the child's first argument, and the
    // command line is built with cmdline::build. If the start fails, a non-fatal failure is
    // recorded and a default ProcessHandle is returned, so the caller keeps running.
    ProcessHandle start(const char* program, std::vector<std::string> args) {
        args.insert(args.begin(), program);
        auto p = CreateProcessW(program, cmdline::build(args), CREATE_NO_WINDOW);
        EXPECT_TRUE(p.ok()) << p.error().text();
        return p ? std::move(*p) : ProcessHandle();
    }

    // Starts the program, waits without a time limit, and returns its exit code. When the code
    // cannot be read it returns 0xFFFFFFFF, a value none of these tests expects.
    std::uint32_t run(const char* program, std::vector<std::string> args) {
        auto p = start(program, std::move(args));
        EXPECT_EQ(WaitForSingleObject(p, INFINITE).value_or(WAIT_FAILED), WAIT_OBJECT_0);
        return GetExitCodeProcess(p).value_or(0xFFFFFFFFu);
    }

    // Polls up to 10,000 times with 1 ms sleeps, so at least about ten seconds, for the file a
    // child writes once it is ready. The last check then fails the test and names the path.
    void wait_ready(const std::string& path) {
        for (int i = 0; i < 10'000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(fs::exists(path)) << path;
    }
};

// With no settings written, the machine has one 1920x1080 monitor at 96 DPI, and its work area is
// 40 pixels shorter than the monitor.
TEST_F(Display, DefaultsAsTheCallsReadThem) {
    const HWND h = make({100, 100, 300, 200});
    EXPECT_EQ(GetDpiForWindow(h), 96u);
    EXPECT_EQ(GetDpiForSystem(), 96u);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work, (RECT{0, 0, 1920, 1040}));
    HIGHCONTRASTW hc;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, 0, &hc, 0));
    EXPECT_EQ(hc.dwFlags & HCF_HIGHCONTRASTON, 0u);
    std::int32_t animations = 0;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0));
    EXPECT_EQ(animations, 1);
    EXPECT_EQ(GetCaretBlinkTime(), 530u);
    EXPECT_EQ(GetDoubleClickTime(), 500u);
    EXPECT_EQ(GetSystemMetrics(SM_CXDOUBLECLK), 4);
    // The metric is asked for at a DPI other than the window's, so the answer comes from the given
    // DPI.
    EXPECT_EQ(GetSystemMetricsForDpi(SM_CXFRAME, 144), 6);
    EXPECT_EQ(UISettings::activate()->TextScaleFactor(), 1.0);
    MONITORINFO info;
    // (5000, 5000) lies on no monitor, so NEAREST still finds the only one while DEFAULTTONULL
    // below answers 0.
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({5000, 5000}, MONITOR_DEFAULTTONEAREST), info));
    EXPECT_EQ(info.rcMonitor, (RECT{0, 0, 1920, 1080}));
    EXPECT_EQ(MonitorFromPoint({5000, 5000}, MONITOR_DEFAULTTONULL), 0u);
    // Making RoActivateInstance fail makes UISettings::activate fail, so activation goes through
    // that call.
    inject_failure("RoActivateInstance", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(UISettings::activate().ok());
}

TEST_F(Display, SettingsLiveInTheMachine) {
    DisplaySettings two;
    // Each entry is {monitor rectangle, work area, DPI}. This one spans x 1920 to 3840, just right
    // of the default monitor.
    two.monitors.push_back({{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 144});
    two.caret_blink_ms = INFINITE;
    two.high_contrast = true;
    two.high_contrast_colors[5] = 0x00102030;
    ASSERT_TRUE(set_display_settings(two).ok());
    // A left edge of 2000 lies inside the second entry's span, so the window takes that monitor's
    // DPI of 144.
    const HWND right = make({2000, 100, 2200, 300});
    EXPECT_EQ(GetDpiForWindow(right), 144u);
    EXPECT_EQ(GetCaretBlinkTime(), INFINITE);
    const DisplaySettings read = display_settings();
    // Everything written, including the INFINITE caret blink and the one high-contrast colour,
    // reads back unchanged.
    EXPECT_EQ(read, two);
    EXPECT_EQ(high_contrast_color(read, 5), 0x00102030u) << "configured";
    EXPECT_EQ(high_contrast_color(read, 8), 0x00FFFFFFu) << "the high-contrast black scheme";
    // A blink time of 0 is a value of its own and is not taken as missing: it must read back as 0.
    two.caret_blink_ms = 0;
    ASSERT_TRUE(set_display_settings(two).ok());
    EXPECT_EQ(GetCaretBlinkTime(), 0u);
}

// The primary monitor is monitor 1 wherever it lies, as on an X server whose primary is not the
// monitor at the origin: a window at the default place opens on it, at its DPI, and the calls that
// ask for the primary answer it, while the origin belongs to the other monitor.
TEST_F(Display, TheDefaultPlaceIsOnThePrimaryMonitorNotTheOneAtTheOrigin) {
    DisplaySettings display;
    // The primary is the first entry and lies at x 1280 to 3200 with a work area 40 pixels
    // shorter. The second entry covers the origin at 144 DPI.
    display.monitors = {{{1280, 0, 3200, 1080}, {1280, 0, 3200, 1040}, 96},
                        {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 144}};
    ASSERT_TRUE(set_display_settings(display).ok());
    auto made =
        CreateWindowExW(0, "Recorder", "test", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    ASSERT_TRUE(made.ok()) << made.error().text();
    // The default position is 26 pixels in from the primary work area's corner (1280 + 26 = 1306,
    // 0 + 26 = 26), and the default size is 640x480.
    EXPECT_EQ(GetWindowRect(*made).value_or(RECT{}), (RECT{1306, 26, 1306 + 640, 26 + 480}));
    EXPECT_EQ(GetDpiForWindow(*made), 96u);
    // Monitor handles follow the list's order: 1 is the primary and 2 is the monitor at the
    // origin.
    EXPECT_EQ(MonitorFromWindow(*made, MONITOR_DEFAULTTONEAREST), 1u);
    EXPECT_EQ(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), 2u) << "the origin is the other monitor's";
    // (-50, -50) lies on no monitor, so DEFAULTTOPRIMARY falls back to handle 1.
    EXPECT_EQ(MonitorFromPoint({-50, -50}, MONITOR_DEFAULTTOPRIMARY), 1u);
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfoW(1, info));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work, info.rcWork);
    // The system DPI follows the primary's 96, not the 144 of the monitor at the origin.
    EXPECT_EQ(GetDpiForSystem(), 96u);
    // The screen width is the primary's: 3200 - 1280 = 1920.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
}

// machine.json edited by hand: each setting is read on its own, so a bad or missing one keeps
// its default and every other keeps what was written.
TEST_F(Display, EachHandWrittenSettingIsReadOnItsOwn) {
    // Every display key is written with a valid value. Later cases spoil one key at a time against
    // this baseline.
    const nlohmann::json good = {{"text_scale", 1.5},
                                 {"high_contrast", true},
                                 {"client_area_animation", false},
                                 {"caret_blink_ms", 0},
                                 {"caret_width", 3},
                                 {"double_click_ms", 900},
                                 {"double_click_cx", 10},
                                 {"double_click_cy", 12},
                                 {"font_smoothing", false},
                                 {"font_smoothing_type", "standard"}};
    DisplaySettings expected;
    expected.text_scale = 1.5;
    expected.high_contrast = true;
    expected.client_area_animation = false;
    expected.caret_blink_ms = 0;
    expected.caret_width = 3;
    expected.double_click_ms = 900;
    expected.double_click_cx = 10;
    expected.double_click_cy = 12;
    expected.font_smoothing = false;
    expected.font_smoothing_type = FE_FONTSMOOTHINGSTANDARD;
    // Only the "display" object of machine.json is replaced, through machine::update_settings; the
    // rest of the file is left alone.
    auto write = [](const nlohmann::json& display) {
        ASSERT_TRUE(machine::update_settings([&](nlohmann::json& j) { j["display"] = display; }).ok());
    };
    write(good);
    ASSERT_EQ(display_settings(), expected);
    // Each key in turn spoilt (null is what a text scale that was not a number used to become), or
    // left out: that setting alone takes its default.
    const DisplaySettings defaults;
    // The spoilt values are null, a string, an array, an object, a negative, a number too large
    // for the fields and a fraction. Any of them not skipped below must read back as that key's
    // default; for example caret_width = 2.5 reads as the default width.
    const nlohmann::json spoilt[] = {nullptr, "7", nlohmann::json::array({1}), nlohmann::json::object(), -1, 1e12, 2.5};
    for (auto& [key, value] : good.items()) {
        for (const nlohmann::json& bad : spoilt) {
            // A fresh copy of the good object is made each time, so only one key is spoilt at
            // once.
            nlohmann::json display = good;
            display[key] = bad;
            // text_scale takes any finite number, so -1, 1e12 and 2.5 are valid there and are not
            // spoilt values for it.
            if (bad.is_number() && (key == "text_scale")) continue;  // any finite number is a text scale
            // The double-click cx and cy are signed, so -1 is a valid value for them.
            if (bad == -1 && (key == "double_click_cx" || key == "double_click_cy")) continue;  // signed
            write(display);
            DisplaySettings want = expected;
            DisplaySettings read = display_settings();
            // Only the spoilt key differs from what was written, and it has its default.
            nlohmann::json got = display_settings_json(read), wanted = display_settings_json(want);
            wanted[key] = display_settings_json(defaults)[key];
            EXPECT_EQ(got, wanted) << key << " = " << bad.dump();
        }
        nlohmann::json display = good;
        // A missing key is checked the same way: only that key falls back to its default.
        display.erase(key);
        write(display);
        nlohmann::json wanted = display_settings_json(expected);
        wanted[key] = display_settings_json(defaults)[key];
        EXPECT_EQ(display_settings_json(display_settings()), wanted) << key << " missing";
    }
    // A hand-written text scale out of range is kept as written (the reader clamps it).
    nlohmann::json large = good;
    // 3.5 is stored and returned as written, and the other keys in the same object are still read.
    large["text_scale"] = 3.5;
    write(large);
    EXPECT_EQ(UISettings::activate()->TextScaleFactor(), 3.5);
    EXPECT_TRUE(display_settings().high_contrast);
}

// A text scale that is not a number is refused, and so is an unknown font smoothing type; the
// settings stay as they were.
TEST_F(Display, SettingsThatCannotBeStoredAreRefused) {
    DisplaySettings s;
    // High contrast is on, so the final equality shows the stored settings unchanged, not reset to
    // defaults.
    s.high_contrast = true;
    ASSERT_TRUE(set_display_settings(s).ok());
    // Only non-finite scales are refused here. Finite out-of-range scales are accepted, as the
    // previous test shows.
    for (double scale : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
        DisplaySettings bad = s;
        bad.text_scale = scale;
        auto done = set_display_settings(bad);
        ASSERT_FALSE(done.ok()) << scale;
        EXPECT_EQ(done.error().win32_code(), ERROR_INVALID_PARAMETER);
    }
    DisplaySettings bad = s;
    bad.font_smoothing_type = 3;
    EXPECT_EQ(set_display_settings(bad).error().win32_code(), ERROR_INVALID_PARAMETER);
    // Neither refused call changed what was stored.
    EXPECT_EQ(display_settings(), s);
}

TEST_F(Display, FontSmoothingAnswersBothQueries) {
    struct Case {
        bool smoothing;
        std::uint32_t type;
    };
    // All four combinations are tried: the type is reported as written even when smoothing is off.
    for (const Case c : {Case{true, FE_FONTSMOOTHINGCLEARTYPE}, Case{false, FE_FONTSMOOTHINGCLEARTYPE},
                         Case{true, FE_FONTSMOOTHINGSTANDARD}, Case{false, FE_FONTSMOOTHINGSTANDARD}}) {
        DisplaySettings s;
        s.font_smoothing = c.smoothing;
        s.font_smoothing_type = c.type;
        ASSERT_TRUE(set_display_settings(s).ok());
        // 7 is a sentinel, so a call that writes nothing would be caught.
        std::int32_t on = 7;
        std::uint32_t type = 7;
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETFONTSMOOTHING, 0, &on, 0));
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0));
        EXPECT_EQ(on, c.smoothing ? 1 : 0);
        EXPECT_EQ(type, c.type);
    }
    // With the failure injected, the call returns false and leaves its output untouched.
    inject_failure("SystemParametersInfoW", ERROR_ACCESS_DENIED);
    std::int32_t untouched = 7;
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETFONTSMOOTHING, 0, &untouched, 0));
    EXPECT_EQ(untouched, 7);
}

TEST_F(Display, AnFtsimChangeReachesARunningProgram) {
    const std::string ready = "C:\\Work\\probe.ready", out = "C:\\Work\\told.json";
    // The helper's "ui-settings" mode writes the ready file, records the messages its window gets
    // into the output file, and exits once it has been told.
    auto probe = start(kHelper, {"ui-settings", ready, out});
    wait_ready(ready);
    // A single ftsim call changes the DPI, high contrast, the text scale and the theme.
    EXPECT_EQ(
        run(kTool, {"display", "--dpi", "144", "--high-contrast", "on", "--text-scale", "1.5", "--light-theme", "0"}),
        0u);
    // The wait is bounded at 20 s: if the messages are never delivered, the probe never exits.
    ASSERT_EQ(WaitForSingleObject(probe, 20'000).value_or(WAIT_FAILED), WAIT_OBJECT_0) << "the program was never told";
    ASSERT_EQ(GetExitCodeProcess(probe).value_or(1), 0u);
    // Parsing without exceptions turns a missing or broken file into a value the checks below fail
    // on, instead of throwing.
    auto told = nlohmann::json::parse(fs::read_file(out).value_or("{}"), nullptr, false);
    EXPECT_EQ(told["dpi"], 144);
    EXPECT_EQ(told["high_contrast"], true);
    std::vector<std::string> seen;
    // Each recorded message is flattened into one line: its name, wparam, rectangle, lparam text,
    // and the text scale with the thread that heard it.
    for (auto& t : told["told"]) {
        std::string line = t["message"].get<std::string>();
        if (t.contains("wparam")) line += " " + std::to_string(t["wparam"].get<std::uint64_t>());
        if (t.contains("rect")) line += " " + t["rect"].dump();
        if (!t.value("lparam", "").empty()) line += " " + t["lparam"].get<std::string>();
        if (t.contains("scale"))
            line += std::string(t["other_thread"] ? " on its own thread " : " on the UI thread ") + t["scale"].dump();
        seen.push_back(line);
    }
    // The suggested rectangle keeps the corner and grows by 144/96.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"WM_DPICHANGED " + std::to_string((144 << 16) | 144) + " [100,100,550,400]",
                                        "WM_SETTINGCHANGE 67", "WM_SYSCOLORCHANGE", "WM_THEMECHANGED",
                                        "WM_SETTINGCHANGE 0 ImmersiveColorSet", "text scale on its own thread 1.5"}));
}

TEST_F(Display, APostFromAnotherProgramWakesABlockedGetMessage) {
    // pump() empties the queue first, so the GetMessageW below really blocks until the other
    // program's post arrives.
    const HWND h = make({0, 0, 10, 10});
    pump();
    // The helper posts message 0x8007, which is WM_APP + 7, to the window of class "Recorder". The
    // checks expect wParam 7 and lParam -7 from it.
    auto poster = start(kHelper, {"post-to", "Recorder", "0x8007"});
    MSG m;
    ASSERT_TRUE(GetMessageW(m).value_or(false));
    EXPECT_EQ(m.hwnd, h);
    EXPECT_EQ(m.message, WM_APP + 7);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, -7);
    ASSERT_EQ(WaitForSingleObject(poster, INFINITE).value_or(WAIT_FAILED), WAIT_OBJECT_0);
    EXPECT_EQ(GetExitCodeProcess(poster).value_or(1), 0u);
    // The machine's fault rules make another program's call fail, once.
    ASSERT_TRUE(
        machine::add_fault({{"op", "ui"}, {"match", "PostMessageW"}, {"error", ERROR_NOT_ENOUGH_QUOTA}, {"times", 1}})
            .ok());
    // The fault has "times" 1, so only this post fails. The next one gets through, and 0x8008 is
    // never queued: pump() finds only WM_APP + 9.
    EXPECT_EQ(run(kHelper, {"post-to", "Recorder", "0x8008"}), 16u) << "refused with ERROR_NOT_ENOUGH_QUOTA";
    EXPECT_EQ(run(kHelper, {"post-to", "Recorder", "0x8009"}), 0u);
    std::vector<UINT> got;
    for (auto& g : pump()) got.push_back(g.message);
    EXPECT_EQ(got, std::vector<UINT>{WM_APP + 9});
}

TEST_F(Display, ClipboardBetweenTwoPrograms) {
    const std::string ready = "C:\\Work\\clip.ready", release = "C:\\Work\\clip.release";
    // The helper opens the clipboard, puts the text, writes the ready file, then holds the
    // clipboard open until the release file appears.
    auto holder = start(kHelper, {"clip-hold", "from the helper", ready, release});
    wait_ready(ready);
    // Held open by the other program: refused.
    auto refused = OpenClipboard(0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().win32_code(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(fs::write_file(release, "go").ok());
    ASSERT_EQ(WaitForSingleObject(holder, 20'000).value_or(WAIT_FAILED), WAIT_OBJECT_0);
    ASSERT_EQ(GetExitCodeProcess(holder).value_or(1), 0u);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    ASSERT_TRUE(OpenClipboard(0).ok());
    auto block = GetClipboardData(CF_UNICODETEXT);
    ASSERT_TRUE(block.ok()) << block.error().text();
    // Exactly what was put there: no final 0 was added on the way.
    ASSERT_EQ(GlobalSize(*block), 15u * 2);
    std::u16string text(15, u'\0');
    // The 30 bytes are copied into a string of 15 units that was made to hold them.
    std::memcpy(text.data(), GlobalLock(*block), 30);
    GlobalUnlock(*block);
    EXPECT_EQ(text, u"from the helper");
    ASSERT_TRUE(CloseClipboard().ok());
    // ftsim puts text with its 0.
    EXPECT_EQ(run(kTool, {"clipboard", "über"}), 0u);
    ASSERT_TRUE(OpenClipboard(0).ok());
    block = GetClipboardData(CF_UNICODETEXT);
    ASSERT_TRUE(block.ok());
    // "über" is 4 UTF-16 units plus the terminator: 5 units, or 10 bytes.
    EXPECT_EQ(GlobalSize(*block), 5u * 2);
    ASSERT_TRUE(CloseClipboard().ok());
}

TEST_F(Display, ClipboardCallsNeedItOpen) {
    // With the clipboard not open, both calls fail with ERROR_CLIPBOARD_NOT_OPEN.
    EXPECT_EQ(EmptyClipboard().error().win32_code(), ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT).error().win32_code(), ERROR_CLIPBOARD_NOT_OPEN);
    ASSERT_TRUE(OpenClipboard(0).ok());
    // Another thread of the same program is another opener.
    std::thread other([] { EXPECT_EQ(OpenClipboard(0).error().win32_code(), ERROR_ACCESS_DENIED); });
    other.join();
    ASSERT_TRUE(CloseClipboard().ok());
    // The injected failure is one-shot: the next open fails and the one after it succeeds.
    inject_failure("OpenClipboard", ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenClipboard(0).error().win32_code(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(OpenClipboard(0).ok());
    EXPECT_TRUE(CloseClipboard().ok());
}

}  // namespace
}  // namespace ft
