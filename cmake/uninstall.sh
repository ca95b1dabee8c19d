#!/bin/sh
# uninstall -- removes what `cmake --install` put under this prefix: every file named in the list
# written beside this script when installing (installed-files), then the list and this script, then the
# folders the install made (installed-folders) where they are empty now; folders that were there before
# are left, and so is a folder someone has put something else in. The files are looked for where this
# copy of the script is: the list names itself, so a copy staged under a DESTDIR (or moved with its tree)
# finds that tree and removes only the files under it, never those of the install the paths name without
# it. DESTDIR, when set, must agree.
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
# Read now: its own entry in the file list removes it.
folders=
if [ -f "$here/installed-folders" ]; then folders=$(cat "$here/installed-folders"); fi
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
# Deepest first, as listed; a folder that is not empty holds someone else's files and stays.
printf '%s\n' "$folders" | while IFS= read -r folder; do
  case $folder in
    /*) rmdir -- "$root$folder" 2>/dev/null || true ;;
  esac
done
rmdir "$here" 2>/dev/null || true
echo "uninstall: removed $removed files"
exit $status
