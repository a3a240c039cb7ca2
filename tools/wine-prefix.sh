#!/bin/sh
# Create the build's own Wine prefix once, before tests run Windows programs side by side.
set -e
prefix="$1"
if [ ! -f "$prefix/system.reg" ]; then
  echo "creating Wine prefix $prefix"
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
fi
# No window manager runs on the tests' virtual display: Wine would wait 2 s for one each time
# it hides a window it leaves to the manager (every message box and dialog). Its windows are
# its own here.
if ! grep -qs '"Managed"="N"' "$prefix/user.reg"; then
  WINEPREFIX="$prefix" WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
fi
WINEPREFIX="$prefix" wineserver -w
