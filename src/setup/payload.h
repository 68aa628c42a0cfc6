// The product's program files travel inside the setup program as one payload container in its
// read-only data: "FTPK1", a zero byte and a little-endian u32 entry count, then per entry a u16
// name length, the UTF-8 name, the u64 size after decompression, the u64 stored length and the
// file as one raw DEFLATE stream. There is no checksum; the reader checks everything it can.
#pragma once

#include "plat/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft {

// One file taken from the payload container: its name and its decompressed bytes, whose length
// always equals the entry's size field.
struct PayloadEntry {
    std::string name;
    std::vector<std::uint8_t> bytes;

    std::uint64_t size() const { return bytes.size(); }
};

}  // namespace ft

namespace ft::payload {

// The six header bytes, "FTPK1" and a zero byte, followed by the u32 entry count.
inline constexpr std::string_view signature{"FTPK1\0", 6};
inline constexpr std::size_t header_length = 10;
// The container of this build holds the product's seven files; room for them is reserved.
inline constexpr std::size_t expected_entries = 7;

// Reads the container built into this program: the bytes linked in as the read-only symbol
// `ft_payload_data` with their length in `ft_payload_data_size` (the build embeds the container
// with ft_embed under that symbol). Each call decompresses everything again and owns its result.
Result<std::vector<PayloadEntry>> read_entries();

// Reads the given container by the same rules: the entries in container order, or the first
// failure ("payload cut short", "bad payload signature", a name that is not UTF-8,
// "bad name in payload: {}", "payload {}: {}" for a DEFLATE fault, "payload {}: size mismatch").
Result<std::vector<PayloadEntry>> read_entries(std::span<const std::uint8_t> container);

// The entries' names alone, in container order, read by the same rules but without
// decompressing: for a caller that needs to know which files the install brings, not their bytes.
Result<std::vector<std::string>> read_names();
Result<std::vector<std::string>> read_names(std::span<const std::uint8_t> container);

// True when the container built into this program reads as holding no file at all: the program
// was built without the product's files ("uninstall.exe"), so it has nothing to install. A
// container that cannot be read is not empty: installing from it fails and says why.
bool carries_nothing();

// Whether `name` may name a file that the install writes into its folder: refused with
// "bad name in payload: {}" when it is empty (also once Windows has dropped its trailing dots and
// blanks), holds "/", "\", ":" or "..", or is a reserved device name (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, with any extension). The build tool applies the same rule, so a bad name never ships.
Status check_name(std::string_view name);

}  // namespace ft::payload
