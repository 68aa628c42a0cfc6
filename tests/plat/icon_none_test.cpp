// A program that links no icon resource in has none to load.
#include "plat/icon.h"

#include <gtest/gtest.h>

namespace ft {
namespace {

TEST(ProgramWithoutIcons, LoadingAnIconFailsAsOnWindows) {
    const win::HINSTANCE program = win::GetModuleHandleW(std::nullopt).value_or(0);
    EXPECT_EQ(win::LoadIconW(program, 1).error().win32_code(), win::ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(win::LoadImageW(program, 1, win::IMAGE_ICON, 32, 32, win::LR_DEFAULTCOLOR).error().win32_code(),
              win::ERROR_RESOURCE_TYPE_NOT_FOUND);
}

}  // namespace
}  // namespace ft
