// Libraries of the host loaded at their first use: a symbol is found only where both the library
// and the symbol exist, and a bound function is the library's own.
#include "plat/host_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ft::plat {
namespace {

TEST(HostLibrary, FindsOnlyWhatTheLibraryExports) {
    struct Case {
        const char* soname;
        const char* symbol;
        bool found;
    };
    const Case cases[] = {
        {"libz.so.1", "zlibVersion", true},
        {"libz.so.1", "ft_no_such_function", false},
        {"libft-no-such-library.so.0", "zlibVersion", false},
        // Asked again after a failed load: still absent, and no crash.
        {"libft-no-such-library.so.0", "zlibVersion", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.soname) + " " + c.symbol);
        EXPECT_EQ(host_symbol(c.soname, c.symbol) != nullptr, c.found);
    }
    EXPECT_EQ(host_symbol("libz.so.1", "zlibVersion"), host_symbol("libz.so.1", "zlibVersion"));
}

TEST(HostLibrary, BindsAFunctionThatCanBeCalled) {
    const char* (*version)() = nullptr;
    ASSERT_TRUE(host_function(version, "libz.so.1", "zlibVersion"));
    const char* text = version();
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::strchr(text, '.'), nullptr) << text;

    // A slot that held a function before is cleared when the symbol is missing.
    int (*missing)() = [] { return 1; };
    EXPECT_FALSE(host_function(missing, "libz.so.1", "ft_no_such_function"));
    EXPECT_EQ(missing, nullptr);
}

}  // namespace
}  // namespace ft::plat
