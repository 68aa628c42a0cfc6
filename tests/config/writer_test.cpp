// The canonical settings text: exact bytes for each layout, the tidying of the folder lists, and
// write -> read -> write giving the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/config/load.h"
#include "core/config/schema.h"
#include "core/config/writer.h"

namespace ft::config {
namespace {

// The file is read in binary mode so its bytes, line endings included, compare exactly. The base
// folder comes from FT_SOURCE_DIR, or the working directory when it is unset. A missing file fails
// the test and yields empty text.
std::string golden(std::string_view name) {
    const char* source = std::getenv("FT_SOURCE_DIR");
    const std::string path = std::string(source ? source : ".") + "/tests/config/golden/" + std::string(name);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every section is given non-default values, and the folder lists hold nested, duplicate and
// differently cased entries, so the golden file shows how the writer tidies them.
Config full_record() {
    Config c;
    c.app_version = "2.0.0";  // the writer always stamps its own version
    c.tracking.enabled = true;
    c.tracking.ever_enabled = true;
    c.tracking.roots = std::vector<std::string>{"C:\\Data", "D:\\"};
    c.tracking.exclude = {"C:\\Data\\Tmp", "C:\\Data\\Tmp\\Cache", "E:\\Other"};
    c.tracking.alerts = {"C:\\Data\\Sub", "c:\\DATA"};
    c.tracking.locks = {"D:\\", "d:\\", "C:\\Data"};
    c.history.retention_days = 30;
    // The apostrophe makes the golden file show how the writer quotes a path that contains one.
    c.history.folder = "C:\\Users\\O'Neil\\History";
    c.history.move_to = "";
    c.history.hidden_processes = {"app.exe"};
    c.database.db_size_warning_mb = 2048;
    c.database.db_size_warning_enabled = false;
    c.database.over_limit_action = OverLimitAction::Prune;
    c.notifications = {false, true, false};
    c.appearance = {ThemeChoice::Dark, LanguageChoice::ZhTw};
    c.tray = {false, false, true, true};
    c.updates.automatic = true;
    c.popups.alerts_off = false;
    return c;
}

// Roots is present but empty, which std::optional keeps apart from absent roots. The other lists
// each name C:\A so the golden file shows what an empty root list does to them.
Config roots_empty_record() {
    Config c;
    c.tracking.roots = std::vector<std::string>{};
    c.tracking.exclude = {"C:\\A"};
    c.tracking.alerts = {"C:\\A"};
    c.tracking.locks = {"C:\\A"};
    return c;
}

Config strings_record() {
    Config c;
    c.history.folder = "C:\\it's'''odd";
    c.history.hidden_processes = {
        "plain",      "tab\there", "C:\\Tools\\app.exe", "say \"hi\"", "O'Neil \"x\"", "line1\nline2",    "it'''s",
        "C:\\it'''s", "x\\'y\nz",  "q'\"\"\"\\",         "ctl\x01",    "cr\r",         "a\\\n\"\"\"\x01", "",
        "del\x7f",    "esc\x1b",
    };
    return c;
}

struct GoldenCase {
    const char* file;
    Config (*record)();
};

class CanonicalText : public testing::TestWithParam<GoldenCase> {};

TEST_P(CanonicalText, MatchesTheGoldenBytes) {
    EXPECT_EQ(canonical_text(GetParam().record()), golden(GetParam().file));
}

// The loaded record reports "1.1.8" even when the record had "2.0.0", so the written version
// replaces the record's. The second write must then match the first byte for byte.
TEST_P(CanonicalText, WriteLoadWriteIsStable) {
    const std::string first = canonical_text(GetParam().record());
    const LoadOutcome back = load_text(first, std::nullopt);
    ASSERT_EQ(back.kind, LoadOutcome::Loaded) << back.text;
    EXPECT_EQ(back.config.app_version, "1.1.8");
    EXPECT_EQ(canonical_text(back.config), first);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CanonicalText,
                         testing::Values(GoldenCase{"default.toml", [] { return Config{}; }},
                                         GoldenCase{"roots-empty.toml", roots_empty_record},
                                         GoldenCase{"full.toml", full_record},
                                         GoldenCase{"strings.toml", strings_record}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // name is cut at the first dot and its hyphens are removed:
                             // "roots-empty.toml" becomes "rootsempty".
                             std::string name = info.param.file;
                             name.resize(name.find('.'));
                             std::erase(name, '-');
                             return name;
                         });

// The fixed header takes the first 84 bytes. The default text ends with the updates.automatic line
// and a single line feed, and holds no carriage return.
TEST(CanonicalText, HeaderIs84BytesAndTextEndsWithOneLineFeed) {
    const std::string text = canonical_text(Config{});
    EXPECT_EQ(text.find("app_version"), 84u);
    EXPECT_TRUE(text.ends_with("automatic = false\n"));
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(CanonicalText, StringsReadBackUnchanged) {
    const Config c = strings_record();
    auto back = read_config(canonical_text(c));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(back->history.hidden_processes, c.history.hidden_processes);
    EXPECT_EQ(back->history.folder, c.history.folder);
}

struct TidyCase {
    const char* name;
    // nullopt means the roots setting is absent, which the cases treat differently from an empty
    // list.
    std::optional<std::vector<std::string>> roots;
    std::vector<std::string> exclude;
    std::vector<std::string> kept;
};

class ExcludeTidying : public testing::TestWithParam<TidyCase> {};

TEST_P(ExcludeTidying, KeepsNeededEntriesAsWritten) {
    ExcludeFilter filter(GetParam().exclude, GetParam().roots);
    // next_needed_exclude hands out kept entries one at a time until it returns nothing. The
    // comparison checks both their order and their exact spelling.
    std::vector<std::string> kept;
    while (auto e = next_needed_exclude(filter)) kept.push_back(*e);
    EXPECT_EQ(kept, GetParam().kept);
}

using Paths = std::vector<std::string>;
// An exclude is dropped when another exclude covers it or no root contains it. A root deeper than
// the covering exclude brings back the excludes beneath it, but a root equal to that exclude does
// not. Entries with the same normalised form are both kept as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExcludeTidying,
    testing::Values(TidyCase{"CoveredAndOutsideDropped",
                             Paths{"C:\\Data"},
                             {"C:\\Data\\Tmp", "C:\\Data\\Tmp\\Cache", "E:\\Other"},
                             {"C:\\Data\\Tmp"}},
                    TidyCase{"DeeperRootTakesBack",
                             Paths{"C:\\Data", "C:\\Data\\Tmp\\Keep"},
                             {"C:\\Data\\Tmp", "C:\\Data\\Tmp\\Keep\\Old"},
                             {"C:\\Data\\Tmp", "C:\\Data\\Tmp\\Keep\\Old"}},
                    TidyCase{"EqualRootDepthDoesNot",
                             Paths{"C:\\Data", "C:\\Data\\Tmp"},
                             {"C:\\Data\\Tmp", "C:\\Data\\Tmp\\Old"},
                             {"C:\\Data\\Tmp"}},
                    TidyCase{"EqualFormsStayTogether",
                             Paths{"C:\\Data"},
                             {"C:\\Data\\Tmp", "c:\\data\\tmp\\"},
                             {"C:\\Data\\Tmp", "c:\\data\\tmp\\"}},
                    TidyCase{
                        "NoRootsOnlyCoverageCounts", std::nullopt, {"C:\\A", "C:\\A\\B", "D:\\X"}, {"C:\\A", "D:\\X"}},
                    TidyCase{"EmptyRootsDropEverything", Paths{}, {"C:\\A"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CanonicalText, AlertsAndLocksKeepOnlyRootsThemselves) {
    Config c;
    c.tracking.roots = std::vector<std::string>{"C:\\Data"};
    c.tracking.alerts = {"C:\\Data\\Sub", "c:\\DATA"};
    c.tracking.locks = {"C:\\Data\\Sub"};
    const std::string text = canonical_text(c);
    // Only entries whose normalised form equals a root survive, written in their own spelling:
    // "C:\Data\Sub" goes and "c:\DATA" stays. A list left empty loses its line altogether.
    EXPECT_NE(text.find("alerts = ['c:\\DATA']\n"), std::string::npos);
    EXPECT_EQ(text.find("locks"), std::string::npos);

    std::vector<std::string> list = {"C:\\X", "\"c:\\x\\\"", "C:\\Y", "C:\\X"};
    const std::vector<std::string> forms = {"c:\\x"};
    // The list is filtered in place, keeping order and duplicates. The quoted "c:\x\" and
    // upper-case "C:\X" both match the form "c:\x", and "C:\Y" is removed.
    retain_root_entries(list, forms);
    EXPECT_EQ(list, (std::vector<std::string>{"C:\\X", "\"c:\\x\\\"", "C:\\X"}));
}

TEST(CanonicalText, AbsentRootsDropAlertsAndLocks) {
    Config c;
    c.tracking.alerts = {"C:\\A"};
    c.tracking.locks = {"C:\\A"};
    const std::string text = canonical_text(c);
    EXPECT_EQ(text.find("alerts"), std::string::npos);
    EXPECT_EQ(text.find("locks"), std::string::npos);
}

TEST(CanonicalText, PopupsOnlyWhenOneIsOff) {
    Config c;
    EXPECT_EQ(canonical_text(c).find("[popups]"), std::string::npos);
    c.popups.exit = false;
    // Once any popup flag is off, the section is written with all five flags in a fixed order.
    EXPECT_TRUE(canonical_text(c).ends_with(
        "[popups]\nexit = false\nlock = true\nunlock = true\nalerts_on = true\nalerts_off = true\n"));
}

}  // namespace
}  // namespace ft::config
