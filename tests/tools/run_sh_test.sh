#!/usr/bin/env bash
# The main job as a new user meets it: tools/run.sh on a fresh machine, without a display, with the
# programs of this build. Its last lines must say how the setup program ended (the exit code and
# what it means), what the product key now names and where the setup log is on this host, and the
# script must end with the setup program's code: a first run installs, a second one repairs, and
# an install whose service cannot start fails, is undone and shows the log's failure line.
#   bash tests/tools/run_sh_test.sh tools/run.sh SETUP-PROGRAM FTSIM VERSION
set -uo pipefail

run_sh=$1 setup_program=$2 ftsim=$3 version=$4
# The script names its folders with links resolved; so does the test.
work=$(realpath "$(mktemp -d)")
# An install leaves the product's service running on its machine, as on Windows: it would outlive
# the test.
# shellcheck disable=SC2317  # called from the trap below
end_programs() {
  local machine pid
  for machine in "$work"/*/; do
    [ -f "$machine/machine.json" ] || continue
    for pid in $("$ftsim" --machine "$machine" dump processes 2>/dev/null | grep -oE '"pid": [0-9]+' | grep -oE '[0-9]+'); do
      "$ftsim" --machine "$machine" kill "$pid" 2>/dev/null
    done
  done
}
trap 'end_programs; rm -rf "$work"' EXIT
# The script takes the programs from one folder, as a person would hand it a folder of them.
mkdir "$work/programs"
ln -s "$setup_program" "$work/programs/Ferntracker-Setup.exe"
ln -s "$ftsim" "$work/programs/ftsim"
folder='C:\Program Files\Ferntracker'

failed=0
# run NAME MACHINE: runs the main job silently on MACHINE; sets $tail (the summary: its last lines)
# and $rc. The build folder named to it must never appear: the programs given are used as they are.
run() {
  local name=$1 machine=$2
  rc=0
  env -u DISPLAY -u FT_DISPLAY FT_MACHINE="$machine" FT_BUILD_DIR="$work/build" \
    bash "$run_sh" --programs "$work/programs" >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  tail=$(tail -n 12 "$work/$name.out" | sed -n '/^Ferntracker Setup /,$p')
  echo "--- $name: exit code $rc; last lines:"
  echo "$tail"
  if [ -e "$work/build" ]; then
    echo "FAIL $name: the script built the programs again in $work/build"
    failed=1
  fi
  if [ -z "$tail" ]; then
    echo "FAIL $name: no summary at the end; the end of its output and errors:"
    tail -n 40 "$work/$name.out" "$work/$name.err"
    failed=1
  fi
}
# expect NAME TEXT WHAT: the summary holds TEXT (a fixed string).
expect() {
  if ! grep -qF -- "$2" <<<"$tail"; then
    echo "FAIL $1: the last lines do not say $3 (\"$2\")"
    failed=1
  fi
}
expect_code() {
  if [ "$rc" -ne "$2" ]; then
    echo "FAIL $1: the script ended with $rc, not the setup program's $2"
    failed=1
  fi
}
# expect_log NAME PATTERN: the summary names the setup log on this host, the machine's own file,
# and its last line matches PATTERN.
expect_log() {
  local log=$machine/drives/c/ProgramData/Ferntracker/logs/setup.log
  expect "$1" "setup log: $log" "where the machine's setup log is"
  if [ ! -f "$log" ] || ! tail -n 1 "$log" | grep -qE -- "$2"; then
    echo "FAIL $1: the machine's setup log does not end with /$2/"
    failed=1
  fi
}

machine=$work/machine
run install "$machine"
expect_code install 0
expect install "exit code 0: installed" "the code and that it installed"
expect install "now installed: Ferntracker $version in $folder" "the version and folder the product key names"
expect_log install ' done$'
expect install "$(printf '%q --machine %q dump' "$work/programs/ftsim" "$machine")" "how to see the machine's whole state"

run repair "$machine"
expect_code repair 0
expect repair "exit code 0: repaired ($version was installed before)" "that the same version was repaired"
expect repair "now installed: Ferntracker $version in $folder" "the version and folder"
expect_log repair ' done$'

# A fresh machine whose service program fails to start: the install fails at its start step and
# is undone (exit code 1).
machine=$work/broken
if ! "$ftsim" --machine "$machine" init >/dev/null ||
  ! "$ftsim" --machine "$machine" fault '{"op":"exec","match":"*\\FerntrackerDaemon.exe","args":"* start","exit":1}'; then
  echo "FAIL: the machine with the fault rule was not made"
  exit 1
fi
run fault "$machine"
expect_code fault 1
expect fault "exit code 1: the install failed and was undone" "the code and its meaning"
expect fault "now installed: nothing" "that nothing is installed"
expect_log fault '^[0-9]{8}-[0-9]{6} failed at setup\.step\.start\.label \(rolled back: true\): .*FerntrackerDaemon\.exe start'
expect fault "failed at setup.step.start.label (rolled back: true)" "the log's failure line"

exit "$failed"
