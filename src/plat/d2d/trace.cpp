/*
 * Holds the per-thread trace and failure-injection settings, the text formatting used by every
 * describe, and the global object id counter. ScopedSettings swaps in fresh settings for a scope
 * and restores the old ones afterwards.
 */
#include "plat/d2d/trace.h"

#include <atomic>
#include <charconv>

namespace ft::d2d {

std::vector<std::string> Trace::texts(std::initializer_list<std::string_view> prefixes) const {
    std::vector<std::string> out;
    for (const TraceCall& c : calls_) {
        // With no prefixes every call is kept.
        bool keep = prefixes.size() == 0;
        for (std::string_view p : prefixes) keep = keep || std::string_view(c.text).starts_with(p);
        if (keep) out.push_back(c.text);
    }
    return out;
}

Settings& settings() {
    // Each thread has its own backend, trace and injected failures.
    thread_local Settings s;
    return s;
}

void inject(std::string call, HRESULT hr, int times, int skip) {
    settings().faults[std::move(call)] = Fault{hr, skip, times};
}

// For inject("Map", E_FAIL, 2, 1), the first call passes, the next two fail and the entry is
// removed, so later calls pass again; a count of zero or less never removes it.
HRESULT fault_for(std::string_view call) {
    auto& faults = settings().faults;
    auto it = faults.find(call);
    if (it == faults.end()) return S_OK;
    Fault& f = it->second;
    if (f.skip > 0) {
        --f.skip;
        return S_OK;
    }
    HRESULT hr = f.hr;
    if (f.times > 0 && --f.times == 0) faults.erase(it);
    return hr;
}

ScopedSettings::ScopedSettings(Backend backend, bool traced) : saved_(settings()) {
    settings() = Settings{backend, traced ? std::make_shared<Trace>() : nullptr, {}};
}

ScopedSettings::~ScopedSettings() { settings() = std::move(saved_); }

std::string num(float v) {
    char buf[32];
    // to_chars gives the shortest text that reads back as the same float, e.g. 0.5f prints "0.5".
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string color_text(ColorF c) { return num(c.r) + "," + num(c.g) + "," + num(c.b) + "," + num(c.a); }

void trace_call(std::uint64_t object, std::string text) {
    if (auto& t = settings().trace) t->add(object, std::move(text));
}

bool tracing() { return settings().trace != nullptr; }

std::uint64_t next_object_id() {
    // Ids start at 1 and are shared by all threads; relaxed ordering is enough, since only
    // uniqueness matters.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace ft::d2d
