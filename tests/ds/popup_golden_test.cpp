// The composed screen with popups open over six owner windows: a dropdown list, a scrolling one,
// tooltips below and above their buttons, a wrapped path tooltip and the edit menu with disabled
// rows, each behind its halo's shadow; at scales 1.0 and 1.5, light and dark, against reviewed
// images (FT_UPDATE_GOLDEN=1 writes them anew).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/i18n/languages.h"
#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/elements/dropdown.h"
#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/popup/host_popups.h"
#include "core/ui/ds/popup/popup.h"
#include "core/ui/ds/probe.h"
#include "ds/frame_fixture.h"
#include "plat/clipboard.h"
#include "plat/display.h"
#include "plat/image_compare.h"
#include "plat/screen.h"

namespace ft::ds {
namespace popup_golden {

using testing::FrameMachine;

struct Look {
    const char* name;
    bool light;
    float scale;
};

// An owner window at a DIP rectangle of the screen with a host over a column of content.
struct OwnerWindow {
    win::HWND window = 0;
    std::unique_ptr<Host> host;

    OwnerWindow(Rect r, float scale, ThemeMode theme, const std::function<void(Tree&)>& build) {
        window = win::CreateWindowExW(0, "Recorder", "owner", win::WS_POPUP | win::WS_VISIBLE,
                                      static_cast<std::int32_t>(std::lround(r.x * scale)),
                                      static_cast<std::int32_t>(std::lround(r.y * scale)),
                                      static_cast<std::int32_t>(std::lround(r.w * scale)),
                                      static_cast<std::int32_t>(std::lround(r.h * scale)))
                     .value();
        Environment env;
        probe_environment(env, window, theme);
        auto tree = std::make_shared<Tree>();
        Node& root = tree->at(0);
        root.layout.direction = Direction::Column;
        root.layout.padding = Sides::all(16);
        root.layout.gap = 10;
        build(*tree);
        layout::layout_tree(*tree, env, r.w, r.h);
        host = Host::create(tree, env).value();
        host->painter.scale = scale;
    }
    std::uint32_t find(std::string_view tag) const {
        for (std::uint32_t i = 0; i < host->tree->size(); ++i)
            if (host->tree->at(i).tag == tag) return i;
        return 0;
    }
};

std::vector<NodeText> options(int n) {
    static const char* names[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel"};
    std::vector<NodeText> out;
    for (int i = 0; i < n; ++i)
        out.push_back(
            NodeText{NodeText::Owned{std::string(names[i % 8]) + (i >= 8 ? " " + std::to_string(i / 8 + 1) : "")}});
    return out;
}

void add_dropdown(Tree& t, int n, float selected) {
    BuildProps p;
    p.texts = options(n);
    p.value = selected;
    (void)dropdown::add(t, 0, p, false);
}

void add_button(Tree& t, const char* tooltip) {
    BuildProps p;
    p.label = NodeText{NodeText::Static{"Refresh"}};
    const std::uint32_t b = button::add(t, 0, p, "btn-secondary");
    t.at(b).tooltip = NodeText{NodeText::Static{tooltip}};
}

class PopupGolden : public FrameMachine {};

TEST_F(PopupGolden, PopupsOverTheirOwnersOnTheComposedScreen) {
    const Look looks[] = {
        {"light", true, 1.0f}, {"dark", false, 1.0f}, {"light-144dpi", true, 1.5f}, {"dark-144dpi", false, 1.5f}};
    const char* source = std::getenv("FT_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::filesystem::path dir = std::filesystem::path(source) / "tests/ds/golden/popups";
    const bool update = std::getenv("FT_UPDATE_GOLDEN") != nullptr;
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        // A 1000 x 640 DIP screen at the look's scale, without animations.
        win::DisplaySettings display = win::display_settings();
        const auto px = [&](float v) { return static_cast<std::int32_t>(std::lround(v * look.scale)); };
        display.monitors = {win::MonitorSetting{{0, 0, px(1000), px(640)},
                                                {0, 0, px(1000), px(640)},
                                                static_cast<std::uint32_t>(std::lround(96 * look.scale))}};
        display.client_area_animation = false;
        ASSERT_TRUE(win::set_display_settings(display).ok());
        on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace&) {
            const ThemeMode theme = look.light ? ThemeMode::Light : ThemeMode::Dark;
            popup::set_theme_mode(theme);
            const float s = look.scale;
            std::vector<std::unique_ptr<OwnerWindow>> owners;
            auto owner = [&](Rect r, const std::function<void(Tree&)>& build) -> OwnerWindow& {
                owners.push_back(std::make_unique<OwnerWindow>(r, s, theme, build));
                return *owners.back();
            };
            // A short list, inside its owner, the second option selected.
            OwnerWindow& list = owner({20, 20, 300, 300}, [](Tree& t) { add_dropdown(t, 4, 1); });
            popup::open_dropdown(*list.host, list.window, list.find("dropdown"));
            // A list too tall for the screen: it scrolls.
            OwnerWindow& tall = owner({700, 20, 280, 120}, [](Tree& t) { add_dropdown(t, 40, 0); });
            popup::open_dropdown(*tall.host, tall.window, tall.find("dropdown"));
            // Tooltips below and above their buttons.
            for (float y : {20.0f, 470.0f}) {
                OwnerWindow& o = owner({360, y, 280, 160}, [y](Tree& t) {
                    if (y > 100) t.at(0).layout.padding.top = 110;
                    add_button(t, "Look for changes again");
                });
                o.host->popups.tooltip_armed = 1;
                o.host->popups.tooltip_candidate = o.find("btn-secondary");
                popup::show_tooltip(*o.host, o.window);
            }
            // A cut path whose tooltip wraps after its separators.
            OwnerWindow& path = owner({20, 420, 300, 80}, [](Tree& t) {
                (void)data_b::append_path_cell(
                    t, 0, "C:\\Program Files\\Ferntracker\\Data\\Process chains\\2026-12-14\\chains-0001.json", 260);
            });
            path.host->popups.tooltip_armed = 1;
            path.host->popups.tooltip_candidate = path.find("c-path");
            popup::show_tooltip(*path.host, path.window);
            // The edit menu of a field with a selection; the clipboard holds no text.
            if (win::OpenClipboard(0)) {
                (void)win::EmptyClipboard();
                (void)win::CloseClipboard();
            }
            OwnerWindow& edit = owner({360, 220, 280, 90}, [](Tree& t) {
                BuildProps p;
                p.label = NodeText{NodeText::Owned{"Ferntracker"}};
                const std::uint32_t f = input_text::build(t, 0, p);
                inputs::set_text(t, f, inputs::to_chars("Ferntracker"), 0, 4);
            });
            edit.host->set_focus(edit.window, true, edit.find("input-text"), false);
            popup::open_edit_menu(*edit.host, edit.window, edit.find("input-text"), std::nullopt);

            ASSERT_TRUE(list.host->popups.dropdown && tall.host->popups.dropdown);
            ASSERT_FALSE(path.host->popups.tooltip_popup.empty() || edit.host->popups.edit_menu.empty());
            // Every window paints its frame (the popups their halos too); what the popups posted
            // to each other (the capture moving between menus closes them) is never taken.
            for (auto& o : owners) o->host->paint_frame(o->window);
            for (auto& o : owners)
                for (const PopupHandle* h : {&o->host->popups.tooltip_popup, &o->host->popups.edit_menu,
                                             o->host->popups.dropdown ? &o->host->popups.dropdown->list : nullptr})
                    if (h && !h->empty())
                        if (popup::PopupHost* ph = popup::host_of(h->window)) ph->host->paint_frame(h->window);
            const screen::Image got = screen::compose();
            // The list's shadow, painted by its halo, darkens the owner just below the list.
            const win::RECT lr = *win::GetWindowRect(list.host->popups.dropdown->list.window);
            const auto brightness = [&](std::int32_t x, std::int32_t y) {
                const std::uint32_t p = got.at(x, y);
                return (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF);
            };
            const std::int32_t mid = (lr.left + lr.right) / 2;
            EXPECT_LT(brightness(mid, lr.bottom + px(3)), brightness(mid, lr.bottom + px(60)));
            const std::filesystem::path file = dir / (std::string("screen-") + look.name + ".png");
            if (update) {
                std::filesystem::create_directories(dir);
                ASSERT_TRUE(screen::save_png(got, file.string()).ok()) << file;
                return;
            }
            auto want = screen::load_png(file.string());
            ASSERT_TRUE(want.ok()) << file;
            EXPECT_EQ(ft::testing::image_differences(got, *want), "");
        });
    }
}

}  // namespace popup_golden
}  // namespace ft::ds
