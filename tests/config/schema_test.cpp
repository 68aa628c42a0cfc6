// The typed reader: defaults of absent keys, the kinds each key accepts and the messages of what
// it refuses.
#include <gtest/gtest.h>

#include "core/config/schema.h"

namespace ft::config {
namespace {

// Reads text into a record; on error it fails the test and returns Config{}.
Config read_ok(std::string_view text) {
    auto c = read_config(text);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().text());
    return c.ok() ? *c : Config{};
}

// Returns the reader's error text, or fails the test with the input if the text was accepted.
std::string read_error(std::string_view text) {
    auto c = read_config(text);
    EXPECT_FALSE(c.ok()) << text;
    return c.ok() ? std::string() : c.error().text();
}

// An empty document gives the default record, where the optional roots, folder and
// db_size_warning_mb stay absent rather than empty.
TEST(SettingsReader, EmptyDocumentIsTheDefaultRecord) {
    const Config c = read_ok("");
    EXPECT_EQ(c, Config{});
    EXPECT_EQ(c.app_version, "1.1.8");
    EXPECT_FALSE(c.tracking.roots.has_value());
    EXPECT_EQ(c.history.retention_days, 90u);
    EXPECT_TRUE(c.database.db_size_warning_enabled);
    EXPECT_FALSE(c.database.db_size_warning_mb.has_value());
    EXPECT_TRUE(c.tray.autostart_at_login);
    EXPECT_FALSE(c.tray.still_running_shown);
}

// Defaults apply per key, not per section: a table naming one key still gets the defaults of its
// others.
TEST(SettingsReader, AbsentKeysTakeTheirDefaultsBesidePresentOnes) {
    const Config c = read_ok("[tray]\nclose_to_tray = false\n[database]\nover_limit_action = \"prune\"\n");
    EXPECT_TRUE(c.tray.minimize_to_tray);
    EXPECT_TRUE(c.tray.autostart_at_login);
    EXPECT_FALSE(c.tray.close_to_tray);
    EXPECT_FALSE(c.tray.still_running_shown);
    EXPECT_EQ(c.database.over_limit_action, OverLimitAction::Prune);
    EXPECT_TRUE(c.database.db_size_warning_enabled);
}

// An empty list and an empty string are present values, distinct from a missing key, which leaves
// the optional disengaged.
TEST(SettingsReader, AbsentAndEmptyStayDifferent) {
    const Config empty = read_ok("[tracking]\nroots = []\n[history]\nfolder = \"\"\n");
    ASSERT_TRUE(empty.tracking.roots.has_value());
    EXPECT_TRUE(empty.tracking.roots->empty());
    ASSERT_TRUE(empty.history.folder.has_value());
    EXPECT_EQ(*empty.history.folder, "");
    const Config absent = read_ok("[tracking]\n[history]\n");
    EXPECT_FALSE(absent.tracking.roots.has_value());
    EXPECT_FALSE(absent.history.folder.has_value());
}

// Inline tables and dotted keys are read the same as section headers, and the language name zh-tw
// selects ZhTw.
TEST(SettingsReader, SectionsInEveryTableForm) {
    const Config inline_form = read_ok("tracking = { enabled = true, roots = ['C:\\Data'] }\n");
    EXPECT_TRUE(inline_form.tracking.enabled);
    ASSERT_TRUE(inline_form.tracking.roots.has_value());
    EXPECT_EQ(inline_form.tracking.roots->at(0), "C:\\Data");
    const Config dotted = read_ok("updates.automatic = true\nappearance.language = \"zh-tw\"\n");
    EXPECT_TRUE(dotted.updates.automatic);
    EXPECT_EQ(dotted.appearance.language, LanguageChoice::ZhTw);
    EXPECT_EQ(language_index(dotted.appearance.language), 8);
}

// An array in place of a section assigns elements to its keys by position. tray = [false]
// therefore sets only minimize_to_tray and leaves the others at their defaults.
TEST(SettingsReader, SectionAsArrayTakesKeysInDeclaredOrder) {
    const Config one = read_ok("tray = [false]\n");
    EXPECT_FALSE(one.tray.minimize_to_tray);
    EXPECT_TRUE(one.tray.autostart_at_login);
    EXPECT_TRUE(one.tray.close_to_tray);
    EXPECT_FALSE(one.tray.still_running_shown);
    // Elements past the last key are ignored.
    const Config extra = read_ok("updates = [true, 'ignored', 5]\nhistory = [0, true]\n");
    EXPECT_TRUE(extra.updates.automatic);
    // History's first key takes 0 and its second takes true: retention_days, then never_clear.
    EXPECT_EQ(extra.history.retention_days, 0u);
    EXPECT_TRUE(extra.history.never_clear);
    // A positional element of the wrong kind is refused with the same message as a named value.
    EXPECT_EQ(read_error("tray = [1]\n").rfind("invalid type: integer `1`, expected a boolean", 0), 0u);
}

// An input file and the prefix its refusal message must start with.
struct Refusal {
    const char* text;
    const char* message_start;
};

class SettingsReaderRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(SettingsReaderRefuses, WithTheReadersMessage) {
    const std::string message = read_error(GetParam().text);
    EXPECT_EQ(message.rfind(GetParam().message_start, 0), 0u) << message;
}

// Unknown fields list the valid names, and variants are matched case-sensitively, so Dark and
// pt-BR fail. Integers must fit u32 and floats are refused for them, and a wrong kind for a
// section names the struct expected. A datetime where popups is expected surfaces as an unknown
// field.
INSTANTIATE_TEST_SUITE_P(
    Messages, SettingsReaderRefuses,
    testing::Values(
        Refusal{"[updates]\nauto = true\n",
                "unknown field `auto`, expected `automatic` (key `updates.auto`, line 2, column 1)"},
        Refusal{"[tracking]\nEnabled = true\n",
                "unknown field `Enabled`, expected one of `enabled`, `ever_enabled`, `roots`, `exclude`, `alerts`, "
                "`locks`"},
        Refusal{"colour = 1\n",
                "unknown field `colour`, expected one of `app_version`, `tracking`, `history`, `database`, "
                "`notifications`, `appearance`, `tray`, `updates`, `popups`"},
        // Keys are read in byte order: `alerts` fails before `enabled`.
        Refusal{"[tracking]\nenabled = 1\nalerts = 2\n",
                "invalid type: integer `2`, expected a sequence (key `tracking.alerts`"},
        Refusal{"[appearance]\ntheme = \"Dark\"\n",
                "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
        Refusal{"[appearance]\nlanguage = \"pt-BR\"\n",
                "unknown variant `pt-BR`, expected one of `system`, `en`, `fr`, `it`, `de`, `es`, `pl`, `pt`, `ja`, "
                "`zh-tw`"},
        Refusal{"[database]\nover_limit_action = 'drop'\n", "unknown variant `drop`, expected `warn` or `prune`"},
        Refusal{"[history]\nretention_days = -1\n", "invalid value: integer `-1`, expected u32"},
        Refusal{"[history]\nretention_days = 4294967296\n", "invalid value: integer `4294967296`, expected u32"},
        Refusal{"[history]\nretention_days = 1.5\n", "invalid type: floating point `1.5`, expected u32"},
        Refusal{"[tracking]\nenabled = \"true\"\n", "invalid type: string \"true\", expected a boolean"},
        Refusal{"[tracking]\nroots = 'C:\\'\n", "invalid type: string \"C:\\\\\", expected a sequence"},
        Refusal{"[tracking]\nexclude = ['C:\\x', 3]\n",
                "invalid type: integer `3`, expected a string (key `tracking.exclude`"},
        Refusal{"[history]\nfolder = []\n", "invalid type: sequence, expected a string"},
        Refusal{"tracking = 5\n", "invalid type: integer `5`, expected struct Tracking"},
        Refusal{"history = 'x'\n", "invalid type: string \"x\", expected struct History"},
        Refusal{"database = true\n", "invalid type: boolean `true`, expected struct Database"},
        Refusal{"notifications = 2.5\n", "invalid type: floating point `2.5`, expected struct Notifications"},
        Refusal{"appearance = 1\n", "invalid type: integer `1`, expected struct Appearance"},
        Refusal{"tray = 1\n", "invalid type: integer `1`, expected struct Tray"},
        Refusal{"updates = 1\n", "invalid type: integer `1`, expected struct Updates"},
        Refusal{"popups = 1\n", "invalid type: integer `1`, expected struct Popups"},
        Refusal{"popups = 1979-05-27T07:32:00Z\n", "unknown field `$__toml_datetime`, expected one of `exit`"},
        Refusal{"app_version = 1\n", "invalid type: integer `1`, expected a string (key `app_version`"}));

// The first check goes through the TOML parser; the second skips it and hands entries straight to
// the updates visitor.
TEST(SettingsReader, RepeatedKeyIsRefused) {
    // The TOML reader already refuses a key named twice in one table...
    EXPECT_FALSE(read_config("[tray]\nclose_to_tray = true\nclose_to_tray = false\n").ok());
    // ...and the record reader keeps its own check for readers that hand repeats over.
    const toml::value<bool> yes(true);
    // Two entries with the same key, which a TOML parse would not produce.
    const std::pair<std::string_view, const toml::node*> entries[] = {{"automatic", &yes}, {"automatic", &yes}};
    auto r = visit_updates_entries(entries);
    ASSERT_FALSE(r.ok());
    // The duplicate is reported with its full key path, and without a line position.
    EXPECT_EQ(r.error().text(), "duplicate field `automatic` (key `updates.automatic`)");
}

// The value-set visitors take a single node, with no key or table around it.
TEST(SettingsReader, ValueSetReadersStandAlone) {
    const toml::value<std::string> light("light");
    ASSERT_TRUE(visit_theme(light).ok());
    EXPECT_EQ(*visit_theme(light), ThemeChoice::Light);
    // light is a theme name but not an over-limit action, so the same node fails here.
    EXPECT_FALSE(visit_over_limit_action(light).ok());
    const toml::value<std::int64_t> one(1);
    // With no key context, the message carries only the kind mismatch, with no key or line.
    EXPECT_EQ(visit_language_choice(one).error().text(), "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace ft::config
