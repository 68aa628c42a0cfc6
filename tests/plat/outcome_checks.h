// What the layer's tests ask of a call's outcome, and the access-list values several of them build
// lists from. Shared because a test program's files are compiled several to a unit.
#pragma once

#include "plat/result.h"
#include "plat/security.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ft::plat_checks {

// The Win32 code of a failed call; none when it succeeded.
inline std::optional<std::uint32_t> code(const Status& s) { return s ? std::nullopt : s.error().win32_code(); }
template <class T>
std::optional<std::uint32_t> code(const Result<T>& r) {
    return r ? std::nullopt : r.error().win32_code();
}

// An entry inherited by both files and folders.
inline constexpr std::uint8_t both = win::OBJECT_INHERIT_ACE | win::CONTAINER_INHERIT_ACE;

// A SID from its text form; the text must be valid.
inline std::vector<std::uint8_t> sid(std::string_view text) { return win::ConvertStringSidToSidW(text).value(); }

}  // namespace ft::plat_checks
