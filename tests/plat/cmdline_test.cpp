/*
 * Checks the command-line splitter against the run-time parsing rules case by case. It then checks
 * that build and quote produce lines that split back into the same arguments, and that quoting is
 * added only where it is needed.
 */
#include "plat/cmdline.h"

#include <gtest/gtest.h>

namespace ft::cmdline {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsByTheRunTimeRules) {
    struct Case {
        const char* line;
        Args args;
    };
    // The first token is the program name, where backslashes stay literal and a quote only toggles
    // quoting. Later tokens follow the backslash rules: 2n backslashes before a quote give n
    // backslashes and toggle quoting, and 2n+1 give n backslashes and a literal quote.
    const Case cases[] = {
        {"", {}},
        {"setup.exe", {"setup.exe"}},
        {"\"C:\\Program Files\\a.exe\" /dir x", {"C:\\Program Files\\a.exe", "/dir", "x"}},
        {"C:\\a\\b.exe \t a  b", {"C:\\a\\b.exe", "a", "b"}},
        {"p \"\"", {"p", ""}},  // two quotes: an empty argument
        {"p \"a b\"c d", {"p", "a bc", "d"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},  // 3 backslashes + quote
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},  // 2 backslashes + quote toggles
        {"p a\\b\\", {"p", "a\\b\\"}},  // backslashes not before a quote
        {"p \"C:\\dir\\\"", {"p", "C:\\dir\""}},  // the /dir trailing-quote case
        {"p \"a\"\"b\"", {"p", "a\"b"}},  // doubled quote inside quotes
        {"p \"unterminated", {"p", "unterminated"}},
        {"C:\\dir\\\"a b\" x", {"C:\\dir\\a b", "x"}},  // program name: backslashes literal
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.line), c.args) << c.line;
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
    const Args args = {
        "C:\\Program Files\\Ferntracker\\Ferntracker-Setup.exe",
        "plain",
        "with blank",
        "tab\there",
        "",
        "quote\"inside",
        "\"",
        "\\",
        "trailing\\",
        "C:\\dir with blank\\",
        "\\\\server\\share\\",
        "back\\\\\"slashes",
        "a\\\\",
        "\"\"",
        "  ",
        "/feedback",
        "eyJyZWFzb24iOiJvdGhlciJ9",
        "\xC3\xA9t\xC3\xA9",
    };
    // The whole list, program path included, must survive build followed by split.
    EXPECT_EQ(split(build(args)), args);
    // Each later argument is quoted alone after a dummy program name and must come back as the
    // only argument.
    for (std::size_t i = 1; i < args.size(); ++i)
        EXPECT_EQ(split_arguments("p " + quote(args[i])), Args{args[i]}) << args[i];
}

TEST(CommandLine, QuotesOnlyWhenNeeded) {
    EXPECT_EQ(quote("/silent"), "/silent");
    // An empty argument needs quotes to exist at all.
    EXPECT_EQ(quote(""), "\"\"");
    // A trailing backslash inside quotes is doubled so it does not escape the closing quote.
    EXPECT_EQ(quote("C:\\a b\\"), "\"C:\\a b\\\\\"");
}

}  // namespace
}  // namespace ft::cmdline
