#!/bin/sh
# uninstall -- removes what `cmake --install` put under this prefix: every file named in the list
# written beside this script when installing (installed-files), then the list and this script. Folders
# are left (others may use them). With DESTDIR set, the files are looked for under it, as installed.
# Usage: sh PREFIX/share/velorium/uninstall   (sudo for a prefix such as /usr)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
list=$here/installed-files
if [ ! -f "$list" ]; then
  echo "uninstall: $list is missing: nothing known to remove" >&2
  exit 1
fi
root=${DESTDIR:-}
status=0
removed=0
while IFS= read -r file; do
  case $file in
    /*) ;;
    *) continue ;;   # only the absolute paths an install writes
  esac
  if [ -e "$root$file" ] || [ -L "$root$file" ]; then
    if rm -f -- "$root$file"; then removed=$((removed + 1)); else status=1; fi
  fi
done <"$list"
rmdir "$here" 2>/dev/null || true
echo "uninstall: removed $removed files"
exit $status
