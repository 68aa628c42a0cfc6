#!/usr/bin/env bash
# The main job: runs the setup program on the default simulated machine and prints the machine's
# state. With a display (DISPLAY set) it shows the setup window there, started as the user as a
# download would be; without one it installs Ferntracker silently, run elevated (a second run
# repairs the install). It installs what it needs first (the machine is made once and kept in
# $FT_MACHINE, default build/machine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

build=${FT_BUILD_DIR:-build/run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFT_ONLY="plat;skpath;ds;paint;elements;uia;text;d2d;dwrite;ftsim;config;i18n;http;setup;wizard;survey;product;payload_pack;wintools" -DFT_TESTS=OFF -DFT_BENCH=OFF >/dev/null
cmake --build "$build" --target ftsim ferntracker_setup wintools_schtasks wintools_icacls

export FT_MACHINE=${FT_MACHINE:-$PWD/build/machine}
ftsim="$build/tools/ftsim/ftsim"
if [ ! -f "$FT_MACHINE/machine.json" ]; then
  "$ftsim" init
fi
"$ftsim" put "$build/tools/wintools/schtasks.exe" 'C:\Windows\System32\schtasks.exe'
"$ftsim" put "$build/tools/wintools/icacls.exe" 'C:\Windows\System32\icacls.exe'
setup='C:\Users\user\Downloads\Ferntracker-Setup.exe'
"$ftsim" put "$build/src/setup/Ferntracker-Setup.exe" "$setup"
if [ -n "${DISPLAY:-}" ]; then
  # The window's exit code follows the page it ends on; the machine's state is shown either way.
  "$ftsim" run "$setup" || echo "the setup window ended with code $?"
else
  "$ftsim" run --elevated "$setup" /silent
fi
"$ftsim" dump
