// The machine's restart list as the engine tests compare it: one "<from> -> <to>" line a pair, in
// its order ("<from> -> " for a delete).
#pragma once

#include "plat/machine.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ft::engine_testing {

inline std::vector<std::string> restart_list() {
    std::vector<std::string> out;
    const auto pending = machine::read_store("pending.json", nlohmann::json::array()).value();
    for (const auto& op : pending)
        out.push_back(op.value("from", "") + " -> " + (op["to"].is_null() ? "" : op["to"].get<std::string>()));
    return out;
}

}  // namespace ft::engine_testing
