// The container the build embeds into this program (see ft_payload_container and ft_embed). Kept
// apart from the reader so that a program which only reads given bytes links without it.
#include "setup/payload.h"

extern "C" const unsigned char ft_payload_data[];
extern "C" const unsigned long long ft_payload_data_size;

namespace ft::payload {

namespace {

std::span<const std::uint8_t> container() {
    return std::span<const std::uint8_t>(ft_payload_data, static_cast<std::size_t>(ft_payload_data_size));
}

}  // namespace

Result<std::vector<PayloadEntry>> read_entries() { return read_entries(container()); }

Result<std::vector<std::string>> read_names() { return read_names(container()); }

bool carries_nothing() {
    auto names = read_names();
    return names.ok() && names->empty();
}

}  // namespace ft::payload
