// Reading a container the size of the product's (26 MiB over seven files) against the plain
// decompressor run over the same stored bytes into buffers of the right size: the difference is
// what the reader's checks and its growing output buffer cost.
#include "payload_pack/pack.h"
#include "setup/payload.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ft;
using Bytes = std::vector<std::uint8_t>;

// Deterministic 64-bit generator: each call adds a fixed odd constant to the state and scrambles
// it with xor-shifts and multiplies, so a given seed always yields the same fixture bytes.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        s_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = s_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be above zero, since the modulo by zero is undefined.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t s_;
};

// Shared vocabulary for the UTF-16 string tables in executable_like and for the notices text.
constexpr std::array<std::string_view, 24> words = {"process", "file",    "created", "service",  "tracker", "history",
                                                    "folder",  "record",  "daemon",  "settings", "window",  "explorer",
                                                    "version", "install", "error",   "chain",    "path",    "license",
                                                    "notice",  "copy",    "event",   "source",   "value",   "shell"};

// Executable-like bytes: code made of a few hundred recurring instruction shapes with varying
// operands, UTF-16 string tables, zero padding and stretches of already compressed resources, in
// proportions that deflate to roughly 40-50 % as program files do.
Bytes executable_like(std::size_t n, std::uint64_t seed) {
    Rng rng(seed);
    // 400 instruction shapes, each 2 to 7 bytes long (2 + below(6)), fixed for the whole buffer so
    // they recur.
    std::vector<Bytes> shapes(400);
    for (auto& shape : shapes) {
        shape.resize(2 + rng.below(6));
        for (auto& b : shape) b = static_cast<std::uint8_t>(rng.next());
    }
    Bytes out;
    // A pass of the loop can run past n by at most one chunk (a code chunk adds at most 64 × 11
    // bytes), so the extra room avoids regrowing before the final trim.
    out.reserve(n + 4096);
    while (out.size() < n) {
        // Chunk kinds by weight out of 100: 62 code, 15 strings, 8 padding, 15 random bytes.
        const std::size_t kind = rng.below(100);
        if (kind < 62) {  // code
            for (int i = 0; i < 64; ++i) {
                // Half the picks come only from the first 40 shapes, so those repeat far more
                // often than the rest.
                const Bytes& shape = shapes[rng.below(rng.below(2) ? 40 : shapes.size())];
                out.insert(out.end(), shape.begin(), shape.end());
                // About one shape in three gets a 4-byte operand: two random bytes, then two
                // zeros.
                if (rng.below(3) == 0)
                    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(k < 2 ? rng.next() : 0));
            }
        } else if (kind < 77) {  // strings
            for (int i = 0; i < 16; ++i) {
                // Each ASCII character is followed by a zero byte, giving little-endian UTF-16.
                for (char c : words[rng.below(words.size())]) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
                out.insert(out.end(), {' ', 0});
            }
            out.insert(out.end(), {0, 0});
        } else if (kind < 85) {  // padding
            // Padding runs of 64 to 511 zero bytes.
            out.insert(out.end(), 64 + rng.below(448), 0);
        } else {  // compressed resources
            // 256 random bytes that deflate cannot shrink.
            for (int i = 0; i < 256; ++i) out.push_back(static_cast<std::uint8_t>(rng.next()));
        }
    }
    // Trims the last chunk's overshoot so the result is exactly n bytes.
    out.resize(n);
    return out;
}

// Plain ASCII words; about one separator in twelve is a newline, the rest spaces.
Bytes notices_text(std::size_t n, std::uint64_t seed) {
    Rng rng(seed);
    Bytes out;
    while (out.size() < n) {
        for (char c : words[rng.below(words.size())]) out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(rng.below(12) == 0 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

// Holds both sides' inputs: the packed container for BM_ReadEntries, and each file deflated on its
// own with its original size for BM_PlainInflate.
struct Fixture {
    std::vector<payload_pack::Input> inputs;
    Bytes container;
    std::vector<std::pair<Bytes, std::size_t>> stored;  // each entry's stored bytes and size
    std::size_t total = 0;

    Fixture() {
        constexpr std::size_t MiB = 1 << 20;
        inputs = {
            {"FerntrackerDaemon.exe", executable_like(6 * MiB, 1)},
            {"FerntrackerMessages.dll", executable_like(MiB, 2)},
            {"Ferntracker.exe", executable_like(2 * MiB, 3)},
            {"FerntrackerUI.exe", executable_like(12 * MiB, 4)},
            {"FerntrackerShell.dll", executable_like(3 * MiB / 2, 5)},
            {"THIRD-PARTY-NOTICES.txt", notices_text(MiB / 2, 6)},
            {"uninstall.exe", executable_like(3 * MiB, 7)},
        };
        auto packed = payload_pack::build_container(inputs);
        // Neither benchmark can run without the container.
        if (!packed.ok()) std::abort();
        container = std::move(*packed);
        for (const auto& input : inputs) {
            stored.emplace_back(*payload_pack::deflate_raw(input.bytes), input.bytes.size());
            total += input.bytes.size();
        }
    }
};

// Built on the first call, which each benchmark makes before its timed loop, so generating and
// compressing 26 MiB happens once and is never timed.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_ReadEntries(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto entries = payload::read_entries(f.container);
        if (!entries.ok()) state.SkipWithError(entries.error().text().c_str());
        benchmark::DoNotOptimize(entries);
    }
    // Counts uncompressed file bytes, not container bytes, so the throughput lines up with
    // BM_PlainInflate's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
    state.counters["container_MiB"] = static_cast<double>(f.container.size()) / (1 << 20);
    state.counters["files_MiB"] = static_cast<double>(f.total) / (1 << 20);
}

// The same stored bytes, each inflated once into a buffer already of its final size.
void BM_PlainInflate(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        for (const auto& [stored, size] : f.stored) {
            Bytes out(size);
            z_stream zs{};
            // Negative window bits make zlib read raw deflate data with no header or trailer.
            inflateInit2(&zs, -15);
            zs.next_in = const_cast<Bytef*>(stored.data());
            zs.avail_in = static_cast<uInt>(stored.size());
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            // The output buffer already has the exact final size, so a single Z_FINISH call is
            // expected to reach Z_STREAM_END.
            if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
            inflateEnd(&zs);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.total));
}

BENCHMARK(BM_ReadEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainInflate)->Unit(benchmark::kMillisecond);

}  // namespace
