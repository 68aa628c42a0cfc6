// What a role of the setup program hands to the engine, and the exit codes the process ends
// with: the engine and the roles share these without the engine depending on the program's entry.
#pragma once

#include "setup/survey_answer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ft::main {

// What a role hands to the engine.
struct JobRequest {
    std::optional<std::string> dir;
    std::optional<std::string> worker_pipe;  // the engine does not read it
    std::optional<survey::SurveyAnswer> survey_answer;
    bool uninstall = false;
    bool silent = false;
    bool allow_downgrade = false;
    bool purge = false;
    bool resume = false;

    bool operator==(const JobRequest&) const = default;
};

// The process exit codes (6 is not used).
enum class ExitCode : std::uint32_t {
    success = 0,
    rolled_back = 1,
    failed = 2,
    newer_installed = 3,
    another_setup = 4,
    not_elevated = 5,
    windows_too_old = 7,
    folder_refused = 8,
};

}  // namespace ft::main
