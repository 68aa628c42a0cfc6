/*
 * Tests Result and Error: errors built from messages, Win32 codes or HRESULTs are checked for
 * their context text, call name and codes, and TRY with context carries a failure out of a helper.
 * A death test checks that panic runs the hook before aborting.
 */
#include "plat/result.h"

#include "plat/panic.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace ft {
namespace {

// Zero or negative input fails, so doubled(-1) takes the error path while doubled(4) passes
// through.
Result<int> parse_positive(int v) {
    if (v <= 0) return Error::msg("not positive");
    return v;
}

Result<int> doubled(int v) {
    // On failure the context prefix is added before the error leaves doubled, giving "reading the
    // count: not positive".
    int x = TRY(parse_positive(v).context("reading the count"));
    return 2 * x;
}

TEST(Result, ContextChainJoinsOutermostFirst) {
    auto r = doubled(-1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "reading the count: not positive");
    EXPECT_EQ(doubled(4).value(), 8);
}

TEST(Result, Win32ErrorCarriesCodeCallAndHresult) {
    struct Case {
        std::uint32_t code;
        const char* text;
        std::uint32_t hr;
    };
    // Each expected HRESULT is 0x8007 followed by the code in the low 16 bits, e.g. 32 gives
    // 0x80070020 and 1062 gives 0x80070426.
    const Case cases[] = {
        {2, "The system cannot find the file specified. (os error 2)", 0x80070002u},
        {32, "The process cannot access the file because it is being used by another process. (os error 32)",
         0x80070020u},
        {1062, "The service has not been started. (os error 1062)", 0x80070426u},
        {1223, "The operation was canceled by the user. (os error 1223)", 0x800704C7u},
    };
    for (const auto& c : cases) {
        Error e = Error::win32("MoveFileExW", c.code).context("moving aside");
        EXPECT_EQ(e.text(), std::string("moving aside: ") + c.text);
        EXPECT_EQ(e.win32_code(), c.code);
        EXPECT_EQ(e.call(), "MoveFileExW");
        EXPECT_EQ(e.hresult_code(), c.hr);
    }
}

TEST(Result, HresultOfFacilityWin32KeepsTheCode) {
    // 0x80070005 has the Win32 facility, so its low bits, 5, come back as the code; 0x80040154
    // does not, so win32_code is empty.
    EXPECT_EQ(Error::hresult("RegDeleteTreeW", 0x80070005u).win32_code(), 5u);
    Error com = Error::hresult("CoCreateInstance", 0x80040154u);
    EXPECT_FALSE(com.win32_code().has_value());
    EXPECT_EQ(com.hresult_code(), 0x80040154u);
    EXPECT_EQ(Error::msg("plain").hresult_code(), 0x80004005u);
}

}  // namespace
}  // namespace ft

namespace ft {
namespace {

TEST(Panic, RunsTheHookWithTheDescriptionThenAborts) {
    // The pattern requires the hook to print "panicked at" file:line:column, a newline, then the
    // message, inside HOOK[...].
    EXPECT_DEATH(
        {
            set_panic_hook([](const PanicInfo& info) { std::fprintf(stderr, "HOOK[%s]", info.describe().c_str()); });
            panic("font set missing");
        },
        "HOOK\\[panicked at .*result_test.cpp:[0-9]+:[0-9]+:\nfont set missing\\]");
}

}  // namespace
}  // namespace ft

namespace ft {
namespace {

TEST(Result, Win32ErrorInHresultStyleKeepsItsCode) {
    // Here the text ends with the HRESULT in hex, not "(os error 32)".
    Error e = Error::win32_hresult_text("MoveFileExW", 32);
    EXPECT_EQ(e.text(), "The process cannot access the file because it is being used by another process. (0x80070020)");
    EXPECT_EQ(e.win32_code(), 32u);
    EXPECT_EQ(e.call(), "MoveFileExW");
}

}  // namespace
}  // namespace ft
