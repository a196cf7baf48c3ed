#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the checkers need.
# Idempotent: does nothing when they are all present.
set -euo pipefail
PKGS="cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
libncurses-dev tmux python3 python3-dbf python3-dbfread libdbd-xbase-perl expect \
libxlsxwriter-dev"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
fi
