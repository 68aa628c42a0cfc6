// One simulated machine for a whole benchmark run, in a fresh temporary folder, used as
// LocalSystem; `prepare` lays out what the benchmarks of that program need.
#pragma once

#include "plat/env.h"
#include "plat/machine.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace ft {

class BenchMachine {
public:
    template <typename Prepare>
    explicit BenchMachine(Prepare prepare) {
        folder_ =
            (std::filesystem::temp_directory_path() / ("ft-bench-" + std::to_string(std::random_device{}()))).string();
        if (!machine::init(folder_).ok()) std::abort();
        (void)win::SetEnvironmentVariableW("FT_MACHINE", folder_);
        (void)win::SetEnvironmentVariableW("FT_SID", "S-1-5-18");
        if (!prepare()) std::abort();
    }
    ~BenchMachine() { std::filesystem::remove_all(folder_); }
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;

private:
    std::string folder_;
};

}  // namespace ft
