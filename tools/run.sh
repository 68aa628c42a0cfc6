#!/usr/bin/env bash
# The main job. For now it runs a small demo program on the default simulated machine through the
# Windows-shaped layer and prints the machine's state; it installs what it needs first and can be
# run again (the machine is made once and kept in $FT_MACHINE, default build/machine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

build=${FT_BUILD_DIR:-build/run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFT_ONLY="plat;ftsim" -DFT_TESTS=OFF -DFT_BENCH=OFF >/dev/null
cmake --build "$build" --target ftsim ftsim-demo

export FT_MACHINE=${FT_MACHINE:-$PWD/build/machine}
ftsim="$build/tools/ftsim/ftsim"
if [ ! -f "$FT_MACHINE/machine.json" ]; then
  "$ftsim" init
fi
demo='C:\Program Files\Ferntracker Demo\demo.exe'
"$ftsim" put "$build/tools/ftsim/ftsim-demo" "$demo"
"$ftsim" run "$demo" --greeting "from run.sh"
"$ftsim" dump
