#include "plat/random.h"

#include "plat/errors.h"
#include "plat/internal.h"

#include <cerrno>
#include <sys/random.h>

namespace ft::win {

Status BCryptGenRandom(std::span<std::uint8_t> buffer, std::uint32_t flags) {
    constexpr std::string_view call = "BCryptGenRandom";
    if (flags != BCRYPT_USE_SYSTEM_PREFERRED_RNG) return Error::win32(call, ERROR_INVALID_PARAMETER);
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::getrandom(buffer.data() + done, buffer.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return plat_internal::errno_error(call, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return success();
}

}  // namespace ft::win
