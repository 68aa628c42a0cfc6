// Random bytes given as the payload container must never crash the reader nor make it allocate
// beyond what the input could inflate to (run with -malloc_limit_mb), and every name it accepts
// must pass the name rule, as it is written into the install folder.
#include "setup/payload.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto entries = ft::payload::read_entries(std::span<const std::uint8_t>(data, size));
    if (!entries.ok()) return 0;
    for (const auto& entry : *entries) {
        if (!ft::payload::check_name(entry.name).ok()) std::abort();
    }
    return 0;
}
