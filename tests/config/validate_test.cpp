// Validation of a read record and the path-text rules the settings share.
#include <gtest/gtest.h>

#include "core/config/schema.h"
#include "core/config/validate.h"

namespace ft::config {
namespace {

struct AbsoluteCase {
    const char* path;
    bool absolute;
};

class AbsolutePath : public testing::TestWithParam<AbsoluteCase> {};

// check_absolute_path gives back an optional message, and an empty optional means the entry was
// accepted, so the test compares "no message" with the expected flag and prints the path when they
// differ.
TEST_P(AbsolutePath, DriveOrNetworkFormAfterNormalising) {
    const auto message = check_absolute_path(GetParam().path, "history.folder");
    EXPECT_EQ(!message.has_value(), GetParam().absolute) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Forms, AbsolutePath,
                         testing::Values(AbsoluteCase{"C:\\", true}, AbsoluteCase{"c:/", true},
                                         AbsoluteCase{"\"C:\\Users\"", true}, AbsoluteCase{"  C:\\Data  ", true},
                                         AbsoluteCase{"\\\\?\\C:\\x", true}, AbsoluteCase{"\\\\.\\C:\\x", true},
                                         AbsoluteCase{"\\\\?\\UNC\\srv\\share", true},
                                         AbsoluteCase{"\\\\srv\\share", true},
                                         AbsoluteCase{"\xE3\x80\x80"
                                                      "D:\\x",
                                                      true},  // U+3000 is White_Space
                                         AbsoluteCase{"C:", false}, AbsoluteCase{"C:x", false},
                                         AbsoluteCase{"\\x", false}, AbsoluteCase{"/x", false},
                                         AbsoluteCase{"//srv/share", false}, AbsoluteCase{"\\\\.\\pipe\\x", false},
                                         AbsoluteCase{"a\\b", false}, AbsoluteCase{"", false}, AbsoluteCase{" ", false},
                                         AbsoluteCase{"1:\\x", false}));

// The message quotes the entry as it was read, with its backslash doubled. List settings are
// worded "entries must be non-empty absolute paths" and single settings "must be a non-empty
// absolute path".
TEST(PathRules, MessageQuotesTheEntryAsTheFileHoldsIt) {
    EXPECT_EQ(check_absolute_path("a\\b", "tracking.roots"),
              "tracking.roots entries must be non-empty absolute paths: \"a\\\\b\"");
    EXPECT_EQ(check_absolute_path(" ", "tracking.roots"),
              "tracking.roots entries must be non-empty absolute paths: \" \"");
    EXPECT_EQ(check_absolute_path("x\ty\"\n", "tracking.exclude"),
              "tracking.exclude entries must be non-empty absolute paths: \"x\\ty\\\"\\n\"");
    EXPECT_EQ(check_absolute_path(std::string("r\0\x7f\xC2\xA0\xC3\xA9", 7), "history.folder"),
              "history.folder must be a non-empty absolute path: \"r\\0\\u{7f}\\u{a0}\xC3\xA9\"");
}

TEST(PathRules, Normalise) {
    // Whitespace is trimmed, one pair of quotes is dropped and every trailing backslash is
    // removed, so a lone "\\" becomes empty. Text that starts with one character and a colon keeps
    // its backslashes, and a trailing forward slash is never removed.
    EXPECT_EQ(normalize_path_text("  \"C:\\Data\\\\\"  "), "C:\\Data");
    EXPECT_EQ(normalize_path_text("\\\\"), "");
    EXPECT_EQ(normalize_path_text("C:\\\\\\"), "C:\\\\\\");
    EXPECT_EQ(normalize_path_text("C:\\Data/"), "C:\\Data/");
    EXPECT_EQ(normalize_path_text("C:\\"), "C:\\");
    // The drive test counts characters, not bytes, so this three-byte prefix is still one
    // character and a colon and is left alone, while "ab:\" below loses its backslash.
    EXPECT_EQ(normalize_path_text("\xC3\xA9:\\\\"), "\xC3\xA9:\\\\");  // two characters, three bytes
    EXPECT_EQ(normalize_path_text("ab:\\"), "ab:");
    EXPECT_EQ(normalize_path_text(":\\"), ":");
    EXPECT_EQ(normalize_path_text("\\\\?\\C:\\Data\\"), "C:\\Data");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\UNC\\server\\share"), "\\\\server\\share");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\unc\\server"), "unc\\server");
    EXPECT_EQ(strip_verbatim_prefix("\\\\.\\C:\\Data"), "C:\\Data");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?"), "\\\\?");
}

// A path is inside a folder when it equals the folder or continues with a backslash right after
// it. Case is ignored, a trailing backslash on the folder is ignored, and a forward slash does not
// count as a separator.
TEST(PathRules, InsideComparesInLowerCaseAtSeparators) {
    EXPECT_TRUE(path_is_inside("C:\\DATA\\Sub", "c:\\data"));
    EXPECT_TRUE(path_is_inside("C:\\Data\\x", "C:\\data\\"));
    EXPECT_TRUE(path_is_inside("C:\\Data", "c:\\data"));
    EXPECT_FALSE(path_is_inside("C:\\DataX", "C:\\Data"));
    EXPECT_FALSE(path_is_inside("C:\\Data\\x", "C:\\Dat"));
    EXPECT_FALSE(path_is_inside("C:/Data/x", "C:\\Data"));
    EXPECT_FALSE(path_is_inside("C:\\Da", "C:\\Data"));
    // Full Unicode lower-casing: Greek and Cyrillic capitals match their small letters.
    EXPECT_TRUE(path_is_inside("C:\\\xCE\xA6\xCE\xA9\xCE\xA4\xCE\x91\\x", "c:\\\xCF\x86\xCF\x89\xCF\x84\xCE\xB1"));
    EXPECT_TRUE(path_is_inside("D:\\\xD0\x94\xD0\x90\xD0\x9D\xD0\x9D\xD0\xAB\\y",
                               "d:\\\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B"));
}

TEST(PathRules, LongestContainingFolder) {
    const std::vector<std::string> folders = {"C:\\Data", "c:\\data\\tmp\\", "D:\\"};
    // The result is the length of the longest folder that contains the path, without its trailing
    // backslash: "c:\data\tmp\" has 12 characters and gives 11, "C:\Data" gives 7, and no match
    // gives nullopt.
    EXPECT_EQ(longest_containing_folder(folders, "c:\\data\\tmp\\x"), std::optional<std::size_t>(11));
    EXPECT_EQ(longest_containing_folder(folders, "c:\\data\\other"), std::optional<std::size_t>(7));
    EXPECT_EQ(longest_containing_folder(folders, "e:\\x"), std::nullopt);
}

// A parse failure fails the test here, and a default Config is returned so the caller's check
// still runs.
Config with(std::string_view text) {
    auto c = read_config(text);
    EXPECT_TRUE(c.ok());
    return c.ok() ? *c : Config{};
}

TEST(Validation, RulesInOrderFirstFailureWins) {
    EXPECT_EQ(validate(Config{}), std::nullopt);
    EXPECT_EQ(validate(with("[tracking]\nroots = []\n")), std::nullopt);
    EXPECT_EQ(validate(with("[tracking]\nroots = ['C:\\A', 'rel']\n[history]\nretention_days = 0\n")),
              "tracking.roots entries must be non-empty absolute paths: \"rel\"");
    EXPECT_EQ(validate(with("[tracking]\nexclude = ['x']\n")),
              "tracking.exclude entries must be non-empty absolute paths: \"x\"");
    EXPECT_EQ(validate(with("[history]\nfolder = 'data'\n")),
              "history.folder must be a non-empty absolute path: \"data\"");
    EXPECT_EQ(validate(with("[history]\nfolder = ''\n")), "history.folder must be a non-empty absolute path: \"\"");
    EXPECT_EQ(validate(with("[history]\nmove_to = 'rel'\nhidden_processes = ['']\n")), std::nullopt);
    EXPECT_EQ(validate(with("[tracking]\nalerts = ['rel']\nlocks = ['']\n")), std::nullopt);
    EXPECT_EQ(validate(with("[history]\nretention_days = 0\n")),
              "history.retention_days must be >= 1 (or set never_clear = true)");
    EXPECT_EQ(validate(with("[history]\nretention_days = 0\nnever_clear = true\n")), std::nullopt);
    EXPECT_EQ(validate(with("[database]\ndb_size_warning_mb = 0\n")),
              "database.db_size_warning_mb must be >= 1 while the warning is enabled");
    EXPECT_EQ(validate(with("[database]\ndb_size_warning_mb = 0\ndb_size_warning_enabled = false\n")), std::nullopt);
}

}  // namespace
}  // namespace ft::config
