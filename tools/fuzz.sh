#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, with AddressSanitizer and UndefinedBehaviorSanitizer, every
# reader they drive instrumented for coverage) in their own build folder and runs each of them for a bounded
# time on a copy of its seed corpus. Any finding (crash, sanitizer report, leak, slow input, an
# allocation past the limit) fails the script; the reproducers are kept in <build>/fuzz-findings.
#
#   tools/fuzz.sh [seconds per target, default 30]
#
# Environment: FT_FUZZ_BUILD_DIR (default build/fuzz), FT_FUZZ_JOBS (targets run at once, default 4),
# FT_BUILD_JOBS (compile jobs, default nproc), FT_ONLY (limit the areas configured, default all).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds per target]" >&2
  exit 2
fi
build=${FT_FUZZ_BUILD_DIR:-build/fuzz}
parallel=${FT_FUZZ_JOBS:-4}
compile_jobs=${FT_BUILD_JOBS:-$(nproc)}

# libFuzzer needs its own main; FT_FUZZ gives the readers the targets drive its coverage hooks.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
  -DFT_WERROR=ON -DFT_FUZZ=ON -DFT_SANITIZE=ON -DFT_TESTS=ON -DFT_BENCH=OFF -DFT_ONLY="${FT_ONLY:-}" >/dev/null
# Only what the fuzz targets link is built.
cmake --build "$build" -j "$compile_jobs" --target tests/fuzz/all

targets=()
while IFS= read -r exe; do targets+=("$exe"); done < <(find "$build/tests/fuzz" -maxdepth 1 -type f -executable -name '*_fuzz' | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets were built in $build/tests/fuzz" >&2
  exit 1
fi

findings="$build/fuzz-findings"
work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$findings" "$work"

# One target: a fresh copy of its seed corpus (tests/fuzz/corpus/<name without _fuzz>), then the run.
run_one() {
  local exe=$1 name corpus
  name=$(basename "$exe")
  corpus="$work/$name"
  mkdir -p "$corpus"
  if [ -d "tests/fuzz/corpus/${name%_fuzz}" ]; then
    cp -R "tests/fuzz/corpus/${name%_fuzz}/." "$corpus/"
  fi
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1 \
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -print_final_stats=1 -artifact_prefix="$findings/$name-" "$corpus" >"$work/$name.log" 2>&1
}

failed=()
pids=()
names=()
wait_one() {
  local i=$1
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: $(grep -m1 'stat::number_of_executed_units' "$work/${names[$i]}.log" | awk '{print $2}') runs, nothing found"
  else
    echo "fuzz ${names[$i]}: FINDING (log: $work/${names[$i]}.log)" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$work/${names[$i]}.log" | head -n 20 >&2 || true
    failed+=("${names[$i]}")
  fi
}

next=0
for exe in "${targets[@]}"; do
  if [ $((${#pids[@]} - next)) -ge "$parallel" ]; then
    wait_one "$next"
    next=$((next + 1))
  fi
  run_one "$exe" &
  pids+=($!)
  names+=("$(basename "$exe")")
done
while [ "$next" -lt ${#pids[@]} ]; do
  wait_one "$next"
  next=$((next + 1))
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (reproducers in $findings)" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, ${seconds} s each, no findings"
