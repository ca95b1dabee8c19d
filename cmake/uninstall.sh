#!/bin/sh
# uninstall -- removes what `cmake --install` put under this prefix: every file named in the list
# written beside this script when installing (installed-files), then the list and this script. Folders
# are left (others may use them). The files are looked for where this copy of the script is: the list
# names itself, so a copy staged under a DESTDIR (or moved with its tree) finds that tree and removes
# only the files under it, never those of the install the paths name without it. DESTDIR, when set,
# must agree.
# Usage: sh PREFIX/share/velorium/uninstall   (sudo for a prefix such as /usr)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
list=$here/installed-files
if [ ! -f "$list" ]; then
  echo "uninstall: $list is missing: nothing known to remove" >&2
  exit 1
fi
# The list's own line is the path it was installed at, without DESTDIR; where it is now gives the root.
listed=$(grep -m 1 '/installed-files$' "$list" || true)
root=
for place in "$(cd "$here" && pwd -P)" "$here"; do
  case $place/installed-files in
    *"$listed") root=${place%"${listed%/installed-files}"}; found=yes; break ;;
  esac
done
if [ -z "$listed" ] || [ "${found:-}" != yes ]; then
  echo "uninstall: $list does not name itself: cannot tell which files are this install's" >&2
  exit 1
fi
if [ -n "${DESTDIR:-}" ] && [ "$(cd "$DESTDIR/" && pwd -P)" != "$(cd "$root/" && pwd -P)" ]; then
  echo "uninstall: DESTDIR=$DESTDIR, but this script belongs to the install under ${root:-/}" >&2
  exit 1
fi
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
