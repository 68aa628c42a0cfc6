#!/usr/bin/env bash
# Runs a command with one private X server: starts Xvfb on a free display, runs the command with
# DISPLAY set to it, stops the server and passes on the command's exit code. Its one screen is
# 1920x1080 unless FT_XVFB_SCREEN gives another size (WIDTHxHEIGHT). The server keeps what the
# command's programs set on it (RandR monitors, the work area in _NET_WORKAREA) for the whole run,
# also after the program that set it has ended, as a desktop would.
#   bash tools/with-xvfb.sh ctest --test-dir build/dev -L plat
#   FT_XVFB_SCREEN=1600x1000 bash tools/run.sh --screenshot out.png   (run.sh starts it)
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: tools/with-xvfb.sh COMMAND [ARG]..." >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null; then
  echo "with-xvfb: Xvfb is not installed (tools/install-deps.sh installs it)" >&2
  exit 2
fi

# Xvfb picks a free display itself and writes its number to the descriptor given.
ready=$(mktemp)
size=${FT_XVFB_SCREEN:-1920x1080}
if ! [[ "$size" =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "with-xvfb: FT_XVFB_SCREEN is WIDTHxHEIGHT, not $size" >&2
  exit 2
fi
# -noreset: by default the server starts afresh whenever its last client leaves, which would drop
# monitors and properties set by a short-lived program such as xrandr or xprop.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$ready" 2>/dev/null &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$ready" ] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then break; fi
  sleep 0.05
done
display=$(head -n1 "$ready" | tr -d '[:space:]')
rm -f "$ready"
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  exit 2
fi

DISPLAY=":$display" "$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit "$rc"
