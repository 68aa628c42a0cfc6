// The standard streams a program was started with (the processenv.h part of the layer).
#pragma once

#include "plat/fs.h"
#include "plat/result.h"

#include <cstdint>

namespace ft::win {

inline constexpr std::uint32_t STD_INPUT_HANDLE = static_cast<std::uint32_t>(-10);
inline constexpr std::uint32_t STD_OUTPUT_HANDLE = static_cast<std::uint32_t>(-11);
inline constexpr std::uint32_t STD_ERROR_HANDLE = static_cast<std::uint32_t>(-12);

// GetStdHandle: the standard stream (a console, a pipe or a file) the program was started with;
// ERROR_INVALID_HANDLE when it has none. It reads or writes with ReadFile and WriteFile; closing
// the handle leaves the stream to the program.
Result<FileHandle> GetStdHandle(std::uint32_t which);

}  // namespace ft::win
