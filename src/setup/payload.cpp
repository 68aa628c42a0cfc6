#include "setup/payload.h"

#include "plat/text.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace ft::payload {
namespace {

// Reads little-endian fields from the front of the unread part of the container; every read is
// preceded by a length check, so `rest` never underflows.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    std::size_t remaining() const { return rest_.size(); }

    std::span<const std::uint8_t> take(std::size_t n) {
        auto front = rest_.first(n);
        rest_ = rest_.subspan(n);
        return front;
    }

    std::uint64_t take_le(std::size_t width) {
        std::uint64_t value = 0;
        auto bytes = take(width);
        for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
        return value;
    }

private:
    std::span<const std::uint8_t> rest_;
};

Error cut_short() { return Error::msg("payload cut short"); }

Error bad_name(std::string_view name) { return Error::msg("bad name in payload: " + std::string(name)); }

// The index of the first byte that does not begin a well-formed UTF-8 sequence (by the codec: no
// over-long forms, surrogates or values past U+10FFFF), or npos when the whole text is UTF-8.
std::size_t first_invalid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const text::Utf8Step step = text::decode_utf8(s, i);
        if (!step.valid) return i;
        i += step.length;
    }
    return std::string_view::npos;
}

// Windows opens these names as devices in any folder, whatever extension follows them.
bool is_device_name(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    const std::string lower = text::ascii_lower(stem);
    if (std::find(plain.begin(), plain.end(), lower) != plain.end()) return true;
    if (lower.starts_with("com") || lower.starts_with("lpt")) {
        std::string_view digit = std::string_view(lower).substr(3);
        if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
        // Superscript one, two and three count as digits here too.
        return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
    }
    return false;
}

// Decompresses one entry's raw DEFLATE stream. The buffer never grows past size + 1 bytes:
// reaching that one extra byte already proves a size mismatch, so a stream that would inflate
// without end cannot exhaust memory. It starts at the most that the stored length can inflate to
// (DEFLATE expands at most 1032-fold), so an entry whose size is true is inflated into one buffer
// of its size, without the copies and fresh pages that growing it would cost; an entry whose size
// is a lie about a short stream never makes the buffer larger than its stream could fill.
Result<std::vector<std::uint8_t>> inflate_entry(std::string_view name, std::span<const std::uint8_t> stored,
                                                std::uint64_t size) {
    constexpr std::uint64_t max_buffer = std::numeric_limits<std::size_t>::max() / 2;
    constexpr std::uint64_t most_expansion = 1032;
    const std::uint64_t limit = std::min<std::uint64_t>(size, max_buffer) + 1;
    const std::uint64_t start = std::max<std::uint64_t>(
        std::min<std::uint64_t>(stored.size(), max_buffer / most_expansion) * most_expansion, 64);

    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return Error::msg("payload " + std::string(name) + ": out of memory");
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    constexpr std::size_t chunk = std::numeric_limits<uInt>::max();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min(start, limit)));
    std::size_t produced = 0;
    std::size_t consumed = 0;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= limit) return Error::msg("payload " + std::string(name) + ": size mismatch");
            out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(2 * std::uint64_t{out.size()}, limit)));
        }
        zs.next_in = const_cast<Bytef*>(stored.data() + consumed);
        zs.avail_in = static_cast<uInt>(std::min(stored.size() - consumed, chunk));
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(std::min(out.size() - produced, chunk));
        const uInt in_before = zs.avail_in, out_before = zs.avail_out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        consumed += in_before - zs.avail_in;
        produced += out_before - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR) {
            // No progress was possible: either the output is full (grow and go on) or the
            // stored bytes ended before the stream did.
            if (zs.avail_out == 0) continue;
            return Error::msg("payload " + std::string(name) + ": compressed data ends too early");
        }
        if (rc == Z_MEM_ERROR) return Error::msg("payload " + std::string(name) + ": out of memory");
        return Error::msg("payload " + std::string(name) + ": " +
                          (zs.msg != nullptr ? zs.msg : "invalid compressed data"));
    }
    out.resize(produced);
    if (produced != size) return Error::msg("payload " + std::string(name) + ": size mismatch");
    return out;
}

// Walks the entries in container order with every check of the reader; without `inflate` the
// DEFLATE streams are skipped and the entries come back with their names only.
Result<std::vector<PayloadEntry>> walk(std::span<const std::uint8_t> container, bool inflate);

}  // namespace

Status check_name(std::string_view name) {
    // Windows drops trailing dots and blanks from a file name, so "." or " " would name the folder.
    std::string_view effective = name;
    while (!effective.empty() && (effective.back() == '.' || effective.back() == ' ')) effective.remove_suffix(1);
    if (effective.empty()) return bad_name(name);
    // A colon makes a drive-relative path ("C:x") or an alternate data stream ("a:b").
    if (name.find_first_of("/\\:") != std::string_view::npos) return bad_name(name);
    if (name.find("..") != std::string_view::npos) return bad_name(name);
    if (is_device_name(name)) return bad_name(name);
    return success();
}

Result<std::vector<PayloadEntry>> read_entries(std::span<const std::uint8_t> container) {
    return walk(container, true);
}

Result<std::vector<std::string>> read_names(std::span<const std::uint8_t> container) {
    std::vector<std::string> names;
    for (auto& entry : TRY(walk(container, false))) names.push_back(std::move(entry.name));
    return names;
}

namespace {

Result<std::vector<PayloadEntry>> walk(std::span<const std::uint8_t> container, bool inflate) {
    if (container.size() < header_length) return cut_short();
    Cursor in(container);
    auto head = in.take(signature.size());
    if (std::memcmp(head.data(), signature.data(), signature.size()) != 0) return Error::msg("bad payload signature");
    const auto count = static_cast<std::uint32_t>(in.take_le(4));

    std::vector<PayloadEntry> entries;
    entries.reserve(expected_entries);
    // Every entry takes at least 19 bytes, so a forged count ends at "payload cut short" long
    // before it could make the loop or the list large.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (in.remaining() < 2) return cut_short();
        const auto name_length = static_cast<std::size_t>(in.take_le(2));
        if (in.remaining() < name_length) return cut_short();
        auto name_bytes = in.take(name_length);
        std::string name(name_bytes.begin(), name_bytes.end());
        if (auto bad = first_invalid_utf8(name); bad != std::string_view::npos)
            return Error::msg("payload name is not valid UTF-8 at byte " + std::to_string(bad));
        TRY_STATUS(check_name(name));

        if (in.remaining() < 16) return cut_short();
        const std::uint64_t size = in.take_le(8);
        const std::uint64_t stored_length = in.take_le(8);
        if (in.remaining() < stored_length) return cut_short();
        auto stored = in.take(static_cast<std::size_t>(stored_length));

        if (!inflate) {
            entries.push_back(PayloadEntry{std::move(name), {}});
            continue;
        }
        auto bytes = TRY(inflate_entry(name, stored, size));
        entries.push_back(PayloadEntry{std::move(name), std::move(bytes)});
    }
    return entries;
}

}  // namespace

}  // namespace ft::payload
