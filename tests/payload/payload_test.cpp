/*
 * Tests the payload container reader and packer. Containers come either from
 * payload_pack::build_container or from craft, which writes the layout field by field so a test
 * can make any one field lie. The layout is the signature, a four-byte entry count, then for each
 * entry a two-byte name length, the name, an eight-byte size, an eight-byte stored length and the
 * stored stream, all little endian. error_of turns any read into one comparable string.
 * testing_alloc shows that inflating stays bounded when size fields lie.
 */
#include "payload_pack/pack.h"
#include "setup/payload.h"

#include <gtest/gtest.h>

#include "payload/alloc_watch.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ft {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Deterministic bytes that do not compress (xorshift).
Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    for (auto& b : out) {
        // The state is only ever shifted and xored, so a zero seed stays zero and gives all-zero
        // bytes; callers pass nonzero seeds, and each byte keeps only the state's low eight bits.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = static_cast<std::uint8_t>(seed);
    }
    return out;
}

// A compression failure is flagged by EXPECT_TRUE but still returns an empty stream, so the
// calling test keeps running and then fails on its own comparisons.
Bytes deflated(const Bytes& plain) {
    auto stored = payload_pack::deflate_raw(plain);
    EXPECT_TRUE(stored.ok());
    return stored.ok() ? *stored : Bytes{};
}

// Appends the low width bytes of value, least significant first, and drops the rest: put_le(out,
// 0x0102, 1) appends only 0x02. fields_cut uses this to write a seven-byte length.
void put_le(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One entry written field by field, so a test can make any field lie.
struct RawEntry {
    std::string name;
    std::uint64_t size;
    Bytes stored;
};

// The entry count is written from entries.size(), so a test that wants a false count edits byte 6
// afterwards.
Bytes craft(const std::vector<RawEntry>& entries) {
    Bytes out = bytes_of(payload::signature);
    put_le(out, entries.size(), 4);
    for (const auto& e : entries) {
        put_le(out, e.name.size(), 2);
        out.insert(out.end(), e.name.begin(), e.name.end());
        put_le(out, e.size, 8);
        put_le(out, e.stored.size(), 8);
        out.insert(out.end(), e.stored.begin(), e.stored.end());
    }
    return out;
}

// An entry whose size field is honest: the plain length together with a stream that inflates to
// exactly it.
RawEntry entry(std::string name, const Bytes& plain) { return {std::move(name), plain.size(), deflated(plain)}; }

// Success becomes text such as "(read 2 entries)", so a success and each failure compare as one
// string in a table of cases.
std::string error_of(const Bytes& container) {
    auto result = payload::read_entries(container);
    return result.ok() ? "(read " + std::to_string(result->size()) + " entries)" : result.error().text();
}

TEST(PayloadRead, GivesThePackedFilesInOrderByteForByte) {
    const Bytes zeros(1 << 20, 0);  // inflates to far more than twice its stored length
    const std::vector<payload_pack::Input> inputs = {
        {"FerntrackerDaemon.exe", noise(70'000, 7)},
        {"FerntrackerMessages.dll", zeros},
        {"THIRD-PARTY-NOTICES.txt", {}},
        {"Ünïcødé notes.txt", bytes_of("text in a UTF-8 name\r\n")},
        {"uninstall.exe", noise(3, 1)},
    };
    // Guards the point of the zeros entry: it must shrink by more than half, so the reader has to
    // produce more than twice the bytes it read.
    ASSERT_GT(zeros.size(), 2 * deflated(zeros).size());

    auto container = payload_pack::build_container(inputs);
    ASSERT_TRUE(container.ok()) << container.error().text();
    auto entries = payload::read_entries(*container);
    ASSERT_TRUE(entries.ok()) << entries.error().text();
    ASSERT_EQ(entries->size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ((*entries)[i].name, inputs[i].name);
        EXPECT_EQ((*entries)[i].bytes, inputs[i].bytes) << inputs[i].name;
        EXPECT_EQ((*entries)[i].size(), inputs[i].bytes.size());
    }
}

TEST(PayloadRead, ContainerOfNoEntriesIsEmpty) {
    auto entries = payload::read_entries(craft({}));
    ASSERT_TRUE(entries.ok()) << entries.error().text();
    EXPECT_TRUE(entries->empty());
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The container the build packed with ft_payload_container and linked into this test program.
TEST(PayloadRead, BuiltInContainerHoldsTheBuildsFiles) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FerntrackerUI.exe", FT_PAYLOAD_FIXTURE "/ui.bin"},
        {"THIRD-PARTY-NOTICES.txt", FT_PAYLOAD_FIXTURE "/empty.txt"},
        {"uninstall.exe", FT_PAYLOAD_TEST_SOURCE},
    };
    for (int call = 0; call < 2; ++call) {  // every call reads everything again
        // With no argument the reader takes the container linked into this program; each entry is
        // compared with the file on disk it was packed from.
        auto entries = payload::read_entries();
        ASSERT_TRUE(entries.ok()) << entries.error().text();
        ASSERT_EQ(entries->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ((*entries)[i].name, expected[i].first);
            EXPECT_EQ((*entries)[i].bytes, read_file(expected[i].second)) << expected[i].first;
        }
    }
}

TEST(PayloadRead, ShortOrForeignContainersAreRefused) {
    Bytes whole = craft({entry("a.txt", bytes_of("alpha")), entry("b.txt", noise(500, 3))});
    Bytes last_byte_missing(whole.begin(), whole.end() - 1);
    Bytes header_only_nine(whole.begin(), whole.begin() + 9);
    Bytes count_too_high = craft({entry("a.txt", bytes_of("alpha"))});
    // Byte 6 is the low byte of the entry count, right after the signature; with 2 there the
    // reader looks for a second entry that is not there.
    count_too_high[6] = 2;
    Bytes name_past_end = craft({});
    // An empty container now claiming one entry whose name length says 10, while only two name
    // bytes follow.
    name_past_end[6] = 1;
    put_le(name_past_end, 10, 2);
    name_past_end.insert(name_past_end.end(), {'a', 'b'});
    // One entry with a one-byte name and a full size field, then a stored length written in seven
    // bytes, so the fields end one byte early.
    Bytes fields_cut = craft({});
    fields_cut[6] = 1;
    put_le(fields_cut, 1, 2);
    fields_cut.push_back('a');
    put_le(fields_cut, 5, 8);
    put_le(fields_cut, 1, 7);  // the stored length lacks one byte
    Bytes wrong_signature = whole;
    // Index 4 is the signature byte the cases call its version, and index 5 the zero byte that
    // follows it.
    wrong_signature[4] = '2';
    Bytes no_zero_byte = whole;
    no_zero_byte[5] = ' ';

    const struct {
        const char* what;
        Bytes container;
        std::string error;
    } cases[] = {
        {"empty", {}, "payload cut short"},
        {"nine header bytes", header_only_nine, "payload cut short"},
        {"last entry one byte short", last_byte_missing, "payload cut short"},
        {"count above the entries", count_too_high, "payload cut short"},
        {"name past the end", name_past_end, "payload cut short"},
        {"size fields cut", fields_cut, "payload cut short"},
        {"FTPK2", wrong_signature, "bad payload signature"},
        {"no zero after FTPK1", no_zero_byte, "bad payload signature"},
    };
    // The unaltered container must read, so each failure below comes from its single change.
    ASSERT_EQ(error_of(whole), "(read 2 entries)");
    for (const auto& c : cases) EXPECT_EQ(error_of(c.container), c.error) << c.what;
}

TEST(PayloadRead, NamesThatWouldLeaveOrMisuseTheFolderAreRefused) {
    // Each must fail both through the reader, with the name in the message, and through check_name
    // directly. Any name holding "..", a separator, a colon, only dots and spaces, or a device
    // name in any case, with an extension or a trailing space, is refused.
    const char* bad[] = {
        "a/b",
        "a\\b",
        "x..y",
        "..",
        "",
        ".",
        " ",
        ". .",
        "C:x",
        "a:b",
        "file.txt:stream",
        "CON",
        "con.txt",
        "Nul",
        "AUX .dll",
        "prn",
        "COM1",
        "lpt9.dll",
        "com0",
        "COM\xC2\xB9",
        "LPT\xC2\xB3.x",
    };
    for (const std::string name : bad) {
        EXPECT_EQ(error_of(craft({entry(name, bytes_of("x"))})), "bad name in payload: " + name) << name;
        EXPECT_FALSE(payload::check_name(name).ok()) << name;
    }
    // A device name counts only as the whole stem, so CONSOLE, COM10 and nul-sink pass, as do a
    // leading dot and an inner space.
    const char* good[] = {"FerntrackerUI.exe", "CONSOLE.exe", "COM10", "nul-sink.dll", "a.b.c", ".hidden", "x.y z"};
    for (const std::string name : good) EXPECT_TRUE(payload::check_name(name).ok()) << name;
}

TEST(PayloadRead, NameThatIsNotUtf8IsRefused) {
    // Each name holds bytes that are not well-formed UTF-8. Only the message prefix is compared,
    // so the reader may add detail after it.
    for (std::string name : {std::string("bad\xFF.exe"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                             std::string("cut\xE2\x82")}) {
        auto error = error_of(craft({entry(name, bytes_of("x"))}));
        EXPECT_TRUE(error.starts_with("payload name is not valid UTF-8")) << error;
    }
}

TEST(PayloadRead, DecompressionFaultsNameTheEntry) {
    const Bytes plain = noise(4096, 11);
    const Bytes stored = deflated(plain);
    const Bytes zeros(1 << 20, 0);
    const struct {
        const char* what;
        RawEntry entry;
        std::string error;
    } cases[] = {
        {"size one more", {"app.exe", plain.size() + 1, stored}, "payload app.exe: size mismatch"},
        {"size one less", {"app.exe", plain.size() - 1, stored}, "payload app.exe: size mismatch"},
        {"size far beyond the data", {"app.exe", std::uint64_t{1} << 62, stored}, "payload app.exe: size mismatch"},
        // A 1 MiB stream claiming 10 bytes stops at the eleventh, whatever follows.
        {"grows past its size field", {"bomb.dll", 10, deflated(zeros)}, "payload bomb.dll: size mismatch"},
        {"reserved block type", {"app.exe", 5, {0xFF, 0xFF, 0xFF}}, "payload app.exe: invalid block type"},
        {"stream cut",
         {"app.exe", plain.size(), Bytes(stored.begin(), stored.begin() + stored.size() / 2)},
         "payload app.exe: compressed data ends too early"},
        {"no stored data", {"app.exe", 0, {}}, "payload app.exe: compressed data ends too early"},
    };
    // Each case keeps the container well formed and breaks only its entry's size field or stream,
    // so the fault arises while inflating and the message carries the entry's name.
    for (const auto& c : cases) EXPECT_EQ(error_of(craft({c.entry})), c.error) << c.what;
}

TEST(PayloadRead, InflatingStopsOnceTheSizeFieldIsPassed) {
    const Bytes bomb = deflated(Bytes(8 << 20, 0));  // about 8 KiB that inflate to 8 MiB
    const Bytes container = craft({{"bomb.dll", 100, bomb}});
    std::string error;
    // Only the read runs inside the watch, so building the container is not counted.
    const std::size_t largest = testing_alloc::largest_allocation_during([&] { error = error_of(container); });
    EXPECT_EQ(error, "payload bomb.dll: size mismatch");
    // The output buffer never grows past size + 1; zlib's own state and window stay below 64 KiB.
    EXPECT_LE(largest, 101u + 64 * 1024);
}

TEST(PayloadRead, ASizeFieldThatLiesAboutAShortStreamGetsNoLargerBuffer) {
    const Bytes stream = deflated(bytes_of("a short file"));
    // A size field of 2^40 must not become the buffer's size; the buffer is bounded by what the
    // stream can produce.
    const Bytes container = craft({{"liar.dll", std::uint64_t{1} << 40, stream}});
    std::string error;
    const std::size_t largest = testing_alloc::largest_allocation_during([&] { error = error_of(container); });
    EXPECT_EQ(error, "payload liar.dll: size mismatch");
    // No DEFLATE stream inflates to more than 1032 times its length.
    EXPECT_LE(largest, 1032 * stream.size() + 64 * 1024);
}

// The second entry inflates to three bytes against a size field of 4, and the result holds only
// the error, not the first entry read before it.
TEST(PayloadRead, AFailureDropsTheEntriesBeforeIt) {
    auto result = payload::read_entries(
        craft({entry("first.exe", bytes_of("one")), {"second.exe", 4, deflated(bytes_of("two"))}}));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "payload second.exe: size mismatch");
}

TEST(PayloadRead, NamesComeByTheSameRulesWithoutDecompressing) {
    const Bytes container = craft({entry("a.txt", bytes_of("alpha")), entry("b.dll", noise(300, 5))});
    auto names = payload::read_names(container);
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(*names, (std::vector<std::string>{"a.txt", "b.dll"}));

    // The container's own faults and bad names are refused as the full reader refuses them; a
    // damaged stream is not looked at.
    Bytes cut = container;
    // Dropping one byte shortens only the last stream, yet read_names still notices, since it
    // checks each stored length against the bytes left.
    cut.pop_back();
    EXPECT_EQ(payload::read_names(cut).error().text(), "payload cut short");
    EXPECT_EQ(payload::read_names(craft({entry("..", bytes_of("x"))})).error().text(), "bad name in payload: ..");
    auto damaged = payload::read_names(craft({{"app.exe", 5, {0xFF, 0xFF, 0xFF}}}));
    ASSERT_TRUE(damaged.ok());
    EXPECT_EQ(*damaged, std::vector<std::string>{"app.exe"});
}

TEST(PayloadPack, RefusesWhatTheReaderWouldRefuse) {
    // The packer checks names by the reader's rule and gives the reader's message, so it cannot
    // build a container the reader refuses.
    const std::vector<payload_pack::Input> bad_name = {{"ok.exe", {}}, {"sub/evil.exe", {}}};
    auto result = payload_pack::build_container(bad_name);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "bad name in payload: sub/evil.exe");

    // A name of 65,536 bytes cannot fit the two-byte name length, whose largest value is 65,535.
    const std::vector<payload_pack::Input> long_name = {{std::string(65'536, 'a'), {}}};
    EXPECT_FALSE(payload_pack::build_container(long_name).ok());
}

}  // namespace
}  // namespace ft
