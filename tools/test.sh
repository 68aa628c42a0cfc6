#!/usr/bin/env bash
# Builds the project and runs every test. Installs what it needs first (idempotent).
#  0. Check the C++ sources' layout against .clang-format, and that the UI kit's includes run down
#     its floors (tools/check_layers.py).
#  1. g++ 12: build everything (warnings are errors) and run the suite.
#  2. clang 14: build everything again under AddressSanitizer and UndefinedBehaviorSanitizer, with
#     the libFuzzer targets (alongside the g++ suite), run the suite once more, then run each fuzz
#     target for a short time.
# Both suites run beside one private Xvfb.
# Each phase's wall time is kept in <build>.phases.tsv; tools/test_times.py prints where the time
# went (phases, slowest objects, slowest tests).
set -euo pipefail
cd "$(dirname "$0")/.."

# The whole run shares one private X server, so that the X11 tests run in both builds whatever
# display the caller has (every other test runs headless). FT_TEST_XVFB tells the tests that it is
# there: the setup window's X11 flow then fails instead of skipping when it cannot reach it.
if [ -z "${FT_TEST_XVFB:-}" ]; then
  bash tools/install-deps.sh
  FT_TEST_XVFB=1 exec bash tools/with-xvfb.sh bash tools/test.sh "$@"
fi

# The run's temporary files, among them every test's simulated machine, go to memory when the
# machine has a memory file system: a simulated machine reads and writes its state files at every
# call, and on a disk the journal, the flushes and the discards of deleted files cost more than the
# calls themselves.
cleanup=()
trap 'for step in "${cleanup[@]}"; do eval "$step"; done' EXIT
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=$(mktemp -d /dev/shm/ft-test.XXXXXX)
  export TMPDIR
  cleanup+=('rm -rf "$TMPDIR"')
fi

# On virtual machines each fresh 4 KiB page of memory costs tens of microseconds, and the run makes
# millions of them: the compilers' heaps, every start of a simulated machine's program, the
# sanitizer's shadow and leak scan. Where the run may (as root, on a kernel that offers them), every
# process gets transparent huge pages for the run's duration, which takes about a fifth off a
# compile and a third off a sanitized program's start; the machine's own setting is put back at the
# end. FT_KEEP_THP=1 leaves the setting alone.
thp=/sys/kernel/mm/transparent_hugepage/enabled
if [ -z "${FT_KEEP_THP:-}" ] && [ -w "$thp" ] && ! grep -q '\[always\]' "$thp"; then
  thp_before=$(sed 's/.*\[\(.*\)\].*/\1/' "$thp")
  if echo always 2>/dev/null >"$thp"; then
    echo "transparent huge pages: always for this run (was $thp_before)"
    cleanup+=('echo "$thp_before" >"$thp"')
  fi
fi

# Large allocations are backed by huge pages where the kernel offers them on request: on virtual
# machines, where each new page of memory is costly to map, this alone takes a quarter off the
# processor time of a simulated machine's programs, and some off the compilers'. Blocks of up to
# 64 MiB (the product's files inflated by the setup program, its own image copied to the resume
# folder) come from the heap rather than from a fresh mapping each, and the heap keeps what was
# freed, so the next one reuses pages already mapped: that halves the page faults of the error
# loop's programs. The sanitizer build's programs have an allocator of their own.
export GLIBC_TUNABLES=${GLIBC_TUNABLES:-glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456}

jobs=$(nproc)
# Many tests spend their time waiting on the simulated machine's other programs (service polls,
# retries, pipes), so twice as many run at once as there are cores.
test_jobs=$((2 * jobs))
build=${FT_BUILD_DIR:-build/ci}
san=${build}-clang-asan
phases=${build}.phases.tsv
mkdir -p "$(dirname "$build")"
: >"$phases"

# children_cpu VAR: sets VAR to the processor time (user and system, in clock ticks) of the children
# this shell has waited for so far. On two cores the run is bound by processor time rather than by
# waits, so each phase's share of it says where time can be won.
children_cpu() {
  local stat var=$1
  read -r stat </proc/$BASHPID/stat
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  printf -v "$var" '%d' $((${14} + ${15}))
}
ticks=$(getconf CLK_TCK)

# phase NAME COMMAND...: runs the command and appends "NAME<TAB>seconds<TAB>exit code<TAB>start<TAB>end
# <TAB>processor seconds" (start and end in seconds since the epoch) to $phases; a failing command
# still ends the script with its code. A phase's processor time counts the processes it waited for.
phase() {
  local name=$1 start end cpu cpu_end rc=0
  shift
  start=$(date +%s%N)
  children_cpu cpu
  "$@" || rc=$?
  end=$(date +%s%N)
  children_cpu cpu_end
  cpu=$(((cpu_end - cpu) * 10 / ticks))
  local tenths=$(((end - start) / 100000000))
  printf '%s\t%d.%d\t%d\t%d\t%d\t%d.%d\n' "$name" $((tenths / 10)) $((tenths % 10)) "$rc" $((start / 1000000000)) \
    $((end / 1000000000)) $((cpu / 10)) $((cpu % 10)) >>"$phases"
  return "$rc"
}

phase install-deps bash tools/install-deps.sh

# Every C++ source keeps the project's layout (.clang-format): what differs is shown and fails the run.
format_check() {
  find src tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 -n 64 -P "$(nproc)" clang-format-14 --dry-run --Werror
}
phase format format_check

# Inside the UI kit a file includes only rooms of lower floors: an include that runs back up fails
# the run, naming the file and the line.
phase layers python3 tools/check_layers.py

# A compiler cache is used when the machine has one; nothing installs it.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Debug information is left out (and the sanitizer build keeps line tables only) so that the whole
# run stays well inside CI's time on a two-core machine. For the same reason the g++ build's code is
# optimised at -O1, which compiles a quarter faster than -O2: what its suite waits for is mostly the
# starts and the file work of the simulated machine's programs, not their code (the test programs'
# own sources are compiled without optimisation in both builds).
# g++ collects its heap's garbage only past 1 GiB (no unit of this project comes near): below that,
# collecting costs more than it saves, since every page it gives back is a fresh page again later.
gcc_heap="--param ggc-min-heapsize=1048576"
# Both builds link with lld, which links a test program in a third of the time the default linker takes.
linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
phase gcc-configure cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++-12 -DCMAKE_C_COMPILER=gcc-12 \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG $gcc_heap" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG $gcc_heap" \
  -DFT_WERROR=ON "${linker[@]}" "${launcher[@]}"
phase gcc-build cmake --build "$build" -j "$jobs"

# The same configuration tools/fuzz.sh uses, so the fuzz run below finds its targets built.
phase clang-configure cmake -S . -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
  -DFT_WERROR=ON -DFT_FUZZ=ON -DFT_SANITIZE=ON -DFT_TESTS=ON -DFT_BENCH=OFF -DFT_ONLY="" "${linker[@]}" "${launcher[@]}"

# The sanitizer build compiles while the g++ suite runs: much of the suite waits on the simulated
# machine's other programs and leaves the cores idle. The build runs at a lower priority, so the
# tests get a core whenever they want one and the build takes what they leave.
# Its output goes to <build>-clang-asan.log and is shown once the suite is done.
clang_build() { nice -n 10 cmake --build "$san" -j "$jobs" >"$san.log" 2>&1; }
phase clang-build clang_build &
clang_build=$!
gcc_tests_rc=0
phase gcc-tests ctest --test-dir "$build" --output-on-failure -j "$test_jobs" || gcc_tests_rc=$?
clang_build_rc=0
wait "$clang_build" || clang_build_rc=$?
cat "$san.log"
if [ "$gcc_tests_rc" -ne 0 ]; then exit "$gcc_tests_rc"; fi
if [ "$clang_build_rc" -ne 0 ]; then exit "$clang_build_rc"; fi
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  phase clang-tests ctest --test-dir "$san" --output-on-failure -j "$test_jobs"

FT_FUZZ_BUILD_DIR="$san" FT_BUILD_JOBS="$jobs" phase fuzz bash tools/fuzz.sh "${FT_FUZZ_SECONDS:-10}"

python3 tools/test_times.py "$build" --phases-only
