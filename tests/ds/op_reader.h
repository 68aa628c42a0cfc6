// Readers of the painter's operation trace ("fill_rect(x,y,w,h,r #AARRGGBB)"), for the element
// tests and for the benchmarks that replay a traced frame.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ft::ds::testing {

inline bool op_is(const std::string& op, std::string_view name) {
    return op.size() > name.size() && op.compare(0, name.size(), name) == 0 && op[name.size()] == '(';
}
// The operations of that name whose text holds `part`.
inline std::vector<std::string> ops_named(const std::vector<std::string>& ops, std::string_view name,
                                          std::string_view part = {}) {
    std::vector<std::string> out;
    for (const std::string& op : ops)
        if (op_is(op, name) && op.find(part) != std::string::npos) out.push_back(op);
    return out;
}
// The numbers of an operation, in order.
inline std::vector<float> op_args(const std::string& op) {
    std::vector<float> out;
    const char* p = op.c_str() + op.find('(') + 1;
    while (*p && *p != ')' && *p != ' ' && *p != '#') {
        char* end = nullptr;
        out.push_back(std::strtof(p, &end));
        if (end == p) break;
        p = end;
        if (*p == ',') ++p;
    }
    return out;
}

}  // namespace ft::ds::testing
