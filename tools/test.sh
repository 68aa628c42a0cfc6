#!/usr/bin/env bash
# Builds the project and runs every test. Installs what it needs first (idempotent).
#  1. g++ 12: build everything (warnings are errors) and run the suite.
#  2. clang 14: build everything again under AddressSanitizer and UndefinedBehaviorSanitizer, with
#     the libFuzzer targets, run the suite once more, then run each fuzz target for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
build=${FT_BUILD_DIR:-build/ci}

# Debug information is left out (and the sanitizer build keeps line tables only) so that the whole
# run stays well inside CI's time on a two-core machine.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++-12 -DCMAKE_C_COMPILER=gcc-12 \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DFT_WERROR=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same configuration tools/fuzz.sh uses, so the fuzz run below finds its targets built.
san=${build}-clang-asan
cmake -S . -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
  -DFT_WERROR=ON -DFT_FUZZ=ON -DFT_SANITIZE=ON -DFT_TESTS=ON -DFT_BENCH=OFF -DFT_ONLY=""
cmake --build "$san" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$san" --output-on-failure -j "$jobs"

FT_FUZZ_BUILD_DIR="$san" FT_BUILD_JOBS="$jobs" bash tools/fuzz.sh "${FT_FUZZ_SECONDS:-15}"
