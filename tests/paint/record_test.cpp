// The paint record: hash constants and layout of an operation, occurrences, and the damage
// between two frames.
#include <gtest/gtest.h>

#include <cstring>

#include "paint/fixture.h"
#include "paint/golden_scene.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// Rebuilds the record's hashes by hand to pin their byte layout, then checks how PaintRecord turns
// painter calls into RecordEntry values and how damage compares two frames. Recording opens a
// record over an 800 by 600 surface for its lifetime. open_node and close_node group operations
// under a key; with no node open, each operation gets a root entry of its own. Rounding y to
// 32nds, measuring moving content from scroll_origin and seeding nodes from the clips and groups
// around them decide when two frames count as equal.
constexpr std::uint64_t K = 0x9ffaac085635bc91ull;
// P is the 64-bit FNV prime; K is the multiplier the record uses when folding a seed or an
// operation tag.
constexpr std::uint64_t P = 0x100000001b3ull;

// FNV-1a written out here, independently of the record's own helpers.
std::uint64_t fnv(std::uint64_t h, const void* p, std::size_t n) {
    // Works byte by byte, XOR then multiply, wrapping modulo 2^64.
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const std::uint8_t*>(p)[i]) * P;
    return h;
}
template <class T>
std::uint64_t fnv(std::uint64_t h, T v) {
    // Hashes the raw bytes of v, so a float goes in as its bit pattern and an int32 as its four
    // bytes in memory order; only plain scalars without padding are passed.
    return fnv(h, &v, sizeof v);
}

const DeviceRect kSurface{0, 0, 800, 600};

struct Recording : TracePainter {
    // Recording starts at construction, so p.record exists before rec() dereferences it.
    Recording() { PaintRecord::begin(p, kSurface, 0); }
    PaintRecord& rec() { return *p.record; }
    std::vector<RecordEntry> finish() { return PaintRecord::finish(p); }
};

TEST(Record, SeedAndFillSolidFollowTheHashLayout) {
    Recording r;
    r.rec().open_node(5, {10, 10, 50, 50});
    r.p.fill_solid({1.5f, 10.25f, 20, 8}, Color::hex(0x112233, 0.5f));
    const auto entries = r.finish();
    ASSERT_EQ(entries.size(), 1u);

    // Starts from the FNV offset basis. Four zero words are folded in, then frame 0 with K, and
    // the operation starts from (seed ^ tag)·K. x, width and height go in as raw floats and y as
    // an int32 in 32nds. The colour goes in as bytes r, g, b, 0, then its alpha as a float.
    std::uint64_t seed = 0xcbf29ce484222325ull;
    for (int i = 0; i < 4; ++i) seed = fnv(seed, std::uint64_t{0});  // the four frame words
    seed = (seed ^ 0) * K;
    std::uint64_t h = (seed ^ 1) * K;  // tag 1: fill_solid
    h = fnv(h, 1.5f);
    h = fnv(h, std::int32_t{328});  // y′ = round(10.25 × 32)
    h = fnv(h, 20.0f);
    h = fnv(h, 8.0f);
    const std::uint8_t rgb0[4] = {0x11, 0x22, 0x33, 0};
    // Alpha is hashed as the float 0.5 itself, not as a byte.
    h = fnv(fnv(h, rgb0, 4), 0.5f);
    EXPECT_EQ(entries[0].hash, h);
    EXPECT_EQ(entries[0].key, 5);
    EXPECT_EQ(entries[0].bounds, (DeviceRect{10, 10, 50, 50}));
}

TEST(Record, PopClipEqualsTheShortFormOfTagTimesPrimeToTheEighth) {
    Recording r;
    r.rec().open_node(1, kSurface);
    r.p.fill_solid({0, 0, 1, 1}, Color::hex(0xFF0000));
    // The node's only entry so far holds the single fill.
    const std::uint64_t before = r.rec().entries[0].hash;
    r.p.pop_clip();
    EXPECT_EQ(r.rec().entries[0].hash, (before ^ 0x17) * 0xf54383a05ace38b1ull);
    // pop_clip counts as an operation of the open entry even though it draws nothing.
    EXPECT_EQ(r.rec().op_counts[0], 2u);
}

// Paints one small scene into a fresh record and returns its entries.
std::vector<RecordEntry> scene(float y, Color c, float x = 10) {
    Recording r;
    r.rec().open_node(0, {0, 0, 100, 100});
    r.p.fill_rect({x, y, 40, 20}, 4, Paint::solid(c));
    r.p.push_clip({0, 0, 50, 50});
    r.p.stroke_rect({x, y, 40, 20}, 4, 1, Paint::linear_angle(90, {{c, 0}, {Color::hex(0), 1}}));
    r.p.pop_clip();
    r.rec().close_node();
    return r.finish();
}

TEST(Record, SameCallsSameRecordAndYIsQuantisedTo32nds) {
    const Color red = Color::hex(0xFF0000);
    // Two runs of the same calls give equal entries, so the hash depends only on the calls.
    EXPECT_EQ(scene(10, red), scene(10, red));
    EXPECT_NE(scene(10, red)[0].hash, scene(10, Color::hex(0xFF0001))[0].hash);
    EXPECT_NE(scene(10, red)[0].hash, scene(10, Color::hex(0xFF0000, 0.99f))[0].hash);
    // 10.01·32 = 320.32 rounds to 320, while 10.02·32 = 320.64 rounds to 321.
    EXPECT_EQ(scene(10.0f, red)[0].hash, scene(10.01f, red)[0].hash);  // both 320/32
    EXPECT_NE(scene(10.0f, red)[0].hash, scene(10.02f, red)[0].hash);  // 321/32
    EXPECT_NE(scene(10, red, 10.0f)[0].hash, scene(10, red, 10.01f)[0].hash);  // x is hashed raw
}

TEST(Record, MovingContentIsHashedAgainstTheScrollOrigin) {
    auto moving = [](float scroll_origin, float y) {
        Recording r;
        r.rec().scroll_origin = scroll_origin;
        r.rec().moving_depth = 1;
        r.rec().open_node(3, {0, 0, 10, 10});
        r.p.fill_solid({0, y, 10, 10}, Color::hex(0xFFFFFF));
        auto e = r.finish();
        return e[0];
    };
    // Both cases give the same distance from the origin: 150 − (−100) = 120 − (−130) = 250.
    EXPECT_EQ(moving(-100, 150).hash, moving(-130, 120).hash);
    EXPECT_NE(moving(-100, 150).hash, moving(-100, 120).hash);
    // moving_depth 1 marks the operation as moving, and the entry carries that 1.
    EXPECT_EQ(moving(0, 0).moving, 1);
}

TEST(Record, ParentAroundChildrenAndLoneOperations) {
    Recording r;
    r.rec().open_node(0, kSurface);
    r.p.fill_solid({0, 0, 10, 10}, Color::hex(1));
    for (std::int32_t child : {1, 2}) {
        r.rec().open_node(child, kSurface);
        r.p.fill_solid({0, 0, 5, 5}, Color::hex(2));
        r.rec().close_node();
        if (child == 1) r.p.fill_solid({0, 0, 10, 10}, Color::hex(3));
    }
    r.rec().close_node();
    // Two operations with no node open get root entries of their own.
    r.p.fill_solid({0, 0, 1, 1}, Color::hex(4));
    r.p.line_segment(0, 0, 1, 1, Color::hex(4));
    const auto entries = r.finish();
    std::vector<std::pair<std::int32_t, std::uint32_t>> order;
    // Occurrence counts the entries a key gets: the parent's second entry holds the fill made
    // between its two children, and root entries share key −2 with occurrences 0 and 1.
    for (const RecordEntry& e : entries) order.emplace_back(e.key, e.occurrence);
    // The parent's third entry (after its last child) received nothing and is dropped.
    EXPECT_EQ(order,
              (std::vector<std::pair<std::int32_t, std::uint32_t>>{{0, 0}, {1, 0}, {0, 1}, {2, 0}, {-2, 0}, {-2, 1}}));
    // A root entry is bounded by the whole surface.
    EXPECT_EQ(entries[4].bounds, kSurface);
}

TEST(Record, ClipsAndGroupsChangeTheSeedOfNodesInside) {
    auto node_hash = [](int context) {
        Recording r;
        if (context == 1) r.p.push_clip({0, 0, 10, 10});
        if (context == 2) r.p.begin_effect({0, 0, 10, 10});
        if (context == 3) r.p.push_layer({MaskKind::Rectangle, {0, 0, 10, 10}, 4}, 0.5f);
        r.rec().open_node(7, kSurface);
        r.p.fill_rect({1, 1, 5, 5}, 0, Paint::solid(Color::hex(0xABCDEF)));
        r.rec().close_node();
        auto entries = r.finish();
        return entries.back().hash;
    };
    // The same node painted under a clip, an effect group or a layer hashes differently from the
    // plain one, so damage sees a change of context even when the node's own calls match.
    const std::uint64_t plain = node_hash(0);
    EXPECT_NE(plain, node_hash(1));
    EXPECT_NE(plain, node_hash(2));
    EXPECT_NE(plain, node_hash(3));
}

TEST(Record, SolidAndOneStopGradientOfTheSameColourDiffer) {
    const Color c = Color::hex(0x336699);
    std::uint64_t a = 0, b = 0;
    Paint::solid(c).hash_into(a);
    Paint::linear_angle(0, {{c, 0}}).hash_into(b);
    // Solid and gradient paints fold in differently even when the colour is the same.
    EXPECT_NE(a, b);
}

TEST(Record, DamageBetweenTwoRecords) {
    const DeviceRect surface{0, 0, 200, 100};
    auto e = [](std::int32_t key, std::uint32_t occ, std::uint64_t hash, DeviceRect b) {
        return RecordEntry{key, occ, hash, b, 0};
    };
    const DeviceRect a{0, 0, 10, 10}, b{20, 0, 30, 10}, c{40, 0, 50, 10}, moved{0, 5, 10, 15};
    const std::vector<RecordEntry> prev = {e(0, 0, 1, a), e(1, 0, 2, b), e(2, 0, 3, c)};
    struct Case {
        const char* what;
        std::vector<RecordEntry> next;
        std::vector<DeviceRect> damage;
    } cases[] = {
        {"unchanged", prev, {}},
        {"changed hash", {e(0, 0, 1, a), e(1, 0, 9, b), e(2, 0, 3, c)}, {b, b}},
        {"moved", {e(0, 0, 1, moved), e(1, 0, 2, b), e(2, 0, 3, c)}, {a, moved}},
        {"appeared", {e(0, 0, 1, a), e(1, 0, 2, b), e(2, 0, 3, c), e(3, 0, 4, moved)}, {moved}},
        {"vanished", {e(0, 0, 1, a), e(2, 0, 3, c)}, {b}},
        {"order changed", {e(1, 0, 2, b), e(0, 0, 1, a), e(2, 0, 3, c)}, {surface}},
    };
    // A changed entry gives its old and its new bounds, an entry that appeared gives its new
    // bounds, and one that vanished gives its old bounds. A change in order gives the whole
    // surface.
    for (const Case& k : cases) EXPECT_EQ(PaintRecord::damage(prev, k.next, surface), k.damage) << k.what;
}

TEST(Record, TheSceneRecordedTwiceShowsNoDamageUntilSomethingChanges) {
    auto record_scene = [](const Palette& palette, float glow_opacity_frame) {
        Recording r;
        r.rec().open_node(0, {0, 0, 140, 200});
        testing::paint_scene(r.p, palette, 280, 200);
        r.rec().close_node();
        r.rec().open_node(1, {140, 100, 280, 200});
        const std::vector<ColorStop> stops = {{Color::hex(0xFFFFFF), 0}, {Color::hex(0, 0), 1}};
        r.p.radial({200, 120, 40, 40}, stops, 0, glow_opacity_frame);
        r.rec().close_node();
        return r.finish();
    };
    const DeviceRect surface{0, 0, 280, 200};
    const auto first = record_scene(palette::dark(), 1.0f);
    EXPECT_TRUE(PaintRecord::damage(first, record_scene(palette::dark(), 1.0f), surface).empty());
    // Changing only the glow opacity damages only node 1's bounds, old and new. The palette change
    // damages only node 0, whose scene reads the palette.
    EXPECT_EQ(PaintRecord::damage(first, record_scene(palette::dark(), 0.5f), surface),
              (std::vector<DeviceRect>{{140, 100, 280, 200}, {140, 100, 280, 200}}));
    EXPECT_EQ(PaintRecord::damage(first, record_scene(palette::light(), 1.0f), surface),
              (std::vector<DeviceRect>{{0, 0, 140, 200}, {0, 0, 140, 200}}));
}

}  // namespace
}  // namespace ft::ds
