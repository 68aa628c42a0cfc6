// SipHash-1-3 over bytes written in pieces: the keys of the kit's caches (random keys for hash
// maps, zero keys where a digest must be the same in every run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ft::ds {

// State is four 64-bit words seeded from the key; bytes gather in tail_ until eight are present,
// and each full word is compressed with one round.
class SipHasher {
public:
    // Each state word is a key half XORed with a fixed constant, so two hashers with the same k0
    // and k1 give the same digest for the same bytes.
    SipHasher(std::uint64_t k0, std::uint64_t k1)
        : v0_(k0 ^ 0x736f6d6570736575ull),
          v1_(k1 ^ 0x646f72616e646f6dull),
          v2_(k0 ^ 0x6c7967656e657261ull),
          v3_(k1 ^ 0x7465646279746573ull) {}

    // Bytes are packed low byte first, so splitting the input across calls, e.g. 3 bytes then 5,
    // gives the same digest as one 8-byte write.
    void write(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        total_ += n;
        while (n > 0) {
            tail_ |= static_cast<std::uint64_t>(*p++) << (8 * tail_len_);
            --n;
            if (++tail_len_ == 8) {
                block(tail_);
                tail_ = 0;
                tail_len_ = 0;
            }
        }
    }
    void write_u8(std::uint8_t v) { write(&v, 1); }
    void write_u16(std::uint16_t v) { write(&v, 2); }

    // finish changes the state, so a second call on the same hasher returns a different value.
    std::uint64_t finish() {
        // The last block puts the low byte of the total length on top of the up to seven leftover
        // bytes; e.g. 11 bytes written give 11 << 56 | the three tail bytes.
        const std::uint64_t b = (static_cast<std::uint64_t>(total_ & 0xFF) << 56) | tail_;
        block(b);
        v2_ ^= 0xFF;
        for (int i = 0; i < 3; ++i) round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    void round() {
        v0_ += v1_;
        v1_ = rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = rotl(v0_, 32);
        v2_ += v3_;
        v3_ = rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = rotl(v2_, 32);
    }
    void block(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    std::size_t tail_len_ = 0;
    std::size_t total_ = 0;
};

// The little-endian bytes of plain values.
template <class T>
void sip_write(SipHasher& h, const T& v) {
    h.write(&v, sizeof v);
}

}  // namespace ft::ds
