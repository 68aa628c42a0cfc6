// Top-level windows of the simulated machine, as far as other processes see them: a program
// registers its window (class and title), others find it by class and post messages to it, which
// the owner takes from its queue. Every posted message is written to the machine's journal.
#pragma once

#include "plat/errors.h"
#include "plat/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ft::win {

using HWND = std::uint64_t;  // 0: no window
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_APP = 0x8000;
inline constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;

struct PostedMessage {
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
};

// A top-level window owned by this process (CreateWindowExW as other processes see it).
Result<HWND> CreateWindowExW(std::string_view class_name, std::string_view title);
Status DestroyWindow(HWND window);
// The first live window of the class (and title, when given); 0 when there is none.
HWND FindWindowW(std::string_view class_name, std::optional<std::string_view> title = std::nullopt);
// ERROR_INVALID_WINDOW_HANDLE when the window is gone.
Status PostMessageW(HWND window, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam);
std::uint32_t GetWindowThreadProcessId(HWND window);
// The messages posted to one of this process's windows since the last call, oldest first.
Result<std::vector<PostedMessage>> take_posted_messages(HWND window);

}  // namespace ft::win
