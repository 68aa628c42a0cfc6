#!/usr/bin/env bash
# Builds the project and runs every test. Installs what it needs first (idempotent).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
build=${FT_BUILD_DIR:-build/ci}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++-12 -DCMAKE_C_COMPILER=gcc-12 -DFT_WERROR=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same sources must also build with clang; that build runs the suite under the sanitizers.
san=${build}-clang-asan
cmake -S . -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
  -DFT_WERROR=ON -DFT_SANITIZE=ON -DFT_BENCH=OFF
cmake --build "$san" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir "$san" --output-on-failure -j "$jobs"
