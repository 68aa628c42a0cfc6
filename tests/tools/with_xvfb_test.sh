#!/usr/bin/env bash
# What a command run through tools/with-xvfb.sh sets on its X server stays for the rest of the
# command, as it would on a desktop: two RandR monitors and the work area a panel announces, each
# set by a client that has ended by the time the next one asks for them.
#   bash tests/tools/with_xvfb_test.sh tools/with-xvfb.sh
set -uo pipefail

with_xvfb=$1
if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed: skipped"
  exit 77
fi
for tool in xrandr xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (tools/install-deps.sh installs it)"
    exit 1
  fi
done

seen=$(FT_XVFB_SCREEN=1920x1080 bash "$with_xvfb" bash -c '
  xrandr --setmonitor left 960/254x1080/286+0+0 screen >/dev/null
  xrandr --setmonitor "*right" 960/254x1080/286+960+0 none >/dev/null
  xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1920, 1040"
  xrandr --listmonitors
  xprop -root _NET_WORKAREA')
echo "$seen"

failed=0
expect() {
  if ! grep -qE "$1" <<<"$seen"; then
    echo "missing: $2"
    failed=1
  fi
}
expect '^Monitors: 2$' "two monitors"
expect '^ *0: \*right 960/254x1080/286\+960\+0' "the right half, primary and listed first"
expect '^ *1: left 960/254x1080/286\+0\+0' "the left half"
expect '^_NET_WORKAREA\(CARDINAL\) = 0, 0, 1920, 1040$' "the work area above a 40-pixel panel"
exit "$failed"
