/*
 * Builds the setup payload container in input order: the signature, a 4-byte entry count, then for
 * each entry a 2-byte name length, the name, the 8-byte original size, the 8-byte compressed size
 * and the raw-deflate bytes. All integers are little-endian. build_container checks each name with
 * payload::check_name and compresses it with deflate_raw.
 */
#include "payload_pack/pack.h"

#include "setup/payload.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace ft::payload_pack {
namespace {

// Writes the low width bytes least significant first, so 0x0102 at width 2 gives 02 01; higher
// bytes are dropped.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Result<std::vector<std::uint8_t>> deflate_raw(std::span<const std::uint8_t> bytes) {
    z_stream zs{};
    // windowBits -15 selects raw deflate with no zlib header or checksum.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return Error::msg("deflateInit2 failed");
    // Runs deflateEnd on every return after a successful init.
    struct End {
        z_stream* zs;
        ~End() { deflateEnd(zs); }
    } end{&zs};

    // avail_in and avail_out are uInt, so inputs and outputs are fed in pieces no larger than
    // this.
    constexpr std::size_t chunk = std::numeric_limits<uInt>::max();
    // Sized for the first piece plus slack; the loop doubles the buffer whenever a call fills it.
    std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(std::min(bytes.size(), chunk))) + 64);
    std::size_t consumed = 0, produced = 0;
    for (;;) {
        if (produced == out.size()) out.resize(out.size() * 2);
        const std::size_t in_now = std::min(bytes.size() - consumed, chunk);
        zs.next_in = const_cast<Bytef*>(bytes.data() + consumed);
        zs.avail_in = static_cast<uInt>(in_now);
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(std::min(out.size() - produced, chunk));
        const uInt in_before = zs.avail_in, out_before = zs.avail_out;
        // Z_FINISH is requested only with the final piece; empty input is final at once and still
        // yields a complete stream.
        const bool last = consumed + in_now == bytes.size();
        const int rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
        consumed += in_before - zs.avail_in;
        produced += out_before - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR means no progress was possible, so the loop goes round again instead of
        // failing.
        if (rc != Z_OK && rc != Z_BUF_ERROR) return Error::msg("deflate failed");
    }
    out.resize(produced);
    return out;
}

Result<std::vector<std::uint8_t>> build_container(std::span<const Input> inputs) {
    // The entry count must fit its 4-byte field.
    if (inputs.size() > std::numeric_limits<std::uint32_t>::max()) return Error::msg("too many payload files");
    std::vector<std::uint8_t> out(payload::signature.begin(), payload::signature.end());
    put_le(out, inputs.size(), 4);
    for (const Input& input : inputs) {
        TRY_STATUS(payload::check_name(input.name));
        // The name length must fit its 2-byte field.
        if (input.name.size() > std::numeric_limits<std::uint16_t>::max())
            return Error::msg("payload name too long: " + input.name);
        auto stored = TRY(deflate_raw(input.bytes).context("compressing " + input.name));
        put_le(out, input.name.size(), 2);
        out.insert(out.end(), input.name.begin(), input.name.end());
        put_le(out, input.bytes.size(), 8);
        put_le(out, stored.size(), 8);
        out.insert(out.end(), stored.begin(), stored.end());
    }
    return out;
}

}  // namespace ft::payload_pack
