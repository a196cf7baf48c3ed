#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the checkers, the format
# check and the packaging need.
# Idempotent: does nothing when they are all present.
set -euo pipefail
PKGS="cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
libncurses-dev tmux python3 python3-dbf python3-dbfread libdbd-xbase-perl expect \
libxlsxwriter-dev clang-format-14 ccache dpkg-dev file"
# LibreOffice, headless, opens the spreadsheets planivex writes in the tests.
PKGS="$PKGS libreoffice-calc"
# The point-of-sale routines read the data deliveries' archives in-process.
PKGS="$PKGS libarchive-dev"
# Table opens held through the branch's file server (libsmbclient); the tests
# of the tables used across the share start a real smbd and drive an SMB
# client (impacket) as a terminal.
PKGS="$PKGS libsmbclient-dev samba python3-impacket pkg-config"
# bench/run counts the system calls of each program's job.
PKGS="$PKGS strace"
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
