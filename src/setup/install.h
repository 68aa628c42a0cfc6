// The seven install steps (backup, close, stop, copy, start, menu, finish) with the resume record
// and finish task that let a cut-off run be finished, and the put-back of a failed one.
#pragma once

#include "plat/result.h"
#include "setup/engine.h"
#include "setup/resume.h"

#include <optional>
#include <string>
#include <string_view>

namespace ft::engine {

struct StepFailure {
    std::string message;
    bool rolled_back = false;
    bool app_closed = false;
    SetupStep step = SetupStep::backup;
    // The put-back left something the run registered or wrote (a service, Explorer keys, registry
    // entries, a shortcut, files in the folder) that may name or lie in the install folder: a folder
    // the run made must stay, and so must the record and the finish task that complete the run.
    bool registrations_left = false;
};

struct StepsResult {
    bool app_closed = false;
    std::optional<StepFailure> failure;
};

inline constexpr std::string_view product_version_text = "1.1.8";

StepsResult install_steps(std::string_view folder, bool downgrade, const std::optional<resume::Record>& earlier,
                          const Progress& progress);

}  // namespace ft::engine
