// In-process failure injection and the machine's "ui" fault rules. Kept apart from the window
// layer: programs that only use calls outside it (the token, the module name) must not carry the
// window system, and with it the X11 and drawing libraries, into every process they start.
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/window.h"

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

// Whether a "ui" rule of the machine (with uses left) names this call.
bool machine_rule_for(std::string_view call) {
    const auto rules = plat_internal::fault_rules();
    if (!rules) return false;
    for (const auto& rule : *rules)
        if (rule.value("op", "") == "ui" && rule.value("times", 1) != 0 &&
            plat_internal::glob_match(rule.value("match", "*"), call))
            return true;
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
