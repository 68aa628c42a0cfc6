// The stored Manrope font unpacked from its WOFF2 into plain TrueType bytes, for the raw libraries
// the benchmarks compare against.
#pragma once

#include <woff2/decode.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ft::bench {

inline std::vector<std::uint8_t> manrope_ttf() {
    std::ifstream in(std::string(FT_FONT_DIR) + "/Manrope-latin.woff2", std::ios::binary);
    const std::string woff2((std::istreambuf_iterator<char>(in)), {});
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(woff2.data());
    std::vector<std::uint8_t> ttf(woff2::ComputeWOFF2FinalSize(bytes, woff2.size()));
    woff2::WOFF2MemoryOut out(ttf.data(), ttf.size());
    if (!woff2::ConvertWOFF2ToTTF(bytes, woff2.size(), &out)) std::abort();
    ttf.resize(out.Size());
    return ttf;
}

}  // namespace ft::bench
