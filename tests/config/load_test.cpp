// The load's outcomes for texts already read from disk: version handling, the conversion of older
// schemes and the reason prefixes of a rejected file.
#include <gtest/gtest.h>

#include "core/config/document.h"
#include "core/config/load.h"

namespace ft::config {
namespace {

// Bytes in one gibibyte, 2^30, so 100 * GiB is 107,374,182,400 bytes.
constexpr std::uint64_t GiB = 1ull << 30;

// One row of the outcome table. The name becomes the test's name, text is the whole settings file,
// kind is the expected outcome and text_start is a prefix the outcome's text must begin with.
struct OutcomeCase {
    const char* name;
    const char* text;
    LoadOutcome::Kind kind;
    const char* text_start;  // the version or reason, or its start
};

class LoadOutcomes : public testing::TestWithParam<OutcomeCase> {};

TEST_P(LoadOutcomes, KindAndReason) {
    const auto& c = GetParam();
    // No volume size is given, so no row's outcome depends on a disk's capacity.
    const LoadOutcome out = load_text(c.text, std::nullopt);
    // out.text is printed on failure, so a wrong kind still shows the reason or version the load
    // reported.
    EXPECT_EQ(out.kind, c.kind) << out.text;
    // rfind from position 0 can only match at the start, so this is a prefix check. An empty
    // text_start, as in the Loaded rows, always passes.
    EXPECT_EQ(out.text.rfind(c.text_start, 0), 0u) << out.text;
}

// Every malformed app_version row expects this prefix: too few or too many segments, a stray stop,
// a letter, blank, sign or suffix, a segment past 32 bits, an integer value or an empty file.
constexpr const char* BAD_VERSION = "app_version missing or not major.minor.patch";
// Every config_version that is not an integer from 1 to 4 expects this prefix, including the
// string "2" and the float 2.0.
constexpr const char* BAD_SCHEME = "config_version must be an integer from 1 to 4";

// A version above 1.1.8 is Newer and reported in normal form, so 1.01.9 comes back as 1.1.9. Each
// failure names its stage as the prefix: syntax, migration with its version, schema, validation or
// re-serialize. Validation runs after an older file is converted, and a config_version file is
// converted before a wrong-kind table is met.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadOutcomes,
    testing::Values(
        OutcomeCase{"Current", "app_version = \"1.1.8\"\n", LoadOutcome::Loaded, ""},
        OutcomeCase{"Older", "app_version = \"1.0.0\"\n[tray]\nautostart_at_login = false\n", LoadOutcome::Loaded, ""},
        OutcomeCase{"Syntax", "app_version = \"1.1.8\"\n[tray\n", LoadOutcome::Corrupt, "syntax: "},
        OutcomeCase{"DuplicateKeyIsSyntax", "app_version = '1.1.8'\napp_version = '1.1.8'\n", LoadOutcome::Corrupt,
                    "syntax: "},
        OutcomeCase{"TooDeep",
                    "app_version = '1.1.8'\nx = "
                    "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                    "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"
                    "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]\n",
                    LoadOutcome::Corrupt, "syntax: the document nests 129 levels deep"},
        OutcomeCase{"Empty", "", LoadOutcome::Corrupt, BAD_VERSION},
        OutcomeCase{"Newer", "app_version = \"1.1.9\"\n", LoadOutcome::Newer, "1.1.9"},
        OutcomeCase{"NewerDespiteSchema", "app_version = \"2.0.0\"\nshiny = 1\n", LoadOutcome::Newer, "2.0.0"},
        OutcomeCase{"NewerLeadingZeros", "app_version = \"1.01.9\"\n", LoadOutcome::Newer, "1.1.9"},
        OutcomeCase{"TwoSegments", "app_version = \"1.1\"\n", LoadOutcome::Corrupt, BAD_VERSION},
        OutcomeCase{"FourSegments", "app_version = \"1.1.8.0\"\n", LoadOutcome::Corrupt, BAD_VERSION},
        OutcomeCase{"TrailingStop", "app_version = \"1.1.8.\"\n", LoadOutcome::Corrupt, BAD_VERSION},
        OutcomeCase{"LeadingLetter", "app_version = \"v1.1.8\"\n", LoadOutcome::Corrupt, BAD_VERSION},
        OutcomeCase{"LeadingBlank", "app_version = \" 1.1.8\"\n", LoadOutcome::Corrupt, BAD_VERSION},
        OutcomeCase{"Suffix", "app_version = \"1.1.8-beta\"\n", LoadOutcome::Corrupt, BAD_VERSION},
        OutcomeCase{"Plus", "app_version = \"+1.1.8\"\n", LoadOutcome::Corrupt, BAD_VERSION},
        OutcomeCase{"PastU32", "app_version = \"4294967296.0.0\"\n", LoadOutcome::Corrupt, BAD_VERSION},
        OutcomeCase{"IntegerVersion", "app_version = 118\n", LoadOutcome::Corrupt, BAD_VERSION},
        OutcomeCase{"SchemeZero", "config_version = 0\n", LoadOutcome::Corrupt, BAD_SCHEME},
        OutcomeCase{"SchemeFive", "config_version = 5\n", LoadOutcome::Corrupt, BAD_SCHEME},
        OutcomeCase{"SchemeString", "config_version = \"2\"\n", LoadOutcome::Corrupt, BAD_SCHEME},
        OutcomeCase{"SchemeFloat", "config_version = 2.0\n", LoadOutcome::Corrupt, BAD_SCHEME},
        OutcomeCase{"SchemeStepMeetsString", "config_version = 1\ntracking = 'x'\n", LoadOutcome::Corrupt,
                    "tracking must be a table"},
        OutcomeCase{"SchemeStepMeetsArrayOfTables", "config_version = 3\n[[notifications]]\n", LoadOutcome::Corrupt,
                    "notifications must be a table"},
        OutcomeCase{"VersionedStepMeetsString", "config_version = 2\ntracking = 'x'\n", LoadOutcome::Corrupt,
                    "migration 0.19.1 failed: tracking must be a table"},
        OutcomeCase{"VersionedStepMeetsDatabase", "app_version = '0.19.0'\ndatabase = 1\n", LoadOutcome::Corrupt,
                    "migration 0.19.1 failed: database must be a table"},
        OutcomeCase{"UnknownKey", "app_version = \"1.1.8\"\n[tracking]\nfoo = 1\n", LoadOutcome::Corrupt,
                    "schema: unknown field `foo`"},
        OutcomeCase{"OldVersionKeyBesideNew", "app_version = \"1.1.8\"\nwritten_by_app_version = '1.0'\n",
                    LoadOutcome::Corrupt, "schema: unknown field `written_by_app_version`"},
        OutcomeCase{"WrongKindInOlderFile", "app_version = \"1.0.0\"\n[tray]\nclose_to_tray = 1\n",
                    LoadOutcome::Corrupt,
                    "schema: invalid type: integer `1`, expected a boolean (key `tray.close_to_tray`, line 3"},
        OutcomeCase{"Validation", "app_version = \"1.1.8\"\n[history]\nretention_days = 0\n", LoadOutcome::Corrupt,
                    "validation: history.retention_days must be >= 1"},
        OutcomeCase{"ValidationAfterConversion", "app_version = \"0.18.0\"\n[tracking]\nroots = ['rel']\n",
                    LoadOutcome::Corrupt,
                    "validation: tracking.roots entries must be non-empty absolute paths: \"rel\""},
        // A converted file is read from its rendered text, where this unknown key must not turn
        // into `enabled`.
        OutcomeCase{"ConvertedKeyWithLineFeed", "app_version = \"0.18.0\"\n[tracking]\n\"\\nenabled\" = true\n",
                    LoadOutcome::Corrupt, "re-serialize: the key \"\\nenabled\" cannot be written"}),
    [](const auto& info) { return std::string(info.param.name); });

// Even with a 100 GiB volume a current file equals Config{}, so the volume adds no database size
// here; a 0.19.0 file without the key gets 5,120 below.
TEST(Load, CurrentFileReadsAsTheDefaults) {
    const LoadOutcome out = load_text("app_version = \"1.1.8\"\n", 100 * GiB);
    ASSERT_EQ(out.kind, LoadOutcome::Loaded);
    EXPECT_EQ(out.config, Config{});
}

// A scheme-1 file ends with every checked field set and the version raised to 1.1.8. Its
// written_by_app_version is accepted here, though a file with app_version refuses it as unknown.
TEST(Load, NumberedSchemeOneRunsEveryStep) {
    const LoadOutcome out = load_text("config_version = 1\nwritten_by_app_version = '0.3'\n", std::nullopt);
    ASSERT_EQ(out.kind, LoadOutcome::Loaded) << out.text;
    EXPECT_TRUE(out.config.tracking.enabled);
    EXPECT_TRUE(out.config.tracking.ever_enabled);
    EXPECT_EQ(out.config.database.over_limit_action, OverLimitAction::Warn);
    EXPECT_TRUE(out.config.notifications.db_prune);
    // Stays 500 only because no volume is given; with one, the size rule in SizeRule replaces it.
    EXPECT_EQ(out.config.database.db_size_warning_mb, 500u);
    EXPECT_EQ(out.config.app_version, "1.1.8");
}

// read_document_version converts the parsed document in place and returns the version it maps to,
// which is why the checks inspect doc after the call.
TEST(Load, NumberedSchemeStepsStartAtTheFilesScheme) {
    Document doc =
        *parse_document("config_version = 3\n[tracking]\nenabled = false\n[notifications]\ndb_prune = false\n");
    ASSERT_EQ(read_document_version(doc)->text(), "0.1.0");
    EXPECT_EQ(doc["tracking"]["enabled"].value<bool>(), false);  // step 1 did not run
    EXPECT_FALSE(doc["database"]);  // nor step 2
    // db_prune was false in the file and true afterwards, so the step for scheme 3 did run and set
    // it.
    EXPECT_EQ(doc["notifications"]["db_prune"].value<bool>(), true);
    EXPECT_FALSE(doc.contains("config_version"));

    Document four = *parse_document("config_version = 4\napp_version = '9.9.9'\n");
    // 9.9.9 is above the workspace version, yet read_document_version still reports success for
    // it.
    ASSERT_TRUE(read_document_version(four).ok());
    EXPECT_EQ(four.size(), 1u);  // no step ran; only the version is left
}

// volume is the disk size in bytes, or nullopt when unknown; expected_mb is the db_size_warning_mb
// the 0.19.0 file must load with.
struct SizeCase {
    std::optional<std::uint64_t> volume;
    std::uint32_t expected_mb;
};

class SizeRule : public testing::TestWithParam<SizeCase> {};

// The file is at 0.19.0 and holds exactly 500, the value the rule replaces; only the volume varies
// between cases.
TEST_P(SizeRule, FiveHundredIsReplacedByAShareOfTheVolume) {
    const LoadOutcome out =
        load_text("app_version = '0.19.0'\n[database]\ndb_size_warning_mb = 500\n", GetParam().volume);
    ASSERT_EQ(out.kind, LoadOutcome::Loaded) << out.text;
    EXPECT_EQ(out.config.database.db_size_warning_mb, GetParam().expected_mb);
}

// Pairs as loaded: an unknown volume keeps 500; 0 bytes and 512 MiB give 50; 1 GiB and 10 GiB give
// 1,024; 40 GiB gives 2,048; 10^12 bytes gives 47,104.
INSTANTIATE_TEST_SUITE_P(Volumes, SizeRule,
                         testing::Values(SizeCase{1'000'000'000'000ull, 47'104}, SizeCase{std::nullopt, 500},
                                         SizeCase{10 * GiB, 1'024}, SizeCase{512ull << 20, 50},
                                         SizeCase{40 * GiB, 2'048}, SizeCase{GiB, 1'024}, SizeCase{0, 50},
                                         // Past the 32-bit range of megabytes: capped.
                                         SizeCase{~0ull, 4'294'967'295u}));

// Only a 0.19.0 file holding exactly 500 is changed. 800 stays, a 0.19.1 file keeps 500, and a
// 0.19.0 file without the key gets 5,120 from 100 GiB.
TEST(Load, SizeRuleLeavesOtherValuesAndNewerFilesAlone) {
    EXPECT_EQ(load_text("app_version = '0.19.0'\n[database]\ndb_size_warning_mb = 800\n", 100 * GiB)
                  .config.database.db_size_warning_mb,
              800u);
    EXPECT_EQ(load_text("app_version = '0.19.1'\n[database]\ndb_size_warning_mb = 500\n", 100 * GiB)
                  .config.database.db_size_warning_mb,
              500u);
    EXPECT_EQ(load_text("app_version = '0.19.0'\n", 100 * GiB).config.database.db_size_warning_mb, 5'120u);
}

// In a 0.18.0 file, ever_enabled is derived again rather than read. Disabled with no roots gives
// false despite the stored true, a non-empty roots list gives true, and a 0.19.1 file keeps its
// stored value.
TEST(Load, EverEnabledIsRecomputedForFilesBefore0191) {
    const LoadOutcome reset = load_text(
        "app_version = '0.18.0'\n[tracking]\nenabled = false\nroots = []\never_enabled = true\n", std::nullopt);
    ASSERT_EQ(reset.kind, LoadOutcome::Loaded);
    EXPECT_FALSE(reset.config.tracking.ever_enabled);
    const LoadOutcome roots = load_text("app_version = '0.18.0'\n[tracking]\nroots = ['C:\\Data']\n", std::nullopt);
    EXPECT_TRUE(roots.config.tracking.ever_enabled);
    const LoadOutcome untouched = load_text("app_version = '0.19.1'\n[tracking]\never_enabled = true\n", std::nullopt);
    EXPECT_TRUE(untouched.config.tracking.ever_enabled);
}

TEST(Load, UnchangedOlderFileIsReadFromItsOwnText) {
    // No step changes a 1.0.0 file, so the reader's positions are those of the file itself: the bad
    // value stays on line 5 even though the version line was rewritten.
    const LoadOutcome out =
        load_text("# note\n  app_version   = \"1.0.0\"  # old\r\n\n[tray]\nclose_to_tray = 2\n", std::nullopt);
    // The expected prefix includes the line, so a reader working on the rewritten text and
    // reporting another line fails here.
    EXPECT_EQ(
        out.text.rfind("schema: invalid type: integer `2`, expected a boolean (key `tray.close_to_tray`, line 5", 0),
        0u)
        << out.text;
}

// The app_version inside the multi-line string is text, not a key, so only the real key is
// rewritten. TOML drops the line feed right after the opening quotes, leaving move_to as the inner
// line with its own line feed.
TEST(Load, VersionLookalikeInsideAStringIsNotReplaced) {
    const LoadOutcome out =
        load_text("history.move_to = \"\"\"\napp_version = 'x'\n\"\"\"\napp_version = \"1.0.0\"\n", std::nullopt);
    ASSERT_EQ(out.kind, LoadOutcome::Loaded) << out.text;
    EXPECT_EQ(out.config.history.move_to, "app_version = 'x'\n");
    EXPECT_EQ(out.config.app_version, "1.1.8");
}

// Each call consumes the front element of rest whether it parses or not, so seven calls walk the
// seven parts in order.
TEST(Load, VersionSegments) {
    const std::string_view parts[] = {"007", "", "x", "4294967295", "4294967296", "-1", " 1"};
    std::span<const std::string_view> rest(parts);
    // Leading zeros are allowed, so 007 reads as 7.
    EXPECT_EQ(parse_version_segment(rest), 7u);
    // The empty part, letters, a minus sign and a leading blank are all refused.
    EXPECT_EQ(parse_version_segment(rest), std::nullopt);
    EXPECT_EQ(parse_version_segment(rest), std::nullopt);
    // 4294967295 is the largest u32 and parses; the next part, one more, is refused.
    EXPECT_EQ(parse_version_segment(rest), 4'294'967'295u);
    EXPECT_EQ(parse_version_segment(rest), std::nullopt);
    EXPECT_EQ(parse_version_segment(rest), std::nullopt);
    EXPECT_EQ(parse_version_segment(rest), std::nullopt);
    EXPECT_TRUE(rest.empty());
    // An empty span gives nullopt instead of reading past its end.
    EXPECT_EQ(parse_version_segment(rest), std::nullopt);
    // The workspace version 1.1.8 separates a current file from a Newer one in the outcome table.
    EXPECT_EQ(workspace_version(), (SettingsVersion{1, 1, 8}));
}

}  // namespace
}  // namespace ft::config
