#!/usr/bin/env bash
# test_install.sh -- installs a built tree into a scratch DESTDIR, twice (prefix /usr and /opt/velorium),
# and checks that every file lands where Debian's XScreenSaver, man and the desktop menus look for it;
# that the uninstall script left beside them removes exactly those files; and that the Debian package
# made by CPack holds them under /usr, declares the shared libraries it needs, passes lintian, and is
# installed and removed by dpkg (in a scratch root). The installed programs run: headless without loading
# a window library, and in XScreenSaver's place through the window program installed with them (in a
# private X server). The build's own install manifest (the user's) is
# put back as it was. Usage: test_install.sh BUILD_DIR SOURCE_DIR. Exit 0 when all is right, 1 at the
# first fault, 77 when a tool the checks need is missing.
set -euo pipefail

build=${1:?usage: test_install.sh BUILD_DIR SOURCE_DIR}
source=${2:?usage: test_install.sh BUILD_DIR SOURCE_DIR}
cmake=${CMAKE:-cmake}
programs=(kestiran dorvak)

fail() {
  echo "install_layout: FAIL: $*" >&2
  exit 1
}

missing=()
cpack=${CPACK:-cpack}
for tool in "$cmake" "$cpack" xmllint groff man desktop-file-validate dpkg dpkg-deb dpkg-shlibdeps lintian Xvfb; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "install_layout: SKIP: missing ${missing[*]} (Debian: cmake libxml2-utils groff-base man-db desktop-file-utils dpkg-dev lintian xvfb)"
  # CI has what the README's commands install: there a missing tool is a failure.
  [[ -n "${CI:-}" && "${CI}" != "false" ]] && exit 1
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velorium-install.XXXXXX")
# The manifest an install writes into the build folder is the user's (what they installed last): kept
# aside and put back whatever happens here.
manifest=$build/install_manifest.txt
if [[ -e $manifest ]]; then cp -p "$manifest" "$work/user-manifest"; fi
x_server=
restore_manifest() {
  if [[ -n $x_server ]]; then kill "$x_server" 2>/dev/null || true; fi
  if [[ -e $work/user-manifest ]]; then cp -p "$work/user-manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap restore_manifest EXIT

# install_into DESTDIR PREFIX
install_into() {
  if ! DESTDIR=$1 "$cmake" --install "$build" --prefix "$2" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install $build --prefix $2 (DESTDIR=$1) failed"
  fi
}

# xml_value FILE XPATH: the string value of XPATH in FILE.
xml_value() {
  xmllint --xpath "string($2)" "$1" 2>/dev/null || true
}

# check_options PROGRAM ARGUMENTS...: the program's parser takes ARGUMENTS (followed by --help, which
# makes a program that accepted everything before it exit 0 without opening a display).
check_options() {
  local program=$1
  shift
  local status=0
  "$program" "$@" --help >"$work/options.out" 2>"$work/options.err" || status=$?
  [[ $status -eq 0 ]] || fail "$program rejects '$*' (status $status: $(head -n 1 "$work/options.err"))"
}

# check_program DESTDIR PREFIX NAME: everything installed for one program under DESTDIR/PREFIX.
check_program() {
  local root=$1$2 name=$3
  local bin=$root/bin/$name
  local hack=$root/libexec/xscreensaver/$name
  local xml=$root/share/xscreensaver/config/$name.xml
  local page=$root/share/man/man6/$name.6.gz
  local desktop=$root/share/applications/$name.desktop

  # The program, and the hack XScreenSaver runs: a relative link to it (or, where links fail, a copy).
  [[ -f $bin && -x $bin ]] || fail "$bin is missing or not executable"
  # The window program, which the program becomes for a window: private, not on PATH.
  local window=$root/libexec/velorium/$name-window
  [[ -f $window && -x $window ]] || fail "$window is missing or not executable"
  [[ ! -e $root/bin/$name-window ]] || fail "$root/bin/$name-window is installed on PATH"
  [[ -e $hack ]] || fail "$hack is missing (or a dangling link)"
  if [[ -L $hack ]]; then
    local target
    target=$(readlink "$hack")
    [[ $target != /* ]] || fail "$hack links to the absolute $target, which is wrong inside DESTDIR"
    [[ $(readlink -f "$hack") == "$(readlink -f "$bin")" ]] || fail "$hack links to $target, not to $bin"
  elif [[ $links_work == yes ]]; then
    fail "$hack is not a symbolic link, though this file system has them"
  else
    [[ -x $hack ]] || fail "$hack is not executable"
    cmp -s "$hack" "$bin" || fail "$hack is neither a link to nor a copy of $bin"
  fi
  local version
  version=$("$hack" --version) || fail "$hack --version exits with status $?"
  [[ $version == "$name (Velorium) "* ]] || fail "$hack --version prints '$version'"

  # The settings dialog: where xscreensaver-settings reads it, well-formed, naming the program, and
  # every switch it can put on the command line accepted by the program.
  [[ -f $xml && ! -x $xml ]] || fail "$xml is missing or executable"
  cmp -s "$xml" "$source/data/$name.xml" || fail "$xml differs from data/$name.xml"
  xmllint --noout "$xml" 2>"$work/xmllint.err" || fail "$xml is not well-formed: $(cat "$work/xmllint.err")"
  [[ $(xml_value "$xml" /screensaver/@name) == "$name" ]] || fail "$xml does not name $name"
  [[ -n $(xml_value "$xml" /screensaver/@_label) ]] || fail "$xml has no _label"
  [[ -n $(xml_value "$xml" 'normalize-space(/screensaver/_description)') ]] || fail "$xml has no _description"
  local command
  command=$(xml_value "$xml" '/screensaver/command/@arg')
  [[ $command == *root* ]] || fail "$xml's command ('$command') does not draw on the root window"
  # shellcheck disable=SC2086  # the dialog's switches are split into words, as XScreenSaver does
  check_options "$hack" $command
  local numbers i arg bound value
  numbers=$(xml_value "$xml" 'count(//number)')
  [[ $(xml_value "$xml" 'count(//number[starts-with(@arg, "--speed-exponent ")])') -eq 1 ]] \
    || fail "$xml has no speed setting"
  # The speed slider is over the speed's power of two, the period pace (0) in its middle.
  local speed='//number[starts-with(@arg, "--speed-exponent ")]'
  [[ $(xml_value "$xml" "$speed/@low + $speed/@high") == 0 && $(xml_value "$xml" "$speed/@default") == 0.0 ]] \
    || fail "$xml: the speed slider does not have the period pace in its middle"
  for ((i = 1; i <= numbers; i++)); do
    arg=$(xml_value "$xml" "(//number)[$i]/@arg")
    [[ $arg == *%* ]] || fail "$xml: number $i has no % in arg '$arg'"
    for bound in low high default; do
      value=$(xml_value "$xml" "(//number)[$i]/@$bound")
      [[ -n $value ]] || fail "$xml: number $i has no low, high or default"
      # shellcheck disable=SC2086
      check_options "$hack" $command ${arg//%/$value}
    done
  done
  for ((i = 1; i <= $(xml_value "$xml" 'count(//@arg-set | //@arg-unset)'); i++)); do
    # shellcheck disable=SC2046,SC2086
    check_options "$hack" $command $(xml_value "$xml" "(//@arg-set | //@arg-unset)[$i]")
  done

  # The manual page: renders without a single warning, and documents every option --help lists.
  [[ -f $page && ! -x $page ]] || fail "$page is missing or executable"
  gzip -t "$page" 2>/dev/null || fail "$page is not gzip"
  zcat "$page" | groff -man -ww -z >"$work/groff.out" 2>&1 || fail "groff fails on $page: $(cat "$work/groff.out")"
  [[ ! -s $work/groff.out ]] || fail "groff warns about $page: $(cat "$work/groff.out")"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/man.out" 2>"$work/man.err" \
    || fail "man -l $page exits with status $?: $(cat "$work/man.err")"
  [[ ! -s $work/man.err ]] || fail "man warns about $page: $(cat "$work/man.err")"
  [[ -s $work/man.out ]] || fail "man -l $page renders nothing"
  grep -q "^NAME" "$work/man.out" || fail "$page renders without a NAME section"
  local section
  for section in SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" "SCREEN SAVER" "DIFFERENCES FROM THE ORIGINAL" \
    "SEE ALSO"; do
    grep -q "^$section\$" "$work/man.out" || fail "$page has no $section section"
  done
  # Every option of --help heads an entry of OPTIONS (rendered at the entries' indent of seven).
  sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/man.out" >"$work/options.txt"
  "$bin" --help >"$work/help.out" || fail "$bin --help exits with status $?"
  local options=0 option
  while read -r option; do
    options=$((options + 1))
    grep -q -E -e "^ {7}$option( |,|\$)" "$work/options.txt" \
      || fail "$page has no OPTIONS entry for $option, which $name --help lists"
  done < <(grep -o -E '^  --[a-z-]+' "$work/help.out" | sed 's/^ *//')
  [[ $options -ge 5 ]] || fail "$name --help lists only $options options"

  # The menu entry: valid, and starting the installed program.
  [[ -f $desktop && ! -x $desktop ]] || fail "$desktop is missing or executable"
  desktop-file-validate "$desktop" >"$work/desktop.out" 2>&1 || fail "$desktop is invalid: $(cat "$work/desktop.out")"
  local exec
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [[ $exec == "$name" ]] || fail "$desktop runs '$exec', not $name"
  if grep -q '^Icon=' "$desktop"; then
    local icon
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [[ -n $(find "$root/share/icons" "$root/share/pixmaps" -name "$icon.*" 2>/dev/null) ]] \
      || fail "$desktop names the icon $icon, which is not installed"
  fi
}

# check_layout DESTDIR PREFIX: both programs under DESTDIR/PREFIX, nothing outside it.
check_layout() {
  local name
  for name in "${programs[@]}"; do check_program "$1" "$2" "$name"; done
  local stray
  stray=$(cd "$1" && find . ! -type d | { grep -v -E "^\.${2}/" || true; })
  [[ -z $stray ]] || fail "installed outside the prefix $2: $stray"
  # The install manifest (what packaging tools and uninstall scripts go by) lists exactly the files
  # installed, the hack links too, each by its path without DESTDIR.
  [[ -f $manifest ]] || fail "cmake --install wrote no $manifest"
  (cd "$1" && find . ! -type d | sed 's/^\.//' | sort) >"$work/installed.txt"
  sort "$manifest" >"$work/manifest.txt"
  diff "$work/manifest.txt" "$work/installed.txt" >"$work/manifest.diff" \
    || fail "$manifest (<) does not match the files installed (>): $(cat "$work/manifest.diff")"
  # The list beside the uninstall script is the same.
  sort "$1$2/share/velorium/installed-files" | diff - "$work/installed.txt" >"$work/list.diff" \
    || fail "$2/share/velorium/installed-files (<) does not match the files installed (>): $(cat "$work/list.diff")"
}

# check_uninstall DESTDIR PREFIX [FOLDER...]: the uninstall script removes every file the install put
# there and every folder it made; the FOLDERs (under the prefix), there before the install, stay.
check_uninstall() {
  local root=$1 prefix=$2
  shift 2
  DESTDIR=$root sh "$root$prefix/share/velorium/uninstall" >"$work/uninstall.out" 2>&1 \
    || fail "uninstall under $prefix failed: $(cat "$work/uninstall.out")"
  local left
  left=$(cd "$root" && find . ! -type d)
  [[ -z $left ]] || fail "uninstall under $prefix left: $left"
  local kept=$work/kept-folders.txt folder
  : >"$kept"
  for folder in "$@"; do
    while [[ $folder != . && $folder != / ]]; do echo "$root$prefix/$folder" >>"$kept"; folder=$(dirname "$folder"); done
  done
  left=$(find "$root$prefix" -mindepth 1 -type d | sort | diff - <(sort -u "$kept") || true)
  [[ -z $left ]] || fail "uninstall under $prefix left folders (<) or took ones that were there before (>): $left"
}

# A private X server for the windowed runs: its display number, once it is ready, on a pipe.
exec {x_ready}< <(exec Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2>"$work/xvfb.log")
x_server=$!
read -r -t 30 x_number <&"$x_ready" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
exec {x_ready}<&-

# check_runs DESTDIR PREFIX: the installed programs run. A headless run loads no window library (the
# loader's account of what it maps); a run in XScreenSaver's place (--root) becomes the window program
# installed with them, which loads SDL, and draws the very picture the headless run draws.
check_runs() {
  local root=$1$2 name limit hack
  for name in "${programs[@]}"; do
    limit=--frames
    [[ $name == dorvak ]] && limit=--steps
    hack=$root/libexec/xscreensaver/$name
    LD_DEBUG=libs "$hack" --headless --seed 2 $limit 3000 --screenshot "$work/headless.png" >/dev/null 2>"$work/libs.txt" \
      || fail "$hack --headless exits with status $?"
    grep -q 'libc\.so\.6' "$work/libs.txt" || fail "LD_DEBUG=libs gives no account of $hack's libraries"
    ! grep -q -E 'libSDL2|libX11' "$work/libs.txt" || fail "$hack --headless loads a window library: $(grep -m 1 -E 'libSDL2|libX11' "$work/libs.txt")"
    env -u XSCREENSAVER_WINDOW DISPLAY=":$x_number" LD_DEBUG=libs "$hack" --root --speed max --seed 2 $limit 3000 \
      --screenshot "$work/root.png" >/dev/null 2>"$work/libs.txt" \
      || fail "$hack --root exits with status $?: $(grep -v -E '^ *[0-9]+:' "$work/libs.txt" | head -n 3)"
    grep -q 'libSDL2' "$work/libs.txt" || fail "$hack --root ran without SDL: no window program took over"
    cmp -s "$work/headless.png" "$work/root.png" || fail "$hack --root drew another picture than $hack --headless"
  done
}

mkdir "$work/usr" "$work/opt"
# The hack directory holds symbolic links wherever the file system has them.
links_work=no
if ln -s target "$work/link" 2>/dev/null; then links_work=yes; fi
rm -f "$work/link"

install_into "$work/usr" /usr
check_layout "$work/usr" /usr
check_runs "$work/usr" /usr
# Installing again over the same tree replaces the links instead of failing on them.
install_into "$work/usr" /usr
check_layout "$work/usr" /usr
check_uninstall "$work/usr" /usr

# A manifest another user left (`sudo cmake --install`, then an install as oneself) is replaced, not
# written into: here, as root, one owned by nobody must come back owned by us.
if [[ $(id -u) -eq 0 ]] && id nobody >/dev/null 2>&1; then
  chown nobody "$manifest"
  chmod 0444 "$manifest"
  install_into "$work/opt" /opt/velorium
  [[ $(stat -c %u "$manifest") -eq 0 ]] || fail "$manifest was written into, not replaced: $(stat -c %U "$manifest") owns it"
else
  install_into "$work/opt" /opt/velorium
fi
check_layout "$work/opt" /opt/velorium
check_uninstall "$work/opt" /opt/velorium
# Folders that were there before an install stay after the uninstall.
mkdir -p "$work/opt/opt/velorium/share/man"
install_into "$work/opt" /opt/velorium
check_layout "$work/opt" /opt/velorium
check_uninstall "$work/opt" /opt/velorium share/man

# Under a umask of 077 the folders are still a system's (drwxr-xr-x) and every file readable by all.
mkdir "$work/private"
(umask 077 && install_into "$work/private" /usr)
private=$(find "$work/private/usr" \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -perm 0755 \))
[[ -z $private ]] || fail "installed under umask 077 with modes of its own: $(cd "$work/private" && ls -ld $private)"

# A copy of the uninstall script staged under a DESTDIR and run without it removes the staged files
# only, never those of the live install that its list names (here a live install at a scratch prefix).
live=$work/live
install_into "" "$live"
install_into "$work/staged" "$live"
sh "$work/staged$live/share/velorium/uninstall" >"$work/uninstall.out" 2>&1 \
  || fail "the staged uninstall failed: $(cat "$work/uninstall.out")"
[[ -z $(cd "$work/staged" && find . ! -type d) ]] || fail "the staged uninstall left files under its DESTDIR"
[[ -x $live/bin/kestiran && -f $live/share/velorium/installed-files ]] \
  || fail "the staged copy of the uninstall script removed the live install's files"
sh "$live/share/velorium/uninstall" >"$work/uninstall.out" 2>&1 || fail "uninstall of $live failed"
[[ -z $(find "$live" ! -type d) ]] || fail "uninstall of $live left files"

# The Debian package, made under a umask of 077 too: its folders drwxr-xr-x all the same.
(umask 077 && "$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) \
  || fail "cpack failed: $(tail -n 20 "$work/cpack.log")"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/package/velorium_${version}_$(dpkg --print-architecture).deb
[[ -n $version && -f $deb ]] || fail "no $deb: $(ls "$work/package")"
! dpkg-deb -c "$deb" | grep -E '^d' | grep -v '^drwxr-xr-x' || fail "$deb holds folders not drwxr-xr-x"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/deb-files.txt"
for file in /usr/bin/kestiran /usr/bin/dorvak /usr/libexec/velorium/kestiran-window /usr/libexec/velorium/dorvak-window \
  /usr/libexec/xscreensaver/kestiran /usr/share/man/man6/dorvak.6.gz \
  /usr/share/xscreensaver/config/kestiran.xml /usr/share/applications/dorvak.desktop \
  /usr/share/icons/hicolor/48x48/apps/kestiran.png /usr/share/doc/velorium/copyright; do
  grep -qx "$file" "$work/deb-files.txt" || fail "$deb lacks $file"
done
! grep -q '/share/velorium/' "$work/deb-files.txt" || fail "$deb holds the uninstall list, which is dpkg's business"
! grep -qv '^/usr/' "$work/deb-files.txt" || fail "$deb installs outside /usr: $(grep -v '^/usr/' "$work/deb-files.txt")"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2-2.0-0 libpng16-16 libx11-6; do
  grep -qE "(^|, )$library( |,|\$)" <<<"$depends" \
    || fail "$deb does not depend on $library (Depends: $depends)"
done
# Its own scratch files (mldbm-elf-*) go into ours, removed with it.
mkdir -p "$work/lintian-tmp"
TMPDIR=$work/lintian-tmp lintian --no-tag-display-limit "$deb" >"$work/lintian.out" 2>&1 || true
! grep -q '^E: ' "$work/lintian.out" || fail "lintian finds errors in $deb: $(grep '^E: ' "$work/lintian.out")"
# dpkg installs it and removes it again, in a scratch root of its own.
mkdir -p "$work/dpkg-root" "$work/dpkg-admin/updates" "$work/dpkg-admin/info"
touch "$work/dpkg-admin/status"
# dpkg looks for ldconfig and start-stop-daemon on PATH, which for a plain user has no sbin folders.
dpkg_scratch=(env "PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin" dpkg "--root=$work/dpkg-root" "--admindir=$work/dpkg-admin" --force-depends --force-not-root
  --force-script-chrootless --log=/dev/null)
"${dpkg_scratch[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i $deb failed: $(cat "$work/dpkg.log")"
(cd "$work/dpkg-root" && find . ! -type d | sed 's/^\.//' | sort) >"$work/dpkg-installed.txt"
diff "$work/deb-files.txt" "$work/dpkg-installed.txt" >/dev/null || fail "dpkg did not install what $deb lists"
check_runs "$work/dpkg-root" /usr
"${dpkg_scratch[@]}" -r velorium >"$work/dpkg.log" 2>&1 || fail "dpkg -r velorium failed: $(cat "$work/dpkg.log")"
left=$(cd "$work/dpkg-root" && find . ! -type d)
[[ -z $left ]] || fail "dpkg -r velorium left: $left"

echo "install_layout: ${programs[*]} installed correctly under /usr and /opt/velorium, uninstalled, and packaged in $(basename "$deb")"
