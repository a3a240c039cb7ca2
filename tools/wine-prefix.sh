#!/bin/sh
# Create the build's own Wine prefix once, before tests run Windows programs side by side.
set -e
prefix="$1"
[ -f "$prefix/system.reg" ] && exit 0
echo "creating Wine prefix $prefix"
WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
WINEPREFIX="$prefix" wineserver -w
