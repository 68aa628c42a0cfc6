// Fatal program faults (a violated invariant). `ft::panic` describes the fault, runs the installed
// hook (the setup program's hook writes "panic {}" to its log) and then ends the process at once
// through the fail-fast path, without unwinding or clean-up.
#pragma once

#include <functional>
#include <source_location>
#include <string>

namespace ft {

struct PanicInfo {
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
    std::string message;  // empty when the fault carries no text

    // "panicked at <file>:<line>:<column>" and, with a message, ":\n<message>".
    std::string describe() const;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Installs `hook` and returns the one it replaced (the default hook writes the description to the
// standard error stream).
PanicHook set_panic_hook(PanicHook hook);

// Where a fault happened, filled in at the call site. clang 14 cannot use std::source_location
// with this standard library, so there the compiler's builtins stand in.
struct SourcePlace {
    const char* file = "";
    unsigned line = 0;
    unsigned column = 0;
#if __has_builtin(__builtin_COLUMN)
    static constexpr SourcePlace current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                         unsigned column = __builtin_COLUMN()) {
        return {file, line, column};
    }
#else
    static constexpr SourcePlace current(std::source_location s = std::source_location::current()) {
        return {s.file_name(), s.line(), s.column()};
    }
#endif
};

[[noreturn]] void panic(std::string message, SourcePlace where = SourcePlace::current());

// Checks an invariant; a violation is a fatal fault.
inline void require(bool condition, const char* what, SourcePlace where = SourcePlace::current()) {
    if (!condition) panic(what, where);
}

}  // namespace ft
