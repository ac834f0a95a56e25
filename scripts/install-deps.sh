#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing the drivers.
# Checks against a fixed list, not against whatever happens to be installed by hand.
set -euo pipefail
pkgs=(
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  unixodbc unixodbc-dev odbcinst python3-pyodbc
  libsqlite3-dev sqlite3 libsqliteodbc flex bison libcrypt-dev nettle-dev
  binutils python3
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: nothing missing"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
