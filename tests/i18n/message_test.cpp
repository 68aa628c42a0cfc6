// Message lookup: fallback to English, plural choice, placeholder scanning and name ranges.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/i18n/message.h"
#include "i18n_fixtures.h"

namespace ft {
namespace {

using i18n::TextArg;
using i18n_test::file;

constexpr std::string_view kLookupKeys = R"(
[t]
plain = { note = "a template under test", args = ["path", "file", "n", "name"] }
both = { note = "in English and French" }
english_only = { note = "only in English", plural = true }
days = { note = "days", plural = true }
no_forms = { note = "plural without the chosen form or other", plural = true }
size = { note = "a byte size", args = ["size"] }
)";

// English and French catalogs, and a Polish one without any messages.
class Lookup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto en = file("en", R"(
[t]
plain = "{n}"
both = "English"
english_only = { one = "{count} item", other = "{count} items" }
days = { one = "{count} day", other = "{count} days" }
no_forms = { one = "only one" }
size = "{size}"
)");
        const auto fr = file("fr", R"(
[t]
plain = "{n}"
both = "Français"
days = { one = "{count} jour", many = "{count} de jours", other = "{count} jours" }
no_forms = { one = "un seul" }
size = "{size}"
)");
        Result<catalog::CatalogList> loaded = i18n_test::load(kLookupKeys, {en, fr, file("pl", "")});
        ASSERT_TRUE(loaded.ok()) << loaded.error().text();
        list_ = new catalog::CatalogList(std::move(loaded).value());
    }
    static void TearDownTestSuite() { delete list_; }

    static std::string t(i18n::Language lang, std::string_view key, std::vector<TextArg> args = {}) {
        return i18n::t_args_names(*list_, lang, key, args).text;
    }

    static constexpr i18n::Language EN = 0, FR = 1, PL = 5, JA = 7;
    static catalog::CatalogList* list_;
};

catalog::CatalogList* Lookup::list_ = nullptr;

TEST_F(Lookup, FindsTheRequestedLanguageThenEnglish) {
    const auto found = catalog::find_message(*list_, FR, "t.both");
    EXPECT_EQ(found.language, FR);
    EXPECT_EQ(found.message->raw_text(), "Français");
    EXPECT_EQ(catalog::find_message(*list_, FR, "t.english_only").language, EN);
    // A language without a catalog, or with an empty one, falls back too.
    EXPECT_EQ(catalog::find_message(*list_, JA, "t.both").message->raw_text(), "English");
    EXPECT_EQ(catalog::find_message(*list_, PL, "t.both").language, EN);
    const auto missing = catalog::find_message(*list_, FR, "t.nowhere");
    EXPECT_EQ(missing.message, nullptr);
    EXPECT_EQ(missing.language, i18n::NO_LANGUAGE);
    EXPECT_EQ(catalog::find_message(*list_, EN, "t.days").message->raw_text(), "{count} days");

    const auto nothing = i18n::t_args_names(*list_, FR, "t.nowhere", {});
    EXPECT_EQ(nothing.text, "");
    EXPECT_TRUE(nothing.names.empty());
}

TEST_F(Lookup, NumbersFollowTheRequestedLanguagePluralsTheSupplyingOne) {
    // English text in a French request: French digits, English rule (0 is "other" in English,
    // "one" in French).
    EXPECT_EQ(t(FR, "t.english_only", {TextArg::integer("count", 1234567)}),
              "1\xC2\xA0"
              "234\xC2\xA0"
              "567 items");
    EXPECT_EQ(t(FR, "t.english_only", {TextArg::integer("count", 0)}), "0 items");
    EXPECT_EQ(t(FR, "t.days", {TextArg::integer("count", 0)}), "0 jour");
    EXPECT_EQ(t(FR, "t.days", {TextArg::integer("count", 2'000'000)}),
              "2\xC2\xA0"
              "000\xC2\xA0"
              "000 de jours");
    EXPECT_EQ(t(FR, "t.days", {TextArg::integer("count", 1'000'001)}),
              "1\xC2\xA0"
              "000\xC2\xA0"
              "001 jours");
    EXPECT_EQ(t(EN, "t.days", {TextArg::integer("count", 1)}), "1 day");
    EXPECT_EQ(t(EN, "t.size", {TextArg::size("size", 1'572'864)}), "1.5\xC2\xA0MB");
    EXPECT_EQ(t(FR, "t.size", {TextArg::size("size", 1'572'864)}), "1,5\xC2\xA0Mo");
    // Polish has a catalog without messages: English text, Polish digits (group_min 5).
    EXPECT_EQ(t(PL, "t.plain", {TextArg::integer("n", 1234)}), "1234");
    EXPECT_EQ(t(PL, "t.plain", {TextArg::integer("n", 12345)}),
              "12\xC2\xA0"
              "345");
}

TEST_F(Lookup, CountIsTheFirstIntegerNamedCount) {
    EXPECT_EQ(t(EN, "t.days"), " days");  // the implicit count 0 picks the form; nothing fills {count}
    EXPECT_EQ(t(EN, "t.days", {TextArg::text("count", "1")}), "1 days");  // filled, but no count
    EXPECT_EQ(t(EN, "t.days", {TextArg::text("count", "x"), TextArg::integer("count", 1)}), "x day");
    // The missing form falls back to "other"; without "other" the text is empty.
    EXPECT_EQ(t(EN, "t.no_forms", {TextArg::integer("count", 1)}), "only one");
    EXPECT_EQ(t(EN, "t.no_forms", {TextArg::integer("count", 2)}), "");
    EXPECT_EQ(t(FR, "t.no_forms", {TextArg::integer("count", 0)}), "un seul");
    EXPECT_EQ(t(EN, "t.plain", {TextArg::integer("n", -5)}), "-5");
}

TEST(ScanTemplate, SplitsIntoPieces) {
    struct Case {
        std::string_view tmpl;
        std::string pieces;  // literal runs in <>, arguments in [], brace pieces as { and }
    } cases[] = {
        {"{{count}}", "{<count>}"},
        {"{{{count}}}", "{[count]}"},
        {"a {count", "<a {count>"},
        {"{}", "<{}>"},
        {"{ name}", "<{ name}>"},
        {"{name2}", "<{name2}>"},
        {"x } y", "<x } y>"},
        {"{", "<{>"},
        {"{a_B}{c}", "[a_B][c]"},
        {"é{file}.", "<é>[file]<.>"},
        {"{{}", "{<}>"},
    };
    for (const Case& c : cases) {
        std::string got;
        i18n::scan_template(c.tmpl, [&](const i18n::TemplatePiece& p) {
            switch (p.kind) {
            case i18n::TemplatePiece::Kind::Literal: got += "<" + std::string(p.text) + ">"; break;
            case i18n::TemplatePiece::Kind::Argument: got += "[" + std::string(p.text) + "]"; break;
            case i18n::TemplatePiece::Kind::OpenBrace: got += "{"; break;
            case i18n::TemplatePiece::Kind::CloseBrace: got += "}"; break;
            }
        });
        EXPECT_EQ(got, c.pieces) << c.tmpl;
    }
}

// push_piece over a template, as t_args_names drives it, with the English catalog of Lookup.
i18n::FormattedText fill(std::string_view tmpl, std::vector<TextArg> args) {
    static const catalog::Catalog english = [] {
        catalog::Catalog c;
        c.fmt = i18n_test::fmt_of("en");
        c.language = 0;
        return c;
    }();
    i18n::FormattedText out;
    catalog::PieceTarget target{out.text, args, english, out.names};
    i18n::scan_template(tmpl, [&](const i18n::TemplatePiece& p) { catalog::push_piece(target, p); });
    return out;
}

TEST(PushPiece, FillsArgumentsAndRecordsByteRangesOfNames) {
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    // "é" and "ß" take two bytes each: the range starts at byte 5, not 3.
    i18n::FormattedText a = fill("éß {file}!", {TextArg::text("file", "a.txt")});
    EXPECT_EQ(a.text, "éß a.txt!");
    EXPECT_EQ(a.names, (Ranges{{5, 10}}));

    i18n::FormattedText b = fill("{path} and {path}, {process} in {folder}; {other} {missing}.",
                                 {TextArg::text("path", "C:\\x"), TextArg::text("process", "日本.exe"),
                                  TextArg::text("folder", "f"), TextArg::text("other", "o")});
    EXPECT_EQ(b.text, "C:\\x and C:\\x, 日本.exe in f; o .");
    EXPECT_EQ(b.names, (Ranges{{0, 4}, {9, 13}, {15, 25}, {29, 30}}));

    // An empty name inserts nothing and records nothing; an integer name is a range too.
    i18n::FormattedText c = fill("[{path}] {file}", {TextArg::text("path", ""), TextArg::integer("file", 1234)});
    EXPECT_EQ(c.text, "[] 1,234");
    EXPECT_EQ(c.names, (Ranges{{3, 8}}));

    // Braces inside a text argument are not read.
    EXPECT_EQ(fill("{name}", {TextArg::text("name", "{count}")}).text, "{count}");
}

TEST(ResolveText, KindsAndKeysInTheCurrentLanguage) {
    i18n::NodeText owned{i18n::NodeText::Owned{"mine"}};
    i18n::NodeText copy = owned;
    EXPECT_EQ(i18n::resolve_text(copy), "mine");
    EXPECT_EQ(i18n::resolve_text({i18n::NodeText::None{}}), "");
    EXPECT_EQ(i18n::resolve_text({i18n::NodeText::Static{"static"}}), "static");
    EXPECT_EQ(i18n::resolve_text({i18n::NodeText::Key{"nowhere.at.all", {}}}), "");
    EXPECT_EQ(
        i18n::resolve_text({i18n::NodeText::Key{"setup.window.title.label", {TextArg::text("app", "Ferntracker")}}}),
        "Ferntracker Setup");
    EXPECT_EQ(
        i18n::resolve_text({i18n::NodeText::Key{"common.unit.mb_count.label", {TextArg::integer("count", 1234)}}}),
        "1,234 MB");
    // A switch takes effect at the next resolution.
    const i18n::Language before = i18n::current_language.load();
    i18n::write_current_language(3);
    EXPECT_THAT(
        i18n::resolve_text({i18n::NodeText::Key{"common.unit.mb_count.label", {TextArg::integer("count", 1234)}}}),
        ::testing::StartsWith("1.234"));
    i18n::write_current_language(before);
}

}  // namespace
}  // namespace ft
