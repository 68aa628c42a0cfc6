// The nesting bound every settings text passes before the TOML reader builds it: a crafted file
// deeper than 128 levels is refused instead of exhausting the stack.
#include <gtest/gtest.h>

#include "core/config/document.h"
#include "core/config/load.h"
#include "core/toml_depth.h"

namespace ft::config {
namespace {

std::string dotted(std::size_t segments) {
    std::string key = "a";
    for (std::size_t i = 1; i < segments; ++i) key += ".a";
    return key;
}

struct DepthCase {
    const char* name;
    std::string text;
    std::size_t depth;
};

class NestingDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(NestingDepth, CountsWhatTheReaderWouldBuild) {
    EXPECT_EQ(nesting_depth(GetParam().text), GetParam().depth);
    // The count agrees with the reader on the document it builds, whatever it holds.
    if (GetParam().depth <= MAX_NESTING) {
        EXPECT_TRUE(parse_document(GetParam().text).ok());
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, NestingDepth,
                         testing::Values(DepthCase{"Flat", "x = 1\ny = 'a.b.c'\n", 0},
                                         DepthCase{"Header", "[tracking]\nroots = []\n", 2},
                                         DepthCase{"DottedHeaderAndKey", "[a.b]\nc.d = 1\n", 3},
                                         DepthCase{"ArrayOfTables", "[[a]]\n[[a.b]]\nx.y = 1\n[c]\n", 5},
                                         DepthCase{"InlineTableInArray", "x = [{ y = [1], z.w = 2 }]\n", 3},
                                         DepthCase{"EmptyInline", "x = {}\ny = [[{}]]\n", 3},
                                         DepthCase{"BracketsInsideStrings",
                                                   "x = ['[[[', \"{{{\", '''\n[[[\n''', \"\"\"\\\"[[\"\"\"]\n# [[[[\n",
                                                   1},
                                         DepthCase{"QuotedKeyWithDots", "'a.b.c' = 1\n\"x.y\".z = 2\n", 1},
                                         DepthCase{"ExactlyTheLimit", dotted(MAX_NESTING + 1) + " = 1\n", MAX_NESTING}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NestingBound, CraftedDeepDocumentsAreRefusedBeforeParsing) {
    const std::string deep[] = {
        dotted(200'000) + " = 1\n",
        "[" + dotted(200'000) + "]\n",
        [] {  // arrays of tables inside arrays of tables: two levels per header segment
            std::string t, header = "a";
            for (int i = 0; i < 70; ++i, header += ".a") t += "[[" + header + "]]\n";
            return t;
        }(),
        "x = " + std::string(100'000, '[') + std::string(100'000, ']') + "\n",
        [] {
            std::string t = "x = ";
            for (int i = 0; i < 100'000; ++i) t += "{a=";
            return t;
        }(),
        dotted(MAX_NESTING + 2) + " = 1\n",
    };
    for (const auto& text : deep) {
        auto doc = parse_document(text);
        ASSERT_FALSE(doc.ok()) << text.substr(0, 20);
        EXPECT_NE(doc.error().text().find("at most 128 are allowed"), std::string::npos);
        const LoadOutcome out = load_text(text, std::nullopt);
        EXPECT_EQ(out.kind, LoadOutcome::Corrupt);
        EXPECT_EQ(out.text.rfind("syntax: the document nests ", 0), 0u);
    }
}

TEST(NestingBound, AnEscapeAtTheEndOfTheTextStaysInsideIt) {
    // Each text ends inside a header's quoted segment, the deepest point of the text, and is a view
    // whose next byte, outside it, is a line feed: a scan that stepped past the end would count it.
    for (const std::string_view text : {"[\"\\", "[a.\"\\", "[[a]]\n[b.\"\\"}) {
        const std::string buffer = std::string(text) + "\n\n";
        const auto bound = toml_depth::nesting_bound(std::string_view(buffer).substr(0, text.size()));
        EXPECT_EQ(bound.line, 1u + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'))) << text;
        EXPECT_FALSE(parse_document(std::string(text)).ok()) << text;
    }
}

TEST(Document, TablesKeepKeysInByteOrder) {
    auto doc = parse_document("z = 1\n\"\xC3\xA9\" = 2\nA = 3\na = 4\n\"~\" = 5\n");
    ASSERT_TRUE(doc.ok());
    std::vector<std::string> keys;
    for (auto&& [k, v] : *doc) keys.emplace_back(k.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "a", "z", "~", "\xC3\xA9"}));
}

TEST(Document, RenderReadsBackTheSameDocument) {
    auto doc = parse_document(
        "i = 0xFF\nf = 1.5\ns = \"a\\u007Fb\\\\c'\\n\"\nd = 1979-05-27T07:32:00Z\n"
        "[t]\nx = { y = [1, [2]] }\n[[aot]]\nq = true\n[[aot]]\n");
    ASSERT_TRUE(doc.ok());
    auto text = render_document(*doc);
    ASSERT_TRUE(text.ok());
    auto back = parse_document(*text);
    ASSERT_TRUE(back.ok()) << *text;
    EXPECT_EQ(*back, *doc);
}

// The TOML printer writes a key of bare characters unquoted even when it also holds a line feed,
// tab or single quote; such a document must not render into a text that reads as another one.
TEST(Document, RenderRefusesKeysThePrinterWouldLeaveUnquoted) {
    for (const char* key : {"\nenabled", "it's", "a\tb", "'", "\n"}) {
        Document doc;
        doc.insert_or_assign("tracking", toml::table{{key, true}});
        auto text = render_document(doc);
        EXPECT_FALSE(text.ok()) << (text.ok() ? *text : "");
    }
    // Keys that need quotes for another reason are quoted whole, quote and line feed escaped.
    for (const char* key : {"it's here", "caf\xC3\xA9's", "a.b\n", "", "plain_key-1"}) {
        Document doc;
        doc.insert_or_assign("tracking", toml::table{{key, true}});
        auto text = render_document(doc);
        ASSERT_TRUE(text.ok()) << key;
        auto back = parse_document(*text);
        ASSERT_TRUE(back.ok()) << *text;
        EXPECT_EQ(*back, doc) << *text;
    }
}

}  // namespace
}  // namespace ft::config
