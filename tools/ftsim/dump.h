// The machine's state as JSON, for tests and for a person who wants to see what a run did.
#pragma once

#include "plat/result.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace ft::ftsim {

// `part` is one of "files", "registry", "services", "tasks", "restart-list", "processes",
// "windows", "display", "time", "journal" or "all".
Result<nlohmann::json> dump(std::string_view part);

}  // namespace ft::ftsim
