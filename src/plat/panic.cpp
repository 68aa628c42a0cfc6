#include "plat/panic.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ft {
namespace {

void default_hook(const PanicInfo& info) {
    std::string text = info.describe();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}

PanicHook& current_hook() {
    static PanicHook hook = default_hook;
    return hook;
}

}  // namespace

std::string PanicInfo::describe() const {
    std::string out = "panicked at " + file + ":" + std::to_string(line) + ":" + std::to_string(column);
    if (!message.empty()) out += ":\n" + message;
    return out;
}

PanicHook set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex());
    PanicHook old = std::move(current_hook());
    current_hook() = hook ? std::move(hook) : PanicHook(default_hook);
    return old;
}

void panic(std::string message, SourcePlace where) {
    PanicInfo info{where.file, where.line, where.column, std::move(message)};
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex());
        hook = current_hook();
    }
    if (hook) hook(info);
    // Fail fast: no unwinding, no atexit handlers, no flushing of other streams.
    std::abort();
}

}  // namespace ft
