// Writing the payload container: each file compressed as one raw DEFLATE stream, in the order
// given, behind the "FTPK1" header. Used by the payload_pack build tool and by the tests.
#pragma once

#include "plat/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ft::payload_pack {

struct Input {
    std::string name;  // the entry name, a plain file name
    std::vector<std::uint8_t> bytes;
};

// `bytes` as one raw DEFLATE stream (no zlib or gzip wrapper) at the best compression.
Result<std::vector<std::uint8_t>> deflate_raw(std::span<const std::uint8_t> bytes);

// The container holding `inputs` in order. A name the reader would refuse, one longer than 65,535
// bytes or more than 4,294,967,295 inputs fail the build instead of shipping a broken payload.
Result<std::vector<std::uint8_t>> build_container(std::span<const Input> inputs);

}  // namespace ft::payload_pack
