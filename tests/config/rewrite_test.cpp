// The rewrite for an older version on texts already read: which files are rewritten and which
// values of a newer file survive.
#include <gtest/gtest.h>

#include "core/config/load.h"
#include "core/config/rewrite.h"
#include "core/config/writer.h"

namespace ft::config {
namespace {

// The record the rewrite would write, or nothing when it leaves the file alone.
std::optional<Config> rewrite(std::string_view text) {
    // rewritten_record yields an error, no record when it leaves the file alone, or the record to
    // write. Here an error fails the test and counts as no record.
    auto r = rewritten_record(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    return r.ok() ? *r : std::nullopt;
}

// Requires a record. On failure it returns Config{} so the caller's checks still run and report
// against the defaults.
Config rewritten(std::string_view text) {
    auto r = rewrite(text);
    EXPECT_TRUE(r.has_value()) << text;
    return r.value_or(Config{});
}

// Left alone: a syntax error even under a newer version, no app_version, a two-segment version, a
// current file with an unknown key, an older file, and a config_version file whatever its
// app_version. Versions 1.1.9, 1.2.0 and 2.0.0 are rewritten and written as 1.1.8.
TEST(Rewrite, OnlyNewerFilesAreRewritten) {
    EXPECT_FALSE(rewrite("app_version = '1.2.0'\n[tray\n"));
    EXPECT_FALSE(rewrite("[tray]\nclose_to_tray = false\n"));
    EXPECT_FALSE(rewrite("app_version = '1.2'\n"));
    EXPECT_FALSE(rewrite("app_version = '1.1.8'\nfoo = 1\n"));
    EXPECT_FALSE(rewrite("app_version = '1.0.0'\n"));
    EXPECT_FALSE(rewrite("config_version = 2\napp_version = '9.0.0'\n"));
    for (const char* v : {"1.1.9", "1.2.0", "2.0.0"}) {
        const Config c = rewritten("app_version = '" + std::string(v) + "'\n");
        EXPECT_EQ(canonical_text(c).find("app_version = \"1.1.8\"\n"), 84u) << v;
    }
}

// Unlike Config{}, a rewritten record has roots set to an empty list rather than absent; every
// other field is default.
TEST(Rewrite, DefaultDocumentHasEmptyRootsAndNoOptionalKeys) {
    const Config c = rewritten("app_version = '2.0.0'\n");
    ASSERT_TRUE(c.tracking.roots.has_value());
    EXPECT_TRUE(c.tracking.roots->empty());
    Config expected;
    expected.tracking.roots = std::vector<std::string>{};
    EXPECT_EQ(c, expected);
    // The default document leaves popups and db_size_warning_mb out and sets retention_days to 90.
    const Document doc = default_document();
    EXPECT_FALSE(doc.contains("popups"));
    EXPECT_FALSE(doc["database"].as_table()->contains("db_size_warning_mb"));
    EXPECT_EQ(doc["history"]["retention_days"].value<std::int64_t>(), 90);
}

// expect receives the rewritten record; the capture-free lambdas in the table convert to this
// function pointer.
struct CarryCase {
    const char* name;
    const char* file;
    void (*expect)(const Config&);
};

class RewriteCarries : public testing::TestWithParam<CarryCase> {};

// Each row rewrites its file and hands the resulting record to its own checks.
TEST_P(RewriteCarries, ValuesThatStillReadAndValidate) { GetParam().expect(rewritten(GetParam().file)); }

// A newer file's values are carried only where they still read as their current kinds and pass
// validation; anything else falls back to its default.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteCarries,
    testing::Values(
        CarryCase{"UnknownKeyDroppedKnownKept",
                  "app_version = '1.2.0'\n[tracking]\nfoo = 1\n[tray]\nclose_to_tray = false\n",
                  [](const Config& c) {
                      Config expected;
                      expected.tracking.roots = std::vector<std::string>{};
                      // The unknown tracking key is dropped on its own, while the known tray value
                      // survives.
                      expected.tray.close_to_tray = false;
                      EXPECT_EQ(c, expected);
                  }},
        CarryCase{"UnknownThemeDropped", "app_version = '1.2.0'\n[appearance]\ntheme = 'sepia'\nlanguage = 'ja'\n",
                  [](const Config& c) {
                      // An unknown theme falls back to System, while the valid language beside it
                      // is kept.
                      EXPECT_EQ(c.appearance.theme, ThemeChoice::System);
                      EXPECT_EQ(c.appearance.language, LanguageChoice::Ja);
                  }},
        CarryCase{"NeverClearBeforeRetention",
                  "app_version = '1.2.0'\n[history]\nretention_days = 0\nnever_clear = true\n",
                  [](const Config& c) {
                      // With never_clear set, a zero retention is carried; the next row shows zero
                      // alone is dropped to 90.
                      EXPECT_TRUE(c.history.never_clear);
                      EXPECT_EQ(c.history.retention_days, 0u);
                  }},
        CarryCase{"RetentionZeroAloneDropped", "app_version = '1.2.0'\n[history]\nretention_days = 0\n",
                  [](const Config& c) { EXPECT_EQ(c.history.retention_days, 90u); }},
        CarryCase{"SizeZeroWhileEnabledDropped",
                  "app_version = '1.2.0'\n[database]\ndb_size_warning_mb = 0\ndb_size_warning_enabled = true\n",
                  [](const Config& c) { EXPECT_FALSE(c.database.db_size_warning_mb.has_value()); }},
        CarryCase{"SizeZeroWhileDisabledKept",
                  "app_version = '1.2.0'\n[database]\ndb_size_warning_mb = 0\ndb_size_warning_enabled = false\n",
                  [](const Config& c) {
                      // With the warning disabled, a zero size is carried along with the disabled
                      // flag.
                      EXPECT_EQ(c.database.db_size_warning_mb, 0u);
                      EXPECT_FALSE(c.database.db_size_warning_enabled);
                  }},
        CarryCase{
            "OneBadRootDropsTheList",
            "app_version = '1.2.0'\n[tracking]\nroots = ['C:\\A', 'rel']\nexclude = ['C:\\A\\x']\nlocks = ['C:\\A']\n",
            [](const Config& c) {
                // One relative root fails the whole list, which becomes empty rather than partial.
                // The written text then also empties exclude.
                EXPECT_EQ(c.tracking.roots, std::vector<std::string>{});
                const std::string text = canonical_text(c);
                EXPECT_NE(text.find("roots = []\nexclude = []\n\n"), std::string::npos);
            }},
        CarryCase{"ExcludeWithoutRootsIsEmptiedByTheWriter", "app_version = '1.2.0'\n[tracking]\nexclude = ['C:\\A']\n",
                  [](const Config& c) {
                      // The record keeps exclude; only the written text empties it, because roots
                      // is empty.
                      EXPECT_EQ(c.tracking.exclude, std::vector<std::string>{"C:\\A"});
                      EXPECT_NE(canonical_text(c).find("roots = []\nexclude = []\n"), std::string::npos);
                  }},
        CarryCase{"KnownPopupsCarriedWhole", "app_version = '1.2.0'\n[popups]\nexit = false\nlock = true\n",
                  [](const Config& c) {
                      EXPECT_FALSE(c.popups.exit);
                      // popups is carried as one table when all its keys are known; the next row
                      // shows one unknown key drops all of it.
                      EXPECT_NE(canonical_text(c).find("[popups]\nexit = false\n"), std::string::npos);
                  }},
        CarryCase{"PopupsWithUnknownKeyDropped", "app_version = '1.2.0'\n[popups]\nexit = false\nsnooze = true\n",
                  [](const Config& c) { EXPECT_EQ(c.popups, Popups{}); }},
        CarryCase{"UnknownSectionAndRootKeyDropped",
                  "app_version = '1.2.0'\ntelemetry = true\n[cloud]\nsync = 1\n[updates]\nautomatic = true\n",
                  [](const Config& c) { EXPECT_TRUE(c.updates.automatic); }},
        CarryCase{"FloatForIntegerDropped",
                  "app_version = '1.2.0'\n[history]\nretention_days = 30.0\nfolder = 'D:\\H'\n",
                  [](const Config& c) {
                      // A float where an integer is expected drops that value alone; folder in the
                      // same table is kept.
                      EXPECT_EQ(c.history.retention_days, 90u);
                      EXPECT_EQ(c.history.folder, "D:\\H");
                  }},
        CarryCase{"TableForListDropped", "app_version = '1.2.0'\n[tracking]\nroots = { a = 1 }\nenabled = true\n",
                  [](const Config& c) {
                      // A table where a list is expected leaves roots an empty list, while enabled
                      // is kept.
                      EXPECT_TRUE(c.tracking.enabled);
                      EXPECT_EQ(c.tracking.roots, std::vector<std::string>{});
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// The written text of the rewritten record loads as a current file, so new_list was not written,
// while roots, alerts and the tray value survive.
TEST(Rewrite, WrittenRecordLoadsAsCurrent) {
    const Config c = rewritten(
        "app_version = '3.0.0'\n[tracking]\nroots = ['C:\\Data', 'D:\\']\nalerts = ['D:\\']\n"
        "new_list = []\n[tray]\nautostart_at_login = false\n");
    const LoadOutcome out = load_text(canonical_text(c), std::nullopt);
    ASSERT_EQ(out.kind, LoadOutcome::Loaded) << out.text;
    EXPECT_EQ(out.config.tracking.roots, (std::vector<std::string>{"C:\\Data", "D:\\"}));
    EXPECT_EQ(out.config.tracking.alerts, std::vector<std::string>{"D:\\"});
    EXPECT_FALSE(out.config.tray.autostart_at_login);
}

}  // namespace
}  // namespace ft::config
