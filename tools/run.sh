#!/usr/bin/env bash
# The main job: runs the setup program on the default simulated machine and says what happened.
# With a display (DISPLAY set) it shows the setup window there, started as the user as a download
# would be; without one it installs Ferntracker silently, run elevated (a second run repairs the
# install). It installs what it needs and builds the programs first (the machine is made once and
# kept in $FT_MACHINE, default build/machine). Its last lines say how the setup program ended: its
# exit code and what that means, the version and folder the product key now names, and where the
# setup log is on this host; it ends with the setup program's exit code. The machine's whole state
# is one command away: the last line gives it (ftsim dump).
#   bash tools/run.sh                        as above
#   bash tools/run.sh --programs DIR         the same with programs built already: DIR holds
#                                            Ferntracker-Setup.exe and ftsim, or is a build folder
#                                            (build/ci); nothing is installed or built
#                                            (FT_PROGRAMS=DIR does the same)
#   bash tools/run.sh --screenshot out.png   starts the setup window beside a private X server,
#                                            saves a picture of it and closes it again
set -euo pipefail

screenshot=
programs=${FT_PROGRAMS:-}
usage() { echo "usage: tools/run.sh [--programs DIR] [--screenshot FILE.png]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    # Both are named from where the command was given, before the change of folder.
    --screenshot) screenshot=$(realpath -m -- "$2") ;;
    --programs) programs=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ -z "$programs" ] || programs=$(realpath -m -- "$programs")
[ -z "${FT_MACHINE:-}" ] || FT_MACHINE=$(realpath -m -- "$FT_MACHINE")
cd "$(dirname "$0")/.."

if [ -n "$programs" ]; then
  # Programs someone built already (a test's own build): the machine tool and the setup program,
  # side by side or where a build folder keeps them.
  if [ -x "$programs/ftsim" ] && [ -f "$programs/Ferntracker-Setup.exe" ]; then
    ftsim=$programs/ftsim setup_program=$programs/Ferntracker-Setup.exe
  elif [ -x "$programs/tools/ftsim/ftsim" ] && [ -f "$programs/src/setup/Ferntracker-Setup.exe" ]; then
    ftsim=$programs/tools/ftsim/ftsim setup_program=$programs/src/setup/Ferntracker-Setup.exe
  else
    echo "run.sh: $programs holds neither ftsim and Ferntracker-Setup.exe nor a build of them" >&2
    exit 2
  fi
else
  bash tools/install-deps.sh
  build=${FT_BUILD_DIR:-build/run}
  # A release build, as shipped: optimised, and no program (the setup program, uninstall.exe, the
  # product's programs in its payload) carries debug information or a symbol table. -O2.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DFT_ONLY="plat;skpath;ds;paint;elements;uia;text;d2d;dwrite;ftsim;config;i18n;http;setup;wizard;survey;product;payload_pack;wintools" -DFT_TESTS=OFF -DFT_BENCH=OFF >/dev/null
  cmake --build "$build" --target ftsim ferntracker_setup
  ftsim=$build/tools/ftsim/ftsim setup_program=$build/src/setup/Ferntracker-Setup.exe
fi

export FT_MACHINE=${FT_MACHINE:-$PWD/build/machine}
ftsim=$(realpath -s -- "$ftsim")
# A machine made by ftsim init has System32's schtasks.exe and icacls.exe.
if [ ! -f "$FT_MACHINE/machine.json" ]; then
  "$ftsim" init
fi
setup='C:\Users\user\Downloads\Ferntracker-Setup.exe'
"$ftsim" put "$setup_program" "$setup"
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
  exit 0
fi

product_key='HKLM\SOFTWARE\Ferntracker'
# "VERSION<TAB>FOLDER" as the product key names them, or nothing: without both values the product
# counts as not installed.
installed() {
  local version folder
  version=$("$ftsim" reg get "$product_key" Version 2>/dev/null) || return 0
  folder=$("$ftsim" reg get "$product_key" InstallDir 2>/dev/null) || return 0
  [ -n "$version" ] && [ -n "$folder" ] && printf '%s\t%s\n' "$version" "$folder"
  return 0
}

# The setup log on this host: the machine's, else each user's own, where a run that may not write
# the machine's puts its lines (the default place of the user's local application data).
machine_log=$FT_MACHINE/drives/c/ProgramData/Ferntracker/logs/setup.log
log_files() {
  local f
  printf '%s\n' "$machine_log"
  for f in "$FT_MACHINE"/drives/c/Users/*/AppData/Local/Ferntracker/setup.log; do
    [ -f "$f" ] && printf '%s\n' "$f"
  done
  return 0
}
# Which file a log is and how far it reaches: a line appended, or the file deleted for its size
# and begun again, changes it.
log_mark() { stat -c '%i %s %y' -- "$1" 2>/dev/null || echo none; }
declare -A mark_before
while IFS= read -r f; do mark_before[$f]=$(log_mark "$f"); done < <(log_files)

before=$(installed)
if [ -n "${DISPLAY:-}" ]; then
  how=window
  # The window's exit code follows the page it ends on, not what its job did.
  rc=0
  "$ftsim" run "$setup" || rc=$?
else
  how=silent
  rc=0
  "$ftsim" run --elevated "$setup" /silent || rc=$?
fi
after=$(installed)

# The log this run wrote to (the machine's first), and the lines it added there.
log='' log_written=''
while IFS= read -r f; do
  if [ -f "$f" ] && [ "$(log_mark "$f")" != "${mark_before[$f]:-none}" ]; then
    log=$f log_written=1
    break
  fi
done < <(log_files)
if [ -z "$log" ]; then
  while IFS= read -r f; do [ -f "$f" ] && { log=$f; break; }; done < <(log_files)
fi
this_run_lines() {
  local was inode size
  read -r was size _ <<<"${mark_before[$log]:-none}"
  read -r inode _ <<<"$(log_mark "$log")"
  if [ "$was" = "$inode" ] && [ "$size" -le "$(stat -c %s -- "$log")" ]; then
    tail -c +"$((size + 1))" -- "$log"
  else
    cat -- "$log"
  fi
}
new_lines=
[ -z "$log_written" ] || new_lines=$(this_run_lines)

version_of() { cut -f1 <<<"$1"; }
# Lines of this run's log: a job that ended well writes "done"; the setup window's worker logs
# what it sends the window, "FAIL ..." or "REFUSED folder" when its job did not.
logged() { grep -qE "^[0-9]{8}-[0-9]{6} ($1)\$" <<<"$new_lines"; }
# What a job that ended well did, judged by what was installed before and after it.
outcome() {
  local was now
  was=$(version_of "$before") now=$(version_of "$after")
  # The window's code is 0 whatever its job did, and closing it at once changes nothing.
  if [ "$how" = window ] && ! logged 'done'; then
    if logged '(FAIL|REFUSED) .*'; then
      echo "its job did not finish"
      return
    elif [ "$now" = "$was" ]; then
      echo "nothing was changed"
      return
    fi
  fi
  if [ -n "$now" ] && [ -z "$was" ]; then
    echo "installed"
  elif [ -n "$now" ] && [ "$now" = "$was" ]; then
    echo "repaired ($was was installed before)"
  elif [ -n "$now" ]; then
    if [ "$(printf '%s\n%s\n' "$was" "$now" | sort -V | head -n1)" = "$was" ]; then
      echo "updated from $was"
    else
      echo "downgraded from $was"
    fi
  elif [ -n "$was" ]; then
    echo "removed ($was was installed before)"
  else
    echo "nothing to do"
  fi
}
# The exit code's meaning, as the README lists them.
meaning() {
  case $rc in
    0) if [ "$how" = window ]; then echo "the window was closed; $(outcome)"; else outcome; fi ;;
    1) if [ -n "$before" ]; then
         echo "the job failed and the previous version was put back"
       else
         echo "the install failed and was undone"
       fi ;;
    2) if [ "$how" = window ]; then
         echo "the setup window could not be shown or failed"
       else
         echo "the job failed and nothing, or not all, was put back (the log says what stays)"
       fi ;;
    3) echo 'a newer version is installed and "/allow-downgrade" was not given' ;;
    4) echo "another setup is running" ;;
    5) echo "the program is not elevated" ;;
    7) echo "Windows is older than build 17134" ;;
    8) echo "the install folder was refused" ;;
    *) echo "not an exit code of the setup program: it crashed or was ended from outside" ;;
  esac
}

echo
echo "Ferntracker Setup ($how) ended with exit code $rc: $(meaning)"
if [ -n "$after" ]; then
  echo "  now installed: Ferntracker $(version_of "$after") in $(cut -f2 <<<"$after")"
else
  echo "  now installed: nothing ($product_key names no Version and InstallDir)"
fi
# A run that went wrong, or a window whose job did, shows the end of the log, which says why.
show_lines=
if [ "$rc" -ne 0 ] || { [ "$how" = window ] && ! logged 'done' && logged '(FAIL|REFUSED) .*'; }; then
  show_lines=1
fi
if [ -z "$log" ]; then
  echo "  setup log: none on the machine (this run wrote no line)"
elif [ -n "$log_written" ]; then
  if [ -n "$show_lines" ]; then
    echo "  setup log: $log, its last lines:"
    tail -n 6 <<<"$new_lines" | sed 's/^/    /'
  else
    echo "  setup log: $log"
  fi
else
  echo "  setup log: $log (this run wrote no line to it)"
  if [ -n "$show_lines" ]; then
    if [ "$rc" -eq 4 ]; then echo "  its last lines, the other setup's:"; else echo "  its last lines, an earlier run's:"; fi
    tail -n 6 -- "$log" | sed 's/^/    /'
  fi
fi
echo "  the machine's whole state: $(printf '%q --machine %q dump' "$ftsim" "$FT_MACHINE")"
exit "$rc"
