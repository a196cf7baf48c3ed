#!/usr/bin/env bash
# Fails, naming them, when tracked C++ files differ from the format that
# .clang-format describes (as clang-format-14 applies it). `bash
# scripts/format.sh` formats the files you changed.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
bad=$(git ls-files -z -- '*.cpp' '*.cc' '*.h' '*.hpp' |
  xargs -0 -r -n 16 -P "$(nproc)" sh -c '
    for f; do
      [ -f "$f" ] || continue
      "$0" --style=file "$f" | cmp -s - "$f" || echo "$f"
    done' "$CLANG_FORMAT" | sort)
if [ -n "$bad" ]; then
  echo "These files differ from the format of .clang-format:"
  echo "$bad" | sed 's/^/  /'
  echo "Format them with: bash scripts/format.sh FILE... (or with no argument, every C++ file you changed)"
  exit 1
fi
echo "format: every tracked C++ file is formatted"
