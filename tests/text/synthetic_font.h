// Builders of small OpenType tables and fonts for kerning tests: a font whose printable ASCII
// characters map to glyphs 1..95 (glyph = code point − 31), every glyph 500 units wide in a
// 1,000-unit em, with a GPOS table of the test's making.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ft::testfont {

using Bytes = std::vector<std::uint8_t>;

// Serializes OpenType structures big-endian into byte vectors so kerning tests can build a font
// from scratch. Writer appends 16- and 32-bit fields and tags, and patches 16-bit offsets once the
// position of a later block is known. coverage and the two pair_pos builders make pair-adjustment
// subtables, and gpos wraps them in lookups, features and a single script. font packs fixed head,
// hhea, maxp, hmtx, cmap and name tables, plus the optional GPOS, into an sfnt. Callers build
// subtables first, then the GPOS, then the font, and every offset written is relative to the start
// of the block that holds it.
inline std::uint16_t glyph(char c) { return static_cast<std::uint16_t>(static_cast<unsigned char>(c) - 31); }

struct Writer {
    Bytes b;
    // Writes the low 16 bits of v, high byte first; higher bits are discarded, so an offset past
    // 65,535 would wrap.
    Writer& u16(std::uint32_t v) {
        b.push_back(std::uint8_t(v >> 8));
        b.push_back(std::uint8_t(v));
        return *this;
    }
    Writer& u32(std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
        return *this;
    }
    // Copies exactly four characters, so t must point to at least four; the terminating zero of a
    // four-letter literal is not written.
    Writer& tag(const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(t[i]));
        return *this;
    }
    Writer& bytes(const Bytes& o) {
        b.insert(b.end(), o.begin(), o.end());
        return *this;
    }
    std::size_t size() const { return b.size(); }
    // Overwrites two bytes already written, filling an offset placeholder after the block it
    // points to has been appended; at + 1 must be below size().
    void put16(std::size_t at, std::uint32_t v) {
        b[at] = std::uint8_t(v >> 8);
        b[at + 1] = std::uint8_t(v);
    }
};

// A coverage table of format 1 over sorted glyphs.
inline Bytes coverage(std::vector<std::uint16_t> glyphs) {
    // Glyph ids go out in the order given, and a glyph's coverage index is its position here, so
    // callers pass them sorted and in the same order as the records they index.
    Writer w;
    w.u16(1).u16(static_cast<std::uint32_t>(glyphs.size()));
    for (auto g : glyphs) w.u16(g);
    return w.b;
}

// PairPos format 1 with value format 1 = XAdvance and value format 2 = XAdvance: pairs
// (first, second, first adjustment, second adjustment), grouped by first glyph.
inline Bytes pair_pos_1(std::vector<std::tuple<std::uint16_t, std::uint16_t, std::int16_t, std::int16_t>> pairs) {
    // Distinct first glyphs, sorted: the PairSet offsets and the coverage at the end are both
    // written in this order, so PairSet i belongs to coverage index i.
    std::vector<std::uint16_t> firsts;
    for (auto& p : pairs)
        if (std::find(firsts.begin(), firsts.end(), std::get<0>(p)) == firsts.end()) firsts.push_back(std::get<0>(p));
    std::sort(firsts.begin(), firsts.end());
    Writer w;
    // Format, coverage offset, two value formats and the set count take 10 bytes, then one 2-byte
    // offset per first glyph; the PairSets start right after.
    std::size_t header = 10 + firsts.size() * 2;
    // The coverage offset is left 0 and patched once the coverage is appended; with both value
    // formats 4, a PairValueRecord is 6 bytes: second glyph, first adjustment, second adjustment.
    w.u16(1).u16(0).u16(4).u16(4).u16(static_cast<std::uint32_t>(firsts.size()));
    for (std::size_t i = 0; i < firsts.size(); ++i) w.u16(0);
    std::vector<Bytes> sets;
    std::size_t at = header;
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        Writer s;
        std::vector<std::tuple<std::uint16_t, std::int16_t, std::int16_t>> rec;
        for (auto& p : pairs)
            if (std::get<0>(p) == firsts[i]) rec.emplace_back(std::get<1>(p), std::get<2>(p), std::get<3>(p));
        // Sorting the tuples orders the records by second glyph; if the same (first, second) pair
        // is given twice, both records are kept.
        std::sort(rec.begin(), rec.end());
        s.u16(static_cast<std::uint32_t>(rec.size()));
        // Negative adjustments are stored as two's complement, e.g. −50 becomes 0xFFCE.
        for (auto& [g, a, b] : rec) s.u16(g).u16(std::uint16_t(a)).u16(std::uint16_t(b));
        // Example: two first glyphs give a 14-byte header; if the first has one pair, its set is 2
        // + 6 = 8 bytes, so the offsets are 14 and 22.
        w.put16(10 + i * 2, static_cast<std::uint32_t>(at));
        at += s.size();
        sets.push_back(s.b);
    }
    for (auto& s : sets) w.bytes(s);
    // The coverage goes after all PairSets, and its offset is the length written so far.
    w.put16(2, static_cast<std::uint32_t>(w.size()));
    w.bytes(coverage(firsts));
    return w.b;
}

// PairPos format 2 with value format 1 = XAdvance only: coverage of first glyphs, class
// definitions (format 1 arrays) and the class1 × class2 matrix of first adjustments.
inline Bytes pair_pos_2(std::vector<std::uint16_t> covered, std::vector<std::pair<std::uint16_t, std::uint16_t>> class1,
                        std::vector<std::pair<std::uint16_t, std::uint16_t>> class2, std::uint16_t class1_count,
                        std::uint16_t class2_count, std::vector<std::int16_t> matrix) {
    // ClassDef format 1: start glyph, glyph count and one class per glyph from the lowest to the
    // highest listed glyph. Unlisted glyphs in between get class 0, and a glyph listed twice keeps
    // the larger class, because the pairs sort by class second. Example: {(5, 1), (7, 2)} gives
    // start 5, count 3 and classes 1, 0, 2. An empty list gives start 1, count 0.
    auto class_def = [](std::vector<std::pair<std::uint16_t, std::uint16_t>> classes) {
        Writer w;
        if (classes.empty()) return w.u16(1).u16(1).u16(0).b;
        std::sort(classes.begin(), classes.end());
        std::uint16_t first = classes.front().first, last = classes.back().first;
        w.u16(1).u16(first).u16(last - first + 1u);
        for (std::uint16_t g = first; g <= last; ++g) {
            std::uint16_t c = 0;
            for (auto& [cg, cc] : classes)
                if (cg == g) c = cc;
            w.u16(c);
        }
        return w.b;
    };
    Writer w;
    // Fields: format 2, coverage offset, value formats 4 and 0, ClassDef1 and ClassDef2 offsets
    // (zeros patched below), then the two class counts. With the second value format 0, each
    // Class2Record is one 2-byte value, so matrix is read row by row at class1 × class2_count +
    // class2, and its length must equal class1_count × class2_count.
    w.u16(2).u16(0).u16(4).u16(0).u16(0).u16(0).u16(class1_count).u16(class2_count);
    for (auto v : matrix) w.u16(std::uint16_t(v));
    // The coverage and then both class definitions are appended after the matrix, each offset
    // patched to where its block starts.
    w.put16(2, static_cast<std::uint32_t>(w.size()));
    w.bytes(coverage(covered));
    w.put16(8, static_cast<std::uint32_t>(w.size()));
    w.bytes(class_def(class1));
    w.put16(10, static_cast<std::uint32_t>(w.size()));
    w.bytes(class_def(class2));
    return w.b;
}

struct Lookup {
    std::uint16_t type = 2;
    std::vector<Bytes> subtables;
};

struct Feature {
    const char* tag;
    std::vector<std::uint16_t> lookups;
};

// A GPOS table with one script (`script`) whose default language system uses every feature.
inline Bytes gpos(const char* script, std::vector<Feature> features, std::vector<Lookup> lookups) {
    Writer scripts;
    // One ScriptRecord whose Script table begins at 8, right after the 2-byte count and the 6-byte
    // record.
    scripts.u16(1).tag(script).u16(8);
    scripts.u16(4).u16(0);  // script: default language system at 4, no others
    // LangSys: no reorder table, 0xFFFF for no required feature, then feature indices 0..n−1.
    scripts.u16(0).u16(0xFFFF).u16(static_cast<std::uint32_t>(features.size()));
    for (std::size_t i = 0; i < features.size(); ++i) scripts.u16(static_cast<std::uint32_t>(i));

    Writer feats;
    feats.u16(static_cast<std::uint32_t>(features.size()));
    // Feature offsets count from the FeatureList start: past the count and the 6-byte
    // tag-and-offset records, plus the bodies already written. Example: with two features and one
    // lookup in the first, the first body starts at 14 and the second at 14 + 6 = 20.
    std::size_t at = 2 + features.size() * 6;
    Writer bodies;
    for (auto& f : features) {
        feats.tag(f.tag).u16(static_cast<std::uint32_t>(at + bodies.size()));
        bodies.u16(0).u16(static_cast<std::uint32_t>(f.lookups.size()));
        // Lookup indices refer to positions in the lookups vector passed to this function.
        for (auto l : f.lookups) bodies.u16(l);
    }
    feats.bytes(bodies.b);

    Writer list;
    list.u16(static_cast<std::uint32_t>(lookups.size()));
    std::size_t lat = 2 + lookups.size() * 2;
    Writer lbodies;
    for (auto& l : lookups) {
        list.u16(static_cast<std::uint32_t>(lat + lbodies.size()));
        Writer one;
        one.u16(l.type).u16(0).u16(static_cast<std::uint32_t>(l.subtables.size()));
        // Subtable offsets count from the Lookup table start; type, flag and count take 6 bytes
        // and each offset 2.
        std::size_t sat = 6 + l.subtables.size() * 2;
        for (auto& s : l.subtables) {
            one.u16(static_cast<std::uint32_t>(sat));
            // A type-9 lookup puts an 8-byte extension header before each subtable, so each slot
            // grows by 8.
            sat += (l.type == 9 ? 8 : 0) + s.size();
        }
        for (auto& s : l.subtables) {
            // The header gives format 1, wrapped type 2 and a wrapped subtable starting 8 bytes
            // later, directly after it.
            if (l.type == 9) one.u16(1).u16(2).u32(8);  // extension of a pair adjustment
            one.bytes(s);
        }
        lbodies.bytes(one.b);
    }
    list.bytes(lbodies.b);

    Writer g;
    // The GPOS header is version 1.0 plus three 16-bit offsets, 10 bytes in all, so the ScriptList
    // starts at 10 and the other lists follow in order.
    std::size_t s_off = 10, f_off = s_off + scripts.size(), l_off = f_off + feats.size();
    g.u16(1)
        .u16(0)
        .u16(static_cast<std::uint32_t>(s_off))
        .u16(static_cast<std::uint32_t>(f_off))
        .u16(static_cast<std::uint32_t>(l_off));
    g.bytes(scripts.b).bytes(feats.b).bytes(list.b);
    return g.b;
}

// A TrueType-flavoured font (no outlines) named `family` with the given GPOS.
inline Bytes font(const std::string& family, const Bytes& gpos_table) {
    // Glyph 0 plus the 95 printable ASCII glyphs.
    const std::uint16_t glyphs = 96;
    std::vector<std::pair<const char*, Bytes>> tables;
    {
        Writer w;  // head
        w.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0).u16(1000);
        for (int i = 0; i < 4; ++i) w.u32(0);
        w.u16(0).u16(0).u16(500).u16(800).u16(0).u16(8).u16(2).u16(0).u16(0);
        tables.push_back({"head", w.b});
    }
    {
        Writer w;  // hhea
        // Ascender 800, descender −200 stored as two's complement, line gap 0, widest advance 500.
        w.u32(0x00010000).u16(800).u16(std::uint16_t(-200)).u16(0).u16(500);
        // Eleven zero fields reach numberOfHMetrics, which is 96, so hmtx gives every glyph its
        // own metric.
        for (int i = 0; i < 11; ++i) w.u16(0);
        w.u16(glyphs);
        tables.push_back({"hhea", w.b});
    }
    {
        Writer w;  // maxp 0.5
        // Version 0.5 holds only the glyph count, so no glyf or loca table is written.
        w.u32(0x00005000).u16(glyphs);
        tables.push_back({"maxp", w.b});
    }
    {
        Writer w;  // hmtx
        for (int i = 0; i < glyphs; ++i) w.u16(500).u16(0);
        tables.push_back({"hmtx", w.b});
    }
    {
        Writer w;  // cmap: (3, 10) format 12, one group 0x20..0x7E -> 1..95
        w.u16(0).u16(1).u16(3).u16(10).u32(12);
        // Format 12 with length 28 and one group: 0x20 maps to glyph 1, so 'A' (0x41) maps to 34,
        // the same as glyph('A').
        w.u16(12).u16(0).u32(28).u32(0).u32(1).u32(0x20).u32(0x7E).u32(1);
        tables.push_back({"cmap", w.b});
    }
    {
        Writer w;  // name: family (1) in UTF-16BE
        Bytes s;
        // Each character becomes two bytes with a zero high byte, so the string length is twice
        // the family's size.
        for (char c : family) {
            s.push_back(0);
            s.push_back(std::uint8_t(c));
        }
        // Format 0, one record, strings at 18 (a 6-byte header plus one 12-byte record); the
        // record is Windows, Unicode BMP, US English, name id 1, at string offset 0.
        w.u16(0).u16(1).u16(18).u16(3).u16(1).u16(0x409).u16(1).u16(static_cast<std::uint32_t>(s.size())).u16(0);
        w.bytes(s);
        tables.push_back({"name", w.b});
    }
    // An empty GPOS argument gives a font with no GPOS table.
    if (!gpos_table.empty()) tables.push_back({"GPOS", gpos_table});
    // Directory records go in ascending tag order; byte comparison puts the upper-case GPOS before
    // the lower-case tags.
    std::sort(tables.begin(), tables.end(),
              [](auto& a, auto& b) { return std::string(a.first) < std::string(b.first); });
    Writer out;
    std::uint16_t n = static_cast<std::uint16_t>(tables.size());
    out.u32(0x00010000).u16(n).u16(0).u16(0).u16(0);
    // Data begins after the 12-byte header and a 16-byte record per table: at 108 with six tables,
    // 124 with seven.
    std::size_t at = 12 + 16u * n;
    std::vector<std::size_t> offsets;
    for (auto& [t, data] : tables) {
        out.tag(t).u32(0).u32(static_cast<std::uint32_t>(at)).u32(static_cast<std::uint32_t>(data.size()));
        // Offsets advance by the size rounded up to 4, e.g. the 6-byte maxp moves the next table
        // by 8, matching the zero padding added below.
        at += (data.size() + 3) & ~std::size_t(3);
    }
    for (auto& [t, data] : tables) {
        out.bytes(data);
        while (out.size() % 4) out.b.push_back(0);
    }
    return out.b;
}

}  // namespace ft::testfont
