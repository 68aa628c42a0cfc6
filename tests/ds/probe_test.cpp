/*
 * Tests probe_environment, which fills an Environment with DPI, text scale, light or dark theme,
 * high contrast, reduced motion and the language generation, all read from the simulated machine.
 * Each test sets the machine up through display settings, the HKEY_CURRENT_USER theme value, the
 * machine settings JSON or injected API failures. It then probes a popup window and checks the
 * fields. The fixture clears injected failures both before and after each test and ends the
 * thread's windows on teardown, so no test sees another's failures or windows.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

#include "core/i18n/languages.h"
#include "core/ui/ds/probe.h"
#include "plat/display.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/testing/sim_machine.h"

namespace ft::ds {
namespace {

// The key under HKEY_CURRENT_USER that holds the AppsUseLightTheme value written and removed by
// theme_value.
constexpr std::string_view kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The window class needs a procedure, but the tests only need a real handle, so every message goes
// to DefWindowProcW.
win::LRESULT plain_proc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    return win::DefWindowProcW(h, m, w, l);
}

class Probe : public testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        // A failure left armed by an earlier test would otherwise still fire in this one.
        win::clear_injected_failures();
        (void)win::RegisterClassExW({.lpszClassName = "ProbeWindow", .lpfnWndProc = &plain_proc});
    }
    void TearDown() override {
        // Windows made by window() are ended before the simulated machine is torn down.
        win::end_thread_windows();
        win::clear_injected_failures();
        SimMachine::TearDown();
    }

    // On failure the expectation records the error and 0 is returned, so the test goes on along
    // the no-window path instead of stopping.
    win::HWND window() {
        auto h = win::CreateWindowExW(0, "ProbeWindow", "probe", win::WS_POPUP, 100, 100, 560, 400);
        EXPECT_TRUE(h.ok());
        return h.ok() ? *h : 0;
    }

    // This is a read-modify-write of the whole DisplaySettings, so a test changes only the fields
    // its lambda touches. A failing ASSERT here returns only from this helper, not from the
    // calling test.
    void settings(const std::function<void(win::DisplaySettings&)>& change) {
        win::DisplaySettings s = win::display_settings();
        change(s);
        ASSERT_TRUE(win::set_display_settings(s).ok());
    }

    // Stores "AppsUseLightTheme" as given, or removes it.
    void theme_value(std::optional<win::RegValue> value) {
        // Creating with KEY_ALL_ACCESS makes the key if it is absent, so both setting and deleting
        // work on a fresh machine. The delete result is ignored because the value may already be
        // missing.
        auto key = win::RegCreateKeyExW(win::HKEY_CURRENT_USER, kPersonalize, 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key.ok());
        if (value) ASSERT_TRUE(win::RegSetValueExW(key->key, "AppsUseLightTheme", value->type, value->data).ok());
        else (void)win::RegDeleteValueW(key->key, "AppsUseLightTheme");
    }

    // The pre-filled 1, -1 and 7 match no expected result, so a field left unwritten fails its
    // check. The mode is cast without a range check, so values such as 9 reach the probe as
    // ThemeModes outside the named ones.
    Environment probe(win::HWND w, std::uint8_t mode = 0) {
        Environment e;
        e.dpi = 1;  // every field must be written
        e.text_scale = -1;
        e.light = 7;
        probe_environment(e, w, static_cast<ThemeMode>(mode));
        return e;
    }
};

TEST_F(Probe, DpiComesFromTheWindowsMonitorAndNoWindowGives96) {
    settings([](win::DisplaySettings& s) { s.monitors[0].dpi = 144; });
    // The monitor is set to 144 so the result cannot be mistaken for the 96 default that the
    // no-window case expects.
    EXPECT_EQ(probe(window()).dpi, 144u);
    // GetDpiForWindow answers 0 for a handle that names no window.
    EXPECT_EQ(probe(0).dpi, 96u);
}

TEST_F(Probe, TextScaleIsClampedAndUnreadableScalesGiveOne) {
    struct Case {
        double system;
        bool activation_fails;
        float expected;
        const char* why;
    };
    // The accepted range is 1.0 to 2.25: 2.5 becomes 2.25 and 0.8 becomes 1.0. When
    // RoActivateInstance fails, the 1.75 setting is ignored and 1.0 is used.
    const Case cases[] = {
        {1.5, false, 1.5f, "inside the range"},
        {2.5, false, 2.25f, "above the range"},
        {0.8, false, 1.0f, "below the range"},
        {1.75, true, 1.0f, "no Windows Runtime"},
    };
    const win::HWND w = window();
    for (const Case& c : cases) {
        settings([&](win::DisplaySettings& s) { s.text_scale = c.system; });
        if (c.activation_fails) win::inject_failure("RoActivateInstance", 0x80040154u);
        EXPECT_EQ(probe(w).text_scale, c.expected) << c.why;
    }
    // A NaN factor passes both bounds of a plain clamp; layout must never see it.
    EXPECT_EQ(probe::clamp_text_scale(std::numeric_limits<double>::quiet_NaN()), 1.0f);
    // Infinity, unlike NaN, compares above the upper bound and so lands on 2.25.
    EXPECT_EQ(probe::clamp_text_scale(std::numeric_limits<double>::infinity()), 2.25f);
}

// The machine's display settings as a person may have edited them by hand: a bad text scale
// gives its default or its clamp, and the settings written after it still count.
TEST_F(Probe, AHandWrittenBadTextScaleIsClampedAndLeavesTheOtherSettings) {
    struct Case {
        nlohmann::json scale;
        float expected;
    };
    // The null, the string "2" and true are not numbers and give 1.0. 3.5 clamps to 2.25, 0.5 is
    // raised to 1.0, and 1.25 passes unchanged.
    const Case cases[] = {{nullptr, 1.0f}, {"2", 1.0f}, {true, 1.0f}, {3.5, 2.25f}, {0.5, 1.0f}, {1.25, 1.25f}};
    const win::HWND w = window();
    for (const Case& c : cases) {
        ASSERT_TRUE(
            machine::update_settings([&](nlohmann::json& j) {
                // high_contrast and client_area_animation come after text_scale in the object.
                // reduce_motion is expected to be 1 because animation is false.
                j["display"] = {{"text_scale", c.scale}, {"high_contrast", true}, {"client_area_animation", false}};
            }).ok());
        const Environment e = probe(w);
        EXPECT_EQ(e.text_scale, c.expected) << c.scale.dump();
        EXPECT_EQ(e.high_contrast, 1) << c.scale.dump();
        EXPECT_EQ(e.reduce_motion, 1) << c.scale.dump();
    }
}

TEST_F(Probe, AppsThemeValueDecidesLightOnlyWhenWellFormed) {
    struct Case {
        std::optional<win::RegValue> value;
        std::uint8_t light;
        const char* why;
    };
    // light is 1 only when the whole value equals 1 as a DWORD or QWORD. The QWORD 0x1'0000'0001
    // has low 32 bits of 1 yet gives 0. A REG_DWORD carrying 8 bytes, a string, or a missing value
    // also gives 0.
    const Case cases[] = {
        {win::RegValue{win::REG_DWORD, win::reg_dword(1)}, 1, "REG_DWORD 1"},
        {win::RegValue{win::REG_DWORD, win::reg_dword(0)}, 0, "REG_DWORD 0"},
        {win::RegValue{win::REG_QWORD, win::reg_qword(1)}, 1, "REG_QWORD 1"},
        {win::RegValue{win::REG_QWORD, win::reg_qword(0x1'0000'0001ull)}, 0, "REG_QWORD with upper bits"},
        {win::RegValue{win::REG_QWORD, win::reg_qword(0)}, 0, "REG_QWORD 0"},
        {win::RegValue{win::REG_DWORD, win::reg_qword(1)}, 0, "REG_DWORD of 8 bytes"},
        {win::RegValue{win::REG_SZ, win::reg_sz("1")}, 0, "a string"},
        {std::nullopt, 0, "missing"},
    };
    const win::HWND w = window();
    for (const Case& c : cases) {
        // Each case overwrites or removes the value left by the case before it, and all cases
        // probe the same window.
        theme_value(c.value);
        EXPECT_EQ(probe(w).light, c.light) << c.why;
    }
}

// Modes 1 and 2 are checked against the opposite registry value, so a pass cannot come from the
// registry alone.
TEST_F(Probe, ThemeModeOverridesTheRegistry) {
    const win::HWND w = window();
    theme_value(win::RegValue{win::REG_DWORD, win::reg_dword(0)});
    EXPECT_EQ(probe(w, 1).light, 1) << "mode 1 forces light";
    theme_value(win::RegValue{win::REG_DWORD, win::reg_dword(1)});
    EXPECT_EQ(probe(w, 2).light, 0) << "mode 2 forces dark";
    EXPECT_EQ(probe(w, 9).light, 0) << "other modes count as dark";
    EXPECT_EQ(probe(w, 0).light, 1) << "mode 0 follows Windows";
}

TEST_F(Probe, ContrastAndMotionFollowTheSystemAndFailedCallsGiveDefaults) {
    const win::HWND w = window();
    settings([](win::DisplaySettings& s) {
        s.high_contrast = true;
        s.client_area_animation = false;
    });
    Environment on = probe(w);
    EXPECT_EQ(on.high_contrast, 1);
    EXPECT_EQ(on.reduce_motion, 1);

    // With SystemParametersInfoW failing, both fields fall back to 0 even though the settings
    // still ask for high contrast and no animation.
    win::inject_failure("SystemParametersInfoW", win::ERROR_INVALID_PARAMETER, 2);
    Environment failed = probe(w);
    EXPECT_EQ(failed.high_contrast, 0) << "high contrast off";
    EXPECT_EQ(failed.reduce_motion, 0) << "animations on";
}

TEST_F(Probe, TwoProbesWithoutAChangeAreEqualAndCarryTheLanguageGeneration) {
    const win::HWND w = window();
    settings([](win::DisplaySettings& s) { s.text_scale = 1.25; });
    const Environment a = probe(w);
    const Environment b = probe(w);
    // Equal results for unchanged state let Environment comparison serve as a change check.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.generation, i18n::language_generation.load());
}

}  // namespace
}  // namespace ft::ds
