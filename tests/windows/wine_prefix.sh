#!/usr/bin/env bash
# wine_prefix.sh -- the wine tests' private X server and wine prefix, made once for a test run and
# removed after it (ctest's fixture: tests/windows/wine_tests.cmake). All the programs of one wine server
# must draw on one X server, so the tests share both, one test at a time.
# Usage: wine_prefix.sh make DIR WINDOWS_BUILD | remove DIR   (DIR/display names the X server: ":N")
# Without wine or the Windows build nothing is made, and the tests that need them skip (or fail, under
# CI) themselves.
set -euo pipefail
action=$1
folder=$2
export WINEPREFIX=$folder/prefix WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask to download them.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"

remove() {
  if command -v wineserver >/dev/null && [[ -d $WINEPREFIX ]]; then wineserver -k 2>/dev/null || true; fi
  if [[ -f $folder/xvfb.pid ]]; then kill "$(cat "$folder/xvfb.pid")" 2>/dev/null || true; fi
  rm -rf "$folder"
}

case $action in
  make)
    remove
    command -v wine >/dev/null || { echo "wine is not installed: nothing made"; exit 0; }
    [[ -f ${3:-}/frontends/windows/kestiran.exe ]] || { echo "no Windows build in ${3:-}: nothing made"; exit 0; }
    mkdir -p "$folder"
    # -displayfd: the server picks a free display and writes its number; it outlives this script.
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display-number" \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$folder/xvfb.pid"
    for _ in $(seq 100); do [[ -s $folder/display-number ]] && break; sleep 0.1; done
    [[ -s $folder/display-number ]] || { echo "Xvfb did not start" >&2; exit 1; }
    echo ":$(head -1 "$folder/display-number")" >"$folder/display"
    export DISPLAY=$(cat "$folder/display")
    # What wine starts stays up after this script (the wine server for the whole run, so that no test waits
    # for one to start): none of it may hold ctest's pipe, which ctest waits to see closed.
    wineboot -i </dev/null >"$folder/wineboot.log" 2>&1 || { cat "$folder/wineboot.log" >&2; exit 1; }
    wineserver -w
    wineserver -p </dev/null >/dev/null 2>&1
    # The first program started starts wine's own services, which then stay with the server: started here,
    # they hold no test's output open.
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  remove)
    remove
    ;;
  *)
    echo "usage: wine_prefix.sh make|remove DIR" >&2
    exit 2
    ;;
esac
