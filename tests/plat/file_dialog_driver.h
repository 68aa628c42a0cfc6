// The folder picker shown over an owner window on a thread of its own, driven as a person would:
// the scenarios run the same headless and through a real X server.
#pragma once

#include "plat/file_dialog.h"
#include "plat/fs.h"
#include "plat/text.h"
#include "plat/picker_points.h"
#include "plat/testing/ui_driver.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace ft::testing {

class PickerDriver : public UiMachine {
protected:
    void SetUp() override {
        UiMachine::SetUp();
        win::file_dialog::reset();
        for (const char* folder : {"C:\\Apps\\Tools\\Deep", "C:\\Apps\\beta", "C:\\Apps\\Zed"})
            ASSERT_TRUE(fs::create_dir_all(folder).ok());
    }
    void TearDown() override {
        if (ui.joinable()) {
            if (const win::HWND p = picker.load(); p && win::IsWindow(p))
                (void)win::PostMessageW(p, win::WM_CLOSE, 0, 0);
            ui.join();
        }
        win::file_dialog::reset();
        UiMachine::TearDown();
    }

    // The owner made and the dialog shown on the thread; its answer comes out of `finished`.
    void start_dialog() {
        ui = std::thread([this] {
            (void)win::CoInitializeEx(0x2);
            auto made = win::CreateWindowExW(0, "Recorder", "owner", win::WS_POPUP, 300, 200, 700, 560);
            if (!made) return answer.set_value(std::nullopt);
            owner = *made;
            win::ShowWindow(owner, win::SW_SHOW);
            auto dialog = win::FileOpenDialog::create();
            if (!dialog) return answer.set_value(std::nullopt);
            (void)dialog->SetTitle("Choose the install folder");
            (void)dialog->SetOptions(win::FOS_PICKFOLDERS);
            if (!start_folder.empty()) {
                auto item = win::SHCreateItemFromParsingName(start_folder);
                if (!item || !dialog->SetFolder(*item)) return answer.set_value(std::nullopt);
            }
            const Status shown = dialog->Show(owner);
            owner_enabled_after = win::IsWindowEnabled(owner);
            // A quit the dialog saw is still there for this thread's own loop.
            win::MSG m;
            while (!quit_after && win::PeekMessageW(m, 0, 0, 0, win::PM_REMOVE)) {
                if (m.message == win::WM_QUIT) quit_after = true;
                else win::DispatchMessageW(m);
            }
            if (!shown) {
                hresult = shown.error().hresult_code();
                return answer.set_value(std::nullopt);
            }
            auto item = dialog->GetResult();
            auto name = item ? item->GetDisplayName(win::SIGDN_FILESYSPATH) : Result<char16_t*>(item.error());
            if (!name) return answer.set_value(std::nullopt);
            std::string folder = text::from_wide(*name);
            win::CoTaskMemFree(*name);
            answer.set_value(std::move(folder));
        });
    }

    // The dialog's window open, the driver attached to it and its thread idle.
    void start_picker() {
        start_dialog();
        for (int i = 0; i < 20000 && !picker; ++i) {
            picker = win::FindWindowW("FtFolderPicker");
            if (!picker) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(picker);
        drive.attach(picker);
        drive.wait_idle();
        ASSERT_TRUE(owner);
        EXPECT_FALSE(win::IsWindowEnabled(owner)) << "the owner stays disabled while the picker is open";
        EXPECT_EQ(win::GetWindowTextW(picker), "Choose the install folder");
        EXPECT_EQ(screen::native_window(picker) != 0, on_display) << "shown through X11";
    }

    std::optional<std::string> finished() {
        ui.join();
        EXPECT_TRUE(owner_enabled_after);
        return answer.get_future().get();
    }

    win::POINT row_point(std::size_t row) { return picker_points::row(picker, row); }
    win::POINT ok_point() { return picker_points::ok(picker); }
    win::POINT cancel_point() { return picker_points::cancel(picker); }
    win::POINT up_point() { return picker_points::up(picker); }
    std::size_t row_of(std::string_view folder, std::string_view name) {
        const std::ptrdiff_t row = picker_points::row_of(folder, name);
        EXPECT_GE(row, 0) << name << " is not listed in " << folder;
        return static_cast<std::size_t>(std::max<std::ptrdiff_t>(row, 0));
    }
    void double_click(win::POINT p) { drive.click(p.x, p.y).click(p.x, p.y); }

    // Opened at C:\Apps\Tools, the path line is edited as a person would: a double click after
    // its text selects the last component and typing replaces it; the caret moves with the keys
    // and a selection made with Shift is replaced; a press before the text puts the caret at the
    // start, Shift+End selects everything and Ctrl+V pastes the clipboard's first line over it.
    void edit_the_path_line() {
        start_folder = "C:\\Apps\\Tools";
        start_picker();
        double_click(picker_points::path_end(picker));
        drive.text(U"Zed").keys(win::VK_RETURN);  // C:\Apps\Zed opens
        drive.keys(win::VK_HOME);
        for (int i = 0; i < 3; ++i) drive.keys(win::VK_RIGHT);
        drive.keys(win::VK_END, {.shift = true}).text(U"Apps\\Tools\\Deep").keys(win::VK_RETURN);
        drive.keys(win::VK_LEFT).keys(win::VK_LEFT, {.ctrl = true, .shift = true});  // "Dee" selected
        drive.text(U"x").keys(win::VK_RETURN);  // there is no C:\Apps\Tools\xp: the picker stays
        drive.clipboard("C:\\Apps\\beta\r\nsecond line");
        const win::POINT start = picker_points::path_start(picker);
        drive.click(start.x, start.y).keys(win::VK_END, {.shift = true}).keys('V', {.ctrl = true});
        drive.click(ok_point().x, ok_point().y);
        // A path line that names no folder keeps the picker open: end it rather than wait.
        if (drive.wait_idle() && win::IsWindow(picker)) drive.keys(win::VK_ESCAPE);
        EXPECT_EQ(finished(), "C:\\Apps\\beta");
    }

    // C:\ shown first; a double click opens Apps, a click chooses Tools, OK answers it.
    void open_navigate_and_ok() {
        start_picker();
        double_click(row_point(row_of("C:\\", "Apps")));
        drive.wait_idle();
        drive.click(row_point(1).x, row_point(1).y);  // beta, Tools, Zed
        drive.click(ok_point().x, ok_point().y);
        EXPECT_EQ(finished(), "C:\\Apps\\Tools");
        EXPECT_FALSE(win::IsWindow(picker));
    }

    // Escape cancels; so does the Cancel button after moving about.
    void cancel_by_escape_and_button() {
        start_picker();
        drive.keys(win::VK_ESCAPE);
        EXPECT_EQ(finished(), std::nullopt);
        EXPECT_EQ(hresult, win::HRESULT_CANCELLED);

        answer = std::promise<std::optional<std::string>>();
        picker = 0;
        owner = 0;
        hresult = 0;
        start_picker();
        double_click(row_point(row_of("C:\\", "Apps")));
        drive.click(up_point().x, up_point().y).click(cancel_point().x, cancel_point().y);
        EXPECT_EQ(finished(), std::nullopt);
        EXPECT_EQ(hresult, win::HRESULT_CANCELLED);
    }

    std::thread ui;
    std::promise<std::optional<std::string>> answer;
    std::atomic<win::HWND> picker{0}, owner{0};
    std::atomic<bool> owner_enabled_after{false}, quit_after{false};
    std::uint32_t hresult = 0;
    bool on_display = false;  // the picker is expected in an X window
    std::string start_folder;  // given to SetFolder when not empty
    UiDriver drive;
};

}  // namespace ft::testing
