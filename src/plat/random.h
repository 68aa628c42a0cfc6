// Random bytes from the system's cryptographic generator, as BCryptGenRandom gives them with the
// system-preferred algorithm.
#pragma once

#include "plat/result.h"

#include <cstdint>
#include <span>

namespace ft::win {

inline constexpr std::uint32_t BCRYPT_USE_SYSTEM_PREFERRED_RNG = 0x2;

// BCryptGenRandom(nullptr, buffer, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG): fills the whole buffer.
// ERROR_INVALID_PARAMETER for other flags (no algorithm handle is given).
Status BCryptGenRandom(std::span<std::uint8_t> buffer, std::uint32_t flags);

}  // namespace ft::win
