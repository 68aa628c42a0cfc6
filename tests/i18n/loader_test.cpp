// Loading the key registry and language files from texts: errors, fatal faults and the notes that
// flattening records.
#include <algorithm>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/i18n/catalog.h"
#include "i18n_fixtures.h"

namespace ft {
namespace {

using i18n_test::file;
using i18n_test::fmt_table;
using i18n_test::load;

// Entries that carry a note are keys. group.only has no note, so it is walked into and only
// inner.label becomes a key. The table inside entry.with_table is not searched, because that entry
// has a note. Only text items of args are kept, and plural counts only when it is the boolean
// true, not the string "true".
constexpr std::string_view kRegistryKeys = R"(
[common]
app.name.label = { note = "product name" }
unit.days.unit = { note = "days", plural = true }
tracking.some.body = { note = "summary", args = ["folders", 1, "drives"] }
odd.plural = { note = "text instead of a boolean", plural = "true" }
group.only = { comment = "no note: a group", inner.label = { note = "inside a group" } }
entry.with_table = { note = "an entry", nested = { note = "not searched" } }
)";

// Returns a pointer into the catalog's map, or null when the key is absent. The pointer is valid
// only while that catalog lives.
const catalog::Message* message(const catalog::Catalog& c, std::string_view key) {
    auto it = c.messages.find(key);
    return it == c.messages.end() ? nullptr : &it->second;
}

TEST(KeyRegistry, EntriesGroupsArgsAndPluralMarks) {
    Result<toml::table> keys = catalog::parse_toml(kRegistryKeys);
    ASSERT_TRUE(keys.ok()) << keys.error().text();
    catalog::KeyRegistry registry;
    // The empty prefix makes the top-level table name the first dotted part of each full key, e.g.
    // "common.app.name.label".
    catalog::read_key_registry(*keys, "", registry);

    std::vector<std::string> names;
    // The registry yields its full keys in sorted order, which the expected list relies on.
    for (const auto& [k, v] : registry) names.push_back(k);
    EXPECT_EQ(
        names,
        (std::vector<std::string>{"common.app.name.label", "common.entry.with_table", "common.group.only.inner.label",
                                  "common.odd.plural", "common.tracking.some.body", "common.unit.days.unit"}));
    EXPECT_EQ(registry["common.tracking.some.body"].args, (std::vector<std::string>{"folders", "drives"}));
    EXPECT_TRUE(registry["common.unit.days.unit"].plural);
    EXPECT_FALSE(registry["common.odd.plural"].plural);
}

TEST(KeyRegistry, LaterEntryOfTheSameFullKeyWins) {
    // "a.b" quoted is one key that sorts after the table a, so its entry is visited last.
    Result<toml::table> keys = catalog::parse_toml(R"(
a = { b = { note = "first", plural = true } }
"a.b" = { note = "second" }
)");
    ASSERT_TRUE(keys.ok());
    catalog::KeyRegistry registry;
    catalog::read_key_registry(*keys, "", registry);
    // Both spellings produce the same full key "a.b", so one entry remains. Its plural=true is
    // replaced, not merged, by the later entry.
    ASSERT_EQ(registry.size(), 1u);
    EXPECT_FALSE(registry["a.b"].plural);
}

// A key missing from the registry is noted by its full name alone. A registered key whose value is
// an integer, boolean, date-time or array is noted as "has the wrong shape". The notes come out
// sorted, not in file order, and none of these values becomes a message.
TEST(LoadCatalogs, FlatteningNotesWhatItSkips) {
    const auto fr = file("fr", R"(
[common]
app.name.label = "Ferntracker"
unknown.key = "x"
tracking.some.body = 5
entry.with_table = true
odd.plural = 2024-01-01T10:00:00Z
group.only.inner.label = ["a"]
unit.days.unit = "jours"
)");
    Result<catalog::CatalogList> list = load(kRegistryKeys, {file("en", ""), fr});
    ASSERT_TRUE(list.ok()) << list.error().text();
    // The list follows the order of the files passed in, so [1] is the French file, and its
    // language field holds the index of "fr".
    const catalog::Catalog& c = (*list)[1];
    EXPECT_EQ(c.language, 1);
    EXPECT_EQ(c.problems,
              (std::vector<std::string>{
                  "common.entry.with_table has the wrong shape",
                  "common.group.only.inner.label has the wrong shape",
                  "common.odd.plural has the wrong shape",
                  "common.tracking.some.body has the wrong shape",
                  "common.unknown.key",
              }));
    EXPECT_EQ(c.messages.size(), 2u);
    ASSERT_NE(message(c, "common.app.name.label"), nullptr);
    // A plain text serves every count of a plural key.
    const catalog::Message* days = message(c, "common.unit.days.unit");
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->raw_text(), "jours");
    EXPECT_TRUE(std::holds_alternative<catalog::Message::Text>(days->value));
}

// A form table under a non-plural key is no message, and each of its entries is noted under its
// full dotted name. On a plural key, forms the rule never picks are noted, and zero is still
// stored. Polish's other is noted the same way. ja's empty table still yields a plural message
// whose forms are all unset.
TEST(LoadCatalogs, PluralTablesAndTheFormsTheRuleNeverPicks) {
    const auto en = file("en", R"(
[common]
unit.days.unit = { zero = "no days", one = 1, single = "day", other = "days" }
app.name.label = { one = "a", other = "b" }
)");
    const auto pl = file("pl", R"(
[common]
unit.days.unit = { one = "dzień", few = "dni", many = "dni", other = "dnia" }
)");
    const auto ja = file("ja", "[common]\nunit.days.unit = {}\n");
    Result<catalog::CatalogList> list = load(kRegistryKeys, {en, pl, ja});
    ASSERT_TRUE(list.ok()) << list.error().text();

    const catalog::Catalog& english = (*list)[0];
    EXPECT_EQ(english.problems,
              (std::vector<std::string>{"common.app.name.label.one", "common.app.name.label.other",
                                        "common.unit.days.unit: single is a form its plural rule never picks",
                                        "common.unit.days.unit: zero is a form its plural rule never picks"}));
    EXPECT_EQ(message(english, "common.app.name.label"), nullptr);
    const auto& days = std::get<catalog::Message::Plural>(message(english, "common.unit.days.unit")->value);
    EXPECT_EQ(days.form(i18n::PluralCategory::Zero), "no days");
    EXPECT_EQ(days.form(i18n::PluralCategory::One), std::nullopt);  // 1 is no text: left out silently
    EXPECT_EQ(days.form(i18n::PluralCategory::Other), "days");

    const catalog::Catalog& polish = (*list)[1];
    EXPECT_EQ(polish.problems,
              (std::vector<std::string>{"common.unit.days.unit: other is a form its plural rule never picks"}));
    const auto& dni = std::get<catalog::Message::Plural>(message(polish, "common.unit.days.unit")->value);
    EXPECT_EQ(dni.form(i18n::PluralCategory::Other), "dnia");
    EXPECT_EQ(dni.form(i18n::PluralCategory::Few), "dni");

    const auto& empty = std::get<catalog::Message::Plural>(message((*list)[2], "common.unit.days.unit")->value);
    EXPECT_TRUE(std::none_of(empty.forms.begin(), empty.forms.end(), [](const auto& f) { return f.has_value(); }));
}

// On a key already present, insert_message replaces the message and returns the one it replaced;
// for a new key it returns nullopt.
TEST(InsertMessage, HandsBackTheDisplacedMessage) {
    catalog::MessageMap map;
    EXPECT_FALSE(catalog::insert_message(map, "k", {catalog::Message::Text{"old"}}).has_value());
    std::optional<catalog::Message> old = catalog::insert_message(map, "k", {catalog::Message::Text{"new"}});
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->raw_text(), "old");
    EXPECT_EQ(map.at("k").raw_text(), "new");
}

// One parameterised case: the registry text, the language files to load, and the error the load
// must end with.
struct LoadErrorCase {
    const char* name;
    std::string keys;
    std::vector<i18n_test::FileText> files;
    std::string error;  // the whole text, or its start when it ends in "*"
};

// Erases the whole "drop = ..." line of the fixture table, newline included, leaving a table that
// lacks exactly that field. drop must name a field present in the table.
std::string without_fmt_body(std::string_view code, std::string_view drop) {
    std::string t = fmt_table(code);
    const std::size_t at = t.find(std::string(drop) + " =");
    return t.erase(at, t.find('\n', at) - at + 1);
}

// Eleven values in the field order of Fmt: decimal, group, group_min, unit_space, size_units,
// months, date, date_short, time, time_seconds, date_time. This is the array form of [fmt].
const std::string ELEVEN = R"(".", ",", 4, "\u00A0", ["B"], ["Jan"], "{d}", "{d}", "{HH}", "{ss}", "{date}")";

// Errors start with "keys.toml" or "<code>.toml", and [fmt] errors add " [fmt]". A wrong value
// such as group_min = -1 is reported ahead of the many fields that are also missing. "fmt_ten"
// cuts ELEVEN at its last comma, leaving ten elements.
std::vector<LoadErrorCase> load_error_cases() {
    const std::string keys(kRegistryKeys);
    return {
        {"keys_not_toml", "a = = 1", {}, "keys.toml: * at line 1, column *"},
        {"unknown_code", keys, {file("en", ""), {"EN", fmt_table("en")}}, "EN: unknown language"},
        {"file_not_toml", keys, {file("en", ""), {"fr", "[fmt"}}, "fr.toml: *"},
        {"no_fmt", keys, {file("en", ""), {"de", "[common]\napp.name.label = \"x\"\n"}}, "de.toml: no [fmt] table"},
        {"fmt_missing_field",
         keys,
         {{"en", without_fmt_body("en", "date_time")}},
         "en.toml [fmt]: missing field `date_time`"},
        {"fmt_negative_group_min",
         keys,
         {{"en", "fmt = { " + std::string("group_min = -1 }")}},
         "en.toml [fmt]: invalid value: integer `-1`, expected u64*"},
        {"fmt_group_min_float",
         keys,
         {{"en", "[fmt]\ngroup_min = 4.0\n"}},
         "en.toml [fmt]: invalid type: floating point*"},
        {"fmt_text_unit",
         keys,
         {{"en", "[fmt]\nsize_units = [\"B\", 2]\n"}},
         "en.toml [fmt]: invalid type: integer `2`*"},
        {"fmt_ten",
         keys,
         {{"en", "fmt = [" + ELEVEN.substr(0, ELEVEN.rfind(',')) + "]\n"}},
         "en.toml [fmt]: invalid length 10, expected struct Fmt with 11 elements"},
        {"fmt_twelve",
         keys,
         {{"en", "fmt = [" + ELEVEN + ", \"extra\"]\n"}},
         "en.toml [fmt]: invalid length 12, expected fewer elements in array"},
        {"fmt_text",
         keys,
         {{"en", "fmt = \"none\"\n"}},
         "en.toml [fmt]: invalid type: string \"none\", expected struct Fmt"},
    };
}

class LoadError : public ::testing::TestWithParam<LoadErrorCase> {};

// The expected text becomes an anchored regex. Each "*" turns into ".*", and regex metacharacters
// are backslash-escaped to match literally, so "fr.toml: *" becomes "^fr\.toml: .*$".
TEST_P(LoadError, EndsTheLoadWithTheMessage) {
    const LoadErrorCase& c = GetParam();
    Result<catalog::CatalogList> list = load(c.keys, c.files);
    ASSERT_FALSE(list.ok());
    const std::string text = list.error().text();
    // "*" stands for any run of characters.
    const std::string pattern = "^" +
        [&] {
            std::string out;
            for (char ch : c.error) {
                if (ch == '*') out += ".*";
                else if (std::string_view("[](){}.^$|?+\\").find(ch) != std::string_view::npos)
                    out += std::string("\\") + ch;
                else out += ch;
            }
            return out;
        }() +
        "$";
    EXPECT_THAT(text, ::testing::MatchesRegex(pattern));
}

// Each case name becomes part of the test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, LoadError, ::testing::ValuesIn(load_error_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An array of exactly eleven values decodes as the table form would: the fourth value becomes
// unit_space and the last becomes date_time. The French file's extra key matches no field and does
// not fail the load.
TEST(LoadCatalogs, FmtAsAnArrayOfElevenLoadsLikeTheTable) {
    Result<catalog::CatalogList> list =
        load(kRegistryKeys, {{"en", "fmt = [" + ELEVEN + "]\n"}, {"fr", fmt_table("fr") + "extra = 1\n"}});
    ASSERT_TRUE(list.ok()) << list.error().text();
    const catalog::Fmt& en = (*list)[0].fmt;
    EXPECT_EQ(en.unit_space, "\xC2\xA0");
    EXPECT_EQ(en.group_min, 4u);
    EXPECT_EQ(en.date_time, "{date}");
    EXPECT_EQ((*list)[1].fmt.size_units.front(), "o");  // a key that is no field is ignored
}

TEST(ParseToml, RefusesNestingDeeperThan128) {
    const auto dotted = [](std::size_t parts) {
        std::string key = "a";
        for (std::size_t i = 1; i < parts; ++i) key += ".a";
        return key + " = 1\n";
    };
    EXPECT_TRUE(catalog::parse_toml(dotted(120)).ok());
    Result<toml::table> deep = catalog::parse_toml("x = 1\n" + dotted(5000));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().text(), "nesting deeper than 128 levels at line 2");
    EXPECT_FALSE(catalog::parse_toml("v = " + std::string(200, '[') + std::string(200, ']')).ok());
    EXPECT_FALSE(catalog::parse_toml("[" + dotted(200).substr(0, 399) + "]\n").ok());
    // Dots inside strings are no nesting.
    EXPECT_TRUE(catalog::parse_toml("\"" + std::string(1000, '.') + "\" = '" + std::string(1000, '.') + "'\n").ok());

    Result<catalog::CatalogList> list = load(kRegistryKeys, {{"fr", fmt_table("fr") + dotted(300)}});
    ASSERT_FALSE(list.ok());
    EXPECT_THAT(list.error().text(), ::testing::StartsWith("fr.toml: nesting deeper than 128 levels"));
}

using InitCatalogsDeathTest = ::testing::Test;

// init_catalogs aborts on a failed load and prints the error in quotes after "assets/i18n: ".
// EXPECT_DEATH reads its pattern as a regex, so brackets are escaped there, and the quotes inside
// the error appear backslash-escaped in the output. The message names de, the first failing file,
// although fr's text is not TOML either.
TEST_F(InitCatalogsDeathTest, AFailedLoadIsAFatalFaultNamingTheError) {
    const auto en = file("en", "");
    const catalog::LanguageFile files[] = {{"en", en.text}, {"de", "[common]\n"}, {"fr", "not read"}};
    EXPECT_DEATH(catalog::init_catalogs(kRegistryKeys, files), "assets/i18n: \"de.toml: no \\[fmt\\] table\"");
    // Quotes inside the error are escaped.
    const catalog::LanguageFile bad_fmt[] = {{"en", "fmt = \"none\"\n"}};
    EXPECT_DEATH(catalog::init_catalogs(kRegistryKeys, bad_fmt),
                 "assets/i18n: \"en.toml \\[fmt\\]: invalid type: string \\\\\"none\\\\\", expected struct Fmt\"");
}

}  // namespace
}  // namespace ft
