#!/usr/bin/env bash
# The main job: runs the setup program on the default simulated machine and prints the machine's
# state. With a display (DISPLAY set) it shows the setup window there, started as the user as a
# download would be; without one it installs Ferntracker silently, run elevated (a second run
# repairs the install). It installs what it needs first (the machine is made once and kept in
# $FT_MACHINE, default build/machine).
#   bash tools/run.sh                        as above
#   bash tools/run.sh --screenshot out.png   starts the setup window beside a private X server,
#                                            saves a picture of it and closes it again
set -euo pipefail

screenshot=
usage() { echo "usage: tools/run.sh [--screenshot FILE.png]" >&2; exit 2; }
if [ $# -gt 0 ]; then
  [ "$1" = --screenshot ] && [ $# -eq 2 ] || usage
  # Named from where the command was given, before the change of folder.
  screenshot=$(realpath -m -- "$2")
fi
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

build=${FT_BUILD_DIR:-build/run}
# A release build, as shipped: optimised, and no program (the setup program, uninstall.exe, the
# product's programs in its payload) carries debug information or a symbol table. -O2.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DFT_ONLY="plat;skpath;ds;paint;elements;uia;text;d2d;dwrite;ftsim;config;i18n;http;setup;wizard;survey;product;payload_pack;wintools" -DFT_TESTS=OFF -DFT_BENCH=OFF >/dev/null
cmake --build "$build" --target ftsim ferntracker_setup

export FT_MACHINE=${FT_MACHINE:-$PWD/build/machine}
ftsim="$build/tools/ftsim/ftsim"
# A machine made by ftsim init has System32's schtasks.exe and icacls.exe.
if [ ! -f "$FT_MACHINE/machine.json" ]; then
  "$ftsim" init
fi
setup='C:\Users\user\Downloads\Ferntracker-Setup.exe'
"$ftsim" put "$build/src/setup/Ferntracker-Setup.exe" "$setup"
if [ -n "$screenshot" ]; then
  # The program redraws the simulated screen into FT_SCREEN_PNG whenever it changed and waits
  # for input; once its first page has settled it is ended, and the window is cut out.
  screen=$(mktemp --suffix=.png)
  bash tools/with-xvfb.sh bash -c '
    set -euo pipefail
    ftsim=$1 setup=$2 screen=$3
    rm -f "$screen"
    # The program keeps the standard output it is started with: a file, not a pipe that would
    # stay open (and be waited for) while it runs.
    "$ftsim" run --env "FT_SCREEN_PNG=$screen" --no-wait "$setup" >"$screen.pid"
    pid=$(cat "$screen.pid")
    for _ in $(seq 1 300); do [ -s "$screen" ] && break; sleep 0.1; done
    sleep 2
    "$ftsim" kill "$pid"
    [ -s "$screen" ] || { echo "run.sh: the setup window drew nothing" >&2; exit 1; }
  ' _ "$ftsim" "$setup" "$screen"
  python3 tools/crop_screen.py "$screen" "$screenshot"
  rm -f "$screen" "$screen.pid"
  echo "the setup window: $screenshot"
elif [ -n "${DISPLAY:-}" ]; then
  # The window's exit code follows the page it ends on; the machine's state is shown either way.
  "$ftsim" run "$setup" || echo "the setup window ended with code $?"
else
  "$ftsim" run --elevated "$setup" /silent
fi
"$ftsim" dump
