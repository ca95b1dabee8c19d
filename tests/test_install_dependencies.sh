#!/usr/bin/env bash
# test_install_dependencies.sh -- scripts/install-dependencies as a user who is not root, with a package
# missing: apt-get, reached through sudo (which resets the environment, as the real one does), must still
# see DEBIAN_FRONTEND=noninteractive, or debconf would stop to ask on a terminal. sudo, apt-get, id,
# dpkg-query and npm are stand-ins on PATH; nothing is installed. Usage: test_install_dependencies.sh
# SOURCE_DIR. Exit 0 when right, 1 otherwise.
set -euo pipefail
source=${1:?usage: test_install_dependencies.sh SOURCE_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/velorium-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
stub() { printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1" && chmod +x "$work/bin/$1"; }
stub id 'if [ "$1" = -u ]; then echo 1000; else /usr/bin/id "$@"; fi'
# Every package installed but unifont.
stub dpkg-query 'for last; do :; done; if [ "$last" = unifont ]; then exit 1; fi; printf "install ok installed"'
# sudo: a fresh environment, as env_reset gives, for the command and what it sets.
stub sudo 'exec /usr/bin/env -i PATH="$PATH" "$@"'
# apt-get: its command, after the options (-o NAME=VALUE among them).
stub apt-get 'while [ "${1#-}" != "$1" ]; do [ "$1" = -o ] && shift; shift; done
echo "apt-get $1 DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-unset}" >>"'"$work"'/apt.log"'
stub npm 'exit 0'
PATH=$work/bin:$PATH bash "$source/scripts/install-dependencies" >"$work/out" 2>&1 \
  || { echo "install-dependencies failed: $(cat "$work/out")" >&2; exit 1; }
expected="apt-get update DEBIAN_FRONTEND=noninteractive
apt-get install DEBIAN_FRONTEND=noninteractive"
if [[ $(cat "$work/apt.log" 2>/dev/null) != "$expected" ]]; then
  echo "apt-get through sudo saw: $(cat "$work/apt.log" 2>/dev/null || echo nothing)" >&2
  exit 1
fi
echo "install-dependencies: DEBIAN_FRONTEND reaches apt-get through sudo"
