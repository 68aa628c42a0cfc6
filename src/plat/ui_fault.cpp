// In-process failure injection and the machine's "ui" fault rules. Kept apart from the window
// layer: programs that only use calls outside it (the token, the module name) must not carry the
// window system, and with it the X11 and drawing libraries, into every process they start.
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/window.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

namespace ft::win {

using nlohmann::json;

namespace {

struct Fault {
    std::uint32_t code = 0;
    int skip = 0;
    int times = 1;
};

struct Faults {
    std::mutex m;
    std::map<std::string, Fault, std::less<>> by_call;
};

Faults& faults() {
    static Faults* f = new Faults;  // process-wide, never freed: threads may outlive static destructors
    return *f;
}

// The fault rules of the machine change rarely, while the calls that may fail are frequent: the
// rules are read again only when faults.json changed.
bool machine_rule_for(std::string_view call) {
    auto r = machine::root();
    if (!r) return false;
    struct stat st;
    if (::stat((*r + "/faults.json").c_str(), &st) != 0) return false;
    struct Seen {
        std::string root;
        ino_t ino = 0;
        std::int64_t mtime_ns = -1;
        off_t size = -1;
        std::vector<std::string> matches;
    };
    static std::mutex m;
    static Seen seen;
    const std::int64_t mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    std::lock_guard lock(m);
    if (seen.root != *r || seen.ino != st.st_ino || seen.mtime_ns != mtime_ns || seen.size != st.st_size) {
        seen = {*r, st.st_ino, mtime_ns, st.st_size, {}};
        if (auto rules = machine::read_store("faults.json", json::array()); rules && rules->is_array())
            for (auto& rule : *rules)
                if (rule.value("op", "") == "ui" && rule.value("times", 1) != 0)
                    seen.matches.push_back(rule.value("match", "*"));
    }
    for (auto& pattern : seen.matches)
        if (plat_internal::glob_match(pattern, call)) return true;
    return false;
}

}  // namespace

void inject_failure(std::string call, std::uint32_t code, int times, int skip) {
    auto& f = faults();
    std::lock_guard lock(f.m);
    f.by_call[std::move(call)] = Fault{code, skip, times};
}

void clear_injected_failures() {
    auto& f = faults();
    std::lock_guard lock(f.m);
    f.by_call.clear();
}

std::optional<std::uint32_t> ui_fault(std::string_view call) {
    {
        auto& f = faults();
        std::lock_guard lock(f.m);
        auto it = f.by_call.find(call);
        if (it != f.by_call.end()) {
            Fault& fault = it->second;
            if (fault.skip > 0) {
                --fault.skip;
            } else {
                const std::uint32_t code = fault.code;
                if (fault.times > 0 && --fault.times == 0) f.by_call.erase(it);
                return code;
            }
        }
    }
    if (machine_rule_for(call)) return machine::fault_error("ui", call);
    return std::nullopt;
}

}  // namespace ft::win
