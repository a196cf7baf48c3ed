#!/usr/bin/env bash
# Formats C++ files with clang-format-14 and the tree's .clang-format.
#   bash scripts/format.sh FILE...   the files named
#   bash scripts/format.sh           the C++ files that differ from the last
#                                    commit, new untracked ones included
#   bash scripts/format.sh --all     every tracked C++ file
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
patterns=('*.cpp' '*.cc' '*.h' '*.hpp')
if [ $# -eq 0 ]; then
  files=$({ git diff --name-only HEAD -- "${patterns[@]}"
            git ls-files --others --exclude-standard -- "${patterns[@]}"; } | sort -u)
elif [ "$1" = --all ]; then
  files=$(git ls-files -- "${patterns[@]}")
else
  files=$(printf '%s\n' "$@")
fi
changed=0
while IFS= read -r f; do
  [ -n "$f" ] && [ -f "$f" ] || continue
  if ! "$CLANG_FORMAT" --style=file "$f" | cmp -s - "$f"; then
    "$CLANG_FORMAT" --style=file -i "$f"
    echo "formatted $f"
    changed=$((changed + 1))
  fi
done <<<"$files"
echo "$changed file(s) formatted"
