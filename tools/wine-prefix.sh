#!/bin/sh
# Makes the wine prefix the Windows tests run in, once: wine's first start in
# a fresh prefix takes tens of seconds, later starts take one or two.
set -eu
prefix="$1"
[ -f "$prefix/system.reg" ] && exit 0
mkdir -p "$prefix"
# No display, no questions about Mono or Gecko.
env -u DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    timeout 280 wineboot --init >/dev/null 2>&1
# wineboot returns before the registry is on disk.
WINEPREFIX="$prefix" timeout 60 wineserver --wait
test -f "$prefix/system.reg"
