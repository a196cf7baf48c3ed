#!/usr/bin/env bash
# check_symbol_clash.sh NM ARCHIVE...: fails, naming them, when two of the
# static libraries define the same external symbol. The programs' libraries
# are linked together into one test program; a symbol defined by two of them
# would silently resolve to one program's definition in the other's tests.
set -euo pipefail
nm=$1
shift
dups=$(for a in "$@"; do
  # Strong definitions only: code, data, read-only data, bss.
  "$nm" --defined-only --extern-only --format=posix "$a" 2>/dev/null |
    awk -v lib="$(basename "$a")" '$2 ~ /^[TDBR]$/ { print $1, lib }' | sort -u
done | sort | awk '$1 == prev && $2 != lib { print "  " $1 " in " lib " and " $2 }
                   { prev = $1; lib = $2 }')
if [ -n "$dups" ]; then
  echo "error: symbols defined by two of the programs' libraries linked into one test program:" >&2
  if command -v c++filt >/dev/null; then c++filt <<<"$dups" >&2; else echo "$dups" >&2; fi
  echo "give them internal linkage (an anonymous namespace) or the namespace of their program" >&2
  exit 1
fi
